// ROM calls and the data-changed signal through the core driver's device.
#include <cstring>

#include "device/device_access.h"
#include "host_services.h"

namespace {

// Passes ROM calls and the data-changed signal to the core driver as device control requests. Both
// paths need an open coreDevice and hold coreDeviceLock during the request, so the two never
// overlap on the device.
constexpr DWORD kIoctlCoreRomCall = 0x222EEC;
constexpr DWORD kIoctlCoreSignalDataChanged = 0x222EFC;

}  // namespace

bool HostRomCall(RomCallRegisters* registers) {
  MonitorHostBlock* host = &g_MonitorHost;
  if (!registers || !host->coreDevice) return false;
  // The driver works on a copy, so a partial reply never reaches the caller's registers.
  RomCallRegisters block = *registers;
  DWORD returned = 0;
  EnterCriticalSection(&host->coreDeviceLock);
  DWORD error = DeviceRecordIoControl(host->coreDevice, kIoctlCoreRomCall, &block, sizeof block,
                                      &block, sizeof block, &returned);
  LeaveCriticalSection(&host->coreDeviceLock);
  // A reply shorter than the 32-byte block counts as a failure too.
  if (error == 0 && returned == sizeof block) {
    *registers = block;
    return true;
  }
  // The engine sees a failed ROM function: carry set, AH = 1.
  registers->carry |= 1;
  // Only AH is replaced: 0x0000E820 becomes 0x00000120.
  registers->eax = (registers->eax & ~DWORD{0xFF00}) | 0x0100;
  return false;
}

void HostSignalDataChanged(DWORD) {
  MonitorHostBlock* host = &g_MonitorHost;
  if (!host->coreDevice) return;
  DWORD returned = 0;
  EnterCriticalSection(&host->coreDeviceLock);
  DeviceRecordIoControl(host->coreDevice, kIoctlCoreSignalDataChanged, nullptr, 0, nullptr, 0,
                        &returned);
  LeaveCriticalSection(&host->coreDeviceLock);
}
