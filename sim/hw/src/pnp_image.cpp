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

constexpr const char* kNetworkClassKeyName = "{4D36E972-E325-11CE-BFC1-08002BE10318}";

const char* ClassDescription(const std::string& class_name) {
  if (class_name == "Net") return "Network adapters";
  if (class_name == "Display") return "Display adapters";
  return "System devices";
}

bool Runs(const PnpDevice& d) {
  return d.alloc_config != PnpListSwitch::kNo;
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

  bool has_resources = !d.raw_resources.empty() || d.resource_padding;
  if (d.boot_config != PnpListSwitch::kNo && has_resources)
    b->SetValue(key + "\\LogConf", "BootConfig", kRegResourceList,
                d.RawResourceList(d.boot_config));
  else
    b->CreateKey(key + "\\LogConf");
  if (Runs(d)) {
    b->SetValue(key + "\\Control", "AllocConfig", kRegResourceList,
                d.RawResourceList(d.alloc_config));
    if (!d.service.empty()) b->SetString(key + "\\Control", "ActiveService", d.service);
  }
}

void AddResourceMap(const PnpDevice& d, RegistryBatch* b) {
  if (d.resource_map == PnpResourceMapSwitch::kNone) return;
  if (d.raw_resources.empty() && !d.resource_padding) return;
  PnpListSwitch form = d.resource_map == PnpResourceMapSwitch::kTruncated
                           ? PnpListSwitch::kTruncated
                           : PnpListSwitch::kYes;
  if (d.resource_map != PnpResourceMapSwitch::kTranslated)
    b->SetValue(kPnpResourceMapKey, d.pdo_name + ".Raw", kRegResourceList, d.RawResourceList(form));
  if (d.resource_map != PnpResourceMapSwitch::kRaw)
    b->SetValue(kPnpResourceMapKey, d.pdo_name + ".Translated", kRegResourceList,
                d.TranslatedResourceList(form));
}

void AddDriverKey(const PnpDevice& d, unsigned inf_number, RegistryBatch* b) {
  if (d.driver.empty()) return;
  const std::string key = std::string(kPnpClassKey) + "\\" + d.driver;
  b->CreateKey(key);
  std::string matching =
      winplat::ToLowerAscii(d.hardware_ids.size() > 1 ? d.hardware_ids[1] : d.hardware_ids[0]);
  if (!d.has_miniport) {
    b->SetString(key, "DriverDesc", d.device_desc);
    b->SetString(key, "ProviderName", "Microsoft");
    b->SetString(key, "InfPath", d.class_name == "Display" ? "display.inf" : "machine.inf");
    b->SetString(key, "MatchingDeviceId", winplat::ToLowerAscii(d.compatible_ids.back()));
    return;
  }
  // The miniport's own values first (NetCfgInstanceId, DriverDesc, DriverVersion and the
  // advanced properties), then what the network class installer adds.
  std::set<std::string> written;
  for (const auto& [name, value] : d.driver_key_values) {
    b->SetString(key, name, value);
    written.insert(winplat::ToLowerAscii(name));
  }
  auto put = [&](const std::string& name, const std::string& value) {
    if (!written.count(winplat::ToLowerAscii(name))) b->SetString(key, name, value);
  };
  put("NetCfgInstanceId", d.net_cfg_instance_id);
  put("DriverDesc", d.device_desc);
  put("DriverVersion", d.driver_version);
  b->SetString(key, "ProviderName", d.manufacturer);
  b->SetString(key, "DriverDate", "6-15-2015");
  b->SetString(key, "InfPath", "oem" + std::to_string(inf_number) + ".inf");
  b->SetString(key, "InfSection", d.service + ".ndi");
  b->SetString(key, "MatchingDeviceId", matching);
  b->SetString(key, "ComponentId", matching);
  b->SetString(key, "DeviceInstanceID", d.instance_id);
  b->SetString(key, "BusType", "5");
  b->SetDword(key, "Characteristics", 0x84);  // physical adapter with a bus
  b->SetDword(key, "*IfType", 6);             // Ethernet
  b->SetDword(key, "*MediaType", 0);          // 802.3
  b->SetDword(key, "*PhysicalMediaType", 14);
  b->SetMultiString(key + "\\Linkage", "Export", {"\\Device\\" + d.net_cfg_instance_id});
  b->SetMultiString(key + "\\Linkage", "RootDevice", {d.net_cfg_instance_id});
  b->SetMultiString(key + "\\Linkage", "UpperBind", {"Tcpip"});
}

void AddLanInterface(const PnpDevice& d, RegistryBatch* b) {
  if (d.interface_path.empty()) return;
  const std::string key = std::string(kPnpDeviceClassesKey) + "\\" + kLanInterfaceClassGuid + "\\" +
                          d.InterfaceKeyName();
  b->SetString(key, "DeviceInstance", d.instance_id);
  const std::string reference = key + "\\#" + d.net_cfg_instance_id;
  b->SetString(reference, "SymbolicLink", d.interface_path);
  if (Runs(d)) {
    b->SetDword(reference + "\\Control", "Linked", 1);
    b->SetDword(key + "\\Control", "ReferenceCount", 1);
  }

  const std::string connection = std::string(kPnpNetworkKey) + "\\" + kNetworkClassKeyName + "\\" +
                                 d.net_cfg_instance_id + "\\Connection";
  b->SetString(connection, "Name", d.connection_name);
  b->SetString(connection, "PnpInstanceID", d.instance_id);
  b->SetDword(connection, "MediaSubType", 1);
  b->SetDword(connection, "ShowIcon", 0);
}

}  // namespace

void PnpManager::AddImage(RegistryBatch* b) const {
  b->CreateKey(std::string(kPnpEnumKey) + "\\PCI");
  b->CreateKey(kPnpResourceMapKey);
  b->CreateKey(std::string(kPnpDeviceClassesKey) + "\\" + kLanInterfaceClassGuid);
  const std::string network = std::string(kPnpNetworkKey) + "\\" + kNetworkClassKeyName;
  b->SetString(network, "", "Network Adapters");
  b->SetString(network, "Class", "Net");

  std::set<std::string> classes;
  std::map<std::string, unsigned> infs;  // one driver package (oemN.inf) per miniport service
  for (const PnpDevice& d : devices_) {
    if (!d.class_guid.empty() && classes.insert(winplat::ToLowerAscii(d.class_guid)).second) {
      const std::string key = std::string(kPnpClassKey) + "\\" + d.class_guid;
      b->SetString(key, "", ClassDescription(d.class_name));
      b->SetString(key, "Class", d.class_name);
    }
    AddInstanceKey(d, b);
    AddResourceMap(d, b);
    unsigned inf =
        d.has_miniport
            ? infs.emplace(d.service, static_cast<unsigned>(infs.size()) + 3).first->second
            : 0;
    AddDriverKey(d, inf, b);
    AddLanInterface(d, b);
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
