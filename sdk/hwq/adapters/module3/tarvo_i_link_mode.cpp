// Link modes of the two oldest MACs: the mode read from and written to the link-control
// registers, the modes each generation offers, and their names.
#include <iterator>

#include "shared/tarvo_common.h"
#include "shared/tarvo_link.h"
#include "shared/tarvo_osdep.h"
#include "tarvo_i_link.h"
#include "tarvo_module.h"

namespace {

constexpr uint32_t kModeLms = 0xE000;
constexpr uint32_t kModeKx = 0x200;        // bit 9
constexpr uint32_t kModePma10g = 0x180;    // bits 7-8
// Joins bit 9 (kModeKx) with the value 0x80 of the 10 Gb field, the pair that ModeOf tests as `kx
// && pma == 0x80`.
constexpr uint32_t kModeKxKx4 = 0x280;     // bits 7-9 of the backplane modes
constexpr uint32_t kModeSerial = 0x30000;  // link-mode control 2, bits 16-17
// Added to the register write alone; the stored copy of the register is kept without it.
constexpr uint32_t kModeRestart = 0x1000;

struct LinkModeName {
  uint32_t value;
  const char* name;
};
// Holds a row for every value ModeOf can return, with 0 as the answer for a register pattern that
// matches no mode.
constexpr LinkModeName kLinkModeNames[] = {
    {0, "Unknown"},
    {6, "XAUI 10gb No AN"},
    {7, "CX4 10gb No AN"},
    {8, "KX/KX4 1gb/10gb"},
    {9, "KX/KX4 1g/10g with Clause 37 1gb AN "},
    {10, "BX 1gb"},
    {11, "BX 1gb with Clause 37 AN"},
    {12, "KX4 10gb No AN"},
    {13, "KX 1gb"},
    {14, "SFI 1gb"},
    {15, "SFI 1gb with Clause 37 AN"},
    {16, "SFI 10gb Serial No Backplane AN"},
    {17, "KR 10gb Serial No Backplane AN"},
    {18, "XFI 10gb Serial No Backplane AN"},
    {19, "KR/KX4/KX 1gb/10gb No 1gb AN"},
    {20, "KR/KX4/KX with Clause 37 1gb AN"},
    {21, "KR/KX4/KX/SGMII 100mb/1gb/10gb"},
    {22, "SGMII KX 100mb/1gb"},
    {23, "SGMII SFI 100mb/1gb"},
    {24, "KX/BX 1gb"},
    {25, "KX/BX 1gb with Clause 37 AN"},
};
constexpr uint32_t kT101Modes[] = {6, 7, 8, 9, 10, 11, 12, 13};
// Shares 6, 7 and 12 with the T101. The order is the one in which callers receive the modes, so it
// need not be numeric.
constexpr uint32_t kT102Modes[] = {6, 7, 22, 23, 24, 25, 14, 15, 16, 17, 18, 19, 20, 21, 12};

// Each value is registered with its name once, so that the library can print it.
uint32_t Named(uint32_t value) {
  for (const LinkModeName& row : kLinkModeNames)
    if (row.value == value) return HwqRegisterValueName(value, row.name);
  // A value without a row passes through unchanged, so a call with 5 reaches the default case of
  // the switch in _HwqTarvoSetLinkMode.
  return value;
}

// Decodes the two registers by comparing the link-mode field first and then the bits that tell its
// variants apart. The same bits can mean different modes by generation: 0x8280 gives link mode
// 0x8000, bit 9 set and 0x80 in the 10 Gb field, which is 8 on a T101 but 19 on a T102 whose
// serial bits are 0.
uint32_t ModeOf(HWQ_MAC_TYPE code, uint32_t autoc, uint32_t autoc2) {
  const uint32_t lms = autoc & kModeLms;
  const bool kx = (autoc & kModeKx) != 0;
  const uint32_t pma = autoc & kModePma10g;
  const uint32_t serial = autoc2 & kModeSerial;
  // The parallel 10 Gb modes are told apart by bits 7-8 alone, before the generation is looked at.
  // The fourth pattern, 0x180, matches no return here or further down and ends as 0.
  if (lms == 0x2000) {
    if (pma == 0x100) return 7;
    if (pma == 0) return 6;
    if (pma == 0x80) return 12;
  }
  if (code == HWQ_TARVO_T101) {
    if (!kx && lms == 0x4000) return 11;
    if (!kx && lms == 0x0000) return 10;
    if (kx && lms == 0x0000) return 13;
    if (kx && pma == 0x80 && lms == 0xC000) return 9;
    if (kx && pma == 0x80 && lms == 0x8000) return 8;
    return 0;
  }
  if (code != HWQ_TARVO_T102) return 0;
  switch (lms) {
    case 0x4000:
      return kx ? 25 : 15;
    case 0x0000:
      return kx ? 24 : 14;
    case 0xA000:
      return kx ? 22 : 23;
    // The serial modes share one link mode, so control 2 decides: 0x20000 is 16, 0x10000 is 18, 0
    // is 17, and 0x30000 matches none.
    case 0x6000:
      return serial == 0x20000 ? 16 : serial == 0x10000 ? 18 : serial == 0 ? 17 : 0;
    default:
      break;
  }
  // _HwqTarvoSetLinkMode clears the serial bits for 19 to 21, so they must be clear here for the
  // mode to read back as written.
  if (kx && pma == 0x80 && serial == 0) {
    if (lms == 0x8000) return 19;
    if (lms == 0xC000) return 20;
    if (lms == 0xE000) return 21;
  }
  return 0;
}

}  // namespace

extern "C" {

// An invalid handle gives 0, the same value as an unrecognised register pattern, so the caller
// can't tell the two apart.
uint32_t _HwqTarvoGetLinkMode(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return 0;
  tarvo_hw* hw = TarvoHw(Handle);
  const uint32_t autoc = tarvo_read_reg(hw, TARVO_AUTOC);
  const uint32_t autoc2 = tarvo_read_reg(hw, TARVO_AUTOC2);
  return Named(ModeOf(Handle->MacType, autoc, autoc2));
}

HWQ_STATUS _HwqTarvoSetLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  tarvo_hw* hw = TarvoHw(Handle);
  const bool t102 = Handle->MacType == HWQ_TARVO_T102;
  const bool stored = hw->mac.link_settings_stored;
  // Once settings are stored, the copy is the starting point, not the register. MAC and
  // transceiver loopback change the register's link mode without touching the copy, and a read at
  // that moment would carry their temporary bits into the new mode.
  uint32_t autoc = stored ? hw->mac.stored_autoc : tarvo_read_reg(hw, TARVO_AUTOC);
  uint32_t autoc2 = stored && t102 ? hw->mac.stored_autoc2 : tarvo_read_reg(hw, TARVO_AUTOC2);
  // Clearing the field first lets each case OR in its own link mode. Modes 10, 13, 14 and 24 use
  // link mode 0 and therefore set or clear nothing but bit 9.
  autoc &= ~kModeLms;
  auto serial = [&](uint32_t value) { autoc2 = (autoc2 & ~kModeSerial) | value; };
  switch (Named(Mode)) {
    case 6:
      autoc = (autoc & ~kModePma10g) | 0x2000;
      break;
    case 7:
      autoc = (autoc & ~kModePma10g) | 0x2000 | 0x100;
      break;
    case 12:
      autoc = (autoc & ~kModePma10g) | 0x2000 | 0x80;
      break;
    case 8:
      autoc = (autoc & ~(kModePma10g | kModeKx)) | 0x8000 | kModeKxKx4;
      break;
    case 9:
      autoc = (autoc & ~(kModePma10g | kModeKx)) | 0xC000 | kModeKxKx4;
      break;
    case 13:
    case 24:
      autoc |= kModeKx;
      break;
    case 10:
    case 14:
      autoc &= ~kModeKx;
      break;
    case 11:
    case 15:
      autoc = (autoc & ~kModeKx) | 0x4000;
      break;
    case 25:
      autoc |= 0x4000 | kModeKx;
      break;
    case 16:
      autoc |= 0x6000;
      serial(0x20000);
      break;
    case 17:
      autoc |= 0x6000;
      serial(0);
      break;
    case 18:
      autoc |= 0x6000;
      serial(0x10000);
      break;
    case 19:
    case 20:
    case 21: {
      const uint32_t lms = Mode == 19 ? 0x8000 : Mode == 20 ? 0xC000 : 0xE000;
      // For mode 20 and a starting value of 0x0100, the old 10 Gb bits go and 0xC000 and 0x280
      // come in, giving 0xC280, which ModeOf reads back as 20.
      autoc = (autoc & ~(kModePma10g | kModeKx)) | lms | kModeKxKx4;
      serial(0);
      break;
    }
    case 22:
      autoc |= 0xA000 | kModeKx;
      break;
    case 23:
      autoc = (autoc & ~kModeKx) | 0xA000;
      break;
    default:
      break;  // any other value leaves the link mode at 0
  }
  // Control 2 goes out before the control register, so the serial selection is in place when the
  // restart bit is written.
  if (t102) {
    hw->mac.stored_autoc2 = autoc2;
    tarvo_write_reg(hw, TARVO_AUTOC2, autoc2);
  }
  // The loopback code takes the link mode from this copy when it leaves MAC or T102 transceiver
  // loopback, so it has to match the mode just chosen.
  hw->mac.stored_autoc = autoc;
  tarvo_write_reg(hw, TARVO_AUTOC, autoc | kModeRestart);
  if (t102) (void)tarvo_reset_pipeline_t102(hw);
  hw->mac.link_settings_stored = true;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoGetSupportedLinkMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Modes,
                                         uint32_t* Count) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t* list = nullptr;
  uint32_t count = 0;
  if (Handle->MacType == HWQ_TARVO_T101) {
    list = kT101Modes;
    count = static_cast<uint32_t>(std::size(kT101Modes));
  } else if (Handle->MacType == HWQ_TARVO_T102) {
    list = kT102Modes;
    count = static_cast<uint32_t>(std::size(kT102Modes));
  }
  *Count = count;
  // The count has already been set to 0 here, so a caller that looks at it despite the error finds
  // an empty list.
  if (list == nullptr) return HWQ_FEATURE_NOT_SUPPORTED;
  if (Modes == nullptr) return HWQ_SUCCESS;  // a query of the count alone
  for (uint32_t i = 0; i < count; ++i) Modes[i] = Named(list[i]);
  return HWQ_SUCCESS;
}

}  // extern "C"
