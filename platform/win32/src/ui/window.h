// The window layer's windows: one record per window of the process, reached by its handle.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "windows.h"

namespace winplat::ui {

// A rich-edit character format.
struct CharFormat {
  bool bold = false;
  int twips = 0;  // height; 0: the control's font
  std::u16string face;
  bool operator==(const CharFormat&) const = default;
};

struct ListColumn {
  std::u16string text;
  int width = 0;
  int format = 0;  // LVCFMT_*
};

struct MenuItem {
  UINT flags = 0;
  UINT_PTR id = 0;
  std::u16string text;
};

struct Window {
  HWND handle = nullptr;
  std::u16string cls;  // "#32770" for dialogs
  std::u16string text;
  DWORD style = 0;
  DWORD ex_style = 0;
  int id = 0;
  RECT rect = {};  // in the parent's client area (the screen's for top-level windows)
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::vector<HWND> children;
  DWORD thread = 0;
  WNDPROC proc = nullptr;
  LONG_PTR user_data = 0;
  bool minimized = false;
  bool destroying = false;

  // Dialogs.
  bool is_dialog = false;
  int template_id = 0;
  WORD language = 0;
  DLGPROC dialog_proc = nullptr;
  LONG_PTR msg_result = 0;
  LONG_PTR dialog_user = 0;
  bool modal = false;
  bool ended = false;
  INT_PTR end_result = 0;
  int default_id = IDOK;
  int base_x = 6, base_y = 13;  // dialog base units of its font, in pixels
  std::u16string font;
  int font_size = 0;
  HICON icons[2] = {nullptr, nullptr};
  std::vector<MenuItem> system_menu;
  bool has_system_menu = false;
  std::string last_picture;

  // Controls.
  WORD icon_resource = 0;
  HICON icon = nullptr;
  int progress_min = 0, progress_max = 100, progress_pos = 0;
  std::vector<ListColumn> columns;
  std::vector<std::vector<std::u16string>> rows;
  DWORD list_ex_style = 0;
  int sel_start = 0, sel_end = 0;
  bool hide_selection = false;
  std::vector<CharFormat> formats;  // a rich edit's format of each character of the text
  CharFormat insert_format;         // ... of what is typed or inserted at the caret
  HFONT font_handle = nullptr;
};

// The window of a handle, or null (last error ERROR_INVALID_WINDOW_HANDLE).
Window* Find(HWND hwnd);
Window* FindQuiet(HWND hwnd);
// A new window record with its handle; the caller fills it and sends its first messages.
Window* NewWindow();
// Forgets the record (after its last message).
void Forget(HWND hwnd);
// The thread a window belongs to, read under the table's lock (for callers on other threads).
bool WindowThread(HWND hwnd, DWORD* thread);
// Whether a window of the class (letter case ignored) exists.
bool AnyWindowOfClass(const std::u16string& cls);
// Sends a message to a window of any thread: on its own thread at once, otherwise queued for
// that thread's message loop and waited for (0 when the window goes first).
LRESULT SendToWindow(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// A thread's queues end with it (a later thread of the same id starts with none); messages sent
// to it and not yet run answer 0.
void ForgetThreadMessages(DWORD thread);

// The window class's procedure for a class name (case-insensitive), or null.
WNDPROC ClassProcedure(const std::u16string& cls);
bool SameClass(const std::u16string& a, const char16_t* b);

// The focus of the process's user-interface thread.
HWND& FocusSlot();

// The top-level window a window belongs to.
HWND TopLevel(HWND hwnd);

// What the machine's user-interface log shows of the program: its file name.
std::string ProgramName();

}  // namespace winplat::ui
