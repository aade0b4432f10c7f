// The T102 generation (MAC type 2): backplane, CX4, copper, SFP+ and QSFP ports. Its installer
// builds on the generic ones and replaces the media type, the MAC reset with its saved link
// settings, the module set-up from an EEPROM sequence, analog-register access, the start, PHY
// identification, the supported physical layer, receive-DMA enable, the EEPROM read path, the
// protected-block table and I2C byte access on the shared-bus QSFP device.
#pragma once
#include <cstdint>

#include "tarvo_hw.h"

extern "C" {

int32_t tarvo_init_ops_t102(tarvo_hw* hw);
int32_t tarvo_init_phy_ops_t102(tarvo_hw* hw);
int32_t tarvo_identify_phy_t102(tarvo_hw* hw);
uint32_t tarvo_get_media_type_t102(tarvo_hw* hw);
int32_t tarvo_reset_hw_t102(tarvo_hw* hw);
int32_t tarvo_setup_sfp_modules_t102(tarvo_hw* hw);
int32_t tarvo_read_analog_reg8_t102(tarvo_hw* hw, uint32_t reg, uint8_t* value);
int32_t tarvo_write_analog_reg8_t102(tarvo_hw* hw, uint32_t reg, uint8_t value);
int32_t tarvo_start_hw_t102(tarvo_hw* hw);
int32_t tarvo_start_hw_rev_0_t102(tarvo_hw* hw);
uint32_t tarvo_get_supported_physical_layer_t102(tarvo_hw* hw);
int32_t tarvo_enable_rx_dma_t102(tarvo_hw* hw, uint32_t rxctrl);
int32_t tarvo_read_eeprom_t102(tarvo_hw* hw, uint16_t offset, uint16_t* data);
int32_t tarvo_read_eeprom_buffer_t102(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                      uint16_t* data);
int32_t tarvo_get_protected_blocks_t102(tarvo_hw* hw, tarvo_protected_block* blocks,
                                        uint16_t* count, uint32_t type_mask, uint16_t* image,
                                        uint32_t image_words);
int32_t tarvo_read_i2c_byte_t102(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t* value);
int32_t tarvo_write_i2c_byte_t102(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t value);

// Not installed in a table; called directly.
int32_t tarvo_verify_fw_version_t102(tarvo_hw* hw);
void tarvo_stop_mac_link_on_d3_t102(tarvo_hw* hw);

}  // extern "C"
