// The NIC driver's NetCfgInstanceId, description and friendly name of a device instance.
#include <cstdio>
#include <cstring>
#include <windows.h>

#include "windevice_i.h"

extern "C" {

HWQ_STATUS _HwqGetAdapterNetCfgInstanceFromRegistry(const char* Instance, char* NetCfgInstanceId,
                                                    char* DriverDescription, char* FriendlyName) {
  if (Instance == nullptr || NetCfgInstanceId == nullptr) return HWQ_INVALID_PARAMETER;
  if (!_HwqIsPlainName(Instance, 255, 2)) return HWQ_INVALID_PARAMETER;
  char path[512];
  char driverKey[256];
  snprintf(path, sizeof(path), "System\\CurrentControlSet\\Enum\\PCI\\%s", Instance);
  if (_HwqReadRegistryString(path, "Driver", driverKey) != HWQ_SUCCESS ||
      !_HwqIsPlainName(driverKey, 255, 2)) {
    return HWQ_INVALID_PARAMETER;
  }
  if (FriendlyName != nullptr && _HwqReadRegistryString(path, "FriendlyName", FriendlyName)) {
    FriendlyName[0] = '\0';
  }
  HwqDebugPrint(0x4000,
                "_HwqGetAdapterNetCfgInstanceFromRegistry: looking for NetCfgInstance for %s\n",
                Instance);
  snprintf(path, sizeof(path), "System\\CurrentControlSet\\Control\\Class\\%s", driverKey);
  HWQ_STATUS status = _HwqReadRegistryString(path, "NetCfgInstanceId", NetCfgInstanceId) ==
                              HWQ_SUCCESS
                          ? HWQ_SUCCESS
                          : HWQ_ADAPTER_INIT_FAILED;
  if (DriverDescription != nullptr) {
    status = _HwqReadRegistryString(path, "DriverDesc", DriverDescription) == HWQ_SUCCESS
                 ? HWQ_SUCCESS
                 : HWQ_ADAPTER_INIT_FAILED;
  }
  return status;
}

}  // extern "C"
