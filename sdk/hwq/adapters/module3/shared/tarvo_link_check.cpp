// The MAC-side link check, LED blinking through the link-control register, the plain access to
// that register, and the user-priority to traffic-class map.
#include "tarvo_api.h"
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {

// The link state is decoded from this one register: bit 30 for up, bits 28-29 for the speed code
// and, on newer MAC types, bit 27 to change what the code means.
constexpr uint32_t kCheckLinks = 0x042A4;
constexpr uint32_t kCheckLinksUp = 0x40000000;        // bit 30
constexpr uint32_t kCheckLinksSpeedShift = 28;        // bits 28-29
constexpr uint32_t kCheckLinksAltSpeed = 0x08000000;  // bit 27, MAC types from the T106 on
constexpr uint32_t kCheckLinkWaitMs = 100;
constexpr uint32_t kBlinkAutocFlu = 0x00000001;        // bit 0: force link up
constexpr uint32_t kBlinkAutocAnRestart = 0x00001000;  // bit 12
constexpr uint32_t kBlinkLedModeMask = 0x0F;
constexpr uint32_t kBlinkLedBit = 0x80;
constexpr uint32_t kBlinkLedModeLinkActive = 0x4;
constexpr uint32_t kBlinkSettleMs = 10;
constexpr uint32_t kCheckRtrup2tc = 0x03020;

// Turns the two-bit speed code into a link speed, 0 for code 0. For links = 0x78000000 the code is
// 3 and bit 27 is set: 2.5 Gb from the T106 on, 10 Gb on earlier types, where bit 27 is ignored.
// The `>=` relies on the order of the tarvo_mac_type values.
uint32_t CheckLinkSpeedOf(const tarvo_hw* hw, uint32_t links) {
  const bool alternative = hw->mac.type >= tarvo_mac_t106 && (links & kCheckLinksAltSpeed) != 0;
  switch ((links >> kCheckLinksSpeedShift) & 0x3) {
    case 1:
      return alternative ? TARVO_LINK_SPEED_5GB_FULL : TARVO_LINK_SPEED_100_FULL;
    case 2:
      return TARVO_LINK_SPEED_1GB_FULL;
    case 3:
      return alternative ? TARVO_LINK_SPEED_2_5GB_FULL : TARVO_LINK_SPEED_10GB_FULL;
    default:
      return 0;
  }
}

// The LED's 8-bit field of the LED control register: mode cleared, then `set`.
void BlinkSetLedField(tarvo_hw* hw, uint32_t index, uint32_t clear, uint32_t set) {
  // The index wraps instead of being rejected: index 5 acts on LED 1, shift 8.
  const uint32_t shift = 8 * (index & 3);
  uint32_t ledctl = tarvo_read_reg(hw, TARVO_LEDCTL);
  // Only the bits in `clear` are dropped; the rest of the LED's field and the other three LEDs
  // keep their settings.
  ledctl = (ledctl & ~(clear << shift)) | set << shift;
  tarvo_write_reg(hw, TARVO_LEDCTL, ledctl);
  tarvo_write_flush(hw);
}

}  // namespace

extern "C" {

int32_t tarvo_check_mac_link_generic(tarvo_hw* hw, uint32_t* speed, bool* link_up, bool wait) {
  TARVO_DEBUGFUNC();
  const uint32_t first = tarvo_read_reg(hw, kCheckLinks);
  // This second read is the one evaluated; the first only serves to report a change.
  uint32_t links = tarvo_read_reg(hw, kCheckLinks);
  if (first != links) TARVO_DEBUGOUT("LINKS changed from %08X to %08X\n", first, links);
  bool up = false;
  if (wait) {
    // With the count of 90 that tarvo_init_shared_code stores, a link that stays down holds the
    // caller for about 9 seconds (90 x 100 ms).
    for (uint32_t i = 0; i < hw->mac.link_up_wait_count; ++i) {
      if ((links & kCheckLinksUp) != 0) {
        up = true;
        break;
      }
      tarvo_msec_delay(kCheckLinkWaitMs);
      links = tarvo_read_reg(hw, kCheckLinks);
    }
  } else {
    up = (links & kCheckLinksUp) != 0;
  }
  // A link that is down is not an error: it shows only in `link_up`, and the speed is decoded
  // either way, so look at `link_up` first. Both pointers may be null.
  if (link_up != nullptr) *link_up = up;
  if (speed != nullptr) *speed = CheckLinkSpeedOf(hw, links);
  return TARVO_SUCCESS;
}

int32_t tarvo_blink_led_start_generic(tarvo_hw* hw, uint32_t index) {
  TARVO_DEBUGFUNC();
  uint32_t speed = 0;
  bool up = false;
  (void)tarvo_check_link(hw, &speed, &up, false);
  if (!up) {
    // The LED only blinks with a link: force one.
    bool locked = false;
    uint32_t autoc = 0;
    // Access goes through the MAC slots, and `locked` is handed from the read to the write, so
    // that a generation whose register needs a lock can pair the two.
    int32_t status = TARVO_CALL(hw, mac, prot_autoc_read, TARVO_NOT_IMPLEMENTED, &locked, &autoc);
    if (status != TARVO_SUCCESS) return status;
    status = TARVO_CALL(hw, mac, prot_autoc_write, TARVO_NOT_IMPLEMENTED,
                        autoc | kBlinkAutocFlu | kBlinkAutocAnRestart, locked);
    if (status != TARVO_SUCCESS) return status;
    // Pushes the write out to the device, so that the settle time starts after it.
    tarvo_write_flush(hw);
    tarvo_msec_delay(kBlinkSettleMs);
  }
  BlinkSetLedField(hw, index, kBlinkLedModeMask, kBlinkLedBit);
  return TARVO_SUCCESS;
}

int32_t tarvo_blink_led_stop_generic(tarvo_hw* hw, uint32_t index) {
  TARVO_DEBUGFUNC();
  bool locked = false;
  uint32_t autoc = 0;
  int32_t status = TARVO_CALL(hw, mac, prot_autoc_read, TARVO_NOT_IMPLEMENTED, &locked, &autoc);
  if (status != TARVO_SUCCESS) return status;
  // Undoes the forced link even if the start call found a link and forced none. On failure the
  // function returns before the LED field is touched, so the LED goes on blinking.
  status = TARVO_CALL(hw, mac, prot_autoc_write, TARVO_NOT_IMPLEMENTED,
                      (autoc & ~kBlinkAutocFlu) | kBlinkAutocAnRestart, locked);
  if (status != TARVO_SUCCESS) return status;
  // Clears 0x8F and sets mode 4: for LED 2 that is 0x008F0000 cleared and 0x00040000 set.
  BlinkSetLedField(hw, index, kBlinkLedModeMask | kBlinkLedBit, kBlinkLedModeLinkActive);
  return TARVO_SUCCESS;
}

int32_t tarvo_prot_autoc_read_generic(tarvo_hw* hw, bool* locked, uint32_t* autoc) {
  // No lock is taken here, so false is reported, and the matching write ignores its flag.
  if (locked != nullptr) *locked = false;
  if (autoc != nullptr) *autoc = tarvo_read_reg(hw, TARVO_AUTOC);
  return TARVO_SUCCESS;
}

int32_t tarvo_prot_autoc_write_generic(tarvo_hw* hw, uint32_t autoc, bool) {
  tarvo_write_reg(hw, TARVO_AUTOC, autoc);
  return TARVO_SUCCESS;
}

void tarvo_get_rtrup2tc_generic(tarvo_hw* hw, uint8_t* map) {
  const uint32_t value = tarvo_read_reg(hw, kCheckRtrup2tc);
  // Three bits per priority, bits 0-23 in all; `map` needs room for eight entries. The value
  // 0x00FAC688 gives the identity map 0, 1, 2 ... 7.
  for (uint32_t i = 0; i < 8; ++i) map[i] = static_cast<uint8_t>((value >> (3 * i)) & 7);
}

}  // extern "C"
