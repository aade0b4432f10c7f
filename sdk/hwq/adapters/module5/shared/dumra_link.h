// The link-status command of the 40 GbE shared code: the firmware's view of the port's link
// refreshed into dumra_hw.link_info.
#pragma once
#include <cstdint>

#include "dumra_api.h"

extern "C" {

// Refreshes dumra_hw.link_info (the old value into link_info_old) and copies it to `status`
// when given; `enable_events` asks the firmware for link-status events.
int32_t dumra_aq_get_link_info(dumra_hw* hw, bool enable_events, dumra_link_status* status,
                               dumra_aq_cmd_details* details);

// The link information (events on), then the current PHY configuration, whose bytes 20-22 go to
// link_info.phy_config_copy.
int32_t dumra_refresh_link_status(dumra_hw* hw);
// Refreshes when hw->get_link_info is set; `link_up` is bit 0 of link_info whatever happened.
int32_t dumra_get_link_status(dumra_hw* hw, bool* link_up);
// The firmware's link-speed code; 0 when a due refresh fails.
uint32_t dumra_get_link_speed(dumra_hw* hw);
// Applies hw->fc_requested_mode to the PHY's pause bits. `failures`: bit 0 the configuration
// read, bit 1 the link-settings request, bit 2 the refresh afterwards.
int32_t dumra_set_fc(dumra_hw* hw, uint8_t* failures, bool restart);

}  // extern "C"
