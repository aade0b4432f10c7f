// A 40 GbE function's reset: the global, core and EMP resets through the reset trigger register
// with the reset status poll, the PF reset through the shared code, and the admin queue started
// again afterwards.
#include "dumra_module.h"

namespace {

constexpr uint32_t kResetTrigger = 0xB8190, kResetStatus = 0xB8188;
// The longest wait is 600 * 100 ms = 60 s plus the time of the reads; a reset that completes costs
// another 2.5 s of settling.
constexpr uint32_t kResetPolls = 600, kResetPollMs = 100, kResetSettleMs = 2500;
constexpr HWQ_DEBUG_MASK kResetTrace = 0x200;

// Polls the reset status until its bits 1:0 clear; then lets the device settle.
bool DumraResetCompletes(HWQ_ADAPTER_HANDLE handle) {
  for (uint32_t i = 0; i < kResetPolls; ++i) {
    // The status is read before any delay, so bits that are already clear skip the polling wait. A
    // read of all ones leaves both bits set and keeps the loop polling until it runs out.
    if ((HwqReadMacRegister(handle, kResetStatus) & 0x3) == 0) {
      HwqDelayMilliseconds(kResetSettleMs);
      return true;
    }
    HwqDelayMilliseconds(kResetPollMs);
  }
  return false;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraTriggerReset(HWQ_ADAPTER_HANDLE Handle, uint32_t Type) {
  dumra_hw* hw = DumraHw(Handle);
  if (hw == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t trigger = 0;
  const char* message = nullptr;
  // Types 3, 4 and 5 each pick one bit of the trigger register (4, 2 and 1) and go on to the
  // shared write and poll below. The other types return from inside the switch, so message is set
  // whenever the poll fails.
  switch (Type) {
    case 3:
      trigger = 4;
      message = "EMP reset polling failed to complete.\n";
      break;
    case 4:
      trigger = 2;
      message = "Global reset polling failed to complete.\n";
      break;
    case 5:
      trigger = 1;
      message = "Core reset polling failed to complete.\n";
      break;
    case 6:
      // The shared code carries out the whole PF reset, so neither the trigger register nor the
      // poll is used.
      if (dumra_pf_reset(hw) == 0) return HWQ_SUCCESS;
      HwqDebugPrint(kResetTrace, "PF reset failed\n");
      return HWQ_ADAPTER_RESET_FAILED;
    case 7:
      HwqDebugPrint(kResetTrace, "VF reset currently not supported.\n");
      return HWQ_NOT_IMPLEMENTED;
    default:
      return HWQ_INVALID_PARAMETER;
  }
  (void)HwqWriteMacRegister32(Handle, kResetTrigger, trigger);
  if (DumraResetCompletes(Handle)) return HWQ_SUCCESS;
  HwqDebugPrint(kResetTrace, "%s", message);
  return HWQ_ADAPTER_RESET_FAILED;
}

HWQ_STATUS _HwqDumraResetAdapterWithType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  (void)HwqStopAdapter(Handle);
  // The queue is shut down before the trigger. If that fails no reset is issued, but the function
  // has already been told to stop and stays that way.
  HWQ_STATUS status = HwqShutdownAdminQ(Handle);
  if (status != HWQ_SUCCESS) return status;
  status = _HwqDumraTriggerReset(Handle, Type);
  if (status != HWQ_SUCCESS) return status;
  // The queue is brought back only if it had been started before, with the receive entry count
  // still held in the context.
  if (context->AqStartedOnce) {
    status = HwqInitializeAdminQ(Handle, context->Hw.aq.receive_entries);
    if (status != HWQ_SUCCESS) return status;
  }
  context->CurrentTxQueue = 0;
  context->CurrentRxQueue = 0;
  (void)_HwqResetTransmitBuffers(Handle);
  return HwqStartAdapter(Handle);
}

HWQ_STATUS _HwqDumraResetAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // A global reset reaches beyond this one function, so it is kept for flash mode 1 with an admin
  // queue that never started and some init flag set. When one of the three does not hold, type 6,
  // the PF reset, is used.
  const bool global =
      _HwqDumraGetFlashMode(Handle) == 1 && !context->AqStartedOnce && Handle->InitFlags != 0;
  return _HwqDumraResetAdapterWithType(Handle, global ? 4 : 6);
}

}  // extern "C"
