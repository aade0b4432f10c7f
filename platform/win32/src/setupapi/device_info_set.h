// Device information sets: the devices (and device interfaces) that SetupDiGetClassDevs found in
// the machine's Plug and Play image, and the table of the process's open sets.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "setupapi.h"
#include "setupapi/setupapi_helpers.h"
#include "windows.h"

namespace winplat::setupapi {

struct DeviceElement {
  std::string instance_id;  // "PCI\VEN_...\4&..." as its key is spelled
  std::string key_path;     // full registry path of the instance key
  GUID class_guid{};        // GUID_NULL without class
  DWORD devinst = 0;
};

struct InterfaceElement {
  GUID class_guid{};
  size_t device = 0;  // index into DeviceInfoSet::devices
  std::string symbolic_link;
  DWORD flags = 0;
};

struct DeviceInstallState;  // driver_state.h

struct DeviceInfoSet {
  std::vector<DeviceElement> devices;
  std::vector<InterfaceElement> interfaces;
  // Install parameters, driver lists and class-install parameters by DevInst (0: the set's own).
  std::map<DWORD, std::shared_ptr<DeviceInstallState>> install_states;
};

// Builds the set that SetupDiGetClassDevs describes (enumerator in UTF-8, may be empty). Answers a
// Win32 error.
DWORD BuildSet(const GUID* class_guid, const std::string& enumerator, DWORD flags,
               DeviceInfoSet* set);

// Device node numbers: one per instance id (letter case ignored) for the life of the process.
DWORD DevInstFor(const std::string& instance_id);
// The instance id a node number was given for; empty when none was.
std::string InstanceIdOfDevInst(DWORD devinst);

HDEVINFO InsertSet(std::shared_ptr<DeviceInfoSet> set);
std::shared_ptr<DeviceInfoSet> LookupSet(HDEVINFO handle);
bool RemoveSet(HDEVINFO handle);

// The element a caller's SP_DEVINFO_DATA names; null with the last error set when it names none.
const DeviceElement* ResolveDevice(const DeviceInfoSet& set, const SP_DEVINFO_DATA* data);
void FillDeviceInfoData(const DeviceElement& device, SP_DEVINFO_DATA* data);

// "{4d36e972-e325-11ce-bfc1-08002be10318}" in either letter case.
std::optional<GUID> ParseGuid(const std::string& text);

// Copies `bytes` to a caller's buffer under the size protocol: *required (when given) gets the
// size; no buffer with size 0, or a buffer too small, fails with ERROR_INSUFFICIENT_BUFFER; no
// buffer with a size fails with ERROR_INVALID_USER_BUFFER. Sets the last error and answers the
// BOOL.
BOOL CopyOut(const void* bytes, DWORD size, void* buffer, DWORD buffer_size, PDWORD required);

// The set a handle names and, when data is given, the device it names.
struct DeviceTarget {
  std::shared_ptr<DeviceInfoSet> set;
  const DeviceElement* device = nullptr;
};
// Resolves a call's set and device into *t; false with the last error set when the handle names
// no set, or data no device of it (or is missing when the device is required).
bool ResolveTarget(HDEVINFO handle, PSP_DEVINFO_DATA data, bool device_required, DeviceTarget* t);

}  // namespace winplat::setupapi
