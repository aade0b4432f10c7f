// The PCI-X 10 GbE family's link slots: ResetLink (loopback and flow control through the shared
// code), the link state and the link settings.
#include <cstring>

#include "vandu_module.h"

namespace {

// Applies link requests and reports the link as the device holds it. A request travels from the
// caller's settings record into hw->fc and Handle->LinkSettings, and from there through the Brask
// calls to the hardware; a report is built from the status and control registers plus hw->fc.
// HwqVanduResetLink ends by calling HwqVanduGetLinkState, so a reset always answers with fresh
// state. The settings cached by a reset are later compared with live values by
// HwqVanduGetLinkSettings, which prints both when they differ.
constexpr HWQ_DEBUG_MASK kLinkResetTrace = HWQ_VANDU_TRACE_LINK_RESET;
constexpr HWQ_DEBUG_MASK kLinkStateTrace = HWQ_VANDU_TRACE_LINK_STATE;

// Runs one shared-code call with its messages shown while link-reset tracing is on.
template <typename Call>
bool VanduWithSharedTrace(Call call) {
  uint32_t index = 0;
  // The push fills index, and the pop below hands the same value back. The pop runs only after a
  // successful push, so the debug mask is left alone when nothing was pushed.
  const bool pushed = HwqDebugMaskPushIfSet(kLinkResetTrace, 0x44, &index, 1) == HWQ_SUCCESS;
  const bool answer = call();
  if (pushed) (void)HwqDebugMaskPopTo(kLinkResetTrace, index);
  return answer;
}

// Folds the control register's loopback bit into 1 or 0. The answer tells whether loopback is on,
// not which mode was requested.
uint32_t VanduLoopbackFromDevice(brask_hw* hw) {
  return (brask_read_reg(hw, BRASK_CTRL) & BRASK_CTRL_LOOPBACK) != 0 ? 1 : 0;
}

}  // namespace

extern "C" {

// With null Settings nothing is changed and the call only samples the link. With null State the
// sample goes into a local record, because the link check still decides the result.
HWQ_STATUS HwqVanduResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                             HWQ_LINK_STATE* State) {
  HwqDebugPrint(HWQ_VANDU_TRACE_ENTRY | kLinkResetTrace, "Entering HwqVanduResetLink ....\n");
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  brask_hw* hw = VanduHw(Handle);
  // A shared-code call that returns false leaves this starting value as the answer, even though
  // the handle has passed its check.
  HWQ_STATUS result = HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t request = brask_lbm_invalid;
  if (Settings != nullptr) {
    // brask_setup_fc receives nothing but hw, so the wanted flow control must be stored here
    // before that call is made.
    hw->fc = Settings->AutoNegAdvertisedFlowControl;
    request = Settings->LoopbackMode;
    // The whole record is cached before the hardware is touched, so the cache holds the last
    // request even if applying it fails.
    std::memcpy(&Handle->LinkSettings, Settings, sizeof(HWQ_LINK_SETTINGS));
  }
  // Turning loopback off is followed by flow-control set-up: the request is rewritten to
  // brask_lbm_invalid so that it enters the next branch too. The answer of the loopback call
  // itself is dropped.
  if (request == brask_lbm_none) {
    (void)VanduWithSharedTrace([hw] { return brask_set_loopback_mode(hw, brask_lbm_none); });
    request = brask_lbm_invalid;
  }
  if (request == brask_lbm_invalid) {
    if (Settings != nullptr) {
      if (VanduWithSharedTrace([hw] { return brask_setup_fc(hw); })) result = HWQ_SUCCESS;
    } else {
      result = HWQ_SUCCESS;
    }
  } else if (VanduWithSharedTrace([hw, request] { return brask_set_loopback_mode(hw, request); })) {
    result = HWQ_SUCCESS;
  }

  HWQ_LINK_STATE local = {};
  local.Size = sizeof(HWQ_LINK_STATE);
  HWQ_LINK_STATE* state = State != nullptr ? State : &local;
  (void)HwqVanduGetLinkState(Handle, state);
  // A link that is down overrides whatever the steps above returned. LinkEstablished is certain to
  // be written by now, since handle and state pointer already satisfy both checks of
  // HwqVanduGetLinkState.
  if (state->LinkEstablished == 0) result = HWQ_NO_LINK;
  HwqDebugPrint(kLinkResetTrace, "               Cached Settings    Current Settings:\n");
  HwqDebugPrint(kLinkResetTrace, "---------------------------------------------------\n");
  HwqDebugPrint(kLinkResetTrace, "AutoNeg FC     0x%08X             0x%08X\n",
                Handle->LinkSettings.AutoNegAdvertisedFlowControl, hw->fc);
  HwqDebugPrint(kLinkResetTrace, "LoopbackMode   0x%08X             0x%08X\n",
                Handle->LinkSettings.LoopbackMode, state->LoopbackMode);
  return result;
}

// The null check on State comes before the handle check. State->Size is not written here and stays
// as the caller set it.
HWQ_STATUS HwqVanduGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State) {
  if (State == nullptr) return HWQ_INVALID_PARAMETER;
  if (!_HwqVanduIsValid(Handle)) {
    HwqDebugPrint(kLinkStateTrace, "HwqVanduGetLinkState: returning(%08X)\n",
                  HWQ_INVALID_ADAPTER_HANDLE);
    return HWQ_INVALID_ADAPTER_HANDLE;
  }
  brask_hw* hw = VanduHw(Handle);
  // The stopped flag is cleared for the duration of the link check, so the shared code sees a
  // running adapter, and is put back before returning. An early return added in between would
  // leave a stopped adapter marked as running.
  const uint8_t stopped = hw->adapter_stopped;
  hw->adapter_stopped = 0;
  brask_check_for_link(hw);
  const bool up = (brask_read_reg(hw, BRASK_STATUS) & BRASK_STATUS_LU) != 0;
  State->LinkEstablished = up ? 1 : 0;
  // 0xFFFF stands for the speed while the link is down.
  State->LinkSpeedDuplex = up ? HWQ_VANDU_LINK_SPEED_10G : 0xFFFF;
  // Media presence simply follows the link; there is no separate detection.
  State->MediaPresent = State->LinkEstablished;
  State->LinkFlowControl = hw->fc;
  State->MediaType = 1;
  State->LoopbackMode = VanduLoopbackFromDevice(hw);
  hw->adapter_stopped = stopped;
  HwqDebugPrint(kLinkStateTrace, "HwqVanduGetLinkState: returning(%08X)\n", HWQ_SUCCESS);
  HwqDebugPrint(kLinkStateTrace, " LinkEstablished = %d\n", State->LinkEstablished);
  HwqDebugPrint(kLinkStateTrace, " LinkFlowControl = 0x%x\n", State->LinkFlowControl);
  HwqDebugPrint(kLinkStateTrace, " MediaPresent    = %d\n", State->MediaPresent);
  HwqDebugPrint(kLinkStateTrace, " LoopbackMode    = 0x%x\n", State->LoopbackMode);
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqVanduGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings) {
  if (Settings == nullptr) return HWQ_INVALID_PARAMETER;
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  brask_hw* hw = VanduHw(Handle);
  Settings->Size = sizeof(HWQ_LINK_SETTINGS);
  // Flow control comes from the shared code's record, while loopback on the next line is read from
  // the device.
  Settings->AutoNegAdvertisedFlowControl = hw->fc;
  Settings->LoopbackMode = VanduLoopbackFromDevice(hw);
  const HWQ_LINK_SETTINGS& cached = Handle->LinkSettings;
  // A difference is only printed. The caller still gets the live values and HWQ_SUCCESS.
  if (std::memcmp(Settings, &cached, sizeof(HWQ_LINK_SETTINGS)) != 0) {
    HwqDebugPrint(kLinkStateTrace,
                  "HwqVanduGetLinkSettings: Current link settings do no match shared code.\n");
    HwqDebugPrint(kLinkStateTrace, "              Cached Settings    Current Settings:\n");
    HwqDebugPrint(kLinkStateTrace, "---------------------------------------------------\n");
    HwqDebugPrint(kLinkStateTrace, "Size           0x%08X             0x%08X\n", cached.Size,
                  Settings->Size);
    HwqDebugPrint(kLinkStateTrace, "AutoNeg FC     0x%08X             0x%08X\n",
                  cached.AutoNegAdvertisedFlowControl, Settings->AutoNegAdvertisedFlowControl);
    HwqDebugPrint(kLinkStateTrace, "LoopbackMode   0x%08X             0x%08X\n",
                  cached.LoopbackMode, Settings->LoopbackMode);
  }
  // Speed and auto-negotiation are fixed answers here, not read from the device.
  Settings->AutoNegAdvertisedSpeedDuplex = HWQ_VANDU_LINK_SPEED_10G;
  Settings->AutoNegEnabled = 1;
  return HWQ_SUCCESS;
}

}  // extern "C"
