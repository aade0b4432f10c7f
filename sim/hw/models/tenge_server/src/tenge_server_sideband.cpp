// The T106 class's sideband fabric: the control and data registers and the target registers
// behind them.
#include "sim/hw/models/tenge_server_sideband.h"

namespace sim {

// Gives a driver indirect access to a map of 32-bit targets through two registers. A control write
// selects a target and puts its value in the data register; a data write that follows stores into
// that target and logs the write. An injected busy or error state makes commands do nothing, and
// mutex_ guards all of this state.
void TengeSideband::Declare(std::vector<RegisterDef>& table) {
  table.push_back(
      {.name = "SB_CONTROL",
       .offset = tgsb::kControl,
       .on_read =
           [this](RegisterFile&, uint64_t stored) -> uint64_t {
             std::lock_guard<std::mutex> lock(mutex_);
             // Busy, the error flags and bits 20 to 27 of the stored word are dropped and rebuilt
             // from the current state, so a driver cannot set them by writing them.
             uint64_t value = stored & ~uint64_t{tgsb::kBusy | tgsb::kErrorFlags | 0xFFu << 20};
             if (busy_stuck_) value |= tgsb::kBusy;
             if (error_) value |= error_flag_ | uint64_t{*error_} << tgsb::kErrorShift;
             return value;
           },
       .on_write = [this](RegisterFile& file, uint64_t,
                          uint64_t value) { Command(file, value); }});
  table.push_back({.name = "SB_DATA",
                   .offset = tgsb::kData,
                   .on_write = [this](RegisterFile&, uint64_t,
                                      uint64_t value) { DataWritten(value); }});
}

// Runs under the register file's lock: the command's target value goes to the data register.
void TengeSideband::Command(RegisterFile& file, uint64_t control) {
  uint32_t value;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++commands_;
    // Dropped before the refusal check, so a data write after a refused command cannot land on the
    // previously selected target.
    pending_.reset();
    if (busy_stuck_ || error_) return;
    const uint64_t key = Key(static_cast<uint32_t>(control >> tgsb::kTypeShift) & 0xF,
                             static_cast<uint32_t>(control) & tgsb::kAddressMask);
    pending_ = key;
    auto it = targets_.find(key);
    // A target never written reads as 0, and the lookup adds no entry for it.
    value = it == targets_.end() ? 0 : it->second;
  }
  file.Poke(tgsb::kData, value);
}

void TengeSideband::DataWritten(uint64_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!pending_) return;
  const uint64_t key = *pending_;
  // One command allows one data write; a second without a new command is ignored.
  pending_.reset();
  targets_[key] = static_cast<uint32_t>(value);
  writes_.push_back({static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key),
                     static_cast<uint32_t>(value)});
}

uint32_t TengeSideband::Target(uint32_t type, uint32_t address) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = targets_.find(Key(type, address));
  return it == targets_.end() ? 0 : it->second;
}

void TengeSideband::SetTarget(uint32_t type, uint32_t address, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  targets_[Key(type, address)] = value;
}

std::vector<TengeSidebandWrite> TengeSideband::Writes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return writes_;
}

void TengeSideband::ClearWrites() {
  std::lock_guard<std::mutex> lock(mutex_);
  writes_.clear();
}

void TengeSideband::SetBusyStuck(bool stuck) {
  std::lock_guard<std::mutex> lock(mutex_);
  busy_stuck_ = stuck;
}

void TengeSideband::SetError(std::optional<uint8_t> code, unsigned flag_bit) {
  std::lock_guard<std::mutex> lock(mutex_);
  error_ = code;
  // flag_bit must be below 32. A bit outside kErrorFlags leaves no flag, yet a set code still
  // blocks commands.
  error_flag_ = (1u << flag_bit) & tgsb::kErrorFlags;
}

unsigned TengeSideband::Commands() {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

}  // namespace sim
