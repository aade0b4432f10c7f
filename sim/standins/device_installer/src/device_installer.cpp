// Device node state of the device installer's machine side (see device_installer.h).
#include <cctype>

#include "sim/hw/pnp.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"
#include "sim/standins/device_installer.h"
#include "winplat/strings.h"

namespace sim {

namespace {

// Values of cfgmgr32.h.
constexpr uint32_t kDriverLoaded = 0x00000002;
constexpr uint32_t kStarted = 0x00000008;
constexpr uint32_t kRootEnumerated = 0x00000001;
constexpr uint32_t kNeedRestart = 0x00000100;
constexpr uint32_t kHasProblem = 0x00000400;
constexpr uint32_t kDisableable = 0x00002000;
constexpr uint32_t kNtEnumerator = 0x00800000;
constexpr uint32_t kNtDriver = 0x01000000;
constexpr uint32_t kProblemFailedStart = 10;
constexpr uint32_t kProblemDisabled = 22;
constexpr uint32_t kProblemFailedInstall = 28;

// The same bit is used in both ConfigFlags and CSConfigFlags.
constexpr uint32_t kConfigFlagDisabled = 0x1;

std::string InstanceKey(const std::string& instance_id) {
  return std::string(kPnpEnumKey) + "\\" + instance_id;
}

std::string ProfileKey(const std::string& instance_id) {
  return std::string(kCurrentProfileEnumKey) + "\\" + instance_id;
}

// Splits at commas and trims blanks and tabs around each item, dropping items with nothing left:
// "a, ,b c" gives "a" and "b c".
std::vector<std::string> SplitNonEmptyList(const std::string& text) {
  std::vector<std::string> out;
  std::string item;
  auto flush = [&] {
    size_t b = item.find_first_not_of(" \t");
    size_t e = item.find_last_not_of(" \t");
    if (b != std::string::npos) out.push_back(item.substr(b, e - b + 1));
    item.clear();
  };
  for (char c : text) {
    if (c == ',') {
      flush();
    } else {
      item += c;
    }
  }
  // The last item has no comma after it, so it is added here.
  flush();
  return out;
}

// Compares the first five characters, backslash included, so an enumerator whose name merely
// begins with "root" does not count.
bool IsRootEnumerated(const std::string& instance_id) {
  return winplat::ToLowerAscii(instance_id.substr(0, 5)) == "root\\";
}

}  // namespace

std::optional<std::string> FindDeviceInstance(Machine& machine, const std::string& instance_id) {
  // Three levels: enumerator, device, instance; each matched without regard to case.
  size_t a = instance_id.find('\\');
  // A missing first backslash carries over into b, so one test covers both; a third backslash is
  // refused as well, which leaves exactly three parts.
  size_t b = a == std::string::npos ? a : instance_id.find('\\', a + 1);
  if (b == std::string::npos || instance_id.find('\\', b + 1) != std::string::npos)
    return std::nullopt;
  const std::string parts[3] = {instance_id.substr(0, a), instance_id.substr(a + 1, b - a - 1),
                                instance_id.substr(b + 1)};
  RegistryStore& reg = machine.Get<RegistryStore>();
  std::string key = kPnpEnumKey, spelled;
  // Walks down from the Enum key one level at a time, going on with the registry's own spelling.
  // Each part must equal a whole subkey name, so a shortened id finds nothing.
  for (const std::string& part : parts) {
    if (part.empty()) return std::nullopt;
    std::optional<std::string> found;
    for (const std::string& name : reg.SubkeyNames(key))
      if (winplat::ToLowerAscii(name) == winplat::ToLowerAscii(part)) found = name;
    if (!found) return std::nullopt;
    key += "\\" + *found;
    spelled += (spelled.empty() ? "" : "\\") + *found;
  }
  return spelled;
}

// The Plug and Play manager decides for the devices it knows. Only a device unknown to it falls
// back to the root rule, where the instance key found above is proof enough.
bool IsDevicePresent(Machine& machine, const std::string& instance_id) {
  auto spelled = FindDeviceInstance(machine, instance_id);
  if (!spelled) return false;
  PnpManager& pnp = machine.Get<PnpManager>();
  if (const PnpDevice* d = pnp.Find(*spelled)) return pnp.IsPresent(*d);
  return IsRootEnumerated(*spelled);
}

// Either flag alone disables the device, so enabling it for one scope has no visible effect while
// the other scope's flag is still set.
bool IsDeviceDisabled(Machine& machine, const std::string& instance_id) {
  auto spelled = FindDeviceInstance(machine, instance_id);
  if (!spelled) return false;
  RegistryStore& reg = machine.Get<RegistryStore>();
  uint32_t global = reg.GetDword(InstanceKey(*spelled), "ConfigFlags").value_or(0);
  uint32_t profile = reg.GetDword(ProfileKey(*spelled), "CSConfigFlags").value_or(0);
  return (global & kConfigFlagDisabled) || (profile & kConfigFlagDisabled);
}

void SetDeviceDisabled(Machine& machine, const std::string& instance_id, bool disabled,
                       bool global) {
  auto spelled = FindDeviceInstance(machine, instance_id);
  if (!spelled) return;
  RegistryStore& reg = machine.Get<RegistryStore>();
  const std::string key = global ? InstanceKey(*spelled) : ProfileKey(*spelled);
  const char* name = global ? "ConfigFlags" : "CSConfigFlags";
  uint32_t flags = reg.GetDword(key, name).value_or(0);
  // Only the disabled bit changes; other flags in the value survive, so enabling turns 0x21 into
  // 0x20.
  flags = disabled ? flags | kConfigFlagDisabled : flags & ~kConfigFlagDisabled;
  // The profile's key may not exist yet, whereas the instance key was just found by
  // FindDeviceInstance.
  if (!global) reg.CreateKey(key);
  reg.SetDword(key, name, flags);
}

// True when one of the device's HardwareID strings equals a whole entry of the description's list.
// A device without that value, or an empty list, counts as not in use.
bool IsDeviceInUse(Machine& machine, const std::string& instance_id) {
  auto spelled = FindDeviceInstance(machine, instance_id);
  if (!spelled) return false;
  const std::vector<std::string> busy =
      SplitNonEmptyList(machine.Description().Get("device installer", "in use"));
  if (busy.empty()) return false;
  auto ids = machine.Get<RegistryStore>().GetValue(InstanceKey(*spelled), "HardwareID");
  if (!ids) return false;
  for (const std::string& id : RegDataToMultiString(ids->data))
    for (const std::string& b : busy)
      if (winplat::ToLowerAscii(id) == winplat::ToLowerAscii(b)) return true;
  return false;
}

// GetDeviceNodeState reads this mark and, while it is set, reports the device as running whatever
// its flags and driver say.
void MarkRestartNeeded(Machine& machine, const std::string& instance_id) {
  auto spelled = FindDeviceInstance(machine, instance_id);
  if (!spelled) return;
  machine.Get<RegistryStore>().SetDword(InstanceKey(*spelled) + "\\Control", "NeedRestart", 1);
}

// Works the state out afresh from the registry and the Plug and Play manager on every call, so a
// change made through the functions above shows at the next call. An absent device gets the
// default state: exists false, status and problem 0.
DeviceNodeState GetDeviceNodeState(Machine& machine, const std::string& instance_id) {
  DeviceNodeState state;
  auto spelled = FindDeviceInstance(machine, instance_id);
  if (!spelled || !IsDevicePresent(machine, *spelled)) return state;
  state.exists = true;
  RegistryStore& reg = machine.Get<RegistryStore>();
  const std::string key = InstanceKey(*spelled);
  // For a device that is not root-enumerated this is 0x01802000. Running adds loaded and started,
  // giving 0x0180200A, and a pending restart makes it 0x0180210A.
  const uint32_t base =
      kDisableable | kNtEnumerator | kNtDriver | (IsRootEnumerated(*spelled) ? kRootEnumerated : 0);
  const bool restart = reg.GetDword(key + "\\Control", "NeedRestart").value_or(0) != 0;
  const bool has_driver = reg.GetString(key, "Driver").has_value();
  // A driver is enough for a node the Plug and Play manager does not know. One it knows whose
  // alloc_config is kNo also needs an ActiveService value in its Control subkey.
  bool started = has_driver;
  // A function that did not start at boot starts once the installer has given it a driver.
  if (const PnpDevice* d = machine.Get<PnpManager>().Find(*spelled))
    started = started && (d->alloc_config != PnpListSwitch::kNo ||
                          reg.GetString(key + "\\Control", "ActiveService").has_value());
  // The order picks the problem when several apply: a disabled device without a driver reports 22,
  // not 28. Each of the three problem branches requires that no restart is pending, so the mark
  // always leads to the running state.
  if (IsDeviceDisabled(machine, *spelled) && !restart) {
    state.status = base | kHasProblem;
    state.problem = kProblemDisabled;
  } else if (!has_driver && !restart) {
    state.status = base | kHasProblem;
    state.problem = kProblemFailedInstall;
  } else if (!started && !restart) {
    state.status = base | kHasProblem;
    state.problem = kProblemFailedStart;
  } else {
    // A device that could not be stopped keeps running on its old driver until the restart.
    state.status = base | kDriverLoaded | kStarted | (restart ? kNeedRestart : 0);
  }
  return state;
}

}  // namespace sim
