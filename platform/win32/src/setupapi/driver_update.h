// The driver update of the new-device library (newdev.dll exports it by name).
#pragma once
#include "windows.h"

namespace winplat::setupapi {

BOOL UpdateDriverForPnpDevices(HWND parent, LPCWSTR hardware_id, LPCWSTR full_inf_path, DWORD flags,
                               PBOOL reboot_required);

}  // namespace winplat::setupapi
