// Generic MAC operations of the receive filter tables, flow control and the packet-buffer split,
// the thermal sensor data, and the bypass controller.
#pragma once
#include <cstdint>

#include "tarvo_hw.h"

extern "C" {

// ---- Receive addresses, multicast and VLAN filters (index errors -32, VLAN ids above 4095 -5,
// no free VLAN pool filter -25, a full table on insert -10) ------------------------------------
int32_t tarvo_set_rar_generic(tarvo_hw* hw, uint32_t index, uint8_t* address, uint32_t pool,
                              uint32_t enable);
int32_t tarvo_clear_rar_generic(tarvo_hw* hw, uint32_t index);
int32_t tarvo_init_rx_addrs_generic(tarvo_hw* hw);
void tarvo_add_uc_addr(tarvo_hw* hw, uint8_t* address, uint32_t pool);
int32_t tarvo_update_uc_addr_list_generic(tarvo_hw* hw, uint8_t* list, uint32_t count,
                                          tarvo_mc_addr_itr next);
// The 12-bit multicast hash of an address for the record's filter type.
int32_t tarvo_mta_vector(tarvo_hw* hw, uint8_t* address);
void tarvo_set_mta(tarvo_hw* hw, uint8_t* address);
int32_t tarvo_update_mc_addr_list_generic(tarvo_hw* hw, uint8_t* list, uint32_t count,
                                          tarvo_mc_addr_itr next, bool clear);
int32_t tarvo_enable_mc_generic(tarvo_hw* hw);
int32_t tarvo_disable_mc_generic(tarvo_hw* hw);
// The entry index used.
int32_t tarvo_insert_mac_addr_generic(tarvo_hw* hw, uint8_t* address, uint32_t pool);
int32_t tarvo_set_vmdq_generic(tarvo_hw* hw, uint32_t index, uint32_t pool);
// `pool` 0xFFFFFFFF clears every pool of the entry.
int32_t tarvo_clear_vmdq_generic(tarvo_hw* hw, uint32_t index, uint32_t pool);
int32_t tarvo_set_vmdq_san_mac_generic(tarvo_hw* hw, uint32_t pool);
int32_t tarvo_init_uta_tables_generic(tarvo_hw* hw);
int32_t tarvo_find_vlvf_slot(tarvo_hw* hw, uint32_t vlan);
int32_t tarvo_set_vfta_generic(tarvo_hw* hw, uint32_t vlan, uint32_t pool, bool on);
int32_t tarvo_set_vlvf_generic(tarvo_hw* hw, uint32_t vlan, uint32_t pool, bool on, bool* changed);
int32_t tarvo_clear_vfta_generic(tarvo_hw* hw);
void tarvo_set_mac_anti_spoofing(tarvo_hw* hw, bool enable, int32_t pf);
void tarvo_set_vlan_anti_spoofing(tarvo_hw* hw, bool enable, int32_t vf);

// ---- Flow control and packet buffers ---------------------------------------------------------
// 0, -13 (pause time 0, a bad watermark pair) or -4 (invalid mode); nothing written on failure.
int32_t tarvo_fc_enable_generic(tarvo_hw* hw);
// 0, or -13 for a zero pause time or (with transmit pause) a water-mark pair that is not low <
// high, printed under `caller`'s name.
int32_t tarvo_fc_check_settings(tarvo_hw* hw, const char* caller);
void tarvo_fc_autoneg(tarvo_hw* hw);
int32_t tarvo_negotiate_fc(tarvo_hw* hw, uint32_t local, uint32_t partner, uint32_t local_sym,
                           uint32_t local_asm, uint32_t partner_sym, uint32_t partner_asm);
int32_t tarvo_fc_autoneg_fiber(tarvo_hw* hw);
int32_t tarvo_fc_autoneg_backplane(tarvo_hw* hw);
int32_t tarvo_fc_autoneg_copper(tarvo_hw* hw);
// Strategy 0 equal, 1 weighted; headroom in KB.
void tarvo_set_rxpba_generic(tarvo_hw* hw, int32_t buffers, uint32_t headroom, int32_t strategy);

// ---- Thermal sensor data (0x7FFFFFFF: not on this generation or port, or no sensors) ----------
int32_t tarvo_get_thermal_sensor_data_generic(tarvo_hw* hw);
int32_t tarvo_init_thermal_sensor_thresh_generic(tarvo_hw* hw);
int32_t tarvo_get_thermal_sensor_data_T104(tarvo_hw* hw);
int32_t tarvo_init_thermal_sensor_thresh_T104(tarvo_hw* hw);

// ---- Bypass controller (T102 and T104 only; others -11) ----------------------------------------
int32_t tarvo_bypass_rw_generic(tarvo_hw* hw, uint32_t command, uint32_t* status);
uint8_t tarvo_bypass_valid_rd_generic(uint32_t command, uint32_t status);
int32_t tarvo_bypass_set_generic(tarvo_hw* hw, uint32_t command, uint32_t event, uint32_t action);
int32_t tarvo_bypass_rd_eep_generic(tarvo_hw* hw, uint32_t address, uint8_t* value);

}  // extern "C"
