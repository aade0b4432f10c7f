// The generic EEPROM operations: parameter detection, word access through the EEPROM read and
// write registers, word access over the SPI lines of the EEPROM control register (request/grant,
// page writes, page-size detection), the semaphores around it, the checksum and the check of a
// station address.
#pragma once
#include <cstdint>

#include "tarvo_hw.h"

extern "C" {

int32_t tarvo_init_eeprom_params_generic(tarvo_hw* hw);

// EEPROM read (0x10014) and write (0x10018) registers. A zero count or null buffer gives -32; a
// range that does not lie inside the EEPROM gives -1 before any register is touched.
int32_t tarvo_read_eerd_generic(tarvo_hw* hw, uint16_t offset, uint16_t* data);
int32_t tarvo_read_eerd_buffer_generic(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                       uint16_t* data);
int32_t tarvo_write_eewr_generic(tarvo_hw* hw, uint16_t offset, uint16_t data);
int32_t tarvo_write_eewr_buffer_generic(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                        uint16_t* data);
// Polls the read (selector 0) or write (1) register for its done bit: 0, or -1 after 100000 reads
// 5 us apart.
int32_t tarvo_poll_eerd_eewr_done(tarvo_hw* hw, uint32_t selector);

// SPI EEPROM over the control register's lines.
int32_t tarvo_read_eeprom_bit_bang_generic(tarvo_hw* hw, uint16_t offset, uint16_t* data);
int32_t tarvo_read_eeprom_buffer_bit_bang_generic(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                                  uint16_t* data);
int32_t tarvo_read_eeprom_buffer_bit_bang(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                          uint16_t* data);
int32_t tarvo_write_eeprom_generic(tarvo_hw* hw, uint16_t offset, uint16_t data);
int32_t tarvo_write_eeprom_buffer_bit_bang_generic(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                                   uint16_t* data);
int32_t tarvo_write_eeprom_buffer_bit_bang(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                           uint16_t* data);
int32_t tarvo_detect_eeprom_page_size_generic(tarvo_hw* hw, uint16_t offset);
int32_t tarvo_acquire_eeprom(tarvo_hw* hw);
void tarvo_release_eeprom(tarvo_hw* hw);
int32_t tarvo_ready_eeprom(tarvo_hw* hw);
void tarvo_standby_eeprom(tarvo_hw* hw);
void tarvo_shift_out_eeprom_bits(tarvo_hw* hw, uint16_t data, uint16_t count);
uint16_t tarvo_shift_in_eeprom_bits(tarvo_hw* hw, uint16_t count);
void tarvo_raise_eeprom_clk(tarvo_hw* hw, uint32_t* eec);
void tarvo_lower_eeprom_clk(tarvo_hw* hw, uint32_t* eec);

// The inter-driver semaphore (SMBI) and the software EEPROM semaphore (SWESMBI).
int32_t tarvo_get_eeprom_semaphore(tarvo_hw* hw);
void tarvo_release_eeprom_semaphore(tarvo_hw* hw);

// Checksum over words 0x00-0x3E and the sections of pointer words 0x03-0x0E.
int32_t tarvo_calc_eeprom_checksum_generic(tarvo_hw* hw);
int32_t tarvo_validate_eeprom_checksum_generic(tarvo_hw* hw, uint16_t* checksum);
int32_t tarvo_update_eeprom_checksum_generic(tarvo_hw* hw);

// 0, or -10 for a multicast (or broadcast) or all-zero address.
int32_t tarvo_validate_mac_addr(const uint8_t* address);

}  // extern "C"
