// The driver-update entry of the new-device library (newdev.dll), which programs usually load at
// run time by name.
#pragma once
#include "winnt.h"

#define INSTALLFLAG_FORCE 0x00000001
#define INSTALLFLAG_READONLY 0x00000002
#define INSTALLFLAG_NONINTERACTIVE 0x00000004
#define INSTALLFLAG_BITS 0x00000007

// Installs the driver that the INF names for HardwareId on every present device with that
// hardware or compatible ID: publishes the INF in the driver store (oemN.inf), copies the driver
// files, registers the device's co-installers, calls them with the installation's DIF requests
// and binds the driver. Without INSTALLFLAG_FORCE a device keeps a driver that is as good or
// newer. *bRebootRequired (when given) says whether a device could not be restarted.
// Errors: ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS, ERROR_FILE_NOT_FOUND (no INF),
// ERROR_WRONG_INF_STYLE, ERROR_NO_SUCH_DEVINST (no present device has the ID),
// ERROR_NO_COMPAT_DRIVERS (the INF has no model for it), ERROR_NO_MORE_ITEMS (every device keeps
// its better driver), ERROR_ACCESS_DENIED (not an administrator), or a co-installer's error.
BOOL UpdateDriverForPlugAndPlayDevicesW(HWND hwndParent, LPCWSTR HardwareId, LPCWSTR FullInfPath,
                                        DWORD InstallFlags, PBOOL bRebootRequired);
typedef BOOL (*UpdateDriverForPlugAndPlayDevicesW_Fn)(HWND hwndParent, LPCWSTR HardwareId,
                                                      LPCWSTR FullInfPath, DWORD InstallFlags,
                                                      PBOOL bRebootRequired);
