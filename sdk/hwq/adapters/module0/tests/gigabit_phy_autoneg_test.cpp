// Copper link by autonegotiation or forced speed and duplex: advertisement, restart, the waits,
// the link poll and the generic bring-up.
#include "gigabit_copper_rig.h"
#include "gigabit_rig_registers.h"

namespace gbcopper {
namespace {

// Drives the copper link code over a simulated PHY and checks which registers it reads and writes,
// how long it waits and what it returns. The tests follow the order of a bring-up: advertisement
// and restart, the wait for completion, the link poll, forced speed and duplex, and finally the
// generic set-up that joins these steps. Each starts with a mask of 0x2F (10 and 100 Mb/s in both
// duplexes, 1000 full) and full flow control. Tests inject failures through read_fail_,
// write_fail_ and sw_reset_result_, and link_after_reads_ decides when the link appears. Clear()
// separates the rounds within one test.
class AutonegTest : public CopperRig {
 protected:
  void SetUp() override {
    CopperRig::SetUp();
    hw()->phy.autoneg_mask = 0x2F;
    hw()->fc.current_mode = sorvel_fc_full;
  }
};

// ---- Advertisement
// ----------------------------------------------------------------------------------
TEST_F(AutonegTest, EmptyAdvertisementTakesTheMaskAndNeverOffersGigabitHalf) {
  // The expected 0x0DE1 is the kept selector 0x0001, the four 10/100 abilities 0x01E0 and both
  // pause bits 0x0C00.
  phy_[gbreg::kMiiAdvertisement] = 0x0001;  // selector field survives
  // Clearing 0x0300 from 0x1300 leaves 0x1000, and offering 1000 full adds 0x0200, which gives
  // 0x1200.
  phy_[SORVEL_PHY_1000T_CTRL] = 0x1300;     // old 1000 half/full cleared, bit 12 kept
  // Zero means that nothing was chosen, so the whole mask is taken and stored back as the
  // advertised value.
  hw()->phy.autoneg_advertised = 0;
  EXPECT_EQ(sorvel_copper_link_autoneg(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0x2F);
  EXPECT_EQ(PhyWrites(), (std::vector<PhyAccess>{W(gbreg::kMiiAdvertisement, 0x0DE1),
                                                 W(SORVEL_PHY_1000T_CTRL, 0x1200),
                                                 W(gbreg::kMiiControl, 0x1200)}));
  EXPECT_TRUE(hw()->mac.get_link_status);
  EXPECT_TRUE(Printed("sorvel_phy_setup_autoneg: autoneg_advertised 2f\n"));
  EXPECT_TRUE(Printed("sorvel_phy_setup_autoneg: Auto-Neg Advertising de1\n"));
  EXPECT_TRUE(Printed("sorvel_copper_link_autoneg: Restarting Auto-Neg\n"));
  EXPECT_FALSE(Printed("request denied"));
}

TEST_F(AutonegTest, GigabitHalfRequestIsDeniedAndBitsOutsideTheMaskDropped) {
  hw()->phy.autoneg_mask = 0x3F;        // a mask that lets the request through to be refused
  // The mask 0x3F cuts 0x50 down to 0x10, the gigabit half bit. That request is then refused, so
  // nothing is left to advertise, yet the call still succeeds.
  hw()->phy.autoneg_advertised = 0x50;  // 1000 half plus a bit no PHY knows
  EXPECT_EQ(sorvel_phy_setup_autoneg(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->phy.autoneg_advertised, 0x10);
  EXPECT_TRUE(Printed("sorvel_phy_setup_autoneg: Advertise 1000mb Half duplex request denied!\n"));
  EXPECT_EQ(phy_[SORVEL_PHY_1000T_CTRL], 0);
  EXPECT_EQ(phy_[gbreg::kMiiAdvertisement] & SORVEL_NWAY_AR_SPEED_MASK, 0);
}

TEST_F(AutonegTest, PauseBitsFollowTheFlowControlMode) {
  const std::pair<sorvel_fc_mode, uint16_t> cases[] = {{sorvel_fc_none, 0x0000},
                                                       {sorvel_fc_rx_pause, 0x0C00},
                                                       {sorvel_fc_tx_pause, 0x0800},
                                                       {sorvel_fc_full, 0x0C00}};
  for (const auto& [mode, pause] : cases) {
    Clear();
    // One stale pause bit is set beforehand. The tx-pause case expects 0x0800 alone, which holds
    // only if the old 0x0400 is cleared before the new bits go in.
    phy_[gbreg::kMiiAdvertisement] = 0x0400;
    hw()->fc.current_mode = mode;
    hw()->phy.autoneg_advertised = SORVEL_ADVERTISE_100_FULL;
    // Receive pause advertises the same two bits as full flow control, so the register alone
    // cannot tell these modes apart.
    EXPECT_EQ(sorvel_phy_setup_autoneg(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(phy_[gbreg::kMiiAdvertisement], uint16_t(0x0100 | pause)) << mode;
  }
}

TEST_F(AutonegTest, InvalidFlowControlModeFailsBeforeAnyWrite) {
  // The default mode is a placeholder that the advertisement code does not accept. It has to be
  // resolved to a real mode before the link is set up.
  hw()->fc.current_mode = sorvel_fc_default;
  hw()->phy.autoneg_advertised = 0x2F;
  EXPECT_EQ(sorvel_copper_link_autoneg(hw()), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(PhyWrites().empty());
  EXPECT_TRUE(Printed("sorvel_phy_setup_autoneg: Flow control param set incorrectly\n"));
  EXPECT_TRUE(Printed("sorvel_copper_link_autoneg: Error Setting up Auto-Negotiation\n"));
  // The flag that asks for a link check is raised only after a successful restart, so it must stay
  // down here.
  EXPECT_FALSE(hw()->mac.get_link_status);
}

TEST_F(AutonegTest, TenHundredPhyNeverTouchesTheGigabitRegister) {
  // 0x0F lacks the gigabit full bit 0x20, and that bit decides whether the gigabit control
  // register is read and written at all.
  hw()->phy.autoneg_mask = 0x0F;
  hw()->phy.autoneg_advertised = 0x0F;
  EXPECT_EQ(sorvel_phy_setup_autoneg(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(PhyReadsOf(SORVEL_PHY_1000T_CTRL), 0);
  EXPECT_EQ(PhyWrites(), (std::vector<PhyAccess>{W(gbreg::kMiiAdvertisement, 0x0DE0)}));
}

TEST_F(AutonegTest, AdvertisementRegisterFailuresReturnAtOnce) {
  // Both registers are read before either is written, so a failure of the second read also leaves
  // the PHY unchanged.
  for (uint32_t reg : {gbreg::kMiiAdvertisement, SORVEL_PHY_1000T_CTRL}) {
    Clear();
    read_fail_ = {reg};
    hw()->phy.autoneg_advertised = 0x2F;
    EXPECT_EQ(sorvel_phy_setup_autoneg(hw()), SORVEL_ERR_PHY);
    EXPECT_TRUE(PhyWrites().empty());
  }
  read_fail_.clear();
  Clear();
  write_fail_ = {gbreg::kMiiAdvertisement};
  EXPECT_EQ(sorvel_phy_setup_autoneg(hw()), SORVEL_ERR_PHY);
  // The refused write is still recorded. A count of one shows that the gigabit register is not
  // written after it.
  EXPECT_EQ(PhyWrites().size(), 1u);
}

// ---- Waiting for autonegotiation
// ------------------------------------------------------------------
TEST_F(AutonegTest, WaitStopsWhenAutonegCompletes) {
  phy_[gbreg::kMiiStatus] = gbreg::kMiiStatusAutonegComplete;
  hw()->phy.autoneg_wait_to_complete = true;
  hw()->phy.autoneg_advertised = 0x2F;
  EXPECT_EQ(sorvel_copper_link_autoneg(hw()), SORVEL_SUCCESS);
  // One poll reads the status register twice, because its link bit is latched and the first read
  // may return an old state. Completion is seen in the first poll, so there is no delay.
  EXPECT_EQ(PhyReadsOf(gbreg::kMiiStatus), 2);
  EXPECT_TRUE(DelaysUs().empty());
}

TEST_F(AutonegTest, WaitTimeoutIsNoFailure) {
  EXPECT_EQ(sorvel_wait_autoneg(hw()), SORVEL_SUCCESS);
  // 90 reads are 45 polls of two reads each. With 100 ms after each poll the wait gives up after
  // 4.5 s and still returns success, leaving the link check to find out the outcome.
  EXPECT_EQ(PhyReadsOf(gbreg::kMiiStatus), 90);
  EXPECT_EQ(DelaysUs(), std::vector<uint32_t>(45, 100000));
}

TEST_F(AutonegTest, WaitReadFailureIsReported) {
  read_fail_ = {gbreg::kMiiStatus};
  hw()->phy.autoneg_wait_to_complete = true;
  hw()->phy.autoneg_advertised = 0x2F;
  EXPECT_EQ(sorvel_copper_link_autoneg(hw()), SORVEL_ERR_PHY);
  EXPECT_TRUE(Printed("sorvel_copper_link_autoneg: Error while waiting for autoneg to complete\n"));
  EXPECT_FALSE(hw()->mac.get_link_status);
  // Without a read operation there is nothing to poll, and the wait counts this as success rather
  // than as a configuration error.
  hw()->phy.ops.read_reg = nullptr;
  EXPECT_EQ(sorvel_wait_autoneg(hw()), SORVEL_SUCCESS);
}

// ---- Link poll
// ------------------------------------------------------------------------------------
TEST_F(AutonegTest, LinkPollReportsLinkAndCountsTheWaits) {
  // Two polls of two reads use up the four reads without link. The third poll succeeds, which
  // leaves two delays of 2000 us.
  link_after_reads_ = 4;  // the third poll's second read sees it
  bool link = false;
  EXPECT_EQ(sorvel_phy_has_link_generic(hw(), 5, 2000, &link), SORVEL_SUCCESS);
  EXPECT_TRUE(link);
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{2000, 2000}));  // whole milliseconds

  Clear();
  link_after_reads_ = -1;
  // Completed autonegotiation must not be taken for link. All three polls run, with six reads and
  // a delay after each poll, the last included.
  phy_[gbreg::kMiiStatus] = gbreg::kMiiStatusAutonegComplete;  // no link bit
  link = true;
  EXPECT_EQ(sorvel_phy_has_link_generic(hw(), 3, 10, &link), SORVEL_SUCCESS);
  EXPECT_FALSE(link);
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{10, 10, 10}));
  EXPECT_EQ(PhyReadsOf(gbreg::kMiiStatus), 6);
}

TEST_F(AutonegTest, LinkPollRetriesAfterAFailedFirstReadAndReturnsTheLastResult) {
  read_fail_ = {gbreg::kMiiStatus};
  bool link = true;
  EXPECT_EQ(sorvel_phy_has_link_generic(hw(), 5, 100, &link), SORVEL_ERR_PHY);
  EXPECT_TRUE(link);  // stopped in the first of five polls
  // The 100 us lie between the failed first read and the second one, in case the PHY was only
  // briefly out of reach. When the second read fails too, polling stops with its error.
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{100}));
  EXPECT_EQ(PhyReadsOf(gbreg::kMiiStatus), 2);

  hw()->phy.ops.read_reg = nullptr;
  link = false;
  EXPECT_EQ(sorvel_phy_has_link_generic(hw(), 5, 100, &link), SORVEL_SUCCESS);
  EXPECT_FALSE(link);  // untouched
}

// ---- Forced speed and duplex
// ------------------------------------------------------------------------
TEST_F(AutonegTest, ForcedSetupComputesCtrlAndPhyControl) {
  struct Case {
    uint8_t forced;
    uint32_t ctrl;
    uint16_t phy_ctrl;
  };
  // Both force bits are expected in every case, so that the MAC takes speed and duplex from CTRL
  // instead of detecting them.
  constexpr uint32_t kForced = gbreg::kCtrlForceSpeed | gbreg::kCtrlForceDuplex;
  const Case cases[] = {{0x1, kForced, 0x0000},
                        {0x2, kForced | gbreg::kCtrlFullDuplex, 0x0100},
                        {0x4, kForced | gbreg::kCtrlSpeed100, 0x2000},
                        {0x8, kForced | gbreg::kCtrlSpeed100 | gbreg::kCtrlFullDuplex, 0x2100}};
  for (const Case& c : cases) {
    Clear();
    Poke(gbreg::kCtrl, 0x00000320);  // speed bits and ASDE set, cleared by the set-up
    // Set again in each round, because the forced set-up changes the mode to none.
    hw()->fc.current_mode = sorvel_fc_full;
    hw()->mac.forced_speed_duplex = c.forced;
    // Autoneg, 1000 Mb/s and full duplex (0x1140) are cleared, but the restart bit 0x0200 stays.
    // For forced value 0x8 this gives 0x0200 | 0x2100 = 0x2300.
    uint16_t phy_ctrl = 0x1340;  // autoneg, restart, 1000 Mb/s and full duplex
    sorvel_phy_force_speed_duplex_setup(hw(), &phy_ctrl);
    EXPECT_EQ(Peek(gbreg::kCtrl), c.ctrl) << int(c.forced);
    EXPECT_EQ(phy_ctrl, uint16_t(0x0200 | c.phy_ctrl)) << int(c.forced);
    EXPECT_EQ(hw()->fc.current_mode, sorvel_fc_none);
    EXPECT_EQ(calls_, (std::vector<std::string>{"collision_dist"}));
  }
}

TEST_F(AutonegTest, ForcedP101AndP104ClearTheirKindBitsAndWaitWhenAsked) {
  hw()->mac.forced_speed_duplex = 0x8;
  // The two bits 0x3000 are cleared and the low bit has to survive, so the register is modified
  // rather than overwritten.
  phy_[SORVEL_P101_PORT_CFG] = 0x3001;
  // 0x1140 holds just the bits that the set-up clears, so the control register ends as the plain
  // forced value 0x2100 for 100 Mb/s full duplex.
  phy_[gbreg::kMiiControl] = 0x1140;
  EXPECT_EQ(sorvel_phy_force_speed_duplex_p101(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(phy_[gbreg::kMiiControl], 0x2100);
  EXPECT_EQ(phy_[SORVEL_P101_PORT_CFG], 0x0001);
  EXPECT_TRUE(Printed("sorvel_phy_force_speed_duplex_p101: P101 PSCR: 1\n"));
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{1}));  // no wait asked for

  Clear();
  hw()->phy.autoneg_wait_to_complete = true;
  // Here the bits to clear are 0x00C0, and the 0x0003 below them must be kept.
  phy_[SORVEL_P104_PHY_MODE_CTRL] = 0x00C3;
  EXPECT_EQ(sorvel_phy_force_speed_duplex_p104(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(phy_[SORVEL_P104_PHY_MODE_CTRL], 0x0003);
  EXPECT_TRUE(Printed("Waiting for forced speed/duplex link on P104 phy.\n"));
  EXPECT_TRUE(Printed("sorvel_phy_force_speed_duplex_p104: Link taking longer than expected.\n"));
  // Two rounds of 20 polls 100 ms apart, after the 1 us settle.
  EXPECT_EQ(DelaysUs().size(), 41u);
  // 1 us of settling plus 40 * 100000 us. A link that is still missing after both rounds is only
  // reported, and the call returns success.
  EXPECT_EQ(TotalDelayUs(), 4000001u);
}

TEST_F(AutonegTest, ForcedP107WaitEndsEarlyOnLink) {
  hw()->phy.autoneg_wait_to_complete = true;
  // The link shows up within the two reads of the first poll, so the 1 us settle is the only delay
  // and the second round finds the link at once.
  link_after_reads_ = 1;
  EXPECT_EQ(sorvel_phy_force_speed_duplex_p107(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Printed("Waiting for forced speed/duplex link on P107 phy\n"));
  EXPECT_FALSE(Printed("Link taking longer"));
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{1}));
  read_fail_ = {gbreg::kMiiControl};
  EXPECT_EQ(sorvel_phy_force_speed_duplex_p107(hw()), SORVEL_ERR_PHY);
}

TEST_F(AutonegTest, ForcedM88WithoutLinkResetsTheDspOnOlderPhys) {
  hw()->phy.type = sorvel_phy_m88;
  hw()->phy.id = 0x01410C50;
  hw()->phy.autoneg_wait_to_complete = true;
  // 0x0060 are the crossover bits. They are cleared before the speed is forced, so the first write
  // is 0x0000.
  phy_[SORVEL_M88_PHY_SPECIFIC_CTRL] = 0x0060;
  EXPECT_EQ(sorvel_phy_force_speed_duplex_m88(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Calls("sw_reset"), 1);
  const std::vector<PhyAccess> writes = PhyWrites();
  // An assertion, not an expectation: the lines below index up to writes[6] and must not run on a
  // shorter list.
  ASSERT_EQ(writes.size(), 7u);
  EXPECT_EQ(writes[0], W(SORVEL_M88_PHY_SPECIFIC_CTRL, 0x0000));
  EXPECT_EQ(writes[1].reg, gbreg::kMiiControl);
  // The page has to be selected before the two data writes, which set the DSP reset and then
  // release it.
  EXPECT_EQ(writes[2], W(SORVEL_M88_PAGE_ADDR, 0x001D));
  EXPECT_EQ(writes[3], W(SORVEL_M88_PAGE_DATA, 0x00C1));
  EXPECT_EQ(writes[4], W(SORVEL_M88_PAGE_DATA, 0x0000));
  // After the DSP reset two more registers are set up again, the last being the one written first,
  // now with 0x0800.
  EXPECT_EQ(writes[5], W(SORVEL_M88_EXT_PHY_SPECIFIC_CTRL, 0x0070));
  EXPECT_EQ(writes[6], W(SORVEL_M88_PHY_SPECIFIC_CTRL, 0x0800));
  EXPECT_FALSE(Printed("Link taking longer"));
}

TEST_F(AutonegTest, ForcedM88OnNewerIdentifiersOnlyReportsTheSlowLink) {
  hw()->phy.type = sorvel_phy_m88;
  // For this identifier the DSP reset is left out, so a missing link leads to the message alone
  // and no writes follow the forced control value.
  hw()->phy.id = SORVEL_M88_ID_0EA0;
  hw()->phy.autoneg_wait_to_complete = true;
  EXPECT_EQ(sorvel_phy_force_speed_duplex_m88(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Printed("sorvel_phy_force_speed_duplex_m88: Link taking longer than expected.\n"));
  EXPECT_EQ(PhyWrites().size(), 2u);  // register 16 and control only

  Clear();
  // The crossover write is skipped for this type, so the control register accounts for the single
  // write.
  hw()->phy.type = sorvel_phy_g131;  // keeps its crossover register
  hw()->phy.autoneg_wait_to_complete = false;
  EXPECT_EQ(sorvel_phy_force_speed_duplex_m88(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(PhyWrites().size(), 1u);
  // The software reset is part of the forced path even when no wait is asked for, and its failure
  // ends the call.
  sw_reset_result_ = SORVEL_ERR_PHY;
  EXPECT_EQ(sorvel_phy_force_speed_duplex_m88(hw()), SORVEL_ERR_PHY);
}

// ---- Generic bring-up
// -------------------------------------------------------------------------------
TEST_F(AutonegTest, BringUpWithLinkConfiguresCollisionDistanceAndFlowControl) {
  hw()->mac.autoneg = false;
  hw()->phy.media_type = sorvel_media_type_copper;
  hw()->phy.ops.force_speed_duplex = sorvel_phy_force_speed_duplex_p107;
  hw()->mac.forced_speed_duplex = 0x8;
  // Both pause enables are set beforehand, so the final check proves that link-up really clears
  // them: the forced set-up changes the mode to none, and flow control is then applied to the MAC.
  Poke(gbreg::kCtrl, gbreg::kCtrlRxPause | gbreg::kCtrlTxPause);
  // Link is there from the first read, so the set-up goes straight on to the steps that follow
  // link-up.
  link_after_reads_ = 0;
  EXPECT_EQ(sorvel_setup_copper_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Printed("sorvel_setup_copper_link_generic: Forcing Speed and Duplex\n"));
  EXPECT_TRUE(Printed("sorvel_setup_copper_link_generic: Valid link established!!!\n"));
  EXPECT_EQ(Calls("collision_dist"), 2);  // forced set-up and link-up
  // The forced link runs without pause frames.
  EXPECT_EQ(Peek(gbreg::kCtrl) & (gbreg::kCtrlRxPause | gbreg::kCtrlTxPause), 0u);
}

TEST_F(AutonegTest, BringUpWithoutLinkIsNoFailure) {
  hw()->mac.autoneg = true;
  hw()->phy.autoneg_advertised = 0x2F;
  EXPECT_EQ(sorvel_setup_copper_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Printed("sorvel_setup_copper_link_generic: Unable to establish link!!!\n"));
  EXPECT_EQ(Calls("collision_dist"), 0);
  // Ten polls with 10 us after each, the full budget of the generic bring-up. Without link the
  // collision distance is not configured, but the call still succeeds.
  EXPECT_EQ(DelaysUs(), std::vector<uint32_t>(10, 10));
}

TEST_F(AutonegTest, BringUpFailuresStopIt) {
  hw()->mac.autoneg = false;
  hw()->phy.ops.force_speed_duplex = sorvel_phy_force_speed_duplex_p107;
  read_fail_ = {gbreg::kMiiControl};
  EXPECT_EQ(sorvel_setup_copper_link_generic(hw()), SORVEL_ERR_PHY);
  EXPECT_TRUE(Printed("sorvel_setup_copper_link_generic: Error Forcing Speed and Duplex\n"));
  // No status read means that the link poll was never reached after the failed forcing.
  EXPECT_EQ(PhyReadsOf(gbreg::kMiiStatus), 0);

  Clear();
  hw()->phy.ops.force_speed_duplex = nullptr;  // a family that cannot force
  EXPECT_EQ(sorvel_setup_copper_link_generic(hw()), SORVEL_ERR_CONFIG);

  Clear();
  hw()->mac.autoneg = true;
  // The autonegotiation branch is stopped through the flow control mode that the advertisement
  // refuses. Its error is returned unchanged and again no link poll follows.
  hw()->fc.current_mode = sorvel_fc_default;
  EXPECT_EQ(sorvel_setup_copper_link_generic(hw()), SORVEL_ERR_CONFIG);
  EXPECT_EQ(PhyReadsOf(gbreg::kMiiStatus), 0);
}

}  // namespace
}  // namespace gbcopper
