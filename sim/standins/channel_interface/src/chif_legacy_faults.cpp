// The legacy ring interface's faults live in this library, not in the driver module: the driver
// unloads while the machine (and its components) stays.
#include "sim/standins/chif_legacy_faults.h"

namespace sim {

LegacyChannelFaults::LegacyChannelFaults(Machine&) {}
LegacyChannelFaults::~LegacyChannelFaults() = default;

void LegacyChannelFaults::Set(const LegacyChannelSwitches& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  switches_ = what;
}

LegacyChannelSwitches LegacyChannelFaults::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return switches_;
}

void LegacyChannelFaults::CountDoorbell() {
  doorbells_.fetch_add(1, std::memory_order_relaxed);
}

uint64_t LegacyChannelFaults::Doorbells() const {
  return doorbells_.load(std::memory_order_relaxed);
}

}  // namespace sim
