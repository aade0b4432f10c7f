// The generation-independent half of the gigabit MAC layer: bus information, receive addresses,
// VLAN and multicast filters, the software semaphore, LEDs, adaptive IFS, statistics clearing,
// link checks, link set-up and flow control. Every MAC generation installs these in its MAC
// table unchanged or calls them from its own variants.
#pragma once
#include <cstdint>

#include "sorvel_hw.h"
#include "sorvel_osdep.h"

// ---- MAC registers used by the generic operations -----------------------------------------------
inline constexpr uint32_t SORVEL_CTRL = 0x00000;   // device control
inline constexpr uint32_t SORVEL_FCAL = 0x00028;   // flow-control address low
inline constexpr uint32_t SORVEL_FCAH = 0x0002C;   // flow-control address high
inline constexpr uint32_t SORVEL_FCT = 0x00030;    // flow-control type
inline constexpr uint32_t SORVEL_IMC = 0x000D8;    // interrupt mask clear
inline constexpr uint32_t SORVEL_FCTTV = 0x00170;  // flow-control transmit timer
inline constexpr uint32_t SORVEL_TXCW = 0x00178;   // transmit configuration word
inline constexpr uint32_t SORVEL_RXCW = 0x00180;   // receive configuration word
inline constexpr uint32_t SORVEL_TCTL = 0x00400;   // transmit control
inline constexpr uint32_t SORVEL_AIT = 0x00458;    // adaptive IFS throttle
inline constexpr uint32_t SORVEL_LEDCTL = 0x00E00;
inline constexpr uint32_t SORVEL_FCRTL = 0x02160;  // flow-control receive threshold low
inline constexpr uint32_t SORVEL_FCRTH = 0x02168;  // flow-control receive threshold high
inline constexpr uint32_t SORVEL_PCS_LCTL = 0x04208;
inline constexpr uint32_t SORVEL_PCS_LSTAT = 0x0420C;
inline constexpr uint32_t SORVEL_PCS_ANADV = 0x04218;
inline constexpr uint32_t SORVEL_PCS_LPAB = 0x0421C;
inline constexpr uint32_t SORVEL_MTA = 0x05200;
inline constexpr uint32_t SORVEL_RA = 0x05400;         // receive addresses 0-15
inline constexpr uint32_t SORVEL_RA_HIGH16 = 0x054E0;  // receive addresses 16 and up
inline constexpr uint32_t SORVEL_VFTA = 0x05600;
inline constexpr uint32_t SORVEL_GCR = 0x05B00;   // PCIe control
inline constexpr uint32_t SORVEL_SWSM = 0x05B50;  // software semaphore

inline constexpr uint32_t SORVEL_CTRL_FD = 1u << 0;
inline constexpr uint32_t SORVEL_CTRL_GIO_MASTER_DISABLE = 1u << 2;
inline constexpr uint32_t SORVEL_CTRL_LRST = 1u << 3;
inline constexpr uint32_t SORVEL_CTRL_SLU = 1u << 6;
inline constexpr uint32_t SORVEL_CTRL_SWDPIN0 = 1u << 18;
inline constexpr uint32_t SORVEL_CTRL_SWDPIN1 = 1u << 19;
inline constexpr uint32_t SORVEL_CTRL_SWDPIO0 = 1u << 22;
inline constexpr uint32_t SORVEL_CTRL_RFCE = 1u << 27;
inline constexpr uint32_t SORVEL_CTRL_TFCE = 1u << 28;

inline constexpr uint32_t SORVEL_STATUS_FD = 1u << 0;
inline constexpr uint32_t SORVEL_STATUS_LU = 1u << 1;
inline constexpr uint32_t SORVEL_STATUS_FUNC_SHIFT = 2;
inline constexpr uint32_t SORVEL_STATUS_FUNC_MASK = 3u << 2;
inline constexpr uint32_t SORVEL_STATUS_SPEED_100 = 1u << 6;
inline constexpr uint32_t SORVEL_STATUS_SPEED_1000 = 1u << 7;
inline constexpr uint32_t SORVEL_STATUS_PCI66 = 1u << 11;
inline constexpr uint32_t SORVEL_STATUS_BUS64 = 1u << 12;
inline constexpr uint32_t SORVEL_STATUS_PCIX_MODE = 1u << 13;
inline constexpr uint32_t SORVEL_STATUS_PCIX_SPEED_SHIFT = 14;
inline constexpr uint32_t SORVEL_STATUS_GIO_MASTER_ENABLE = 1u << 19;

inline constexpr uint32_t SORVEL_EECD_AUTO_RD = 1u << 9;
inline constexpr uint32_t SORVEL_SWSM_SMBI = 1u << 0;
inline constexpr uint32_t SORVEL_SWSM_SWESMBI = 1u << 1;
inline constexpr uint32_t SORVEL_RAH_AV = 1u << 31;

inline constexpr uint32_t SORVEL_TXCW_FD = 1u << 5;
inline constexpr uint32_t SORVEL_TXCW_PAUSE = 1u << 7;
inline constexpr uint32_t SORVEL_TXCW_ASM_DIR = 1u << 8;
inline constexpr uint32_t SORVEL_TXCW_ANE = 1u << 31;
inline constexpr uint32_t SORVEL_RXCW_IV = 1u << 27;
inline constexpr uint32_t SORVEL_RXCW_C = 1u << 29;
inline constexpr uint32_t SORVEL_RXCW_SYNCH = 1u << 30;
inline constexpr uint32_t SORVEL_FCRTL_XONE = 1u << 31;
inline constexpr uint32_t SORVEL_PCS_LCTL_FORCE_FCTRL = 1u << 7;
inline constexpr uint32_t SORVEL_PCS_LSTAT_AN_COMPLETE = 1u << 16;
inline constexpr uint32_t SORVEL_PCS_PAUSE = 1u << 7;
inline constexpr uint32_t SORVEL_PCS_ASM_DIR = 1u << 8;

// NVM words read here.
inline constexpr uint16_t SORVEL_NVM_COMPAT = 0x0003;
inline constexpr uint16_t SORVEL_NVM_ID_LED_SETTINGS = 0x0004;
inline constexpr uint16_t SORVEL_NVM_INIT_CONTROL2 = 0x000F;
inline constexpr uint16_t SORVEL_NVM_ALT_MAC_ADDR_PTR = 0x0037;
inline constexpr uint16_t SORVEL_ID_LED_DEFAULT = 0x8911;

// PHY registers read by the flow-control resolution.
inline constexpr uint32_t SORVEL_PHY_STATUS = 0x01;
inline constexpr uint32_t SORVEL_PHY_AUTONEG_ADV = 0x04;
inline constexpr uint32_t SORVEL_PHY_LP_ABILITY = 0x05;
inline constexpr uint16_t SORVEL_PHY_STATUS_AUTONEG_COMPLETE = 1u << 5;
inline constexpr uint16_t SORVEL_PHY_PAUSE = 1u << 10;
inline constexpr uint16_t SORVEL_PHY_ASM_DIR = 1u << 11;

inline constexpr uint16_t SORVEL_SPEED_10 = 10;
inline constexpr uint16_t SORVEL_SPEED_100 = 100;
inline constexpr uint16_t SORVEL_SPEED_1000 = 1000;
inline constexpr uint16_t SORVEL_HALF_DUPLEX = 1;
inline constexpr uint16_t SORVEL_FULL_DUPLEX = 2;

// The multicast table this code can hash into: a power of two of registers, at least 8 (the hash
// takes 8 bits of its mask from the address) and at most the shadow's 128.
inline constexpr uint16_t SORVEL_MTA_MAX_REGISTERS = 128;
inline constexpr uint32_t SORVEL_VFTA_ENTRIES = 128;

extern "C" {

// ---- Bus and LAN function -----------------------------------------------------------------------
int32_t sorvel_get_bus_info_pci_generic(sorvel_hw* hw);
int32_t sorvel_get_bus_info_pcie_generic(sorvel_hw* hw);
void sorvel_set_lan_id_multi_port_pcie(sorvel_hw* hw);
void sorvel_set_lan_id_multi_port_pci(sorvel_hw* hw);
void sorvel_set_lan_id_single_port(sorvel_hw* hw);
void sorvel_pcix_mmrbc_workaround_generic(sorvel_hw* hw);
void sorvel_set_pcie_no_snoop_generic(sorvel_hw* hw, uint32_t no_snoop);
int32_t sorvel_enable_pcie_master_generic(sorvel_hw* hw);
int32_t sorvel_disable_pcie_master_generic(sorvel_hw* hw);

// ---- Receive addresses --------------------------------------------------------------------------
int32_t sorvel_rar_set_generic(sorvel_hw* hw, uint8_t* address, uint32_t index);
void sorvel_get_mac_addr_generic(sorvel_hw* hw, uint8_t* address);
void sorvel_init_rx_addrs_generic(sorvel_hw* hw, uint16_t count);
int32_t sorvel_check_alt_mac_addr_generic(sorvel_hw* hw);

// ---- VLAN filter and multicast table ------------------------------------------------------------
void sorvel_clear_vfta_generic(sorvel_hw* hw);
void sorvel_write_vfta_generic(sorvel_hw* hw, uint32_t offset, uint32_t value);
uint32_t sorvel_hash_mc_addr_generic(sorvel_hw* hw, uint8_t* address);
void sorvel_update_mc_addr_list_generic(sorvel_hw* hw, uint8_t* addresses, uint32_t count);

// ---- Software semaphore and NVM auto-read -------------------------------------------------------
int32_t sorvel_get_hw_semaphore_generic(sorvel_hw* hw);
// The semaphore's second bit (SWESMBI), once SMBI is held: set and read back up to `polls`
// times 50 us apart. On failure both bits are released and "Driver can't access the NVM" is
// printed under the caller's name; SORVEL_ERR_NVM.
int32_t sorvel_take_swesmbi(sorvel_hw* hw, uint32_t polls, const char* caller);
void sorvel_put_hw_semaphore_generic(sorvel_hw* hw);
int32_t sorvel_get_auto_rd_done_generic(sorvel_hw* hw);

// ---- LEDs ---------------------------------------------------------------------------------------
int32_t sorvel_valid_led_default_generic(sorvel_hw* hw, uint16_t* data);
int32_t sorvel_id_led_init_generic(sorvel_hw* hw);
int32_t sorvel_setup_led_generic(sorvel_hw* hw);
int32_t sorvel_cleanup_led_generic(sorvel_hw* hw);
int32_t sorvel_blink_led_generic(sorvel_hw* hw);
int32_t sorvel_led_on_generic(sorvel_hw* hw);
int32_t sorvel_led_off_generic(sorvel_hw* hw);

// ---- Adaptive IFS, statistics, control ----------------------------------------------------------
void sorvel_reset_adaptive_generic(sorvel_hw* hw);
void sorvel_update_adaptive_generic(sorvel_hw* hw);
void sorvel_clear_hw_cntrs_base_generic(sorvel_hw* hw);
void sorvel_stop_adapter(sorvel_hw* hw, bool* stopped);
int32_t sorvel_write_8bit_ctrl_reg_generic(sorvel_hw* hw, uint32_t reg, uint32_t offset,
                                           uint8_t data);
void sorvel_config_collision_dist_generic(sorvel_hw* hw);
int32_t sorvel_validate_mdi_setting_generic(sorvel_hw* hw);
int32_t sorvel_validate_mdi_setting_crossover_generic(sorvel_hw* hw);

// ---- Link checks --------------------------------------------------------------------------------
int32_t sorvel_check_for_copper_link_generic(sorvel_hw* hw);
int32_t sorvel_check_for_fiber_link_generic(sorvel_hw* hw);
int32_t sorvel_check_for_serdes_link_generic(sorvel_hw* hw);
int32_t sorvel_get_speed_and_duplex_copper_generic(sorvel_hw* hw, uint16_t* speed,
                                                   uint16_t* duplex);
int32_t sorvel_get_speed_and_duplex_fiber_serdes_generic(sorvel_hw* hw, uint16_t* speed,
                                                         uint16_t* duplex);

// ---- Link set-up and flow control ---------------------------------------------------------------
int32_t sorvel_setup_link_generic(sorvel_hw* hw);
int32_t sorvel_setup_fiber_serdes_link_generic(sorvel_hw* hw);
int32_t sorvel_poll_fiber_serdes_link_generic(sorvel_hw* hw);
int32_t sorvel_commit_fc_settings_generic(sorvel_hw* hw);
int32_t sorvel_set_default_fc_generic(sorvel_hw* hw);
int32_t sorvel_set_fc_watermarks_generic(sorvel_hw* hw);
int32_t sorvel_force_mac_fc_generic(sorvel_hw* hw);
int32_t sorvel_config_fc_after_link_up_generic(sorvel_hw* hw);

// ---- API wrappers that forward to the operations above ------------------------------------------
int32_t sorvel_force_mac_fc(sorvel_hw* hw);
void sorvel_reset_adaptive(sorvel_hw* hw);
void sorvel_update_adaptive(sorvel_hw* hw);
int32_t sorvel_disable_pcie_master(sorvel_hw* hw);
uint32_t sorvel_hash_mc_addr(sorvel_hw* hw, uint8_t* address);
int32_t sorvel_write_8bit_ctrl_reg(sorvel_hw* hw, uint32_t reg, uint32_t offset, uint8_t data);

// ---- PHY-layer services the link checks call (defined by the PHY code) --------------------------
// Polls PHY status for link: `iterations` polls `usec_interval` apart; *success tells whether
// link was seen. Answers the result of the last PHY read.
int32_t sorvel_phy_has_link_generic(sorvel_hw* hw, uint32_t iterations, uint32_t usec_interval,
                                    bool* success);
// Records in phy.speed_downgraded whether the PHY downshifted.
int32_t sorvel_check_downshift_generic(sorvel_hw* hw);

}  // extern "C"
