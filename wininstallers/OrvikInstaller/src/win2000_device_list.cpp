// Snapshots of the present devices with their hardware IDs and installed drivers.
#include <cstring>
#include "wide_literal.h"

#include "plugin_text.h"
#include "win2000_device_list.h"

namespace {

// The setup classes of a snapshot by class, in the order they are taken.
const GUID kSnapshotClasses[] = {
    {0x4D36E97B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x4D36E972, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x4D36E96A, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x4D36E968, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x4D36E97D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x4D36E971, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}},
    {0x6BDD1FC1, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}},
    {0x4D36E964, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x4D36E966, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x4D36E969, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x30EF7132, 0xD858, 0x4A0C, {0xAC, 0x24, 0xB9, 0x02, 0x8A, 0x5C, 0xCA, 0x3F}},
    {0x4D36E970, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x4D36E976, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x50127DC3, 0x0F36, 0x415E, {0xA6, 0xCC, 0x4C, 0xB3, 0xBE, 0x91, 0x0B, 0x65}},
    {0x4D36E97E, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
};

// Restricts driver lists to the driver installed on the device.
const DWORD kInstalledDriverOnly = 0x04000000;

// Reads the installed driver of a device into the record; what cannot be read stays zero.
void ReadInstalledDriver(W2KDEVINST* record) {
  HDEVINFO set = record->device_info_set;
  SP_DEVINFO_DATA* device = &record->device_info_data;
  SP_DEVINSTALL_PARAMS_W params;
  std::memset(&params, 0, sizeof(params));
  params.cbSize = sizeof(params);
  // The restriction must be in the device's parameters before the list is built, because the build
  // reads it from there. With it set, the list holds the installed driver alone, which is why
  // entry 0 is the one taken below.
  if (SetupDiGetDeviceInstallParamsW(set, device, &params)) {
    params.FlagsEx |= kInstalledDriverOnly;
    SetupDiSetDeviceInstallParamsW(set, device, &params);
  }
  if (!SetupDiBuildDriverInfoList(set, device, SPDIT_COMPATDRIVER)) return;
  SP_DRVINFO_DATA_V2_W info;
  std::memset(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  if (!SetupDiEnumDriverInfoW(set, device, SPDIT_COMPATDRIVER, 0, &info)) return;
  record->driver_info = info;
  SP_DRVINSTALL_PARAMS install;
  std::memset(&install, 0, sizeof(install));
  install.cbSize = sizeof(install);
  // These are the flags that TestDriverFlags answers from later; a failed read leaves them zero.
  if (SetupDiGetDriverInstallParamsW(set, device, &info, &install))
    record->driver_install_params = install;
  // A detail too large for the record counts as far as it was filled.
  SP_DRVINFO_DETAIL_DATA_W detail;
  std::memset(&detail, 0, sizeof(detail));
  detail.cbSize = sizeof(detail);
  DWORD needed = 0;
  if (SetupDiGetDriverInfoDetailW(set, device, &info, &detail, sizeof(detail), &needed) ||
      GetLastError() == ERROR_INSUFFICIENT_BUFFER)
    record->driver_detail = detail;
}

}  // namespace

// The null set marks a record that is not yet tied to a device; the methods below test for it
// before using the other fields.
W2KDEVINST::W2KDEVINST() : device_info_set(nullptr) {
  std::memset(&device_info_data, 0, sizeof(device_info_data));
  std::memset(&driver_info, 0, sizeof(driver_info));
  std::memset(&driver_detail, 0, sizeof(driver_detail));
  std::memset(&driver_install_params, 0, sizeof(driver_install_params));
}

// Frees only the driver list that ReadInstalledDriver built. The device set is shared by all
// records of one AddClassDevices call and belongs to the list, so it must still be open when this
// runs.
W2KDEVINST::~W2KDEVINST() {
  if (device_info_set != nullptr && device_info_set != INVALID_HANDLE_VALUE)
    SetupDiDestroyDriverInfoList(device_info_set, &device_info_data, SPDIT_COMPATDRIVER);
}

BOOL W2KDEVINST::GetRegistryProperty(DWORD property, PDWORD type, PBYTE buffer, DWORD size,
                                     PDWORD required) {
  if (device_info_set == nullptr || device_info_set == INVALID_HANDLE_VALUE) return FALSE;
  return SetupDiGetDeviceRegistryPropertyW(device_info_set, &device_info_data, property, type,
                                           buffer, size, required);
}

// Returns the matching bits themselves, not 0 or 1. Zero also stands for a driver whose parameters
// could not be read.
DWORD W2KDEVINST::TestDriverFlags(DWORD mask) {
  if (device_info_set == nullptr || device_info_set == INVALID_HANDLE_VALUE) return 0;
  return driver_install_params.Flags & mask;
}

CStr W2KDEVINST::GetDriverVersionString() {
  if (device_info_set == nullptr || device_info_set == INVALID_HANDLE_VALUE) return CStr();
  const DWORDLONG v = driver_info.DriverVersion;
  WCHAR text[64];
  swprintf(text, 64, WSTR("%d.%d.%d.%d"), static_cast<int>((v >> 48) & 0xFFFF),
           static_cast<int>((v >> 32) & 0xFFFF), static_cast<int>((v >> 16) & 0xFFFF),
           static_cast<int>(v & 0xFFFF));
  return CStr(text);
}

CWin2000DeviceList::CWin2000DeviceList() = default;

CWin2000DeviceList::~CWin2000DeviceList() {
  Clear();
}

// Adds to what the list already holds, so a second call without Clear would list devices twice. By
// class, the device indexes follow the order of kSnapshotClasses.
void CWin2000DeviceList::Build(int all_classes) {
  if (all_classes) {
    AddClassDevices(nullptr);
    return;
  }
  for (const GUID& guid : kSnapshotClasses) AddClassDevices(&guid);
}

void CWin2000DeviceList::AddClassDevices(const GUID* class_guid) {
  DWORD flags = DIGCF_PRESENT | (class_guid == nullptr ? DIGCF_ALLCLASSES : 0);
  HDEVINFO set = SetupDiGetClassDevsW(class_guid, nullptr, nullptr, flags);
  if (set == INVALID_HANDLE_VALUE) return;
  // Kept even if it turns out to have no devices, so that Clear closes it. It has to stay open as
  // long as the records, which go on querying it.
  sets_.push_back(set);
  SP_DEVINFO_DATA device;
  std::memset(&device, 0, sizeof(device));
  device.cbSize = sizeof(device);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    W2KDEVINST* record = new W2KDEVINST;
    // The set and the device data go in first, since ReadInstalledDriver takes both from the
    // record.
    record->device_info_set = set;
    record->device_info_data = device;
    ReadInstalledDriver(record);
    devices_.push_back(record);
  }
}

int CWin2000DeviceList::GetCount() const {
  return static_cast<int>(devices_.size());
}

// The record stays owned by the list, and the pointer is good only until Clear.
W2KDEVINST* CWin2000DeviceList::GetDevice(int index) {
  if (index < 0 || index >= GetCount()) return nullptr;
  return devices_[static_cast<size_t>(index)];
}

// Works in two calls: a null buffer puts the needed size in bytes into *size and returns 0, then a
// buffer of that size returns 1. A device without the property leaves *size at 0.
int CWin2000DeviceList::GetHardwareIds(int index, PBYTE buffer, DWORD* size) {
  W2KDEVINST* device = GetDevice(index);
  if (device == nullptr || size == nullptr) return 0;
  DWORD needed = 0;
  if (device->GetRegistryProperty(SPDRP_HARDWAREID, nullptr, buffer, buffer ? *size : 0, &needed))
    return 1;
  if (buffer == nullptr || GetLastError() == ERROR_INSUFFICIENT_BUFFER) *size = needed;
  return 0;
}

// Gives at most one ID per device, in device order, or null when nothing matches. The caller
// releases the array with FreeStringArray.
WCHAR** CWin2000DeviceList::FindHardwareIds(const WCHAR* prefix) {
  if (prefix == nullptr) return nullptr;
  const CStr wanted = UpperCopy(prefix);
  std::vector<CStr> found;
  for (int index = 0; index < GetCount(); ++index) {
    DWORD size = 0;
    GetHardwareIds(index, nullptr, &size);
    if (size == 0) continue;
    // Room for two terminators past what the property holds.
    std::vector<BYTE> buffer(size + 2 * sizeof(WCHAR), 0);
    if (!GetHardwareIds(index, buffer.data(), &size)) continue;
    const WCHAR* ids = reinterpret_cast<const WCHAR*>(buffer.data());
    CStr chosen;
    bool have = false;
    // The property is a run of zero-terminated strings closed by an empty one. The zeroed spare
    // room guarantees that end even if the stored value lacks its terminators.
    for (const WCHAR* id = ids; *id; id += wcslen(id) + 1) {
      const CStr upper = UpperCopy(id);
      // The text may match anywhere in the ID, not just at its start.
      if (upper.find(wanted) == CStr::npos) continue;
      // The first match without a revision or class code is taken, and a later one of the same
      // length as the wanted text, thus equal to it but for case, replaces it. For
      // PCI\VEN_1234&DEV_5678, the ID ending in &SUBSYS_00011234&REV_01 is passed over, the one
      // ending in &SUBSYS_00011234 is chosen, and the bare PCI\VEN_1234&DEV_5678 further on takes
      // its place.
      if (have && upper.size() == wanted.size()) {
        chosen = CStr(id);
      } else if (!have && upper.find(WSTR("&REV")) == CStr::npos && upper.find(WSTR("&CC")) == CStr::npos) {
        chosen = CStr(id);
        have = true;
      }
    }
    if (have) found.push_back(chosen);
  }
  if (found.empty()) return nullptr;
  WCHAR** array = new WCHAR*[found.size() + 1];
  for (size_t i = 0; i < found.size(); ++i) {
    array[i] = new WCHAR[found[i].size() + 1];
    wcscpy_s(array[i], found[i].size() + 1, found[i].GetString());
  }
  // The null entry is the only mark of the array's length; FreeStringArray stops at it.
  array[found.size()] = nullptr;
  return array;
}

void CWin2000DeviceList::FreeStringArray(WCHAR** array) {
  if (array == nullptr) return;
  for (WCHAR** item = array; *item; ++item) delete[] * item;
  delete[] array;
}

void CWin2000DeviceList::Clear() {
  // Every record's driver list goes before the set that holds it.
  for (W2KDEVINST* device : devices_) delete device;
  devices_.clear();
  // Closed once each here, as several records may share one set. Emptying both vectors lets Build
  // fill the list again and makes a repeated Clear harmless.
  for (HDEVINFO set : sets_) SetupDiDestroyDeviceInfoList(set);
  sets_.clear();
}
