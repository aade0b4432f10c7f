// The library's own variant of the chipset LANs' software flag (bit 5 of the extended
// configuration control register). The family module installs it in the PHY acquire and release
// slots: the flag is shared with the chipset's firmware and treated as advisory here, so the
// acquire never fails and the release clears the flag whatever its state.
#include "hwq_services.h"
#include "sorvel_osdep.h"

namespace {
constexpr int kFreeWaitMs = 100;   // for another owner to drop the flag
constexpr int kGrantWaitMs = 200;  // for the hardware to show our request
}  // namespace

extern "C" {

int32_t sorvel_acquire_swflag_h119lan_qj(sorvel_hw* hw) {
  if (hw == nullptr) return SORVEL_ERR_CONFIG;
  (void)sorvel_read_reg(hw, SORVEL_EXTCNF_CTRL);
  SORVEL_DEBUGFUNC();

  uint32_t extcnf_ctrl = 0;
  bool free = false;
  for (int i = 0; i < kFreeWaitMs; ++i) {
    extcnf_ctrl = sorvel_read_reg(hw, SORVEL_EXTCNF_CTRL);
    if ((extcnf_ctrl & SORVEL_EXTCNF_CTRL_SWFLAG) == 0) {
      free = true;
      break;
    }
    HwqDelayMilliseconds(1);
  }
  if (!free) {
    SORVEL_DEBUGOUT(
        "SW/FW/HW has locked the resource for too long, ignoring. Flag is set, leaving it set.\n");
    return SORVEL_SUCCESS;
  }

  sorvel_write_reg(hw, SORVEL_EXTCNF_CTRL, extcnf_ctrl | SORVEL_EXTCNF_CTRL_SWFLAG);
  for (int i = 0; i < kGrantWaitMs; ++i) {
    if (sorvel_read_reg(hw, SORVEL_EXTCNF_CTRL) & SORVEL_EXTCNF_CTRL_SWFLAG) return SORVEL_SUCCESS;
    HwqDelayMilliseconds(1);
  }
  SORVEL_DEBUGOUT("Failed to acquire the semaphore. Ignoring anyway\n");
  return SORVEL_SUCCESS;
}

void sorvel_release_swflag_h119lan_qj(sorvel_hw* hw) {
  if (hw == nullptr) return;
  SORVEL_DEBUGFUNC();
  const uint32_t extcnf_ctrl = sorvel_read_reg(hw, SORVEL_EXTCNF_CTRL);
  sorvel_write_reg(hw, SORVEL_EXTCNF_CTRL, extcnf_ctrl & ~SORVEL_EXTCNF_CTRL_SWFLAG);
}

}  // extern "C"
