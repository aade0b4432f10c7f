// The generic MAC's link checks for copper, fibre and internal SerDes, speed and duplex, and the
// fibre/SerDes link set-up with its wait for autonegotiation.
#include "gigabit_mac_rig.h"
#include "gigabit_rig_registers.h"

namespace gbmac {
namespace {

// Calls the generic link functions directly and judges them by registers, hw fields, printed
// messages and delays. Copper tests feed the PHY's registers, while fibre and SerDes tests feed
// the control, status and code word registers. Two pieces of state link successive calls:
// autoneg_failed, set by a first check without link so that the next one forces it, and mac.txcw,
// the saved transmit word from which autonegotiation is switched off or restored. The fibre
// functions also want this signal bit in the control register before they force or poll; the
// SerDes ones do without it.
constexpr uint32_t kSignal = gbreg::kCtrlSoftwarePin1;

class LinkTest : public MacRig {
 protected:
  void SetUp() override {
    MacRig::SetUp();
    hw()->mac.ops.get_link_up_info = sorvel_get_speed_and_duplex_copper_generic;
    // Bit 31 enables autonegotiation and the rest is the advertisement. Forcing the link therefore
    // writes 0x000001A0, and going back to autonegotiation writes the whole word again.
    hw()->mac.txcw = 0x800001A0;
  }
  // A copper PHY with link and a completed autonegotiation, both sides advertising pause.
  void CopperLinkUp() {
    // Bit 2 is link and bit 5 is autonegotiation complete; flow control can be resolved when both
    // are set.
    phy_regs_[gbreg::kMiiStatus] = 0x0024;
    phy_regs_[gbreg::kMiiAdvertisement] = gbreg::kMiiPause;
    phy_regs_[gbreg::kMiiPartnerAbility] = gbreg::kMiiPause;
  }
};

// ---- Copper ----------------------------------------------------------------------------------
TEST_F(LinkTest, CopperCheckDoesNothingUntilALinkCheckIsRequested) {
  hw()->phy.media_type = sorvel_media_type_copper;
  // This flag gates the copper check: while it is false the function returns before it touches the
  // PHY or a register.
  hw()->mac.get_link_status = false;
  EXPECT_EQ(sorvel_check_for_copper_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(phy_reads_.empty());
  EXPECT_TRUE(Log().empty());
}

TEST_F(LinkTest, CopperCheckWithoutLinkKeepsAsking) {
  hw()->phy.media_type = sorvel_media_type_copper;
  hw()->mac.get_link_status = true;
  // Autonegotiation complete (0x0020) but no link bit (0x0004). A missing link counts as success,
  // and the request stays set so that the next call looks again.
  phy_regs_[gbreg::kMiiStatus] = 0x0020;
  EXPECT_EQ(sorvel_check_for_copper_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(hw()->mac.get_link_status);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(LinkTest, CopperLinkUpResolvesFlowControl) {
  hw()->phy.media_type = sorvel_media_type_copper;
  hw()->mac.get_link_status = true;
  hw()->mac.autoneg = true;
  hw()->phy.speed_downgraded = true;
  hw()->fc.requested_mode = sorvel_fc_full;
  hw()->fc.current_mode = sorvel_fc_full;
  CopperLinkUp();
  Poke(gbreg::kStatus, gbreg::kStatusLinkUp | gbreg::kStatusFullDuplex | gbreg::kStatusSpeed1000);
  EXPECT_EQ(sorvel_check_for_copper_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_FALSE(hw()->mac.get_link_status);
  EXPECT_FALSE(hw()->phy.speed_downgraded);  // the downshift check ran
  EXPECT_EQ(hw()->fc.current_mode, sorvel_fc_full);
  // Collision distance 63 in the field that starts at bit 12: 0x3F << 12 = 0x3F000.
  EXPECT_EQ(Peek(gbreg::kTctl), 0x0003F000u);  // collision distance set through the table
  EXPECT_EQ(Peek(gbreg::kCtrl) & (gbreg::kCtrlRxPause | gbreg::kCtrlTxPause),
            gbreg::kCtrlRxPause | gbreg::kCtrlTxPause);
}

// With autonegotiation off there is nothing to resolve, so the check stops once it has seen the
// link. A caller gets an error code although the link is up, and the request is already cleared.
TEST_F(LinkTest, ForcedCopperLinkAnswersConfigErrorAfterClearingTheRequest) {
  hw()->phy.media_type = sorvel_media_type_copper;
  hw()->mac.get_link_status = true;
  hw()->mac.autoneg = false;
  CopperLinkUp();
  EXPECT_EQ(sorvel_check_for_copper_link_generic(hw()), SORVEL_ERR_CONFIG);
  EXPECT_FALSE(hw()->mac.get_link_status);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(LinkTest, CopperCheckPassesPhyAndFlowControlErrorsOn) {
  hw()->phy.media_type = sorvel_media_type_copper;
  hw()->mac.get_link_status = true;
  hw()->mac.autoneg = true;
  phy_fail_ = {gbreg::kMiiStatus};
  EXPECT_EQ(sorvel_check_for_copper_link_generic(hw()), SORVEL_ERR_PHY);
  // The status could not be read, so the request must survive for a later call to try again.
  EXPECT_TRUE(hw()->mac.get_link_status);

  // Link is seen, but the partner's ability cannot be read.
  phy_fail_.clear();
  CopperLinkUp();
  // Only this register fails now. The status read gets through and the error comes from the flow
  // control step, which passes it on unchanged.
  phy_fail_ = {gbreg::kMiiPartnerAbility};
  EXPECT_EQ(sorvel_check_for_copper_link_generic(hw()), SORVEL_ERR_PHY);
  EXPECT_TRUE(Printed("sorvel_check_for_copper_link_generic: Error configuring flow control"));
}

// ---- Fibre -----------------------------------------------------------------------------------
TEST_F(LinkTest, FibreWithoutCodeWordsForcesTheLinkOnTheSecondCheck) {
  hw()->phy.media_type = sorvel_media_type_fiber;
  hw()->fc.current_mode = sorvel_fc_rx_pause;
  // Signal present, no link in the status and no code words received: together these lead to
  // forcing. Without the signal bit the check would leave the link alone.
  Poke(gbreg::kCtrl, kSignal);
  EXPECT_EQ(sorvel_check_for_fiber_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(hw()->mac.autoneg_failed);
  EXPECT_TRUE(Writes().empty());  // one more chance for autonegotiation

  // The flag left by the first call makes this one act instead of waiting again.
  EXPECT_EQ(sorvel_check_for_fiber_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Printed(
      "sorvel_check_for_fiber_link_generic: NOT Rx'ing /C/, disable AutoNeg and force link."));
  // The saved word 0x800001A0 without bit 31, so the advertisement bits stay as they were.
  EXPECT_EQ(Peek(gbreg::kTxcw), 0x000001A0u);
  // Link up at full duplex, and the forced link runs the current mode (receive pause).
  EXPECT_EQ(Peek(gbreg::kCtrl),
            kSignal | gbreg::kCtrlSetLinkUp | gbreg::kCtrlFullDuplex | gbreg::kCtrlRxPause);
}

TEST_F(LinkTest, FibreWithoutSignalIsNeverForced) {
  hw()->phy.media_type = sorvel_media_type_fiber;
  // Two calls would be enough to force a link with signal. The third shows that calls without
  // signal don't count towards it, since autoneg_failed stays false.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sorvel_check_for_fiber_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_FALSE(hw()->mac.autoneg_failed);
  EXPECT_TRUE(Writes().empty());
}

TEST_F(LinkTest, FibreForcedLinkReturnsToAutonegWhenCodeWordsArrive) {
  hw()->phy.media_type = sorvel_media_type_fiber;
  // The set-link-up bit is what marks the link as forced; the code words then show that the
  // partner is negotiating.
  Poke(gbreg::kCtrl, kSignal | gbreg::kCtrlSetLinkUp | gbreg::kCtrlFullDuplex);
  Poke(gbreg::kStatus, gbreg::kStatusLinkUp);
  Poke(gbreg::kRxcw, gbreg::kRxcwConfigWords);
  EXPECT_EQ(sorvel_check_for_fiber_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(hw()->mac.serdes_has_link);
  EXPECT_EQ(Peek(gbreg::kTxcw), 0x800001A0u);
  // Just the forcing bit is dropped. Full duplex and the signal pin keep their values.
  EXPECT_EQ(Peek(gbreg::kCtrl), kSignal | gbreg::kCtrlFullDuplex);
  EXPECT_TRUE(Printed(
      "sorvel_check_for_fiber_link_generic: Rx'ing /C/, enable AutoNeg and stop forcing link."));
}

TEST_F(LinkTest, FibreForcingReportsAFlowControlError) {
  hw()->phy.media_type = sorvel_media_type_fiber;
  // Preset so that the first call goes straight to forcing and reaches the flow control step.
  hw()->mac.autoneg_failed = true;
  // A value outside the modes the flow control code accepts, which makes that step fail.
  hw()->fc.current_mode = static_cast<sorvel_fc_mode>(4);
  Poke(gbreg::kCtrl, kSignal);
  EXPECT_EQ(sorvel_check_for_fiber_link_generic(hw()), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_check_for_fiber_link_generic: Error configuring flow control"));
}

// ---- Internal SerDes -------------------------------------------------------------------------
TEST_F(LinkTest, SerdesVerdictsByReceiverState) {
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  // The transmit word decides the branch. With autonegotiation off, synchronisation alone settles
  // the first two cases. With it on, the status is looked at first, then synchronisation, then
  // invalid symbols. Forcing is avoided by link in the status or by /C/ in the received word, and
  // the way back to autonegotiation by leaving set-link-up clear.
  const struct {
    uint32_t txcw;
    uint32_t status;
    uint32_t rxcw;  // also carries /C/ so that neither forcing path runs
    bool link;
    const char* message;
  } cases[] = {
      {0x00000000, gbreg::kStatusLinkUp, gbreg::kRxcwSynchronised, true,
       "SERDES: Link up - forced."},
      {0x00000000, gbreg::kStatusLinkUp, 0, false, "SERDES: Link down - force failed."},
      {gbreg::kTxcwAutoneg, gbreg::kStatusLinkUp,
       gbreg::kRxcwSynchronised | gbreg::kRxcwConfigWords, true,
       "SERDES: Link up - autoneg completed successfully."},
      {gbreg::kTxcwAutoneg, gbreg::kStatusLinkUp,
       gbreg::kRxcwSynchronised | gbreg::kRxcwInvalid | gbreg::kRxcwConfigWords, false,
       "SERDES: Link down - invalid codewords detected in autoneg."},
      {gbreg::kTxcwAutoneg, gbreg::kStatusLinkUp, gbreg::kRxcwConfigWords, false,
       "SERDES: Link down - no sync."},
      {gbreg::kTxcwAutoneg, 0, gbreg::kRxcwConfigWords, false,
       "SERDES: Link down - autoneg failed"},
  };
  for (const auto& c : cases) {
    // Messages, delays and writes are judged per case, so those of the previous case have to go.
    Clear();
    Poke(gbreg::kTxcw, c.txcw);
    Poke(gbreg::kStatus, c.status);
    Poke(gbreg::kRxcw, c.rxcw);
    // Starts from the opposite verdict, so a function that failed to store its result would be
    // caught.
    hw()->mac.serdes_has_link = !c.link;
    EXPECT_EQ(sorvel_check_for_serdes_link_generic(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->mac.serdes_has_link, c.link) << c.message;
    EXPECT_TRUE(Printed(std::string("sorvel_check_for_serdes_link_generic: ") + c.message))
        << c.message;
    // The receiver is given 10 us before it is judged, unless there is no link to judge.
    EXPECT_EQ(DelaysUs(), c.status != 0 ? std::vector<uint32_t>{10} : std::vector<uint32_t>{})
        << c.message;
    EXPECT_TRUE(Writes().empty());
  }
}

// The transmit word has autonegotiation off, so this is the forced branch. Synchronised but
// invalid fits neither "up" nor "force failed", and the earlier verdict stands.
TEST_F(LinkTest, SerdesForcedLinkWithInvalidSymbolsKeepsItsVerdict) {
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  Poke(gbreg::kStatus, gbreg::kStatusLinkUp);
  Poke(gbreg::kRxcw, gbreg::kRxcwSynchronised | gbreg::kRxcwInvalid);
  // Both starting values are needed: with one alone, a fixed verdict could pass for a kept one.
  for (bool before : {false, true}) {
    hw()->mac.serdes_has_link = before;
    EXPECT_EQ(sorvel_check_for_serdes_link_generic(hw()), SORVEL_SUCCESS);
    EXPECT_EQ(hw()->mac.serdes_has_link, before);
  }
}

TEST_F(LinkTest, SerdesWithoutLinkForcesOnTheSecondCheckAndThenReadsTheForcedLink) {
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  hw()->fc.current_mode = sorvel_fc_full;
  // No signal pin is set here, and the SerDes check still goes on to force the link.
  Poke(gbreg::kTxcw, 0x800001A0);
  EXPECT_EQ(sorvel_check_for_serdes_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(hw()->mac.autoneg_failed);
  EXPECT_TRUE(Writes().empty());

  // Drops the first call's messages, so that the last expectation speaks of the second call alone.
  Clear();
  EXPECT_EQ(sorvel_check_for_serdes_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_EQ(Peek(gbreg::kTxcw), 0x000001A0u);
  // The forced link applies the current mode directly: full means both the receive and the
  // transmit pause bits.
  EXPECT_EQ(Peek(gbreg::kCtrl), gbreg::kCtrlSetLinkUp | gbreg::kCtrlFullDuplex |
                                    gbreg::kCtrlRxPause | gbreg::kCtrlTxPause);
  // Autonegotiation is now off, so the closing verdict is skipped.
  EXPECT_FALSE(Printed("SERDES: Link"));
}

TEST_F(LinkTest, SerdesForcedLinkReturnsToAutonegAndJudgesIt) {
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  Poke(gbreg::kCtrl, gbreg::kCtrlSetLinkUp);
  Poke(gbreg::kStatus, gbreg::kStatusLinkUp);
  Poke(gbreg::kRxcw, gbreg::kRxcwConfigWords);  // /C/ seen, but not synchronised by the second read
  EXPECT_EQ(sorvel_check_for_serdes_link_generic(hw()), SORVEL_SUCCESS);
  // Restoring bit 31 matters within the same call: the closing verdict runs only with
  // autonegotiation on, and so it judges the link just handed back.
  EXPECT_EQ(Peek(gbreg::kTxcw), 0x800001A0u);
  // The forcing bit was the only one set, so clearing it leaves zero.
  EXPECT_EQ(Peek(gbreg::kCtrl), 0u);
  EXPECT_TRUE(Printed("sorvel_check_for_serdes_link_generic: Rx'ing /C/"));
  EXPECT_TRUE(Printed("sorvel_check_for_serdes_link_generic: SERDES: Link down - no sync."));
  EXPECT_FALSE(hw()->mac.serdes_has_link);
}

TEST_F(LinkTest, SerdesForcingStopsAtAFlowControlError) {
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  hw()->mac.autoneg_failed = true;
  // The error returns before the closing verdict, hence no "SERDES: Link" message below.
  hw()->fc.current_mode = static_cast<sorvel_fc_mode>(9);
  Poke(gbreg::kTxcw, 0x800001A0);
  EXPECT_EQ(sorvel_check_for_serdes_link_generic(hw()), SORVEL_ERR_CONFIG);
  EXPECT_TRUE(Printed("sorvel_check_for_serdes_link_generic: Error configuring flow control"));
  EXPECT_FALSE(Printed("SERDES: Link"));
}

// ---- Speed and duplex ------------------------------------------------------------------------
TEST_F(LinkTest, CopperSpeedAndDuplexFromTheStatus) {
  // Bits 7 and 6 carry the speed and bit 0 full duplex: 0x00C1 is 1000 full, 0x0040 is 100 half,
  // and 0x0001 is 10 full. Duplex is reported as 2 for full and 1 for half.
  const struct {
    uint32_t status;
    uint16_t speed;
    uint16_t duplex;
    const char* speed_text;
  } cases[] = {
      {0x00C1, 1000, 2, "1000 Mbs, "},
      {0x0040, 100, 1, "100 Mbs, "},
      {0x0001, 10, 2, "10 Mbs, "},
      {0x0000, 10, 1, "10 Mbs, "},
  };
  for (const auto& c : cases) {
    Clear();
    Poke(gbreg::kStatus, c.status);
    uint16_t speed = 0;
    uint16_t duplex = 0;
    EXPECT_EQ(sorvel_get_speed_and_duplex_copper_generic(hw(), &speed, &duplex), SORVEL_SUCCESS);
    EXPECT_EQ(speed, c.speed);
    EXPECT_EQ(duplex, c.duplex);
    EXPECT_TRUE(
        Printed(std::string("sorvel_get_speed_and_duplex_copper_generic: ") + c.speed_text));
    EXPECT_TRUE(Printed(c.duplex == 2 ? "Full Duplex" : "Half Duplex"));
  }
}

TEST_F(LinkTest, FibreAndSerdesAreAlwaysGigabitFullDuplex) {
  uint16_t speed = 0;
  uint16_t duplex = 0;
  EXPECT_EQ(sorvel_get_speed_and_duplex_fiber_serdes_generic(hw(), &speed, &duplex),
            SORVEL_SUCCESS);
  EXPECT_EQ(speed, 1000);
  EXPECT_EQ(duplex, 2);
  // The answer is fixed, so no register is read for it.
  EXPECT_TRUE(Log().empty());
  // A null result pointer is refused with an error code and not written through.
  EXPECT_EQ(sorvel_get_speed_and_duplex_copper_generic(hw(), nullptr, &duplex),
            SORVEL_ERR_INVALID_ARGUMENT);
}

// ---- Fibre/SerDes set-up ---------------------------------------------------------------------
class FiberSetupTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    hw()->phy.media_type = sorvel_media_type_fiber;
    // The poll calls this table entry when its wait runs out, so it must be filled before any
    // set-up.
    hw()->mac.ops.check_for_link = sorvel_check_for_fiber_link_generic;
    hw()->fc.current_mode = sorvel_fc_tx_pause;
  }
};

TEST_F(FiberSetupTest, LeavesLinkResetAdvertisesAndFindsTheLink) {
  // Starts with the link held in reset; set-up has to release it, which the control register shows
  // below by holding the signal bit alone.
  Poke(gbreg::kCtrl, kSignal | gbreg::kCtrlLinkReset);
  Poke(gbreg::kStatus, gbreg::kStatusLinkUp);
  // A leftover failure from an earlier attempt, which must not outlive a successful poll.
  hw()->mac.autoneg_failed = true;
  EXPECT_EQ(sorvel_setup_fiber_serdes_link_generic(hw()), SORVEL_SUCCESS);
  // Bit 31 for autonegotiation, 0x100 for asymmetric pause and 0x20 for full duplex. Transmit
  // pause alone leaves out the symmetric pause bit 0x80.
  EXPECT_EQ(Peek(gbreg::kTxcw), 0x80000120u);
  // The saved copy has to match the register, because later checks rebuild the transmit word from
  // it.
  EXPECT_EQ(hw()->mac.txcw, 0x80000120u);
  EXPECT_EQ(Peek(gbreg::kCtrl), kSignal);
  EXPECT_EQ(Peek(gbreg::kTctl), 0x0003F000u);
  EXPECT_FALSE(hw()->mac.autoneg_failed);
  // 1 ms after the link reset is released, then a single 10 ms poll step, as the link is there at
  // the first look.
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{1000, 10000}));
  EXPECT_TRUE(Printed("sorvel_setup_fiber_serdes_link_generic: Auto-negotiation enabled"));
  EXPECT_TRUE(Printed("sorvel_poll_fiber_serdes_link_generic: Valid Link Found"));
}

TEST_F(FiberSetupTest, WithoutSignalItDoesNotPoll) {
  // The missing signal is not an error: set-up has written its configuration and returns success,
  // and the one delay below shows that no poll step ran.
  EXPECT_EQ(sorvel_setup_fiber_serdes_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Printed("sorvel_setup_fiber_serdes_link_generic: No signal detected"));
  EXPECT_EQ(DelaysUs(), (std::vector<uint32_t>{1000}));
}

// The mode is checked before link reset is released. The control register therefore keeps its link
// reset bit and the link stays down on bad settings.
TEST_F(FiberSetupTest, AnInvalidModeStopsBeforeTheLinkIsTouched) {
  hw()->fc.current_mode = static_cast<sorvel_fc_mode>(4);
  Poke(gbreg::kCtrl, kSignal | gbreg::kCtrlLinkReset);
  EXPECT_EQ(sorvel_setup_fiber_serdes_link_generic(hw()), SORVEL_ERR_CONFIG);
  EXPECT_EQ(Peek(gbreg::kCtrl), kSignal | gbreg::kCtrlLinkReset);
  EXPECT_TRUE(Printed("sorvel_commit_fc_settings_generic: Flow control param set incorrectly"));
}

TEST_F(FiberSetupTest, PollWithoutLinkWaitsHalfASecondThenForcesTheLink) {
  Poke(gbreg::kCtrl, kSignal);
  // The table holds a plain function pointer, so the lambda can't capture and the counter has to
  // be static. It is zeroed next because a static outlives one run of the test.
  static int checks;
  checks = 0;
  hw()->mac.ops.check_for_link = +[](sorvel_hw* hw) {
    ++checks;
    EXPECT_TRUE(hw->mac.autoneg_failed);  // so that the check forces the link
    return sorvel_check_for_fiber_link_generic(hw);
  };
  EXPECT_EQ(sorvel_poll_fiber_serdes_link_generic(hw()), SORVEL_SUCCESS);
  // 50 steps of 10 ms make the half second. The link check runs once, after the last step and not
  // in each.
  EXPECT_EQ(DelaysUs(), std::vector<uint32_t>(50, 10000));
  EXPECT_EQ(checks, 1);
  // Raised just for the check and lowered again after it succeeds, so the next periodic check
  // starts fresh.
  EXPECT_FALSE(hw()->mac.autoneg_failed);
  EXPECT_EQ(Peek(gbreg::kCtrl) & gbreg::kCtrlSetLinkUp, gbreg::kCtrlSetLinkUp);
  EXPECT_TRUE(
      Printed("sorvel_poll_fiber_serdes_link_generic: Never got a valid link from auto-neg!!!"));
}

TEST_F(FiberSetupTest, PollReportsAFailedLinkCheck) {
  hw()->mac.ops.check_for_link = +[](sorvel_hw*) { return SORVEL_ERR_PHY; };
  EXPECT_EQ(sorvel_poll_fiber_serdes_link_generic(hw()), SORVEL_ERR_PHY);
  // On failure the function returns before it lowers the flag, so a later check would force the
  // link without a second chance.
  EXPECT_TRUE(hw()->mac.autoneg_failed);
  EXPECT_TRUE(Printed("sorvel_poll_fiber_serdes_link_generic: Error while checking for link"));
}

TEST_F(FiberSetupTest, SerdesSkipsTheSignalTest) {
  hw()->phy.media_type = sorvel_media_type_internal_serdes;
  // The control register has no signal bit, which would end a fibre set-up without a poll; for
  // SerDes the poll runs and finds this link.
  Poke(gbreg::kStatus, gbreg::kStatusLinkUp);
  EXPECT_EQ(sorvel_setup_fiber_serdes_link_generic(hw()), SORVEL_SUCCESS);
  EXPECT_TRUE(Printed("Valid Link Found"));
}

}  // namespace
}  // namespace gbmac
