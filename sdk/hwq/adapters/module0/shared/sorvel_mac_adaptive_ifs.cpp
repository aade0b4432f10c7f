// Adaptive inter-frame spacing: the IFS value rises while collisions are frequent under heavy
// transmit load and drops back to 0 when the load eases.
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"

namespace {

constexpr uint16_t kIfsMin = 40;
constexpr uint16_t kIfsMax = 80;
constexpr uint16_t kIfsStep = 10;
constexpr uint16_t kIfsRatio = 4;
constexpr uint32_t kMinTxPackets = 1000;  // load below which the IFS is not raised

}  // namespace

extern "C" {

void sorvel_reset_adaptive_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_mac_info& mac = hw->mac;
  if (!mac.adaptive_ifs) {
    SORVEL_DEBUGOUT("Not in Adaptive IFS mode!\n");
    return;
  }
  mac.current_ifs_val = 0;
  mac.ifs_min_val = kIfsMin;
  mac.ifs_max_val = kIfsMax;
  mac.ifs_step_size = kIfsStep;
  mac.ifs_ratio = kIfsRatio;
  mac.in_ifs_mode = false;
  sorvel_write_reg(hw, SORVEL_AIT, 0);
}

void sorvel_update_adaptive_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_mac_info& mac = hw->mac;
  if (!mac.adaptive_ifs) {
    SORVEL_DEBUGOUT("Not in Adaptive IFS mode!\n");
    return;
  }
  // The product is taken in 64 bits so that a large collision count cannot wrap below the
  // packet count.
  const uint64_t weighted_collisions = static_cast<uint64_t>(mac.collision_delta) * mac.ifs_ratio;
  if (weighted_collisions > mac.tx_packet_delta) {
    if (mac.tx_packet_delta > kMinTxPackets) {
      mac.in_ifs_mode = true;
      if (mac.current_ifs_val < mac.ifs_max_val) {
        if (mac.current_ifs_val == 0) {
          mac.current_ifs_val = mac.ifs_min_val;
        } else {
          mac.current_ifs_val = static_cast<uint16_t>(mac.current_ifs_val + mac.ifs_step_size);
        }
        sorvel_write_reg(hw, SORVEL_AIT, mac.current_ifs_val);
      }
    }
  } else if (mac.in_ifs_mode && mac.tx_packet_delta <= kMinTxPackets) {
    mac.current_ifs_val = 0;
    mac.in_ifs_mode = false;
    sorvel_write_reg(hw, SORVEL_AIT, 0);
  }
}

}  // extern "C"
