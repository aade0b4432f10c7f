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

}  // extern "C"
