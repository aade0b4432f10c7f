// Link operations: the generic MAC link check, LED blinking and link-control access, the T102
// link layer and the set-up of dual-rate fiber modules.
#pragma once
#include <cstdint>

#include "tarvo_hw.h"

extern "C" {

// ---- Generic --------------------------------------------------------------------------------
int32_t tarvo_check_mac_link_generic(tarvo_hw* hw, uint32_t* speed, bool* link_up, bool wait);
int32_t tarvo_blink_led_start_generic(tarvo_hw* hw, uint32_t index);
int32_t tarvo_blink_led_stop_generic(tarvo_hw* hw, uint32_t index);
int32_t tarvo_prot_autoc_read_generic(tarvo_hw* hw, bool* locked, uint32_t* autoc);
int32_t tarvo_prot_autoc_write_generic(tarvo_hw* hw, uint32_t autoc, bool locked);
void tarvo_enable_relaxed_ordering_gen2(tarvo_hw* hw);
void tarvo_get_rtrup2tc_generic(tarvo_hw* hw, uint8_t* map);

// ---- T102 ---------------------------------------------------------------------------------------
int32_t tarvo_get_link_capabilities_t102(tarvo_hw* hw, uint32_t* speed, bool* autoneg);
int32_t tarvo_setup_mac_link_t102(tarvo_hw* hw, uint32_t speed, bool autoneg_wait);
int32_t tarvo_setup_mac_link_smartspeed(tarvo_hw* hw, uint32_t speed, bool autoneg_wait);
int32_t tarvo_setup_copper_link_t102(tarvo_hw* hw, uint32_t speed, bool autoneg_wait);
int32_t tarvo_start_mac_link_t102(tarvo_hw* hw, bool autoneg_wait);
// 0, or -15 when the autonegotiation state never moved (the link mode is restored all the same).
int32_t tarvo_reset_pipeline_t102(tarvo_hw* hw);
int32_t tarvo_prot_autoc_read_t102(tarvo_hw* hw, bool* locked, uint32_t* autoc);
int32_t tarvo_prot_autoc_write_t102(tarvo_hw* hw, uint32_t autoc, bool locked);
// True when the firmware words say the firmware shares the link-mode register.
bool tarvo_verify_lesm_fw_enabled_t102(tarvo_hw* hw);
void tarvo_disable_tx_laser_multispeed_fiber(tarvo_hw* hw);
void tarvo_enable_tx_laser_multispeed_fiber(tarvo_hw* hw);
void tarvo_flap_tx_laser_multispeed_fiber(tarvo_hw* hw);
void tarvo_set_hard_rate_select_speed(tarvo_hw* hw, uint32_t speed);

// ---- Dual-rate fiber ------------------------------------------------------------------------
int32_t tarvo_setup_mac_link_multispeed_fiber(tarvo_hw* hw, uint32_t speed, bool autoneg_wait);
void tarvo_set_soft_rate_select_speed(tarvo_hw* hw, uint32_t speed);

}  // extern "C"
