// PHY registers beyond page 0: the page schemes of the PHY models the family drives, the wake-up
// pages (800 and 801) of the P106 PHY, and the media choice of a dual-media PHY from its mode.
#include "belmu_link.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_phy.h"

namespace {

// Paged reads and writes share one route: the exported entry points check the handle and hand a
// value pointer and a direction flag to PagedAccess, which picks a scheme by PHY type and id. The
// P106 wake-up pages go through a held MDIC sequence, the listed M88 models through a swapped page
// register, one G131 id through a page packed into the register number, and the rest through the
// generic routine. The media choice reads a page 1 register and stores its answer in the shared hw
// structure.
constexpr HWQ_DEBUG_MASK kPhy = 0x80, kWakeup = 0x1C0;

// The id is compared whole, so a PHY whose id differs in a single bit takes the generic paged
// route instead.
bool IsPagedM88(uint32_t phy_id) {
  return phy_id == 0x01410CC0 || phy_id == 0x01410C90 || phy_id == 0x01410DC0 ||
         phy_id == 0x01410DF0 || phy_id == 0x01410EA0 || phy_id == 0x01410DD0;
}

// One register of the wake-up pages through the MDIC accessors at PHY address 1, with the PHY
// held for the whole sequence. Each step's failure ends the sequence with its result.
int32_t WakeupAccess(sorvel_hw* hw, uint32_t page, uint32_t reg, uint16_t* value, bool read) {
  int32_t result = sorvel_acquire_phy(hw);
  if (result != SORVEL_SUCCESS) {
    HwqDebugPrint(kWakeup, "Couldnt acquire PHY\n");
    return result;
  }
  // The address goes into the shared hw structure and is still 1 after the function returns.
  hw->phy.addr = 1;
  uint16_t saved = 0;
  (void)sorvel_write_phy_reg_mdic(hw, 31, 0x6020);  // page 769: the wake-up window control
  // The old value serves twice: both control writes are built from it, and it is what goes back at
  // the end.
  result = sorvel_read_phy_reg_mdic(hw, 17, &saved);
  if (result != SORVEL_SUCCESS) {
    // The mask 0xFFCF clears bits 4 and 5 together, and the next write adds bit 2. A saved value
    // of 0x0031 is written as 0x0001, then as 0x0005.
    HwqDebugPrint(kWakeup, "Couldnt read PHY page 769\n");
  } else if ((result = sorvel_write_phy_reg_mdic(hw, 17, saved & 0xFFCF)) != SORVEL_SUCCESS) {
    HwqDebugPrint(kWakeup, "Couldnt clear PHY page 769 bit 4\n");
  } else if ((result = sorvel_write_phy_reg_mdic(hw, 17, (saved & 0xFFCF) | 4)) != SORVEL_SUCCESS) {
    HwqDebugPrint(kWakeup, "Couldnt write PHY page 769 bit 2\n");
  } else {
    (void)sorvel_write_phy_reg_mdic(hw, 31, static_cast<uint16_t>(page << 5));
    // Register 31 takes the page number shifted up by five, so 800 becomes 0x6400 and 801 becomes
    // 0x6420, just as 769 gives 0x6020. Register 17 then names the wanted register and register 18
    // carries its data, so the address must be written before the data is touched.
    if ((result = sorvel_write_phy_reg_mdic(hw, 17, static_cast<uint16_t>(reg))) !=
        SORVEL_SUCCESS) {
      HwqDebugPrint(kWakeup, "Couldnt write address opcode to page 800\n");
    } else if ((result = read ? sorvel_read_phy_reg_mdic(hw, 18, value)
                              : sorvel_write_phy_reg_mdic(hw, 18, *value)) != SORVEL_SUCCESS) {
      HwqDebugPrint(kWakeup, "Couldnt read data value from page 800\n");
    } else {
      (void)sorvel_write_phy_reg_mdic(hw, 31, 0x6020);
      // Register 31 was pointing at the target page, so page 769 had to be selected again before
      // register 17 could mean the window control.
      result = sorvel_write_phy_reg_mdic(hw, 17, saved);
      if (result != SORVEL_SUCCESS) HwqDebugPrint(kWakeup, "Couldnt clear PHY page 769 bit 2\n");
    }
  }
  // Every path after a successful acquire ends here. The steps are chained with else-if for that
  // reason: an early return among them would leave the PHY held.
  sorvel_release_phy(hw);
  return result;
}

// The M88 PHYs page registers 0-28 through register 22 and 29-31 through register 29; the page
// register is restored after the access.
HWQ_STATUS M88PagedAccess(HWQ_ADAPTER_HANDLE handle, uint32_t page, uint32_t reg, uint16_t* value,
                          bool read) {
  uint32_t page_register = 0;
  uint16_t page_value = 0;
  if (reg <= 28) {
    // Register 22 takes eight page bits and register 29 takes six; higher bits are dropped without
    // an error. Page 0x41 is written as 0x41 for register 5 but as 0x01 for register 30.
    page_register = 22;
    page_value = static_cast<uint16_t>(page & 0xFF);
  } else if (reg <= 31) {
    page_register = 29;
    page_value = static_cast<uint16_t>(page & 0x3F);
  } else {
    return HWQ_INVALID_PARAMETER;
  }
  uint16_t saved = 0;
  // Nothing has been changed yet if this read fails, so the function can return without restoring.
  HWQ_STATUS status = HwqReadPhyRegister16(handle, page_register, &saved);
  if (status != HWQ_SUCCESS) return status;
  status = HwqWritePhyRegister16(handle, page_register, page_value);
  if (status != HWQ_SUCCESS) return status;
  // The status is kept rather than returned at once, so that the page register is put back after a
  // failed access too. The result of the restore itself is dropped.
  status =
      read ? HwqReadPhyRegister16(handle, reg, value) : HwqWritePhyRegister16(handle, reg, *value);
  (void)HwqWritePhyRegister16(handle, page_register, saved);
  return status;
}

HWQ_STATUS PagedAccess(HWQ_ADAPTER_HANDLE handle, uint32_t page, uint32_t reg, uint16_t* value,
                       bool read) {
  sorvel_hw* hw = BelmuHw(handle);
  // The routing below depends on type and id, so they are filled in on first use. The result is
  // ignored: a PHY that stays unknown ends at the generic routine.
  if (hw->phy.id == 0 || hw->phy.type == sorvel_phy_unknown) (void)sorvel_init_phy_params(hw);
  if (hw->phy.type == sorvel_phy_p106 && (page == 800 || page == 801)) {
    // This route yields shared-code results, which are folded into one hardware failure status;
    // the other routes pass their HWQ_STATUS through.
    const int32_t result = WakeupAccess(hw, page, reg, value, read);
    if (result != SORVEL_SUCCESS) {
      HwqDebugPrint(kPhy,
                    read ? "FAILED to read PHY Register Page %d, offset 0x%08x\n"
                         : "FAILED to write PHY Register Page %d, offset 0x%08x\n",
                    page, reg);
      return HWQ_HARDWARE_FAILURE;
    }
    HwqDebugPrint(kPhy,
                  read ? "Read PHY Register Page %d, offset 0x%08x = 0x%04x\n"
                       : "Write PHY Register Page %d, offset 0x%08x = 0x%04x\n",
                  page, reg, *value);
    return HWQ_SUCCESS;
  }
  if (hw->phy.type == sorvel_phy_m88 && IsPagedM88(hw->phy.id)) {
    return M88PagedAccess(handle, page, reg, value, read);
  }
  if (hw->phy.type == sorvel_phy_g131 && hw->phy.id == 0x01410C00) {
    // The page travels in the upper half of the register number: page 3, register 16 becomes
    // 0x30010.
    const uint32_t paged = page << 16 | reg;
    return read ? HwqReadPhyRegister16(handle, paged, value)
                : HwqWritePhyRegister16(handle, paged, *value);
  }
  return read ? HwqGenericReadPhyRegister16Ex(handle, page, reg, value)
              : HwqGenericWritePhyRegister16Ex(handle, page, reg, *value);
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuReadPhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Page, uint32_t Register,
                                        uint16_t* Value) {
  if (!HwqIsHandleValid(Handle, "belmu_phy_pages", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  return PagedAccess(Handle, Page, Register, Value, true);
}

// The value arrives by copy, so its address can be given to the shared route without a null check.
// It need only live until PagedAccess returns.
HWQ_STATUS _HwqBelmuWritePhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Page,
                                         uint32_t Register, uint16_t Value) {
  if (!HwqIsHandleValid(Handle, "belmu_phy_pages", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  return PagedAccess(Handle, Page, Register, &Value, false);
}

// Mode 2 tests bit 15 of page 1 register 5, and mode 3 tests bit 10 of page 1 register 17. A set
// bit means fiber and a clear one copper. Other modes are refused before the PHY is read.
HWQ_STATUS _HwqBelmuSetMediaTypeFromPhyMode(HWQ_ADAPTER_HANDLE Adapter, uint32_t Mode) {
  if (Mode != 2 && Mode != 3) {
    HwqDebugPrint(BELMU_DEBUG_LINK_STATE, "Incorrect PHY mode.\n");
    return HWQ_INVALID_PARAMETER;
  }
  // The read's status is not looked at, so the zero start matters: if the value is left untouched,
  // the choice is copper.
  uint16_t value = 0;
  (void)HwqReadPhyRegister16Ex(Adapter, 1, Mode == 2 ? 5 : 17, &value);
  const uint16_t fiber = Mode == 2 ? 0x8000 : 0x0400;
  BelmuHw(Adapter)->phy.media_type =
      (value & fiber) ? sorvel_media_type_fiber : sorvel_media_type_copper;
  return HWQ_SUCCESS;
}

}  // extern "C"
