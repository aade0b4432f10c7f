// G109/G111: set-up with the P101 PHY and the EEPROM kind from the control register, the reset
// (PHY reset bit, then the MAC reset through the I/O-port window on G109 and through memory on
// G111), initialisation and link, the cable length from the four gain registers, the DSP
// adjustment after link changes, and the transmit FIFO and TTL workarounds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gigabit_gen_rig.h"

namespace gbgen {
using hwqtest::Printed;
using ::testing::ElementsAre;

namespace {

// Starts tests with a paged P101 PHY, a 256-word Microwire EEPROM, autonegotiation on and flow
// control off. The kind of EEPROM is set twice, in the rig's part and in the EECD bits the driver
// decodes, and the two must agree; a test that switches to SPI changes both.
class GenG109 : public GenRig {
 protected:
  void SetUp() override {
    GenRig::SetUp();
    phy.paging = RigPhy::Paging::kP101;
    phy.SetId(0x02A80380);
    UseMicrowire(256);
    Poke(reg::kEecd, 0x400);  // Microwire, wider address: 256 words
    hw()->mac.autoneg = true;
    hw()->phy.autoneg_advertised = 0x2F;
    hw()->fc.requested_mode = sorvel_fc_none;
  }
  // Stores one gain per register from bit 7 upwards, so 10 becomes 0x0500. The four registers
  // share the offset 0x72 and differ in the upper part of the number, 0x11, 0x12, 0x14 and 0x18.
  void SetGains(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    phy.regs[0x1172] = static_cast<uint16_t>(a << 7);
    phy.regs[0x1272] = static_cast<uint16_t>(b << 7);
    phy.regs[0x1472] = static_cast<uint16_t>(c << 7);
    phy.regs[0x1872] = static_cast<uint16_t>(d << 7);
  }
};

TEST_F(GenG109, SetUpFindsTheP101PhyAndAMicrowireEeprom) {
  ASSERT_EQ(SetUpDevice(0x1013), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.type, 9u);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_p101);
  EXPECT_EQ(hw()->phy.id, 0x02A80380u);
  EXPECT_EQ(hw()->nvm.type, sorvel_nvm_eeprom_microwire);
  EXPECT_EQ(hw()->nvm.word_size, 256);
  EXPECT_EQ(hw()->nvm.address_bits, 8);
  EXPECT_TRUE(hw()->mac.asf_firmware_present);

  // An SPI part sizes itself from its word 0x12 (bits 10-12: 2 -> 512 words).
  UseSpi(512, 8);
  eeprom.words[0x12] = 0x0800;
  Poke(reg::kEecd, 0x2002);  // SPI, deselected
  ASSERT_EQ(SetUpDevice(0x1076), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->nvm.type, sorvel_nvm_eeprom_spi);
  EXPECT_EQ(hw()->nvm.word_size, 512);
  EXPECT_EQ(hw()->nvm.page_size, 8);

  phy.SetId(0x01410C20);
  EXPECT_EQ(SetUpDevice(0x1013), SORVEL_ERR_PHY) << "only the first P101 identifier";
}

TEST_F(GenG109, G109ResetsThePhyThenTheMacThroughTheIoWindow) {
  ASSERT_EQ(SetUpDevice(0x1013), SORVEL_SUCCESS);
  // Bit 6 is planted so that it shows up in both resets: 0x80000040 adds bit 31 for the PHY, and
  // 0x04000040 adds bit 26 for the MAC without carrying bit 31 over.
  Poke(reg::kCtrl, 0x00000040);
  Poke(reg::kManc, 0x00002001);
  Poke(reg::kLedctl, 0x00000F0F);
  ClearAll();
  ASSERT_EQ(sorvel_reset_hw(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(WritesTo(reg::kCtrl), ElementsAre(0x80000040u)) << "PHY reset in memory";
  auto ports = PortWrites();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].port, kIoBase);
  EXPECT_EQ(ports[1].port, kIoBase + 4);
  EXPECT_EQ(ports[1].value, 0x04000040u);
  // The reset clears bit 13 of this register and keeps bit 0.
  EXPECT_THAT(WritesTo(reg::kManc), ElementsAre(0x00000001u));
  // From 0x00000F0F the low byte survives, bits 10 and 11 are cleared, bits 8 and 9 stay set, and
  // bits 24-26 are added.
  EXPECT_THAT(WritesTo(reg::kLedctl), ElementsAre(0x0700030Fu));
  EXPECT_GE(ElapsedUs(), 35000u);

  // G111 (type 11) writes the MAC reset to memory.
  ASSERT_EQ(SetUpDevice(0x1019), SORVEL_SUCCESS);
  Poke(reg::kCtrl, 0x00000040);
  ClearAll();
  ASSERT_EQ(sorvel_reset_hw(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(PortWrites().empty());
  // The order matters in this expectation: the PHY reset comes first and the MAC reset second, now
  // both in the memory log because no port is used.
  EXPECT_THAT(WritesTo(reg::kCtrl), ElementsAre(0x80000040u, 0x04000040u));
}

TEST_F(GenG109, InitialisationSizesTheTransmitFifoAndBringsTheLinkUp) {
  ASSERT_EQ(SetUpDevice(0x1076), SORVEL_SUCCESS);
  // The low half, 0x30, is the FIFO's start in units of 128, giving 0x1800. The high half, 0x10,
  // is its size in units of 1024, giving 0x4000. The FIFO workaround test uses the same two
  // results.
  Poke(reg::kPba, 0x00100030);
  Poke(reg::kTxdctl, 0x00FF0000);
  Poke(reg::kStatus, 0x00000083);
  phy.regs[0x14] = 0x0C20;
  ClearAll();
  ASSERT_EQ(sorvel_init_hw(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->dev_spec.g109.spd_default, 0x0C20);
  EXPECT_EQ(hw()->dev_spec.g109.tx_fifo_start, 0x30u * 128);
  EXPECT_EQ(hw()->dev_spec.g109.tx_fifo_size, 0x10u * 1024);
  EXPECT_EQ(hw()->dev_spec.g109.dsp_config, sorvel_dsp_config_enabled) << "revision 2";
  // From 0x00FF0000, bits 16-21 are replaced by the value 1 and bit 24 is set, while bits 22 and
  // 23 survive; planting ones in the whole byte shows which part is replaced.
  EXPECT_THAT(WritesTo(reg::kTxdctl), ElementsAre(0x01C10000u));
  EXPECT_THAT(WritesTo(reg::kLedctl), ElementsAre(0x07000300u));
}

TEST_F(GenG109, CableLengthComesFromTheAveragedGains) {
  ASSERT_EQ(SetUpDevice(0x1013), SORVEL_SUCCESS);
  struct Case {
    uint16_t gains[4];
    int32_t result;
    uint16_t min, max, length;
  };
  // The table length is widened by 10 m on both sides, with the minimum held at 0, and the
  // reported length is the midpoint rounded down: 5 m gives 0 to 15 and 7, while 70 m gives 60 to
  // 80 and 70. The first case drops its smallest gain before averaging; the next two average all
  // four. A gain of 0 or 127 fails the call.
  const Case cases[] = {
      {{10, 10, 10, 20}, SORVEL_SUCCESS, 0, 15, 7},           // (50 - 10) / 3 = 13 -> 5 m
      {{100, 100, 100, 100}, SORVEL_SUCCESS, 100, 120, 110},  // 400 / 4 = 100 -> 110 m
      {{60, 60, 60, 80}, SORVEL_SUCCESS, 60, 80, 70},         // 260 / 4 = 65 -> 70 m
      {{0, 10, 10, 10}, SORVEL_ERR_PHY, 0, 0, 0},
      {{10, 10, 127, 10}, SORVEL_ERR_PHY, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Combining the first and last gain gives a different number for each case, from 10 to 100100,
    // so a failure names its row.
    SCOPED_TRACE(c.gains[0] * 1000 + c.gains[3]);
    SetGains(c.gains[0], c.gains[1], c.gains[2], c.gains[3]);
    // Clearing the three results keeps one case's lengths from satisfying the next case.
    hw()->phy.min_cable_length = hw()->phy.max_cable_length = hw()->phy.cable_length = 0;
    ASSERT_EQ(sorvel_get_cable_length(hw()), c.result);
    if (c.result != SORVEL_SUCCESS) continue;
    EXPECT_EQ(hw()->phy.min_cable_length, c.min);
    EXPECT_EQ(hw()->phy.max_cable_length, c.max);
    EXPECT_EQ(hw()->phy.cable_length, c.length);
  }
}

TEST_F(GenG109, ALongCableAtGigabitClearsTheDspBitsAndLinkDownRestoresThem) {
  ASSERT_EQ(SetUpDevice(0x1076), SORVEL_SUCCESS);  // type 10
  hw()->dev_spec.g109.dsp_config = sorvel_dsp_config_enabled;
  SetGains(60, 60, 60, 80);  // minimum 60 m
  // 0xC123 has bits 14 and 15 set. The long-cable path clears both, leaving 0x0123, and link down
  // sets just bit 15 again, giving 0x8123.
  for (uint32_t r : {0x1171u, 0x1271u, 0x1471u, 0x1871u}) phy.regs[r] = 0xC123;
  phy.regs[0x2F5B] = 0x0005;
  Poke(reg::kStatus, 0x00000083);  // 1000 Mb/s full duplex
  ClearAll();
  ASSERT_EQ(sorvel_config_dsp_after_link_change_g109(hw(), true), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->dev_spec.g109.dsp_config, sorvel_dsp_config_activated);
  EXPECT_THAT(phy.Writes(), ElementsAre(W(0x1171, 0x0123), W(0x1271, 0x0123), W(0x1471, 0x0123),
                                        W(0x1871, 0x0123)));

  ClearAll();
  ASSERT_EQ(sorvel_config_dsp_after_link_change_g109(hw(), false), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->dev_spec.g109.dsp_config, sorvel_dsp_config_enabled);
  // The order is part of the check: 0x2F5B is changed first, the four DSP writes sit between the
  // two writes to register 0, and the value 0x0005 saved from 0x2F5B goes back last.
  EXPECT_THAT(phy.Writes(), ElementsAre(W(0x2F5B, 0x0003), W(0x00, 0x0140), W(0x1171, 0x8123),
                                        W(0x1271, 0x8123), W(0x1471, 0x8123), W(0x1871, 0x8123),
                                        W(0x00, 0x3300), W(0x2F5B, 0x0005)));
}

TEST_F(GenG109, AfterADownshiftThePartnersAbilitiesDecideTheDuplex) {
  ASSERT_EQ(SetUpDevice(0x1013), SORVEL_SUCCESS);
  Poke(reg::kStatus, 0x00000043);  // 100 Mb/s full duplex
  hw()->phy.speed_downgraded = true;
  phy.regs[0x06] = 0x0001;
  // STATUS keeps reporting full duplex throughout, so the change of result from 1 (half) to 2
  // (full) can only come from the partner's ability register, where 0x0080 is 100 half and 0x0100
  // is 100 full.
  phy.regs[0x05] = 0x0080;  // 100 Mb/s half only
  uint16_t speed = 0, duplex = 0;
  ASSERT_EQ(sorvel_get_link_up_info(hw(), &speed, &duplex), SORVEL_SUCCESS);
  EXPECT_EQ(speed, 100);
  EXPECT_EQ(duplex, 1);
  phy.regs[0x05] = 0x0100;
  ASSERT_EQ(sorvel_get_link_up_info(hw(), &speed, &duplex), SORVEL_SUCCESS);
  EXPECT_EQ(duplex, 2);
}

TEST_F(GenG109, TheFifoWorkaroundRefusesABusyTransmitterAndResetsAnIdleOne) {
  ASSERT_EQ(SetUpDevice(0x1019), SORVEL_SUCCESS);  // type 11
  sorvel_dev_spec_g109& spec = hw()->dev_spec.g109;
  spec.tx_fifo_size = 0x4000;
  spec.tx_fifo_start = 0x1800;
  // The head is 16 bytes short of the 0x4000 end, so a 1000-byte frame would wrap and the
  // workaround has to act.
  spec.tx_fifo_head = 0x3FF0;
  Poke(0x3810, 4);
  Poke(0x3818, 5);  // descriptors pending
  Poke(reg::kTctl, 0x0000000A);
  ClearAll();
  const uint64_t before = NowUs();
  EXPECT_EQ(sorvel_fifo_workaround_g111(hw(), 1000), SORVEL_ERR_FIFO_BUSY);
  EXPECT_TRUE(WritesTo(reg::kTctl).empty()) << "a busy transmitter is left alone";
  EXPECT_EQ(NowUs(), before) << "refused at once";

  Poke(0x3818, 4);
  ClearAll();
  ASSERT_EQ(sorvel_fifo_workaround_g111(hw(), 1000), SORVEL_SUCCESS);
  // Bit 1 is cleared around the pointer changes and then put back with the original value. The
  // four pointer registers get the start, 0x1800, whereas the software head returns to 0 because
  // it is an offset from that start.
  EXPECT_THAT(WritesTo(reg::kTctl), ElementsAre(0x00000008u, 0x0000000Au));
  for (uint32_t r : {0x3418u, 0x3410u, 0x3428u, 0x3420u})
    EXPECT_THAT(WritesTo(r), ElementsAre(0x1800u));
  EXPECT_EQ(spec.tx_fifo_head, 0u);

  // A small frame, or one that fits before the end, needs nothing.
  spec.tx_fifo_head = 0;
  ClearAll();
  EXPECT_EQ(sorvel_fifo_workaround_g111(hw(), 1000), SORVEL_SUCCESS);
  EXPECT_EQ(sorvel_fifo_workaround_g111(hw(), 900), SORVEL_SUCCESS);
  EXPECT_TRUE(Log().empty());
}

TEST_F(GenG109, TheTtlWorkaroundTogglesAfterAParallelDetectionFault) {
  ASSERT_EQ(SetUpDevice(0x1013), SORVEL_SUCCESS);
  sorvel_set_ttl_workaround_state_g109(hw(), true);
  phy.link = false;
  phy.regs[0x06] = 0x0010;
  ClearAll();
  // Each call makes one write, alternating 2 and 0 and beginning with 2, so the state has to
  // persist from call to call while the link is down and bit 4 of register 6 reports the fault.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(sorvel_p101_ttl_workaround_g111(hw()), SORVEL_SUCCESS);
  EXPECT_THAT(phy.Writes(),
              ElementsAre(W(0x1F33, 2), W(0x1F33, 0), W(0x1F33, 2), W(0x1F33, 0), W(0x1F33, 2)));
}

}  // namespace

}  // namespace gbgen
