// Common controls in use: the progress bar and the list view (report view).
#pragma once
#include "winuser.h"

// Callers set dwSize to the structure's size and dwICC to a mask of ICC_ bits; list view plus
// progress bar is 0x01 | 0x20 = 0x21.
typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;
#define ICC_LISTVIEW_CLASSES 0x00000001
#define ICC_PROGRESS_CLASS 0x00000020
#define ICC_WIN95_CLASSES 0x000000FF
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
void InitCommonControls();

// Progress bar.
#define PROGRESS_CLASSW u"msctls_progress32"
// PBM_SETRANGE packs both limits into lParam as 16-bit halves, so a limit above 65535 needs
// PBM_SETRANGE32, which passes them in wParam and lParam.
#define PBM_SETRANGE (WM_USER + 1)
#define PBM_SETPOS (WM_USER + 2)
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)
#define PBM_GETRANGE (WM_USER + 7)
#define PBM_GETPOS (WM_USER + 8)

// List view.
#define WC_LISTVIEWW u"SysListView32"
#define LVS_ICON 0x0000
#define LVS_REPORT 0x0001
#define LVS_SINGLESEL 0x0004
#define LVS_SHOWSELALWAYS 0x0008
#define LVS_NOSORTHEADER 0x8000
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_FULLROWSELECT 0x00000020

#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVCF_SUBITEM 0x0008
#define LVCFMT_LEFT 0x0000
#define LVCFMT_RIGHT 0x0001
#define LVCFMT_CENTER 0x0002
// Item masks use other bits than column masks: 0x0004 is LVIF_PARAM here but LVCF_TEXT for a
// column.
#define LVIF_TEXT 0x00000001
#define LVIF_PARAM 0x00000004

// Only fields whose LVCF_ bit is set in mask count; a width in cx without LVCF_WIDTH is ignored.
typedef struct tagLVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
  int cxMin;
  int cxDefault;
  int cxIdeal;
} LVCOLUMNW, *LPLVCOLUMNW;

// iItem is the zero-based row and iSubItem the column, 0 being the item itself. An insert takes
// only iSubItem 0; LVM_SETITEMTEXTW fills the other columns.
typedef struct tagLVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
  int iGroupId;
  UINT cColumns;
  UINT* puColumns;
  int* piColFmt;
  int iGroup;
} LVITEMW, *LPLVITEMW;

#define LVM_FIRST 0x1000
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_SETCOLUMNWIDTH (LVM_FIRST + 30)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_INSERTITEMW (LVM_FIRST + 77)
#define LVM_GETCOLUMNW (LVM_FIRST + 95)
#define LVM_INSERTCOLUMNW (LVM_FIRST + 97)
#define LVM_GETITEMTEXTW (LVM_FIRST + 115)
#define LVM_SETITEMTEXTW (LVM_FIRST + 116)

#define ListView_InsertColumn(w, i, col) \
  (int)SendMessageW((w), LVM_INSERTCOLUMNW, (WPARAM)(int)(i), (LPARAM)(const LVCOLUMNW*)(col))
// wParam stays 0 because the row position travels in the item's iItem. The result is the new row's
// index, or -1 on failure.
#define ListView_InsertItem(w, item) \
  (int)SendMessageW((w), LVM_INSERTITEMW, 0, (LPARAM)(const LVITEMW*)(item))
#define ListView_GetItemCount(w) (int)SendMessageW((w), LVM_GETITEMCOUNT, 0, 0)
// A wParam of 0 means no mask, so ex replaces the whole extended style and bits left out are
// cleared.
#define ListView_SetExtendedListViewStyle(w, ex) \
  (DWORD) SendMessageW((w), LVM_SETEXTENDEDLISTVIEWSTYLE, 0, (LPARAM)(ex))
