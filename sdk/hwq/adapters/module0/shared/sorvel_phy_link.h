// The copper PHY procedures that the gigabit families install in their PHY and MAC tables: the
// per-kind copper set-up, master/slave selection, autonegotiation, forced speed and duplex,
// resets, copper power, D3 low-power link-up and the P103 and N104 workarounds; and the read-only
// side after link-up: polarity, downshift, cable length and PHY information.
//
// Every PHY register access goes through the record's read_reg/write_reg slots; these procedures
// hold nothing between accesses. The link poll and the downshift check are declared with the
// MAC code that calls them (sorvel_mac_generic.h).
#pragma once
#include <cstdint>

#include "sorvel_hw.h"
#include "sorvel_mng.h"
#include "sorvel_phy.h"

// ---- MAC registers and bits
// -----------------------------------------------------------------------
inline constexpr uint32_t SORVEL_MANC_BLK_PHY_RST_ON_IDE = 1u << 18;
inline constexpr uint32_t SORVEL_CTRL_SPEED_MASK = 3u << 8;
inline constexpr uint32_t SORVEL_CTRL_SPEED_100 = 1u << 8;
inline constexpr uint32_t SORVEL_CTRL_ASDE = 1u << 5;
inline constexpr uint32_t SORVEL_CTRL_FRCSPD = 1u << 11;
inline constexpr uint32_t SORVEL_CTRL_FRCDPX = 1u << 12;
inline constexpr uint32_t SORVEL_CTRL_PHY_RST = 1u << 31;

// ---- Clause-22 registers ------------------------------------------------------------------------
inline constexpr uint32_t SORVEL_PHY_1000T_CTRL = 0x09;
inline constexpr uint32_t SORVEL_PHY_1000T_STATUS = 0x0A;

inline constexpr uint16_t SORVEL_MII_CR_SPEED_1000 = 1u << 6;
inline constexpr uint16_t SORVEL_MII_CR_FULL_DUPLEX = 1u << 8;
inline constexpr uint16_t SORVEL_MII_CR_RESTART_AUTONEG = 1u << 9;
inline constexpr uint16_t SORVEL_MII_CR_AUTONEG_ENABLE = 1u << 12;
inline constexpr uint16_t SORVEL_MII_CR_SPEED_100 = 1u << 13;
inline constexpr uint16_t SORVEL_MII_CR_LOOPBACK = 1u << 14;
inline constexpr uint16_t SORVEL_MII_CR_RESET = 1u << 15;
inline constexpr uint16_t SORVEL_MII_SR_LINK_STATUS = 1u << 2;

inline constexpr uint16_t SORVEL_NWAY_AR_SPEED_MASK = 0x01E0;  // bits 8-5: 10/100 half/full
inline constexpr uint16_t SORVEL_CR_1000T_HD_CAPS = 1u << 8;
inline constexpr uint16_t SORVEL_CR_1000T_FD_CAPS = 1u << 9;
inline constexpr uint16_t SORVEL_CR_1000T_MS_VALUE = 1u << 11;   // master
inline constexpr uint16_t SORVEL_CR_1000T_MS_ENABLE = 1u << 12;  // manual master/slave
inline constexpr uint16_t SORVEL_SR_1000T_REMOTE_RX_STATUS = 1u << 12;
inline constexpr uint16_t SORVEL_SR_1000T_LOCAL_RX_STATUS = 1u << 13;

// autoneg_advertised bits and forced_speed_duplex choices.
inline constexpr uint16_t SORVEL_ADVERTISE_10_HALF = 1u << 0;
inline constexpr uint16_t SORVEL_ADVERTISE_10_FULL = 1u << 1;
inline constexpr uint16_t SORVEL_ADVERTISE_100_HALF = 1u << 2;
inline constexpr uint16_t SORVEL_ADVERTISE_100_FULL = 1u << 3;
inline constexpr uint16_t SORVEL_ADVERTISE_1000_HALF = 1u << 4;
inline constexpr uint16_t SORVEL_ADVERTISE_1000_FULL = 1u << 5;
inline constexpr uint8_t SORVEL_ALL_HALF_DUPLEX = 0x05;
inline constexpr uint8_t SORVEL_ALL_100_SPEED = 0x0C;

// ---- Kind-specific registers
// ----------------------------------------------------------------------
inline constexpr uint32_t SORVEL_M88_PHY_SPECIFIC_CTRL = 0x10;
inline constexpr uint32_t SORVEL_M88_PHY_SPECIFIC_STATUS = 0x11;
inline constexpr uint32_t SORVEL_M88_EXT_PHY_SPECIFIC_CTRL = 0x14;
inline constexpr uint32_t SORVEL_M88_PAGE_ADDR = 0x1D;
inline constexpr uint32_t SORVEL_M88_PAGE_DATA = 0x1E;
inline constexpr uint32_t SORVEL_M88_PAGE_SELECT = 0x16;  // second-generation pages
inline constexpr uint32_t SORVEL_P101_PHY_SPECIFIC_CTRL = 0x10;
inline constexpr uint32_t SORVEL_P101_PHY_SPECIFIC_STATUS = 0x11;
inline constexpr uint32_t SORVEL_P101_PORT_CFG = 0x12;
inline constexpr uint32_t SORVEL_P101_PORT_GEN_CFG = 0x13;
inline constexpr uint32_t SORVEL_P101_PHY_POWER_MGMT = 0x19;
inline constexpr uint32_t SORVEL_P101_PCS_POLARITY = 0xB4;
inline constexpr uint32_t SORVEL_P104_PHY_STATUS = 0x11;
inline constexpr uint32_t SORVEL_P104_PHY_CTRL = 0x10;
inline constexpr uint32_t SORVEL_P104_PHY_MODE_CTRL = 0x1C;
inline constexpr uint32_t SORVEL_P107_PHY_CTRL_2 = 0x12;
inline constexpr uint32_t SORVEL_P107_PHY_CTRL_3 = 0x16;
inline constexpr uint32_t SORVEL_P107_PHY_STATUS = 0x1A;
inline constexpr uint32_t SORVEL_P107_PHY_DIAG_STATUS = 0x1F;
inline constexpr uint32_t SORVEL_P109_EXT_CTRL = 0x14;
inline constexpr uint32_t SORVEL_P109_PHY_STATUS = 0x11;
inline constexpr uint32_t SORVEL_N104_LINK_STALL_REG = 0x6110;  // 776.16

// Identifiers the procedures treat specially.
inline constexpr uint32_t SORVEL_M88_ID_0C00 = 0x01410C00;
inline constexpr uint32_t SORVEL_M88_ID_0C90 = 0x01410C90;
inline constexpr uint32_t SORVEL_M88_ID_0CB1 = 0x01410CB1;
inline constexpr uint32_t SORVEL_M88_ID_0CC0 = 0x01410CC0;
inline constexpr uint32_t SORVEL_M88_ID_0CD0 = 0x01410CD0;
inline constexpr uint32_t SORVEL_M88_ID_0DC0 = 0x01410DC0;
inline constexpr uint32_t SORVEL_M88_ID_0DD0 = 0x01410DD0;
inline constexpr uint32_t SORVEL_M88_ID_0DF0 = 0x01410DF0;
inline constexpr uint32_t SORVEL_M88_ID_0EA0 = 0x01410EA0;

// Cable length when it cannot be told (not at 1000 Mb/s).
inline constexpr uint16_t SORVEL_CABLE_LENGTH_UNDEFINED = 0xFF;

// Read-modify-write of one PHY register through the record's slots; a read failure is returned
// without writing.
inline int32_t sorvel_phy_update_reg(sorvel_hw* hw, uint32_t reg, uint16_t clear, uint16_t set) {
  uint16_t data = 0;
  const int32_t ret_val = hw->phy.ops.read_reg(hw, reg, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return hw->phy.ops.write_reg(hw, reg, static_cast<uint16_t>((data & ~clear) | set));
}

// SmartSpeed (bit `bit` of register `reg`) as phy.smart_speed asks once low-power link-up is
// off: the update's result, or `unchanged` when the setting is the default.
inline int32_t sorvel_phy_apply_smart_speed(sorvel_hw* hw, uint32_t reg, uint16_t bit,
                                            int32_t unchanged) {
  if (hw->phy.smart_speed == sorvel_smart_speed_on) return sorvel_phy_update_reg(hw, reg, 0, bit);
  if (hw->phy.smart_speed == sorvel_smart_speed_off) return sorvel_phy_update_reg(hw, reg, bit, 0);
  return unchanged;
}

extern "C" {

// ---- Copper set-up
// --------------------------------------------------------------------------------
int32_t sorvel_copper_link_setup_m88(sorvel_hw* hw);
int32_t sorvel_copper_link_setup_m88_gen2(sorvel_hw* hw);
int32_t sorvel_copper_link_setup_p101(sorvel_hw* hw);
int32_t sorvel_copper_link_setup_p107(sorvel_hw* hw);
// Applies phy.ms_type to register 9, recording the PHY's own mode in phy.prior_ms_type.
int32_t sorvel_set_master_slave_mode(sorvel_hw* hw);

// ---- Autonegotiation and forced link
// --------------------------------------------------------------
int32_t sorvel_phy_setup_autoneg(sorvel_hw* hw);
int32_t sorvel_copper_link_autoneg(sorvel_hw* hw);
int32_t sorvel_wait_autoneg(sorvel_hw* hw);
int32_t sorvel_setup_copper_link_generic(sorvel_hw* hw);
// Computes register 0 (*phy_ctrl, in and out) and writes MAC CTRL for mac.forced_speed_duplex.
void sorvel_phy_force_speed_duplex_setup(sorvel_hw* hw, uint16_t* phy_ctrl);
int32_t sorvel_phy_force_speed_duplex_m88(sorvel_hw* hw);
int32_t sorvel_phy_force_speed_duplex_p101(sorvel_hw* hw);
int32_t sorvel_phy_force_speed_duplex_p104(sorvel_hw* hw);
int32_t sorvel_phy_force_speed_duplex_p107(sorvel_hw* hw);

// ---- Resets and power
// -----------------------------------------------------------------------------
int32_t sorvel_phy_sw_reset_generic(sorvel_hw* hw);
int32_t sorvel_phy_hw_reset_generic(sorvel_hw* hw);
// SORVEL_BLK_PHY_RESET while manageability blocks PHY resets, else 0.
int32_t sorvel_check_reset_block_generic(sorvel_hw* hw);
int32_t sorvel_get_cfg_done_generic(sorvel_hw* hw);
int32_t sorvel_phy_reset_dsp_generic(sorvel_hw* hw);
void sorvel_power_up_phy_copper(sorvel_hw* hw);
void sorvel_power_down_phy_copper(sorvel_hw* hw);
int32_t sorvel_set_d3_lplu_state_generic(sorvel_hw* hw, bool active);
int32_t sorvel_phy_init_script_p103(sorvel_hw* hw);
int32_t sorvel_link_stall_workaround_n104(sorvel_hw* hw);

// ---- Polarity, cable length, PHY information
// -----------------------------------------------------
int32_t sorvel_check_polarity_m88(sorvel_hw* hw);
int32_t sorvel_check_polarity_p101(sorvel_hw* hw);
int32_t sorvel_check_polarity_p104(sorvel_hw* hw);
int32_t sorvel_check_polarity_p107(sorvel_hw* hw);
int32_t sorvel_get_cable_length_m88(sorvel_hw* hw);
int32_t sorvel_get_cable_length_m88_gen2(sorvel_hw* hw);
int32_t sorvel_get_cable_length_p101_2(sorvel_hw* hw);
int32_t sorvel_get_cable_length_p107(sorvel_hw* hw);
int32_t sorvel_get_phy_info_m88(sorvel_hw* hw);
int32_t sorvel_get_phy_info_p101(sorvel_hw* hw);
int32_t sorvel_get_phy_info_p104(sorvel_hw* hw);
int32_t sorvel_get_phy_info_p107(sorvel_hw* hw);

}  // extern "C"
