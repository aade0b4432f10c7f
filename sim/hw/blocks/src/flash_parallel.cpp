// Byte-wide parallel flash: JEDEC autoselect and programming with toggle-bit status, or the
// older command-verify command set.
#include <algorithm>

#include "sim/hw/blocks/parallel_flash.h"

namespace sim {

// Emulates a flash chip as a state machine fed by single-byte reads and writes. Write8 routes each
// byte to one of two command decoders, chosen by the configured family; these set the mode that
// decides what the next write or Read8 means. Programs and erases change the array at once and
// only then set a busy deadline, during which reads give status and writes are dropped. Wider
// accesses are split into bytes, and one mutex guards the state per byte.
ParallelFlashPart::ParallelFlashPart(ParallelFlashConfig config, MicrosecondClock now_us)
    : config_(std::move(config)),
      now_us_(now_us ? std::move(now_us) : MicrosecondClock(HostMicroseconds)) {
  // Offsets and page numbers are computed modulo or divided by these two, so zero must not
  // survive.
  if (config_.size == 0) config_.size = 1;
  if (config_.page_size == 0) config_.page_size = 1;
  memory_.assign(config_.size, 0xFF);
}

bool ParallelFlashPart::BusyLocked() {
  return stuck_busy_ || now_us_() < busy_until_us_;
}

// Needs mutex_ held. Loaded bytes replace the old ones instead of being ANDed in, and if an offset
// was loaded twice the later value wins.
void ParallelFlashPart::StartPageProgramLocked() {
  // A page part rewrites the loaded bytes of the page as a whole (no separate erase).
  for (const auto& [offset, value] : page_buffer_) memory_[offset] = value;
  stats_.bytes_programmed += page_buffer_.size();
  page_buffer_.clear();
  page_loading_ = false;
  busy_until_us_ = now_us_() + config_.page_program_us;
}

uint8_t ParallelFlashPart::Read8(uint32_t offset) {
  std::lock_guard<std::mutex> lock(mutex_);
  offset %= config_.size;
  if (page_loading_) StartPageProgramLocked();  // the load ends with the first read
  if (BusyLocked()) {
    // Toggle bit: bit 6 changes on every read while the part works.
    toggle_ = !toggle_;
    return toggle_ ? 0x40 : 0x00;
  }
  switch (mode_) {
    case Mode::kId:
      ++stats_.id_reads;
      if (offset == 0) return config_.manufacturer;
      if (offset == 1) return config_.device;
      return memory_[offset];
    case Mode::kVerify:
      // Verify lasts for one read; the ID mode, by contrast, stays until a command ends it.
      mode_ = Mode::kRead;
      return memory_[offset];
    default:
      return memory_[offset];
  }
}

void ParallelFlashPart::Write8(uint32_t offset, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Wrapping comes before command decoding, so on a 0x8000-byte part a write to 0xD555 counts as
  // one to 0x5555.
  offset %= config_.size;
  if (page_loading_) {
    // Further bytes of the open page need no new unlock sequence. With 128-byte pages, offset
    // 0x1234 belongs to base 0x1200.
    if (offset / config_.page_size * config_.page_size == page_base_) {
      page_buffer_.emplace_back(offset, value);
      return;
    }
    // A write outside the page closes the load and starts programming; the busy test below then
    // drops this byte unless the program time is zero.
    StartPageProgramLocked();
  }
  if (BusyLocked()) return;  // the part ignores writes while it works
  if (config_.family == ParallelFlashFamily::kCommandVerify) {
    CommandWriteLocked(offset, value);
  } else {
    JedecWriteLocked(offset, value);
  }
}

void ParallelFlashPart::JedecWriteLocked(uint32_t offset, uint8_t value) {
  // Checked before the unlock sequence, because the byte after a program command is data even if
  // it is 0xAA at 0x5555.
  if (mode_ == Mode::kProgram) {
    mode_ = Mode::kRead;
    ++stats_.program_commands;
    if (config_.family == ParallelFlashFamily::kJedecPage) {
      page_loading_ = true;
      page_base_ = offset / config_.page_size * config_.page_size;
      page_buffer_.emplace_back(offset, value);
    } else {
      // Programming can only clear bits: 0xF0 programmed with 0x3C leaves 0x30. Getting ones back
      // takes an erase.
      memory_[offset] &= value;
      ++stats_.bytes_programmed;
      busy_until_us_ = now_us_() + config_.byte_program_us;
    }
    return;
  }
  if (unlock_step_ == 0 && offset == 0x5555 && value == 0xAA) {
    unlock_step_ = 1;
    return;
  }
  if (unlock_step_ == 1 && offset == 0x2AAA && value == 0x55) {
    unlock_step_ = 2;
    return;
  }
  if (unlock_step_ == 2 && offset == 0x5555) {
    unlock_step_ = 0;
    switch (value) {
      case 0x90:
        mode_ = Mode::kId;
        erase_armed_ = false;
        return;
      case 0xF0:
        mode_ = Mode::kRead;
        erase_armed_ = false;
        return;
      case 0xA0:
        mode_ = Mode::kProgram;
        erase_armed_ = false;
        return;
      case 0x80:
        // Only arms the erase. A second unlock sequence ending in 0x10 must follow, making six
        // writes in all: AA, 55, 80, AA, 55, 10.
        erase_armed_ = true;
        return;
      case 0x10:
        if (erase_armed_) {
          std::fill(memory_.begin(), memory_.end(), 0xFF);
          ++stats_.chip_erases;
          busy_until_us_ = now_us_() + config_.chip_erase_us;
        }
        erase_armed_ = false;
        mode_ = Mode::kRead;
        return;
      default:
        erase_armed_ = false;
        return;
    }
  }
  // Anything else breaks a sequence; 0xF0 anywhere returns to reading the array.
  unlock_step_ = 0;
  if (value == 0xF0) {
    mode_ = Mode::kRead;
    erase_armed_ = false;
  }
}

// Commands here need no unlock and are accepted at any offset; the offset matters only for the
// data byte of a program.
void ParallelFlashPart::CommandWriteLocked(uint32_t offset, uint8_t value) {
  if (mode_ == Mode::kProgram) {
    memory_[offset] &= value;
    ++stats_.bytes_programmed;
    busy_until_us_ = now_us_() + config_.command_program_us;
    mode_ = Mode::kRead;
    return;
  }
  if (mode_ == Mode::kEraseSetup) {
    // Erase takes 0x20 twice. Any other second byte cancels it and is used up, not decoded as a
    // new command.
    mode_ = Mode::kRead;
    if (value == 0x20) {
      // With erase_works off the part still counts the erase and goes busy, but its contents stay,
      // so only a verify reveals the failure.
      if (config_.erase_works) std::fill(memory_.begin(), memory_.end(), 0xFF);
      ++stats_.chip_erases;
      busy_until_us_ = now_us_() + config_.command_erase_us;
    }
    return;
  }
  switch (value) {
    case 0x40:
    case 0x10:
      mode_ = Mode::kProgram;
      ++stats_.program_commands;
      return;
    case 0x20:
      mode_ = Mode::kEraseSetup;
      return;
    case 0xC0:  // program verify
    case 0xA0:  // erase verify
      mode_ = Mode::kVerify;
      return;
    case 0x90:
      mode_ = Mode::kId;
      return;
    default:  // 0x00 and 0xFF read the array; unknown commands too
      mode_ = Mode::kRead;
      return;
  }
}

uint64_t ParallelFlashPart::Read(uint64_t offset, unsigned size) {
  uint64_t value = 0;
  for (unsigned i = 0; i < size && i < 8; ++i) {
    // The lowest offset lands in the lowest byte. Each byte is a separate Read8, so a two-byte
    // read while busy flips the toggle bit twice and looks the same every time; polling needs
    // single-byte reads.
    value |= uint64_t{Read8(static_cast<uint32_t>(offset + i))} << (8 * i);
  }
  return value;
}

void ParallelFlashPart::Write(uint64_t offset, unsigned size, uint64_t value) {
  for (unsigned i = 0; i < size && i < 8; ++i) {
    Write8(static_cast<uint32_t>(offset + i), static_cast<uint8_t>(value >> (8 * i)));
  }
}

std::vector<uint8_t> ParallelFlashPart::Contents() {
  std::lock_guard<std::mutex> lock(mutex_);
  return memory_;
}

void ParallelFlashPart::Load(uint32_t offset, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Bypasses commands and the busy state, sets bits as well as clearing them, and wraps at the end
  // of the array.
  for (size_t i = 0; i < bytes.size(); ++i) memory_[(offset + i) % config_.size] = bytes[i];
}

bool ParallelFlashPart::Busy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return BusyLocked();
}

void ParallelFlashPart::SetStuckBusy(bool stuck) {
  std::lock_guard<std::mutex> lock(mutex_);
  stuck_busy_ = stuck;
}

ParallelFlashStats ParallelFlashPart::Stats() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

}  // namespace sim
