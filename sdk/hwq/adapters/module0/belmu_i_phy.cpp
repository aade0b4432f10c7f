// The gigabit adapter's PHY as the library reaches it: its address and identity, its registers,
// the SFP module's EEPROM bytes, the identification LED and the link speeds the port can run.
#include "belmu_access.h"
#include "belmu_i.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_phy.h"

namespace {

// The PHY is identified before anything touches it.
void EnsurePhyIdentified(sorvel_hw* hw) {
  // The result is dropped, so the id can still be 0 afterwards and callers that depend on it must
  // test it. While either field stays unknown, each call tries again.
  if (hw->phy.id == 0 || hw->phy.type == sorvel_phy_unknown) (void)sorvel_init_phy_params(hw);
}

// The oldest parts route the MDI lines through extended control bits that must be set first.
void PrepareOldMdio(HWQ_ADAPTER_HANDLE handle) {
  // Ids from G103 on return without touching the register. For the older ones the bits are ORed
  // into the value just read, so the other control bits survive.
  if (BelmuId(handle) >= BELMU_ID_G103) return;
  uint32_t value = 0;
  (void)HwqReadMacRegister32(handle, 0x18, &value);
  (void)HwqWriteMacRegister32(handle, 0x18, value | 0xF10);
}

constexpr uint32_t kPhyLedControl = 0xE00;
constexpr uint32_t kLedOnBits = 0x404040;

}  // namespace

extern "C" {

// The stored address counts only once a PHY id is known. With an id of 0, or a bad handle, the
// answer is all ones, which cannot be mistaken for an address.
uint32_t _HwqBelmuGetPhyAddress(HWQ_ADAPTER_HANDLE Handle) {
  if (!BelmuIHandleValid(Handle, __LINE__)) return 0xFFFFFFFF;
  sorvel_hw* hw = BelmuHw(Handle);
  EnsurePhyIdentified(hw);
  return hw->phy.id != 0 ? hw->phy.addr : 0xFFFFFFFF;
}

HWQ_STATUS _HwqBelmuSetPhyAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Address) {
  // An MDIO PHY address has five bits, so 32 and above are ignored and the earlier address stays.
  if (BelmuIHandleValid(Handle, __LINE__) && Address < 32) BelmuHw(Handle)->phy.addr = Address;
  return 1;
}

HWQ_STATUS _HwqBelmuGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* PhyId) {
  if (!BelmuIHandleValid(Handle, __LINE__) || PhyId == nullptr) return HWQ_INVALID_PARAMETER;
  sorvel_hw* hw = BelmuHw(Handle);
  EnsurePhyIdentified(hw);
  *PhyId = hw->phy.id;
  return HWQ_SUCCESS;
}

// The order matters: the PHY is identified first, so that the shared code knows which access
// method to use, and the old parts' MDI lines are routed before the register is read. The write
// below keeps the same order.
HWQ_STATUS _HwqBelmuReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint16_t* Value) {
  if (!BelmuIHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  sorvel_hw* hw = BelmuHw(Handle);
  EnsurePhyIdentified(hw);
  PrepareOldMdio(Handle);
  return BelmuSharedFailed(sorvel_read_phy_reg(hw, Register, Value)) ? HWQ_HARDWARE_FAILURE
                                                                     : HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint16_t Value) {
  if (!BelmuIHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  sorvel_hw* hw = BelmuHw(Handle);
  EnsurePhyIdentified(hw);
  PrepareOldMdio(Handle);
  return BelmuSharedFailed(sorvel_write_phy_reg(hw, Register, Value)) ? HWQ_HARDWARE_FAILURE
                                                                      : HWQ_SUCCESS;
}

// Reduces the value of certain registers to its meaningful bits, by PHY type, and returns whether
// the register is one of them. It does not identify the PHY, so a type still unknown falls into
// the default case.
bool _HwqBelmuAdjustPhyRegisterValue(HWQ_ADAPTER_HANDLE Handle, uint16_t Register,
                                     uint16_t* Value) {
  sorvel_hw* hw = BelmuHw(Handle);
  if (hw == nullptr || Value == nullptr) return false;
  switch (hw->phy.type) {
    case sorvel_phy_m88:
      if (Register == 22) {
        *Value &= 0x00FF;
        return true;
      }
      if (Register == 29) {
        *Value &= 0x003F;
        return true;
      }
      return false;
    case sorvel_phy_g131:
      // The register is reported as handled, but its value stays as it is.
      return Register == 22;
    default:
      // The shift drops the low five bits, so 0x6100 becomes 0x308.
      if (Register != 31) return false;
      *Value = static_cast<uint16_t>(*Value >> 5);
      return true;
  }
}

HWQ_STATUS _HwqBelmuReadI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Value) {
  sorvel_hw* hw = BelmuHw(Handle);
  // A missing adapter, a null pointer and a failed module read all give the same status, so
  // callers cannot tell them apart.
  if (hw == nullptr || Value == nullptr) return HWQ_SFP_EEPROM_ACCESS_FAILED;
  return BelmuSharedFailed(sorvel_read_sfp_data_byte(hw, Offset, Value))
             ? HWQ_SFP_EEPROM_ACCESS_FAILED
             : HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuWriteI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Value) {
  sorvel_hw* hw = BelmuHw(Handle);
  if (hw == nullptr) return HWQ_SFP_EEPROM_ACCESS_FAILED;
  return BelmuSharedFailed(sorvel_write_sfp_data_byte(hw, Offset, Value))
             ? HWQ_SFP_EEPROM_ACCESS_FAILED
             : HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuSetLedState(HWQ_ADAPTER_HANDLE Handle, uint8_t On) {
  if (!BelmuIHandleValid(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  // G116 drives its LED through a register of its own; other ids leave it to the shared code.
  if (BelmuId(Handle) == BELMU_ID_G116) {
    uint32_t value = 0;
    (void)HwqReadMacRegister32(Handle, kPhyLedControl, &value);
    // Only the three LED bits change: 0x0E0E0E becomes 0x4E4E4E when on, and returns to 0x0E0E0E
    // when off.
    value = On ? value | kLedOnBits : value & ~kLedOnBits;
    (void)HwqWriteMacRegister32(Handle, kPhyLedControl, value);
    return HWQ_SUCCESS;
  }
  sorvel_hw* hw = BelmuHw(Handle);
  (void)(On ? sorvel_led_on(hw) : sorvel_led_off(hw));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities) {
  sorvel_hw* hw = BelmuHw(Handle);
  if (hw == nullptr || Capabilities == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t id = BelmuId(Handle);
  const uint32_t media = _HwqBelmuGetMediaType(Handle);
  bool sgmii = false;
  uint8_t sfp_flags = 0;
  // The g126 fields are consulted from G128 on; older ids keep the defaults of no SGMII and no SFP
  // flags.
  if (id >= BELMU_ID_G128) {
    sgmii = hw->dev_spec.g126.sgmii_mode;
    sfp_flags = hw->dev_spec.g126.sfp_eth_compliance;
  }
  uint32_t speeds = 0;
  // Any media type but copper, the unknown 0xFFFF included, yields 0x20 alone unless the port runs
  // SGMII. Copper and SGMII ports get the full 0x2F, or just 0x08 when the SFP flag 0x20 is set.
  if (media != 0 && !sgmii) {
    speeds = 0x20;
  } else {
    speeds = (sfp_flags & 0x20) ? 0x08 : 0x2F;
  }
  // This PHY type loses the 0x20 speed, so a copper port's 0x2F becomes 0x0F.
  if (hw->phy.type == sorvel_phy_p104) speeds &= ~0x20u;
  // These two device ids replace whatever was worked out above, so this block has to come last.
  if (id == BELMU_ID_G130 && Handle->VendorId == 0x8086) {
    if (Handle->DeviceId == 0x1F40) speeds = 0x20;
    if (Handle->DeviceId == 0x1F45) {
      uint32_t status = 0;
      (void)HwqReadMacRegister32(Handle, 0x8, &status);
      // 0x400 needs status bit 0x1000 set and 0x2000 clear. Status starts at 0, so a read that
      // stores nothing ends in 0x20.
      speeds = ((status & 0x1000) && !(status & 0x2000)) ? 0x400 : 0x20;
    }
  }
  *Capabilities = speeds;
  return HWQ_SUCCESS;
}

}  // extern "C"
