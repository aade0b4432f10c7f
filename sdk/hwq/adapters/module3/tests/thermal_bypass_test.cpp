// Thermal sensor data (the T102's sensor chip at 0xF8 described by the EEPROM's sensor block, the
// T104's PHY registers) and the bypass controller on three pins (exchange, answer check, setting a
// control with its confirmation, EEPROM byte).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_filters.h"
#include "sim/hw/blocks/bypass_controller.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The fixture places a five-sensor table in the simulated EEPROM, which the library finds through
// the pointer in word 0x26, and the simulated sensor chip logs the register reads and writes that
// follow. SetUp assigns the PHY fields after tarvo_init_shared_code, so the tests run with these
// values whatever the initialisation put there. Accesses made during set-up are cleared last, so
// access counts in a test cover its own calls.
class ThermalTest : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    hw()->eeprom.semaphore_delay_ms = 0;
    hw()->phy.semaphore_mask = 0x2;
    hw()->phy.sfp_type = 5;
    sensor.SetPresent(true);
    // The sensor block at 0x80: five sensors, type 0, low-threshold delta 0x14.
    image[0x26] = 0x0080;
    // The sensor count sits in the lowest bits, the sensor type starts at bit 3 and the threshold
    // delta at bit 6, so this word is 0x0005 | 0x0500 = 0x0505.
    image[0x80] = 0x0005 | 0x14 << 6;
    image[0x81] = 0x0010 | 0 << 8 | 1 << 10;  // limit 0x10, index 0, location 1
    image[0x82] = 0x0060 | 2 << 8 | 0 << 10;  // location 0: no sensor in this word
    // Limit 0x5A, index 3, location 3: the index selects the chip's registers, while the location
    // is what the record keeps.
    image[0x83] = 0x005A | 3 << 8 | 3 << 10;
    image[0x84] = 0x0040 | 1 << 8 | 4 << 10;
    image[0x85] = 0x0041 | 1 << 8 | 5 << 10;
    sensor.SetTemperature(0, 45);
    sensor.SetTemperature(3, 60);
    ClearAccesses();
  }
  const tarvo_thermal_diode_data& Entry(int i) { return hw()->mac.thermal_sensor_data.sensor[i]; }
};

TEST_F(ThermalTest, T102ThresholdsProgramEverySensorAndFillThreeEntries) {
  EXPECT_EQ(tarvo_init_thermal_sensor_thresh(hw()), TARVO_SUCCESS);
  // The index picks the limit register: 0 goes to 0x20, 1 to 0x19, 2 to 0x1A and 3 to 0x30. The
  // word with location 0 still programs its limit (0x1A), and the two words that share index 1
  // both write 0x19, so the later 0x41 is what stays there.
  EXPECT_THAT(sensor.Writes(), ElementsAre(Pair(0x20, 0x10), Pair(0x1A, 0x60), Pair(0x30, 0x5A),
                                           Pair(0x19, 0x40), Pair(0x19, 0x41)));
  EXPECT_EQ(Entry(0).location, 1);
  EXPECT_EQ(Entry(0).caution_thresh, 0x10);
  EXPECT_EQ(Entry(0).max_op_thresh, 0xFC) << "0x10 - 0x14 as an unsigned byte";
  // The sensor without a location keeps its slot as an empty entry instead of being closed up, so
  // entry 2 still matches the third sensor word. The fourth and fifth words reach the chip but get
  // no entry.
  EXPECT_EQ(Entry(1).location, 0);
  EXPECT_EQ(Entry(2).location, 3);
  EXPECT_EQ(Entry(2).caution_thresh, 0x5A);
  // The operating threshold is the limit less the block's delta: 0x5A - 0x14 = 0x46.
  EXPECT_EQ(Entry(2).max_op_thresh, 0x46);

  sensor.ClearLog();
  EXPECT_EQ(tarvo_get_thermal_sensor_data(hw()), TARVO_SUCCESS);
  // Temperatures come from another register set than the limits: index 0 reads 0x00 and index 3
  // reads 0x2A.
  EXPECT_THAT(sensor.Reads(), ElementsAre(0x00, 0x2A)) << "three sensors; location 0 skipped";
  EXPECT_EQ(Entry(0).temp, 45);
  EXPECT_EQ(Entry(1).temp, 0);
  EXPECT_EQ(Entry(2).temp, 60);
  EXPECT_EQ(Entry(2).caution_thresh, 0x5A) << "a read refreshes only temperatures";
}

TEST_F(ThermalTest, T102WithoutSensorsOrOnTheSecondPort) {
  // Fills the record first, so that the checks below can tell a call that leaves it alone from one
  // that clears it.
  tarvo_init_thermal_sensor_thresh(hw());
  Poke(reg::kStatus, 0x4);  // the second port
  EXPECT_EQ(tarvo_get_thermal_sensor_data(hw()), TARVO_NOT_IMPLEMENTED);
  EXPECT_EQ(Entry(0).location, 1) << "a read leaves the record as it was";
  EXPECT_EQ(tarvo_init_thermal_sensor_thresh(hw()), TARVO_NOT_IMPLEMENTED);
  EXPECT_EQ(Entry(0).location, 0) << "the threshold operation clears it first";
  // Back on the first port, so the refusals that follow can come only from the EEPROM contents.
  Poke(reg::kStatus, 0);
  ClearAccesses();
  // Both 0 and 0xFFFF in the pointer word mean that there is no sensor block.
  for (uint16_t pointer : {uint16_t(0), uint16_t(0xFFFF)}) {
    image[0x26] = pointer;
    EXPECT_EQ(tarvo_get_thermal_sensor_data(hw()), TARVO_NOT_IMPLEMENTED);
    EXPECT_EQ(tarvo_init_thermal_sensor_thresh(hw()), TARVO_NOT_IMPLEMENTED);
  }
  image[0x26] = 0x0080;
  image[0x80] = 0x0001 | 1 << 3;  // sensor type 1
  EXPECT_EQ(tarvo_get_thermal_sensor_data(hw()), TARVO_NOT_IMPLEMENTED);
  EXPECT_EQ(tarvo_init_thermal_sensor_thresh(hw()), TARVO_NOT_IMPLEMENTED);
  // None of the six refused calls since ClearAccesses touched the I2C control register: the
  // pointer and the sensor type are judged before any bus traffic.
  EXPECT_EQ(Reads(reg::kI2cCtl), 0);
  // A chip that does not answer: the I2C error, later entries untouched.
  image[0x80] = 0x0003;
  // The block is valid again, with three sensors of type 0, and word 0x81 still names a sensor at
  // location 1, so the read gets as far as the missing chip.
  sensor.SetPresent(false);
  EXPECT_EQ(tarvo_get_thermal_sensor_data(hw()), TARVO_ERR_I2C);
}

TEST_F(ThermalTest, T104ReadsThePhyTemperatureRegisters) {
  NewRecord(0x1528);
  register_semaphore = true;
  ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
  hw()->phy.semaphore_mask = 0x2;
  // Each value sits in the high byte of its 16-bit register, so 0x3A00 is reported as 0x3A.
  // Register 0xC820 supplies the temperature, 0xC421 the caution threshold and 0xC423 the
  // operating threshold.
  phy.Poke(0x1E, 0xC820, 0x3A00);
  phy.Poke(0x1E, 0xC421, 0x5F00);
  phy.Poke(0x1E, 0xC423, 0x6900);
  // While phy_thermal_ok is unset both operations are refused, even though the PHY registers
  // already hold usable values.
  EXPECT_EQ(tarvo_init_thermal_sensor_thresh(hw()), TARVO_ERR_PHY_ACCESS_REFUSED);
  EXPECT_EQ(tarvo_get_thermal_sensor_data(hw()), TARVO_ERR_PHY_ACCESS_REFUSED);
  hw()->mac.phy_thermal_ok = true;
  EXPECT_EQ(tarvo_init_thermal_sensor_thresh(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Entry(0).location, 1);
  EXPECT_EQ(Entry(0).caution_thresh, 0x5F);
  EXPECT_EQ(Entry(0).max_op_thresh, 0x69);
  EXPECT_EQ(tarvo_get_thermal_sensor_data(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Entry(0).temp, 0x3A);
  EXPECT_EQ(Entry(1).location, 0);
  // The second port is refused on the T104 too, although phy_thermal_ok is still set.
  Poke(reg::kStatus, 0x4);
  EXPECT_EQ(tarvo_get_thermal_sensor_data(hw()), TARVO_NOT_IMPLEMENTED);
}

// ---- Bypass controller --------------------------------------------------------------------------

class BypassTest : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    Use(0x155D, {0x80, 0x01, 0x40});  // T102 pins: clock, data out, data in
  }
  // Replaces the hardware record and the controller together, so a test can change to another
  // device halfway through. The pin masks must be those the library uses for that device, or the
  // two sides would not see each other's clock and data.
  void Use(uint16_t device, sim::BypassController::Pins pins) {
    NewRecord(device);
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    controller = std::make_unique<sim::BypassController>(pins);
    // The hooks look the controller up through the fixture at each call, so they follow whichever
    // one Use installed last.
    pins_written = [this](uint32_t value) { controller->PinsWritten(value); };
    pins_read = [this](uint32_t value) { return controller->PinsRead(value); };
    ClearAccesses();
  }
  std::unique_ptr<sim::BypassController> controller;
};

TEST_F(BypassTest, ExchangeClocksThirtyTwoBitsAndKeepsTheCommandsPage) {
  // Bits 30-31 of a word select the page. The command 0x40000000 therefore asks for page 1, and
  // the answer is that page's word with the page bits put in: 0x40000000 | 0x02345678.
  controller->SetPageWord(1, 0x02345678);
  uint32_t status = 0;
  // The bit timing is counted in simulated time: 3 + 128 + 1 waits of 1 ms make 132000
  // microseconds.
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_bypass_rw(hw(), 0x40000000, &status), TARVO_SUCCESS);
  EXPECT_EQ(status, 0x42345678u);
  EXPECT_THAT(controller->Commands(), ElementsAre(0x40000000u));
  // Three set-up writes, three writes and a wait per bit, the closing write: about 4 ms a bit.
  EXPECT_EQ(NowUs() - start, (3u + 32 * 4 + 1) * 1000);
  // In the mask, 0x81 stands for the clock and data-out levels and 0x8100 for the direction bits
  // of the same two pins.
  EXPECT_EQ(Peek(reg::kEsdp) & 0x8181, 0x8181u) << "clock and data out driven, data in an input";
  // The page bits of the answer are the command's whatever the controller sent.
  controller->SetPageWord(0, 0xFFFFFFFF);
  EXPECT_EQ(tarvo_bypass_rw(hw(), 0x00000000, &status), TARVO_SUCCESS);
  EXPECT_EQ(status & 0xC0000000, 0u);
  EXPECT_EQ(tarvo_bypass_rw(hw(), 0, nullptr), TARVO_ERR_PARAM);
}

TEST_F(BypassTest, AnswerChecksByPage) {
  // Page 1 answers must repeat the command's low bits exactly, so a difference in bit 0 alone is
  // enough to fail.
  EXPECT_TRUE(tarvo_bypass_valid_rd_generic(0x40000123, 0x40000123));
  EXPECT_FALSE(tarvo_bypass_valid_rd_generic(0x40000123, 0x40000122));
  EXPECT_TRUE(tarvo_bypass_valid_rd_generic(0x7C000123, 0x40000123)) << "bits 26-29 not compared";
  EXPECT_FALSE(tarvo_bypass_valid_rd_generic(0x40000123, 0x80000123));
  // A page 0 answer must carry a state in its lowest bits, here bit 2, which the command itself
  // does not have. The other control bits must still match, so 0x12354, with bit 4 changed, is
  // rejected.
  EXPECT_TRUE(tarvo_bypass_valid_rd_generic(0x00012340, 0x00012344));
  EXPECT_FALSE(tarvo_bypass_valid_rd_generic(0x00012340, 0x00012340)) << "no state bit";
  EXPECT_FALSE(tarvo_bypass_valid_rd_generic(0x00012340, 0x00012354));
  // For pages 2 and 3 a low byte that differs from the command is accepted.
  EXPECT_TRUE(tarvo_bypass_valid_rd_generic(0x80000000, 0x800000AB));
  EXPECT_TRUE(tarvo_bypass_valid_rd_generic(0xC0000000, 0xC0000001));
}

TEST_F(BypassTest, SettingAControlIsConfirmedOrRefused) {
  controller->SetPageWord(0, 0x00000300);
  // The arguments after the handle are the page, the mask of bits to replace and their new value.
  // The call reads the word, merges and writes it, then reads again until the change shows.
  EXPECT_EQ(tarvo_bypass_set(hw(), 0x00000000, 0x00000300, 0x00000100), TARVO_SUCCESS);
  std::vector<uint32_t> commands = controller->Commands();
  // The number of confirming reads depends on the controller, so only the first three commands are
  // fixed.
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(commands[0], 0x00000000u);
  // (0x300 & ~0x300) | 0x100 gives the new control bits, and bit 29 turns the command into a
  // write.
  EXPECT_EQ(commands[1], 0x20000100u) << "read word, event bits replaced, write enable";
  EXPECT_EQ(commands[2], 0x00000000u);
  // A controller that never confirms: six status reads, then -35.
  controller->SetNeverConfirm(true);
  EXPECT_EQ(tarvo_bypass_set(hw(), 0x00000000, 0x00000300, 0x00000200), TARVO_ERR_BYPASS);
  // The two extra commands are the initial read and the write that come before the six status
  // reads.
  EXPECT_EQ(controller->Commands().size(), commands.size() + 2 + 6);
  // Another page: a 100 ms wait, no confirmation.
  const size_t before = controller->Commands().size();
  EXPECT_EQ(tarvo_bypass_set(hw(), 0x40000000, 0x3FFFFFF, 0x00000005), TARVO_SUCCESS);
  // One read and one write. The mask covers all 26 data bits, so nothing of the old page word
  // remains.
  EXPECT_EQ(controller->Commands().size(), before + 2);
  EXPECT_EQ(controller->PageWord(1) & 0x3FFFFFF, 0x5u);
}

TEST_F(BypassTest, EepromByteAndGenerationsWithoutPins) {
  controller->SetEepromByte(0x12, 0xA7);
  uint8_t value = 0;
  EXPECT_EQ(tarvo_bypass_rd_eep(hw(), 0x12, &value), TARVO_SUCCESS);
  EXPECT_EQ(value, 0xA7);
  // The address goes in bits 8-15, so 0x12 becomes 0x1200. The first command selects page 2 with
  // the write bit set to hand over the address, and the second repeats it without that bit to
  // fetch the byte.
  EXPECT_THAT(controller->Commands(), ElementsAre(0xA0001200u, 0x80001200u));
  // The T104 pins.
  Use(0x155C, {0x04, 0x01, 0x02});
  controller->SetEepromByte(0x34, 0x5C);
  EXPECT_EQ(tarvo_bypass_rd_eep(hw(), 0x34, &value), TARVO_SUCCESS);
  EXPECT_EQ(value, 0x5C);
  // A generation without the pins touches none.
  hw()->mac.type = tarvo_mac_t106;
  ClearAccesses();
  uint32_t status = 1;
  // The generic routine is called directly, with a valid status pointer, so the refusal comes from
  // its own check of the MAC type and not from the null-pointer check.
  EXPECT_EQ(tarvo_bypass_rw_generic(hw(), 0x40000000, &status), TARVO_ERR_DEVICE_NOT_SUPPORTED);
  EXPECT_TRUE(Writes().empty());
}

}  // namespace
}  // namespace tenge
