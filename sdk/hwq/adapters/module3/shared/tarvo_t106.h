// The T106 generation (MAC type 6, and the base of the T106EM variants): the T104 tables with
// DMA coalescing, energy-efficient Ethernet, source-address pruning, ethertype anti-spoofing,
// malicious-driver detection, a firmware-assisted receive disable, the internal sideband fabric,
// and EEPROM access that reaches the NVM only through firmware host-interface commands.
#pragma once
#include <cstdint>

#include "tarvo_hw.h"

// Sideband fabric: control and data registers, and the per-port address bit of a link-block
// register (LAN id 0: 0x4000, LAN id 1: 0x8000).
inline constexpr uint32_t TARVO_SB_CONTROL = 0x11144;
inline constexpr uint32_t TARVO_SB_DATA = 0x11148;
inline constexpr uint32_t TARVO_SB_DEVICE_LINK = 0;
inline constexpr uint32_t TARVO_SB_DEVICE_KX4 = 2;
inline uint32_t tarvo_sb_port_reg(const tarvo_hw* hw, uint32_t low_part) {
  return low_part | (hw->bus.lan_id == 0 ? 0x4000u : 0x8000u);
}

extern "C" {

int32_t tarvo_init_ops_T106(tarvo_hw* hw);

int32_t tarvo_dmac_config_T106(tarvo_hw* hw);
int32_t tarvo_dmac_config_tcs_T106(tarvo_hw* hw);
int32_t tarvo_dmac_update_tcs_T106(tarvo_hw* hw);
int32_t tarvo_setup_eee_T106(tarvo_hw* hw, bool enable);
void tarvo_set_source_address_pruning_T106(tarvo_hw* hw, bool enable, uint32_t pool);
void tarvo_set_ethertype_anti_spoofing_T106(tarvo_hw* hw, bool enable, uint32_t vf);
int32_t tarvo_read_qsbf_sb_reg_t106(tarvo_hw* hw, uint32_t reg, uint32_t device_type,
                                    uint32_t* data);
int32_t tarvo_write_qsbf_sb_reg_t106(tarvo_hw* hw, uint32_t reg, uint32_t device_type,
                                     uint32_t data);
void tarvo_disable_mdd_T106(tarvo_hw* hw);
void tarvo_enable_mdd_T106(tarvo_hw* hw);
void tarvo_mdd_event_T106(tarvo_hw* hw, uint32_t* vf_bitmap);
void tarvo_restore_mdd_vf_T106(tarvo_hw* hw, uint32_t vf);
void tarvo_disable_rx_t106(tarvo_hw* hw);
int32_t tarvo_get_bus_info_T106em(tarvo_hw* hw);
int32_t tarvo_setup_fc_T106em(tarvo_hw* hw);

// EEPROM through the firmware host interface.
int32_t tarvo_init_eeprom_params_T106(tarvo_hw* hw);
int32_t tarvo_read_ee_hostif_T106(tarvo_hw* hw, uint16_t offset, uint16_t* data);
int32_t tarvo_read_ee_hostif_buffer_T106(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                         uint16_t* data);
int32_t tarvo_write_ee_hostif_T106(tarvo_hw* hw, uint16_t offset, uint16_t data);
int32_t tarvo_write_ee_hostif_buffer_T106(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                          uint16_t* data);
int32_t tarvo_read_ee_hostif_data_T106(tarvo_hw* hw, uint16_t offset, uint16_t* data);
int32_t tarvo_write_ee_hostif_data_T106(tarvo_hw* hw, uint16_t offset, uint16_t data);
int32_t tarvo_calc_eeprom_checksum_T106(tarvo_hw* hw);
int32_t tarvo_validate_eeprom_checksum_T106(tarvo_hw* hw, uint16_t* checksum);
int32_t tarvo_update_eeprom_checksum_T106(tarvo_hw* hw);
int32_t tarvo_update_flash_T106(tarvo_hw* hw);
// The checksum of the device's NVM (null buffer) or of an image of `buffer_words` words (at
// least 66): 0xBABA minus the header and module sums, or -5 for an image too small for the
// header or for a module it points to, or a read error.
int32_t tarvo_calc_checksum_T106(tarvo_hw* hw, uint16_t* buffer, uint32_t buffer_words);
int32_t tarvo_checksum_ptr_t106(tarvo_hw* hw, uint16_t pointer, uint16_t fixed_size,
                                uint16_t* checksum, uint16_t* buffer, uint32_t buffer_words);

}  // extern "C"
