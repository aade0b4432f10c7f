// The N104 PHY's register accessors: page 800 through the wakeup window, pages 1-767 through the
// debug-register window at address 2, page 0 and pages from 768 directly (the page register at
// address 1 selects the upper pages).
#include "sorvel_osdep.h"
#include "sorvel_phy.h"
#include "sorvel_phy_lock.h"

namespace {

// Register reads and writes for one PHY all pass through N104Access, which picks one of three
// routes by page number. Page 800 goes to the wakeup accessor, pages 1 to 767 to the address and
// data port pair, and page 0 and the other pages to a plain MDIC access, preceded by a page select
// where needed. The exported wrappers differ only in direction and in the locked and page_set
// flags. The routes share hw->phy.addr, which decides the MDIO address the next MDIC call uses, so
// it must be right before each access.
int32_t N104Access(sorvel_hw* hw, const char* caller, uint32_t offset, uint16_t* data, bool read,
                   bool locked, bool page_set) {
  if (hw == nullptr || data == nullptr) return SORVEL_ERR_PARAM;
  uint32_t page = sorvel_phy_page(offset) & 0xFFFF;
  const uint32_t reg = sorvel_phy_extended_reg(offset);
  const uint32_t addr = sorvel_get_phy_addr_for_n104_page(page);
  hw->phy.addr = addr;

  return sorvel_phy_locked_access(hw, locked, [&] {
    if (page == SORVEL_PHY_WAKEUP_PAGE) {
      return sorvel_access_phy_wakeup_reg_p106(hw, offset, data, read, page_set);
    }
    // Debug pages ignore page_set, because this window never uses the page register.
    if (page > 0 && page < SORVEL_PHY_UPPER_PAGE) {
      return sorvel_access_phy_debug_regs_n104(hw, offset, data, read);
    }
    if (!page_set) {
      // Page 768 is reached with 0 in the page register, while 769 and above are written as they
      // are.
      if (page == SORVEL_PHY_UPPER_PAGE) page = 0;
      // Powering the P109 down through its control register needs the debug register set first.
      if (!read && hw->phy.type == sorvel_phy_p109 && hw->phy.revision >= 1 && addr == 2 &&
          (reg & SORVEL_PHY_REG_MASK) == SORVEL_PHY_CONTROL &&
          (*data & SORVEL_PHY_CONTROL_POWER_DOWN) != 0) {
        // This nested access leaves phy.addr at 2, which is already the address in this branch, so
        // nothing needs restoring.
        uint16_t value = SORVEL_P109_DEBUG_POWER_DOWN_VALUE;
        const int32_t ret_val =
            sorvel_access_phy_debug_regs_n104(hw, SORVEL_P109_DEBUG_POWER_DOWN_REG, &value, false);
        if (ret_val != SORVEL_SUCCESS) return ret_val;
      }
      if (reg > SORVEL_PHY_PAGE_REGISTER_LIMIT) {
        const int32_t ret_val =
            sorvel_set_page_p101(hw, static_cast<uint16_t>(page << SORVEL_PHY_PAGE_SHIFT));
        // sorvel_set_page_p101 leaves phy.addr at 1. Without this line a page 0 access, which
        // belongs at address 2, would go to the wrong one. It precedes the error check so that a
        // failure restores the address too.
        hw->phy.addr = addr;
        if (ret_val != SORVEL_SUCCESS) return ret_val;
      }
    }
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: %s PHY page %d (or 0x%x shifted) reg 0x%x\n", caller,
                  read ? "reading" : "writing", static_cast<int>(page),
                  page << SORVEL_PHY_PAGE_SHIFT, reg);
    return read ? sorvel_read_phy_reg_mdic(hw, reg & SORVEL_PHY_REG_MASK, data)
                : sorvel_write_phy_reg_mdic(hw, reg & SORVEL_PHY_REG_MASK, *data);
  });
}

}  // namespace

extern "C" {

int32_t __sorvel_read_phy_reg_n104(sorvel_hw* hw, uint32_t offset, uint16_t* data, bool locked,
                                   bool page_set) {
  SORVEL_DEBUGFUNC();
  return N104Access(hw, __func__, offset, data, true, locked, page_set);
}

int32_t __sorvel_write_phy_reg_n104(sorvel_hw* hw, uint32_t offset, uint16_t data, bool locked,
                                    bool page_set) {
  SORVEL_DEBUGFUNC();
  // The address of the by-value parameter lets writes share the pointer-based path; N104Access
  // only reads through it.
  return N104Access(hw, __func__, offset, &data, false, locked, page_set);
}

int32_t sorvel_read_phy_reg_n104(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  return __sorvel_read_phy_reg_n104(hw, offset, data, false, false);
}
int32_t sorvel_read_phy_reg_locked_n104(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  return __sorvel_read_phy_reg_n104(hw, offset, data, true, false);
}
// With page_set true no page is selected here, so the caller must have done it beforehand.
int32_t sorvel_read_phy_reg_page_n104(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  return __sorvel_read_phy_reg_n104(hw, offset, data, true, true);
}
int32_t sorvel_write_phy_reg_n104(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  return __sorvel_write_phy_reg_n104(hw, offset, data, false, false);
}
int32_t sorvel_write_phy_reg_locked_n104(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  return __sorvel_write_phy_reg_n104(hw, offset, data, true, false);
}
int32_t sorvel_write_phy_reg_page_n104(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  return __sorvel_write_phy_reg_n104(hw, offset, data, true, true);
}

// Pages 0 and 767 give address 2; 768 and 800 give address 1.
uint32_t sorvel_get_phy_addr_for_n104_page(uint32_t page) {
  return page < SORVEL_PHY_UPPER_PAGE ? 2 : 1;
}

// Takes no lock itself; N104Access calls it from inside its locked callback.
int32_t sorvel_access_phy_debug_regs_n104(sorvel_hw* hw, uint32_t offset, uint16_t* data,
                                          bool read) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr || data == nullptr) return SORVEL_ERR_PARAM;
  hw->phy.addr = 2;
  const uint32_t address_port =
      hw->phy.type == sorvel_phy_p109 ? SORVEL_N104_DEBUG_ADDRESS_P109 : SORVEL_N104_DEBUG_ADDRESS;
  const uint32_t data_port = address_port + 1;

  // The register number must be written first, because the data port acts on whichever register
  // was last selected.
  int32_t ret_val = sorvel_write_phy_reg_mdic(
      hw, address_port, static_cast<uint16_t>(offset & SORVEL_N104_DEBUG_OFFSET_MASK));
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Could not write the Address Offset port register\n");
    return ret_val;
  }
  ret_val = read ? sorvel_read_phy_reg_mdic(hw, data_port, data)
                 : sorvel_write_phy_reg_mdic(hw, data_port, *data);
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("Could not access the Data port register\n");
  return ret_val;
}

}  // extern "C"
