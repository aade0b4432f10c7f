// The register accessors of the m88, P101, P106 (and p106b) and P108 PHY kinds, which the
// families store in the PHY register slots. Each selects the page its kind needs through MDIC
// and then makes one MII access.
#include "sorvel_osdep.h"
#include "sorvel_phy.h"
#include "sorvel_phy_lock.h"

namespace {

int32_t MdicAccess(sorvel_hw* hw, uint32_t reg, uint16_t* data, bool read) {
  return read ? sorvel_read_phy_reg_mdic(hw, reg, data) : sorvel_write_phy_reg_mdic(hw, reg, *data);
}

// P101 numbering: the whole offset goes to the page register when it is above 0xF.
int32_t AccessP101(sorvel_hw* hw, uint32_t offset, uint16_t* data, bool read, bool locked) {
  if (hw == nullptr || data == nullptr) return SORVEL_ERR_PARAM;
  return sorvel_phy_locked_access(hw, locked, [&] {
    if (offset > SORVEL_PHY_PAGE_REGISTER_LIMIT) {
      const int32_t ret_val =
          sorvel_write_phy_reg_mdic(hw, SORVEL_P101_PAGE_SELECT, static_cast<uint16_t>(offset));
      if (ret_val != SORVEL_SUCCESS) return ret_val;
    }
    return MdicAccess(hw, offset & SORVEL_PHY_REG_MASK, data, read);
  });
}

// P106 numbering. The first kind keeps the upper pages (and a few registers) at address 1 with
// the P101 page register, the rest at address 2 with its own; the second kind has everything at
// address 1 behind the page register 0x16. Page 800 is the wakeup window.
int32_t AccessP106(sorvel_hw* hw, uint32_t offset, uint16_t* data, bool read, bool second_kind) {
  if (hw == nullptr || data == nullptr) return SORVEL_ERR_PARAM;
  return sorvel_phy_locked_access(hw, false, [&] {
    const uint32_t page = sorvel_phy_page(offset);
    if (page == SORVEL_PHY_WAKEUP_PAGE) {
      return sorvel_access_phy_wakeup_reg_p106(hw, offset, data, read, false);
    }
    hw->phy.addr =
        second_kind ? 1 : sorvel_get_phy_addr_for_p106_page(page, offset & SORVEL_PHY_REG_MASK);
    if (offset > SORVEL_PHY_PAGE_REGISTER_LIMIT) {
      const int32_t ret_val =
          hw->phy.addr == 1 && !second_kind
              ? sorvel_write_phy_reg_mdic(hw, SORVEL_P101_PAGE_SELECT,
                                          static_cast<uint16_t>(page << SORVEL_PHY_PAGE_SHIFT))
              : sorvel_write_phy_reg_mdic(hw, SORVEL_P106_PAGE_SELECT, static_cast<uint16_t>(page));
      if (ret_val != SORVEL_SUCCESS) return ret_val;
    }
    return MdicAccess(hw, offset & SORVEL_PHY_REG_MASK, data, read);
  });
}

// P108 numbering: the page in the upper half of the offset, the register in the lower.
int32_t AccessP108(sorvel_hw* hw, uint32_t offset, uint16_t* data, bool read) {
  if (hw == nullptr || data == nullptr) return SORVEL_ERR_PARAM;
  return sorvel_phy_locked_access(hw, false, [&] {
    const int32_t ret_val =
        sorvel_write_phy_reg_mdic(hw, SORVEL_P108_PAGE_SELECT, static_cast<uint16_t>(offset >> 16));
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    return MdicAccess(hw, offset & 0xFFFF, data, read);
  });
}

}  // namespace

extern "C" {

// ---- m88: plain MII registers -------------------------------------------------------------------
int32_t sorvel_read_phy_reg_m88(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr || data == nullptr) return SORVEL_ERR_PARAM;
  return sorvel_phy_locked_access(
      hw, false, [&] { return sorvel_read_phy_reg_mdic(hw, offset & SORVEL_PHY_REG_MASK, data); });
}

int32_t sorvel_write_phy_reg_m88(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr) return SORVEL_ERR_PARAM;
  return sorvel_phy_locked_access(
      hw, false, [&] { return sorvel_write_phy_reg_mdic(hw, offset & SORVEL_PHY_REG_MASK, data); });
}

// ---- P101 ---------------------------------------------------------------------------------------
int32_t sorvel_set_page_p101(sorvel_hw* hw, uint16_t page) {
  SORVEL_DEBUGFUNC();
  if (hw == nullptr) return SORVEL_ERR_PARAM;
  SORVEL_DEBUGOUT("Setting page 0x%x\n", page);
  hw->phy.addr = 1;
  return sorvel_write_phy_reg_mdic(hw, SORVEL_P101_PAGE_SELECT, page);
}

int32_t __sorvel_read_phy_reg_p101(sorvel_hw* hw, uint32_t offset, uint16_t* data, bool locked) {
  SORVEL_DEBUGFUNC();
  return AccessP101(hw, offset, data, true, locked);
}

int32_t __sorvel_write_phy_reg_p101(sorvel_hw* hw, uint32_t offset, uint16_t data, bool locked) {
  SORVEL_DEBUGFUNC();
  return AccessP101(hw, offset, &data, false, locked);
}

int32_t sorvel_read_phy_reg_p101(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  return __sorvel_read_phy_reg_p101(hw, offset, data, false);
}

int32_t sorvel_write_phy_reg_p101(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  return __sorvel_write_phy_reg_p101(hw, offset, data, false);
}

int32_t sorvel_read_phy_reg_locked_p101(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  return __sorvel_read_phy_reg_p101(hw, offset, data, true);
}

int32_t sorvel_write_phy_reg_locked_p101(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  return __sorvel_write_phy_reg_p101(hw, offset, data, true);
}

// ---- P106 and p106b -----------------------------------------------------------------------------
uint32_t sorvel_get_phy_addr_for_p106_page(uint32_t page, uint32_t reg) {
  const bool address_1 = page >= SORVEL_PHY_UPPER_PAGE || (page == 0 && reg == 25) || reg == 31;
  return address_1 ? 1 : 2;
}

int32_t sorvel_read_phy_reg_p106(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  return AccessP106(hw, offset, data, true, false);
}

int32_t sorvel_write_phy_reg_p106(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  SORVEL_DEBUGFUNC();
  return AccessP106(hw, offset, &data, false, false);
}

int32_t sorvel_read_phy_reg_p106b(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  return AccessP106(hw, offset, data, true, true);
}

int32_t sorvel_write_phy_reg_p106b(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  SORVEL_DEBUGFUNC();
  return AccessP106(hw, offset, &data, false, true);
}

// ---- P108 ---------------------------------------------------------------------------------------
int32_t sorvel_read_phy_reg_p108(sorvel_hw* hw, uint32_t offset, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  return AccessP108(hw, offset, data, true);
}

int32_t sorvel_write_phy_reg_p108(sorvel_hw* hw, uint32_t offset, uint16_t data) {
  SORVEL_DEBUGFUNC();
  return AccessP108(hw, offset, &data, false);
}

}  // extern "C"
