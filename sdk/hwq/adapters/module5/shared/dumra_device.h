// Register-level device control of the 40 GbE shared code: clearing the function's interrupt and
// queue registers before a stop, preparing a start, the LED pins, the filter control and the bus
// information.
#pragma once
#include <cstdint>

#include "dumra_api.h"

// The filter-control settings a caller gives (size codes, mode and three flags).
struct dumra_filter_control_settings {
  uint32_t size_a;  // 0-10: register bits 0-4
  uint32_t size_b;  // 0-9: bits 5-9
  uint32_t size_c;  // 0-5: bits 10-13
  uint32_t size_d;  // 0-3: bits 14-15
  uint32_t mode;    // 1: bit 16
  uint8_t flag_e;   // bit 17
  uint8_t flag_f;   // bit 18
  uint8_t flag_g;   // bit 19
};

extern "C" {

void dumra_clear_hw(dumra_hw* hw);
int32_t dumra_prepare_start(dumra_hw* hw);
uint32_t dumra_read_led_pin(dumra_hw* hw, uint32_t pin);
uint32_t dumra_led_get(dumra_hw* hw);
void dumra_led_set(dumra_hw* hw, uint32_t mode, bool blink);
int32_t dumra_validate_filter_settings(dumra_hw* hw, const dumra_filter_control_settings* settings);
int32_t dumra_set_filter_control(dumra_hw* hw, const dumra_filter_control_settings* settings);
dumra_hw* dumra_set_bus_info(dumra_hw* hw, uint16_t link_status);

}  // extern "C"
