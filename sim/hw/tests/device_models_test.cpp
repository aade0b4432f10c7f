// Device models plug in by name: the PCI description checks a model's keys through its
// registration, and a machine builds and attaches the devices of the models it names.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sim/hw/device_models.h"
#include "sim/hw/pci_bus.h"
#include "sim/testing/machine_folder.h"

namespace {

// A model of this test: it keeps the functions it was built from and counts its attachments.
class CounterDevices : public sim::ModelDevices {
 public:
  explicit CounterDevices(std::vector<sim::pci::FunctionDescription> functions) : functions(std::move(functions)) {}
  bool Attach() override {
    ++attachments;
    return true;
  }
  std::vector<sim::pci::FunctionDescription> functions;
  int attachments = 0;
};

const bool kCounterModel = sim::RegisterDeviceModel({
    .name = "test-counter",
    .keys = {"counter_start"},
    .check =
        [](const sim::pci::FunctionDescription& f) {
          if (!f.bars[0].present) sim::pci::Fail(f.section, "model", "the counter needs bar0");
          sim::pci::SectionReader(f.model_keys, f.section).Number("counter_start", 99);
        },
    .factory = [](sim::Machine&, const std::vector<sim::pci::FunctionDescription>& functions)
        -> std::unique_ptr<sim::ModelDevices> { return std::make_unique<CounterDevices>(functions); },
});
const bool kOtherModel = sim::RegisterDeviceModel({.name = "test-other", .keys = {"other_key"}});

const std::string kHost = "[pci 00:00.0]\nvendor = 0x8086\ndevice = 0x0E00\nclass = 0x060000\n";
const std::string kFunction = "[pci 00:04.0]\nvendor = 0x8086\ndevice = 0x1521\nclass = 0x020000\n";

std::string Validate(const std::string& text) {
  std::string error;
  sim::Ini ini = sim::Ini::Parse(text, &error);
  EXPECT_EQ(error, "") << text;
  if (sim::ValidatePciDescription(ini, &error)) return "";
  return error.empty() ? "(no message)" : error;
}

TEST(DeviceModelKeys, AreCheckedThroughTheModelsRegistration) {
  ASSERT_TRUE(kCounterModel && kOtherModel);
  const std::string counter = kHost + kFunction + "bar0 = mem32 64K registers\nmodel = Test-Counter\n";
  EXPECT_EQ(Validate(counter + "counter_start = 7\n"), "") << "the model's name ignores letter case";

  const std::string unknown = Validate(kHost + kFunction + "model = test-nothing\n");
  EXPECT_EQ(unknown.rfind("[pci 00:04.0] model: unknown device model 'test-nothing' (known: ", 0), 0u) << unknown;
  EXPECT_NE(unknown.find("test-counter"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("test-other"), std::string::npos) << unknown;

  struct Case {
    std::string text, message;
  } cases[] = {
      {kHost + kFunction + "counter_start = 1\n", "[pci 00:04.0] counter_start: needs 'model' (a device model behind bar0)"},
      {counter + "other_key = 1\n", "[pci 00:04.0] other_key: is not a key of the test-counter model"},
      {counter + "counter_start = 100\n", "[pci 00:04.0] counter_start: 100 is out of range (at most 99)"},
      {kHost + kFunction + "model = test-counter\n", "[pci 00:04.0] model: the counter needs bar0"},
      {kHost + kFunction + "colour = red\n", "[pci 00:04.0] colour: unknown key"},
  };
  for (const auto& c : cases) EXPECT_EQ(Validate(c.text), c.message) << c.text;
}

TEST(DeviceModelRegistry, ANameIsRegisteredOnce) {
  EXPECT_THROW(sim::RegisterDeviceModel({.name = "test-counter"}), std::logic_error);
  EXPECT_NE(sim::FindDeviceModel("test-counter"), nullptr);
  EXPECT_EQ(sim::FindDeviceModel("test-nothing"), nullptr);
  EXPECT_TRUE(sim::IsDeviceModelKey("counter_start"));
  EXPECT_FALSE(sim::IsDeviceModelKey("vendor"));
}

TEST(DeviceModels, AMachineBuildsTheNamedModelsFromTheirFunctionsAndAttachesThem) {
  simtest::MachineFolder folder;
  sim::Machine& machine = folder.Open(
      "devmodels", "[clock]\nmode = virtual\n" + kHost +
                       "[pci 00:05.1]\nvendor = 0x8086\ndevice = 0x1521\nclass = 0x020000\n"
                       "bar0 = mem32 64K registers\nmodel = test-counter\n"
                       "[pci 00:05.0]\nvendor = 0x8086\ndevice = 0x1521\nclass = 0x020000\n"
                       "bar0 = mem32 64K registers\nmodel = test-counter\ncounter_start = 5\n" +
                       kFunction);
  EXPECT_TRUE(sim::AttachDeviceModels(machine));
  auto& models = machine.Get<sim::DeviceModels>();
  EXPECT_EQ(models.Find("test-other"), nullptr) << "a model no function names has no devices";
  auto* counter = models.Find<CounterDevices>("test-counter");
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(counter->attachments, 1);
  ASSERT_EQ(counter->functions.size(), 2u);
  EXPECT_EQ(counter->functions[0].location, (sim::PciLocation{0, 0, 5, 0})) << "in location order";
  EXPECT_EQ(counter->functions[1].location, (sim::PciLocation{0, 0, 5, 1}));
  ASSERT_EQ(counter->functions[0].model_keys.entries.size(), 1u) << "the model's own keys";
  EXPECT_EQ(counter->functions[0].model_keys.Get("counter_start"), "5");
  EXPECT_TRUE(counter->functions[1].model_keys.entries.empty());
  EXPECT_TRUE(sim::AttachDeviceModels(machine));
  EXPECT_EQ(counter->attachments, 2) << "every attachment asks the models again";
}

}  // namespace
