// The NIC driver's registry data for an adapter: its device's symbolic link (the name the
// binding opens) and its network connection's name. Every name read here is checked for its
// plain form before it becomes part of the next key or of a device path.
#include <cstdio>
#include <cstring>
#include <windows.h>

#include "windevice_i.h"

namespace {

// Follows a chain of registry keys from an adapter's PCI instance text to its driver key, from
// there to its NetCfgInstanceId, and with that id to either the device's symbolic link or the
// connection's name. Both lookups share the first two steps and the string reader, and each step
// needs the text found by the one before. A missing, overlong or malformed text ends the chain
// with a failure.
constexpr uint32_t kRegistryTrace = 0x4000;
constexpr size_t kRegistryText = 256;
constexpr char kLanInterfaceClassText[] = "{ad498944-762f-11d0-8dcb-00c04fc3358c}";

// The instance text of a complete PCI location: "<hardware ids>\<instance>".
bool InstanceOf(const HWQ_DEVICE_LOCATION* location, char* instance) {
  const size_t length = strnlen(location->OsInstance, sizeof(location->OsInstance));
  if (length == sizeof(location->OsInstance)) return false;  // not terminated
  // The terminator is copied too, so the caller's buffer must be as large as OsInstance itself.
  memcpy(instance, location->OsInstance, length + 1);
  // At most two parts means at most one backslash, which the symbolic link lookup relies on when
  // it replaces just the first.
  return _HwqIsPlainName(instance, sizeof(location->OsInstance) - 1, 2);
}

// The driver key ("{class}\0007") and the NetCfgInstanceId of an instance.
bool ReadNetCfgInstanceId(const char* instance, char* driverKey, char* netCfg,
                          const char* guidLine) {
  char path[512];
  snprintf(path, sizeof(path), "System\\CurrentControlSet\\Enum\\PCI\\%s", instance);
  if (_HwqReadRegistryString(path, "Driver", driverKey) != HWQ_SUCCESS) return false;
  // A null guidLine has two effects: the driver key is traced here, and the default text is used
  // for the id below.
  if (guidLine == nullptr) HwqDebugPrint(kRegistryTrace, "Driver: %s\n", driverKey);
  if (!_HwqIsPlainName(driverKey, kRegistryText - 1, 2)) return false;
  // A driver key "{class}\0007" leads to "...\Control\Class\{class}\0007", the key that holds the
  // id.
  snprintf(path, sizeof(path), "System\\CurrentControlSet\\Control\\Class\\%s", driverKey);
  if (_HwqReadRegistryString(path, "NetCfgInstanceId", netCfg) != HWQ_SUCCESS) return false;
  // guidLine serves as the format string, so a caller's text must contain exactly one %s and no
  // other conversion.
  HwqDebugPrint(kRegistryTrace, guidLine != nullptr ? guidLine : "Driver GUID: %s\n", netCfg);
  // The id must be a single part: a backslash in it would add a level to the keys built from it.
  return _HwqIsPlainName(netCfg, kRegistryText - 1, 1);
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqReadRegistryString(const char* KeyPath, const char* ValueName, char* Text) {
  if (KeyPath == nullptr || ValueName == nullptr || Text == nullptr) return HWQ_INVALID_PARAMETER;
  // Emptied before the first step that can fail, so after those failures the caller finds an empty
  // text, not old content.
  Text[0] = '\0';
  WCHAR key[512];
  WCHAR name[128];
  // The length -1 converts the terminator as well, so a key path may have 511 UTF-16 units and a
  // value name 127. Longer input makes the conversion return 0 and fail.
  if (MultiByteToWideChar(CP_UTF8, 0, KeyPath, -1, key, 512) == 0 ||
      MultiByteToWideChar(CP_UTF8, 0, ValueName, -1, name, 128) == 0) {
    return HWQ_INVALID_PARAMETER;
  }
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) != ERROR_SUCCESS) {
    return HWQ_INVALID_PARAMETER;
  }
  // One unit more than the query is offered, so that a value filling all 256 units still leaves
  // room for the terminator. A longer value makes the query fail; it is not cut.
  WCHAR data[kRegistryText + 1] = {};
  DWORD size = kRegistryText * sizeof(WCHAR);
  DWORD type = 0;
  LSTATUS result =
      RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(handle);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return HWQ_INVALID_PARAMETER;
  }
  // The size comes back in bytes: "abc" stored without a terminator gives 6, so data[3] becomes 0.
  // The largest size, 512, gives index 256, the spare unit.
  data[size / sizeof(WCHAR)] = 0;  // a value stored without its terminator
  if (WideCharToMultiByte(CP_UTF8, 0, data, -1, Text, kRegistryText, nullptr, nullptr) == 0) {
    // UTF-8 can need more bytes than there were UTF-16 units, so 256 may not suffice, and a failed
    // conversion may leave part of the text behind.
    Text[0] = '\0';
    return HWQ_INVALID_PARAMETER;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqGetDriverSymbolicLink(const HWQ_DEVICE_LOCATION* Location, char* Name) {
  if (Name == nullptr || !HwqIsDeviceLocationComplete(Location)) return HWQ_INVALID_PARAMETER;
  Name[0] = '\0';
  char instance[sizeof(Location->OsInstance)];
  char driverKey[kRegistryText];
  char netCfg[kRegistryText];
  if (!InstanceOf(Location, instance) ||
      !ReadNetCfgInstanceId(instance, driverKey, netCfg, nullptr)) {
    return HWQ_INVALID_PARAMETER;
  }
  // The interface key names the instance with its first backslash as "#".
  char modified[sizeof(instance)];
  memcpy(modified, instance, sizeof(instance));
  // "VEN_X\1" becomes "VEN_X#1" here. The work is done on a copy, and an instance without a
  // backslash stays unchanged.
  if (char* separator = strchr(modified, '\\')) *separator = '#';
  HwqDebugPrint(kRegistryTrace, "DeviceRegKey: %s\n", instance);
  HwqDebugPrint(kRegistryTrace, "DeviceRegKey MOd: %s\n", modified);
  char path[768];
  snprintf(path, sizeof(path),
           "System\\CurrentControlSet\\Control\\DeviceClasses\\%s\\##?#PCI#%s#%s\\#%s",
           kLanInterfaceClassText, modified, kLanInterfaceClassText, netCfg);
  char link[kRegistryText];
  if (_HwqReadRegistryString(path, "SymbolicLink", link) != HWQ_SUCCESS) {
    return HWQ_INVALID_PARAMETER;
  }
  HwqDebugPrint(kRegistryTrace, "SL: %s\n", link);
  if (!_HwqIsPlainDevicePath(link)) return HWQ_INVALID_PARAMETER;
  // The link has at most 255 characters, so Name must have room for 256 bytes. It stays empty
  // until the link has passed the check.
  memcpy(Name, link, strlen(link) + 1);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqGetConnectionName(const HWQ_DEVICE_LOCATION* Location, char* Buffer,
                                 uint32_t* Size) {
  if (Location == nullptr || Buffer == nullptr || Size == nullptr || *Size == 0) {
    return HWQ_INVALID_PARAMETER;
  }
  char instance[sizeof(Location->OsInstance)];
  char driverKey[kRegistryText];
  char netCfg[kRegistryText];
  if (!InstanceOf(Location, instance) ||
      !ReadNetCfgInstanceId(instance, driverKey, netCfg, "Driver GUID [NetCfgInstanceId]: %s\n")) {
    return HWQ_INVALID_PARAMETER;
  }
  char path[512];
  snprintf(path, sizeof(path),
           "System\\CurrentControlSet\\Control\\Network\\"
           "{4D36E972-E325-11CE-BFC1-08002BE10318}\\%s\\Connection",
           netCfg);
  HwqDebugPrint(kRegistryTrace, "Opening: %s\\\n", path);
  char name[kRegistryText];
  if (_HwqReadRegistryString(path, "Name", name) != HWQ_SUCCESS) return HWQ_INVALID_PARAMETER;
  // Counts UTF-8 bytes, not characters, so Size is in bytes too.
  const uint32_t length = static_cast<uint32_t>(strlen(name));
  // The name and its terminator must fit.
  if (*Size <= length) {
    *Size = length + 1;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  memcpy(Buffer, name, length + 1);
  HwqDebugPrint(kRegistryTrace, "ConnectionName: %s\n", Buffer);
  return HWQ_SUCCESS;
}

}  // extern "C"
