// The table of windows and the calls on any window: messages sent, text, state, focus, places.
#include "ui/window.h"

#include <map>
#include <mutex>

#include "core/platform_internal.h"
#include "modules/module_names.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "system/product_info.h"
#include "ui/ui_record.h"
#include "winplat/strings.h"

namespace winplat::ui {

namespace {

// Owns every window made by NewWindow. The mutex guards the map and the counter, not the fields of
// the windows.
struct WindowTable {
  std::mutex mutex;
  std::map<HWND, std::unique_ptr<Window>> windows;
  // Starts above the desktop's handle and only grows, so a new window never gets that value or the
  // handle of a destroyed one.
  uintptr_t next = 0x10010;
};

WindowTable& TheTable() {
  static WindowTable* table = new WindowTable;
  return *table;
}

// The desktop: a window of no process, never destroyed.
constexpr uintptr_t kDesktop = 0x10004;

}  // namespace

// Leaves the last error alone, unlike Find. The pointer is used after the lock is released and is
// good only until Forget removes the window.
Window* FindQuiet(HWND hwnd) {
  WindowTable& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.windows.find(hwnd);
  return it == table.windows.end() ? nullptr : it->second.get();
}

Window* Find(HWND hwnd) {
  Window* w = FindQuiet(hwnd);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// The window is in the table before its class, style and procedure are set; the caller fills those
// in. The calling thread is recorded as its owner.
Window* NewWindow() {
  WindowTable& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto w = std::make_unique<Window>();
  w->handle = reinterpret_cast<HWND>(table.next);
  table.next += 4;
  w->thread = GetCurrentThreadId();
  Window* raw = w.get();
  table.windows.emplace(raw->handle, std::move(w));
  return raw;
}

void Forget(HWND hwnd) {
  WindowTable& table = TheTable();
  std::unique_ptr<Window> gone;  // released outside the lock
  // Locals are destroyed in reverse order, so being declared after `gone` makes the lock end
  // before the window is freed.
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.windows.find(hwnd);
  if (it == table.windows.end()) return;
  gone = std::move(it->second);
  table.windows.erase(it);
}

// Copies the id while the lock is held, so the caller needs no pointer to a window that another
// thread might destroy.
bool WindowThread(HWND hwnd, DWORD* thread) {
  WindowTable& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.windows.find(hwnd);
  if (it == table.windows.end()) return false;
  *thread = it->second->thread;
  return true;
}

bool AnyWindowOfClass(const std::u16string& cls) {
  WindowTable& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  for (auto& [handle, w] : table.windows)
    if (SameClass(w->cls, cls.c_str())) return true;
  return false;
}

// Ignores case, as Windows does for class names.
bool SameClass(const std::u16string& a, const char16_t* b) {
  return lstrcmpiW(a.c_str(), b) == 0;
}

// One slot for the whole process. It returns a reference, so callers assign through it; doing so
// sends no focus messages.
HWND& FocusSlot() {
  static HWND focus = nullptr;
  return focus;
}

// Climbs from parent to parent to the first window without WS_CHILD. A parent that is gone ends
// the climb with null.
HWND TopLevel(HWND hwnd) {
  for (Window* w = FindQuiet(hwnd); w; w = FindQuiet(w->parent))
    if (!(w->style & WS_CHILD)) return w->handle;
  return nullptr;
}

std::string ProgramName() {
  std::u16string path = winplat::ProgramWindowsPath();
  size_t slash = path.find_last_of(u"\\/");
  return winplat::ToUtf8(slash == std::u16string::npos ? path : path.substr(slash + 1));
}

}  // namespace winplat::ui

using winplat::ui::Find;
using winplat::ui::FindQuiet;
using winplat::ui::Window;

// Calls the procedure directly on the calling thread, with no queue, whichever thread made the
// window. The handler may therefore call back into any function here before this returns.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hWnd);
  if (!w || !w->proc) return 0;
  return w->proc(hWnd, Msg, wParam, lParam);
}

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

// Keeps text, icons and font in the window record. The text functions below reach these cases
// through SendMessageW, so a window's own procedure sees the message first and must pass it on for
// the record to change.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Window* w = Find(hWnd);
  if (!w) return 0;
  switch (Msg) {
    case WM_SETTEXT:
      w->text = lParam ? std::u16string(reinterpret_cast<const WCHAR*>(lParam)) : u"";
      return TRUE;
    case WM_GETTEXT: {
      if (wParam == 0 || lParam == 0) return 0;
      WCHAR* out = reinterpret_cast<WCHAR*>(lParam);
      // wParam counts the terminator: "Setup" with room for 4 copies "Set" and returns 3.
      size_t n = w->text.size() < wParam ? w->text.size() : wParam - 1;
      w->text.copy(out, n);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    case WM_SETICON: {
      // Slot 0 is the small icon; any other wParam means the large one.
      int which = wParam == ICON_SMALL ? 0 : 1;
      HICON previous = w->icons[which];
      w->icons[which] = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(w->icons[wParam == ICON_SMALL ? 0 : 1]);
    case WM_SETFONT:
      w->font_handle = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font_handle);
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of this wParam itself, so they are masked off before
      // comparing.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          // Sent as a message and not destroyed here, so the window's procedure can decide what
          // closing means.
          SendMessageW(hWnd, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(hWnd, SW_MINIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(hWnd, SW_RESTORE);
          break;
      }
      return 0;
    default:
      return 0;
  }
}

HWND GetDesktopWindow() {
  return reinterpret_cast<HWND>(winplat::ui::kDesktop);
}

// The desktop is not in the table and needs its own test.
BOOL IsWindow(HWND hWnd) {
  return hWnd == GetDesktopWindow() || FindQuiet(hWnd) != nullptr;
}

HWND GetParent(HWND hWnd) {
  Window* w = Find(hWnd);
  if (!w) return nullptr;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// The order matters: the log entry and WM_DESTROY come while the children still exist, then the
// children go, then the link from the parent and the focus, and WM_NCDESTROY is the last message.
// After Forget, `w` is no longer valid.
BOOL DestroyWindow(HWND hWnd) {
  WINPLAT_FAULT_POINT("DestroyWindow", FALSE);
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  // A procedure may call DestroyWindow again while handling WM_DESTROY; the flag stops that from
  // recursing.
  if (w->destroying) return TRUE;
  w->destroying = true;
  winplat::ui::NoteDestroyed(w);
  if (w->proc) w->proc(hWnd, WM_DESTROY, 0, 0);
  // A copy, because each child erases itself from w->children as it is destroyed.
  std::vector<HWND> children = w->children;
  for (HWND child : children) DestroyWindow(child);
  if (Window* parent = FindQuiet(w->parent)) {
    auto& siblings = parent->children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
      if (*it == hWnd) {
        siblings.erase(it);
        break;
      }
  }
  HWND& focus = winplat::ui::FocusSlot();
  if (focus == hWnd) focus = nullptr;
  if (w->proc) w->proc(hWnd, WM_NCDESTROY, 0, 0);
  winplat::ui::Forget(hWnd);
  return TRUE;
}

// The result is whatever the procedure answers to WM_SETTEXT, so one that returns 0 makes this
// FALSE.
BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (!Find(hWnd)) return FALSE;
  return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (!Find(hWnd) || !lpString || nMaxCount <= 0) return 0;
  return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                       reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthW(HWND hWnd) {
  if (!Find(hWnd)) return 0;
  return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

// Returns whether the window was disabled before, not whether the call succeeded.
BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  if (bEnable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  // True only on a change: disabled and now enabled, or enabled and now disabled.
  if (was_disabled == (bEnable ? TRUE : FALSE)) SendMessageW(hWnd, WM_ENABLE, bEnable ? 1 : 0, 0);
  if (!bEnable && winplat::ui::FocusSlot() == hWnd) winplat::ui::FocusSlot() = nullptr;
  return was_disabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  Window* w = Find(hWnd);
  return w && !(w->style & WS_DISABLED);
}

// Returns the earlier visibility. Commands outside the two groups below, such as SW_SHOW, leave
// the minimised state as it is.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  Window* w = Find(hWnd);
  if (!w) return FALSE;
  BOOL was_visible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  bool was_minimized = w->minimized;
  bool show = nCmdShow != SW_HIDE;
  switch (nCmdShow) {
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      w->minimized = true;
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWMAXIMIZED:
      w->minimized = false;
      break;
    default:
      break;
  }
  if (show)
    w->style |= WS_VISIBLE;
  else
    w->style &= ~WS_VISIBLE;
  // The style is already updated, so a handler that asks sees the new state.
  if (was_visible != (show ? TRUE : FALSE)) SendMessageW(hWnd, WM_SHOWWINDOW, show, 0);
  if (w->minimized != was_minimized)
    SendMessageW(hWnd, WM_SIZE, w->minimized ? SIZE_MINIMIZED : SIZE_RESTORED,
                 MAKELPARAM(w->rect.right - w->rect.left, w->rect.bottom - w->rect.top));
  // Child windows are not logged, nor are calls that change nothing.
  if (!(w->style & WS_CHILD) &&
      (was_visible != (show ? TRUE : FALSE) || w->minimized != was_minimized))
    winplat::ui::NoteShown(w);
  if (!show && winplat::ui::FocusSlot() == hWnd) winplat::ui::FocusSlot() = nullptr;
  return was_visible;
}

BOOL IsWindowVisible(HWND hWnd) {
  // Every window up to the first without WS_CHILD must be visible; an owner's state does not
  // count.
  for (Window* w = FindQuiet(hWnd); w; w = (w->style & WS_CHILD) ? FindQuiet(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  // The loop also falls through for an unknown handle, which this lookup turns into FALSE.
  return FindQuiet(hWnd) != nullptr;
}

BOOL IsIconic(HWND hWnd) {
  Window* w = FindQuiet(hWnd);
  return w && w->minimized;
}

// Nothing is repainted; the result only says whether the window exists.
BOOL UpdateWindow(HWND hWnd) {
  return FindQuiet(hWnd) != nullptr;
}

BOOL SetForegroundWindow(HWND hWnd) {
  return FindQuiet(hWnd) != nullptr;
}

// Returns the window that had the focus. A disabled or unknown target gives null and leaves the
// focus where it was.
HWND SetFocus(HWND hWnd) {
  HWND& focus = winplat::ui::FocusSlot();
  HWND previous = focus;
  if (hWnd == nullptr) {
    // Cleared before the message, so a handler calling GetFocus gets null. When the focus moves to
    // another window, the old one still holds it during WM_KILLFOCUS.
    focus = nullptr;
    if (previous) SendMessageW(previous, WM_KILLFOCUS, 0, 0);
    return previous;
  }
  Window* w = Find(hWnd);
  if (!w || (w->style & WS_DISABLED)) return nullptr;
  // No messages when the focus does not move.
  if (previous == hWnd) return previous;
  if (previous && FindQuiet(previous))
    SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  focus = hWnd;
  SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus() {
  return winplat::ui::FocusSlot();
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  Window* w = Find(hWnd);
  if (!w) return 0;
  // The DWLP_ indexes exist for dialogs only; on other windows they end in the default case with
  // ERROR_INVALID_INDEX.
  if (w->is_dialog) {
    if (nIndex == DWLP_MSGRESULT) return w->msg_result;
    if (nIndex == DWLP_DLGPROC) return reinterpret_cast<LONG_PTR>(w->dialog_proc);
    if (nIndex == DWLP_USER) return w->dialog_user;
  }
  switch (nIndex) {
    case GWL_STYLE:
      // Goes through LONG, so a style with the top bit set, as WS_POPUP has, comes back negative.
      return static_cast<LONG>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG>(w->ex_style);
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID:
      return w->id;
    case GWLP_USERDATA:
      return w->user_data;
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(GetParent(hWnd));
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  Window* w = Find(hWnd);
  if (!w) return 0;
  // Read before any change, since callers expect the old value back.
  LONG_PTR previous = GetWindowLongPtrW(hWnd, nIndex);
  if (w->is_dialog && (nIndex == DWLP_MSGRESULT || nIndex == DWLP_DLGPROC || nIndex == DWLP_USER)) {
    if (nIndex == DWLP_MSGRESULT) w->msg_result = dwNewLong;
    if (nIndex == DWLP_DLGPROC) w->dialog_proc = reinterpret_cast<DLGPROC>(dwNewLong);
    if (nIndex == DWLP_USER) w->dialog_user = dwNewLong;
    return previous;
  }
  switch (nIndex) {
    // Only the stored bits change: no message is sent and nothing is logged, unlike ShowWindow and
    // EnableWindow.
    case GWL_STYLE:
      w->style = static_cast<DWORD>(dwNewLong);
      break;
    case GWL_EXSTYLE:
      w->ex_style = static_cast<DWORD>(dwNewLong);
      break;
    // Takes effect with the next SendMessageW. The old procedure is returned so that the new one
    // can pass messages on through CallWindowProcW.
    case GWLP_WNDPROC:
      w->proc = reinterpret_cast<WNDPROC>(dwNewLong);
      break;
    case GWLP_ID:
      w->id = static_cast<int>(dwNewLong);
      break;
    case GWLP_USERDATA:
      w->user_data = dwNewLong;
      break;
    default:
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
  return previous;
}

// Keeps the low 32 bits; pointer values on a 64-bit build need GetWindowLongPtrW.
LONG GetWindowLongW(HWND hWnd, int nIndex) {
  return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex));
}

LONG SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong) {
  return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

int GetSystemMetrics(int nIndex) {
  switch (nIndex) {
    case SM_CXSCREEN:
      return 1024;
    case SM_CYSCREEN:
      return 768;
    case SM_CXICON:
    case SM_CYICON:
      return 32;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return 16;
    // Read from the machine's description at each call: "safe" gives 1, "safe-network" 2, and any
    // other value or none gives 0.
    case SM_CLEANBOOT: {
      std::string boot = sim::Machine::Current().Description().Get("os", "boot", "normal");
      if (sim::EqualsNoCase(boot, "safe")) return 1;
      if (sim::EqualsNoCase(boot, "safe-network")) return 2;
      return 0;
    }
    case SM_SERVERR2:
      return winplat::ServerR2Metric();
    default:
      return 0;
  }
}
