/*
 * Builds device information sets from the registry's Plug and Play keys and keeps the process-wide
 * table that maps handles to open sets and device numbers to instance ids. BuildSet fills a set
 * and numbers its devices through DevInstFor, and InsertSet publishes a set under a handle.
 * ResolveTarget goes the other way, combining LookupSet and ResolveDevice to turn a handle and a
 * caller's structure back into a set and its element. One mutex guards the table, but not the
 * contents of a set.
 */
#include "setupapi/device_info_set.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "sim/hw/pnp.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"
#include "sim/standins/device_installer.h"

namespace winplat::setupapi {

namespace {

// The two number maps grow together under the mutex and nothing here erases from them, which keeps
// numbers stable and lets the map size serve as the counter.
struct SetTable {
  std::mutex mutex;
  std::map<HDEVINFO, std::shared_ptr<DeviceInfoSet>> sets;
  std::map<std::string, DWORD> devinst;       // lower-case instance id -> devnode number
  std::map<DWORD, std::string> instance_ids;  // devnode number -> instance id as first seen
};

SetTable& OpenSets() {
  static SetTable* table = new SetTable;  // outlives static destruction of callers
  return *table;
}

std::string JoinKeyPath(const std::string& a, const std::string& b) {
  return a + "\\" + b;
}

}  // namespace

// Device node numbers stay the same for an instance id for the life of the process, as DevInst
// values do.
DWORD DevInstFor(const std::string& instance_id) {
  SetTable& t = OpenSets();
  std::lock_guard<std::mutex> lock(t.mutex);
  // The size is read before the insertion, so the first id gets 1, the next 2, and 0 is not handed
  // out. For an id already present, emplace leaves the old number in place.
  auto [it, inserted] =
      t.devinst.emplace(ToLowerAscii(instance_id), static_cast<DWORD>(t.devinst.size() + 1));
  if (inserted) t.instance_ids[it->second] = instance_id;
  return it->second;
}

std::string InstanceIdOfDevInst(DWORD devinst) {
  SetTable& t = OpenSets();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.instance_ids.find(devinst);
  return it == t.instance_ids.end() ? std::string() : it->second;
}

std::optional<GUID> ParseGuid(const std::string& text) {
  // {xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  // Indexes of the dashes in the 38-character text: the brace is at 0, eight digits fill 1 to 8,
  // and the first dash follows at 9.
  static const int kDashes[] = {9, 14, 19, 24};
  std::string hex;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (std::find(std::begin(kDashes), std::end(kDashes), static_cast<int>(i)) !=
        std::end(kDashes)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    hex += text[i];
  }
  // The loop above left exactly 32 hex digits, so stoull can neither fail to convert nor overflow
  // on these slices.
  auto take = [&](size_t at, size_t digits) {
    return std::stoull(hex.substr(at, digits), nullptr, 16);
  };
  GUID g{};
  g.Data1 = static_cast<uint32_t>(take(0, 8));
  g.Data2 = static_cast<uint16_t>(take(8, 4));
  g.Data3 = static_cast<uint16_t>(take(12, 4));
  // Data4 takes the last two groups byte by byte: "bfc1-08002be10318" becomes bf c1 08 00 2b e1 03
  // 18.
  for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(take(16 + 2 * i, 2));
  return g;
}

DWORD BuildSet(const GUID* class_guid, const std::string& enumerator, DWORD flags,
               DeviceInfoSet* set) {
  const bool interfaces = flags & DIGCF_DEVICEINTERFACE;
  const bool all_classes = flags & DIGCF_ALLCLASSES;
  const bool present_only = flags & DIGCF_PRESENT;
  // Past this check class_guid is non-null whenever all_classes is false, which the class
  // comparison and the interface branch below rely on.
  if (!class_guid && !all_classes) return ERROR_INVALID_PARAMETER;

  sim::Machine& machine = sim::Machine::Current();
  sim::RegistryStore& reg = machine.Get<sim::RegistryStore>();
  sim::PnpManager* pnp = nullptr;
  try {
    pnp = &machine.Get<sim::PnpManager>();
  } catch (const std::exception&) {
    return ERROR_INVALID_DATA;  // the machine's Plug and Play description is broken
  }

  // With device interfaces the enumerator may name one device instance.
  const bool instance_filter = interfaces && enumerator.find('\\') != std::string::npos;
  std::vector<std::string> enumerators;
  if (!enumerator.empty() && !instance_filter) {
    // An unknown enumerator is an error, whereas an instance id that matches nothing ends as an
    // empty set with ERROR_SUCCESS.
    if (!reg.KeyExists(JoinKeyPath(sim::kPnpEnumKey, enumerator))) return ERROR_INVALID_DATA;
    enumerators.push_back(enumerator);
  } else {
    enumerators = reg.SubkeyNames(sim::kPnpEnumKey);
  }

  // Candidate devices, ordered as the device tree has them (known devices by location).
  struct Candidate {
    DeviceElement element;
    size_t order;
  };
  std::vector<Candidate> candidates;
  const auto& known = pnp->Devices();
  for (const std::string& e : enumerators) {
    const std::string enum_key = JoinKeyPath(sim::kPnpEnumKey, e);
    for (const std::string& device : reg.SubkeyNames(enum_key)) {
      for (const std::string& instance : reg.SubkeyNames(JoinKeyPath(enum_key, device))) {
        DeviceElement el;
        el.instance_id = e + "\\" + device + "\\" + instance;
        el.key_path = JoinKeyPath(JoinKeyPath(enum_key, device), instance);
        if (instance_filter && !EqualsNoCaseAscii(el.instance_id, enumerator)) continue;
        // Present: a PCI function that answers, or a root-enumerated device (the kernel's root
        // devices of its legacy drivers among them), as the configuration manager reports them.
        if (present_only && !sim::IsDevicePresent(machine, el.instance_id)) continue;
        // A missing or malformed ClassGUID leaves class_guid all zero, and the device can still
        // enter an all-classes set.
        if (auto text = reg.GetString(el.key_path, "ClassGUID"))
          if (auto g = ParseGuid(*text)) el.class_guid = *g;
        // With interfaces requested, class_guid names an interface class rather than the device's
        // setup class, so it must not filter devices here.
        if (!interfaces && !all_classes && !(el.class_guid == *class_guid)) continue;
        // Known devices sort by their index in Devices(), the others after them in the order
        // found. With 5 known devices, the third known one gets 2, and an unknown one found after
        // 3 candidates gets 5 + 3 = 8.
        size_t order = known.size() + candidates.size();
        if (const sim::PnpDevice* d = pnp->Find(el.instance_id))
          order = static_cast<size_t>(d - known.data());
        candidates.push_back({std::move(el), order});
      }
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.order < b.order; });
  std::vector<DeviceElement> devices;
  for (auto& c : candidates) devices.push_back(std::move(c.element));

  if (!interfaces) {
    set->devices = std::move(devices);
  } else {
    // Interfaces of the class (or of every class), each with the device that exposes it.
    std::vector<GUID> classes;
    if (class_guid && !all_classes) {
      classes.push_back(*class_guid);
    } else {
      for (const std::string& name : reg.SubkeyNames(sim::kPnpDeviceClassesKey))
        if (auto g = ParseGuid(name)) classes.push_back(*g);
    }
    std::vector<bool> exposes(devices.size(), false);
    std::vector<InterfaceElement> found;
    for (const GUID& g : classes) {
      // The braced form has 38 characters plus the terminator, so 40 bytes hold it.
      char text[40];
      std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                    g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                    g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
      const std::string class_key = JoinKeyPath(sim::kPnpDeviceClassesKey, text);
      for (const std::string& name : reg.SubkeyNames(class_key)) {
        const std::string key = JoinKeyPath(class_key, name);
        auto instance = reg.GetString(key, "DeviceInstance");
        if (!instance) continue;
        auto it = std::find_if(devices.begin(), devices.end(), [&](const DeviceElement& d) {
          return EqualsNoCaseAscii(d.instance_id, *instance);
        });
        // devices has already been narrowed by presence and enumerator, so an interface of a
        // device that was filtered out is dropped here.
        if (it == devices.end()) continue;
        size_t index = static_cast<size_t>(it - devices.begin());
        bool active = pnp->IsPresent(it->instance_id);
        for (const std::string& reference : reg.SubkeyNames(key)) {
          if (reference.empty() || reference[0] != '#') continue;
          auto link = reg.GetString(JoinKeyPath(key, reference), "SymbolicLink");
          if (!link) continue;
          found.push_back({g, index, *link, active ? static_cast<DWORD>(SPINT_ACTIVE) : 0u});
          exposes[index] = true;
        }
      }
    }
    // Stability keeps the interfaces of one device in the order of classes and registry keys in
    // which they were found.
    std::stable_sort(
        found.begin(), found.end(),
        [](const InterfaceElement& a, const InterfaceElement& b) { return a.device < b.device; });
    // Keep only the devices that expose an interface, renumbering the interfaces' references.
    std::vector<size_t> new_index(devices.size(), 0);
    for (size_t i = 0; i < devices.size(); ++i) {
      if (!exposes[i]) continue;
      // The size before push_back is the element's new position. If only devices 1 and 3 of four
      // expose interfaces, they become 0 and 1. This counts on set->devices being empty at the
      // start.
      new_index[i] = set->devices.size();
      set->devices.push_back(std::move(devices[i]));
    }
    for (auto& f : found) f.device = new_index[f.device];
    set->interfaces = std::move(found);
  }
  // Numbering comes last, so devices dropped above do not use up numbers.
  for (auto& d : set->devices) d.devinst = DevInstFor(d.instance_id);
  return ERROR_SUCCESS;
}

HDEVINFO InsertSet(std::shared_ptr<DeviceInfoSet> set) {
  SetTable& t = OpenSets();
  std::lock_guard<std::mutex> lock(t.mutex);
  // The handle is the set's own address, and it must be read before the move empties the pointer.
  // While the table owns the set, no other live set can have that address.
  HDEVINFO handle = set.get();
  t.sets[handle] = std::move(set);
  return handle;
}

// The returned shared_ptr keeps the set alive for the caller even if RemoveSet erases the handle
// in the meantime.
std::shared_ptr<DeviceInfoSet> LookupSet(HDEVINFO handle) {
  SetTable& t = OpenSets();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.sets.find(handle);
  return it == t.sets.end() ? nullptr : it->second;
}

bool RemoveSet(HDEVINFO handle) {
  SetTable& t = OpenSets();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.sets.erase(handle) != 0;
}

// Matches on DevInst alone and ignores ClassGuid. The pointer leads into set.devices, so it lasts
// as long as the set lives and that vector is not changed.
const DeviceElement* ResolveDevice(const DeviceInfoSet& set, const SP_DEVINFO_DATA* data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (data->cbSize != sizeof(SP_DEVINFO_DATA)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return nullptr;
  }
  for (const auto& d : set.devices)
    if (d.devinst == data->DevInst) return &d;
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

// Leaves cbSize untouched: the caller sets it, and ResolveDevice checks it when the structure
// comes back.
void FillDeviceInfoData(const DeviceElement& device, SP_DEVINFO_DATA* data) {
  data->ClassGuid = device.class_guid;
  data->DevInst = device.devinst;
  data->Reserved = 0;
}

bool ResolveTarget(HDEVINFO handle, PSP_DEVINFO_DATA data, bool device_required, DeviceTarget* t) {
  t->set = LookupSet(handle);
  if (!t->set) return Fail(ERROR_INVALID_HANDLE);
  if (!data) {
    if (device_required) return Fail(ERROR_INVALID_PARAMETER);
    return true;
  }
  // ResolveDevice sets the last error itself, so a null result needs no Fail here. t->set owns the
  // memory that t->device points into.
  t->device = ResolveDevice(*t->set, data);
  return t->device != nullptr;
}

BOOL CopyOut(const void* bytes, DWORD size, void* buffer, DWORD buffer_size, PDWORD required) {
  // Written before the checks so that a failing size query still learns the size. For 10 bytes, a
  // null buffer with size 0 fails but stores 10, and a second call with a 10-byte buffer succeeds.
  if (required) *required = size;
  if (!buffer && buffer_size != 0) return Fail(ERROR_INVALID_USER_BUFFER);
  if (!buffer || buffer_size < size) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (size) std::memcpy(buffer, bytes, size);
  return Succeed();
}

// Returns FALSE so that a caller can set the error and leave in one statement.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL Succeed() {
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace winplat::setupapi
