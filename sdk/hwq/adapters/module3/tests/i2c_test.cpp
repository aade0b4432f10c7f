// The bit-banged I2C master against the two-wire bus block on the I2C control register: byte
// reads and writes of a module's pages, the semaphore around a transfer, retries of a module
// that does not answer, a data line held low, clock stretching, the bus clear, and the copper
// PHY's over-temperature check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_i2c.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

class I2cTest : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
    hw()->phy.semaphore_mask = 0x2;  // PHY 0
    hw()->phy.sfp_type = 5;          // a module is known: no presence probe
    module.SetPlugged(true);
    ClearAccesses();
  }
  static inline int acquires_ = 0;
  static inline int refuse_from_ = 0;
  void CountAcquires(int refuse_from) {
    acquires_ = 0;
    refuse_from_ = refuse_from;
    hw()->mac.ops.acquire_swfw_sync = [](tarvo_hw*, uint32_t) {
      return ++acquires_ >= refuse_from_ ? TARVO_ERR_SWFW_SYNC : TARVO_SUCCESS;
    };
  }
};

TEST_F(I2cTest, ReadsAndWritesBytesOfBothPagesUnderThePhySemaphore) {
  module.SetByte(0x14, 0x5A);
  module.SetDiagByte(0x6E, 0xC3);
  uint8_t value = 0;
  EXPECT_EQ(tarvo_read_i2c_byte(hw(), 0x14, 0xA0, &value), TARVO_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(tarvo_read_i2c_byte(hw(), 0x6E, 0xA2, &value), TARVO_SUCCESS);
  EXPECT_EQ(value, 0xC3);
  // The semaphore bit of the port is taken and given back around each transfer.
  EXPECT_THAT(WritesTo(reg::kSwFwSync), ::testing::ElementsAre(0x2u, 0x0u, 0x2u, 0x0u));

  EXPECT_EQ(tarvo_write_i2c_byte(hw(), 0x76, 0xA2, 0x08), TARVO_SUCCESS);
  EXPECT_EQ(module.DiagByte(0x76), 0x08);
  EXPECT_EQ(i2c.Starts(), 2 * 2 + 1) << "a read has a repeated start, a write one start";
  EXPECT_EQ(i2c.Stops(), 3);

  // The unlocked forms leave the semaphore alone.
  ClearAccesses();
  EXPECT_EQ(tarvo_read_i2c_byte_unlocked(hw(), 0x14, 0xA0, &value), TARVO_SUCCESS);
  EXPECT_EQ(tarvo_write_i2c_byte_unlocked(hw(), 0x15, 0xA0, 0x33), TARVO_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(module.Byte(0x15), 0x33);
  EXPECT_TRUE(WritesTo(reg::kSwFwSync).empty());
}

TEST_F(I2cTest, OlderGenerationsTouchOnlyTheClockAndDataBits) {
  uint8_t value = 0;
  EXPECT_EQ(tarvo_read_i2c_byte(hw(), 0, 0xA0, &value), TARVO_SUCCESS);
  for (uint32_t written : WritesTo(reg::kI2cCtl)) EXPECT_EQ(written & ~0xFu, 0u) << written;
}

TEST_F(I2cTest, AModuleThatNeverAcknowledgesIsTriedTenTimes) {
  module.SetAcknowledge(false);
  uint8_t value = 0x77;
  const uint64_t start = NowUs();
  EXPECT_EQ(tarvo_read_i2c_byte(hw(), 3, 0xA0, &value), TARVO_ERR_I2C);
  EXPECT_EQ(value, 0);
  EXPECT_GE(NowUs() - start, 10u * 100000) << "100 ms after each failed locked attempt";
  EXPECT_EQ(hwqtest::TimesPrinted(": I2C byte read error - Retrying.\n"), 9);
  EXPECT_EQ(hwqtest::TimesPrinted(": I2C byte read error.\n"), 1);
  EXPECT_EQ(hwqtest::TimesPrinted(": I2C ack was not received.\n"), 10);
  EXPECT_EQ(Peek(reg::kSwFwSync) & 0x2, 0u) << "the semaphore is given back";
  // Each failure ends with a bus clear: start, start and stop after the nine clocks.
  EXPECT_EQ(i2c.Stops(), 10);

  // From the T106 on: three attempts, but ten for the presence probe of an unknown module.
  hw()->mac.type = tarvo_mac_t106;
  hwqtest::ClearDebugLines();
  EXPECT_EQ(tarvo_read_i2c_byte(hw(), 3, 0xA0, &value), TARVO_ERR_I2C);
  EXPECT_EQ(hwqtest::TimesPrinted(": I2C ack was not received.\n"), 3);
  hwqtest::ClearDebugLines();
  hw()->phy.sfp_type = TARVO_SFP_TYPE_NOT_PRESENT;
  EXPECT_TRUE(tarvo_is_module_presence_probe(hw(), 0, 0xA0));
  EXPECT_FALSE(tarvo_is_module_presence_probe(hw(), 0, 0xA2));
  EXPECT_EQ(tarvo_read_i2c_byte(hw(), 0, 0xA0, &value), TARVO_ERR_I2C);
  EXPECT_EQ(hwqtest::TimesPrinted(": I2C ack was not received.\n"), 10);

  // A write makes one attempt.
  hwqtest::ClearDebugLines();
  EXPECT_EQ(tarvo_write_i2c_byte(hw(), 3, 0xA0, 1), TARVO_ERR_I2C);
  EXPECT_EQ(hwqtest::TimesPrinted("tarvo_write_i2c_byte_generic_int: I2C byte write error.\n"), 1);
}

TEST_F(I2cTest, AnAcknowledgeOnTheTenthPollIsTakenAndOneLaterIsNot) {
  module.SetByte(0x14, 0x5A);
  // The clock's rise reads the lines once before the acknowledge's ten polls: an acknowledge
  // held back for 10 reads shows on the tenth poll, one held back for 11 never does.
  i2c.DelayAcknowledge(10);
  uint8_t value = 0;
  EXPECT_EQ(tarvo_read_i2c_byte(hw(), 0x14, 0xA0, &value), TARVO_SUCCESS);
  EXPECT_EQ(value, 0x5A);
  EXPECT_EQ(tarvo_write_i2c_byte(hw(), 0x15, 0xA0, 0x33), TARVO_SUCCESS);
  EXPECT_EQ(module.Byte(0x15), 0x33);
  EXPECT_EQ(hwqtest::TimesPrinted(": I2C ack was not received.\n"), 0);

  i2c.DelayAcknowledge(11);
  EXPECT_EQ(tarvo_write_i2c_byte(hw(), 0x16, 0xA0, 0x44), TARVO_ERR_I2C);
  EXPECT_EQ(hwqtest::TimesPrinted(": I2C ack was not received.\n"), 1);
  EXPECT_NE(module.Byte(0x16), 0x44);
  i2c.DelayAcknowledge(0);
}

TEST_F(I2cTest, ARefusedSemaphoreEndsTheReadAtOnce) {
  module.SetAcknowledge(false);
  CountAcquires(2);
  uint8_t value = 0;
  EXPECT_EQ(tarvo_read_i2c_byte(hw(), 3, 0xA0, &value), TARVO_ERR_SWFW_SYNC);
  EXPECT_EQ(acquires_, 2);
  EXPECT_EQ(hwqtest::TimesPrinted("Retrying"), 1);
  EXPECT_EQ(i2c.Stops(), 1) << "only the first attempt's bus clear";
  CountAcquires(1);
  EXPECT_EQ(tarvo_write_i2c_byte(hw(), 3, 0xA0, 1), TARVO_ERR_SWFW_SYNC);
  EXPECT_EQ(i2c.Stops(), 1) << "nothing on the bus";
}

TEST_F(I2cTest, ADataLineHeldLowFailsTheTransfer) {
  i2c.HoldSdaLow(true);
  uint8_t value = 0;
  EXPECT_EQ(tarvo_write_i2c_byte(hw(), 3, 0xA0, 1), TARVO_ERR_I2C);
  EXPECT_TRUE(hwqtest::Printed("tarvo_set_i2c_data: Error - I2C data was not set to 1.\n\n"));
  EXPECT_TRUE(hwqtest::Printed("tarvo_clock_out_i2c_bit: I2C data was not set to 1\n\n"));
  i2c.HoldSdaLow(false);
  EXPECT_EQ(tarvo_read_i2c_byte(hw(), 0, 0xA0, &value), TARVO_SUCCESS) << "the bus recovers";
}

TEST_F(I2cTest, AStretchedClockIsWaitedFor) {
  module.SetByte(9, 0xA5);
  uint8_t value = 0;
  ASSERT_EQ(tarvo_read_i2c_byte(hw(), 9, 0xA0, &value), TARVO_SUCCESS);
  const int plain_reads = Reads(reg::kI2cCtl);
  ClearAccesses();
  i2c.StretchClock(3);
  EXPECT_EQ(tarvo_read_i2c_byte(hw(), 9, 0xA0, &value), TARVO_SUCCESS);
  EXPECT_EQ(value, 0xA5);
  EXPECT_GT(Reads(reg::kI2cCtl), plain_reads);
  // A clock held low for good is not reported by the clock step: the acknowledge fails instead,
  // after 500 polls per clock edge.
  ClearAccesses();
  i2c.StretchClock(0);
  i2c.HoldSclLow(true);
  hw()->phy.sfp_type = 5;
  EXPECT_EQ(tarvo_write_i2c_byte_unlocked(hw(), 9, 0xA0, 1), TARVO_ERR_I2C);
  EXPECT_GE(Reads(reg::kI2cCtl), 500);
  i2c.HoldSclLow(false);
}

TEST_F(I2cTest, BusClearClocksNineTimesBetweenStartsAndStops) {
  tarvo_i2c_bus_clear(hw());
  EXPECT_EQ(i2c.Starts(), 2);
  EXPECT_EQ(i2c.Stops(), 1);
  int rises = 0;
  bool high = true;
  for (uint32_t written : WritesTo(reg::kI2cCtl)) {
    const bool now = (written & 0x2) != 0;
    if (now && !high) ++rises;
    high = now;
  }
  // Start: one rise; nine clocks; the second start and the stop: one rise each.
  EXPECT_EQ(rises, 1 + 9 + 1 + 1);
  EXPECT_TRUE(WritesTo(reg::kSwFwSync).empty()) << "no lock";
}

TEST_F(I2cTest, OverTemperatureOnlyOnTheCopperDevice) {
  EXPECT_EQ(tarvo_tn_check_overtemp(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Reads(reg::kMsca), 0) << "no PHY access on other devices";
  NewRecord(0x151C);
  ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.ops.check_overtemp, tarvo_tn_check_overtemp);
  phy.Poke(1, 0x9005, 0x0008);
  EXPECT_EQ(tarvo_tn_check_overtemp(hw()), TARVO_ERR_OVERTEMP);
  EXPECT_TRUE(hwqtest::Printed("tarvo_tn_check_overtemp: Device over temperature\n"));
  phy.Poke(1, 0x9005, 0x0007);
  EXPECT_EQ(tarvo_tn_check_overtemp(hw()), TARVO_SUCCESS);
}

TEST_F(I2cTest, TheGenericPhyInstallerFillsTheI2cSlots) {
  const tarvo_phy_operations& phy_ops = hw()->phy.ops;
  EXPECT_EQ(phy_ops.read_i2c_byte, tarvo_read_i2c_byte_generic);
  EXPECT_EQ(phy_ops.write_i2c_byte, tarvo_write_i2c_byte_generic);
  EXPECT_EQ(phy_ops.read_i2c_byte_unlocked, tarvo_read_i2c_byte_generic_unlocked);
  EXPECT_EQ(phy_ops.write_i2c_byte_unlocked, tarvo_write_i2c_byte_generic_unlocked);
  EXPECT_EQ(phy_ops.i2c_bus_clear, tarvo_i2c_bus_clear);
  EXPECT_EQ(phy_ops.identify_sfp, tarvo_identify_module_generic);
  EXPECT_EQ(phy_ops.read_i2c_eeprom, tarvo_read_i2c_eeprom_generic);
  EXPECT_EQ(phy_ops.read_i2c_sff8472, tarvo_read_i2c_sff8472_generic);
  EXPECT_EQ(phy_ops.write_i2c_eeprom, tarvo_write_i2c_eeprom_generic);
}

}  // namespace
}  // namespace tenge
