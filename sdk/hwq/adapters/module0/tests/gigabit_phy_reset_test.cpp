// PHY resets, the reset-block check, copper power, D3 low-power link-up, the P103 script and
// the N104 link-stall workaround.
#include "gigabit_copper_rig.h"
#include "gigabit_rig_registers.h"

namespace gbcopper {
namespace {

class PhyResetTest : public CopperRig {};

TEST_F(PhyResetTest, SoftwareResetSetsTheResetBit) {
  // The word read is kept and bit 15 added: 0x1140 | 0x8000 is 0x9140. When the read fails nothing
  // is written, since there are no control bits to preserve.
  phy_[gbreg::kMiiControl] = 0x1140;
  EXPECT_EQ(sorvel_phy_sw_reset_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(PhyWrites(), (std::vector<PhyAccess>{W(gbreg::kMiiControl, 0x9140)}));
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{1}));
  Clear();
  read_fail_ = {gbreg::kMiiControl};
  EXPECT_EQ(sorvel_phy_sw_reset_generic(hw()), SORVEL_ERR_PHY);
  EXPECT_TRUE(PhyWrites().empty());
  // An empty read slot ends the call as a success before read_fail_ can matter.
  hw()->phy.ops.read_reg = nullptr;
  EXPECT_EQ(sorvel_phy_sw_reset_generic(hw()), SORVEL_SUCCESS);
}

TEST_F(PhyResetTest, ResetBlockFollowsManageability) {
  EXPECT_EQ(sorvel_check_reset_block_generic(hw()), SORVEL_SUCCESS);
  Poke(gbreg::kManc, gbreg::kMancBlockPhyReset);
  EXPECT_EQ(sorvel_check_reset_block_generic(hw()), SORVEL_BLK_PHY_RESET);
}

TEST_F(PhyResetTest, HardwareResetPulsesCtrlUnderTheSemaphore) {
  hw()->phy.ops.check_reset_block = sorvel_check_reset_block_generic;
  // The first delay, 100, comes from this field; the 150 after it is fixed. CTRL gets bit 31
  // added, 0x41 to 0x80000041, and then its old value back. The semaphore covers the pulse but is
  // released before the wait for the configuration.
  hw()->phy.reset_delay_us = 100;
  Poke(gbreg::kCtrl, 0x00000041);
  EXPECT_EQ(sorvel_phy_hw_reset_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(WritesTo(gbreg::kCtrl), (std::vector<uint32_t>{0x80000041, 0x00000041}));
  EXPECT_EQ(Reads(gbreg::kStatus), 2);
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{100, 150}));
  EXPECT_EQ(calls_, (std::vector<std::string>{"acquire", "release", "get_cfg_done"}));
  EXPECT_TRUE(PhyWrites().empty());
}

TEST_F(PhyResetTest, HardwareResetIsSkippedWhenBlockedAndStopsWhenTheSemaphoreFails) {
  hw()->phy.ops.check_reset_block = sorvel_check_reset_block_generic;
  Poke(gbreg::kManc, gbreg::kMancBlockPhyReset);
  // A blocked reset counts as success and returns before the semaphore is even requested.
  EXPECT_EQ(sorvel_phy_hw_reset_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(WritesTo(gbreg::kCtrl).empty());
  EXPECT_TRUE(calls_.empty());

  Poke(gbreg::kManc, 0);
  acquire_result_ = SORVEL_ERR_SWFW_SYNC;
  EXPECT_EQ(sorvel_phy_hw_reset_generic(hw()), SORVEL_ERR_SWFW_SYNC);
  EXPECT_TRUE(WritesTo(gbreg::kCtrl).empty());
  EXPECT_EQ(calls_, (std::vector<std::string>{"acquire"}));

  Clear();
  acquire_result_ = SORVEL_SUCCESS;
  // The error of the configuration wait becomes the result of the reset, although the pulse itself
  // went through.
  cfg_done_result_ = SORVEL_ERR_RESET;
  EXPECT_EQ(sorvel_phy_hw_reset_generic(hw()), SORVEL_ERR_RESET);
  // Released before the configuration wait.
  EXPECT_EQ(calls_, (std::vector<std::string>{"acquire", "release", "get_cfg_done"}));
}

TEST_F(PhyResetTest, PrototypeBoardFixOnlyWithTheBoardFlagAndIdentifier) {
  // Flag and identifier must both match; each of the other two cases breaks one of them.
  struct Case {
    bool alt_board;
    uint32_t id;
    bool writes;
  };
  const Case cases[] = {{true, SORVEL_M88_ID_0CD0, true},
                        {false, SORVEL_M88_ID_0CD0, false},
                        {true, SORVEL_M88_ID_0CC0, false}};
  for (const Case& c : cases) {
    Clear();
    hw()->mac.alt_phy_board = c.alt_board;
    hw()->phy.id = c.id;
    write_fail_ = {24};  // its result does not count
    EXPECT_EQ(sorvel_phy_hw_reset_generic(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(PhyWrites(),
              c.writes ? std::vector<PhyAccess>{W(24, 0x4104)} : std::vector<PhyAccess>{});
  }
}

TEST_F(PhyResetTest, ConfigurationDoneWaitsTenMilliseconds) {
  EXPECT_EQ(sorvel_get_cfg_done_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{10000}));
}

TEST_F(PhyResetTest, DspResetWritesBothStepsUnlessTheFirstFails) {
  EXPECT_EQ(sorvel_phy_reset_dsp_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(PhyWrites(), (std::vector<PhyAccess>{W(SORVEL_M88_PAGE_DATA, 0x00C1),
                                                 W(SORVEL_M88_PAGE_DATA, 0x0000)}));
  Clear();
  // A failed write is still recorded, so a count of one means that the second step was not tried.
  write_fail_ = {SORVEL_M88_PAGE_DATA};
  EXPECT_EQ(sorvel_phy_reset_dsp_generic(hw()), SORVEL_ERR_PHY);
  EXPECT_EQ(PhyWrites().size(), 1u);
  hw()->phy.ops.write_reg = nullptr;
  EXPECT_EQ(sorvel_phy_reset_dsp_generic(hw()), SORVEL_SUCCESS);
}

TEST_F(PhyResetTest, CopperPowerTogglesPowerDown) {
  // Power-down is bit 11: 0x1140 | 0x0800 is 0x1940, and powering up clears it again. The other
  // control bits must survive both ways.
  phy_[gbreg::kMiiControl] = 0x1140;
  sorvel_power_down_phy_copper(hw());
  EXPECT_EQ(phy_[gbreg::kMiiControl], 0x1940);
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{1000}));
  sorvel_power_up_phy_copper(hw());
  EXPECT_EQ(phy_[gbreg::kMiiControl], 0x1140);
}

TEST_F(PhyResetTest, D3LowPowerLinkUpOff) {
  const std::pair<sorvel_smart_speed, uint16_t> cases[] = {{sorvel_smart_speed_default, 0x0001},
                                                           {sorvel_smart_speed_on, 0x0081},
                                                           {sorvel_smart_speed_off, 0x0001}};
  for (const auto& [smart, specific_control] : cases) {
    Clear();
    // Switching off clears bit 2, so 0x0006 becomes 0x0002. Smart speed is handled in the same
    // call: on sets 0x0080, off clears it, default leaves the register alone.
    phy_[SORVEL_P101_PHY_POWER_MGMT] = 0x0006;
    // The off case starts with 0x0080 set, otherwise clearing it would not show.
    phy_[SORVEL_P101_PHY_SPECIFIC_CTRL] = smart == sorvel_smart_speed_off ? 0x0081 : 0x0001;
    hw()->phy.smart_speed = smart;
    EXPECT_EQ(sorvel_set_d3_lplu_state_generic(hw(), false), SORVEL_SUCCESS);
    EXPECT_EQ(phy_[SORVEL_P101_PHY_POWER_MGMT], 0x0002);
    EXPECT_EQ(phy_[SORVEL_P101_PHY_SPECIFIC_CTRL], specific_control) << smart;
  }
}

TEST_F(PhyResetTest, D3LowPowerLinkUpOnOnlyWithALowerSpeedAdvertised) {
  for (uint16_t adv : {0x2F, 0x0F, 0x03, 0x20, 0x08}) {
    Clear();
    phy_[SORVEL_P101_PHY_POWER_MGMT] = 0;
    phy_[SORVEL_P101_PHY_SPECIFIC_CTRL] = 0x0080;
    hw()->phy.autoneg_advertised = adv;
    EXPECT_EQ(sorvel_set_d3_lplu_state_generic(hw(), true), SORVEL_SUCCESS);
    // Only these three masks enable the mode, which sets 0x0004 in power management and clears
    // 0x0080, the smart speed bit. For 0x20 and 0x08 the call still succeeds but writes nothing.
    const bool applies = adv == 0x2F || adv == 0x0F || adv == 0x03;
    EXPECT_EQ(phy_[SORVEL_P101_PHY_POWER_MGMT], applies ? 0x0004 : 0) << adv;
    EXPECT_EQ(phy_[SORVEL_P101_PHY_SPECIFIC_CTRL], applies ? 0 : 0x0080) << adv;
    if (!applies) {
      EXPECT_TRUE(PhyWrites().empty());
    }
  }
  Clear();
  read_fail_ = {SORVEL_P101_PHY_POWER_MGMT};
  EXPECT_EQ(sorvel_set_d3_lplu_state_generic(hw(), false), SORVEL_ERR_PHY);
  EXPECT_TRUE(PhyWrites().empty());
}

TEST_F(PhyResetTest, P103ScriptWritesEveryStepWhateverTheResults) {
  // These two registers include the first and the last step, so the script meets failures at both
  // ends and must still send all 32 writes and report success.
  write_fail_ = {0x2F5B, 0x0000};
  EXPECT_EQ(sorvel_phy_init_script_p103(hw()), SORVEL_SUCCESS);
  const std::vector<PhyAccess> writes = PhyWrites();
  ASSERT_EQ(writes.size(), 32u);
  EXPECT_EQ(writes.front(), W(0x2F5B, 0x9018));
  EXPECT_EQ(writes[10], W(0x0000, 0x0140));
  EXPECT_EQ(writes[23], W(0x1895, 0x0003));
  EXPECT_EQ(writes.back(), W(0x0000, 0x1340));
  EXPECT_TRUE(Printed("sorvel_phy_init_script_p103: Running P101 3 PHY init script\n"));
}

TEST_F(PhyResetTest, LinkStallWorkaround) {
  // The pulse needs P109, no loopback (0x4000 in control) and all bits of 0x8C00 in the status.
  // 0xBF00 only adds 0x3300 to them and still qualifies; 0x8800 lacks 0x0400 and does not.
  struct Case {
    sorvel_phy_type type;
    uint16_t control;
    uint16_t status;
    bool pulses;
  };
  const Case cases[] = {{sorvel_phy_p109, 0x1140, 0x8C00, true},
                        {sorvel_phy_p109, 0x1140, 0xBF00, true},   // other bits ignored
                        {sorvel_phy_p109, 0x5140, 0x8C00, false},  // loopback
                        {sorvel_phy_p109, 0x1140, 0x8800, false},
                        {sorvel_phy_p106, 0x1140, 0x8C00, false}};
  for (const Case& c : cases) {
    Clear();
    phy_[gbreg::kMiiControl] = c.control;
    phy_[SORVEL_P109_PHY_STATUS] = c.status;
    hw()->phy.type = c.type;
    EXPECT_EQ(sorvel_link_stall_workaround_n104(hw()), SORVEL_SUCCESS);
    // Bit 2 of 0x6110 is raised and dropped again: 0x0404, then 0x0400. The single delay is 200
    // ms.
    const std::vector<PhyAccess> pulse = {W(0x6110, 0x0404), W(0x6110, 0x0400)};
    EXPECT_EQ(PhyWrites(), c.pulses ? pulse : std::vector<PhyAccess>{});
    EXPECT_EQ(DelaysUs(), c.pulses ? std::vector<uint32_t>{200000} : std::vector<uint32_t>{});
  }
  Clear();
  hw()->phy.type = sorvel_phy_p109;
  read_fail_ = {SORVEL_P109_PHY_STATUS};
  EXPECT_EQ(sorvel_link_stall_workaround_n104(hw()), SORVEL_ERR_PHY);
  // Control still holds 0x1140 from the last case, and the status register holds 0x8C00, so the
  // pulse goes out.
  read_fail_ = {gbreg::kMiiControl};  // ignored: the status decides
  EXPECT_EQ(sorvel_link_stall_workaround_n104(hw()), SORVEL_SUCCESS);
  // Both writes belong to the second call; the failed status read before it must have sent none.
  EXPECT_EQ(PhyWrites().size(), 2u);
}

}  // namespace
}  // namespace gbcopper
