// Device models plug in by name: the PCI description checks a model's keys through its
// registration, and a machine builds and attaches the devices of the models it names.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/hw/device_models.h"
#include "sim/hw/pci_bus.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/pci_machine.h"

namespace {

// A model of this test: it keeps the functions it was built from and counts its attachments.
class CounterDevices : public sim::ModelDevices {
 public:
  // The parameter is taken by value and moved into the member. The parameter hides the member of
  // the same name inside the initializer, so the move empties the parameter.
  explicit CounterDevices(std::vector<sim::pci::FunctionDescription> functions)
      : functions(std::move(functions)) {}
  // Reports success on each call, so only the count separates the attachment made when the machine
  // opens from later ones.
  bool Attach() override {
    ++attachments;
    return true;
  }
  std::vector<sim::pci::FunctionDescription> functions;
  int attachments = 0;
};

// Registration runs while the program's statics are initialized, before a test body executes, so
// the tests can name the model without setup.
const bool kCounterModel = sim::RegisterDeviceModel({
    .name = "test-counter",
    .keys = {"counter_start"},
    .check =
        [](const sim::pci::FunctionDescription& f) {
          // This comes before the key check, so a section without bar0 is reported under 'model'
          // whatever its counter_start holds.
          if (!f.bars[0].present) sim::pci::Fail(f.section, "model", "the counter needs bar0");
          // The second argument is the highest value accepted: 99 passes and 100 is reported as
          // out of range. A section that leaves the key out passes too, as 00:05.1 does below.
          sim::pci::SectionReader(f.model_keys, f.section).Number("counter_start", 99);
        },
    .factory = [](sim::Machine&, const std::vector<sim::pci::FunctionDescription>& functions)
        -> std::unique_ptr<sim::ModelDevices> {
      return std::make_unique<CounterDevices>(functions);
    },
});
// It has neither check nor factory. It supplies a second known name, and a key that is valid for
// some model but wrong for test-counter.
const bool kOtherModel = sim::RegisterDeviceModel({.name = "test-other", .keys = {"other_key"}});

using simtest::MachineDescription;
using simtest::PciFunction;
using simtest::pci::DescriptionFault;

// The host bridge and a NIC function at 00:04.0, whose section the test completes.
struct Description {
  MachineDescription d;
  // Refers to a section inside d, so d must be declared first, and a copy of this struct would
  // still point into the original's d. The reference is used after HostBridge has added its own
  // section.
  PciFunction& function;
  Description() : function(Function(d, "00:04.0")) { simtest::pci::HostBridge(d); }
  // Static, because the constructor calls it before the reference is bound, and the machine test
  // uses it for other locations.
  static PciFunction& Function(MachineDescription& d, const std::string& at) {
    return d.Pci(at).Vendor(0x8086).Device(0x1521).Class(0x020000);
  }
};

TEST(DeviceModelKeys, AreCheckedThroughTheModelsRegistration) {
  ASSERT_TRUE(kCounterModel && kOtherModel);
  {
    Description counter;
    counter.function.Bar(0, "mem32 64K registers").Model("Test-Counter").Set("counter_start", 7);
    EXPECT_EQ(DescriptionFault(counter.d), "") << "the model's name ignores letter case";
  }
  {
    Description unknown;
    unknown.function.Model("test-nothing");
    const std::string message = DescriptionFault(unknown.d);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // It leaves the order of the known names open.
    EXPECT_EQ(message.rfind("[pci 00:04.0] model: unknown device model 'test-nothing' (known: ", 0),
              0u)
        << message;
    EXPECT_NE(message.find("test-counter"), std::string::npos) << message;
    EXPECT_NE(message.find("test-other"), std::string::npos) << message;
  }
  const struct {
    std::function<void(PciFunction&)> keys;
    std::string message;
  } cases[] = {
      {[](auto& f) { f.Set("counter_start", 1); },
       "[pci 00:04.0] counter_start: needs 'model' (a device model behind bar0)"},
      {[](auto& f) { f.Bar(0, "mem32 64K").Model("test-counter").Set("other_key", 1); },
       "[pci 00:04.0] other_key: is not a key of the test-counter model"},
      {[](auto& f) { f.Bar(0, "mem32 64K").Model("test-counter").Set("counter_start", 100); },
       "[pci 00:04.0] counter_start: 100 is out of range (at most 99)"},
      {[](auto& f) { f.Model("test-counter"); }, "[pci 00:04.0] model: the counter needs bar0"},
      {[](auto& f) { f.Set("colour", "red"); }, "[pci 00:04.0] colour: unknown key"},
  };
  for (const auto& c : cases) {
    Description d;
    c.keys(d.function);
    EXPECT_EQ(DescriptionFault(d.d), c.message) << d.d.Text();
  }
}

TEST(DeviceModelRegistry, ANameIsRegisteredOnce) {
  // The name alone causes the clash, as this second registration brings no keys.
  EXPECT_THROW(sim::RegisterDeviceModel({.name = "test-counter"}), std::logic_error);
  EXPECT_NE(sim::FindDeviceModel("test-counter"), nullptr);
  EXPECT_EQ(sim::FindDeviceModel("test-nothing"), nullptr);
  EXPECT_TRUE(sim::IsDeviceModelKey("counter_start"));
  EXPECT_FALSE(sim::IsDeviceModelKey("vendor"));
}

TEST(DeviceModels, AMachineBuildsTheNamedModelsFromTheirFunctionsAndAttachesThem) {
  Description d;
  d.d.VirtualClock();
  // Function 1 is described before function 0, so the location order checked below cannot come
  // from the order of description.
  Description::Function(d.d, "00:05.1").Bar(0, "mem32 64K registers").Model("test-counter");
  Description::Function(d.d, "00:05.0")
      .Bar(0, "mem32 64K registers")
      .Model("test-counter")
      .Set("counter_start", 5);
  simtest::MachineFolder folder;
  sim::Machine& machine = folder.Open("devmodels", d.d);
  // Opening the machine built and attached them.
  EXPECT_EQ(sim::AttachedDeviceModels(machine), &machine.Get<sim::DeviceModels>());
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
  // The count rises on the same object, so this call attaches the existing devices and does not
  // build new ones.
  EXPECT_TRUE(sim::AttachDeviceModels(machine));
  EXPECT_EQ(counter->attachments, 2) << "every later attachment asks the models again";
}

}  // namespace
