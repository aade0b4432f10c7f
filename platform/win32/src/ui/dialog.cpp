// Dialogs from templates: making them, the dialog manager's default procedure, their controls by
// id, and the modal loop that takes its user's actions from the machine's answer script.
#include <string>

#include "core/platform_internal.h"
#include "sim/machine/ui_script.h"
#include "ui/ui_record.h"
#include "ui/ui_resources.h"
#include "ui/window.h"
#include "winplat/strings.h"

namespace winplat::ui {

namespace {

// GetSystemMenu writes the same number when it restores the menu, so the two must stay equal.
constexpr UINT_PTR kScMove = 0xF010;

// Takes the children in the order the template lists them. Hidden and disabled controls are passed
// over, and null means that none can take the focus.
HWND FirstTabStop(Window* dialog) {
  for (HWND child : dialog->children) {
    Window* c = FindQuiet(child);
    if (c && (c->style & WS_TABSTOP) && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED))
      return child;
  }
  return nullptr;
}

// Makes both kinds of dialog: the window first, then its controls, then WM_INITDIALOG, then the
// focus. A modeless dialog is shown here, a modal one by DialogBoxParamW. Null means no template
// was found or the dialog was destroyed during WM_INITDIALOG.
HWND Create(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param, bool modal) {
  WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  // A number from MAKEINTRESOURCEW fits in 16 bits, so 101 >> 16 is 0, while a string's address
  // has higher bits set.
  if (reinterpret_cast<ULONG_PTR>(name) >> 16) {  // templates are known by number only
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  auto t = FindDialogTemplate(instance ? instance : GetModuleHandleW(nullptr), id);
  if (!t) return nullptr;

  Window* w = NewWindow();
  HWND hwnd = w->handle;
  w->is_dialog = true;
  w->cls = u"#32770";
  w->text = t->title;
  // The dialog stays hidden until its controls exist and WM_INITDIALOG has run. The template's own
  // WS_VISIBLE is still in t->style and is read at the end.
  w->style = (t->style & ~static_cast<DWORD>(WS_VISIBLE)) | ((t->style & WS_CHILD) ? 0 : WS_POPUP);
  w->template_id = t->id;
  w->language = t->language;
  w->font = t->font;
  w->font_size = t->font_size ? t->font_size : 8;
  // The pixel size of the dialog's units grows with the font: size 8 gives 6 by 13, size 10 gives
  // 7 by 16 after rounding down.
  w->base_x = 6 * w->font_size / 8;
  w->base_y = 13 * w->font_size / 8;
  w->modal = modal;
  w->dialog_proc = proc;
  // Messages reach DefDlgProcW, which asks dialog_proc first. Both must be set before
  // WM_INITDIALOG is sent below.
  w->proc = DefDlgProcW;
  if (parent && parent != GetDesktopWindow()) {
    // A control may be given as the parent. Its top-level window becomes the owner, so that
    // DialogBoxParamW disables the whole window and not just the control.
    HWND top = TopLevel(parent);
    w->owner = top ? top : parent;
  }
  if (w->style & WS_SYSMENU) {
    w->has_system_menu = true;
    w->system_menu = {{MF_STRING, kScMove, u"&Move"}, {MF_STRING, SC_CLOSE, u"&Close"}};
  }
  // Four horizontal units make one base_x and eight vertical ones make one base_y. At font size 8,
  // a template of 200 by 100 gives a client area of 300 by 162 pixels.
  RECT client = {0, 0, t->cx * w->base_x / 4, t->cy * w->base_y / 8};
  // The template measures the client area but w->rect is the outer rectangle, so the frame on both
  // sides and the caption are added.
  int frame_x = HasFrame(w) ? 2 * kFrame : 0;
  int frame_y = HasFrame(w) ? 2 * kFrame + kCaption : 0;
  RECT origin = {};
  if (w->owner) GetWindowRect(w->owner, &origin);
  // The position counts from the owner's outer corner, or from the screen's corner when there is
  // no owner, as origin is then all zero.
  int x = origin.left + t->x * w->base_x / 4, y = origin.top + t->y * w->base_y / 8;
  if (t->style & DS_CENTER) {
    x = (GetSystemMetrics(SM_CXSCREEN) - client.right - frame_x) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - client.bottom - frame_y) / 2;
  }
  w->rect = RECT{x, y, x + client.right + frame_x, y + client.bottom + frame_y};

  for (const ControlTemplate& ct : t->controls) {
    Window* c = NewWindow();
    c->cls = ct.cls;
    c->text = ct.text;
    c->style = ct.style | WS_CHILD | WS_VISIBLE;
    c->id = ct.id;
    c->parent = hwnd;
    // The far edges are scaled from the sum, not from the size alone, so neighbours meet without
    // gaps. With base_x 6, a control at 5 with width 5 ends at 60 / 4 = 15, where one at 10
    // begins. The rectangle is relative to the dialog's client area.
    c->rect = RECT{ct.x * w->base_x / 4, ct.y * w->base_y / 8, (ct.x + ct.cx) * w->base_x / 4,
                   (ct.y + ct.cy) * w->base_y / 8};
    WNDPROC control_proc = ClassProcedure(ct.cls);
    c->proc = control_proc ? control_proc : DefWindowProcW;
    c->formats.assign(c->text.size(), CharFormat{});
    if (ct.resource) {
      c->icon_resource = ct.resource;
      c->icon = LoadIconW(instance, MAKEINTRESOURCEW(ct.resource));
    }
    // Button kinds are numbers within BS_TYPEMASK, not flags: BS_AUTOCHECKBOX is 3 and contains
    // the bit of BS_DEFPUSHBUTTON, 1. If several are default buttons, the last one counts.
    if (SameClass(ct.cls, u"Button") && (ct.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      w->default_id = ct.id;
    w = FindQuiet(hwnd);
    w->children.push_back(c->handle);
  }

  HWND first = FirstTabStop(w);
  // A nonzero answer asks for the default focus; zero means the dialog procedure has seen to the
  // focus itself.
  LRESULT focus = SendMessageW(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  w = FindQuiet(hwnd);
  if (!w) return nullptr;  // destroyed while it was being made
  if (focus) {
    // Looked for again because WM_INITDIALOG may have hidden or disabled the control found before.
    HWND target = FirstTabStop(w);
    if (target) SetFocus(target);
  }
  if (!modal && (t->style & WS_VISIBLE)) ShowWindow(hwnd, SW_SHOW);
  return hwnd;
}

std::string DescribeControl(const Window* c) {
  return std::to_string(c->id) + " \"" + winplat::ToUtf8(c->text) + "\"";
}

// One action of the script, done as a person would: only what can be seen and is enabled can
// be pressed; a system command must be on the system menu.
void Perform(HWND dialog, const sim::UiAction& action) {
  Window* w = FindQuiet(dialog);
  std::string name = WindowName(w);
  std::string act = action.verb + (action.argument.empty() ? "" : " " + action.argument);
  // Finds the control that the action's argument names by number, and logs when there is none. An
  // argument that is not a number is read as 0.
  auto control = [&](Window** out) {
    int id = std::atoi(action.argument.c_str());
    HWND hwnd = GetDlgItem(dialog, id);
    *out = FindQuiet(hwnd);
    if (!*out) LogLine(name + ": " + act + ": no such control");
    return *out != nullptr;
  };
  Window* c = nullptr;
  if (action.verb == "press") {
    if (!control(&c)) return;
    if (!IsWindowVisible(c->handle) || (c->style & WS_DISABLED)) {
      LogLine(name + ": " + act + ": " + (IsWindowVisible(c->handle) ? "disabled" : "hidden") +
              ", not pressed");
      return;
    }
    LogLine(name + ": press " + DescribeControl(c));
    // Sent, not posted, so the button's whole handling has run on return. It may have destroyed
    // the dialog, so neither w nor c is used after it.
    SendMessageW(c->handle, BM_CLICK, 0, 0);
  } else if (action.verb == "focus") {
    if (!control(&c)) return;
    LogLine(name + ": focus " + DescribeControl(c));
    SetFocus(c->handle);
  } else if (action.verb == "close") {
    LogLine(name + ": close");
    SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else if (action.verb == "syscommand") {
    // Base 0 takes decimal and hexadecimal alike: 61536 and 0xF060 are both SC_CLOSE.
    UINT_PTR command = static_cast<UINT_PTR>(std::strtoul(action.argument.c_str(), nullptr, 0));
    bool offered = false;
    // Separators are left out because AppendMenuW stores them with id 0, which is also what an
    // unreadable argument gives.
    for (const auto& item : w->system_menu)
      if (!(item.flags & MF_SEPARATOR) && item.id == command) offered = true;
    if (!offered) {
      LogLine(name + ": " + act + ": not on the system menu");
      return;
    }
    LogLine(name + ": " + act);
    SendMessageW(dialog, WM_SYSCOMMAND, command, 0);
  } else if (action.verb == "picture") {
    RecordPicture(w, "picture", true);
  } else {
    LogLine(name + ": " + act + ": not an action (line " + std::to_string(action.line) + ")");
  }
}

}  // namespace

}  // namespace winplat::ui

using winplat::ui::FindQuiet;
using winplat::ui::Window;

// Returns at once with a modeless dialog, whose messages the caller's own loop must run.
HWND CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  WINPLAT_FAULT_POINT("CreateDialogParamW", nullptr);
  return winplat::ui::Create(hInstance, lpTemplateName, hWndParent, lpDialogFunc, dwInitParam,
                             false);
}

// Runs until EndDialog marks the dialog, the dialog is destroyed or WM_QUIT arrives. The script is
// asked only when the message queue is empty, so all that one action posted is handled before the
// next. Returns -1 if the dialog could not be made or was destroyed before its result could be
// read.
INT_PTR DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                        DLGPROC lpDialogFunc, LPARAM dwInitParam) {
  WINPLAT_FAULT_POINT("DialogBoxParamW", -1);
  HWND previous_focus = GetFocus();
  HWND dialog =
      winplat::ui::Create(hInstance, lpTemplateName, hWndParent, lpDialogFunc, dwInitParam, true);
  if (!dialog) return -1;
  Window* w = FindQuiet(dialog);
  HWND owner = w->owner;
  // Remembered so that an owner which was already disabled, for instance by another modal dialog,
  // stays so afterwards.
  bool owner_was_enabled = owner && IsWindowEnabled(owner);
  if (owner_was_enabled) EnableWindow(owner, FALSE);
  // A dialog ended during WM_INITDIALOG is never shown: the loop below does not run and its result
  // is returned.
  if (!w->ended) {
    w->style |= WS_VISIBLE;
    winplat::ui::LogLine(winplat::ui::WindowName(w) + " shown");
  }
  const std::string id = std::to_string(w->template_id);
  // Counts turns in a row without a scripted action. The first asks the dialog to close, the
  // second ends it, so the loop cannot wait forever for a dialog that ignores the request.
  int unanswered = 0;
  // Looked up afresh each round, since any message or action may have destroyed the window.
  while ((w = FindQuiet(dialog)) != nullptr && !w->ended) {
    MSG m;
    if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {  // for the loop outside
        // This loop has taken the message off the queue, so it is posted again with the same exit
        // code.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      TranslateMessage(&m);
      DispatchMessageW(&m);
      continue;
    }
    // The user's turn.
    winplat::ui::RecordPicture(w, "waits");
    std::optional<sim::UiAction> action = sim::TakeUiAction("dialog", id);
    if (action) {
      unanswered = 0;
      winplat::ui::Perform(dialog, *action);
      continue;
    }
    if (unanswered++ == 0) {
      winplat::ui::LogLine(winplat::ui::WindowName(w) + ": no scripted action: closed");
      SendMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {  // a dialog that will not close has nobody to wait for
      winplat::ui::LogLine(winplat::ui::WindowName(w) + ": does not close: ended");
      EndDialog(dialog, IDCANCEL);
    }
  }
  INT_PTR result = -1;
  if ((w = FindQuiet(dialog)) != nullptr) {
    // Read before DestroyWindow, as it is kept in the window itself.
    result = w->end_result;
    DestroyWindow(dialog);
  }
  if (owner_was_enabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  // The focus goes back where it was before the dialog took it.
  if (previous_focus && IsWindow(previous_focus) && GetFocus() == nullptr) SetFocus(previous_focus);
  return result;
}

// Only marks the dialog: the modal loop destroys it after the current message, so the calling
// procedure still has a valid window. A second call replaces the result. A modeless dialog is
// hidden and left for its maker to destroy.
BOOL EndDialog(HWND hDlg, INT_PTR nResult) {
  Window* w = winplat::ui::Find(hDlg);
  if (!w || !w->is_dialog) return FALSE;
  w->ended = true;
  w->end_result = nResult;
  if (!w->modal) ShowWindow(hDlg, SW_HIDE);
  return TRUE;
}

// The dialog's procedure sees each message first; what it leaves unhandled gets the dialog default
// here or goes on to DefWindowProcW.
LRESULT DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam) {
  Window* w = winplat::ui::Find(hDlg);
  if (!w) return 0;
  DLGPROC proc = w->dialog_proc;
  INT_PTR handled = proc ? proc(hDlg, Msg, wParam, lParam) : 0;
  // For this message the procedure's return value is itself the answer, which Create reads to
  // place the focus.
  if (Msg == WM_INITDIALOG) return handled;
  // The procedure may have destroyed the dialog, so the earlier pointer cannot be used.
  w = FindQuiet(hDlg);
  if (!w) return 0;
  // The procedure's return value says only that it handled the message; the result for the sender
  // is kept in the window.
  if (handled) return w->msg_result;
  switch (Msg) {
    case WM_CLOSE: {
      // A dialog is closed through its cancel command.
      PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
      return 0;
    }
    case DM_GETDEFID:
      return MAKELRESULT(w->default_id, DC_HASDEFID);
    case DM_SETDEFID: {
      // The old button loses the default style before the new one gets it, so naming the same
      // button again leaves it the default.
      Window* old_button = FindQuiet(GetDlgItem(hDlg, w->default_id));
      if (old_button && winplat::ui::SameClass(old_button->cls, u"Button"))
        old_button->style = (old_button->style & ~BS_TYPEMASK) | BS_PUSHBUTTON;
      w->default_id = static_cast<int>(wParam);
      Window* button = FindQuiet(GetDlgItem(hDlg, w->default_id));
      if (button && winplat::ui::SameClass(button->cls, u"Button"))
        button->style = (button->style & ~BS_TYPEMASK) | BS_DEFPUSHBUTTON;
      return TRUE;
    }
    default:
      return DefWindowProcW(hDlg, Msg, wParam, lParam);
  }
}

// Searches direct children only and returns the first with the id. The last error tells a missing
// dialog from a missing control.
HWND GetDlgItem(HWND hDlg, int nIDDlgItem) {
  Window* w = FindQuiet(hDlg);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  for (HWND child : w->children)
    if (Window* c = FindQuiet(child); c && c->id == nIDDlgItem) return child;
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

// Only a child window has a control id, so 0 is returned for a top-level window as well as for an
// unknown one.
int GetDlgCtrlID(HWND hWnd) {
  Window* w = winplat::ui::Find(hWnd);
  return w && (w->style & WS_CHILD) ? w->id : 0;
}

BOOL SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
  HWND control = GetDlgItem(hDlg, nIDDlgItem);
  return control ? SetWindowTextW(control, lpString) : FALSE;
}

UINT GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
  HWND control = GetDlgItem(hDlg, nIDDlgItem);
  if (!control) {
    // Leaves an empty string, so that a caller who ignores the result does not read old contents.
    if (lpString && cchMax > 0) lpString[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(control, lpString, cchMax));
}

// A result of 0 may mean a missing control or be the control's own answer; the last error is set
// for the former.
LRESULT SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam) {
  HWND control = GetDlgItem(hDlg, nIDDlgItem);
  return control ? SendMessageW(control, Msg, wParam, lParam) : 0;
}
