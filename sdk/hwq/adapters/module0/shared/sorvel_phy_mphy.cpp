// The mPHY registers: an address in the mPHY address and control register, then the data
// register. Access may be switched off in the control register; an access that finds it off
// switches it on for itself, and every access ends by switching it off.
#include "hwq_services.h"
#include "sorvel_osdep.h"
#include "sorvel_phy.h"

namespace {

constexpr int kReadyReads = 2;
constexpr uint32_t kBusyWaitUs = 20;

int32_t MphyAccess(sorvel_hw* hw, uint32_t address, uint32_t* data, bool read, bool line_override) {
  if (hw == nullptr || data == nullptr) return SORVEL_ERR_PARAM;
  // A readiness check that fails ends the access at once, access left as it is.
  if (!sorvel_is_mphy_ready(hw)) return SORVEL_ERR_PHY;

  uint32_t ctrl = sorvel_read_reg(hw, SORVEL_MPHY_ADDR_CTRL);
  const bool enabled_here = (ctrl & SORVEL_MPHY_DISABLE_ACCESS) != 0;
  if (enabled_here) {
    if (!sorvel_is_mphy_ready(hw)) return SORVEL_ERR_PHY;
    ctrl |= SORVEL_MPHY_ENABLE_ACCESS;
    sorvel_write_reg(hw, SORVEL_MPHY_ADDR_CTRL, ctrl);
  }

  if (!sorvel_is_mphy_ready(hw)) return SORVEL_ERR_PHY;
  ctrl = (ctrl & ~(SORVEL_MPHY_ADDRESS_MASK | SORVEL_MPHY_LINE_OVERRIDE)) |
         (address & SORVEL_MPHY_ADDRESS_MASK);
  if (!read && line_override) ctrl |= SORVEL_MPHY_LINE_OVERRIDE;
  sorvel_write_reg(hw, SORVEL_MPHY_ADDR_CTRL, ctrl);

  if (!sorvel_is_mphy_ready(hw)) return SORVEL_ERR_PHY;
  if (read) {
    *data = sorvel_read_reg(hw, SORVEL_MPHY_DATA);
  } else {
    sorvel_write_reg(hw, SORVEL_MPHY_DATA, *data);
  }

  if (enabled_here && !sorvel_is_mphy_ready(hw)) return SORVEL_ERR_PHY;
  sorvel_write_reg(hw, SORVEL_MPHY_ADDR_CTRL, SORVEL_MPHY_DISABLE_ACCESS);
  return SORVEL_SUCCESS;
}

}  // namespace

extern "C" {

bool sorvel_is_mphy_ready(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr) return false;
  for (int i = 0; i < kReadyReads; ++i) {
    if ((sorvel_read_reg(hw, SORVEL_MPHY_ADDR_CTRL) & SORVEL_MPHY_BUSY) == 0) return true;
    HwqDelayMicroseconds(kBusyWaitUs);
  }
  SORVEL_DEBUGOUT("ERROR READING mPHY control register, phy is busy.\n");
  return false;
}

int32_t sorvel_read_phy_reg_mphy(sorvel_hw* hw, uint32_t address, uint32_t* data) {
  SORVEL_DEBUGFUNC();
  return MphyAccess(hw, address, data, true, false);
}

int32_t sorvel_write_phy_reg_mphy(sorvel_hw* hw, uint32_t address, uint32_t data,
                                  bool line_override) {
  SORVEL_DEBUGFUNC();
  return MphyAccess(hw, address, &data, false, line_override);
}

}  // extern "C"
