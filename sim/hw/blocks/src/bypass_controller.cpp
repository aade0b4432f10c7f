// A bypass controller on three pins.
#include "sim/hw/blocks/bypass_controller.h"

namespace sim {

namespace {
// Decodes 32-bit command frames from the clock and data levels software writes, and shifts a page
// word back on a third pin during the same frame. Data falling while the clock stays high opens a
// frame and data rising closes it; Commit runs only if 32 bits arrived. The answer is captured
// right after the two page bits, so a write shows up only in a later frame.
constexpr uint32_t kBypassWrite = 1u << 29;
constexpr uint32_t kBypassPage0State = 0x4;
constexpr uint32_t kBypassPage1Mask = 0x3FFFFFF;
}  // namespace

void BypassController::PinsWritten(uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool clock = (value & pins_.clock) != 0;
  const bool data = (value & pins_.to_controller) != 0;
  if (clock_ && clock && data != data_) {
    if (!data) {  // start of a frame
      in_frame_ = true;
      bits_ = 0;
      shift_ = 0;
      out_ = false;
    } else if (in_frame_) {  // end of a frame
      in_frame_ = false;
      if (bits_ == 32) Commit(shift_);
    }
  } else if (!clock_ && clock && in_frame_ && bits_ < 32) {
    // Bits arrive highest first and stop counting at 32, so the extra clock software may need to
    // bring data low before closing the frame changes nothing.
    shift_ = shift_ << 1 | (data ? 1u : 0u);
    ++bits_;
    if (bits_ == 2) {
      const unsigned page = shift_ & 3;
      answer_ = page == 2 ? (pages_[2] & 0x3FFFFF00) | latched_ : pages_[page] & 0x3FFFFFFF;
    }
    // The answer bit read after this clock: bit 32 - bits_ of the answer (0 before the page).
    out_ = bits_ >= 2 && ((answer_ >> (32 - bits_)) & 1) != 0;
  }
  clock_ = clock;
  data_ = data;
}

uint32_t BypassController::PinsRead(uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  return (value & ~pins_.from_controller) | (out_ ? pins_.from_controller : 0);
}

// Runs with mutex_ already held by PinsWritten. Each full command is logged, reads included.
void BypassController::Commit(uint32_t command) {
  commands_.push_back(command);
  if ((command & kBypassWrite) == 0) return;
  switch (command >> 30) {
    case 0:
      if (!never_confirm_) pages_[0] = (command & (kBypassWrite - 1)) | kBypassPage0State;
      break;
    case 1:
      pages_[1] = (1u << 30) | (command & kBypassPage1Mask);
      break;
    case 2:
      // 0xA0001200 is a write to page 2 with address 0x12; the next page 2 frame returns that
      // EEPROM byte in bits 0-7.
      latched_ = eeprom_[(command >> 8) & 0xFF];
      break;
    default:
      break;
  }
}

void BypassController::SetPageWord(unsigned page, uint32_t word) {
  std::lock_guard<std::mutex> lock(mutex_);
  pages_[page & 3] = word;
}

uint32_t BypassController::PageWord(unsigned page) {
  std::lock_guard<std::mutex> lock(mutex_);
  return pages_[page & 3];
}

void BypassController::SetEepromByte(uint8_t address, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  eeprom_[address] = value;
}

void BypassController::SetNeverConfirm(bool never) {
  std::lock_guard<std::mutex> lock(mutex_);
  never_confirm_ = never;
}

std::vector<uint32_t> BypassController::Commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

}  // namespace sim
