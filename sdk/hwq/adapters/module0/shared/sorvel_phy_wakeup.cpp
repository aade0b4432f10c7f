// The wakeup-register window of the P106 and N104 PHYs: the registers of page 800 are reached
// through an address opcode (register 17) and a data opcode (register 18) once the window is
// enabled in port control 769.17. The caller holds the PHY semaphore.
#include "sorvel_osdep.h"
#include "sorvel_phy.h"

namespace {

constexpr uint16_t kPortControlPage = SORVEL_PHY_PORT_CTRL_PAGE << SORVEL_PHY_PAGE_SHIFT;
constexpr uint16_t kWakeupPage = SORVEL_PHY_WAKEUP_PAGE << SORVEL_PHY_PAGE_SHIFT;

}  // namespace

extern "C" {

int32_t sorvel_enable_phy_wakeup_reg_access_p106(sorvel_hw* hw, uint16_t* saved) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr || saved == nullptr) return SORVEL_ERR_PARAM;

  hw->phy.addr = 1;
  int32_t ret_val = sorvel_set_page_p101(hw, kPortControlPage);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Could not set Port Control page\n");
    return ret_val;
  }
  ret_val = sorvel_read_phy_reg_mdic(hw, SORVEL_PHY_PORT_CTRL_REG, saved);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Could not read PHY register %d.%d\n", SORVEL_PHY_PORT_CTRL_PAGE,
                    SORVEL_PHY_PORT_CTRL_REG);
    return ret_val;
  }
  // Wakeup access on; the host wakeup bits off while the window is open.
  const uint16_t enabled =
      (*saved & SORVEL_PHY_PORT_CTRL_KEEP) | SORVEL_PHY_PORT_CTRL_WAKEUP_ENABLE;
  ret_val = sorvel_write_phy_reg_mdic(hw, SORVEL_PHY_PORT_CTRL_REG, enabled);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Could not write PHY register %d.%d\n", SORVEL_PHY_PORT_CTRL_PAGE,
                    SORVEL_PHY_PORT_CTRL_REG);
    return ret_val;
  }
  return sorvel_set_page_p101(hw, kWakeupPage);
}

int32_t sorvel_disable_phy_wakeup_reg_access_p106(sorvel_hw* hw, uint16_t* saved) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr || saved == nullptr) return SORVEL_ERR_PARAM;

  int32_t ret_val = sorvel_set_page_p101(hw, kPortControlPage);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Could not set Port Control page\n");
    return ret_val;
  }
  ret_val = sorvel_write_phy_reg_mdic(hw, SORVEL_PHY_PORT_CTRL_REG, *saved);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Could not restore PHY register %d.%d\n", SORVEL_PHY_PORT_CTRL_PAGE,
                    SORVEL_PHY_PORT_CTRL_REG);
  }
  return ret_val;
}

int32_t sorvel_access_phy_wakeup_reg_p106(sorvel_hw* hw, uint32_t offset, uint16_t* data, bool read,
                                          bool page_set) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr || data == nullptr) return SORVEL_ERR_PARAM;
  const uint32_t reg = sorvel_phy_extended_reg(offset);
  const uint32_t page = sorvel_phy_page(offset);

  if (hw->mac.type == sorvel_h122lan &&
      (sorvel_read_reg(hw, SORVEL_PHY_CTRL) & SORVEL_PHY_CTRL_GBE_DISABLE) == 0) {
    SORVEL_DEBUGOUT("Attempting to access page %d while gig enabled.\n", static_cast<int>(page));
  }

  uint16_t saved = 0;
  if (!page_set) {
    const int32_t ret_val = sorvel_enable_phy_wakeup_reg_access_p106(hw, &saved);
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Could not enable PHY wakeup reg access\n");
      return ret_val;
    }
  }

  SORVEL_DEBUGOUT("Accessing PHY page %d reg 0x%x\n", static_cast<int>(page), reg);
  int32_t ret_val =
      sorvel_write_phy_reg_mdic(hw, SORVEL_PHY_WAKEUP_ADDRESS_OPCODE, static_cast<uint16_t>(reg));
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Could not write address opcode to page %d\n", static_cast<int>(page));
  } else {
    ret_val = read ? sorvel_read_phy_reg_mdic(hw, SORVEL_PHY_WAKEUP_DATA_OPCODE, data)
                   : sorvel_write_phy_reg_mdic(hw, SORVEL_PHY_WAKEUP_DATA_OPCODE, *data);
    if (ret_val != SORVEL_SUCCESS) {
      SORVEL_DEBUGOUT("Could not access PHY reg %d.%d\n", static_cast<int>(page),
                      static_cast<int>(reg));
    }
  }

  // Port control goes back to what it was even after a failed access, so that a passing fault
  // does not leave the host wakeup bits cleared; the first failure is the answer.
  if (!page_set) {
    const int32_t restored = sorvel_disable_phy_wakeup_reg_access_p106(hw, &saved);
    if (ret_val == SORVEL_SUCCESS) ret_val = restored;
  }
  return ret_val;
}

}  // extern "C"
