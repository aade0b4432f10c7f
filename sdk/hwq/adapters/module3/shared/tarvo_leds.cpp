// LED on and off: a 4-bit mode field per LED in the LED control register, 8 bits apart.
#include "tarvo_common.h"
#include "tarvo_osdep.h"

namespace {

constexpr uint32_t kGenericLedModeMask = 0xF;
constexpr uint32_t kLedModeOn = 0xE;
constexpr uint32_t kLedModeOff = 0xF;

int32_t SetLedMode(tarvo_hw* hw, uint32_t index, uint32_t mode) {
  if (index > 3) return TARVO_ERR_PARAM;  // four fields in the 32-bit register
  const uint32_t shift = 8 * index;
  uint32_t ledctl = tarvo_read_reg(hw, TARVO_LEDCTL);
  ledctl = (ledctl & ~(kGenericLedModeMask << shift)) | (mode << shift);
  tarvo_write_reg(hw, TARVO_LEDCTL, ledctl);
  tarvo_write_flush(hw);
  return TARVO_SUCCESS;
}

}  // namespace

extern "C" {

int32_t tarvo_led_on_generic(tarvo_hw* hw, uint32_t index) {
  TARVO_DEBUGFUNC();
  return SetLedMode(hw, index, kLedModeOn);
}

int32_t tarvo_led_off_generic(tarvo_hw* hw, uint32_t index) {
  TARVO_DEBUGFUNC();
  return SetLedMode(hw, index, kLedModeOff);
}

}  // extern "C"
