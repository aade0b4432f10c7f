// Creating devices: the setup classes of a class name, empty device information sets, new
// (root-enumerated) devices and their registration in the Plug and Play image.
#include <cstdio>

#include "core/platform_internal.h"
#include "setupapi.h"
#include "setupapi/device_info_set.h"
#include "setupapi/driver_state.h"
#include "sim/hw/pnp.h"
#include "sim/machine/identity.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"
#include "winplat/strings.h"

using namespace winplat::setupapi;

namespace {

// Gives the brace-wrapped, upper-case text that this file uses both for the class subkeys under
// kPnpClassKey and for a device's ClassGUID value. The first two bytes of Data4 form the fourth
// group and the other six the last. The result is 38 characters, so with its terminator it fits in
// the 40-byte buffer.
std::string GuidText(const GUID& g) {
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

sim::RegistryStore& MachineRegistry() {
  return sim::Machine::Current().Get<sim::RegistryStore>();
}

// Looks in two places because a device that was created but not registered exists only in its set,
// while a registered one has a key in the registry. Checking the registry alone would let the same
// set receive one ID twice. The comparison with the set ignores case.
bool InstanceInUse(const DeviceInfoSet& set, const std::string& instance_id) {
  for (const auto& d : set.devices)
    if (winplat::EqualsNoCase(winplat::ToUtf16(d.instance_id), winplat::ToUtf16(instance_id)))
      return true;
  return MachineRegistry().KeyExists(InstanceKeyPath(instance_id));
}

// The class name registered for a class GUID, empty when none is.
std::string ClassNameOf(const GUID& guid) {
  return MachineRegistry()
      .GetString(std::string(sim::kPnpClassKey) + "\\" + GuidText(guid), "Class")
      .value_or("");
}

}  // namespace

// Collects the matches first and copies them only if all fit. RequiredSize is written before the
// size check, so a caller that gets ERROR_INSUFFICIENT_BUFFER knows how much to allocate. A name
// without a match succeeds with a count of 0.
BOOL SetupDiClassGuidsFromNameW(PCWSTR ClassName, LPGUID ClassGuidList, DWORD ClassGuidListSize,
                                PDWORD RequiredSize) {
  WINPLAT_FAULT_POINT("SetupDiClassGuidsFromNameW", FALSE);
  if (!ClassName || !RequiredSize) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<GUID> found;
  for (const auto& key : MachineRegistry().SubkeyNames(sim::kPnpClassKey)) {
    auto name = MachineRegistry().GetString(std::string(sim::kPnpClassKey) + "\\" + key, "Class");
    // The scan goes on after a match, as several class GUIDs may carry the same name.
    if (!name || !winplat::EqualsNoCase(winplat::ToUtf16(*name), ClassName)) continue;
    if (auto guid = ParseGuid(key)) found.push_back(*guid);
  }
  *RequiredSize = static_cast<DWORD>(found.size());
  // With two matches and room for one, nothing is copied. A null list passes only when nothing was
  // found, and then the copy loop below does not run.
  if (found.size() > ClassGuidListSize || (!ClassGuidList && !found.empty()))
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  for (size_t i = 0; i < found.size(); ++i) ClassGuidList[i] = found[i];
  return Succeed();
}

// Both arguments are ignored, so the new set is not tied to a class. Devices are added to it with
// SetupDiCreateDeviceInfoW.
HDEVINFO SetupDiCreateDeviceInfoList(const GUID*, HWND) {
  WINPLAT_FAULT_POINT("SetupDiCreateDeviceInfoList", INVALID_HANDLE_VALUE);
  SetLastError(ERROR_SUCCESS);
  return InsertSet(std::make_shared<DeviceInfoSet>());
}

// Adds the device to the set in memory only. Its registry key appears when
// SetupDiRegisterDeviceInfo is called for it. All checks come before the push, so a failed call
// leaves the set as it was.
BOOL SetupDiCreateDeviceInfoW(HDEVINFO DeviceInfoSet, PCWSTR DeviceName, const GUID* ClassGuid,
                              PCWSTR, HWND, DWORD CreationFlags, PSP_DEVINFO_DATA DeviceInfoData) {
  WINPLAT_FAULT_POINT("SetupDiCreateDeviceInfoW", FALSE);
  auto set = LookupSet(DeviceInfoSet);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (!DeviceName || !*DeviceName || !ClassGuid) return Fail(ERROR_INVALID_PARAMETER);
  if (DeviceInfoData && DeviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))
    return Fail(ERROR_INVALID_USER_BUFFER);
  std::string name = winplat::ToUtf8(DeviceName);
  std::string instance_id;
  if (CreationFlags & DICD_GENERATE_ID) {
    // A generated ID takes the name as its middle part, so a separator inside it would change the
    // number of parts.
    if (name.find_first_of("\\/") != std::string::npos) return Fail(ERROR_INVALID_DEVINST_NAME);
    std::string base = "ROOT\\" + winplat::ToUtf8(winplat::ToUpper(DeviceName)) + "\\";
    // Takes the lowest free number from 0000 to 9999. For the name "Sample" the first try is
    // ROOT\SAMPLE\0000, and if that is in use the next is ROOT\SAMPLE\0001. The loop ends as soon
    // as instance_id is set, so an empty one afterwards means that all numbers are taken.
    for (unsigned n = 0; n < 10000 && instance_id.empty(); ++n) {
      char number[8];
      std::snprintf(number, sizeof number, "%04u", n);
      if (!InstanceInUse(*set, base + number)) instance_id = base + number;
    }
    if (instance_id.empty()) return Fail(ERROR_DEVINST_ALREADY_EXISTS);
  } else {
    // Three parts: enumerator, device and instance, none of them empty.
    size_t first = name.find('\\'), second = name.find('\\', first + 1);
    // In ROOT\SAMPLE\0000 the separators are at 4 and 11 and the size is 16, so all three parts
    // have text. The last test refuses a third separator.
    if (first == std::string::npos || first == 0 || second == std::string::npos ||
        second == first + 1 || second + 1 == name.size() ||
        name.find('\\', second + 1) != std::string::npos)
      return Fail(ERROR_INVALID_DEVINST_NAME);
    if (InstanceInUse(*set, name)) return Fail(ERROR_DEVINST_ALREADY_EXISTS);
    instance_id = name;
  }
  DeviceElement element;
  element.instance_id = instance_id;
  element.key_path = InstanceKeyPath(instance_id);
  element.class_guid = *ClassGuid;
  element.devinst = DevInstFor(instance_id);
  set->devices.push_back(element);
  if (DeviceInfoData) FillDeviceInfoData(set->devices.back(), DeviceInfoData);
  return Succeed();
}

// Writes the device's key with its class GUID, its class name if one is registered, and zero
// ConfigFlags. The device must already be in the set.
BOOL SetupDiRegisterDeviceInfo(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD,
                               PSP_DETSIG_CMPPROC, PVOID, PSP_DEVINFO_DATA) {
  WINPLAT_FAULT_POINT("SetupDiRegisterDeviceInfo", FALSE);
  auto set = LookupSet(DeviceInfoSet);
  if (!set) return Fail(ERROR_INVALID_HANDLE);
  if (!DeviceInfoData) return Fail(ERROR_INVALID_PARAMETER);
  const DeviceElement* device = ResolveDevice(*set, DeviceInfoData);
  // Returns without Fail, so the last error stays as it is after ResolveDevice.
  if (!device) return FALSE;
  if (!sim::Identity::IsAdministrator()) return Fail(ERROR_ACCESS_DENIED);
  sim::RegistryStore& reg = MachineRegistry();
  // Registering again succeeds and leaves the existing values alone, but the administrator check
  // above still applies.
  if (reg.KeyExists(device->key_path)) return Succeed();  // registered already
  if (DWORD rc = reg.CreateKey(device->key_path)) return Fail(rc);
  reg.SetString(device->key_path, "ClassGUID", GuidText(device->class_guid));
  std::string klass = ClassNameOf(device->class_guid);
  if (!klass.empty()) reg.SetString(device->key_path, "Class", klass);
  reg.SetDword(device->key_path, "ConfigFlags", 0);
  return Succeed();
}
