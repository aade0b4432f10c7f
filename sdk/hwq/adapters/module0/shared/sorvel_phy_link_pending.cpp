// The two PHY-layer services that the MAC link checks call, kept here until the PHY code that
// owns them is built; that code's definitions replace this file. The link poll is complete; the
// downshift check knows no PHY kind yet (the PHY code adds them), so it reports no downshift.
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"

namespace {

constexpr uint16_t kPhyStatusLinkUp = 1u << 2;

void Wait(uint32_t usec) {
  if (usec >= 1000) {
    HwqDelayMilliseconds(usec / 1000);
  } else {
    HwqDelayMicroseconds(usec);
  }
}

}  // namespace

extern "C" {

int32_t sorvel_phy_has_link_generic(sorvel_hw* hw, uint32_t iterations, uint32_t usec_interval,
                                    bool* success) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.ops.read_reg == nullptr) return SORVEL_SUCCESS;
  int32_t ret_val = SORVEL_SUCCESS;
  uint16_t phy_status = 0;
  uint32_t i = 0;
  for (; i < iterations; ++i) {
    // The link bit latches low: a second read shows the current state.
    ret_val = hw->phy.ops.read_reg(hw, SORVEL_PHY_STATUS, &phy_status);
    if (ret_val != SORVEL_SUCCESS) Wait(usec_interval);
    ret_val = hw->phy.ops.read_reg(hw, SORVEL_PHY_STATUS, &phy_status);
    if (ret_val != SORVEL_SUCCESS || (phy_status & kPhyStatusLinkUp)) break;
    Wait(usec_interval);
  }
  if (success != nullptr) *success = i < iterations;
  return ret_val;
}

int32_t sorvel_check_downshift_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  hw->phy.speed_downgraded = false;
  return SORVEL_SUCCESS;
}

}  // extern "C"
