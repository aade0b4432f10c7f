// The package stub's string table ids (texts in resources/strings.cpp).
#pragma once

#define IDS_CAPTION 1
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
#define IDS_TPM_CAUTION 3050
#define IDS_TCM_CAUTION 3051

// A string of the program's table (empty when missing), valid until the next call with the
// same slot (0 or 1).
const WCHAR* StubString(UINT id, int slot = 0);
