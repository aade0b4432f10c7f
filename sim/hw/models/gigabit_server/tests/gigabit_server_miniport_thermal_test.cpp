// One card, one temperature: the miniport stand-in of a function that the gigabit model serves
// reports, as its first sensor's temperature, what the model's thermal register holds.
#include <gtest/gtest.h>

#include "gigabit_server_machine.h"
#include "sim/hw/device_models.h"
#include "sim/hw/models/gigabit_server.h"
#include "sim/machine/machine.h"
#include "sim/standins/miniport.h"
#include "sim/testing/machine_folder.h"

namespace {

// Two miniports share one machine: the one at 00:05.0 sits on a function with a model and must
// follow it, the one at 00:06.0 has no model line and must stay at its described value.
TEST(GigabitMiniportThermal, TheMiniportReportsTheModelsRegister) {
  simtest::MachineDescription d = simtest::gigabit::Description();
  // The checks below read a sensor line as location, temperature, caution threshold, maximum
  // threshold. The described 60 is none of the temperatures set later, so a match can only come
  // from the model.
  d.Miniport("0000:00:05.0")
      .DeviceName("ORVKG0500")
      .Guid("{11111111-2222-3333-4444-000000000500}")
      .Set("sensor0", "1, 60, 95, 105")
      .Set("sensor1", "2, 50, 100, 110")
      .Set("temperature swing", "3");
  // A miniport on a function no model serves keeps the description's temperatures.
  d.Pci("00:06.0").Vendor(0x8086).Device(0x1521).Class(0x020000).Bar(0, "mem32 1M");
  d.Miniport("0000:00:06.0")
      .DeviceName("ORVKG0600")
      .Guid("{11111111-2222-3333-4444-000000000600}")
      .Set("sensor0", "1, 44, 95, 105");
  simtest::MachineFolder folder;
  sim::Machine& machine = folder.Open("gbthermal", d);
  ASSERT_NE(sim::AttachedDeviceModels(machine), nullptr) << "opening the machine attached them";

  sim::GigabitFunction* port0 = sim::FindGigabitNicModels(machine)->Find(simtest::gigabit::kPort0);
  ASSERT_NE(port0, nullptr);
  auto& miniports = machine.Get<sim::MiniportSet>();
  sim::Miniport* served = miniports.Find(0, 0, 5, 0);
  ASSERT_NE(served, nullptr);

  // The values go up, down and up again, and Thermal() is called anew after each, so a reading
  // kept from an earlier round would fail.
  for (uint8_t celsius : {71, 38, 102}) {
    port0->SetTemperature(celsius);
    miniport_wire::ThermalData data = served->Thermal();
    EXPECT_EQ(data.sensor[0].temperature, celsius) << "the model's register, no swing";
    EXPECT_EQ(data.sensor[0].location, 1);
    EXPECT_EQ(data.sensor[0].caution_threshold, 95) << "the thresholds stay the description's";
    EXPECT_EQ(data.sensor[0].max_operating_threshold, 105);
    // Described as 50 with a swing of 3, so 47 to 53.
    EXPECT_GE(data.sensor[1].temperature, 47) << "a second sensor keeps its own value";
    EXPECT_LE(data.sensor[1].temperature, 53);
  }

  // This miniport has no swing line, so its temperature is compared exactly.
  sim::Miniport* alone = miniports.Find(0, 0, 6, 0);
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(alone->Thermal().sensor[0].temperature, 44);
}

}  // namespace
