// The firmware's switch as the 40 GbE shared code reaches it: the switch, VSI, VEB, VLAN,
// promiscuous, loopback and register-write commands, and the element kinds of the switch
// configuration.
#pragma once
#include <cstddef>
#include <cstdint>

#include "dumra_api.h"

// The VSI context record (dumra_vsi_context, in dumra_type.h): its information block is the VSI
// commands' buffer, at byte 16 of the record.
static_assert(offsetof(dumra_vsi_context, info) == 16);

inline constexpr uint32_t DUMRA_SWITCH_CONFIG_BYTES = 512;
inline constexpr uint8_t DUMRA_ELEMENT_MAC = 1, DUMRA_ELEMENT_PF = 2, DUMRA_ELEMENT_VEB = 17;
inline constexpr uint8_t DUMRA_ELEMENT_VSI = 19;
// The firmware refused a diagnostic loopback.
inline constexpr int32_t DUMRA_ERR_DIAG_LOOPBACK = -62;

extern "C" {

int32_t dumra_aq_get_switch_config(dumra_hw* hw, void* buffer, uint16_t length,
                                   uint16_t* start_seid, dumra_aq_cmd_details* details);
int32_t dumra_aq_get_vsi_params(dumra_hw* hw, dumra_vsi_context* vsi);
int32_t dumra_aq_update_vsi_params(dumra_hw* hw, dumra_vsi_context* vsi,
                                   dumra_aq_cmd_details* details);
int32_t dumra_aq_add_veb(dumra_hw* hw, uint16_t uplink_seid, uint16_t downlink_seid,
                         uint8_t enabled_tc, uint8_t pf_num, bool l2_filtering, uint16_t* veb_seid,
                         dumra_aq_cmd_details* details);
int32_t dumra_aq_delete_element(dumra_hw* hw, uint16_t seid, dumra_aq_cmd_details* details);
int32_t dumra_aq_add_vlan(dumra_hw* hw, uint16_t seid, const void* elements, uint8_t count,
                          dumra_aq_cmd_details* details);
int32_t dumra_aq_remove_vlan(dumra_hw* hw, uint16_t seid, const void* elements, uint8_t count,
                             dumra_aq_cmd_details* details);
int32_t dumra_aq_set_vsi_unicast_promiscuous(dumra_hw* hw, uint16_t seid, bool enable,
                                             dumra_aq_cmd_details* details);
int32_t dumra_aq_set_vsi_flag2_promiscuous(dumra_hw* hw, uint16_t seid, bool enable,
                                           dumra_aq_cmd_details* details);
int32_t dumra_aq_set_vsi_broadcast(dumra_hw* hw, uint16_t seid, bool enable,
                                   dumra_aq_cmd_details* details);
int32_t dumra_aq_set_loopback(dumra_hw* hw, uint16_t value, dumra_aq_cmd_details* details);
int32_t dumra_aq_write_register(dumra_hw* hw, uint32_t reg, uint64_t value,
                                dumra_aq_cmd_details* details);
// The firmware's loopback: 0 none, 1 or 2; DUMRA_ERR_DIAG_LOOPBACK when the command fails.
int32_t dumra_diag_set_loopback(dumra_hw* hw, uint16_t value);

}  // extern "C"
