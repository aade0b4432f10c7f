// The generic installer: the MAC and EEPROM operations that every 10 GbE physical function shares
// before its generation's installer replaces single slots. The slots that differ by generation
// (reset, media type, link, pools and VLANs, DMA coalescing) are left empty for that installer; a
// generation that leaves one empty answers "not supported" through its entry point.
#include "tarvo_common.h"
#include "tarvo_eeprom.h"
#include "tarvo_filters.h"
#include "tarvo_link.h"
#include "tarvo_osdep.h"

extern "C" {

int32_t tarvo_init_ops_generic(tarvo_hw* hw) {
  // The EEPROM-present bit as it reads now decides the read pair, whatever it reads later.
  const uint32_t eec = tarvo_read_reg(hw, tarvo_registers(hw)->eeprom_control_reg);
  TARVO_DEBUGFUNC();

  tarvo_eeprom_operations& eeprom = hw->eeprom.ops;
  eeprom.init_params = tarvo_init_eeprom_params_generic;
  if ((eec & TARVO_EEC_PRES) != 0) {
    eeprom.read = tarvo_read_eerd_generic;
    eeprom.read_buffer = tarvo_read_eerd_buffer_generic;
  } else {
    eeprom.read = tarvo_read_eeprom_bit_bang_generic;
    eeprom.read_buffer = tarvo_read_eeprom_buffer_bit_bang_generic;
  }
  eeprom.write = tarvo_write_eeprom_generic;
  eeprom.write_buffer = tarvo_write_eeprom_buffer_bit_bang_generic;
  eeprom.validate_checksum = tarvo_validate_eeprom_checksum_generic;
  eeprom.update_checksum = tarvo_update_eeprom_checksum_generic;
  eeprom.calc_checksum = tarvo_calc_eeprom_checksum_generic;
  eeprom.get_protected_block_size = tarvo_get_protected_block_size_generic;
  eeprom.read_protected_blocks = tarvo_read_protected_blocks_generic;
  eeprom.write_protected_blocks = tarvo_write_protected_blocks_generic;

  tarvo_mac_operations& mac = hw->mac.ops;
  mac.init_hw = tarvo_init_hw_generic;
  mac.reset_hw = nullptr;
  mac.start_hw = tarvo_start_hw_generic;
  mac.clear_hw_cntrs = tarvo_clear_hw_cntrs_generic;
  mac.get_media_type = nullptr;
  mac.get_supported_physical_layer = nullptr;
  mac.get_mac_addr = tarvo_get_mac_addr_generic;
  mac.stop_adapter = tarvo_stop_adapter_generic;
  mac.get_bus_info = tarvo_get_bus_info_generic;
  mac.set_lan_id = tarvo_set_lan_id_multi_port_pcie;
  mac.enable_rx_dma = tarvo_enable_rx_dma_generic;
  mac.acquire_swfw_sync = tarvo_acquire_swfw_sync;
  mac.release_swfw_sync = tarvo_release_swfw_sync;
  mac.disable_rx = tarvo_disable_rx_generic;
  mac.enable_rx = tarvo_enable_rx_generic;

  // Link.
  mac.prot_autoc_read = tarvo_prot_autoc_read_generic;
  mac.prot_autoc_write = tarvo_prot_autoc_write_generic;
  mac.setup_link = nullptr;
  mac.check_link = nullptr;
  mac.get_link_capabilities = nullptr;

  // LEDs.
  mac.led_on = tarvo_led_on_generic;
  mac.led_off = tarvo_led_off_generic;
  mac.blink_led_start = tarvo_blink_led_start_generic;
  mac.blink_led_stop = tarvo_blink_led_stop_generic;

  // Receive addresses and multicast; the pool and VLAN operations are the generations' choice.
  mac.set_rar = tarvo_set_rar_generic;
  mac.clear_rar = tarvo_clear_rar_generic;
  mac.insert_mac_addr = nullptr;
  mac.set_vmdq = nullptr;
  mac.clear_vmdq = nullptr;
  mac.init_rx_addrs = tarvo_init_rx_addrs_generic;
  mac.update_uc_addr_list = tarvo_update_uc_addr_list_generic;
  mac.update_mc_addr_list = tarvo_update_mc_addr_list_generic;
  mac.enable_mc = tarvo_enable_mc_generic;
  mac.disable_mc = tarvo_disable_mc_generic;
  mac.clear_vfta = nullptr;
  mac.set_vfta = nullptr;
  mac.set_vlvf = nullptr;
  mac.init_uta_tables = nullptr;

  // Flow control.
  mac.fc_enable = tarvo_fc_enable_generic;
  mac.setup_fc = tarvo_setup_fc_generic;

  // DMA coalescing.
  mac.dmac_update_tcs = nullptr;
  mac.dmac_config_tcs = nullptr;
  mac.dmac_config = nullptr;
  return TARVO_SUCCESS;
}

}  // extern "C"
