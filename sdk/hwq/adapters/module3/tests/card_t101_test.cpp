// T101 cards on the NIC model: the SFP+ port behind the NL PHY (0x10DB), the copper port
// (0x150B) and the backplane port (0x10B6) open and are named; both MAC resets (revision 0 resets
// the device ten times); link on each port; the module EEPROM read through the NL PHY; flow
// control at 1 Gb/s and the water marks of every packet buffer; the receive-address pools and the
// VLAN pool tables; packet-buffer sizes and the PCIe completion time-out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../shared/tarvo_api.h"
#include "../shared/tarvo_t101.h"
#include "../tarvo_module.h"
#include "t101_card_rig.h"

namespace tengecard {
namespace {

constexpr HWQ_MAC_TYPE kCodeT101 = 0x30001;
constexpr uint16_t kNlPort = kT101NlPort, kCopperPort = kT101CopperPort;
constexpr uint16_t kBackplanePort = kT101BackplanePort;

class CardT101Test : public CardTest {
 protected:
  // A two-port T101 card at PCI revision `revision`; the NL port's cage holds `module`.
  void UseT101(uint16_t device, uint8_t revision = 1, const std::string& module = "short-reach") {
    UseDescription(T101Description(device, revision, module));
  }
  tarvo_hw* Ready() {
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    (void)HwqResetAdapter(handle);
    return TarvoHw(handle);
  }
  uint32_t Reg(uint32_t offset) {
    return static_cast<uint32_t>(Function().Registers().Peek(offset));
  }
  void StartLog() {
    Function().Registers().EnableLog(true);
    Function().Registers().ClearLog();
  }
  std::vector<uint32_t> Written() {
    std::vector<uint32_t> offsets;
    for (const sim::RegisterAccess& a : Function().Registers().Log())
      if (a.write) offsets.push_back(static_cast<uint32_t>(a.offset));
    return offsets;
  }
  // The link after its restart has settled.
  bool LinkUp(tarvo_hw* hw, uint32_t* speed) {
    HwqDelayMilliseconds(50);
    bool up = false;
    EXPECT_EQ(tarvo_check_link(hw, speed, &up, false), TARVO_SUCCESS);
    return up;
  }
};

TEST_F(CardT101Test, EachPortKindOpensWithItsNameMediaAndPhy) {
  struct Case {
    uint16_t device;
    uint32_t media;
    tarvo_phy_type phy;
  };
  for (const Case& c :
       {Case{kNlPort, 1, tarvo_phy_nl}, Case{kCopperPort, 5, tarvo_phy_generic_copper},
        Case{kBackplanePort, 6, tarvo_phy_unknown}}) {
    SCOPED_TRACE(c.device);
    UseT101(c.device);
    HWQ_ADAPTER_HANDLE handle = OpenOk();
    EXPECT_EQ(handle->MacType, kCodeT101);
    char name[128] = {};
    uint32_t size = sizeof(name);
    ASSERT_EQ(HwqGetAdapterName(handle, name, &size), HWQ_SUCCESS);
    EXPECT_STREQ(name, "Orvik 10 Gigabit Server Network Connection");
    (void)HwqResetAdapter(handle);
    tarvo_hw* hw = TarvoHw(handle);
    EXPECT_EQ(hw->mac.type, tarvo_mac_t101);
    EXPECT_EQ(tarvo_get_media_type(hw), c.media);
    EXPECT_EQ(hw->phy.type, c.phy);
    EXPECT_EQ(hw->mac.num_rar, 16u);
    // The station address of the LAN block.
    const uint8_t expected[6] = {0x02, 0x00, 0x4F, 0xA3, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(hw->mac.permanent_addr, expected, 6), 0);
  }
}

// ---- Resets -------------------------------------------------------------------------------------

TEST_F(CardT101Test, LaterRevisionsResetOnceRevisionZeroTenTimes) {
  struct Case {
    uint8_t revision;
    bool double_reset;
    unsigned resets;
  };
  for (const Case& c :
       {Case{1, false, 1}, Case{1, true, 2}, Case{0, false, 10}, Case{0, true, 11}}) {
    SCOPED_TRACE(testing::Message()
                 << "revision " << int(c.revision) << " double " << c.double_reset);
    UseT101(kBackplanePort, c.revision);
    tarvo_hw* hw = Ready();
    hw->mac.reset_flags = c.double_reset ? TARVO_RESET_FLAG_DOUBLE_RESET : 0;
    const unsigned before = Function().Resets();
    EXPECT_EQ(tarvo_reset_hw(hw), TARVO_SUCCESS);
    EXPECT_EQ(Function().Resets() - before, c.resets);
    EXPECT_EQ(hw->mac.reset_flags, 0);
    // The fix-up word's bits 6, 9, 18 and 21 come back with every reset and are cleared.
    EXPECT_EQ(Reg(0x110B0) & 0x00240240u, 0u);
    EXPECT_TRUE(hw->mac.link_settings_stored);
    EXPECT_EQ(hw->mac.stored_autoc & 0xE000, 0xC000u);
  }
}

TEST_F(CardT101Test, TheFirstResetKeepsTheLinkModeAndLaterOnesRestoreIt) {
  UseT101(kBackplanePort);
  tarvo_hw* hw = Ready();
  const uint32_t stored = hw->mac.stored_autoc;
  // A link mode written since is put back by the next reset (the device reset reloads 0xC000C280
  // first, so change the stored one to see the write).
  hw->mac.stored_autoc = stored & ~0x40000000u;
  ASSERT_EQ(tarvo_reset_hw(hw), TARVO_SUCCESS);
  EXPECT_EQ(Reg(0x042A0), stored & ~0x40000000u);
}

TEST_F(CardT101Test, AStuckDeviceResetIsReportedAfterTheWholeSequence) {
  UseT101(kBackplanePort, 0);
  tarvo_hw* hw = Ready();
  Function().SetResetStuck(true);
  hwqtest::ClearDebugLines();
  EXPECT_EQ(tarvo_reset_hw(hw), TARVO_ERR_RESET_FAILED);
  EXPECT_EQ(hwqtest::TimesPrinted("tarvo_reset_hw_rev_0_t101: Reset polling failed to complete."),
            10);
  Function().SetResetStuck(false);
}

// ---- Link ---------------------------------------------------------------------------------------

TEST_F(CardT101Test, NlPortLinksAtTenGigabitWithAModuleAndNotWithout) {
  UseT101(kNlPort);
  tarvo_hw* hw = Ready();
  uint32_t speed = 0;
  bool autoneg = true;
  ASSERT_EQ(tarvo_get_link_capabilities(hw, &speed, &autoneg), TARVO_SUCCESS);
  EXPECT_EQ(speed, 0x80u);
  EXPECT_FALSE(autoneg);
  ASSERT_EQ(tarvo_setup_link(hw, 0x80, false), TARVO_SUCCESS);
  speed = 0;
  EXPECT_TRUE(LinkUp(hw, &speed));
  EXPECT_EQ(speed, 0x80u);
  // Short reach: SFP type 1, physical layer 0x40.
  EXPECT_EQ(hw->phy.sfp_type, 1u);
  EXPECT_EQ(tarvo_get_supported_physical_layer(hw), 0x40u);

  // No module: the NL PHY reports a fault and the link is down, the speed untouched.
  UseT101(kNlPort, 1, "none");
  HWQ_ADAPTER_HANDLE handle = OpenOk();
  hw = TarvoHw(handle);
  (void)tarvo_identify_phy(hw);
  ASSERT_EQ(hw->phy.type, tarvo_phy_nl);
  EXPECT_EQ(tarvo_init_phy_ops_t101(hw), TARVO_ERR_SFP_NOT_PRESENT);
  speed = 0x1234;
  EXPECT_FALSE(LinkUp(hw, &speed));
  EXPECT_EQ(speed, 0x1234u);
}

TEST_F(CardT101Test, CopperPortLinksThroughItsPhy) {
  UseT101(kCopperPort);
  tarvo_hw* hw = Ready();
  uint32_t speed = 0;
  EXPECT_TRUE(LinkUp(hw, &speed));
  EXPECT_EQ(speed, 0x80u);
  // 10GBASE-T, 1000BASE-T and 100BASE-TX from the PHY's extended abilities.
  EXPECT_EQ(tarvo_get_supported_physical_layer(hw), 0x7u);
  EXPECT_EQ(tarvo_validate_link_ready(hw), TARVO_SUCCESS);
  // Without a partner the PHY never confirms a link: 50 polls of 100 ms, then -8.
  sim::TengeLinkPartner partner;
  partner.present = false;
  Function().SetLinkPartner(partner);
  hwqtest::ClearDebugLines();
  EXPECT_EQ(tarvo_validate_link_ready(hw), TARVO_ERR_LINK_SETUP);
  EXPECT_TRUE(hwqtest::Printed("tarvo_validate_link_ready: Link was indicated but link is down\n"));
  EXPECT_FALSE(LinkUp(hw, &speed));
}

TEST_F(CardT101Test, BackplaneAutonegotiatesAndRefusesAnUnknownLinkMode) {
  UseT101(kBackplanePort);
  tarvo_hw* hw = Ready();
  uint32_t speed = 0;
  bool autoneg = false;
  ASSERT_EQ(tarvo_get_link_capabilities(hw, &speed, &autoneg), TARVO_SUCCESS);
  EXPECT_EQ(speed, 0xA0u);
  EXPECT_TRUE(autoneg);
  EXPECT_EQ(tarvo_get_supported_physical_layer(hw), 0x280u) << "KX and KX4";
  // With the wait: autonegotiation completes within its polls.
  ASSERT_EQ(tarvo_setup_link(hw, 0xA0, true), TARVO_SUCCESS);
  EXPECT_TRUE(LinkUp(hw, &speed));
  EXPECT_EQ(speed, 0x80u);
  // 1 Gb/s alone: KX advertised, KX4 not.
  ASSERT_EQ(tarvo_setup_link(hw, 0x20, false), TARVO_SUCCESS);
  EXPECT_EQ(Reg(0x042A0) & 0xC0000000u, 0x40000000u);
  EXPECT_TRUE(LinkUp(hw, &speed));
  EXPECT_EQ(speed, 0x20u);
  // A partner that does not autonegotiate: -14 after 45 polls.
  sim::TengeLinkPartner partner;
  partner.autoneg = false;
  Function().SetLinkPartner(partner);
  EXPECT_EQ(tarvo_setup_link(hw, 0x20, true), TARVO_ERR_AUTONEG_NOT_COMPLETE);
  // Link mode 0x6000 is not one of this generation's.
  hw->mac.link_settings_stored = false;
  Function().Registers().Poke(0x042A0, 0x6000);
  speed = 0x1234;
  EXPECT_EQ(tarvo_get_link_capabilities(hw, &speed, &autoneg), TARVO_ERR_LINK_SETUP);
  EXPECT_EQ(speed, 0x1234u);
  EXPECT_EQ(tarvo_setup_link(hw, 0x80, false), TARVO_ERR_LINK_SETUP);
}

// ---- Module EEPROM through the NL PHY
// ------------------------------------------------------------

TEST_F(CardT101Test, ModuleBytesAreReadThroughTheNlPhy) {
  UseT101(kNlPort, 1, "long-reach");
  tarvo_hw* hw = Ready();
  Function().Module().SetDiagByte(0x60, 0x2A);
  uint8_t byte = 0;
  ASSERT_EQ(tarvo_read_i2c_eeprom(hw, 0, &byte), TARVO_SUCCESS);
  EXPECT_EQ(byte, 0x03) << "SFP identifier";
  ASSERT_EQ(tarvo_read_i2c_eeprom(hw, 3, &byte), TARVO_SUCCESS);
  EXPECT_EQ(byte, 0x20) << "10GBASE-LR";
  ASSERT_EQ(tarvo_read_i2c_sff8472_t101(hw, 0x60, &byte), TARVO_SUCCESS);
  EXPECT_EQ(byte, 0x2A);
  // The command the PHY took: device 0xA2, offset 0x60, read.
  EXPECT_EQ(Function().Phy().Peek(1, 0xC30A), 0xA260 | 0x100);
  EXPECT_EQ(hw->phy.sfp_type, 2u);
  EXPECT_EQ(tarvo_get_supported_physical_layer(hw), 0x10u);

  // The module pulled: the PHY reports a failed read.
  Function().Module().SetPlugged(false);
  hwqtest::ClearDebugLines();
  EXPECT_EQ(tarvo_read_i2c_eeprom(hw, 0, &byte), TARVO_ERR_SFP_NOT_PRESENT);
  EXPECT_TRUE(hwqtest::Printed("tarvo_read_i2c_phy_t101: EEPROM read did not pass.\n"));
  // The semaphore was given back either way.
  EXPECT_EQ(Function().Card().SwFwSync() & 0x6, 0u);
}

TEST_F(CardT101Test, OnlyTheNlPhyReadsTheModule) {
  UseT101(kCopperPort);
  tarvo_hw* hw = Ready();
  uint8_t byte = 0x55;
  EXPECT_EQ(tarvo_read_i2c_eeprom(hw, 0, &byte), TARVO_ERR_PHY);
  EXPECT_EQ(byte, 0x55);
  EXPECT_EQ(Function().Card().SwFwSync() & 0x6, 0u);
}

// ---- Flow control -------------------------------------------------------------------------------

TEST_F(CardT101Test, FlowControlAtOneGigabitSendsPauseButDoesNotHonourIt) {
  UseT101(kBackplanePort);
  tarvo_hw* hw = Ready();
  sim::TengeLinkPartner partner;
  partner.speeds = 0x20;
  Function().SetLinkPartner(partner);
  ASSERT_EQ(tarvo_setup_link(hw, 0x20, false), TARVO_SUCCESS);
  uint32_t speed = 0;
  ASSERT_TRUE(LinkUp(hw, &speed));
  ASSERT_EQ(speed, 0x20u);

  hw->fc.requested_mode = tarvo_fc_full;
  hw->fc.current_mode = tarvo_fc_full;
  hw->fc.pause_time = 0x680;
  hw->fc.high_water[0] = 0x60;
  hw->fc.low_water[0] = 0x40;
  hw->fc.autoneg_disabled = true;
  ASSERT_EQ(tarvo_fc_enable(hw), TARVO_SUCCESS);
  EXPECT_EQ(hw->fc.requested_mode, tarvo_fc_tx_pause);
  EXPECT_EQ(hw->fc.current_mode, tarvo_fc_tx_pause);
  EXPECT_EQ(Reg(0x05080) & 0xE000u, 0x2000u) << "receive pause off, bit 13 set";
  EXPECT_EQ(Reg(0x03D00) & 0x18u, 0x8u) << "transmit pause on";
  EXPECT_EQ(Reg(0x03220), 0x40u << 10 | 0x80000000u);
  EXPECT_EQ(Reg(0x03260), 0x60u << 10 | 0x80000000u);
  EXPECT_EQ(Reg(0x03228), 0u);
  EXPECT_EQ(Reg(0x03268), 0u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(Reg(0x03200 + 4 * i), 0x06800680u);
  EXPECT_EQ(Reg(0x032A0), 0x340u);
}

TEST_F(CardT101Test, BadFlowControlSettingsWriteNothing) {
  UseT101(kBackplanePort);
  tarvo_hw* hw = Ready();
  struct Case {
    uint16_t pause;
    uint32_t low, high;
    const char* message;
  };
  for (const Case& c :
       {Case{0, 0x40, 0x60, nullptr}, Case{0x680, 0, 0x60, "Invalid water mark configuration"},
        Case{0x680, 0x60, 0x60, "Invalid water mark configuration"}}) {
    hw->fc.current_mode = tarvo_fc_tx_pause;
    hw->fc.pause_time = c.pause;
    hw->fc.low_water[0] = c.low;
    hw->fc.high_water[0] = c.high;
    StartLog();
    hwqtest::ClearDebugLines();
    EXPECT_EQ(tarvo_fc_enable(hw), TARVO_ERR_INVALID_LINK_SETTINGS);
    EXPECT_TRUE(Written().empty());
    if (c.message != nullptr) {
      EXPECT_TRUE(hwqtest::Printed(c.message));
    }
  }
}

// ---- Pools and VLAN tables ----------------------------------------------------------------------

TEST_F(CardT101Test, VlanPoolTablesTakeAFourBitPoolPerVlan) {
  UseT101(kBackplanePort);
  tarvo_hw* hw = Ready();
  ASSERT_EQ(tarvo_clear_vfta(hw), TARVO_SUCCESS);
  // VLAN 0: filter bit 0 of 0x0A000, pool bits 0-3 of 0x0A200.
  ASSERT_EQ(tarvo_set_vfta(hw, 0, 5, true), TARVO_SUCCESS);
  EXPECT_EQ(Reg(0x0A000), 0x1u);
  EXPECT_EQ(Reg(0x0A200), 0x5u);
  // VLAN 100 = 0b11'00100: word 3, bank 0, field 4 (bits 16-19), filter bit 4.
  ASSERT_EQ(tarvo_set_vfta(hw, 100, 15, true), TARVO_SUCCESS);
  EXPECT_EQ(Reg(0x0A00C), 0x10u);
  EXPECT_EQ(Reg(0x0A20C), 0xF0000u);
  // VLAN 4095: word 127, bank 3, field 7, filter bit 31.
  ASSERT_EQ(tarvo_set_vfta(hw, 4095, 9, true), TARVO_SUCCESS);
  EXPECT_EQ(Reg(0x0A1FC), 0x80000000u);
  EXPECT_EQ(Reg(0x0A200 + 0x600 + 0x1FC), 0x90000000u);
  // Off clears the filter bit and keeps the pool field's new value.
  ASSERT_EQ(tarvo_set_vfta(hw, 100, 3, false), TARVO_SUCCESS);
  EXPECT_EQ(Reg(0x0A00C), 0u);
  EXPECT_EQ(Reg(0x0A20C), 0x30000u);

  // A VLAN id above 4095 and a pool above 15 are refused with nothing written.
  for (auto [vlan, pool] : {std::pair{4096u, 1u}, std::pair{1u, 16u}, std::pair{7u, 0xFFu}}) {
    StartLog();
    EXPECT_EQ(tarvo_set_vfta(hw, vlan, pool, true), TARVO_ERR_PARAM) << vlan << " " << pool;
    EXPECT_TRUE(Written().empty());
  }
  EXPECT_EQ(Reg(0x0A200), 0x5u) << "VLAN 1's neighbour fields untouched";

  // Clearing zeroes the filter table and all four pool banks.
  ASSERT_EQ(tarvo_clear_vfta(hw), TARVO_SUCCESS);
  for (uint32_t reg : {0x0A000u, 0x0A1FCu, 0x0A200u, 0x0A20Cu, 0x0A200u + 0x600 + 0x1FC})
    EXPECT_EQ(Reg(reg), 0u) << std::hex << reg;
}

TEST_F(CardT101Test, ReceiveAddressPoolsAndTheirRange) {
  UseT101(kBackplanePort);
  tarvo_hw* hw = Ready();
  hwqtest::ClearDebugLines();
  ASSERT_EQ(tarvo_set_vmdq(hw, 1, 9), TARVO_SUCCESS);
  EXPECT_TRUE(hwqtest::Printed("Entering tarvo_set_vmdq_t101\n"));
  EXPECT_EQ((Reg(0x0540C) >> 18) & 0xF, 9u);
  ASSERT_EQ(tarvo_set_vmdq(hw, 15, 3), TARVO_SUCCESS);
  EXPECT_EQ((Reg(0x05404 + 8 * 15) >> 18) & 0xF, 3u);
  ASSERT_EQ(hw->mac.ops.clear_vmdq(hw, 1, 0), TARVO_SUCCESS);
  EXPECT_EQ(Reg(0x0540C) & 0x3C0000u, 0u);
  EXPECT_FALSE(hwqtest::Printed("Entering tarvo_clear_vmdq_t101")) << "no entry trace";
  // An entry without pool bits is not written again.
  StartLog();
  ASSERT_EQ(hw->mac.ops.clear_vmdq(hw, 1, 0), TARVO_SUCCESS);
  EXPECT_TRUE(Written().empty());
  // Entry 16 is past this generation's 16 entries.
  hwqtest::ClearDebugLines();
  EXPECT_EQ(tarvo_set_vmdq(hw, 16, 1), TARVO_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(hwqtest::Printed("tarvo_set_vmdq_t101: RAR index 16 is out of range.\n"));
  EXPECT_EQ(hw->mac.ops.clear_vmdq(hw, 16, 0), TARVO_ERR_INVALID_ARGUMENT);
  EXPECT_TRUE(Written().empty());
}

// ---- Water marks, packet buffers, completion time-out -------------------------------------------

TEST_F(CardT101Test, WaterMarksOfEveryPacketBuffer) {
  UseT101(kBackplanePort);
  tarvo_hw* hw = Ready();
  hw->fc.requested_mode = tarvo_fc_tx_pause;
  hw->fc.current_mode = tarvo_fc_tx_pause;
  hw->fc.autoneg_disabled = true;
  hw->fc.pause_time = 0x680;
  for (uint32_t i = 0; i < 8; ++i) {
    hw->fc.low_water[i] = 0x10 + i;
    hw->fc.high_water[i] = i == 5 ? 0 : 0x30 + i;  // buffer 5 without pause
  }
  for (uint32_t i = 0; i < 8; ++i) {
    Function().Registers().Poke(0x03220 + 8 * i, 0xFFFF);
    Function().Registers().Poke(0x03260 + 8 * i, 0xFFFF);
  }
  ASSERT_EQ(tarvo_fc_enable(hw), TARVO_SUCCESS);
  for (uint32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Reg(0x03220 + 8 * i), i == 5 ? 0u : (0x10u + i) << 10 | 0x80000000u);
    EXPECT_EQ(Reg(0x03260 + 8 * i), i == 5 ? 0u : (0x30u + i) << 10 | 0x80000000u);
  }
  // Without transmit pause every water mark is cleared.
  hw->fc.requested_mode = tarvo_fc_rx_pause;
  hw->fc.current_mode = tarvo_fc_rx_pause;
  ASSERT_EQ(tarvo_fc_enable(hw), TARVO_SUCCESS);
  for (uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(Reg(0x03220 + 8 * i), 0u) << i;
    EXPECT_EQ(Reg(0x03260 + 8 * i), 0u) << i;
  }
}

TEST_F(CardT101Test, PacketBufferSizesByStrategy) {
  UseT101(kBackplanePort);
  tarvo_hw* hw = Ready();
  ASSERT_EQ(hw->mac.ops.setup_rxpba, tarvo_set_rxpba_t101);
  struct Case {
    int32_t buffers, strategy;
    uint32_t rx_low, rx_high;  // receive buffers 0-3 and 4-7; 0: nothing written
  };
  const Case cases[] = {
      {8, 1, 0x14000, 0xC000},
      {8, 0, 0x10000, 0x10000},
      {8, 2, 0x10000, 0x10000},
      {0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.buffers << " " << c.strategy);
    for (uint32_t i = 0; i < 8; ++i) {
      Function().Registers().Poke(0x03C00 + 4 * i, 0x1234);
      Function().Registers().Poke(0x0CC00 + 4 * i, 0x1234);
    }
    hw->mac.ops.setup_rxpba(hw, c.buffers, 0x100, c.strategy);
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t rx = c.buffers == 0 ? 0x1234 : i < 4 ? c.rx_low : c.rx_high;
      EXPECT_EQ(Reg(0x03C00 + 4 * i), rx) << i;
      EXPECT_EQ(Reg(0x0CC00 + 4 * i), c.buffers == 0 ? 0x1234u : 0xA000u) << i;
    }
  }
}

TEST_F(CardT101Test, CompletionTimeoutInTheControlWordOrInConfigurationSpace) {
  UseT101(kBackplanePort);
  tarvo_hw* hw = Ready();
  // The function's PCIe device control 2 word (configuration dword 0xC8), writable as on the
  // part; the test's description has no capability structure of its own there.
  struct DeviceControl2 : sim::PciConfigHandler {
    uint32_t value = 0;
    uint32_t ConfigRead(uint16_t) override { return value; }
    void ConfigWrite(uint16_t, uint32_t written) override { value = written; }
  } control2;
  hwqtest::Bus().SetConfigHandler(hwqtest::PciAt(kPort0), 0xC8, 4, &control2);
  struct Case {
    uint32_t before, after;
    uint16_t config;  // configuration word 0xC8 afterwards (0x0010 before)
  };
  const Case cases[] = {
      {0x00010000, 0x00001000, 0x0010},  // no value yet: 1 in bits 12-15, bit 16 cleared
      {0x00013000, 0x00003000, 0x0010},  // a value kept
      {0x00050000, 0x00040000, 0x0015},  // set in configuration space: bits 0 and 2
      {0x00053000, 0x00043000, 0x0010},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.before);
    control2.value = 0x0010;
    Function().Registers().Poke(0x11000, c.before);
    tarvo_set_pcie_completion_timeout_t101(hw);
    EXPECT_EQ(Reg(0x11000), c.after);
    EXPECT_EQ(control2.value, c.config);
  }
  hwqtest::Bus().SetConfigHandler(hwqtest::PciAt(kPort0), 0xC8, 4, nullptr);
}

}  // namespace
}  // namespace tengecard
