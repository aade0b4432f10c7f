// The main dialog: the package's name, version, configuration date and description, and the
// Install, Extract and Close buttons.
#include <windows.h>
#include <richedit.h>
#include "wide_literal.h"

#include "install_flow.h"
#include "stub_dialogs.h"
#include "stub_strings.h"

namespace {

// Appends one formatted piece. The selection is dropped first, so EM_REPLACESEL inserts at the
// caret instead of overwriting, and the format set on the empty selection applies to the text that
// follows. Heights are in twips, 20 to a point: 220 is 11 points and 160 is 8.
void Insert(HWND box, const WCHAR* text, bool bold, LONG twips) {
  CHARFORMATW format = {};
  format.cbSize = sizeof(format);
  format.dwMask = CFM_BOLD | CFM_SIZE;
  format.dwEffects = bold ? CFE_BOLD : 0;
  format.yHeight = twips;
  SendMessageW(box, EM_SETSEL, static_cast<WPARAM>(-1), -1);
  SendMessageW(box, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
}

// The member's DOS date and time in the system default locale's formats.
void MemberDateTime(const zpkzip::ZIP_FileEntry* entry, WCHAR* date, WCHAR* time, int capacity) {
  FILETIME file_time = {};
  SYSTEMTIME system_time = {};
  date[0] = time[0] = WSTR('\0');
  // Both strings were emptied above, so a failed conversion still leaves the caller valid text.
  // Neither call shifts time zones, so the time appears as the archive stores it.
  if (!DosDateTimeToFileTime(entry->GetDosDate(), entry->GetDosTime(), &file_time) ||
      !FileTimeToSystemTime(&file_time, &system_time))
    return;
  GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &system_time, nullptr, date, capacity);
  GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &system_time, nullptr, time, capacity);
}

void FillDescription(StubContext& stub, HWND box) {
  CPPkg& package = stub.package;
  SetWindowTextW(box, WSTR(""));
  Insert(box, package.GetName() ? package.GetName() : WSTR(""), true, 220);
  // wsprintfW writes at most 1,024 characters including the terminator, which is the size of this
  // buffer.
  WCHAR line[1024];
  wsprintfW(line, WSTR("\r\n%s%s\r\n"), StubString(IDS_VERSION),
            package.GetVersion() ? package.GetVersion() : WSTR(""));
  Insert(box, line, false, 160);
  // The date line appears only if the package has a configuration interface, names its file, and
  // the archive really contains that file.
  zpkzip::ZIP_FileEntry* configuration =
      package.HasConfigurationUi() && package.GetConfigurationFileName()[0]
          ? stub.archive.FindEntry(package.GetConfigurationFileName())
          : nullptr;
  if (configuration != nullptr) {
    WCHAR date[128], time[128];
    MemberDateTime(configuration, date, time, 128);
    wsprintfW(line, WSTR("%s%s, %s\r\n"), StubString(IDS_LAST_CONFIGURED), date, time);
    Insert(box, line, false, 160);
  }
  Insert(box, WSTR("\r\n"), false, 160);
  Insert(box, package.GetDescription() ? package.GetDescription() : WSTR(""), false, 160);
  // The typeface goes on last, over all the text. With only CFM_FACE in the mask, the bold and
  // size settings of the single pieces survive.
  CHARFORMATW face = {};
  face.cbSize = sizeof(face);
  face.dwMask = CFM_FACE;
  lstrcpynW(face.szFaceName, StubString(IDS_RICH_EDIT_FACE), LF_FACESIZE);
  SendMessageW(box, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&face));
  SendMessageW(box, EM_SETSEL, 0, 0);
}

// The box never keeps the keyboard focus: it hands it back to the control that had it.
LRESULT CALLBACK DescriptionProc(HWND box, UINT message, WPARAM wparam, LPARAM lparam) {
  // OnInit keeps the box's original window procedure in GWLP_USERDATA, and every message not
  // handled here must go on to it. For WM_SETFOCUS, wparam is the window that lost the focus.
  WNDPROC own = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(box, GWLP_USERDATA));
  if (message == WM_SETFOCUS && wparam != 0 && IsWindow(reinterpret_cast<HWND>(wparam))) {
    SetFocus(reinterpret_cast<HWND>(wparam));
    return 0;
  }
  return CallWindowProcW(own, box, message, wparam, lparam);
}

// Extract takes Install's place when Install is hidden.
void MoveIntoPlaceOf(HWND dialog, int id, int place_id) {
  // MoveWindow expects a child's position in the parent's client coordinates, so the screen corner
  // is converted first. A hidden control still has its rectangle, which lets this work after
  // Install is hidden.
  RECT place;
  GetWindowRect(GetDlgItem(dialog, place_id), &place);
  POINT corner = {place.left, place.top};
  ScreenToClient(dialog, &corner);
  MoveWindow(GetDlgItem(dialog, id), corner.x, corner.y, place.right - place.left,
             place.bottom - place.top, TRUE);
}

// Prepares the dialog before it is shown: icons, menu, description, then buttons. The buttons come
// last because the instruction text, the default button and the focus all depend on which of them
// remain.
void OnInit(HWND dialog, StubContext& stub) {
  CPPkg& package = stub.package;
  stub.main_window = dialog;
  SetWindowTextW(dialog, StubString(IDS_CAPTION));
  SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(stub.large_icon));
  SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(stub.small_icon));
  // An item added to the system menu reports through WM_SYSCOMMAND, not WM_COMMAND, so
  // MainDialogProc handles it there.
  if (!package.IsSettingOn(WSTR("DISABLE_VIEW_CONTENTS"))) {
    HMENU menu = GetSystemMenu(dialog, FALSE);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_VIEW_CONTENTS, StubString(IDS_VIEW_CONTENTS));
  }
  HWND box = GetDlgItem(dialog, IDC_DESCRIPTION);
  FillDescription(stub, box);
  SendMessageW(box, EM_HIDESELECTION, TRUE, 0);
  // The inner call installs DescriptionProc and returns the procedure it replaces; the outer one
  // stores that where DescriptionProc and WM_DESTROY look for it.
  SetWindowLongPtrW(
      box, GWLP_USERDATA,
      SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DescriptionProc)));

  bool install =
      !package.IsSettingOn(WSTR("DISABLE_INSTALL_BUTTON")) && package.GetInstallCommand() != nullptr;
  bool extract = !package.IsSettingOn(WSTR("DISABLE_EXTRACT_BUTTON"));
  // At least one action must remain. With no install command and DISABLE_EXTRACT_BUTTON on, both
  // flags start false and Extract is shown anyway.
  if (!install && !extract) extract = true;
  if (!install) {
    ShowWindow(GetDlgItem(dialog, IDC_INSTALL), SW_HIDE);
    MoveIntoPlaceOf(dialog, IDC_EXTRACT, IDC_INSTALL);
    SendMessageW(dialog, DM_SETDEFID, IDC_EXTRACT, 0);
  }
  if (!extract) {
    ShowWindow(GetDlgItem(dialog, IDC_EXTRACT), SW_HIDE);
    SendMessageW(dialog, DM_SETDEFID, IDC_INSTALL, 0);
  }
  UINT text = install && extract ? IDS_READY_BOTH : install ? IDS_READY_INSTALL : IDS_READY_EXTRACT;
  SetDlgItemTextW(dialog, IDC_INSTRUCTION, StubString(text));
  SetFocus(GetDlgItem(dialog, install ? IDC_INSTALL : IDC_EXTRACT));
}

// Asks for the size only, with a null buffer, to learn whether there is a licence; the dialog
// appears only if there is one.
bool LicenseAccepted(StubContext& stub, HWND dialog) {
  DWORD size = 0;
  if (!stub.package.GetLicenseText(nullptr, &size)) return true;  // no licence
  return ShowLicenseDialog(stub, dialog);
}

}  // namespace

void MainDialogCommand(HWND dialog, StubContext& stub, int command) {
  switch (command) {
    case IDC_CLOSE:
    case IDCANCEL:
    case IDC_CLOSE_COMMAND:
      stub.result = COMPLETION_NOT_ATTEMPTED;
      EndDialog(dialog, COMPLETION_NOT_ATTEMPTED);
      break;
    case IDC_INSTALL: {
      // A refused licence leaves before an install flow is created, and this dialog stays open.
      if (!LicenseAccepted(stub, dialog)) break;
      CInstallFlow flow(stub);
      stub.result = flow.ProcessPackage(dialog, nullptr, true, false);
      if (stub.result == COMPLETION_REBOOT && stub.options.reboot) flow.RebootSystem(false);
      break;
    }
    case IDC_EXTRACT: {
      if (!LicenseAccepted(stub, dialog)) break;
      CInstallFlow flow(stub);
      flow.ProcessPackage(dialog, nullptr, false, false);
      stub.result = COMPLETION_SUCCESS;
      break;
    }
  }
}

namespace {

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // Null until WM_INITDIALOG has stored the context. A dialog can receive messages before that
  // one, which is why the cases below test the pointer.
  StubContext* stub = reinterpret_cast<StubContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      OnInit(dialog, *reinterpret_cast<StubContext*>(lparam));
      return FALSE;  // the focus is set
    case WM_COMMAND:
      if (stub != nullptr) MainDialogCommand(dialog, *stub, LOWORD(wparam));
      return TRUE;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of wparam itself in WM_SYSCOMMAND, so a range of values is
      // accepted instead of one.
      if (stub != nullptr && wparam >= IDM_VIEW_CONTENTS && wparam <= IDM_VIEW_CONTENTS_LAST) {
        ShowContentsDialog(*stub, dialog);
        return TRUE;
      }
      return FALSE;
    // The parent gets WM_DESTROY while its children still exist, so the box can be given back its
    // original procedure here.
    case WM_DESTROY: {
      HWND box = GetDlgItem(dialog, IDC_DESCRIPTION);
      LONG_PTR own = GetWindowLongPtrW(box, GWLP_USERDATA);
      if (own != 0) SetWindowLongPtrW(box, GWLP_WNDPROC, own);
      if (stub != nullptr) stub->main_window = nullptr;
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace

// The answer is read from stub.result, not from DialogBoxParamW. As it is set beforehand, a dialog
// that cannot be created counts as not attempted.
int ShowMainDialog(StubContext& stub) {
  stub.result = COMPLETION_NOT_ATTEMPTED;
  int id = stub.package.IsSettingOn(WSTR("LARGE_WINDOW")) ? IDD_MAIN_LARGE : IDD_MAIN;
  DialogBoxParamW(stub.instance, MAKEINTRESOURCEW(id), GetDesktopWindow(), MainDialogProc,
                  reinterpret_cast<LPARAM>(&stub));
  return stub.result;
}
