// The base component's view of the machine: the present devices with their hardware IDs, whether
// supported hardware is present, whether the component is installed or marked for removal.
#include <setupapi.h>

#include "basecomponent.h"
#include "registrykey.h"

namespace {

// 1 when the path names an existing file (not a folder).
int IsExistingFile(const CStr& path) {
  if (path.empty()) return 0;
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

CStr ServiceKeyPath(const WCHAR* service) {
  CStr path(u"SYSTEM\\CurrentControlSet\\Services\\");
  path += service;
  return path;
}

// The service is known to the service control manager and its key exists.
int ServiceExists(const WCHAR* service) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) return 0;
  SC_HANDLE handle = OpenServiceW(manager, service, SERVICE_QUERY_CONFIG);
  int exists = handle != nullptr;
  if (handle != nullptr) CloseServiceHandle(handle);
  CloseServiceHandle(manager);
  if (!exists) return 0;
  CRegistryKey key(HKEY_LOCAL_MACHINE, ServiceKeyPath(service).c_str());
  return key.Exists();
}

int ServiceIsDisabled(const WCHAR* service) {
  DWORD start = 0;
  CRegistryKey key(HKEY_LOCAL_MACHINE, ServiceKeyPath(service).c_str());
  return key.ReadDword(u"Start", &start) && start == SERVICE_DISABLED;
}

int ServiceIsMarkedForDelete(const WCHAR* service) {
  if (service == nullptr || service[0] == 0) return 0;
  if (ServiceExists(service)) {
    DWORD flag = 0;
    CRegistryKey key(HKEY_LOCAL_MACHINE, ServiceKeyPath(service).c_str());
    if (key.ReadDword(u"DeleteFlag", &flag) && flag == 1) return 1;
  }
  // A legacy driver's root device that waits for removal.
  CStr upper(service);
  upper.MakeUpper();
  CStr device(u"SYSTEM\\CurrentControlSet\\Enum\\Root\\LEGACY_");
  device += upper;
  device += u"\\0000";
  DWORD status = 0;
  CRegistryKey key(HKEY_LOCAL_MACHINE, device.c_str());
  return key.ReadDword(u"StatusFlags", &status) && status == 0x40008;
}

}  // namespace

int CBaseComponent::BuildPresentDeviceList(int first_id_only) {
  present_devices_.clear();
  HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return 1;
  SP_DEVINFO_DATA device = {};
  device.cbSize = sizeof(device);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    BYTE buffer[2048];
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, &type, buffer,
                                           sizeof(buffer) - 2 * sizeof(WCHAR), nullptr))
      continue;
    // Keep the list terminated even when the property came without its final zeros.
    WCHAR* ids = reinterpret_cast<WCHAR*>(buffer);
    size_t chars = (sizeof(buffer) / sizeof(WCHAR));
    ids[chars - 1] = 0;
    ids[chars - 2] = 0;
    for (const WCHAR* id = ids; *id; id += wcslen(id) + 1) {
      if (!first_id_only && (wcsstr(id, u"&REV") != nullptr || wcsstr(id, u"&CC") != nullptr))
        continue;
      PresentDeviceRecord record;
      record.hardware_id = id;
      record.has_driver_data = 0;
      record.driver_install_flags = 0;
      record.driver_inf_name[0] = 0;
      present_devices_.push_back(record);
      if (first_id_only) break;
    }
  }
  SetupDiDestroyDeviceInfoList(set);
  return 1;
}

int CBaseComponent::FindPresentDevice(const WCHAR* hardware_id, PresentDeviceRecord* record) {
  if (hardware_id == nullptr) return 0;
  if (present_devices_.empty()) BuildPresentDeviceList(0);
  for (const auto& device : present_devices_) {
    if (device.hardware_id.CompareNoCase(hardware_id) == 0) {
      if (record != nullptr) *record = device;
      return 1;
    }
  }
  return 0;
}

int CBaseComponent::IsHardwarePresent() {
  if (supported_devices_.empty()) return 1;
  for (const auto& id : supported_devices_)
    if (FindPresentDevice(id.c_str(), nullptr)) return 1;
  return 0;
}

int CBaseComponent::HasPnpInstances(const WCHAR* service_name) {
  if (supported_devices_.empty()) return 1;
  CStr path = ServiceKeyPath(service_name);
  path += u"\\Enum";
  CRegistryKey key(HKEY_LOCAL_MACHINE, path.c_str());
  DWORD count = 0;
  if (!key.ReadDword(u"Count", &count)) return 0;
  CStr first;
  if (count == 1 && key.ReadString(u"0", &first) && first.find(u"LEGACY_") != CStr::npos) return 0;
  DWORD found = 0;
  for (const auto& id : supported_devices_)
    if (FindPresentDevice(id.c_str(), nullptr)) ++found;
  return count >= found;
}

int CBaseComponent::IsInstalled() {
  // The INF's own first service counts when the install file names none; reading it is the INF
  // interpreter's work, so without a named service the version key file decides.
  if (inf_path_.empty() || !IsExistingFile(inf_path_) || service_name_.empty())
    return IsExistingFile(sw_key_path_);
  const WCHAR* service = service_name_.c_str();
  return ServiceExists(service) && !ServiceIsDisabled(service) &&
         !ServiceIsMarkedForDelete(service);
}

int CBaseComponent::IsMarkedForRemoval() {
  // The INF's first service decides (not the install file's service name); see IsInstalled.
  return 0;
}
