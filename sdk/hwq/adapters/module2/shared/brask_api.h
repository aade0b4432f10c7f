// The operations of the Brask shared code. Results are booleans or register values; there are
// no error codes. Every operation but mac_addr_valid takes the hardware record first.
#pragma once
#include "brask_hw.h"

// ---- MAC: reset, stop, initialisation, bus, counters, LEDs (brask_mac.cpp) ----------------------
uint32_t brask_global_reset(brask_hw* hw);
void brask_adapter_stop(brask_hw* hw);
bool brask_init_hw(brask_hw* hw);
void brask_read_bus_info(brask_hw* hw);
bool mac_addr_valid(const uint8_t* mac_addr);
void brask_clear_hw_cntrs(brask_hw* hw);
void brask_turn_led_on(brask_hw* hw);
void brask_turn_led_off(brask_hw* hw);

// ---- Optics and link (brask_phy.cpp) ------------------------------------------------------------
uint32_t brask_identify_phy(brask_hw* hw);
uint32_t brask_identify_xpak_vendor(brask_hw* hw);
void brask_reset_optics(brask_hw* hw);
uint16_t brask_mdio_read(brask_hw* hw, uint16_t reg, uint32_t port, uint32_t device);
void brask_mdio_write(brask_hw* hw, uint16_t reg, uint32_t port, uint32_t device, uint16_t value);
void brask_check_for_link(brask_hw* hw);
bool brask_check_for_bad_link(brask_hw* hw);
bool brask_retrain_link(brask_hw* hw);
bool brask_set_mac_loopback(brask_hw* hw);
bool brask_set_loopback_mode(brask_hw* hw, uint32_t mode);

// ---- Receive addresses, multicast and VLAN filters, flow control (brask_filters.cpp) -----------
void brask_init_rx_addrs(brask_hw* hw);
void brask_mc_addr_list_update(brask_hw* hw, const uint8_t* mc_addr_list, uint32_t mc_addr_count,
                               uint32_t pad);
uint32_t brask_hash_mc_addr(brask_hw* hw, const uint8_t* mc_addr);
void brask_set_mta_bit(brask_hw* hw, uint32_t hash_value);
void brask_rar_set(brask_hw* hw, const uint8_t* addr, uint32_t index);
void brask_write_vlan_filter(brask_hw* hw, uint32_t index, uint32_t value);
void brask_clear_vlan_filter(brask_hw* hw);
bool brask_setup_fc(brask_hw* hw);

// ---- EEPROM, cache, checksum and signature (brask_eeprom.cpp) -----------------------------------
uint16_t brask_eeprom_read_word(brask_hw* hw, uint16_t offset);
void brask_eeprom_write_word(brask_hw* hw, uint16_t offset, uint16_t data);
bool brask_eeprom_checksum_ok(brask_hw* hw);
void brask_store_eeprom_checksum(brask_hw* hw);
bool brask_get_eeprom_data(brask_hw* hw);
bool brask_eeprom_cache_valid(brask_hw* hw);
uint16_t brask_cached_eeprom_word(brask_hw* hw, uint32_t index);
void brask_get_ee_mac_addr(brask_hw* hw, uint8_t* mac_addr);
// Readers of cached fields; each answers 0 when the cache cannot be made valid.
uint16_t brask_get_cable_plant(brask_hw* hw);          // word 3
uint32_t brask_get_pba_number(brask_hw* hw);           // words 8 (low) and 9
uint16_t brask_get_init_control_1(brask_hw* hw);       // word 10
uint16_t brask_get_subsystem_id(brask_hw* hw);         // word 11
uint16_t brask_get_subvendor_id(brask_hw* hw);         // word 12
uint16_t brask_get_device_id(brask_hw* hw);            // word 13
uint16_t brask_get_init_control_3(brask_hw* hw);       // word 15
uint16_t brask_get_init_control_2(brask_hw* hw);       // word 32
uint8_t brask_get_management_low_byte(brask_hw* hw);   // low byte of word 34
uint8_t brask_get_management_high_byte(brask_hw* hw);  // high byte of word 34
uint16_t brask_get_vendor_word(brask_hw* hw);          // word 14
