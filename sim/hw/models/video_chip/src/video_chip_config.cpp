// The PCI configuration registers the video chip serves itself and its BIOS ROM: the
// expansion-ROM base register 0x30 (a 64 KB decoder; the ROM answers in the frame-buffer window
// while the register's enable bit and option bit 30 are set and its address lies in that window),
// the option registers 0x40-0x5C, and ROM writes while option register 0x50 bit 8 is set.
#include <cstring>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"
#include "video_chip_state.h"

namespace sim {

namespace {
constexpr uint32_t kRomDecodeMask = 0xFFFF0000u;  // 64 KB
constexpr uint32_t kOptionRomEnable = 1u << 30;
constexpr uint32_t kOption3RomWrite = 1u << 8;  // register 0x50
constexpr uint32_t kMonitorSense = 3u << 16;    // register 0x84
}  // namespace

uint32_t VideoChip::ConfigRead(uint16_t offset) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (offset == 0x30) return S().rom_base;
  if (offset >= 0x40 && offset < 0x60) return S().option[(offset - 0x40) / 4];
  if (offset == 0x84) return (S().config84 & ~kMonitorSense) | (S().monitor ? kMonitorSense : 0);
  if (offset == 0xF8) return S().configF8;
  return 0;
}

void VideoChip::ConfigWrite(uint16_t offset, uint32_t value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (offset == 0x30) {
    S().rom_base = value & (kRomDecodeMask | 1u);  // all ones reads back the 64 KB size mask
  } else if (offset >= 0x40 && offset < 0x60) {
    S().option[(offset - 0x40) / 4] = value;
  } else if (offset == 0x84) {
    S().config84 = value & ~kMonitorSense;
  } else if (offset == 0xF8) {
    S().configF8 = value;
  }
  RemapRomView();
}

void VideoChip::SetFrameBufferAddress(uint64_t address) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  frame_buffer_address_ = address;
  RemapRomView();
}

bool VideoChip::RomDecoded(uint64_t offset, size_t size) {
  const State& s = S();
  if (!(s.rom_base & 1) || !(s.option[0] & kOptionRomEnable)) return false;
  const uint64_t rom = s.rom_base & kRomDecodeMask;
  if (rom < frame_buffer_address_) return false;
  const uint64_t at = rom - frame_buffer_address_;
  return offset >= at && offset + size <= at + sizeof s.rom;
}

uint64_t VideoChip::MemoryWindow::Read(uint64_t offset, unsigned size) {
  if (chip_.RomDecoded(offset, size)) {
    std::lock_guard<std::recursive_mutex> lock(chip_.mutex_);
    const uint64_t at =
        offset - ((chip_.S().rom_base & kRomDecodeMask) - chip_.frame_buffer_address_);
    uint64_t v = 0;
    std::memcpy(&v, chip_.S().rom + at, size);
    return v;
  }
  const uint64_t mask = chip_.settings_.memory_bytes - 1;
  if ((offset & mask) + size <= chip_.settings_.memory_bytes)
    return SharedLoad(chip_.memory_ + (offset & mask), size);
  uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i)
    v |= uint64_t{SharedLoad(chip_.memory_ + ((offset + i) & mask), 1)} << (8 * i);
  return v;
}

// Video memory as the frame-buffer window's first bytes, for a driver's direct view.
uint8_t* VideoChip::MemoryWindow::Direct(uint64_t offset, uint64_t length) {
  if (offset + length < offset) return nullptr;
  // The whole window as plain memory: video memory repeated at its size, the ROM where decoded.
  if (offset + length <= vchip::kFrameBufferBarBytes) {
    if (uint8_t* view = chip_.FrameBufferView()) return view + offset;
  }
  if (offset + length > chip_.settings_.memory_bytes) return nullptr;
  return chip_.memory_ + offset;
}

void VideoChip::MemoryWindow::Write(uint64_t offset, unsigned size, uint64_t value) {
  if (chip_.RomDecoded(offset, size)) {
    std::lock_guard<std::recursive_mutex> lock(chip_.mutex_);
    if (chip_.S().option[4] & kOption3RomWrite) {
      const uint64_t at =
          offset - ((chip_.S().rom_base & kRomDecodeMask) - chip_.frame_buffer_address_);
      std::memcpy(chip_.S().rom + at, &value, size);
    }
    return;
  }
  const uint64_t mask = chip_.settings_.memory_bytes - 1;
  if ((offset & mask) + size <= chip_.settings_.memory_bytes) {
    SharedStore(chip_.memory_ + (offset & mask), size, value);
    return;
  }
  for (unsigned i = 0; i < size; ++i)
    SharedStore(chip_.memory_ + ((offset + i) & mask), 1, (value >> (8 * i)) & 0xFF);
}

}  // namespace sim
