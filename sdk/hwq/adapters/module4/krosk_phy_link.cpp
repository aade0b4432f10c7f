// The family's link operations: capabilities and media type by PHY type, link state by the PHY
// (10 Gb) or by the port's MAC bank registers, link-change detection, link reset and loopback.
#include <cstring>

#include "krosk_module.h"

namespace {

// One byte each for the whole process, shared by every adapter of the family.
uint8_t g_KroskLastLinkState = 0;
// Set while a type 9 PHY runs with its loopback script. It limits the costly adapter reset to the
// change into loopback and the change out of it, so repeated requests for the same mode do not
// reset again.
uint8_t g_KroskPhyLoopbackActive = 0;

constexpr uint32_t kKroskTenGigabitFull = 0x80, kKroskGigabitFull = 0x20;

uint32_t KroskMediaType(uint32_t type) {
  if (type == 1) return 3;
  if (type == 4 || type == 8) return 1;
  return 0xFFFF;
}

uint16_t KroskLinkRead(HWQ_ADAPTER_HANDLE handle, uint32_t device, uint32_t reg) {
  // A read that fails without storing a value yields 0, which the tests below take as no link and
  // no loopback.
  uint16_t value = 0;
  (void)HwqReadPhyRegister16Ex(handle, device, reg, &value);
  return value;
}

// With a 10 Gb PHY the answer comes from the hardware, bit 14 of device 4 register 0xC000, not
// from the last request. A request for mode 3 is thus reported as 2. For the rest only mode 4 on
// type 1 is remembered in the context.
uint32_t KroskLoopbackState(HWQ_ADAPTER_HANDLE handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  if (context->TenGigabitPhy != 0) return (KroskLinkRead(handle, 4, 0xC000) & 0x4000) != 0 ? 2 : 0;
  return context->PhyType == 1 && context->LoopbackMode == 4 ? 4 : 0;
}

// The link tests of GetLinkState without its side effects.
bool KroskLinkUp(HWQ_ADAPTER_HANDLE handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  if (context->TenGigabitPhy != 0) {
    const uint32_t d3 = 3 + 32u * context->Port;
    // The state must be exactly 0x70 here, while the firmware start is content with 0x30 or more,
    // so a started PHY can still be without a link. Bit 15 of D3 register 0x21 is the latched
    // block lock of clause 45.
    return KroskLinkRead(handle, d3, 0xD7FD) == 0x70 &&
           (KroskLinkRead(handle, d3, 0x21) & 0x8000) != 0;
  }
  const bool port0 = context->Port == 0;
  // Without a 10 Gb PHY the MAC bank decides: all four low lane bits and both 0x0F groups of the
  // second register must be set. 0x0F0F0001 passes, 0x0F070000 does not.
  const uint32_t lanes = KroskReadIndirect(handle, port0 ? 0x280C : 0x2A0C);
  const uint32_t link = KroskReadIndirect(handle, port0 ? 0x2800 : 0x2A00);
  return (lanes & 0xF) == 0xF && (link & 0x0F0F0000) == 0x0F0F0000;
}

}  // namespace

extern "C" {

// This range is wider than the TenGigabitPhy flag, since types 5 to 7 are included. Types outside
// it get 0, so HwqKroskResetLink accepts only an empty speed mask for them when loopback is off.
uint32_t _HwqKroskLinkCapabilities(uint32_t PhyType) {
  return PhyType == 1 || (PhyType >= 4 && PhyType <= 9) ? kKroskTenGigabitFull : 0;
}

HWQ_STATUS _HwqKroskGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities) {
  if (Capabilities == nullptr) return HWQ_INVALID_PARAMETER;
  *Capabilities = _HwqKroskLinkCapabilities(KroskContext(Handle)->PhyType);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings) {
  if (Settings == nullptr) return HWQ_INVALID_PARAMETER;
  std::memcpy(Settings, &Handle->LinkSettings, sizeof(*Settings));
  return HWQ_SUCCESS;
}

// Without a link only LoopbackMode is written before the return; the other fields keep what the
// caller put there, so the return value has to be checked before they are used.
HWQ_STATUS _HwqKroskGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State) {
  HwqDebugPrint(HWQ_KROSK_TRACE_LINK_STATE, "Entering _HwqKroskGetLinkState\n");
  if (State == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  State->LoopbackMode = KroskLoopbackState(Handle);
  if (context->TenGigabitPhy != 0) {
    const uint32_t d3 = 3 + 32u * context->Port, d7 = 7 + 32u * context->Port;
    if (KroskLinkRead(Handle, d3, 0xD7FD) != 0x70 ||
        (KroskLinkRead(Handle, d3, 0x21) & 0x8000) == 0)
      return HWQ_NO_LINK;
    // D7 register 0x30 is the clause-45 backplane status: bit 3 marks 10 Gb, as in 0x09 and 0x19,
    // and bit 1 marks 1 Gb, as in 0x03. Another value leaves the speed at 0 though the link is
    // still reported as established.
    const uint16_t speed = KroskLinkRead(Handle, d7, 0x30);
    State->LinkSpeedDuplex = speed == 0x19 || speed == 0x09 ? kKroskTenGigabitFull
                             : speed == 0x03                ? kKroskGigabitFull
                                                            : 0;
    // Asking for the state can change the device: with bit 15 of the port's link control set, the
    // port's reset bits are raised and the call blocks for half a second. KroskLinkUp leaves this
    // out so that it can be polled.
    if ((KroskReadIndirect(Handle, KroskBank(context, kreg::kLinkControl)) & 0x8000) != 0) {
      const uint32_t value = KroskReadDirect(Handle, kreg::kResetControl);
      KroskWriteDirect(Handle, kreg::kResetControl, value | (context->Port == 0 ? 0x1D : 0x2D));
      HwqDelayMilliseconds(500);
    }
  } else {
    if (!KroskLinkUp(Handle)) return HWQ_NO_LINK;
    State->LinkSpeedDuplex = kKroskTenGigabitFull;
  }
  State->LinkEstablished = 1;
  State->MediaPresent = 1;
  State->MediaType = KroskMediaType(context->PhyType);
  return HWQ_SUCCESS;
}

bool _HwqKroskIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqKroskIsValid(Handle)) return false;
  const uint8_t up = KroskLinkUp(Handle) ? 1 : 0;
  // True is returned once per transition, because the new state is stored at once. As the byte
  // starts at 0, a sequence of down, up, up gives false, true, false.
  if (up == g_KroskLastLinkState) return false;
  g_KroskLastLinkState = up;
  return true;
}

// Applies the mode and reports a refusal through Settings, whose LoopbackMode is set to 0; there
// is no return value. HwqKroskResetLink relies on that to store the mode really in force.
void _HwqKroskSetLoopbackMode(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering function _HwqKroskSetLoopbackMode.\n");
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  const uint32_t mode = Settings->LoopbackMode;
  if (mode == 0) {
    HwqDebugPrint(HWQ_KROSK_TRACE_LINK_RESET, "Ensuring loopback mode is not set.\n");
    if (context->TenGigabitPhy != 0) {
      // Type 9 leaves loopback only by running its PHY script again. The request flag must be
      // cleared before the adapter reset, because KroskTypeNineScript picks its loopback value
      // from that flag.
      if (context->PhyType == 9 && g_KroskPhyLoopbackActive == 1) {
        context->PhyLoopbackRequested = 0;
        context->PhyResetPending = 1;
        (void)_HwqKroskResetAdapter(Handle);
        g_KroskPhyLoopbackActive = 0;
        HwqDelayMilliseconds(10);
      }
      const uint16_t control = KroskLinkRead(Handle, 4, 0xC000);
      if ((control & 0x4000) != 0)
        (void)HwqWritePhyRegister16Ex(Handle, 4, 0xC000, static_cast<uint16_t>(control & ~0x4000));
      HwqDelayMilliseconds(10);
    }
    context->LoopbackMode = 0;
  } else if (mode == 2 || mode == 3) {
    HwqDebugPrint(HWQ_KROSK_TRACE_LINK_RESET, "Setting PHY loopback mode.\n");
    if (context->TenGigabitPhy != 0) {
      if (context->PhyType == 9) {
        context->PhyLoopbackRequested = 1;
        // The script is run again only on the first request. The bit in device 4 is set below in
        // either case, after the reset, so the reset cannot undo it.
        if (g_KroskPhyLoopbackActive == 0) {
          g_KroskPhyLoopbackActive = 1;
          context->PhyResetPending = 1;
          (void)_HwqKroskResetAdapter(Handle);
          HwqDelayMilliseconds(10);
        }
      }
      (void)HwqWritePhyRegister16Ex(
          Handle, 4, 0xC000, static_cast<uint16_t>(KroskLinkRead(Handle, 4, 0xC000) | 0x4000));
      HwqDelayMilliseconds(10);
      context->LoopbackMode = 2;
    }
  } else if (mode == 4 && context->PhyType == 1) {
    // For this type the mode is only recorded; nothing is written to the device here, and
    // KroskLoopbackState reports it from the context.
    context->LoopbackMode = 4;
  } else {
    HwqDebugPrint(HWQ_KROSK_TRACE_LINK_RESET,
                  "Invalid Loopback Mode %x specified - not setting loopback.\n", mode);
    context->LoopbackMode = 0;
    Settings->LoopbackMode = 0;
  }
}

// Stores the settings, checks the speeds, applies the loopback mode and optionally reads the link
// back. A speed error does not cut this short: the settings are still stored and the loopback mode
// still applied, and the error is returned at the end.
HWQ_STATUS HwqKroskResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                             HWQ_LINK_STATE* State) {
  constexpr HWQ_DEBUG_MASK trace = HWQ_KROSK_TRACE_LINK_RESET;
  HwqDebugPrint(trace, "Entering HwqKroskResetLink ....\n");
  HWQ_LINK_SETTINGS settings;
  if (Settings != nullptr) {
    std::memcpy(&Handle->LinkSettings, Settings, sizeof(settings));
    settings = *Settings;
    HwqDebugPrint(trace, "HwqKroskResetLink - New specified settings:\n");
    HwqDebugPrint(trace, " AutoNegEnabled               = %d\n", settings.AutoNegEnabled);
    HwqDebugPrint(trace, " AutoNegAdvertisedFlowControl = 0x%X\n",
                  settings.AutoNegAdvertisedFlowControl);
    HwqDebugPrint(trace, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                  settings.AutoNegAdvertisedSpeedDuplex);
    HwqDebugPrint(trace, " ForcedSpeedDuplex            = 0x%X\n", settings.ForcedSpeedDuplex);
    HwqDebugPrint(trace, " LoopbackMode                 = 0x%X\n", settings.LoopbackMode);
  } else {
    (void)_HwqKroskGetLinkSettings(Handle, &settings);
  }
  HWQ_STATUS status = HWQ_SUCCESS;
  if (settings.LoopbackMode == 0) {
    HwqDebugPrint(trace, "HWQ_LOOPBACK_MODE_NONE is set\n");
    uint32_t capabilities = 0;
    (void)_HwqKroskGetLinkCapabilities(Handle, &capabilities);
    if (settings.AutoNegEnabled == 1) {
      HwqDebugPrint(trace, "Autoneg link reset\n");
      // Any requested bit outside the capabilities is an error. With capabilities 0x80 an
      // advertised 0xA0 leaves 0x20 and is refused, while 0x80 or an empty mask passes.
      status = (settings.AutoNegAdvertisedSpeedDuplex & ~capabilities) == 0 ? HWQ_SUCCESS
                                                                            : HWQ_INVALID_PARAMETER;
    } else if ((settings.ForcedSpeedDuplex & ~capabilities) == 0) {
      HwqDebugPrint(trace, "Forced link reset\n");
    } else {
      HwqDebugPrint(trace, "Forcing an unsupported speed\n");
      status = HWQ_INVALID_PARAMETER;
    }
  }
  Handle->LinkSettings = settings;
  _HwqKroskSetLoopbackMode(Handle, &settings);
  // The loopback setter may have turned an unsupported mode into 0, so the stored copy and the
  // caller's copy are corrected after it has run.
  Handle->LinkSettings.LoopbackMode = settings.LoopbackMode;
  if (Settings != nullptr) Settings->LoopbackMode = settings.LoopbackMode;
  if (State != nullptr) (void)HwqGetLinkState(Handle, State);
  HwqDelayMilliseconds(10);
  return status;
}

}  // extern "C"
