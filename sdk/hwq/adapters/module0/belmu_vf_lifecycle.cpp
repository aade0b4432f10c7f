// A gigabit virtual function's life cycle: hardware initialisation through the shared code's VF
// operations (which talk to the PF driver by mailbox), start, stop, reset, its receive queue
// set-up, and the release that also closes its handle on the parent.
#include "belmu_diag.h"
#include "belmu_link.h"
#include "belmu_vf.h"
#include "shared/sorvel_api.h"

namespace {

// Takes a virtual function's adapter from initialisation to release. Start stops the adapter,
// initialises the hardware and builds the queues as InitFlags asks, then clears AdapterStopped;
// reset is a stop followed by such a start. Two handle flags steer this: a cleared AdapterStopped
// turns a second start into a no-op, and a set HardwareInitialized does the same for
// initialisation. Release closes the parent first, then quiets the hardware, and frees the context
// after whatever still needs it.
constexpr uint32_t kVfAdvancedDescriptors = 1;

// Queues 0 to 3 sit 0x100 apart in one block, later ones 0x40 apart in another whose base also
// counts from queue 0: queue 3 is at 0x2B0C, queue 4 at 0xC10C.
uint32_t SplitRegister(uint32_t queue) {
  return queue <= 3 ? 0x280C + 0x100 * queue : 0xC00C + 0x40 * queue;
}

// Takes the pointer by reference and clears it, so a second release finds null and does not unmap
// again.
void UnmapVfWindow(void*& mapped, uint64_t physical, uint32_t bytes) {
  if (mapped == nullptr) return;
  (void)HwqUnmapAddress(mapped, physical, bytes);
  mapped = nullptr;
}

}  // namespace

extern "C" {

// Resets and initialises through the shared code once, until HardwareInitialized is cleared again.
// The results of those calls are dropped, so a return of true says that the sequence ran or had
// run before.
bool _HwqBelmuVirtInitHardware(HWQ_ADAPTER_HANDLE Adapter) {
  HwqDebugPrint(0x10800, "Entering _HwqBelmuVirtInitHardware\n");
  if (Adapter->HardwareInitialized) {
    HwqDebugPrint(BELMU_DEBUG_INIT, "Initialization skipped because NIC is already initialized.\n");
    return true;
  }
  sorvel_hw* hw = BelmuHw(Adapter);
  HwqDebugPrint(BELMU_DEBUG_INIT, "Reading MAC Address from shared code\n");
  (void)HwqReadAdapterMacAddress(Adapter, hw->mac.perm_addr);
  (void)sorvel_reset_hw(hw);
  // The reset gets 5 ms to settle before the hardware is initialised.
  HwqDelayMilliseconds(5);
  (void)_HwqBelmuResetTransmitBufferOwnership(Adapter);
  uint32_t index = 0;
  (void)HwqDebugMaskPushIfSet(BELMU_DEBUG_INIT, 0x40, &index, 1);
  (void)sorvel_init_hw(hw);
  (void)HwqDebugMaskPopTo(BELMU_DEBUG_INIT, index);
  hw->dev_spec.vf.vf_number = Adapter->VirtualFunctionInfo.VfNumber;
  Adapter->HardwareInitialized = 1;
  return true;
}

HWQ_STATUS _HwqBelmuVirtSetupReceiveQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  // The buffer size is the largest DMA allocation, capped at 16 KB.
  const uint32_t dma = HwqGetMaximumDmaAllocationSize();
  const uint32_t size = dma < 0x4000 ? dma : 0x4000;
  const uint32_t type =
      context != nullptr && context->ReceiveQueues != nullptr && Queue < context->ReceiveQueueCount
          ? context->ReceiveQueues[Queue].DescriptorType
          : kVfAdvancedDescriptors;
  const uint32_t reg = SplitRegister(Queue);
  uint32_t split = 0;
  (void)_HwqBelmuVirtReadMacRegister32(Handle, reg, &split);
  // The size field counts in units of 1 KB, so 16 KB is entered as 16. At 2048 bytes or less the
  // field keeps what the register held.
  if (size > 2048) split |= size / 1024;
  // Bits 25 and 26 are cleared before the type goes in, as OR-ing over an old type would mix the
  // two. Starting from 0, type 1 with 16 KB buffers gives 0x82000010.
  split &= ~(0x3F00u | 0x06000000u);
  split |= (type & 3) << 25 | 0x80000000u;
  (void)_HwqBelmuVirtWriteMacRegister32(Handle, reg, split);
  HwqDebugPrint(0x810, "Wrote 0x%08x to the SRRCTL%d\n", split, Queue);
  // The pool's offload register lies outside the VF's window: the VF's own access refuses it,
  // and the register keeps its value.
  uint32_t vmolr = 0;
  (void)_HwqBelmuVirtReadMacRegister32(Handle, 0x5AD0 + 4 * Queue, &vmolr);
  vmolr |= 0x59010000;
  (void)_HwqBelmuVirtWriteMacRegister32(Handle, 0x5AD0 + 4 * Queue, vmolr);
  // This logs the computed value, which is not what the register holds when the access was
  // refused.
  HwqDebugPrint(BELMU_DEBUG_INIT, "Wrote 0x%08x to the VMOLR\n", vmolr);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuVirtStartAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(BELMU_DEBUG_ENTRY, "_HwqBelmuVirtStartAdapter: Begin ");
  if (!Handle->AdapterStopped) {
    HwqDebugPrint(BELMU_DEBUG_INIT, "Adapter is already started, exiting HwqBelmuStartAdapter\n");
    return HWQ_SUCCESS;
  }
  (void)HwqStopAdapter(Handle);
  const uint32_t top = Handle->InitFlags & 0xFF000000;
  // The top byte of InitFlags decides: with BELMU_INIT_FULL alone there, the queues are built but
  // the hardware is not initialised here. Another bit in that byte is needed for that, and for the
  // queue set-up at the end.
  const bool init_ran = top != 0 && top != BELMU_INIT_FULL;
  const bool initialised = init_ran && _HwqBelmuVirtInitHardware(Handle);
  if (Handle->InitFlags & BELMU_INIT_FULL) {
    HWQ_STATUS status = HwqAllocateTransmitResources(Handle, 0xFFFFFFFF, nullptr);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(BELMU_DEBUG_INIT, "HwqBelmuVirtStartAdapter failed to allocate TX resources\n");
      // Leaving early skips the clearing of AdapterStopped, so a later start is not taken for a
      // repeat and tries again.
      return status;
    }
    status = HwqAllocateReceiveResources(Handle, 0xFFFFFFFF, nullptr);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(BELMU_DEBUG_INIT, "HwqBelmuVirtStartAdapter failed to allocate RX resources\n");
      return status;
    }
    HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
    // The types can be set once the queue arrays are allocated, and must be in place before the
    // structures are set up. _HwqBelmuVirtSetupReceiveQueue later reads the receive type from here
    // too.
    for (uint32_t q = 0; context->TransmitQueues != nullptr && q < context->TransmitQueueCount; ++q)
      context->TransmitQueues[q].DescriptorType = kVfAdvancedDescriptors;
    for (uint32_t q = 0; context->ReceiveQueues != nullptr && q < context->ReceiveQueueCount; ++q)
      context->ReceiveQueues[q].DescriptorType = kVfAdvancedDescriptors;
    status = _HwqBelmuSetupTxRxStructures(Handle);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(BELMU_DEBUG_INIT, "HwqBelmuStartAdapter setup TX and RX resources\n");
      return status;
    }
  }
  if (initialised && (Handle->InitFlags & BELMU_INIT_FULL)) {
    HwqDebugPrint(BELMU_DEBUG_INIT,
                  "Setting up tx/rx defaults by writing to several tx and rx registers\n");
    (void)_HwqBelmuVirtSetupReceiveQueue(Handle, 0);
  }
  Handle->AdapterStopped = 0;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuVirtStopAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(BELMU_DEBUG_ENTRY, "_HwqBelmuVirtStopAdapter: Begin ");
  HwqDebugPrint(BELMU_DEBUG_INIT,
                "Stopping the transmit unit, receive unit, and masking off interrupts\n");
  (void)HwqSetTransmitUnit(Handle, 0);
  (void)HwqSetReceiveUnit(Handle, 0);
  (void)HwqSetInterrupts(Handle, 0);
  // The flag is what lets a following start go ahead; without it, start would return at once.
  Handle->AdapterStopped = 1;
  HwqDelayMilliseconds(500);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuVirtResetAdapter(HWQ_ADAPTER_HANDLE Handle) {
  (void)HwqStopAdapter(Handle);
  _HwqBelmuSetDefaultLinkSettings(Handle);
  // Without this, _HwqBelmuVirtInitHardware would take the hardware as ready and skip the reset
  // and initialisation.
  Handle->HardwareInitialized = 0;
  return HwqStartAdapter(Handle);
}

HWQ_STATUS _HwqBelmuVirtReleaseAdapter(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x10400, "_HwqBelmuVirtReleaseAdapter: Begin ");
  // The parent handle belongs to this adapter and is closed with it. The stop below can follow
  // because switching the VF's transmit and receive units off uses the VF's own window, not the
  // parent.
  if (Handle->ParentAdapter != nullptr) {
    (void)HwqReleaseAdapter(Handle->ParentAdapter);
    Handle->ParentAdapter = nullptr;
  }
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  // Stopping and resetting need the mapped registers and the shared-code state inside the context,
  // so this comes before the unmapping and the freeing.
  if ((Handle->InitFlags & BELMU_INIT_FULL) && context != nullptr &&
      Handle->RegisterSetAddress != nullptr) {
    HwqDebugPrint(BELMU_DEBUG_RELEASE, "Stopping the adapter\n");
    (void)HwqStopAdapter(Handle);
    HwqDelayMilliseconds(10);
    HwqDebugPrint(BELMU_DEBUG_RELEASE, "Resetting the hardware\n");
    (void)sorvel_reset_hw(&context->Hw);
    Handle->HardwareInitialized = 0;
  }
  HwqDebugPrint(BELMU_DEBUG_RELEASE, "Freeing tx/rx resources\n");
  if (context != nullptr) {
    // What the queues own is freed through the queue arrays, so the arrays themselves go
    // afterwards.
    if (context->TransmitQueues != nullptr) (void)_HwqBelmuFreeTransmitResources(Handle);
    if (context->ReceiveQueues != nullptr) (void)_HwqBelmuFreeReceiveResources(Handle);
    HwqFreeMemory(context->TransmitQueues, __FILE__, __LINE__);
    HwqFreeMemory(context->ReceiveQueues, __FILE__, __LINE__);
    context->TransmitQueues = nullptr;
    context->ReceiveQueues = nullptr;
  }
  HwqDebugPrint(BELMU_DEBUG_RELEASE, "Unmapping registerset and flash\n");
  UnmapVfWindow(Handle->RegisterSetAddress, Handle->RegisterSetPhysicalAddress,
                BELMU_VF_REGISTER_BYTES);
  UnmapVfWindow(Handle->MsixRegionAddress, Handle->MsixRegionPhysicalAddress, BELMU_VF_MSIX_BYTES);
  HwqFreeMemory(context, __FILE__, __LINE__);
  Handle->ModuleContext = nullptr;
  HwqFreeMemory(Handle->LoopbackRestoreArea, __FILE__, __LINE__);
  Handle->LoopbackRestoreArea = nullptr;
  return HWQ_SUCCESS;
}

}  // extern "C"
