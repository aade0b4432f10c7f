// A 40 GbE port's link through the library: link resets (auto-negotiated and forced, flow
// control, the speed-and-duplex lock, loopback), the link state from the firmware and from the
// MAC register, link-status events, capabilities, media, physical layers and link modes, and the
// default link settings of an opened port.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../dumra_link_phy.h"
#include "../shared/dumra_link.h"
#include "fortyge_card_rig.h"

namespace {

using namespace fortygecard;

// Sets bits 31, 29 and 28. The EEPROM opens below use bit 29 alone, which leaves the link commands
// on the tools queue and the link state to the MAC register.
constexpr uint32_t kLtFullOpen = 0xB0000000;
// LinkRequests filters on this opcode. The requests it keeps carry the PHY type mask in bytes 0-3,
// the speed bits in byte 4 and the ability bits (pause 0-1, negotiation 3-4, bit 5) in byte 5.
constexpr uint16_t kLtOpLinkSettings = 0x0601;
// In the link-status register bit 30 is link up and bits 29:27 are the speed code.
constexpr uint32_t kLtPauseA = 0x1E4640, kLtPauseB = 0x1E2400, kLtLinkStatus = 0x1E2420;

// Tests that change the card before it is opened (firmware version, speed lock) call UseCard and
// OpenOk themselves, because OpenPort does both in one step and leaves no place in between.
class LinkTest : public CardTest {
 protected:
  HWQ_ADAPTER_HANDLE OpenPort(uint32_t flags = kLtFullOpen) {
    UseCard(0x1572);
    return OpenOk(flags);
  }
  // The link-settings requests the firmware took since the last ClearCommands.
  std::vector<std::array<uint8_t, 16>> LinkRequests() {
    std::vector<std::array<uint8_t, 16>> requests;
    // Filtering by opcode keeps queries such as 0x0600 and 0x0607 out of the count, so a test can
    // ask for exactly one link-settings request even though a reset may send other commands around
    // it.
    for (const sim::FortygeCommand& c : Function().Commands())
      if (c.opcode == kLtOpLinkSettings) requests.push_back(c.request);
    return requests;
  }
  // Reads bytes 0-3, the PHY type mask, as a little-endian word: 00 00 80 01 gives 0x01800000,
  // bits 23 and 24. The top byte is made unsigned before the shift, since a value of 0x80 or more
  // would otherwise run into the sign bit of int.
  static uint32_t Word(const std::array<uint8_t, 16>& r) {
    return r[0] | r[1] << 8 | r[2] << 16 | static_cast<uint32_t>(r[3]) << 24;
  }
  uint32_t Peek(uint32_t reg) { return static_cast<uint32_t>(Function().Registers().Peek(reg)); }
  // Sets the mask of types the port supports and the number of the one type it reports. The rest
  // of the link (speeds, abilities) is read first and written back, so passing the current mask
  // changes the reported type alone.
  void SetPhyTypes(uint32_t types, uint8_t reported) {
    sim::FortygeLink link = Function().Link();
    link.phy_types = types;
    link.phy_type = reported;
    Function().SetLink(link);
  }
  // Callers fill either the advertised or the forced speeds to match autoneg and pass 0 for the
  // other. Fields not named here, such as PhyOption, stay zero.
  static HWQ_LINK_SETTINGS Settings(uint8_t autoneg, uint32_t advertised, uint32_t forced,
                                    uint32_t flow = 0, uint32_t loopback = 0) {
    HWQ_LINK_SETTINGS s{};
    s.Size = 28;
    s.AutoNegEnabled = autoneg;
    s.AutoNegAdvertisedSpeedDuplex = advertised;
    s.ForcedSpeedDuplex = forced;
    s.AutoNegAdvertisedFlowControl = flow;
    s.LoopbackMode = loopback;
    return s;
  }
};

// The tools bank carries the link commands of a port opened for its EEPROM only.
TEST_F(LinkTest, ToolsBankCarriesTheLinkCommandsOfAnEepromOpen) {
  HWQ_ADAPTER_HANDLE handle = OpenPort(0x20000000);
  ASSERT_TRUE(DumraHw(handle)->aq.use_tools_queue);
  EXPECT_EQ(HwqGetMediaType(handle), 6u);
  uint32_t capabilities = 0;
  ASSERT_EQ(HwqGetLinkCapabilities(handle, &capabilities), HWQ_SUCCESS);
  EXPECT_EQ(capabilities, 0x80u | 0x200u);
  EXPECT_EQ(_HwqDumraGetLinkMode(handle), 32u);
  bool tools = false;
  // One command from the tools bank is enough to set the flag; the loop does not show that all of
  // them went that way.
  for (const sim::FortygeCommand& c : Function().Commands()) tools |= c.tools_bank;
  EXPECT_TRUE(tools);
}

TEST_F(LinkTest, OpenedPortReportsItsLinkFromTheFirmware) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  HWQ_LINK_STATE state{};
  ASSERT_EQ(HwqGetLinkState(handle, &state), HWQ_SUCCESS);
  // The size is filled in on the firmware path. The register path further down leaves it at 0, so
  // this value also tells which path answered.
  EXPECT_EQ(state.Size, 28u);
  EXPECT_EQ(state.LinkEstablished, 1);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x200u);  // firmware code 0x10
  EXPECT_EQ(state.MediaType, 6u);            // CR4 cable: direct attach
  EXPECT_EQ(state.LinkFlowControl, 0u);
  EXPECT_EQ(state.LoopbackMode, 0u);
  uint32_t capabilities = 0;
  ASSERT_EQ(HwqGetLinkCapabilities(handle, &capabilities), HWQ_SUCCESS);
  EXPECT_EQ(capabilities, 0x80u | 0x200u);  // codes 0x08 and 0x10
  HWQ_LINK_SETTINGS settings{};
  EXPECT_EQ(_HwqDumraGetLinkSettings(handle, nullptr), 1u);
  ASSERT_EQ(HwqGetLinkSettings(handle, &settings), HWQ_SUCCESS);
  // The Q104 answers alike.
  UseCard(0x37D0);
  handle = OpenOk(kLtFullOpen);
  ASSERT_EQ(HwqGetLinkState(handle, &state), HWQ_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 1);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x200u);
}

// Without the PF's queue the link comes from the MAC's link-status register.
TEST_F(LinkTest, WithoutTheFirmwareTheRegisterGivesLinkAndSpeed) {
  HWQ_ADAPTER_HANDLE handle = OpenPort(0x20000000);
  // The speed code is translated even when the link is down, as the third row shows. Example: 1 <<
  // 30 | 3 << 27 is 0x58000000, link up with code 3, which gives 0x200; code 5 has no speed and
  // gives 0.
  const struct {
    uint32_t reg;
    uint8_t up;
    uint32_t speed;
  } cases[] = {{1u << 30 | 0u << 27, 1, 0x08},  {1u << 30 | 1u << 27, 1, 0x20},
               {0u << 30 | 2u << 27, 0, 0x80},  {1u << 30 | 3u << 27, 1, 0x200},
               {1u << 30 | 4u << 27, 1, 0x100}, {1u << 30 | 5u << 27, 1, 0}};
  for (const auto& c : cases) {
    Function().Registers().Poke(kLtLinkStatus, c.reg);
    HWQ_LINK_STATE state{};
    ASSERT_EQ(HwqGetLinkState(handle, &state), HWQ_SUCCESS);
    // The state starts zeroed on every pass, so a size and media type of 0 mean this path put
    // nothing there. Media present simply follows the link bit.
    EXPECT_EQ(state.Size, 0u);
    EXPECT_EQ(state.LinkEstablished, c.up) << std::hex << c.reg;
    EXPECT_EQ(state.MediaPresent, c.up);
    EXPECT_EQ(state.LinkSpeedDuplex, c.speed) << std::hex << c.reg;
    EXPECT_EQ(state.MediaType, 0u);
  }
}

// An advertised speed outside the capabilities (0x80 asked, 0x20 offered) is a warning and not an
// error: the message is printed, the request is still sent and the reset returns success with the
// link down.
TEST_F(LinkTest, AutoNegotiatedResetAdvertisesAndStillSendsAnUnsupportedSpeed) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  sim::FortygeLink link = Function().Link();
  link.speeds = 0x04;  // 1 Gb/s only: capabilities 0x20
  Function().SetLink(link);
  Function().ClearCommands();
  hwqtest::ClearDebugLines();
  HWQ_LINK_SETTINGS s = Settings(1, 0x80, 0);
  HWQ_LINK_STATE state{};
  EXPECT_EQ(HwqResetLink(handle, &s, &state), HWQ_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("Autoneg link reset"));
  EXPECT_TRUE(hwqtest::Printed("AutoNeg an unsupported speed"));
  const auto requests = LinkRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0][4], 0x08);                        // 10 Gb/s
  EXPECT_EQ(requests[0][5] & 0x38, 0x38);                 // bits 3 and 4, and bit 5
  EXPECT_EQ(Word(requests[0]), (1u << 23) | (1u << 24));  // the PHY's own types
  EXPECT_EQ(state.LinkEstablished, 0);                    // nothing in common with the port
  // The unsupported speed is also kept as the adapter's setting, so a later reset without settings
  // would start from it.
  HWQ_LINK_SETTINGS kept{};
  ASSERT_EQ(HwqGetLinkSettings(handle, &kept), HWQ_SUCCESS);
  EXPECT_EQ(kept.AutoNegAdvertisedSpeedDuplex, 0x80u);
}

// A forced speed uses the same speed byte as auto-negotiation, 0x10 for 0x200. The difference is
// in bits 3-4 of the ability byte: major version 6 keeps bit 3 and clears bit 4, while major
// version 3 has both clear.
TEST_F(LinkTest, ForcedResetClearsNegotiationBitsByFirmwareVersion) {
  struct Case {
    uint16_t fw_major;
    uint8_t bits;  // bits 3-4 of the ability byte sent
  } cases[] = {{6, 0x08}, {3, 0x00}};
  for (const Case& c : cases) {
    UseCard(0x1572);
    // The version is set between UseCard and OpenOk so that the open already meets it.
    Function().SetFirmwareVersion(c.fw_major, 1, 1, 4);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kLtFullOpen);
    Function().ClearCommands();
    HWQ_LINK_SETTINGS s = Settings(0, 0, 0x200);
    hwqtest::ClearDebugLines();
    ASSERT_EQ(HwqResetLink(handle, &s, nullptr), HWQ_SUCCESS);
    EXPECT_TRUE(hwqtest::Printed("Forced link reset"));
    const auto requests = LinkRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0][5] & 0x18, c.bits) << c.fw_major;
    EXPECT_EQ(requests[0][4], 0x10);
    HWQ_LINK_STATE state{};
    ASSERT_EQ(HwqGetLinkState(handle, &state), HWQ_SUCCESS);
    EXPECT_EQ(state.LinkSpeedDuplex, 0x200u);
    Release(handle);
  }
}

TEST_F(LinkTest, FlowControlSetsPauseRegistersAbilityBitsAndTheReportedState) {
  // The pause bits are crossed against the flow value: 1 (receive) is sent as bit 1 and 2
  // (transmit) as bit 0, while 3 sets both. The reported state uses the flow numbering again.
  struct Case {
    uint32_t flow;
    uint8_t pause_bits;
    uint32_t reported;
  } cases[] = {{3, 0x3, 3}, {1, 0x2, 1}, {2, 0x1, 2}, {0, 0, 0}};  // each from the one before
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  for (const Case& c : cases) {
    // Both registers start with a wrong field value plus 0x100, a bit outside the field that must
    // survive. For flow 3, A goes from 0x118 to 0x108 and B from 0x104 to 0x108; for flow 0 they
    // end as 0x100 and 0x104.
    Function().Registers().Poke(kLtPauseA, 0x18 | 0x100);
    Function().Registers().Poke(kLtPauseB, 0x4 | 0x100);
    Function().ClearCommands();
    HWQ_LINK_SETTINGS s = Settings(1, 0x200, 0, c.flow);
    HWQ_LINK_STATE state{};
    ASSERT_EQ(HwqResetLink(handle, &s, &state), HWQ_SUCCESS);
    const auto requests = LinkRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0][5] & 0x3, c.pause_bits) << c.flow;
    EXPECT_EQ(Peek(kLtPauseA), c.flow == 0 ? 0x100u : 0x108u) << c.flow;
    EXPECT_EQ(Peek(kLtPauseB), c.flow == 0 ? 0x104u : 0x108u) << c.flow;
    EXPECT_EQ(state.LinkFlowControl, c.reported) << c.flow;
  }
}

// The refusal comes back as a status, but the loopback is applied and the state filled in all the
// same, so callers can't take this error to mean that nothing changed.
TEST_F(LinkTest, SpeedLockRefusesTheRequestButStillAppliesLoopback) {
  UseCard(0x1572);
  Function().SetSpeedLock(true);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kLtFullOpen);
  Function().ClearCommands();
  hwqtest::ClearDebugLines();
  HWQ_LINK_SETTINGS s = Settings(1, 0x200, 0, 0, 2);  // firmware loopback
  HWQ_LINK_STATE state{};
  EXPECT_EQ(HwqResetLink(handle, &s, &state), HWQ_FEATURE_NOT_SUPPORTED_IN_MODE);
  EXPECT_TRUE(hwqtest::Printed("Speed & duplex settings are not available in current mode"));
  EXPECT_TRUE(LinkRequests().empty());
  EXPECT_EQ(state.LoopbackMode, 2u);
  // Setting a link mode meets the same lock and also stops before a request is sent.
  EXPECT_EQ(_HwqDumraSetLinkMode(handle, 36), HWQ_FEATURE_NOT_SUPPORTED_IN_MODE);
  EXPECT_TRUE(LinkRequests().empty());
  // Without loopback in the settings the loopback is switched off again.
  s.LoopbackMode = 0;
  EXPECT_EQ(HwqResetLink(handle, &s, &state), HWQ_FEATURE_NOT_SUPPORTED_IN_MODE);
  EXPECT_EQ(state.LoopbackMode, 0u);
}

// The first reset stores a forced 0x80. The second passes null and must send that speed again,
// byte 4 being 0x08. Commands are cleared in between so that the count covers the second reset
// alone.
TEST_F(LinkTest, ResetWithoutSettingsKeepsTheAdaptersSettings) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  HWQ_LINK_SETTINGS s = Settings(0, 0, 0x80);
  ASSERT_EQ(HwqResetLink(handle, &s, nullptr), HWQ_SUCCESS);
  Function().ClearCommands();
  HWQ_LINK_STATE state{};
  ASSERT_EQ(HwqResetLink(handle, nullptr, &state), HWQ_SUCCESS);
  const auto requests = LinkRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0][4], 0x08);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x80u);
}

// The same rejected command surfaces as two different codes: a reset turns it into
// HWQ_ADAPTER_RESET_FAILED, while _HwqDumraSetLinkMode returns HWQ_AQ_COMMAND_FAILED. The reset
// still fills the state, and the link is still up.
TEST_F(LinkTest, FailedLinkRequestIsAResetFailureAndStillReportsTheState) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  Function().ScriptAnswer(kLtOpLinkSettings, {.retval = 14});
  HWQ_LINK_SETTINGS s = Settings(1, 0x200, 0);
  HWQ_LINK_STATE state{};
  hwqtest::ClearDebugLines();
  EXPECT_EQ(HwqResetLink(handle, &s, &state), HWQ_ADAPTER_RESET_FAILED);
  EXPECT_TRUE(hwqtest::Printed("ERROR: AQ set link settings failed"));
  EXPECT_EQ(state.Size, 28u);
  EXPECT_EQ(state.LinkEstablished, 1);
  EXPECT_EQ(_HwqDumraSetLinkMode(handle, 36), HWQ_AQ_COMMAND_FAILED);
}

TEST_F(LinkTest, LinkEventsAreDrainedOnceEach) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  HWQ_LINK_STATE state{};
  ASSERT_EQ(HwqGetLinkState(handle, &state), HWQ_SUCCESS);  // events on
  // Takes whatever events are already queued, so that the checks below see just the changes made
  // by this test.
  while (HwqIsLinkStatusChanged(handle)) {
  }
  EXPECT_FALSE(HwqIsLinkStatusChanged(handle));  // empty queue
  Function().SetLinkUp(false);
  EXPECT_TRUE(HwqIsLinkStatusChanged(handle));
  EXPECT_FALSE(HwqIsLinkStatusChanged(handle));
  ASSERT_EQ(HwqGetLinkState(handle, &state), HWQ_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 0);
  // More events than the ring holds: every one is taken, at most the ring's length plus one a call.
  for (int i = 0; i < 40; ++i) Function().SetLinkUp(i % 2 == 0);
  // The link was down before the loop, so i = 0 raises it and each of the 40 steps is a real
  // change.
  EXPECT_TRUE(HwqIsLinkStatusChanged(handle));
}

TEST_F(LinkTest, SupportedModesAndPhysicalLayersFollowThePhyTypes) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  SetPhyTypes(1u << 1 | 1u << 17 | 1u << 18 | 1u << 22, 1);
  // The call is given no array length, so the buffer must be large enough for the longest list it
  // can write.
  uint32_t modes[20] = {};
  uint32_t count = 0;
  ASSERT_EQ(_HwqDumraGetSupportedLinkMode(handle, modes, &count), HWQ_SUCCESS);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(modes[0], 5u);  // "1000BASE-KX"
  EXPECT_EQ(modes[1], 2u);  // "Copper" once
  uint32_t layers = 0;
  ASSERT_EQ(HwqGetSupportedPhysicalLayer(handle, &layers), HWQ_SUCCESS);
  // The layers are a mask in which these four types give four separate bits, whereas the mode list
  // folds them into two entries.
  EXPECT_EQ(layers, 0x200u | 0x4u | 0x2u | 0x8u);
  // Only a later copper type still answers at the first copper type's place; unknown types
  // add nothing.
  SetPhyTypes(1u << 22 | 1u << 20 | 1u << 14 | 1u << 28 | 1u << 30, 20);
  ASSERT_EQ(_HwqDumraGetSupportedLinkMode(handle, modes, &count), HWQ_SUCCESS);
  ASSERT_EQ(count, 3u);
  // The list does not follow bit order: copper, from bit 22, stands first although bit 20 is set
  // too.
  EXPECT_EQ(modes[0], 2u);
  EXPECT_EQ(modes[1], 35u);
  EXPECT_EQ(modes[2], 27u);
  ASSERT_EQ(HwqGetSupportedPhysicalLayer(handle, &layers), HWQ_SUCCESS);
  EXPECT_EQ(layers, 0x8u | 0x40u | 0x80000u);
}

TEST_F(LinkTest, LinkModeAndMediaOfTheReportedPhyType) {
  // Type 14 is unknown here, with mode 0; firmware below 4.40 uses the same number for copper,
  // which the next test covers. A media type of 0xFFFF stands for no known medium, as for types 0
  // and 14.
  struct Case {
    uint8_t type;
    uint32_t mode;
    const char* text;
    uint32_t media;
  } cases[] = {{0, 3, "SGMII", 0xFFFF}, {1, 13, "KX 1gb", 7},
               {11, 31, "CR1 10gb", 6}, {14, 0, "Unknown", 0xFFFF},
               {17, 2, "Copper", 0},    {21, 33, "LR 10gb", 1},
               {25, 36, "SR4 40gb", 1}, {30, 27, "KR2 20gb Serial No Backplane AN", 7}};
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  for (const Case& c : cases) {
    // The supported mask is passed back unchanged, so mode and media are shown to follow the
    // reported type.
    SetPhyTypes(Function().Link().phy_types, c.type);
    EXPECT_EQ(_HwqDumraGetLinkMode(handle), c.mode) << int{c.type};
    const char* name = HwqGetRegisteredValueName(c.mode);
    ASSERT_NE(name, nullptr) << c.mode;
    EXPECT_STREQ(name, c.text);
    EXPECT_EQ(HwqGetMediaType(handle), c.media) << int{c.type};
  }
}

// Firmware before 4.40 reports the copper type 0x16 as 0x0E.
TEST_F(LinkTest, OldFirmwaresTypeFourteenIsCopper) {
  UseCard(0x1572);
  Function().SetFirmwareVersion(4, 39, 1, 4);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kLtFullOpen);
  SetPhyTypes(Function().Link().phy_types, 0x0E);
  EXPECT_EQ(_HwqDumraGetLinkMode(handle), 2u);
}

// A link mode asks for its PHY type as that type's bit; the link comes up on it and reads back
// as the same mode.
TEST_F(LinkTest, SetLinkModeSendsThePhyTypeBitAndReadsBack) {
  // Mode 36 maps to type 25, so the request carries 0x02000000. Modes 3 and 5 both map to type 0
  // and send the same bit.
  struct Case {
    uint32_t mode;
    uint32_t type;
  } cases[] = {{36, 25}, {34, 26}, {32, 24}, {31, 23}, {2, 17}, {33, 21}, {3, 0}, {5, 0}};
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  sim::FortygeLink link = Function().Link();
  // The port supports all types here, so that the link can come up on whichever one is asked for.
  link.phy_types = 0xFFFFFFFF;
  Function().SetLink(link);
  for (const Case& c : cases) {
    Function().ClearCommands();
    ASSERT_EQ(_HwqDumraSetLinkMode(handle, c.mode), HWQ_SUCCESS) << c.mode;
    const auto requests = LinkRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Word(requests[0]), 1u << c.type) << c.mode;
    EXPECT_NE(requests[0][5] & 0x20, 0);
    // Mode 5 shares type 0 with mode 3, so it can't be told apart when read back and is left out.
    if (c.mode != 5) EXPECT_EQ(_HwqDumraGetLinkMode(handle), c.mode);
  }
}

TEST_F(LinkTest, DefaultLinkSettingsOfferWhatThePortCanDo) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  HWQ_LINK_SETTINGS s{};
  // The garbage fill proves that the fields checked below are really written, including those
  // expected to be 0.
  std::memset(&s, 0xA5, sizeof s);
  ASSERT_EQ(_HwqDumraSetDefaultLinkSettings(handle, &s), HWQ_SUCCESS);
  EXPECT_EQ(s.Size, 28u);
  EXPECT_EQ(s.AutoNegEnabled, 1);
  EXPECT_EQ(s.AutoNegAdvertisedSpeedDuplex, 0x80u | 0x200u);
  EXPECT_EQ(s.ForcedSpeedDuplex, 0x80u | 0x200u);
  EXPECT_EQ(s.AutoNegAdvertisedFlowControl, 0u);
  EXPECT_EQ(s.LoopbackMode, 0u);
  EXPECT_EQ(s.PhyOption, 1);
  sim::FortygeLink link = Function().Link();
  link.abilities = 0x08;  // no auto-negotiation
  Function().SetLink(link);
  ASSERT_EQ(_HwqDumraSetDefaultLinkSettings(handle, &s), HWQ_SUCCESS);
  EXPECT_EQ(s.AutoNegEnabled, 0);
  // Defaults are built from the PHY abilities query, so its failure is passed on to the caller
  // instead of falling back to fixed values.
  Function().ScriptAnswer(0x0600, {.retval = 14});
  hwqtest::ClearDebugLines();
  EXPECT_EQ(_HwqDumraSetDefaultLinkSettings(handle, &s), HWQ_AQ_COMMAND_FAILED);
  EXPECT_TRUE(hwqtest::Printed("ERROR: Cannot get PHY abilities - AQ cmd failed"));
}

// The shared code's link status: a refresh keeps the configuration's bytes 20-22, and the pause
// bits follow the requested flow control (a request only when they change).
TEST_F(LinkTest, SharedCodeRefreshesTheStatusAndAppliesFlowControl) {
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  dumra_hw* hw = DumraHw(handle);
  ASSERT_EQ(dumra_refresh_link_status(hw), 0);
  EXPECT_EQ(hw->link_info.phy_config_copy[0], 0x5A);  // the model's bytes 20-22
  EXPECT_EQ(hw->link_info.phy_config_copy[1], 0xA5);
  EXPECT_EQ(hw->link_info.phy_config_copy[2], 0);
  // This is the firmware's own speed code; the library reports the same speed as 0x200.
  EXPECT_EQ(dumra_get_link_speed(hw), 0x10u);
  // Setting the flag asks for a fresh query; a successful dumra_get_link_status clears it.
  hw->get_link_info = true;
  bool up = false;
  ASSERT_EQ(dumra_get_link_status(hw, &up), 0);
  EXPECT_TRUE(up);
  EXPECT_FALSE(hw->get_link_info);
  // The rows build on one another: the second repeats mode 3, finds the pause bits already in
  // place and sends nothing.
  const struct {
    uint32_t mode;
    uint8_t pause;
    size_t requests;
  } cases[] = {{3, 0x3, 1}, {3, 0x3, 0}, {1, 0x2, 1}, {2, 0x1, 1}, {0, 0x0, 1}};
  for (const auto& c : cases) {
    Function().ClearCommands();
    hw->fc_requested_mode = c.mode;
    // Preset to a nonzero value, so that 0 afterwards shows the call wrote it.
    uint8_t failures = 0xFF;
    ASSERT_EQ(dumra_set_fc(hw, &failures, true), 0);
    EXPECT_EQ(failures, 0);
    const auto requests = LinkRequests();
    ASSERT_EQ(requests.size(), c.requests) << c.mode;
    if (c.requests == 1) {
      EXPECT_EQ(requests[0][5] & 0x3, c.pause) << c.mode;
      EXPECT_NE(requests[0][5] & 0x20, 0);
    }
  }
  Function().ScriptAnswer(0x0600, {.retval = 14});
  uint8_t failures = 0;
  EXPECT_NE(dumra_set_fc(hw, &failures, false), 0);
  // Bit 0 marks a failure at the abilities query, the first step, before any settings are sent.
  EXPECT_EQ(failures, 0x1);
}

}  // namespace

namespace {

using namespace fortygecard;

// Firmware below 4.40 reports PHY type 0x16 as 0x0E: the type is rewritten after the media
// type was taken from the type reported (0x0E: 0, unknown; 0x16: 5).
TEST_F(LinkTest, OldFirmwareRewritesPhyType0x0EButKeepsItsMediaType) {
  struct VersionCase {
    uint16_t major, minor;
    uint8_t reported;
    uint32_t phy_type, media_type;
  };
  // The version is compared by major number first: 3.99 counts as older than 4.40 despite its
  // larger minor, and 5.0 as newer despite its smaller one. 4.39 and 4.40 stand on either side of
  // the limit.
  const VersionCase cases[] = {
      {4, 39, 0x0E, 0x16, 0}, {3, 99, 0x0E, 0x16, 0}, {4, 40, 0x0E, 0x0E, 0},
      {5, 0, 0x0E, 0x0E, 0},  {4, 39, 0x16, 0x16, 5},
  };
  for (const VersionCase& c : cases) {
    UseCard(0x1572);
    Function().SetFirmwareVersion(c.major, c.minor, 1, 4);
    HWQ_ADAPTER_HANDLE handle = OpenOk(0x30000000);
    SetPhyTypes(Function().Link().phy_types, c.reported);
    dumra_hw* hw = DumraHw(handle);
    ASSERT_EQ(dumra_aq_get_link_info(hw, false, nullptr, nullptr), 0);
    EXPECT_EQ(hw->link_info.phy_type, c.phy_type) << c.major << "." << c.minor;
    EXPECT_EQ(hw->media_type, c.media_type) << c.major << "." << c.minor;
    Release(handle);
  }
}

// The reported flow control comes from the pause bits of the auto-negotiation byte (0x20
// transmit, 0x40 receive); bit 6 of the link byte is the media flag, not a pause bit.
TEST_F(LinkTest, FlowControlStateComesFromTheAutoNegotiationByte) {
  struct PauseCase {
    uint8_t link_info, an_info;
    uint32_t flow;
    uint8_t media;
  };
  // The first row sets bit 6 of the link byte with no pause bits and must give flow 0, which
  // catches a mix-up of the two bytes. In the last, 0x60 holds both pause bits and gives 3.
  const PauseCase cases[] = {
      {0x41, 0x00, 0, 1}, {0x01, 0x20, 2, 0}, {0x01, 0x40, 1, 0}, {0x41, 0x60, 3, 1}};
  HWQ_ADAPTER_HANDLE handle = OpenPort();
  for (const PauseCase& c : cases) {
    sim::FortygeScriptedAnswer report;
    // Byte 2 is the PHY type (24), byte 3 the speed code (0x10), byte 4 the link byte and byte 5
    // the auto-negotiation byte; the remaining bytes are zero.
    report.reply = std::array<uint8_t, 16>{0, 0, 24, 0x10, c.link_info, c.an_info};
    Function().ScriptAnswer(0x0607, report);
    HWQ_LINK_STATE state{};
    ASSERT_EQ(HwqGetLinkState(handle, &state), HWQ_SUCCESS);
    EXPECT_EQ(state.LinkFlowControl, c.flow) << std::hex << int{c.link_info} << int{c.an_info};
    EXPECT_EQ(state.MediaPresent, c.media) << std::hex << int{c.link_info};
    // The shared code's current mode uses the same numbering as the reported flow control, so the
    // two must agree.
    EXPECT_EQ(DumraHw(handle)->fc_current_mode, c.flow);
  }
}

}  // namespace
