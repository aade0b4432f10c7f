// The T106EM backplane on the NIC model: KR and KX4 set-up and the internal link speed, each a
// sideband read-modify-write at the port's own addresses, and the transceiver loopback that the
// library applies and reverts through the fabric.
#include <gtest/gtest.h>

#include "t106em_card_rig.h"

namespace emlinkcard {

using namespace tengecard;

constexpr uint32_t Bit(unsigned n) { return 1u << n; }

// Mode 3 asks for the transceiver loopback and mode 1 for the MAC loopback; speed fields are the
// same for both, so two resets differ only in the mode.
HWQ_LINK_SETTINGS Loopback(uint32_t mode) {
  HWQ_LINK_SETTINGS s = {};
  s.Size = sizeof(s);
  s.ForcedSpeedDuplex = 0x80;
  s.AutoNegAdvertisedSpeedDuplex = 0xFFFF;
  s.LoopbackMode = mode;
  return s;
}

// The loopback mode the library finds in force.
uint32_t LoopbackInForce(HWQ_ADAPTER_HANDLE handle) {
  HWQ_LINK_STATE state = {};
  state.Size = sizeof(state);
  // EXPECT, not ASSERT, because gtest's ASSERT macros need a function returning void. The state
  // starts zeroed, so a call that fails without filling it yields 0, which matches neither mode
  // tested.
  EXPECT_EQ(HwqGetLinkState(handle, &state), HWQ_SUCCESS);
  return state.LoopbackMode;
}

TEST_F(T106emCard, KrSpeedsAtEachPortsAddress) {
  // Advertised 0x80 asks for bit 18 and 0x20 for bit 16, so 0xA0 gives both; bits 29 and 31 come
  // with each. The second port's register lies 0x4000 above the first's.
  const struct {
    unsigned port;
    uint32_t address, advertised, set;
  } cases[] = {
      {0, 0x420C, 0x80, Bit(29) | Bit(18) | Bit(31)},
      {0, 0x420C, 0x20, Bit(29) | Bit(16) | Bit(31)},
      {1, 0x820C, 0xA0, Bit(29) | Bit(18) | Bit(16) | Bit(31)},
  };
  for (const auto& c : cases) {
    HWQ_ADAPTER_HANDLE handle = OpenCard(kEmKr, c.port);
    tarvo_hw* hw = Hw(handle);
    ASSERT_EQ(hw->phy.ops.identify(hw), 0);
    // Bits 16 and 18 cleared first; another bit kept.
    Sideband(c.port).SetTarget(kLinkBlock, c.address, Bit(16) | Bit(18) | Bit(3));
    hw->phy.autoneg_advertised = c.advertised;
    ASSERT_EQ(tarvo_setup_kr_T106em(hw), 0);
    EXPECT_EQ(Target(kLinkBlock, c.address, c.port), c.set | Bit(3)) << std::hex << c.advertised;
  }
}

TEST_F(T106emCard, Kx4ProgramsItsBlockByTheAdvertisedSpeeds) {
  HWQ_ADAPTER_HANDLE handle = OpenCard(kEmKx4);
  tarvo_hw* hw = Hw(handle);
  ASSERT_EQ(hw->phy.ops.identify(hw), 0);
  uint32_t speed = 0;
  bool autoneg = false;
  ASSERT_EQ(hw->mac.ops.get_link_capabilities(hw, &speed, &autoneg), 0);
  // 0x4A0 is 0x400, 0x80 and 0x20 together.
  EXPECT_EQ(speed, 0x4A0u);

  // 0x400 alone: bit 29 cleared, bit 30 set, bits 8-10 set.
  Sideband().SetTarget(kKx4Block, 0x4C, Bit(29) | Bit(17));
  hw->phy.autoneg_advertised = 0x400;
  ASSERT_EQ(tarvo_setup_kx4_T106em(hw), 0);
  // Bit 17 was set beforehand and survives here, since 0x400 alone clears only bit 29.
  EXPECT_EQ(Target(kKx4Block, 0x4C), Bit(30) | Bit(17) | Bit(8) | Bit(9) | Bit(10));
  // 0x480: bits 30 and 16-17 cleared, then 29, 17 and 31.
  hw->phy.autoneg_advertised = 0x480;
  // The register is not seeded again, so this call starts from bits 30, 17 and 8-10 left by the
  // first, and the missing bit 30 proves the clearing.
  ASSERT_EQ(tarvo_setup_kx4_T106em(hw), 0);
  EXPECT_EQ(Target(kKx4Block, 0x4C), Bit(29) | Bit(17) | Bit(31) | Bit(8) | Bit(9) | Bit(10));
}

TEST_F(T106emCard, InternalLinkSpeedAndARefusedSpeed) {
  HWQ_ADAPTER_HANDLE handle = OpenCard(kEmKr, 1);
  tarvo_hw* hw = Hw(handle);
  // Each seed mixes bits that must go with, in the first two registers, one that must stay: bit 1
  // in 0x820C and bit 0 in 0x8634.
  Sideband(1).SetTarget(kLinkBlock, 0x820C, Bit(29) | Bit(9) | Bit(1));
  Sideband(1).SetTarget(kLinkBlock, 0x8634, Bit(6) | Bit(15) | Bit(16) | Bit(0));
  Sideband(1).SetTarget(kLinkBlock, 0x8638, Bit(6) | Bit(15) | Bit(16));
  // Emptied here so that the log holds only what the two calls below write.
  Sideband(1).ClearWrites();

  // 0x400: refused after the read, nothing written.
  const uint32_t odd = 0x400;
  EXPECT_EQ(tarvo_setup_internal_link_speed_T106em(hw, &odd), -8);
  EXPECT_TRUE(Sideband(1).Writes().empty());
  EXPECT_EQ(Target(kLinkBlock, 0x820C, 1), Bit(29) | Bit(9) | Bit(1));

  const uint32_t ten = 0x80;
  ASSERT_EQ(tarvo_setup_internal_link_speed_T106em(hw, &ten), 0);
  // Bits 29 and 9 are gone, 10 and 31 are set, and the seeded bit 1 is kept.
  EXPECT_EQ(Target(kLinkBlock, 0x820C, 1), Bit(10) | Bit(31) | Bit(1));
  EXPECT_EQ(Target(kLinkBlock, 0x8B00, 1), Bit(4));
  EXPECT_EQ(Target(kLinkBlock, 0x8634, 1), Bit(0));
  EXPECT_EQ(Target(kLinkBlock, 0x8638, 1), 0u);
  EXPECT_EQ(Target(kLinkBlock, 0x9520, 1), Bit(1) | Bit(2) | Bit(3) | Bit(31));
  // The first port's block untouched.
  EXPECT_EQ(Target(kLinkBlock, 0x420C, 0), 0u);
  // In order: 0x820C, 0x8B00, 0x8634, 0x8638, 0x9520, 0x820C.
  std::vector<uint32_t> order;
  for (const sim::TengeSidebandWrite& w : Sideband(1).Writes()) order.push_back(w.address);
  // Comparing the whole list also catches an extra or missing write; 0x820C is written both first
  // and last.
  EXPECT_EQ(order, (std::vector<uint32_t>{0x820C, 0x8B00, 0x8634, 0x8638, 0x9520, 0x820C}));
}

TEST_F(T106emCard, KrTransceiverLoopbackGoesThroughTheFabric) {
  HWQ_ADAPTER_HANDLE handle = OpenCard(kEmKr);
  Sideband().SetTarget(kLinkBlock, 0x420C, Bit(29) | Bit(8));
  HWQ_LINK_SETTINGS settings = Loopback(3);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  // Both seeded bits, 29 and 8, are dropped while the loopback is in force.
  EXPECT_EQ(Target(kLinkBlock, 0x420C), Bit(10) | Bit(31));
  EXPECT_EQ(Target(kLinkBlock, 0x4B00), Bit(2));
  EXPECT_EQ(Target(kLinkBlock, 0x4E08), Bit(17));
  EXPECT_EQ(Target(kLinkBlock, 0x4100), Bit(9) | Bit(10));
  EXPECT_EQ(Target(kLinkBlock, 0x4010), Bit(11));
  EXPECT_EQ(Target(kLinkBlock, 0x4C18), Bit(6));
  EXPECT_EQ(LoopbackInForce(handle), 3u);

  // MAC loopback in its place: the transceiver's sequence is reverted first.
  settings = Loopback(1);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  // Reverting is not a restore of the saved value: bit 29 returns and bit 10 goes, but bit 31
  // stays and the seeded bit 8 does not come back.
  EXPECT_EQ(Target(kLinkBlock, 0x420C), Bit(29) | Bit(31));
  EXPECT_EQ(Target(kLinkBlock, 0x4B00), 0u);
  EXPECT_EQ(Target(kLinkBlock, 0x4E08), 0u);
  EXPECT_EQ(Target(kLinkBlock, 0x4100), 0u);
  EXPECT_EQ(Target(kLinkBlock, 0x4010), 0u);
  EXPECT_EQ(Target(kLinkBlock, 0x4C18), 0u);
  EXPECT_EQ(LoopbackInForce(handle), 1u);
}

TEST_F(T106emCard, Kx4TransceiverLoopbackOnTheSecondPort) {
  HWQ_ADAPTER_HANDLE handle = OpenCard(kEmKx4, 1);
  Sideband(1).SetTarget(kKx4Block, 0x4C, Bit(29) | Bit(10) | Bit(0));
  HWQ_LINK_SETTINGS settings = Loopback(3);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  // From the seed, bits 29 and 10 are cleared, 8, 9 and 11 set, and bit 0 kept.
  EXPECT_EQ(Target(kKx4Block, 0x4C, 1), Bit(8) | Bit(9) | Bit(11) | Bit(0));
  EXPECT_EQ(Target(kLaneBlock, 0x8000, 1), Bit(5));
  // The lane register moves with the port, 0x8000 here, so 0x4000 must stay zero, while the KX4
  // register is at 0x4C for either port.
  EXPECT_EQ(Target(kLaneBlock, 0x4000, 1), 0u);
  EXPECT_EQ(LoopbackInForce(handle), 3u);

  settings = Loopback(1);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  // Bit 29 returns and 8, 9 and 11 go; the seeded bit 10 stays clear.
  EXPECT_EQ(Target(kKx4Block, 0x4C, 1), Bit(29) | Bit(0));
  EXPECT_EQ(Target(kLaneBlock, 0x8000, 1), 0u);
}

}  // namespace emlinkcard
