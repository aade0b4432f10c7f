// Tests of the manageability firmware that the generation set-ups and resets consult.
#include "tarvo_common.h"
#include "tarvo_osdep.h"

namespace {
constexpr uint32_t kFwModePassThrough = 0x4;            // mode field value of a running firmware
constexpr uint32_t kMancReceiveTcoEnable = 0x00020000;  // bit 17
constexpr uint32_t kLanSelectNoManageability = 0x20000000;  // bit 29

uint32_t FirmwareMode(tarvo_hw* hw) {
  return tarvo_read_reg(hw, tarvo_registers(hw)->fw_status_reg) & TARVO_FWSM_MODE_MASK;
}
}  // namespace

extern "C" {

bool tarvo_mng_present(tarvo_hw* hw) {
  if (hw->mac.type == tarvo_mac_t101) return false;
  return FirmwareMode(hw) == kFwModePassThrough;
}

bool tarvo_mng_enabled(tarvo_hw* hw) {
  if (FirmwareMode(hw) != kFwModePassThrough) return false;
  if ((tarvo_read_reg(hw, TARVO_MANC) & kMancReceiveTcoEnable) == 0) return false;
  if (hw->mac.type >= tarvo_mac_t104_vf) return true;
  return (tarvo_read_reg(hw, tarvo_registers(hw)->lan_select_reg) & kLanSelectNoManageability) == 0;
}

}  // extern "C"
