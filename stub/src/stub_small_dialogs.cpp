// The licence agreement, the package contents and the usage help.
#include <windows.h>
#include <commctrl.h>
#include "wide_literal.h"

#include "install_flow.h"
#include "stub_dialogs.h"
#include "stub_strings.h"

namespace {

// Gives back the context that each dialog procedure stores at WM_INITDIALOG. Messages can arrive
// before that one, when the slot still holds null, so callers test the result first.
StubContext* Stub(HWND dialog) {
  return reinterpret_cast<StubContext*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Line feeds of the licence shown as line breaks; those already preceded by a carriage return
// stay as they are.
WCHAR* LicenseForDisplay(const char* text) {
  int length = lstrlenA(text);
  // Worst case: the text is all line feeds and each gains a carriage return, hence twice the
  // length plus the terminator.
  char* lines = new char[2 * static_cast<size_t>(length) + 1];
  int n = 0;
  for (int i = 0; i < length; ++i) {
    // "a\nb\r\n" becomes "a\r\nb\r\n": the first line feed gains a carriage return, the second
    // already has one. Testing i == 0 first keeps text[i - 1] inside the array.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines[n++] = '\r';
    lines[n++] = text[i];
  }
  lines[n] = '\0';
  // A length of -1 makes the count include the terminator, so even empty text gives 1 and 0 means
  // failure. In that case the result is an empty string, not null. The caller frees it with
  // delete[].
  int wide_length = MultiByteToWideChar(CP_ACP, 0, lines, -1, nullptr, 0);
  WCHAR* wide = new WCHAR[wide_length > 0 ? wide_length : 1];
  wide[0] = WSTR('\0');
  if (wide_length > 0) MultiByteToWideChar(CP_ACP, 0, lines, -1, wide, wide_length);
  delete[] lines;
  return wide;
}

INT_PTR CALLBACK LicenseProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      StubContext& stub = *reinterpret_cast<StubContext*>(lparam);
      DWORD size = 0;
      // The call without a buffer obtains the size for the allocation and the second call fills
      // it. If either gives nothing, the text is emptied, so that a partly filled buffer is never
      // shown.
      stub.package.GetLicenseText(nullptr, &size);
      char* text = new char[size ? size : 1];
      text[0] = '\0';
      if (size == 0 || !stub.package.GetLicenseText(text, &size)) text[0] = '\0';
      WCHAR* shown = LicenseForDisplay(text);
      SetDlgItemTextW(dialog, IDC_LICENSE_TEXT, shown);
      delete[] shown;
      delete[] text;
      SetFocus(GetDlgItem(dialog, IDCANCEL));
      // FALSE tells the dialog manager to leave the focus where SetFocus put it; TRUE would move
      // it to the default control.
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        EndDialog(dialog, 1);
      } else if (LOWORD(wparam) == IDCANCEL) {
        // The Escape key and the title bar's close button also arrive as IDCANCEL, so this covers
        // every way of declining.
        if (StubContext* stub = Stub(dialog)) stub->result = COMPLETION_NOT_ATTEMPTED;
        EndDialog(dialog, 0);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

void AddColumn(HWND list, int index, UINT text_id, int width, int format) {
  LVCOLUMNW column = {};
  column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
  column.fmt = format;
  column.cx = width;
  // StubString hands out the same buffer for each heading. This works because the list view copies
  // the text while it handles the message below.
  column.pszText = const_cast<WCHAR*>(StubString(text_id));
  column.iSubItem = index;
  SendMessageW(list, LVM_INSERTCOLUMNW, index, reinterpret_cast<LPARAM>(&column));
}

void SetCell(HWND list, int row, int column, const WCHAR* text) {
  LVITEMW item = {};
  item.iSubItem = column;
  item.pszText = const_cast<WCHAR*>(text);
  // The row travels in wparam; for this message the list reads only the subitem and the text, so
  // no mask is set.
  SendMessageW(list, LVM_SETITEMTEXTW, row, reinterpret_cast<LPARAM>(&item));
}

void FillContents(StubContext& stub, HWND list) {
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  AddColumn(list, 0, IDS_COLUMN_FILENAME, 125, LVCFMT_LEFT);
  AddColumn(list, 1, IDS_COLUMN_DATE, 80, LVCFMT_LEFT);
  AddColumn(list, 2, IDS_COLUMN_TIME, 80, LVCFMT_LEFT);
  AddColumn(list, 3, IDS_COLUMN_SIZE, 80, LVCFMT_RIGHT);
  for (int i = 0; i < stub.archive.GetCount(); ++i) {
    zpkzip::ZIP_FileEntry* entry = stub.archive.GetEntry(i);
    WCHAR name[MAX_PATH] = WSTR("");
    MultiByteToWideChar(CP_ACP, 0, entry->GetName(), -1, name, MAX_PATH);
    // A name too long for the buffer makes the conversion fail and may leave no terminator, so the
    // last place is forced to zero.
    name[MAX_PATH - 1] = WSTR('\0');
    LVITEMW item = {};
    item.mask = LVIF_TEXT;
    item.iItem = i;
    item.pszText = name;
    // The list answers with the row where the item landed, which in a sorted list can differ from
    // i. The other cells must use that row.
    int row =
        static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // Date and time start empty, so a member whose DOS date is invalid, such as 0 (month 0, day
    // 0), shows blank cells. Thirty-two characters are ample for the size, which has at most ten
    // digits (4294967295).
    WCHAR date[128] = WSTR(""), time[128] = WSTR(""), size[32];
    FILETIME file_time;
    SYSTEMTIME system_time;
    // No time zone conversion here: the DOS fields are local time and are shown as stored.
    // Extraction does convert them, because file times are kept in UTC.
    if (DosDateTimeToFileTime(entry->GetDosDate(), entry->GetDosTime(), &file_time) &&
        FileTimeToSystemTime(&file_time, &system_time)) {
      GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &system_time, nullptr, date, 128);
      GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &system_time, nullptr, time, 128);
    }
    wsprintfW(size, WSTR("%lu"), static_cast<unsigned long>(entry->GetUncompressedSize()));
    SetCell(list, row, 1, date);
    SetCell(list, row, 2, time);
    SetCell(list, row, 3, size);
  }
}

// Size of the whole window, frame included. It serves both as the opening size and as the smallest
// size the user can drag to.
constexpr int kContentsWidth = 400;
constexpr int kContentsHeight = 200;

INT_PTR CALLBACK ContentsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      FillContents(*reinterpret_cast<StubContext*>(lparam), GetDlgItem(dialog, IDC_CONTENTS_LIST));
      // SWP_NOMOVE makes the two zeros irrelevant. A change of size raises WM_SIZE, which fits the
      // list to the window, so the list is filled first and laid out here.
      SetWindowPos(dialog, nullptr, 0, 0, kContentsWidth, kContentsHeight,
                   SWP_NOMOVE | SWP_NOZORDER);
      return TRUE;
    // Can arrive before WM_INITDIALOG, so it must not rely on the stored context.
    case WM_GETMINMAXINFO: {
      MINMAXINFO* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize.x = kContentsWidth;
      limits->ptMinTrackSize.y = kContentsHeight;
      return TRUE;
    }
    case WM_SIZE:
      MoveWindow(GetDlgItem(dialog, IDC_CONTENTS_LIST), 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
      return TRUE;
    case WM_COMMAND:
      // This procedure never ends the dialog itself. Every command, closing included, goes to
      // MainDialogCommand with this dialog's handle.
      if (StubContext* stub = Stub(dialog)) MainDialogCommand(dialog, *stub, LOWORD(wparam));
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK UsageProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(dialog, DWLP_USER, lparam);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDCANCEL) {
        if (StubContext* stub = Stub(dialog)) stub->result = COMPLETION_NOT_ATTEMPTED;
        // ShowUsageDialog drops this value; the outcome reaches the caller through stub->result.
        EndDialog(dialog, COMPLETION_NOT_ATTEMPTED);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

bool ShowLicenseDialog(StubContext& stub, HWND owner) {
  // Only an explicit OK gives 1. A dialog that could not be created returns 0 or -1 and so counts
  // as not accepted, but stub.result is then left unchanged.
  return DialogBoxParamW(stub.instance, MAKEINTRESOURCEW(IDD_LICENSE), owner, LicenseProc,
                         reinterpret_cast<LPARAM>(&stub)) == 1;
}

void ShowContentsDialog(StubContext& stub, HWND owner) {
  // The call returns only once the dialog has ended, so the pointer to the caller's context stays
  // valid throughout.
  DialogBoxParamW(stub.instance, MAKEINTRESOURCEW(IDD_CONTENTS), owner, ContentsProc,
                  reinterpret_cast<LPARAM>(&stub));
}

void ShowUsageDialog(StubContext& stub) {
  DialogBoxParamW(stub.instance, MAKEINTRESOURCEW(IDD_USAGE), GetDesktopWindow(), UsageProc,
                  reinterpret_cast<LPARAM>(&stub));
}
