// The bypass controller beside the MAC on bypass adapters: 32-bit commands clocked serially over
// three software-definable pins, the check of an answer against its command, setting one control
// with its confirmation, and a byte of the controller's EEPROM.
#include "tarvo_common.h"
#include "tarvo_filters.h"
#include "tarvo_osdep.h"

namespace {

// Talks to the bypass controller by toggling pins in the ESDP register, with one pin set for each
// of two MAC types. tarvo_bypass_rw_generic is the base: it shifts a 32-bit command out while
// shifting an answer in. The set and EEPROM routines build on it with several exchanges each, and
// the validity check compares an answer with its command. The top two bits of a word select the
// page. No lock is taken here, and an exchange interrupted by another ESDP user would be
// disturbed.
struct BypassPins {
  uint32_t clock, clock_dir, data_in, data_in_dir, data_out, data_out_dir;
};
constexpr BypassPins kT102Pins = {0x80, 0x8000, 0x40, 0x4000, 0x01, 0x0100};
constexpr BypassPins kT104Pins = {0x04, 0x0400, 0x02, 0x0200, 0x01, 0x0100};
constexpr uint32_t kBypassPageMask = 0xC0000000;
constexpr uint32_t kBypassWriteEnable = 0x20000000;
constexpr uint32_t kBypassStatusField = 0x73FF0;
constexpr uint32_t kBypassStatusState = 0xC;
constexpr uint32_t kBypassPage1Value = 0x3FFFFFF;
constexpr uint32_t kBypassEepromRead = 0xA0000000;
constexpr uint32_t kBypassEepromReadMask = 0x8000FF00;
constexpr uint32_t kBypassConfirmTries = 6;
constexpr uint32_t kBypassSettleMs = 100;

const BypassPins* PinsOf(const tarvo_hw* hw) {
  switch (hw->mac.type) {
    case tarvo_mac_t102:
      return &kT102Pins;
    case tarvo_mac_t104:
      return &kT104Pins;
    default:
      return nullptr;
  }
}

// Every pin write is flushed and followed by 1 ms.
void PinWrite(tarvo_hw* hw, uint32_t value) {
  tarvo_write_reg(hw, TARVO_ESDP, value);
  tarvo_write_flush(hw);
  tarvo_msec_delay(1);
}

uint32_t PageOf(uint32_t word) {
  return word & kBypassPageMask;
}

}  // namespace

extern "C" {

int32_t tarvo_bypass_rw_generic(tarvo_hw* hw, uint32_t command, uint32_t* status) {
  if (status == nullptr) return TARVO_ERR_PARAM;
  *status = 0;
  const BypassPins* pins = PinsOf(hw);
  if (pins == nullptr) return TARVO_ERR_DEVICE_NOT_SUPPORTED;

  uint32_t esdp = tarvo_read_reg(hw, TARVO_ESDP);
  // Clock and outgoing data become outputs and incoming data an input before the first edge. Three
  // writes then open the exchange: both lines high, data low while the clock is high, then both
  // low.
  esdp |= pins->clock_dir | pins->data_out_dir;
  esdp &= ~pins->data_in_dir;
  esdp |= pins->clock | pins->data_out;
  PinWrite(hw, esdp);
  esdp &= ~pins->data_out;
  PinWrite(hw, esdp);
  esdp &= ~(pins->clock | pins->data_out);
  PinWrite(hw, esdp);

  uint32_t answer = 0;
  // Highest bit first, so after 32 turns the first bit received sits in bit 31. Each turn takes at
  // least 4 ms, and a whole exchange about 132 ms, so do not call this where sleeping or long
  // delays are not allowed.
  for (int bit = 31; bit >= 0; --bit) {
    if (((command >> bit) & 1) != 0)
      esdp |= pins->data_out;
    else
      esdp &= ~pins->data_out;
    PinWrite(hw, esdp);
    PinWrite(hw, esdp | pins->clock);
    PinWrite(hw, esdp & ~pins->clock);
    // The fresh read carries the incoming data bit, sampled after the clock has gone low, and is
    // also the base for the next turn's writes.
    esdp = tarvo_read_reg(hw, TARVO_ESDP);
    answer = answer << 1 | ((esdp & pins->data_in) != 0 ? 1u : 0u);
    tarvo_msec_delay(1);
  }
  // Closes the exchange in the reverse way: clock high with data low, then data raised while the
  // clock stays high.
  esdp = (esdp | pins->clock) & ~pins->data_out;
  PinWrite(hw, esdp);
  tarvo_write_reg(hw, TARVO_ESDP, esdp | pins->data_out);
  tarvo_write_flush(hw);
  // The page bits of the answer are those of the command.
  *status = (answer & ~kBypassPageMask) | PageOf(command);
  return TARVO_SUCCESS;
}

uint8_t tarvo_bypass_valid_rd_generic(uint32_t command, uint32_t status) {
  if (PageOf(command) != PageOf(status)) return 0;
  switch (PageOf(command) >> 30) {
    case 0:
      // On page 0 the status field must match and at least one of bits 2 and 3 must be set.
      return (command & kBypassStatusField) == (status & kBypassStatusField) &&
                     (status & kBypassStatusState) != 0
                 ? 1
                 : 0;
    case 1:
      return (command & kBypassPage1Value) == (status & kBypassPage1Value) ? 1 : 0;
    // For pages 2 and 3 a matching page is enough.
    default:
      return 1;
  }
}

int32_t tarvo_bypass_set_generic(tarvo_hw* hw, uint32_t command, uint32_t event, uint32_t action) {
  uint32_t word = 0;
  if (tarvo_bypass_rw_generic(hw, command, &word) != TARVO_SUCCESS)
    return TARVO_ERR_INVALID_ARGUMENT;
  // The word read back carries the command's page, so the write goes to the same page. With word
  // 0x0C, event 0x0C and action 0x04, next is 0x20000004.
  const uint32_t next = (word & ~event) | action | kBypassWriteEnable;
  if (tarvo_bypass_rw_generic(hw, next, &word) != TARVO_SUCCESS) return TARVO_ERR_INVALID_ARGUMENT;
  if (PageOf(next) != 0) {
    tarvo_msec_delay(kBypassSettleMs);
    return TARVO_SUCCESS;
  }
  // A status-page setting is confirmed by the controller's status word.
  for (uint32_t i = 0; i < kBypassConfirmTries; ++i) {
    // Command 0 reads page 0 without the write-enable bit, so polling changes no setting.
    if (tarvo_bypass_rw_generic(hw, 0, &word) != TARVO_SUCCESS) return TARVO_ERR_INVALID_ARGUMENT;
    if (tarvo_bypass_valid_rd_generic(next, word) != 0) return TARVO_SUCCESS;
  }
  return TARVO_ERR_BYPASS;
}

int32_t tarvo_bypass_rd_eep_generic(tarvo_hw* hw, uint32_t address, uint8_t* value) {
  // Address 0x12 gives 0xA0001200. The second exchange masks this to 0x80001200, which drops bit
  // 29 and keeps page and address; its low byte is the result.
  const uint32_t command = kBypassEepromRead | (address & 0xFF) << 8;
  uint32_t word = 0;
  if (tarvo_bypass_rw_generic(hw, command, &word) != TARVO_SUCCESS)
    return TARVO_ERR_INVALID_ARGUMENT;
  tarvo_msec_delay(kBypassSettleMs);
  if (tarvo_bypass_rw_generic(hw, command & kBypassEepromReadMask, &word) != TARVO_SUCCESS)
    return TARVO_ERR_INVALID_ARGUMENT;
  if (value != nullptr) *value = static_cast<uint8_t>(word & 0xFF);
  return TARVO_SUCCESS;
}

}  // extern "C"
