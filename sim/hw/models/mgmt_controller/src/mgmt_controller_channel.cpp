// What the controller holds for the channel driver in front of it: the switches of the driver's
// legacy ring interface, the count of doorbells the driver has taken, and the independent
// controller that answers the standard commands in peer mode.
#include "mgmt_controller_codes.h"
#include "sim/hw/models/ipmi_peer_link.h"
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

void MgmtController::SetPeer(std::shared_ptr<IpmiPeerLink> peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  peer_ = std::move(peer);
}

bool MgmtController::PeerServes(uint8_t netfn, uint8_t command) {
  switch (netfn) {
    case kMcNetFnSensor:
    case kMcNetFnStorage:
      return true;
    case kMcNetFnApp:
      // The receive queue (and the alerts on channel 7 it carries), the satellites and the
      // supply registers are this model's.
      return command != kMcClearMessageFlags && command != kMcGetMessageFlags &&
             command != kMcEnableChannelReceive && command != kMcGetMessage &&
             command != kMcSendMessage && command != kMcMasterWriteRead;
    default:
      return false;
  }
}

}  // namespace sim
