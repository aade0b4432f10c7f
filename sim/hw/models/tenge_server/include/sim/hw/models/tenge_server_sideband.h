// The sideband fabric of the 10 GbE NIC's T106 class: the MAC's window onto the registers of the
// chip's internal blocks (the ports' internal link blocks, the KX4 block, ...).
//   0x11144  control: a write (bits 0-27 the target register, bits 28-31 the target block type)
//            runs one command: the target's value lands in the data register, and a following
//            write of the data register stores that value in the target. Reads: bit 31 busy,
//            bits 18-19 error flags and bits 20-27 the error code of the last command.
//   0x11148  data
// Each function has its own window and targets. Target registers are plain 32-bit storage, 0 until
// written. The fabric can be made busy for good (commands are not run) or fail every command with
// an error code (nothing stored).
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/hw/regfile.h"

namespace sim {

namespace tgsb {
constexpr uint32_t kControl = 0x11144, kData = 0x11148;
constexpr uint32_t kAddressMask = 0x0FFFFFFF, kTypeShift = 28, kBusy = 1u << 31;
constexpr uint32_t kErrorFlags = 0x3u << 18, kErrorShift = 20;
}  // namespace tgsb

// One target register written through the fabric.
struct TengeSidebandWrite {
  uint32_t type, address, value;
  bool operator==(const TengeSidebandWrite&) const = default;
};

class TengeSideband {
 public:
  void Declare(std::vector<RegisterDef>& table);

  // Model side.
  uint32_t Target(uint32_t type, uint32_t address);
  void SetTarget(uint32_t type, uint32_t address, uint32_t value);
  std::vector<TengeSidebandWrite> Writes();
  void ClearWrites();
  // Every command reads busy for good and is not run.
  void SetBusyStuck(bool stuck);
  // Every command fails with `code` (bits 20-27) and error flag `flag_bit` (18 or 19); nullopt:
  // commands work.
  void SetError(std::optional<uint8_t> code, unsigned flag_bit = 18);
  unsigned Commands();

 private:
  static uint64_t Key(uint32_t type, uint32_t address) { return uint64_t{type} << 32 | address; }
  void Command(RegisterFile& file, uint64_t control);
  void DataWritten(uint64_t value);

  std::mutex mutex_;
  std::map<uint64_t, uint32_t> targets_;
  std::vector<TengeSidebandWrite> writes_;
  std::optional<uint64_t> pending_;  // the target of the last command, until the data is written
  bool busy_stuck_ = false;
  std::optional<uint8_t> error_;
  uint32_t error_flag_ = 1u << 18;
  unsigned commands_ = 0;
};

}  // namespace sim
