// G118 with the P105 PHY: set-up over the SW/FW semaphore, the reset with the far-end loopback
// switched off through the interconnect, initialisation and copper link, the paged P105 access
// with its page-select read-back, and the cable length index.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "gigabit_gen_rig.h"

namespace gbgen {
using hwqtest::Printed;
using ::testing::ElementsAre;

namespace {

// Runs the shared code for one MAC type against simulated registers, PHY and interconnect, then
// judges it by what it left in them. SetUp only prepares the model. The tests that go through the
// device's own operations call SetUpDevice first, and the configuration-word test calls its
// function directly. ClearAll then empties the logs and restarts the clock, so the frames,
// semaphore writes and elapsed time checked afterwards belong to the call under test. PHY
// registers are named by paged number, page * 32 + register, which is also their key in phy.regs.
class GenG118 : public GenRig {
 protected:
  void SetUp() override {
    GenRig::SetUp();
    phy.paging = RigPhy::Paging::kP105;
    phy.SetId(0x01410CA0);
    eeprom.words.assign(1024, 0);
    Poke(reg::kEecd, 0x200 | (4u << 11));  // auto-read done, 1024 words
    hw()->fc.requested_mode = sorvel_fc_none;
    hw()->mac.autoneg = true;
    hw()->phy.autoneg_advertised = 0x2F;
  }
};

TEST_F(GenG118, SetUpReadsTheP105IdentifierUnderThePhyResource) {
  ASSERT_EQ(SetUpDevice(0x1096), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->mac.type, 18u);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_p105);
  EXPECT_EQ(hw()->phy.id, 0x01410CA0u);
  EXPECT_EQ(hw()->phy.reset_delay_us, 100u);
  EXPECT_EQ(hw()->nvm.type, sorvel_nvm_eeprom_spi);
  EXPECT_EQ(hw()->nvm.word_size, 1024);
  EXPECT_FALSE(hw()->mac.adaptive_ifs);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u) << "every resource taken was given back";
  // Each identifier read takes the resource of function 0 (bit 1) and gives it back.
  const auto swfw = WritesTo(reg::kSwFwSync);
  // The log may go on after the first read, so just its opening pair is pinned down.
  ASSERT_GE(swfw.size(), 4u);
  EXPECT_EQ(swfw[0], 0x2u);
  EXPECT_EQ(swfw[1], 0x0u);

  // Same device, other identifier: set-up compares what it read and refuses a PHY it doesn't
  // expect.
  phy.SetId(0x01410C20);
  EXPECT_EQ(SetUpDevice(0x1096), SORVEL_ERR_PHY);

  // This device succeeds although the model still holds the refused identifier, because its SerDes
  // link uses no PHY.
  ASSERT_EQ(SetUpDevice(0x1098), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->phy.media_type, sorvel_media_type_internal_serdes);
  EXPECT_EQ(hw()->phy.type, sorvel_phy_none);
}

TEST_F(GenG118, ResetTakesThePhyAcrossTheMacResetAndSwitchesFarEndLoopbackOff) {
  ASSERT_EQ(SetUpDevice(0x1096), SORVEL_SUCCESS);
  Poke(reg::kCtrl, 0x00000040);
  // Bit 0 is set beforehand to show that it survives: 0x0001 becomes 0x0201, so bit 9 is added by
  // reading, changing and writing back.
  n102[0x09] = 0x0001;
  ClearAll();
  ASSERT_EQ(sorvel_reset_hw(hw()), SORVEL_SUCCESS);
  // ClearAll leaves this counter alone, so 1 also proves that set-up issued no reset.
  EXPECT_EQ(mac_resets, 1);
  EXPECT_EQ(n102[0x09], 0x0201);
  EXPECT_THAT(n102_log,
              ElementsAre(std::pair<bool, uint32_t>{false, 9}, std::pair<bool, uint32_t>{true, 9}));
  // PHY resource around the reset, then the interconnect resource for the read and the write.
  auto swfw = WritesTo(reg::kSwFwSync);
  ASSERT_GE(swfw.size(), 6u);
  // Later semaphore use is cut off, as the order matters just for these six writes: 0x2 is the PHY
  // resource, 0x8 the interconnect's, taken once per access.
  swfw.resize(6);
  EXPECT_THAT(swfw, ElementsAre(0x2u, 0x0u, 0x8u, 0x0u, 0x8u, 0x0u));
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
  EXPECT_TRUE(Printed("sorvel_reset_hw_g118: Issuing a global reset to MAC"));
}

TEST_F(GenG118, InitialisationSetsUpTheCopperLinkAndTurnsThePageCheckOn) {
  ASSERT_EQ(SetUpDevice(0x1096), SORVEL_SUCCESS);
  Poke(reg::kStatus, 0x00000083);
  // The low ten bits start as ones, so the 8 expected below shows that the field is replaced and
  // not merely ORed into.
  Poke(reg::kTipg, 0x000003FF);
  Poke(reg::kCtrlExt, 0x00C00000);
  ClearAll();
  ASSERT_EQ(sorvel_init_hw(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(hw()->dev_spec.g118.mdic_page_check);
  EXPECT_EQ(n102[0x00], 0x0808);
  EXPECT_EQ(n102[0x04], 0xFFFF);
  EXPECT_EQ(n102[0x09] & 0x023F, 0x023F);
  EXPECT_EQ(n102[0x02] & 0x0010, 0x0010);
  EXPECT_EQ(n102[0x1F] & 0x2000, 0x2000);
  // 85 is page 2, register 21 (2 * 32 + 21). Likewise 6196 is page 193, register 20, and 6226 is
  // page 194, register 18.
  EXPECT_EQ(phy.regs[85] & 0x17, 0x17);
  EXPECT_EQ(phy.regs[16] & 0x60, 0x60) << "automatic crossover";
  EXPECT_EQ(phy.regs[6196] & 0x1, 0x1);
  EXPECT_EQ(phy.regs[6226] & 0x10, 0x10);
  EXPECT_EQ(Peek(reg::kCtrlExt) & 0x00C00000, 0u);
  EXPECT_EQ(Peek(reg::kTipg) & 0x3FF, 8u);

  // Interconnect register 0x1F with bits 3-2 = 01 turns the check off.
  n102[0x1F] = 0x0004;
  ASSERT_EQ(sorvel_init_hw(hw()), SORVEL_SUCCESS);
  EXPECT_FALSE(hw()->dev_spec.g118.mdic_page_check);
}

TEST_F(GenG118, PagedAccessSelectsThePageAndChecksItWhenAsked) {
  ASSERT_EQ(SetUpDevice(0x1096), SORVEL_SUCCESS);
  phy.regs[0x7E] = 0x5A5A;  // page 3, register 30: its page in register 29
  hw()->dev_spec.g118.mdic_page_check = true;
  ClearAll();
  uint16_t value = 0;
  ASSERT_EQ(sorvel_read_phy_reg(hw(), 0x7E, &value), SORVEL_SUCCESS);
  EXPECT_EQ(value, 0x5A5A);
  // The page is written to register 29, read back, and then register 30 is read. Read frames are
  // logged with data 0, not with the answer.
  EXPECT_THAT(mdio.Log(),
              ElementsAre(sim::MdioFrame{true, 1, 29, 3}, sim::MdioFrame{false, 1, 29, 0},
                          sim::MdioFrame{false, 1, 30, 0}));
  EXPECT_GE(ElapsedUs(), 600u) << "200 us around each transaction";

  // A page select that does not stick: -2, and the PHY resource is given back.
  phy.stuck_page = true;
  ClearAll();
  value = 0x1111;
  // 0x2A1 is page 21, register 1, which is selected through register 22. The read-back differs
  // from 21, so the access stops there.
  EXPECT_EQ(sorvel_read_phy_reg(hw(), 0x2A1, &value), SORVEL_ERR_PHY);
  EXPECT_EQ(value, 0x1111);
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
  EXPECT_EQ(sorvel_write_phy_reg(hw(), 0x2A1, 7), SORVEL_ERR_PHY);
  // Page selects aren't in this log, so an empty list means that no data write followed the failed
  // select.
  EXPECT_TRUE(phy.Writes().empty()) << "no register written on the wrong page";
  EXPECT_EQ(Peek(reg::kSwFwSync), 0u);
  EXPECT_LE(ElapsedUs(), 10000u);
}

TEST_F(GenG118, AResourceTheFirmwareKeepsFailsAfterFiftyAttempts) {
  ASSERT_EQ(SetUpDevice(0x1096), SORVEL_SUCCESS);
  Poke(reg::kSwFwSync, 0x2u << 16);  // firmware holds the PHY of function 0
  ClearAll();
  uint16_t value = 0;
  EXPECT_EQ(sorvel_read_phy_reg(hw(), 2, &value), SORVEL_ERR_SWFW_SYNC);
  EXPECT_TRUE(Printed("Driver can't access resource, SW_FW_SYNC timeout."));
  // 50 attempts of 5000 us make 250000 us; the upper bound leaves room for ten more.
  EXPECT_GE(ElapsedUs(), 50u * 5000);
  EXPECT_LE(ElapsedUs(), 60u * 5000);
  EXPECT_TRUE(mdio.Log().empty());
}

TEST_F(GenG118, CableLengthComesFromTheDistanceIndex) {
  ASSERT_EQ(SetUpDevice(0x1096), SORVEL_SUCCESS);
  struct Case {
    uint16_t index;
    int32_t result;
    uint16_t min, max, length;
  };
  // The length is the midpoint of the range, rounded down: (115 + 150) / 2 = 132 and (60 + 255) /
  // 2 = 157. Indexes 6 and 7 are refused.
  for (const Case& c : {Case{2, SORVEL_SUCCESS, 115, 150, 132}, Case{0, SORVEL_SUCCESS, 0, 60, 30},
                        Case{5, SORVEL_SUCCESS, 60, 255, 157}, Case{6, SORVEL_ERR_PHY, 0, 0, 0},
                        Case{7, SORVEL_ERR_PHY, 0, 0, 0}}) {
    SCOPED_TRACE(c.index);
    // Register 186 is page 5, register 26. The upper thirteen bits are set to show that only the
    // low three form the index.
    phy.regs[186] = static_cast<uint16_t>(0xFFF8 | c.index);
    ASSERT_EQ(sorvel_get_cable_length(hw()), c.result);
    if (c.result != SORVEL_SUCCESS) continue;
    EXPECT_EQ(hw()->phy.min_cable_length, c.min);
    EXPECT_EQ(hw()->phy.max_cable_length, c.max);
    EXPECT_EQ(hw()->phy.cable_length, c.length);
  }
}

TEST_F(GenG118, NvmWritesFixTheirConfigurationWords) {
  uint16_t words[5] = {0xFFFF, 0x0000, 0xFFFF, 0xFFFF, 0xFFFF};
  // The five words are 0x18 to 0x1C. Word 0x19 gains bit 12 (0x0000 to 0x1000), word 0x1B loses
  // bits 6 to 9 (0xFFFF to 0xFC3F), and the others pass unchanged.
  sorvel_validate_nvm_bits_g118(hw(), 0x18, 5, words);
  EXPECT_THAT(words, ElementsAre(0xFFFF, 0x1000, 0xFFFF, 0xFC3F, 0xFFFF));
}

}  // namespace

}  // namespace gbgen
