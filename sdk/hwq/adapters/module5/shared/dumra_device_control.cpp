// Device control of the shared code: the interrupt and queue registers a stop clears, the start
// notice to the firmware, LED pins, the filter control and the PCI Express bus information.
#include "dumra_commands.h"
#include "dumra_device.h"
#include "hwq_adapter_services.h"

namespace {

// Drives device registers directly to quiet the function's interrupts and queues, announce a
// start, run the LED pins, set the filter control and decode the bus link. The range registers
// give the queue and VF counts that bound the loops of dumra_clear_hw. Both LED calls go through
// dumra_read_led_pin, which hides pins that do not belong to this port. dumra_set_filter_control
// writes only after dumra_validate_filter_settings has accepted the sizes.
constexpr uint32_t kDcVectors = 0xBE494, kDcQueueRange = 0x1C0400, kDcVfRange = 0x1C0500;
constexpr uint32_t kDcPreDisable = 0xE6500, kDcStartFlag = 0x12A500;
constexpr uint32_t kDcLedPins = 0x88100, kDcFilterControl = 0x1C0AC0, kDcFilterMemory = 0xC20D0;
constexpr uint32_t kDcFirstLedPin = 22, kDcLastLedPin = 29;
constexpr HWQ_DEBUG_MASK kDcTrace = 64;

// Entries of a range register: last - first + 1 when valid and ordered, else 0.
uint32_t DcRangeCount(uint32_t value, uint32_t first_mask, uint32_t last_shift,
                      uint32_t last_mask) {
  if ((value & 0x80000000u) == 0) return 0;
  // Both ends are inclusive. With the queue masks, 0x80070004 has first 4 and last 7, so the count
  // is 4; the order test keeps the unsigned subtraction from wrapping.
  const uint32_t first = value & first_mask, last = (value >> last_shift) & last_mask;
  return last >= first ? last - first + 1 : 0;
}

// Modes a pin's LED keeps for itself: such pins are passed over.
bool DcReservedMode(uint32_t mode) { return mode == 10 || mode == 13 || mode == 14; }

}  // namespace

extern "C" {

void dumra_clear_hw(dumra_hw* hw) {
  const uint32_t vectors = dumra_rd32(hw, kDcVectors);
  const uint32_t queues_reg = dumra_rd32(hw, kDcQueueRange);
  const uint32_t vfs_reg = dumra_rd32(hw, kDcVfRange);
  const uint32_t queues = DcRangeCount(queues_reg, 0x7FF, 16, 0x7FF);
  const uint32_t first_queue = queues_reg & 0x7FF;
  const uint32_t vfs = DcRangeCount(vfs_reg, 0xFF, 8, 0xFF);
  const uint32_t pf_vectors = (vectors >> 2) & 0x7FF, vf_vectors = (vectors >> 13) & 0x7FF;

  dumra_wr32(hw, 0x38800, 0);
  // Writing the bound as i + 2 keeps counts of 0 and 1 from wrapping, as pf_vectors - 2 would.
  // Five vectors give three writes, i from 0 to 2.
  for (uint32_t i = 0; i + 2 < pf_vectors; ++i) dumra_wr32(hw, 0x34800 + 4 * i, 24);
  dumra_wr32(hw, 0x38500, 0x7FF);
  for (uint32_t i = 0; i + 2 < pf_vectors; ++i) dumra_wr32(hw, 0x35000 + 4 * i, 0x7FF);
  for (uint32_t i = 0; i < vfs; ++i) dumra_wr32(hw, 0x2A800 + 4 * i, 0x7FF);
  for (uint32_t i = 0; i + 2 < vf_vectors; ++i) dumra_wr32(hw, 0x25000 + 4 * i, 0x7FF);

  for (uint32_t i = 0; i < queues; ++i) {
    const uint32_t q = first_queue + i;
    const uint32_t reg = kDcPreDisable + 4 * (q / 128);
    // Each register serves 128 queues and takes the queue number within its block. Queue 130 goes
    // to the second register as index 2, with bit 30 set.
    dumra_wr32(hw, reg, (dumra_rd32(hw, reg) & ~0x7FFu) | (q % 128) | 0x40000000u);
  }
  // The queues are announced first and given 400 microseconds before their registers are zeroed
  // below.
  dumra_usec_delay(400);
  for (uint32_t i = 0; i < queues; ++i) {
    // These registers are indexed from 0 within the function, unlike the notice above, which uses
    // the absolute number starting at first_queue.
    dumra_wr32(hw, 0x3C000 + 4 * i, 0);
    dumra_wr32(hw, 0x100000 + 4 * i, 0);
    dumra_wr32(hw, 0x3A000 + 4 * i, 0);
    dumra_wr32(hw, 0x120000 + 4 * i, 0);
  }
  dumra_usec_delay(50);
}

int32_t dumra_prepare_start(dumra_hw* hw) {
  if (hw->is_fpga) {
    dumra_wr32(hw, kDcStartFlag, dumra_rd32(hw, kDcStartFlag) | 1);
    return 0;
  }
  // Without a running send queue there is nobody to notify, and that counts as success.
  if (!dumra_aq_send_queue_enabled(hw)) return 0;
  return dumra_aq_cmd_0110(hw, nullptr);
}

// Returns 0 for a pin that is out of range, not available, has bit 3 set or carries another port
// number in its low two bits. Callers take 0 as "skip this pin".
uint32_t dumra_read_led_pin(dumra_hw* hw, uint32_t pin) {
  if (pin >= 30 || !hw->func_caps.pin_available[pin]) return 0;
  const uint32_t value = dumra_rd32(hw, kDcLedPins + 4 * pin);
  return (value & 8) == 0 && (value & 3) == hw->port ? value : 0;
}

uint32_t dumra_led_get(dumra_hw* hw) {
  for (uint32_t pin = kDcFirstLedPin; pin <= kDcLastLedPin; ++pin) {
    const uint32_t value = dumra_read_led_pin(hw, pin);
    const uint32_t mode = (value >> 12) & 0x1F;
    if (value != 0 && !DcReservedMode(mode)) return mode;
  }
  return 0;
}

void dumra_led_set(dumra_hw* hw, uint32_t mode, bool blink) {
  if (mode > 15) HwqDebugPrint(kDcTrace, "%s: invalid mode passed in %X\n", "dumra_led_set", mode);
  for (uint32_t pin = kDcFirstLedPin; pin <= kDcLastLedPin; ++pin) {
    uint32_t value = dumra_read_led_pin(hw, pin);
    if (value == 0 || DcReservedMode((value >> 12) & 0x1F)) continue;
    // Bits 11 to 16 are cleared together: blink in bit 11 and the mode above it. Mode 5 adds
    // 0x5000, or 0x5800 with blink.
    value = (value & ~(0x3Fu << 11)) | (mode & 0x1F) << 12;
    if (blink && mode != 12) value |= 1u << 11;
    dumra_wr32(hw, kDcLedPins + 4 * pin, value);
    // Only the first usable pin is changed, the same one dumra_led_get reports.
    return;
  }
}

int32_t dumra_validate_filter_settings(dumra_hw* hw,
                                       const dumra_filter_control_settings* settings) {
  if (settings == nullptr || settings->size_c > 5 || settings->size_d > 3 ||
      settings->size_a > 10 || settings->size_b > 9)
    return DUMRA_ERR_PARAM;
  const uint32_t available = dumra_rd32(hw, kDcFilterMemory) & 0xFFFF;
  // The range checks above bound these shifts. Codes 5 and 3 need 32768 + 4096 = 36864, which is
  // compared with the low 16 bits of the memory register.
  const uint32_t needed = (1024u << settings->size_c) + (512u << settings->size_d);
  return available < needed ? DUMRA_ERR_INVALID_SIZE : 0;
}

int32_t dumra_set_filter_control(dumra_hw* hw, const dumra_filter_control_settings* settings) {
  if (settings == nullptr) return DUMRA_ERR_PARAM;
  const int32_t valid = dumra_validate_filter_settings(hw, settings);
  if (valid != 0) return valid;
  // Clearing bits 0 to 16 drops the four old size codes and the mode bit, so the new values can be
  // ORed in.
  uint32_t value = dumra_rd32(hw, kDcFilterControl) & ~0x1FFFFu;
  value |= settings->size_a & 0x1F;
  value |= (settings->size_b & 0x1F) << 5;
  value |= (settings->size_c & 0xF) << 10;
  value |= (settings->size_d & 0x3) << 14;
  if (settings->mode == 1) value |= 1u << 16;
  if (settings->flag_e) value |= 1u << 17;
  if (settings->flag_f) value |= 1u << 18;
  if (settings->flag_g) value |= 1u << 19;
  dumra_wr32(hw, kDcFilterControl, value);
  return 0;
}

dumra_hw* dumra_set_bus_info(dumra_hw* hw, uint16_t link_status) {
  hw->bus_type = 3;
  // This follows the PCI Express link status layout: width in bits 4 to 9, speed code in bits 0 to
  // 3. A value of 0x83 gives 8 lanes at 8000; a width or speed not listed is stored as 0.
  switch (link_status & 0x3F0) {
    case 0x10:
      hw->bus_width = 1;
      break;
    case 0x20:
      hw->bus_width = 2;
      break;
    case 0x40:
      hw->bus_width = 4;
      break;
    case 0x80:
      hw->bus_width = 8;
      break;
    default:
      hw->bus_width = 0;
      break;
  }
  static const uint32_t kSpeeds[4] = {0, 2500, 5000, 8000};
  const uint32_t code = link_status & 0xF;
  hw->bus_speed = code < 4 ? kSpeeds[code] : 0;
  return hw;
}

}  // extern "C"
