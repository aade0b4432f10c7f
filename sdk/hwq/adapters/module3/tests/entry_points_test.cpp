// The entry points of the shared code: each forwards to its slot with the caller's arguments, or
// gives its fixed answer when the slot is empty.
#include <gtest/gtest.h>

#include "tenge_rig.h"

namespace tenge {
namespace {

// Calls the dispatch functions on a record whose slots are either empty or filled by the test. The
// first test leaves every slot empty, compares each returned value with its fixed answer and then
// checks that the access log stayed empty. The second installs lambdas for two slots and checks
// that arguments arrive in order and that the lambda's result comes back; it also reads three
// queue and address counts that come from the record's fields and need no slot. Both take the
// record from the rig through hw().
class EntryPointsTest : public TengeRig {};

TEST_F(EntryPointsTest, EmptySlotsGiveTheirFixedAnswers) {
  tarvo_hw& h = *hw();  // zero-filled, nothing installed
  uint8_t bytes[8] = {};
  uint16_t word = 0;
  uint32_t dword = 0;
  bool flag = false;
  // The largest int32_t. It is positive, so a caller can tell it from 0 and from negative errors
  // such as the -10 used in the next test.
  const int32_t absent = 0x7FFFFFFF;
  EXPECT_EQ(tarvo_init_hw(&h), absent);
  EXPECT_EQ(tarvo_reset_hw(&h), absent);
  EXPECT_EQ(tarvo_start_hw(&h), absent);
  EXPECT_EQ(tarvo_clear_hw_cntrs(&h), absent);
  // These two getters return a value, not a status, so an empty slot reads as 0, meaning nothing
  // known, and callers can't tell it from a real 0.
  EXPECT_EQ(tarvo_get_media_type(&h), 0u);
  EXPECT_EQ(tarvo_get_supported_physical_layer(&h), 0u);
  EXPECT_EQ(tarvo_get_mac_addr(&h, bytes), absent);
  EXPECT_EQ(tarvo_get_san_mac_addr(&h, bytes), absent);
  EXPECT_EQ(tarvo_set_san_mac_addr(&h, bytes), absent);
  EXPECT_EQ(tarvo_get_device_caps(&h, &word), absent);
  EXPECT_EQ(tarvo_get_wwn_prefix(&h, &word, &word), absent);
  EXPECT_EQ(tarvo_get_fcoe_boot_status(&h, &word), absent);
  EXPECT_EQ(tarvo_stop_adapter(&h), absent);
  EXPECT_EQ(tarvo_get_bus_info(&h), absent);
  EXPECT_EQ(tarvo_read_analog_reg8(&h, 1, bytes), absent);
  EXPECT_EQ(tarvo_write_analog_reg8(&h, 1, 2), absent);
  EXPECT_EQ(tarvo_enable_rx_dma(&h, 1), absent);
  EXPECT_EQ(tarvo_disable_sec_rx_path(&h), absent);
  EXPECT_EQ(tarvo_enable_sec_rx_path(&h), absent);
  EXPECT_EQ(tarvo_acquire_swfw_semaphore(&h, 1), absent);
  EXPECT_EQ(tarvo_setup_link(&h, 0x80, true), absent);
  EXPECT_EQ(tarvo_setup_mac_link(&h, 0x80, true), absent);
  EXPECT_EQ(tarvo_check_link(&h, &dword, &flag, false), absent);
  EXPECT_EQ(tarvo_get_link_capabilities(&h, &dword, &flag), absent);
  EXPECT_EQ(tarvo_led_on(&h, 0), absent);
  EXPECT_EQ(tarvo_blink_led_stop(&h, 0), absent);
  EXPECT_EQ(tarvo_set_rar(&h, 0, bytes, 0, 1), absent);
  EXPECT_EQ(tarvo_clear_rar(&h, 0), absent);
  EXPECT_EQ(tarvo_insert_mac_addr(&h, bytes, 0), absent);
  EXPECT_EQ(tarvo_set_vmdq_san_mac(&h, 0), absent);
  EXPECT_EQ(tarvo_init_rx_addrs(&h), absent);
  EXPECT_EQ(tarvo_update_mc_addr_list(&h, bytes, 0, nullptr, true), absent);
  EXPECT_EQ(tarvo_enable_mc(&h), absent);
  EXPECT_EQ(tarvo_set_vlvf(&h, 1, 0, true, &flag), absent);
  EXPECT_EQ(tarvo_fc_enable(&h), absent);
  EXPECT_EQ(tarvo_setup_fc(&h), absent);
  EXPECT_EQ(tarvo_set_fw_drv_ver(&h, 1, 2, 3, 4), absent);
  EXPECT_EQ(tarvo_get_thermal_sensor_data(&h), absent);
  EXPECT_EQ(tarvo_bypass_rw(&h, 1, &dword), absent);
  // This call returns a byte, which can't hold 0x7FFFFFFF, so the empty-slot answer is 0xFF.
  EXPECT_EQ(tarvo_bypass_valid_rd(&h, 1, 2), 0xFF);
  EXPECT_EQ(tarvo_bypass_rd_eep(&h, 1, bytes), absent);
  EXPECT_EQ(tarvo_dmac_config(&h), absent);
  EXPECT_EQ(tarvo_setup_eee(&h, true), absent);
  EXPECT_EQ(tarvo_read_sideband_reg(&h, 1, 2, &dword), absent);
  EXPECT_EQ(tarvo_get_phy_firmware_version(&h, &word), absent);
  EXPECT_EQ(tarvo_setup_phy_link(&h), absent);
  // Here an empty slot answers 0 where the other link calls answer absent, so a caller that treats
  // nonzero as failure carries on.
  EXPECT_EQ(tarvo_setup_internal_link(&h), 0);
  EXPECT_EQ(tarvo_check_phy_link(&h, &dword, &flag), absent);
  EXPECT_EQ(tarvo_set_phy_power(&h, true), absent);
  EXPECT_EQ(tarvo_handle_lasi(&h), absent);
  EXPECT_EQ(tarvo_read_i2c_byte(&h, 0, 0xA0, bytes), absent);
  EXPECT_EQ(tarvo_read_i2c_combined_unlocked(&h, 0xA0, 1, &word), absent);
  EXPECT_EQ(tarvo_identify_phy(&h), absent);
  // The empty identification slot's own answer, checked just above, is not passed through: the
  // reset turns it into a PHY error. A caller that tests for the absent value alone would miss
  // this case.
  EXPECT_EQ(tarvo_reset_phy(&h), TARVO_ERR_PHY) << "identification is tried first";
  EXPECT_EQ(tarvo_read_phy_reg(&h, 1, 1, &word), absent);
  EXPECT_EQ(tarvo_init_eeprom_params(&h), absent);
  EXPECT_EQ(tarvo_read_eeprom(&h, 0, &word), absent);
  EXPECT_EQ(tarvo_write_eeprom_buffer(&h, 0, 1, &word), absent);
  EXPECT_EQ(tarvo_validate_eeprom_checksum(&h, &word), absent);
  EXPECT_EQ(tarvo_get_protected_blocks(&h, nullptr, &word, 1, nullptr, 0), absent);
  // Entry points without a value do nothing.
  tarvo_enable_relaxed_ordering(&h);
  tarvo_release_swfw_semaphore(&h, 1);
  tarvo_flap_tx_laser(&h);
  tarvo_set_rate_select_speed(&h, 0x80);
  tarvo_get_rtrup2tc(&h, bytes);
  tarvo_disable_rx(&h);
  tarvo_mdd_event(&h, &dword);
  // The log is not cleared anywhere in this test, so this one check covers the calls with a value
  // as well as those without.
  EXPECT_TRUE(Log().empty());
}

TEST_F(EntryPointsTest, SlotsGetTheCallersArgumentsAndTheirResultIsReturned) {
  // Static, because the lambda captures nothing and can still reach a static local.
  static uint32_t seen[4];
  hw()->mac.ops.set_rar = [](tarvo_hw*, uint32_t index, uint8_t* address, uint32_t pool,
                             uint32_t valid) {
    seen[0] = index;
    seen[1] = address[0];
    seen[2] = pool;
    seen[3] = valid;
    // Neither 0 nor the absent value, so seeing it again proves that the result came from the
    // slot.
    return -10;
  };
  uint8_t address[6] = {0x42};
  // The four arguments differ from one another, so a swapped pair would show. The top bit of the
  // last one checks that it arrives unsigned and whole.
  EXPECT_EQ(tarvo_set_rar(hw(), 5, address, 7, 0x80000000), -10);
  EXPECT_EQ(seen[0], 5u);
  EXPECT_EQ(seen[1], 0x42u);
  EXPECT_EQ(seen[2], 7u);
  EXPECT_EQ(seen[3], 0x80000000u);
  // This slot takes no record, so the entry point uses its first argument just to find the slot
  // and forwards the other two: 3 + 4 gives 7.
  hw()->mac.ops.bypass_valid_rd = [](uint32_t command, uint32_t status) {
    return static_cast<uint8_t>(command + status);
  };
  EXPECT_EQ(tarvo_bypass_valid_rd(hw(), 3, 4), 7);
  hw()->mac.max_tx_queues = 12;
  hw()->mac.max_rx_queues = 34;
  hw()->mac.num_rar = 127;
  EXPECT_EQ(tarvo_get_num_of_tx_queues(hw()), 12u);
  EXPECT_EQ(tarvo_get_num_of_rx_queues(hw()), 34u);
  EXPECT_EQ(tarvo_get_num_rx_addrs(hw()), 127u);
}

}  // namespace
}  // namespace tenge
