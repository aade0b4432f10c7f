// Starting a PCI-X card and its link: the hardware initialised once (EEPROM cache, optics type,
// receive address, flow control), stop and reset, ResetLink with the loopback modes and the flow-
// control types, the link state and settings, and the shared code's filters.
#include <gtest/gtest.h>

#include "../vandu_module.h"
#include "pcix_card_rig.h"

namespace {

using namespace pcixcard;

constexpr uint32_t kCtrl = 0x0000, kRctl = 0x0100, kTctl = 0x0600, kLoopbackControl = 0x4050;
constexpr uint32_t kFcrtl = 0x0108, kFcrth = 0x0110, kPauseTime = 0x0640, kMta = 0x0200;

class PcixLink : public PcixTest {
 protected:
  uint32_t Reg(uint32_t offset) { return static_cast<uint32_t>(Card().Registers().Peek(offset)); }
  // Opens with kFull because a start without it programs no units. The start is checked with
  // EXPECT since gtest's ASSERT macros need a void function; a failed start is therefore reported,
  // but the test runs on with the handle.
  HWQ_ADAPTER_HANDLE Started(const CardOptions& options = {}) {
    UseCard(options);
    HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kFull);
    EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
    return handle;
  }
};

TEST_F(PcixLink, StartInitialisesTheHardwareOnceAndSetsUpTheUnits) {
  HWQ_ADAPTER_HANDLE handle = Started();
  EXPECT_EQ(handle->HardwareInitialized, 1);
  brask_hw* hw = VanduHw(handle);
  EXPECT_EQ(hw->adapter_stopped, 0);
  EXPECT_EQ(hw->device_id, 0x1A48);
  EXPECT_EQ(hw->phy_type, 3u) << "0x1A48 with the maker's letters";
  // The baseline for the rest of the test: a second start and a stop followed by a start must
  // leave it at 1, and only the adapter reset raises it to 2.
  EXPECT_EQ(Card().GlobalResets(), 1u);
  EXPECT_EQ(Reg(kTctl), 5u);
  EXPECT_EQ(Reg(kRctl) & 0x4038018u, 0x4038018u);
  EXPECT_EQ(Reg(kCtrl) & 0x10u, 0x10u);
  EXPECT_EQ(Reg(0x20), 0xFFFF0000u);
  // The first four address bytes, 02 00 4F B0, lowest byte first. The next register holds the last
  // two, 00 01, as 0x0100 with bit 31 set.
  EXPECT_EQ(Reg(0x0180), 0xB04F0002u) << "receive address 0 from the EEPROM";
  EXPECT_EQ(Reg(0x0184), 0x80000100u);
  // The ring address is split over two registers. The high half is widened to 64 bits before the
  // shift, because shifting a 32-bit value by 32 is undefined.
  EXPECT_EQ(Reg(0x0118) | uint64_t{Reg(0x011C)} << 32, VanduContext(handle)->RxQueue.RingPhysical);
  // The ring length is in bytes: 64 descriptors of 16 bytes, 1024 in all.
  EXPECT_EQ(Reg(0x0120), 64u * 16);
  // The receive tail starts on the last index of the 64-entry ring, so the first entry handed back
  // moves it round to 0.
  EXPECT_EQ(Reg(0x0130), 63u);
  EXPECT_EQ(Reg(0x0610), 64u * 16);
  EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS) << "a running adapter";
  EXPECT_EQ(Card().GlobalResets(), 1u);

  // Stop keeps the rings; a new start reprograms them without a new initialisation.
  ASSERT_EQ(HwqStopAdapter(handle), HWQ_SUCCESS);
  // Stopping sets the flag and masks the interrupts but leaves the hardware counted as
  // initialised, which is why the next start causes no global reset.
  EXPECT_EQ(hw->adapter_stopped, 1);
  EXPECT_EQ(Reg(0x0098), 0u);
  EXPECT_EQ(Reg(0x0090), 0u) << "all interrupts masked";
  ASSERT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(Card().GlobalResets(), 1u);
  // Reset: a full new initialisation.
  ASSERT_EQ(HwqResetAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(Card().GlobalResets(), 2u);
  EXPECT_EQ(handle->HardwareInitialized, 1);
}

TEST_F(PcixLink, WithoutTheFullFlagStartSetsUpNothing) {
  UseCard();
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse);
  // Logging begins after the open, so a write found below can only come from the start.
  Card().Registers().EnableLog(true);
  EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  EXPECT_TRUE(Writes().empty());
  EXPECT_TRUE(hwqtest::Printed("Skipping TX/RX register setup."));
}

TEST_F(PcixLink, ABadEepromLeavesTheAdapterStoppedAndTheUnitsAlone) {
  UseCard();
  // Broken before the open, so the adapter does not get to see a valid checksum.
  PokeEeprom(30, 0x0101, false);
  HWQ_ADAPTER_HANDLE handle = OpenOk(kEepromUse | kFull);
  // The start reports success even though the hardware was not initialised. HardwareInitialized
  // and adapter_stopped carry the real outcome.
  EXPECT_EQ(HwqStartAdapter(handle), HWQ_SUCCESS);
  EXPECT_EQ(handle->HardwareInitialized, 0);
  EXPECT_EQ(VanduHw(handle)->adapter_stopped, 1);
  // A good start leaves 5 in this register.
  EXPECT_EQ(Reg(kTctl), 0u);
  EXPECT_TRUE(hwqtest::Printed("Skipping TX/RX register setup."));
}

TEST_F(PcixLink, TheOpticsTypeFollowsTheDeviceAndTheVendorLetters) {
  struct Case {
    uint16_t device;
    const char* letters;
    uint32_t type;
  };
  // The letters matter for 0x1A48: ORVIK gives 3 and OTHER gives 1. The remaining devices are
  // tried with ORVIK only.
  for (const Case c : {Case{0x1048, "ORVIK", 4}, Case{0x1A48, "ORVIK", 3}, Case{0x1A48, "OTHER", 1},
                       Case{0x1B48, "ORVIK", 2}, Case{0x109E, "ORVIK", 0}}) {
    HWQ_ADAPTER_HANDLE handle = Started({.device = c.device, .xpak_vendor = c.letters});
    EXPECT_EQ(VanduHw(handle)->phy_type, c.type) << c.device << " " << c.letters;
    EXPECT_EQ(HwqGetMacType(handle), 0x20001u);
    // Each pass closes its adapter before the next one calls UseCard for a different device.
    Release(handle);
  }
}

TEST_F(PcixLink, OnlyTheRlv5541OpticsIsResetAndChecksForABadLink) {
  // Searches the recorded writes for 0x8000, the reset bit, sent to the control register under key
  // (1, 0). The record belongs to the current card, so the lambda looks the card up at each call.
  auto optics_reset = [this] {
    for (const sim::Clause45Write& w : Card().Optics().Writes())
      if (w.key == sim::Clause45Phy::Key(1, 0) && w.value == 0x8000) return true;
    return false;
  };
  HWQ_ADAPTER_HANDLE other = Started({.device = 0x1A48});
  // The optics are already identified by now, so the missing optics reset is due to their type and
  // not to the order of initialisation.
  ASSERT_EQ(HwqResetAdapter(other), HWQ_SUCCESS);
  EXPECT_FALSE(optics_reset());
  Release(other);
  // The first initialisation identifies the optics; global resets from then on reset it.
  HWQ_ADAPTER_HANDLE handle = Started({.device = 0x1048});
  brask_hw* hw = VanduHw(handle);
  EXPECT_FALSE(optics_reset());
  ASSERT_EQ(HwqResetAdapter(handle), HWQ_SUCCESS);
  bool reset = false;
  for (const sim::Clause45Write& w : Card().Optics().Writes())
    reset = reset || (w.key == sim::Clause45Phy::Key(1, 0) && w.value == 0x8000);
  EXPECT_TRUE(reset) << "the global reset resets the optics";
  // The register counts errors; 251 measured from 0 is enough to report a bad link, while the
  // reading of 0 that follows is not.
  Card().Registers().Poke(0x2190, 251);
  EXPECT_TRUE(brask_check_for_bad_link(hw)) << "the first check counts from 0";
  Card().Registers().Poke(0x2190, 0);
  EXPECT_FALSE(brask_check_for_bad_link(hw));
  // Changes the type by hand on a running card. A count of 1000, well above the 251 reported
  // before, is then ignored, so the type is what switches the check on.
  hw->phy_type = 1;
  Card().Registers().Poke(0x2190, 1000);
  EXPECT_FALSE(brask_check_for_bad_link(hw));
}

TEST_F(PcixLink, ResetLinkWithoutSettingsReportsTheLinkAndChangesNothing) {
  for (const char* link : {"up", "down"}) {
    HWQ_ADAPTER_HANDLE handle = Started({.link = link});
    const uint32_t ctrl = Reg(kCtrl);
    HWQ_LINK_STATE state = {};
    state.Size = sizeof(state);
    const bool up = std::string(link) == "up";
    // Without a link the status is HWQ_NO_LINK, yet the state record is still filled in, with
    // 0xFFFF as the speed.
    EXPECT_EQ(HwqResetLink(handle, nullptr, &state), up ? HWQ_SUCCESS : HWQ_NO_LINK) << link;
    EXPECT_EQ(state.LinkEstablished, up ? 1 : 0);
    EXPECT_EQ(state.LinkSpeedDuplex, up ? 128u : 0xFFFFu);
    EXPECT_EQ(state.MediaType, 1u);
    // Bit 3 is masked out on both sides, so the reset may change it without failing the
    // comparison.
    EXPECT_EQ(Reg(kCtrl) & ~0x8u, ctrl & ~0x8u) << "flow control and loopback as they were";
    Release(handle);
  }
}

TEST_F(PcixLink, ResetLinkSwitchesMacLoopbackAndFlowControl) {
  HWQ_ADAPTER_HANDLE handle = Started();
  // Starting from the adapter's current settings keeps the fields this test does not set at their
  // values.
  HWQ_LINK_SETTINGS settings = handle->LinkSettings;
  HWQ_LINK_STATE state = {};
  state.Size = sizeof(state);
  // Loopback 1 with full flow control: loopback on, flow control not programmed.
  settings.LoopbackMode = 1;
  settings.AutoNegAdvertisedFlowControl = 3;
  ASSERT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kLoopbackControl) & 0x400, 0x400u);
  EXPECT_EQ(Reg(kCtrl) & 0x20, 0x20u);
  EXPECT_EQ(Reg(kCtrl) & 0x18000000u, 0u) << "no flow-control programming";
  EXPECT_EQ(state.LoopbackMode, 1u);
  HWQ_LINK_SETTINGS now = {};
  // The settings keep flow-control type 3 although loopback kept it out of the control register,
  // so they show what was asked for and not what is programmed.
  ASSERT_EQ(HwqGetLinkSettings(handle, &now), HWQ_SUCCESS);
  EXPECT_EQ(now.LoopbackMode, 1u);
  EXPECT_EQ(now.AutoNegAdvertisedFlowControl, 3u);
  EXPECT_EQ(now.AutoNegAdvertisedSpeedDuplex, 128u);
  // Loopback 0: off, then flow control (bits 27 and 28 for type 3), bit 10 of 0x4050 stays.
  settings.LoopbackMode = 0;
  // Set ahead of the reset, because the flow-control programming in ResetLink is what carries the
  // value into the pause-time register.
  ASSERT_EQ(HwqSetFlowControlTimerValue(handle, 0x1234), HWQ_SUCCESS);
  ASSERT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kCtrl) & 0x20, 0u);
  EXPECT_EQ(Reg(kLoopbackControl) & 0x400, 0x400u);
  EXPECT_EQ(Reg(kCtrl) & 0x18000000u, 0x18000000u);
  EXPECT_EQ(Reg(kPauseTime), 0x1234u);
  uint32_t timer = 0;
  ASSERT_EQ(HwqGetFlowControlTimerValue(handle, &timer), HWQ_SUCCESS);
  EXPECT_EQ(timer, 0x1234u);
  // Loopback 2: refused by the shared code.
  settings.LoopbackMode = 2;
  // An unsupported mode comes back as an invalid adapter handle although the handle is good; the
  // printed text names the real cause.
  EXPECT_EQ(HwqResetLink(handle, &settings, &state), HWQ_INVALID_ADAPTER_HANDLE);
  EXPECT_TRUE(hwqtest::Printed("Invalid loopback mode 0x2 specified."));
  Card().SetLinkPartner(false);
  // The settings still ask for mode 2, but without a link partner the result is HWQ_NO_LINK, which
  // takes precedence over the refusal.
  EXPECT_EQ(HwqResetLink(handle, &settings, &state), HWQ_NO_LINK);
}

TEST_F(PcixLink, FlowControlTypesSetTheirControlBitsAndThresholds) {
  struct Case {
    uint32_t type, ctrl_bits;
    bool pause;
  };
  HWQ_ADAPTER_HANDLE handle = Started();
  brask_hw* hw = VanduHw(handle);
  // Three different values, so a mix-up between the pause time and the two thresholds would show.
  hw->fc_pause_time = 0x200;
  hw->fc_low_water = 0x100;
  hw->fc_high_water = 0x300;
  // Type 1 sets bit 27, type 2 bit 28 and type 3 both. The pause time and thresholds go with bit
  // 28, so types 0 and 1 expect zeros.
  for (const Case c : {Case{0, 0x80, false}, Case{1, 0x08000000, false}, Case{2, 0x10000000, true},
                       Case{3, 0x18000000, true}}) {
    // Cleared on each pass, so a value left by an earlier type cannot pass for one written now.
    Card().Registers().Poke(kPauseTime, 0);
    HWQ_LINK_SETTINGS settings = handle->LinkSettings;
    settings.LoopbackMode = 0xFF;  // no loopback change: flow control is programmed
    settings.AutoNegAdvertisedFlowControl = c.type;
    HWQ_LINK_STATE state = {};
    ASSERT_EQ(HwqResetLink(handle, &settings, &state), HWQ_SUCCESS) << c.type;
    // Bit 7 is set for type 0 and, like the other types' bits, only 27 and 28 are cleared first.
    EXPECT_EQ(Reg(kCtrl) & 0x18000000u, c.ctrl_bits & 0x18000000u) << c.type;
    if (c.type == 0) EXPECT_EQ(Reg(kCtrl) & 0x80u, 0x80u);
    EXPECT_EQ(Reg(kPauseTime), c.pause ? 0x200u : 0u) << c.type;
    EXPECT_EQ(Reg(kFcrtl), c.pause ? 0x100u : 0u) << c.type;
    EXPECT_EQ(Reg(kFcrth), c.pause ? 0x300u : 0u) << c.type;
  }
}

TEST_F(PcixLink, AnUpLinkWithoutAlignedLanesIsRetrained) {
  HWQ_ADAPTER_HANDLE handle = Started();
  // The start may have reset the link already, so the retraining is counted from here.
  const unsigned resets = Card().LinkResets();
  Card().MisalignLanes();
  HWQ_LINK_STATE state = {};
  // The query is not passive: finding the link up with misaligned lanes, it resets the link once
  // and still reports it as established.
  ASSERT_EQ(HwqGetLinkState(handle, &state), HWQ_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 1);
  EXPECT_EQ(Card().LinkResets(), resets + 1);
  EXPECT_EQ(VanduHw(handle)->adapter_stopped, 0) << "restored after the call";
  Card().SetLinkPartner(false);
  ASSERT_EQ(HwqGetLinkState(handle, &state), HWQ_SUCCESS);
  EXPECT_EQ(state.LinkEstablished, 0);
  EXPECT_EQ(VanduHw(handle)->link_up, 0);
  EXPECT_TRUE(HwqIsLinkStatusChanged(handle));
}

TEST_F(PcixLink, MulticastListsFillTheFreeReceiveAddressesThenTheHashTable) {
  HWQ_ADAPTER_HANDLE handle = Started();
  brask_hw* hw = VanduHw(handle);
  const uint8_t list[5][6] = {{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01},
                              {0x01, 0x00, 0x5E, 0x00, 0x00, 0x02},
                              {0x01, 0x00, 0x5E, 0x00, 0x00, 0xFB},
                              {0x01, 0x00, 0x5E, 0x00, 0x10, 0x00},
                              {0x01, 0x00, 0x5E, 0x00, 0x20, 0x00}};
  // The addresses are passed as one packed block of six bytes each, with a count of 5 and no
  // padding between them.
  brask_mc_addr_list_update(hw, &list[0][0], 5, 0);
  // Entry n sits at 0x0180 + 8 * n, and entry 0 holds the card's own address. The bytes 01 00 5E
  // 00 are stored lowest first; 00 01 follows as 0x0100 with bit 31 set.
  EXPECT_EQ(Reg(0x0188), 0x005E0001u);
  EXPECT_EQ(Reg(0x018C), 0x80000100u);
  EXPECT_EQ(Reg(0x0190), 0x005E0001u);
  EXPECT_EQ(Reg(0x0194), 0x80000200u);
  // 01:00:5E:00:00:FB hashes to 0xFB0 with filter type 0: bit 16 of dword 125.
  EXPECT_EQ(brask_hash_mc_addr(hw, list[2]), 0xFB0u);
  // The upper bits of the hash pick the dword and the lower five the bit: 0xFB0 >> 5 is 125 and
  // 0xFB0 & 0x1F is 16. The dword lies at 0x0200 + 500, which is 0x03F4.
  EXPECT_EQ(Reg(kMta + 4 * 125) & (1u << 16), 1u << 16);
  // Counts the whole list, whether an address went into a receive-address entry or into the hash
  // table.
  EXPECT_EQ(hw->num_mc_addrs, 5u);
  hw->mc_filter_type = 3;
  // Type 3 takes the last byte as the upper part of the hash, 0xFB << 8, and the cut to 12 bits
  // leaves 0xB00.
  EXPECT_EQ(brask_hash_mc_addr(hw, list[2]), 0xFB00u & 0xFFF);
  // A filter type outside the defined ones gives hash 0 and not an error.
  hw->mc_filter_type = 7;
  EXPECT_EQ(brask_hash_mc_addr(hw, list[2]), 0u);
}

TEST(BraskAddresses, MulticastAndZeroAddressesAreInvalid) {
  // The lowest bit of the first byte marks a group address. The good address starts with 0x02,
  // where that bit is clear, and is accepted.
  const uint8_t multicast[6] = {0x01, 0, 0, 0, 0, 0};
  const uint8_t zero[6] = {};
  const uint8_t good[6] = {0x02, 0, 0, 0, 0, 0x01};
  EXPECT_FALSE(mac_addr_valid(multicast));
  EXPECT_FALSE(mac_addr_valid(zero));
  EXPECT_TRUE(mac_addr_valid(good));
}

TEST_F(PcixLink, SmallSlotsAnswerAsTheFamilyDefinesThem) {
  HWQ_ADAPTER_HANDLE handle = Started();
  // LED: bit 18 of device control, 0 = on.
  ASSERT_EQ(HwqSetLedState(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kCtrl) & (1u << 18), 1u << 18);
  ASSERT_EQ(HwqSetLedState(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kCtrl) & (1u << 18), 0u);
  // Interrupts: 2 writes nothing.
  Card().Registers().EnableLog(true);
  EXPECT_EQ(HwqSetInterrupts(handle, 2), HWQ_SUCCESS);
  EXPECT_TRUE(Writes().empty());
  // PHY selection: 1, 3 and 4; 2 is refused and keeps the device.
  EXPECT_EQ(handle->Operations.SetPhySelection(handle, 3), HWQ_SUCCESS);
  // The refused selection must not disturb the earlier one, which is why the address read next is
  // still 3.
  EXPECT_EQ(handle->Operations.SetPhySelection(handle, 2), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(handle->Operations.GetPhyAddress(handle), 3u);
  // PHY registers over MDIO on the selected device.
  ASSERT_EQ(handle->Operations.SetPhySelection(handle, 1), HWQ_SUCCESS);
  uint16_t letter = 0;
  ASSERT_EQ(HwqReadPhyRegister16(handle, 0x803A, &letter), HWQ_SUCCESS);
  EXPECT_EQ(letter, 'O');
  // Register numbers have 16 bits, so 0x10000 is the first one refused.
  EXPECT_EQ(HwqReadPhyRegister16(handle, 0x10000, &letter), HWQ_INVALID_PARAMETER);
  uint32_t capabilities = 0;
  ASSERT_EQ(HwqGetLinkCapabilities(handle, &capabilities), HWQ_SUCCESS);
  EXPECT_EQ(capabilities, 128u);
  EXPECT_EQ(HwqGetMediaType(handle), 1u);
  EXPECT_EQ(handle->Operations.GetModuleIndex(handle), 2u);
  ASSERT_EQ(HwqSetStoreBadPacket(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kRctl) & 0x4, 0x4u);
  ASSERT_EQ(HwqSetStoreBadPacket(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Reg(kRctl) & 0x4, 0u);
}

}  // namespace
