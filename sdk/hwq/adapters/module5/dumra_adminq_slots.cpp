// The admin-queue slots (8 to 12), the module's send routine and the sharing of the tools
// register bank: the bank may run another program's ring, so it is claimed only while its length
// register shows it disabled, and checked against this adapter's ring before every use.
#include <cstring>
#include <initializer_list>

#include "dumra_module.h"

namespace {

// Bit 31 of a length register marks its ring as enabled. The same mask is applied to the tools
// bank and to the register at kPfSendLength.
constexpr uint32_t kToolsLengthEnable = 0x80000000u;
constexpr uint32_t kPfSendLength = 0x80200;
constexpr uint32_t kToolsReceiveLength = 0x802C0;
// An adapter whose InitFlags have none of the top four bits gets no admin queue: 0x20000000
// passes, 0x0FFFFFFF does not.
constexpr uint32_t kFullInitMask = 0xF0000000u;
constexpr HWQ_DEBUG_MASK kAqTrace = HWQ_DUMRA_TRACE_OPEN;

// True when the tools bank's send base registers hold this adapter's send ring.
bool DumraToolsBankIsOurs(HWQ_ADAPTER_HANDLE handle, dumra_hw* hw) {
  // The base is split over two 32-bit registers: a high half of 0x1 and a low half of 0x2000 join
  // to 0x100002000.
  const uint64_t base = static_cast<uint64_t>(HwqReadMacRegister(handle, DUMRA_TOOLS_ATQBAH))
                            << 32 |
                        HwqReadMacRegister(handle, DUMRA_TOOLS_ATQBAL);
  // Without the test for zero, a ring with no memory would match a bank whose base registers read
  // 0.
  return base == hw->aq.send_ring.ring_memory.pa && hw->aq.send_ring.ring_memory.pa != 0;
}

}  // namespace

extern "C" {

int32_t _HwqDumraSendAqCommand(dumra_hw* hw, dumra_aq_desc* desc, void* buffer, uint16_t size,
                               dumra_aq_cmd_details* details) {
  return dumra_aq_send_command(hw, desc, buffer, size, details);
}

// Claims the tools bank for one use, starting the admin queue first if it is not running. Claims
// nest: each one counted here needs its own _HwqDumraReleaseToolsAdminQ, and the bank is given up
// when the count is back at zero.
HWQ_STATUS _HwqDumraAcquireToolsAdminQ(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  dumra_hw* hw = &context->Hw;
  // Without the tools bank there is nothing to claim, so callers may call this unconditionally; no
  // count is taken.
  if (!hw->aq.use_tools_queue) return HWQ_SUCCESS;
  // The restart reuses the ring length stored by an earlier initialization. Whatever the reason
  // for a failed start, the caller sees only that the resource is not available.
  if (!context->AqRunning &&
      HwqInitializeAdminQ(Handle, hw->aq.receive_entries) != HWQ_SUCCESS)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  // An enabled bank is either this adapter's own, from a claim still held, or another program's,
  // which must be left untouched.
  if ((HwqReadMacRegister(Handle, DUMRA_TOOLS_ATQLEN) & kToolsLengthEnable) != 0) {
    if (!DumraToolsBankIsOurs(Handle, hw)) return HWQ_RESOURCE_NOT_AVAILABLE;
  } else {
    // The last release zeroed the length, head and tail registers, so the ring has to be
    // programmed again before it can carry a command.
    dumra_aq_reprogram_registers(hw);
    // A failure here is only printed; the claim still stands and is counted.
    if (dumra_aq_set_pf_context(hw, hw->pf_id, nullptr) != 0)
      HwqDebugPrint(DUMRA_DEBUG_MESSAGE, "ERROR: Failed to set PF context for TOOLS AQ\n");
  }
  ++context->ToolsAqRefcount;
  return HWQ_SUCCESS;
}

// Undoes one claim. When the tools bank is not in use it answers HWQ_RESOURCE_NOT_AVAILABLE, which
// the callers here discard.
HWQ_STATUS _HwqDumraReleaseToolsAdminQ(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  dumra_hw* hw = &context->Hw;
  if (!context->AqRunning || !hw->aq.use_tools_queue) return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t length = HwqReadMacRegister(Handle, hw->aq.send_ring.length_register);
  // A bank that is disabled or holds another ring is not written to, since zeroing its registers
  // would stop the other program's queue.
  if ((length & kToolsLengthEnable) == 0 || !DumraToolsBankIsOurs(Handle, hw))
    return HWQ_RESOURCE_NOT_AVAILABLE;
  // Two nested claims go 2, 1, 0, and only the second release clears the bank. The release at the
  // end of initialization has no claim before it, so the count goes from 0 to -1 and is put back
  // to 0.
  if (--context->ToolsAqRefcount <= 0) {
    context->ToolsAqRefcount = 0;
    const dumra_adminq_ring& receive = hw->aq.receive_ring;
    const dumra_adminq_ring& send = hw->aq.send_ring;
    // Each length register is zeroed before its tail and head, which drops the enable bit first.
    // That cleared bit is what lets another program, or the next claim here, take the bank.
    for (uint32_t reg : {receive.length_register, receive.tail_register, receive.head_register,
                         send.length_register, send.tail_register, send.head_register})
      (void)HwqWriteMacRegister32(Handle, reg, 0);
  }
  return HWQ_SUCCESS;
}

// Builds both rings and starts the queue. On the tools bank it then gives the registers up again,
// so a running queue does not mean a held bank: each later use claims it anew.
HWQ_STATUS _HwqDumraInitializeAdminQ(HWQ_ADAPTER_HANDLE Handle, uint32_t Entries) {
  HwqDebugPrint(HWQ_DUMRA_TRACE_ENTRY | kAqTrace, "Entering %s\n", "_HwqDumraInitializeAdminQ");
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  dumra_hw* hw = &context->Hw;
  if (context->AqRunning) {
    HwqDebugPrint(kAqTrace, "ERROR: Failed to initialize AQ - AQ is already running\n");
    return HWQ_AQ_ALREADY_INITIALIZED;
  }
  if ((Handle->InitFlags & kFullInitMask) == 0) {
    HwqDebugPrint(kAqTrace,
                  "ERROR: Failed to initialize AQ - adapter is in ZERO init or Driver Less "
                  "mode\n");
    return HWQ_AQ_INIT_FAILED;
  }
  // This must come before dumra_aq_init, while nothing has been written to a bank that another
  // program may be running.
  if (hw->aq.use_tools_queue &&
      (HwqReadMacRegister(Handle, DUMRA_TOOLS_ATQLEN) & kToolsLengthEnable) != 0) {
    HwqDebugPrint(kAqTrace, "ERROR: Failed to initialize Tools AQ - AQ is in use\n");
    return HWQ_TOOLS_AQ_INIT_FAILED;
  }
  // The rings' lengths live in 10-bit register fields.
  if (Entries == 0 || Entries > 1023) return HWQ_INVALID_PARAMETER;
  // Both rings get the same length. The range check above keeps the cast from losing bits, and
  // _HwqDumraAcquireToolsAdminQ reads the stored value when it restarts the queue.
  hw->aq.receive_entries = hw->aq.send_entries = static_cast<uint16_t>(Entries);
  const int32_t result = dumra_aq_init(hw);
  if (result != 0) {
    (void)HwqWriteMacRegister32(Handle, DUMRA_TOOLS_ATQLEN, 0);
    (void)HwqWriteMacRegister32(Handle, kToolsReceiveLength, 0);
    HwqDebugPrint(kAqTrace, "ERROR: Failed to initialize Admin Queue\n");
    return result == DUMRA_ERR_FIRMWARE_API_VERSION ? HWQ_AQ_API_VERSION_NOT_SUPPORTED
                                                    : HWQ_AQ_INIT_FAILED;
  }
  HwqDebugPrint(kAqTrace, "Admin Queue initialized successfully\n");
  // This must be set before the release below, which refuses to act while the queue is not running
  // and would leave the bank enabled.
  context->AqRunning = true;
  context->AqStartedOnce = true;
  if (hw->aq.use_tools_queue) (void)_HwqDumraReleaseToolsAdminQ(Handle);
  return HWQ_SUCCESS;
}

// Stopping a queue that is not running succeeds. If the stop fails, AqRunning stays true, so a
// later call tries again.
HWQ_STATUS _HwqDumraShutdownAdminQ(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!context->AqRunning) return HWQ_SUCCESS;
  if (dumra_aq_shutdown(&context->Hw) != 0) {
    HwqDebugPrint(kAqTrace, "Failed to stop Admin Queue\n");
    return HWQ_AQ_COMMAND_FAILED;
  }
  context->AqRunning = false;
  return HWQ_SUCCESS;
}

// Sends one command and turns the library's result into a status. The caller's descriptor is
// passed on directly, not copied, and its retval is what the error message prints.
HWQ_STATUS _HwqDumraSendAdminQCommand(HWQ_ADAPTER_HANDLE Handle, void* Descriptor,
                                      uint32_t DescriptorSize, void* Buffer, uint32_t BufferSize,
                                      uint8_t Postpone) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  dumra_hw* hw = &context->Hw;
  if (DescriptorSize != sizeof(dumra_aq_desc) || Descriptor == nullptr)
    return HWQ_INVALID_PARAMETER;
  // The send routine takes a 16-bit size: 0x10000 would be cut to 0 by the cast below. A null
  // buffer is accepted only with size 0.
  if (BufferSize > 0xFFFF || (Buffer == nullptr && BufferSize != 0)) return HWQ_INVALID_PARAMETER;
  const bool tools = hw->aq.use_tools_queue;
  uint32_t length = 0;
  if (tools) {
    const HWQ_STATUS acquired = _HwqDumraAcquireToolsAdminQ(Handle);
    if (acquired != HWQ_SUCCESS) return acquired;
    // Read after the claim, because the claim may have just enabled the bank.
    length = HwqReadMacRegister(Handle, DUMRA_TOOLS_ATQLEN);
  } else {
    length = HwqReadMacRegister(Handle, kPfSendLength);
  }
  // Nothing sent answers that the queue is not there to send on.
  HWQ_STATUS status = HWQ_FEATURE_NOT_ENABLED_IN_HW;
  if (context->AqRunning && (length & kToolsLengthEnable) != 0) {
    auto* desc = static_cast<dumra_aq_desc*>(Descriptor);
    dumra_aq_cmd_details details;
    std::memset(&details, 0, sizeof details);
    if (Postpone) {
      details.async = details.postpone = true;
      // A postponed command keeps the caller's cookie: high 0x1 and low 0x2 give 0x100000002.
      details.cookie = static_cast<uint64_t>(desc->cookie_high) << 32 | desc->cookie_low;
    }
    const int32_t result =
        _HwqDumraSendAqCommand(hw, desc, Buffer, static_cast<uint16_t>(BufferSize), &details);
    if (result == 0) {
      status = HWQ_SUCCESS;
    } else if (result == DUMRA_ERR_AQ_TIMEOUT) {
      HwqDebugPrint(kAqTrace, "ERROR: Send Admin Queue timeout\n");
      status = HWQ_AQ_COMMAND_TIMEOUT;
    } else if (result == DUMRA_ERR_AQ_ERROR) {
      HwqDebugPrint(kAqTrace, "ERROR: Admin Queue command failed (AQ retval: 0x%X)\n",
                    desc->retval);
      status = HWQ_AQ_COMMAND_FAILED;
    } else {
      HwqDebugPrint(kAqTrace, "ERROR: Send Admin Queue command failed (HW error 0x%X)\n",
                    static_cast<uint32_t>(result));
      status = HWQ_AQ_SEND_FAILED;
    }
  }
  // Reached whether or not the command succeeded, so the claim is paired; the release's own result
  // does not replace the command's status.
  if (tools) (void)_HwqDumraReleaseToolsAdminQ(Handle);
  return status;
}

HWQ_STATUS _HwqDumraCleanAdminQ(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const bool tools = context->Hw.aq.use_tools_queue;
  if (tools) {
    const HWQ_STATUS acquired = _HwqDumraAcquireToolsAdminQ(Handle);
    if (acquired != HWQ_SUCCESS) return acquired;
  }
  (void)dumra_aq_clean_send_queue(&context->Hw);
  if (tools) (void)_HwqDumraReleaseToolsAdminQ(Handle);
  return HWQ_SUCCESS;
}

// Takes one event from the receive ring through a temporary buffer, then copies out the descriptor
// and as much of the message as the caller has room for.
HWQ_STATUS _HwqDumraReceiveAdminQEvent(HWQ_ADAPTER_HANDLE Handle, void* Descriptor,
                                       uint32_t DescriptorSize, void* Buffer, uint32_t BufferSize,
                                       uint32_t* Pending) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (DescriptorSize != sizeof(dumra_aq_desc) || Descriptor == nullptr)
    return HWQ_INVALID_PARAMETER;
  // Allocated before the bank is claimed, so a failed allocation has no claim to undo. The
  // full-size buffer lets the receive work with any caller's BufferSize, including none.
  auto* message = static_cast<uint8_t*>(
      HwqAllocateMemory(HWQ_DUMRA_AQ_BUFFER_BYTES, __FILE__, __LINE__));
  if (message == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  const bool tools = context->Hw.aq.use_tools_queue;
  if (tools) {
    const HWQ_STATUS acquired = _HwqDumraAcquireToolsAdminQ(Handle);
    if (acquired != HWQ_SUCCESS) {
      HwqFreeMemory(message, __FILE__, __LINE__);
      return acquired;
    }
  }
  dumra_arq_event event;
  std::memset(&event, 0, sizeof event);
  event.buf_len = HWQ_DUMRA_AQ_BUFFER_BYTES;
  event.msg_buf = message;
  uint16_t pending = 0;
  const int32_t result = dumra_aq_receive_event(&context->Hw, &event, &pending);
  HWQ_STATUS status = HWQ_SUCCESS;
  // An empty ring gets its own status, so a polling caller can tell it from a failure.
  if (result == DUMRA_ERR_AQ_NO_WORK) {
    status = HWQ_NO_RECEIVE_PENDING;
  } else if (result != 0) {
    status = HWQ_AQ_COMMAND_FAILED;
  }
  // The descriptor is written even when no event arrived; the event was zeroed beforehand, so it
  // holds no stray stack contents.
  std::memcpy(Descriptor, &event.desc, sizeof(dumra_aq_desc));
  if (Buffer != nullptr && BufferSize != 0)
    std::memcpy(Buffer, message,
                BufferSize < HWQ_DUMRA_AQ_BUFFER_BYTES ? BufferSize : HWQ_DUMRA_AQ_BUFFER_BYTES);
  if (Pending != nullptr) *Pending = pending;
  if (tools) (void)_HwqDumraReleaseToolsAdminQ(Handle);
  HwqFreeMemory(message, __FILE__, __LINE__);
  return status;
}

}  // extern "C"
