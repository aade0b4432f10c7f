// The T106EM copper device (0x15AD) on the NIC model: the outside PHY identified, its alarm chain
// (over-temperature powering it down, a link change bringing the internal link to the negotiated
// rate, also as the library's link-status check), the low-power speed, and its LEDs with the
// blinking that keeps their provisioning.
#include <gtest/gtest.h>

#include <vector>

#include "t106em_card_rig.h"

namespace emcoppercard {

using namespace tengecard;

constexpr uint32_t Bit(unsigned n) { return 1u << n; }

class T106emCopperCard : public T106emCard {
 protected:
  tarvo_hw* Ready(HWQ_ADAPTER_HANDLE* out = nullptr, unsigned port = 0) {
    HWQ_ADAPTER_HANDLE handle = OpenCard(kEmCopper, port);
    if (out != nullptr) *out = handle;
    tarvo_hw* hw = Hw(handle);
    return hw;
  }
  uint16_t Phy(unsigned mmd, unsigned reg, unsigned port = 0) {
    return Function(port).Phy().Peek(mmd, reg);
  }
};

TEST_F(T106emCopperCard, OutsidePhyAlarmsAndOverTemperature) {
  tarvo_hw* hw = Ready();
  EXPECT_EQ(hw->phy.type, 6u);
  EXPECT_EQ(hw->phy.id, 0x01540240u);

  // Enabling: each enable bit set, in the alarm chain's registers.
  ASSERT_EQ(tarvo_enable_ext_phy_alarms_T106em(hw), 0);
  EXPECT_EQ(Phy(0x07, 0xD401) & 1, 1);
  EXPECT_EQ(Phy(0x1E, 0xD400) & Bit(14), Bit(14));
  EXPECT_EQ(Phy(0x1E, 0xFF01) & (Bit(2) | Bit(12)), Bit(2) | Bit(12));
  EXPECT_EQ(Phy(0x1E, 0xFF00) & 1, 1);

  // Nothing pending: no change reported.
  bool lsc = true;
  ASSERT_EQ(tarvo_get_ext_phy_alarm_status_T106EM(hw, &lsc), 0);
  EXPECT_FALSE(lsc);

  // Over-temperature: -26 and the PHY powered down (0x1E.0 bit 11).
  Function().RaiseCopperAlarm(true);
  EXPECT_EQ(tarvo_get_ext_phy_alarm_status_T106EM(hw, &lsc), -26);
  EXPECT_FALSE(lsc);
  EXPECT_EQ(Phy(0x1E, 0x0000) & Bit(11), Bit(11));
}

TEST_F(T106emCopperCard, LinkChangeBringsTheInternalLinkToTheNegotiatedRate) {
  tarvo_hw* hw = Ready();
  Function().RaiseCopperAlarm(false);
  bool lsc = false;
  ASSERT_EQ(tarvo_get_ext_phy_alarm_status_T106EM(hw, &lsc), 0);
  EXPECT_TRUE(lsc);
  // Handling it runs the follow-up: 10 Gb/s negotiated (rate 7), bit 10 of 0x420C.
  ASSERT_NE(hw->phy.ops.handle_lasi, nullptr);
  ASSERT_EQ(hw->phy.ops.handle_lasi(hw), 0);
  EXPECT_EQ(Target(kLinkBlock, 0x420C), Bit(10) | Bit(31));
  EXPECT_EQ(Target(kLinkBlock, 0x4B00), Bit(4));

  // 1 Gb/s negotiated (rate 5): bit 9.
  Function().Phy().Poke(0x07, 0xC800, 5);
  ASSERT_EQ(tarvo_setup_internal_phy_T106EM(hw), 0);
  EXPECT_EQ(Target(kLinkBlock, 0x420C), Bit(9) | Bit(31));

  // Rate 6: -13, the internal link left as it was; link down: 0 without a sideband command.
  const unsigned commands = Sideband().Commands();
  Function().Phy().Poke(0x07, 0xC800, 6);
  EXPECT_EQ(tarvo_setup_internal_phy_T106EM(hw), -13);
  EXPECT_EQ(Target(kLinkBlock, 0x420C), Bit(9) | Bit(31));
  EXPECT_EQ(Sideband().Commands(), commands);
  Function().Phy().Poke(0x07, 0x0001, 0);
  EXPECT_EQ(tarvo_setup_internal_phy_T106EM(hw), 0);
  EXPECT_EQ(Sideband().Commands(), commands);
}

TEST_F(T106emCopperCard, LowPowerSpeed) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  tarvo_hw* hw = Ready(&handle);
  ASSERT_NE(hw->phy.ops.enter_lplu, nullptr);
  // Low power allowed (word 0x38 bit 3), wake-on-LAN on; the PHY's low-power speed 1 Gb/s while
  // it runs at 10 Gb/s: the link is set up again at 1 Gb/s, the advertised speeds kept.
  ASSERT_EQ(HwqWriteEeprom16(handle, 0x38, 0x0008), HWQ_SUCCESS);
  hw->wol_enabled = true;
  Function().Phy().Poke(0x07, 0xE820, 0x8000);
  hw->phy.autoneg_advertised = 0xA0;
  ASSERT_EQ(hw->phy.ops.enter_lplu(hw), 0);
  EXPECT_EQ(hw->phy.autoneg_advertised, 0xA0u);
  EXPECT_EQ(Target(kLinkBlock, 0x420C) & (Bit(9) | Bit(10)), Bit(9));
  EXPECT_EQ(Phy(0x1E, 0x0000) & Bit(11), 0);

  // Already at that speed (rate bits 1-2 0b10): no set-up.
  Function().Phy().Poke(0x07, 0xC800, 5);
  Sideband().SetTarget(kLinkBlock, 0x420C, 0);
  ASSERT_EQ(hw->phy.ops.enter_lplu(hw), 0);
  EXPECT_EQ(Target(kLinkBlock, 0x420C), 0u);
}

TEST_F(T106emCopperCard, LowPowerForbiddenOnTheSecondPortPowersDown) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  tarvo_hw* hw = Ready(&handle, 1);
  // Bit 8 of word 0x38 forbids 10 Gb/s on the second port; the PHY's speed bit says 10 Gb/s.
  ASSERT_EQ(HwqWriteEeprom16(handle, 0x38, 0x0108), HWQ_SUCCESS);
  hw->wol_enabled = true;
  Function(1).Phy().Poke(0x07, 0xE820, 0);
  ASSERT_NE(hw->phy.ops.enter_lplu, nullptr);
  ASSERT_EQ(hw->phy.ops.enter_lplu(hw), 0);
  EXPECT_EQ(Phy(0x1E, 0x0000, 1) & Bit(11), Bit(11));
}

TEST_F(T106emCopperCard, LedsThroughThePhy) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  tarvo_hw* hw = Ready(&handle);
  ASSERT_EQ(hw->mac.ops.led_on(hw, 1), 0);
  EXPECT_EQ(Phy(0x1E, 0xC431) & Bit(8), Bit(8));
  ASSERT_EQ(hw->mac.ops.led_off(hw, 1), 0);
  EXPECT_EQ(Phy(0x1E, 0xC431) & Bit(8), 0);
  Function().Phy().ClearWrites();
  EXPECT_EQ(hw->mac.ops.led_on(hw, 3), -5);
  EXPECT_TRUE(Function().Phy().Writes().empty());
  // The library's LED switch drives LED 0 of this device.
  ASSERT_EQ(HwqSetLedState(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Phy(0x1E, 0xC430) & Bit(8), Bit(8));
  ASSERT_EQ(HwqSetLedState(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Phy(0x1E, 0xC430) & Bit(8), 0);
}

TEST_F(T106emCopperCard, LinkStatusChangeFromTheAlarmFollowsUpTheInternalLink) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  Ready(&handle);
  EXPECT_FALSE(HwqIsLinkStatusChanged(handle));
  Function().RaiseCopperAlarm(false);
  Sideband().SetTarget(kLinkBlock, 0x420C, 0);
  EXPECT_TRUE(HwqIsLinkStatusChanged(handle));
  EXPECT_EQ(Target(kLinkBlock, 0x420C), Bit(10) | Bit(31));
}

TEST_F(T106emCopperCard, BlinkingKeepsThePhysLedProvisioning) {
  HWQ_ADAPTER_HANDLE handle = nullptr;
  Ready(&handle);
  Function().Phy().Poke(0x1E, 0xC430, 0x1234);
  Function().Phy().ClearWrites();
  ASSERT_EQ(HwqBlinkAdapterLeds(handle, 1, 250), HWQ_SUCCESS);
  // Cleared for the blinking, LED 0 toggled, the provisioning put back.
  const std::vector<sim::Clause45Write> writes = Function().Phy().Writes();
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes.front(), (sim::Clause45Write{sim::Clause45Phy::Key(0x1E, 0xC430), 0}));
  EXPECT_EQ(writes.back(), (sim::Clause45Write{sim::Clause45Phy::Key(0x1E, 0xC430), 0x1234}));
  EXPECT_EQ(Phy(0x1E, 0xC430), 0x1234);
}

}  // namespace emcoppercard
