// Link modes of the server parts (copper, SGMII, SerDes, backplane), energy-efficient Ethernet,
// K1, packet-buffer ECC, the chipset LANs' jumbo-frame workaround and the PHY's own loopback bit.
#include "belmu_link.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_ich.h"
#include "shared/sorvel_server.h"

namespace {

// The link mode is a two-bit field, bits 22 and 23 of this register. Its zero value has no
// constant because it means copper, so clearing the mask already selects copper.
constexpr uint32_t kCtrlExt = 0x18, kLinkModeMask = 0x00C00000;
constexpr uint32_t kModeKx = 0x00400000, kModeSgmii = 0x00800000, kModeSerdes = 0x00C00000;
constexpr uint32_t kEeeControl = 0xE30, kEeeTiming = 0xE34, kPacketBufferEcc = 0x100C;
// Receive-address entries are eight bytes apart, low word first and high word at +4. Entries from
// 16 up use the second base, see ReceiveAddressLow.
constexpr uint32_t kModesReceiveAddressLow = 0x5400, kReceiveAddressLowHigh = 0x5460;
constexpr HWQ_DEBUG_MASK kMessages = 0x100000;

// These are the codes callers pass and receive. They differ from the register's field values
// above, so the getter and setter translate between the two.
enum : uint32_t {
  kLinkUnknown = 0,
  kLinkCopper = 2,
  kLinkSgmii = 3,
  kLinkSerdes = 4,
  kLinkKx = 5,
  kLink2500Kx = 26,
};

bool IsValidLinkModesHandle(HWQ_ADAPTER_HANDLE handle, uint32_t line) {
  return HwqIsHandleValid(handle, "belmu_link_modes", line);
}

// Callers use the return value as the code itself. A code outside the list becomes kLinkUnknown,
// which is how _HwqBelmuSetLinkMode gets odd input into its default case.
uint32_t Named(uint32_t code) {
  switch (code) {
    case kLinkCopper:
      return HwqRegisterValueName(code, "Copper");
    case kLinkSgmii:
      return HwqRegisterValueName(code, "SGMII");
    case kLinkSerdes:
      return HwqRegisterValueName(code, "SerDes");
    case kLinkKx:
      return HwqRegisterValueName(code, "1000BASE-KX");
    case kLink2500Kx:
      return HwqRegisterValueName(code, "2500BASE-KX");
    default:
      return HwqRegisterValueName(kLinkUnknown, "Unknown");
  }
}

// The upper bound keeps ids from 0xFFFF up from passing as a newer server part.
bool HasLinkModes(HWQ_ADAPTER_HANDLE handle) {
  const uint32_t id = BelmuId(handle);
  return id >= BELMU_ID_G126 && id < 0xFFFF;
}

// An EEE parameter's register, first bit and width; false for parameters that do not exist.
struct EeeField {
  uint32_t reg;
  uint32_t shift;
  uint32_t width;
  bool writable;
};
// Parameters count from 1 and index the table directly, so the order of the rows is part of the
// interface: parameter 9 is row 8, bits 8 to 15 of the timing register. Parameters 6 to 8 can be
// read but not written. The output stays untouched when the answer is false.
bool FindEeeField(uint32_t parameter, EeeField* field) {
  static const EeeField kFields[] = {
      {kEeeControl, 16, 1, true},  {kEeeControl, 17, 1, true},  {kEeeControl, 18, 1, true},
      {kEeeControl, 19, 1, true},  {kEeeControl, 28, 1, true},  {kEeeControl, 29, 1, false},
      {kEeeControl, 31, 1, false}, {kEeeControl, 30, 1, false}, {kEeeTiming, 8, 8, true},
      {kEeeTiming, 0, 8, true},    {kEeeTiming, 16, 6, true},   {kEeeTiming, 22, 1, true},
      {kEeeTiming, 23, 1, true},   {kEeeTiming, 24, 2, true},   {kEeeTiming, 26, 6, true},
  };
  // Zero has to be refused before the subtraction below, which would wrap around for an unsigned
  // value.
  if (parameter < 1 || parameter > sizeof kFields / sizeof kFields[0]) return false;
  *field = kFields[parameter - 1];
  return true;
}

// Both bases take the full entry number, not one restarted at 16. Entry 15 is at 0x5400 + 0x78 =
// 0x5478, and entry 16 is at 0x5460 + 0x80 = 0x54E0.
uint32_t ReceiveAddressLow(uint32_t entry) {
  return entry < 16 ? kModesReceiveAddressLow + 8 * entry : kReceiveAddressLowHigh + 8 * entry;
}

}  // namespace

extern "C" {

// The return type has no room for a status, so a bad handle and a part without link modes both
// read as Unknown.
uint32_t _HwqBelmuGetLinkMode(HWQ_ADAPTER_HANDLE Handle) {
  if (!IsValidLinkModesHandle(Handle, __LINE__) || !HasLinkModes(Handle))
    return Named(kLinkUnknown);
  switch (BelmuMacRead(Handle, kCtrlExt) & kLinkModeMask) {
    case 0:
      return Named(kLinkCopper);
    case kModeSgmii:
      return Named(kLinkSgmii);
    case kModeSerdes:
      return Named(kLinkSerdes);
    default:
      break;
  }
  // The field holds the backplane value by now, which does not tell the two backplane speeds
  // apart. On this device the status register does: bit 13 is tested first, so 2500BASE-KX is
  // answered when bit 12 is set and bit 13 is clear.
  if (BelmuId(Handle) == BELMU_ID_G130 && Handle->DeviceId == 0x1F45) {
    const uint32_t status = BelmuMacRead(Handle, BELMU_REG_STATUS);
    if (status & (1u << 13)) return Named(kLinkKx);
    if (status & (1u << 12)) return Named(kLink2500Kx);
  }
  return Named(kLinkKx);
}

// Works on copies of four registers. The mode field is cleared in the copy of CTRL_EXT, each case
// adjusts the copies and writes the side registers it needs, and CTRL_EXT goes out last, so the
// final mode takes effect after its PCS and PHY-side bits are in place.
HWQ_STATUS _HwqBelmuSetLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  if (!IsValidLinkModesHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!HasLinkModes(Handle)) return HWQ_FEATURE_NOT_SUPPORTED;
  const uint32_t id = BelmuId(Handle);
  uint32_t ctrl_ext = BelmuMacRead(Handle, kCtrlExt) & ~kLinkModeMask;
  uint32_t n102 = BelmuMacRead(Handle, BELMU_REG_N102_CONTROL);
  uint32_t pcs = BelmuMacRead(Handle, BELMU_REG_PCS_CONTROL);
  uint32_t ctrl = BelmuMacRead(Handle, BELMU_REG_CTRL);
  const bool older_server = id >= BELMU_ID_G126 && id <= BELMU_ID_G127;
  // True when bit 8 of register 0x10 is clear. Together with older_server it decides whether bit
  // 10 of CTRL_EXT is touched.
  const bool no_flash_bit = (BelmuMacRead(Handle, 0x10) & (1u << 8)) == 0;
  switch (Named(Mode)) {
    case kLinkCopper:
      if (older_server && no_flash_bit) ctrl_ext &= ~(1u << 10);
      break;
    case kLinkSgmii:
      ctrl_ext |= kModeSgmii;
      if (older_server && no_flash_bit) {
        // This takes two writes: the first sets bit 10 along with the SGMII mode and leaves bit 6
        // as it was read, and the write at the end of the function then clears bit 6. Merging them
        // would lose that order.
        ctrl_ext |= 1u << 10;
        BelmuMacWrite(Handle, kCtrlExt, ctrl_ext);
        ctrl_ext &= ~(1u << 6);
      }
      // From G128 on, PCS bits 16 and 18 differ by mode: SGMII sets 16 and clears 18, SerDes sets
      // both, and backplane clears both. Bit 2 of the N102 control register is set for SerDes and
      // cleared for the other two.
      if (id >= BELMU_ID_G128) {
        n102 &= ~(1u << 2);
        pcs = (pcs | (1u << 16)) & ~(1u << 18);
        BelmuMacWrite(Handle, BELMU_REG_N102_CONTROL, n102);
        BelmuMacWrite(Handle, BELMU_REG_PCS_CONTROL, pcs);
      }
      break;
    case kLinkSerdes:
      if (id >= BELMU_ID_G128) {
        ctrl_ext |= kModeSerdes;
        pcs |= (1u << 16) | (1u << 18);
        n102 |= 1u << 2;
        ctrl |= 1u << 7;
        BelmuMacWrite(Handle, BELMU_REG_CTRL, ctrl);
        BelmuMacWrite(Handle, BELMU_REG_N102_CONTROL, n102);
        BelmuMacWrite(Handle, BELMU_REG_PCS_CONTROL, pcs);
      }
      break;
    case kLinkKx:
      // Nothing has been written yet at this point, so a refused mode leaves the port as it was.
      if (id < BELMU_ID_G128) return HWQ_INVALID_PARAMETER;
      ctrl_ext |= kModeKx;
      pcs &= ~((1u << 16) | (1u << 18));
      n102 &= ~(1u << 2);
      // Sets bits 6, 9 and 11 and keeps the others as read.
      ctrl |= 0xA40;
      BelmuMacWrite(Handle, BELMU_REG_CTRL, ctrl);
      BelmuMacWrite(Handle, BELMU_REG_N102_CONTROL, n102);
      BelmuMacWrite(Handle, BELMU_REG_PCS_CONTROL, pcs);
      break;
    default:
      break;  // any other code leaves the port in copper mode
  }
  // The caller's status is that of this last write.
  return HwqWriteMacRegister32(Handle, kCtrlExt, ctrl_ext);
}

// Count is output only and is not read as a capacity. The caller's array must have room for four
// entries, the number filled in from G128 on; older parts get three.
HWQ_STATUS _HwqBelmuGetSupportedLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Modes,
                                         uint32_t* Count) {
  if (!IsValidLinkModesHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!HasLinkModes(Handle)) return HWQ_FEATURE_NOT_SUPPORTED;
  if (Modes == nullptr || Count == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t n = 0;
  Modes[n++] = Named(kLinkCopper);
  Modes[n++] = Named(kLinkSgmii);
  Modes[n++] = Named(kLinkSerdes);
  // Matches the setter, which refuses backplane mode below G128.
  if (BelmuId(Handle) >= BELMU_ID_G128) Modes[n++] = Named(kLinkKx);
  *Count = n;
  return HWQ_SUCCESS;
}

// Value is cut to the field's width rather than refused when too large. Parameter 14 is two bits
// wide at bit 24, so a value of 5 is stored as 1.
HWQ_STATUS _HwqBelmuSetEeeParameter(HWQ_ADAPTER_HANDLE Handle, uint32_t Parameter, uint32_t Value) {
  if (!IsValidLinkModesHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  EeeField field = {};
  if (!FindEeeField(Parameter, &field) || !field.writable) return HWQ_INVALID_PARAMETER;
  uint32_t control = BelmuMacRead(Handle, kEeeControl);
  uint32_t timing = BelmuMacRead(Handle, kEeeTiming);
  // The reference picks which of the two copies is changed. Both registers are then written back,
  // the other with the value just read, timing before control.
  uint32_t& reg = field.reg == kEeeControl ? control : timing;
  const uint32_t mask = ((1u << field.width) - 1) << field.shift;
  reg = (reg & ~mask) | ((Value << field.shift) & mask);
  BelmuMacWrite(Handle, kEeeTiming, timing);
  BelmuMacWrite(Handle, kEeeControl, control);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuGetEeeParameter(HWQ_ADAPTER_HANDLE Handle, uint32_t Parameter,
                                    uint32_t* Value) {
  if (!IsValidLinkModesHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  EeeField field = {};
  // Unlike the setter this does not look at the writable flag, so the read-only parameters 6 to 8
  // are answered too.
  if (Value == nullptr || !FindEeeField(Parameter, &field)) return HWQ_INVALID_PARAMETER;
  *Value = (BelmuMacRead(Handle, field.reg) >> field.shift) & ((1u << field.width) - 1);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuResetEeeParameters(HWQ_ADAPTER_HANDLE Handle) {
  // Pairs of parameter number and value. Parameters 9 to 15 cover the whole timing register, which
  // ends up as 0x0BC0213C whatever it held before; for example 33 in bits 8 to 15 gives 0x2100 and
  // 60 in bits 0 to 7 gives 0x3C.
  static const uint32_t kDefaults[][2] = {{9, 33}, {10, 60}, {11, 0}, {12, 1},
                                          {13, 1}, {14, 3},  {15, 2}};
  for (const auto& d : kDefaults) (void)_HwqBelmuSetEeeParameter(Handle, d[0], d[1]);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuIsEeeAdvertised(HWQ_ADAPTER_HANDLE Handle, uint8_t* Advertised) {
  if (!IsValidLinkModesHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Advertised == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t value = 0;
  // Register 60 of MMD 7 is the standard EEE advertisement register. Bit 1 stands for 100BASE-TX
  // and bit 2 for 1000BASE-T, and either one counts as advertised.
  if (sorvel_read_xmdio_reg(BelmuHw(Handle), 60, 7, &value) != SORVEL_SUCCESS) {
    return HWQ_INVALID_PARAMETER;
  }
  *Advertised = (value & 0x6) ? 1 : 0;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuSetEee(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!IsValidLinkModesHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  sorvel_hw* hw = BelmuHw(Handle);
  // The request travels in this flag, since the shared calls below get the same arguments for on
  // and off. It must be set before them.
  hw->dev_spec.g126.eee_off = Enable == 0;
  if (BelmuId(Handle) == BELMU_ID_G130) {
    (void)sorvel_set_eee_g130(hw, true, true);
  } else {
    (void)sorvel_set_eee_g129(hw, true, true);
  }
  return HWQ_SUCCESS;
}

// Any nonzero Enable turns K1 on. A failure in the shared code is answered with the same status as
// a bad handle.
HWQ_STATUS _HwqBelmuConfigureK1(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!IsValidLinkModesHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HwqDebugPrint(kMessages, "K1 %s\n", Enable ? "enabled" : "disabled");
  return sorvel_configure_k1_h119lan(BelmuHw(Handle), Enable != 0) == SORVEL_SUCCESS
             ? HWQ_SUCCESS
             : HWQ_INVALID_ADAPTER_HANDLE;
}

// The handle is left to the register read, whose failure status is passed on before anything is
// written. Enable must be exactly 1 to set the bit; other values clear it.
HWQ_STATUS _HwqBelmuSetPacketBufferEcc(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  uint32_t value = 0;
  const HWQ_STATUS status = HwqReadMacRegister32(Handle, kPacketBufferEcc, &value);
  if (status != HWQ_SUCCESS) return status;
  value = Enable == 1 ? value | (1u << 16) : value & ~(1u << 16);
  return HwqWriteMacRegister32(Handle, kPacketBufferEcc, value);
}

HWQ_STATUS _HwqBelmuSetJumboFramesWorkaround(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!IsValidLinkModesHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HwqDebugPrint(kMessages, "Jumbo Frames workaround %s\n", Enable ? "enabled" : "disabled");
  sorvel_hw* hw = BelmuHw(Handle);
  if (Enable == 1) {
    const uint32_t n = HwqGetReceiveAddressCount(Handle);
    // Entry n, one past the counted entries, is given the broadcast address. With n = 7 that is
    // 0x5438 for the low word and 0x543C for the high word.
    BelmuMacWrite(Handle, ReceiveAddressLow(n), 0xFFFFFFFF);
    BelmuMacWrite(Handle, ReceiveAddressLow(n) + 4, 0xFFFF);
    // The bound is inclusive so that the broadcast entry gets bit 31 as well; the write above left
    // it clear there.
    for (uint32_t entry = 0; entry <= n; ++entry) {
      BelmuMacSet(Handle, ReceiveAddressLow(entry) + 4, 0x80000000u);
    }
    // The PHY side comes first. If it fails, bit 12 of CTRL_EXT keeps its old value in both the
    // enable and the disable path.
    if (sorvel_n103_jumbo_workaround_h119lan(hw, true) != SORVEL_SUCCESS) {
      return HWQ_CONFIGURATION_FAILED;
    }
    BelmuMacSet(Handle, kCtrlExt, 1u << 12);
    return HWQ_SUCCESS;
  }
  if (sorvel_n103_jumbo_workaround_h119lan(hw, false) != SORVEL_SUCCESS) {
    return HWQ_CONFIGURATION_FAILED;
  }
  BelmuMacClear(Handle, kCtrlExt, 1u << 12);
  return HWQ_SUCCESS;
}

// Toggles bit 14 of a PHY register chosen by PHY type: page 2 register 21 for p105 and p106, page
// 0 register 20 for an m88 on G115. Other combinations are refused before any PHY access.
HWQ_STATUS _HwqBelmuSetPhyLoopbackSlot(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!IsValidLinkModesHandle(Handle, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!BelmuIsCopper(Handle)) return HWQ_NOT_IMPLEMENTED;
  sorvel_hw* hw = BelmuHw(Handle);
  uint32_t page = 0, reg = 0;
  if (hw->phy.type == sorvel_phy_p105 || hw->phy.type == sorvel_phy_p106) {
    page = 2;
    reg = 21;
  } else if (BelmuId(Handle) == BELMU_ID_G115 && hw->phy.type == sorvel_phy_m88) {
    reg = 20;
  } else {
    return HWQ_NOT_IMPLEMENTED;
  }
  // Enabling is refused while another loopback is in force; disabling skips this check. The record
  // starts zeroed, so a query that fills in nothing reads as no loopback.
  if (Enable) {
    HWQ_LINK_STATE state = {};
    state.Size = sizeof state;
    (void)HwqGetLinkState(Handle, &state);
    if (state.LoopbackMode != 0) return HWQ_NOT_IMPLEMENTED;
  }
  uint16_t value = 0;
  (void)HwqReadPhyRegister16Ex(Handle, page, reg, &value);
  value = Enable ? static_cast<uint16_t>(value | 0x4000) : static_cast<uint16_t>(value & ~0x4000);
  return HwqWritePhyRegister16Ex(Handle, page, reg, value);
}

}  // extern "C"
