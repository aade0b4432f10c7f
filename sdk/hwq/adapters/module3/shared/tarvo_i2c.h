// The bit-banged I2C master and what rides on it: module EEPROMs at 0xA0 and 0xA2, their
// identification, and the copper PHY over-temperature check of the same PHY table.
#pragma once
#include <cstdint>

#include "tarvo_hw.h"

// Module EEPROM pages (8-bit I2C addresses, read/write bit in bit 0).
inline constexpr uint8_t TARVO_I2C_EEPROM_DEV_ADDR = 0xA0;
inline constexpr uint8_t TARVO_I2C_EEPROM_DEV_ADDR2 = 0xA2;

extern "C" {

// ---- Line primitives on a caller-held shadow of the I2C control register ----------------------
void tarvo_raise_i2c_clk(tarvo_hw* hw, uint32_t* i2cctl);
void tarvo_lower_i2c_clk(tarvo_hw* hw, uint32_t* i2cctl);
int32_t tarvo_set_i2c_data(tarvo_hw* hw, uint32_t* i2cctl, bool data);
bool tarvo_get_i2c_data(tarvo_hw* hw, uint32_t* i2cctl);
void tarvo_i2c_start(tarvo_hw* hw);
void tarvo_i2c_stop(tarvo_hw* hw);
int32_t tarvo_clock_out_i2c_bit(tarvo_hw* hw, bool data);
int32_t tarvo_clock_in_i2c_bit(tarvo_hw* hw, bool* data);
int32_t tarvo_clock_out_i2c_byte(tarvo_hw* hw, uint8_t data);
int32_t tarvo_clock_in_i2c_byte(tarvo_hw* hw, uint8_t* data);
int32_t tarvo_get_i2c_ack(tarvo_hw* hw);

// ---- Byte transactions: 0, -16 (semaphore) or -18 (bus) ----------------------------------------
int32_t tarvo_read_i2c_byte_generic_int(tarvo_hw* hw, uint8_t offset, uint8_t address,
                                        uint8_t* data, bool lock);
int32_t tarvo_read_i2c_byte_generic_unlocked(tarvo_hw* hw, uint8_t offset, uint8_t address,
                                             uint8_t* data);
int32_t tarvo_write_i2c_byte_generic_int(tarvo_hw* hw, uint8_t offset, uint8_t address,
                                         uint8_t data, bool lock);
int32_t tarvo_write_i2c_byte_generic_unlocked(tarvo_hw* hw, uint8_t offset, uint8_t address,
                                              uint8_t data);
void tarvo_i2c_bus_clear(tarvo_hw* hw);
// True for byte 0 at 0xA0 while no module is known: such a read gets the full ten attempts.
bool tarvo_is_module_presence_probe(tarvo_hw* hw, uint8_t offset, uint8_t address);
int32_t tarvo_tn_check_overtemp(tarvo_hw* hw);

// ---- Module identification ---------------------------------------------------------------------
int32_t tarvo_identify_sfp_module_generic(tarvo_hw* hw);
int32_t tarvo_identify_qsfp_module_generic(tarvo_hw* hw);
int32_t tarvo_read_i2c_eeprom_generic(tarvo_hw* hw, uint8_t offset, uint8_t* data);
int32_t tarvo_read_i2c_sff8472_generic(tarvo_hw* hw, uint8_t offset, uint8_t* data);
int32_t tarvo_write_i2c_eeprom_generic(tarvo_hw* hw, uint8_t offset, uint8_t data);

}  // extern "C"

// Combined transfers (16-bit registers behind a checksummed address): 0, -16 (semaphore) or -18.
extern "C" {
uint8_t tarvo_ones_comp_byte_add(uint8_t add1, uint8_t add2);
int32_t tarvo_out_i2c_byte_ack(tarvo_hw* hw, uint8_t byte);
int32_t tarvo_in_i2c_byte_ack(tarvo_hw* hw, uint8_t* byte);
int32_t tarvo_read_i2c_combined_generic_int(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                            uint16_t* value, bool lock);
int32_t tarvo_write_i2c_combined_generic_int(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                             uint16_t value, bool lock);
int32_t tarvo_read_i2c_combined_generic(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                        uint16_t* value);
int32_t tarvo_read_i2c_combined_generic_unlocked(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                                 uint16_t* value);
int32_t tarvo_write_i2c_combined_generic(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                         uint16_t value);
int32_t tarvo_write_i2c_combined_generic_unlocked(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                                  uint16_t value);
}  // extern "C"
