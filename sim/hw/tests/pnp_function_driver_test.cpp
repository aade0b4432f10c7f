// Function drivers registered with Plug and Play: a driver serves the functions whose hardware or
// compatible ids it names, fills their driver part and writes its own image; the others keep
// their inbox drivers; its settings belong to its devices alone.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "sim/hw/pci_bus.h"
#include "sim/hw/pnp.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/pci_machine.h"

namespace {

constexpr const char* kTestDriverServedId = "PCI\\VEN_1D0F&DEV_EC20";
constexpr const char* kTestDriverClass = "{0c6e1b2a-3d4f-4a5b-8c7d-9e0f1a2b3c4d}";

// A driver for one device id, as a management-controller interface driver would register.
const bool kTestDriverRegistered = sim::RegisterPnpFunctionDriver({
    .name = "test channel driver",
    .ids = {kTestDriverServedId},
    .serves = {},
    .reserved_driver_keys = [](sim::Machine&) -> std::vector<std::string> {
      return {std::string(kTestDriverClass) + "\\0000"};
    },
    .bind =
        [](sim::Machine&, const sim::PciFunctionInfo&, sim::PnpDevice* d) {
          d->class_guid = kTestDriverClass;
          d->class_name = "TestChannel";
          d->service = "testchif";
          d->manufacturer = "Test maker";
          d->device_desc = "Test channel interface";
          d->driver_values = {{"DriverDesc", "Test channel interface"}};
        },
    .setting_keys = {"channel number"},
    .setting = [](const sim::IniSection&, const std::string&, const std::string& value,
                  sim::PnpDevice* d) { d->driver_settings["channel number"] = value; },
    .present = {},
    .add_class_image = {},
    .add_image =
        [](const sim::PnpDevice& d, unsigned package, sim::RegistryBatch* b) {
          const std::string key = std::string(sim::kPnpClassKey) + "\\" + d.driver;
          for (const auto& [name, value] : d.driver_values) b->SetString(key, name, value);
          b->SetString(key, "InfPath", "oem" + std::to_string(package) + ".inf");
          auto channel = d.driver_settings.find("channel number");
          if (channel != d.driver_settings.end()) b->SetString(key, "Channel", channel->second);
        },
});

simtest::MachineDescription ChannelMachine() {
  simtest::MachineDescription d;
  simtest::pci::HostBridge(d);
  d.Pci("00:1c.0").Vendor(0x1D0F).Device(0xEC20).Class(0x088000).Bar(0, "mem32 4K");
  d.Pci("00:1d.0").Vendor(0x1D0F).Device(0xEC21).Class(0x088000).Bar(0, "mem32 4K");
  return d;
}

class ChannelMachineDir : public simtest::MachineFolder {
 public:
  explicit ChannelMachineDir(const simtest::MachineDescription& d) {
    Create("pnpdriver", d.Text());
  }
};

TEST(PnpFunctionDriver, BindsTheFunctionsOfItsIdsAndWritesItsImage) {
  ASSERT_TRUE(kTestDriverRegistered);
  simtest::MachineDescription d = ChannelMachine();
  d.Section("pnp 00:1c.0").Set("channel number", "2");
  ChannelMachineDir dir(d);
  sim::Machine& machine = dir.Open();
  auto& pnp = machine.Get<sim::PnpManager>();
  auto& reg = machine.Get<sim::RegistryStore>();

  const sim::PnpDevice* served = pnp.Find(sim::PciLocation{0, 0, 0x1c, 0});
  ASSERT_NE(served, nullptr);
  ASSERT_NE(served->function_driver, nullptr);
  EXPECT_EQ(served->function_driver->name, "test channel driver");
  // Its own driver key number is reserved: the device gets the next one.
  EXPECT_EQ(served->driver, std::string(kTestDriverClass) + "\\0001");
  const std::string instance = std::string(sim::kPnpEnumKey) + "\\" + served->instance_id;
  EXPECT_EQ(served->instance_id.rfind("PCI\\VEN_1D0F&DEV_EC20&", 0), 0u) << served->instance_id;
  EXPECT_EQ(reg.GetString(instance, "Service"), "testchif");
  EXPECT_EQ(reg.GetString(instance, "Mfg"), "Test maker");
  const std::string driver_key = std::string(sim::kPnpClassKey) + "\\" + served->driver;
  EXPECT_EQ(reg.GetString(driver_key, "DriverDesc"), "Test channel interface");
  EXPECT_EQ(reg.GetString(driver_key, "InfPath"), "oem3.inf");
  EXPECT_EQ(reg.GetString(driver_key, "Channel"), "2");
  EXPECT_FALSE(reg.GetString(driver_key, "ProviderName")) << "the inbox driver's values";
  EXPECT_TRUE(pnp.IsPresent(*served));

  // A device id the driver does not name keeps the inbox driver of its class.
  const sim::PnpDevice* other = pnp.Find(sim::PciLocation{0, 0, 0x1d, 0});
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->function_driver, nullptr);
  EXPECT_EQ(other->service, "");
  EXPECT_EQ(reg.GetString(std::string(sim::kPnpClassKey) + "\\" + other->driver, "ProviderName"),
            "Microsoft");
}

TEST(PnpFunctionDriver, ItsSettingOnAnotherDeviceStopsTheMachine) {
  simtest::MachineDescription d = ChannelMachine();
  d.Section("pnp 00:1d.0").Set("channel number", "1");
  ChannelMachineDir dir(d);
  try {
    dir.Open();
    ADD_FAILURE() << "the machine opened";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "[pnp 00:1d.0] \"channel number\": no test channel driver drives this function"),
              std::string::npos)
        << e.what();
  }
}

TEST(PnpFunctionDriver, ANameRegisteredTwiceIsRefused) {
  EXPECT_THROW(sim::RegisterPnpFunctionDriver({.name = "test channel driver"}), std::logic_error);
}

}  // namespace
