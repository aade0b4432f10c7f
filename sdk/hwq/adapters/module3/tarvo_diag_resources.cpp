// The diagnostic engine's DMA resources: the transmit pool, descriptor rings, head write-back
// words and receive buffers, and the queue registers that point the MAC at them.
#include <cstring>

#include "tarvo_diag.h"
#include "tarvo_t101_rev0.h"
#include "tarvo_vf.h"

namespace {

constexpr HWQ_DEBUG_MASK kTgDma = TARVO_DIAG_TRACE_DMA;
// An all-ones count means the same as 0, namely that the caller leaves the size to the allocator.
// Each allocator then picks its own default, so the two values have to be tested together.
constexpr uint32_t kTgDefaultRequest = 0xFFFFFFFF;

// A descriptor count raised to the next multiple of 8; 0 when the count does not fit a ring that
// one DMA allocation can hold (a wrapped or oversized request).
uint32_t TarvoRingCount(uint32_t requested) {
  // The sum is done in 64 bits so that a huge request is seen as huge. 61 becomes 64 and 64 stays
  // 64, while 0xFFFFFFFA plus 7 would wrap to 1 in 32 bits and round down to an empty ring instead
  // of failing the size test below.
  const uint64_t count = (uint64_t{requested} + 7) & ~uint64_t{7};
  if (count * HWQ_SHORT_DESCRIPTOR_BYTES > HwqGetMaximumDmaAllocationSize()) return 0;
  return static_cast<uint32_t>(count);
}

// Read-modify-write that can only turn bits on; what the register already holds stays. The read
// and the write are separate accesses, so a change made between them would be lost.
void TarvoSetBits(HWQ_ADAPTER_HANDLE handle, uint32_t reg, uint32_t bits) {
  TarvoDiagWrite(handle, reg, TarvoDiagRead(handle, reg) | bits);
}

// Stores one descriptor through the library's read and write pair. The copy goes to the pointer
// that the read call returns, which need not be the slot itself, and the write call then completes
// the update, so a plain store to the slot is no substitute.
void TarvoPutDescriptor(HWQ_DESCRIPTOR* slot, const HWQ_DESCRIPTOR& value) {
  HWQ_DESCRIPTOR local = {};
  HWQ_DESCRIPTOR* target = _HwqReadDescriptor(slot, &local, 0, 1);
  memcpy(target, &value, HWQ_SHORT_DESCRIPTOR_BYTES);
  _HwqWriteDescriptor(slot, &local, 0, 1);
}

// The posted form of receive descriptor i: the buffer's address, twice in the advanced form.
HWQ_DESCRIPTOR TarvoPostedRx(const HWQ_RECEIVE_QUEUE* rq, uint32_t i) {
  // Starting from zero matters for descriptor type 0, whose high part is left at zero. A buffer at
  // 0x123456000 gives the low part {0x23456000, 0x1}, and any other type repeats that pair in the
  // high part.
  HWQ_DESCRIPTOR d = {};
  const uint64_t physical = rq->BufferPhysicalAddresses[i];
  d.LowPart = {static_cast<uint32_t>(physical), static_cast<uint32_t>(physical >> 32)};
  if (rq->DescriptorType != 0) d.HighPart = d.LowPart;
  return d;
}

}  // namespace

extern "C" {

// Releases whatever the queue holds and clears each pointer and physical address as it goes. That
// makes a second call harmless and lets HwqTarvoAllocateTransmitResources start afresh, since it
// decides what to allocate from those same fields. A null queue counts as already free, and a
// half-built queue is accepted, which the allocator's failure path relies on.
HWQ_STATUS _HwqTarvoFreeTransmitQueue(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Queue) {
  if (Queue == nullptr) return HWQ_SUCCESS;
  if (Queue->DescriptorRing != nullptr) {
    HwqDebugPrint(kTgDma, "Freeing TX descriptors.\n");
    HwqFreeDeviceDma(Handle, Queue->DescriptorRing, __FILE__, __LINE__);
  }
  Queue->DescriptorRing = nullptr;
  Queue->DescriptorRingPhysical = 0;
  if (Queue->HeadWriteBack != nullptr) {
    HwqDebugPrint(kTgDma, "Freeing TX Head write-back memory.\n");
    HwqFreeDeviceDma(Handle, Queue->HeadWriteBack, __FILE__, __LINE__);
  }
  Queue->HeadWriteBack = nullptr;
  Queue->HeadWriteBackPhysical = 0;
  if (Queue->BufferMap != nullptr) HwqFreeMemory(Queue->BufferMap, __FILE__, __LINE__);
  Queue->BufferMap = nullptr;
  return HWQ_SUCCESS;
}

// Fills in only what the queue lacks. A ring that already exists is kept with its old size,
// whatever Count says, and the head write-back word is checked on its own. On success the queue
// has a ring, a buffer map and a write-back word.
HWQ_STATUS HwqTarvoAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                             HWQ_TRANSMIT_QUEUE* Queue) {
  if (Queue == nullptr) return HWQ_INVALID_PARAMETER;
  if (Count == 0 || Count == kTgDefaultRequest) Count = 64;
  bool failed = false;
  if (Queue->DescriptorRingPhysical == 0) {
    // A result of 0 means that the request does not fit one DMA allocation, and it is handled like
    // a failed allocation.
    Queue->DescriptorCount = TarvoRingCount(Count);
    if (Queue->DescriptorCount == 0) {
      failed = true;
    } else {
      uint64_t physical = 0;
      Queue->DescriptorRing = static_cast<HWQ_DESCRIPTOR*>(
          HwqAllocateDeviceDma(Handle, Queue->DescriptorCount * HWQ_SHORT_DESCRIPTOR_BYTES, 4096,
                               &physical, __FILE__, __LINE__));
      // The physical address doubles as the mark that a ring exists, so it must stay 0 when the
      // allocation failed.
      Queue->DescriptorRingPhysical = Queue->DescriptorRing != nullptr ? physical : 0;
      Queue->BufferMap = static_cast<uint32_t*>(HwqAllocateMemory(
          Queue->DescriptorCount * static_cast<uint32_t>(sizeof(uint32_t)), __FILE__, __LINE__));
      // Both allocations are attempted before either is checked. The cleanup at the end releases
      // whichever one succeeded.
      failed = Queue->DescriptorRing == nullptr || Queue->BufferMap == nullptr;
      // The map has one entry for each descriptor, and a new ring has no transmit buffer attached
      // to any of them.
      if (!failed)
        for (uint32_t i = 0; i < Queue->DescriptorCount; ++i)
          Queue->BufferMap[i] = HWQ_NO_TRANSMIT_BUFFER;
    }
  }
  // The 16-byte alignment leaves the low address bits zero. _HwqTarvoResetTxQueue depends on this
  // when it puts a flag into bit 0 of the address it writes to the device.
  if (!failed && Queue->HeadWriteBack == nullptr) {
    uint64_t physical = 0;
    Queue->HeadWriteBack =
        static_cast<uint32_t*>(HwqAllocateDeviceDma(Handle, 4, 16, &physical, __FILE__, __LINE__));
    Queue->HeadWriteBackPhysical = Queue->HeadWriteBack != nullptr ? physical : 0;
    failed = Queue->HeadWriteBack == nullptr;
  }
  // Failure releases everything the queue holds, including a ring left from an earlier successful
  // call, so the caller finds either a complete queue or an empty one.
  if (!failed) return HWQ_SUCCESS;
  (void)_HwqTarvoFreeTransmitQueue(Handle, Queue);
  return HWQ_RESOURCE_ALLOCATION_FAILED;
}

// Prepares the shared transmit buffer pool first and then a ring for each queue. If a queue fails,
// the ones before it keep their resources, and _HwqTarvoFreeTransmitResources is the call that
// releases them along with the pool.
HWQ_STATUS _HwqTarvoAllocateTransmitQueues(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                           void* Unused) {
  (void)Unused;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  const uint32_t n = HwqGetTxQueueCount(Handle);
  const bool defaults = Count == 0 || Count == kTgDefaultRequest;
  // The default pool has at least one buffer per queue and no fewer than 64: 32 queues get 64
  // buffers, 128 queues get 128.
  const uint32_t buffers = defaults ? (n > 64 ? n : 64) : Count;
  HWQ_TX_BUFFER_POOL* pool = HwqGetTransmitBufferPool(Handle);
  // A pool that already has buffers is reused as it is, even if its size differs from this
  // request.
  if (pool->Entries == nullptr || pool->Count == 0) {
    const HWQ_STATUS status =
        _HwqAllocateTransmitBuffers(Handle, buffers, TarvoDiagBufferBytes(), 0);
    // A partly filled pool is accepted, because transmission can work with fewer buffers than were
    // asked for.
    if (status != HWQ_SUCCESS && status != HWQ_RESOURCE_ALLOCATION_PARTIAL) return status;
  }
  if (context->TxQueues == nullptr) return HWQ_SUCCESS;
  // Both limits are needed: the adapter's queue count may differ from the number of records in the
  // context's array.
  for (uint32_t q = 0; q < n && q < context->TxQueueCount; ++q) {
    // By default queue 0 gets 32 descriptors and the others 8, which keeps memory use low when
    // there are many queues. An explicit count applies to each queue alike.
    const uint32_t descriptors = defaults ? (q == 0 ? 32 : 8) : Count;
    const HWQ_STATUS status =
        HwqTarvoAllocateTransmitResources(Handle, descriptors, &context->TxQueues[q]);
    if (status != HWQ_SUCCESS) return status;
  }
  return HWQ_SUCCESS;
}

// Undoes HwqTarvoAllocateReceiveResources at whatever stage it stopped: each part is tested for
// null before it is released and cleared afterwards, so repeating the call does no harm.
// DescriptorCount and the register offsets are left as they were.
HWQ_STATUS _HwqTarvoFreeReceiveResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  if (rq->DescriptorRing != nullptr) {
    HwqDebugPrint(kTgDma, "Freeing RX descriptors.\n");
    HwqFreeDeviceDma(Handle, rq->DescriptorRing, __FILE__, __LINE__);
  }
  rq->DescriptorRing = nullptr;
  rq->DescriptorRingPhysical = 0;
  if (rq->BufferAddresses != nullptr) {
    // BufferCount is the length of the address array, so it has to stay intact until this loop is
    // done; it is reset only at the end. The buffers must go before the array, which holds the
    // pointers needed to free them.
    for (uint32_t i = 0; i < rq->BufferCount; ++i) {
      if (rq->BufferAddresses[i] == nullptr) continue;
      HwqDebugPrint(kTgDma, "Freeing RX buffers.\n");
      HwqFreeDeviceDma(Handle, rq->BufferAddresses[i], __FILE__, __LINE__);
      rq->BufferAddresses[i] = nullptr;
    }
    HwqFreeMemory(rq->BufferAddresses, __FILE__, __LINE__);
  }
  rq->BufferAddresses = nullptr;
  if (rq->BufferPhysicalAddresses != nullptr)
    HwqFreeMemory(rq->BufferPhysicalAddresses, __FILE__, __LINE__);
  rq->BufferPhysicalAddresses = nullptr;
  if (rq->DescriptorCopies != nullptr) HwqFreeMemory(rq->DescriptorCopies, __FILE__, __LINE__);
  rq->DescriptorCopies = nullptr;
  rq->BufferCount = 0;
  return HWQ_SUCCESS;
}

// Works in two stages that can each be skipped: the ring with its descriptor copies, then the
// packet buffers. A queue that already has both is left unchanged and reported as a success. A
// failure in either stage releases the whole queue.
HWQ_STATUS HwqTarvoAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                            uint32_t Queue) {
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  // Queue 0 carries the default traffic and gets 64 descriptors; other queues get 8.
  if (Count == 0 || Count == kTgDefaultRequest) Count = Queue == 0 ? 64 : 8;
  bool failed = false;
  if (rq->DescriptorRingPhysical == 0) {
    rq->DescriptorCount = TarvoRingCount(Count);
    if (rq->DescriptorCount == 0) {
      HwqDebugPrint(kTgDma, "RX descriptor count is zero - skipping allocation.\n");
      failed = true;
    } else {
      const uint32_t bytes = rq->DescriptorCount * HWQ_SHORT_DESCRIPTOR_BYTES;
      uint64_t physical = 0;
      rq->DescriptorRing = static_cast<HWQ_DESCRIPTOR*>(
          HwqAllocateDeviceDma(Handle, bytes, 4096, &physical, __FILE__, __LINE__));
      rq->DescriptorRingPhysical = rq->DescriptorRing != nullptr ? physical : 0;
      rq->DescriptorCopies =
          static_cast<HWQ_DESCRIPTOR*>(HwqAllocateMemory(bytes, __FILE__, __LINE__));
      failed = rq->DescriptorRing == nullptr || rq->DescriptorCopies == nullptr;
    }
  }
  if (!failed && rq->BufferAddresses == nullptr) {
    const uint32_t count = rq->DescriptorCount;
    // One buffer backs each descriptor. The count is recorded before any buffer exists so that,
    // after a failure halfway, the free routine walks the array and releases the buffers already
    // stored.
    rq->BufferCount = count;
    if (count == 0) {
      HwqDebugPrint(kTgDma, "RX buffers count is zero - skipping allocation.\n");
      failed = true;
    } else {
      rq->BufferPhysicalAddresses = static_cast<uint64_t*>(
          HwqAllocateMemory(count * static_cast<uint32_t>(sizeof(uint64_t)), __FILE__, __LINE__));
      rq->BufferAddresses = static_cast<void**>(
          HwqAllocateMemory(count * static_cast<uint32_t>(sizeof(void*)), __FILE__, __LINE__));
      failed = rq->BufferPhysicalAddresses == nullptr || rq->BufferAddresses == nullptr;
      const uint32_t size = TarvoDiagBufferBytes();
      for (uint32_t i = 0; !failed && i < count; ++i) {
        uint64_t physical = 0;
        // Each buffer is a separate DMA allocation, so neighbouring descriptors need not point to
        // adjoining memory, and the physical address must be kept for each one.
        void* buffer = HwqAllocateDeviceDma(Handle, size, 4096, &physical, __FILE__, __LINE__);
        if (buffer == nullptr) {
          HwqDebugPrint(kTgDma, "HwqTarvoAllocateReceiveResources: Rx Buffer Alloc Failed\n");
          failed = true;
          break;
        }
        HwqSetDmaMemory(buffer, 0, size);
        rq->BufferAddresses[i] = buffer;
        rq->BufferPhysicalAddresses[i] = physical;
      }
    }
  }
  if (!failed) return HWQ_SUCCESS;
  (void)_HwqTarvoFreeReceiveResourcesPerQueue(Handle, Queue);
  return HWQ_RESOURCE_ALLOCATION_FAILED;
}

// Serves queue 0 only. An adapter without receive queue records has nothing to allocate, which is
// reported as success.
HWQ_STATUS _HwqTarvoAllocateDefaultReceiveQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                                void* Unused) {
  (void)Unused;
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (TarvoContext(Handle)->RxQueues == nullptr) return HWQ_SUCCESS;
  return HwqTarvoAllocateReceiveResources(Handle, Count, 0);
}

HWQ_STATUS _HwqTarvoFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  // The queues are emptied before the shared buffer pool is released, and the result is that of
  // the pool. Queues that were never allocated pass through without effect.
  if (context->TxQueues != nullptr)
    for (uint32_t q = 0; q < context->TxQueueCount; ++q)
      (void)_HwqTarvoFreeTransmitQueue(Handle, &context->TxQueues[q]);
  return _HwqFreeTransmitBuffers(Handle);
}

HWQ_STATUS _HwqTarvoFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  if (context->RxQueues != nullptr)
    for (uint32_t q = 0; q < context->RxQueueCount; ++q)
      (void)_HwqTarvoFreeReceiveResourcesPerQueue(Handle, q);
  return HWQ_SUCCESS;
}

// Queue `Queue` takes over the ring and buffers of `Source`; the source's record is cleared.
HWQ_STATUS _HwqTarvoAllocateReceiveResourcesOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                    uint32_t Source) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  // A source past the count or equal to the target would read outside the array or hand a
  // queue its own buffers and then clear them.
  HWQ_RECEIVE_QUEUE* source = TarvoRxQueue(Handle, Source);
  // The target must not have a ring yet, since the copy below would overwrite the only pointers to
  // it and the memory could no longer be freed.
  if (rq == nullptr || source == nullptr || Source == Queue || rq->DescriptorRingPhysical != 0)
    return HWQ_INVALID_ADAPTER_HANDLE;
  *rq = *source;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (rq->BufferAddresses == nullptr || rq->BufferCount == 0) {
    HwqDebugPrint(kTgDma, "RX buffers count is zero - skipping allocation.\n");
    status = HWQ_RESOURCE_ALLOCATION_FAILED;
  } else {
    const uint32_t size = TarvoDiagBufferBytes();
    // The buffers may still hold packets received on the old queue; clearing them keeps those from
    // being taken for data of the new one.
    for (uint32_t i = 0; i < rq->BufferCount; ++i) {
      if (rq->BufferAddresses[i] == nullptr) {
        HwqDebugPrint(kTgDma, "HwqTarvoAllocateReceiveResources: Rx Buffer Alloc Failed\n");
        status = HWQ_RESOURCE_ALLOCATION_FAILED;
        break;
      }
      HwqSetDmaMemory(rq->BufferAddresses[i], 0, size);
    }
  }
  // The move is whole: the source no longer owns the ring and buffers.
  memset(source, 0, sizeof *source);
  // By now the target is the sole owner, so freeing through it releases the memory exactly once.
  // The record is then wiped to drop the copied counts and register offsets as well, which leaves
  // both queues empty.
  if (status != HWQ_SUCCESS) {
    (void)_HwqTarvoFreeReceiveResourcesPerQueue(Handle, Queue);
    memset(rq, 0, sizeof *rq);
    return status;
  }
  (void)_HwqTarvoSetupRxQueue(Handle, Queue);
  // Receiving continues on the queue that now owns the buffers; the source has none left.
  TarvoContext(Handle)->CurrentRxQueue = Queue;
  return HWQ_SUCCESS;
}

void _HwqTarvoSetupRxBufferSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  if (rq == nullptr) return;
  TarvoSetBits(Handle, TARVO_DIAG_FCTRL, 0x702);
  const uint32_t b = TarvoDiagBufferBytes();
  // The size field counts kilobytes, so 2048 bytes gives 2 and 16384 gives 16. A size that is not
  // a whole number of kilobytes falls back to 2.
  const uint32_t kilobytes = b % 1024 == 0 ? b / 1024 : 2;
  const uint32_t reg = TarvoSrrctlRegister(Queue);
  uint32_t srrctl = TarvoDiagRead(Handle, reg);
  srrctl = (srrctl & ~0x3Fu) | (kilobytes & 0x3F);
  // The old contents of bits 8 to 13 and 25 to 26 are cleared first, because OR alone could not
  // replace an earlier descriptor type. Type 1 then adds 0x02000000.
  srrctl &= ~(0x3Fu << 8) & ~(3u << 25);
  srrctl |= (rq->DescriptorType & 3) << 25;
  TarvoDiagWrite(Handle, reg, srrctl);
  HwqDebugPrint(TARVO_DIAG_TRACE_SRRCTL, "Wrote 0x%08x to the SRRCTL%d\n", srrctl, Queue);
  // This register is touched only on T102 and later, and its other bits are kept.
  if (Handle->MacType >= HWQ_TARVO_T102) {
    const uint32_t vmolr = 0xF000 + 4 * Queue;
    const uint32_t value = TarvoDiagRead(Handle, vmolr) | 0x19000000;
    TarvoDiagWrite(Handle, vmolr, value);
    HwqDebugPrint(TARVO_DIAG_TRACE_SRRCTL, "Wrote 0x%08x to the VMOLR\n", value);
  }
}

// Posts the buffers to the ring and points the device at it. It returns null only when there is no
// such queue, so a non-null result does not prove that a ring was programmed: a queue without
// memory comes back with just its register offsets and count set.
HWQ_RECEIVE_QUEUE* _HwqTarvoSetupRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  if (rq == nullptr) return nullptr;
  // A virtual function has its own setup routine, and none of the register writes below are made
  // for it.
  if (TarvoIsVfAdapter(Handle)) {
    _HwqTarvoVirtSetupReceiveQueue(Handle, Queue);
    return rq;
  }
  rq->TailRegister = TarvoRxRegister(Queue, TARVO_QREG_TAIL);
  rq->HeadRegister = TarvoRxRegister(Queue, TARVO_QREG_HEAD);
  rq->LastReceivedCount = 0;
  if (rq->DescriptorRing == nullptr || rq->BufferPhysicalAddresses == nullptr) return rq;
  // Limiting the loop by both counts keeps it inside the ring and the address array even if they
  // differ.
  for (uint32_t i = 0; i < rq->DescriptorCount && i < rq->BufferCount; ++i) {
    HWQ_DESCRIPTOR posted = TarvoPostedRx(rq, i);
    if (TarvoT101Rev0(Handle)) TarvoComplement(&posted);  // that silicon reads them complemented
    TarvoPutDescriptor(TarvoRingSlot(rq->DescriptorRing, i), posted);
    if (rq->DescriptorCopies != nullptr)
      memset(TarvoRingSlot(rq->DescriptorCopies, i), 0, HWQ_SHORT_DESCRIPTOR_BYTES);
  }
  TarvoSetBits(Handle, TarvoRxRegister(Queue, TARVO_QREG_CONTROL), TARVO_DIAG_QUEUE_ENABLE);
  _HwqTarvoSetupRxBufferSize(Handle, Queue);
  const uint64_t physical = rq->DescriptorRingPhysical;
  TarvoDiagWrite(Handle, TarvoRxRegister(Queue, TARVO_QREG_BASE_LOW),
                 static_cast<uint32_t>(physical));
  TarvoDiagWrite(Handle, TarvoRxRegister(Queue, TARVO_QREG_BASE_HIGH),
                 static_cast<uint32_t>(physical >> 32));
  TarvoDiagWrite(Handle, TarvoRxRegister(Queue, TARVO_QREG_LENGTH),
                 rq->DescriptorCount * HWQ_SHORT_DESCRIPTOR_BYTES);
  TarvoDiagWrite(Handle, rq->HeadRegister, 0);
  // Equal head and tail mean an empty ring, so the tail stops one short of a full circle. With 64
  // descriptors it is 63, and the device may fill 0 to 62.
  TarvoDiagWrite(Handle, rq->TailRegister, rq->DescriptorCount - 1);
  rq->NextDescriptorToCheck = 0;
  return rq;
}

// Returns a queue to its empty state and programs its ring address and length. Buffers recorded in
// the map are forgotten here, not freed; they belong to the pool.
HWQ_STATUS _HwqTarvoResetTxQueue(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Queue,
                                 uint32_t Index) {
  if (Queue == nullptr || Queue->DescriptorRing == nullptr || Queue->DescriptorRingPhysical == 0)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  HwqSetDmaMemory(Queue->DescriptorRing, 0, Queue->DescriptorCount * HWQ_SHORT_DESCRIPTOR_BYTES);
  Queue->NextAvailableDescriptor = 0;
  Queue->FreeDescriptorCount = Queue->DescriptorCount;
  for (uint32_t i = 0; i < Queue->DescriptorCount; ++i)
    Queue->BufferMap[i] = HWQ_NO_TRANSMIT_BUFFER;
  Queue->Reserved = 0;
  // The software state above is reset for both kinds of adapter; only the register programming
  // differs.
  if (TarvoIsVfAdapter(Handle)) {
    _HwqTarvoVirtSetupTransmitQueue(Handle, Queue, Index);
    return HWQ_SUCCESS;
  }
  const uint64_t physical = Queue->DescriptorRingPhysical;
  TarvoDiagWrite(Handle, TarvoTxRegister(Index, TARVO_QREG_BASE_LOW),
                 static_cast<uint32_t>(physical));
  TarvoDiagWrite(Handle, TarvoTxRegister(Index, TARVO_QREG_BASE_HIGH),
                 static_cast<uint32_t>(physical >> 32));
  TarvoDiagWrite(Handle, TarvoTxRegister(Index, TARVO_QREG_LENGTH),
                 Queue->DescriptorCount * HWQ_SHORT_DESCRIPTOR_BYTES);
  Queue->HeadRegister = TarvoTxRegister(Index, TARVO_QREG_HEAD);
  Queue->TailRegister = TarvoTxRegister(Index, TARVO_QREG_TAIL);
  // Head and tail both at 0 tell the device that nothing is waiting to be sent, in contrast to the
  // receive ring, which starts out full of posted buffers.
  TarvoDiagWrite(Handle, Queue->HeadRegister, 0);
  TarvoDiagWrite(Handle, Queue->TailRegister, 0);
  if (HwqGetResourceCountMethod(Handle, 1) == 4 && Queue->HeadWriteBack != nullptr) {
    HwqDebugPrint(8, "Turning on head write-back feature.\n");
    const uint64_t wb = Queue->HeadWriteBackPhysical;
    // Bit 0 switches the feature on and shares the register with the address, which is 16-byte
    // aligned: 0x12345670 is written as 0x12345671.
    const uint32_t low = static_cast<uint32_t>(wb) | 1;
    const uint32_t high = static_cast<uint32_t>(wb >> 32);
    TarvoDiagWrite(Handle, TarvoTxRegister(Index, TARVO_QREG_WRITE_BACK_LOW), low);
    TarvoDiagWrite(Handle, TarvoTxRegister(Index, TARVO_QREG_WRITE_BACK_HIGH), high);
    HwqDebugPrint(8, "Wrote 0x%X'0x%X to TDWBAH'TDWBAL \n", high, low);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoResetTxQueues(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  if (context == nullptr || context->TxQueues == nullptr) return HWQ_SUCCESS;
  // Queues without a ring refuse the reset, and that result is dropped on purpose so that the
  // remaining queues are still programmed. The position in the array is also the hardware queue
  // number.
  for (uint32_t q = 0; q < context->TxQueueCount; ++q)
    (void)_HwqTarvoResetTxQueue(Handle, &context->TxQueues[q], q);
  return HWQ_SUCCESS;
}

// Programs receive queue 0 and every transmit queue that has a ring (the adapter start).
HWQ_STATUS _HwqTarvoSetupTxRxRings(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  (void)_HwqTarvoSetupRxQueue(Handle, 0);
  return _HwqTarvoResetTxQueues(Handle);
}

HWQ_STATUS _HwqTarvoSplitPacketBuffers(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  // The FIFO modes come from the context, so they must be set there before this call.
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  (void)_HwqTarvoSetTxFifoSize(Handle, context->TxFifoMode);
  (void)_HwqTarvoSetRxFifoSize(Handle, context->RxFifoMode);
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqTarvoSetupTxDefaults(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  TarvoSetBits(Handle, TARVO_DIAG_HLREG0, 0x404);
  const uint32_t old = TarvoDiagRead(Handle, TARVO_DIAG_MHADD);
  // The upper half takes the buffer size plus 4 and the lower half keeps its value. With 2048-byte
  // buffers the upper half becomes 0x0804.
  const uint32_t value = ((TarvoDiagBufferBytes() + 4) << 16) | (old & 0xFFFF);
  TarvoDiagWrite(Handle, TARVO_DIAG_MHADD, value);
  HwqDebugPrint(TARVO_DIAG_TRACE_DMA, "Wrote 0x%08x to MHADD reg\n", value);
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqTarvoSetupRxDefaults(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  _HwqTarvoSetupRxBufferSize(Handle, 0);
  return HWQ_SUCCESS;
}

}  // extern "C"
