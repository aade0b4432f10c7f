// The base component's view of the machine: the present devices with their hardware IDs, whether
// supported hardware is present, whether the component is installed or marked for removal.
#include <windows.h>
#include <setupapi.h>
#include "wide_literal.h"

#include "base_component.h"
#include "existing_file.h"
#include "inf.h"
#include "os_version.h"
#include "registry_key.h"
#include "win2000_device_list.h"
#include "win_service.h"

namespace {

CStr ServiceKeyPath(const WCHAR* service) {
  CStr path(WSTR("SYSTEM\\CurrentControlSet\\Services\\"));
  path += service;
  return path;
}

}  // namespace

// Replaces the list with one record per hardware ID kept, so a device with several IDs appears
// several times. Devices whose IDs cannot be read are skipped, and the result is 1 even when the
// list stays empty.
int CBaseComponent::BuildPresentDeviceList(int first_id_only) {
  present_devices_.clear();
  CWin2000DeviceList snapshot;
  snapshot.Build(1);
  for (int index = 0; index < snapshot.GetCount(); ++index) {
    BYTE buffer[2048];
    DWORD size = sizeof(buffer) - 2 * sizeof(WCHAR);
    if (!snapshot.GetHardwareIds(index, buffer, &size)) continue;
    // Keep the list terminated even when the property came without its final zeros.
    WCHAR* ids = reinterpret_cast<WCHAR*>(buffer);
    // The buffer holds 1024 characters; the last two, which the size given above holds back,
    // become the end of the list.
    const size_t chars = sizeof(buffer) / sizeof(WCHAR);
    ids[chars - 1] = 0;
    ids[chars - 2] = 0;
    W2KDEVINST* device = snapshot.GetDevice(index);
    // The installed driver as the snapshot read it; copies, so nothing refers to the snapshot.
    const int has_driver = device->driver_info.cbSize != 0;
    // The IDs lie one after another, each with its closing zero, and an empty one ends the list.
    for (const WCHAR* id = ids; *id; id += wcslen(id) + 1) {
      // IDs with a revision or class code are dropped: one ending in SUBSYS_00F88086&REV_01 goes,
      // the same without &REV_01 stays. With first_id_only the first ID is taken as it is.
      if (!first_id_only && (wcsstr(id, WSTR("&REV")) != nullptr || wcsstr(id, WSTR("&CC")) != nullptr))
        continue;
      PresentDeviceRecord record;
      record.hardware_id = id;
      record.has_driver_data = has_driver;
      record.driver_install_flags = has_driver ? device->driver_install_params.Flags : 0;
      record.driver_inf_name[0] = 0;
      if (has_driver)
        wcsncpy_s(record.driver_inf_name, PRESENT_DEVICE_INF_CHARS,
                  device->driver_detail.InfFileName, _TRUNCATE);
      present_devices_.push_back(record);
      if (first_id_only) break;
    }
  }
  return 1;
}

int CBaseComponent::FindPresentDevice(const WCHAR* hardware_id, PresentDeviceRecord* record) {
  if (hardware_id == nullptr) return 0;
  // The list is built on first use and then kept; while it is empty, each search builds it again.
  if (present_devices_.empty()) BuildPresentDeviceList(0);
  for (const auto& device : present_devices_) {
    if (device.hardware_id.CompareNoCase(hardware_id) == 0) {
      if (record != nullptr) *record = device;
      return 1;
    }
  }
  return 0;
}

// A component that lists no devices does not depend on hardware and counts as present.
int CBaseComponent::IsHardwarePresent() {
  if (supported_devices_.empty()) return 1;
  for (const auto& id : supported_devices_)
    if (FindPresentDevice(id.c_str(), nullptr)) return 1;
  return 0;
}

int CBaseComponent::HasPnpInstances(const WCHAR* service_name) {
  if (supported_devices_.empty()) return 1;
  CStr path = ServiceKeyPath(service_name);
  path += WSTR("\\Enum");
  CRegistryKey key(HKEY_LOCAL_MACHINE, path.c_str());
  DWORD count = 0;
  if (!key.ReadDword(WSTR("Count"), &count)) return 0;
  CStr first;
  // A single instance named LEGACY_ is the root-enumerated entry of the service, not a real Plug
  // and Play device.
  if (count == 1 && key.ReadString(WSTR("0"), &first) && first.find(WSTR("LEGACY_")) != CStr::npos) return 0;
  DWORD found = 0;
  for (const auto& id : supported_devices_)
    if (FindPresentDevice(id.c_str(), nullptr)) ++found;
  // Here found counts supported IDs, not adapters: with two of them present, a Count of 1 gives 0
  // and a Count of 2 gives 1.
  return count >= found;
}

// Without a readable INF or a service name, the existence of sw_key_path_ decides. Otherwise the
// service must exist and be neither disabled nor marked for deletion.
int CBaseComponent::IsInstalled() {
  CInf inf(inf_path_.c_str());
  if (!inf.IsOpen()) return IsExistingFile(sw_key_path_.c_str());
  WCHAR first_service[MAX_PATH] = {0};
  const WCHAR* service = service_name_.c_str();
  if (service_name_.empty()) {
    inf.GetServiceName(nullptr, first_service, MAX_PATH);
    service = first_service;
  }
  if (service[0] == 0) return IsExistingFile(sw_key_path_.c_str());
  CWinService winservice(service);
  int installed =
      winservice.Exists() && !winservice.IsDisabled() && !winservice.IsMarkedForDelete();
  // The instance check can only turn a positive answer into 0, and applies to Plug and Play INFs
  // with a class above major version 4.
  if (installed && LoadOsVersionInfo().version.dwMajorVersion > 4 && inf.GetClass() != nullptr &&
      inf.GetClassGuid() != nullptr && inf_type_ == INF_TYPE_PNP)
    installed = HasPnpInstances(service);
  return installed;
}

int CBaseComponent::IsMarkedForRemoval() {
  // The INF's own first service decides, not the install file's service name.
  CInf inf(inf_path_.c_str());
  if (!inf.IsOpen()) return 0;
  WCHAR service[MAX_PATH] = {0};
  inf.GetServiceName(nullptr, service, MAX_PATH);
  if (service[0] == 0) return 0;
  return CWinService(service).IsMarkedForDelete();
}
