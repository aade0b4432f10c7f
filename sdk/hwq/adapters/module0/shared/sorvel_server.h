// The server gigabit MAC family (MAC types 26 to 32): set-up, media detection and PHY access,
// the SW/FW resource semaphore, thermal sensors behind a bit-banged I2C master, per-LAN NVM
// checksums, EEE, protected-block tables, reset, initialisation and link; and the flash-less
// and shadow-RAM NVM of types 31 and 32 (iNVM, shadow-RAM writes, flash update).
//
// The family keeps its own state in hw->dev_spec.g126. Operations reach the PHY through the
// record's PHY slots and the NVM through its NVM slots, so the installed variant decides how.
#pragma once
#include <cstdint>

#include "sorvel_hw.h"

// ---- Positive results of the I2C and thermal operations ----------------------------------------
inline constexpr int32_t SORVEL_SWFW_SYNC_NOT_TAKEN = 13;    // I2C: SW/FW resource not obtained
inline constexpr int32_t SORVEL_THERMAL_NOT_SUPPORTED = 14;  // other MAC, function or chip
inline constexpr int32_t SORVEL_I2C_FAILED = 19;             // no acknowledge, line stuck

// ---- Registers of the family (besides the generic ones) ----------------------------------------
inline constexpr uint32_t SORVEL_SERDES_CTRL = 0x00024;       // SerDes control; 8-bit script writes
inline constexpr uint32_t SORVEL_ICR = 0x000C0;               // interrupt cause
inline constexpr uint32_t SORVEL_RCTL = 0x00100;              // receive control
inline constexpr uint32_t SORVEL_TX_CTRL_EXTENDED = 0x00404;  // transmit control extended
inline constexpr uint32_t SORVEL_MDICNFG = 0x00E04;           // MDI configuration
inline constexpr uint32_t SORVEL_PHY_POWER_MGMT = 0x00E14;    // PHY power management
inline constexpr uint32_t SORVEL_EEE_ENABLE = 0x00E30;        // EEE enable
inline constexpr uint32_t SORVEL_EEE_SETUP = 0x00E34;         // EEE set-up
inline constexpr uint32_t SORVEL_EEE_ADVERTISE = 0x00E38;     // EEE advertisement
inline constexpr uint32_t SORVEL_EEPROM_MNG_CTRL = 0x01010;   // EEPROM management control
inline constexpr uint32_t SORVEL_I2C_PARAMS = 0x0102C;        // bit-bang I2C lines
inline constexpr uint32_t SORVEL_RX_QUEUE_CTRL0 = 0x02828;  // receive queue 0 control, +0x100 each
inline constexpr uint32_t SORVEL_TYPE_CTL_G127 = 0x03500;
inline constexpr uint32_t SORVEL_PCS_CONFIG = 0x04200;     // PCS configuration
inline constexpr uint32_t SORVEL_RX_LIMIT = 0x05004;       // zeroed while the receive FIFO flushes
inline constexpr uint32_t SORVEL_RX_SIDE_CTRL = 0x05008;   // receive-side control
inline constexpr uint32_t SORVEL_RECOVERY_CTRL = 0x05800;  // kept aside by the PHY recovery
inline constexpr uint32_t SORVEL_CTL_BIT30_REG = 0x0581C;
inline constexpr uint32_t SORVEL_TYPE_CTL_G129 = 0x05ACC;
inline constexpr uint32_t SORVEL_SW_FW_SYNC = 0x05B5C;
inline constexpr uint32_t SORVEL_THERMAL_TEMP = 0x08100;      // internal sensor: temperature
inline constexpr uint32_t SORVEL_THERMAL_MAX_OP = 0x08104;    // internal sensor: max operating
inline constexpr uint32_t SORVEL_THERMAL_CAUTION = 0x0810C;   // internal sensor: caution
inline constexpr uint32_t SORVEL_UTA = 0x0A000;               // unicast table
inline constexpr uint32_t SORVEL_SHADOW_RAM_WRITE = 0x12018;  // shadow-RAM write
inline constexpr uint32_t SORVEL_AUTOLOAD = 0x12024;          // PHY configuration autoload word
inline constexpr uint32_t SORVEL_INVM_DATA0 = 0x12120;        // iNVM double word 0, +4 each
inline constexpr uint32_t SORVEL_INVM_DWORDS = 64;

// Extended device control.
inline constexpr uint32_t SORVEL_CTRL_EXT_SFP_CAGE_OFF = 0x00000080;
inline constexpr uint32_t SORVEL_CTRL_EXT_PHY_RECOVERY = 0x00140000;
inline constexpr uint32_t SORVEL_CTRL_EXT_LINK_MODE_MASK = 0x00C00000;
inline constexpr uint32_t SORVEL_CTRL_EXT_LINK_MODE_SHIFT = 22;
inline constexpr uint32_t SORVEL_CTRL_EXT_I2C_ENABLE = 0x02000000;
inline constexpr uint32_t SORVEL_LINK_MODE_COPPER = 0;
inline constexpr uint32_t SORVEL_LINK_MODE_1000BASE_KX = 1;
inline constexpr uint32_t SORVEL_LINK_MODE_SGMII = 2;
inline constexpr uint32_t SORVEL_LINK_MODE_SERDES = 3;

// EEPROM control bits of the family.
inline constexpr uint32_t SORVEL_EECD_PRESENT = 0x00000100;
inline constexpr uint32_t SORVEL_EECD_ADDR_BITS = 0x00000400;  // SPI: 16-bit addressing
inline constexpr uint32_t SORVEL_EECD_SIZE_MASK = 0x00007800;
inline constexpr uint32_t SORVEL_EECD_SIZE_SHIFT = 11;
inline constexpr uint32_t SORVEL_EECD_FLASH_PRESENT = 0x00080000;
inline constexpr uint32_t SORVEL_EECD_FLASH_UPDATE = 0x00800000;       // start the flash update
inline constexpr uint32_t SORVEL_EECD_FLASH_UPDATE_DONE = 0x04000000;  // flash update done

// MDI control / configuration: the SGMII PHY sits on MDIO, and its address.
inline constexpr uint32_t SORVEL_MDIC_SGMII_MDIO = 0x80000000;
inline constexpr uint32_t SORVEL_MDICNFG_SGMII_MDIO = 0x80000000;
inline constexpr uint32_t SORVEL_MDICNFG_SHARED_MDIO = 0x40000000;
inline constexpr uint32_t SORVEL_MDICNFG_PHY_MASK = 0x03E00000;
inline constexpr uint32_t SORVEL_MDICNFG_PHY_SHIFT = 21;

// SW_FW_SYNC resources (software bit n, firmware bit n + 16).
inline constexpr uint16_t SORVEL_SWFW_NVM = 0x0001;
inline constexpr uint16_t SORVEL_SWFW_PHY0 = 0x0002;
inline constexpr uint16_t SORVEL_SWFW_PHY1 = 0x0004;
inline constexpr uint16_t SORVEL_SWFW_PHY2 = 0x0020;
inline constexpr uint16_t SORVEL_SWFW_PHY3 = 0x0040;
inline constexpr uint16_t SORVEL_SWFW_DEVICE_RESET = 0x0100;

// PHY identifiers of the family's PHY table.
inline constexpr uint32_t SORVEL_P103_ID_A = 0x02A80390;
inline constexpr uint32_t SORVEL_P103_ID_B = 0x02A80391;
inline constexpr uint32_t SORVEL_G128_PHY_ID_A = 0x015403A0;
inline constexpr uint32_t SORVEL_G128_PHY_ID_B = 0x015403B0;
inline constexpr uint32_t SORVEL_G131_PHY_ID = 0x01410C00;

// The per-LAN block of NVM words of PCI function `func` (0-3): 0, 0x80, 0xC0, 0x100.
inline constexpr uint16_t sorvel_nvm_lan_offset(uint32_t func) {
  return func == 0 || func > 3 ? 0 : static_cast<uint16_t>(0x40 + 0x40 * func);
}

extern "C" {

// ---- Set-up, media and PHY access ---------------------------------------------------------------
// sorvel_init_function_pointers_g126 and _g131 are declared with the other installers.
int32_t sorvel_init_mac_params_g126(sorvel_hw* hw);
int32_t sorvel_init_nvm_params_g126(sorvel_hw* hw);
int32_t sorvel_init_phy_params_g126(sorvel_hw* hw);
int32_t sorvel_detect_media_type_g126(sorvel_hw* hw);
int32_t sorvel_set_sfp_media_type_g126(sorvel_hw* hw);
bool sorvel_sgmii_uses_mdio_g126(sorvel_hw* hw);
bool sorvel_sgmii_mode_g126(sorvel_hw* hw);
int32_t sorvel_get_phy_id_g126(sorvel_hw* hw);
int32_t sorvel_read_phy_reg_sgmii_g126(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_phy_reg_sgmii_g126(sorvel_hw* hw, uint32_t offset, uint16_t data);
int32_t sorvel_read_phy_reg_g128(sorvel_hw* hw, uint32_t offset, uint16_t* data);
int32_t sorvel_write_phy_reg_g128(sorvel_hw* hw, uint32_t offset, uint16_t data);
int32_t sorvel_phy_hw_reset_sgmii_g126(sorvel_hw* hw);
int32_t sorvel_set_d0_lplu_state_g126(sorvel_hw* hw, bool active);
int32_t sorvel_set_d0_lplu_state_g128(sorvel_hw* hw, bool active);
int32_t sorvel_set_d3_lplu_state_g128(sorvel_hw* hw, bool active);
int32_t sorvel_get_cfg_done_g126(sorvel_hw* hw);
int32_t sorvel_valid_led_default_g126(sorvel_hw* hw, uint16_t* data);
void sorvel_power_down_phy_g126(sorvel_hw* hw);

// ---- Semaphores ---------------------------------------------------------------------------------
// SW_FW_SYNC resources under the software semaphore: 200 attempts 5 ms apart, then
// SORVEL_ERR_SWFW_SYNC. The release gives up on the software semaphore after 200 attempts and
// clears its resource bits all the same.
int32_t sorvel_acquire_swfw_sync_g126(sorvel_hw* hw, uint16_t mask);
void sorvel_release_swfw_sync_g126(sorvel_hw* hw, uint16_t mask);
int32_t sorvel_acquire_swfw_sync_g131(sorvel_hw* hw, uint16_t mask);
void sorvel_release_swfw_sync_g131(sorvel_hw* hw, uint16_t mask);
// The G131 software semaphore: may force a stuck SMBI free once per set-up; 0 or SORVEL_ERR_NVM.
int32_t sorvel_get_hw_semaphore_g131(sorvel_hw* hw);
int32_t sorvel_acquire_phy_g126(sorvel_hw* hw);
void sorvel_release_phy_g126(sorvel_hw* hw);
int32_t sorvel_acquire_nvm_g126(sorvel_hw* hw);
void sorvel_release_nvm_g126(sorvel_hw* hw);
int32_t sorvel_acquire_nvm_g131(sorvel_hw* hw);
void sorvel_release_nvm_g131(sorvel_hw* hw);

// ---- Thermal sensors and the bit-banged I2C master ----------------------------------------------
int32_t sorvel_get_thermal_sensor_data_generic(sorvel_hw* hw);
int32_t sorvel_init_thermal_sensor_thresh_generic(sorvel_hw* hw);
int32_t sorvel_read_i2c_byte_generic(sorvel_hw* hw, uint8_t byte_offset, uint8_t dev_addr,
                                     uint8_t* data);
int32_t sorvel_write_i2c_byte_generic(sorvel_hw* hw, uint8_t byte_offset, uint8_t dev_addr,
                                      uint8_t data);
int32_t sorvel_set_i2c_bb(sorvel_hw* hw);
void sorvel_i2c_start(sorvel_hw* hw);
void sorvel_i2c_stop(sorvel_hw* hw);
int32_t sorvel_clock_in_i2c_byte(sorvel_hw* hw, uint8_t* data);
int32_t sorvel_clock_out_i2c_byte(sorvel_hw* hw, uint8_t data);
int32_t sorvel_get_i2c_ack(sorvel_hw* hw);
int32_t sorvel_clock_in_i2c_bit(sorvel_hw* hw, bool* data);
int32_t sorvel_clock_out_i2c_bit(sorvel_hw* hw, bool data);
void sorvel_raise_i2c_clk(sorvel_hw* hw, uint32_t* i2cctl);
void sorvel_lower_i2c_clk(sorvel_hw* hw, uint32_t* i2cctl);
int32_t sorvel_set_i2c_data(sorvel_hw* hw, uint32_t* i2cctl, bool data);
bool sorvel_get_i2c_data(uint32_t* i2cctl);
void sorvel_i2c_bus_clear(sorvel_hw* hw);

// ---- Per-LAN checksums, EEE, protected blocks ---------------------------------------------------
int32_t sorvel_validate_nvm_checksum_with_offset(sorvel_hw* hw, uint16_t offset);
int32_t sorvel_update_nvm_checksum_with_offset(sorvel_hw* hw, uint16_t offset);
int32_t sorvel_validate_nvm_checksum_g128(sorvel_hw* hw);
int32_t sorvel_update_nvm_checksum_g128(sorvel_hw* hw);
int32_t sorvel_validate_nvm_checksum_g129(sorvel_hw* hw);
int32_t sorvel_update_nvm_checksum_g129(sorvel_hw* hw);
int32_t sorvel_set_eee_g129(sorvel_hw* hw, bool adv1g, bool adv100m);
int32_t sorvel_set_eee_g130(sorvel_hw* hw, bool adv1g, bool adv100m);
int32_t sorvel_get_eee_status_g130(sorvel_hw* hw, bool* status);
int32_t sorvel_get_protected_blocks_g127(sorvel_hw* hw, sorvel_protected_block* blocks,
                                         uint16_t* count, uint32_t block_kinds, uint16_t* buffer,
                                         uint32_t buffer_words);
int32_t sorvel_get_protected_blocks_g128(sorvel_hw* hw, sorvel_protected_block* blocks,
                                         uint16_t* count, uint32_t block_kinds, uint16_t* buffer,
                                         uint32_t buffer_words);

// ---- G131/G132: shadow RAM, iNVM, flash update, PHY recovery, MMD access ------------------------
int32_t sorvel_init_nvm_params_g131(sorvel_hw* hw);
int32_t sorvel_read_nvm_srrd_g131(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_write_nvm_srwr_g131(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_write_nvm_srwr(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_read_invm_g131(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data);
int32_t sorvel_read_invm_word_g131(sorvel_hw* hw, uint8_t address, uint16_t* data);
int32_t sorvel_validate_nvm_checksum_g131(sorvel_hw* hw);
int32_t sorvel_update_nvm_checksum_g131(sorvel_hw* hw);
int32_t sorvel_update_flash_g131(sorvel_hw* hw);
int32_t sorvel_pool_flash_update_done_g131(sorvel_hw* hw);
int32_t sorvel_valid_led_default_g131(sorvel_hw* hw, uint16_t* data);
int32_t sorvel_init_hw_g131(sorvel_hw* hw);
int32_t sorvel_phy_config_recover_g131(sorvel_hw* hw);
int32_t __sorvel_access_xmdio_reg(sorvel_hw* hw, uint16_t address, uint8_t dev_addr, uint16_t* data,
                                  bool read);
int32_t sorvel_read_xmdio_reg(sorvel_hw* hw, uint16_t address, uint8_t dev_addr, uint16_t* data);
int32_t sorvel_write_xmdio_reg(sorvel_hw* hw, uint16_t address, uint8_t dev_addr, uint16_t data);

// ---- Reset, initialisation and link -------------------------------------------------------------
int32_t sorvel_reset_hw_g126(sorvel_hw* hw);
int32_t sorvel_reset_hw_g128(sorvel_hw* hw);
int32_t sorvel_reset_init_script_g126(sorvel_hw* hw);
int32_t sorvel_pcie_completion_timeout_g126(sorvel_hw* hw);
int32_t sorvel_reset_mdicnfg_g128(sorvel_hw* hw);
int32_t sorvel_init_hw_g126(sorvel_hw* hw);
int32_t sorvel_setup_copper_link_g126(sorvel_hw* hw);
int32_t sorvel_setup_serdes_link_g126(sorvel_hw* hw);
int32_t sorvel_check_for_link_g126(sorvel_hw* hw);
int32_t sorvel_check_for_link_media_swap(sorvel_hw* hw);
int32_t sorvel_get_link_up_info_g126(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex);
int32_t sorvel_get_pcs_speed_and_duplex_g126(sorvel_hw* hw, uint16_t* speed, uint16_t* duplex);
void sorvel_power_up_serdes_link_g126(sorvel_hw* hw);
void sorvel_shutdown_serdes_link_g126(sorvel_hw* hw);
int32_t sorvel_read_mac_addr_g126(sorvel_hw* hw);
void sorvel_config_collision_dist_g126(sorvel_hw* hw);
void sorvel_clear_hw_cntrs_g126(sorvel_hw* hw);
void sorvel_clear_vfta_g129(sorvel_hw* hw);
void sorvel_write_vfta_g129(sorvel_hw* hw, uint32_t offset, uint32_t value);
int32_t sorvel_initialize_M88E1512_phy(sorvel_hw* hw);
void sorvel_rx_fifo_flush_g126(sorvel_hw* hw);
void sorvel_set_ctl_mask_g127(sorvel_hw* hw, bool enable, uint32_t index);
void sorvel_set_ctl_bit31_g127(sorvel_hw* hw, bool enable);
void sorvel_set_ctl_bit30_g127(sorvel_hw* hw, bool enable);
uint16_t sorvel_lookup_size_code_g128(uint32_t code);
int32_t __sorvel_access_emi_reg(sorvel_hw* hw, uint16_t address, uint16_t* data, bool read);
int32_t sorvel_read_emi_reg(sorvel_hw* hw, uint16_t address, uint16_t* data);

// ---- Of other parts of the shared code, used here -----------------------------------------------
// Management pass-through (declared with the manageability code, whose header cannot share a
// translation unit with the PHY link header).
bool sorvel_enable_mng_pass_thru(sorvel_hw* hw);

}  // extern "C"
