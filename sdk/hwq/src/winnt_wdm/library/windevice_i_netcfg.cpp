// The NIC driver's NetCfgInstanceId, description and friendly name of a device instance: the
// present devices of the LAN interface class, matched by instance id, and their driver keys.
#include <cctype>
#include <cstring>
#include <windows.h>
#include <setupapi.h>

#include "windevice_i.h"

namespace {

constexpr uint32_t kNetCfgTrace = 0x4000;
// {AD498944-762F-11D0-8DCB-00C04FC3358C}
const GUID kLanInterfaceGuid = {
    0xAD498944, 0x762F, 0x11D0, {0x8D, 0xCB, 0x00, 0xC0, 0x4F, 0xC3, 0x35, 0x8C}};

void ToLower(char* text) {
  for (; *text != '\0'; ++text)
    *text = static_cast<char>(tolower(static_cast<unsigned char>(*text)));
}

// A string value of the device's driver key, which is opened for reading only.
HWQ_STATUS ReadDriverValue(HDEVINFO set, SP_DEVINFO_DATA* device, const char* name, char* text) {
  text[0] = '\0';
  HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DRV, KEY_READ);
  if (key == INVALID_HANDLE_VALUE || key == nullptr) {
    HwqDebugPrint(kNetCfgTrace, "_HwqReadDriverRegistryValueString: returning %x\n",
                  HWQ_ADAPTER_INIT_FAILED);
    return HWQ_ADAPTER_INIT_FAILED;
  }
  DWORD type = 0;
  DWORD size = HWQ_NETCFG_TEXT_SIZE - 1;  // room for a terminator the value may lack
  LSTATUS result =
      RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  HwqDebugPrint(kNetCfgTrace, "_HwqReadDriverRegistryValueString: RegQuaeryValueEx returned %x\n",
                static_cast<unsigned>(result));
  HWQ_STATUS status = HWQ_SUCCESS;
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    text[0] = '\0';
    status = HWQ_ADAPTER_INIT_FAILED;
  } else {
    text[size < HWQ_NETCFG_TEXT_SIZE ? size : HWQ_NETCFG_TEXT_SIZE - 1] = '\0';
  }
  HwqDebugPrint(kNetCfgTrace, "_HwqReadDriverRegistryValueString: returning %x\n", status);
  return status;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqGetAdapterNetCfgInstanceFromRegistry(const char* Instance, char* NetCfgInstanceId,
                                                    char* DriverDescription, char* FriendlyName) {
  if (Instance == nullptr || NetCfgInstanceId == nullptr) return HWQ_INVALID_PARAMETER;
  HDEVINFO set = SetupDiGetClassDevsA(&kLanInterfaceGuid, nullptr, nullptr,
                                      DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return HWQ_INVALID_PARAMETER;

  // "pci\" and at most 255 characters of the instance text, in lower case.
  char wanted[4 + 255 + 1] = "pci\\";
  strncat(wanted, Instance, 255);
  ToLower(wanted);

  HWQ_STATUS status = HWQ_INVALID_PARAMETER;
  SP_DEVINFO_DATA device = {};
  device.cbSize = sizeof(device);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    char id[260] = {};
    if (!SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof(id), nullptr)) continue;
    ToLower(id);
    if (strcmp(id, wanted) != 0) continue;
    HwqDebugPrint(kNetCfgTrace,
                  "_HwqGetAdapterNetCfgInstanceFromRegistry: looking for NetCfgInstance for %s\n",
                  Instance);
    status = ReadDriverValue(set, &device, "NetCfgInstanceId", NetCfgInstanceId);
    if (DriverDescription != nullptr) {
      status = ReadDriverValue(set, &device, "DriverDesc", DriverDescription);
    }
    if (FriendlyName != nullptr) {
      // A device without a friendly name leaves it empty: the description names it then.
      DWORD type = 0;
      if (!SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_FRIENDLYNAME, &type,
                                             reinterpret_cast<BYTE*>(FriendlyName),
                                             HWQ_NETCFG_TEXT_SIZE - 1, nullptr)) {
        FriendlyName[0] = '\0';
      }
      FriendlyName[HWQ_NETCFG_TEXT_SIZE - 1] = '\0';
    }
    break;
  }
  SetupDiDestroyDeviceInfoList(set);
  return status;
}

}  // extern "C"
