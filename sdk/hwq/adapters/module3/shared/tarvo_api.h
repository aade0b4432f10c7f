// What the 10 GbE family module calls: the set-up of the shared code and the entry points.
//
// The module zero-fills the record, sets register_base, adapter and the five PCI ids (and, for a
// physical function, adapter_stopped, fc.autoneg_disabled, phy.smart_speed = 2 and
// link_reset_only), then calls tarvo_init_shared_code once. Each entry point takes the record
// first and the slot's arguments, calls the slot of the installed tables and returns its result;
// an empty slot gives the fixed answer noted beside it and does nothing else.
#pragma once
#include <cstdint>

#include "tarvo_hw.h"

extern "C" {

// ---- Set-up ------------------------------------------------------------------------------------
// The MAC type and register table of the record's vendor and device id: 0, or -11 for another
// vendor (nothing set) or an unknown device (the default register table, the type unchanged).
int32_t tarvo_set_mac_type(tarvo_hw* hw);
// tarvo_set_mac_type, then the installer of the MAC generation; -11 for a device of no known MAC
// type. Sets mac.link_up_wait_count to 90 in every case.
int32_t tarvo_init_shared_code(tarvo_hw* hw);
// The mailbox parameters and operations of a physical function (MAC types 2, 4, 6, 7 and 8).
void tarvo_init_mbx_params_pf(tarvo_hw* hw);

// The five constant register tables.
extern const tarvo_register_table tarvo_default_register_table;
extern const tarvo_register_table tarvo_t104_register_table;
extern const tarvo_register_table tarvo_t106_register_table;
extern const tarvo_register_table tarvo_t106em_x_register_table;
extern const tarvo_register_table tarvo_t106em_a_register_table;

// ---- MAC entry points (0x7FFFFFFF when the slot is empty, unless noted) -----------------------
int32_t tarvo_init_hw(tarvo_hw* hw);
int32_t tarvo_reset_hw(tarvo_hw* hw);
int32_t tarvo_start_hw(tarvo_hw* hw);
void tarvo_enable_relaxed_ordering(tarvo_hw* hw);
int32_t tarvo_clear_hw_cntrs(tarvo_hw* hw);
uint32_t tarvo_get_media_type(tarvo_hw* hw);                // 0 when empty
uint32_t tarvo_get_supported_physical_layer(tarvo_hw* hw);  // 0 when empty
int32_t tarvo_get_mac_addr(tarvo_hw* hw, uint8_t* address);
int32_t tarvo_get_san_mac_addr(tarvo_hw* hw, uint8_t* address);
int32_t tarvo_set_san_mac_addr(tarvo_hw* hw, uint8_t* address);
int32_t tarvo_get_device_caps(tarvo_hw* hw, uint16_t* caps);
int32_t tarvo_get_wwn_prefix(tarvo_hw* hw, uint16_t* node, uint16_t* port);
int32_t tarvo_get_fcoe_boot_status(tarvo_hw* hw, uint16_t* status);
int32_t tarvo_stop_adapter(tarvo_hw* hw);
int32_t tarvo_get_bus_info(tarvo_hw* hw);
int32_t tarvo_read_analog_reg8(tarvo_hw* hw, uint32_t reg, uint8_t* value);
int32_t tarvo_write_analog_reg8(tarvo_hw* hw, uint32_t reg, uint8_t value);
int32_t tarvo_enable_rx_dma(tarvo_hw* hw, uint32_t rxctrl);
int32_t tarvo_disable_sec_rx_path(tarvo_hw* hw);
int32_t tarvo_enable_sec_rx_path(tarvo_hw* hw);
int32_t tarvo_acquire_swfw_semaphore(tarvo_hw* hw, uint32_t mask);
void tarvo_release_swfw_semaphore(tarvo_hw* hw, uint32_t mask);
void tarvo_disable_tx_laser(tarvo_hw* hw);
void tarvo_enable_tx_laser(tarvo_hw* hw);
void tarvo_flap_tx_laser(tarvo_hw* hw);
int32_t tarvo_setup_link(tarvo_hw* hw, uint32_t speed, bool wait);
int32_t tarvo_setup_mac_link(tarvo_hw* hw, uint32_t speed, bool wait);
int32_t tarvo_check_link(tarvo_hw* hw, uint32_t* speed, bool* link_up, bool wait);
int32_t tarvo_get_link_capabilities(tarvo_hw* hw, uint32_t* speed, bool* autoneg);
void tarvo_set_rate_select_speed(tarvo_hw* hw, uint32_t speed);
int32_t tarvo_led_on(tarvo_hw* hw, uint32_t index);
int32_t tarvo_led_off(tarvo_hw* hw, uint32_t index);
int32_t tarvo_blink_led_start(tarvo_hw* hw, uint32_t index);
int32_t tarvo_blink_led_stop(tarvo_hw* hw, uint32_t index);
int32_t tarvo_set_rar(tarvo_hw* hw, uint32_t index, uint8_t* address, uint32_t pool,
                      uint32_t valid);
int32_t tarvo_clear_rar(tarvo_hw* hw, uint32_t index);
int32_t tarvo_insert_mac_addr(tarvo_hw* hw, uint8_t* address, uint32_t pool);
int32_t tarvo_set_vmdq(tarvo_hw* hw, uint32_t entry, uint32_t pool);
int32_t tarvo_set_vmdq_san_mac(tarvo_hw* hw, uint32_t pool);
int32_t tarvo_clear_vmdq(tarvo_hw* hw, uint32_t entry, uint32_t pool);
int32_t tarvo_init_rx_addrs(tarvo_hw* hw);
int32_t tarvo_update_uc_addr_list(tarvo_hw* hw, uint8_t* list, uint32_t count,
                                  tarvo_mc_addr_itr next);
int32_t tarvo_update_mc_addr_list(tarvo_hw* hw, uint8_t* list, uint32_t count,
                                  tarvo_mc_addr_itr next, bool clear);
int32_t tarvo_enable_mc(tarvo_hw* hw);
int32_t tarvo_disable_mc(tarvo_hw* hw);
int32_t tarvo_clear_vfta(tarvo_hw* hw);
int32_t tarvo_set_vfta(tarvo_hw* hw, uint32_t vlan, uint32_t pool, bool on);
int32_t tarvo_set_vlvf(tarvo_hw* hw, uint32_t vlan, uint32_t pool, bool on, bool* changed);
int32_t tarvo_init_uta_tables(tarvo_hw* hw);
int32_t tarvo_fc_enable(tarvo_hw* hw);
int32_t tarvo_setup_fc(tarvo_hw* hw);
int32_t tarvo_set_fw_drv_ver(tarvo_hw* hw, uint8_t first, uint8_t second, uint8_t third,
                             uint8_t fourth);
int32_t tarvo_get_thermal_sensor_data(tarvo_hw* hw);
int32_t tarvo_init_thermal_sensor_thresh(tarvo_hw* hw);
int32_t tarvo_bypass_rw(tarvo_hw* hw, uint32_t command, uint32_t* status);
uint8_t tarvo_bypass_valid_rd(tarvo_hw* hw, uint32_t command, uint32_t status);  // 0xFF when empty
int32_t tarvo_bypass_set(tarvo_hw* hw, uint32_t command, uint32_t event, uint32_t action);
int32_t tarvo_bypass_rd_eep(tarvo_hw* hw, uint32_t address, uint8_t* value);
void tarvo_get_rtrup2tc(tarvo_hw* hw, uint8_t* map);
void tarvo_disable_rx(tarvo_hw* hw);
void tarvo_enable_rx(tarvo_hw* hw);
void tarvo_set_source_address_pruning(tarvo_hw* hw, bool enable, uint32_t pool);
void tarvo_set_ethertype_anti_spoofing(tarvo_hw* hw, bool enable, uint32_t vf);
int32_t tarvo_dmac_update_tcs(tarvo_hw* hw);
int32_t tarvo_dmac_config_tcs(tarvo_hw* hw);
int32_t tarvo_dmac_config(tarvo_hw* hw);
int32_t tarvo_setup_eee(tarvo_hw* hw, bool enable);
int32_t tarvo_read_sideband_reg(tarvo_hw* hw, uint32_t reg, uint32_t target, uint32_t* value);
int32_t tarvo_write_sideband_reg(tarvo_hw* hw, uint32_t reg, uint32_t target, uint32_t value);
void tarvo_disable_mdd(tarvo_hw* hw);
void tarvo_enable_mdd(tarvo_hw* hw);
void tarvo_mdd_event(tarvo_hw* hw, uint32_t* vf_bitmap);
void tarvo_restore_mdd_vf(tarvo_hw* hw, uint32_t vf);

// Queue and receive-address counts of the record; no slot.
uint32_t tarvo_get_num_of_tx_queues(tarvo_hw* hw);
uint32_t tarvo_get_num_of_rx_queues(tarvo_hw* hw);
uint32_t tarvo_get_num_rx_addrs(tarvo_hw* hw);

// The board part number from the EEPROM, whatever the tables hold. The string form needs a
// buffer of at least 11 bytes for a number kept as two words ("XXXXXX-0XX" and the terminator),
// or 2 x section length - 1 bytes for a string section; a smaller buffer gives -25 and nothing
// written. The number is 0x7FFFFFFF (not an error) for a part number kept as a string.
int32_t tarvo_read_pba_string(tarvo_hw* hw, uint8_t* buffer, uint32_t length);
int32_t tarvo_read_pba_num(tarvo_hw* hw, uint32_t* number);

// ---- PHY entry points --------------------------------------------------------------------------
// 0 without a call when phy.type is already set.
int32_t tarvo_identify_phy(tarvo_hw* hw);
// Identifies an unidentified PHY first (-3 and no reset when that fails).
int32_t tarvo_reset_phy(tarvo_hw* hw);
// Identify the PHY first while phy.id is 0 (result ignored).
int32_t tarvo_read_phy_reg(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t* value);
int32_t tarvo_write_phy_reg(tarvo_hw* hw, uint32_t reg, uint32_t mmd, uint16_t value);
int32_t tarvo_get_phy_firmware_version(tarvo_hw* hw, uint16_t* version);
int32_t tarvo_setup_phy_link(tarvo_hw* hw);
int32_t tarvo_setup_internal_link(tarvo_hw* hw);  // 0 when empty
int32_t tarvo_check_phy_link(tarvo_hw* hw, uint32_t* speed, bool* link_up);
int32_t tarvo_setup_phy_link_speed(tarvo_hw* hw, uint32_t speed, bool wait);
int32_t tarvo_set_phy_power(tarvo_hw* hw, bool on);
int32_t tarvo_enter_lplu(tarvo_hw* hw);
int32_t tarvo_handle_lasi(tarvo_hw* hw);
int32_t tarvo_read_i2c_byte(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t* value);
int32_t tarvo_write_i2c_byte(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t value);
int32_t tarvo_read_i2c_eeprom(tarvo_hw* hw, uint8_t offset, uint8_t* value);
int32_t tarvo_write_i2c_eeprom(tarvo_hw* hw, uint8_t offset, uint8_t value);
int32_t tarvo_read_i2c_combined(tarvo_hw* hw, uint8_t address, uint16_t reg, uint16_t* value);
int32_t tarvo_write_i2c_combined(tarvo_hw* hw, uint8_t address, uint16_t reg, uint16_t value);
int32_t tarvo_read_i2c_combined_unlocked(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                         uint16_t* value);
int32_t tarvo_write_i2c_combined_unlocked(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                          uint16_t value);
int32_t tarvo_read_i2c_byte_unlocked(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t* value);
int32_t tarvo_write_i2c_byte_unlocked(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t value);

// ---- EEPROM entry points -----------------------------------------------------------------------
int32_t tarvo_init_eeprom_params(tarvo_hw* hw);
int32_t tarvo_read_eeprom(tarvo_hw* hw, uint16_t offset, uint16_t* data);
int32_t tarvo_read_eeprom_buffer(tarvo_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t tarvo_write_eeprom(tarvo_hw* hw, uint16_t offset, uint16_t data);
int32_t tarvo_write_eeprom_buffer(tarvo_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t tarvo_validate_eeprom_checksum(tarvo_hw* hw, uint16_t* checksum);
int32_t tarvo_update_eeprom_checksum(tarvo_hw* hw);
int32_t tarvo_get_protected_block_size(tarvo_hw* hw, tarvo_protected_block* block, uint16_t* image,
                                       uint32_t image_words);
int32_t tarvo_get_protected_blocks(tarvo_hw* hw, tarvo_protected_block* blocks, uint16_t* count,
                                   uint32_t type_mask, uint16_t* image, uint32_t image_words);
int32_t tarvo_read_protected_blocks(tarvo_hw* hw, tarvo_protected_block* blocks, uint16_t count,
                                    uint16_t* image, uint32_t image_words);
int32_t tarvo_write_protected_blocks(tarvo_hw* hw, tarvo_protected_block* blocks, uint16_t count,
                                     uint16_t* image, uint32_t image_words);

// ---- Direct services of the shared code for the family module -----------------------------------
// The NVM version words (zeroed first); nothing for a null record pointer.
void tarvo_get_nvm_version(tarvo_hw* hw, tarvo_nvm_version* version);
// One host-interface command of `length` bytes (1-1792, a multiple of 4) in `buffer`, which
// receives the reply when `return_data` is set: 0, -32 or -33.
int32_t tarvo_host_interface_command(tarvo_hw* hw, uint32_t* buffer, uint32_t length,
                                     uint32_t timeout_ms, bool return_data);
// The firmware's status byte of the last host-interface reply: 0 when it is 1, else -33.
int32_t tarvo_get_hi_status(tarvo_hw* hw, uint8_t* status);

}  // extern "C"
