// The Plug and Play image: device instance keys, resource lists and the resource map, driver keys,
// LAN interfaces and connections, as the hardware-access library and the thermal service read them.
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim/hw/pci_bus.h"
#include "sim/hw/pnp.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"
#include "sim/standins/miniport.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/pci_machine.h"

namespace {

using sim::cm::CmPartialResourceDescriptor;
using sim::cm::FullResourceDescriptor;

// A machine folder of the test's own (opened by Open): from description text, or a copy of the
// default server.
class MachineDir : public simtest::MachineFolder {
 public:
  MachineDir(const std::string& tag, const simtest::MachineDescription& description,
             bool from_default = false) {
    if (from_default)
      CreateFromDefault("pnptest-" + tag);
    else
      Create("pnptest-" + tag, description.Text());
  }
};

std::string EnumKey(const std::string& instance_id) {
  return std::string(sim::kPnpEnumKey) + "\\" + instance_id;
}

std::vector<CmPartialResourceDescriptor> Decode(const std::vector<uint8_t>& data) {
  std::vector<FullResourceDescriptor> lists;
  std::string error;
  EXPECT_TRUE(sim::cm::DecodeResourceList(data, &lists, &error)) << error;
  EXPECT_EQ(lists.size(), 1u);
  return lists.empty() ? std::vector<CmPartialResourceDescriptor>{} : lists[0].partial;
}

std::vector<uint8_t> ValueData(sim::RegistryStore& reg, const std::string& key,
                               const std::string& name, uint32_t type) {
  auto v = reg.GetValue(key, name);
  if (!v) {
    ADD_FAILURE() << key << " has no value " << name;
    return {};
  }
  EXPECT_EQ(v->type, type) << key << " " << name;
  return v->data;
}

// Reads a string value as the library does: ANSI, through a key opened below HKEY_LOCAL_MACHINE.
std::string ReadAnsi(const std::string& key, const char* value) {
  HKEY h = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
    return "<no key " + key + ">";
  char buffer[256] = {};
  DWORD size = sizeof buffer, type = 0;
  LONG rc = RegQueryValueExA(h, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(h);
  return rc == ERROR_SUCCESS ? std::string(buffer) : "<no value " + std::string(value) + ">";
}

// --- The default server ---------------------------------------------------------------------

class DefaultServerImage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new MachineDir("default", {}, true);
    dir_->Open();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  sim::Machine& machine() { return sim::Machine::Current(); }
  sim::RegistryStore& reg() { return machine().Get<sim::RegistryStore>(); }
  sim::PnpManager& pnp() { return machine().Get<sim::PnpManager>(); }
  sim::PciBus& pci() { return machine().Get<sim::PciBus>(); }
  static MachineDir* dir_;
};
MachineDir* DefaultServerImage::dir_ = nullptr;

TEST_F(DefaultServerImage, EveryNicFunctionHasItsInstanceKeyFromThePciModel) {
  const auto& miniports = machine().Get<sim::MiniportSet>().All();
  ASSERT_EQ(miniports.size(), 7u);
  for (const auto& m : miniports) {
    const auto& md = m->Description();
    SCOPED_TRACE(md.Location());
    sim::PciLocation at{md.segment, static_cast<uint8_t>(md.bus), static_cast<uint8_t>(md.device),
                        static_cast<uint8_t>(md.function)};
    auto f = pci().Find(at);
    ASSERT_TRUE(f);
    const sim::PnpDevice* d = pnp().Find(at);
    ASSERT_NE(d, nullptr);
    char ids[64];
    std::snprintf(ids, sizeof ids, "PCI\\VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X", f->vendor_id,
                  f->device_id, f->subsystem_id, f->subsystem_vendor_id, f->revision);
    EXPECT_EQ(md.instance_id.rfind(std::string(ids) + "\\", 0), 0u) << md.instance_id;
    EXPECT_EQ(d->instance_id, md.instance_id);
    EXPECT_EQ(pnp().Find(md.instance_id), d);

    const std::string key = EnumKey(md.instance_id);
    EXPECT_EQ(reg().GetString(key, "ClassGUID"), sim::kNetClassGuid);
    EXPECT_EQ(reg().GetString(key, "Class"), "Net");
    EXPECT_EQ(reg().GetString(key, "Driver"), md.driver_key);
    EXPECT_EQ(reg().GetString(key, "FriendlyName"), md.friendly_name);
    EXPECT_EQ(reg().GetString(key, "DeviceDesc"), md.driver_desc);
    EXPECT_EQ(reg().GetDword(key, "Address"), md.Address());
    char location[64];
    std::snprintf(location, sizeof location, "PCI bus %u, device %u, function %u", md.bus,
                  md.device, md.function);
    EXPECT_EQ(reg().GetString(key, "LocationInformation"), location);
    auto hardware =
        sim::RegDataToMultiString(ValueData(reg(), key, "HardwareID", sim::kRegMultiSz));
    ASSERT_FALSE(hardware.empty());
    EXPECT_EQ(hardware[0], ids);
    // The library takes the class from the first "CC_" of the compatible ids.
    std::string compatible;
    for (const auto& id :
         sim::RegDataToMultiString(ValueData(reg(), key, "CompatibleIDs", sim::kRegMultiSz)))
      compatible += id + ";";
    size_t cc = compatible.find("CC_");
    ASSERT_NE(cc, std::string::npos);
    char expected_class[8];
    std::snprintf(expected_class, sizeof expected_class, "%02X%02X", f->class_code >> 16,
                  (f->class_code >> 8) & 0xFF);
    EXPECT_EQ(compatible.substr(cc + 3, 4), expected_class);
    EXPECT_TRUE(reg().GetString(key, "Service").has_value());
  }
  // The other maker's card carries its own PCI ids.
  EXPECT_EQ(
      machine().Get<sim::MiniportSet>().Find(0, 5, 0, 0)->Description().instance_id.substr(0, 38),
      "PCI\\VEN_1678&DEV_4000&SUBSYS_00C38086&");
}

// AllocConfig, BootConfig and the resource map hold exactly the BARs and the interrupt line.
TEST_F(DefaultServerImage, ResourceListsMatchTheBars) {
  for (const sim::PnpDevice& d : pnp().Devices()) {
    auto f = pci().Find(d.location);
    ASSERT_TRUE(f);
    if (f->is_bridge || !d.function_driver) continue;
    SCOPED_TRACE(d.instance_id);
    const std::string key = EnumKey(d.instance_id);
    auto alloc = ValueData(reg(), key + "\\Control", "AllocConfig", sim::kRegResourceList);
    EXPECT_EQ(ValueData(reg(), key + "\\LogConf", "BootConfig", sim::kRegResourceList), alloc);
    std::vector<FullResourceDescriptor> lists;
    ASSERT_TRUE(sim::cm::DecodeResourceList(alloc, &lists));
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].interface_type, 5u);
    EXPECT_EQ(lists[0].bus_number, d.location.bus);
    const auto& partial = lists[0].partial;

    size_t i = 0;
    for (const sim::PciBar& bar : f->bars) {
      if (bar.index > 5) continue;
      ASSERT_LT(i, partial.size());
      EXPECT_EQ(partial[i].type, bar.kind == sim::PciBarKind::kIo ? sim::cm::kResourceTypePort
                                                                  : sim::cm::kResourceTypeMemory);
      EXPECT_EQ(uint64_t{partial[i].u.generic.start}, bar.address) << "BAR " << bar.index;
      EXPECT_EQ(partial[i].u.generic.length, bar.size) << "BAR " << bar.index;
      EXPECT_NE(bar.address, 0u);
      ++i;
    }
    ASSERT_EQ(partial.size(), i + 1) << "the BARs and one interrupt";
    EXPECT_EQ(partial[i].type, sim::cm::kResourceTypeInterrupt);
    EXPECT_EQ(partial[i].u.interrupt.vector, f->interrupt_line);
    EXPECT_EQ(partial[i].u.interrupt.level, f->interrupt_line);

    // The resource map: the raw list again, and a translated one that differs in the interrupt
    // only.
    auto raw =
        ValueData(reg(), sim::kPnpResourceMapKey, d.pdo_name + ".Raw", sim::kRegResourceList);
    EXPECT_EQ(raw, alloc);
    auto translated = Decode(ValueData(reg(), sim::kPnpResourceMapKey, d.pdo_name + ".Translated",
                                       sim::kRegResourceList));
    ASSERT_EQ(translated.size(), partial.size());
    for (size_t j = 0; j + 1 < partial.size(); ++j)
      EXPECT_EQ(std::memcmp(&translated[j], &partial[j], sizeof partial[j]), 0);
    EXPECT_NE(translated.back().u.interrupt.vector, partial.back().u.interrupt.vector);
    EXPECT_EQ(translated.back().u.interrupt.level, translated.back().u.interrupt.vector >> 4);
    EXPECT_EQ(uint64_t{translated.back().u.interrupt.affinity}, 0xFu)
        << "the machine's four processors";
  }
  // Every resource map value is one of a pair named after a device object.
  int raw = 0, translated = 0;
  for (const auto& v : reg().Values(sim::kPnpResourceMapKey)) {
    EXPECT_EQ(v.name.rfind("\\Device\\NTPNP_PCI", 0), 0u) << v.name;
    EXPECT_EQ(v.type, sim::kRegResourceList);
    raw += v.name.size() > 4 && v.name.substr(v.name.size() - 4) == ".Raw";
    translated += v.name.size() > 11 && v.name.substr(v.name.size() - 11) == ".Translated";
  }
  EXPECT_EQ(raw, translated);
  EXPECT_GE(raw, 7);
}

// The driver key, the LAN interface and the connection, read along the library's own paths.
TEST_F(DefaultServerImage, DriverKeyInterfaceAndConnectionAlongTheLibrarysPaths) {
  std::vector<std::string> names;
  for (const auto& m : machine().Get<sim::MiniportSet>().All()) {
    const auto& md = m->Description();
    SCOPED_TRACE(md.Location());
    std::string instance = md.instance_id.substr(4);  // without "PCI\"
    const std::string enum_key = "System\\CurrentControlSet\\Enum\\PCI\\" + instance;
    std::string driver = ReadAnsi(enum_key, "Driver");
    EXPECT_EQ(driver, md.driver_key);
    const std::string class_key = "System\\CurrentControlSet\\Control\\Class\\" + driver;
    std::string guid = ReadAnsi(class_key, "NetCfgInstanceId");
    EXPECT_EQ(guid, md.guid);
    for (const auto& [name, value] : md.DriverKeyValues())
      EXPECT_EQ(ReadAnsi(class_key, name.c_str()), value) << name;

    std::string changed = instance;
    changed[changed.find('\\')] = '#';
    char path[1024];
    std::snprintf(path, sizeof path,
                  "System\\CurrentControlSet\\Control\\DeviceClasses\\%s\\##?#PCI#%s#%s\\#%s",
                  "{ad498944-762f-11d0-8dcb-00c04fc3358c}", changed.c_str(),
                  "{ad498944-762f-11d0-8dcb-00c04fc3358c}", guid.c_str());
    EXPECT_EQ(ReadAnsi(path, "SymbolicLink"), md.InterfacePath());
    std::snprintf(path, sizeof path,
                  "System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-"
                  "08002BE10318}\\%s\\Connection\\",
                  guid.c_str());
    names.push_back(ReadAnsi(path, "Name"));
    EXPECT_EQ(ReadAnsi(path, "PnpInstanceID"), md.instance_id);
  }
  EXPECT_EQ(names[0], "Ethernet");
  EXPECT_EQ(names[1], "Ethernet 2");
  EXPECT_EQ(names.back(), "Ethernet 7");
}

TEST_F(DefaultServerImage, OtherFunctionsHaveTheirClassesAndNoInterface) {
  const sim::PnpDevice* host = pnp().Find(sim::PciLocation{0, 0, 0, 0});
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->class_guid, sim::kSystemClassGuid);
  EXPECT_EQ(host->function_driver, nullptr);
  EXPECT_TRUE(host->interfaces.empty());
  EXPECT_FALSE(reg().GetString(EnumKey(host->instance_id), "FriendlyName"));
  EXPECT_EQ(reg().GetString(EnumKey(host->instance_id), "DeviceDesc"), "Host bridge");
  EXPECT_EQ(host->instance_id.substr(host->instance_id.rfind('\\') + 1, 2), "3&")
      << "a function of the root bus";

  const sim::PnpDevice* port = pnp().Find(sim::PciLocation{0, 0, 2, 0});
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->service, "pci");
  const sim::PnpDevice* nic = pnp().Find(sim::PciLocation{0, 3, 0, 0});
  ASSERT_NE(nic, nullptr);
  EXPECT_EQ(nic->ui_number, 1u) << "the slot of the port above";
  EXPECT_EQ(reg().GetDword(EnumKey(nic->instance_id), "UINumber"), 1u);

  // Exactly the seven NICs expose the LAN interface.
  EXPECT_EQ(
      reg()
          .SubkeyNames(std::string(sim::kPnpDeviceClassesKey) + "\\" + sim::kLanInterfaceClassGuid)
          .size(),
      7u);
  EXPECT_EQ(reg().SubkeyNames(std::string(sim::kPnpEnumKey) + "\\PCI").size(), 10u)
      << "one per distinct device id (the management controller's and the video chip's included)";
}

// --- Description switches -------------------------------------------------------------------

// The host bridge and two onboard NICs, the first driven by a miniport whose instance id has
// wrong PCI ids, the second by one that gives none.
simtest::MachineDescription SmallMachine() {
  simtest::MachineDescription d;
  simtest::pci::HostBridge(d);
  d.Pci("00:19.0")
      .Name("Onboard LAN")
      .Vendor(0x8086)
      .Device(0x1502)
      .Subsystem(0x8086, 0x0001)
      .Revision(0x04)
      .Class(0x020000)
      .Interrupt(1, 0x14)
      .Bar(0, "mem32 128K registers")
      .Bar(1, "mem32 4K")
      .Bar(2, "io 32 io");
  d.Pci("00:1a.0")
      .Name("Second LAN")
      .Vendor(0x8086)
      .Device(0x1502)
      .Class(0x020000)
      .Interrupt(1, 0x15)
      .Bar(0, "mem32 128K registers");
  d.Miniport("0000:00:19.0")
      .DeviceName("ORVKL1900")
      .Guid("{11111111-2222-3333-4444-000000001900}")
      .InstanceId("PCI\\VEN_8086&DEV_9999&SUBSYS_00000000&REV_00\\3&11583659&0&C8")
      .Set("driver key", "{4d36e972-e325-11ce-bfc1-08002be10318}\\0003")
      .Set("driver desc", "Onboard Adapter");
  d.Miniport("0000:00:1a.0").DeviceName("ORVKL1A00").Guid("{11111111-2222-3333-4444-000000001A00}");
  return d;
}

using SectionLines = std::vector<std::pair<std::string, std::string>>;

// The small machine with these lines in the section `name`.
simtest::MachineDescription SmallMachineWith(const std::string& name, const SectionLines& lines) {
  simtest::MachineDescription d = SmallMachine();
  auto& section = d.Section(name);
  for (const auto& [key, value] : lines) section.Set(key, value);
  return d;
}

TEST(PnpImageSwitches, MiniportInstanceIdsTakeThePciIds) {
  MachineDir dir("ids", SmallMachine());
  sim::Machine& machine = dir.Open();
  auto& set = machine.Get<sim::MiniportSet>();
  EXPECT_EQ(set.Find(0, 0, 0x19, 0)->Description().instance_id,
            "PCI\\VEN_8086&DEV_1502&SUBSYS_00018086&REV_04\\3&11583659&0&C8")
      << "wrong ids replaced, the instance part kept";
  std::string generated = set.Find(0, 0, 0x1a, 0)->Description().instance_id;
  EXPECT_EQ(generated.rfind("PCI\\VEN_8086&DEV_1502&SUBSYS_00000000&REV_00\\3&", 0), 0u)
      << generated;
  EXPECT_EQ(generated.substr(generated.size() - 3), "&D0") << "device 0x1a function 0";
  EXPECT_EQ(set.FindByPath(set.Find(0, 0, 0x1a, 0)->InterfacePath()), set.Find(0, 0, 0x1a, 0));
  // The second miniport had no driver key: it gets the first free one.
  const sim::PnpDevice* second =
      machine.Get<sim::PnpManager>().Find(sim::PciLocation{0, 0, 0x1a, 0});
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->driver, std::string(sim::kNetClassGuid) + "\\0000");
  EXPECT_EQ(second->device_desc, "") << "the miniport gives no description";
}

struct SwitchCase {
  const char* name;
  SectionLines switches;
  bool alloc, boot, map_raw, map_translated;
  uint32_t padding;
  bool truncated_alloc, truncated_map;
};

TEST(PnpImageSwitches, ResourceListSwitches) {
  const SwitchCase cases[] = {
      {"defaults", {}, true, true, true, true, 0, false, false},
      {"no driver started", {{"alloc config", "no"}}, false, true, false, false, 0, false, false},
      {"nothing readable",
       {{"alloc config", "no"}, {"boot config", "no"}},
       false,
       false,
       false,
       false,
       0,
       false,
       false},
      {"truncated alloc", {{"alloc config", "truncated"}}, true, true, true, true, 0, true, false},
      {"long lists", {{"resource padding", "60"}}, true, true, true, true, 60, false, false},
      {"translated only",
       {{"resource map", "translated"}},
       true,
       true,
       false,
       true,
       0,
       false,
       false},
      {"raw only", {{"resource map", "raw"}}, true, true, true, false, 0, false, false},
      {"malformed map", {{"resource map", "truncated"}}, true, true, true, true, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MachineDir dir("switch", SmallMachineWith("pnp 00:19.0", c.switches));
    sim::Machine& machine = dir.Open();
    auto& reg = machine.Get<sim::RegistryStore>();
    const sim::PnpDevice* d = machine.Get<sim::PnpManager>().Find(sim::PciLocation{0, 0, 0x19, 0});
    ASSERT_NE(d, nullptr);
    const std::string key = EnumKey(d->instance_id);
    auto alloc = reg.GetValue(key + "\\Control", "AllocConfig");
    auto boot = reg.GetValue(key + "\\LogConf", "BootConfig");
    auto raw = reg.GetValue(sim::kPnpResourceMapKey, d->pdo_name + ".Raw");
    auto translated = reg.GetValue(sim::kPnpResourceMapKey, d->pdo_name + ".Translated");
    EXPECT_EQ(alloc.has_value(), c.alloc);
    EXPECT_EQ(boot.has_value(), c.boot);
    EXPECT_EQ(raw.has_value(), c.map_raw);
    EXPECT_EQ(translated.has_value(), c.map_translated);
    size_t resources = 4 + c.padding;  // three BARs and the interrupt
    size_t size = 4 + 16 + 20 * resources;
    if (alloc) {
      EXPECT_EQ(alloc->data.size(), size);
      std::string error;
      EXPECT_EQ(sim::cm::DecodeResourceList(alloc->data, nullptr, &error), !c.truncated_alloc);
      if (c.truncated_alloc) {
        EXPECT_NE(error.find("more than its bytes hold"), std::string::npos) << error;
      }
      if (c.padding) {
        EXPECT_GT(alloc->data.size(), 1024u) << "longer than the library's first buffer";
      }
    }
    if (boot) {
      EXPECT_TRUE(sim::cm::DecodeResourceList(boot->data, nullptr))
          << "only the switched list is malformed";
    }
    if (raw) {
      EXPECT_EQ(sim::cm::DecodeResourceList(raw->data, nullptr), !c.truncated_map);
    }
    if (translated) {
      EXPECT_EQ(sim::cm::DecodeResourceList(translated->data, nullptr), !c.truncated_map);
    }
  }
}

TEST(PnpImageSwitches, TranslationNoneMakesTranslatedEqualRaw) {
  MachineDir dir("raw", SmallMachineWith("pnp", {{"translation", "none"}}));
  sim::Machine& machine = dir.Open();
  auto& reg = machine.Get<sim::RegistryStore>();
  int pairs = 0;
  for (const auto& d : machine.Get<sim::PnpManager>().Devices()) {
    auto raw = reg.GetValue(sim::kPnpResourceMapKey, d.pdo_name + ".Raw");
    auto translated = reg.GetValue(sim::kPnpResourceMapKey, d.pdo_name + ".Translated");
    ASSERT_EQ(raw.has_value(), translated.has_value());
    if (!raw) continue;
    EXPECT_EQ(raw->data, translated->data);
    ++pairs;
  }
  EXPECT_EQ(pairs, 2) << "the two NICs; the host bridge has no resources";
}

TEST(PnpImageSwitches, TranslatedOnlyMachine) {
  simtest::MachineDescription d = SmallMachineWith("pnp", {{"resource map", "translated"}});
  d.Section("pnp 00:1a.0").Set("resource map", "both");
  MachineDir dir("translated", d);
  sim::Machine& machine = dir.Open();
  std::vector<std::string> names;
  for (const auto& v : machine.Get<sim::RegistryStore>().Values(sim::kPnpResourceMapKey))
    names.push_back(v.name);
  auto& pnp = machine.Get<sim::PnpManager>();
  const std::string first = pnp.Find(sim::PciLocation{0, 0, 0x19, 0})->pdo_name;
  const std::string second = pnp.Find(sim::PciLocation{0, 0, 0x1a, 0})->pdo_name;
  std::vector<std::string> expected = {first + ".Translated", second + ".Raw",
                                       second + ".Translated"};
  EXPECT_EQ(names, expected) << "the device's own switch wins";
}

TEST(PnpImageSwitches, BadSwitchesStopTheMachineWithTheirSection) {
  const struct {
    const char* section;
    SectionLines lines;
    const char* message;
  } cases[] = {
      {"pnp 00:19.0", {{"alloc config", "maybe"}}, "[pnp 00:19.0] \"alloc config\""},
      {"pnp 00:19.0", {{"resource padding", "lots"}}, "\"resource padding\""},
      {"pnp 00:19.0", {{"colour", "blue"}}, "unknown key \"colour\""},
      {"pnp 07:00.0", {{"alloc config", "no"}}, "no such PCI function"},
      {"pnp", {{"translation", "sometimes"}}, "\"translation\""},
      {"pnp", {{"resource map", "half"}}, "[pnp] \"resource map\""},
      {"pnp 00:00.0", {{"connection name", "LAN"}}, "no miniport"},
  };
  for (const auto& [section, lines, message] : cases) {
    SCOPED_TRACE(section);
    MachineDir dir("bad", SmallMachineWith(section, lines));
    try {
      dir.Open();
      ADD_FAILURE() << "the machine opened";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(PnpImageSwitches, ServiceAndConnectionNameOverrides) {
  MachineDir dir("names", SmallMachineWith("pnp 00:1a.0", {{"service", "lanx"},
                                                           {"connection name", "Backup LAN"}}));
  sim::Machine& machine = dir.Open();
  auto& reg = machine.Get<sim::RegistryStore>();
  auto& pnp = machine.Get<sim::PnpManager>();
  const sim::PnpDevice* first = pnp.Find(sim::PciLocation{0, 0, 0x19, 0});
  const sim::PnpDevice* second = pnp.Find(sim::PciLocation{0, 0, 0x1a, 0});
  EXPECT_EQ(reg.GetString(EnumKey(first->instance_id), "Service"), "orvkl");
  EXPECT_EQ(reg.GetString(EnumKey(second->instance_id), "Service"), "lanx");
  EXPECT_EQ(reg.GetString(EnumKey(second->instance_id) + "\\Control", "ActiveService"), "lanx");
  EXPECT_EQ(reg.GetString(std::string(sim::kPnpNetworkKey) +
                              "\\{4D36E972-E325-11CE-BFC1-08002BE10318}\\" +
                              second->driver_settings.at("NetCfgInstanceId") + "\\Connection",
                          "Name"),
            "Backup LAN");
}

// --- Presence -------------------------------------------------------------------------------

TEST(PnpPresence, FollowsTheSlotAndTheMiniport) {
  simtest::MachineDescription d;
  d.VirtualClock().PciSpace().Set("slot_power_delay_ms", 0);
  simtest::pci::HostBridge(d);
  simtest::pci::SlotRootPort(d);
  simtest::pci::Nic(d).Bar(0, "mem64 512K registers");
  d.Miniport("0000:01:00.0").DeviceName("ORVKX0100").Guid("{11111111-2222-3333-4444-000000010000}");
  MachineDir dir("presence", d);
  sim::Machine& machine = dir.Open();
  auto& pnp = machine.Get<sim::PnpManager>();
  const sim::PnpDevice* nic = pnp.Find(sim::PciLocation{0, 1, 0, 0});
  ASSERT_NE(nic, nullptr);
  EXPECT_EQ(nic->instance_id.substr(nic->instance_id.rfind('\\') + 1, 2), "4&")
      << "behind one bridge";
  EXPECT_EQ(nic->instance_id.substr(nic->instance_id.size() - 4), "0800")
      << "port 00:01.0, function 01:00.0";
  EXPECT_TRUE(pnp.IsPresent(*nic));
  EXPECT_TRUE(pnp.IsPresent(nic->instance_id));
  EXPECT_FALSE(pnp.IsPresent("PCI\\VEN_1234&DEV_5678\\0"));

  auto& miniport = *machine.Get<sim::MiniportSet>().Find(0, 1, 0, 0);
  miniport.SetGone(true);
  EXPECT_FALSE(pnp.IsPresent(*nic)) << "a removed miniport's device is gone";
  miniport.SetGone(false);
  EXPECT_TRUE(pnp.IsPresent(*nic));

  // Switching the slot off takes the function off the bus.
  sim::PciBus& pci = machine.Get<sim::PciBus>();
  sim::PciLocation port{0, 0, 1, 0};
  uint16_t cap = pci.FindCapability(port, sim::pcicfg::kCapPciExpress);
  ASSERT_NE(cap, 0);
  uint16_t control =
      static_cast<uint16_t>(pci.ReadConfig(port, cap + sim::pcicfg::kPcieSlotControl, 2));
  pci.WriteConfig(port, cap + sim::pcicfg::kPcieSlotControl, 2,
                  control | sim::pcicfg::kSlotCtlPowerControllerOff);
  EXPECT_FALSE(pnp.IsPresent(*nic));
}

// --- Resource list layout -------------------------------------------------------------------

TEST(ResourceList, LayoutOfEachDescriptor) {
  FullResourceDescriptor full;
  full.bus_number = 3;
  full.partial = {sim::cm::MemoryDescriptor(0x1F0000000ull, 0x80000, false),
                  sim::cm::PortDescriptor(0x2000, 32),
                  sim::cm::InterruptDescriptor(0x0B, 0x0B, ~0ull)};
  auto data = sim::cm::EncodeResourceList({full});
  ASSERT_EQ(data.size(), 4u + 16 + 3 * 20);
  auto u32 = [&](size_t at) {
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
  };
  EXPECT_EQ(u32(0), 1u) << "one full descriptor";
  EXPECT_EQ(u32(4), 5u) << "PCIBus";
  EXPECT_EQ(u32(8), 3u) << "bus number";
  EXPECT_EQ(u32(16), 3u) << "partial count";
  // Memory: type 3, start at +4 (64-bit), length at +12.
  EXPECT_EQ(data[20], 3);
  EXPECT_EQ(u32(24), 0xF0000000u);
  EXPECT_EQ(u32(28), 0x1u);
  EXPECT_EQ(u32(32), 0x80000u);
  // Port: type 1.
  EXPECT_EQ(data[40], 1);
  EXPECT_EQ(u32(44), 0x2000u);
  // Interrupt: type 2, level at +4, vector at +8, affinity at +12.
  EXPECT_EQ(data[60], 2);
  EXPECT_EQ(data[61], sim::cm::kShareShared);
  EXPECT_EQ(u32(64), 0x0Bu);
  EXPECT_EQ(u32(68), 0x0Bu);
  EXPECT_EQ(u32(72), 0xFFFFFFFFu);

  std::vector<FullResourceDescriptor> back;
  ASSERT_TRUE(sim::cm::DecodeResourceList(data, &back));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(std::memcmp(back[0].partial.data(), full.partial.data(), 60), 0);
}

TEST(ResourceList, MalformedListsAreRefused) {
  FullResourceDescriptor full;
  full.partial = {sim::cm::PortDescriptor(0x2000, 32)};
  auto good = sim::cm::EncodeResourceList({full, full});
  std::string error;
  ASSERT_TRUE(sim::cm::DecodeResourceList(good, nullptr, &error)) << error;
  EXPECT_FALSE(
      sim::cm::DecodeResourceList(sim::cm::EncodeResourceList({full}, 1), nullptr, &error));
  auto cut = good;
  cut.resize(good.size() - 1);
  EXPECT_FALSE(sim::cm::DecodeResourceList(cut, nullptr, &error))
      << "a partial descriptor cut short";
  auto many = good;
  many[0] = 3;
  EXPECT_FALSE(sim::cm::DecodeResourceList(many, nullptr, &error))
      << "more full descriptors than bytes";
  EXPECT_NE(error.find("past the end"), std::string::npos) << error;
  EXPECT_FALSE(sim::cm::DecodeResourceList({1, 0}, nullptr, &error));
  auto huge = good;
  huge[16] = huge[17] = huge[18] = huge[19] = 0xFF;
  EXPECT_FALSE(sim::cm::DecodeResourceList(huge, nullptr, &error))
      << "a count near 2^32 does not wrap";
}

}  // namespace
