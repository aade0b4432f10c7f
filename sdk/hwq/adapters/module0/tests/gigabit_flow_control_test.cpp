// The generic MAC's flow control: the generic link set-up and its registers, the default mode
// from the NVM, the transmit configuration word, the watermarks, the MAC's pause enables and the
// resolution after link-up.
#include "gigabit_mac_rig.h"
#include "gigabit_rig_registers.h"

namespace gbmac {
namespace {

// Runs the generic flow control functions against a simulated MAC, NVM and PHY. A test puts a mode
// into hw()->fc, calls one driver function and compares the registers, the ordered write log, the
// NVM and PHY reads and the debug lines with what it expects. requested_mode is the wish and
// current_mode the mode in force; link set-up copies the first to the second, and the resolution
// after link-up may narrow it. Table-driven tests share one hw() across their rows, so they call
// Clear() where a log from an earlier row would spoil the comparison; poked registers survive that
// call.
constexpr uint32_t kPauseBits = gbreg::kCtrlRxPause | gbreg::kCtrlTxPause;

class FlowControlTest : public MacRig {
 protected:
  void SetUp() override {
    MacRig::SetUp();
    // The resolution asks this hook for speed and duplex. The copper version takes them from the
    // status register, so the tests choose the link by poking kStatus.
    hw()->mac.ops.get_link_up_info = sorvel_get_speed_and_duplex_copper_generic;
  }
  uint32_t PauseBits() { return Peek(gbreg::kCtrl) & kPauseBits; }
};

// ---- Generic link set-up -----------------------------------------------------------------------
TEST_F(FlowControlTest, SetupProgramsTheFlowControlRegistersInOrder) {
  hw()->fc.requested_mode = sorvel_fc_full;
  hw()->fc.pause_time = 0xFFFF;
  hw()->fc.high_water = 0x5000;
  hw()->fc.low_water = 0x4000;
  // With XON wanted, the low threshold carries bit 31 as well as the level: 0x4000 becomes
  // 0x80004000 in the list below.
  hw()->fc.send_xon = true;
  EXPECT_EQ(sorvel_setup_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->fc.current_mode, sorvel_fc_full);
  // The whole vector is compared, so an extra write or a changed order fails too. The address is
  // stored lowest byte first: 0x00C28001 then 0x0100 gives 01 80 C2 00 00 01, the multicast
  // address of pause frames.
  EXPECT_EQ(Writes(), (std::vector<RegisterAccess>{
                          LoggedWrite(gbreg::kFlowType, 4, 0x8808),
                          LoggedWrite(gbreg::kFlowAddressHigh, 4, 0x0100),
                          LoggedWrite(gbreg::kFlowAddressLow, 4, 0x00C28001),
                          LoggedWrite(gbreg::kFlowTimer, 4, 0xFFFF),
                          LoggedWrite(gbreg::kFlowThresholdLow, 4, 0x80004000),
                          LoggedWrite(gbreg::kFlowThresholdHigh, 4, 0x5000),
                      }));
  EXPECT_TRUE(Printed("sorvel_setup_link_generic: After fix-ups FlowControl is now = 3"));
  EXPECT_TRUE(Printed(
      "sorvel_setup_link_generic: Initializing the Flow Control address, type and timer regs"));
}

TEST_F(FlowControlTest, SetupTakesTheDefaultModeFromTheNvm) {
  hw()->fc.requested_mode = sorvel_fc_default;
  // Of the two pause bits only 0x2000 is set, which stands for transmit pause. The result replaces
  // the default in requested_mode as well, so a later set-up would not consult the NVM again.
  nvm_words_[0x0F] = 0x2000;
  EXPECT_EQ(sorvel_setup_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->fc.requested_mode, sorvel_fc_tx_pause);
  EXPECT_EQ(hw()->fc.current_mode, sorvel_fc_tx_pause);
}

TEST_F(FlowControlTest, SetupStopsAtAnNvmFailureWithTheModeAtFull) {
  hw()->fc.requested_mode = sorvel_fc_default;
  // The failing word is the one that holds the default. The error comes back before any register
  // is written, and requested_mode has already moved from default to full.
  nvm_fail_ = {0x0F};
  EXPECT_EQ(sorvel_setup_link_generic(hw()), SORVEL_ERR_NVM);
  EXPECT_EQ(hw()->fc.requested_mode, sorvel_fc_full);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(FlowControlTest, SetupLeavesABlockedPhyAlone) {
  // A blocked reset ends the set-up with success at its very start. The default request would
  // otherwise cause an NVM read and change current_mode, so the empty read list and the untouched
  // mode show how early it returns.
  hw()->phy.ops.check_reset_block = +[](sorvel_hw*) { return SORVEL_BLK_PHY_RESET; };
  hw()->fc.requested_mode = sorvel_fc_default;
  hw()->fc.current_mode = sorvel_fc_none;
  EXPECT_EQ(sorvel_setup_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->fc.current_mode, sorvel_fc_none);
  EXPECT_TRUE(nvm_reads_.empty());
  EXPECT_TRUE(Log().empty());
}

TEST_F(FlowControlTest, SetupPassesAPhysicalInterfaceErrorOn) {
  hw()->fc.requested_mode = sorvel_fc_rx_pause;
  // The failure here fixes the order inside the set-up: the request has already been copied to
  // current_mode, while the flow control registers are written only after the physical interface
  // succeeds.
  hw()->mac.ops.setup_physical_interface = +[](sorvel_hw*) { return SORVEL_ERR_PHY; };
  EXPECT_EQ(sorvel_setup_link_generic(hw()), SORVEL_ERR_PHY);
  EXPECT_EQ(hw()->fc.current_mode, sorvel_fc_rx_pause);
  EXPECT_TRUE(Writes().empty());
}

// Bits 0x1000 and 0x2000 decide together: neither gives none, 0x2000 alone gives transmit pause,
// and 0x1000 gives full with or without the other. 0xCFFF sets all the remaining bits to show that
// they are ignored.
TEST_F(FlowControlTest, DefaultModeByNvmPauseBits) {
  const struct {
    uint16_t word;
    sorvel_fc_mode mode;
  } cases[] = {{0x0000, sorvel_fc_none},
               {0x1000, sorvel_fc_full},
               {0x2000, sorvel_fc_tx_pause},
               {0x3000, sorvel_fc_full},
               {0xCFFF, sorvel_fc_none}};
  for (const auto& c : cases) {
    nvm_words_[0x0F] = c.word;
    EXPECT_EQ(sorvel_set_default_fc_generic(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->fc.requested_mode, c.mode) << std::hex << c.word;
  }
}

// On G129 the functions after the first have their own NVM section, at 0x40 * (func + 1): function
// 2 reads 0xC0 + 0x0F = 0xCF. The G126 row has function 2 as well and still reads 0x0F, so the
// offset depends on the MAC type.
TEST_F(FlowControlTest, DefaultModeWordOfTheLanFunctionOnG129) {
  const struct {
    sorvel_mac_type type;
    uint16_t func;
    uint16_t word;
  } cases[] = {{sorvel_g129, 0, 0x0F},
               {sorvel_g129, 1, 0x8F},
               {sorvel_g129, 2, 0xCF},
               {sorvel_g129, 3, 0x10F},
               {sorvel_g126, 2, 0x0F}};
  for (const auto& c : cases) {
    Clear();
    hw()->mac.type = c.type;
    hw()->bus.func = c.func;
    sorvel_set_default_fc_generic(hw());
    EXPECT_EQ(nvm_reads_, (std::vector<uint16_t>{c.word})) << c.func;
  }
}

// ---- Transmit configuration word, watermarks, pause enables -----------------------------------
TEST_F(FlowControlTest, CommitAdvertisesByMode) {
  // All modes share 0x80000020. Transmit pause adds 0x100, while receive pause and full both add
  // 0x180, so a partner cannot tell these two apart; the resolution after link-up has to narrow
  // the mode when only receive pause was requested.
  const struct {
    sorvel_fc_mode mode;
    uint32_t txcw;
  } cases[] = {{sorvel_fc_none, 0x80000020},
               {sorvel_fc_rx_pause, 0x800001A0},
               {sorvel_fc_tx_pause, 0x80000120},
               {sorvel_fc_full, 0x800001A0}};
  for (const auto& c : cases) {
    hw()->fc.current_mode = c.mode;
    EXPECT_EQ(sorvel_commit_fc_settings_generic(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(Peek(gbreg::kTxcw), c.txcw);
    // The word is kept in mac.txcw besides being written to the register, and the two must agree.
    EXPECT_EQ(hw()->mac.txcw, c.txcw);
  }
}

TEST_F(FlowControlTest, AnInvalidModeIsRefusedByCommitAndForceWithoutWriting) {
  // The valid modes run from 0 to 3, so 4 is the first value out of range. The 0x1234 below is a
  // marker that shows the stored configuration word is not touched on refusal.
  hw()->fc.current_mode = static_cast<sorvel_fc_mode>(4);
  hw()->mac.txcw = 0x1234;
  EXPECT_EQ(sorvel_commit_fc_settings_generic(hw()), SORVEL_ERR_CONFIG);
  EXPECT_EQ(sorvel_force_mac_fc_generic(hw()), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Writes().empty());
  EXPECT_EQ(hw()->mac.txcw, 0x1234u);
  EXPECT_TRUE(Printed("sorvel_commit_fc_settings_generic: Flow control param set incorrectly"));
  EXPECT_TRUE(Printed("sorvel_force_mac_fc_generic: Flow control param set incorrectly"));
  EXPECT_TRUE(Printed("sorvel_force_mac_fc_generic: hw->fc.current_mode = 4"));
}

TEST_F(FlowControlTest, WatermarksOnlyWhenWeSendPauseFrames) {
  hw()->fc.high_water = 0x5000;
  hw()->fc.low_water = 0x4000;
  // Modes that send no pause frames still write both thresholds, as zero, so levels left by an
  // earlier mode do not stay in force. Bit 31 of the low one follows send_xon.
  const struct {
    sorvel_fc_mode mode;
    bool xon;
    uint32_t low;
    uint32_t high;
  } cases[] = {{sorvel_fc_none, true, 0, 0},
               {sorvel_fc_rx_pause, true, 0, 0},
               {sorvel_fc_tx_pause, false, 0x4000, 0x5000},
               {sorvel_fc_full, true, 0x80004000, 0x5000}};
  for (const auto& c : cases) {
    Clear();
    hw()->fc.current_mode = c.mode;
    hw()->fc.send_xon = c.xon;
    EXPECT_EQ(sorvel_set_fc_watermarks_generic(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(Writes(),
              (std::vector<RegisterAccess>{LoggedWrite(gbreg::kFlowThresholdLow, 4, c.low),
                                           LoggedWrite(gbreg::kFlowThresholdHigh, 4, c.high)}))
        << c.mode;
  }
}

TEST_F(FlowControlTest, TheOldestGenerationsWatermarksLieElsewhere) {
  hw()->mac.type = sorvel_g101;
  hw()->fc.current_mode = sorvel_fc_full;
  sorvel_set_fc_watermarks_generic(hw());
  // The low threshold goes first here too, at 0x0168, then the high one at 0x0160. Only the
  // offsets are compared, so the levels need no set-up.
  EXPECT_EQ(WrittenOffsets(), (std::vector<uint64_t>{0x0168, 0x0160}));
}

TEST_F(FlowControlTest, ForceSetsThePauseEnablesByMode) {
  const struct {
    sorvel_fc_mode mode;
    uint32_t bits;
  } cases[] = {{sorvel_fc_none, 0},
               {sorvel_fc_rx_pause, gbreg::kCtrlRxPause},
               {sorvel_fc_tx_pause, gbreg::kCtrlTxPause},
               {sorvel_fc_full, kPauseBits}};
  for (const auto& c : cases) {
    // Starting with both enables clear and then both set proves that forcing clears bits as well
    // as setting them. Receive pause over both bits must leave the receive enable alone, and the
    // unrelated 0x241 must survive.
    for (uint32_t before : {0u, kPauseBits}) {
      Poke(gbreg::kCtrl, 0x00000241 | before);
      hw()->fc.current_mode = c.mode;
      EXPECT_EQ(sorvel_force_mac_fc_generic(hw()), SORVEL_SUCCESS);
      EXPECT_EQ(Peek(gbreg::kCtrl), 0x00000241 | c.bits) << c.mode;
    }
  }
}

// ---- Resolution after link-up ------------------------------------------------------------------
class ResolutionTest : public FlowControlTest {
 protected:
  void SetUp() override {
    FlowControlTest::SetUp();
    hw()->phy.media_type = sorvel_media_type_copper;
    hw()->mac.autoneg = true;
    // In the MII status register 0x0020 means autonegotiation complete and 0x0004 means link.
    // Together with mac.autoneg this lets the resolution go on to the abilities.
    phy_regs_[gbreg::kMiiStatus] = 0x0024;
    Poke(gbreg::kStatus, gbreg::kStatusLinkUp | gbreg::kStatusFullDuplex | gbreg::kStatusSpeed1000);
  }
  // Writes the same abilities to the PHY and to the PCS registers, so one table serves copper and
  // SerDes. The arguments are pause and asymmetric for the local side, then for the partner.
  void Abilities(bool lp, bool la, bool pp, bool pa) {
    phy_regs_[gbreg::kMiiAdvertisement] =
        static_cast<uint16_t>((lp ? gbreg::kMiiPause : 0) | (la ? gbreg::kMiiAsymmetric : 0));
    phy_regs_[gbreg::kMiiPartnerAbility] =
        static_cast<uint16_t>((pp ? gbreg::kMiiPause : 0) | (pa ? gbreg::kMiiAsymmetric : 0));
    Poke(gbreg::kPcsAnadv, (lp ? gbreg::kPcsPause : 0) | (la ? gbreg::kPcsAsymmetric : 0));
    Poke(gbreg::kPcsPartnerAbility, (pp ? gbreg::kPcsPause : 0) | (pa ? gbreg::kPcsAsymmetric : 0));
  }
};

struct ResolutionCase {
  bool local_pause, local_asym, partner_pause, partner_asym;
  sorvel_fc_mode requested;
  sorvel_fc_mode resolved;
  const char* trace;
};
// Pause on both sides gives full, or receive only if full was not requested. Asymmetric alone
// against a partner with both bits gives transmit; both bits against asymmetric alone gives
// receive. The remaining pairs give none.
const ResolutionCase kResolutions[] = {
    {true, false, true, false, sorvel_fc_full, sorvel_fc_full, "FULL."},
    {true, true, true, true, sorvel_fc_full, sorvel_fc_full, "FULL."},
    {true, true, true, false, sorvel_fc_rx_pause, sorvel_fc_rx_pause, "Rx PAUSE frames only."},
    {false, true, true, true, sorvel_fc_tx_pause, sorvel_fc_tx_pause, "Tx PAUSE frames only."},
    {true, true, false, true, sorvel_fc_full, sorvel_fc_rx_pause, "Rx PAUSE frames only."},
    {false, true, true, false, sorvel_fc_full, sorvel_fc_none, "NONE."},
    {true, false, false, true, sorvel_fc_full, sorvel_fc_none, "NONE."},
    {false, false, false, false, sorvel_fc_full, sorvel_fc_none, "NONE."},
};

TEST_F(ResolutionTest, CopperResolvesFromThePhyAbilities) {
  for (const ResolutionCase& c : kResolutions) {
    Clear();
    Abilities(c.local_pause, c.local_asym, c.partner_pause, c.partner_asym);
    hw()->fc.requested_mode = c.requested;
    // The mode is set afresh because the previous row left its resolved one here, and the forcing
    // step uses current_mode before the resolution runs.
    hw()->fc.current_mode = c.requested;
    EXPECT_EQ(sorvel_config_fc_after_link_up_generic(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->fc.current_mode, c.resolved) << c.trace;
    EXPECT_TRUE(Printed(std::string("Flow Control = ") + c.trace));
    // Register 1 is read twice because MII status has latched bits, and the second read gives the
    // present state. Registers 4 and 5 are the local and the partner abilities.
    EXPECT_EQ(phy_reads_, (std::vector<uint32_t>{1, 1, 4, 5}));
    // The MAC's enables follow the resolved mode.
    const uint32_t expected[] = {0, gbreg::kCtrlRxPause, gbreg::kCtrlTxPause, kPauseBits};
    // The mode's number, 0 to 3, indexes the table. When full resolves to receive pause, the first
    // forcing has set both enables, so the transmit bit has to be cleared again afterwards.
    EXPECT_EQ(PauseBits(), expected[c.resolved]) << c.trace;
  }
}

TEST_F(ResolutionTest, SerdesResolvesFromThePcsAbilities) {
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  Poke(gbreg::kPcsLstat, gbreg::kPcsAutonegComplete);
  for (const ResolutionCase& c : kResolutions) {
    Clear();
    // Reset in each round, since the round before left 0x80 set; otherwise the check for 0x81
    // could pass on an old value.
    Poke(gbreg::kPcsLctl, 0x1);
    Abilities(c.local_pause, c.local_asym, c.partner_pause, c.partner_asym);
    hw()->fc.requested_mode = c.requested;
    hw()->fc.current_mode = c.requested;
    EXPECT_EQ(sorvel_config_fc_after_link_up_generic(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->fc.current_mode, c.resolved) << c.trace;
    EXPECT_EQ(Peek(gbreg::kPcsLctl), 0x81u);  // flow control forced in the PCS
    EXPECT_TRUE(phy_reads_.empty());
  }
}

TEST_F(ResolutionTest, HalfDuplexCopperGetsNoFlowControl) {
  Abilities(true, true, true, true);
  // The full-duplex bit is missing. The abilities above would resolve to full, so the result of
  // none comes from the duplex alone.
  Poke(gbreg::kStatus, gbreg::kStatusLinkUp | gbreg::kStatusSpeed100);
  hw()->fc.requested_mode = sorvel_fc_full;
  hw()->fc.current_mode = sorvel_fc_full;
  EXPECT_EQ(sorvel_config_fc_after_link_up_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->fc.current_mode, sorvel_fc_none);
  EXPECT_EQ(PauseBits(), 0u);
}

TEST_F(ResolutionTest, IncompleteAutonegotiationLeavesTheModeAndIsNoError) {
  Abilities(true, false, true, false);
  hw()->fc.requested_mode = sorvel_fc_full;
  // Differs from the requested mode on purpose, so that a resolution run by mistake would show.
  hw()->fc.current_mode = sorvel_fc_tx_pause;
  phy_regs_[gbreg::kMiiStatus] = 0x0004;
  EXPECT_EQ(sorvel_config_fc_after_link_up_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->fc.current_mode, sorvel_fc_tx_pause);
  EXPECT_EQ(PauseBits(), gbreg::kCtrlTxPause);  // the forced step ran
  EXPECT_TRUE(Printed(
      "sorvel_config_fc_after_link_up_generic: Copper PHY and Auto Neg has not completed."));

  Clear();
  // The second half takes the PCS path. Its completion bit is not set in this test, so the
  // resolution stops there as well, again without an error.
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  EXPECT_EQ(sorvel_config_fc_after_link_up_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(hw()->fc.current_mode, sorvel_fc_tx_pause);
  EXPECT_TRUE(Printed("sorvel_config_fc_after_link_up_generic: PCS Auto Neg has not completed."));
}

TEST_F(ResolutionTest, TheForcingStepByMediaAndAutonegOutcome) {
  const struct {
    sorvel_media_type media;
    bool autoneg_failed;
    bool forced;
  } cases[] = {
      {sorvel_media_type_copper, false, true},
      {sorvel_media_type_copper, true, false},
      {sorvel_media_type_fiber, true, true},
      {sorvel_media_type_fiber, false, false},
      {sorvel_media_type_internal_serdes, true, true},
      {sorvel_media_type_internal_serdes, false, false},
  };
  hw()->mac.autoneg = false;  // no resolution: only the forcing step can write
  hw()->fc.current_mode = sorvel_fc_full;
  for (const auto& c : cases) {
    Clear();
    hw()->phy.media_type = c.media;
    hw()->mac.autoneg_failed = c.autoneg_failed;
    EXPECT_EQ(sorvel_config_fc_after_link_up_generic(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(!Writes().empty(), c.forced) << c.media << " " << c.autoneg_failed;
  }
}

TEST_F(ResolutionTest, ErrorsOfTheResolutionAreReturned) {
  Abilities(true, false, true, false);
  hw()->fc.requested_mode = sorvel_fc_full;
  hw()->fc.current_mode = sorvel_fc_full;
  // These are the PHY registers the resolution reads; a failure at any of them must reach the
  // caller.
  for (uint32_t reg : {1u, 4u, 5u}) {
    Clear();
    phy_fail_ = {reg};
    EXPECT_EQ(sorvel_config_fc_after_link_up_generic(hw()), SORVEL_ERR_PHY) << reg;
  }
  phy_fail_.clear();

  Clear();
  // Reached only after the abilities were read and resolved, so the PHY must work again by now.
  hw()->mac.ops.get_link_up_info = +[](sorvel_hw*, uint16_t*, uint16_t*) { return SORVEL_ERR_PHY; };
  EXPECT_EQ(sorvel_config_fc_after_link_up_generic(hw()), SORVEL_ERR_PHY);
  EXPECT_TRUE(
      Printed("sorvel_config_fc_after_link_up_generic: Error getting link speed and duplex"));

  Clear();
  hw()->fc.current_mode = static_cast<sorvel_fc_mode>(7);
  EXPECT_EQ(sorvel_config_fc_after_link_up_generic(hw()), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(
      Printed("sorvel_config_fc_after_link_up_generic: Error forcing flow control settings"));
  EXPECT_TRUE(phy_reads_.empty());  // the forcing step failed before the PHY was read
}

}  // namespace
}  // namespace gbmac
