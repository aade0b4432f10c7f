// The PnP manager's view of the machine's PCI functions: identity, class and driver, resources,
// and the description's switches.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>

#include "sim/hw/interrupt_lines.h"
#include "sim/hw/pnp.h"
#include "sim/machine/text_parts.h"
#include "winplat/strings.h"

namespace sim {

namespace {

// Turns the PCI functions found on the bus into the PnP manager's device list, once, in the
// PnpManager constructor. Each function gets its ids and resources first, then the first
// registered function driver that accepts it, or defaults chosen by class code. Whether it runs is
// decided next, and the description's switches are applied last, so they override what was
// derived. The lookups and resource-list methods work on that finished list, while IsPresent asks
// the bus and the driver anew.
struct ClassDefaults {
  const char* guid;
  const char* name;
  const char* service;
  const char* description;
};

// What Windows installs on a PCI function of this class code when no function driver serves it.
// Network controllers without their driver, and classes the table does not know, get no driver.
std::optional<ClassDefaults> DefaultsFor(uint32_t class_code) {
  // A class code holds base class, subclass and programming interface, one byte each: 0x060400
  // gives base 0x06 and sub 0x04, the PCI-to-PCI bridge.
  uint8_t base = static_cast<uint8_t>(class_code >> 16),
          sub = static_cast<uint8_t>(class_code >> 8);
  if (base == 0x06) {
    if (sub == 0x00)
      return ClassDefaults{kSystemClassGuid, "System", "", "PCI standard host CPU bridge"};
    if (sub == 0x01)
      return ClassDefaults{kSystemClassGuid, "System", "msisadrv", "PCI standard ISA bridge"};
    if (sub == 0x04)
      return ClassDefaults{kSystemClassGuid, "System", "pci", "PCI standard PCI-to-PCI bridge"};
    return ClassDefaults{kSystemClassGuid, "System", "", "PCI standard bridge"};
  }
  if (base == 0x08) return ClassDefaults{kSystemClassGuid, "System", "", "Base System Device"};
  if (base == 0x0C && sub == 0x05)
    return ClassDefaults{kSystemClassGuid, "System", "", "SMBus Controller"};
  if (base == 0x03)
    return ClassDefaults{kDisplayClassGuid, "Display", "BasicDisplay", "Video Controller"};
  return std::nullopt;
}

// Used when a function has neither a default driver nor a name of its own.
std::string GenericDescription(uint32_t class_code) {
  switch (class_code >> 16) {
    case 0x02:
      return "Ethernet Controller";
    case 0x01:
      return "Mass Storage Controller";
    case 0x0C:
      return "Serial Bus Controller";
    default:
      return "PCI Device";
  }
}

// "{guid}\0007" -> 7
std::optional<unsigned> DriverNumber(const std::string& driver_key) {
  size_t slash = driver_key.rfind('\\');
  if (slash == std::string::npos || slash + 1 >= driver_key.size()) return std::nullopt;
  unsigned n = 0;
  for (char c : driver_key.substr(slash + 1)) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
    // Stopping above 9999 keeps the number within the four digits of a key name and n far from
    // overflow, however long the text is.
    if (n > 9999) return std::nullopt;
  }
  return n;
}

PnpResourceMapSwitch MapSwitch(const IniSection& section, const std::string& value) {
  static const std::pair<const char*, PnpResourceMapSwitch> kForms[] = {
      {"both", PnpResourceMapSwitch::kBoth},
      {"raw", PnpResourceMapSwitch::kRaw},
      {"translated", PnpResourceMapSwitch::kTranslated},
      {"none", PnpResourceMapSwitch::kNone},
      {"truncated", PnpResourceMapSwitch::kTruncated}};
  for (const auto& [word, form] : kForms)
    if (EqualsNoCase(value, word)) return form;
  throw std::runtime_error("machine description [" + section.name +
                           "] \"resource map\": expected both, raw, translated, none or truncated");
}

// per_device points at sections inside the machine's description, so a Switches must not outlive
// it.
struct Switches {
  bool translate_interrupts = true;
  std::optional<PnpResourceMapSwitch> resource_map;  // for every running device
  std::map<PciLocation, const IniSection*> per_device;
};

// Reads the machine-wide [pnp] section and finds the section of each single device. Unknown keys,
// bad values and locations without a PCI function throw, so that a misspelt switch does not go
// unnoticed. The entries of device sections are read later, by ApplyDeviceSwitches.
Switches ParseSwitches(const Ini& description, PciBus& pci) {
  Switches s;
  if (const IniSection* top = description.Section("pnp")) {
    for (const auto& [raw_key, raw_value] : top->entries) {
      std::string key = TrimBlanks(raw_key), value = TrimBlanks(raw_value);
      if (EqualsNoCase(key, "resource map")) {
        s.resource_map = MapSwitch(*top, value);
        continue;
      }
      if (!EqualsNoCase(key, "translation"))
        throw std::runtime_error("machine description [pnp]: unknown key \"" + key + "\"");
      if (EqualsNoCase(value, "interrupts"))
        s.translate_interrupts = true;
      else if (EqualsNoCase(value, "none"))
        s.translate_interrupts = false;
      else
        throw std::runtime_error(
            "machine description [pnp] \"translation\": expected interrupts or none");
    }
  }
  for (const IniSection* section : description.SectionsWithPrefix("pnp ")) {
    // The four characters cut off are the prefix "pnp " itself.
    auto at = PciLocation::Parse(TrimBlanks(section->name.substr(4)));
    if (!at)
      throw std::runtime_error("machine description [" + section->name + "]: not a PCI location");
    if (!pci.Find(*at))
      throw std::runtime_error("machine description [" + section->name + "]: no such PCI function");
    s.per_device[*at] = section;
  }
  return s;
}

PnpListSwitch ListSwitch(const IniSection& section, const std::string& key,
                         const std::string& value) {
  if (EqualsNoCase(value, "yes")) return PnpListSwitch::kYes;
  if (EqualsNoCase(value, "no")) return PnpListSwitch::kNo;
  if (EqualsNoCase(value, "truncated")) return PnpListSwitch::kTruncated;
  throw std::runtime_error("machine description [" + section.name + "] \"" + key +
                           "\": expected yes, no or truncated");
}

// Whether one of the driver's ids is one of the device's hardware or compatible ids.
bool DriverIdsMatch(const PnpFunctionDriver& driver, const PnpDevice& d) {
  // A driver that lists no ids matches each device here and leaves the choice to its serves
  // callback.
  if (driver.ids.empty()) return true;
  for (const std::string& id : driver.ids) {
    for (const auto* list : {&d.hardware_ids, &d.compatible_ids})
      for (const std::string& own : *list)
        if (EqualsNoCase(id, own)) return true;
  }
  return false;
}

// The registered driver one of whose setting keys this is, or null.
const PnpFunctionDriver* SettingOwner(const std::string& key) {
  for (const PnpFunctionDriver* driver : PnpFunctionDrivers())
    for (const std::string& own : driver->setting_keys)
      if (EqualsNoCase(key, own)) return driver;
  return nullptr;
}

// Fixed keys are compared before the drivers' setting keys, so a driver's key with one of these
// names would never reach its setting callback.
void ApplyDeviceSwitches(const IniSection& section, PnpDevice* d) {
  for (const auto& [raw_key, raw_value] : section.entries) {
    std::string key = TrimBlanks(raw_key), value = TrimBlanks(raw_value);
    if (EqualsNoCase(key, "alloc config")) {
      d->alloc_config = ListSwitch(section, key, value);
    } else if (EqualsNoCase(key, "boot config")) {
      d->boot_config = ListSwitch(section, key, value);
    } else if (EqualsNoCase(key, "resource map")) {
      d->resource_map = MapSwitch(section, value);
    } else if (EqualsNoCase(key, "resource padding")) {
      auto n = ParseNumber(value);
      if (!n || *n > 4096)
        throw std::runtime_error("machine description [" + section.name +
                                 "] \"resource padding\": not a number up to 4096");
      d->resource_padding = static_cast<uint32_t>(*n);
    } else if (EqualsNoCase(key, "service")) {
      d->service = value;
    } else if (const PnpFunctionDriver* owner = SettingOwner(key)) {
      // A driver's setting is accepted only on a device bound to that driver, so the binding must
      // be done before the switches are applied.
      if (d->function_driver != owner)
        throw std::runtime_error("machine description [" + section.name + "] \"" + key +
                                 "\": no " + owner->name + " drives this function");
      if (owner->setting) owner->setting(section, key, value, d);
    } else {
      throw std::runtime_error("machine description [" + section.name + "]: unknown key \"" + key +
                               "\"");
    }
  }
}

}  // namespace

std::string PnpDevice::InterfaceSymbolicLink(const std::string& class_guid,
                                             const std::string& reference) const {
  std::string path = "\\\\?\\";
  // An instance id contains backslashes, which would split the path, so each becomes '#': PCI\X\Y
  // turns into \\?\PCI#X#Y#{guid}.
  for (char c : instance_id) path += c == '\\' ? '#' : c;
  path += "#" + class_guid;
  return reference.empty() ? path : path + "\\" + reference;
}

std::string PnpDevice::InterfaceKeyName(const PnpInterface& interface) const {
  // The same text as the symbolic link without its reference, but with the leading backslashes
  // also written as '#', because a backslash would separate registry keys.
  std::string name = "##?#";
  for (char c : instance_id) name += c == '\\' ? '#' : c;
  return name + "#" + interface.class_guid;
}

namespace {

// Wraps the resources in one full descriptor for the device's bus, with the null padding after the
// real entries. kNo is encoded like kYes here, so leaving a list out is up to the caller.
std::vector<uint8_t> ListOf(const PnpDevice& d,
                            const std::vector<cm::CmPartialResourceDescriptor>& resources,
                            PnpListSwitch form) {
  cm::FullResourceDescriptor full;
  full.bus_number = d.location.bus;
  full.partial = resources;
  cm::CmPartialResourceDescriptor null{};
  full.partial.insert(full.partial.end(), d.resource_padding, null);
  return cm::EncodeResourceList({full}, form == PnpListSwitch::kTruncated ? 4 : 0);
}

}  // namespace

std::vector<uint8_t> PnpDevice::RawResourceList(PnpListSwitch form) const {
  return ListOf(*this, raw_resources, form);
}

std::vector<uint8_t> PnpDevice::TranslatedResourceList(PnpListSwitch form) const {
  return ListOf(*this, translated_resources, form);
}

PnpManager::PnpManager(Machine& machine) : machine_(machine) {
  PciBus& pci = machine.Get<PciBus>();
  const std::vector<const PnpFunctionDriver*> drivers = PnpFunctionDrivers();
  Switches switches = ParseSwitches(machine.Description(), pci);
  uint64_t processors = machine.Description().GetNumber("processor", "count", 4);
  if (processors == 0) processors = 1;
  // One bit per processor: 4 processors give 0xF. From 64 on the mask is all ones, since a shift
  // by 64 would be undefined.
  uint64_t affinity = processors >= 64 ? ~0ull : (1ull << processors) - 1;

  // Driver key numbers per class: those the function drivers' devices own first, then the next
  // free ones.
  std::map<std::string, std::set<unsigned>> used;
  // Reserved numbers are collected before any device is numbered; otherwise an earlier device
  // could be given a key that a function driver keeps for its own. Keys that do not end in a
  // number are ignored.
  for (const PnpFunctionDriver* driver : drivers) {
    if (!driver->reserved_driver_keys) continue;
    for (const std::string& key : driver->reserved_driver_keys(machine)) {
      size_t slash = key.rfind('\\');
      if (slash == std::string::npos) continue;
      if (auto n = DriverNumber(key))
        used[winplat::ToLowerAscii(key.substr(0, slash))].insert(*n);
    }
  }
  // Returns the lowest free number of the class and marks it used: with 0 and 2 taken, the next
  // two calls give 0001 and 0003. Classes are told apart by lower-cased GUID, while the returned
  // key keeps the caller's spelling.
  auto next_driver_key = [&](const std::string& guid) {
    std::set<unsigned>& numbers = used[winplat::ToLowerAscii(guid)];
    unsigned n = 0;
    while (numbers.count(n)) ++n;
    numbers.insert(n);
    char text[8];
    std::snprintf(text, sizeof text, "%04u", n);
    return guid + "\\" + text;
  };

  unsigned pdo_number = 0;
  for (const PciLocation& at : pci.Functions()) {
    auto f = pci.Find(at);
    // Skipped before pdo_number is advanced, so the device object names are numbered without gaps.
    if (!f) continue;
    PnpDevice d;
    d.location = at;
    d.device_id = PciDeviceIdText(*f);
    // The device number is in the upper half and the function in the lower: device 2, function 1
    // gives 0x00020001.
    d.address = static_cast<uint32_t>(at.device) << 16 | at.function;
    d.location_information = PciLocationInformation(at);
    char pdo[40];
    std::snprintf(pdo, sizeof pdo, "\\Device\\NTPNP_PCI%04u", pdo_number++);
    d.pdo_name = pdo;

    char ven[16], dev[16], subsys[24], rev[16], cc6[16], cc4[16];
    std::snprintf(ven, sizeof ven, "VEN_%04X", f->vendor_id);
    std::snprintf(dev, sizeof dev, "DEV_%04X", f->device_id);
    std::snprintf(subsys, sizeof subsys, "SUBSYS_%04X%04X", f->subsystem_id,
                  f->subsystem_vendor_id);
    std::snprintf(rev, sizeof rev, "REV_%02X", f->revision);
    std::snprintf(cc6, sizeof cc6, "CC_%06X", f->class_code & 0xFFFFFF);
    std::snprintf(cc4, sizeof cc4, "CC_%04X", (f->class_code >> 8) & 0xFFFF);
    std::string vd = std::string("PCI\\") + ven + "&" + dev;
    // Both lists run from the most specific id to the broadest. AddDriverKey takes the last
    // compatible id as the generic match, so the order matters.
    d.hardware_ids = {vd + "&" + subsys + "&" + rev, vd + "&" + subsys, vd + "&" + cc6,
                      vd + "&" + cc4};
    d.compatible_ids = {vd + "&" + rev,
                        vd,
                        std::string("PCI\\") + ven + "&" + cc6,
                        std::string("PCI\\") + ven + "&" + cc4,
                        std::string("PCI\\") + ven,
                        std::string("PCI\\") + cc6,
                        std::string("PCI\\") + cc4};

    // The physical slot of the port above, as the bus driver reports it.
    for (const PciLocation& up : pci.Functions()) {
      // The port above is the bridge in the same segment whose secondary bus is this function's
      // bus. Without one that has a slot number, ui_number is not set here.
      auto port = pci.Find(up);
      if (port && port->is_bridge && port->secondary_bus == at.bus && up.segment == at.segment &&
          port->physical_slot)
        d.ui_number = port->physical_slot;
    }

    // Resources as the firmware assigned them: the BARs (the expansion ROM is not a resource
    // of a started device) and the line interrupt.
    for (const PciBar& bar : f->bars) {
      // An address of 0 means that the BAR was not assigned, and a size of 0 that there is nothing
      // to report.
      if (bar.index > 5 || bar.address == 0 || bar.size == 0) continue;
      // The length is held in 32 bits, so a BAR of 4 GiB or more is reported as 0xFFFFFFFF bytes.
      uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(bar.size, 0xFFFFFFFFu));
      auto r = bar.kind == PciBarKind::kIo
                   ? cm::PortDescriptor(bar.address, length)
                   : cm::MemoryDescriptor(bar.address, length, bar.prefetchable);
      d.raw_resources.push_back(r);
      d.translated_resources.push_back(r);
    }
    if (f->interrupt_pin != 0 && f->interrupt_line != 0xFF) {
      uint32_t line = f->interrupt_line;
      d.raw_resources.push_back(cm::InterruptDescriptor(line, line, ~0ull));
      if (switches.translate_interrupts) {
        uint32_t vector = kFirstLineVector + line;  // the IDT vector the HAL gives the line
        // On x64 the interrupt level is the upper four bits of the vector, so vector 0x91 has
        // level 9. The affinity names the machine's processors, whereas the raw entry above allows
        // all 64 bits.
        d.translated_resources.push_back(cm::InterruptDescriptor(vector >> 4, vector, affinity));
      } else {
        d.translated_resources.push_back(d.raw_resources.back());
      }
    }

    // The function driver that serves the function, if one does.
    for (const PnpFunctionDriver* driver : drivers) {
      // The first driver in registration order wins. serves sees the ids and resources filled in
      // so far, but no instance id, class or driver key yet.
      if (!DriverIdsMatch(*driver, d) || (driver->serves && !driver->serves(machine, d))) continue;
      d.function_driver = driver;
      break;
    }
    if (d.function_driver) {
      // bind may set the identity itself. What it leaves empty is filled in after it: the instance
      // id from the location, and a driver key only if it chose a class.
      if (d.function_driver->bind) d.function_driver->bind(machine, *f, &d);
      if (d.instance_id.empty())
        d.instance_id = "PCI\\" + d.device_id + "\\" + PciInstancePart(pci, at);
      if (d.driver.empty() && !d.class_guid.empty()) d.driver = next_driver_key(d.class_guid);
    } else {
      d.instance_id = "PCI\\" + d.device_id + "\\" + PciInstancePart(pci, at);
      // A function without defaults keeps its driver key empty, and therefore does not run.
      if (auto defaults = DefaultsFor(f->class_code)) {
        d.class_guid = defaults->guid;
        d.class_name = defaults->name;
        d.driver = next_driver_key(defaults->guid);
        d.service = defaults->service;
        d.manufacturer = "(Standard system devices)";
        // A name given to the function itself takes precedence over the class's text.
        d.device_desc = f->name.empty() ? defaults->description : f->name;
      } else {
        d.device_desc = f->name.empty() ? GenericDescription(f->class_code) : f->name;
      }
    }

    // A device runs (has its allocated resources and resource-map entry) when it has a driver
    // and was there when the machine started.
    bool runs = !d.driver.empty() && pci.IsPresent(at) &&
                !(d.function_driver && d.function_driver->present &&
                  !d.function_driver->present(machine, d));
    // These are only starting values; the device's own section can change both below. boot_config
    // does not depend on whether the device runs.
    d.alloc_config = runs ? PnpListSwitch::kYes : PnpListSwitch::kNo;
    d.resource_map = runs ? switches.resource_map.value_or(PnpResourceMapSwitch::kBoth)
                          : PnpResourceMapSwitch::kNone;
    auto s = switches.per_device.find(at);
    if (s != switches.per_device.end()) {
      ApplyDeviceSwitches(*s->second, &d);
      // A device kept from starting has no resource-map entry unless the description says so.
      if (d.alloc_config == PnpListSwitch::kNo && !s->second->Has("resource map"))
        d.resource_map = PnpResourceMapSwitch::kNone;
    }
    devices_.push_back(std::move(d));
  }
}

PnpManager::~PnpManager() = default;

const PnpDevice* PnpManager::Find(const std::string& instance_id) const {
  // Both sides are lower-cased, so an instance id is found in any case. The pointer returned leads
  // into devices_ and is good only as long as that list is unchanged.
  std::string wanted = winplat::ToLowerAscii(instance_id);
  for (const auto& d : devices_)
    if (winplat::ToLowerAscii(d.instance_id) == wanted) return &d;
  return nullptr;
}

const PnpDevice* PnpManager::Find(const PciLocation& location) const {
  for (const auto& d : devices_)
    if (d.location == location) return &d;
  return nullptr;
}

// Gives the current state, which can differ from the one the constructor used to fill in
// alloc_config. The function must be on the bus, and a driver with a present callback must agree.
bool PnpManager::IsPresent(const PnpDevice& device) {
  if (!machine_.Get<PciBus>().IsPresent(device.location)) return false;
  const PnpFunctionDriver* driver = device.function_driver;
  return !driver || !driver->present || driver->present(machine_, device);
}

bool PnpManager::IsPresent(const std::string& instance_id) {
  const PnpDevice* d = Find(instance_id);
  // An unknown instance id counts as not present.
  return d && IsPresent(*d);
}

}  // namespace sim
