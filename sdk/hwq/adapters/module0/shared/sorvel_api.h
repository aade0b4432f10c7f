// The gigabit shared code's entry layer: MAC type selection, set-up of the operation tables and
// one wrapper per operation slot. The family module calls the shared code through these and a
// few named functions; it never indexes the tables itself.
#pragma once
#include <cstdint>

#include "sorvel_hw.h"

extern "C" {

// ---- MAC type and set-up
// ------------------------------------------------------------------------- Looks device_id up (the
// vendor id is not examined) and stores the MAC type; 0, or SORVEL_ERR_MAC_INIT for an id of no
// gigabit MAC (mac.type then keeps its value).
int32_t sorvel_set_mac_type(sorvel_hw* hw);
// Selects the MAC type, installs the generic operations and then the family's parameter
// operations; with init_device also runs the four init_params operations (MAC, NVM, PHY,
// mailbox). Nothing installed is undone on failure; a repeated set-up installs every slot anew.
int32_t sorvel_setup_init_funcs(sorvel_hw* hw, bool init_device);
int32_t sorvel_init_mac_params(sorvel_hw* hw);
int32_t sorvel_init_nvm_params(sorvel_hw* hw);  // also sets the 10 ms SPI write delay first
int32_t sorvel_init_phy_params(sorvel_hw* hw);
int32_t sorvel_init_mbx_params(sorvel_hw* hw);

// ---- Generic operation sets (run by the set-up before the family's installer)
// --------------------
void sorvel_init_mac_ops_generic(sorvel_hw* hw);
void sorvel_init_phy_ops_generic(sorvel_hw* hw);
void sorvel_init_nvm_ops_generic(sorvel_hw* hw);
void sorvel_init_mbx_ops_generic(sorvel_hw* hw);

// ---- Family installers: each sets the MAC, NVM and PHY init_params slots (and the mailbox's for
// the server and virtual-function families) ------------------------------------------------------
void sorvel_init_function_pointers_g101(sorvel_hw* hw);
void sorvel_init_function_pointers_g102(sorvel_hw* hw);
void sorvel_init_function_pointers_g104(sorvel_hw* hw);
void sorvel_init_function_pointers_g109(sorvel_hw* hw);
void sorvel_init_function_pointers_g113(sorvel_hw* hw);
void sorvel_init_function_pointers_g118(sorvel_hw* hw);
void sorvel_init_function_pointers_h119lan(sorvel_hw* hw);
void sorvel_init_function_pointers_g126(sorvel_hw* hw);
void sorvel_init_function_pointers_g131(sorvel_hw* hw);
void sorvel_init_function_pointers_vf(sorvel_hw* hw);

// ---- Null operations: the defaults of the tables; each prints only its entry trace
// ---------------
int32_t sorvel_null_ops_generic(sorvel_hw* hw);
void sorvel_null_mac_generic(sorvel_hw* hw);
int32_t sorvel_null_link_info(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex);
bool sorvel_null_mng_mode(sorvel_hw* hw);
void sorvel_null_update_mc(sorvel_hw* hw, uint8_t* addresses, uint32_t count);
void sorvel_null_write_vfta(sorvel_hw* hw, uint32_t index, uint32_t value);
int32_t sorvel_null_rar_set(sorvel_hw* hw, uint8_t* address, uint32_t index);
int32_t sorvel_null_set_obff_timer(sorvel_hw* hw, uint32_t timer);
void sorvel_null_mac_addr(sorvel_hw* hw, uint8_t* address);
int32_t sorvel_null_set_page(sorvel_hw* hw, uint16_t page);
int32_t sorvel_null_read_reg(sorvel_hw* hw, uint32_t reg, uint16_t* value);
void sorvel_null_phy_generic(sorvel_hw* hw);
int32_t sorvel_null_lplu_state(sorvel_hw* hw, bool active);
int32_t sorvel_null_write_reg(sorvel_hw* hw, uint32_t reg, uint16_t value);
int32_t sorvel_read_i2c_byte_null(sorvel_hw* hw, uint8_t offset, uint8_t device_address,
                                  uint8_t* value);
int32_t sorvel_write_i2c_byte_null(sorvel_hw* hw, uint8_t offset, uint8_t device_address,
                                   uint8_t value);
int32_t sorvel_null_read_nvm(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
void sorvel_null_nvm_generic(sorvel_hw* hw);
int32_t sorvel_null_led_default(sorvel_hw* hw, uint16_t* data);
int32_t sorvel_null_write_nvm(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_null_mbx_transact(sorvel_hw* hw, uint32_t* message, uint16_t words, uint16_t mbx_id);
int32_t sorvel_null_mbx_check_for_flag(sorvel_hw* hw, uint16_t mbx_id);

// ---- API wrappers
// ---------------------------------------------------------------------------------- Each calls its
// slot when it is filled and passes the slot's result back; an empty slot gets the answer given
// here and the hardware is not touched. Wrappers print nothing. Empty slot answers
// SORVEL_ERR_CONFIG:
int32_t sorvel_check_for_link(sorvel_hw* hw);
int32_t sorvel_reset_hw(sorvel_hw* hw);
int32_t sorvel_init_hw(sorvel_hw* hw);
int32_t sorvel_setup_link(sorvel_hw* hw);
int32_t sorvel_get_link_up_info(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t sorvel_validate_nvm_checksum(sorvel_hw* hw);
int32_t sorvel_update_nvm_checksum(sorvel_hw* hw);
int32_t sorvel_read_nvm(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_get_protected_block_size(sorvel_hw* hw, sorvel_protected_block* block,
                                        uint16_t* buffer, uint32_t buffer_words);
int32_t sorvel_get_protected_blocks(sorvel_hw* hw, sorvel_protected_block* blocks, uint16_t* count,
                                    uint32_t block_kinds, uint16_t* buffer, uint32_t buffer_words);
int32_t sorvel_read_protected_blocks(sorvel_hw* hw, sorvel_protected_block* blocks, uint16_t count,
                                     uint16_t* buffer, uint32_t buffer_words);
int32_t sorvel_write_protected_blocks(sorvel_hw* hw, sorvel_protected_block* blocks, uint16_t count,
                                      uint16_t* buffer, uint32_t buffer_words);
// Empty slot answers 0 (or false):
int32_t sorvel_get_bus_info(sorvel_hw* hw);
bool sorvel_check_mng_mode(sorvel_hw* hw);
int32_t sorvel_setup_led(sorvel_hw* hw);
int32_t sorvel_cleanup_led(sorvel_hw* hw);
int32_t sorvel_blink_led(sorvel_hw* hw);
int32_t sorvel_id_led_init(sorvel_hw* hw);
int32_t sorvel_led_on(sorvel_hw* hw);
int32_t sorvel_led_off(sorvel_hw* hw);
int32_t sorvel_rar_set(sorvel_hw* hw, uint8_t* address, uint32_t index);
int32_t sorvel_validate_mdi_setting(sorvel_hw* hw);
int32_t sorvel_set_obff_timer(sorvel_hw* hw, uint32_t timer);
int32_t sorvel_check_polarity(sorvel_hw* hw);
int32_t sorvel_check_reset_block(sorvel_hw* hw);
int32_t sorvel_read_phy_reg(sorvel_hw* hw, uint32_t reg, uint16_t* value);
int32_t sorvel_write_phy_reg(sorvel_hw* hw, uint32_t reg, uint16_t value);
int32_t sorvel_acquire_phy(sorvel_hw* hw);
int32_t sorvel_cfg_on_link_up(sorvel_hw* hw);
int32_t sorvel_get_cable_length(sorvel_hw* hw);
int32_t sorvel_get_phy_info(sorvel_hw* hw);
int32_t sorvel_phy_hw_reset(sorvel_hw* hw);
int32_t sorvel_phy_sw_reset(sorvel_hw* hw);
int32_t sorvel_set_d0_lplu_state(sorvel_hw* hw, bool active);
int32_t sorvel_set_d3_lplu_state(sorvel_hw* hw, bool active);
int32_t sorvel_write_nvm(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_get_thermal_sensor_data(sorvel_hw* hw);
int32_t sorvel_init_thermal_sensor_thresh(sorvel_hw* hw);
// No result:
void sorvel_clear_vfta(sorvel_hw* hw);
void sorvel_write_vfta(sorvel_hw* hw, uint32_t index, uint32_t value);
void sorvel_update_mc_addr_list(sorvel_hw* hw, uint8_t* addresses, uint32_t count);
void sorvel_config_collision_dist(sorvel_hw* hw);
void sorvel_get_mac_addr(sorvel_hw* hw, uint8_t* address);
void sorvel_clear_hw_cntrs(sorvel_hw* hw);
void sorvel_release_phy(sorvel_hw* hw);
void sorvel_reload_nvm(sorvel_hw* hw);
void sorvel_power_down_phy(sorvel_hw* hw);
void sorvel_power_up_serdes(sorvel_hw* hw);
void sorvel_shutdown_serdes(sorvel_hw* hw);
// PHY power_up when filled, then always the link set-up, whose result it answers.
int32_t sorvel_power_up_phy(sorvel_hw* hw);

}  // extern "C"
