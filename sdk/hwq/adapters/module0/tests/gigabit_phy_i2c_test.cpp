// I2C access (SGMII PHY registers and SFP module bytes), the MAC-PHY interconnect registers and
// the mPHY registers of the gigabit shared code.
#include <algorithm>

#include "gigabit_phy_rig.h"
#include "gigabit_rig_registers.h"

namespace {

// Checks the serial and indirect register paths by the exact command words they put into the
// simulated controller. A test fills a backing store such as i2c_ or n102_, calls one access
// routine, and compares the returned value, the command list, the waits and the semaphore counts.
// Faults are armed on the I2C command model before the call and refer to commands by their
// position since the last log clear. The mPHY tests use their own fixture below, because there the
// order of writes across two registers matters.
class GigabitPhyI2c : public phyrig::PhyRig {
 protected:
  // The key the rig files an I2C word under: register in bits 7-0, address in 10-8.
  static uint32_t Key(uint32_t addr, uint32_t reg) { return addr << 8 | reg; }
};

TEST_F(GigabitPhyI2c, PhyRegisterTravelsHighByteFirst) {
  hw()->phy.addr = 5;
  // The word is stored as it crosses the bus, so the routine has to swap 0x4101 into 0x0141.
  i2c_[Key(5, 0x02)] = 0x4101;  // the PHY sends 0x01 then 0x41
  uint16_t data = 0;
  ASSERT_EQ(sorvel_read_phy_reg_i2c(hw(), 0x02, &data), SORVEL_SUCCESS);
  EXPECT_EQ(data, 0x0141);
  ASSERT_EQ(sorvel_write_phy_reg_i2c(hw(), 0x10, 0x1234), SORVEL_SUCCESS);
  // Bit 27 marks a read, bits 26-24 hold the address and bits 23-16 the register. Address 5 and
  // register 2 give 0x0D020000; the write leaves bit 27 clear and carries 0x1234 swapped as
  // 0x3412.
  EXPECT_EQ(i2c_commands_.Commands(), (std::vector<uint32_t>{0x0D020000, 0x05103412}));
  EXPECT_EQ(i2c_[Key(5, 0x10)], 0x3412);
  EXPECT_EQ(acquires_, 0) << "I2C access takes no semaphore";
}

TEST_F(GigabitPhyI2c, WriteChecksThePhyAddressReadDoesNot) {
  // These are the values just outside the accepted range of 1 to 7.
  for (uint32_t addr : {0u, 8u}) {
    SCOPED_TRACE(addr);
    hwqtest::ClearDebugLines();
    hw()->phy.addr = addr;
    EXPECT_EQ(sorvel_write_phy_reg_i2c(hw(), 1, 0xFFFF), SORVEL_ERR_CONFIG);
    EXPECT_TRUE(hwqtest::Printed("sorvel_write_phy_reg_i2c: PHY I2C Address " +
                                 std::to_string(addr) + " is out of range."));
  }
  EXPECT_EQ(AccessCount(), 0u);
  // Address 0, refused for a write a moment ago, is accepted by the read.
  hw()->phy.addr = 0;
  uint16_t data = 0;
  EXPECT_EQ(sorvel_read_phy_reg_i2c(hw(), 1, &data), SORVEL_SUCCESS);
  hw()->phy.addr = 7;
  EXPECT_EQ(sorvel_write_phy_reg_i2c(hw(), 1, 0), SORVEL_SUCCESS);
  // A register number wider than its field would reach the address bits.
  EXPECT_EQ(sorvel_read_phy_reg_i2c(hw(), 0x100, &data), SORVEL_ERR_PARAM);
  // Just the read at address 0 and the write at address 7 were sent; the refused register number
  // added no command.
  EXPECT_EQ(i2c_commands_.Commands().size(), 2u);
}

TEST_F(GigabitPhyI2c, PhyFailuresAnswerPhyError) {
  // When stuck is false, the command completes but with its error bit set.
  struct Case {
    bool write;
    bool stuck;
    const char* message;
  };
  const Case cases[] = {
      {false, true, "sorvel_read_phy_reg_i2c: I2CCMD Read did not complete"},
      {true, true, "sorvel_write_phy_reg_i2c: I2CCMD Write did not complete"},
      {false, false, "sorvel_read_phy_reg_i2c: I2CCMD Error bit set"},
      {true, false, "sorvel_write_phy_reg_i2c: I2CCMD Error bit set"},
  };
  hw()->phy.addr = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Clearing the log restarts the command positions, so that FailCommand(0) hits the command
    // this row is about to send.
    ClearLog();
    hwqtest::ClearDebugLines();
    hwqtest::Driver().ClearRequests();
    i2c_commands_.SetStuck(c.stuck);
    // -1 disarms the error, leaving the timeout as the only fault in the stuck rows.
    i2c_commands_.FailCommand(c.stuck ? -1 : 0);
    uint16_t data = 0xAAAA;
    const int32_t result =
        c.write ? sorvel_write_phy_reg_i2c(hw(), 3, 1) : sorvel_read_phy_reg_i2c(hw(), 3, &data);
    EXPECT_EQ(result, SORVEL_ERR_PHY);
    // The output is stored only after success, so the caller's value survives both kinds of
    // failure.
    EXPECT_EQ(data, 0xAAAA);
    EXPECT_TRUE(hwqtest::Printed(c.message)) << hwqtest::DebugOutput();
    if (c.stuck) {
      EXPECT_EQ(hwqtest::Driver().DelaysUs().size(), 200u) << "200 polls of 50 us";
    }
  }
}

// ---- SFP bytes ----------------------------------------------------------------------------------
TEST_F(GigabitPhyI2c, SfpReadTakesTheLowByte) {
  // 0x1FF is the highest offset accepted. It fills nine bits from bit 16 up, and with the read bit
  // 27 the command becomes 0x09FF0000.
  i2c_[0x1FF] = 0xAB5C;
  uint8_t byte = 0;
  ASSERT_EQ(sorvel_read_sfp_data_byte(hw(), 0x1FF, &byte), SORVEL_SUCCESS);
  EXPECT_EQ(byte, 0x5C);
  EXPECT_EQ(i2c_commands_.Commands(), (std::vector<uint32_t>{0x09FF0000}));
}

TEST_F(GigabitPhyI2c, SfpWriteReadsFirstAndKeepsTheOtherByte) {
  i2c_[0x060] = 0xAB5C;
  ASSERT_EQ(sorvel_write_sfp_data_byte(hw(), 0x060, 0x77), SORVEL_SUCCESS);
  // The first command reads the 16-bit word at 0x060; the second writes it back with 0xAB kept in
  // the high byte and 0x77 put into the low one.
  EXPECT_EQ(i2c_commands_.Commands(), (std::vector<uint32_t>{0x08600000, 0x0060AB77}));
  EXPECT_EQ(i2c_[0x060], 0xAB77);
  // Both phases share one budget of polls.
  EXPECT_EQ(hwqtest::Driver().DelaysUs().size(), 2u * kI2cPolls);
}

TEST_F(GigabitPhyI2c, SfpOffsetBeyondTheModuleFailsBeforeAnyWrite) {
  uint8_t byte = 0;
  // 0x200 is the first offset past the limit.
  EXPECT_EQ(sorvel_read_sfp_data_byte(hw(), 0x200, &byte), SORVEL_ERR_PHY);
  EXPECT_EQ(sorvel_write_sfp_data_byte(hw(), 0xFFFF, 1), SORVEL_ERR_PHY);
  EXPECT_EQ(hwqtest::TimesPrinted("I2CCMD command address exceeds upper limit"), 2);
  EXPECT_TRUE(hwqtest::Printed("sorvel_read_sfp_data_byte: I2CCMD command address exceeds"));
  // The range check comes before the read phase too, so the registers are not touched at all.
  EXPECT_EQ(AccessCount(), 0u);
}

TEST_F(GigabitPhyI2c, SfpFailures) {
  uint8_t byte = 0x11;
  i2c_commands_.SetStuck(true);
  EXPECT_EQ(sorvel_read_sfp_data_byte(hw(), 1, &byte), SORVEL_ERR_PHY);
  EXPECT_TRUE(hwqtest::Printed("sorvel_read_sfp_data_byte: I2CCMD Read did not complete"));
  EXPECT_EQ(sorvel_write_sfp_data_byte(hw(), 1, 2), SORVEL_ERR_PHY);
  // The command is already stuck in the read phase, yet the write routine reports it with its
  // write message.
  EXPECT_TRUE(hwqtest::Printed("sorvel_write_sfp_data_byte: I2CCMD Write did not complete"));
  EXPECT_EQ(byte, 0x11);
  // The stuck state has to be lifted, or the error-bit cases below would end as timeouts instead.
  i2c_commands_.SetStuck(false);

  // A read phase that ends in error gives no neighbour byte to keep: nothing is written.
  ClearLog();
  i2c_commands_.FailCommand(0);
  EXPECT_EQ(sorvel_write_sfp_data_byte(hw(), 1, 2), SORVEL_ERR_PHY);
  EXPECT_EQ(i2c_commands_.Commands().size(), 1u);
  EXPECT_TRUE(hwqtest::Printed("sorvel_write_sfp_data_byte: I2CCMD Error bit set"));
  // The write phase's error is reported too.
  ClearLog();
  // Position 0 is the read phase and position 1 the write phase, so the first command succeeds and
  // the second fails.
  i2c_commands_.FailCommand(1);
  EXPECT_EQ(sorvel_write_sfp_data_byte(hw(), 1, 2), SORVEL_ERR_PHY);
  EXPECT_EQ(i2c_commands_.Commands().size(), 2u);
}

TEST_F(GigabitPhyI2c, SfpWriteWhoseSecondPhaseNeverEndsTimesOutInTheSameBudget) {
  i2c_commands_.SetPolls(
      150);  // the read phase uses 150 of the 200 polls; the write phase cannot finish
  EXPECT_EQ(sorvel_write_sfp_data_byte(hw(), 4, 9), SORVEL_ERR_PHY);
  // Both commands were sent, so the timeout fell in the second phase: two phases of 150 polls
  // would need 300, and only 50 were left.
  EXPECT_EQ(i2c_commands_.Commands().size(), 2u);
  EXPECT_EQ(hwqtest::Driver().DelaysUs().size(), 200u);
  EXPECT_TRUE(hwqtest::Printed("sorvel_write_sfp_data_byte: I2CCMD Write did not complete"));
}

// ---- Interconnect (N102) ------------------------------------------------------------------------
TEST_F(GigabitPhyI2c, InterconnectReadAndWrite) {
  n102_[0x1F] = 0x9876;
  uint16_t data = 0;
  ASSERT_EQ(sorvel_read_n102_reg(hw(), 0x1F, &data), SORVEL_SUCCESS);
  EXPECT_EQ(data, 0x9876);
  ASSERT_EQ(sorvel_write_n102_reg(hw(), 0x22, 0x0102), SORVEL_SUCCESS);  // number cut to 5 bits
  EXPECT_EQ(n102_[0x02], 0x0102);
  // Bit 21 marks a read and bits 20-16 carry the number: 0x1F with the read bit gives 0x003F0000.
  // For the write, 0x22 & 0x1F = 2, which gives 0x00020102.
  EXPECT_EQ(WritesTo(gbreg::kInterconnect), (std::vector<uint32_t>{0x003F0000, 0x00020102}));
  // Each access flushes with a status read and waits 2 us before anything else.
  std::vector<uint32_t> reads;
  for (const sim::RegisterAccess& access : regs_->Log())
    if (!access.write) reads.push_back(uint32_t(access.offset));
  // The read flushes its command, then fetches the data; the write needs only the flush.
  EXPECT_EQ(reads, (std::vector<uint32_t>{gbreg::kStatus, gbreg::kInterconnect, gbreg::kStatus}));
  EXPECT_EQ(hwqtest::Driver().DelaysUs(), (std::vector<uint32_t>{2, 2}));
  EXPECT_EQ(acquires_, 2);
  // Acquires and releases must match, or the semaphore would stay held after the call.
  EXPECT_EQ(releases_, 2);

  // A caller of the locked pair must already hold the semaphore.
  ASSERT_EQ(sorvel_read_n102_reg_locked(hw(), 0x1F, &data), SORVEL_SUCCESS);
  ASSERT_EQ(sorvel_write_n102_reg_locked(hw(), 1, 1), SORVEL_SUCCESS);
  EXPECT_EQ(acquires_, 2) << "the locked pair takes no semaphore";
}

// ---- mPHY ---------------------------------------------------------------------------------------
class GigabitMphy : public phyrig::PhyRig {
 protected:
  // The base set-up runs first; the data word poked afterwards is what an mPHY read should return.
  void SetUp() override {
    PhyRig::SetUp();
    regs_->Poke(gbreg::kMphyData, 0x600DF00D);
  }
  // Keeps writes to all registers in one sequence, so a test can check that the address goes out
  // before the data.
  std::vector<sim::RegisterAccess> Writes() {
    std::vector<sim::RegisterAccess> writes;
    for (const sim::RegisterAccess& access : regs_->Log())
      if (access.write) writes.push_back(access);
    return writes;
  }
};

TEST_F(GigabitMphy, ReadingWithAccessEnabled) {
  regs_->Poke(gbreg::kMphyAddressControl, 0x2000ABCD);  // access on, stale address and override
  uint32_t data = 0;
  ASSERT_EQ(sorvel_read_phy_reg_mphy(hw(), 0x12345, &data), SORVEL_SUCCESS);
  EXPECT_EQ(data, 0x600DF00Du);
  // The address is cut to 16 bits, so 0x12345 becomes 0x2345, and the stale address and bit 29 are
  // dropped. The last write sets bit 31, which turns access off even though it was on before the
  // call.
  EXPECT_EQ(Writes(), (std::vector<sim::RegisterAccess>{
                          sim::LoggedWrite(gbreg::kMphyAddressControl, 4, 0x00002345),
                          sim::LoggedWrite(gbreg::kMphyAddressControl, 4, 0x80000000)}));
}

TEST_F(GigabitMphy, WritingSwitchesDisabledAccessOnForItselfAndOffAfter) {
  for (bool override_line : {false, true}) {
    SCOPED_TRACE(override_line);
    ClearLog();
    regs_->Poke(gbreg::kMphyAddressControl, 0x80000000);
    ASSERT_EQ(sorvel_write_phy_reg_mphy(hw(), 0x0042, 0x12345678, override_line), SORVEL_SUCCESS);
    // Bit 29 carries the override, so the address write is 0xC0000042 without it and 0xE0000042
    // with it.
    const uint32_t line = override_line ? 0x20000000 : 0;
    // Bit 30 is added to the disabled state 0x80000000 to open access. Address and data follow,
    // and the closing write restores the disabled state.
    EXPECT_EQ(Writes(), (std::vector<sim::RegisterAccess>{
                            sim::LoggedWrite(gbreg::kMphyAddressControl, 4, 0xC0000000),
                            sim::LoggedWrite(gbreg::kMphyAddressControl, 4, 0xC0000042 | line),
                            sim::LoggedWrite(gbreg::kMphyData, 4, 0x12345678),
                            sim::LoggedWrite(gbreg::kMphyAddressControl, 4, 0x80000000)}));
  }
}

TEST_F(GigabitMphy, ReadinessWaitsOnceAndGivesUpAfterTwoBusyReads) {
  // One busy answer costs a single 20 us wait, after which the second read finds the PHY ready.
  mphy_busy_reads_ = 1;
  EXPECT_TRUE(sorvel_is_mphy_ready(hw()));
  EXPECT_EQ(hwqtest::Driver().DelaysUs(), (std::vector<uint32_t>{20}));
  mphy_busy_reads_ = 2;
  EXPECT_FALSE(sorvel_is_mphy_ready(hw()));
  EXPECT_TRUE(
      hwqtest::Printed("sorvel_is_mphy_ready: ERROR READING mPHY control register, phy is busy."));
}

TEST_F(GigabitMphy, BusyPhyEndsTheAccessWhereItIs) {
  // Busy at the first check: nothing written at all.
  mphy_busy_reads_ = 2;
  uint32_t data = 0x5A5A5A5A;
  EXPECT_EQ(sorvel_read_phy_reg_mphy(hw(), 1, &data), SORVEL_ERR_PHY);
  EXPECT_EQ(data, 0x5A5A5A5Au);
  EXPECT_TRUE(Writes().empty());

  // Busy once access was switched on for this call: it stays on, nothing more is written.
  // Control reads: 1 check, 2 the control word, 3 check, then 4 and 5 the check before the
  // address write.
  ClearLog();
  regs_->Poke(gbreg::kMphyAddressControl, 0x80000000);
  // The read counter starts over here, because the busy window set on the next line is counted
  // from it.
  mphy_reads_ = 0;
  mphy_busy_after_ = 3;
  mphy_busy_reads_ = 2;
  EXPECT_EQ(sorvel_write_phy_reg_mphy(hw(), 1, 1, false), SORVEL_ERR_PHY);
  // The data register and the closing 0x80000000 are both absent from the list.
  EXPECT_EQ(Writes(), (std::vector<sim::RegisterAccess>{
                          sim::LoggedWrite(gbreg::kMphyAddressControl, 4, 0xC0000000)}));
}

}  // namespace
