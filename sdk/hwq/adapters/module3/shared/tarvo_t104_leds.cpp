// T104 LED blinking: the LED's blink bit, with the link forced up for the LED logic while the
// real link is down.
#include "tarvo_api.h"
#include "tarvo_osdep.h"
#include "tarvo_t104.h"

namespace {

constexpr uint32_t kT104LedModeMask = 0x0F;
constexpr uint32_t kLedBlink = 0x80;
constexpr uint32_t kLedModeLinkActivity = 0x4;
constexpr uint32_t kMaccForceLink = 0x00070001;

}  // namespace

extern "C" {

int32_t tarvo_blink_led_start_T104(tarvo_hw* hw, uint32_t index) {
  TARVO_DEBUGFUNC();
  if (index > 3) return TARVO_ERR_PARAM;  // four 8-bit fields in the register
  uint32_t speed = 0;
  bool link_up = false;
  (void)tarvo_check_link(hw, &speed, &link_up, false);
  if (!link_up) tarvo_write_reg(hw, TARVO_MACC, tarvo_read_reg(hw, TARVO_MACC) | kMaccForceLink);
  const uint32_t shift = 8 * index;
  uint32_t ledctl = tarvo_read_reg(hw, TARVO_LEDCTL);
  ledctl = (ledctl & ~(kT104LedModeMask << shift)) | kLedBlink << shift;
  tarvo_write_reg(hw, TARVO_LEDCTL, ledctl);
  tarvo_write_flush(hw);
  return TARVO_SUCCESS;
}

int32_t tarvo_blink_led_stop_T104(tarvo_hw* hw, uint32_t index) {
  TARVO_DEBUGFUNC();
  if (index > 3) return TARVO_ERR_PARAM;
  const uint32_t shift = 8 * index;
  uint32_t ledctl = tarvo_read_reg(hw, TARVO_LEDCTL);
  ledctl = (ledctl & ~((kT104LedModeMask | kLedBlink) << shift)) | kLedModeLinkActivity << shift;
  tarvo_write_reg(hw, TARVO_LEDCTL, ledctl);
  tarvo_write_reg(hw, TARVO_MACC, tarvo_read_reg(hw, TARVO_MACC) & ~kMaccForceLink);
  tarvo_write_flush(hw);
  return TARVO_SUCCESS;
}

}  // extern "C"
