// PHY resets (software, hardware pulse through MAC CTRL, DSP), the reset-block check, the
// configuration-done wait, copper power, D3 low-power link-up and two kind-specific fixes: the
// P103 initialisation script and the N104 link-stall workaround.
#include "sorvel_helpers.h"
#include "sorvel_mac_generic.h"
#include "sorvel_osdep.h"
#include "sorvel_phy_link.h"

namespace {

constexpr uint32_t kM88AltBoardReg = 24;
constexpr uint16_t kM88AltBoardValue = 0x4104;
constexpr uint16_t kDspResetStart = 0x00C1;
constexpr uint16_t kP101D3Lplu = 1u << 2;
constexpr uint16_t kResetP101SmartSpeed = 1u << 7;
constexpr uint16_t kN104StallMask = 0xCC00;
constexpr uint16_t kN104StallValue = 0x8C00;

constexpr sorvel_phy_script_write kP103Script[] = {
    {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0}, {0x2010, 0x10B0},
    {0x2011, 0x0000}, {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE}, {0x2F70, 0x29E4},
    {0x0000, 0x0140}, {0x1F30, 0x1606}, {0x1F31, 0xB814}, {0x1F35, 0x002A}, {0x1F3E, 0x0067},
    {0x1F54, 0x0065}, {0x1F55, 0x002A}, {0x1F56, 0x002A}, {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF},
    {0x1F77, 0x1DEC}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210}, {0x1895, 0x0003}, {0x1796, 0x0008},
    {0x1798, 0xD008}, {0x1898, 0xD918}, {0x187A, 0x0800}, {0x0019, 0x008D}, {0x001B, 0x2080},
    {0x0014, 0x0045}, {0x0000, 0x1340},
};
static_assert(sizeof(kP103Script) / sizeof(kP103Script[0]) == 32);

}  // namespace

extern "C" {

int32_t sorvel_phy_sw_reset_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.ops.read_reg == nullptr) return SORVEL_SUCCESS;
  int32_t ret_val = sorvel_phy_update_reg(hw, SORVEL_PHY_CONTROL, 0, SORVEL_MII_CR_RESET);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  HwqDelayMicroseconds(1);
  return ret_val;
}

int32_t sorvel_check_reset_block_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t manc = sorvel_read_reg(hw, SORVEL_MANC);
  return (manc & SORVEL_MANC_BLK_PHY_RST_ON_IDE) ? SORVEL_BLK_PHY_RESET : SORVEL_SUCCESS;
}

int32_t sorvel_get_cfg_done_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  (void)hw;
  HwqDelayMilliseconds(10);
  return SORVEL_SUCCESS;
}

int32_t sorvel_phy_hw_reset_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  if (phy.ops.check_reset_block != nullptr && phy.ops.check_reset_block(hw) != SORVEL_SUCCESS) {
    return SORVEL_SUCCESS;  // manageability owns the PHY: leave it alone
  }
  int32_t ret_val = phy.ops.acquire != nullptr ? phy.ops.acquire(hw) : SORVEL_SUCCESS;
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  const uint32_t ctrl = sorvel_read_reg(hw, SORVEL_CTRL);
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl | SORVEL_CTRL_PHY_RST);
  sorvel_write_flush(hw);
  HwqDelayMicroseconds(phy.reset_delay_us);
  sorvel_write_reg(hw, SORVEL_CTRL, ctrl);
  sorvel_write_flush(hw);
  HwqDelayMicroseconds(150);
  if (phy.ops.release != nullptr) phy.ops.release(hw);

  ret_val = phy.ops.get_cfg_done != nullptr ? phy.ops.get_cfg_done(hw) : SORVEL_SUCCESS;
  if (hw->mac.alt_phy_board && phy.id == SORVEL_M88_ID_0CD0) {
    // Prototype boards need this PHY's clocking set again after every reset.
    phy.ops.write_reg(hw, kM88AltBoardReg, kM88AltBoardValue);
  }
  return ret_val;
}

int32_t sorvel_phy_reset_dsp_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.ops.write_reg == nullptr) return SORVEL_SUCCESS;
  int32_t ret_val = hw->phy.ops.write_reg(hw, SORVEL_M88_PAGE_DATA, kDspResetStart);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return hw->phy.ops.write_reg(hw, SORVEL_M88_PAGE_DATA, 0);
}

void sorvel_power_up_phy_copper(sorvel_hw* hw) {
  uint16_t data = 0;
  hw->phy.ops.read_reg(hw, SORVEL_PHY_CONTROL, &data);
  data &= ~SORVEL_PHY_CONTROL_POWER_DOWN;
  hw->phy.ops.write_reg(hw, SORVEL_PHY_CONTROL, data);
}

void sorvel_power_down_phy_copper(sorvel_hw* hw) {
  uint16_t data = 0;
  hw->phy.ops.read_reg(hw, SORVEL_PHY_CONTROL, &data);
  data |= SORVEL_PHY_CONTROL_POWER_DOWN;
  hw->phy.ops.write_reg(hw, SORVEL_PHY_CONTROL, data);
  HwqDelayMilliseconds(1);
}

int32_t sorvel_set_d3_lplu_state_generic(sorvel_hw* hw, bool active) {
  SORVEL_DEBUGFUNC();
  sorvel_phy_info& phy = hw->phy;
  if (phy.ops.read_reg == nullptr) return SORVEL_SUCCESS;
  uint16_t data = 0;
  int32_t ret_val = phy.ops.read_reg(hw, SORVEL_P101_PHY_POWER_MGMT, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;

  if (!active) {
    data &= ~kP101D3Lplu;
    ret_val = phy.ops.write_reg(hw, SORVEL_P101_PHY_POWER_MGMT, data);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    // SmartSpeed is off while low-power link-up runs: put back what was asked for.
    return sorvel_phy_apply_smart_speed(hw, SORVEL_P101_PHY_SPECIFIC_CTRL, kResetP101SmartSpeed,
                                        SORVEL_SUCCESS);
  }

  // Low-power link-up only makes sense when a lower speed is advertised to fall back to.
  const uint16_t adv = phy.autoneg_advertised;
  if (adv != 0x2F && adv != 0x0F && adv != 0x03) return SORVEL_SUCCESS;
  data |= kP101D3Lplu;
  ret_val = phy.ops.write_reg(hw, SORVEL_P101_PHY_POWER_MGMT, data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return sorvel_phy_update_reg(hw, SORVEL_P101_PHY_SPECIFIC_CTRL, kResetP101SmartSpeed, 0);
}

int32_t sorvel_phy_init_script_p103(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  HwqDebugPrintError("%s: Running P101 3 PHY init script\n", __func__);
  // Each write stands alone: a failed one must not keep the rest of the script from the PHY.
  for (const sorvel_phy_script_write& write : kP103Script)
    hw->phy.ops.write_reg(hw, write.reg, write.value);
  return SORVEL_SUCCESS;
}

int32_t sorvel_link_stall_workaround_n104(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw->phy.type != sorvel_phy_p109) return SORVEL_SUCCESS;

  uint16_t data = 0;
  hw->phy.ops.read_reg(hw, SORVEL_PHY_CONTROL, &data);
  if (data & SORVEL_MII_CR_LOOPBACK) return SORVEL_SUCCESS;

  int32_t ret_val = hw->phy.ops.read_reg(hw, SORVEL_P109_PHY_STATUS, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if ((data & kN104StallMask) != kN104StallValue) return SORVEL_SUCCESS;

  // Link up at 1000 Mb/s full duplex with the receiver stalled: pulse the stall register.
  HwqDelayMilliseconds(200);
  ret_val = hw->phy.ops.write_reg(hw, SORVEL_N104_LINK_STALL_REG, 0x0404);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  return hw->phy.ops.write_reg(hw, SORVEL_N104_LINK_STALL_REG, 0x0400);
}

}  // extern "C"
