// SetupDiOpenDevRegKey: the device's driver key or its "Device Parameters" key.
#include "core/platform_internal.h"
#include "registry/registry_keys.h"
#include "setupapi.h"
#include "setupapi/device_info_set.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"

using namespace winplat::setupapi;

namespace {

// Failure of this call is INVALID_HANDLE_VALUE and not null, so the BOOL helper Fail cannot serve
// here, and a caller that tests for null would take a failure for a key.
HKEY FailKey(DWORD error) {
  SetLastError(error);
  return reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE);
}

// The instance key path below HKEY_LOCAL_MACHINE.
std::string BelowMachine(const std::string& full_path) {
  // OpenKey below is given HKEY_LOCAL_MACHINE as its root, so the prefix must go: HKLM\System\X
  // becomes System\X. A path without the prefix is returned unchanged.
  const std::string prefix = "HKLM\\";
  return full_path.compare(0, prefix.size(), prefix) == 0 ? full_path.substr(prefix.size())
                                                          : full_path;
}

}  // namespace

HKEY SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope,
                          DWORD HwProfile, DWORD KeyType, REGSAM samDesired) {
  WINPLAT_FAULT_POINT("SetupDiOpenDevRegKey", reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
  auto set = LookupSet(DeviceInfoSet);
  if (!set) return FailKey(ERROR_INVALID_HANDLE);
  const DeviceElement* device = ResolveDevice(*set, DeviceInfoData);
  // FailKey needs a code, so the error that ResolveDevice left is read and set again.
  if (!device) return FailKey(GetLastError());
  if (Scope != DICS_FLAG_GLOBAL && Scope != DICS_FLAG_CONFIGSPECIFIC)
    return FailKey(ERROR_INVALID_FLAGS);
  if (KeyType != DIREG_DEV && KeyType != DIREG_DRV) return FailKey(ERROR_INVALID_FLAGS);
  (void)HwProfile;  // one hardware profile: the current one

  std::string path;
  if (KeyType == DIREG_DRV) {
    auto driver =
        sim::Machine::Current().Get<sim::RegistryStore>().GetString(device->key_path, "Driver");
    // Empty is refused like missing: with nothing appended, the path below would name the Class
    // key itself, which belongs to all device classes.
    if (!driver || driver->empty()) return FailKey(ERROR_KEY_DOES_NOT_EXIST);
    path = "System\\CurrentControlSet\\Control\\Class\\" + *driver;
  } else {
    path = BelowMachine(device->key_path) + "\\Device Parameters";
  }
  // Configuration-specific keys live under the current hardware profile.
  if (Scope == DICS_FLAG_CONFIGSPECIFIC)
    path = "System\\CurrentControlSet\\Hardware Profiles\\Current\\" + path;

  HKEY key = nullptr;
  LONG rc = winplat::reg::OpenKey(HKEY_LOCAL_MACHINE, path, samDesired, &key);
  // Only a missing key is translated to the setup API's own code; other failures keep theirs.
  if (rc == ERROR_FILE_NOT_FOUND) return FailKey(ERROR_KEY_DOES_NOT_EXIST);
  if (rc != ERROR_SUCCESS) return FailKey(static_cast<DWORD>(rc));
  // OpenKey reports through rc, so this clears an error that an earlier call may have left.
  SetLastError(ERROR_SUCCESS);
  return key;
}
