// Server MAC family thermal sensors and the bit-banged I2C master: the readings and thresholds of
// G129 from the NVM's sensor block and the thermal chip, and the I2C byte transactions with a
// slave that acknowledges, one that never does, and lines that stay stuck.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "../shared/sorvel_nvm.h"
#include "../shared/sorvel_server.h"
#include "gigabit_server_rig.h"

namespace gbserver {
using hwqtest::Printed;
using hwqtest::TimesPrinted;
using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

// Packs the block's first word: count from bit 0, chip type from bit 3, delta from bit 6. Nothing
// is masked, so a count above 7 would spill into the chip type. Config(3, 0, 10) gives 0x283.
constexpr uint16_t Config(uint16_t count, uint16_t chip_type, uint16_t delta) {
  return static_cast<uint16_t>(count | chip_type << 3 | delta << 6);
}
// Packs one sensor word: limit in the low byte, a two-bit chip index from bit 8, location from bit
// 10. Sensor(90, 1, 2) gives 0x95A.
constexpr uint16_t Sensor(uint8_t limit, uint16_t index, uint16_t location) {
  return static_cast<uint16_t>(limit | index << 8 | location << 10);
}

class ServerThermal : public ServerRig {
 protected:
  // The base set-up runs first; the lines after it put the handlers in place by hand, so these
  // tests can call the generic functions without a full device set-up.
  void SetUp() override {
    ServerRig::SetUp();
    hw()->bus.func = 0;
    hw()->mac.ops.acquire_swfw_sync = sorvel_acquire_swfw_sync_g126;
    hw()->mac.ops.release_swfw_sync = sorvel_release_swfw_sync_g126;
    hw()->phy.ops.read_i2c_byte = sorvel_read_i2c_byte_generic;
    hw()->phy.ops.write_i2c_byte = sorvel_write_i2c_byte_generic;
    hw()->nvm.ops.read = sorvel_read_nvm_eerd;
    // The high bytes are filled on purpose: just the low bytes 0x2B, 0x55 and 0x66 may reach the
    // sensor record.
    Poke(reg::kThermalTemp, 0x1A2B);
    Poke(reg::kThermalLow, 0x1155);
    Poke(reg::kThermalHigh, 0x2266);
  }
  // Returns a reference into the live record, so each call sees what the latest init or read left
  // there.
  const sorvel_thermal_sensor_entry& Entry(int i) {
    return hw()->mac.thermal_sensor_data.sensor[i];
  }
  // Gives the order used by the expectations below: location, temperature, caution threshold,
  // maximum operating threshold.
  static std::vector<int> Fields(const sorvel_thermal_sensor_entry& e) {
    return {e.location, e.temp, e.caution_thresh, e.max_op_thresh};
  }
};

TEST_F(ServerThermal, ThresholdsAndReadingsComeFromTheSensorBlock) {
  // Word 0x3E points at the sensor block; its configuration word comes first and one word per
  // sensor follows.
  nvm[0x3E] = 0x100;
  nvm[0x100] = Config(3, 0, 10);
  nvm[0x101] = Sensor(90, 1, 2);
  nvm[0x102] = Sensor(100, 3, 5);
  nvm[0x103] = Sensor(70, 2, 6);  // its limit is set, but the record has room for two
  // The chip index selects a pair of registers. Index 1 reads its temperature at 0x01 and takes
  // its limit at 0x19; index 3 uses 0x2A and 0x30.
  chip.Poke(0x01, 48);
  chip.Poke(0x2A, 51);
  // Stale bytes make sure that the zero temperatures expected after the init call were really
  // written by it.
  memset(&hw()->mac.thermal_sensor_data, 0xEE, 12);

  ASSERT_EQ(sorvel_init_thermal_sensor_thresh_generic(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(chip.Writes(), ElementsAre(Pair(0x19, 90), Pair(0x30, 100), Pair(0x1A, 70)));
  EXPECT_THAT(Fields(Entry(0)), ElementsAre(1, 0, 0x55, 0x66));
  // The chip receives the full limit of 90, while the record keeps 90 as caution and 90 - 10 = 80
  // as the operating maximum.
  EXPECT_THAT(Fields(Entry(1)), ElementsAre(2, 0, 90, 80));
  EXPECT_THAT(Fields(Entry(2)), ElementsAre(5, 0, 100, 90));

  ASSERT_EQ(sorvel_get_thermal_sensor_data_generic(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(chip.Reads(), ElementsAre(0x01, 0x2A));
  EXPECT_THAT(Fields(Entry(0)), ElementsAre(1, 0x2B, 0x55, 0x66));
  EXPECT_THAT(Fields(Entry(1)), ElementsAre(2, 48, 90, 80));
  EXPECT_THAT(Fields(Entry(2)), ElementsAre(5, 51, 100, 90));
  // Zero means that the shared semaphore was given back after the I2C traffic.
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);

  // Readings refresh the temperatures only.
  chip.Poke(0x01, 49);
  Poke(reg::kThermalTemp, 0x30);
  ASSERT_EQ(sorvel_get_thermal_sensor_data_generic(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(Fields(Entry(0)), ElementsAre(1, 0x30, 0x55, 0x66));
  EXPECT_THAT(Fields(Entry(1)), ElementsAre(2, 49, 90, 80));
}

TEST_F(ServerThermal, ReadingsCoverTwoExternalSensorsAndThresholdsEverySensorWord) {
  nvm[0x3E] = 0x40;
  nvm[0x40] = Config(5, 0, 0);
  for (uint16_t i = 1; i <= 5; ++i) {
    // The index cycles through 1, 2, 3, 0, 1, so sensors 1 and 5 share a limit register.
    nvm[0x40 + i] = Sensor(static_cast<uint8_t>(10 * i), static_cast<uint16_t>(i % 4), i);
  }
  ASSERT_EQ(sorvel_init_thermal_sensor_thresh_generic(hw()), SORVEL_SUCCESS);
  // Register 0x19 is written twice and ends at 50, yet the record for sensor 1 still shows its own
  // limit of 10.
  EXPECT_THAT(chip.Writes(), ElementsAre(Pair(0x19, 10), Pair(0x1A, 20), Pair(0x30, 30),
                                         Pair(0x20, 40), Pair(0x19, 50)));
  EXPECT_THAT(Fields(Entry(1)), ElementsAre(1, 0, 10, 10));
  EXPECT_THAT(Fields(Entry(2)), ElementsAre(2, 0, 20, 20));

  ASSERT_EQ(sorvel_get_thermal_sensor_data_generic(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(chip.Reads(), ElementsAre(0x01, 0x23)) << "sensors 1 and 2 only";
}

TEST_F(ServerThermal, SensorWithoutLocationIsSetButNotRecordedOrRead) {
  nvm[0x3E] = 0x40;
  nvm[0x40] = Config(2, 0, 30);  // the delta field has 5 bits: 31 at most
  // Location 0 marks a sensor with no place in the record; its limit of 60 still goes to the chip,
  // at the register for index 0.
  nvm[0x41] = Sensor(60, 0, 0);
  nvm[0x42] = Sensor(20, 2, 7);
  ASSERT_EQ(sorvel_init_thermal_sensor_thresh_generic(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(chip.Writes(), ElementsAre(Pair(0x20, 60), Pair(0x1A, 20)));
  EXPECT_THAT(Fields(Entry(1)), ElementsAre(0, 0, 0, 0));
  // The subtraction is kept in eight bits: 20 - 30 = -10 becomes 246.
  EXPECT_THAT(Fields(Entry(2)), ElementsAre(7, 0, 20, 246)) << "20 - 30 wraps";
  // The readings stop before the last sensor word (count 2: sensor 1 only), which is not fitted.
  ASSERT_EQ(sorvel_get_thermal_sensor_data_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(chip.Reads().empty());
}

TEST_F(ServerThermal, WithoutASensorBlockOnlyTheMacSensorIsThere) {
  // Both an erased pointer word and a zero one count as having no sensor block.
  for (uint16_t pointer : {uint16_t{0xFFFF}, uint16_t{0x0000}}) {
    SCOPED_TRACE(pointer);
    nvm[0x3E] = pointer;
    // Refilled for each pointer, so the second pass cannot succeed on values left by the first.
    memset(&hw()->mac.thermal_sensor_data, 0xEE, 12);
    ASSERT_EQ(sorvel_init_thermal_sensor_thresh_generic(hw()), SORVEL_SUCCESS);
    EXPECT_THAT(Fields(Entry(0)), ElementsAre(1, 0, 0x55, 0x66));
    EXPECT_THAT(Fields(Entry(1)), ElementsAre(0, 0, 0, 0));
    EXPECT_THAT(Fields(Entry(2)), ElementsAre(0, 0, 0, 0));
    ASSERT_EQ(sorvel_get_thermal_sensor_data_generic(hw()), SORVEL_SUCCESS);
    EXPECT_THAT(Fields(Entry(0)), ElementsAre(1, 0x2B, 0x55, 0x66));
    EXPECT_THAT(Fields(Entry(1)), ElementsAre(0, 0, 0, 0));
  }
  EXPECT_EQ(i2c_bus.Starts(), 0);
}

TEST_F(ServerThermal, OtherMacsFunctionsAndChipsAreNotSupported) {
  sorvel_thermal_sensor_data pattern;
  memset(&pattern, 0xEE, sizeof(pattern));
  // The third pair has the supported MAC type and fails on its function number alone.
  for (auto [type, func] : {std::pair{sorvel_g128, 0}, std::pair{sorvel_g130, 0},
                            std::pair{sorvel_g129, 1}, std::pair{sorvel_g131, 0}}) {
    SCOPED_TRACE(::testing::Message() << type << " " << func);
    hw()->mac.type = type;
    hw()->bus.func = static_cast<uint16_t>(func);
    hw()->mac.thermal_sensor_data = pattern;
    ClearAccesses();
    EXPECT_EQ(sorvel_get_thermal_sensor_data_generic(hw()), 14);
    EXPECT_EQ(sorvel_init_thermal_sensor_thresh_generic(hw()), 14);
    // The refusal has to come before anything is changed: the record keeps its pattern and no
    // register access is logged.
    EXPECT_EQ(memcmp(&hw()->mac.thermal_sensor_data, &pattern, sizeof(pattern)), 0);
    EXPECT_TRUE(Log().empty());
  }

  // A sensor chip of another type: the MAC's sensor is done first.
  hw()->mac.type = sorvel_g129;
  hw()->bus.func = 0;
  nvm[0x3E] = 0x40;
  nvm[0x40] = Config(2, 1, 0);
  nvm[0x41] = Sensor(60, 0, 1);
  EXPECT_EQ(sorvel_init_thermal_sensor_thresh_generic(hw()), 14);
  EXPECT_THAT(Fields(Entry(0)), ElementsAre(1, 0, 0x55, 0x66));
  EXPECT_EQ(sorvel_get_thermal_sensor_data_generic(hw()), 14);
  // The MAC temperature is stored although the call as a whole reports failure, so a caller can
  // find a fresh entry 0 beside an error code.
  EXPECT_EQ(Entry(0).temp, 0x2B);
  EXPECT_EQ(i2c_bus.Starts(), 0);
}

TEST_F(ServerThermal, G129SetUpReportsItsSensorsThroughTheApi) {
  nvm[0x3E] = 0x80 + 0x40;  // past the first per-LAN block
  nvm[0xC0] = Config(2, 0, 5);
  nvm[0xC1] = Sensor(85, 0, 3);
  chip.Poke(0x00, 42);
  ASSERT_EQ(SetUpDevice(0x1521, 0), SORVEL_SUCCESS);
  ASSERT_EQ(sorvel_init_thermal_sensor_thresh(hw()), SORVEL_SUCCESS);
  ASSERT_EQ(sorvel_get_thermal_sensor_data(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(Fields(Entry(0)), ElementsAre(1, 0x2B, 0x55, 0x66));
  // Index 0 is read from chip register 0x00, which holds 42; the operating maximum is 85 - 5 = 80.
  EXPECT_THAT(Fields(Entry(1)), ElementsAre(3, 42, 85, 80));
  EXPECT_THAT(Fields(Entry(2)), ElementsAre(0, 0, 0, 0));
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);

  ASSERT_EQ(SetUpDevice(0x1521, 2), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_get_thermal_sensor_data(hw()), 14) << "function 2 has no sensors";
}

// ---- I2C byte transactions --------------------------------------------------------------------

TEST_F(ServerThermal, ByteReadAndWriteAreSingleTransactionsUnderThePhyResource) {
  chip.Poke(0x23, 0xA5);
  uint8_t value = 0;
  ASSERT_EQ(sorvel_read_i2c_byte_generic(hw(), 0x23, 0xF8, &value), SORVEL_SUCCESS);
  EXPECT_EQ(value, 0xA5);
  EXPECT_EQ(i2c_bus.Starts(), 2) << "start, then a repeated start for the read";
  EXPECT_EQ(i2c_bus.Stops(), 1);
  EXPECT_THAT(chip.Reads(), ElementsAre(0x23));
  // The semaphore bit is taken once and released once, so the repeated start happens inside a
  // single hold of the resource.
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(0x2u, 0u));

  ClearAccesses();
  ASSERT_EQ(sorvel_write_i2c_byte_generic(hw(), 0x30, 0xF8, 0x5C), SORVEL_SUCCESS);
  EXPECT_THAT(chip.Writes(), ElementsAre(Pair(0x30, 0x5C)));
  EXPECT_EQ(chip.Peek(0x30), 0x5C);
  // The bus counters run on across ClearAccesses: two starts from the read plus one from the
  // write. A write needs no repeated start.
  EXPECT_EQ(i2c_bus.Starts(), 3);
  EXPECT_EQ(i2c_bus.Stops(), 2);
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ElementsAre(0x2u, 0u));
  EXPECT_FALSE(Printed("error"));
}

TEST_F(ServerThermal, ASlaveThatNeverAcknowledgesIsTriedNineTimes) {
  chip.SetPresent(false);
  // A recognisable value shows that a failed read leaves the caller's byte alone.
  uint8_t value = 0x77;
  RestartClock();
  EXPECT_EQ(sorvel_read_i2c_byte_generic(hw(), 0x00, 0xF8, &value), 19);
  EXPECT_EQ(value, 0x77);
  // Eight retry messages and one final message add up to the nine tries.
  EXPECT_EQ(TimesPrinted("sorvel_read_i2c_byte_generic: I2C byte read error - Retrying."), 8);
  EXPECT_EQ(TimesPrinted("sorvel_read_i2c_byte_generic: I2C byte read error.\n"), 1);
  EXPECT_TRUE(Printed("sorvel_get_i2c_ack: I2C ack was not received."));
  // The resource is taken and given back once per try, and free at the end.
  EXPECT_EQ(WritesTo(reg::kSwFwSync).size(), 18u);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
  EXPECT_GE(ElapsedUs(), 900000u) << "100 ms after each failed try";
  EXPECT_LT(ElapsedUs(), 1000000u);
  // Each failed try ends with a bus clear: a start, nine clocks, a start and a stop.
  EXPECT_EQ(i2c_bus.Starts(), 9 * 3);

  // This has to drop the printed text as well, because the read above logged "Retrying" and the
  // write must not.
  ClearAccesses();
  // The start counter is not reset, so the write is measured as a difference.
  const int starts = i2c_bus.Starts();
  EXPECT_EQ(sorvel_write_i2c_byte_generic(hw(), 0x20, 0xF8, 1), 19);
  EXPECT_TRUE(Printed("sorvel_write_i2c_byte_generic: I2C byte write error."));
  EXPECT_FALSE(Printed("Retrying")) << "a write is tried once";
  EXPECT_EQ(i2c_bus.Starts() - starts, 3);
  EXPECT_TRUE(chip.Writes().empty());
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
}

TEST_F(ServerThermal, StuckLinesFailTheTransaction) {
  uint8_t value = 0;
  i2c_bus.HoldSdaLow(true);
  EXPECT_EQ(sorvel_read_i2c_byte_generic(hw(), 0x00, 0xF8, &value), 19);
  EXPECT_TRUE(Printed("sorvel_set_i2c_data: Error - I2C data was not set to 1."));
  EXPECT_TRUE(Printed("sorvel_clock_out_i2c_bit: I2C data was not set to 1"));
  // The semaphore must be free after a failure too, or later users of the resource would be locked
  // out.
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);

  // A slave holding the clock low: no acknowledge can be read.
  i2c_bus.HoldSdaLow(false);
  i2c_bus.HoldSclLow(true);
  ClearAccesses();
  EXPECT_EQ(sorvel_write_i2c_byte_generic(hw(), 0x20, 0xF8, 1), 19);
  EXPECT_FALSE(Printed("ack was not received"));
  EXPECT_TRUE(chip.Writes().empty());
}

TEST_F(ServerThermal, BusBusyWithFirmwareIsReportedWithoutTouchingIt) {
  // This is the software bit 0x2 moved up by 16, which marks the same resource as held by
  // firmware.
  Poke(reg::kSwFwSync, 0x00020000);
  uint8_t value = 0;
  EXPECT_EQ(sorvel_read_i2c_byte_generic(hw(), 0x00, 0xF8, &value), 13);
  EXPECT_EQ(sorvel_write_i2c_byte_generic(hw(), 0x00, 0xF8, 1), 13);
  EXPECT_TRUE(WritesTo(reg::kI2cParams).empty());
  // The firmware's claim must survive both refused calls unchanged.
  EXPECT_EQ(Peek(reg::kSwFwSync), 0x00020000u);
}

// Start and stop as register writes: each write is flushed, and setting SDA reads the lines
// back into the working copy (whose input bits then go out with the next write).
TEST_F(ServerThermal, StartAndStopConditionsAreTheirRegisterSequences) {
  sorvel_i2c_start(hw());
  // A start is SDA falling while SCL is high: the third write drops 0x400 while 0x200 stays set,
  // and the fourth then lowers the clock.
  EXPECT_THAT(WritesTo(reg::kI2cParams), ElementsAre(0x2400u, 0x1600u, 0x3200u, 0x4000u));
  const std::vector<sim::RegisterAccess> log = Log();
  // The bound stops one short of the end because each write is compared with the entry after it.
  for (size_t i = 0; i + 1 < log.size(); ++i) {
    if (log[i].write) {
      EXPECT_EQ(log[i + 1], sim::LoggedRead(reg::kStatus, 4, 0)) << i;
    }
  }
  EXPECT_EQ(i2c_bus.Starts(), 1);
  EXPECT_EQ(DelaysUs(), std::vector<uint32_t>({3, 1, 5, 3, 4, 1, 5}));

  ClearAccesses();
  // Clears what the start left behind, since the working copy would otherwise carry those bits
  // into the values expected below.
  Poke(reg::kI2cParams, 0);
  sorvel_i2c_stop(hw());
  // A stop is the reverse: 0x400 rises while 0x200 is set. The clock is not lowered afterwards,
  // which leaves the bus idle.
  EXPECT_THAT(WritesTo(reg::kI2cParams), ElementsAre(0x2000u, 0x0200u, 0x2600u));
  EXPECT_EQ(i2c_bus.Stops(), 1);
  EXPECT_EQ(DelaysUs(), std::vector<uint32_t>({3, 1, 4, 3, 5}));
}

TEST_F(ServerThermal, BitBangModeIsSwitchedOn) {
  // A bit set beforehand shows that the mode is added to the register and does not replace its
  // contents.
  Poke(reg::kCtrlExt, 0x1000);
  EXPECT_EQ(sorvel_set_i2c_bb(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(reg::kCtrlExt), 0x02001000u);
  EXPECT_EQ(Peek(reg::kI2cParams), 0x100u | 0x800u | 0x2000u);
}

}  // namespace

}  // namespace gbserver
