// Peer mode: the independent controller that answers the standard commands in the model's place.
#include <algorithm>

#include "mgmt_controller_codes.h"
#include "sim/hw/models/ipmi_peer_link.h"
#include "sim/hw/models/mgmt_controller.h"

namespace sim {

void MgmtController::SetPeer(std::shared_ptr<IpmiPeerLink> peer) {
  std::lock_guard<std::mutex> lock(mutex_);
  peer_ = std::move(peer);
  peer_record_ids_.reset();
}

void MgmtController::MapPeerRecords(const std::vector<std::vector<uint8_t>>& peer_records) {
  // A peer that did not answer is asked again at the next request.
  if (peer_records.empty()) return;
  std::map<uint16_t, uint16_t> ids;
  std::vector<bool> taken(sdr_.size(), false);
  for (const auto& theirs : peer_records) {
    if (theirs.size() < 2) continue;
    // The same record: the same bytes from the version byte on.
    for (size_t i = 0; i < sdr_.size(); ++i) {
      const std::vector<uint8_t>& ours = sdr_[i];
      if (taken[i] || ours.size() != theirs.size() ||
          !std::equal(ours.begin() + 2, ours.end(), theirs.begin() + 2))
        continue;
      taken[i] = true;
      ids[McU16(theirs, 0)] = McU16(ours, 0);
      break;
    }
  }
  peer_record_ids_ = std::move(ids);
}

std::optional<uint16_t> MgmtController::ModelRecordId(uint16_t id) const {
  if (!peer_) return id;
  if (!peer_record_ids_) return std::nullopt;
  auto it = peer_record_ids_->find(id);
  if (it == peer_record_ids_->end()) return std::nullopt;
  return it->second;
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
