// A filtered walk over a device information set: hardware and instance IDs of each device, its
// node status and its enable/disable through the class installer.
#include "device_enumerator.h"

#include <cfgmgr32.h>

#include <cstring>

#include "plugin_text.h"

namespace {

// Walks the devices of a device information set and offers those whose first hardware ID starts
// with one of the filter's prefixes. Begin opens a new set and moves to the first match, and Next
// moves on from there. Both leave the current device in device_ and hardware_id_, which the ID,
// status and state methods work on. An empty hardware_id_ means there is no current device, and
// those methods then report failure. A filter therefore has to be set before Begin.
int IsValidSet(HDEVINFO set) {
  return set != nullptr && set != INVALID_HANDLE_VALUE;
}

}  // namespace

// Copies the GUID, so the caller's one need not outlive the constructor. No set is opened until
// Begin.
DeviceEnumerator::DeviceEnumerator(const GUID* class_guid, DWORD flags)
    : set_(INVALID_HANDLE_VALUE),
      next_index_(0),
      filter_on_(0),
      class_guid_(),
      has_class_guid_(class_guid != nullptr),
      flags_(flags) {
  std::memset(&device_, 0, sizeof(device_));
  hardware_id_[0] = 0;
  if (class_guid != nullptr) class_guid_ = *class_guid;
}

DeviceEnumerator::~DeviceEnumerator() {
  End();
}

// Turns filtering on even for an empty list, in which case no device matches.
void DeviceEnumerator::SetFilter(const std::vector<CStr>& prefixes) {
  filter_ = prefixes;
  filter_on_ = 1;
}

// Closes an earlier set first, so a walk can be restarted without leaking its handle. A set that
// fails to open gives 0, just like an empty one.
int DeviceEnumerator::Begin() {
  End();
  set_ = SetupDiGetClassDevsW(has_class_guid_ ? &class_guid_ : nullptr, nullptr, nullptr, flags_);
  next_index_ = 0;
  return Next();
}

int DeviceEnumerator::Matches(const WCHAR* hardware_id) const {
  if (!filter_on_) return 1;
  // Empty prefixes are skipped because they would match every device.
  for (const CStr& prefix : filter_)
    if (!prefix.empty() && StartsWithNoCase(hardware_id, prefix.c_str())) return 1;
  return 0;
}

int DeviceEnumerator::Next() {
  hardware_id_[0] = 0;
  if (!IsValidSet(set_)) return 0;
  for (;;) {
    SP_DEVINFO_DATA device;
    std::memset(&device, 0, sizeof(device));
    device.cbSize = sizeof(device);
    if (!SetupDiEnumDeviceInfo(set_, next_index_, &device)) return 0;
    // The index advances before the checks below, so a device skipped by continue is not fetched
    // again in an endless loop.
    ++next_index_;
    // The whole list is read, however long; only its first ID is kept.
    std::vector<BYTE> buffer(2048);
    DWORD needed = 0;
    BOOL read =
        SetupDiGetDeviceRegistryPropertyW(set_, &device, SPDRP_HARDWAREID, nullptr, buffer.data(),
                                          static_cast<DWORD>(buffer.size()), &needed);
    // A list longer than the first buffer, say 3000 bytes against 2048, is read a second time at
    // the size the call reported.
    if (!read && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > buffer.size()) {
      buffer.assign(needed, 0);
      read =
          SetupDiGetDeviceRegistryPropertyW(set_, &device, SPDRP_HARDWAREID, nullptr, buffer.data(),
                                            static_cast<DWORD>(buffer.size()), &needed);
    }
    if (!read) continue;
    buffer.push_back(0);
    buffer.push_back(0);
    const WCHAR* first = reinterpret_cast<const WCHAR*>(buffer.data());
    // The two added zero bytes guarantee a terminator and are not counted: 2050 bytes give (2050 -
    // 2) / 2 = 1024 characters to scan.
    size_t chars = (buffer.size() - 2) / sizeof(WCHAR);
    size_t length = 0;
    while (length < chars && first[length] != 0) ++length;
    if (length == 0) continue;
    if (length >= DEVICE_HARDWARE_ID_CHARS) length = DEVICE_HARDWARE_ID_CHARS - 1;
    WCHAR id[DEVICE_HARDWARE_ID_CHARS];
    std::memcpy(id, first, length * sizeof(WCHAR));
    id[length] = 0;
    if (!Matches(id)) continue;
    // The device and its ID are stored together and only after a match, so the members never
    // describe a rejected device.
    device_ = device;
    std::memcpy(hardware_id_, id, (length + 1) * sizeof(WCHAR));
    return 1;
  }
}

const WCHAR* DeviceEnumerator::GetHardwareId() const {
  return hardware_id_[0] != 0 ? hardware_id_ : nullptr;
}

// The output must have room for DEVICE_INSTANCE_ID_CHARS characters; it is left empty on failure.
int DeviceEnumerator::GetInstanceId(WCHAR* output) {
  if (output == nullptr) return 0;
  output[0] = 0;
  if (!IsValidSet(set_) || hardware_id_[0] == 0) return 0;
  if (!SetupDiGetDeviceInstanceIdW(set_, &device_, output, DEVICE_INSTANCE_ID_CHARS, nullptr)) {
    output[0] = 0;
    return 0;
  }
  return 1;
}

int DeviceEnumerator::GetStatus() {
  if (!IsValidSet(set_) || hardware_id_[0] == 0) return NIC_STATUS_NOT_AVAILABLE;
  ULONG status = 0;
  ULONG problem = 0;
  if (CM_Get_DevNode_Status(&status, &problem, device_.DevInst, 0) != CR_SUCCESS)
    return NIC_STATUS_NOT_AVAILABLE;
  // A disabled device is reported by Windows as one with a problem, so this test must come before
  // the general problem test, which would otherwise claim it.
  if ((status & DN_HAS_PROBLEM) && problem == CM_PROB_DISABLED) return NIC_STATUS_DISABLED;
  if (status & (DN_HAS_PROBLEM | DN_PRIVATE_PROBLEM)) return NIC_STATUS_PROBLEM;
  if (status & DN_STARTED) return NIC_STATUS_STARTED;
  return NIC_STATUS_NOTSTARTED;
}

int DeviceEnumerator::SetState(DWORD state) {
  if (!IsValidSet(set_) || hardware_id_[0] == 0) return 0;
  SP_PROPCHANGE_PARAMS params;
  std::memset(&params, 0, sizeof(params));
  params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
  params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
  params.StateChange = state;
  params.Scope = DICS_FLAG_CONFIGSPECIFIC;
  params.HwProfile = 0;
  // The parameters must be attached to the device first, since the class installer call below
  // takes the requested state from them.
  if (!SetupDiSetClassInstallParamsW(set_, &device_, &params.ClassInstallHeader, sizeof(params)))
    return 0;
  return SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set_, &device_) ? 1 : 0;
}

// Resets the members to the unopened state, so a repeated call, as from Begin and then the
// destructor, does not destroy the set twice.
void DeviceEnumerator::End() {
  if (IsValidSet(set_)) SetupDiDestroyDeviceInfoList(set_);
  set_ = INVALID_HANDLE_VALUE;
  hardware_id_[0] = 0;
  next_index_ = 0;
}
