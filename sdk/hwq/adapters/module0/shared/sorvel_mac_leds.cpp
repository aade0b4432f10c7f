// LED control of the generic MAC: the identification LED words from the NVM, and entering,
// blinking, switching and leaving LED identification.
#include "sorvel_helpers.h"
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"

namespace {

// Each LED owns one byte of the LED control register: mode in the low four bits, invert in bit 6,
// blink in bit 7.
constexpr uint32_t kLedModeMask = 0x0F;
constexpr uint32_t kLedModeOn = 0x0E;
constexpr uint32_t kLedModeOff = 0x0F;
constexpr uint32_t kLedInvert = 0x40;
constexpr uint32_t kLedBlink = 0x80;
constexpr uint32_t kLedBlinkOn = kLedBlink | kLedModeOn;  // 0x8E
constexpr int kLeds = 4;

// What an ID LED code puts into the off-phase (mode 1) and on-phase (mode 2) byte of its LED;
// kKeep leaves the default byte.
constexpr int kKeep = -1;
struct IdLedCode {
  int mode1;
  int mode2;
};
// Indexed by the four-bit code. Codes 1 to 9 run through keep, on and off for mode 1, and within
// each of those through keep, on and off for mode 2; code 8 is off, then on. Code 0 and codes 10
// to 15 change nothing.
constexpr IdLedCode kIdLedCodes[16] = {
    {kKeep, kKeep},
    {kKeep, kKeep},
    {kKeep, kLedModeOn},
    {kKeep, kLedModeOff},
    {kLedModeOn, kKeep},
    {kLedModeOn, kLedModeOn},
    {kLedModeOn, kLedModeOff},
    {kLedModeOff, kKeep},
    {kLedModeOff, kLedModeOn},
    {kLedModeOff, kLedModeOff},
    {kKeep, kKeep},
    {kKeep, kKeep},
    {kKeep, kKeep},
    {kKeep, kKeep},
    {kKeep, kKeep},
    {kKeep, kKeep},
};

// Replaces the LED's whole byte, so its invert and blink bits go too: word 0x11223344, led 2,
// value 0x0F gives 0x110F3344. kKeep must be caught first, since -1 converted to unsigned would
// set every bit from the shift upwards.
uint32_t ReplaceByte(uint32_t word, int led, int value) {
  if (value == kKeep) return word;
  const uint32_t shift = 8u * static_cast<uint32_t>(led);
  return (word & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
}

bool IsFiber(const sorvel_hw* hw) {
  return hw->phy.media_type == sorvel_media_type_fiber;
}

}  // namespace

extern "C" {

int32_t sorvel_valid_led_default_generic(sorvel_hw* hw, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  // Starting from an error makes a missing reader take the same path as a failed read.
  int32_t ret_val = SORVEL_ERR_CONFIG;
  if (hw->nvm.ops.read != nullptr) {
    ret_val = hw->nvm.ops.read(hw, SORVEL_NVM_ID_LED_SETTINGS, 1, data);
  }
  // 0xFFFF is picked so that the next test turns it into the default; a read failure is thus never
  // reported to the caller.
  if (ret_val != SORVEL_SUCCESS) *data = 0xFFFF;
  // An erased or blank word means the board's LEDs follow the default settings.
  if (*data == 0x0000 || *data == 0xFFFF) *data = SORVEL_ID_LED_DEFAULT;
  return SORVEL_SUCCESS;
}

int32_t sorvel_id_led_init_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->nvm.ops.valid_led_default == nullptr) return SORVEL_ERR_CONFIG;
  uint16_t data = 0;
  const int32_t ret_val = hw->nvm.ops.valid_led_default(hw, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  sorvel_mac_info& mac = hw->mac;
  // Captured here as the baseline that cleanup restores, so this has to run before identification
  // changes the register. Both phase words start as copies of it, which is what makes kKeep
  // preserve a byte.
  mac.ledctl_default = sorvel_read_reg(hw, SORVEL_LEDCTL);
  mac.ledctl_mode1 = mac.ledctl_default;
  mac.ledctl_mode2 = mac.ledctl_default;
  for (int led = 0; led < kLeds; ++led) {
    // LED 0 uses the lowest four bits. The default word 0x8911 keeps LEDs 0 and 1, holds LED 2 off
    // in both phases, and has LED 3 off in mode 1 and on in mode 2.
    const IdLedCode& code = kIdLedCodes[(data >> (4 * led)) & 0xF];
    mac.ledctl_mode1 = ReplaceByte(mac.ledctl_mode1, led, code.mode1);
    mac.ledctl_mode2 = ReplaceByte(mac.ledctl_mode2, led, code.mode2);
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_setup_led_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Proceeds only if this function is the one installed in the MAC table; a MAC with its own
  // setup_led gets an error here.
  if (hw->mac.ops.setup_led != sorvel_setup_led_generic) return SORVEL_ERR_CONFIG;
  if (IsFiber(hw)) {
    // LED 0 off, not inverted, not blinking.
    const uint32_t ledctl = sorvel_read_reg(hw, SORVEL_LEDCTL);
    // Fibre saves the current register now for cleanup, replacing the value from
    // sorvel_id_led_init_generic; copper depends on that earlier call for both its default and its
    // mode 1 word.
    hw->mac.ledctl_default = ledctl;
    sorvel_write_reg(hw, SORVEL_LEDCTL,
                     (ledctl & ~(kLedModeMask | kLedInvert | kLedBlink)) | kLedModeOff);
  } else if (sorvel_is_copper(hw)) {
    sorvel_write_reg(hw, SORVEL_LEDCTL, hw->mac.ledctl_mode1);
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_cleanup_led_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_write_reg(hw, SORVEL_LEDCTL, hw->mac.ledctl_default);
  return SORVEL_SUCCESS;
}

int32_t sorvel_blink_led_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t ledctl_blink = kLedBlinkOn;  // fibre: LED 0 on and blinking
  if (!IsFiber(hw)) {
    // Blink the LEDs that the on phase lights (an inverted LED lights in its off mode).
    ledctl_blink = hw->mac.ledctl_mode2;
    for (int led = 0; led < kLeds; ++led) {
      const uint32_t shift = 8u * static_cast<uint32_t>(led);
      const uint32_t mode = (hw->mac.ledctl_mode2 >> shift) & kLedModeMask;
      // Inversion is read from the default word because ReplaceByte has already cleared that bit
      // in any mode 2 byte it replaced.
      const bool inverted = ((hw->mac.ledctl_default >> shift) & kLedInvert) != 0;
      if ((mode == kLedModeOn && !inverted) || (mode == kLedModeOff && inverted)) {
        // Only the mode bits are cleared before the OR, so a byte of 0x0E becomes 0x8E and bits 4
        // to 6 survive.
        ledctl_blink &= ~(kLedModeMask << shift);
        ledctl_blink |= kLedBlinkOn << shift;
      }
    }
  }
  sorvel_write_reg(hw, SORVEL_LEDCTL, ledctl_blink);
  return SORVEL_SUCCESS;
}

int32_t sorvel_led_on_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (sorvel_is_copper(hw)) {
    sorvel_write_reg(hw, SORVEL_LEDCTL, hw->mac.ledctl_mode2);
  } else if (IsFiber(hw)) {
    const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
    // Fibre switches the LED through software pin 0 in the device control register, not through
    // LEDCTL: cleared here for on, set in sorvel_led_off_generic for off.
    sorvel_write_reg(hw, SORVEL_CTRL, (ctrl & ~SORVEL_CTRL_SWDPIN0) | SORVEL_CTRL_SWDPIO0);
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_led_off_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (sorvel_is_copper(hw)) {
    sorvel_write_reg(hw, SORVEL_LEDCTL, hw->mac.ledctl_mode1);
  } else if (IsFiber(hw)) {
    const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
    sorvel_write_reg(hw, SORVEL_CTRL, ctrl | SORVEL_CTRL_SWDPIN0 | SORVEL_CTRL_SWDPIO0);
  }
  return SORVEL_SUCCESS;
}

}  // extern "C"
