// What the controller holds for the channel driver in front of it: the switches of the driver's
// legacy ring interface and the count of doorbells the driver has taken.
#include "sim/hw/models/mgmt_controller.h"

namespace sim {

void MgmtController::SetLegacyChannelSwitches(const LegacyChannelSwitches& what) {
  std::lock_guard<std::mutex> lock(mutex_);
  legacy_channel_ = what;
}

LegacyChannelSwitches MgmtController::LegacyChannel() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return legacy_channel_;
}

void MgmtController::CountDoorbell() { doorbells_.fetch_add(1, std::memory_order_relaxed); }

uint64_t MgmtController::Doorbells() const { return doorbells_.load(std::memory_order_relaxed); }

}  // namespace sim
