// The engine's DMA resources: transmit rings with their staged copies, head write-back words and
// buffer maps, receive rings and buffers, the transmit buffer pool, and the set-up that writes the
// queue contexts and enables the queues.
#include <cstring>

#include "dumra_txrx.h"
#include "shared/dumra_hmc.h"

namespace {

// The queue contexts take ring addresses in 128-byte units, so a ring must start on a multiple of
// 128, which 4096 satisfies.
constexpr uint32_t kDumraRingAlignment = 4096, kDumraHeadWordAlignment = 16;
// The core's descriptor kind whose copies are 32 bytes.
constexpr uint32_t kDumraLargeDescriptorKind = 4;

uint32_t DumraCoreKind(uint32_t type) { return type == 1 ? kDumraLargeDescriptorKind : 0; }

// Ring bytes for `count` 16-byte units; 0 when one DMA allocation cannot hold them.
uint32_t DumraRingBytes(uint64_t count) {
  // The 64-bit product can't wrap before it is compared with the allocation limit. 512 units give
  // 8192 bytes.
  const uint64_t bytes = count * HWQ_SHORT_DESCRIPTOR_BYTES;
  return bytes == 0 || bytes > HwqGetMaximumDmaAllocationSize() ? 0 : static_cast<uint32_t>(bytes);
}

// On failure the physical address is forced to 0, the value by which other methods recognise a
// missing ring.
void* DumraDma(HWQ_ADAPTER_HANDLE handle, uint32_t bytes, uint32_t alignment, uint64_t* physical) {
  *physical = 0;
  void* memory = HwqAllocateDeviceDma(handle, bytes, alignment, physical, __FILE__, __LINE__);
  if (memory == nullptr) *physical = 0;
  return memory;
}

void DumraPrintPhysical(const char* text, uint64_t physical) {
  HwqDebugPrint(DUMRA_TRACE_DMA, text, static_cast<uint32_t>(physical >> 32),
                static_cast<uint32_t>(physical));
}

// Takes the pointer by reference and clears it, so releasing the same record again does nothing.
template <typename T>
void DumraFreeArray(T*& array) {
  if (array != nullptr) HwqFreeMemory(array, __FILE__, __LINE__);
  array = nullptr;
}

// Frees a transmit queue's ring, staged copy, head word and buffer map, whatever of them exist.
void DumraReleaseTxQueue(HWQ_ADAPTER_HANDLE handle, uint32_t queue, HWQ_TRANSMIT_QUEUE* tq) {
  if (tq->DescriptorRing != nullptr) {
    HwqDebugPrint(DUMRA_TRACE_DMA, "Freeing TX descriptors.\n");
    HwqFreeDeviceDma(handle, tq->DescriptorRing, __FILE__, __LINE__);
  }
  tq->DescriptorRing = nullptr;
  tq->DescriptorRingPhysical = 0;
  HWQ_DESCRIPTOR** staging = DumraTxStaging(handle, queue);
  // The lookup can fail, and it may create the table of staged copies, so its result is tested
  // before use.
  if (staging != nullptr) DumraFreeArray(*staging);
  if (tq->HeadWriteBack != nullptr) {
    HwqDebugPrint(DUMRA_TRACE_DMA, "Freeing TX Head write-back memory.\n");
    HwqFreeDeviceDma(handle, tq->HeadWriteBack, __FILE__, __LINE__);
  }
  tq->HeadWriteBack = nullptr;
  tq->HeadWriteBackPhysical = 0;
  DumraFreeArray(tq->BufferMap);
}

// Needs BufferCount to match the address array, because that count bounds the walk over the
// buffers.
void DumraReleaseRxQueue(HWQ_ADAPTER_HANDLE handle, HWQ_RECEIVE_QUEUE* rq) {
  if (rq->DescriptorRing != nullptr) {
    HwqDebugPrint(DUMRA_TRACE_DMA, "Freeing RX descriptors.\n");
    HwqFreeDeviceDma(handle, rq->DescriptorRing, __FILE__, __LINE__);
  }
  rq->DescriptorRing = nullptr;
  rq->DescriptorRingPhysical = 0;
  if (rq->BufferAddresses != nullptr) {
    for (uint32_t i = 0; i < rq->BufferCount; ++i) {
      // Entries are empty from the point where an earlier allocation stopped.
      if (rq->BufferAddresses[i] == nullptr) continue;
      HwqDebugPrint(DUMRA_TRACE_DMA, "Freeing RX buffers.\n");
      HwqFreeDeviceDma(handle, rq->BufferAddresses[i], __FILE__, __LINE__);
      rq->BufferAddresses[i] = nullptr;
    }
  }
  // The array goes only after the buffers it lists, whose addresses would otherwise be lost.
  DumraFreeArray(rq->BufferAddresses);
  DumraFreeArray(rq->BufferPhysicalAddresses);
  DumraFreeArray(rq->DescriptorCopies);
  rq->BufferCount = 0;
}

// The 16-bit at byte 0x60 of the main VSI's properties (its queue ready list); 0 before the
// switch configuration brought the VSI in.
uint16_t DumraReadyList(HWQ_DUMRA_CONTEXT* context) {
  const uint8_t* properties = context->VsiContext.info;
  return static_cast<uint16_t>(properties[0x60] | properties[0x61] << 8);
}

// Writes a fresh descriptor with only the buffer address filled in. The zero high part leaves the
// done bit clear, so the slot reads as waiting for a frame. Index counts descriptors, and the step
// turns it into a buffer entry and a byte offset.
void DumraPostRxDescriptor(HWQ_RECEIVE_QUEUE* rq, uint32_t index, uint32_t step) {
  HWQ_DESCRIPTOR descriptor = {};
  const uint64_t physical = rq->BufferPhysicalAddresses[index * step];
  descriptor.LowPart = {static_cast<uint32_t>(physical), static_cast<uint32_t>(physical >> 32)};
  auto* slot = reinterpret_cast<uint8_t*>(rq->DescriptorRing) +
               uint64_t{index} * step * HWQ_SHORT_DESCRIPTOR_BYTES;
  _HwqWriteDescriptor(reinterpret_cast<HWQ_DESCRIPTOR*>(slot), &descriptor,
                      DumraCoreKind(rq->DescriptorType), 0);
  // The saved copy is cleared too, so it doesn't show a frame from before the set-up.
  if (rq->DescriptorCopies != nullptr)
    std::memset(reinterpret_cast<uint8_t*>(rq->DescriptorCopies) +
                    uint64_t{index} * step * HWQ_SHORT_DESCRIPTOR_BYTES,
                0, step * HWQ_SHORT_DESCRIPTOR_BYTES);
}

}  // namespace

// Returns the address of the queue's entry in the table, not the staged ring itself, so callers
// can store or clear the pointer through it. The table is made on first use. Null means an invalid
// queue or no memory.
HWQ_DESCRIPTOR** DumraTxStaging(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr || Queue >= context->TxQueueCount) return nullptr;
  if (context->TxStaging == nullptr) {
    // Sized once from the queue count, so the count must not grow while this table exists.
    const uint32_t bytes = context->TxQueueCount * static_cast<uint32_t>(sizeof(void*));
    context->TxStaging = static_cast<void**>(HwqAllocateMemory(bytes, __FILE__, __LINE__));
    if (context->TxStaging == nullptr) return nullptr;
    // Zeroed so that a queue without a staged ring reads as null and its release frees nothing.
    std::memset(context->TxStaging, 0, bytes);
  }
  return reinterpret_cast<HWQ_DESCRIPTOR**>(context->TxStaging) + Queue;
}

extern "C" {

// Creates only what is missing: a queue that has its ring keeps it and its size, whatever Amount
// says. It writes no descriptors to the device and doesn't enable the queue, which is left to the
// set-up.
HWQ_STATUS _HwqDumraAllocateTransmitResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Amount,
                                                      void* Unused, uint32_t Queue) {
  (void)Unused;
  HWQ_TRANSMIT_QUEUE* tq = DumraTxQueue(Handle, Queue);
  if (tq == nullptr) return HWQ_INVALID_PARAMETER;
  if (Amount == 0 || Amount == 0xFFFFFFFFu) Amount = DUMRA_DEFAULT_DESCRIPTORS;
  bool failed = false;
  if (tq->DescriptorRingPhysical == 0) {
    HwqDebugPrint(DUMRA_TRACE_DMA,
                  "_HwqDumraAllocateTransmitResourcesPerQueue: AllocationAmount is %d", Amount);
    // Rounds up to a multiple of 8, so 100 becomes 104. The 64-bit sum can't wrap for a very large
    // Amount.
    const uint64_t count = (uint64_t{Amount} + 7) & ~uint64_t{7};
    const uint32_t bytes = DumraRingBytes(count);
    HWQ_DESCRIPTOR** staging = DumraTxStaging(Handle, Queue);
    if (bytes == 0) {
      HwqDebugPrint(DUMRA_TRACE_DMA, "TX descriptor count is zero - skipping allocation.\n");
      failed = true;
    } else if (staging == nullptr) {
      failed = true;
    } else {
      // Set before the buffer map is allocated, which takes its size from it.
      tq->DescriptorCount = static_cast<uint32_t>(count);
      tq->DescriptorRing = static_cast<HWQ_DESCRIPTOR*>(
          DumraDma(Handle, bytes, kDumraRingAlignment, &tq->DescriptorRingPhysical));
      if (tq->DescriptorRing != nullptr)
        DumraPrintPhysical("TX descriptor ring at physical addr: 0x%08X'%08X\n",
                           tq->DescriptorRingPhysical);
      *staging = static_cast<HWQ_DESCRIPTOR*>(HwqAllocateMemory(bytes, __FILE__, __LINE__));
      // One entry per descriptor, to hold the number of the transmit buffer the descriptor uses.
      tq->BufferMap = static_cast<uint32_t*>(HwqAllocateMemory(
          tq->DescriptorCount * static_cast<uint32_t>(sizeof(uint32_t)), __FILE__, __LINE__));
      // All three allocations are tried before the result is judged, and the release below copes
      // with any of them missing.
      failed = tq->DescriptorRing == nullptr || *staging == nullptr || tq->BufferMap == nullptr;
      if (!failed) {
        std::memset(*staging, 0, bytes);
        for (uint32_t i = 0; i < tq->DescriptorCount; ++i)
          tq->BufferMap[i] = HWQ_NO_TRANSMIT_BUFFER;
      }
    }
  }
  // Tested apart from the ring, so a queue that has a ring but no head word gets one. It is
  // allocated whatever the count method, which lets head write-back be chosen later without a new
  // allocation.
  if (!failed && tq->HeadWriteBack == nullptr) {
    tq->HeadWriteBack = static_cast<uint32_t*>(
        DumraDma(Handle, 4, kDumraHeadWordAlignment, &tq->HeadWriteBackPhysical));
    if (tq->HeadWriteBack != nullptr)
      DumraPrintPhysical("TX head writeback at physical addr: 0x%08X'%08X\n",
                         tq->HeadWriteBackPhysical);
    failed = tq->HeadWriteBack == nullptr;
  }
  if (!failed) return HWQ_SUCCESS;
  // A failure takes the whole queue down, including a ring that was there before this call, so a
  // queue is never left with a ring but no head word.
  DumraReleaseTxQueue(Handle, Queue, tq);
  tq->DescriptorCount = 0;
  return HWQ_RESOURCE_ALLOCATION_FAILED;
}

// Builds the ring with its saved copies, then one DMA buffer for each 16-byte unit of it. Either
// half is skipped if it exists already.
HWQ_STATUS _HwqDumraAllocateReceiveResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Amount,
                                                     void* Unused, uint32_t Queue) {
  (void)Unused;
  HWQ_RECEIVE_QUEUE* rq = DumraRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  if (Amount == 0 || Amount == 0xFFFFFFFFu) Amount = DUMRA_DEFAULT_DESCRIPTORS;
  bool failed = false;
  if (rq->DescriptorRingPhysical == 0) {
    // Counts up to 32 are used as given, and larger ones round up to a multiple of 32: 20 stays
    // 20, and 100 becomes 128.
    const uint64_t count = Amount > 32 ? (uint64_t{Amount} + 31) & ~uint64_t{31} : Amount;
    const uint32_t bytes = DumraRingBytes(count);
    if (bytes == 0) {
      failed = true;
    } else {
      rq->DescriptorCount = static_cast<uint32_t>(count);
      rq->DescriptorRing = static_cast<HWQ_DESCRIPTOR*>(
          DumraDma(Handle, bytes, kDumraRingAlignment, &rq->DescriptorRingPhysical));
      if (rq->DescriptorRing != nullptr)
        DumraPrintPhysical("RX descriptor ring at physical addr: 0x%08X'%08X\n",
                           rq->DescriptorRingPhysical);
      rq->DescriptorCopies =
          static_cast<HWQ_DESCRIPTOR*>(HwqAllocateMemory(bytes, __FILE__, __LINE__));
      failed = rq->DescriptorRing == nullptr || rq->DescriptorCopies == nullptr;
      if (!failed) std::memset(rq->DescriptorCopies, 0, bytes);
    }
  }
  if (!failed && rq->BufferAddresses == nullptr) {
    // Type 1 uses only every second buffer. Having one for each unit lets the descriptor type
    // change without a new allocation.
    const uint32_t count = rq->DescriptorCount;
    // Recorded before any buffer exists, because the release walks this many entries when an
    // allocation fails part way.
    rq->BufferCount = count;
    if (count == 0) {
      HwqDebugPrint(DUMRA_TRACE_DMA, "RX buffers count is zero - skipping allocation.\n");
      failed = true;
    } else {
      rq->BufferPhysicalAddresses = static_cast<uint64_t*>(
          HwqAllocateMemory(count * static_cast<uint32_t>(sizeof(uint64_t)), __FILE__, __LINE__));
      rq->BufferAddresses = static_cast<void**>(
          HwqAllocateMemory(count * static_cast<uint32_t>(sizeof(void*)), __FILE__, __LINE__));
      failed = rq->BufferPhysicalAddresses == nullptr || rq->BufferAddresses == nullptr;
      if (!failed) {
        std::memset(rq->BufferPhysicalAddresses, 0, count * sizeof(uint64_t));
        std::memset(rq->BufferAddresses, 0, count * sizeof(void*));
      }
      // The same size is given to the device in the queue context. A smaller buffer here would let
      // it write past the end.
      const uint32_t size = DumraTrafficBufferBytes();
      for (uint32_t i = 0; !failed && i < count; ++i) {
        uint64_t physical = 0;
        void* buffer = DumraDma(Handle, size, kDumraRingAlignment, &physical);
        if (buffer == nullptr) {
          HwqDebugPrint(DUMRA_TRACE_DMA,
                        "_HwqDumraAllocateReceiveResourcesPerQueue: Rx Buffer Alloc Failed\n");
          failed = true;
          break;
        }
        // Stored at once, so that a failure on a later buffer still finds and frees this one.
        rq->BufferAddresses[i] = buffer;
        rq->BufferPhysicalAddresses[i] = physical;
        HwqSetDmaMemory(buffer, 0, size);
      }
    }
  }
  if (!failed) return HWQ_SUCCESS;
  // Frees every buffer made so far along with the ring, so the caller has nothing to undo.
  DumraReleaseRxQueue(Handle, rq);
  return HWQ_RESOURCE_ALLOCATION_FAILED;
}

// Prepares the shared transmit buffer pool and the ring of queue 0. Other queues get their rings
// when they are first selected as current.
HWQ_STATUS _HwqDumraAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Amount,
                                              void* Unused) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const bool defaults = Amount == 0 || Amount == 0xFFFFFFFFu;
  // A default request gives at least one buffer to each queue: the larger of the queue count and
  // the default descriptor count.
  const uint32_t pool_size =
      defaults ? (context->TxQueueCount > DUMRA_DEFAULT_DESCRIPTORS ? context->TxQueueCount
                                                                    : DUMRA_DEFAULT_DESCRIPTORS)
               : Amount;
  const HWQ_TX_BUFFER_POOL* pool = HwqGetTransmitBufferPool(Handle);
  // An existing pool is kept, even if its size differs from the one asked for.
  if (pool->Entries == nullptr || pool->Count == 0) {
    const HWQ_STATUS status =
        _HwqAllocateTransmitBuffers(Handle, pool_size, DumraTrafficBufferBytes(), 0);
    // A partly filled pool is accepted, so later code must go by the pool's own count and not by
    // the requested one.
    if (status != HWQ_SUCCESS && status != HWQ_RESOURCE_ALLOCATION_PARTIAL) return status;
  }
  // Having no transmit queues isn't an error here: the pool alone counts as success.
  if (context->TxQueues == nullptr || context->TxQueueCount == 0) return HWQ_SUCCESS;
  return _HwqDumraAllocateTransmitResourcesPerQueue(Handle, Amount, Unused, 0);
}

HWQ_STATUS _HwqDumraAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Amount,
                                             void* Unused) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // Unlike the transmit side, having no queues is an error, because there is no pool to prepare.
  if (context->RxQueues == nullptr || context->RxQueueCount == 0) return HWQ_INVALID_PARAMETER;
  // Only queue 0 is allocated. Others are built on their first selection or take over another
  // queue's ring.
  return _HwqDumraAllocateReceiveResourcesPerQueue(Handle, Amount, Unused, 0);
}

// A queue outside the array (or no array) is refused; a queue still enabled keeps everything.
HWQ_STATUS _HwqDumraFreeTransmitResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_TRANSMIT_QUEUE* tq = DumraTxQueue(Handle, Queue);
  if (tq == nullptr) return HWQ_INVALID_PARAMETER;
  if (_HwqDumraIsQueueEnabled(Handle, Queue, 1)) {
    HwqDebugPrint(DUMRA_TRACE_DMA,
                  "Error in _HwqDumraFreeTransmitResourcesPerQueue: Tx queue no %d is still "
                  "enabled. Disable queue prior to freeing its resources. \n",
                  Queue);
    return HWQ_QUEUE_DISABLE_FAILED;
  }
  dumra_hw* hw = DumraHw(Handle);
  (void)dumra_zero_tx_queue_context(&hw->hmc, static_cast<uint16_t>(Queue));
  DumraReleaseTxQueue(Handle, Queue, tq);
  return HWQ_SUCCESS;
}

// Refuses a queue that is still enabled, since the device could go on writing frames into memory
// given back to the system.
HWQ_STATUS _HwqDumraFreeReceiveResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (context->RxQueues == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  HWQ_RECEIVE_QUEUE* rq = DumraRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  if (_HwqDumraIsQueueEnabled(Handle, Queue, 0)) {
    HwqDebugPrint(DUMRA_TRACE_DMA,
                  "Error in _HwqDumraFreeReceiveResourcesPerQueue: Rx queue no %d is still "
                  "enabled. Disable queue prior to freeing its resources. \n",
                  Queue);
    return HWQ_QUEUE_DISABLE_FAILED;
  }
  (void)dumra_zero_rx_queue_context(&context->Hw.hmc, static_cast<uint16_t>(Queue));
  // The context was cleared first, so the device holds no address of the ring freed here.
  DumraReleaseRxQueue(Handle, rq);
  return HWQ_SUCCESS;
}

// Works through all queues even when one won't stop. The result is that of freeing the buffer
// pool, and failures on single queues are only logged.
HWQ_STATUS _HwqDumraFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  bool kept = false;
  for (uint32_t q = 0; context->TxQueues != nullptr && q < context->TxQueueCount; ++q) {
    if (_HwqDumraDisableQueue(Handle, q, 1) != HWQ_SUCCESS)
      HwqDebugPrint(DUMRA_TRACE_DMA,
                    "Error in _HwqDumraFreeTransmitResources: Could not disable Tx queue no %d\n",
                    q);
    // A queue that failed to stop is normally refused here and keeps its memory, and the table
    // with its staged copy must then stay as well.
    kept |= _HwqDumraFreeTransmitResourcesPerQueue(Handle, q) != HWQ_SUCCESS;
  }
  // The staged copies' table goes with the last queue that held one.
  if (!kept) DumraFreeArray(context->TxStaging);
  return _HwqFreeTransmitBuffers(Handle);
}

HWQ_STATUS _HwqDumraFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS result = HWQ_SUCCESS;
  for (uint32_t q = 0; context->RxQueues != nullptr && q < context->RxQueueCount; ++q) {
    if (_HwqDumraDisableQueue(Handle, q, 0) != HWQ_SUCCESS) {
      HwqDebugPrint(DUMRA_TRACE_DMA,
                    "Error in _HwqDumraFreeReceiveResources: Could not disable Rx queue no %d\n",
                    q);
      result = HWQ_QUEUE_DISABLE_FAILED;
      // A queue that didn't stop keeps its ring and buffers. The others are still freed, and the
      // failure is reported at the end.
      continue;
    }
    (void)_HwqDumraFreeReceiveResourcesPerQueue(Handle, q);
  }
  return result;
}

// Order matters here: descriptors are posted, the context is written, the tail is moved and only
// then is the queue enabled, so the device never starts on an unfinished ring. Without a ring or
// buffers it returns silently. It gives no result, so callers who need one must test whether the
// queue is enabled.
void _HwqDumraSetupReceiveQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_RECEIVE_QUEUE* rq = DumraRxQueue(Handle, Queue);
  if (rq == nullptr || rq->DescriptorRing == nullptr || rq->BufferPhysicalAddresses == nullptr)
    return;
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  rq->LastReceivedCount = 0;
  const uint32_t step = rq->DescriptorType == 1 ? 2 : 1;
  // Type 1 halves the usable count: 512 units give 256 descriptors.
  const uint32_t descriptors = rq->DescriptorCount / step;
  for (uint32_t i = 0; i < descriptors; ++i) DumraPostRxDescriptor(rq, i, step);
  const uint32_t buffer = DumraTrafficBufferBytes();
  dumra_hmc_obj_rxq rx = {};
  // The base is in 128-byte units, so a ring at physical 0x10000 is written as 0x200.
  rx.base = rq->DescriptorRingPhysical / 128;
  rx.qlen = static_cast<uint16_t>(descriptors);
  // The buffer size uses the same unit, so 2048 bytes become 16, and a remainder below 128 is
  // dropped.
  rx.dbuff = static_cast<uint16_t>(buffer / 128);
  rx.dsize = static_cast<uint8_t>(rq->DescriptorType);
  rx.crcstrip = 1;
  // The largest frame is set to five buffers' worth, 10240 bytes for 2048-byte buffers.
  rx.rxmax = 5 * buffer;
  const uint16_t q16 = static_cast<uint16_t>(Queue);
  (void)dumra_zero_rx_queue_context(&context->Hw.hmc, q16);
  (void)dumra_write_rx_queue_context(&context->Hw.hmc, q16, &rx);
  // The tail names the last descriptor, 255 in a ring of 256.
  rq->TailRegister = descriptors - 1;
  (void)HwqWriteMacRegister32(Handle, DUMRA_QRX_TAIL + 4 * Queue, 0);
  (void)HwqWriteMacRegister32(Handle, DUMRA_QRX_TAIL + 4 * Queue, rq->TailRegister);
  (void)_HwqDumraEnableQueue(Handle, Queue, 0);
  // Matches the ring just posted from its start. An old position would make the receive path wait
  // on the wrong slot.
  rq->NextDescriptorToCheck = 0;
}

// Resets the ring and its bookkeeping, writes the queue context and enables the queue. Anything
// still pending in the ring is forgotten, so use it on a queue that is idle or new. Record must be
// the record of Queue, as both are used.
HWQ_STATUS _HwqDumraSetupTransmitQueue(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Record,
                                       uint32_t Queue) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Record == nullptr || Record->DescriptorRing == nullptr || Record->BufferMap == nullptr)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  // Clears old descriptors first, so the device can't find stale ones when the queue starts.
  HwqSetDmaMemory(Record->DescriptorRing, 0, Record->DescriptorCount * HWQ_SHORT_DESCRIPTOR_BYTES);
  (void)HwqWriteMacRegister32(Handle, DUMRA_QTX_CTL + 4 * Queue,
                              (uint32_t{context->Hw.pf_id} << 2) | 2);
  Record->NextAvailableDescriptor = 0;
  // Every descriptor is free again, and each map entry is reset so that none still claims a pool
  // buffer.
  Record->FreeDescriptorCount = Record->DescriptorCount;
  for (uint32_t i = 0; i < Record->DescriptorCount; ++i)
    Record->BufferMap[i] = HWQ_NO_TRANSMIT_BUFFER;
  Record->Reserved = 0;
  Record->HeadRegister = 0;
  (void)HwqWriteMacRegister32(Handle, DUMRA_QTX_TAIL + 4 * Queue, 0);
  (void)HwqWriteMacRegister32(Handle, DUMRA_QTX_SETUP + 4 * Queue, 0);
  dumra_hmc_obj_txq tx = {};
  tx.new_context = 1;
  // In 128-byte units, like the receive base, which the ring's 4096-byte alignment makes exact.
  tx.base = Record->DescriptorRingPhysical / 128;
  // Taken from bit 16 of the active offloads at this moment. A later change reaches the queue only
  // at its next set-up.
  tx.timesync_ena = static_cast<uint8_t>((Handle->EnabledOffloads >> 16) & 1);
  tx.qlen = static_cast<uint16_t>(Record->DescriptorCount);
  // The device is given the head word's address only if this method is in force now.
  if (HwqGetResourceCountMethod(Handle, 1) == DUMRA_COUNT_HEAD_WRITEBACK) {
    HwqDebugPrint(DUMRA_TRACE_HEAD_WB, "Turning on head write-back feature.\n");
    tx.head_wb_ena = 1;
    tx.head_wb_addr = Record->HeadWriteBackPhysical;
  }
  tx.rdylist = DumraReadyList(context);
  HWQ_STATUS status = HWQ_SUCCESS;
  const uint16_t q16 = static_cast<uint16_t>(Queue);
  // A failure to zero the context skips the write of the new one.
  if (dumra_zero_tx_queue_context(&context->Hw.hmc, q16) != 0 ||
      dumra_write_tx_queue_context(&context->Hw.hmc, q16, &tx) != 0)
    status = HWQ_CONFIGURATION_FAILED;
  const HWQ_STATUS enabled = _HwqDumraEnableQueue(Handle, Queue, 1);
  // The earlier context error takes precedence over the result of the enable.
  return status != HWQ_SUCCESS ? status : enabled;
}

HWQ_STATUS _HwqDumraSetupTransmitQueues(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS result = HWQ_SUCCESS;
  for (uint32_t q = 0; context->TxQueues != nullptr && q < context->TxQueueCount; ++q) {
    HWQ_TRANSMIT_QUEUE* tq = DumraTxQueue(Handle, q);
    // Queues that were never selected have no ring and are not a failure.
    if (tq->DescriptorRing == nullptr) continue;
    const HWQ_STATUS status = _HwqDumraSetupTransmitQueue(Handle, tq, q);
    // Keeps the first error while the remaining queues are still set up.
    if (result == HWQ_SUCCESS) result = status;
  }
  return result;
}

HWQ_STATUS _HwqDumraSetupFirstReceiveQueue(HWQ_ADAPTER_HANDLE Handle) {
  if (DumraContext(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // Nothing comes back from the set-up, so success here doesn't prove that queue 0 is running.
  _HwqDumraSetupReceiveQueue(Handle, 0);
  return HWQ_SUCCESS;
}

// Both results are dropped: success means only that the adapter has a context. Callers who need to
// know about a queue must ask whether it is enabled.
HWQ_STATUS _HwqDumraSetupTransmitReceive(HWQ_ADAPTER_HANDLE Handle) {
  if (DumraContext(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  (void)_HwqDumraSetupTransmitQueues(Handle);
  (void)_HwqDumraSetupFirstReceiveQueue(Handle);
  return HWQ_SUCCESS;
}

// Receive queue `Queue` takes over the ring and buffers of `Source`, whose record is cleared.
HWQ_STATUS HwqDumraAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                            uint32_t Source) {
  if (DumraContext(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // No new memory is allocated despite the name. The source should be stopped beforehand, because
  // its ring is about to be posted again for another queue.
  HWQ_RECEIVE_QUEUE* rq = DumraRxQueue(Handle, Queue);
  HWQ_RECEIVE_QUEUE* source = DumraRxQueue(Handle, Source);
  // Moving onto an invalid queue, from one, or onto itself would read past the array or hand a
  // queue its own buffers and then clear them; a target with a ring of its own would lose it.
  if (rq == nullptr || source == nullptr || Queue == Source || rq->DescriptorRingPhysical != 0)
    return HWQ_INVALID_PARAMETER;
  *rq = *source;
  // From here both records name the same memory, so nothing may be released until the source's
  // record has been cleared.
  HWQ_STATUS status = HWQ_SUCCESS;
  if (rq->BufferAddresses == nullptr || rq->BufferPhysicalAddresses == nullptr) {
    status = HWQ_RESOURCE_ALLOCATION_FAILED;
  } else if (rq->BufferCount == 0) {
    HwqDebugPrint(DUMRA_TRACE_DMA, "RX buffers count is zero - skipping allocation.\n");
    status = HWQ_RESOURCE_ALLOCATION_FAILED;
  } else {
    const uint32_t size = DumraTrafficBufferBytes();
    // Checks that every buffer exists and wipes the old frames before the new queue uses them.
    for (uint32_t i = 0; i < rq->BufferCount; ++i) {
      if (rq->BufferAddresses[i] == nullptr) {
        HwqDebugPrint(DUMRA_TRACE_DMA,
                      "HwqDumraAllocateReceiveResources: Rx Buffer Alloc Failed\n");
        status = HWQ_RESOURCE_ALLOCATION_FAILED;
        break;
      }
      HwqSetDmaMemory(rq->BufferAddresses[i], 0, size);
    }
  }
  // Either way the source no longer owns what the target's record now names.
  std::memset(source, 0, sizeof *source);
  // The source is already cleared, so this release frees each block once. The target's record is
  // then wiped whole, which leaves both queues empty after a failure.
  if (status != HWQ_SUCCESS) {
    DumraReleaseRxQueue(Handle, rq);
    std::memset(rq, 0, sizeof *rq);
    return status;
  }
  // The ring is posted afresh and the context written for the new queue number, after which the
  // queue becomes the current one.
  _HwqDumraSetupReceiveQueue(Handle, Queue);
  DumraContext(Handle)->CurrentRxQueue = Queue;
  return HWQ_SUCCESS;
}

}  // extern "C"
