// Low-power link-up of the server family: through the P103 PHY's power-management register
// (D0), or through the MAC's PHY power-management register (D0 and D3) for the MAC's own PHYs.
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"
#include "sorvel_server.h"

namespace {

constexpr uint16_t kP103D0Lplu = 0x0002;
constexpr uint16_t kP103SmartSpeed = 0x0080;

constexpr uint32_t kPowerSmartSpeed = 0x1;
constexpr uint32_t kPowerD0Lplu = 0x2;
constexpr uint32_t kPowerD3Lplu = 0x4;

// SmartSpeed as the PHY settings ask once low-power link-up is off; the default leaves it.
uint32_t ApplySmartSpeed(const sorvel_hw* hw, uint32_t phpm) {
  if (hw->phy.smart_speed == sorvel_smart_speed_on) return phpm | kPowerSmartSpeed;
  if (hw->phy.smart_speed == sorvel_smart_speed_off) return phpm & ~kPowerSmartSpeed;
  return phpm;
}

}  // namespace

extern "C" {

int32_t sorvel_set_d0_lplu_state_g126(sorvel_hw* hw, bool active) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  if (phy.ops.read_reg == nullptr) return SORVEL_SUCCESS;
  uint16_t data = 0;
  int32_t ret_val = phy.ops.read_reg(hw, SORVEL_P101_PHY_POWER_MGMT, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  if (active) {
    ret_val = phy.ops.write_reg(hw, SORVEL_P101_PHY_POWER_MGMT, data | kP103D0Lplu);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // SmartSpeed stays off while low-power link-up runs; a failed read is not fatal here.
    (void)phy.ops.read_reg(hw, SORVEL_P101_PHY_SPECIFIC_CTRL, &data);
    return phy.ops.write_reg(hw, SORVEL_P101_PHY_SPECIFIC_CTRL, data & ~kP103SmartSpeed);
  }

  ret_val = phy.ops.write_reg(hw, SORVEL_P101_PHY_POWER_MGMT, data & ~kP103D0Lplu);
  return sorvel_phy_apply_smart_speed(hw, SORVEL_P101_PHY_SPECIFIC_CTRL, kP103SmartSpeed, ret_val);
}

int32_t sorvel_set_d0_lplu_state_g128(sorvel_hw* hw, bool active) {
  SORVEL_DEBUGFUNC();
  uint32_t phpm = sorvel_read_reg(hw, SORVEL_PHY_POWER_MGMT);
  if (active) {
    phpm = (phpm | kPowerD0Lplu) & ~kPowerSmartSpeed;
  } else {
    phpm = ApplySmartSpeed(hw, phpm & ~kPowerD0Lplu);
  }
  sorvel_write_reg(hw, SORVEL_PHY_POWER_MGMT, phpm);
  return SORVEL_SUCCESS;
}

int32_t sorvel_set_d3_lplu_state_g128(sorvel_hw* hw, bool active) {
  SORVEL_DEBUGFUNC();
  uint32_t phpm = sorvel_read_reg(hw, SORVEL_PHY_POWER_MGMT);
  if (active) {
    // Only useful with a lower speed advertised to fall back to.
    const uint16_t adv = hw->phy.autoneg_advertised;
    if (adv == 0x2F || adv == 0x0F || adv == 0x03) {
      phpm = (phpm | kPowerD3Lplu) & ~kPowerSmartSpeed;
    }
  } else {
    phpm = ApplySmartSpeed(hw, phpm & ~kPowerD3Lplu);
  }
  sorvel_write_reg(hw, SORVEL_PHY_POWER_MGMT, phpm);
  return SORVEL_SUCCESS;
}

}  // extern "C"
