// The T104 generation (MAC type 4): a copper controller whose PHY is reached through the generic
// PHY operations. Its installer builds on the generic ones and replaces the reset, start, media,
// link hooks, EEPROM access under the software/firmware EEPROM bit, the checksum with its flash
// commit, the synchronisation pair with its register semaphore, LED blinking and the
// protected-block table.
#pragma once
#include <cstdint>

#include "tarvo_hw.h"

extern "C" {

int32_t tarvo_init_ops_T104(tarvo_hw* hw);

int32_t tarvo_reset_hw_T104(tarvo_hw* hw);
int32_t tarvo_start_hw_T104(tarvo_hw* hw);
uint32_t tarvo_get_media_type_T104(tarvo_hw* hw);
int32_t tarvo_get_link_capabilities_T104(tarvo_hw* hw, uint32_t* speed, bool* autoneg);
int32_t tarvo_setup_mac_link_T104(tarvo_hw* hw, uint32_t speed, bool wait);
uint32_t tarvo_get_supported_physical_layer_T104(tarvo_hw* hw);

int32_t tarvo_init_eeprom_params_T104(tarvo_hw* hw);
int32_t tarvo_read_eerd_T104(tarvo_hw* hw, uint16_t offset, uint16_t* data);
int32_t tarvo_read_eerd_buffer_T104(tarvo_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t tarvo_write_eewr_T104(tarvo_hw* hw, uint16_t offset, uint16_t data);
int32_t tarvo_write_eewr_buffer_T104(tarvo_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t tarvo_calc_eeprom_checksum_T104(tarvo_hw* hw);
int32_t tarvo_validate_eeprom_checksum_T104(tarvo_hw* hw, uint16_t* checksum);
int32_t tarvo_update_eeprom_checksum_T104(tarvo_hw* hw);
int32_t tarvo_update_flash_T104(tarvo_hw* hw);
int32_t tarvo_poll_flash_update_done_T104(tarvo_hw* hw);

int32_t tarvo_acquire_swfw_sync_T104(tarvo_hw* hw, uint32_t mask);
void tarvo_release_swfw_sync_T104(tarvo_hw* hw, uint32_t mask);
int32_t tarvo_get_swfw_sync_semaphore(tarvo_hw* hw);
void tarvo_release_swfw_sync_semaphore(tarvo_hw* hw);

int32_t tarvo_blink_led_start_T104(tarvo_hw* hw, uint32_t index);
int32_t tarvo_blink_led_stop_T104(tarvo_hw* hw, uint32_t index);

int32_t tarvo_get_protected_blocks_T104(tarvo_hw* hw, tarvo_protected_block* blocks,
                                        uint16_t* count, uint32_t type_mask, uint16_t* image,
                                        uint32_t image_words);

}  // extern "C"
