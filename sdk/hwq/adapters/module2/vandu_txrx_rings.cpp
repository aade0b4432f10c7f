// The PCI-X 10 GbE family's two rings: allocation with one DMA buffer per descriptor, release,
// programming at start, the unit set-up, and the ring records and sizes.
#include <cstring>

#include "vandu_module.h"

namespace {

// Builds, programs and releases the transmit and receive rings of an adapter. Both directions
// share VanduAllocateQueue and VanduFreeQueue, which keep addresses, counts and buffers in the
// context's HWQ_VANDU_QUEUE records. The set-up functions then reset the software positions and
// write those addresses and lengths to the device, so they depend on allocation having run. The
// remaining functions set the control registers or hand out the queue records and their counts.
constexpr uint32_t kRingRingAlignment = 4096;
// Low and high half of the ring address, its length in bytes, then head and tail; the transmit
// offsets below follow the same pattern.
constexpr uint32_t kRingRdbal = 0x118, kRingRdbah = 0x11C, kRingRdlen = 0x120, kRingRdh = 0x128,
                   kRingRdt = 0x130;
constexpr uint32_t kRingTdbal = 0x608, kRingTdbah = 0x60C, kRingTdlen = 0x610, kRingTdh = 0x618,
                   kRingTdt = 0x620;
// Replaces the whole transmit control register, while the receive and control values below are
// added to the bits already set.
constexpr uint32_t kRingTctlSetup = 5;
constexpr uint32_t kRingRctlSetupBits = 0x4038018;
constexpr uint32_t kRingCtrlSetupBit = 0x10;
constexpr uint32_t kRingRegister20 = 0x20, kRingRegister20Setup = 0xFFFF0000;

uint32_t VanduBufferBytes() {
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  return largest < HWQ_VANDU_BUFFER_BYTES ? largest : HWQ_VANDU_BUFFER_BYTES;
}

// Rounds up to a multiple of 8 descriptors, that is 128 bytes of ring: 0 gives 64, 64 stays 64 and
// 100 becomes 104.
uint32_t VanduDescriptorCount(uint32_t count) {
  if (count == 0 || count == 0xFFFFFFFF) count = HWQ_VANDU_DEFAULT_DESCRIPTORS;
  return (count + 7) & ~7u;
}

// Also used to undo an allocation that failed halfway. The device must have stopped using the ring
// and its buffers before this runs.
void VanduFreeQueue(HWQ_ADAPTER_HANDLE handle, HWQ_VANDU_QUEUE& queue) {
  HwqFreeDeviceDma(handle, queue.Ring, __FILE__, __LINE__);
  queue.Ring = nullptr;
  queue.RingPhysical = 0;
  // Buffers are allocated from index 0 upwards, so an empty first entry means there are none to
  // release.
  if (queue.Buffer != nullptr && queue.Buffer[0] != nullptr) {
    for (uint32_t i = 0; i < queue.BufferCount; ++i) {
      HwqFreeDeviceDma(handle, queue.Buffer[i], __FILE__, __LINE__);
      queue.Buffer[i] = nullptr;
      queue.BufferPhysical[i] = 0;
    }
  }
  HwqFreeMemory(queue.Buffer, __FILE__, __LINE__);
  HwqFreeMemory(queue.BufferPhysical, __FILE__, __LINE__);
  queue.Buffer = nullptr;
  queue.BufferPhysical = nullptr;
  // Clearing the pointers and counts returns the queue to its unallocated state, so a later
  // allocation starts afresh with a new size.
  queue.BufferCount = 0;
  queue.DescriptorCount = 0;
}

// Creates whatever the queue lacks, ring first and buffers second. On success every descriptor has
// one buffer of its own.
HWQ_STATUS VanduAllocateQueue(HWQ_ADAPTER_HANDLE handle, HWQ_VANDU_QUEUE& queue, uint32_t count,
                              bool transmit) {
  constexpr HWQ_DEBUG_MASK trace = HWQ_VANDU_TRACE_RESOURCES;
  // The same substitution happens in VanduDescriptorCount; doing it here too makes the trace show
  // 64 and not the placeholder count.
  if (count == 0 || count == 0xFFFFFFFF) count = HWQ_VANDU_DEFAULT_DESCRIPTORS;
  if (transmit) HwqDebugPrint(trace, "Allocating %d TX resources\n", count);
  // An existing ring keeps its size, and the count asked for is then ignored.
  if (queue.Ring == nullptr) {
    queue.DescriptorCount = VanduDescriptorCount(count);
    if (transmit)
      HwqDebugPrint(trace, "Adjusted TxDescCount %d\n", queue.DescriptorCount);
    else
      HwqDebugPrint(trace, "Allocating rx descriptor ring\n");
    // A request for 100 descriptors is rounded to 104 and takes 1664 bytes, aligned to 4096.
    queue.Ring = HwqAllocateDeviceDma(handle, queue.DescriptorCount * 16, kRingRingAlignment,
                                      &queue.RingPhysical, __FILE__, __LINE__);
    if (queue.Ring == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  if (queue.Buffer != nullptr) return HWQ_SUCCESS;
  const uint32_t n = queue.DescriptorCount;
  queue.BufferPhysical =
      static_cast<uint64_t*>(HwqAllocateMemory(n * sizeof(uint64_t), __FILE__, __LINE__));
  queue.Buffer = static_cast<void**>(HwqAllocateMemory(n * sizeof(void*), __FILE__, __LINE__));
  // One of the two arrays may have been obtained, so both are released. The ring is kept, and the
  // next call reuses it.
  if (queue.BufferPhysical == nullptr || queue.Buffer == nullptr) {
    HwqFreeMemory(queue.BufferPhysical, __FILE__, __LINE__);
    HwqFreeMemory(queue.Buffer, __FILE__, __LINE__);
    queue.BufferPhysical = nullptr;
    queue.Buffer = nullptr;
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  // The arrays must be zeroed before any buffer is allocated, since clean-up after a failure looks
  // at entries that were never filled.
  std::memset(queue.BufferPhysical, 0, n * sizeof(uint64_t));
  std::memset(queue.Buffer, 0, n * sizeof(void*));
  // Set ahead of the loop because VanduFreeQueue uses it as its bound; otherwise a failure partway
  // would leave the earlier buffers allocated.
  queue.BufferCount = n;
  if (transmit)
    HwqDebugPrint(trace, "Allocating TX Buffers\n");
  else
    HwqDebugPrint(trace, "Allocating %d receive resources\n", n);
  const uint32_t bytes = VanduBufferBytes();
  for (uint32_t i = 0; i < n; ++i) {
    queue.Buffer[i] =
        HwqAllocateDeviceDma(handle, bytes, 0, &queue.BufferPhysical[i], __FILE__, __LINE__);
    if (queue.Buffer[i] == nullptr) {
      // A failed buffer gives up the whole queue, including the ring, unlike a failure to get the
      // arrays above.
      VanduFreeQueue(handle, queue);
      return HWQ_RESOURCE_ALLOCATION_FAILED;
    }
    HwqSetDmaMemory(queue.Buffer[i], 0, bytes);
  }
  return HWQ_SUCCESS;
}

// The index is not checked. Descriptor 3 starts at byte 48 of the ring.
void VanduWriteRingDescriptor(HWQ_VANDU_QUEUE& queue, uint32_t index,
                              const HWQ_VANDU_DESCRIPTOR& d) {
  HwqCopyToDmaMemory(static_cast<uint8_t*>(queue.Ring) + 16 * index, &d, sizeof(d));
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqVanduAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void*) {
  HWQ_VANDU_CONTEXT* context = VanduContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  return VanduAllocateQueue(Handle, context->TxQueue, Count, true);
}

HWQ_STATUS _HwqVanduAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void*) {
  HWQ_VANDU_CONTEXT* context = VanduContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  return VanduAllocateQueue(Handle, context->RxQueue, Count, false);
}

HWQ_STATUS _HwqVanduFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle) {
  // With an invalid handle there is no queue to reach, and this counts as success.
  if (!_HwqVanduIsValid(Handle)) return HWQ_SUCCESS;
  HwqDebugPrint(HWQ_VANDU_TRACE_RESOURCES, "Freeing TX Resources\n");
  VanduFreeQueue(Handle, VanduContext(Handle)->TxQueue);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_SUCCESS;
  VanduFreeQueue(Handle, VanduContext(Handle)->RxQueue);
  HwqDebugPrint(HWQ_VANDU_TRACE_RESOURCES, "Freeing RX Resources\n");
  return HWQ_SUCCESS;
}

void _HwqVanduSetupReceiveRing(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_VANDU_QUEUE& rx = VanduContext(Handle)->RxQueue;
  rx.NextIndex = 0;
  rx.Tail = 0;
  // Each descriptor gets its buffer's address and a cleared status before the registers are
  // written, so the device finds a complete ring. The tail is written last as count - 1, for
  // example 63 of 64, which keeps it different from the head at 0.
  for (uint32_t i = 0; i < rx.DescriptorCount; ++i) {
    HWQ_VANDU_DESCRIPTOR d = {};
    d.BufferAddress = rx.BufferPhysical != nullptr ? rx.BufferPhysical[i] : 0;
    VanduWriteRingDescriptor(rx, i, d);
  }
  (void)HwqWriteMacRegister32(Handle, kRingRdbal, static_cast<uint32_t>(rx.RingPhysical));
  (void)HwqWriteMacRegister32(Handle, kRingRdbah, static_cast<uint32_t>(rx.RingPhysical >> 32));
  (void)HwqWriteMacRegister32(Handle, kRingRdlen, rx.DescriptorCount * 16);
  (void)HwqWriteMacRegister32(Handle, kRingRdh, 0);
  (void)HwqWriteMacRegister32(Handle, kRingRdt, rx.DescriptorCount - 1);
}

void _HwqVanduSetupTransmitRing(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_VANDU_QUEUE& tx = VanduContext(Handle)->TxQueue;
  // Clearing the ring removes descriptors left from an earlier run.
  if (tx.Ring != nullptr) HwqSetDmaMemory(tx.Ring, 0, tx.DescriptorCount * 16);
  tx.Tail = 0;
  // Every descriptor counts as free. Head and tail are both written as 0 below, which tells the
  // device that nothing is waiting to be sent.
  tx.FreeCount = tx.DescriptorCount;
  tx.NextIndex = 0;
  (void)HwqWriteMacRegister32(Handle, kRingTdbal, static_cast<uint32_t>(tx.RingPhysical));
  (void)HwqWriteMacRegister32(Handle, kRingTdbah, static_cast<uint32_t>(tx.RingPhysical >> 32));
  (void)HwqWriteMacRegister32(Handle, kRingTdlen, tx.DescriptorCount * 16);
  (void)HwqWriteMacRegister32(Handle, kRingTdh, 0);
  (void)HwqWriteMacRegister32(Handle, kRingTdt, 0);
}

void _HwqVanduSetupUnits(HWQ_ADAPTER_HANDLE Handle) {
  (void)HwqWriteMacRegister32(Handle, BRASK_TCTL, kRingTctlSetup);
  (void)HwqWriteMacRegister32(Handle, BRASK_RCTL,
                              HwqReadMacRegister(Handle, BRASK_RCTL) | kRingRctlSetupBits);
  (void)HwqWriteMacRegister32(Handle, BRASK_CTRL,
                              HwqReadMacRegister(Handle, BRASK_CTRL) | kRingCtrlSetupBit);
  (void)HwqWriteMacRegister32(Handle, kRingRegister20, kRingRegister20Setup);
}

// The family's own queue records, copied whole.
HWQ_STATUS _HwqVanduGetCurrentRxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                               HWQ_RECEIVE_QUEUE* Record) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Record == nullptr) return HWQ_INVALID_PARAMETER;
  // This is a snapshot: the counts do not follow later changes, and the ring and buffer pointers
  // still belong to the adapter and become invalid once its resources are freed. Record must have
  // room for a whole HWQ_VANDU_QUEUE.
  std::memcpy(static_cast<void*>(Record), &VanduContext(Handle)->RxQueue, sizeof(HWQ_VANDU_QUEUE));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduGetCurrentTxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                               HWQ_TRANSMIT_QUEUE* Record) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Record == nullptr) return HWQ_INVALID_PARAMETER;
  std::memcpy(static_cast<void*>(Record), &VanduContext(Handle)->TxQueue, sizeof(HWQ_VANDU_QUEUE));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduGetTxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  // Only the context is required here, not a full handle check. Before allocation or after release
  // the count is 0.
  if (Count == nullptr || VanduContext(Handle) == nullptr) return HWQ_INVALID_PARAMETER;
  *Count = VanduContext(Handle)->TxQueue.DescriptorCount;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduGetRxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  if (Count == nullptr || VanduContext(Handle) == nullptr) return HWQ_INVALID_PARAMETER;
  *Count = VanduContext(Handle)->RxQueue.DescriptorCount;
  return HWQ_SUCCESS;
}

}  // extern "C"
