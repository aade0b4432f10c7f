// Link slots of the 10 GbE cards at their edges, on the NIC model: the loopback mode read back when
// the transceiver bit and the external analog settings both hold, the reported capabilities, the
// speed check of a link reset, the older MACs' link modes and PHY loopback, the LED blink
// patterns of the generations that have one, and the link-change indication.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

#include "../shared/tarvo_common.h"
#include "../tarvo_i_link.h"
#include "../tarvo_module.h"
#include "t101_card_rig.h"
#include "tenge_card_rig.h"

namespace tengecard {
namespace {

using ::testing::ElementsAre;

constexpr uint32_t kSlotAutoc = 0x42A0, kSlotAutoc2 = 0x42A8, kSlotMacCtl0 = 0x4240;
constexpr uint32_t kSlotLedCtl = 0x200;
constexpr HWQ_STATUS kRefused = 1, kNotImplemented = 0xC86A0003;

HWQ_LINK_SETTINGS SlotSettings(uint8_t autoneg, uint32_t speeds, uint32_t loopback = 0) {
  HWQ_LINK_SETTINGS s = {};
  s.Size = sizeof(s);
  s.AutoNegEnabled = autoneg;
  s.AutoNegAdvertisedSpeedDuplex = autoneg ? speeds : 0xFFFF;
  s.ForcedSpeedDuplex = autoneg ? 0xFFFF : speeds;
  s.LoopbackMode = loopback;
  return s;
}

class CardLinkSlots : public CardTest {
 protected:
  HWQ_ADAPTER_HANDLE Ready() {
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    (void)HwqResetAdapter(handle);
    return handle;
  }
  uint32_t Reg(uint32_t offset) {
    return static_cast<uint32_t>(Function().Registers().Peek(offset));
  }
  void Poke(uint32_t offset, uint32_t value) { Function().Registers().Poke(offset, value); }
  void StartLog() {
    Function().Registers().EnableLog(true);
    Function().Registers().ClearLog();
  }
  std::vector<uint32_t> WritesTo(uint32_t offset) {
    std::vector<uint32_t> values;
    for (const sim::RegisterAccess& a : Function().Registers().Log())
      if (a.write && a.offset == offset) values.push_back(static_cast<uint32_t>(a.value));
    return values;
  }
  // The link status register as the port shows it now.
  static uint32_t Links(HWQ_ADAPTER_HANDLE handle) {
    uint32_t value = 0;
    EXPECT_EQ(HwqReadMacRegister32(handle, 0x42A4, &value), HWQ_SUCCESS);
    return value;
  }
  uint32_t InForce(HWQ_ADAPTER_HANDLE handle) {
    uint32_t mode = 0xFF;
    EXPECT_EQ(_HwqTarvoGetLoopbackMode(handle, &mode), HWQ_SUCCESS);
    return mode;
  }
};

// ---- The loopback mode in force on a T102 -------------------------------------------------------

TEST_F(CardLinkSlots, ExternalAnalogSettingsOutrankTheTransceiverBit) {
  struct Case {
    uint16_t device;
    uint8_t bank4_86, bank7_03;
    uint32_t serial;  // link-mode control 2, bits 16-17
    uint32_t mode;
  };
  const Case cases[] = {
      {0x10FB, 0x02, 0x40, 0x20000, 4},  // both hold: external
      {0x10FB, 0x02, 0xC0, 0x20000, 3},  // the default analog value: transceiver
      {0x10FB, 0x00, 0x40, 0x20000, 4},
      {0x10FB, 0x02, 0x40, 0x10000, 3},  // XFI: the external check does not apply
      {0x10FB, 0x00, 0x40, 0x00000, 0},
      {0x10F8, 0x02, 0x40, 0x20000, 3},  // another device: the external check does not apply
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.device << " " << int{c.bank4_86} << " "
                                    << int{c.bank7_03} << " " << c.serial);
    UseCard(c.device);
    HWQ_ADAPTER_HANDLE handle = Ready();
    Poke(kSlotMacCtl0, Reg(kSlotMacCtl0) & ~0x8000u);
    Poke(kSlotAutoc2, (Reg(kSlotAutoc2) & ~0x30000u) | c.serial);
    Function().SetAnalog(4, 0x86, c.bank4_86);
    Function().SetAnalog(7, 0x03, c.bank7_03);
    EXPECT_EQ(InForce(handle), c.mode);
  }
}

// ---- Capabilities and the speed check ----------------------------------------------------------

TEST_F(CardLinkSlots, CapabilitiesKeepTheFiveReportedSpeeds) {
  struct Case {
    uint16_t device;
    uint32_t speeds;
  };
  // The KX4 backplane port adds 2.5 Gb/s to 10 and 1 Gb/s; the KR port has 10 and 1 Gb/s.
  for (const Case& c : {Case{0x15AA, 0x4A0}, Case{0x15AB, 0xA0}, Case{0x10FB, 0xA0}}) {
    SCOPED_TRACE(c.device);
    UseCard(c.device);
    HWQ_ADAPTER_HANDLE handle = Ready();
    uint32_t caps = 0;
    ASSERT_EQ(HwqGetLinkCapabilities(handle, &caps), HWQ_SUCCESS);
    EXPECT_EQ(caps, c.speeds);
  }
}

TEST_F(CardLinkSlots, EverySpeedAskedForMustBeACapability) {
  UseCard(0x10FB);  // 10 and 1 Gb/s
  HWQ_ADAPTER_HANDLE handle = Ready();
  struct Case {
    uint8_t autoneg;
    uint32_t speeds;
    HWQ_STATUS result;
  };
  const Case cases[] = {
      {1, 0xA8, kRefused},     // 100 Mb/s beside two supported speeds
      {1, 0x420, kRefused},    // 2.5 Gb/s
      {1, 0x20, HWQ_SUCCESS},  // 1 Gb/s alone
      {0, 0x28, kRefused},     // forced: 100 Mb/s with 1 Gb/s
      {0, 0x800, kRefused},    // forced: 5 Gb/s
      {0, 0x80, HWQ_SUCCESS},  // forced: 10 Gb/s
  };
  for (const Case& c : cases) {
    HWQ_LINK_SETTINGS settings = SlotSettings(c.autoneg, c.speeds);
    EXPECT_EQ(HwqResetLink(handle, &settings, nullptr), c.result)
        << int{c.autoneg} << " " << std::hex << c.speeds;
    HWQ_LINK_SETTINGS stored = {};
    ASSERT_EQ(HwqGetLinkSettings(handle, &stored), HWQ_SUCCESS);
    EXPECT_EQ(c.autoneg ? stored.AutoNegAdvertisedSpeedDuplex : stored.ForcedSpeedDuplex, c.speeds)
        << "kept as passed";
  }
}

// ---- Link modes of the T101 ---------------------------------------------------------------------

TEST_F(CardLinkSlots, T101LinkModesAreWrittenWithARestartAndReadBack) {
  UseDescription(T101Description(kT101BackplanePort, 1));
  HWQ_ADAPTER_HANDLE handle = Ready();
  tarvo_hw* hw = TarvoHw(handle);
  uint32_t modes[15] = {};
  uint32_t count = 0;
  ASSERT_EQ(_HwqTarvoGetSupportedLinkMode(handle, modes, &count), HWQ_SUCCESS);
  ASSERT_EQ(count, 8u);
  EXPECT_THAT(std::vector<uint32_t>(modes, modes + count), ElementsAre(6, 7, 8, 9, 10, 11, 12, 13));

  struct Case {
    uint32_t mode, written;  // the link-control word written, restart bit 12 included
  };
  const Case cases[] = {
      {6, 0x3000}, {7, 0x3100},  {12, 0x3080}, {8, 0x9280},
      {9, 0xD280}, {13, 0x1200}, {10, 0x1000}, {11, 0x5000},
  };
  Poke(kSlotAutoc2, 0x30000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    hw->mac.stored_autoc = 0;
    hw->mac.link_settings_stored = true;
    StartLog();
    ASSERT_EQ(HwqSetLinkMode(handle, c.mode), HWQ_SUCCESS);
    EXPECT_THAT(WritesTo(kSlotAutoc), ElementsAre(c.written));
    EXPECT_TRUE(WritesTo(kSlotAutoc2).empty()) << "the T101 has no second link-mode word";
    EXPECT_EQ(hw->mac.stored_autoc, c.written & ~0x1000u);
    EXPECT_EQ(HwqGetLinkMode(handle), c.mode);
  }
  EXPECT_EQ(Reg(kSlotAutoc2), 0x30000u);
  EXPECT_STREQ(HwqGetRegisteredValueName(8), "KX/KX4 1gb/10gb");
  EXPECT_STREQ(HwqGetRegisteredValueName(9), "KX/KX4 1g/10g with Clause 37 1gb AN ");
  EXPECT_STREQ(HwqGetRegisteredValueName(10), "BX 1gb");
  EXPECT_STREQ(HwqGetRegisteredValueName(11), "BX 1gb with Clause 37 AN");
  EXPECT_STREQ(HwqGetRegisteredValueName(13), "KX 1gb");

  // Words no T101 mode describes read as 0.
  for (uint32_t word : {0x6000u, 0xA000u, 0x8080u, 0x4200u, 0xC200u, 0x2180u}) {
    Poke(kSlotAutoc, word);
    EXPECT_EQ(_HwqTarvoGetLinkMode(handle), 0u) << std::hex << word;
  }
}

// ---- PHY loopback of the older MACs -------------------------------------------------------------

TEST_F(CardLinkSlots, PhyLoopbackThroughTheMacOrThePhy) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = Ready();
  Poke(0x42B8, 0x00000005);
  ASSERT_EQ(HwqSetPhyLoopback(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Reg(0x42B8), 0x00000805u) << "bit 11 set, the rest kept";
  ASSERT_EQ(HwqSetPhyLoopback(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Reg(0x42B8), 0x00000005u);
  // With a loopback mode in force it cannot be turned on, but it can be turned off.
  HWQ_LINK_SETTINGS mac = SlotSettings(0, 0x80, 1);
  ASSERT_EQ(HwqResetLink(handle, &mac, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(HwqSetPhyLoopback(handle, 1), kNotImplemented);
  EXPECT_EQ(Reg(0x42B8), 0x00000005u);
  Poke(0x42B8, 0x805);
  EXPECT_EQ(HwqSetPhyLoopback(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Reg(0x42B8), 0x00000005u);

  EXPECT_EQ(Function().Phy().Peek(4, 0) & 0x4000, 0) << "no PHY write";
}

TEST_F(CardLinkSlots, PhyTypeTwoLoopsBackInThePhyXsDevice) {
  UseCard(0x1528);  // a port with a PHY on the MDIO bus
  HWQ_ADAPTER_HANDLE handle = Ready();
  TarvoHw(handle)->phy.type = tarvo_phy_tn;
  Poke(0x42B8, 0);
  Function().Phy().Poke(4, 0, 0x2040);
  ASSERT_EQ(_HwqTarvoSetPhyLoopback(handle, 1), HWQ_SUCCESS);
  EXPECT_EQ(Function().Phy().Peek(4, 0), 0x6040) << "device 4 register 0 bit 14, the rest kept";
  ASSERT_EQ(_HwqTarvoSetPhyLoopback(handle, 0), HWQ_SUCCESS);
  EXPECT_EQ(Function().Phy().Peek(4, 0), 0x2040);
  EXPECT_EQ(Reg(0x42B8), 0u) << "the MAC's bit untouched";
}

// ---- LED blink patterns -------------------------------------------------------------------------

TEST_F(CardLinkSlots, BlinkPatternsOfTheT104AndTheSecondByteDevice) {
  struct Case {
    uint16_t card, device_id;  // the device id the port reports
    uint32_t pattern;          // the LED word written before blinking
  };
  const Case cases[] = {
      {0x1528, 0x1528, 0x0042034E},  // T104: low byte 0x4E
      {0x10FB, 0x154A, 0x00424E04},  // this T102 device: second byte 0x4E
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device_id);
    UseCard(c.card);
    HWQ_ADAPTER_HANDLE handle = Ready();
    handle->DeviceId = c.device_id;
    Poke(kSlotLedCtl, 0x00420304);
    StartLog();
    ASSERT_EQ(HwqBlinkAdapterLeds(handle, 1, 500), HWQ_SUCCESS);
    const std::vector<uint32_t> writes = WritesTo(kSlotLedCtl);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.front(), c.pattern);
    EXPECT_EQ(writes.back(), 0x00420304u) << "restored";
    EXPECT_EQ(Reg(kSlotLedCtl), 0x00420304u);
  }
}

// ---- Link change --------------------------------------------------------------------------------

TEST_F(CardLinkSlots, LinkChangeFromTheCauseBitOrTheMultispeedFiberPins) {
  UseCard(0x10FB);
  HWQ_ADAPTER_HANDLE handle = Ready();
  HWQ_LINK_SETTINGS settings = SlotSettings(1, 0xA0);
  ASSERT_EQ(HwqResetLink(handle, &settings, nullptr), HWQ_SUCCESS);
  ASSERT_TRUE(TarvoHw(handle)->phy.multispeed_fiber);
  HwqDelayMilliseconds(50);
  ASSERT_NE(Links(handle) & (1u << 30), 0u) << "link up";

  Poke(0x800, 1u << 20);
  EXPECT_TRUE(HwqIsLinkStatusChanged(handle)) << "the cause bit";
  Poke(0x800, ~(1u << 20));
  Poke(0x20, Reg(0x20) & ~1u);
  EXPECT_FALSE(HwqIsLinkStatusChanged(handle)) << "pin 0 low, but the link up";
  sim::TengeLinkPartner partner;
  partner.present = false;
  Function().SetLinkPartner(partner);
  HwqDelayMilliseconds(50);
  ASSERT_EQ(Links(handle) & (1u << 30), 0u);
  EXPECT_TRUE(HwqIsLinkStatusChanged(handle)) << "pin 0 low and no link";
  Poke(0x20, Reg(0x20) | 1u);
  EXPECT_FALSE(HwqIsLinkStatusChanged(handle)) << "pin 0 high";

  // A port without multispeed fiber: only the cause bit.
  UseCard(0x10F8);
  handle = Ready();
  ASSERT_FALSE(TarvoHw(handle)->phy.multispeed_fiber);
  Function().SetLinkPartner(partner);
  Poke(0x20, 0);
  Poke(0x800, 0);
  EXPECT_FALSE(HwqIsLinkStatusChanged(handle));
  Poke(0x800, 1u << 20);
  EXPECT_TRUE(HwqIsLinkStatusChanged(handle));
}

}  // namespace
}  // namespace tengecard
