// G102/G103: the copper PHY of G102 reached through management frames bit-banged on the device
// control register's software pins, the PHY reset pin, the G103 reset through the I/O-port
// window, the fibre link check's grace cycle, TBI compatibility and its statistics fix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gigabit_gen_rig.h"

namespace gbgen {
using hwqtest::Printed;
using ::testing::ElementsAre;

namespace {

// Starts tests from a rig with a 64-word Microwire EEPROM and a PHY that answers 0x01410C50, the
// identifier a 0x1004 part accepts. Tests that bring up 0x1008 must first change the identifier to
// 0x01410C30, and set it back before returning to 0x1004. Derived members rely on the base set-up
// having run first.
class GenG102 : public GenRig {
 protected:
  void SetUp() override {
    GenRig::SetUp();
    UseMicrowire(64);
    phy.SetId(0x01410C50);
  }
  // The value of `count` bits clocked out from position `first`.
  uint32_t OutBits(size_t first, size_t count) {
    // Packs the bits with the first one clocked out as the most significant, so bits 0, 1, 1, 0
    // give 6. The second loop bound ends the read at the last recorded bit, so a short recording
    // yields a smaller number; callers therefore assert the recorded size beforehand. More than 32
    // bits would push the earliest ones out of the result.
    uint32_t value = 0;
    for (size_t i = first; i < first + count && i < bitbang.out_bits.size(); ++i)
      value = value << 1 | (bitbang.out_bits[i] ? 1u : 0u);
    return value;
  }
};

TEST_F(GenG102, SetUpResetsThePhyByItsPinAndReadsItsIdentifierOverTheSoftwarePins) {
  ASSERT_EQ(SetUpDevice(0x1004), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.type, 2u);
  EXPECT_EQ(hw()->phy.media_type, sorvel_media_type_copper);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_m88);
  EXPECT_EQ(hw()->phy.id, 0x01410C50u);
  EXPECT_EQ(hw()->phy.reset_delay_us, 10000u);
  // Reset pin driven low, then released.
  const auto ctrl_ext = WritesTo(reg::kCtrlExt);
  // The size must hold before the two entries are indexed. The mask keeps bits 4 and 8: bit 8 is
  // set in both writes, while bit 4 goes from 0 to 1, which is the low level and then the release.
  ASSERT_GE(ctrl_ext.size(), 2u);
  EXPECT_EQ(ctrl_ext[0] & 0x110, 0x100u);
  EXPECT_EQ(ctrl_ext[1] & 0x110, 0x110u);
  // The identifier is read in two halves from PHY address 1, register 2 for the upper 16 bits and
  // register 3 for the lower: 0x0141 and 0x0C50 make 0x01410C50.
  EXPECT_THAT(bitbang.frames, ElementsAre(Frame{false, 1, 2, 0x0141}, Frame{false, 1, 3, 0x0C50}));
  EXPECT_EQ(Reads(reg::kMdic), 0) << "the MDIC is not used on G102";
}

TEST_F(GenG102, ReadAndWriteFramesCarryThePreambleAndTheClause22Fields) {
  ASSERT_EQ(SetUpDevice(0x1004), SORVEL_SUCCESS);
  phy.regs[2] = 0xBEEF;
  ClearAll();
  uint16_t value = 0;
  ASSERT_EQ(sorvel_read_phy_reg(hw(), 2, &value), SORVEL_SUCCESS);
  EXPECT_EQ(value, 0xBEEF);
  ASSERT_EQ(bitbang.out_bits.size(), 46u) << "32 preamble bits and a 14-bit command";
  EXPECT_EQ(OutBits(0, 32), 0xFFFFFFFFu);
  // The 14 bits of 0x1822 split into start 01, read opcode 10, PHY address 00001 and register
  // 00010. The PHY drives the line after that, so the recorded output ends here.
  EXPECT_EQ(OutBits(32, 14), 0x1822u);
  // Every pin change is followed by a status read and a 10 us wait.
  for (uint32_t us : DelaysUs()) EXPECT_EQ(us, 10u);

  ClearAll();
  ASSERT_EQ(sorvel_write_phy_reg(hw(), 0, 0x1140), SORVEL_SUCCESS);
  ASSERT_EQ(bitbang.out_bits.size(), 64u);
  EXPECT_EQ(OutBits(0, 32), 0xFFFFFFFFu);
  // A write drives the whole frame: 0x5082 is start 01, opcode 01, PHY address 00001, register
  // 00000 and turnaround 10, followed by the data 0x1140.
  EXPECT_EQ(OutBits(32, 32), 0x50821140u);
  EXPECT_THAT(bitbang.frames, ElementsAre(Frame{true, 1, 0, 0x1140}));
}

TEST_F(GenG102, ARegisterAbove31IsRefusedWithoutTouchingThePins) {
  ASSERT_EQ(SetUpDevice(0x1004), SORVEL_SUCCESS);
  ClearAll();
  // A recognisable start value shows whether the refused read stored anything through the pointer.
  uint16_t value = 0x1234;
  EXPECT_EQ(sorvel_read_phy_reg(hw(), 32, &value), SORVEL_ERR_PARAM);
  EXPECT_EQ(sorvel_write_phy_reg(hw(), 0x40, 1), SORVEL_ERR_PARAM);
  EXPECT_EQ(value, 0x1234);
  EXPECT_TRUE(WritesTo(reg::kCtrl).empty());
  EXPECT_TRUE(Printed("sorvel_read_phy_reg_g102: PHY Address 32 is out of range"));
  EXPECT_TRUE(Printed("sorvel_write_phy_reg_g102: PHY Address 64 is out of range"));
}

TEST_F(GenG102, AWrongPhyIdentifierFailsTheSetUp) {
  phy.SetId(0x01410C30);  // G103's PHY on a G102
  EXPECT_EQ(SetUpDevice(0x1004), SORVEL_ERR_PHY);
  phy.SetId(0x01410C50);
  EXPECT_EQ(SetUpDevice(0x1008), SORVEL_ERR_PHY) << "G103 needs 0x01410C30";
}

TEST_F(GenG102, G103ResetsThroughTheIoWindowAndG102ThroughMemory) {
  phy.SetId(0x01410C30);
  ASSERT_EQ(SetUpDevice(0x1008), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.type, 3u);
  EXPECT_EQ(Reads(reg::kMdic) > 0, true) << "G103 reaches its PHY through the MDIC";
  // Bit 3 is planted in the control register so that the port value 0x04000008 proves the reset
  // bit, bit 26, is added to the current contents instead of replacing them.
  Poke(reg::kCtrl, 0x00000008);
  ClearAll();
  ASSERT_EQ(sorvel_reset_hw(hw()), SORVEL_SUCCESS);
  auto ports = PortWrites();
  // The window takes two port writes for one register write, an address and then the data, so the
  // value to check is in the second entry.
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[1].value, 0x04000008u);
  EXPECT_TRUE(WritesTo(reg::kCtrl).empty());
  EXPECT_TRUE(Printed("sorvel_reset_hw_g102: Issuing a global reset to G102/G103 MAC"));

  phy.SetId(0x01410C50);
  ASSERT_EQ(SetUpDevice(0x1004), SORVEL_SUCCESS);
  ClearAll();
  ASSERT_EQ(sorvel_reset_hw(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(PortWrites().empty());
  EXPECT_EQ(mac_resets, 1);
}

TEST_F(GenG102, InitialisationTakesThePinDirectionsFromTheEepromAndFollowsThePhy) {
  // Worked through, 0x30A5 & 0xF0 is 0xA0, and shifted left by 4 it gives the 0xA00 expected in
  // the first extended control write.
  eeprom.words[0x0F] = 0x30A5;
  ASSERT_EQ(SetUpDevice(0x1004), SORVEL_SUCCESS);
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = 0x2F;
  hw()->fc.requested_mode = sorvel_fc_none;
  phy.regs[17] = 0xA000;  // 1000 Mb/s, full duplex
  ClearAll();
  ASSERT_EQ(sorvel_init_hw(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(WritesTo(reg::kVet), ElementsAre(0u));
  int mta = 0;
  for (uint32_t i = 0; i < 128; ++i) mta += static_cast<int>(WritesTo(0x5200 + 4 * i).size());
  EXPECT_EQ(mta, 128);
  ASSERT_FALSE(WritesTo(reg::kCtrlExt).empty());
  EXPECT_EQ(WritesTo(reg::kCtrlExt)[0], 0x00000A00u) << "(word & 0xF0) << 4";
  EXPECT_TRUE(Printed("Valid link established!!!"));
  // The MAC follows the PHY: forced bits, 1000 Mb/s, full duplex.
  EXPECT_EQ(Peek(reg::kCtrl) & 0x1B41, 0x1A41u);
}

TEST_F(GenG102, TheFibreCheckGivesOneCycleOfGraceThenForcesTheLink) {
  ASSERT_EQ(SetUpDevice(0x1001), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->phy.media_type, sorvel_media_type_fiber);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_none);
  // The saved word has bit 31 set. Forcing the link transmits it without that bit, as 0x000001A0,
  // and the return to autonegotiation needs the saved copy to write 0x800001A0 again.
  hw()->mac.txcw = 0x800001A0;
  Poke(reg::kCtrl, 0x00000000);  // signal present (pin 1 low)
  Poke(reg::kStatus, 0);
  Poke(reg::kRxcw, 0);
  ClearAll();
  ASSERT_EQ(sorvel_check_for_link(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(hw()->mac.autoneg_failed);
  EXPECT_TRUE(WritesTo(reg::kTxcw).empty()) << "the first miss forces nothing";

  // The flag left by the first call makes the second one act. The log isn't cleared in between, so
  // the single TXCW write expected next covers both calls.
  ASSERT_EQ(sorvel_check_for_link(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(WritesTo(reg::kTxcw), ElementsAre(0x000001A0u));
  ASSERT_FALSE(WritesTo(reg::kCtrl).empty());
  EXPECT_EQ(WritesTo(reg::kCtrl)[0], 0x00000041u);
  EXPECT_TRUE(Printed("NOT RXing /C/, disable AutoNeg and force link."));

  // Configuration words while forced: back to autonegotiation.
  Poke(reg::kCtrl, 0x00000041);
  Poke(reg::kRxcw, 0x20000000);
  ClearAll();
  ASSERT_EQ(sorvel_check_for_link(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(WritesTo(reg::kTxcw), ElementsAre(0x800001A0u));
  // Only bit 6 leaves the control register, taking 0x41 to 0x01; the full-duplex bit 0 stays.
  EXPECT_THAT(WritesTo(reg::kCtrl), ElementsAre(0x00000001u));
  EXPECT_TRUE(hw()->mac.serdes_has_link);
}

TEST_F(GenG102, TbiCompatibilityIsG102sAloneAndItsStatisticsFixRecountsTheFrame) {
  ASSERT_EQ(SetUpDevice(0x1004), SORVEL_SUCCESS);
  sorvel_set_tbi_sbp_g102(hw(), true);
  EXPECT_FALSE(sorvel_tbi_sbp_enabled_g102(hw())) << "store-bad-packets needs TBI compatibility";
  sorvel_set_tbi_compatibility_g102(hw(), true);
  sorvel_set_tbi_sbp_g102(hw(), true);
  EXPECT_TRUE(sorvel_tbi_sbp_enabled_g102(hw()));

  sorvel_tbi_rx_stats stats{};
  stats.crcerrs = 1;
  stats.prc127 = 1;
  const uint8_t unicast[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
  // The 65-byte length counts one byte too many, so the frame is recounted as 64 bytes: its CRC
  // error is withdrawn, 64 goes to the good octets, and it moves from the 65-127 bucket to the 64
  // bucket.
  sorvel_tbi_fix_rx_stats_g102(hw(), &stats, 65, unicast, 1518);
  EXPECT_EQ(stats.crcerrs, 0u);
  EXPECT_EQ(stats.gprc, 1u);
  EXPECT_EQ(stats.gorc, 64u);
  EXPECT_EQ(stats.prc127, 0u);
  EXPECT_EQ(stats.prc64, 1u);
  const uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  // Here 1523 less one is exactly the 1522 limit, which still falls in the largest bucket, and the
  // all-ones address counts as broadcast.
  sorvel_tbi_fix_rx_stats_g102(hw(), &stats, 1523, broadcast, 1522);
  EXPECT_EQ(stats.bprc, 1u);
  EXPECT_EQ(stats.prc1522, 1u);

  // The global reset switches store-bad-packets off.
  ASSERT_EQ(sorvel_reset_hw(hw()), SORVEL_SUCCESS);
  EXPECT_FALSE(sorvel_tbi_sbp_enabled_g102(hw()));

  // G103 has no such mode.
  phy.SetId(0x01410C30);
  ASSERT_EQ(SetUpDevice(0x1008), SORVEL_SUCCESS);
  hwqtest::ClearDebugLines();
  EXPECT_FALSE(sorvel_tbi_compatibility_enabled_g102(hw()));
  EXPECT_TRUE(Printed("TBI compatibility workaround for G102 only."));
}

}  // namespace

}  // namespace gbgen
