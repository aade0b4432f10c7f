// The firmware's switch as a Q102 uses it: the switch elements found at initialisation, the
// loopback modes (MAC, firmware, VSI) with frames going round in each, the PHY loopback bits,
// promiscuous flags, VLAN filtering and the RSS set-up.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "traffic_rig.h"

namespace {

using namespace fortygetraffic;

// Drives the driver's switch, loopback, filter and RSS calls, then looks at both ends: the
// driver's context and the registers and switch state of the emulated function. The fixture reads
// the switch configuration after the rig's open, because the later calls need the element ids it
// stores in the context. Loopback tests also build the rings with Rings and use GoesRound to see
// whether a frame really returns, on top of the bits that should make it do so. Where a call must
// do nothing, the recorded firmware commands are cleared first and counted afterwards.
constexpr uint32_t kSavedMacControl = 0x8C260, kPortConfig = 0xB8000, kPortSwitch0 = 0x8E040;
constexpr uint32_t kRssLookupBase = 0x240000, kRssKeyBase = 0x244800;
constexpr uint16_t kOpLinkInfo = 0x0607, kOpReadRegister = 0xFF03;

// The receive-side scaling documentation's 40-byte verification key.
constexpr uint8_t kPublishedKey[40] = {0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67,
                                       0x25, 0x3d, 0x43, 0xa3, 0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb,
                                       0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3, 0x80, 0x30,
                                       0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa};

class TrafficSwitchTest : public TrafficTest {
 protected:
  void SetUp() override {
    TrafficTest::SetUp();
    ASSERT_EQ(_HwqDumraGetSwitchConfiguration(handle_), HWQ_SUCCESS);
  }
  void Rings() {
    uint32_t largest = 0;
    // Same order as in the frame tests: frame size, both allocations, then the set-up that hands
    // the rings to the device.
    ASSERT_EQ(HwqGetMaximumFrameSize(handle_, &largest), HWQ_SUCCESS);
    ASSERT_EQ(HwqAllocateTransmitResources(handle_, 0, nullptr), HWQ_SUCCESS);
    ASSERT_EQ(HwqAllocateReceiveResources(handle_, 0, nullptr), HWQ_SUCCESS);
    ASSERT_EQ(_HwqDumraSetupTransmitReceive(handle_), HWQ_SUCCESS);
  }
  // Sends a frame and tells whether it came back on receive queue 0.
  bool GoesRound(uint8_t seed) {
    std::vector<uint8_t> frame(90);
    // Neighbouring bytes differ by one, so the two EtherType bytes cannot form 0x88CC and the
    // receive path does not skip the frame as LLDP.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(seed * 3 + i);
    if (HwqTransmitDataOnQueue(handle_, 0, frame.data(), 90, nullptr) != HWQ_SUCCESS) return false;
    std::vector<uint8_t> back(128);
    uint32_t length = 128, status = 0;
    // An empty ring and a failed receive both count as not having come back.
    if (HwqReceiveDataOnQueue(handle_, 0, back.data(), &length, &status) != HWQ_SUCCESS)
      return false;
    back.resize(length);
    return back == frame;
  }
  uint32_t Mode() {
    // 99 is no loopback mode, so a call that succeeds without writing the result is noticed.
    uint32_t mode = 99;
    EXPECT_EQ(_HwqDumraGetLoopbackMode(handle_, &mode), HWQ_SUCCESS);
    return mode;
  }
  // Commands that change something (not the link-status and register reads).
  size_t ChangingCommands() {
    size_t n = 0;
    for (const auto& c : Function().Commands())
      n += c.opcode != kOpLinkInfo && c.opcode != kOpReadRegister ? 1 : 0;
    return n;
  }
  uint16_t SwitchFlags() {
    const auto info = Function().Switch().vsi_info;
    // The flags are a 16-bit field at offset 2 of the VSI data, low byte first.
    return static_cast<uint16_t>(info[2] | info[3] << 8);
  }
};

TEST_F(TrafficSwitchTest, SwitchElementsFoundAtInitialisation) {
  const HWQ_DUMRA_CONTEXT* context = DumraContext(handle_);
  EXPECT_EQ(context->MainVsiSeid, Function().VsiSeid());
  EXPECT_EQ(context->PfSeid, Function().PfSeid());
  EXPECT_EQ(context->MacSeid, Function().MacSeid());
  EXPECT_EQ(context->VsiContext.seid, Function().VsiSeid());
  EXPECT_EQ(context->VsiContext.uplink_seid, Function().MacSeid());
  EXPECT_FALSE(context->VebPresent);
  ASSERT_NE(context->SwitchConfig, nullptr);
  EXPECT_EQ(static_cast<const uint8_t*>(context->SwitchConfig)[0], 3) << "three elements kept";
}

// The port's MAC loopback bit sits in the bank the open chose from the advertised speeds: bit 0 of
// 0x1E3050 with 40 Gb/s advertised (the card's default), else bit 15 of 0x1E2000; the saved MAC
// control takes 0x500 or 0x400 accordingly.
TEST_F(TrafficSwitchTest, MacLoopbackSavesAndRestoresTheMacControl) {
  Rings();
  EXPECT_TRUE(DumraContext(handle_)->MacLoopbackBankB) << "the card advertises 40 Gb/s";
  struct LoopbackBank {
    bool bank_b;
    uint32_t reg, bit, size_bits;
  };
  for (const LoopbackBank& bank : {LoopbackBank{true, 0x1E3050, 1u << 0, 0x500},
                                   LoopbackBank{false, 0x1E2000, 1u << 15, 0x400}}) {
    SCOPED_TRACE(bank.bank_b ? "second bank" : "first bank");
    // Overrides the choice made at open, so that both banks are run on the same card.
    DumraContext(handle_)->MacLoopbackBankB = bank.bank_b;
    const uint32_t other = bank.bank_b ? kMacControl : 0x1E3050;
    const uint32_t other_bit = bank.bank_b ? 1u << 15 : 1u << 0;
    // Bits 29, 23 and 9:8 are there to be changed and 0x5 to be kept. Entering turns bit 29 into
    // bit 30, replaces bits 10:8 with 0x500 or 0x400 and clears bit 23.
    Function().Registers().Poke(kSavedMacControl, (1u << 29) | 0x300 | 0x800000 | 0x5);
    // Without loopback the frame goes out on the wire, which shows that a later return is due to
    // the mode.
    EXPECT_FALSE(GoesRound(1));
    ASSERT_TRUE(_HwqDumraSetLoopbackMode(handle_, 1));
    EXPECT_EQ(Mode(), 1u);
    EXPECT_EQ(Peek(bank.reg) & bank.bit, bank.bit);
    EXPECT_EQ(Peek(other) & other_bit, 0u) << "the other bank stays";
    EXPECT_EQ(Peek(kSavedMacControl), (1u << 30) | bank.size_bits | 0x5u);
    EXPECT_EQ(Peek(kPortSwitch0), 7u);
    EXPECT_EQ(Peek(0x41800) & 0x3FF03FFu, 0x3FF03FFu);
    // MAC mode also puts a VEB above the VSI and sets the VSI's two switch flags; leaving the mode
    // removes the VEB and clears 0x2000.
    ASSERT_EQ(Function().Switch().vebs.size(), 1u);
    EXPECT_EQ(Function().Switch().vebs[0].downlink, Function().VsiSeid());
    EXPECT_EQ(SwitchFlags() & 0x6000, 0x6000);
    EXPECT_TRUE(GoesRound(2));

    // Other bits change meanwhile; leaving puts back bit 29 and bits 10:8 as they were.
    Function().Registers().Poke(kSavedMacControl, Peek(kSavedMacControl) | 0x1000);
    // Leaving changes only the saved bits in the present value, so the 0x1000 added meanwhile
    // survives. Bit 23 is not among the saved ones and stays 0.
    ASSERT_TRUE(_HwqDumraSetLoopbackMode(handle_, 0));
    EXPECT_EQ(Mode(), 0u);
    EXPECT_EQ(Peek(kSavedMacControl), (1u << 29) | 0x300u | 0x1000u | 0x5u);
    EXPECT_EQ(Peek(bank.reg) & bank.bit, 0u);
    EXPECT_EQ(Peek(kPortSwitch0), 1u);
    EXPECT_TRUE(Function().Switch().vebs.empty());
    EXPECT_EQ(DumraContext(handle_)->VebSeid, 0u);
    EXPECT_EQ(SwitchFlags() & 0x2000, 0);
    EXPECT_FALSE(GoesRound(3));
  }
}

TEST_F(TrafficSwitchTest, FirmwareAndVsiLoopback) {
  Rings();
  // The driver's modes 2 and 4 reach the firmware as loopback values 1 and 2.
  for (const auto& [mode, value] : {std::pair{2u, 1u}, std::pair{4u, 2u}}) {
    SCOPED_TRACE(mode);
    ASSERT_TRUE(_HwqDumraSetLoopbackMode(handle_, mode));
    EXPECT_EQ(Function().Switch().firmware_loopback, value);
    EXPECT_EQ(Mode(), mode);
    EXPECT_TRUE(GoesRound(4));
    ASSERT_TRUE(_HwqDumraSetLoopbackMode(handle_, 0));
    EXPECT_EQ(Function().Switch().firmware_loopback, 0u);
  }

  ASSERT_TRUE(_HwqDumraSetLoopbackMode(handle_, 5));
  // This flag makes the transmit path put a context descriptor before each data descriptor, so it
  // has to change together with the VSI's own loopback bit.
  EXPECT_TRUE(DumraContext(handle_)->VsiLoopbackActive);
  EXPECT_EQ(Mode(), 5u);
  const auto info = Function().Switch().vsi_info;
  EXPECT_EQ(info[0], 2);
  EXPECT_EQ(info[6] & 1, 1);
  EXPECT_TRUE(GoesRound(5)) << "each frame after a VSI-loopback context descriptor";
  // Checked before loopback is left, as the last frame of this test does go to the wire.
  EXPECT_TRUE(Function().WireFrames().empty());
  ASSERT_TRUE(_HwqDumraSetLoopbackMode(handle_, 0));
  EXPECT_FALSE(DumraContext(handle_)->VsiLoopbackActive);
  EXPECT_EQ(Function().Switch().vsi_info[6] & 1, 0);
  EXPECT_FALSE(GoesRound(6));
}

TEST_F(TrafficSwitchTest, TheModeInForceAndModeThreeWriteNothing) {
  // Drops the commands of the set-up, so that the count below covers only the three calls that
  // follow.
  Function().ClearCommands();
  const uint32_t control = Peek(kMacControl);
  // Mode 0 is already in force, so the call succeeds without doing anything, while 3 and 6 are
  // refused.
  EXPECT_TRUE(_HwqDumraSetLoopbackMode(handle_, 0));
  EXPECT_FALSE(_HwqDumraSetLoopbackMode(handle_, 3));
  EXPECT_FALSE(_HwqDumraSetLoopbackMode(handle_, 6));
  EXPECT_EQ(ChangingCommands(), 0u);
  EXPECT_EQ(Peek(kMacControl), control);

  // A refused VEB is tried once more with filtering; refused both times, the switch flags still
  // allow loopback.
  Function().RefuseSwitchCommands(true, 0);
  // The mode is still entered without a VEB, and its id in the context stays 0 so that leaving has
  // none to remove.
  ASSERT_TRUE(_HwqDumraSetLoopbackMode(handle_, 1));
  EXPECT_EQ(DumraContext(handle_)->VebSeid, 0u);
  size_t veb_tries = 0;
  // The commands were cleared at the start of the test, so the two attempts counted both belong to
  // this one mode change.
  for (const auto& c : Function().Commands()) veb_tries += c.opcode == 0x0230 ? 1 : 0;
  EXPECT_EQ(veb_tries, 2u);
  Function().RefuseSwitchCommands(false, 0);
  ASSERT_TRUE(_HwqDumraSetLoopbackMode(handle_, 0));
}

TEST_F(TrafficSwitchTest, PhyLoopbackBits) {
  Function().Registers().Poke(0x1E24E0, 0x10);
  ASSERT_EQ(HwqSetPhyLoopback(handle_, 1), HWQ_SUCCESS);
  // Only bit 1 is added, and the 0x10 already in the register is kept both ways.
  EXPECT_EQ(Peek(0x1E24E0), 0x12u);
  EXPECT_EQ(Peek(0x1E3550) & 1, 1u);
  ASSERT_EQ(HwqSetPhyLoopback(handle_, 0), HWQ_SUCCESS);
  EXPECT_EQ(Peek(0x1E24E0), 0x10u);
  EXPECT_EQ(Peek(0x1E3550) & 1, 0u);
}

TEST_F(TrafficSwitchTest, PromiscuousFlagsAndVlanFiltering) {
  ASSERT_EQ(HwqSetPromiscuousMode(handle_, 5), HWQ_SUCCESS);
  EXPECT_EQ(Function().Switch().promiscuous, 5u);
  // The new flags replace the old ones: after 5, setting 2 leaves only 2.
  ASSERT_EQ(HwqSetPromiscuousMode(handle_, 2), HWQ_SUCCESS);
  EXPECT_EQ(Function().Switch().promiscuous, 2u);
  Function().RefuseSwitchCommands(false, 0x0004);
  // The refused bit 4 is the broadcast flag. The call fails there, before the other flags are
  // changed from 2 to 1.
  EXPECT_EQ(HwqSetPromiscuousMode(handle_, 1), HWQ_AQ_COMMAND_FAILED);
  EXPECT_EQ(Function().Switch().promiscuous, 2u) << "a failed broadcast leaves the others";
  Function().RefuseSwitchCommands(false, 0);

  Function().ClearCommands();
  ASSERT_EQ(HwqSetupVlanFiltering(handle_, 0), HWQ_SUCCESS);
  EXPECT_TRUE(Function().Commands().empty()) << "filtering off: nothing to remove";
  ASSERT_EQ(HwqSetupVlanFiltering(handle_, 1), HWQ_SUCCESS);
  const auto vlans = Function().Switch().vlans;
  // Ids 1 to 127 are added; id 0 is left out.
  ASSERT_EQ(vlans.size(), 127u);
  EXPECT_EQ(*vlans.begin(), 1);
  EXPECT_EQ(*vlans.rbegin(), 127);
  EXPECT_TRUE(HwqIsVlanEnabled(handle_, 127));
  EXPECT_FALSE(HwqIsVlanEnabled(handle_, 128));
  // Remembers the number of VSI updates, so that the removal can be seen to take out the VLAN
  // entries alone.
  const unsigned updates = Function().Switch().vsi_updates;
  ASSERT_EQ(HwqSetupVlanFiltering(handle_, 0), HWQ_SUCCESS);
  EXPECT_TRUE(Function().Switch().vlans.empty());
  EXPECT_EQ(Function().Switch().vsi_updates, updates) << "the VSI is not touched";
  EXPECT_FALSE(HwqIsVlanEnabled(handle_, 1));

  // With VSI loopback active, switching the filter on also updates the VSI, which the bytes below
  // show.
  DumraContext(handle_)->VsiLoopbackActive = true;
  ASSERT_EQ(HwqSetupVlanFiltering(handle_, 1), HWQ_SUCCESS);
  EXPECT_EQ(Function().Switch().vsi_info[0], 4);
  EXPECT_EQ(Function().Switch().vsi_info[12], 3);
  DumraContext(handle_)->VsiLoopbackActive = false;
  ASSERT_EQ(HwqSetupVlanFiltering(handle_, 0), HWQ_SUCCESS);
}

TEST_F(TrafficSwitchTest, RssTableKeyAndQueueMap) {
  uint32_t queues = 0, size = 0;
  ASSERT_EQ(HwqGetRssHwSpecs(handle_, &queues, &size), HWQ_SUCCESS);
  EXPECT_EQ(queues, 8u);
  EXPECT_EQ(size, 512u);
  // Four table entries share a 32-bit word, the lowest in the low byte, and the words are 0x80
  // apart, so this is the second word.
  EXPECT_EQ(Peek(kRssLookupBase + 0x80), 0x07060504u) << "entries 4 to 7";
  EXPECT_EQ(HwqGetRssRedirectionEntry(handle_, 5), 5u);
  // The 512 entries run through the 8 queues in turn, so entry 9 holds 9 % 8 = 1.
  EXPECT_EQ(HwqGetRssRedirectionEntry(handle_, 9), 1u);
  for (uint32_t i = 0; i < 10; ++i) {
    uint32_t word = 0;
    // The 40 key bytes go into ten registers 128 bytes apart, four bytes to each in memory order.
    std::memcpy(&word, kPublishedKey + 4 * i, 4);
    EXPECT_EQ(Peek(kRssKeyBase + 128 * i), word) << i;
  }
  const auto info = Function().Switch().vsi_info;
  EXPECT_EQ(info[0], 0x40);
  EXPECT_EQ(info[62] | info[63] << 8, 0x600);
  EXPECT_EQ(Peek(0x245900), 0x80000000u);
  EXPECT_EQ(Peek(0x245980), 0x7A1Eu);

  hw_->dev_caps.rss = false;
  // Cleared by hand first, so that a write by the refused call would show.
  Function().Registers().Poke(0x245900, 0);
  EXPECT_EQ(HwqGetRssHwSpecs(handle_, &queues, &size), HWQ_NOT_IMPLEMENTED);
  EXPECT_EQ(Peek(0x245900), 0u);
}

// The VLAN elements: 16-bit id, the flag byte at offset 2 (9 in additions, 1 in removals), five
// zero bytes.
TEST_F(TrafficSwitchTest, VlanElementsCarryTheirFlagByteAtOffsetTwo) {
  // Adding has to come first: with filtering off there is nothing to remove and no command is
  // sent.
  for (uint8_t enable : {1, 0}) {
    Function().ClearCommands();
    ASSERT_EQ(HwqSetupVlanFiltering(handle_, enable), HWQ_SUCCESS);
    const uint16_t opcode = enable != 0 ? 0x0252 : 0x0253;
    const uint8_t flag = enable != 0 ? 9 : 1;
    unsigned elements = 0;
    for (const auto& c : Function().Commands()) {
      if (c.opcode != opcode) continue;
      // Elements are 8 bytes long. The counter runs on across commands, so the ids must continue
      // from 1 to 127 however many commands carry them.
      for (size_t at = 0; at + 8 <= c.data.size(); at += 8, ++elements) {
        EXPECT_EQ(c.data[at] | c.data[at + 1] << 8, static_cast<int>(elements + 1));
        EXPECT_EQ(c.data[at + 2], flag) << elements;
        for (size_t z = 3; z < 8; ++z) EXPECT_EQ(c.data[at + z], 0) << elements;
      }
    }
    EXPECT_EQ(elements, 127u) << int{enable};
  }
}

}  // namespace
