// A device's numeric registry property (bus number, address) through the setup API.
#pragma once
#include <windows.h>
#include <setupapi.h>

namespace nictherm {

inline bool ReadDeviceDword(HDEVINFO set, SP_DEVINFO_DATA* device, DWORD property, DWORD* value) {
  DWORD type = 0;
  return SetupDiGetDeviceRegistryPropertyW(set, device, property, &type,
                                           reinterpret_cast<PBYTE>(value), sizeof(*value),
                                           nullptr) != FALSE;
}

}  // namespace nictherm
