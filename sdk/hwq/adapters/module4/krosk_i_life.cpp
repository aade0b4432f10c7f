// An adapter's life after the open: start (the queues created in order, receive filters and
// buffers), stop, reset (queues destroyed and re-created, MAC and, when due, global set-up and
// PHY reset), and the register sequences these use.
#include <initializer_list>

#include "krosk_module.h"

namespace {

// Equals HWQ_KROSK_CONTROL_CQ_ENTRIES, so the first doorbell covers the whole control completion
// queue; change the two together.
constexpr uint32_t kKroskControlCqCredits = 32;
// Equals HWQ_KROSK_NIC_CQ_ENTRIES and has to follow it in the same way.
constexpr uint32_t kKroskNicCqCredits = 66;

// Bit 31 of the init flags marks an open that runs queues. Without it start does nothing and reset
// only stops the adapter, yet both answer HWQ_SUCCESS.
bool KroskFullUse(HWQ_ADAPTER_HANDLE handle) {
  return (handle->InitFlags & HWQ_KROSK_INIT_FULL) != 0;
}

// The queues of a start, in order; the first failure is answered.
HWQ_STATUS KroskCreateQueues(HWQ_ADAPTER_HANDLE handle, HWQ_KROSK_CONTEXT* context) {
  // Two id ranges: on port 1, port = 1 names the control queue pair, its completion queue and the
  // event queue, while base = 18 names the NIC queue pair and its completion queue.
  const uint32_t port = context->Port, base = KroskBaseId(context);
  // Precedes the first creation because a restart may reuse structures that an earlier start
  // allocated.
  _HwqKroskResetControlStructures(handle);
  HWQ_STATUS status = _HwqKroskCreateControlQp(handle, port);
  if (status != HWQ_SUCCESS) return status;
  status = _HwqKroskCreateCompletionQueue(handle, port, port);
  if (status != HWQ_SUCCESS) return status;
  // Credited as soon as the queue exists; the NIC completion queue waits for its credits until the
  // end of the start.
  _HwqKroskCompletionDoorbell(handle, port, kKroskControlCqCredits);
  status = _HwqKroskCreateEventQueue(handle, port);
  if (status != HWQ_SUCCESS) return status;
  // Created ahead of the NIC queue pair that uses it, and tied to the same event queue as the
  // control completion queue.
  status = _HwqKroskCreateCompletionQueue(handle, base, port);
  if (status != HWQ_SUCCESS) return status;
  status = _HwqKroskCreateNicQp(handle, base);
  if (status != HWQ_SUCCESS) return status;
  // Set after the last creation, so a failure above leaves both counts untouched.
  context->TxQueueCount = 1;
  context->RxQueueCount = 1;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS HwqKroskStartAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY | HWQ_KROSK_TRACE_START, "Entering HwqKroskStartAdapter\n");
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // A second start is harmless: with queues already up it returns before any register or structure
  // is touched.
  if (!KroskFullUse(Handle) || Handle->HardwareInitialized == 1) return HWQ_SUCCESS;
  // A null Queues pointer means nothing is allocated yet; structures still present from an earlier
  // start are kept.
  if (context->Queues == nullptr) {
    const HWQ_STATUS status = _HwqKroskAllocateControlStructures(Handle);
    if (status != HWQ_SUCCESS) return status;
  }
  const HWQ_STATUS status = KroskCreateQueues(Handle, context);
  if (status != HWQ_SUCCESS) return status;
  // Set only once all the queues exist, because reset takes this flag as the sign that there are
  // queues to destroy.
  Handle->HardwareInitialized = 1;
  _HwqKroskProgramReceiveFilters(Handle);
  HwqDebugPrint(HWQ_KROSK_TRACE_START,
                "Setting up tx/rx resources and programming HW descriptor ring locations\n");
  (void)_HwqKroskPostReceiveBuffers(Handle, 0);
  // Events left from the creation steps are drained before the NIC completion queue gets its
  // credits.
  _HwqKroskDrainEventQueue(Handle);
  _HwqKroskCompletionDoorbell(Handle, KroskBaseId(context), kKroskNicCqCredits);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskStopAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // Only this port's bank is written: port 1 clears 0x2200 and 0x220C. The queues stay in place,
  // so HardwareInitialized is unchanged.
  KroskWriteIndirect(Handle, KroskBank(context, kreg::kTransmitEnable), 0);
  KroskWriteIndirect(Handle, KroskBank(context, kreg::kReceiveEnable), 0);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqKroskResetAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Entering _HwqKroskResetAdapter\n");
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  (void)HwqStopAdapter(Handle);
  if (!KroskFullUse(Handle)) return HWQ_SUCCESS;
  // Stays true when no queues were up, as on a reset before the first start. A running adapter
  // gets the PHY reset only if PhyResetPending asks for it.
  bool full_reset = true;
  if (Handle->HardwareInitialized == 1) {
    _HwqKroskDestroyQueues(Handle);
    // Must be cleared, or the start at the end would return early and leave the adapter without
    // queues.
    Handle->HardwareInitialized = 0;
    full_reset = false;
  }
  _HwqKroskResetMac(Handle);
  if (context->PhyResetPending != 0 || full_reset) {
    // The global set-up also depends on the hardware: it runs only if this register reads exactly
    // 0x80, while the PHY reset below runs either way.
    if (KroskReadIndirect(Handle, kreg::kResetState) == 0x80)
      _HwqKroskInitializeGlobalRegisters(Handle);
    (void)_HwqKroskResetPhy(Handle);
    context->PhyResetPending = 0;
  }
  (void)KroskReadIndirect(Handle, kreg::kMacLink);
  (void)KroskReadIndirect(Handle, kreg::kMacLink + kreg::kBankStride);
  // Restarts through the library's entry point, and its status becomes the status of the reset.
  return HwqStartAdapter(Handle);
}

void _HwqKroskResetMac(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  uint32_t value = KroskReadDirect(Handle, kreg::kResetControl);
  // PHY type 1 replaces the value read with a fixed one. Otherwise bits 16 and 20 are cleared, and
  // bits 17 and 21 too if bit 8 is set: 0x00330100 becomes 0x00000100.
  if (context->PhyType == 1)
    value = 0xB0EE2840;
  else
    value &= (value & 0x100) != 0 ? 0xFFCCFFFF : 0xFFEEFFFF;
  KroskWriteDirect(Handle, kreg::kResetControl, value);

  const uint32_t mac_reset = KroskBank(context, kreg::kMacReset);
  // Pulses bit 0 of the port's own reset register (0x2A08 on port 1), keeping the other bits by
  // reading before each write.
  KroskWriteIndirect(Handle, mac_reset, KroskReadIndirect(Handle, mac_reset) | 1);
  KroskWriteIndirect(Handle, mac_reset, KroskReadIndirect(Handle, mac_reset) & ~1u);

  value = KroskReadDirect(Handle, kreg::kResetControl);
  // Both values set bits 0, 2 and 3; port 0 adds bit 4 and any other port bit 5.
  KroskWriteDirect(Handle, kreg::kResetControl, value | (context->Port == 0 ? 0x1D : 0x2D));
  HwqDelayMilliseconds(1);
  (void)KroskReadIndirect(Handle, kreg::kMacLink);
  (void)KroskReadIndirect(Handle, kreg::kMacLink + kreg::kBankStride);
}

void _HwqKroskInitializeGlobalRegisters(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  KroskWriteIndirect(Handle, 0x5004, 0x10001);
  HwqDebugPrint(HWQ_KROSK_TRACE_START, "Reset register val %x\n",
                KroskReadDirect(Handle, kreg::kResetControl));
  if (context->PhyType == 1) {
    // The two addresses are one bank stride apart, so both ports' banks are written whichever port
    // runs this.
    KroskWriteIndirect(Handle, 0x2834, 0xFF);
    KroskWriteIndirect(Handle, 0x2A34, 0xFF);
  }
  KroskWriteIndirect(Handle, context->Port == 0 ? 0x2838 : 0x2A38, 0x11110000);
  // These five writes go to the port's own bank and include kTransmitEnable and kReceiveEnable,
  // the two registers that a stop sets to 0.
  KroskWriteIndirect(Handle, KroskBank(context, 0x2000), 1);
  KroskWriteIndirect(Handle, KroskBank(context, 0x2004), 0x15);
  KroskWriteIndirect(Handle, KroskBank(context, 0x2008), 0xFFFF);
  KroskWriteIndirect(Handle, KroskBank(context, 0x200C), 1);
  KroskWriteIndirect(Handle, KroskBank(context, 0x2010), 0x3C1);
  KroskWriteIndirect(Handle, 0x08E8, 0x81800000);
  for (uint32_t reg : {0x5008u, 0x5010u, 0x5018u, 0x5020u})
    KroskWriteIndirect(Handle, reg, 0x1F1F1F1F);
  KroskWriteIndirect(Handle, 0x10C8, 3);
  KroskWriteIndirect(Handle, 0x60C0, 0x28E);
  KroskWriteIndirect(Handle, 0x60B8, 3);
  KroskWriteIndirect(Handle, 0x60C8, 0x20);
}

void _HwqKroskProgramReceiveFilters(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  // One bit per port, 1 for port 0 and 2 for port 1. It is ORed into the filter registers so that
  // the other port's bits survive.
  const uint32_t bit = 1u << context->Port;
  KroskWriteIndirect(Handle, 0x6000, 0x44);
  KroskSetIndirectBits(Handle, 0x6010, bit);
  // Zeroed first, since the status of the address read is not looked at.
  uint8_t m[6] = {};
  (void)_HwqKroskReadAdapterMacAddress(Handle, m);
  // The address is split over two registers, low four bytes here: 00:11:22:33:44:55 gives
  // 0x22334455, then 0x00100011 in 0x6204. Widening to uint32_t keeps the shift by 24 out of the
  // sign bit of int.
  KroskWriteIndirect(Handle, 0x6200,
                     uint32_t{m[2]} << 24 | uint32_t{m[3]} << 16 | uint32_t{m[4]} << 8 | m[5]);
  KroskWriteIndirect(Handle, 0x6204, uint32_t{m[0]} << 8 | m[1] | 0x100000);
  KroskSetIndirectBits(Handle, 0x6030, bit);
  KroskWriteIndirect(Handle, 0x6000, 0x44);
  KroskWriteIndirect(Handle, 0x6070, 0);
  KroskWriteIndirect(Handle, 0x6078, 0);
  for (uint32_t reg : {0x6010u, 0x6020u, 0x6028u, 0x6018u}) KroskSetIndirectBits(Handle, reg, bit);
  KroskWriteIndirect(Handle, 0x6070, 0);
  KroskWriteIndirect(Handle, 0x6078, 0);
  KroskSetIndirectBits(Handle, 0x6010, bit);
}

}  // extern "C"
