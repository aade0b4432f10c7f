// Copper PHY set-up per kind and 1000BASE-T master/slave selection.
#include "gigabit_copper_rig.h"

namespace gbcopper {
namespace {

// Runs the copper link set-up routines and the master/slave helper against simulated PHY
// registers, then compares what they wrote. A test loads phy_ with a starting register value, sets
// the fields of hw(), calls one routine, and checks the result code, the ordered register writes
// and the calls the rig recorded. Starting values usually hold bits the routine must clear or
// keep, so a blind overwrite shows up as a wrong word. Loops call Clear() before loading the next
// case, so that the write list holds that case alone.
class CopperSetupTest : public CopperRig {};

// ---- Master/slave
// ---------------------------------------------------------------------------------
TEST_F(CopperSetupTest, MasterSlaveRecordsThePriorModeAndAppliesTheRequest) {
  // The register is written back even when nothing changes, so the check expects exactly one write
  // for each row, including those where before equals after.
  struct Case {
    uint16_t before;
    sorvel_ms_type request;
    sorvel_ms_type prior;
    uint16_t after;
  };
  // Bit 12 (0x1000) turns manual selection on and bit 11 (0x0800) picks master. The prior mode
  // comes from both: 0x0800 alone is auto because bit 12 is clear. Auto clears only bit 12, so
  // 0x1A00 becomes 0x0A00 with bits 11 and 9 kept, and the hardware default leaves 0x1200 as it
  // is.
  const Case cases[] = {
      {0x1800, sorvel_ms_force_slave, sorvel_ms_force_master, 0x1000},
      {0x1000, sorvel_ms_force_master, sorvel_ms_force_slave, 0x1800},
      {0x0800, sorvel_ms_auto, sorvel_ms_auto, 0x0800},
      {0x1A00, sorvel_ms_auto, sorvel_ms_force_master, 0x0A00},
      {0x1200, sorvel_ms_hw_default, sorvel_ms_force_slave, 0x1200},
  };
  for (const Case& c : cases) {
    Clear();
    phy_[SORVEL_PHY_1000T_CTRL] = c.before;
    hw()->phy.ms_type = c.request;
    EXPECT_EQ(sorvel_set_master_slave_mode(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->phy.prior_ms_type, c.prior) << std::hex << c.before;
    EXPECT_EQ(PhyWrites(), (std::vector<PhyAccess>{W(SORVEL_PHY_1000T_CTRL, c.after)}));
  }
}

TEST_F(CopperSetupTest, MasterSlaveReadFailureWritesNothing) {
  read_fail_ = {SORVEL_PHY_1000T_CTRL};
  hw()->phy.ms_type = sorvel_ms_force_master;
  EXPECT_EQ(sorvel_set_master_slave_mode(hw()), SORVEL_ERR_PHY);
  // The new value is built from the old one, so without a successful read there is nothing valid
  // to write.
  EXPECT_TRUE(PhyWrites().empty());
}

// ---- m88
// --------------------------------------------------------------------------------------------
TEST_F(CopperSetupTest, EverySetupDoesNothingWhenResetsAreDisabled) {
  hw()->phy.reset_disable = true;
  // With autonegotiation on, the P101 path would go on to its advertisement and master/slave
  // steps, so the empty logs show that the guard comes before them.
  hw()->mac.autoneg = true;
  for (auto setup : {sorvel_copper_link_setup_m88, sorvel_copper_link_setup_m88_gen2,
                     sorvel_copper_link_setup_p101, sorvel_copper_link_setup_p107}) {
    EXPECT_EQ(setup(hw()), SORVEL_SUCCESS);
  }
  EXPECT_TRUE(phy_log_.empty());
  EXPECT_TRUE(calls_.empty());
}

TEST_F(CopperSetupTest, M88CrossoverAndPolarityFollowTheRecord) {
  struct Case {
    uint8_t mdix;
    bool disable_polarity;
    uint16_t expected;  // register 16 written
  };
  // Register 16 starts with bits 6-5 and 1 set; bit 11 is always set on an m88.
  const Case cases[] = {{0, false, 0x0860},
                        {1, false, 0x0800},
                        {2, true, 0x0822},
                        {3, false, 0x0840},
                        {7, false, 0x0860}};
  for (const Case& c : cases) {
    Clear();
    // Starting from 0x0062 makes clearing visible. Setting 1 must drop bits 6-5 and bit 1, leaving
    // 0x0800; setting 2 with polarity correction disabled gives 01b in bits 6-5 and keeps bit 1,
    // so 0x0822. The unlisted setting 7 acts like 0.
    phy_[SORVEL_M88_PHY_SPECIFIC_CTRL] = 0x0062;
    hw()->phy.type = sorvel_phy_m88;
    hw()->phy.revision = 4;  // no extended-register fix
    hw()->phy.mdix = c.mdix;
    hw()->phy.disable_polarity_correction = c.disable_polarity;
    EXPECT_EQ(sorvel_copper_link_setup_m88(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(PhyWrites(), (std::vector<PhyAccess>{W(SORVEL_M88_PHY_SPECIFIC_CTRL, c.expected)}))
        << int(c.mdix);
    EXPECT_EQ(Calls("sw_reset"), 1);
  }
}

TEST_F(CopperSetupTest, M88EarlyRevisionsGetTheExtendedControlFix) {
  hw()->phy.type = sorvel_phy_m88;
  hw()->phy.revision = 2;
  hw()->phy.id = SORVEL_M88_ID_0CC0;
  // All of bits 11-8 are set first. This revision loses bits 10-9 and keeps bit 8, giving 0x0900,
  // and then gains 0x0070.
  phy_[SORVEL_M88_EXT_PHY_SPECIFIC_CTRL] = 0x0F00;
  EXPECT_EQ(sorvel_copper_link_setup_m88(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(phy_[SORVEL_M88_EXT_PHY_SPECIFIC_CTRL], 0x0970);  // bits 11-9 := 100b, 6-4 set

  Clear();
  hw()->phy.revision = 3;
  hw()->phy.id = 0x01410C50;
  // The same start value now also loses bit 11: 0x0100 plus 0x0070 gives 0x0170.
  phy_[SORVEL_M88_EXT_PHY_SPECIFIC_CTRL] = 0x0F00;
  EXPECT_EQ(sorvel_copper_link_setup_m88(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(phy_[SORVEL_M88_EXT_PHY_SPECIFIC_CTRL], 0x0170);  // bits 11-8 := 0001b
}

TEST_F(CopperSetupTest, P106RevisionCommitsTwiceAndWritesThePageFix) {
  hw()->phy.type = sorvel_phy_p106;
  hw()->phy.id = SORVEL_M88_ID_0CB1;
  phy_[SORVEL_M88_PHY_SPECIFIC_CTRL] = 0x0800;
  EXPECT_EQ(sorvel_copper_link_setup_m88(hw()), SORVEL_SUCCESS);
  // Bit 11 starts set, is written as 0 and then as 1, and the two soft resets match the two
  // values. The page number has to be written before the page data, since the data register acts
  // on the page selected at that moment.
  EXPECT_EQ(PhyWrites(),
            (std::vector<PhyAccess>{
                W(SORVEL_M88_PHY_SPECIFIC_CTRL, 0x0060), W(SORVEL_M88_PHY_SPECIFIC_CTRL, 0x0860),
                W(SORVEL_M88_PAGE_ADDR, 0x0003), W(SORVEL_M88_PAGE_DATA, 0x0000)}));
  EXPECT_EQ(Calls("sw_reset"), 2);
}

TEST_F(CopperSetupTest, P109SetsItsDownshiftAfterTheCommit) {
  hw()->phy.type = sorvel_phy_p109;
  // Bits 5-2 go from 1111b to 1000b, so 0x003C ends as 0x0020.
  phy_[SORVEL_P109_EXT_CTRL] = 0x003C;
  EXPECT_EQ(sorvel_copper_link_setup_m88(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(phy_[SORVEL_P109_EXT_CTRL], 0x0020);
}

TEST_F(CopperSetupTest, M88CommitFailureIsReportedAndStopsTheSetup) {
  hw()->phy.type = sorvel_phy_p109;
  sw_reset_result_ = SORVEL_ERR_PHY;
  EXPECT_EQ(sorvel_copper_link_setup_m88(hw()), SORVEL_ERR_PHY);
  EXPECT_TRUE(Printed("sorvel_copper_link_setup_m88: Error committing the PHY changes\n"));
  // The downshift step follows the commit, so a failed commit must leave its register unread as
  // well as unwritten.
  EXPECT_EQ(PhyReadsOf(SORVEL_P109_EXT_CTRL), 0);
}

TEST_F(CopperSetupTest, M88RegisterFailuresReturnAtOnce) {
  read_fail_ = {SORVEL_M88_PHY_SPECIFIC_CTRL};
  EXPECT_EQ(sorvel_copper_link_setup_m88(hw()), SORVEL_ERR_PHY);
  EXPECT_TRUE(PhyWrites().empty());
  // The read fault has to go first, or the routine would stop at the read again and never reach
  // the failing write.
  read_fail_.clear();
  write_fail_ = {SORVEL_M88_PHY_SPECIFIC_CTRL};
  EXPECT_EQ(sorvel_copper_link_setup_m88(hw()), SORVEL_ERR_PHY);
  EXPECT_EQ(Calls("sw_reset"), 0);
}

// ---- Second-generation m88
// -------------------------------------------------------------------------
TEST_F(CopperSetupTest, M88Gen2RestrictedCrossoverDependsOnTheIdentifier) {
  for (uint32_t id : {0x01410DD0u, SORVEL_M88_ID_0C90}) {
    Clear();
    hw()->phy.id = id;
    hw()->phy.mdix = 3;
    hw()->phy.ms_type = sorvel_ms_hw_default;
    // Bits 14-12 start as 111b, so the expected 101b proves that the field is replaced and not
    // merely ORed in.
    phy_[SORVEL_M88_PHY_SPECIFIC_CTRL] = 0x7000;
    EXPECT_EQ(sorvel_copper_link_setup_m88_gen2(hw()), SORVEL_SUCCESS);
    // Setting 3 gives 10b in bits 6-5 for the first identifier, but 11b, the same as automatic
    // crossover, for the 0C90 one.
    const uint16_t crossover = id == SORVEL_M88_ID_0C90 ? 0x0060 : 0x0040;
    // Downshift 101b in bits 14-12, bit 11 set; then master/slave rewrites register 9.
    EXPECT_EQ(PhyWrites(),
              (std::vector<PhyAccess>{W(SORVEL_M88_PHY_SPECIFIC_CTRL, uint16_t(0x5800 | crossover)),
                                      W(SORVEL_PHY_1000T_CTRL, 0)}));
    EXPECT_EQ(Calls("sw_reset"), 1);
  }
}

TEST_F(CopperSetupTest, M88Gen2EA0CommitsWithBit11ClearFirst) {
  hw()->phy.id = SORVEL_M88_ID_0EA0;
  hw()->phy.mdix = 1;
  // Disabled polarity correction contributes bit 1 and crossover setting 1 contributes nothing, so
  // 0x0002 appears in both writes: alone at first, then together with 0x5800.
  hw()->phy.disable_polarity_correction = true;
  phy_[SORVEL_M88_PHY_SPECIFIC_CTRL] = 0x0800;
  EXPECT_EQ(sorvel_copper_link_setup_m88_gen2(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(PhyWrites()[0], W(SORVEL_M88_PHY_SPECIFIC_CTRL, 0x0002));
  EXPECT_EQ(PhyWrites()[1], W(SORVEL_M88_PHY_SPECIFIC_CTRL, 0x5802));
  EXPECT_EQ(Calls("sw_reset"), 2);
  // The result is set before Clear() and still takes effect after it, so a test that changes a
  // stubbed result has to set it back itself if a later step needs success.
  sw_reset_result_ = SORVEL_ERR_PHY;
  Clear();
  EXPECT_EQ(sorvel_copper_link_setup_m88_gen2(hw()), SORVEL_ERR_PHY);
  EXPECT_EQ(TimesPrinted("sorvel_copper_link_setup_m88_gen2: Error committing the PHY changes"), 1);
  // Only the first write goes out: the failed first commit ends the set-up before bit 11 is set
  // again.
  EXPECT_EQ(PhyWrites().size(), 1u);
}

// ---- P101
// -------------------------------------------------------------------------------------------
TEST_F(CopperSetupTest, P101ResetsDisablesLowPowerLinkUpAndSetsCrossover) {
  hw()->phy.type = sorvel_phy_p101;
  hw()->phy.mdix = 2;
  hw()->mac.autoneg = false;
  // Bits 13-12 start as 01b and must end as 10b, which needs one bit cleared and the other set.
  // With autonegotiation off, this is the only register written.
  phy_[SORVEL_P101_PORT_CFG] = 0x1000;
  EXPECT_EQ(sorvel_copper_link_setup_p101(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(calls_, (std::vector<std::string>{"reset", "d3_off", "d0_off"}));
  // The single wait is 100 ms.
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{100000}));
  EXPECT_EQ(PhyWrites(), (std::vector<PhyAccess>{W(SORVEL_P101_PORT_CFG, 0x2000)}));
}

TEST_F(CopperSetupTest, P101CrossoverTable) {
  // Bits 13-12 select the crossover: 00b for 1, 10b for 2 and 11b for the rest. The register
  // starts at 0x3000, so rows 1 and 2 pass only if old bits are cleared.
  const std::pair<uint8_t, uint16_t> cases[] = {{1, 0x0000}, {2, 0x2000}, {0, 0x3000}, {3, 0x3000}};
  for (const auto& [mdix, expected] : cases) {
    Clear();
    hw()->phy.type = sorvel_phy_p101_2;  // no LPLU calls for the second kind
    hw()->phy.mdix = mdix;
    phy_[SORVEL_P101_PORT_CFG] = 0x3000;
    EXPECT_EQ(sorvel_copper_link_setup_p101(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(phy_[SORVEL_P101_PORT_CFG], expected) << int(mdix);
    EXPECT_EQ(calls_, (std::vector<std::string>{"reset"}));
  }
}

TEST_F(CopperSetupTest, P101GigabitOnlyAdvertisementTurnsSmartSpeedAndManualMasterOff) {
  hw()->phy.type = sorvel_phy_p101;
  hw()->mac.autoneg = true;
  // Gigabit full duplex must be the whole advertisement for this path, which clears bit 7 (0x0080)
  // of the specific control register.
  hw()->phy.autoneg_advertised = SORVEL_ADVERTISE_1000_FULL;
  hw()->phy.ms_type = sorvel_ms_force_master;
  phy_[SORVEL_P101_PHY_SPECIFIC_CTRL] = 0x0080;
  // Bit 12 is set here, yet the recorded prior mode is auto, because the gigabit-only step clears
  // it before the master/slave helper reads the register. The helper then forces master: 0x1000 |
  // 0x0800 = 0x1800.
  phy_[SORVEL_PHY_1000T_CTRL] = 0x1000;
  EXPECT_EQ(sorvel_copper_link_setup_p101(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(phy_[SORVEL_P101_PHY_SPECIFIC_CTRL], 0);
  EXPECT_EQ(hw()->phy.prior_ms_type, sorvel_ms_auto);  // bit 12 was cleared before
  EXPECT_EQ(phy_[SORVEL_PHY_1000T_CTRL], 0x1800);
}

TEST_F(CopperSetupTest, P101FailuresNameTheirStep) {
  // Points at the rig field that decides the outcome of one stubbed operation, so the loop can
  // make a single step fail.
  struct Case {
    int32_t* result;
    const char* text;
  };
  const Case cases[] = {
      {&reset_result_, "sorvel_copper_link_setup_p101: Error resetting the PHY.\n"},
      {&d3_result_, "sorvel_copper_link_setup_p101: Error Disabling LPLU D3\n"},
      {&d0_result_, "sorvel_copper_link_setup_p101: Error Disabling LPLU D0\n"},
  };
  for (const Case& c : cases) {
    Clear();
    // All three results are restored first, otherwise the failure of the previous row would stop
    // the routine before the step under test.
    reset_result_ = d3_result_ = d0_result_ = SORVEL_SUCCESS;
    *c.result = SORVEL_ERR_PHY;
    hw()->phy.type = sorvel_phy_p101;
    EXPECT_EQ(sorvel_copper_link_setup_p101(hw()), SORVEL_ERR_PHY);
    EXPECT_TRUE(Printed(c.text)) << c.text;
    // Reset and both low-power steps come before the port configuration, so a failure in one of
    // them leaves the PHY registers unwritten.
    EXPECT_TRUE(PhyWrites().empty());
  }
}

TEST_F(CopperSetupTest, P101WithoutD0SlotSkipsIt) {
  hw()->phy.type = sorvel_phy_p101;
  // The D0 operation is optional: a null slot is passed over without an error, while the D3 call
  // is still made.
  hw()->phy.ops.set_d0_lplu_state = nullptr;
  EXPECT_EQ(sorvel_copper_link_setup_p101(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(calls_, (std::vector<std::string>{"reset", "d3_off"}));
}

// ---- P107
// -------------------------------------------------------------------------------------------
TEST_F(CopperSetupTest, P107SetsControlThreeAndCrossoverByKind) {
  struct Case {
    sorvel_phy_type type;
    uint8_t mdix;
    uint16_t ctrl3;
    uint16_t ctrl2;
    bool reset;
  };
  // Control 2 starts at 0x0600, so bits 10-9 must become 00b for setting 1, 01b for 2 and 10b for
  // 0 or 3. Control 3 gets 0x0C00 for all four kinds, and bit 15 only for P107 and G128.
  const Case cases[] = {{sorvel_phy_p107, 1, 0x8C00, 0x0000, false},
                        {sorvel_phy_g128, 2, 0x8C00, 0x0200, true},
                        {sorvel_phy_p110, 0, 0x0C00, 0x0400, false},
                        {sorvel_phy_p111, 3, 0x0C00, 0x0400, false}};
  for (const Case& c : cases) {
    Clear();
    phy_[SORVEL_P107_PHY_CTRL_3] = 0;
    phy_[SORVEL_P107_PHY_CTRL_2] = 0x0600;
    hw()->phy.type = c.type;
    hw()->phy.mdix = c.mdix;
    EXPECT_EQ(sorvel_copper_link_setup_p107(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(phy_[SORVEL_P107_PHY_CTRL_3], c.ctrl3) << c.type;
    EXPECT_EQ(phy_[SORVEL_P107_PHY_CTRL_2], c.ctrl2) << c.type;
    EXPECT_EQ(Calls("reset"), c.reset ? 1 : 0);
    EXPECT_EQ(PhyWrites().back().reg, SORVEL_PHY_1000T_CTRL);  // master/slave last
  }
  Clear();
  // G128 is the kind in the table that resets the PHY during set-up, so it is the one used to
  // reach the reset failure.
  hw()->phy.type = sorvel_phy_g128;
  reset_result_ = SORVEL_ERR_PHY;
  EXPECT_EQ(sorvel_copper_link_setup_p107(hw()), SORVEL_ERR_PHY);
  EXPECT_TRUE(Printed("sorvel_copper_link_setup_p107: Error resetting the PHY.\n"));
}

}  // namespace
}  // namespace gbcopper
