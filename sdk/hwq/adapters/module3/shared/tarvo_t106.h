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

// ---- T106EM (MAC types 7 and 8) ------------------------------------------------------------
// The retimer on the SFP+ path and the port expander that resets it (8-bit I2C addresses).
inline constexpr uint8_t TARVO_CS4227_ADDR = 0xBE;
inline constexpr uint8_t TARVO_PE_ADDR = 0xE0;
// Register 0x11178: bit 24 set = the firmware manages the internal link.
inline constexpr uint32_t TARVO_EXT_IF_SELECT = 0x11178;
inline constexpr uint32_t TARVO_EXT_IF_FW_MANAGED = 0x01000000;
inline constexpr uint32_t TARVO_T106_STATUS2 = 0x11158;

extern "C" {

int32_t tarvo_init_ops_T106EM(tarvo_hw* hw);
uint32_t tarvo_get_media_type_T106em(tarvo_hw* hw);
int32_t tarvo_identify_phy_T106em(tarvo_hw* hw);
int32_t tarvo_init_phy_ops_T106em(tarvo_hw* hw);
int32_t tarvo_reset_hw_T106em(tarvo_hw* hw);
void tarvo_init_mac_link_ops_T106em(tarvo_hw* hw);
int32_t tarvo_get_link_capabilities_T106em(tarvo_hw* hw, uint32_t* speed, bool* autoneg);
uint32_t tarvo_get_supported_physical_layer_T106em(tarvo_hw* hw);
int32_t tarvo_acquire_swfw_sync_T106em(tarvo_hw* hw, uint32_t mask);
void tarvo_release_swfw_sync_T106em(tarvo_hw* hw, uint32_t mask);
// Pins of the SFP+ path (register 0x00020) as the retimer's port needs them.
void tarvo_setup_sfp_pins_T106em(tarvo_hw* hw);

// SFP+ path.
int32_t tarvo_identify_sfp_module_T106em(tarvo_hw* hw);
int32_t tarvo_supported_sfp_modules_T106em(tarvo_hw* hw, bool* linear);
int32_t tarvo_setup_sfp_modules_T106em(tarvo_hw* hw);
int32_t tarvo_setup_mac_link_sfp_T106em(tarvo_hw* hw, uint32_t speed, bool wait);
void tarvo_check_cs4227(tarvo_hw* hw);
int32_t tarvo_check_cs4227_config_T106em(tarvo_hw* hw);
int32_t tarvo_reset_cs4227_T106em(tarvo_hw* hw);
int32_t tarvo_read_pe(tarvo_hw* hw, uint8_t reg, uint8_t* value);
int32_t tarvo_write_pe(tarvo_hw* hw, uint8_t reg, uint8_t value);

// Backplane and the internal link.
int32_t tarvo_setup_kr_T106em(tarvo_hw* hw);
int32_t tarvo_setup_kx4_T106em(tarvo_hw* hw);
int32_t tarvo_setup_kr_speed_T106em(tarvo_hw* hw, uint32_t speeds);
// 0x20 or 0x80; any other speed: -8 before anything is written.
int32_t tarvo_setup_internal_link_speed_T106em(tarvo_hw* hw, const uint32_t* speed);
int32_t tarvo_read_phy_reg_stub_T106em(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t* value);
int32_t tarvo_write_phy_reg_stub_T106em(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t value);

// Copper PHY (devices 0x15AD, 0x15AE).
int32_t tarvo_get_ext_phy_alarm_status_T106EM(tarvo_hw* hw, bool* lsc);
int32_t tarvo_enable_ext_phy_alarms_T106em(tarvo_hw* hw);
int32_t tarvo_handle_phy_alarm_T106em(tarvo_hw* hw);
int32_t tarvo_reset_phy_t_T106em(tarvo_hw* hw);
int32_t tarvo_check_ext_phy_state_T106em(tarvo_hw* hw);
int32_t tarvo_read_ext_phy_link_T106em(tarvo_hw* hw, bool* link_up);
int32_t tarvo_setup_internal_phy_T106EM(tarvo_hw* hw);
int32_t tarvo_setup_mac_link_t_T106em(tarvo_hw* hw, uint32_t speed, bool wait);
int32_t tarvo_check_link_t_T106em(tarvo_hw* hw, uint32_t* speed, bool* link_up, bool wait);
int32_t tarvo_enter_low_power_T106em(tarvo_hw* hw);
int32_t tarvo_get_low_power_speed_T106em(tarvo_hw* hw, uint32_t* speed);
int32_t tarvo_set_phy_power_copper(tarvo_hw* hw, bool on);
int32_t tarvo_led_on_t_T106em(tarvo_hw* hw, uint32_t index);
int32_t tarvo_led_off_t_T106em(tarvo_hw* hw, uint32_t index);

}  // extern "C"
