// The diagnostic engine's queues: rings and buffers in DMA memory, queue registers, selection,
// enabling and disabling, transmit and receive units, transmit modes and resource counting.
#include <cstring>

#include "pelst_module.h"

namespace {

constexpr uint32_t kPelstTxDescriptorKind = 2;
constexpr uint32_t kPelstRxDescriptorKind = 5;
// Bit of a queue's transmit control register, 0x8006 + 64 * q. It has the same value as the tag
// bit of the packet code, but that one belongs to word 3 of a descriptor.
constexpr uint32_t kPelstTxPush = 0x10000000;

// One size serves the transmit pool, the receive buffers, the size given to the hardware and the
// frame limit. All of them have to agree, so change it only here.
uint32_t PelstBufferBytes() {
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  return largest < HWQ_PELST_BUFFER_BYTES ? largest : HWQ_PELST_BUFFER_BYTES;
}

// Rounds a ring size up to a multiple of 8: 33 becomes 40 and 32 stays 32. Amounts from 0xFFFFFFF9
// upward wrap to 0, which the allocation functions test for.
uint32_t PelstRoundUp8(uint32_t amount) { return (amount + 7) & ~7u; }

// Neither this nor PelstRx checks anything: the queue array must exist and q must be in range.
HWQ_TRANSMIT_QUEUE* PelstTx(HWQ_ADAPTER_HANDLE h, uint32_t q) {
  return &PelstContext(h)->TxQueues[q];
}
HWQ_PELST_RECEIVE_QUEUE* PelstRx(HWQ_ADAPTER_HANDLE h, uint32_t q) {
  return &PelstContext(h)->RxQueues[q];
}

// Releases what a transmit queue owns and clears the pointers, so it also serves a queue that was
// only partly built. The frame buffers named in BufferMap belong to the shared pool and are not
// freed here.
HWQ_STATUS PelstFreeTxQueue(HWQ_ADAPTER_HANDLE h, HWQ_TRANSMIT_QUEUE* t) {
  if (t->DescriptorRing != nullptr) {
    HwqDebugPrint(HWQ_PELST_TRACE_DMA, "Freeing TX descriptors.\n");
    HwqFreeDeviceDma(h, t->DescriptorRing, __FILE__, __LINE__);
    t->DescriptorRing = nullptr;
    t->DescriptorRingPhysical = 0;
  }
  if (t->HeadWriteBack != nullptr) {
    HwqDebugPrint(HWQ_PELST_TRACE_DMA, "Freeing TX Head write-back memory.\n");
    HwqFreeDeviceDma(h, t->HeadWriteBack, __FILE__, __LINE__);
    t->HeadWriteBack = nullptr;
    t->HeadWriteBackPhysical = 0;
  }
  HwqFreeMemory(t->BufferMap, __FILE__, __LINE__);
  t->BufferMap = nullptr;
  return HWQ_SUCCESS;
}

// Releases the ring, the descriptor copies and each receive buffer. BufferCount tells how many
// buffers to free, so it is reset only after the loop.
HWQ_STATUS PelstFreeRxQueue(HWQ_ADAPTER_HANDLE h, HWQ_PELST_RECEIVE_QUEUE* r) {
  if (r->DescriptorRing != nullptr) {
    HwqDebugPrint(HWQ_PELST_TRACE_DMA, "Freeing RX descriptors.\n");
    HwqFreeDeviceDma(h, r->DescriptorRing, __FILE__, __LINE__);
    r->DescriptorRing = nullptr;
    r->DescriptorRingPhysical = 0;
  }
  HwqFreeMemory(r->DescriptorCopies, __FILE__, __LINE__);
  r->DescriptorCopies = nullptr;
  if (r->BufferAddresses != nullptr) {
    HwqDebugPrint(HWQ_PELST_TRACE_DMA, "Freeing RX buffers.\n");
    for (uint32_t i = 0; i < r->BufferCount; ++i) {
      HwqFreeDeviceDma(h, r->BufferAddresses[i], __FILE__, __LINE__);
      r->BufferAddresses[i] = nullptr;
      if (r->BufferPhysicalAddresses != nullptr) r->BufferPhysicalAddresses[i] = 0;
    }
  }
  HwqFreeMemory(r->BufferAddresses, __FILE__, __LINE__);
  HwqFreeMemory(r->BufferPhysicalAddresses, __FILE__, __LINE__);
  r->BufferAddresses = nullptr;
  r->BufferPhysicalAddresses = nullptr;
  r->BufferCount = 0;
  return HWQ_SUCCESS;
}

// Gives a transmit queue its ring, buffer map and head write-back word. What exists already is
// kept, so a new amount has no effect on a queue that has a ring. If any part fails, the whole
// queue is freed. Nothing is written to the hardware; PelstSetupTxQueue does that.
HWQ_STATUS PelstAllocateTxQueue(HWQ_ADAPTER_HANDLE h, uint32_t amount, uint32_t q) {
  // Zero and all ones both ask for the default of 32 descriptors.
  if (amount == 0xFFFFFFFF || amount == 0) amount = 32;
  HWQ_TRANSMIT_QUEUE* t = PelstTx(h, q);
  if (t->DescriptorRing == nullptr) {
    HwqDebugPrint(HWQ_PELST_TRACE_DMA,
                  "_HwqPelstAllocateTransmitResourcesPerQueue: AllocationAmount is %d\n", amount);
    const uint32_t count = PelstRoundUp8(amount);
    if (count == 0) {
      HwqDebugPrint(HWQ_PELST_TRACE_DMA, "TX descriptor count is zero - skipping allocation.\n");
      PelstFreeTxQueue(h, t);
      return HWQ_RESOURCE_ALLOCATION_FAILED;
    }
    t->DescriptorCount = count;
    // Transmit descriptors take 16 bytes, half of a receive descriptor, which is why transmit
    // slots are reached through _HwqPelstTxSlot and not by indexing the ring.
    t->DescriptorRing = static_cast<HWQ_DESCRIPTOR*>(
        HwqAllocateDeviceDma(h, count * 16, 4096, &t->DescriptorRingPhysical, __FILE__, __LINE__));
    t->BufferMap = static_cast<uint32_t*>(HwqAllocateMemory(count * 4, __FILE__, __LINE__));
    if (t->DescriptorRing == nullptr || t->BufferMap == nullptr) {
      PelstFreeTxQueue(h, t);
      return HWQ_RESOURCE_ALLOCATION_FAILED;
    }
    // The map holds buffer numbers, so unused slots need the explicit marker; otherwise a later
    // count could release a buffer the slot never had.
    for (uint32_t i = 0; i < count; ++i) t->BufferMap[i] = HWQ_NO_TRANSMIT_BUFFER;
    HwqDebugPrint(HWQ_PELST_TRACE_DMA, "TX descriptor ring at physical addr: 0x%08X'%08X\n",
                  static_cast<uint32_t>(t->DescriptorRingPhysical >> 32),
                  static_cast<uint32_t>(t->DescriptorRingPhysical));
  }
  // Tested apart from the ring, so a queue that has a ring but no write-back word gets one.
  if (t->HeadWriteBack == nullptr) {
    t->HeadWriteBack = static_cast<uint32_t*>(
        HwqAllocateDeviceDma(h, 4, 0, &t->HeadWriteBackPhysical, __FILE__, __LINE__));
    if (t->HeadWriteBack == nullptr) {
      PelstFreeTxQueue(h, t);
      return HWQ_RESOURCE_ALLOCATION_FAILED;
    }
    HwqDebugPrint(HWQ_PELST_TRACE_DMA, "TX head writeback at physical addr: 0x%08X'%08X\n",
                  static_cast<uint32_t>(t->HeadWriteBackPhysical >> 32),
                  static_cast<uint32_t>(t->HeadWriteBackPhysical));
  }
  return HWQ_SUCCESS;
}

// Gives a receive queue its ring, a host copy of each descriptor and one DMA buffer per slot. The
// default is 128 descriptors. Ring and buffers are handled in two steps, each skipped if its part
// exists; a failure in either frees the whole queue.
HWQ_STATUS PelstAllocateRxQueue(HWQ_ADAPTER_HANDLE h, uint32_t amount, uint32_t q) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s (Queue=%4d)\n",
                "_HwqPelstAllocateReceiveResourcesPerQueue", q);
  if (amount == 0xFFFFFFFF || amount == 0) amount = 128;
  HWQ_PELST_RECEIVE_QUEUE* r = PelstRx(h, q);
  HWQ_STATUS status = HWQ_SUCCESS;
  if (r->DescriptorRing == nullptr) {
    const uint32_t count = PelstRoundUp8(amount);
    if (count == 0) {
      HwqDebugPrint(HWQ_PELST_TRACE_DMA, "RX descriptor count is zero - skipping allocation.\n");
      status = HWQ_RESOURCE_ALLOCATION_FAILED;
    } else {
      HwqDebugPrint(HWQ_PELST_TRACE_DMA, "Allocating RX descriptors ring\n");
      r->DescriptorCount = count;
      r->DescriptorRing = static_cast<HWQ_DESCRIPTOR*>(HwqAllocateDeviceDma(
          h, count * 32, 4096, &r->DescriptorRingPhysical, __FILE__, __LINE__));
      r->DescriptorCopies =
          static_cast<HWQ_DESCRIPTOR*>(HwqAllocateMemory(count * 32, __FILE__, __LINE__));
      if (r->DescriptorRing == nullptr || r->DescriptorCopies == nullptr)
        status = HWQ_RESOURCE_ALLOCATION_FAILED;
      else
        HwqDebugPrint(HWQ_PELST_TRACE_DMA,
                      "RX descriptor ring at physical addr: 0x%08X'%08X (virtual: 0x%08X)\n",
                      static_cast<uint32_t>(r->DescriptorRingPhysical >> 32),
                      static_cast<uint32_t>(r->DescriptorRingPhysical),
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r->DescriptorRing)));
    }
  }
  if (status == HWQ_SUCCESS && r->BufferAddresses == nullptr) {
    HwqDebugPrint(HWQ_PELST_TRACE_DMA, "Allocating RX Buffers\n");
    // Takes the count from the ring and not from the amount, so an existing ring gets exactly one
    // buffer per slot.
    const uint32_t count = r->DescriptorCount;
    r->BufferPhysicalAddresses =
        static_cast<uint64_t*>(HwqAllocateMemory(count * 8, __FILE__, __LINE__));
    r->BufferAddresses =
        static_cast<void**>(HwqAllocateMemory(count * sizeof(void*), __FILE__, __LINE__));
    if (r->BufferPhysicalAddresses == nullptr || r->BufferAddresses == nullptr) {
      status = HWQ_RESOURCE_ALLOCATION_FAILED;
    } else if (count == 0) {
      HwqDebugPrint(HWQ_PELST_TRACE_DMA, "RX buffers count is zero - skipping allocation.\n");
      status = HWQ_RESOURCE_ALLOCATION_FAILED;
    } else {
      // Set before the buffers are made, because PelstFreeRxQueue uses it to find them if one
      // fails.
      r->BufferCount = count;
      const uint32_t bytes = PelstBufferBytes();
      for (uint32_t i = 0; i < count; ++i) {
        HwqDebugPrint(HWQ_PELST_TRACE_DMA, "$$$ RX Buffer [%02d]:\n", i);
        r->BufferAddresses[i] = HwqAllocateDeviceDma(h, bytes, 4096, &r->BufferPhysicalAddresses[i],
                                                     __FILE__, __LINE__);
        if (r->BufferAddresses[i] == nullptr) {
          HwqDebugPrint(HWQ_PELST_TRACE_DMA,
                        "HwqPelstAllocateReceiveResources: Rx Buffer Alloc Failed\n");
          status = HWQ_RESOURCE_ALLOCATION_FAILED;
          break;
        }
        HwqSetDmaMemory(r->BufferAddresses[i], 0, bytes);
      }
    }
  }
  if (status == HWQ_RESOURCE_ALLOCATION_FAILED) PelstFreeRxQueue(h, r);
  return status;
}

// Switches one queue between push and pull by changing a single bit of its control register and
// keeping the others.
HWQ_STATUS PelstSetTxQueueMode(HWQ_ADAPTER_HANDLE h, uint32_t q, uint32_t mode) {
  const uint32_t current = _HwqPelstGetQueueTxMode(h, q);
  // A current mode of 2 means that the register could not be read. Nothing is written then, and
  // the call reports success just as when the mode already fits.
  if (current == 2 || current == mode) return HWQ_SUCCESS;
  const uint32_t value = HwqReadMacRegister(h, 0x8006 + 64 * q);
  const HWQ_STATUS status = HwqWriteMacRegister32(
      h, 0x8006 + 64 * q, mode != 0 ? (value | kPelstTxPush) : (value & ~kPelstTxPush));
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(HWQ_PELST_TRACE_QUEUE_WARNING,
                  "Error: Setting TX mode = %s on queue %d failed.\n", mode != 0 ? "Push" : "Pull",
                  q);
  return status;
}

// Resets a transmit queue and programs it: ring address, length in bytes, head and tail at 0, then
// the mode, and last the enable bit 0x4000. The enable has to come after the rest, since from then
// on the hardware may use the ring. Whatever was posted before is forgotten.
HWQ_STATUS PelstSetupTxQueue(HWQ_ADAPTER_HANDLE h, uint32_t q) {
  HWQ_TRANSMIT_QUEUE* t = PelstTx(h, q);
  if (t->DescriptorRing == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  // An all-zero descriptor counts as free in the writeback counts, so clearing the ring makes each
  // slot available.
  HwqSetDmaMemory(t->DescriptorRing, 0, t->DescriptorCount * 16);
  t->NextAvailableDescriptor = 0;
  t->FreeDescriptorCount = t->DescriptorCount;
  t->Reserved = 0;
  for (uint32_t i = 0; i < t->DescriptorCount; ++i) t->BufferMap[i] = HWQ_NO_TRANSMIT_BUFFER;
  // Each queue has a block of 64 registers: queue 3 starts at 0x8000 + 0xC0 = 0x80C0, and its
  // control register is 0x80C6.
  const uint32_t base = 0x8000 + 64 * q;
  (void)HwqWriteMacRegister32(h, base, static_cast<uint32_t>(t->DescriptorRingPhysical));
  (void)HwqWriteMacRegister32(h, base + 1, static_cast<uint32_t>(t->DescriptorRingPhysical >> 32));
  (void)HwqWriteMacRegister32(h, base + 2, t->DescriptorCount * 16);
  t->HeadRegister = base + 4;
  t->TailRegister = base + 5;
  (void)HwqWriteMacRegister32(h, t->HeadRegister, 0);
  (void)HwqWriteMacRegister32(h, t->TailRegister, 0);
  (void)HwqWriteMacRegister32(h, base + 3, 0);
  (void)HwqWriteMacRegister32(h, base + 0xE, 1);
  (void)HwqWriteMacRegister32(h, base + 7, 0);
  (void)HwqWriteMacRegister32(h, base + 0xC, q << 3 | 0x50000);
  (void)PelstSetTxQueueMode(h, q, HwqGetTxMode(h));
  (void)HwqWriteMacRegister32(h, base + 6, HwqReadMacRegister(h, base + 6) | 0x4000);
  return HWQ_SUCCESS;
}

// Resets a receive queue and programs it with its buffers. Checking starts again at slot 0, so
// packets not yet read are lost. The ring must have been allocated; its descriptors are written
// before the address registers and the enable.
HWQ_STATUS PelstSetupRxQueue(HWQ_ADAPTER_HANDLE h, uint32_t q) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s (Queue=%4d)\n",
                "_HwqPelstSetupReceiveStructuresPerQueue", q);
  HWQ_PELST_RECEIVE_QUEUE* r = PelstRx(h, q);
  if (r->DescriptorRing == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  r->PendingCount = 0;
  r->DescriptorType = 1;
  (void)HwqWriteMacRegister32(h, 0x20C3, HwqReadMacRegister(h, 0x20C3) | 0x110);
  for (uint32_t i = 0; i < r->DescriptorCount; ++i) {
    HWQ_DESCRIPTOR d;
    std::memset(&d, 0, sizeof(d));
    // Slots beyond the allocated buffers get address 0.
    const uint64_t physical = i < r->BufferCount ? r->BufferPhysicalAddresses[i] : 0;
    // The address goes into both 8-byte halves, the same layout that the receive path restores
    // when it returns a slot. The second copy leaves the done bit clear.
    std::memcpy(reinterpret_cast<uint8_t*>(&d), &physical, 8);
    std::memcpy(reinterpret_cast<uint8_t*>(&d) + 8, &physical, 8);
    _HwqWriteDescriptor(&r->DescriptorRing[i], &d, kPelstRxDescriptorKind, 0);
    std::memset(&r->DescriptorCopies[i], 0, sizeof(HWQ_DESCRIPTOR));
  }
  const uint32_t base = 0x4000 + 64 * q;
  (void)HwqWriteMacRegister32(h, base, static_cast<uint32_t>(r->DescriptorRingPhysical));
  (void)HwqWriteMacRegister32(h, base + 1, static_cast<uint32_t>(r->DescriptorRingPhysical >> 32));
  (void)HwqWriteMacRegister32(h, base + 2, r->DescriptorCount * 32);
  // The buffer size is given in units of 256 bytes: 4096 bytes would give 0x10, and the whole
  // value would be 0x8110.
  const uint32_t srrctl = (PelstBufferBytes() >> 8) | 0x100 | 0x8000;
  (void)HwqWriteMacRegister32(h, base + 9, srrctl);
  HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS,
                "Setting PCIE_SRRCTL to 0x%08x (sizeof(HWQ_DESCRIPTOR)=%d)\n", srrctl, 32);
  (void)HwqWriteMacRegister32(h, base + 7, 0x301);
  // The head starts at 0 and the tail at the last slot, so a ring of 128 starts with the tail at
  // 127. The receive path keeps the tail one behind the slot it checks next.
  r->HeadRegister = base + 4;
  r->TailRegister = base + 5;
  (void)HwqWriteMacRegister32(h, r->HeadRegister, 0);
  (void)HwqWriteMacRegister32(h, r->TailRegister, r->DescriptorCount - 1);
  r->NextDescriptorToCheck = 0;
  (void)HwqWriteMacRegister32(h, base + 3, 0);
  (void)HwqWriteMacRegister32(h, base + 6, HwqReadMacRegister(h, base + 6) | 0xFD);
  (void)HwqWriteMacRegister32(h, r->TailRegister, r->DescriptorCount - 1);
  return HWQ_SUCCESS;
}

// Clears a queue's enable bit and waits until the register shows it clear. A queue that is already
// off succeeds at once. The ring and buffers are kept, so the queue can be enabled again.
HWQ_STATUS PelstDisableQueue(HWQ_ADAPTER_HANDLE h, uint32_t q, bool transmit) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s. Disabling %5d %s queue.\n",
                "_HwqPelstDisableQueue", q, transmit ? "Transmit" : "Receive ");
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (q >= (transmit ? c->TxQueueCount : c->RxQueueCount)) return HWQ_INVALID_PARAMETER;
  // Transmit and receive queues have separate control registers and different enable bits: 0x4000
  // for transmit and 0x1 for receive.
  const uint32_t control = transmit ? 0x8006 + 64 * q : 0x4006 + 64 * q;
  const uint32_t enable = transmit ? 0x4000 : 0x1;
  const uint32_t value = HwqReadMacRegister(h, control);
  if ((value & enable) == 0) return HWQ_SUCCESS;
  if (transmit && c->TxQueues != nullptr) {
    const HWQ_TRANSMIT_QUEUE* t = &c->TxQueues[q];
    const uint32_t head = HwqReadMacRegister(h, 0x8004 + 64 * q);
    const uint32_t tail = HwqReadMacRegister(h, 0x8005 + 64 * q);
    // A head that differs from the tail means descriptors are still waiting. This is only logged;
    // the queue is disabled all the same.
    if (head != tail)
      HwqDebugPrint(HWQ_PELST_TRACE_QUEUE_WARNING,
                    "_HwqPelstDisableQueue: Warning: TDH = %d, TDT = %d.\n", head, tail);
    (void)t;
  }
  (void)HwqWriteMacRegister32(h, control, value & ~enable);
  bool cleared = false;
  // 21 polls of 5 milliseconds make a wait of at most about 105 milliseconds.
  for (int poll = 0; poll < 21; ++poll) {
    HwqDelayMilliseconds(5);
    if ((HwqReadMacRegister(h, control) & enable) == 0) {
      cleared = true;
      break;
    }
  }
  if (!cleared) {
    HwqDebugPrint(HWQ_PELST_TRACE_QUEUE_WARNING, "%s: Error could not disable the %s queue no %d\n",
                  "_HwqPelstDisableQueue", transmit ? "Tx" : "Rx", q);
    return 0xC86A1004;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS PelstDisableRxQueue(HWQ_ADAPTER_HANDLE h, uint32_t q) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstDisableRxQueue");
  return PelstDisableQueue(h, q, false);
}

// Makes q the current transmit queue. A queue without a ring is allocated at the default size and
// set up on its first selection, so only the queues in use need memory. The selection is stored
// first and stays even if the allocation fails.
HWQ_STATUS PelstSetCurrentTxQueue(HWQ_ADAPTER_HANDLE h, uint32_t q) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstSetCurrentTxQueue");
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (q >= c->TxQueueCount || c->TxQueues == nullptr) return HWQ_INVALID_PARAMETER;
  c->CurrentTxQueue = q;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (c->TxQueues[q].DescriptorRing == nullptr) {
    status = PelstAllocateTxQueue(h, 0xFFFFFFFF, q);
    if (status == HWQ_SUCCESS) status = PelstSetupTxQueue(h, q);
  }
  // PelstSetupTxQueue enables the queue itself; the write below serves a queue that has its ring
  // but was disabled since.
  if (HwqIsQueueEnabled(h, q, 1)) return status;
  return HwqWriteMacRegister32(h, 0x8006 + 64 * q, HwqReadMacRegister(h, 0x8006 + 64 * q) | 0x4000);
}

// The receive counterpart of PelstSetCurrentTxQueue, with 128 descriptors by default. Callers that
// look at the error code should note that a bad index gives HWQ_INVALID_ADAPTER_HANDLE here and
// HWQ_INVALID_PARAMETER there.
HWQ_STATUS PelstSetCurrentRxQueue(HWQ_ADAPTER_HANDLE h, uint32_t q) {
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (q >= c->RxQueueCount || c->RxQueues == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  c->CurrentRxQueue = q;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (c->RxQueues[q].DescriptorRing == nullptr) {
    status = PelstAllocateRxQueue(h, 0xFFFFFFFF, q);
    if (status == HWQ_SUCCESS) status = PelstSetupRxQueue(h, q);
  }
  if (HwqIsQueueEnabled(h, q, 0)) return status;
  return HwqWriteMacRegister32(h, 0x4006 + 64 * q, HwqReadMacRegister(h, 0x4006 + 64 * q) | 0x1);
}

// Turns the transmit unit on or off. Turning it on first selects the current queue again, which
// may allocate and enable it; turning it off first disables each transmit queue. Failures of
// single queues are ignored and the unit bit is written anyway.
HWQ_STATUS PelstSetTransmitUnit(HWQ_ADAPTER_HANDLE h, uint8_t enable) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s (to %s)\n", "_HwqPelstSetTransmitUnit",
                enable ? "Enable" : "DISABLE");
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  // Register 0x20C3 is shared: bit 0x1 belongs to transmit and bit 0x10 to receive. It is read and
  // modified so that switching one unit leaves the other as it was.
  uint32_t value = HwqReadMacRegister(h, 0x20C3);
  if (enable) {
    (void)HwqSetCurrentTxQueue(h, c->CurrentTxQueue);
    value |= 0x1;
  } else {
    for (uint32_t q = 0; q < c->TxQueueCount; ++q) (void)PelstDisableQueue(h, q, true);
    value &= ~0x1u;
  }
  (void)HwqWriteMacRegister32(h, 0x20C3, value);
  return HWQ_SUCCESS;
}

// Works like PelstSetTransmitUnit for the receive queues, using bit 0x10 of the shared register.
HWQ_STATUS PelstSetReceiveUnit(HWQ_ADAPTER_HANDLE h, uint8_t enable) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstSetReceiveUnit");
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  uint32_t value = HwqReadMacRegister(h, 0x20C3);
  if (enable) {
    (void)HwqSetCurrentRxQueue(h, c->CurrentRxQueue);
    value |= 0x10;
  } else {
    for (uint32_t q = 0; q < c->RxQueueCount; ++q) (void)PelstDisableQueue(h, q, false);
    value &= ~0x10u;
  }
  (void)HwqWriteMacRegister32(h, 0x20C3, value);
  // After the unit is on, the current queue's tail is set to its last slot, 127 for a ring of 128.
  if (enable && c->RxQueues != nullptr) {
    const uint32_t q = c->CurrentRxQueue;
    (void)HwqWriteMacRegister32(h, 0x4005 + 64 * q, c->RxQueues[q].DescriptorCount - 1);
  }
  return HWQ_SUCCESS;
}

uint32_t PelstGetCurrentTxQueue(HWQ_ADAPTER_HANDLE h) { return PelstContext(h)->CurrentTxQueue; }
uint32_t PelstGetCurrentRxQueue(HWQ_ADAPTER_HANDLE h) { return PelstContext(h)->CurrentRxQueue; }
uint32_t PelstGetTxQueueCount(HWQ_ADAPTER_HANDLE h) { return PelstContext(h)->TxQueueCount; }
uint32_t PelstGetRxQueueCount(HWQ_ADAPTER_HANDLE h) { return PelstContext(h)->RxQueueCount; }

// Reads the hardware state and not a stored flag, so it also shows a queue that was disabled
// through its register.
bool PelstIsQueueEnabled(HWQ_ADAPTER_HANDLE h, uint32_t q, uint8_t transmit) {
  return transmit ? (HwqReadMacRegister(h, 0x8006 + 64 * q) & 0x4000) != 0
                  : (HwqReadMacRegister(h, 0x4006 + 64 * q) & 0x1) != 0;
}

// Reports the ring size of the current queue, not the number of free slots. Without a queue array
// the result is 0 and the call still succeeds.
HWQ_STATUS PelstGetTxDescriptorCount(HWQ_ADAPTER_HANDLE h, uint32_t* out) {
  if (out == nullptr) return HWQ_INVALID_PARAMETER;
  *out = 0;
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (c->TxQueues != nullptr) *out = c->TxQueues[c->CurrentTxQueue].DescriptorCount;
  return HWQ_SUCCESS;
}

HWQ_STATUS PelstGetRxDescriptorCount(HWQ_ADAPTER_HANDLE h, uint32_t* out) {
  if (out == nullptr) return HWQ_INVALID_PARAMETER;
  *out = 0;
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (c->RxQueues != nullptr) *out = c->RxQueues[c->CurrentRxQueue].DescriptorCount;
  return HWQ_SUCCESS;
}

// Copies the queue record, not what it points to. The ring and map pointers in the copy still
// belong to the adapter and become stale when the queue is freed.
HWQ_STATUS PelstGetCurrentTxQueueResources(HWQ_ADAPTER_HANDLE h, HWQ_TRANSMIT_QUEUE* out) {
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (out == nullptr || c->TxQueues == nullptr) return HWQ_INVALID_PARAMETER;
  *out = c->TxQueues[c->CurrentTxQueue];
  return HWQ_SUCCESS;
}

HWQ_STATUS PelstGetTxQueueResources(HWQ_ADAPTER_HANDLE h, uint32_t q, HWQ_TRANSMIT_QUEUE* out) {
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (out == nullptr || q >= HwqGetTxQueueCount(h) || c->TxQueues == nullptr)
    return HWQ_INVALID_PARAMETER;
  *out = c->TxQueues[q];
  return HWQ_SUCCESS;
}

// The library's record type is the 72-byte receive record of the other engines; this family's
// has the same size, copied whole or up to the tail register.
HWQ_STATUS PelstGetCurrentRxQueueResources(HWQ_ADAPTER_HANDLE h, HWQ_RECEIVE_QUEUE* out) {
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (out == nullptr || c->RxQueues == nullptr) return HWQ_INVALID_PARAMETER;
  std::memcpy(out, &c->RxQueues[c->CurrentRxQueue], sizeof(HWQ_PELST_RECEIVE_QUEUE));
  return HWQ_SUCCESS;
}

// Copies the record only up to DescriptorType; the fields from there on stay as the caller left
// them. PelstGetCurrentRxQueueResources copies the whole record.
HWQ_STATUS PelstGetRxQueueResources(HWQ_ADAPTER_HANDLE h, uint32_t q, HWQ_RECEIVE_QUEUE* out) {
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (out == nullptr || q >= HwqGetRxQueueCount(h) || c->RxQueues == nullptr)
    return HWQ_INVALID_PARAMETER;
  std::memcpy(out, &c->RxQueues[q], offsetof(HWQ_PELST_RECEIVE_QUEUE, DescriptorType));
  return HWQ_SUCCESS;
}

// Chooses how free or filled slots are counted. Method 1 reads the descriptors, 2 uses the head
// and tail registers, and 4, for transmit only, uses the head value in host memory. Any other
// value except 0 is refused and the old method stays.
HWQ_STATUS PelstSetResourceCountMethod(HWQ_ADAPTER_HANDLE h, uint32_t method, uint8_t transmit) {
  const char* direction = transmit ? "transmit" : "receive";
  const char* text = nullptr;
  switch (method) {
    // The default is not the same everywhere: PelstGetTransmitDescriptorCountOnQueue treats 0 like
    // 1, while the transmit resource count and the receive count use the registers for it.
    case 0: text = "Setting %s resource calculation method to default\n"; break;
    case 1: text = "Setting %s resource calculation method to descriptor writeback\n"; break;
    case 2: text = "Setting %s resource calculation method to head/tail math\n"; break;
    case 4:
      if (transmit) text = "Setting %s resource calculation method to head writeback\n";
      break;
    default: break;
  }
  // No text means that the method is not valid for this direction.
  if (text == nullptr) return HWQ_INVALID_PARAMETER;
  HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, text, direction);
  (transmit ? h->TransmitCountMethod : h->ReceiveCountMethod) = method;
  return HWQ_SUCCESS;
}

// A mask with one bit per method: 7 is 1, 2 and 4 for transmit, and 3 is 1 and 2 for receive.
uint32_t PelstGetSupportedResourceCountMethods(HWQ_ADAPTER_HANDLE, uint8_t transmit) {
  return transmit ? 7 : 3;
}

uint32_t PelstGetTxMode(HWQ_ADAPTER_HANDLE h) { return h->TransmitMode; }

// Only stores the default. The queue registers take it over in PelstSetupTxQueue or through
// _HwqPelstSetTxModeInAllQueues. The send functions choose their path by HwqGetTxMode, so the
// registers have to be brought to the same mode before sending.
HWQ_STATUS PelstSetTxMode(HWQ_ADAPTER_HANDLE h, uint32_t mode) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstSetTxMode");
  h->TransmitMode = mode;
  HwqDebugPrint(HWQ_PELST_TRACE_QUEUE_WARNING, "Set the default TX mode to %s\n",
                mode != 0 ? "Push" : "Pull");
  return HWQ_SUCCESS;
}

// Accepts type 1 only. A queue that has another type and already owns a ring is set up again,
// which drops its unread packets; queues that have the type are left running.
HWQ_STATUS PelstSetRxDescriptorType(HWQ_ADAPTER_HANDLE h, uint32_t type) {
  if (type != 1) return HWQ_INVALID_PARAMETER;
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (c->RxQueues == nullptr || c->RxQueueCount == 0) return HWQ_INVALID_PARAMETER;
  for (uint32_t q = 0; q < c->RxQueueCount; ++q) {
    HWQ_PELST_RECEIVE_QUEUE* r = &c->RxQueues[q];
    if (r->DescriptorType == type) continue;
    HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "Setting descriptor type %d in queue %d\n", type, q);
    r->DescriptorType = 1;
    if (r->DescriptorRing != nullptr) (void)PelstSetupRxQueue(h, q);
  }
  return HWQ_SUCCESS;
}

uint32_t PelstGetRxDescriptorType(HWQ_ADAPTER_HANDLE h) {
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  // Without a queue array the type is reported as 0.
  const uint32_t type = c->RxQueues != nullptr ? c->RxQueues[c->CurrentRxQueue].DescriptorType : 0;
  HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "Getting RX descriptor type %d for queue %d\n", type,
                c->CurrentRxQueue);
  return type;
}

// Also stores the value in the adapter, where the receive path uses it as a limit for its copies.
uint32_t PelstGetMaximumFrameSize(HWQ_ADAPTER_HANDLE h) {
  h->MaximumFrameSize = PelstBufferBytes();
  return h->MaximumFrameSize;
}

// Gives the buffers of the A descriptors before `head` back to the pool.
void PelstReleaseFinished(HWQ_ADAPTER_HANDLE h, HWQ_TRANSMIT_QUEUE* t, uint32_t head,
                          uint32_t count, uint32_t q) {
  // Walks backwards from the slot before the head, wrapping at 0: with 32 slots, head 2 and count
  // 5 it visits 1, 0, 31, 30 and 29.
  uint32_t index = head;
  for (uint32_t i = 0; i < count; ++i) {
    index = index == 0 ? t->DescriptorCount - 1 : index - 1;
    // The walk ends at the first slot without a buffer, on the assumption that older slots were
    // released by an earlier call.
    if (t->BufferMap[index] == HWQ_NO_TRANSMIT_BUFFER) break;
    (void)_HwqReleaseTransmitBuffer(h, &t->BufferMap[index], q);
  }
}

// True for a slot that still holds the zeros written by PelstSetupTxQueue, which means that
// nothing was posted in it since.
bool PelstDescriptorClean(const HWQ_DESCRIPTOR* d) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(d);
  for (int i = 0; i < 16; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

uint32_t PelstWord(const HWQ_DESCRIPTOR* d, int i) {
  uint32_t w;
  std::memcpy(&w, reinterpret_cast<const uint8_t*>(d) + 4 * i, 4);
  return w;
}

// Counts the slots that can be posted and, on the way, gives the buffers of finished descriptors
// back to the pool. That makes it more than a query. One slot is always held back, so an idle ring
// of 32 reports 31.
HWQ_STATUS PelstGetTransmitDescriptorCountOnQueue(HWQ_ADAPTER_HANDLE h, uint32_t q, uint32_t* out) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s: (TX Queue = %X)\n",
                "_HwqPelstGetTransmitDescriptorCountOnQueue", q);
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (c->TxQueues == nullptr || q >= c->TxQueueCount || c->TxQueues[q].DescriptorRing == nullptr) {
    HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "%s: ERROR: no descriptors allocated for Queue %d\n",
                  "_HwqPelstGetTransmitDescriptorCountOnQueue", q);
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  HWQ_TRANSMIT_QUEUE* t = &c->TxQueues[q];
  const uint32_t n = t->DescriptorCount;
  const uint32_t method = h->TransmitCountMethod;
  uint32_t count = 0;
  if (method == 2 || method == 4) {
    uint32_t head;
    if (method == 2) {
      HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS,
                    "Using Head/Tail position for TX resource count\n");
      head = HwqReadMacRegister(h, t->HeadRegister);
    } else {
      HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS,
                    "Using Head-Writeback to calculate TX resource count\n");
      // Starts at 0 so that the value is defined before the copy from DMA memory.
      head = 0;
      if (HwqIsDirectAccessMode())
        head = *t->HeadWriteBack;
      else
        HwqCopyFromDmaMemory(&head, t->HeadWriteBack, 4);
    }
    // A head outside the ring cannot be used. The count stays 0 and no buffer is released, but the
    // call still succeeds.
    if (head >= n) {
      HwqDebugPrint(
          HWQ_PELST_TRACE_DESCRIPTORS,
          "Invalid value read from head writeback: Head = 0x%X, Descriptor count = 0x%X\n", head,
          n);
    } else {
      const uint32_t tail = HwqReadMacRegister(h, t->TailRegister);
      // With 32 slots, head 10 and tail 5 leave 10 - 5 - 1 = 4. Head 10 and tail 12 leave 32 - 2 -
      // 1 = 29. The slot held back lets a full ring be told from an empty one, where head and tail
      // are equal.
      if (head > tail) {
        count = head - tail - 1;
        HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS,
                      "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      tail, head, n, count);
      } else {
        count = n - (tail - head) - 1;
        HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS,
                      "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      tail, head, n, count);
      }
      PelstReleaseFinished(h, t, head, count, q);
    }
  } else {
    HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "Using Writeback for TX resource count\n");
    // Starts at the oldest slot, the one that would be posted next, and goes on until a descriptor
    // is still waiting or the ring has been walked once.
    uint32_t index = t->NextAvailableDescriptor;
    do {
      HWQ_DESCRIPTOR local;
      HWQ_DESCRIPTOR* d =
          _HwqReadDescriptor(_HwqPelstTxSlot(t, index), &local, kPelstTxDescriptorKind, 1);
      const bool clean = PelstDescriptorClean(d);
      const bool done = (PelstWord(d, 3) & 0x80000000) != 0;
      // A slot is free if it was never used or if its done bit is set; anything else still belongs
      // to the hardware.
      if (!clean && !done) {
        HwqDebugPrint(
            HWQ_PELST_TRACE_DESCRIPTORS,
            "Desc index %d not clean, TX resources available: %d, 0x%08x'0x%08x 0x%08x'0x%08x\n",
            index, count, PelstWord(d, 3), PelstWord(d, 2), PelstWord(d, 1), PelstWord(d, 0));
        break;
      }
      if (done && t->BufferMap[index] != HWQ_NO_TRANSMIT_BUFFER)
        (void)_HwqReleaseTransmitBuffer(h, &t->BufferMap[index], q);
      ++count;
      index = index + 1 == n ? 0 : index + 1;
    } while (index != t->NextAvailableDescriptor);
    // Holds one slot back, as the head and tail calculation does.
    if (count != 0) --count;
  }
  // The pointer is checked only here, so a null out still releases finished buffers before the
  // call fails.
  if (out == nullptr) return HWQ_INVALID_PARAMETER;
  HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "%d TX resources available\n", count);
  *out = count;
  return HWQ_SUCCESS;
}

// Counts free slots without releasing any buffer and without holding a slot back, so an idle ring
// of 32 gives 32 where the descriptor count gives 31.
HWQ_STATUS PelstGetTransmitResourceCountOnQueue(HWQ_ADAPTER_HANDLE h, uint32_t q, uint32_t* out) {
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (c->TxQueues == nullptr || q >= c->TxQueueCount || c->TxQueues[q].DescriptorRing == nullptr) {
    HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "%s: ERROR: no descriptors allocated for Queue %d\n",
                  "_HwqPelstGetTransmitResourceCountOnQueue", q);
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  HWQ_TRANSMIT_QUEUE* t = &c->TxQueues[q];
  const uint32_t n = t->DescriptorCount;
  uint32_t count = 0;
  // Only method 1 reads the descriptors here; 0, 2 and 4 all use the registers.
  if (h->TransmitCountMethod == 1) {
    uint32_t index = t->NextAvailableDescriptor;
    do {
      HWQ_DESCRIPTOR local;
      HWQ_DESCRIPTOR* d =
          _HwqReadDescriptor(_HwqPelstTxSlot(t, index), &local, kPelstTxDescriptorKind, 1);
      if (!PelstDescriptorClean(d) && (PelstWord(d, 3) & 0x80000000) == 0) {
        HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS,
                      "Desc index %d not clean, TX resources available: %d\n", index, count);
        break;
      }
      ++count;
      index = index + 1 == n ? 0 : index + 1;
    } while (index != t->NextAvailableDescriptor);
  } else {
    const uint32_t tail = HwqReadMacRegister(h, 0x8005 + 64 * q);
    const uint32_t head = HwqReadMacRegister(h, 0x8004 + 64 * q);
    // With 32 slots, head 10 and tail 12 give 32 - 2 = 30; equal values give the whole ring.
    count = head > tail ? head - tail : n - (tail - head);
  }
  if (out == nullptr) return HWQ_INVALID_PARAMETER;
  *out = count;
  return HWQ_SUCCESS;
}

// Reports the receive count by the chosen method and keeps it in PendingCount when the caller
// passes an out pointer. It does not consume packets; the next slot to check stays where it is.
HWQ_STATUS PelstGetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE h, uint32_t q, uint32_t* out) {
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (c->RxQueues == nullptr || q >= c->RxQueueCount || c->RxQueues[q].DescriptorRing == nullptr)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  HWQ_PELST_RECEIVE_QUEUE* r = &c->RxQueues[q];
  const uint32_t n = r->DescriptorCount;
  uint32_t count = 0;
  if (h->ReceiveCountMethod == 0 || h->ReceiveCountMethod == 2) {
    const uint32_t head = HwqReadMacRegister(h, r->HeadRegister);
    const uint32_t tail = HwqReadMacRegister(h, r->TailRegister);
    count = tail < head ? head - tail : n - (tail - head);
  } else {
    uint32_t index = r->NextDescriptorToCheck;
    // Counts filled slots in order from the next one to check and stops at the first without the
    // done bit. The limit n ends the loop when the whole ring is filled.
    while (count < n) {
      HWQ_DESCRIPTOR local;
      HWQ_DESCRIPTOR* d =
          _HwqReadDescriptor(&r->DescriptorRing[index], &local, kPelstRxDescriptorKind, 1);
      uint16_t status;
      std::memcpy(&status, reinterpret_cast<const uint8_t*>(d) + 8, 2);
      if ((status & 1) == 0) break;
      ++count;
      index = index + 1 == n ? 0 : index + 1;
    }
  }
  if (out == nullptr) return HWQ_INVALID_PARAMETER;
  r->PendingCount = count;
  *out = count;
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Reads the mode from the queue's register: 1 for push, 0 for pull, and 2 if the register cannot
// be read. PelstSetTxQueueMode relies on the 2 to leave such a queue alone.
uint32_t _HwqPelstGetQueueTxMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  uint32_t value = 0;
  if (HwqReadMacRegister32(Handle, 0x8006 + 64 * Queue, &value) != HWQ_SUCCESS) return 2;
  return (value & kPelstTxPush) != 0 ? 1 : 0;
}

// Applies a mode to the queue registers and stops at the first queue that fails, so earlier queues
// may already be switched. The default stored by PelstSetTxMode is not changed. The check of queue
// 0 at the end only logs a difference.
HWQ_STATUS _HwqPelstSetTxModeInAllQueues(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", __func__);
  HwqDebugPrint(HWQ_PELST_TRACE_QUEUE_WARNING,
                "_HwqPelstSetTxModeInAllQueues: Set TX mode on all queues to %s\n",
                Mode != 0 ? "Push" : "Pull");
  HWQ_STATUS status = HWQ_SUCCESS;
  const uint32_t queues = HwqGetTxQueueCount(Handle);
  for (uint32_t q = 0; q < queues && status == HWQ_SUCCESS; ++q)
    status = PelstSetTxQueueMode(Handle, q, Mode);
  const uint32_t first = _HwqPelstGetQueueTxMode(Handle, 0);
  HwqDebugPrint(HWQ_PELST_TRACE_QUEUE_WARNING, "Queue 0 is in %s mode.\n",
                first != 0 ? "Push" : "Pull");
  if (first != Mode)
    HwqDebugPrint(HWQ_PELST_TRACE_QUEUE_WARNING,
                  "Error: queue 0 TX mode=%s is different than TxMode to set = %s\n",
                  first != 0 ? "Push" : "Pull", Mode != 0 ? "Push" : "Pull");
  return status;
}

// Creates the buffer pool shared by the transmit queues, then the memory of each queue. It stops
// at the first queue that fails and keeps those made before. The queues still need
// _HwqPelstSetupTxRxResources before use.
HWQ_STATUS _HwqPelstAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Amount, void*) {
  const uint32_t queues = HwqGetTxQueueCount(Handle);
  uint32_t pool = 32;
  uint32_t per_queue = 32;
  if (Amount == 0xFFFFFFFF || Amount == 0) {
    // By default there is at least one buffer per queue: 48 queues get a pool of 48 and 8 queues
    // get 32, with 32 descriptors each.
    pool = queues > 32 ? queues : 32;
  } else {
    // A given amount sets both sizes: 64 means 64 buffers shared by all queues and 64 descriptors
    // in each of them.
    pool = Amount;
    per_queue = Amount;
  }
  HWQ_STATUS status = HWQ_SUCCESS;
  // An existing pool is kept as it is, whatever amount is asked for.
  if (Handle->TransmitBufferPool.Count == 0)
    status = _HwqAllocateTransmitBuffers(Handle, pool, PelstBufferBytes(), 0);
  HWQ_PELST_CONTEXT* c = PelstContext(Handle);
  // A pool that got only some of its buffers is enough to go on; the result then comes from the
  // queues.
  if ((status == HWQ_SUCCESS || status == HWQ_RESOURCE_ALLOCATION_PARTIAL) &&
      c->TxQueues != nullptr) {
    for (uint32_t q = 0; q < queues; ++q) {
      status = PelstAllocateTxQueue(Handle, per_queue, q);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(HWQ_PELST_TRACE_DMA,
                      "%s: ERROR: Cannot allocate resources for all queues (%d), stopped at Q %d\n",
                      "_HwqPelstAllocateTransmitResources", queues, q);
        break;
      }
    }
  }
  return status;
}

// Allocates queue 0 only. Another receive queue gets its memory when PelstSetCurrentRxQueue first
// selects it. An adapter without receive queues succeeds with nothing to do.
HWQ_STATUS _HwqPelstAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Amount, void*) {
  if (PelstContext(Handle)->RxQueues == nullptr) return HWQ_SUCCESS;
  return PelstAllocateRxQueue(Handle, Amount, 0);
}

HWQ_STATUS _HwqPelstFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle) {
  const HWQ_STATUS pool = _HwqFreeTransmitBuffers(Handle);
  HWQ_PELST_CONTEXT* c = PelstContext(Handle);
  // If the pool could not be freed, or there is no queue array, the queues are left untouched.
  if (c->TxQueues == nullptr || pool != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_PELST_TRACE_DMA, "%s: ERROR No resourcess allocated\n", __func__);
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t q = 0; q < c->TxQueueCount; ++q) {
    status = PelstDisableQueue(Handle, q, true);
    if (status != HWQ_SUCCESS)
      HwqDebugPrint(HWQ_PELST_TRACE_DMA, "%s: ERROR disable queue %d failed\n", __func__, q);
    PelstFreeTxQueue(Handle, &c->TxQueues[q]);
  }
  return status;
}

// Frees the memory of each receive queue but does not disable the queues. They must have been
// stopped before, for example by turning off the receive unit, because the hardware writes into
// these buffers.
HWQ_STATUS _HwqPelstFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_PELST_CONTEXT* c = PelstContext(Handle);
  if (c->RxQueues == nullptr) {
    HwqDebugPrint(HWQ_PELST_TRACE_DMA, "%s: ERROR No resourcess allocated\n", __func__);
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  for (uint32_t q = 0; q < c->RxQueueCount; ++q) PelstFreeRxQueue(Handle, &c->RxQueues[q]);
  return HWQ_SUCCESS;
}

// Programs the queues that have memory, receive first, and is meant to follow the allocation
// functions. Queues without a ring are skipped; selecting one later allocates it and sets it up.
HWQ_STATUS _HwqPelstSetupTxRxResources(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", __func__);
  HWQ_PELST_CONTEXT* c = PelstContext(Handle);
  HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "%s: initializing receive structures for all RX queues\n",
                "_HwqPelstSetupReceiveStructures");
  for (uint32_t q = 0; q < c->RxQueueCount; ++q)
    if (c->RxQueues[q].DescriptorRing != nullptr) (void)PelstSetupRxQueue(Handle, q);
  HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "Setting DGLORTMAP registers\n");
  // Writes the same value to the eight registers 0x30 to 0x37.
  for (uint32_t r = 0x30; r <= 0x37; ++r) (void)HwqWriteMacRegister32(Handle, r, 0xFFFF0000);
  // Only the log line is here; PelstSetupTxQueue applies the mode to each queue below.
  HwqDebugPrint(HWQ_PELST_TRACE_LIFE,
                "_HwqPelstSetupTxRxResources: Set TX mode on all queues to %s\n",
                HwqGetTxMode(Handle) != 0 ? "Push" : "Pull");
  HwqDebugPrint(HWQ_PELST_TRACE_LIFE, "%s: initializing transmit structures for all TX queues\n",
                "_HwqPelstSetupTransmitStructures");
  for (uint32_t q = 0; q < c->TxQueueCount; ++q)
    if (c->TxQueues[q].DescriptorRing != nullptr) (void)PelstSetupTxQueue(Handle, q);
  return HWQ_SUCCESS;
}

// Fills the queue entries of the operation table and then the packet entries, so one call installs
// both groups. Table must not be null. There is an entry for disabling a single receive queue but
// none for transmit; transmit queues are disabled when the unit is turned off or the resources are
// freed.
void _HwqPelstInstallQueueOperations(AdapterOperationTable* Table) {
  AdapterOperationTable& t = *Table;
  t.AllocateTransmitResources = _HwqPelstAllocateTransmitResources;
  t.AllocateReceiveResources = _HwqPelstAllocateReceiveResources;
  t.FreeTransmitResources = _HwqPelstFreeTransmitResources;
  t.FreeReceiveResources = _HwqPelstFreeReceiveResources;
  t.DisableRxQueue = PelstDisableRxQueue;
  t.SetTransmitUnit = PelstSetTransmitUnit;
  t.SetReceiveUnit = PelstSetReceiveUnit;
  t.GetTransmitResourceCountOnQueue = PelstGetTransmitResourceCountOnQueue;
  t.GetReceiveResourceCountOnQueue = PelstGetReceiveResourceCountOnQueue;
  t.GetTransmitDescriptorCountOnQueue = PelstGetTransmitDescriptorCountOnQueue;
  t.SetResourceCountMethod = PelstSetResourceCountMethod;
  t.GetSupportedResourceCountMethods = PelstGetSupportedResourceCountMethods;
  t.GetCurrentTxQueueResources = PelstGetCurrentTxQueueResources;
  t.GetTxQueueResources = PelstGetTxQueueResources;
  t.GetCurrentRxQueueResources = PelstGetCurrentRxQueueResources;
  t.GetRxQueueResources = PelstGetRxQueueResources;
  t.SetCurrentTxQueue = PelstSetCurrentTxQueue;
  t.SetCurrentRxQueue = PelstSetCurrentRxQueue;
  t.GetCurrentTxQueue = PelstGetCurrentTxQueue;
  t.GetCurrentRxQueue = PelstGetCurrentRxQueue;
  t.GetTxQueueCount = PelstGetTxQueueCount;
  t.GetRxQueueCount = PelstGetRxQueueCount;
  t.IsQueueEnabled = PelstIsQueueEnabled;
  t.GetTxDescriptorCount = PelstGetTxDescriptorCount;
  t.GetRxDescriptorCount = PelstGetRxDescriptorCount;
  t.GetTxMode = PelstGetTxMode;
  t.SetTxMode = PelstSetTxMode;
  t.SetRxDescriptorType = PelstSetRxDescriptorType;
  t.GetRxDescriptorType = PelstGetRxDescriptorType;
  t.GetMaximumFrameSize = PelstGetMaximumFrameSize;
  _HwqPelstInstallPacketOperations(Table);
}

}  // extern "C"
