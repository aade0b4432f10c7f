// newdev.dll: the new-device library's driver update, exported by name for programs that load it
// from the system folder at run time.
#include "setupapi/driver_update.h"

extern "C" BOOL UpdateDriverForPlugAndPlayDevicesW(HWND hwndParent, LPCWSTR HardwareId,
                                                   LPCWSTR FullInfPath, DWORD InstallFlags,
                                                   PBOOL bRebootRequired) {
  return winplat::setupapi::UpdateDriverForPnpDevices(hwndParent, HardwareId, FullInfPath,
                                                      InstallFlags, bRebootRequired);
}
