// Link of the 10 GbE cards through the library, on the NIC model: the fiber port with its module
// and partner, the backplane port, loopback modes with their register and analog sequences, the
// link modes and their names, pause timers, LEDs, and the bypass adapters' controller.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_link.h"
#include "../tarvo_i_link.h"
#include "../tarvo_module.h"
#include "tenge_card_rig.h"

namespace tengecard {
namespace {

using ::testing::ElementsAre;
using AnalogList = std::vector<std::pair<uint8_t, uint8_t>>;

// Register offsets for Reg, Poke and WritesTo. As the tests use them, bits 13 to 15 of 0x42A0 hold
// the link mode, bit 12 restarts the link and bit 0 forces it up; bit 15 of 0x4240 is the T102 MAC
// loopback bit.
constexpr uint32_t kAutoc = 0x42A0, kAutoc2 = 0x42A8, kMacCtl0 = 0x4240, kMacc = 0x4330;

// Speeds are a bit mask: 0x8 is 100 Mb/s, 0x20 is 1 Gb/s and 0x80 is 10 Gb/s, so 0xA0 offers the
// last two. The forced speed is filled with 0xFFFF because the autonegotiated path is the one
// asked for.
HWQ_LINK_SETTINGS Autoneg(uint32_t speeds, uint32_t loopback = 0) {
  HWQ_LINK_SETTINGS s = {};
  s.Size = sizeof(s);
  s.AutoNegEnabled = 1;
  s.AutoNegAdvertisedSpeedDuplex = speeds;
  s.ForcedSpeedDuplex = 0xFFFF;
  s.LoopbackMode = loopback;
  return s;
}

// AutoNegEnabled stays 0 from the zeroed structure, so this is a forced-speed request, at 10 Gb/s
// unless the caller gives another value. Mode 0 asks for no loopback and so serves to leave one.
HWQ_LINK_SETTINGS Loopback(uint32_t mode, uint32_t forced = 0x80) {
  HWQ_LINK_SETTINGS s = {};
  s.Size = sizeof(s);
  s.ForcedSpeedDuplex = forced;
  s.AutoNegAdvertisedSpeedDuplex = 0xFFFF;
  s.LoopbackMode = mode;
  return s;
}

class CardLinkTest : public CardTest {
 protected:
  uint32_t Reg(uint32_t offset) {
    return static_cast<uint32_t>(Function().Registers().Peek(offset));
  }
  // Size is filled in before the call, as the interface's structures carry their own length. The
  // check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
  // value; after a failure the test goes on with whatever the structure holds.
  HWQ_LINK_STATE State(HWQ_ADAPTER_HANDLE handle) {
    HWQ_LINK_STATE state = {};
    state.Size = sizeof(state);
    EXPECT_EQ(HwqGetLinkState(handle, &state), HWQ_SUCCESS);
    return state;
  }
  // Time comes from the simulation's clock, not the host's, so tests can demand a minimum wait or
  // even a difference of exactly zero.
  uint64_t NowUs() { return sim::Clock::Current().NowMicroseconds(); }
  // An adapter opened and reset as a diagnostic tool does: PHY identified, hardware started.
  HWQ_ADAPTER_HANDLE Ready() {
    // The result of the reset that follows is dropped, so Ready only vouches for the open. A test
    // that depends on the reset has to check its effect itself.
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    (void)HwqResetAdapter(handle);
    return handle;
  }
  // Register writes (offset, value) of the function since the log was cleared.
  std::vector<uint32_t> WritesTo(uint32_t offset) {
    // Walks the access log in order and keeps values that a later write has replaced, which Reg
    // cannot show. It needs StartLog first, and reads of the same offset are left out.
    std::vector<uint32_t> values;
    for (const sim::RegisterAccess& a : Function().Registers().Log())
      if (a.write && a.offset == offset) values.push_back(static_cast<uint32_t>(a.value));
    return values;
  }
  // Clears the register log and the analog writes together, so later expectations cover just the
  // steps after this call. It can be called again within a test to start a new section.
  void StartLog() {
    Function().Registers().EnableLog(true);
    Function().Registers().ClearLog();
    Function().ClearAnalogWrites();
  }
};

// ---- The fiber port ----------------------------------------------------------------------------

TEST_F(CardLinkTest, DualRateModuleLinksAtTenGigabitAndIsReported) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = Ready();
  HWQ_LINK_SETTINGS settings = Autoneg(0x80 | 0x20);
  HWQ_LINK_STATE state = {};
  ASSERT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS);
  // This is the library's internal module code, which also tells the two LAN ids apart; the public
  // code checked through HwqGetSfpType below is a different numbering.
  EXPECT_EQ(TarvoHw(handle)->phy.sfp_type, 5u) << "short reach, LAN id 0";
  EXPECT_TRUE(TarvoHw(handle)->phy.multispeed_fiber);
  state = State(handle);
  EXPECT_EQ(state.LinkEstablished, 1);
  EXPECT_EQ(state.MediaPresent, 1);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x80u);
  EXPECT_EQ(state.MediaType, 1u);
  EXPECT_EQ(state.LoopbackMode, 0u);
  EXPECT_EQ(state.Size, 28u);
  EXPECT_EQ(HwqGetMediaType(handle), 1u);
  // Internal and public codes pair up across these tests: 5 gives 1 here, the empty cage's 0xFFFE
  // gives 2, and the passive copper module's 3 gives 0.
  EXPECT_EQ(HwqGetSfpType(handle), 1u);
  uint32_t caps = 0;
  ASSERT_EQ(HwqGetLinkCapabilities(handle, &caps), HWQ_SUCCESS);
  // Both rates of the module show up: 0x80 | 0x20 = 0xA0.
  EXPECT_EQ(caps, 0xA0u);
  uint32_t layers = 0;
  ASSERT_EQ(HwqGetSupportedPhysicalLayer(handle, &layers), HWQ_SUCCESS);
  EXPECT_EQ(layers, 0x40u);
  HWQ_LINK_SETTINGS stored = {};
  ASSERT_EQ(HwqGetLinkSettings(handle, &stored), HWQ_SUCCESS);
  EXPECT_EQ(stored.AutoNegAdvertisedSpeedDuplex, 0xA0u);
}

TEST_F(CardLinkTest, APartnerAtOneGigabitGivesOneGigabit) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = Ready();
  sim::TengeLinkPartner partner;
  // Only the partner is limited here. The request below still offers both speeds, so the 1 Gb/s
  // result has to come from the fallback after 10 Gb/s finds no link.
  partner.speeds = 0x20;
  Function().SetLinkPartner(partner);
  HWQ_LINK_SETTINGS settings = Autoneg(0xA0);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  const HWQ_LINK_STATE state = State(handle);
  EXPECT_EQ(state.LinkEstablished, 1);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x20u);
  // Bit 5 of register 0x20 is the rate select, not the 0x20 speed flag: set means 10 Gb/s and
  // clear means 1 Gb/s. Bit 13 must be set as well, hence the mask 0x2020 and the expected 0x2000.
  EXPECT_EQ(Reg(0x20) & 0x2020, 0x2000u) << "low rate selected";
}

TEST_F(CardLinkTest, NoPartnerTriesBothSpeedsThenTenGigabitOnceMore) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = Ready();
  sim::TengeLinkPartner partner;
  partner.present = false;
  Function().SetLinkPartner(partner);
  (void)State(handle);  // identifies the module
  // The log starts after the module has been identified, so register writes from that step cannot
  // be mistaken for rate selects.
  StartLog();
  HWQ_LINK_SETTINGS settings = Autoneg(0xA0);
  const uint64_t start = NowUs();
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  // Rate selects: 10 Gb/s, 1 Gb/s, 10 Gb/s again.
  std::vector<uint32_t> rates;
  // Counts a write only when bit 13 is set and bit 5 differs from the last rate kept. For example
  // 0x2020, 0x2020, 0x2000, 0x2020 becomes 0x20, 0x0, 0x20, so repeated writes within one attempt
  // do not matter.
  for (uint32_t esdp : WritesTo(0x20))
    if ((esdp & 0x2000) != 0 && (rates.empty() || rates.back() != (esdp & 0x20)))
      rates.push_back(esdp & 0x20);
  EXPECT_THAT(rates, ElementsAre(0x20u, 0x0u, 0x20u));
  // The three attempts wait 540, 140 and 540 ms, together 1,220,000 microseconds. This is a lower
  // bound, as other delays may add to it.
  EXPECT_GE(NowUs() - start, (540u + 140u + 540u) * 1000);
  // The last attempt uses 10 Gb/s alone, yet the advertised mask must still hold both speeds. If
  // it were left at 0x80, a later setup would no longer try 1 Gb/s.
  EXPECT_EQ(TarvoHw(handle)->phy.autoneg_advertised, 0xA0u);
  EXPECT_EQ(State(handle).LinkEstablished, 0);
}

TEST_F(CardLinkTest, AnEmptyCageHasNoModuleAndNoLink) {
  UseCard(0x10FB);
  // The module is removed after UseCard has set up the card and before Ready opens it, so the open
  // and the reset already meet an empty cage.
  sim::PlugTengeModule(Function().Module(), sim::TengeModuleKind::kNone);
  HWQ_ADAPTER_HANDLE handle = Ready();
  HWQ_LINK_SETTINGS settings = Autoneg(0x80);
  (void)HwqResetLink(handle, &settings, nullptr);
  const HWQ_LINK_STATE state = State(handle);
  EXPECT_EQ(TarvoHw(handle)->phy.sfp_type, 0xFFFEu);
  EXPECT_EQ(HwqGetSfpType(handle), 2u);
  EXPECT_EQ(state.LinkEstablished, 0);
  EXPECT_EQ(state.LinkSpeedDuplex, 0u);
  // Starts at a nonzero value so that the 0 expected below proves the call wrote its result.
  uint32_t layers = 1;
  ASSERT_EQ(HwqGetSupportedPhysicalLayer(handle, &layers), HWQ_SUCCESS);
  EXPECT_EQ(layers, 0u);
}

TEST_F(CardLinkTest, RefusedSpeedsKeepTheSettingsAsPassed) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = Ready();
  HWQ_LINK_SETTINGS settings = Autoneg(0x8);  // 100 Mb/s: not on this port
  // The request is refused but still stored: the settings read back below show 0x8, not the last
  // speeds that worked. Code that reads the settings must not take them for what the port is
  // running.
  EXPECT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_INVALID_PARAMETER);
  HWQ_LINK_SETTINGS stored = {};
  ASSERT_EQ(HwqGetLinkSettings(handle, &stored), HWQ_SUCCESS);
  EXPECT_EQ(stored.AutoNegAdvertisedSpeedDuplex, 0x8u);
  EXPECT_TRUE(
      hwqtest::Printed("Unsupported autoneg speed settings 0x8, adapter capabilities 0xA0\n"));
  // With autonegotiation off the forced speed is checked instead of the advertised mask, which
  // takes the other refusal path and prints the other message.
  settings.AutoNegEnabled = 0;
  settings.ForcedSpeedDuplex = 0x400;
  EXPECT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_TRUE(hwqtest::Printed("Forcing an unsupported speed\n"));
  EXPECT_EQ(HwqGetLinkSettings(handle, nullptr), HWQ_INVALID_PARAMETER);
}

// ---- Loopback -----------------------------------------------------------------------------------

TEST_F(CardLinkTest, T102MacLoopbackEntersReadsBackAndLeaves) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = Ready();
  // The saved link mode and the register are given the same value, so the test knows what loopback
  // replaces and what leaving it has to bring back.
  TarvoHw(handle)->mac.stored_autoc = 0x0000C000;
  Function().Registers().Poke(kAutoc, 0x0000C000);
  StartLog();
  HWQ_LINK_SETTINGS settings = Loopback(1);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  // Link mode 10 Gb/s parallel with force-link and restart, the pipeline reset, MAC loopback.
  const std::vector<uint32_t> autoc = WritesTo(kAutoc);
  ASSERT_FALSE(autoc.empty());
  // 0x3001 is link mode 1 (0x2000), restart (0x1000) and force-link (0x1). The saved 0xC000, link
  // mode 6, is fully replaced. Only the first write is compared because the pipeline reset writes
  // the same register afterwards.
  EXPECT_EQ(autoc.front(), 0x00003001u);
  EXPECT_EQ(Reg(kMacCtl0) & 0x8000, 0x8000u);
  EXPECT_EQ(TarvoContext(handle)->LoopbackMode, 1u);
  HWQ_LINK_STATE state = State(handle);
  EXPECT_EQ(state.LoopbackMode, 1u);
  EXPECT_EQ(state.LinkEstablished, 1) << "MAC loopback gives link";
  // Asking again writes nothing.
  StartLog();
  // The mode in force is compared with the one asked for, so a repeated request must leave the
  // link registers alone and cause no needless restart.
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  EXPECT_TRUE(WritesTo(kAutoc).empty());
  EXPECT_TRUE(WritesTo(kMacCtl0).empty());
  // Leaving: the saved link mode with a restart.
  settings = Autoneg(0xA0);
  // An ordinary link request with loopback mode 0 is enough to leave loopback; no separate call is
  // needed.
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kMacCtl0) & 0x8000, 0u);
  EXPECT_EQ(TarvoContext(handle)->LoopbackMode, 0u);
  EXPECT_TRUE(hwqtest::Printed("Cleared MAC loopback mode.\n"));
}

TEST_F(CardLinkTest, T102TransceiverLoopbackThroughTheAnalogWindow) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = Ready();
  TarvoHw(handle)->mac.stored_autoc = 0x0000C000;
  StartLog();
  HWQ_LINK_SETTINGS settings = Loopback(3);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  // 0x7000 is link mode 3 (0x6000) with the restart bit (0x1000).
  EXPECT_EQ(Reg(kAutoc) & 0xF000, 0x7000u);
  // The mode in force is read first (bank 4), then the loopback set.
  EXPECT_EQ(Function().AnalogWrites(),
            (AnalogList{{0x01, 0x04}, {0x01, 0x07}, {0x01, 0x04}, {0x86, 0x02}, {0x00, 0x01}}));
  uint32_t mode = 0;
  // Reads the mode back from the hardware rather than from the value kept in the context.
  ASSERT_EQ(_HwqTarvoGetLoopbackMode(handle, &mode), HWQ_SUCCESS);
  EXPECT_EQ(mode, 3u);
  // The semaphore bit 8 was taken and given back around the analog steps.
  EXPECT_EQ(Function().Card().SwFwSync() & 0x8, 0u);
  Function().ClearAnalogWrites();
  // Leaving writes the same two bank 4 registers as entering, 0x86 and 0x00, this time with zeros.
  settings = Loopback(0);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  // The mode in force is read first (banks 4 and 7), then the loopback cleared.
  EXPECT_EQ(Function().AnalogWrites(),
            (AnalogList{{0x01, 0x04}, {0x01, 0x07}, {0x01, 0x04}, {0x86, 0x00}, {0x00, 0x00}}));
  EXPECT_EQ(Reg(kAutoc) & 0xE000, 0xC000u) << "the saved link mode back";
  // A semaphore the firmware holds: the analog steps are skipped, the mode still recorded.
  Function().Card().FirmwareSetsSync(0x8 << 5);
  settings = Loopback(3);
  Function().ClearAnalogWrites();
  // The firmware's claim is the software bit moved up by five, 0x8 << 5 = 0x100, and it keeps the
  // library from taking the semaphore. The call still reports success, so a caller cannot tell
  // from the result that the analog steps were left out.
  EXPECT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  EXPECT_TRUE(Function().AnalogWrites().empty());
}

TEST_F(CardLinkTest, T102ExternalLoopbackWritesBothAnalogLists) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = Ready();
  HWQ_LINK_SETTINGS settings = Autoneg(0xA0);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);  // SFI 10 Gb/s
  // The external loopback lists belong to the serial 10 Gb/s mode, so the test first makes sure
  // the port is in it.
  ASSERT_EQ(Reg(kAutoc2) & 0x30000, 0x20000u);
  StartLog();
  settings = Loopback(4);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  // Each pair is a register and its value, and register 0x01 selects the bank: 4 first, then 7,
  // then 0x0D. The order matters because the same register number, such as 0x0B, means a different
  // place after each bank select.
  const AnalogList external = {{0x01, 0x04}, {0x79, 0x00}, {0x82, 0xFC}, {0x01, 0x07}, {0x03, 0x40},
                               {0x07, 0x00}, {0x0B, 0x20}, {0x0F, 0x20}, {0x13, 0x20}, {0x17, 0x20},
                               {0x1B, 0x00}, {0x1F, 0x20}, {0x23, 0x20}, {0x27, 0x00}, {0x2B, 0x20},
                               {0x2F, 0x20}, {0x33, 0x20}, {0x37, 0x20}, {0x3B, 0x20}, {0x01, 0x0D},
                               {0x02, 0x08}, {0x05, 0x08}, {0x08, 0x08}, {0x0B, 0x08}, {0x0E, 0x08},
                               {0x11, 0x08}, {0x14, 0x08}, {0x17, 0x08}, {0x1A, 0x08}, {0x1D, 0x08},
                               {0x20, 0x10}, {0x23, 0x18}, {0x26, 0x18}, {0x29, 0x18}};
  // The mode in force is read first (bank 4), then the list.
  AnalogList writes = Function().AnalogWrites();
  // The list has 34 pairs. Without this check a shorter log would make end() - size() point before
  // the beginning, which is undefined.
  ASSERT_GE(writes.size(), external.size());
  EXPECT_EQ(AnalogList(writes.end() - external.size(), writes.end()), external);
  uint32_t mode = 0;
  ASSERT_EQ(_HwqTarvoGetLoopbackMode(handle, &mode), HWQ_SUCCESS);
  EXPECT_EQ(mode, 4u);
  EXPECT_TRUE(hwqtest::Printed("Applying analog settings for external loopback\n"));

  Function().ClearAnalogWrites();
  settings = Autoneg(0xA0);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  // The same registers in the same order as the external list. In banks 7 and 0x0D each default is
  // the external value with bit 7 set, for example 0x40 becomes 0xC0 and 0x18 becomes 0x98; the
  // two bank 4 values have no such relation.
  const AnalogList defaults = {{0x01, 0x04}, {0x79, 0x34}, {0x82, 0x18}, {0x01, 0x07}, {0x03, 0xC0},
                               {0x07, 0x80}, {0x0B, 0xA0}, {0x0F, 0xA0}, {0x13, 0xA0}, {0x17, 0xA0},
                               {0x1B, 0x80}, {0x1F, 0xA0}, {0x23, 0xA0}, {0x27, 0x80}, {0x2B, 0xA0},
                               {0x2F, 0xA0}, {0x33, 0xA0}, {0x37, 0xA0}, {0x3B, 0xA0}, {0x01, 0x0D},
                               {0x02, 0x88}, {0x05, 0x88}, {0x08, 0x88}, {0x0B, 0x88}, {0x0E, 0x88},
                               {0x11, 0x88}, {0x14, 0x88}, {0x17, 0x88}, {0x1A, 0x88}, {0x1D, 0x88},
                               {0x20, 0x90}, {0x23, 0x98}, {0x26, 0x98}, {0x29, 0x98}};
  writes = Function().AnalogWrites();
  // The search accepts the list at any position, as link setup may write more analog registers
  // before or after it, but the 34 pairs must be contiguous.
  auto first = std::search(writes.begin(), writes.end(), defaults.begin(), defaults.end());
  EXPECT_NE(first, writes.end()) << "the default list in order";
  ASSERT_EQ(_HwqTarvoGetLoopbackMode(handle, &mode), HWQ_SUCCESS);
  EXPECT_EQ(mode, 0u);
  EXPECT_EQ(State(handle).LinkSpeedDuplex, 0x80u);
}

TEST_F(CardLinkTest, ModesThePortLacksAreNotImplemented) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = Ready();
  HWQ_LINK_SETTINGS settings = Loopback(5);
  EXPECT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_NOT_IMPLEMENTED);
  settings = Loopback(2);  // no PHY on a fiber port
  EXPECT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_NOT_IMPLEMENTED);
  // Neither refused request may be recorded, otherwise the next request would start from a
  // loopback that was never set.
  EXPECT_EQ(TarvoContext(handle)->LoopbackMode, 0u);
}

TEST_F(CardLinkTest, T104PhyAndExternalLoopback) {
  UseCard(0x1528);
  HWQ_ADAPTER_HANDLE handle = Ready();
  HWQ_LINK_SETTINGS settings = Loopback(2);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  // PHY loopback is bit 14 of register 0 in PHY device 3, and it needs bit 0 of 0x4330 on the MAC
  // side as well.
  EXPECT_EQ(Function().Phy().Peek(3, 0) & 0x4000, 0x4000);
  EXPECT_EQ(Reg(kMacc) & 0x1, 0x1u);
  EXPECT_EQ(State(handle).LoopbackMode, 2u);
  settings = Loopback(4);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Function().Phy().Peek(3, 0) & 0x4000, 0) << "PHY loopback left first";
  // External loopback uses bit 15 of register 0xE400 in PHY device 1, so the two modes have
  // separate bits and one could stay set while the other is entered.
  EXPECT_EQ(Function().Phy().Peek(1, 0xE400) & 0x8000, 0x8000);
  // The two spaces are part of the text the library prints and have to match exactly.
  EXPECT_TRUE(hwqtest::Printed("External loopback mode  established.\n"));
  EXPECT_EQ(State(handle).LoopbackMode, 4u);
  const uint64_t start = NowUs();
  // With the two lines below this becomes the same request as Autoneg(0x80): autonegotiation on,
  // 10 Gb/s advertised, no forced speed and no loopback.
  settings = Loopback(0, 0xFFFF);
  settings.AutoNegEnabled = 1;
  settings.AutoNegAdvertisedSpeedDuplex = 0x80;
  (void)HwqResetLink(handle, &settings, nullptr);
  // Going back to autonegotiation takes at least two seconds of simulated time, which callers of
  // the library have to allow for.
  EXPECT_GE(NowUs() - start, 2000000u);
  EXPECT_EQ(Function().Phy().Peek(1, 0xE400) & 0x8000, 0);
  EXPECT_TRUE(hwqtest::Printed("PHY state  moved to autonegotiation.\n"));
  EXPECT_EQ(State(handle).LoopbackMode, 0u);
  // The MAC loopback of the T104: bit 0 of 0x4330 and the loopback bit.
  settings = Loopback(1);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kMacc) & 0x1, 0x1u);
  EXPECT_EQ(State(handle).LinkEstablished, 1);
}

// ---- Link modes, pause timers, LEDs ------------------------------------------------------------

TEST_F(CardLinkTest, TheFifteenT102LinkModesRoundTripWithTheirNames) {
  UseCard(0x10F8);
  HWQ_ADAPTER_HANDLE handle = Ready();
  // The call takes no array length and only reports the count, so the caller must provide room for
  // all 15 modes.
  uint32_t modes[15] = {};
  uint32_t count = 0;
  ASSERT_EQ(_HwqTarvoGetSupportedLinkMode(handle, modes, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 15u);
  EXPECT_THAT(modes, ElementsAre(6, 7, 22, 23, 24, 25, 14, 15, 16, 17, 18, 19, 20, 21, 12));
  // Indexed by the mode value itself, up to 25. Values without a name stay null, so a mode missing
  // from this table would fail the comparison below.
  const char* names[26] = {};
  names[6] = "XAUI 10gb No AN";
  names[7] = "CX4 10gb No AN";
  names[12] = "KX4 10gb No AN";
  names[14] = "SFI 1gb";
  names[15] = "SFI 1gb with Clause 37 AN";
  names[16] = "SFI 10gb Serial No Backplane AN";
  names[17] = "KR 10gb Serial No Backplane AN";
  names[18] = "XFI 10gb Serial No Backplane AN";
  names[19] = "KR/KX4/KX 1gb/10gb No 1gb AN";
  names[20] = "KR/KX4/KX with Clause 37 1gb AN";
  names[21] = "KR/KX4/KX/SGMII 100mb/1gb/10gb";
  names[22] = "SGMII KX 100mb/1gb";
  names[23] = "SGMII SFI 100mb/1gb";
  names[24] = "KX/BX 1gb";
  names[25] = "KX/BX 1gb with Clause 37 AN";
  for (uint32_t mode : modes) {
    ASSERT_EQ(HwqSetLinkMode(handle, mode), HWQ_SUCCESS);
    EXPECT_EQ(HwqGetLinkMode(handle), mode);
    // The name is looked up from the number alone, without a handle, so these values have to be
    // unique among the registered values.
    const char* name = HwqGetRegisteredValueName(mode);
    ASSERT_NE(name, nullptr) << mode;
    EXPECT_STREQ(name, names[mode]);
  }
  // Value 5 leaves link mode 0 and restarts autonegotiation.
  Function().Registers().Poke(kAutoc, 0x0000E000);
  TarvoHw(handle)->mac.stored_autoc = 0x0000E000;
  ASSERT_EQ(_HwqTarvoSetLinkMode(handle, 5), HWQ_SUCCESS);
  // The poked 0xE000 is link mode 7, so a result of 0 shows the mode was really changed, and the
  // restart bit below shows the change was put into effect.
  EXPECT_EQ(Reg(kAutoc) & 0xE000, 0u);
  EXPECT_EQ(Reg(kAutoc) & 0x1000, 0x1000u);
}

TEST_F(CardLinkTest, PauseTimersOfTheCurrentQueue) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = Ready();
  Function().Registers().Poke(0x3204, 0x11112222);
  // Two queues share one 32-bit register, the even one in the low half and the odd one in the high
  // half. Queue 3 is the high half of 0x3200 + 4 * (3 / 2) = 0x3204.
  TarvoContext(handle)->CurrentTxQueue = 3;
  ASSERT_EQ(HwqSetFlowControlTimerValue(handle, 0xABCD), HWQ_SUCCESS);
  // The setter has to read, merge and write back; a plain write would clear the timer of queue 2.
  EXPECT_EQ(Reg(0x3204), 0xABCD2222u) << "the even neighbour's timer intact";
  uint32_t value = 0;
  ASSERT_EQ(HwqGetFlowControlTimerValue(handle, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0xABCDu);
  TarvoContext(handle)->CurrentTxQueue = 2;
  ASSERT_EQ(HwqGetFlowControlTimerValue(handle, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x2222u);
  // Queue 8 and up would reach the thresholds behind the four timer registers: refused.
  Function().Registers().Poke(0x3210, 0x5555);
  for (uint32_t queue : {8u, 16u, 31u}) {
    TarvoContext(handle)->CurrentTxQueue = queue;
    EXPECT_EQ(HwqSetFlowControlTimerValue(handle, 0x1234), HWQ_INVALID_PARAMETER) << queue;
    EXPECT_EQ(HwqGetFlowControlTimerValue(handle, &value), HWQ_INVALID_PARAMETER) << queue;
  }
  // By the same formula queue 8 would land at 0x3210 and queue 16 at 0x3220, so unchanged values
  // at both show that the refusal came before any write.
  EXPECT_EQ(Reg(0x3210), 0x5555u);
  EXPECT_EQ(Reg(0x3220), 0u);
}

TEST_F(CardLinkTest, BlinkingForNoSecondsRestoresAtOnce) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = Ready();
  Function().Registers().Poke(0x200, 0x00420304);
  const uint64_t start = NowUs();
  EXPECT_EQ(HwqBlinkAdapterLeds(handle, 0, 500), HWQ_SUCCESS);
  // Zero seconds must not run even one 500 ms step.
  EXPECT_EQ(NowUs() - start, 0u);
  EXPECT_EQ(Reg(0x200), 0x00420304u);
  // Two seconds at 500 ms: four toggles, then off and restored.
  StartLog();
  EXPECT_EQ(HwqBlinkAdapterLeds(handle, 2, 500), HWQ_SUCCESS);
  // The start time is still the one taken before the first call, which is valid because that call
  // took no time.
  EXPECT_GE(NowUs() - start, 2000000u);
  // 2000 ms / 500 ms gives four toggles, then one write turns the LED off and one restores the
  // saved value: six in all.
  EXPECT_EQ(WritesTo(0x200).size(), 4u + 1 + 1);
  EXPECT_EQ(Reg(0x200), 0x00420304u);
}

// ---- Bypass adapters ---------------------------------------------------------------------------

TEST_F(CardLinkTest, BypassControllerThroughTheModuleSlots) {
  for (uint16_t device : {uint16_t(0x155D), uint16_t(0x155C)}) {
    SCOPED_TRACE(device);
    UseCard(device);
    HWQ_ADAPTER_HANDLE handle = Ready();
    sim::BypassController* controller = Function().Bypass();
    ASSERT_NE(controller, nullptr);
    // These functions are reached through the handle's operation slots, so the slot is checked
    // first to fail cleanly instead of calling a null pointer.
    ASSERT_NE(handle->Operations.SetBypassWatchdogTimeout, nullptr);
    ASSERT_EQ(handle->Operations.SetBypassWatchdogTimeout(handle, 5), HWQ_SUCCESS);
    uint8_t enabled = 0;
    uint32_t code = 0;
    ASSERT_EQ(handle->Operations.GetBypassWatchdogTimeout(handle, &enabled, &code), HWQ_SUCCESS);
    EXPECT_EQ(code, 5u);
    // A controller that never confirms: the setting fails.
    controller->SetNeverConfirm(true);
    // The setter must wait for the controller's confirmation. If it only sent the value, this call
    // would report success.
    EXPECT_NE(handle->Operations.SetBypassWatchdogTimeout(handle, 2), HWQ_SUCCESS);
  }
}

}  // namespace
}  // namespace tengecard

namespace tengecard {
namespace {

// ---- The backplane port -------------------------------------------------------------------------

class CardBackplaneTest : public CardLinkTest {};

TEST_F(CardBackplaneTest, CapabilitiesFollowTheLinkModeAndAutonegotiationLinksAtTenGigabit) {
  UseCard(0x10F8);
  HWQ_ADAPTER_HANDLE handle = Ready();
  uint32_t caps = 0;
  ASSERT_EQ(HwqGetLinkCapabilities(handle, &caps), HWQ_SUCCESS);
  EXPECT_EQ(caps, 0xA0u) << "KR, KX4 and KX advertised";
  // The media codes seen in these tests are 0 for the copper port, 1 for fiber, 2 for the QSFP
  // port and 3 for the backplane.
  EXPECT_EQ(HwqGetMediaType(handle), 3u);
  HWQ_LINK_SETTINGS settings = Autoneg(0xA0);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  HWQ_LINK_STATE state = State(handle);
  EXPECT_EQ(state.LinkEstablished, 0) << "the link settles some time after its restart";
  // The restart has only been started when the reset returns, so link state read at once is down.
  // Callers have to wait or poll.
  HwqDelayMilliseconds(50);
  state = State(handle);
  EXPECT_EQ(state.LinkEstablished, 1);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x80u);
  // A partner of 1 Gb/s: KX.
  sim::TengeLinkPartner partner;
  partner.speeds = 0x20;
  Function().SetLinkPartner(partner);
  settings = Autoneg(0x20);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  // The mask covers bit 31 for KX4, bit 30 for KX and bit 16 for KR. Asking for 1 Gb/s alone must
  // clear both 10 Gb/s abilities and leave bit 30.
  EXPECT_EQ(Reg(kAutoc) & 0xC0010000, 0x40000000u) << "KX alone advertised";
  HwqDelayMilliseconds(50);
  EXPECT_EQ(State(handle).LinkSpeedDuplex, 0x20u);
}

TEST_F(CardBackplaneTest, AutonegotiationWaitAndTheFirmwareSharedLinkMode) {
  UseCard(0x10F8);
  HWQ_ADAPTER_HANDLE handle = Ready();
  tarvo_hw* hw = TarvoHw(handle);
  // No partner: autonegotiation never completes, -14 after 45 polls of 100 ms.
  sim::TengeLinkPartner partner;
  partner.present = false;
  Function().SetLinkPartner(partner);
  const uint64_t start = NowUs();
  // The last argument asks the function to wait for autonegotiation to finish; the time-out of 45
  // * 100 ms = 4.5 s is checked below.
  EXPECT_EQ(tarvo_setup_mac_link_t102(hw, 0x20, true), TARVO_ERR_AUTONEG_NOT_COMPLETE);
  EXPECT_GE(NowUs() - start, 45u * 100000);
  // The firmware parameter words ask for the semaphore: link-mode writes take bit 0x8.
  sim::NvmImageFile& nvm = Function().Card().Nvm();
  nvm.Write(sim::tgnvm::kFirmwareParameters + 1, 0x8000);
  EXPECT_TRUE(tarvo_verify_lesm_fw_enabled_t102(hw));
  EXPECT_EQ(tarvo_prot_autoc_write_t102(hw, 0xC001C280, false), TARVO_SUCCESS);
  EXPECT_EQ(Function().Card().SwFwSync() & 0x8, 0u) << "given back";
  // The firmware holds it: -16, the link mode untouched.
  Function().Card().FirmwareSetsSync(0x8 << 5);
  // Read just before the refused write, so the comparison after it shows that failing to get the
  // semaphore stops the register write as well.
  const uint32_t before = Reg(kAutoc);
  EXPECT_EQ(tarvo_prot_autoc_write_t102(hw, 0x00002000, false), TARVO_ERR_SWFW_SYNC);
  EXPECT_EQ(Reg(kAutoc), before);
}

TEST_F(CardBackplaneTest, SmartSpeedDropsKrForOneAttemptWhenTenGigabitDoesNotLink) {
  UseCard(0x10F8);
  HWQ_ADAPTER_HANDLE handle = Ready();
  tarvo_hw* hw = TarvoHw(handle);
  hw->phy.smart_speed = 0;
  // The link operations are chosen from the PHY settings when this runs, so smart_speed has to be
  // set before it. The next check confirms that the smart speed setup was installed.
  tarvo_init_mac_link_ops_t102(hw);
  ASSERT_EQ(hw->mac.ops.setup_link, tarvo_setup_mac_link_smartspeed);
  sim::TengeLinkPartner partner;
  partner.present = false;
  Function().SetLinkPartner(partner);
  StartLog();
  // Success is returned although no link came up. The nine writes below form three groups of
  // three: within a group the middle value differs only in bit 15 (0x8001D280, 0x80015280,
  // 0x8001D280), and between groups only bit 16, KR, changes.
  EXPECT_EQ(tarvo_setup_link(hw, 0x80, false), TARVO_SUCCESS);
  // 10 Gb/s alone (KX dropped), the KR-less attempt, then KR again; each write is followed by
  // the pipeline reset's two.
  EXPECT_THAT(WritesTo(kAutoc),
              ElementsAre(0x8001D280u, 0x80015280u, 0x8001D280u, 0x8000D280u, 0x80005280u,
                          0x8000D280u, 0x8001D280u, 0x80015280u, 0x8001D280u));
  // A partner at 1 Gb/s only: the downgrade message.
  partner.present = true;
  partner.speeds = 0x20;
  Function().SetLinkPartner(partner);
  // Both speeds are advertised but the partner has just 1 Gb/s, so the link comes up below the
  // advertised maximum, which is what triggers the message.
  EXPECT_EQ(tarvo_setup_link(hw, 0xA0, false), TARVO_SUCCESS);
  EXPECT_TRUE(
      hwqtest::Printed("Smartspeed has downgraded the link speed from the maximum advertised\n"));
}

}  // namespace
}  // namespace tengecard

namespace tengecard {
namespace {

TEST_F(CardBackplaneTest, T104CopperLinksAtThePartnersBestSpeed) {
  UseCard(0x1528);
  HWQ_ADAPTER_HANDLE handle = Ready();
  EXPECT_EQ(HwqGetMediaType(handle), 0u);
  uint32_t caps = 0;
  ASSERT_EQ(HwqGetLinkCapabilities(handle, &caps), HWQ_SUCCESS);
  // The 10 Gb/s expectation below rests on this, since the request advertises exactly the
  // capabilities reported here.
  ASSERT_NE(caps & 0x80, 0u);
  HWQ_LINK_SETTINGS settings = Autoneg(caps);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  HwqDelayMilliseconds(50);
  HWQ_LINK_STATE state = State(handle);
  EXPECT_EQ(state.LinkEstablished, 1);
  EXPECT_EQ(state.LinkSpeedDuplex, 0x80u);
  EXPECT_EQ(state.MediaType, 0u);
  sim::TengeLinkPartner partner;
  partner.speeds = 0x20;
  Function().SetLinkPartner(partner);
  // No reset is made between the partner's change and this call: the state is taken from the
  // hardware each time, not from the last link setup.
  EXPECT_EQ(State(handle).LinkSpeedDuplex, 0x20u);
  partner.present = false;
  Function().SetLinkPartner(partner);
  state = State(handle);
  EXPECT_EQ(state.LinkEstablished, 0);
  EXPECT_EQ(state.LinkSpeedDuplex, 0u);
}

}  // namespace
}  // namespace tengecard

namespace tengecard {
namespace {

TEST_F(CardBackplaneTest, QsfpModuleOnTheSharedBusIsIdentifiedWhileTheBusIsGranted) {
  UseCard(0x1558);
  HWQ_ADAPTER_HANDLE handle = Ready();
  EXPECT_EQ(HwqGetMediaType(handle), 2u);
  HWQ_LINK_SETTINGS settings = Autoneg(0x80);
  // Turns the helper's request into a forced 10 Gb/s one, so this port is set up without
  // autonegotiation.
  settings.AutoNegEnabled = 0;
  settings.ForcedSpeedDuplex = 0x80;
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(TarvoHw(handle)->phy.sfp_type, 3u) << "passive copper, LAN id 0";
  EXPECT_EQ(HwqGetSfpType(handle), 0u);
  // Bit 0 of register 0x20 is the request for the shared bus. If it stayed set after a transfer,
  // the other agent could not get the bus.
  EXPECT_EQ(Reg(0x20) & 0x1, 0u) << "the bus request is withdrawn after each transfer";
  HwqDelayMilliseconds(50);
  EXPECT_EQ(State(handle).LinkSpeedDuplex, 0x80u);
  // The other agent keeps the bus: the module cannot be read.
  Function().SetI2cGrantWithheld(true);
  uint8_t byte = 0;
  EXPECT_NE(HwqReadI2CEeprom8(handle, 0, &byte), HWQ_SUCCESS);
  Function().SetI2cGrantWithheld(false);
  // The same read works again once the grant is back, so a refused bus leaves no lasting error and
  // the handle needs no new open.
  EXPECT_EQ(HwqReadI2CEeprom8(handle, 0, &byte), HWQ_SUCCESS);
  EXPECT_EQ(byte, 0x0D);
}

}  // namespace
}  // namespace tengecard
