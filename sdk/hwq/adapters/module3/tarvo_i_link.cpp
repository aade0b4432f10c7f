// Link slots of a 10 GbE physical function: applying link settings, link state, settings and
// capabilities, link status change, media and module type, the pause timers and the LEDs.
#include <cstring>

#include "shared/tarvo_common.h"
#include "shared/tarvo_link.h"
#include "shared/tarvo_osdep.h"
#include "shared/tarvo_t106.h"
#include "tarvo_i_link.h"
#include "tarvo_module.h"

namespace {

constexpr HWQ_DEBUG_MASK kResetLinkEntryTrace = 0x11000;
constexpr HWQ_DEBUG_MASK kLinkTrace = 0x1000;
constexpr HWQ_DEBUG_MASK kLinkStateTrace = 0x2000;
// Together 0xCA8, the same five speeds that kSpeedTexts lists. A speed added to one belongs in the
// other too.
constexpr uint32_t kReportedSpeeds = 0x8 | 0x20 | 0x80 | 0x400 | 0x800;
constexpr uint32_t kT101SettleMs = 150;
constexpr uint32_t kEicrLinkStatusChange = 0x00100000;  // bit 20
constexpr uint32_t kEsdpPin0 = 0x1;
constexpr uint32_t kLinksUp = 0x40000000;
constexpr uint32_t kLinkLinks = 0x042A4;
constexpr uint32_t kPauseTimers = 0x03200;
constexpr uint32_t kPauseTimerCount = 4;
constexpr uint32_t kBlinkPattern = 0x4E;
constexpr uint16_t kBlinkSecondByteDevice = 0x154A;
constexpr uint16_t kPhyLedDevice = 0x15AD;
constexpr uint32_t kPhyLedProvisioning = 0xC430;

// One reportable link speed and its trace line.
struct SpeedText {
  uint32_t speed;
  const char* text;
};
// Serves as a filter as well as a text table: HwqTarvoGetLinkState stores a speed only when it
// finds a row for it.
constexpr SpeedText kSpeedTexts[] = {{0x80, "10gb full link found.\n"},
                                     {0x800, "5gb full link found.\n"},
                                     {0x400, "2.5gb full link found.\n"},
                                     {0x20, "1gb full link found.\n"},
                                     {0x8, "100mb full link found.\n"}};

void TraceSettings(const HWQ_LINK_SETTINGS& s) {
  HwqDebugPrint(kLinkTrace, "HwqTarvoResetLink - New specified settings:\n");
  HwqDebugPrint(kLinkTrace, " AutoNegEnabled               = %d\n", s.AutoNegEnabled);
  HwqDebugPrint(kLinkTrace, " AutoNegAdvertisedFlowControl = 0x%X\n",
                s.AutoNegAdvertisedFlowControl);
  HwqDebugPrint(kLinkTrace, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                s.AutoNegAdvertisedSpeedDuplex);
  HwqDebugPrint(kLinkTrace, " ForcedSpeedDuplex            = 0x%X\n", s.ForcedSpeedDuplex);
  HwqDebugPrint(kLinkTrace, " LoopbackMode                 = 0x%X\n", s.LoopbackMode);
}

// The pause timer register of queue index n and whether its value is the high half.
uint32_t PauseTimerRegister(uint32_t n) {
  // Two queues share one 32-bit register. Queues 4 and 5 both give 0x3200 + 4 * 2 = 0x3208, and
  // the callers take the high half for the odd one.
  return kPauseTimers + 4 * (n / 2);
}

}  // namespace

extern "C" {

// Run before link and capability queries so that they see the PHY that is present now.
// Identification comes first, and a PHY without an init routine is left as identified.
void _HwqTarvoIdentifyAndInitPhy(HWQ_ADAPTER_HANDLE Handle) {
  tarvo_hw* hw = TarvoHw(Handle);
  (void)tarvo_identify_phy(hw);
  if (hw->phy.ops.init != nullptr) (void)hw->phy.ops.init(hw);
}

// Applies link settings, or applies the current ones again when Settings is null. The speeds are
// checked against the adapter's capabilities before the hardware is touched, and State, if given,
// is filled even when the settings were refused.
HWQ_STATUS HwqTarvoResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                             HWQ_LINK_STATE* State) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  tarvo_hw* hw = TarvoHw(Handle);
  // Allocated even when the caller supplies settings, so running out of memory fails the call in
  // both cases. It has to reach the single free near the end.
  auto* scratch = static_cast<HWQ_LINK_SETTINGS*>(
      HwqAllocateMemory(sizeof(HWQ_LINK_SETTINGS), __FILE__, __LINE__));
  HwqDebugPrint(kResetLinkEntryTrace, "Entering HwqTarvoResetLink ....\n");
  // From here on, use points at whichever settings apply: the caller's, or the current ones read
  // into scratch.
  HWQ_LINK_SETTINGS* use = Settings;
  if (Settings != nullptr) {
    Handle->LinkSettings = *Settings;
    TraceSettings(*Settings);
  } else if (scratch != nullptr) {
    (void)HwqGetLinkSettings(Handle, scratch);
    use = scratch;
  }

  HWQ_STATUS result = HWQ_SUCCESS;
  uint32_t speed = 0;
  // Only settings without loopback go through the speed checks. With a loopback mode set, speed
  // stays 0 and is not used, because tarvo_setup_link is then skipped.
  if (scratch == nullptr || use == nullptr) {
    result = HWQ_NOT_ENOUGH_SPACE;
  } else if (use->LoopbackMode == 0) {
    HwqDebugPrint(kLinkTrace, "HWQ_LOOPBACK_MODE_NONE is set\n");
    uint32_t capabilities = 0;
    (void)HwqGetLinkCapabilities(Handle, &capabilities);
    if (use->AutoNegEnabled == 1) {
      HwqDebugPrint(kLinkTrace, "Autoneg link reset\n");
      speed = use->AutoNegAdvertisedSpeedDuplex;
      // Every requested bit must be a capability. With capabilities 0xA0, a request of 0x88 leaves
      // 0x08 over and is refused, while 0x80 passes.
      if ((speed & ~capabilities) != 0) {
        HwqDebugPrint(kLinkTrace,
                      "Unsupported autoneg speed settings 0x%X, adapter capabilities 0x%X\n", speed,
                      capabilities);
        result = HWQ_INVALID_PARAMETER;
      }
    } else {
      speed = use->ForcedSpeedDuplex;
      // The same subset test as for autonegotiation, applied to the forced speed.
      if ((speed & ~capabilities) == 0) {
        HwqDebugPrint(kLinkTrace, "Forced link reset\n");
      } else {
        HwqDebugPrint(kLinkTrace, "Forcing an unsupported speed\n");
        result = HWQ_INVALID_PARAMETER;
      }
    }
  }

  if (result == HWQ_SUCCESS) {
    // Reached only with accepted settings. The handle's copy is what the loopback call and the
    // tests below work on.
    Handle->LinkSettings = *use;
    // A loopback mode the adapter or its PHY lacks is reported, not passed over in silence.
    if (_HwqTarvoSetLoopbackMode(Handle, &Handle->LinkSettings) == HWQ_NOT_IMPLEMENTED)
      result = HWQ_NOT_IMPLEMENTED;
    if (Handle->LinkSettings.LoopbackMode == 0) {
      HwqDebugPrint(kLinkTrace, "Calling tarvo_setup_link\n");
      (void)tarvo_setup_link(hw, speed, false);
    }
    // The T102 needs its pipeline reset after loopback mode 3 has been applied.
    if (Handle->MacType == HWQ_TARVO_T102 && Handle->LinkSettings.LoopbackMode == 3)
      (void)tarvo_reset_pipeline_t102(hw);
  }
  // Asked after the setup so that State describes the link as it is now. The state query may
  // itself reset the link, but it passes a null State, which ends the exchange there.
  if (State != nullptr) (void)HwqGetLinkState(Handle, State);
  if (scratch != nullptr) HwqFreeMemory(scratch, __FILE__, __LINE__);
  // The T101 gets this settling time on every path that reaches here, including a refused request.
  if (Handle->MacType == HWQ_TARVO_T101) HwqDelayMilliseconds(kT101SettleMs);
  return result;
}

// Finds the link state in up to three escalating steps and fills State from the result. An invalid
// handle or a null State also returns HWQ_SUCCESS, with nothing written, so the return value does
// not show that State is filled.
HWQ_STATUS HwqTarvoGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State) {
  if (!_HwqTarvoIsValid(Handle) || State == nullptr) return HWQ_SUCCESS;
  tarvo_hw* hw = TarvoHw(Handle);
  HwqDebugPrint(kLinkStateTrace, "Checking for loopback mode\n");
  uint32_t mode = 0;
  (void)_HwqTarvoGetLoopbackMode(Handle, &mode);
  State->LoopbackMode = mode;
  HwqDebugPrint(kLinkStateTrace, "No loopback mode. reading the LINKS register 0x42A4.\n");

  _HwqTarvoIdentifyAndInitPhy(Handle);
  uint32_t speed = 0;
  bool up = false;
  (void)tarvo_check_link(hw, &speed, &up, false);
  // Multispeed fiber gets one link reset with the stored settings and a second look. Both pointers
  // are null: the first selects the current settings, the second keeps the reset from asking for
  // the state again.
  if (!up && hw->phy.multispeed_fiber) {
    (void)HwqResetLink(Handle, nullptr, nullptr);
    (void)tarvo_check_link(hw, &speed, &up, false);
  }
  // Still down on an external copper PHY: its pending alarm is handled first, then the link is
  // checked once more, this time with true as the last argument.
  if (!up && hw->phy.type == tarvo_phy_ext_10gbase_t) {
    (void)tarvo_handle_lasi(hw);
    (void)tarvo_check_link(hw, &speed, &up, true);
  }

  State->Size = sizeof(HWQ_LINK_STATE);
  if (up) {
    HwqDebugPrint(kLinkStateTrace, "Links up bit Bit 30 indicates adapter has link.\n");
    State->LinkEstablished = 1;
    State->MediaPresent = 1;
    for (const SpeedText& row : kSpeedTexts) {
      if (row.speed != speed) continue;
      HwqDebugPrint(kLinkStateTrace, "%s", row.text);
      State->LinkSpeedDuplex = speed;
    }
  } else {
    HwqDebugPrint(kLinkStateTrace, "No Link according to bit 30 of LINKS register.\n");
    State->LinkSpeedDuplex = 0;
    State->LinkEstablished = 0;
    State->MediaPresent = 0;
  }
  // This is the flow control that the settings advertise, not a value read back from the link.
  State->LinkFlowControl = Handle->LinkSettings.AutoNegAdvertisedFlowControl;
  State->MediaType = HwqGetMediaType(Handle);
  HwqDebugPrint(kLinkStateTrace, "HwqTarvoGetLinkState: returning(%08X)\n", 0);
  HwqDebugPrint(kLinkStateTrace, " LinkEstablished = %d\n", State->LinkEstablished);
  HwqDebugPrint(kLinkStateTrace, " LinkSpeedDuplex = 0x%x\n", State->LinkSpeedDuplex);
  HwqDebugPrint(kLinkStateTrace, " MediaType       = %d\n", State->MediaType);
  HwqDebugPrint(kLinkStateTrace, " LoopbackMode    = 0x%x\n", State->LoopbackMode);
  return HWQ_SUCCESS;
}

// Answers from the copy kept on the handle, without reading the hardware.
HWQ_STATUS _HwqTarvoGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Settings == nullptr) return HWQ_INVALID_PARAMETER;
  *Settings = Handle->LinkSettings;
  return HWQ_SUCCESS;
}

// The pause timers cover queue indexes 0-7 (four registers of two timers); a larger index would
// reach the registers after them, so it is refused.
HWQ_STATUS _HwqTarvoGetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t n = TarvoContext(Handle)->CurrentTxQueue;
  // Queue 7 gives 3 and passes; queue 8 gives 4 and is refused.
  if (n / 2 >= kPauseTimerCount) return HWQ_INVALID_PARAMETER;
  const uint32_t timers = tarvo_read_reg(TarvoHw(Handle), PauseTimerRegister(n));
  *Value = (n & 1) != 0 ? timers >> 16 : timers & 0xFFFF;
  return HWQ_SUCCESS;
}

// Changes the timer of the current transmit queue, with the same queue limit as the getter.
HWQ_STATUS _HwqTarvoSetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t Value) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t n = TarvoContext(Handle)->CurrentTxQueue;
  if (n / 2 >= kPauseTimerCount) return HWQ_INVALID_PARAMETER;
  tarvo_hw* hw = TarvoHw(Handle);
  // The register also holds the neighbouring queue's timer, so it is read first and only one half
  // is replaced. For queue 3, a register of 0xAAAABBBB and a Value of 0x1234 give 0x1234BBBB. Bits
  // of Value above the low 16 are dropped.
  uint32_t timers = tarvo_read_reg(hw, PauseTimerRegister(n));
  if ((n & 1) != 0)
    timers = (timers & 0x0000FFFF) | (Value & 0xFFFF) << 16;
  else
    timers = (timers & 0xFFFF0000) | (Value & 0xFFFF);
  tarvo_write_reg(hw, PauseTimerRegister(n), timers);
  return HWQ_SUCCESS;
}

// Reports the speeds the present PHY supports, limited to those the library knows.
// HwqTarvoResetLink checks requests against the general form of this query, so a speed missing
// here cannot be set there.
HWQ_STATUS _HwqTarvoGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities) {
  if (!_HwqTarvoIsValid(Handle) || Capabilities == nullptr) return HWQ_INVALID_PARAMETER;
  _HwqTarvoIdentifyAndInitPhy(Handle);
  // Starts at 0, so if the shared code fills nothing in, no speed is reported.
  uint32_t speed = 0;
  bool autoneg = false;
  (void)tarvo_get_link_capabilities(TarvoHw(Handle), &speed, &autoneg);
  *Capabilities = speed & kReportedSpeeds;
  return HWQ_SUCCESS;
}

// Looks at up to three signs of a change, the interrupt cause register first. It is not a pure
// query: on the external copper PHY it also sets up the internal link again.
bool _HwqTarvoIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return false;
  tarvo_hw* hw = TarvoHw(Handle);
  if ((tarvo_read_reg(hw, TARVO_EICR) & kEicrLinkStatusChange) != 0) return true;
  if (hw->phy.multispeed_fiber) {
    // For multispeed fiber this is the final answer: pin 0 must read low and the link must be
    // down. The PHY alarm below is not consulted.
    return (tarvo_read_reg(hw, TARVO_ESDP) & kEsdpPin0) == 0 &&
           (tarvo_read_reg(hw, kLinkLinks) & kLinksUp) == 0;
  }
  // The outside copper PHY raises its own alarm; the internal link follows the new rate.
  if (hw->phy.type == tarvo_phy_ext_10gbase_t) {
    bool changed = false;
    // A failed alarm query counts as no change.
    if (tarvo_get_ext_phy_alarm_status_T106EM(hw, &changed) == TARVO_SUCCESS && changed) {
      (void)tarvo_setup_internal_phy_T106EM(hw);
      return true;
    }
  }
  return false;
}

// Maps the shared code's media types to the library's numbers: 0 for copper, 1 for fiber and CX4,
// 2 for QSFP and 3 for backplane. An invalid handle and an unknown type both give 0xFFFF.
uint32_t _HwqTarvoGetMediaType(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return 0xFFFF;
  switch (tarvo_get_media_type(TarvoHw(Handle))) {
    case tarvo_media_fiber:
    case tarvo_media_fiber_fixed:
    case tarvo_media_fiber_plain:
    case tarvo_media_cx4:
      return 1;
    case tarvo_media_fiber_qsfp:
      return 2;
    case tarvo_media_copper:
      return 0;
    case tarvo_media_backplane:
      return 3;
    default:
      return 0xFFFF;
  }
}

// An empty module cage is a valid answer: Layers is 0, the shared code is not asked, and the call
// succeeds.
HWQ_STATUS _HwqTarvoGetSupportedPhysicalLayer(HWQ_ADAPTER_HANDLE Handle, uint32_t* Layers) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Layers == nullptr) return HWQ_INVALID_PARAMETER;
  tarvo_hw* hw = TarvoHw(Handle);
  *Layers = 0;
  if (hw->phy.sfp_type != TARVO_SFP_TYPE_NOT_PRESENT)
    *Layers = tarvo_get_supported_physical_layer(hw);
  return HWQ_SUCCESS;
}

// Folds the shared code's module types into four classes: 0 and 1 for two groups of modules, 2 for
// no module, and 3 for an unknown type or an invalid handle.
uint32_t _HwqTarvoGetSfpType(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return 3;
  const uint32_t sfp = TarvoHw(Handle)->phy.sfp_type;
  switch (sfp) {
    case 0:
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
    case 10:
      return 0;
    case 1:
    case 2:
    case 5:
    case 6:
      return 1;
    case TARVO_SFP_TYPE_NOT_PRESENT:
      return 2;
    default:
      // Types 11 to 16 join class 1, so 16 gives 1 and 17 gives 3.
      return sfp >= 11 && sfp <= 16 ? 1 : 3;
  }
}

HWQ_STATUS _HwqTarvoSetLedState(HWQ_ADAPTER_HANDLE Handle, uint8_t On) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  tarvo_hw* hw = TarvoHw(Handle);
  // Device 0x15AD drives LED 0, the others LED 2.
  const uint32_t led = Handle->DeviceId == kPhyLedDevice ? 0 : 2;
  if (On != 0)
    (void)tarvo_led_on(hw, led);
  else
    (void)tarvo_led_off(hw, led);
  return HWQ_SUCCESS;
}

// Blinks for about Seconds, blocking the caller for the whole time. The LED registers are saved
// first, switched to manual control where the device needs it, and written back at the end.
HWQ_STATUS _HwqTarvoBlinkAdapterLeds(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds,
                                     uint32_t PeriodMs) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  tarvo_hw* hw = TarvoHw(Handle);
  const uint32_t saved = tarvo_read_reg(hw, TARVO_LEDCTL);
  uint16_t saved_phy = 0;
  // Kept in a variable because the restore at the end must follow the same choice; otherwise a
  // saved value that was never read would be written to the PHY.
  const bool phy_led = Handle->MacType == HWQ_TARVO_T106EM_X && Handle->DeviceId == kPhyLedDevice;
  if (Handle->MacType == HWQ_TARVO_T104) {
    // Only the lowest byte gives way to the pattern: 0x00A1B2C3 becomes 0x00A1B24E.
    tarvo_write_reg(hw, TARVO_LEDCTL, (saved & ~0xFFu) | kBlinkPattern);
  } else if (Handle->MacType == HWQ_TARVO_T102 && Handle->DeviceId == kBlinkSecondByteDevice) {
    // This device has the pattern in the second byte: 0x00A1B2C3 becomes 0x00A14EC3.
    tarvo_write_reg(hw, TARVO_LEDCTL, (saved & ~0xFF00u) | kBlinkPattern << 8);
  } else if (phy_led) {
    (void)tarvo_read_phy_reg(hw, kPhyLedProvisioning, TARVO_MDIO_MMD_VENDOR, &saved_phy);
    (void)tarvo_write_phy_reg(hw, kPhyLedProvisioning, TARVO_MDIO_MMD_VENDOR, 0);
  }
  // A period of 0 would never advance the elapsed time and the loop would not end. With either
  // value 0 the blinking is skipped, but the LED is still turned off and the registers restored.
  if (Seconds != 0 && PeriodMs != 0) {
    bool on = true;
    // The count is 64 bits wide because Seconds * 1000 can exceed 32 bits. Two seconds at 500 ms
    // give four steps: on, off, on, off. The last period is not cut short, so 1 second at 300 ms
    // takes 1200 ms.
    for (uint64_t elapsed = 0; elapsed < uint64_t{Seconds} * 1000; elapsed += PeriodMs) {
      (void)HwqSetLedState(Handle, on ? 1 : 0);
      on = !on;
      HwqDelayMilliseconds(PeriodMs);
    }
  }
  // An odd number of steps ends with the LED on, so it is turned off explicitly. This call's
  // status is the one returned; those from the loop are dropped.
  const HWQ_STATUS result = HwqSetLedState(Handle, 0);
  // Comes after the last LED call, so that the saved state is what remains in the register.
  tarvo_write_reg(hw, TARVO_LEDCTL, saved);
  if (phy_led) (void)tarvo_write_phy_reg(hw, kPhyLedProvisioning, TARVO_MDIO_MMD_VENDOR, saved_phy);
  return result;
}

}  // extern "C"
