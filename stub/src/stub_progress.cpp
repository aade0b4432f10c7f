// The extraction progress, the folder browser and the string-table message boxes.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include "wide_literal.h"

#include "stub_dialogs.h"
#include "stub_strings.h"

namespace {

// TRUE for WM_INITDIALOG lets Windows choose the focus; everything else is left to the default
// handling.
INT_PTR CALLBACK ProgressProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM data) {
  // The tree can take a selection only once the browser is initialised. TRUE says that the data is
  // a path string, not an item list.
  if (message == BFFM_INITIALIZED) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}

}  // namespace

HWND CreateProgressDialog(StubContext& stub, HWND owner) {
  HWND progress =
      CreateDialogParamW(stub.instance, MAKEINTRESOURCEW(IDD_PROGRESS), owner, ProgressProc, 0);
  if (progress == nullptr) return nullptr;
  RECT over, own;
  GetWindowRect(owner != nullptr ? owner : GetDesktopWindow(), &over);
  GetWindowRect(progress, &own);
  int width = own.right - own.left, height = own.bottom - own.top;
  // Half the spare space goes on each side: an owner from 100 to 900 and a dialog 300 wide give a
  // left edge of 100 + (800 - 300) / 2 = 350.
  SetWindowPos(progress, nullptr, over.left + (over.right - over.left - width) / 2,
               over.top + (over.bottom - over.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  SendDlgItemMessageW(progress, IDC_PROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  SendDlgItemMessageW(progress, IDC_PROGRESS, PBM_SETPOS, 0, 0);
  ShowWindow(progress, SW_SHOW);
  return progress;
}

void SetProgress(HWND progress, int percent) {
  // Accepts null, so a caller can carry on when CreateProgressDialog could not make the window.
  if (progress != nullptr) SendDlgItemMessageW(progress, IDC_PROGRESS, PBM_SETPOS, percent, 0);
}

bool BrowseForExtractionFolder(StubContext& stub, HWND owner, WCHAR* folder) {
  WCHAR program_folder[MAX_PATH];
  lstrcpynW(program_folder, stub.program_path, MAX_PATH);
  WCHAR* last = nullptr;
  // Cuts the path at its last separator so that browsing starts in the program's own folder:
  // "C:\pkg\a.exe" becomes "C:\pkg".
  for (WCHAR* p = program_folder; *p; ++p)
    if (*p == WSTR('\\') || *p == WSTR('/')) last = p;
  if (last != nullptr) *last = WSTR('\0');
  WCHAR display[MAX_PATH] = WSTR("");
  BROWSEINFOW browse = {};
  browse.hwndOwner = owner;
  browse.pszDisplayName = display;
  browse.lpszTitle = StubString(IDS_BROWSE_TITLE);
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  browse.lpfn = BrowseCallback;
  browse.lParam = reinterpret_cast<LPARAM>(program_folder);
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&browse);
  if (chosen == nullptr) return false;
  // The caller's buffer must hold at least MAX_PATH characters. The item list belongs to this
  // function and is freed whether or not it converts to a path.
  bool ok = SHGetPathFromIDListW(chosen, folder) != FALSE;
  CoTaskMemFree(chosen);
  if (!ok) ShowStringMessage(owner, IDS_BAD_FOLDER, IDS_CAPTION, MB_OK | MB_ICONWARNING);
  return ok;
}

int ShowStringMessage(HWND owner, UINT text_id, UINT caption_id, UINT type) {
  return MessageBoxW(owner, StubString(text_id, 0), StubString(caption_id, 1), type);
}
