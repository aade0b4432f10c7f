// Small generic MAC controls: clearing the base statistics, stopping the adapter, the 8-bit
// indirect control registers, the collision distance and the MDI setting check.
#include <iterator>

#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"

namespace {

// The clear-on-read statistics every MAC generation has, in the order they are cleared.
constexpr uint32_t kBaseStatistics[] = {
    0x4000, 0x4008, 0x4010, 0x4014, 0x4018, 0x401C, 0x4020, 0x4028, 0x4030, 0x4038,
    0x4040, 0x4048, 0x404C, 0x4050, 0x4054, 0x4058, 0x4074, 0x4078, 0x407C, 0x4080,
    0x4088, 0x408C, 0x4090, 0x4094, 0x40A0, 0x40A4, 0x40A8, 0x40AC, 0x40B0, 0x40C0,
    0x40C4, 0x40C8, 0x40CC, 0x40D0, 0x40D4, 0x40F0, 0x40F4,
};
static_assert(std::size(kBaseStatistics) == 37);

constexpr uint32_t kCtrlRegReady = 1u << 31;
constexpr uint32_t kCtrlRegAddressShift = 8;
constexpr uint32_t kCtrlRegPolls = 640;
constexpr uint32_t kCtrlRegPollUs = 5;

// Collision distance 63 in transmit control bits 12-21.
constexpr uint32_t kTctlColdMask = 0x003FF000;
constexpr uint32_t kTctlColdDefault = 0x0003F000;

constexpr uint8_t kMdiAuto = 0;
constexpr uint8_t kMdiForced = 1;
constexpr uint8_t kMdiAutoRestricted = 3;

}  // namespace

extern "C" {

void sorvel_clear_hw_cntrs_base_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  for (uint32_t reg : kBaseStatistics) (void)sorvel_read_reg(hw, reg);
}

void sorvel_stop_adapter(sorvel_hw* hw, bool* stopped) {
  SORVEL_DEBUGFUNC();
  if (stopped == nullptr) return;
  if (*stopped) {
    SORVEL_DEBUGOUT("Exiting because the adapter is already stopped!!!\n");
    return;
  }
  SORVEL_DEBUGOUT("Masking off all interrupts\n");
  sorvel_write_reg(hw, SORVEL_IMC, 0xFFFFFFFF);
  *stopped = true;
  if (hw->mac.ops.reset_hw != nullptr) (void)hw->mac.ops.reset_hw(hw);
}

int32_t sorvel_write_8bit_ctrl_reg_generic(sorvel_hw* hw, uint32_t reg, uint32_t offset,
                                           uint8_t data) {
  SORVEL_DEBUGFUNC();
  sorvel_write_reg(hw, reg, data | (offset << kCtrlRegAddressShift));
  for (uint32_t poll = 0; poll < kCtrlRegPolls; ++poll) {
    HwqDelayMicroseconds(kCtrlRegPollUs);
    if (sorvel_read_reg(hw, reg) & kCtrlRegReady) return SORVEL_SUCCESS;
  }
  SORVEL_DEBUGOUT("Reg %08x did not indicate ready\n", reg);
  return SORVEL_ERR_PHY;
}

void sorvel_config_collision_dist_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t tctl = sorvel_read_reg(hw, SORVEL_TCTL);
  sorvel_write_reg(hw, SORVEL_TCTL, (tctl & ~kTctlColdMask) | kTctlColdDefault);
  sorvel_write_flush(hw);
}

int32_t sorvel_validate_mdi_setting_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // A forced link cannot resolve the crossover automatically.
  if (!hw->mac.autoneg && (hw->phy.mdix == kMdiAuto || hw->phy.mdix == kMdiAutoRestricted)) {
    SORVEL_DEBUGOUT("Invalid MDI setting detected\n");
    hw->phy.mdix = kMdiForced;
    return SORVEL_ERR_CONFIG;
  }
  return SORVEL_SUCCESS;
}

int32_t sorvel_validate_mdi_setting_crossover_generic(sorvel_hw*) {
  SORVEL_DEBUGFUNC();
  return SORVEL_SUCCESS;
}

}  // extern "C"
