// A walk over the devices of a device information set, optionally limited to devices whose first
// hardware ID begins with one of a list of prefixes, with the node status of the current device
// and its enable/disable through the class installer.
#pragma once
#include <windows.h>
#include <setupapi.h>

#include <vector>

#include "cstr.h"

#define DEVICE_HARDWARE_ID_CHARS 256
#define DEVICE_INSTANCE_ID_CHARS 200

// Device status values of DeviceEnumerator::GetStatus.
enum NicDeviceStatus {
  NIC_STATUS_NOT_AVAILABLE = 0,
  NIC_STATUS_DISABLED = 1,
  NIC_STATUS_PROBLEM = 2,
  NIC_STATUS_STARTED = 3,
  NIC_STATUS_NOTSTARTED = 4,
};

class DeviceEnumerator {
 public:
  // Devices of the class (null: none given) as SetupDiGetClassDevsW's flags select them.
  DeviceEnumerator(const GUID* class_guid, DWORD flags);
  virtual ~DeviceEnumerator();

  DeviceEnumerator(const DeviceEnumerator&) = delete;
  DeviceEnumerator& operator=(const DeviceEnumerator&) = delete;

  // Limits the walk to devices whose first hardware ID begins with one of the prefixes (letter
  // case ignored); an empty list lets no device through.
  void SetFilter(const std::vector<CStr>& prefixes);

  // Opens the set and moves to its first device; 1 when there is one.
  int Begin();
  // Moves to the next device whose hardware IDs can be read and that passes the filter; 0 at the
  // end, where the current hardware ID is empty.
  int Next();
  // The current device's first hardware ID (at most 255 characters); null at the end.
  const WCHAR* GetHardwareId() const;
  // The current device's instance ID into `output` (DEVICE_INSTANCE_ID_CHARS characters); 0 and
  // the empty text when it cannot be read.
  int GetInstanceId(WCHAR* output);
  // NicDeviceStatus of the current device from its node status.
  int GetStatus();
  // DICS_ENABLE (1) or DICS_DISABLE (2) for the current hardware profile; 1 when the class
  // installer carried it out.
  int SetState(DWORD state);
  // Releases the set.
  void End();

 private:
  int Matches(const WCHAR* hardware_id) const;

  HDEVINFO set_;
  SP_DEVINFO_DATA device_;
  DWORD next_index_;
  WCHAR hardware_id_[DEVICE_HARDWARE_ID_CHARS];
  std::vector<CStr> filter_;
  int32_t filter_on_;
  GUID class_guid_;
  int32_t has_class_guid_;
  DWORD flags_;
};
