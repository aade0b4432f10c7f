// The registry image of the PnP manager: device instance keys, resource lists and the resource
// map, driver (class) keys, LAN device interfaces and network connections.
#include <cctype>
#include <map>
#include <set>
#include <stdexcept>

#include "sim/hw/pnp.h"
#include "sim/machine/registry_store.h"
#include "winplat/strings.h"

namespace sim {

namespace {

// Turns the PnP manager's device list into registry keys and values. BuildPnpImage, run as a
// machine initializer, lets AddImage collect everything in one RegistryBatch and then applies it
// to the store, throwing if that fails. AddImage first lets the function drivers add their
// class-wide keys, then writes for each device its class key if new, its instance key, its
// resource-map values and its driver key.
const char* ClassDescription(const std::string& class_name) {
  if (class_name == "Net") return "Network adapters";
  if (class_name == "Display") return "Display adapters";
  return "System devices";
}

void AddInstanceKey(const PnpDevice& d, RegistryBatch* b) {
  const std::string key = std::string(kPnpEnumKey) + "\\" + d.instance_id;
  b->CreateKey(key);
  b->SetString(key, "DeviceDesc", d.device_desc);
  b->SetString(key, "LocationInformation", d.location_information);
  b->SetDword(key, "Capabilities", 0);
  if (d.ui_number) b->SetDword(key, "UINumber", *d.ui_number);
  b->SetDword(key, "Address", d.address);
  b->SetMultiString(key, "HardwareID", d.hardware_ids);
  b->SetMultiString(key, "CompatibleIDs", d.compatible_ids);
  // A device without driver is marked for reinstallation, as Windows leaves it.
  b->SetDword(key, "ConfigFlags", d.driver.empty() ? 0x40 : 0);
  if (!d.class_guid.empty()) {
    b->SetString(key, "ClassGUID", d.class_guid);
    b->SetString(key, "Class", d.class_name);
  }
  if (!d.driver.empty()) b->SetString(key, "Driver", d.driver);
  if (!d.service.empty()) b->SetString(key, "Service", d.service);
  if (!d.manufacturer.empty()) b->SetString(key, "Mfg", d.manufacturer);
  if (!d.friendly_name.empty()) b->SetString(key, "FriendlyName", d.friendly_name);
  b->CreateKey(key + "\\Device Parameters");

  // Padding alone counts as a resource, because it puts null descriptors into the list.
  bool has_resources = !d.raw_resources.empty() || d.resource_padding;
  // With the switch at kNo, or with nothing to list, the LogConf key still exists but has no
  // BootConfig value.
  if (d.boot_config != PnpListSwitch::kNo && has_resources)
    b->SetValue(key + "\\LogConf", "BootConfig", kRegResourceList,
                d.RawResourceList(d.boot_config));
  else
    b->CreateKey(key + "\\LogConf");
  if (d.Runs()) {
    b->SetValue(key + "\\Control", "AllocConfig", kRegResourceList,
                d.RawResourceList(d.alloc_config));
    if (!d.service.empty()) b->SetString(key + "\\Control", "ActiveService", d.service);
  }
}

void AddResourceMap(const PnpDevice& d, RegistryBatch* b) {
  if (d.resource_map == PnpResourceMapSwitch::kNone) return;
  if (d.raw_resources.empty() && !d.resource_padding) return;
  // kTruncated in the map switch selects the list form, not which values appear: it passes both
  // tests below, so the Raw and the Translated value are both written truncated.
  PnpListSwitch form = d.resource_map == PnpResourceMapSwitch::kTruncated
                           ? PnpListSwitch::kTruncated
                           : PnpListSwitch::kYes;
  if (d.resource_map != PnpResourceMapSwitch::kTranslated)
    b->SetValue(kPnpResourceMapKey, d.pdo_name + ".Raw", kRegResourceList, d.RawResourceList(form));
  if (d.resource_map != PnpResourceMapSwitch::kRaw)
    b->SetValue(kPnpResourceMapKey, d.pdo_name + ".Translated", kRegResourceList,
                d.TranslatedResourceList(form));
}

void AddDriverKey(const PnpDevice& d, unsigned driver_package, RegistryBatch* b) {
  if (d.driver.empty()) return;
  const std::string key = std::string(kPnpClassKey) + "\\" + d.driver;
  b->CreateKey(key);
  // A function driver writes the contents of its own key; without add_image the key stays empty.
  // The generic values below are for devices that no function driver serves.
  if (d.function_driver) {
    if (d.function_driver->add_image) d.function_driver->add_image(d, driver_package, b);
    return;
  }
  b->SetString(key, "DriverDesc", d.device_desc);
  b->SetString(key, "ProviderName", "Microsoft");
  b->SetString(key, "InfPath", d.class_name == "Display" ? "display.inf" : "machine.inf");
  // The last compatible id is the broadest one, built from base class and subclass alone, for
  // example "pci\cc_0604" for a PCI-to-PCI bridge. The list must not be empty here; the PnpManager
  // constructor fills it for each device.
  b->SetString(key, "MatchingDeviceId", winplat::ToLowerAscii(d.compatible_ids.back()));
}

}  // namespace

void PnpManager::AddImage(RegistryBatch* b) const {
  b->CreateKey(std::string(kPnpEnumKey) + "\\PCI");
  b->CreateKey(kPnpResourceMapKey);
  for (const PnpFunctionDriver* driver : PnpFunctionDrivers())
    if (driver->add_class_image) driver->add_class_image(b);

  std::set<std::string> classes;
  // One driver package (oemN.inf) per service of a function driver.
  std::map<std::string, unsigned> infs;
  for (const PnpDevice& d : devices_) {
    // insert reports true only for a GUID not seen before, so the first device of a class writes
    // the class key. Lower-casing makes spellings that differ in case count as one class.
    if (!d.class_guid.empty() && classes.insert(winplat::ToLowerAscii(d.class_guid)).second) {
      const std::string key = std::string(kPnpClassKey) + "\\" + d.class_guid;
      b->SetString(key, "", ClassDescription(d.class_name));
      b->SetString(key, "Class", d.class_name);
    }
    AddInstanceKey(d, b);
    AddResourceMap(d, b);
    // The first service gets number 3, the next new one 4. emplace leaves an existing entry alone,
    // so devices with the same service share a number. Devices without a function driver pass 0,
    // which AddDriverKey does not use for them.
    unsigned inf =
        d.function_driver
            ? infs.emplace(d.service, static_cast<unsigned>(infs.size()) + 3).first->second
            : 0;
    AddDriverKey(d, inf, b);
  }
}

void BuildPnpImage(Machine& machine) {
  RegistryBatch batch;
  machine.Get<PnpManager>().AddImage(&batch);
  RegistryStore& store = machine.Get<RegistryStore>();
  if (store.Apply(batch) != 0)
    throw std::runtime_error("cannot write the Plug and Play image: " + store.LastError());
}

namespace {
// After the registry's first keys (10) and the PCI state (30).
const bool kPnpImageRegistered = RegisterMachineInitializer(40, "plug and play", BuildPnpImage);
}  // namespace

}  // namespace sim
