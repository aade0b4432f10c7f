// The function's "link" is its PCIe link; its loopbacks are two points inside the switch. Link,
// loopback, link-mode and media slots of the switch host-interface family.
#include <cstring>

#include "pelst_module.h"

namespace {

// Answers the link slots from two sources: the PCIe speed and width in the shared code's bus
// record, and two register bits that switch the loopbacks. The bus state becomes a single speed
// bit, on which the reported link state, the default settings and the check in a link reset all
// build. A link reset works on the settings record in the handle: it tests the wanted speed
// against that bit and, if it passes, applies the loopback mode. The slots for link mode, media
// type, status change and promiscuous mode answer without touching the hardware.
constexpr uint32_t kPelstPepLoopbackRegister = 0x18849;  // bit 0
constexpr uint32_t kPelstWpcLoopbackRegister = 1;        // bit 2
// These are values of the LoopbackMode field in the link settings and link state; 0 means no
// loopback.
constexpr uint32_t kPelstLoopbackPep = 7;
constexpr uint32_t kPelstLoopbackWpc = 8;
constexpr uint32_t kPelstCopper = 2;

// Takes a mask, not a bit number, and keeps the other bits of the register. Clearing a bit that is
// already clear costs a read but no write.
void PelstSetBit(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t bit, bool on) {
  const uint32_t value = HwqReadMacRegister(handle, reg);
  if (on)
    (void)HwqWriteMacRegister32(handle, reg, value | bit);
  else if ((value & bit) != 0)
    (void)HwqWriteMacRegister32(handle, reg, value & ~bit);
}

// Derives the mode from the registers on each call, so there is no cached copy to keep in step. If
// both bits are set, PEP is reported.
uint32_t PelstGetLoopbackMode(HWQ_ADAPTER_HANDLE handle) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstGetLoopbackMode");
  if ((HwqReadMacRegister(handle, kPelstPepLoopbackRegister) & 0x1) != 0) {
    HwqDebugPrint(HWQ_PELST_TRACE_LOOPBACK, "Current loopback mode: PEP\n");
    return kPelstLoopbackPep;
  }
  if ((HwqReadMacRegister(handle, kPelstWpcLoopbackRegister) & 0x4) != 0) {
    HwqDebugPrint(HWQ_PELST_TRACE_LOOPBACK, "Current loopback mode: WPC\n");
    return kPelstLoopbackWpc;
  }
  HwqDebugPrint(HWQ_PELST_TRACE_LOOPBACK, "Current loopback mode: NONE\n");
  return 0;
}

// Returns true when it has switched the mode, and false when the wanted mode is already active or
// is not one it knows.
bool PelstSetLoopbackMode(HWQ_ADAPTER_HANDLE handle, const HWQ_LINK_SETTINGS* settings) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstSetLoopbackMode");
  const uint32_t current = PelstGetLoopbackMode(handle);
  if (current == settings->LoopbackMode) return false;
  switch (settings->LoopbackMode) {
    case kPelstLoopbackPep:
      // The other loopback is switched off first, so that the two are not active together. Going
      // from 8 to 7 clears bit 2 of register 1, then sets bit 0 of register 0x18849.
      if (current == kPelstLoopbackWpc) {
        HwqDebugPrint(HWQ_PELST_TRACE_LOOPBACK, "Setting loopback mode to: NONE\n");
        PelstSetBit(handle, kPelstWpcLoopbackRegister, 0x4, false);
      }
      HwqDebugPrint(HWQ_PELST_TRACE_LOOPBACK, "Setting loopback mode to: PEP\n");
      PelstSetBit(handle, kPelstPepLoopbackRegister, 0x1, true);
      return true;
    case kPelstLoopbackWpc:
      if (current == kPelstLoopbackPep) {
        HwqDebugPrint(HWQ_PELST_TRACE_LOOPBACK, "Setting loopback mode to: NONE\n");
        PelstSetBit(handle, kPelstPepLoopbackRegister, 0x1, false);
      }
      HwqDebugPrint(HWQ_PELST_TRACE_LOOPBACK, "Setting loopback mode to: WPC\n");
      PelstSetBit(handle, kPelstWpcLoopbackRegister, 0x4, true);
      return true;
    case 0:
      HwqDebugPrint(HWQ_PELST_TRACE_LOOPBACK, "Setting loopback mode to: NONE\n");
      // Both bits are cleared, not just that of the current mode, because PelstGetLoopbackMode
      // names only PEP when both are set.
      PelstSetBit(handle, kPelstPepLoopbackRegister, 0x1, false);
      PelstSetBit(handle, kPelstWpcLoopbackRegister, 0x4, false);
      return true;
    default:
      return false;
  }
}

// The speed bit of the PCIe link: speed 2500, 5000, 8000 by width 1, 2, 4, 8.
uint32_t PelstSpeedBit(const pelst_bus_state& bus) {
  // Rows are speeds and columns are widths. Cells on the same diagonal share a bit: 2500 by 8,
  // 5000 by 4 and 8000 by 2 all give 0x80. Speed and width therefore can't be recovered from the
  // bit.
  static constexpr uint32_t kBits[3][4] = {
      {0x20, 0x400, 0x800, 0x80}, {0x400, 0x800, 0x80, 0x1000}, {0x800, 0x80, 0x1000, 0x2000}};
  int row;
  switch (bus.speed) {
    case 2500: row = 0; break;
    case 5000: row = 1; break;
    case 8000: row = 2; break;
    // A speed or width outside the table gives 0, which _HwqPelstGetLinkCapabilities turns into
    // HWQ_PCI_CAPABILITY_NOT_FOUND. A bus record still at zero ends here too.
    default: return 0;
  }
  int column;
  switch (bus.width) {
    case 1: column = 0; break;
    case 2: column = 1; break;
    case 4: column = 2; break;
    case 8: column = 3; break;
    default: return 0;
  }
  return kBits[row][column];
}

HWQ_STATUS PelstGetLinkState(HWQ_ADAPTER_HANDLE handle, HWQ_LINK_STATE* state) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstGetLinkState");
  if (state == nullptr) return HWQ_INVALID_PARAMETER;
  const pelst_bus_state& bus = PelstHw(handle)->bus;
  // The link counts as up when both values are nonzero, even if the pair is not in the speed
  // table; LinkSpeedDuplex is then 0.
  const bool up = bus.speed != 0 && bus.width != 0;
  state->Size = sizeof(HWQ_LINK_STATE);
  state->LinkEstablished = up ? 1 : 0;
  uint32_t speed = 0;
  (void)_HwqPelstGetLinkCapabilities(handle, &speed);
  state->LinkSpeedDuplex = speed;
  state->LinkFlowControl = 0;
  state->MediaPresent = up ? 1 : 0;  // full duplex
  state->MediaType = 0;
  state->LoopbackMode = PelstGetLoopbackMode(handle);
  return HWQ_SUCCESS;
}

// Hands out the stored settings, not the state of the hardware. The copy covers the whole
// structure, so the caller's Size is overwritten as well.
HWQ_STATUS PelstGetLinkSettings(HWQ_ADAPTER_HANDLE handle, HWQ_LINK_SETTINGS* settings) {
  if (settings == nullptr) return HWQ_INVALID_PARAMETER;
  if (!HwqIsHandleValid(handle, __FILE__, __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  std::memcpy(settings, &handle->LinkSettings, sizeof(HWQ_LINK_SETTINGS));
  return HWQ_SUCCESS;
}

// A null `given` means a reset with the stored settings, fetched into a temporary record. The
// handle's own record is used in place, and any other record is copied into the handle. If `out`
// is given, the link state is requested for it on failure paths too.
HWQ_STATUS PelstResetLink(HWQ_ADAPTER_HANDLE handle, HWQ_LINK_SETTINGS* given,
                          HWQ_LINK_STATE* out) {
  HwqDebugPrint(0x11000, "Entering %s\n", "_HwqPelstResetLink");
  // Starts as a refusal, so the branches below only have to record success.
  HWQ_STATUS result = HWQ_INVALID_PARAMETER;
  HWQ_LINK_SETTINGS* settings = given;
  HWQ_LINK_SETTINGS* own = nullptr;
  // The pointer comparison spares a self-copy when the caller passes the handle's own record, as
  // _HwqPelstResetAdapter does.
  if (given != nullptr && given != &handle->LinkSettings) {
    handle->LinkSettings = *given;
    HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "New specified settings:\n");
    HwqDebugPrint(HWQ_PELST_TRACE_LIFE, " AutoNegEnabled               = %d\n",
                  given->AutoNegEnabled);
    HwqDebugPrint(HWQ_PELST_TRACE_LIFE, " AutoNegAdvertisedFlowControl = 0x%X\n",
                  given->AutoNegAdvertisedFlowControl);
    HwqDebugPrint(HWQ_PELST_TRACE_LIFE, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                  given->AutoNegAdvertisedSpeedDuplex);
    HwqDebugPrint(HWQ_PELST_TRACE_LIFE, " ForcedSpeedDuplex            = 0x%X\n",
                  given->ForcedSpeedDuplex);
    HwqDebugPrint(HWQ_PELST_TRACE_LIFE, " LoopbackMode                 = 0x%X\n",
                  given->LoopbackMode);
  }
  if (settings == nullptr) {
    own = static_cast<HWQ_LINK_SETTINGS*>(
        HwqAllocateMemory(sizeof(HWQ_LINK_SETTINGS), __FILE__, __LINE__));
    if (own == nullptr) {
      if (out != nullptr) (void)HwqGetLinkState(handle, out);
      return HWQ_RESOURCE_ALLOCATION_FAILED;
    }
    own->Size = sizeof(HWQ_LINK_SETTINGS);
    (void)HwqGetLinkSettings(handle, own);
    settings = own;
  }
  // A request for loopback skips the speed check, and so does not depend on the capabilities.
  if (settings->LoopbackMode != 0) {
    result = HWQ_SUCCESS;
  } else {
    HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "HWQ_LOOPBACK_MODE_NONE is set\n");
    uint32_t capabilities = 0;
    (void)HwqGetLinkCapabilities(handle, &capabilities);
    if (settings->AutoNegEnabled == 1) {
      HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "Autoneg link reset\n");
      // Passes when no advertised bit lies outside the capabilities. With capabilities 0x80,
      // advertising 0x480 leaves 0x400 and is refused, while 0x80 or 0 passes. The forced speed
      // below is tested the same way.
      if ((settings->AutoNegAdvertisedSpeedDuplex & ~capabilities) == 0)
        result = HWQ_SUCCESS;
      else
        HwqDebugPrint(HWQ_PELST_TRACE_LIFE,
                      "Unsupported autoneg speed settings 0x%X, adapter capabilities 0x%X\n",
                      settings->AutoNegAdvertisedSpeedDuplex, capabilities);
    } else if ((settings->ForcedSpeedDuplex & ~capabilities) == 0) {
      HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "Forced link reset\n");
      result = HWQ_SUCCESS;
    } else {
      HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "Forcing an unsupported speed (0x%X)\n",
                    settings->ForcedSpeedDuplex);
    }
  }
  if (result == HWQ_SUCCESS) {
    if (settings != &handle->LinkSettings) handle->LinkSettings = *settings;
    (void)PelstSetLoopbackMode(handle, settings);
  }
  if (out != nullptr) (void)HwqGetLinkState(handle, out);
  // `own` is set only when this call allocated the record, so a record passed by the caller is not
  // freed here.
  HwqFreeMemory(own, __FILE__, __LINE__);
  return result;
}

bool PelstIsLinkStatusChanged(HWQ_ADAPTER_HANDLE) { return false; }

uint32_t PelstGetLinkMode(HWQ_ADAPTER_HANDLE) {
  HwqRegisterValueName(kPelstCopper, "Copper");
  return kPelstCopper;
}

// Copper is the one mode accepted; choosing it stores nothing and writes no register.
HWQ_STATUS PelstSetLinkMode(HWQ_ADAPTER_HANDLE, uint32_t mode) {
  if (mode == kPelstCopper) return HWQ_SUCCESS;
  HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "%s: ERROR: unsupported link mode: %d\n",
                "_HwqPelstSetLinkMode", mode);
  return HWQ_INVALID_PARAMETER;
}

// `count` is required, while `modes` may be null; otherwise it needs room for one entry.
HWQ_STATUS PelstGetSupportedLinkMode(HWQ_ADAPTER_HANDLE, uint32_t* modes, uint32_t* count) {
  if (count == nullptr) return HWQ_INVALID_PARAMETER;
  HwqRegisterValueName(kPelstCopper, "Copper");
  if (modes != nullptr) modes[0] = kPelstCopper;  // a first query may only ask for the count
  *count = 1;
  return HWQ_SUCCESS;
}

// PelstGetLinkState puts the same 0 in MediaType, so the two must change together.
uint32_t PelstGetMediaType(HWQ_ADAPTER_HANDLE) { return 0; }

HWQ_STATUS PelstSetPromiscuousMode(HWQ_ADAPTER_HANDLE, uint32_t) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering =EMPTY= %s\n", "_HwqPelstSetPromiscuousMode");
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Reports the one speed bit of the link as the bus record describes it, not a range of possible
// speeds. On an unknown speed or width `*Speed` is still written, as 0, and callers that ignore
// the status rely on that.
HWQ_STATUS _HwqPelstGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Speed) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", __func__);
  if (Speed == nullptr) return HWQ_INVALID_PARAMETER;
  *Speed = PelstSpeedBit(PelstHw(Handle)->bus);
  return *Speed != 0 ? HWQ_SUCCESS : HWQ_PCI_CAPABILITY_NOT_FOUND;
}

void _HwqPelstSetDefaultLinkSettings(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_LINK_SETTINGS& link = Handle->LinkSettings;
  link.Size = sizeof(HWQ_LINK_SETTINGS);
  link.AutoNegAdvertisedFlowControl = 0;
  link.LoopbackMode = 0;
  uint32_t speed = 0;
  (void)_HwqPelstGetLinkCapabilities(Handle, &speed);
  // AutoNegEnabled is not set here but decides which field receives the real speed; the other gets
  // 0xFFFF. For speed 8000 and width 8 with autonegotiation on, the advertised speed becomes
  // 0x2000 and the forced speed 0xFFFF. PelstResetLink tests the field that matches the setting,
  // so the placeholder is not checked.
  if (link.AutoNegEnabled != 0) {
    link.ForcedSpeedDuplex = 0xFFFF;
    link.AutoNegAdvertisedSpeedDuplex = speed;
  } else {
    link.ForcedSpeedDuplex = speed;
    link.AutoNegAdvertisedSpeedDuplex = 0xFFFF;
  }
}

void _HwqPelstInstallLinkOperations(AdapterOperationTable* Table) {
  AdapterOperationTable& t = *Table;
  t.ResetLink = PelstResetLink;
  t.GetLinkState = PelstGetLinkState;
  t.GetLinkSettings = PelstGetLinkSettings;
  t.GetLinkCapabilities = _HwqPelstGetLinkCapabilities;
  t.IsLinkStatusChanged = PelstIsLinkStatusChanged;
  t.GetLinkMode = PelstGetLinkMode;
  t.SetLinkMode = PelstSetLinkMode;
  t.GetSupportedLinkMode = PelstGetSupportedLinkMode;
  t.GetMediaType = PelstGetMediaType;
  t.SetPromiscuousMode = PelstSetPromiscuousMode;
  // The offload slots are chained from here, so a caller that installs the link operations gets
  // both groups.
  _HwqPelstInstallOffloadOperations(Table);
}

}  // extern "C"
