// The package stub's string table ids (texts in resources/*.rc).
#pragma once

#define IDS_CAPTION 1
#define IDS_VIEW_CONTENTS 200
#define IDS_VERSION 201
#define IDS_LAST_CONFIGURED 202
#define IDS_BROWSE_TITLE 300
#define IDS_READY_BOTH 301
#define IDS_READY_INSTALL 302
#define IDS_READY_EXTRACT 303
#define IDS_REBOOT_REQUIRED 701
#define IDS_REBOOT_CAPTION 706
#define IDS_REBOOT_NOW 707
#define IDS_REBOOT_MESSAGE 708
#define IDS_LOG_NOT_OPENED 709
#define IDS_DISKS_CAPTION 712
#define IDS_DISKS_IN_DRIVES 713
#define IDS_NOT_A_PACKAGE 1000
#define IDS_BAD_FOLDER 1002
#define IDS_NO_SPACE 1003
#define IDS_ENGINE_NOT_STARTED 1004
#define IDS_EXTRACT_FAILED 1005
#define IDS_VIRTUAL_MACHINE 1050
#define IDS_NO_WMI 1051
#define IDS_COLUMN_DATE 2000
#define IDS_COLUMN_TIME 2001
#define IDS_COLUMN_SIZE 2002
#define IDS_COLUMN_FILENAME 2003
#define IDS_RICH_EDIT_FACE 3000
#define IDS_TPM_CAUTION 3050
#define IDS_TCM_CAUTION 3051

// Dialogs, their controls and the program's icon (texts in resources/dialogs_*.cpp).
#define IDI_PROGRAM 102
#define IDD_MAIN 101
#define IDD_MAIN_LARGE 115
#define IDD_CONTENTS 105
#define IDD_USAGE 108
#define IDD_PROGRESS 110
#define IDD_LICENSE 114
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
#define IDC_INSTRUCTION 1001
#define IDC_INSTALL 1002
#define IDC_EXTRACT 1003
#define IDC_CLOSE 1004
#define IDC_ICON 1005
#define IDC_DESCRIPTION 1006
#define IDC_CONTENTS_LIST 1008
#define IDC_CLOSE_COMMAND 1010
#define IDC_PROGRESS 1011
#define IDC_LICENSE_TEXT 1012
#define IDM_VIEW_CONTENTS 4080
#define IDM_VIEW_CONTENTS_LAST 4095

#ifndef RC_INVOKED
// A string of the program's table (empty when missing), valid until the next call with the
// same slot (0 or 1).
const WCHAR* StubString(UINT id, int slot = 0);
#endif
