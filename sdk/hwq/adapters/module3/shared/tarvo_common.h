// The operations that every 10 GbE physical function shares unless its generation replaces them:
// the generic installer and MAC operations, the firmware host interface and software/firmware
// synchronisation, the quiescing steps around a MAC reset, the receive-path switches and the
// identity data of the EEPROM. All take the record first and return the shared code's results.
#pragma once
#include <cstdint>

#include "tarvo_hw.h"

extern "C" {

// ---- Generic installer and MAC operations -----------------------------------------------------
// Fills the MAC and EEPROM tables with the generic operations; the EEPROM read pair follows the
// EEPROM-present bit of the EEPROM control register as it reads at this moment. Returns 0.
int32_t tarvo_init_ops_generic(tarvo_hw* hw);
int32_t tarvo_init_hw_generic(tarvo_hw* hw);
int32_t tarvo_start_hw_generic(tarvo_hw* hw);
int32_t tarvo_clear_queue_settings_generic(tarvo_hw* hw);
int32_t tarvo_clear_hw_cntrs_generic(tarvo_hw* hw);
int32_t tarvo_stop_adapter_generic(tarvo_hw* hw);

// Board part number (PBA). The string form writes at most `length` bytes: 11 for a number kept as
// two words, 2 x section length - 1 for a string section; less gives -25 and nothing written.
int32_t tarvo_read_pba_string_generic(tarvo_hw* hw, uint8_t* buffer, uint32_t length);
int32_t tarvo_read_pba_num_generic(tarvo_hw* hw, uint32_t* number);
int32_t tarvo_get_mac_addr_generic(tarvo_hw* hw, uint8_t* address);
int32_t tarvo_get_bus_info_generic(tarvo_hw* hw);
void tarvo_set_pci_config_data_generic(tarvo_hw* hw, uint16_t link_status);
void tarvo_set_lan_id_multi_port_pcie(tarvo_hw* hw);
int32_t tarvo_led_on_generic(tarvo_hw* hw, uint32_t index);
int32_t tarvo_led_off_generic(tarvo_hw* hw, uint32_t index);
bool tarvo_device_supports_autoneg_fc(tarvo_hw* hw);
int32_t tarvo_setup_fc_generic(tarvo_hw* hw);

// ---- Software/firmware synchronisation, host interface, reset quiescing, receive switches -------
int32_t tarvo_acquire_swfw_sync(tarvo_hw* hw, uint32_t mask);
void tarvo_release_swfw_sync(tarvo_hw* hw, uint32_t mask);
// 8-bit sum of the bytes, negated; 0 for a null buffer.
uint8_t tarvo_calculate_checksum(const uint8_t* buffer, uint32_t length);
int32_t tarvo_set_fw_drv_ver_generic(tarvo_hw* hw, uint8_t first, uint8_t second, uint8_t third,
                                     uint8_t fourth);
int32_t tarvo_disable_pcie_master(tarvo_hw* hw);
void tarvo_clear_tx_pending(tarvo_hw* hw);
uint32_t tarvo_pcie_timeout_poll(tarvo_hw* hw);
int32_t tarvo_disable_sec_rx_path_generic(tarvo_hw* hw);
int32_t tarvo_enable_sec_rx_path_generic(tarvo_hw* hw);
int32_t tarvo_enable_rx_dma_generic(tarvo_hw* hw, uint32_t rxctrl);
void tarvo_disable_rx_generic(tarvo_hw* hw);
void tarvo_enable_rx_generic(tarvo_hw* hw);

// One MAC reset of the T102 and T104 kind, repeated once while a double reset is due: the link
// reset, or the device reset when link_reset_only is clear and the link is up; up to 10 polls of
// 1 us for the reset bits, `extra_wait_ms` and `settle_ms` after each pass. 0, or -15 with
// `failure_text` printed under `caller`'s name when a reset bit stays set.
int32_t tarvo_reset_mac_passes(tarvo_hw* hw, const char* caller, const char* failure_text,
                               uint32_t extra_wait_ms, uint32_t settle_ms);
// The same passes; with `device_reset` every pass sets the device reset (bit 26), whatever the
// link and `link_reset_only` say.
int32_t tarvo_reset_mac_passes_ex(tarvo_hw* hw, const char* caller, const char* failure_text,
                                  uint32_t extra_wait_ms, uint32_t settle_ms, bool device_reset);

// After a reset: the permanent address from receive-address entry 0, 128 entries, the receive
// addresses set up, a valid SAN MAC address in the last entry (one entry less for the others),
// and the world-wide-name prefixes.
void tarvo_reset_addresses(tarvo_hw* hw);

// ---- Identity data of the EEPROM ---------------------------------------------------------------
int32_t tarvo_get_san_mac_addr_offset(tarvo_hw* hw, uint16_t* offset);
int32_t tarvo_get_san_mac_addr_generic(tarvo_hw* hw, uint8_t* address);
int32_t tarvo_set_san_mac_addr_generic(tarvo_hw* hw, uint8_t* address);
uint16_t tarvo_get_pcie_msix_count_generic(tarvo_hw* hw);
int32_t tarvo_get_wwn_prefix_generic(tarvo_hw* hw, uint16_t* node, uint16_t* port);
int32_t tarvo_get_fcoe_boot_status_generic(tarvo_hw* hw, uint16_t* status);
int32_t tarvo_get_device_caps_generic(tarvo_hw* hw, uint16_t* caps);

// ---- Protected EEPROM blocks -------------------------------------------------------------------
int32_t tarvo_get_protected_block_size_generic(tarvo_hw* hw, tarvo_protected_block* block,
                                               uint16_t* image, uint32_t image_words);
int32_t tarvo_read_eeprom_protected_block_generic(tarvo_hw* hw, tarvo_protected_block* block,
                                                  uint16_t* image, uint32_t image_words);
int32_t tarvo_write_eeprom_protected_block_generic(tarvo_hw* hw, tarvo_protected_block* block,
                                                   uint16_t* image, uint32_t image_words);
int32_t tarvo_read_protected_blocks_generic(tarvo_hw* hw, tarvo_protected_block* blocks,
                                            uint16_t count, uint16_t* image, uint32_t image_words);
int32_t tarvo_write_protected_blocks_generic(tarvo_hw* hw, tarvo_protected_block* blocks,
                                             uint16_t count, uint16_t* image, uint32_t image_words);
// Counts (null `blocks`) or fills the rows of `table` whose type is in `type_mask` and whose
// pointer (read from the device EEPROM) is present.
int32_t tarvo_get_protected_blocks_from_table(tarvo_hw* hw, const tarvo_protected_block* table,
                                              uint16_t table_rows, tarvo_protected_block* blocks,
                                              uint16_t* count, uint32_t type_mask, uint16_t* image,
                                              uint32_t image_words);

// ---- Manageability firmware tests --------------------------------------------------------------
bool tarvo_mng_present(tarvo_hw* hw);
bool tarvo_mng_enabled(tarvo_hw* hw);

// ---- Module initialisation sequences in the adapter EEPROM --------------------------------------
// The EEPROM word that holds the data offset of the plugged module's sequence, and that offset.
int32_t tarvo_get_sfp_init_sequence_offsets(tarvo_hw* hw, uint16_t* list_offset,
                                            uint16_t* data_offset);

// ---- Pluggable modules and the bit-banged I2C bus (more in tarvo_i2c.h) -----------------------
// Identification by media type: SFP (media 1), QSFP (media 3), else no module (-20).
int32_t tarvo_identify_module_generic(tarvo_hw* hw);
// The physical-layer bits of the plugged module; 0 without one.
uint32_t tarvo_get_supported_phy_sfp_layer_generic(tarvo_hw* hw);
int32_t tarvo_read_i2c_byte_generic(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t* value);
int32_t tarvo_write_i2c_byte_generic(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t value);

// The T102 media-dependent link operations (tarvo_link.h): laser, set-up and rate select.
void tarvo_init_mac_link_ops_t102(tarvo_hw* hw);

// ---- Installers of the later generations and the VF (their own headers declare them too) -----
int32_t tarvo_init_ops_T106(tarvo_hw* hw);
int32_t tarvo_init_ops_T106EM(tarvo_hw* hw);
int32_t tarvo_init_ops_vf(tarvo_hw* hw);

}  // extern "C"
