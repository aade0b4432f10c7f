// Page-addressed serial flash parts: 528-byte pages addressed by page and byte until the
// power-of-two command takes effect at a power cycle, their status register and their commands.
#include <algorithm>

#include "sim/hw/blocks/serial_flash.h"

namespace sim {

namespace {

constexpr uint8_t kPageStatusRead = 0xD7;
constexpr uint8_t kPageProgram = 0x82;
constexpr uint8_t kPageBlockErase = 0x50;
constexpr uint8_t kPageChipErase = 0xC7;
constexpr uint32_t kPagesPerBlock = 8;

uint32_t PageAddress24(const std::vector<uint8_t>& frame) {
  return static_cast<uint32_t>(frame[1]) << 16 | static_cast<uint32_t>(frame[2]) << 8 | frame[3];
}

}  // namespace

uint32_t SerialFlashPart::CapacityLocked() const {
  return config_.page_addressed ? PageCountLocked() * PageBytesLocked() : config_.size;
}

// Storage keeps 528 bytes a page, so a linear offset is split by the current page size and rebuilt
// with a stride of 528. With 512-byte pages, offset 1000 is page 1, byte 488, stored at index
// 1016.
uint32_t SerialFlashPart::IndexLocked(uint64_t linear) const {
  if (!config_.page_addressed) return Wrap(linear);
  const uint32_t bytes = PageBytesLocked();
  const uint64_t at = linear % CapacityLocked();
  return static_cast<uint32_t>(at / bytes * 528 + at % bytes);
}

// Before the change to binary pages, address 0x000C05 means page 3, byte 5, which is linear offset
// 3 * 528 + 5 = 1589.
uint32_t SerialFlashPart::LinearOfAddressLocked(uint32_t address) const {
  if (binary_pages_) return address % CapacityLocked();
  // Page in bits 10 and up, byte in bits 0-9 (a byte beyond the page wraps inside it).
  const uint32_t page = (address >> 10) % PageCountLocked();
  const uint32_t byte = (address & 0x3FF) % 528;
  return page * 528 + byte;
}

uint8_t SerialFlashPart::PageStatusLocked() {
  uint8_t status = BusyLocked() ? 0x00 : 0x80;
  if (config_.sector_protection) status |= 0x02;
  if (binary_pages_) status |= 0x01;
  return status;
}

// Returns true when the byte has been dealt with here. False, given only for 0x9F on a ready part,
// lets ByteInLocked answer it. A busy part swallows every opcode but the status read.
bool SerialFlashPart::PageByteInLocked(uint8_t) {
  const uint8_t opcode = frame_[0];
  const size_t n = frame_.size();
  if ((busy_at_select_ || stuck_busy_) && opcode != kPageStatusRead) return true;
  if (opcode == kPageStatusRead) {
    if (n == 1) StartOutputLocked(Output::kStatus);
    return true;
  }
  if (opcode == 0x03) {
    if (n == 4) {
      output_address_ = LinearOfAddressLocked(PageAddress24(frame_));
      StartOutputLocked(Output::kMemory);
    }
    return true;
  }
  return opcode != 0x9F;  // identification as every part answers it
}

void SerialFlashPart::PageFinishFrameLocked() {
  const uint8_t opcode = frame_[0];
  const size_t n = frame_.size();
  const bool whole = bit_count_ % 8 == 0;
  const bool changes = opcode == kPageProgram || opcode == kPageBlockErase ||
                       opcode == kPageChipErase || opcode == 0x3D;
  if (!changes) return;
  // A command that was sent to a busy part or ends in mid-byte changes nothing but the ignored
  // count.
  if (busy_at_select_ || stuck_busy_ || !whole) {
    ++stats_.ignored;
    return;
  }
  // The sequence only marks the change as pending, so addresses keep their meaning until
  // PowerCycle applies it. It is handled ahead of the sector protection test, which therefore does
  // not stop it.
  if (opcode == 0x3D) {
    if (n == 4 && frame_[1] == 0x2A && frame_[2] == 0x80 && frame_[3] == 0xA6)
      binary_pending_ = true;
    return;
  }
  if (config_.sector_protection) {
    ++stats_.ignored;
    return;
  }
  const uint32_t bytes = PageBytesLocked();
  if (opcode == kPageChipErase) {
    const bool alone = n == 1;
    const bool sequence = n == 4 && frame_[1] == 0x94 && frame_[2] == 0x80 && frame_[3] == 0x9A;
    if (!alone && !sequence) {
      ++stats_.ignored;
      return;
    }
    std::fill(memory_.begin(), memory_.end(), 0xFF);
    ++stats_.chip_erases;
    // The time grows with the number of blocks: 4096 pages at 8 a block take 512 block erase
    // times.
    SetBusyLocked(config_.block_erase_us * (PageCountLocked() / kPagesPerBlock));
    return;
  }
  if (n < 4) {
    ++stats_.ignored;
    return;
  }
  const uint32_t first = LinearOfAddressLocked(PageAddress24(frame_));
  const uint32_t page = first / bytes;
  if (opcode == kPageBlockErase) {
    // Page 13 rounds down to 8, so pages 8 to 15 are erased.
    const uint32_t start = page / kPagesPerBlock * kPagesPerBlock;
    for (uint32_t p = start; p < start + kPagesPerBlock && p < PageCountLocked(); ++p)
      std::fill_n(memory_.begin() + p * 528, 528, 0xFF);
    ++stats_.sector_erases;
    SetBusyLocked(config_.block_erase_us);
    return;
  }
  // Page program through the buffer: the page is erased, then the bytes given are written from
  // the column on, wrapping inside the page.
  const uint32_t column = first % bytes;
  std::fill_n(memory_.begin() + page * 528, 528, 0xFF);
  // In a 528-byte page with column 526, four data bytes land in 526, 527, 0 and 1. The page has
  // just been erased, so bytes are stored directly instead of being ANDed with the old contents.
  for (size_t i = 4; i < n; ++i) {
    memory_[page * 528 + (column + (i - 4)) % bytes] = frame_[i];
    ++stats_.bytes_programmed;
  }
  ++stats_.page_programs;
  SetBusyLocked(config_.page_erase_program_us);
}

uint32_t SerialFlashPart::PageSize() {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.page_addressed ? PageBytesLocked() : config_.page_size;
}

bool SerialFlashPart::PowerOfTwoPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return binary_pending_;
}

// Stored bytes do not move when the page size changes; IndexLocked and LinearOfAddressLocked map
// addresses onto them differently from here on. An operation still running counts as finished.
void SerialFlashPart::PowerCycle() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (binary_pending_) binary_pages_ = true;
  binary_pending_ = false;
  busy_until_us_ = 0;
}

}  // namespace sim
