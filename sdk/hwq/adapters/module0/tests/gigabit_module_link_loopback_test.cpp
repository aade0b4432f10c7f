// Link reset into and out of the diagnostic loopbacks: MAC, PHY per PHY model, transceiver
// (SerDes), external and mPHY, each as the registers show it, and the bad settings.
#include "gigabit_link_rig.h"

namespace gbmodule {
namespace {

// Resets the link with a loopback mode in the settings record and checks what each mode leaves
// behind in the device model's registers, the adapter's context and the returned link state.
// Loopback() builds the record, and ModuleLoopback's ResetLink() hands it to HwqResetLink and
// checks the status. Tests that need the record after the call, or a boolean answer from a single
// script, call the library directly. A machine variant is chosen before Open, and StartLog comes
// after it, so the bring-up's PHY writes stay out of the compared scripts.
HWQ_LINK_SETTINGS Loopback(uint32_t mode, uint32_t forced = 0x20) {
  HWQ_LINK_SETTINGS s = {};
  s.Size = 28;
  s.AutoNegEnabled = 1;
  s.AutoNegAdvertisedSpeedDuplex = 0x2F;
  s.ForcedSpeedDuplex = forced;
  s.LoopbackMode = mode;
  return s;
}

class ModuleLoopback : public LinkRig {
 protected:
  // Takes the settings by value, so what the library writes back into the record is lost to the
  // caller. A wrong status is recorded without ending the test, and the state is returned either
  // way, which lets failing resets be checked for their state too.
  HWQ_LINK_STATE ResetLink(HWQ_ADAPTER_HANDLE handle, HWQ_LINK_SETTINGS settings,
                           HWQ_STATUS expected) {
    HWQ_LINK_STATE state = {};
    state.Size = 28;
    EXPECT_EQ(HwqResetLink(handle, &settings, &state), expected);
    return state;
  }
};

TEST_F(ModuleLoopback, MacLoopbackIsProgrammedAndClearedAgain) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // Bits 8 and 9 select the speed. With both set beforehand the masked read below would give
  // 0x1B41 if the script only added bits; 0x1A41 proves that bit 8 was cleared and bit 9 kept.
  Poke(kG129, 0x0, Peek(kG129, 0x0) | 0x300);  // a forced speed the script must clear
  const HWQ_LINK_STATE state = ResetLink(handle, Loopback(1), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0x100) & 0xC0, 0x40u) << "receive control: MAC loopback";
  EXPECT_EQ(Peek(kG129, 0x0) & 0x1B41, 0x1A41u) << "forced link, full duplex, 1000 Mbit/s";
  EXPECT_EQ(Peek(kG129, 0x0) & 0x80, 0u) << "the link is up: loss of signal stays as it is";
  EXPECT_EQ(BelmuContext(handle)->LoopbackMode, 1u);
  EXPECT_EQ(state.LoopbackMode, 1u);
  EXPECT_EQ(state.LinkEstablished, 1);

  ResetLink(handle, Loopback(0), HWQ_SUCCESS);
  EXPECT_EQ(Peek(kG129, 0x100) & 0xC0, 0u);
  EXPECT_EQ(BelmuContext(handle)->LoopbackMode, 0u);
  // A separate query into a fresh record shows that the mode is gone from the adapter, not just
  // from the answer of the reset.
  HWQ_LINK_STATE after = {};
  after.Size = 28;
  ASSERT_EQ(HwqGetLinkState(handle, &after), HWQ_SUCCESS);
  EXPECT_EQ(after.LoopbackMode, 0u);
}

// The status is the link-down code, yet the loopback stays programmed and the state record is
// filled in. A caller must not read this failure as "loopback not set".
TEST_F(ModuleLoopback, MacLoopbackWithoutLinkInvertsLossOfSignalAndReportsNoLink) {
  UseMachineWith(kG129, {{"link", "no"}});
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  HWQ_LINK_SETTINGS settings = Loopback(1);
  const HWQ_LINK_STATE state = ResetLink(handle, settings, 0xC86A2008);
  EXPECT_EQ(Peek(kG129, 0x0) & 0x80, 0x80u) << "I_LOS set because link is down";
  EXPECT_EQ(state.LoopbackMode, 1u) << "the loopback is in place all the same";
  EXPECT_EQ(hwqtest::TimesPrinted("Setting I_LOS because link is down."), 1);
}

TEST_F(ModuleLoopback, PhyLoopbackOfTheInternalPhyAtEachSpeed) {
  struct Case {
    uint32_t forced;
    uint16_t control;  // PHY register 0
    uint32_t ctrl;     // device control bits the script sets
  };
  // The G129's PHY takes the default P102 script.
  const Case cases[] = {{0x20, 0x4140, 0x1A01}, {0x08, 0x6100, 0x1901}, {0x02, 0x4100, 0x1801}};
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // The passes share one handle and do not clear the loopback in between, so each script has to
  // replace the speed bits of the pass before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forced);
    const HWQ_LINK_STATE state = ResetLink(handle, Loopback(2, c.forced), HWQ_SUCCESS);
    EXPECT_EQ(PhyPeek(kG129, 0), c.control);
    EXPECT_EQ(Peek(kG129, 0x0) & 0x1B81, c.ctrl);
    EXPECT_EQ(state.LoopbackMode, 2u) << "PHY control bit 14";
    EXPECT_EQ(BelmuContext(handle)->LoopbackMode, 2u);
    // The record asks for auto-negotiation, but a PHY loopback runs at a forced speed, so the
    // shared code's flag must end up off.
    EXPECT_FALSE(Hw(handle)->mac.autoneg);
  }
  // This reads what the last pass left, so the 10 Mbit/s case has to stay last in the table.
  EXPECT_EQ(PhyPeek(kG129, 16) & 0x4000, 0x4000u) << "10 Mbit/s sets PHY register 16 bit 14";
}

// The PHY loops the signal back internally and so reports a link although the machine has none.
// Once the loopback is cleared the port depends on the real link again, which is why the second
// reset answers the link-down code.
TEST_F(ModuleLoopback, PhyLoopbackLinksWithoutACable) {
  UseMachineWith(kG129, {{"link", "no"}});
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  const HWQ_LINK_STATE state = ResetLink(handle, Loopback(2), HWQ_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 1);

  // Clearing it takes the loopback bit away and resets the PHY through the shared code.
  ResetLink(handle, Loopback(0), 0xC86A2008);
  EXPECT_EQ(PhyPeek(kG129, 0) & 0x4000, 0u);
  EXPECT_EQ(hwqtest::TimesPrinted("Resetting PHY via shared code"), 1);
}

TEST_F(ModuleLoopback, M88PhysOutsideTheGroupRunTheLongScriptWithTheDebugRegisters) {
  UseMachineWith(kG129, {{"phy_id", "0x01410C90"}});
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(Hw(handle)->phy.type, sorvel_phy_m88);
  Model(kG129).Phy().SelectPage(0);  // the script runs on the copper page
  StartLog(kG129);
  ResetLink(handle, Loopback(2, 0x08), HWQ_SUCCESS);
  const auto writes = MdioWrites(kG129);
  // The whole list is compared, so an extra, missing or reordered write fails the test. Bit 15 of
  // register 0 is the PHY reset: 0xE100 is the final 0x6100 (loopback, 100 Mbit/s, full duplex)
  // with the reset bit added, followed by the same value without it. Registers 29 and 30 work as
  // pairs, the first selecting what the second writes.
  const std::vector<std::pair<unsigned, uint16_t>> script = {
      {16, 0x0808}, {0, 0x9140},  {0, 0x8140},  {0, 0x8100},  {20, 0x0C14}, {0, 0xE100},
      {0, 0x6100},  {29, 0x001F}, {30, 0x8FFC}, {29, 0x001A}, {30, 0x8FF0}};
  EXPECT_EQ(writes, script);
  // 0x19C1 has bit 8 for 100 Mbit/s and bit 7 for the inverted loss of signal, which the default
  // PHY script leaves clear.
  EXPECT_EQ(Peek(kG129, 0x0) & 0x1BC1, 0x19C1u);
}

TEST_F(ModuleLoopback, M88GroupPhysTakeTheShortScript) {
  UseMachineWith(kG129, {{"phy_id", "0x01410DC0"}});
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  StartLog(kG129);
  ResetLink(handle, Loopback(2, 0x20), HWQ_SUCCESS);
  const auto writes = MdioWrites(kG129);
  // Guards the two index accesses below. Just the start of the script is pinned: page 0 through
  // register 22, then loopback at 1000 Mbit/s in register 0. Later writes are left open.
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(writes[0], (std::pair<unsigned, uint16_t>{22, 0}));
  EXPECT_EQ(writes[1], (std::pair<unsigned, uint16_t>{0, 0x4140}));
  // Copper with an M88 PHY: forced link and inverted loss of signal at 1000 Mbit/s.
  EXPECT_EQ(Peek(kG129, 0x0) & 0x1B81, 0x1A81u);
}

TEST_F(ModuleLoopback, AnInvalidPhyLoopbackSpeedIsRefusedAfterTheWait) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // The script functions are called directly and answer a boolean instead of a status code.
  // Neither 55 nor 0 is one of the speed codes 0x02, 0x08 and 0x20 that the scripts accept
  // elsewhere in these tests.
  EXPECT_FALSE(_HwqBelmuSetP102PhyLoopback(handle, 55));
  EXPECT_EQ(hwqtest::TimesPrinted("Invalid speed value loopback mode \"55\""), 1);
  EXPECT_FALSE(_HwqBelmuSetM88PhyLoopback(handle, 0));
}

TEST_F(ModuleLoopback, SerdesLoopbackProgramsThePcsAndReportsMode3) {
  UseMachineWith(kG129, {{"media", "serdes"}});
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // Bit 16 is set beforehand because the script must clear it: the mask 0x1003F below includes it
  // and the expected 0x3D does not.
  Poke(kG129, 0x4208, 1u << 16);
  HWQ_LINK_SETTINGS settings = Loopback(3);
  // The status of this reset is deliberately not checked, so the ResetLink helper, which demands
  // one, cannot be used.
  HWQ_LINK_STATE state = {};
  state.Size = 28;
  (void)HwqResetLink(handle, &settings, &state);
  EXPECT_EQ(Peek(kG129, 0x100) & 0xC0, 0xC0u);
  EXPECT_EQ(Peek(kG129, 0x4200) & 0x1, 0x1u);
  EXPECT_EQ(Peek(kG129, 0x24), 0x410u);
  // The model's PCS status has no bit 4: the script takes the link as down and forces it.
  EXPECT_EQ(Peek(kG129, 0x4208) & 0x1003F, 0x3Du);
  EXPECT_EQ(Peek(kG129, 0x0) & 0x18000041, 0x41u | 0x0u);
  EXPECT_EQ(BelmuContext(handle)->LoopbackMode, 3u);
  EXPECT_EQ(state.LoopbackMode, 3u);
}

TEST_F(ModuleLoopback, TransceiverLoopbackOnACopperPortFails) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // The refusal must come without side effects on receive control, whose loopback bits 6-7 are
  // read back as zero.
  ResetLink(handle, Loopback(3), 0xC86A2001);
  EXPECT_EQ(Peek(kG129, 0x100) & 0xC0, 0u);
}

TEST_F(ModuleLoopback, ExternalLoopbackAtLowSpeedsForcesThePhyAndTheMac) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  StartLog(kG129);
  ResetLink(handle, Loopback(4, 0x02), HWQ_SUCCESS);
  // 0x8100 is 10 Mbit/s full duplex with the PHY reset bit, and 0x0100 the same without it. Bit 14
  // stays clear because the signal has to leave the PHY and return through the plug.
  const std::vector<std::pair<unsigned, uint16_t>> script = {{0, 0x8100}, {0, 0x0100}};
  EXPECT_EQ(MdioWrites(kG129), script);
  EXPECT_EQ(Peek(kG129, 0x0) & 0x1B41, 0x1841u);
  EXPECT_EQ(BelmuContext(handle)->LoopbackMode, 4u);
}

TEST_F(ModuleLoopback, ExternalGigabitLoopbackResetsTheLinkForThePlug) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  ResetLink(handle, Loopback(4, 0x20), HWQ_SUCCESS);
  // The record passed in advertises 0x2F, so 0x20 in the adapter's own settings can only come from
  // the inner reset. The context must still say mode 4 after that inner reset has run.
  EXPECT_EQ(handle->LinkSettings.AutoNegAdvertisedSpeedDuplex, 0x20u)
      << "the inner link reset for 1000 full";
  EXPECT_EQ(handle->LinkSettings.PhyOption, 1);
  EXPECT_EQ(PhyPeek(kG129, 0x13) & 0x80, 0x80u);
  EXPECT_EQ(BelmuContext(handle)->LoopbackMode, 4u);
}

TEST_F(ModuleLoopback, ExternalLoopbackWithoutAPhyScriptFallsBackAtMaxAndFailsAtGigabit) {
  UseMachineWith(kG129, {{"media", "serdes"}});
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  ResetLink(handle, Loopback(4, 0x20), 0xC86A2001);
  EXPECT_EQ(hwqtest::TimesPrinted("Error: 1gb or max external loopback specified but no PHY type "
                                  "programmed."),
            1);
  // Forced speed 0x8000 asks for the maximum. Without a PHY script it falls back to 100 Mbit/s and
  // succeeds, whereas an explicit gigabit request (0x20) fails above.
  HWQ_LINK_SETTINGS max = Loopback(4, 0x8000);
  EXPECT_TRUE(_HwqBelmuSetLoopbackMode(handle, &max));
  EXPECT_EQ(Peek(kG129, 0x0) & 0x1B41, 0x1941u) << "100 Mbit/s full duplex";
  EXPECT_EQ(BelmuContext(handle)->LoopbackMode, 4u);
  // A speed the plug cannot run: refused, nothing written.
  StartLog(kG129);
  HWQ_LINK_SETTINGS odd = Loopback(4, 0x10);
  EXPECT_FALSE(_HwqBelmuSetExternalLoopback(handle, &odd));
  // The log holds reads as well as writes, so entries are allowed as long as none of them is a
  // write.
  for (const sim::RegisterAccess& a : Model(kG129).Registers().Log()) EXPECT_FALSE(a.write);
}

TEST_F(ModuleLoopback, MphyLoopbackOfTheG130) {
  HWQ_ADAPTER_HANDLE handle = Open(kG130, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // As in the SerDes test, bit 16 is preset so that its absence from the expected 0x39 proves the
  // script cleared it. 0x39 differs from the SerDes value 0x3D in bit 2.
  Poke(kG130, 0x4208, 1u << 16);
  HWQ_LINK_SETTINGS settings = Loopback(6);
  EXPECT_TRUE(_HwqBelmuSetLoopbackMode(handle, &settings));
  EXPECT_EQ(Peek(kG130, 0x0) & 0x1B41, 0x1A41u);
  EXPECT_EQ(Peek(kG130, 0x4208) & 0x1003F, 0x39u);
  EXPECT_EQ(Model(kG130).MphyRegister(0x0015), 0x13061A20u);
  EXPECT_EQ(Model(kG130).MphyRegister(0x0024), 0x1E00001Cu);
  EXPECT_EQ(Model(kG130).MphyRegister(0x0004), 0x00600770u);
  EXPECT_EQ(Peek(kG130, 0x24), 0x50000000u);
  EXPECT_EQ(BelmuContext(handle)->LoopbackMode, 6u);
}

TEST_F(ModuleLoopback, MphyLoopbackOnAPartWithoutAnMphyFails) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  ResetLink(handle, Loopback(6), 0xC86A2001);
  EXPECT_EQ(BelmuContext(handle)->LoopbackMode, 0u);
}

TEST_F(ModuleLoopback, InvalidModesAreRefusedAndWrittenBackAsNone) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // The record is built anew in each pass because the call overwrites its mode with 0; a reused
  // one would ask for no loopback from the second pass on.
  for (uint32_t mode : {5u, 7u, 0x100u}) {
    SCOPED_TRACE(mode);
    HWQ_LINK_SETTINGS settings = Loopback(mode);
    HWQ_LINK_STATE state = {};
    state.Size = 28;
    EXPECT_EQ(HwqResetLink(handle, &settings, &state), 0xC86A2001u);
    EXPECT_EQ(settings.LoopbackMode, 0u) << "written back into the caller's record";
    EXPECT_EQ(BelmuContext(handle)->LoopbackMode, 0u);
  }
  EXPECT_EQ(hwqtest::TimesPrinted("Invalid Loopback Mode 5 specified - not setting loopback."), 1);
  EXPECT_EQ(Peek(kG129, 0x100) & 0xC0, 0u);
}

TEST_F(ModuleLoopback, WithoutSettingsTheCurrentOnesAreAppliedAsANormalLink) {
  HWQ_ADAPTER_HANDLE handle = Open(kG129, kFullOpen);
  ASSERT_NE(handle, nullptr);
  // Both pointers may be null: the adapter's stored settings are used and no state is returned.
  // Their loopback mode is 0xFFFF, which counts as no loopback here and is not refused as 5 or 7
  // would be.
  EXPECT_EQ(HwqResetLink(handle, nullptr, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(hwqtest::TimesPrinted("sorvel_setup_link success"), 1);
  EXPECT_EQ(handle->LinkSettings.LoopbackMode, 0xFFFFu) << "the adapter's record is unchanged";

  Model(kG129).SetLink(false);
  EXPECT_EQ(HwqResetLink(handle, nullptr, nullptr), 0xC86A2008u) << "link down after set-up";
}

}  // namespace
}  // namespace gbmodule
