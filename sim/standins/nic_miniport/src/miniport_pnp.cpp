// The NIC miniports as a function driver of Plug and Play: the miniport stand-in serves the PCI
// functions its description places a miniport on, binds them as network adapters (Net class, its
// service, names and driver key) and writes what the network class adds to the registry image:
// the driver key's network values, the LAN device interface and the network connection.
#include <cctype>
#include <set>

#include "sim/hw/pci_bus.h"
#include "sim/hw/pnp.h"
#include "sim/machine/registry_store.h"
#include "sim/standins/miniport.h"
#include "winplat/strings.h"

namespace sim {

namespace {

constexpr const char* kNetworkClassKeyName = "{4D36E972-E325-11CE-BFC1-08002BE10318}";
constexpr const char* kConnectionNameSetting = "connection name";
constexpr const char* kNetCfgInstanceIdSetting = "NetCfgInstanceId";

Miniport* MiniportAt(Machine& machine, const PciLocation& at) {
  return machine.Get<MiniportSet>().Find(at.segment, at.bus, at.device, at.function);
}

// The NIC's service: its device name without the trailing digits, in lower case ("ORVKX0300" ->
// "orvkx").
std::string MiniportServiceName(const std::string& name) {
  std::string s = name;
  while (!s.empty() && std::isdigit(static_cast<unsigned char>(s.back()))) s.pop_back();
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s.empty() ? "netmp" : s;
}

// Connections are named in location order: "Ethernet", "Ethernet 2", ...
std::string ConnectionName(Machine& machine, const PciLocation& at) {
  PciBus& pci = machine.Get<PciBus>();
  unsigned number = 0;
  for (const PciLocation& other : pci.Functions()) {
    if (pci.Find(other) && MiniportAt(machine, other)) ++number;
    if (other == at) break;
  }
  return number <= 1 ? "Ethernet" : "Ethernet " + std::to_string(number);
}

void BindMiniport(Machine& machine, const PciFunctionInfo& f, PnpDevice* d) {
  const MiniportDescription& md = MiniportAt(machine, d->location)->Description();
  d->instance_id = md.instance_id.empty() ? "PCI\\" + d->device_id + "\\" +
                                                PciInstancePart(machine.Get<PciBus>(), d->location)
                                          : md.instance_id;
  d->class_guid = kNetClassGuid;
  d->class_name = "Net";
  d->driver = md.driver_key;  // empty: the next free key of the class
  d->service = MiniportServiceName(md.device_name);
  d->manufacturer = f.vendor_id == 0x8086 ? "Orvik" : "(Standard network adapters)";
  d->device_desc = md.driver_desc.empty() ? md.friendly_name : md.driver_desc;
  d->friendly_name = md.friendly_name;
  std::string link = md.InterfacePath();
  if (link.empty()) link = d->InterfaceSymbolicLink(kLanInterfaceClassGuid, md.guid);
  d->interfaces = {PnpInterface{kLanInterfaceClassGuid, md.guid, link}};
  d->driver_settings[kNetCfgInstanceIdSetting] = md.guid;
  d->driver_settings[kConnectionNameSetting] = ConnectionName(machine, d->location);
  // The miniport's own values (NetCfgInstanceId, DriverDesc, DriverVersion and the advanced
  // properties) go first into its driver key.
  d->driver_values = md.DriverKeyValues();
}

std::string Setting(const PnpDevice& d, const char* name) {
  auto it = d.driver_settings.find(name);
  return it == d.driver_settings.end() ? "" : it->second;
}

void AddMiniportImage(const PnpDevice& d, unsigned driver_package, RegistryBatch* b) {
  const std::string key = std::string(kPnpClassKey) + "\\" + d.driver;
  const std::string guid = Setting(d, kNetCfgInstanceIdSetting);
  std::string matching =
      winplat::ToLowerAscii(d.hardware_ids.size() > 1 ? d.hardware_ids[1] : d.hardware_ids[0]);
  // The miniport's own values first, then what the network class installer adds.
  std::set<std::string> written;
  for (const auto& [name, value] : d.driver_values) {
    b->SetString(key, name, value);
    written.insert(winplat::ToLowerAscii(name));
  }
  auto put = [&](const std::string& name, const std::string& value) {
    if (!written.count(winplat::ToLowerAscii(name))) b->SetString(key, name, value);
  };
  put("NetCfgInstanceId", guid);
  put("DriverDesc", d.device_desc);
  b->SetString(key, "ProviderName", d.manufacturer);
  b->SetString(key, "DriverDate", "6-15-2015");
  b->SetString(key, "InfPath", "oem" + std::to_string(driver_package) + ".inf");
  b->SetString(key, "InfSection", d.service + ".ndi");
  b->SetString(key, "MatchingDeviceId", matching);
  b->SetString(key, "ComponentId", matching);
  b->SetString(key, "DeviceInstanceID", d.instance_id);
  b->SetString(key, "BusType", "5");
  b->SetDword(key, "Characteristics", 0x84);  // physical adapter with a bus
  b->SetDword(key, "*IfType", 6);             // Ethernet
  b->SetDword(key, "*MediaType", 0);          // 802.3
  b->SetDword(key, "*PhysicalMediaType", 14);
  b->SetMultiString(key + "\\Linkage", "Export", {"\\Device\\" + guid});
  b->SetMultiString(key + "\\Linkage", "RootDevice", {guid});
  b->SetMultiString(key + "\\Linkage", "UpperBind", {"Tcpip"});

  // The LAN interface and the network connection.
  for (const PnpInterface& lan : d.interfaces) {
    const std::string interface_key = std::string(kPnpDeviceClassesKey) + "\\" + lan.class_guid +
                                      "\\" + d.InterfaceKeyName(lan);
    b->SetString(interface_key, "DeviceInstance", d.instance_id);
    const std::string reference = interface_key + "\\#" + lan.reference;
    b->SetString(reference, "SymbolicLink", lan.symbolic_link);
    if (d.Runs()) {
      b->SetDword(reference + "\\Control", "Linked", 1);
      b->SetDword(interface_key + "\\Control", "ReferenceCount", 1);
    }
  }
  const std::string connection = std::string(kPnpNetworkKey) + "\\" + kNetworkClassKeyName + "\\" +
                                 guid + "\\Connection";
  b->SetString(connection, "Name", Setting(d, kConnectionNameSetting));
  b->SetString(connection, "PnpInstanceID", d.instance_id);
  b->SetDword(connection, "MediaSubType", 1);
  b->SetDword(connection, "ShowIcon", 0);
}

const bool kMiniportDriverRegistered = RegisterPnpFunctionDriver({
    .name = "miniport",
    .ids = {},  // the functions the machine's [miniport ...] sections name
    .serves = [](Machine& machine,
                 const PnpDevice& d) { return MiniportAt(machine, d.location) != nullptr; },
    .reserved_driver_keys =
        [](Machine& machine) {
          // Driver keys of the miniports' own, taken as keys of the network class.
          std::vector<std::string> keys;
          for (const auto& m : machine.Get<MiniportSet>().All()) {
            const std::string& key = m->Description().driver_key;
            size_t slash = key.rfind('\\');
            if (slash != std::string::npos) keys.push_back(kNetClassGuid + key.substr(slash));
          }
          return keys;
        },
    .bind = BindMiniport,
    .setting_keys = {kConnectionNameSetting},
    .setting = [](const IniSection&, const std::string&, const std::string& value,
                  PnpDevice* d) { d->driver_settings[kConnectionNameSetting] = value; },
    .present =
        [](Machine& machine, const PnpDevice& d) {
          Miniport* m = MiniportAt(machine, d.location);
          return m && !m->Gone();
        },
    .add_class_image =
        [](RegistryBatch* b) {
          b->CreateKey(std::string(kPnpDeviceClassesKey) + "\\" + kLanInterfaceClassGuid);
          const std::string network = std::string(kPnpNetworkKey) + "\\" + kNetworkClassKeyName;
          b->SetString(network, "", "Network Adapters");
          b->SetString(network, "Class", "Net");
        },
    .add_image = AddMiniportImage,
});

}  // namespace

// Gives a miniport description the PCI ids of the function it drives (see MiniportSet).
void CompleteMiniportIdentity(Machine& machine, MiniportDescription* d) {
  if (d->bus > 0xFF || d->device > 31 || d->function > 7) return;
  PciLocation at{d->segment, static_cast<uint8_t>(d->bus), static_cast<uint8_t>(d->device),
                 static_cast<uint8_t>(d->function)};
  PciBus& pci = machine.Get<PciBus>();
  auto f = pci.Find(at);
  if (!f) return;
  // Keep the description's instance part ("PCI\<ids>\<part>"), else make one.
  std::string part;
  size_t last = d->instance_id.rfind('\\');
  if (last != std::string::npos && d->instance_id.find('\\') != last)
    part = d->instance_id.substr(last + 1);
  if (part.empty()) part = PciInstancePart(pci, at);
  d->instance_id = "PCI\\" + PciDeviceIdText(*f) + "\\" + part;
}

}  // namespace sim
