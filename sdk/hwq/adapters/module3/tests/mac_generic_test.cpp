// The generic MAC operations: the generic installer, start, statistics clearing, station address,
// PCIe bus information and LAN id, LEDs, stop, and the flow-control advertisement.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../shared/tarvo_common.h"
#include "../shared/tarvo_eeprom.h"
#include "tenge_rig.h"

namespace tenge {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class MacGenericTest : public TengeRig {
 protected:
  void SetUp() override {
    TengeRig::SetUp();
    ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
    ClearAccesses();
  }
};

TEST_F(MacGenericTest, GenericInstallerFillsTheGenericColumn) {
  ASSERT_EQ(tarvo_init_ops_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(ReadOffsets().front(), reg::kEec) << "the EEPROM control register is read first";
  const tarvo_mac_operations& mac = hw()->mac.ops;
  EXPECT_EQ(mac.init_hw, tarvo_init_hw_generic);
  EXPECT_EQ(mac.reset_hw, nullptr);
  EXPECT_EQ(mac.start_hw, tarvo_start_hw_generic);
  EXPECT_EQ(mac.clear_hw_cntrs, tarvo_clear_hw_cntrs_generic);
  EXPECT_EQ(mac.get_media_type, nullptr);
  EXPECT_EQ(mac.get_mac_addr, tarvo_get_mac_addr_generic);
  EXPECT_EQ(mac.stop_adapter, tarvo_stop_adapter_generic);
  EXPECT_EQ(mac.get_bus_info, tarvo_get_bus_info_generic);
  EXPECT_EQ(mac.set_lan_id, tarvo_set_lan_id_multi_port_pcie);
  EXPECT_EQ(mac.enable_rx_dma, tarvo_enable_rx_dma_generic);
  EXPECT_EQ(mac.acquire_swfw_sync, tarvo_acquire_swfw_sync);
  EXPECT_EQ(mac.release_swfw_sync, tarvo_release_swfw_sync);
  EXPECT_EQ(mac.led_on, tarvo_led_on_generic);
  EXPECT_EQ(mac.led_off, tarvo_led_off_generic);
  EXPECT_EQ(mac.setup_fc, tarvo_setup_fc_generic);
  EXPECT_EQ(mac.disable_rx, tarvo_disable_rx_generic);
  EXPECT_EQ(mac.enable_rx, tarvo_enable_rx_generic);
  EXPECT_EQ(mac.setup_link, nullptr);
  EXPECT_EQ(mac.check_link, nullptr);
  const tarvo_eeprom_operations& eeprom = hw()->eeprom.ops;
  EXPECT_EQ(eeprom.init_params, tarvo_init_eeprom_params_generic);
  EXPECT_EQ(eeprom.read, tarvo_read_eerd_generic);
  EXPECT_EQ(eeprom.read_buffer, tarvo_read_eerd_buffer_generic);
  EXPECT_EQ(eeprom.write, tarvo_write_eeprom_generic);
  EXPECT_EQ(eeprom.write_buffer, tarvo_write_eeprom_buffer_bit_bang_generic);
  EXPECT_EQ(eeprom.validate_checksum, tarvo_validate_eeprom_checksum_generic);
  EXPECT_EQ(eeprom.calc_checksum, tarvo_calc_eeprom_checksum_generic);
  EXPECT_EQ(eeprom.get_protected_block_size, tarvo_get_protected_block_size_generic);
  EXPECT_EQ(eeprom.get_protected_blocks, nullptr);

  // The bit-bang pair without the EEPROM-present bit.
  NewRecord(0x10FB);
  ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
  SetEepromFields(false, 2, false);
  ASSERT_EQ(tarvo_init_ops_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->eeprom.ops.read, tarvo_read_eeprom_bit_bang_generic);
  EXPECT_EQ(hw()->eeprom.ops.read_buffer, tarvo_read_eeprom_buffer_bit_bang_generic);
}

TEST_F(MacGenericTest, InitRunsResetThenStartAndStopsAtAFailingReset) {
  static std::vector<std::string> calls;
  calls.clear();
  hw()->mac.ops.reset_hw = [](tarvo_hw*) {
    calls.push_back("reset");
    return TARVO_ERR_RESET_FAILED;
  };
  hw()->mac.ops.start_hw = [](tarvo_hw*) {
    calls.push_back("start");
    return TARVO_SUCCESS;
  };
  EXPECT_EQ(tarvo_init_hw_generic(hw()), TARVO_ERR_RESET_FAILED);
  EXPECT_THAT(calls, ElementsAre("reset"));
  hw()->mac.ops.reset_hw = [](tarvo_hw*) {
    calls.push_back("reset");
    return TARVO_SUCCESS;
  };
  EXPECT_EQ(tarvo_init_hw_generic(hw()), TARVO_SUCCESS);
  EXPECT_THAT(calls, ElementsAre("reset", "reset", "start"));
}

TEST_F(MacGenericTest, StartSetsUpFlowControlAndClearsTheStoppedFlag) {
  ASSERT_EQ(tarvo_init_ops_generic(hw()), TARVO_SUCCESS);
  hw()->mac.ops.get_media_type = [](tarvo_hw*) { return uint32_t{tarvo_media_fiber}; };
  hw()->fc.requested_mode = tarvo_fc_default;
  ClearAccesses();
  EXPECT_EQ(tarvo_start_hw_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->phy.media_type, static_cast<uint32_t>(tarvo_media_fiber));
  EXPECT_FALSE(hw()->adapter_stopped);
  EXPECT_EQ(Peek(reg::kCtrlExt) & 0x10000, 0x10000u);
  EXPECT_EQ(hw()->fc.requested_mode, tarvo_fc_full);
  EXPECT_THAT(WritesTo(0x4218), ElementsAre(0x180u));

  // Flow control refused: still stopped.
  hw()->adapter_stopped = true;
  hw()->fc.strict_ieee = true;
  hw()->fc.requested_mode = tarvo_fc_rx_pause;
  EXPECT_EQ(tarvo_start_hw_generic(hw()), TARVO_ERR_INVALID_LINK_SETTINGS);
  EXPECT_TRUE(hw()->adapter_stopped);
}

// The statistics registers in the order they are read, for MAC type 2 and later.
std::vector<uint32_t> StatisticsOrder(bool t101) {
  std::vector<uint32_t> order = {0x4000, 0x4004, 0x4008, 0x4010};
  for (uint32_t i = 0; i < 8; ++i) order.push_back(0x3FA0 + 4 * i);
  for (uint32_t r : {0x4034u, 0x4038u, 0x4040u, 0x3F60u, 0x3F68u}) order.push_back(r);
  if (t101) {
    order.push_back(0xCF60);
    order.push_back(0xCF68);
  } else {
    order.push_back(0x41A4);
    order.push_back(0x41A8);
  }
  for (uint32_t i = 0; i < 8; ++i) {
    order.push_back(0x3F00 + 4 * i);
    order.push_back(0x3F20 + 4 * i);
    order.push_back((t101 ? 0xCF00 : 0x4140) + 4 * i);
    order.push_back((t101 ? 0xCF20 : 0x4160) + 4 * i);
  }
  if (!t101)
    for (uint32_t i = 0; i < 8; ++i) order.push_back(0x3240 + 4 * i);
  for (uint32_t r = 0x405C; r <= 0x4080; r += 4) order.push_back(r);
  for (uint32_t r : {0x4088u, 0x408Cu, 0x4090u, 0x4094u}) order.push_back(r);
  if (t101)
    for (uint32_t i = 0; i < 8; ++i) order.push_back(0x3FC0 + 4 * i);
  for (uint32_t r = 0x40A4; r <= 0x40B8; r += 4) order.push_back(r);
  for (uint32_t r : {0xCF90u, 0x40C0u, 0x40C4u}) order.push_back(r);
  for (uint32_t r = 0x40D0; r <= 0x40F4; r += 4) order.push_back(r);
  for (uint32_t i = 0; i < 16; ++i) {
    order.push_back(0x1030 + 0x40 * i);
    order.push_back(0x6030 + 0x40 * i);
    if (t101) {
      order.push_back(0x1034 + 0x40 * i);
      order.push_back(0x6034 + 0x40 * i);
    } else {
      order.push_back(0x1034 + 0x40 * i);
      order.push_back(0x1038 + 0x40 * i);
      order.push_back(0x8700 + 8 * i);
      order.push_back(0x8704 + 8 * i);
      order.push_back(0x1430 + 0x40 * i);
    }
  }
  return order;
}

TEST_F(MacGenericTest, StatisticsAreClearedByReadingThemInOrder) {
  EXPECT_EQ(tarvo_clear_hw_cntrs_generic(hw()), TARVO_SUCCESS);
  EXPECT_THAT(ReadOffsets(), ElementsAreArray(StatisticsOrder(false)));
  EXPECT_TRUE(Writes().empty());

  hw()->mac.type = tarvo_mac_t101;
  ClearAccesses();
  EXPECT_EQ(tarvo_clear_hw_cntrs_generic(hw()), TARVO_SUCCESS);
  EXPECT_THAT(ReadOffsets(), ElementsAreArray(StatisticsOrder(true)));
}

TEST_F(MacGenericTest, T104AlsoReadsThePhyCounters) {
  NewRecord(0x1528);
  ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
  phy.Poke(3, 0xE810, 1);
  ClearAccesses();
  EXPECT_EQ(tarvo_clear_hw_cntrs(hw()), TARVO_SUCCESS);
  std::vector<uint32_t> phy_reads;
  for (uint32_t command : WritesTo(reg::kMsca))
    if ((command >> 26 & 3) == 0)
      phy_reads.push_back((command >> 16 & 0x1F) << 16 | (command & 0xFFFF));
  EXPECT_THAT(phy_reads, ::testing::IsSupersetOf({3u << 16 | 0xE810, 3u << 16 | 0xE811,
                                                  3u << 16 | 0xE820, 3u << 16 | 0xE821}));
  EXPECT_NE(hw()->phy.id, 0u) << "the PHY was identified first";

  // Not on the reduced device.
  hw()->mac.reduced_device = true;
  ClearAccesses();
  EXPECT_EQ(tarvo_clear_hw_cntrs(hw()), TARVO_SUCCESS);
  EXPECT_TRUE(WritesTo(reg::kMsca).empty());
}

TEST_F(MacGenericTest, StationAddressComesFromReceiveAddressZero) {
  Poke(reg::kRal0, 0x44332211);
  Poke(reg::kRah0, 0x80006655);
  uint8_t address[6] = {};
  EXPECT_EQ(tarvo_get_mac_addr_generic(hw(), address), TARVO_SUCCESS);
  EXPECT_THAT(address, ElementsAre(0x11, 0x22, 0x33, 0x44, 0x55, 0x66));
}

TEST_F(MacGenericTest, BusInformationFromTheLinkStatusWord) {
  ASSERT_EQ(tarvo_init_ops_generic(hw()), TARVO_SUCCESS);
  struct Case {
    uint16_t word;
    uint32_t width;
    uint32_t speed;
  } cases[] = {
      {0x0042, 4, 5000}, {0x0083, 8, 8000}, {0x0015, 1, 0}, {0x0021, 2, 2500}, {0x0104, 0, 0}};
  for (const Case& c : cases) {
    hwqtest::PokeConfig(hwqtest::kTestAddress, 0xB2, 2, c.word);
    EXPECT_EQ(tarvo_get_bus_info(hw()), TARVO_SUCCESS);
    EXPECT_EQ(hw()->bus.width, c.width) << std::hex << c.word;
    EXPECT_EQ(hw()->bus.speed, c.speed) << std::hex << c.word;
    EXPECT_EQ(hw()->bus.type, static_cast<uint32_t>(tarvo_bus_type_pci_express));
  }
  // A type already known is kept.
  hw()->bus.type = tarvo_bus_type_internal;
  EXPECT_EQ(tarvo_get_bus_info(hw()), TARVO_SUCCESS);
  EXPECT_EQ(hw()->bus.type, static_cast<uint32_t>(tarvo_bus_type_internal));
}

TEST_F(MacGenericTest, LanIdAndFunctionWithTheLanSelectSwap) {
  Poke(reg::kStatus, 1 << 2);
  tarvo_set_lan_id_multi_port_pcie(hw());
  EXPECT_EQ(hw()->bus.func, 1);
  EXPECT_EQ(hw()->bus.lan_id, 1);
  Poke(reg::kLanSelect, 0x40000000);
  tarvo_set_lan_id_multi_port_pcie(hw());
  EXPECT_EQ(hw()->bus.func, 0);
  EXPECT_EQ(hw()->bus.lan_id, 1);
}

TEST_F(MacGenericTest, LedFieldsAreFourBitsEightApart) {
  Poke(reg::kLedctl, 0x87654321);
  EXPECT_EQ(tarvo_led_on_generic(hw(), 2), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kLedctl), 0x876E4321u);
  EXPECT_EQ(tarvo_led_off_generic(hw(), 0), TARVO_SUCCESS);
  EXPECT_EQ(Peek(reg::kLedctl), 0x876E432Fu);
  EXPECT_EQ(Reads(reg::kStatus), 2) << "each write flushed";
  // There are four fields: an index beyond them changes nothing.
  EXPECT_EQ(tarvo_led_on_generic(hw(), 4), TARVO_ERR_PARAM);
  EXPECT_EQ(tarvo_led_off_generic(hw(), 32), TARVO_ERR_PARAM);
  EXPECT_EQ(Peek(reg::kLedctl), 0x876E432Fu);
}

TEST_F(MacGenericTest, StopFlushesEveryQueueAndDisablesMastering) {
  ASSERT_EQ(tarvo_init_ops_generic(hw()), TARVO_SUCCESS);
  hw()->mac.max_tx_queues = 2;
  hw()->mac.max_rx_queues = 66;
  hw()->adapter_stopped = false;
  Poke(reg::kRxctrl, 1);
  Poke(0x1028, 0x02000005);
  Poke(0xD028 + 0x40, 0x02000007);
  ClearAccesses();
  EXPECT_EQ(tarvo_stop_adapter(hw()), TARVO_SUCCESS);
  EXPECT_TRUE(hw()->adapter_stopped);
  EXPECT_EQ(Peek(reg::kRxctrl), 0u);
  EXPECT_THAT(WritesTo(0x888), ElementsAre(0xFFFFFFFFu));
  EXPECT_EQ(Reads(0x800), 1);
  EXPECT_THAT(WritesTo(0x6028), ElementsAre(0x4000000u));
  EXPECT_THAT(WritesTo(0x6068), ElementsAre(0x4000000u));
  EXPECT_EQ(Peek(0x1028), 0x04000005u);
  EXPECT_EQ(Peek(0xD068), 0x04000007u);
  EXPECT_THAT(WritesTo(reg::kCtrl), ElementsAre(0x4u));
  EXPECT_THAT(MillisecondDelays(), ElementsAre(2));
}

TEST_F(MacGenericTest, FlowControlAdvertisementByMediaAndMode) {
  hw()->mac.ops.prot_autoc_read = [](tarvo_hw*, bool* locked, uint32_t* autoc) {
    *locked = true;
    *autoc = 0x30000000;
    return TARVO_SUCCESS;
  };
  static uint32_t written_autoc;
  static bool written_locked;
  hw()->mac.ops.prot_autoc_write = [](tarvo_hw*, uint32_t autoc, bool locked) {
    written_autoc = autoc;
    written_locked = locked;
    return TARVO_SUCCESS;
  };
  struct Case {
    uint32_t mode;
    uint32_t pcs;
    uint32_t autoc;
  } cases[] = {{0, 0x000, 0x00001000},
               {1, 0x180, 0x30001000},
               {2, 0x100, 0x20001000},
               {3, 0x180, 0x30001000}};
  hw()->phy.media_type = tarvo_media_backplane;
  for (const Case& c : cases) {
    Poke(0x4218, 0x180);
    Poke(0x4208, 0x00040000);
    hw()->fc.requested_mode = static_cast<tarvo_fc_mode>(c.mode);
    hw()->fc.strict_ieee = false;
    EXPECT_EQ(tarvo_setup_fc_generic(hw()), TARVO_SUCCESS);
    EXPECT_EQ(Peek(0x4218), c.pcs) << c.mode;
    EXPECT_EQ(written_autoc, c.autoc) << c.mode;
    EXPECT_TRUE(written_locked);
    EXPECT_EQ(Peek(0x4208), 0x00040000u);
  }
  // Strict IEEE clears bit 18 of the link control; receive pause alone is refused first.
  hw()->fc.strict_ieee = true;
  hw()->fc.requested_mode = tarvo_fc_full;
  EXPECT_EQ(tarvo_setup_fc_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(Peek(0x4208), 0u);
  EXPECT_TRUE(hwqtest::Printed("tarvo_setup_fc_generic: Set up FC; PCS1GLCTL = 0x00000000\n"));
  hw()->fc.requested_mode = tarvo_fc_rx_pause;
  ClearAccesses();
  EXPECT_EQ(tarvo_setup_fc_generic(hw()), TARVO_ERR_INVALID_LINK_SETTINGS);
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_setup_fc_generic: tarvo_fc_rx_pause not valid in strict IEEE mode\n\n"));
  // A mode outside the list.
  hw()->fc.strict_ieee = false;
  hw()->fc.requested_mode = static_cast<tarvo_fc_mode>(7);
  EXPECT_EQ(tarvo_setup_fc_generic(hw()), TARVO_ERR_CONFIG);
  EXPECT_TRUE(hwqtest::Printed("tarvo_setup_fc_generic: Flow control param set incorrectly\n\n"));
}

TEST_F(MacGenericTest, FlowControlOnCopperWritesThePhyAdvertisement) {
  NewRecord(0x1528);
  ASSERT_EQ(tarvo_init_shared_code(hw()), TARVO_SUCCESS);
  hw()->phy.media_type = tarvo_media_copper;
  phy.Poke(7, 0x10, 0x0001);
  hw()->fc.requested_mode = tarvo_fc_tx_pause;
  EXPECT_EQ(tarvo_setup_fc_generic(hw()), TARVO_SUCCESS);
  EXPECT_EQ(phy.Peek(7, 0x10), 0x0801);
  EXPECT_TRUE(WritesTo(0x4218).empty()) << "no PCS write from MAC type 4 on";

  // A copper device that does not negotiate flow control keeps its advertisement.
  NewRecord(0x10FA);
  ASSERT_EQ(tarvo_set_mac_type(hw()), TARVO_SUCCESS);
  hw()->device_id = 0x1514;
  hw()->phy.media_type = tarvo_media_copper;
  EXPECT_FALSE(tarvo_device_supports_autoneg_fc(hw()));
  EXPECT_TRUE(hwqtest::Printed(
      "tarvo_device_supports_autoneg_fc: Device 1514 does not support flow control autoneg\n"));
}

TEST_F(MacGenericTest, FlowControlAutonegotiationSupportByMedia) {
  static bool link_up;
  static uint32_t speed;
  hw()->mac.ops.check_link = [](tarvo_hw*, uint32_t* s, bool* up, bool) {
    *s = speed;
    *up = link_up;
    return TARVO_SUCCESS;
  };
  hw()->phy.media_type = tarvo_media_fiber;
  link_up = false;
  EXPECT_TRUE(tarvo_device_supports_autoneg_fc(hw()));
  link_up = true;
  speed = 0x20;
  EXPECT_TRUE(tarvo_device_supports_autoneg_fc(hw()));
  speed = 0x80;
  EXPECT_FALSE(tarvo_device_supports_autoneg_fc(hw()));
  hw()->phy.media_type = tarvo_media_backplane;
  EXPECT_TRUE(tarvo_device_supports_autoneg_fc(hw()));
  hw()->phy.media_type = tarvo_media_cx4;
  EXPECT_FALSE(tarvo_device_supports_autoneg_fc(hw()));
  hw()->phy.media_type = tarvo_media_copper;
  for (uint16_t device : {0x10FA, 0x1512, 0x151C, 0x1528, 0x155C, 0x1560, 0x1563, 0x15AD, 0x15D1}) {
    hw()->device_id = device;
    EXPECT_TRUE(tarvo_device_supports_autoneg_fc(hw())) << std::hex << device;
  }
}

}  // namespace
}  // namespace tenge
