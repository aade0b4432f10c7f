// Link helpers of the chipset LANs: K1, the interconnect lock-loss workaround flag and the jumbo
// frame workaround.
#include "hwq_services.h"
#include "sorvel_h119lan.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"

namespace {

constexpr uint32_t kCtrl = 0x0000, kCtrlExt = 0x0018;
constexpr uint32_t kCtrlSpeedMask = 0x300, kCtrlForceSpeed = 0x800;
constexpr uint32_t kCtrlExtSpeedBypass = 0x8000;
constexpr uint32_t kK1Config = 7;
constexpr uint16_t kK1Enable = 0x2;
constexpr uint32_t kForceWaitUs = 20;

}  // namespace

extern "C" {

int32_t sorvel_configure_k1_h119lan(sorvel_hw* hw, bool enable) {
  SORVEL_DEBUGFUNC();
  uint16_t k1 = 0;
  int32_t ret_val = sorvel_read_n102_reg(hw, kK1Config, &k1);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  k1 = enable ? static_cast<uint16_t>(k1 | kK1Enable) : static_cast<uint16_t>(k1 & ~kK1Enable);
  ret_val = sorvel_write_n102_reg(hw, kK1Config, k1);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  HwqDelayMicroseconds(kForceWaitUs);

  // The MAC speed is forced briefly so that the interconnect takes the new state.
  const uint32_t ctrl = sorvel_read_reg(hw, kCtrl);
  const uint32_t ctrl_ext = sorvel_read_reg(hw, kCtrlExt);
  sorvel_write_reg(hw, kCtrl, (ctrl & ~kCtrlSpeedMask) | kCtrlForceSpeed);
  sorvel_write_reg(hw, kCtrlExt, ctrl_ext | kCtrlExtSpeedBypass);
  sorvel_write_flush(hw);
  HwqDelayMicroseconds(kForceWaitUs);
  sorvel_write_reg(hw, kCtrl, ctrl);
  sorvel_write_reg(hw, kCtrlExt, ctrl_ext);
  sorvel_write_flush(hw);
  HwqDelayMicroseconds(kForceWaitUs);
  return SORVEL_SUCCESS;
}

bool sorvel_get_n102_lock_loss_workaround_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr || hw->mac.type != sorvel_h119lan) return false;
  return hw->dev_spec.h119lan.nolink_workaround;
}

void sorvel_set_n102_lock_loss_workaround_h119lan(sorvel_hw* hw, bool state) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr) return;
  if (hw->mac.type != sorvel_h119lan) {
    SORVEL_DEBUGOUT("Workaround applies to H119 only.\n");
    return;
  }
  hw->dev_spec.h119lan.nolink_workaround = state;
}

int32_t sorvel_n103_jumbo_workaround_h119lan(sorvel_hw* hw, bool enable) {
  SORVEL_DEBUGFUNC();
  (void)enable;
  if (hw == nullptr) return SORVEL_ERR_PARAM;
  // The chipset generations that carry the N103 PHY are not driven by this build: below them
  // there is nothing to switch, and for them the operation reports success without changes.
  return SORVEL_SUCCESS;
}

}  // extern "C"
