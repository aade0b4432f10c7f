// The chipset-integrated LANs (MAC types 19-25): their NVM in the platform flash, the PHY side
// with the software flag, the MAC set-up and link, the interconnect and PHY workarounds, and the
// receive-address, LED, manageability and counter operations.
#pragma once
#include <cstdint>

#include "sorvel_hw.h"

// Flash window registers (offsets from the window base).
inline constexpr uint32_t SORVEL_ICH_FLASH_REGION = 0x00;
// Status and control are 16-bit neighbours, so a 32-bit access at 0x04 covers both, with control
// in the upper half. The H125 paths of the flash engine depend on this layout.
inline constexpr uint32_t SORVEL_ICH_FLASH_STATUS = 0x04;
inline constexpr uint32_t SORVEL_ICH_FLASH_CONTROL = 0x06;
// Takes the flash base address plus a byte offset, and must be loaded before the cycle is started.
inline constexpr uint32_t SORVEL_ICH_FLASH_ADDRESS = 0x08;
// Carries the value into a write cycle, and holds the result of a read cycle once that cycle has
// succeeded.
inline constexpr uint32_t SORVEL_ICH_FLASH_DATA = 0x10;
// The H125 window lies inside the MAC register space.
inline constexpr uint32_t SORVEL_H125_FLASH_WINDOW = 0xE000;
// One flash wait polls at most this many times, 1 us apart.
inline constexpr uint32_t SORVEL_ICH_FLASH_POLLS = 10000000;

extern "C" {

// ---- NVM in the platform flash
int32_t sorvel_init_nvm_params_h119lan(sorvel_hw* hw);
int32_t sorvel_acquire_nvm_h119lan(sorvel_hw* hw);
void sorvel_release_nvm_h119lan(sorvel_hw* hw);
int32_t sorvel_read_nvm_h119lan(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_read_nvm_h125(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_write_nvm_h119lan(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_update_nvm_checksum_h119lan(sorvel_hw* hw);
int32_t sorvel_update_nvm_checksum_h125(sorvel_hw* hw);
int32_t sorvel_validate_nvm_checksum_h119lan(sorvel_hw* hw);
int32_t sorvel_valid_nvm_bank_detect_h119lan(sorvel_hw* hw, uint32_t* bank);
// Must succeed before a cycle is programmed: it drops the result flags of the previous cycle and
// waits for a running one to end. The data cycles and the bank erase call it again for each
// attempt.
int32_t sorvel_flash_cycle_init_h119lan(sorvel_hw* hw);
// Starts whatever cycle the control, address and data registers already describe. The timeout
// counts polls 1 us apart, not milliseconds.
int32_t sorvel_flash_cycle_h119lan(sorvel_hw* hw, uint32_t timeout);
// The offset is in bytes and the size is 1 or 2; other sizes return SORVEL_ERR_NVM. A one-byte
// read comes back zero-extended, and the output is written only on success.
int32_t sorvel_read_flash_data_h119lan(sorvel_hw* hw, uint32_t offset, uint8_t size,
                                       uint16_t* data);
// Works on H125 only and returns SORVEL_ERR_NVM on other MAC types. The offset is in bytes, unlike
// that of sorvel_read_flash_dword_h119lan.
int32_t sorvel_read_flash_data32_h119lan(sorvel_hw* hw, uint32_t offset, uint32_t* data);
int32_t sorvel_write_flash_data_h119lan(sorvel_hw* hw, uint32_t offset, uint8_t size,
                                        uint16_t data);
int32_t sorvel_write_flash_data32_h119lan(sorvel_hw* hw, uint32_t offset, uint32_t data);
// Returns SORVEL_ERR_NVM on H125, which has no byte read here, and for a null output pointer.
int32_t sorvel_read_flash_byte_h119lan(sorvel_hw* hw, uint32_t offset, uint8_t* data);
// The offset counts 16-bit words and is doubled on the way down, so word 0x10 is read from byte
// 0x20.
int32_t sorvel_read_flash_word_h119lan(sorvel_hw* hw, uint32_t offset, uint16_t* data);
// The offset counts 16-bit words here too, not dwords: offset 4 reads the four bytes that start at
// byte 8. Consecutive dwords are therefore 2 apart.
int32_t sorvel_read_flash_dword_h119lan(sorvel_hw* hw, uint32_t offset, uint32_t* data);
int32_t sorvel_write_flash_byte_h119lan(sorvel_hw* hw, uint32_t offset, uint8_t data);
int32_t sorvel_write_flash_word_h119lan(sorvel_hw* hw, uint32_t offset, uint16_t data);
// Makes up to 101 write calls with 100 us between them, so a persistent failure blocks the caller
// for a long time.
int32_t sorvel_retry_write_flash_byte_h119lan(sorvel_hw* hw, uint32_t offset, uint8_t byte);
// Takes a word offset and doubles it, whereas sorvel_write_flash_data32_h119lan below it expects
// bytes. Passing a byte offset here would hit twice the intended address.
int32_t sorvel_retry_write_flash_dword_h119lan(sorvel_hw* hw, uint32_t offset, uint32_t dword);
// Bank 1 selects the second bank; any other value selects the first. A failure part way leaves the
// sectors already done erased.
int32_t sorvel_erase_flash_bank_h119lan(sorvel_hw* hw, uint32_t bank);

// ---- PHY side
int32_t sorvel_init_phy_params_h119lan(sorvel_hw* hw);
int32_t sorvel_init_phy_params_h122lan(sorvel_hw* hw);
int32_t sorvel_init_phy_workarounds_h122lan(sorvel_hw* hw);
bool sorvel_phy_is_accessible_h122lan(sorvel_hw* hw);
void sorvel_toggle_lanphypc_h124(sorvel_hw* hw);
int32_t sorvel_acquire_swflag_h119lan(sorvel_hw* hw);
void sorvel_release_swflag_h119lan(sorvel_hw* hw);
int32_t sorvel_check_reset_block_h119lan(sorvel_hw* hw);
void sorvel_gate_hw_phy_config_h119lan(sorvel_hw* hw, bool gate);
int32_t sorvel_phy_hw_reset_h119lan(sorvel_hw* hw);
int32_t sorvel_post_phy_reset_h119lan(sorvel_hw* hw);
int32_t sorvel_sw_lcd_config_h119lan(sorvel_hw* hw);
int32_t sorvel_write_smbus_addr(sorvel_hw* hw);
int32_t sorvel_oem_bits_config_h119lan(sorvel_hw* hw, bool d0_state);
int32_t sorvel_set_mdio_slow_mode_n104(sorvel_hw* hw);
int32_t sorvel_set_lplu_state_h122lan(sorvel_hw* hw, bool active);
int32_t sorvel_set_d0_lplu_state_h119lan(sorvel_hw* hw, bool active);
int32_t sorvel_set_d3_lplu_state_h119lan(sorvel_hw* hw, bool active);
int32_t __sorvel_access_emi_reg_locked(sorvel_hw* hw, uint16_t address, uint16_t* data, bool read);
int32_t sorvel_read_emi_reg_locked(sorvel_hw* hw, uint16_t addr, uint16_t* data);
int32_t sorvel_write_emi_reg_locked(sorvel_hw* hw, uint16_t addr, uint16_t data);
int32_t sorvel_set_eee_h122lan(sorvel_hw* hw);
void sorvel_power_down_phy_copper_h119lan(sorvel_hw* hw);
void sorvel_suspend_workarounds_h119lan(sorvel_hw* hw);
int32_t sorvel_resume_workarounds_h122lan(sorvel_hw* hw);

// ---- MAC side
int32_t sorvel_init_mac_params_h119lan(sorvel_hw* hw);
int32_t sorvel_get_bus_info_h119lan(sorvel_hw* hw);
int32_t sorvel_reset_hw_h119lan(sorvel_hw* hw);
int32_t sorvel_init_hw_h119lan(sorvel_hw* hw);
void sorvel_initialize_hw_bits_h119lan(sorvel_hw* hw);
int32_t sorvel_get_cfg_done_h119lan(sorvel_hw* hw);
void sorvel_lan_init_done_h119lan(sorvel_hw* hw);
// Also returns success when a PHY reset is blocked, in which case neither the link nor the
// flow-control fields were touched.
int32_t sorvel_setup_link_h119lan(sorvel_hw* hw);
int32_t sorvel_setup_copper_link_h119lan(sorvel_hw* hw);
int32_t sorvel_setup_copper_link_h124(sorvel_hw* hw);
// Does work only while mac.get_link_status is set, and clears that flag once link is found.
// Success therefore does not mean that the link is up.
int32_t sorvel_check_for_copper_link_h119lan(sorvel_hw* hw);
int32_t sorvel_get_link_up_info_h119lan(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex);
// Runs for link up and link down. With link up it needs max_frame_size and a non-zero speed,
// otherwise it returns SORVEL_ERR_CONFIG before writing any register.
int32_t sorvel_platform_pm_h124(sorvel_hw* hw, bool link);
// Decodes a 10-bit value with a 3-bit scale, where each scale step multiplies by 32.
uint64_t sorvel_ltr_value_to_ns(uint16_t value);
// Uses only the low 20 bits of itr and replaces the upper half of the OBFF control register.
int32_t sorvel_set_obff_timer_h124(sorvel_hw* hw, uint32_t itr);

// ---- Interconnect and PHY workarounds
int32_t sorvel_configure_k1_h119lan(sorvel_hw* hw, bool k1_enable);
int32_t sorvel_k1_gig_workaround_n104(sorvel_hw* hw, bool link);
int32_t sorvel_k1_workaround_n103(sorvel_hw* hw);
int32_t sorvel_k1_workaround_h124(sorvel_hw* hw, bool link);
int32_t sorvel_n102_lock_loss_workaround_h119lan(sorvel_hw* hw);
bool sorvel_get_n102_lock_loss_workaround_h119lan(sorvel_hw* hw);
void sorvel_set_n102_lock_loss_workaround_h119lan(sorvel_hw* hw, bool state);
int32_t sorvel_gig_downshift_workaround_h119lan(sorvel_hw* hw);
void sorvel_p103_phy_powerdown_workaround_h119lan(sorvel_hw* hw);
int32_t sorvel_n104_phy_workarounds_h119lan(sorvel_hw* hw);
int32_t sorvel_n104_phy_tuning_workaround_h119lan(sorvel_hw* hw);
int32_t sorvel_n104_phy_powerdown_workaround_h119lan(sorvel_hw* hw);
int32_t sorvel_n103_phy_workarounds_h119lan(sorvel_hw* hw);
int32_t sorvel_n103_jumbo_workaround_h119lan(sorvel_hw* hw, bool enable);
int32_t sorvel_copy_rx_addrs_to_phy_h119lan(sorvel_hw* hw);
uint32_t sorvel_calc_rx_da_crc(const uint8_t mac[6]);

// ---- Receive addresses, LEDs, manageability mode, counters
bool sorvel_check_mng_mode_h119lan(sorvel_hw* hw);
bool sorvel_check_mng_mode_h122lan(sorvel_hw* hw);
int32_t sorvel_rar_set_h123lan(sorvel_hw* hw, uint8_t* addr, uint32_t index);
int32_t sorvel_rar_set_h124(sorvel_hw* hw, uint8_t* addr, uint32_t index);
void sorvel_update_mc_addr_list_h123lan(sorvel_hw* hw, uint8_t* addresses, uint32_t count);
int32_t sorvel_valid_led_default_h119lan(sorvel_hw* hw, uint16_t* data);
int32_t sorvel_id_led_init_h122lan(sorvel_hw* hw);
int32_t sorvel_cleanup_led_h119lan(sorvel_hw* hw);
int32_t sorvel_led_on_h119lan(sorvel_hw* hw);
int32_t sorvel_led_off_h119lan(sorvel_hw* hw);
int32_t sorvel_setup_led_h122lan(sorvel_hw* hw);
int32_t sorvel_cleanup_led_h122lan(sorvel_hw* hw);
int32_t sorvel_led_on_h122lan(sorvel_hw* hw);
int32_t sorvel_led_off_h122lan(sorvel_hw* hw);
void sorvel_clear_hw_cntrs_h119lan(sorvel_hw* hw);

}  // extern "C"
