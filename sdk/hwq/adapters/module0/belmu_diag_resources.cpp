// The engine's DMA resources: the transmit pool, descriptor rings, head write-back words and
// receive buffers, and the queue and unit registers that point the MAC at them.
#include <cstring>
#include <initializer_list>

#include "belmu_access.h"
#include "belmu_diag.h"
#include "belmu_vf.h"

namespace {

constexpr HWQ_DEBUG_MASK kDma = BELMU_DEBUG_DMA;
// A count of 0 or this value asks for the default sizes. They differ by path: 64 for a direct
// transmit request, 32 or 8 per queue through the slot method, and 64 or 16 for receive.
constexpr uint32_t kDefaultRequest = 0xFFFFFFFF;

// Can turn bits on but not off, and leaves the other bits of the register as read.
void SetResourceBits(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t bits) {
  BelmuWriteReg(handle, reg, BelmuReadReg(handle, reg) | bits);
}

// A descriptor count raised to the next multiple of 8; 0 when the count does not fit a ring that
// one DMA allocation can hold (a wrapped or oversized request).
uint32_t RingCount(uint32_t requested) {
  // A request of 50 becomes 57 & ~7 = 56, and 64 stays 64. A request of 0xFFFFFFFA wraps to 1 and
  // rounds down to 0, which callers treat as failure. The product below is taken in 64 bits so
  // that it cannot wrap too.
  const uint32_t count = (requested + 7) & ~7u;
  if (uint64_t{count} * HWQ_SHORT_DESCRIPTOR_BYTES > HwqGetMaximumDmaAllocationSize()) return 0;
  return count;
}

bool IsVirtualFunction(HWQ_ADAPTER_HANDLE handle) {
  return handle->VirtualFunctionInfo.IsVirtualFunction != 0;
}

// Relies on the low address, high address and length registers lying 4 bytes apart in that order.
// The length is in bytes, not descriptors.
void WriteRing(HWQ_ADAPTER_HANDLE handle, uint32_t base_low_reg, uint64_t physical,
               uint32_t count) {
  BelmuWriteReg(handle, base_low_reg, static_cast<uint32_t>(physical));
  BelmuWriteReg(handle, base_low_reg + 4, static_cast<uint32_t>(physical >> 32));
  BelmuWriteReg(handle, base_low_reg + 8, count * HWQ_SHORT_DESCRIPTOR_BYTES);
}

// Writes one descriptor through the read and write helpers. The value goes to the pointer the read
// returned, and the second helper call then stores it in the slot.
void PutDescriptor(HWQ_DESCRIPTOR* slot, const HWQ_DESCRIPTOR& value) {
  HWQ_DESCRIPTOR local = {};
  HWQ_DESCRIPTOR* target = _HwqReadDescriptor(slot, &local, 0, 1);
  memcpy(target, &value, HWQ_SHORT_DESCRIPTOR_BYTES);
  _HwqWriteDescriptor(slot, &local, 0, 1);
}

}  // namespace

extern "C" {

// Frees whatever parts exist and clears their pointers, so it serves both a full queue and one
// left half built by a failed allocation, and a second call does nothing. DescriptorCount keeps
// its old value; a zero DescriptorRingPhysical is what marks the queue as unallocated.
HWQ_STATUS _HwqBelmuFreeTransmitQueue(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Queue) {
  if (Queue == nullptr) return HWQ_SUCCESS;
  if (Queue->DescriptorRing != nullptr) {
    HwqDebugPrint(kDma, "Freeing TX descriptors.\n");
    HwqFreeDeviceDma(Handle, Queue->DescriptorRing, __FILE__, __LINE__);
    Queue->DescriptorRing = nullptr;
    Queue->DescriptorRingPhysical = 0;
  }
  if (Queue->HeadWriteBack != nullptr) {
    HwqDebugPrint(kDma, "Freeing TX Head write-back memory.\n");
    HwqFreeDeviceDma(Handle, Queue->HeadWriteBack, __FILE__, __LINE__);
    Queue->HeadWriteBack = nullptr;
    Queue->HeadWriteBackPhysical = 0;
  }
  if (Queue->BufferMap != nullptr) {
    HwqFreeMemory(Queue->BufferMap, __FILE__, __LINE__);
    Queue->BufferMap = nullptr;
  }
  return HWQ_SUCCESS;
}

// Builds the ring, its buffer map and, from BELMU_ID_G126 up, the head write-back word. It is all
// or nothing: when a step fails, everything the queue holds is freed, including a ring from an
// earlier call.
HWQ_STATUS HwqBelmuAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                             HWQ_TRANSMIT_QUEUE* Queue) {
  if (Queue == nullptr) return HWQ_INVALID_PARAMETER;
  if (Count == 0 || Count == kDefaultRequest) Count = 64;
  bool failed = false;
  // An existing ring is kept at its present size and Count is ignored; free the queue first to
  // resize it.
  if (Queue->DescriptorRingPhysical == 0) {
    HwqDebugPrint(kDma, "HwqBelmuAllocateTransmitResources: AllocationAmount is %d", Count);
    Queue->DescriptorCount = RingCount(Count);
    if (Queue->DescriptorCount == 0) {
      HwqDebugPrint(kDma, "TX descriptor count is zero - skipping allocation.\n");
      failed = true;
    } else {
      uint64_t physical = 0;
      Queue->DescriptorRing = static_cast<HWQ_DESCRIPTOR*>(
          HwqAllocateDeviceDma(Handle, Queue->DescriptorCount * HWQ_SHORT_DESCRIPTOR_BYTES, 4096,
                               &physical, __FILE__, __LINE__));
      if (Queue->DescriptorRing == nullptr) {
        failed = true;
      } else {
        Queue->DescriptorRingPhysical = physical;
        HwqDebugPrint(kDma, "TX descriptor ring at physical addr: 0x%08X'%08X\n",
                      static_cast<uint32_t>(physical >> 32), static_cast<uint32_t>(physical));
        Queue->BufferMap = static_cast<uint32_t*>(HwqAllocateMemory(
            Queue->DescriptorCount * static_cast<uint32_t>(sizeof(uint32_t)), __FILE__, __LINE__));
        if (Queue->BufferMap == nullptr) {
          failed = true;
        } else {
          // Starts each slot with the marker for no buffer, since index 0 would name a real pool
          // entry.
          for (uint32_t i = 0; i < Queue->DescriptorCount; ++i)
            Queue->BufferMap[i] = HWQ_NO_TRANSMIT_BUFFER;
        }
      }
    }
  }
  // Tested apart from the ring, so a queue that already has a ring but lacks the write-back word
  // still gets one.
  if (!failed && BelmuId(Handle) >= BELMU_ID_G126 && Queue->HeadWriteBack == nullptr) {
    uint64_t physical = 0;
    Queue->HeadWriteBack =
        static_cast<uint32_t*>(HwqAllocateDeviceDma(Handle, 4, 16, &physical, __FILE__, __LINE__));
    if (Queue->HeadWriteBack == nullptr) {
      failed = true;
    } else {
      Queue->HeadWriteBackPhysical = physical;
      HwqDebugPrint(kDma, "TX head writeback at physical addr: 0x%08X'%08X\n",
                    static_cast<uint32_t>(physical >> 32), static_cast<uint32_t>(physical));
    }
  }
  if (!failed) return HWQ_SUCCESS;
  (void)_HwqBelmuFreeTransmitQueue(Handle, Queue);
  return HWQ_RESOURCE_ALLOCATION_FAILED;
}

// Makes sure the shared buffer pool exists, then allocates every transmit queue. An existing pool
// is reused whatever Count says.
HWQ_STATUS _HwqBelmuAllocateTransmitResourcesSlot(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                                  void* Unused) {
  (void)Unused;
  if (!HwqIsHandleValid(Handle, "belmu_txrx", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const bool defaults = Count == 0 || Count == kDefaultRequest;
  HWQ_STATUS status = HWQ_SUCCESS;
  HWQ_TX_BUFFER_POOL* pool = HwqGetTransmitBufferPool(Handle);
  if (pool->Entries == nullptr || pool->Count == 0) {
    status =
        _HwqAllocateTransmitBuffers(Handle, defaults ? 64 : Count, BelmuPacketBufferBytes(), 0);
  }
  // A partly filled pool is good enough to go on with; other failures leave the queues untouched.
  if ((status == HWQ_SUCCESS || status == HWQ_RESOURCE_ALLOCATION_PARTIAL) &&
      context->TransmitQueues != nullptr) {
    for (uint32_t q = 0; q < context->TransmitQueueCount; ++q) {
      // By default queue 0 gets 32 descriptors and each further queue 8. An explicit Count applies
      // to every queue alike.
      const uint32_t descriptors = defaults ? (q == 0 ? 32 : 8) : Count;
      status = HwqBelmuAllocateTransmitResources(Handle, descriptors, &context->TransmitQueues[q]);
    }
  }
  return status;
}

// Builds a queue's ring, the copies of finished descriptors and one DMA buffer per descriptor. An
// adapter without receive queue records counts as success with nothing done. After a failure the
// whole queue is released, so no half-built queue remains.
HWQ_STATUS HwqBelmuAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                            uint32_t Queue) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr || context->ReceiveQueues == nullptr) return HWQ_SUCCESS;
  HWQ_RECEIVE_QUEUE* rq = BelmuRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  // Queue 0 gets 64 descriptors by default, the others 16.
  if (Count == 0 || Count == kDefaultRequest) Count = Queue == 0 ? 64 : 16;
  bool failed = false;
  if (rq->DescriptorRingPhysical == 0) {
    rq->DescriptorCount = RingCount(Count);
    if (rq->DescriptorCount == 0) {
      HwqDebugPrint(kDma, "RX descriptor count is zero - skipping allocation.\n");
      failed = true;
    } else {
      const uint32_t bytes = rq->DescriptorCount * HWQ_SHORT_DESCRIPTOR_BYTES;
      uint64_t physical = 0;
      rq->DescriptorRing = static_cast<HWQ_DESCRIPTOR*>(
          HwqAllocateDeviceDma(Handle, bytes, 4096, &physical, __FILE__, __LINE__));
      if (rq->DescriptorRing == nullptr) {
        failed = true;
      } else {
        rq->DescriptorRingPhysical = physical;
        HwqDebugPrint(kDma, "RX descriptor ring at physical addr: 0x%08X'%08X\n",
                      static_cast<uint32_t>(physical >> 32), static_cast<uint32_t>(physical));
        rq->DescriptorCopies =
            static_cast<HWQ_DESCRIPTOR*>(HwqAllocateMemory(bytes, __FILE__, __LINE__));
        failed = rq->DescriptorCopies == nullptr;
      }
    }
  }
  // The buffer tables follow the ring's rounded count, not the requested one, because the set-up
  // code reads one buffer address for each descriptor.
  if (!failed && rq->BufferAddresses == nullptr) {
    const uint32_t count = rq->DescriptorCount;
    rq->BufferPhysicalAddresses = static_cast<uint64_t*>(
        HwqAllocateMemory(count * static_cast<uint32_t>(sizeof(uint64_t)), __FILE__, __LINE__));
    rq->BufferAddresses = static_cast<void**>(
        HwqAllocateMemory(count * static_cast<uint32_t>(sizeof(void*)), __FILE__, __LINE__));
    // Set before the buffers are taken, because the free routine uses BufferCount to walk the
    // table if a later step fails.
    rq->BufferCount = count;
    if (count == 0) {
      HwqDebugPrint(kDma, "RX buffers count is zero - skipping allocation.\n");
      failed = true;
    } else if (rq->BufferPhysicalAddresses == nullptr || rq->BufferAddresses == nullptr) {
      failed = true;
    } else {
      const uint32_t size = BelmuPacketBufferBytes();
      for (uint32_t i = 0; i < count; ++i) {
        uint64_t physical = 0;
        void* buffer = HwqAllocateDeviceDma(Handle, size, 256, &physical, __FILE__, __LINE__);
        if (buffer == nullptr) {
          HwqDebugPrint(kDma, "HwqBelmuAllocateReceiveResources: Rx Buffer Alloc Failed\n");
          failed = true;
          // Leaving the loop is enough: the failure path after it releases the buffers taken so
          // far.
          break;
        }
        HwqSetDmaMemory(buffer, 0, size);
        rq->BufferAddresses[i] = buffer;
        rq->BufferPhysicalAddresses[i] = physical;
      }
    }
  }
  if (!failed) return HWQ_SUCCESS;
  (void)_HwqBelmuFreeReceiveResourcesPerQueue(Handle, Queue);
  return HWQ_RESOURCE_ALLOCATION_FAILED;
}

// Allocates queue 0 alone. Further queues get their memory when _HwqBelmuSetCurrentRxQueue first
// selects them.
HWQ_STATUS _HwqBelmuAllocateReceiveResourcesSlot(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                                 void* Unused) {
  (void)Unused;
  if (!HwqIsHandleValid(Handle, "belmu_txrx", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  return HwqBelmuAllocateReceiveResources(Handle, Count, 0);
}

// Releases the queues, whose maps hold pool indices, before the pool itself. The pool is freed
// even when the adapter has no context or queue records.
HWQ_STATUS _HwqBelmuFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle) {
  if (!HwqIsHandleValid(Handle, "belmu_txrx", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context != nullptr && context->TransmitQueues != nullptr) {
    for (uint32_t q = 0; q < context->TransmitQueueCount; ++q)
      (void)_HwqBelmuFreeTransmitQueue(Handle, &context->TransmitQueues[q]);
  }
  return _HwqFreeTransmitBuffers(Handle);
}

// Frees the ring, the buffers, their two tables and the descriptor copies, then zeroes the record
// so that the queue can be allocated afresh. No register is written, so the queue must already be
// stopped: the hardware would otherwise keep using the old addresses.
HWQ_STATUS _HwqBelmuFreeReceiveResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr || context->ReceiveQueues == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  HWQ_RECEIVE_QUEUE* rq = BelmuRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  HwqDebugPrint(kDma, "Freeing RX descriptors.\n");
  if (rq->DescriptorRing != nullptr)
    HwqFreeDeviceDma(Handle, rq->DescriptorRing, __FILE__, __LINE__);
  rq->DescriptorRing = nullptr;
  rq->DescriptorRingPhysical = 0;
  HwqDebugPrint(kDma, "Freeing RX buffers.\n");
  if (rq->BufferAddresses != nullptr) {
    // BufferCount is the size the tables were made with. The buffers must go before the tables,
    // which hold the only pointers to them.
    for (uint32_t i = 0; i < rq->BufferCount; ++i) {
      if (rq->BufferAddresses[i] != nullptr)
        HwqFreeDeviceDma(Handle, rq->BufferAddresses[i], __FILE__, __LINE__);
      rq->BufferAddresses[i] = nullptr;
      if (rq->BufferPhysicalAddresses != nullptr) rq->BufferPhysicalAddresses[i] = 0;
    }
  }
  if (rq->BufferAddresses != nullptr) HwqFreeMemory(rq->BufferAddresses, __FILE__, __LINE__);
  if (rq->BufferPhysicalAddresses != nullptr)
    HwqFreeMemory(rq->BufferPhysicalAddresses, __FILE__, __LINE__);
  rq->BufferAddresses = nullptr;
  rq->BufferPhysicalAddresses = nullptr;
  rq->BufferCount = 0;
  if (rq->DescriptorCopies != nullptr) HwqFreeMemory(rq->DescriptorCopies, __FILE__, __LINE__);
  rq->DescriptorCopies = nullptr;
  rq->DescriptorCount = 0;
  rq->NextDescriptorToCheck = 0;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle) {
  if (!HwqIsHandleValid(Handle, "belmu_txrx", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr || context->ReceiveQueues == nullptr || context->ReceiveQueueCount == 0)
    return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t q = 0; q < context->ReceiveQueueCount; ++q)
    status = _HwqBelmuFreeReceiveResourcesPerQueue(Handle, q);
  return status;
}

// Programs buffer size and descriptor type for one queue. RCTL is shared by the adapter, so
// calling this for one queue also rewrites settings the others use.
HWQ_STATUS _HwqBelmuSetupReceiveControl(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  // A virtual function programs its queue through its own window, by its own set-up.
  if (IsVirtualFunction(Handle)) return _HwqBelmuVirtSetupReceiveQueue(Handle, Queue);
  const uint32_t id = BelmuId(Handle);
  const uint32_t size = BelmuPacketBufferBytes();
  uint32_t rctl = BelmuReadReg(Handle, BELMU_REG_RCTL) | 0x4000020;
  // From BELMU_ID_G126 up, sizes of 4096 and more skip this encoding; the per-queue split register
  // below carries the size instead.
  if (id < BELMU_ID_G126 || size < 4096) {
    rctl &= ~((1u << 5) | (1u << 25) | (1u << 26));
    rctl |= 0x4000020;
    // Bit 25 multiplies the size chosen by bits 16 and 17 by 16: 0x10000 alone means 1024 and
    // 0x2010000 means 16384, while 0x20000 means 512 and 0x2020000 means 8192. A size of 2048
    // needs no bits at all.
    if (size > 4096) {
      rctl |= size == 8192 ? 0x2020000 : size == 16384 ? 0x2010000 : 0x30000;
    } else if (size == 4096) {
      rctl |= 0x2030000;
    } else if (size == 512) {
      rctl |= 0x20000;
    } else if (size == 1024) {
      rctl |= 0x10000;
    } else if (size != 2048) {
      rctl |= 0x30000;
    }
  }
  BelmuWriteReg(Handle, BELMU_REG_RCTL, rctl);
  if (id > 61) {
    // There is one such register per queue, 4 bytes apart: queue 3 uses 0x5AD0 + 12 = 0x5ADC.
    const uint32_t vmolr = BelmuReadReg(Handle, 0x5AD0 + 4 * Queue) | 0x59010000;
    BelmuWriteReg(Handle, 0x5AD0 + 4 * Queue, vmolr);
    HwqDebugPrint(BELMU_DEBUG_INIT, "Wrote 0x%08x to the VMOLR\n", vmolr);
  }
  const uint32_t type =
      BelmuRxQueue(Handle, Queue) != nullptr ? BelmuRxQueue(Handle, Queue)->DescriptorType : 0;
  if (id >= BELMU_ID_G113 && id <= 59) {
    // RCTL is read again because it was written above, and bits 10 and 11 are then cleared.
    rctl = BelmuReadReg(Handle, BELMU_REG_RCTL) & ~0xC00u;
    BelmuWriteReg(Handle, BELMU_REG_RCTL, rctl);
    HwqDebugPrint(BELMU_DEBUG_INIT, "Wrote 0x%08x to the RCTL\n", rctl);
    const uint32_t rfctl = BelmuReadReg(Handle, BELMU_REG_RFCTL);
    BelmuWriteReg(Handle, BELMU_REG_RFCTL,
                  HwqGetRxDescriptorType(Handle) == 1 ? rfctl | 0x8000 : rfctl & ~0x8000u);
  }
  if (id >= BELMU_ID_G126) {
    const uint32_t reg = BelmuRxRegister(Queue, BELMU_QREG_SPLIT);
    uint32_t split = BelmuReadReg(Handle, reg);
    // The size is given in units of 1024 bytes, so 4096 adds 4. Sizes up to 2048 leave this field
    // as it was read.
    if (size > 2048) split |= size / 1024;
    split &= ~(0x3F00u | 0x06000000u);
    // The type goes into the field at bit 25 that the line above has just cleared, so type 1 adds
    // 0x2000000.
    split |= type << 25 | 0x80000000u;
    BelmuWriteReg(Handle, reg, split);
    HwqDebugPrint(0x100800, "Wrote 0x%08x to the SRRCTL%d\n", split, Queue);
  }
  return HWQ_SUCCESS;
}

// Writes every descriptor of the ring, then programs the queue registers in an order that depends
// on the adapter. It does nothing for a queue without a ring, so allocation must come first; it
// also discards packets still waiting in the ring.
void _HwqBelmuSetupReceiveStructuresPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_RECEIVE_QUEUE* rq = BelmuRxQueue(Handle, Queue);
  if (rq == nullptr || rq->DescriptorRingPhysical == 0) return;
  const uint32_t id = BelmuId(Handle);
  const bool vf = IsVirtualFunction(Handle);
  HwqDebugPrint(BELMU_DEBUG_INIT, "_HwqBelmuSetupReceiveStructuresPerQueue: Queue Number is %d\n",
                Queue);
  HwqDebugPrint(BELMU_DEBUG_INIT, "_HwqBelmuSetupReceiveStructuresPerQueue: RxControl is %p\n",
                static_cast<void*>(rq));
  HwqDebugPrint(BELMU_DEBUG_INIT, "_HwqBelmuSetupReceiveStructuresPerQueue: Desc Type is %d\n",
                rq->DescriptorType);
  // These cached addresses are used by the receive and count methods, and a non-zero TailRegister
  // tells _HwqBelmuSetReceiveUnit that the queue has been set up.
  rq->TailRegister = BelmuRxRegister(Queue, BELMU_QREG_TAIL);
  rq->HeadRegister = BelmuRxRegister(Queue, BELMU_QREG_HEAD);
  rq->LastReceivedCount = 0;
  for (uint32_t i = 0; i < rq->DescriptorCount; ++i) {
    const uint64_t address = rq->BufferPhysicalAddresses[i];
    HWQ_DESCRIPTOR d = {};
    d.LowPart = {static_cast<uint32_t>(address), static_cast<uint32_t>(address >> 32)};
    // The address fills both halves here, as it does when _HwqBelmuReturnReceiveDescriptor
    // recycles a slot. The two places must agree on the layout.
    if (id >= BELMU_ID_G126 && rq->DescriptorType != 0) d.HighPart = d.LowPart;
    HwqDebugPrint(BELMU_DEBUG_TXRX, "Setup: setting desc %d buffer address to 0x%08x'%08x\n", i,
                  d.LowPart.HighDword, d.LowPart.LowDword);
    PutDescriptor(BelmuRingSlot(rq->DescriptorRing, i), d);
    memset(BelmuRingSlot(rq->DescriptorCopies, i), 0, HWQ_SHORT_DESCRIPTOR_BYTES);
  }
  const uint32_t base = BelmuRxRegister(Queue, BELMU_QREG_BASE_LOW);
  const uint32_t control = BelmuRxRegister(Queue, BELMU_QREG_CONTROL);
  // The tail names the last descriptor handed over. With 64 descriptors it starts at 63 against a
  // head of 0, which the head/tail count reads as no packets waiting.
  const uint32_t last = rq->DescriptorCount - 1;
  // The ring address goes in first, then the queue enable, the control registers and the receive
  // bit in RCTL. The tail comes last, because it hands the descriptors to a queue that must be
  // ready by then.
  if (id >= BELMU_ID_G128) {
    WriteRing(Handle, base, rq->DescriptorRingPhysical, rq->DescriptorCount);
    if (!HwqIsQueueEnabled(Handle, Queue, 0)) SetResourceBits(Handle, control, BELMU_QUEUE_ENABLE);
    (void)_HwqBelmuSetupReceiveControl(Handle, Queue);
    if (!(BelmuReadReg(Handle, BELMU_REG_RCTL) & 0x2)) SetResourceBits(Handle, BELMU_REG_RCTL, 0x2);
    BelmuWriteReg(Handle, rq->HeadRegister, 0);
    BelmuWriteReg(Handle, rq->TailRegister, last);
  } else if (id >= BELMU_ID_G126) {
    // A virtual function leaves RCTL, the queue enable and the tail alone in this branch;
    // _HwqBelmuSetupReceiveControl passes it to its own set-up instead.
    if (!vf && !(BelmuReadReg(Handle, BELMU_REG_RCTL) & 0x2))
      SetResourceBits(Handle, BELMU_REG_RCTL, 0x2);
    if (!vf && !HwqIsQueueEnabled(Handle, Queue, 0))
      SetResourceBits(Handle, control, BELMU_QUEUE_ENABLE);
    (void)_HwqBelmuSetupReceiveControl(Handle, Queue);
    WriteRing(Handle, base, rq->DescriptorRingPhysical, rq->DescriptorCount);
    BelmuWriteReg(Handle, rq->HeadRegister, 0);
    if (!vf) BelmuWriteReg(Handle, rq->TailRegister, last);
  } else if (id >= BELMU_ID_G113) {
    // The descriptor format is chosen in RFCTL before the ring address and tail are written.
    const uint32_t rfctl = BelmuReadReg(Handle, BELMU_REG_RFCTL);
    BelmuWriteReg(Handle, BELMU_REG_RFCTL,
                  HwqGetRxDescriptorType(Handle) == 1 ? rfctl | 0x8000 : rfctl & ~0x8000u);
    (void)_HwqBelmuSetupReceiveControl(Handle, Queue);
    WriteRing(Handle, base, rq->DescriptorRingPhysical, rq->DescriptorCount);
    BelmuWriteReg(Handle, rq->HeadRegister, 0);
    if (!vf) BelmuWriteReg(Handle, rq->TailRegister, last);
  } else {
    WriteRing(Handle, base, rq->DescriptorRingPhysical, rq->DescriptorCount);
    BelmuWriteReg(Handle, rq->HeadRegister, 0);
    if (!vf) BelmuWriteReg(Handle, rq->TailRegister, last);
    // This adapter alone also has five further registers reset to 0.
    if (id == BELMU_ID_G101) {
      for (uint32_t reg : {0x2900u, 0x2904u, 0x2908u, 0x2910u, 0x2918u})
        BelmuWriteReg(Handle, reg, 0);
    }
  }
  // Matches the head register, which was set to 0 above, so software and hardware start at the
  // same slot.
  rq->NextDescriptorToCheck = 0;
}

// Empties the ring, marks all descriptors free and points the hardware at it. Buffers still named
// in the map are merely forgotten here, not given back to the pool.
void _HwqBelmuSetupTransmitStructuresPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_TRANSMIT_QUEUE* tq = BelmuTxQueue(Handle, Queue);
  if (tq == nullptr || tq->DescriptorRingPhysical == 0) return;
  const uint32_t id = BelmuId(Handle);
  HwqSetDmaMemory(tq->DescriptorRing, 0, tq->DescriptorCount * HWQ_SHORT_DESCRIPTOR_BYTES);
  tq->NextAvailableDescriptor = 0;
  tq->FreeDescriptorCount = tq->DescriptorCount;
  for (uint32_t i = 0; i < tq->DescriptorCount; ++i) tq->BufferMap[i] = HWQ_NO_TRANSMIT_BUFFER;
  tq->Reserved = 0;
  WriteRing(Handle, BelmuTxRegister(Queue, BELMU_QREG_BASE_LOW), tq->DescriptorRingPhysical,
            tq->DescriptorCount);
  // BELMU_ID_G101 keeps its head and tail at fixed addresses whatever the queue number. The cached
  // values let other code avoid that case.
  tq->HeadRegister = id == BELMU_ID_G101 ? 0x430 : BelmuTxRegister(Queue, BELMU_QREG_HEAD);
  tq->TailRegister = id == BELMU_ID_G101 ? 0x438 : BelmuTxRegister(Queue, BELMU_QREG_TAIL);
  // Equal head and tail mean an empty ring, so nothing is sent until the tail moves.
  BelmuWriteReg(Handle, tq->HeadRegister, 0);
  BelmuWriteReg(Handle, tq->TailRegister, 0);
  // Method 4 must be chosen before this runs, since _HwqBelmuSetResourceCountMethod does not
  // program the registers.
  if (id >= BELMU_ID_G126 && HwqGetResourceCountMethod(Handle, 1) == 4 &&
      tq->HeadWriteBack != nullptr) {
    HwqDebugPrint(0x8, "Turning on head write-back feature.\n");
    // Bit 0 of the low word is a flag and not part of the address, so the write-back word must lie
    // at an even address.
    const uint32_t low = static_cast<uint32_t>(tq->HeadWriteBackPhysical) | 1;
    const uint32_t high = static_cast<uint32_t>(tq->HeadWriteBackPhysical >> 32);
    BelmuWriteReg(Handle, BelmuTxRegister(Queue, BELMU_QREG_WRITE_BACK_LOW), low);
    BelmuWriteReg(Handle, BelmuTxRegister(Queue, BELMU_QREG_WRITE_BACK_HIGH), high);
    HwqDebugPrint(0x8, "Wrote 0x%X to TDWBAL\n", low);
    HwqDebugPrint(0x8, "Wrote 0x%X to TDWBAH\n", high);
    // The word starts at 0 to agree with the head register.
    HwqSetDmaMemory(tq->HeadWriteBack, 0, 4);
  }
}

// Sets up all receive queues, then all transmit queues. Queues without a ring are skipped by the
// methods called, so a partly allocated adapter is accepted.
HWQ_STATUS _HwqBelmuSetupTxRxStructures(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr) return HWQ_SUCCESS;
  for (uint32_t q = 0; q < context->ReceiveQueueCount; ++q)
    _HwqBelmuSetupReceiveStructuresPerQueue(Handle, q);
  for (uint32_t q = 0; q < context->TransmitQueueCount; ++q)
    _HwqBelmuSetupTransmitStructuresPerQueue(Handle, q);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuSetTransmitDefaults(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t id = BelmuId(Handle);
  // The mask does not contain 0x2, the bit _HwqBelmuSetTransmitUnit controls, so defaults can be
  // applied without starting or stopping the transmitter.
  uint32_t tctl = BelmuReadReg(Handle, BELMU_REG_TCTL) | 0x3F0F8;
  if (id == BELMU_ID_H119 || id == BELMU_ID_H120) tctl |= 0x10000000;
  BelmuWriteReg(Handle, BELMU_REG_TCTL, tctl);
  uint32_t gap = 0xA0080A;
  // From id 3 up the last digit depends on the media type: 8 for type 0, 9 for the rest. Lower ids
  // keep 0xA0080A.
  if (id >= 3) gap = HwqGetMediaType(Handle) != 0 ? 0x602009 : 0x602008;
  BelmuWriteReg(Handle, BELMU_REG_TIPG, gap);
  return HWQ_SUCCESS;
}

// Covers queue 0; other queues get their control settings when they are set up.
HWQ_STATUS _HwqBelmuSetReceiveDefaults(HWQ_ADAPTER_HANDLE Handle) {
  return _HwqBelmuSetupReceiveControl(Handle, 0);
}

// Resets the pool and the queues' maps together. If just one side were reset, a map could still
// name a buffer that the pool hands out again. Ring positions and registers are unchanged.
HWQ_STATUS _HwqBelmuResetTransmitBufferOwnership(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr || context->TransmitQueues == nullptr) return HWQ_SUCCESS;
  (void)_HwqResetTransmitBuffers(Handle);
  for (uint32_t q = 0; q < context->TransmitQueueCount; ++q) {
    HWQ_TRANSMIT_QUEUE& tq = context->TransmitQueues[q];
    // A queue without a map has not been allocated, and its DescriptorCount may be left over from
    // an earlier ring.
    if (tq.BufferMap == nullptr) continue;
    for (uint32_t i = 0; i < tq.DescriptorCount; ++i) tq.BufferMap[i] = HWQ_NO_TRANSMIT_BUFFER;
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
