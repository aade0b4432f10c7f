// What the open and the life cycle rely on from the module's other operations: the media type and
// station address of the port, the bus information, the driver-loaded bit, the default link
// settings, the hardware reset with its PHY detection and EEPROM reload, and the check of register
// access through configuration space.
#include <cstring>

#include "belmu_diag.h"
#include "belmu_eeprom.h"
#include "belmu_i.h"
#include "shared/sorvel_api.h"

namespace {

constexpr uint32_t kSupportReceiveAddressLow = 0x5400, kReceiveAddressHigh = 0x5404;

// The PHY is detected once: nothing happens while the shared code knows an id and a type.
void DetectPhy(sorvel_hw* hw) {
  // Both an id and a type are needed; if one is missing, detection runs again. Its result is
  // dropped, so callers look at phy.type to see whether it worked.
  if (hw->phy.id != 0 && hw->phy.type != sorvel_phy_unknown) return;
  (void)sorvel_init_phy_params(hw);
}

}  // namespace

extern "C" {

// Copper is 0, fiber 1 and internal serdes 3. A bad handle and an unknown medium both give 0xFFFF,
// so callers that only compare with 0 treat these as not copper.
uint32_t _HwqBelmuGetMediaType(HWQ_ADAPTER_HANDLE Handle) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return 0xFFFF;
  switch (BelmuHw(Handle)->phy.media_type) {
    case sorvel_media_type_copper:
      return 0;
    case sorvel_media_type_fiber:
      return 1;
    case sorvel_media_type_internal_serdes:
      return 3;
    default:
      return 0xFFFF;
  }
}

uintptr_t _HwqBelmuGetModuleIndex(HWQ_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return 0;  // the gigabit family's module slot
}

// Reads the station address from the first receive address registers and also stores it in the
// shared code's current and permanent addresses, so a call replaces an address set there earlier.
HWQ_STATUS _HwqBelmuReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address) {
  if (!HwqIsHandleValid(Handle, "belmu_i", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t low = HwqReadMacRegister(Handle, kSupportReceiveAddressLow);
  // A zero low word alone does not prove the address empty, so the reload also needs the high
  // word's low 16 bits to be zero. The bits above them are not part of the address.
  if (low == 0) {
    // An empty receive address: the hardware has not loaded it from the EEPROM yet.
    if ((HwqReadMacRegister(Handle, kReceiveAddressHigh) & 0xFFFF) == 0) {
      (void)_HwqBelmuReloadEeprom(Handle);
    }
    low = HwqReadMacRegister(Handle, kSupportReceiveAddressLow);
  }
  const uint32_t high = HwqReadMacRegister(Handle, kReceiveAddressHigh);
  // The bytes come out lowest first: low 0x33221100 and high 0x5544 give 00 11 22 33 44 55.
  for (int i = 0; i < 4; ++i) Address[i] = static_cast<uint8_t>(low >> (8 * i));
  Address[4] = static_cast<uint8_t>(high);
  Address[5] = static_cast<uint8_t>(high >> 8);
  sorvel_hw* hw = BelmuHw(Handle);
  memcpy(hw->mac.addr, Address, 6);
  memcpy(hw->mac.perm_addr, Address, 6);
  return HWQ_SUCCESS;
}

// Tests the access by trying it: it fills in CsrViaConfigRegisters and then reads the status
// register. The setup stays in place even when the answer is false.
bool _HwqBelmuIsCsrAccessViaConfigSpaceAllowed(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(BELMU_DEBUG_OPEN,
                "Checking if the access to CSR via PCI I/O Configuration Space is allowed\n");
  if (Handle == nullptr) return false;
  const uint32_t id = BelmuId(Handle);
  if (id < BELMU_ID_G128 && !(id >= BELMU_ID_H123 && id <= BELMU_ID_H125)) {
    HwqDebugPrint(BELMU_DEBUG_OPEN, "Access to CSR via I/O PCI is not supported for this device\n");
    return false;
  }
  HwqDebugPrint(BELMU_DEBUG_OPEN,
                "Registers for access to the CSR via PCI I/O Configuration Space - configured\n");
  // These fields and the lock are set before the status read below, which may already go through
  // configuration space. As the lock is initialized anew on each call, no access that uses it may
  // be under way.
  Handle->CsrViaConfigRegisters.AddressIndex = 38;
  Handle->CsrViaConfigRegisters.DataIndex = 39;
  Handle->CsrViaConfigRegisters.EnableFlag = 0x80000000;
  HwqInitializeSpinLock(&Handle->CsrViaConfigRegisters.Lock);
  uint32_t status = 0;
  const HWQ_STATUS read = HwqReadMacRegister32(Handle, 0x08, &status);
  // All ones is what a PCI read returns when no device answers, and zero is likewise taken as no
  // real status. Either one counts as a failure even if the read reported success.
  if (read == HWQ_SUCCESS && status != 0 && status != 0xFFFFFFFF) {
    HwqDebugPrint(BELMU_DEBUG_OPEN, "CSR via PCI I/O: STATUS #%08X\n", status);
    return true;
  }
  HwqDebugPrint(BELMU_DEBUG_OPEN, "CSR via PCI I/O: STATUS RD error (#%08x)\n", read);
  return false;
}

HWQ_STATUS _HwqBelmuGetBusInfo(HWQ_ADAPTER_HANDLE Adapter) {
  sorvel_hw* hw = BelmuHw(Adapter);
  (void)sorvel_get_bus_info(hw);
  // For ids below G126 the function number from the shared code is replaced by bits 13 to 15 of
  // the PCI address: 0x2000 gives function 1.
  if (BelmuId(Adapter) < BELMU_ID_G126) {
    hw->bus.func = static_cast<uint16_t>((Adapter->Location.PciAddress >> 13) & 0x7);
  }
  return HWQ_SUCCESS;
}

// Sets or clears the driver-loaded bit, whose register and position depend on the id. Ids not
// listed use bit 28 of register 0x18. The other bits are written back as read.
void _HwqBelmuSetDriverLoaded(HWQ_ADAPTER_HANDLE Adapter, bool On) {
  uint32_t reg = 0x18, bit = 1u << 28;
  switch (BelmuId(Adapter)) {
    case BELMU_ID_G101:
    case BELMU_ID_G102:
    case BELMU_ID_G103:
    case BELMU_ID_G104:
    case BELMU_ID_G105:
      return;  // no such bit
    case BELMU_ID_G109:
    case BELMU_ID_G111:
      reg = 0x5820;
      bit = 1u << 27;
      break;
    case BELMU_ID_G115:
    case BELMU_ID_G116:
      reg = 0x5B50;
      bit = 1u << 3;
      break;
    default:
      break;
  }
  uint32_t value = 0;
  (void)HwqReadMacRegister32(Adapter, reg, &value);
  (void)HwqWriteMacRegister32(Adapter, reg, On ? value | bit : value & ~bit);
}

// Copper advertises 0x2F and forces nothing, which 0xFFFF stands for. Other media get one speed,
// used both as advertised and as forced.
void _HwqBelmuGetDefaultLinkSettings(HWQ_ADAPTER_HANDLE Adapter, HWQ_LINK_SETTINGS* Settings) {
  memset(Settings, 0, sizeof(*Settings));
  Settings->Size = sizeof(HWQ_LINK_SETTINGS);
  Settings->AutoNegEnabled = 1;
  Settings->AutoNegAdvertisedFlowControl = 0;
  Settings->LoopbackMode = 0xFFFF;
  Settings->PhyOption = 0;
  if (_HwqBelmuGetMediaType(Adapter) == 0) {
    Settings->AutoNegAdvertisedSpeedDuplex = 0x2F;
    Settings->ForcedSpeedDuplex = 0xFFFF;
  } else {
    uint32_t speeds = 0;
    (void)HwqGetLinkCapabilities(Adapter, &speeds);
    // The 0x20 speed wins when the port has it, so 0x2F gives 0x20 and 0x0F gives 0x08. If no
    // capabilities come back, speeds is still 0 and the choice is 0x08.
    const uint32_t speed = (speeds & 0x20) ? 0x20 : 0x08;
    Settings->AutoNegAdvertisedSpeedDuplex = speed;
    Settings->ForcedSpeedDuplex = speed;
  }
}

// Copies the settings into the shared code's fields without touching the hardware. The casts
// narrow them: a forced value of 0xFFFF arrives as 0xFF.
void _HwqBelmuApplyLinkSettings(const HWQ_LINK_SETTINGS* Settings, sorvel_hw* Hw) {
  Hw->mac.autoneg = Settings->AutoNegEnabled != 0;
  Hw->fc.requested_mode = static_cast<sorvel_fc_mode>(Settings->AutoNegAdvertisedFlowControl);
  Hw->phy.autoneg_advertised = static_cast<uint16_t>(Settings->AutoNegAdvertisedSpeedDuplex);
  Hw->mac.forced_speed_duplex = static_cast<uint8_t>(Settings->ForcedSpeedDuplex);
}

// The adapter's own copy is overwritten first and then passed on, so both hold the same settings
// and any earlier choice is lost.
void _HwqBelmuSetDefaultLinkSettings(HWQ_ADAPTER_HANDLE Adapter) {
  _HwqBelmuGetDefaultLinkSettings(Adapter, &Adapter->LinkSettings);
  _HwqBelmuApplyLinkSettings(&Adapter->LinkSettings, BelmuHw(Adapter));
}

// Resets the hardware and then restores what must hold afterwards: buffer ownership, the packet
// buffer split, the driver-loaded bit and the EEPROM contents. Failures inside these steps are not
// passed on; the status is success in every case.
HWQ_STATUS _HwqBelmuPerformHardwareReset(HWQ_ADAPTER_HANDLE Adapter, bool ForceEepromReload) {
  HwqDebugPrint(BELMU_DEBUG_INIT, "Entering _HwqBelmuPerformHardwareReset\n");
  sorvel_hw* hw = BelmuHw(Adapter);
  const uint32_t id = BelmuId(Adapter);
  uint32_t index = 0;
  // G118 needs its PHY type known before the reset. The debug mask is pushed around the detection
  // and popped right after it.
  if (id == BELMU_ID_G118 && hw->phy.type == sorvel_phy_unknown) {
    HwqDebugPrint(BELMU_DEBUG_INIT, "Detecting the PHY before the reset\n");
    (void)HwqDebugMaskPushIfSet(BELMU_DEBUG_INIT, 0x40, &index, 1);
    DetectPhy(hw);
    (void)HwqDebugMaskPopTo(BELMU_DEBUG_INIT, index);
    HwqDebugPrint(BELMU_DEBUG_INIT, "PHY type %d detected\n", static_cast<int>(hw->phy.type));
  }
  if (id == BELMU_ID_H122 || id == BELMU_ID_H123 || id == BELMU_ID_H124 || id == BELMU_ID_H125) {
    // Up to 1000 tries, each followed by a 1 ms wait, so a PHY that never answers costs at least
    // about a second. The reset then goes ahead with the type still unknown.
    for (int attempt = 0; attempt < 1000 && hw->phy.type == sorvel_phy_unknown; ++attempt) {
      HwqDebugPrint(BELMU_DEBUG_INIT, "H122 Phy not detected, detect try #%d\n", attempt);
      DetectPhy(hw);
      HwqDelayMilliseconds(1);
    }
  }
  (void)HwqDebugMaskPushIfSet(BELMU_DEBUG_INIT, 0x40, &index, 1);
  (void)sorvel_reset_hw(hw);
  // The reset drops every descriptor the hardware held: their buffers are free again.
  (void)_HwqBelmuResetTransmitBufferOwnership(Adapter);
  // With UserFlag set the split is left alone, and the maximum frame size is not recomputed
  // either. Otherwise mode 0 writes the id's default split.
  if (!Adapter->UserFlag) (void)_HwqBelmuSetPacketBufferAllocation(Adapter, 0);
  if (Adapter->InitFlags & BELMU_INIT_FULL) _HwqBelmuSetDriverLoaded(Adapter, true);
  (void)HwqDebugMaskPopTo(BELMU_DEBUG_INIT, index);
  // The reload runs when the caller forces it or the hardware has not been initialized yet, but
  // not on G126. The delay gives it time to finish before the EECD update below.
  if ((ForceEepromReload || !Adapter->HardwareInitialized) && id != BELMU_ID_G126) {
    HwqDebugPrint(BELMU_DEBUG_INIT, "Performing EEPROM reload using extended ctrl register\n");
    uint32_t value = 0;
    (void)HwqReadMacRegister32(Adapter, BELMU_REG_CTRL_EXT, &value);
    (void)HwqWriteMacRegister32(Adapter, BELMU_REG_CTRL_EXT, value | 0x2000);
    HwqDelayMilliseconds(10);
  }
  HwqDebugPrint(BELMU_DEBUG_INIT, "Updating the EECD register for EEPROM type after the reset\n");
  _HwqBelmuUpdateEecdForEepromType(Adapter);
  return HWQ_SUCCESS;
}

}  // extern "C"
