// The family's diagnostic transmit and receive path over its NIC queue pair: transmit buffers
// from the adapter's pool behind 64-byte send entries, receive buffers behind receive entries,
// loading and sending packets, receiving, and the slots of the engine.
#include <cstring>
#include <initializer_list>

#include "krosk_module.h"

namespace {

// Used when a caller asks for 0 or 0xFFFFFFFF buffers. The index default is only a starting value:
// the allocation raises it to HWQ_KROSK_RING_ENTRIES if that is larger.
constexpr uint32_t kKroskDefaultTxBuffers = 32, kKroskDefaultTxIndices = 64;
constexpr uint32_t kKroskDefaultRxBuffers = 32, kKroskAnnouncedReceives = 30;
// Top bit of a send entry's flags word. KroskLoadPackets sets it on each entry it writes, while
// KroskTransmitBuffer sets it only when the caller's flags contain 8.
constexpr uint32_t kKroskSendValid = 0x80000000u;

// One size serves the allocation of both buffer kinds, the length checks on transmit, the length
// in receive entries and the clearing after a receive. These uses have to agree, so a change
// belongs here and not at a single call site.
uint32_t KroskBufferBytes() {
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  return largest < HWQ_KROSK_BUFFER_BYTES ? largest : HWQ_KROSK_BUFFER_BYTES;
}

// Yields the start of the queue array, which is queue 0, whatever CurrentTxQueue and
// CurrentRxQueue hold. The result is null without a context or before the queues exist, so callers
// test it before use.
HWQ_KROSK_QUEUE* KroskQueue(HWQ_ADAPTER_HANDLE handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  return context != nullptr ? context->Queues : nullptr;
}

// The entry is built in ordinary memory and copied to the ring in one call, with the fields not
// set here left at zero. It lands at SendNextIndex, which this function does not advance: the
// caller records the buffer under the same index first and steps the index afterwards.
void KroskWriteSendEntry(HWQ_KROSK_QUEUE& q, uint32_t flags, uint32_t length, uint64_t buffer) {
  HWQ_KROSK_SEND_WQE wqe;
  std::memset(&wqe, 0, sizeof(wqe));
  wqe.Flags = flags;
  wqe.Length = length;
  // The length is repeated in the upper half of a 32-bit word: 1514 (0x5EA) becomes 0x05EA0000.
  wqe.LengthShifted = length << 16;
  wqe.BufferPhysical = buffer;
  HwqCopyToDmaMemory(q.SendRing + HWQ_KROSK_WQE_BYTES * q.SendNextIndex, &wqe, sizeof(wqe));
}

// Empty slots are skipped. Resetting the pointers and the count matters as much as freeing:
// HwqKroskAllocateReceiveResources takes a non-null ReceiveBuffers as "already allocated", so a
// stale pointer would stop the next allocation.
void KroskFreeReceiveBuffers(HWQ_ADAPTER_HANDLE handle, HWQ_KROSK_QUEUE& q) {
  if (q.ReceiveBuffers != nullptr) {
    HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Freeing RX buffers.\n");
    for (uint32_t i = 0; i < q.ReceiveBufferCount; ++i) {
      if (q.ReceiveBuffers[i] != nullptr)
        HwqFreeDeviceDma(handle, q.ReceiveBuffers[i], __FILE__, __LINE__);
    }
  }
  HwqFreeMemory(q.ReceiveBuffers, __FILE__, __LINE__);
  HwqFreeMemory(q.ReceiveBufferPhysical, __FILE__, __LINE__);
  q.ReceiveBuffers = nullptr;
  q.ReceiveBufferPhysical = nullptr;
  q.ReceiveBufferCount = 0;
}

// The send half of a confirmed transmission. A transmission without a free pool buffer, or
// longer than one buffer, is refused before anything is written.
HWQ_STATUS KroskTransmitBuffer(HWQ_ADAPTER_HANDLE handle, const void* data, uint32_t length,
                               uint32_t flags) {
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  HWQ_KROSK_QUEUE* q = KroskQueue(handle);
  if (q == nullptr || q->SendRing == nullptr || q->TransmitBufferIndices == nullptr)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  // A length equal to the buffer size is still accepted. Checking before a buffer is claimed means
  // a refused call has no buffer to give back.
  if (data == nullptr || length > KroskBufferBytes()) return HWQ_INVALID_PARAMETER;
  const uint32_t b = _HwqGetFreeTransmitBuffer(handle, context->CurrentTxQueue);
  if (b == HWQ_KROSK_NO_BUFFER) return HWQ_RESOURCE_NOT_AVAILABLE;
  HWQ_TX_BUFFER* buffer = HwqGetTransmitBufferEntry(handle, b);
  HwqCopyToDmaMemory(buffer->VirtualAddress, data, length);
  // Ties the pool buffer to the ring slot that will carry it. This has to use the index from
  // before the advance below, the same one KroskWriteSendEntry writes to.
  q->TransmitBufferIndices[q->SendNextIndex] = b;
  KroskWriteSendEntry(*q, (flags & 8) != 0 ? kKroskSendValid : 0, length, buffer->PhysicalAddress);
  // Rung only after the data and the entry are in DMA memory, because the doorbell announces one
  // entry that must already be complete.
  _HwqKroskWorkDoorbell(handle, KroskBaseId(context), true, 1);
  q->SendNextIndex = (q->SendNextIndex + 1) % q->SendSize;
  ++q->InFlight;
  return HWQ_SUCCESS;
}

// Sends one buffer and then waits for its completion. Flag 8 is forced on so that the entry
// carries kKroskSendValid, but only in a local copy; the caller's flags are not changed. The queue
// number and the wait argument are ignored, so the time limit is whatever the completion wait
// applies.
HWQ_STATUS KroskTransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE handle, uint32_t, const void* data,
                                              uint32_t length, uint32_t, uint32_t* flags) {
  const uint32_t f = (flags != nullptr ? *flags : 0) | 8;
  const HWQ_STATUS status = KroskTransmitBuffer(handle, data, length, f);
  if (status != HWQ_SUCCESS) return status;
  return _HwqKroskWaitTransmitCompletion(handle, KroskBaseId(KroskContext(handle)));
}

// There is no separate unconfirmed path: this goes through the library's confirming call with 500
// as its wait argument.
HWQ_STATUS KroskTransmitDataOnQueue(HWQ_ADAPTER_HANDLE handle, uint32_t queue, const void* data,
                                    uint32_t length, uint32_t* flags) {
  return HwqTransmitDataOnQueueAndConfirm(handle, queue, data, length, 500, flags);
}

// Writes send entries without ringing the doorbell; KroskTransmitPackets does that later. A count
// of 0xFFFFFFFF asks for a full ring of SendSize entries, and any other count is cut to the free
// entries: 10 asked with 6 free gives 6. The result is written back through count.
HWQ_STATUS KroskLoadPackets(HWQ_ADAPTER_HANDLE handle, uint32_t queue, uint8_t* data,
                            uint32_t length, uint32_t packet, uint32_t* count) {
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  HWQ_KROSK_QUEUE* q = KroskQueue(handle);
  if (count == nullptr || data == nullptr) return HWQ_INVALID_PARAMETER;
  if (q == nullptr || q->SendRing == nullptr || q->TransmitBufferIndices == nullptr)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  // Every packet is copied into one buffer.
  if (packet == 0 || packet > length || packet > KroskBufferBytes()) return HWQ_INVALID_PARAMETER;
  uint32_t free = 0;
  (void)HwqGetTransmitResourceCountOnQueue(handle, queue, &free);
  if (free == 0) return HWQ_SUCCESS;
  const uint32_t b = _HwqGetFreeTransmitBuffer(handle, context->CurrentTxQueue);
  if (b == HWQ_KROSK_NO_BUFFER) return HWQ_RESOURCE_NOT_AVAILABLE;
  HWQ_TX_BUFFER* buffer = HwqGetTransmitBufferEntry(handle, b);
  *count = *count == 0xFFFFFFFF ? q->SendSize : (*count < free ? *count : free);
  uint32_t offset = 0;
  for (uint32_t i = 0; i < *count && i < q->SendSize; ++i) {
    // Walks through the data in whole packets and starts over when the rest is too short. With 100
    // bytes of data and packets of 40 the offsets run 0, 40, 0, 40, because at 80 only 20 bytes
    // remain; those last 20 are not loaded.
    if (offset >= length || length - offset < packet) offset = 0;
    HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY,
                  "Copying buffer offset %d to descriptor index %d for packetsize %d\n", offset,
                  q->SendNextIndex, packet);
    // All entries of one call point at this same buffer, so each copy replaces the one before it.
    HwqCopyToDmaMemory(buffer->VirtualAddress, data + offset, packet);
    // The claim above covers the first entry, and each later entry adds a reference of its own.
    // Four entries sharing the buffer therefore add three, which keeps the references in step with
    // the ring slots that name it.
    if (i > 0) (void)_HwqReferenceTransmitBuffer(handle, b, context->CurrentTxQueue);
    q->TransmitBufferIndices[q->SendNextIndex] = b;
    KroskWriteSendEntry(*q, kKroskSendValid, packet, buffer->PhysicalAddress);
    q->SendNextIndex = (q->SendNextIndex + 1) % q->SendSize;
    offset += packet;
  }
  return HWQ_SUCCESS;
}

// With data, the packets are loaded first and then announced. With null data, nothing is written
// and the doorbells are rung for entries that an earlier load left in the ring, up to the number
// of free entries. On return count holds the number announced.
HWQ_STATUS KroskTransmitPackets(HWQ_ADAPTER_HANDLE handle, uint32_t queue, uint8_t* data,
                                uint32_t length, uint32_t packet, uint32_t* count) {
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  HWQ_KROSK_QUEUE* q = KroskQueue(handle);
  if (count == nullptr) return HWQ_INVALID_PARAMETER;
  if (q == nullptr || q->SendRing == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  if (data != nullptr) {
    // Through the library's checks of the data, packet size and count.
    const HWQ_STATUS status = HwqLoadPackets(handle, queue, data, length, packet, count);
    HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Packet Count from HwqLoadPackets = %d\n", *count);
    if (status != HWQ_SUCCESS) return status;
  } else {
    uint32_t free = 0;
    (void)HwqGetTransmitResourceCountOnQueue(handle, queue, &free);
    if (free < *count) *count = free;
    HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Packet Count = %d\n", *count);
  }
  // A completely full ring is not announced; one entry is held back. With a SendSize of 64, a
  // count of 64 becomes 63.
  if (*count == q->SendSize) *count = q->SendSize - 1;
  // One doorbell per entry, so InFlight grows in step with what has been announced.
  for (uint32_t i = 0; i < *count && i < q->SendSize; ++i) {
    _HwqKroskWorkDoorbell(handle, KroskBaseId(context), true, 1);
    ++q->InFlight;
  }
  return HWQ_SUCCESS;
}

// Waits for one completion, copies the packet out if the caller gave room for it, and hands the
// receive entry back. The queue number and the last argument are ignored.
HWQ_STATUS KroskReceiveDataAndDescriptor(HWQ_ADAPTER_HANDLE handle, uint32_t, void* buffer,
                                         uint32_t* length, uint32_t*) {
  HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "In HwqReceiveDataAndDescriptorOnQueue function\n");
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  HWQ_KROSK_QUEUE* q = KroskQueue(handle);
  // ReceiveSize is the divisor of the index wrap below, so zero must be turned away here.
  if (q == nullptr || q->ReceiveSize == 0) return 0xC86A8001;
  uint32_t received = 0;
  const HWQ_STATUS status = _HwqKroskWaitReceiveCompletion(handle, KroskBaseId(context), &received);
  if (status != HWQ_SUCCESS) return status;
  // The index moves on for each completion, even if the packet is not copied, so that it stays in
  // step with the order in which receive entries are used.
  const uint32_t e = q->ReceiveNextIndex;
  q->ReceiveNextIndex = (e + 1) % q->ReceiveSize;
  // The ring may have more entries than there are buffers, hence the check of the index against
  // ReceiveBufferCount. If this block is skipped the packet is dropped and length stays as the
  // caller set it.
  if (buffer != nullptr && length != nullptr && *length != 0 && e < q->ReceiveBufferCount) {
    // The copy is limited by the caller's room, the received length and the adapter's maximum
    // frame size. Room for 2048, 1518 received and a maximum of 1514 copy 1514 bytes, and that
    // number is returned in length.
    uint32_t n = *length < received ? *length : received;
    if (n > handle->MaximumFrameSize) n = handle->MaximumFrameSize;
    HwqCopyFromDmaMemory(buffer, q->ReceiveBuffers[e], n);
    // Clears the whole buffer, not just the copied part, so that a shorter packet arriving later
    // is not followed by bytes of this one.
    HwqSetDmaMemory(q->ReceiveBuffers[e], 0, KroskBufferBytes());
    *length = n;
    HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "%d) Length of packet = %d\n", e, received);
  }
  // Announces one receive entry to replace the one just used. It is rung after the copy and the
  // clearing, since the buffer may be filled again from then on.
  _HwqKroskWorkDoorbell(handle, KroskBaseId(context), false, 1);
  return HWQ_SUCCESS;
}

// Counts receive completions by looking at each slot of the completion ring, without consuming any
// of them. The number is added to count, so the caller sets the starting value; for a queue above
// 0, or before the ring exists, count is left alone.
HWQ_STATUS KroskGetReceiveResourceCount(HWQ_ADAPTER_HANDLE handle, uint32_t queue,
                                        uint32_t* count) {
  if (count == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  if (context->CompletionQueues == nullptr || queue > 0) return HWQ_SUCCESS;
  // Receive queue 0 is looked up in element 1 of the completion queue array.
  const HWQ_KROSK_COMPLETION_QUEUE& cq = context->CompletionQueues[queue + 1];
  if (cq.Ring == nullptr) return HWQ_SUCCESS;
  for (uint32_t i = 0; i < cq.Size; ++i) {
    HWQ_KROSK_NIC_COMPLETION entry;
    HwqCopyFromDmaMemory(&entry, cq.Ring + sizeof(entry) * i, sizeof(entry));
    // An entry counts only with bit 31 set and bits 16 to 23 all zero; bit 24 then marks a
    // transmit. So 0x80000000 is a receive, 0x81000000 a transmit, and 0x80050000 is skipped.
    if ((entry.Flags & 0x80000000u) == 0 || (entry.Flags >> 16 & 0xFF) != 0) continue;
    if ((entry.Flags & (1u << 24)) != 0) {
      HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Transmit CQE found\n");
    } else {
      HwqDebugPrint(HWQ_KROSK_TRACE_ENTRY, "Receive CQE found\n");
      ++*count;
    }
  }
  return HWQ_SUCCESS;
}

// Any nonzero enable is written as 1. The register is not read back, so success means only that
// the write was issued.
HWQ_STATUS KroskSetTransmitUnit(HWQ_ADAPTER_HANDLE handle, uint8_t enable) {
  KroskWriteIndirect(handle, KroskBank(KroskContext(handle), kreg::kTransmitEnable),
                     enable ? 1 : 0);
  return HWQ_SUCCESS;
}

HWQ_STATUS KroskSetReceiveUnit(HWQ_ADAPTER_HANDLE handle, uint8_t enable) {
  KroskWriteIndirect(handle, KroskBank(KroskContext(handle), kreg::kReceiveEnable), enable ? 1 : 0);
  return HWQ_SUCCESS;
}

uint32_t KroskGetTxQueueCount(HWQ_ADAPTER_HANDLE handle) {
  return KroskContext(handle)->TxQueueCount;
}

uint32_t KroskGetRxQueueCount(HWQ_ADAPTER_HANDLE handle) {
  return KroskContext(handle)->RxQueueCount;
}

// The index is stored before the allocation because _HwqKroskAllocateTransmitResources takes the
// queue from CurrentTxQueue. Selecting a queue again is cheap: an existing pool and index array
// are kept.
HWQ_STATUS KroskSetCurrentTxQueue(HWQ_ADAPTER_HANDLE handle, uint32_t index) {
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  if (index >= context->TxQueueCount || context->Queues == nullptr) return HWQ_INVALID_PARAMETER;
  context->CurrentTxQueue = index;
  const HWQ_STATUS status = _HwqKroskAllocateTransmitResources(handle, 0xFFFFFFFF, nullptr);
  return context->Queues[index].QpContext != nullptr ? HWQ_SUCCESS : status;
}

// Receive buffers are created when a queue is first selected. A queue that already has buffers
// keeps them.
HWQ_STATUS KroskSetCurrentRxQueue(HWQ_ADAPTER_HANDLE handle, uint32_t index) {
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  if (index >= context->RxQueueCount || context->Queues == nullptr)
    return HWQ_INVALID_ADAPTER_HANDLE;
  context->CurrentRxQueue = index;
  return HwqKroskAllocateReceiveResources(handle, kKroskDefaultRxBuffers, index);
}

HWQ_STATUS KroskGetTxDescriptorCount(HWQ_ADAPTER_HANDLE handle, uint32_t* count) {
  if (count == nullptr) return HWQ_INVALID_PARAMETER;
  *count = 0;
  HWQ_KROSK_QUEUE* q = KroskQueue(handle);
  if (q == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  *count = q->SendSize;
  return HWQ_SUCCESS;
}

// Reports the fixed ring capacity, not the queue's SendSize as KroskGetTxDescriptorCount does, so
// it also answers before any queue exists.
HWQ_STATUS KroskGetTransmitDescriptorCountOnQueue(HWQ_ADAPTER_HANDLE, uint32_t, uint32_t* count) {
  if (count == nullptr) return HWQ_INVALID_PARAMETER;
  *count = HWQ_KROSK_RING_ENTRIES;
  return HWQ_SUCCESS;
}

// ---- Statistics ---------------------------------------------------------------------------------
struct KroskCounterSource {
  // Index into Statistics.Counters, not a register.
  uint32_t counter;
  // Register offset before KroskBank adjusts it for the adapter's context.
  uint32_t low;
  uint32_t high;  // 0: a 32-bit counter
};

// Each value read from this group is also added to counter 12.
constexpr KroskCounterSource kKroskFirstGroup[] = {
    {14, 0x2108, 0x210C}, {18, 0x2118, 0}, {15, 0x2138, 0}};
// Each value read from this group is also added to counter 11.
constexpr KroskCounterSource kKroskSecondGroup[] = {
    {2, 0x2144, 0x2148}, {9, 0x2154, 0}, {7, 0x217C, 0}, {0, 0x2180, 0},
    {1, 0x2184, 0},      {10, 0x2188, 0}};
// Read only when statistics are fetched, and not included in either total.
constexpr KroskCounterSource kKroskGetGroup[] = {
    {17, 0x2110, 0}, {16, 0x2114, 0}, {3, 0x214C, 0}, {4, 0x2150, 0},
    {6, 0x2174, 0},  {8, 0x2178, 0},  {5, 0x213C, 0x2140}, {13, 0x2100, 0x2104}};

// Joins the two halves of a wide counter: low 0x10 and high 0x2 give 0x200000010. The high half is
// widened before the shift, because shifting a 32-bit value by 32 is undefined.
uint64_t KroskReadCounter(HWQ_ADAPTER_HANDLE handle, const KroskCounterSource& source) {
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  uint64_t value = KroskReadIndirect(handle, KroskBank(context, source.low));
  if (source.high != 0)
    value |= uint64_t{KroskReadIndirect(handle, KroskBank(context, source.high))} << 32;
  return value;
}

// Adds what the registers show to running totals kept in the context. That is correct only for
// registers that start again from zero once read; with any others, repeated calls would count the
// same events twice. Each group is selected by the exact value 1, not by any nonzero value.
HWQ_STATUS KroskUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE handle, uint8_t first, uint8_t second) {
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  uint64_t* counters = context->Statistics.Counters;
  if (first == 1) {
    for (const KroskCounterSource& source : kKroskFirstGroup) {
      const uint64_t value = KroskReadCounter(handle, source);
      counters[source.counter] += value;
      counters[12] += value;
    }
  }
  if (second == 1) {
    for (const KroskCounterSource& source : kKroskSecondGroup) {
      const uint64_t value = KroskReadCounter(handle, source);
      counters[source.counter] += value;
      counters[11] += value;
    }
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS KroskGetAdapterStatistics(HWQ_ADAPTER_HANDLE handle, void* buffer, uint32_t length) {
  // The buffer has to hold the whole structure, as no partial copy is made. In a larger buffer the
  // bytes after the structure are left untouched.
  if (length < sizeof(HWQ_KROSK_STATISTICS)) return HWQ_NOT_ENOUGH_SPACE;
  if (!_HwqKroskIsValid(handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (buffer == nullptr) return HWQ_INVALID_PARAMETER;
  (void)KroskUpdateAdapterStatistics(handle, 1, 1);
  uint64_t* counters = KroskContext(handle)->Statistics.Counters;
  for (const KroskCounterSource& source : kKroskGetGroup)
    counters[source.counter] += KroskReadCounter(handle, source);
  std::memcpy(buffer, counters, sizeof(HWQ_KROSK_STATISTICS));
  return HWQ_SUCCESS;
}

// The register values are dropped, as the reads are made for their effect on the registers: counts
// gathered so far should not turn up in the totals after they are zeroed.
HWQ_STATUS KroskClearAdapterStatistics(HWQ_ADAPTER_HANDLE handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(handle);
  for (uint32_t reg : {0x2110u, 0x2114u, 0x214Cu, 0x2150u, 0x213Cu, 0x2140u, 0x2100u, 0x2104u,
                       0x2108u, 0x210Cu, 0x2118u, 0x2138u, 0x2144u, 0x2148u, 0x2154u, 0x217Cu,
                       0x2180u, 0x2184u, 0x2188u})
    (void)KroskReadIndirect(handle, KroskBank(context, reg));
  std::memset(&context->Statistics, 0, sizeof(context->Statistics));
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Sets up two things independently: the buffer pool, which belongs to the adapter, and the index
// array of the current queue. Each is created only if absent, so a call for a second queue adds
// just its array. A failed pool allocation does not stop the array from being made; its status is
// returned at the end.
HWQ_STATUS _HwqKroskAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void*) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  const bool default_count = Count == 0 || Count == 0xFFFFFFFF;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (HwqGetTransmitBufferPool(Handle)->Count == 0)
    status = _HwqAllocateTransmitBuffers(Handle, default_count ? kKroskDefaultTxBuffers : Count,
                                         KroskBufferBytes(), 0);
  HWQ_KROSK_QUEUE* q =
      context->Queues != nullptr ? &context->Queues[context->CurrentTxQueue] : nullptr;
  if (q != nullptr && q->TransmitBufferIndices == nullptr) {
    uint32_t entries = default_count ? kKroskDefaultTxIndices : Count;
    // The array is indexed by ring position, not by buffer number, so asking for few buffers must
    // not make it shorter than the ring.
    if (entries < HWQ_KROSK_RING_ENTRIES) entries = HWQ_KROSK_RING_ENTRIES;
    q->TransmitBufferIndices =
        static_cast<uint32_t*>(HwqAllocateMemory(entries * sizeof(uint32_t), __FILE__, __LINE__));
    if (q->TransmitBufferIndices == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
    // No send entry holds a buffer yet.
    for (uint32_t i = 0; i < entries; ++i) q->TransmitBufferIndices[i] = HWQ_KROSK_NO_BUFFER;
    q->TransmitBufferIndexCount = entries;
  }
  return status;
}

// Covers all transmit queues, not just the current one, since each queue selected may have its own
// array. Clearing the pointers lets a later allocation build them again; the shared pool goes
// last.
HWQ_STATUS _HwqKroskFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context->Queues != nullptr) {
    for (uint32_t i = 0; i < context->TxQueueCount; ++i) {
      HwqFreeMemory(context->Queues[i].TransmitBufferIndices, __FILE__, __LINE__);
      context->Queues[i].TransmitBufferIndices = nullptr;
      context->Queues[i].TransmitBufferIndexCount = 0;
    }
  }
  return _HwqFreeTransmitBuffers(Handle);
}

HWQ_STATUS HwqKroskAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                            uint32_t Queue) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  // With no queues yet, or an index out of range, there is nothing to allocate for, and this is
  // reported as success.
  if (context->Queues == nullptr || Queue >= context->RxQueueCount) return HWQ_SUCCESS;
  if (Count == 0 || Count == 0xFFFFFFFF) Count = kKroskDefaultRxBuffers;
  HWQ_KROSK_QUEUE& q = context->Queues[Queue];
  // Existing buffers are kept even if Count differs. To change their number they must be freed
  // first.
  if (q.ReceiveBuffers != nullptr) return HWQ_SUCCESS;
  q.ReceiveBufferPhysical =
      static_cast<uint64_t*>(HwqAllocateMemory(Count * sizeof(uint64_t), __FILE__, __LINE__));
  q.ReceiveBuffers =
      static_cast<void**>(HwqAllocateMemory(Count * sizeof(void*), __FILE__, __LINE__));
  // If just one of the two arrays was obtained, the cleanup releases it, so the queue is not left
  // half set up.
  if (q.ReceiveBufferPhysical == nullptr || q.ReceiveBuffers == nullptr) {
    HwqDebugPrint(HWQ_KROSK_TRACE_ERROR, "RX buffers count is zero - skipping allocation.\n");
    KroskFreeReceiveBuffers(Handle, q);
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  // Set before the loop because KroskFreeReceiveBuffers relies on it to find the buffers already
  // allocated when a later one fails.
  q.ReceiveBufferCount = Count;
  const uint32_t bytes = KroskBufferBytes();
  for (uint32_t i = 0; i < Count; ++i) {
    q.ReceiveBuffers[i] =
        HwqAllocateDeviceDma(Handle, bytes, 4096, &q.ReceiveBufferPhysical[i], __FILE__, __LINE__);
    if (q.ReceiveBuffers[i] == nullptr) {
      HwqDebugPrint(HWQ_KROSK_TRACE_ERROR,
                    "HwqKroskAllocateReceiveResources: Rx Buffer Alloc Failed\n");
      KroskFreeReceiveBuffers(Handle, q);
      return HWQ_RESOURCE_ALLOCATION_FAILED;
    }
    HwqSetDmaMemory(q.ReceiveBuffers[i], 0, bytes);
  }
  return HWQ_SUCCESS;
}

// Serves queue 0 only; other queues get their buffers when KroskSetCurrentRxQueue selects them.
HWQ_STATUS _HwqKroskAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void*) {
  if (KroskContext(Handle)->Queues == nullptr) return HWQ_SUCCESS;
  return HwqKroskAllocateReceiveResources(Handle, Count, 0);
}

HWQ_STATUS _HwqKroskFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context->Queues == nullptr) return HWQ_SUCCESS;
  for (uint32_t i = 0; i < context->RxQueueCount; ++i)
    KroskFreeReceiveBuffers(Handle, context->Queues[i]);
  return HWQ_SUCCESS;
}

// Thirty entries are announced although every allocated buffer gets one; entries without a
// buffer (fewer buffers than ring entries) are not posted.
HWQ_STATUS _HwqKroskPostReceiveBuffers(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_KROSK_CONTEXT* context = KroskContext(Handle);
  if (context->Queues == nullptr || Queue >= context->RxQueueCount) return HWQ_SUCCESS;
  HWQ_KROSK_QUEUE& q = context->Queues[Queue];
  if (q.ReceiveRing == nullptr) return HWQ_SUCCESS;
  // Posting always starts again at entry 0, so the receive position must return there too or it
  // would name the wrong buffer.
  q.ReceiveNextIndex = 0;
  // Clears the full ring capacity, so entries past the last posted one hold zeros and not an old
  // buffer address.
  HwqSetDmaMemory(q.ReceiveRing, 0, HWQ_KROSK_RING_ENTRIES * HWQ_KROSK_WQE_BYTES);
  const uint32_t posted =
      q.ReceiveSize < q.ReceiveBufferCount ? q.ReceiveSize : q.ReceiveBufferCount;
  for (uint32_t i = 0; i < posted; ++i) {
    HWQ_KROSK_RECEIVE_WQE wqe;
    std::memset(&wqe, 0, sizeof(wqe));
    wqe.Length = KroskBufferBytes();
    wqe.BufferPhysical = q.ReceiveBufferPhysical[i];
    HwqCopyToDmaMemory(q.ReceiveRing + HWQ_KROSK_WQE_BYTES * i, &wqe, sizeof(wqe));
  }
  // With 32 buffers and a ring at least that large, 32 entries are written and 30 announced; with
  // 16 buffers both numbers are 16. Afterwards each receive announces one more.
  const uint32_t announced = posted < kKroskAnnouncedReceives ? posted : kKroskAnnouncedReceives;
  _HwqKroskWorkDoorbell(Handle, KroskBaseId(context), false, announced);
  return HWQ_SUCCESS;
}

// Most of these functions are local to the unnamed namespace, so the table is how the library
// reaches them. Slots not assigned here keep their earlier values.
void _HwqKroskInstallTxRxOperations(AdapterOperationTable& Operations) {
  Operations.AllocateTransmitResources = _HwqKroskAllocateTransmitResources;
  Operations.AllocateReceiveResources = _HwqKroskAllocateReceiveResources;
  Operations.FreeTransmitResources = _HwqKroskFreeTransmitResources;
  Operations.FreeReceiveResources = _HwqKroskFreeReceiveResources;
  Operations.SetTransmitUnit = KroskSetTransmitUnit;
  Operations.SetReceiveUnit = KroskSetReceiveUnit;
  Operations.TransmitDataOnQueue = KroskTransmitDataOnQueue;
  Operations.TransmitDataOnQueueAndConfirm = KroskTransmitDataOnQueueAndConfirm;
  Operations.ReceiveDataOnQueue = KroskReceiveDataAndDescriptor;
  Operations.GetReceiveResourceCountOnQueue = KroskGetReceiveResourceCount;
  Operations.GetTransmitDescriptorCountOnQueue = KroskGetTransmitDescriptorCountOnQueue;
  Operations.SetCurrentTxQueue = KroskSetCurrentTxQueue;
  Operations.SetCurrentRxQueue = KroskSetCurrentRxQueue;
  Operations.GetTxQueueCount = KroskGetTxQueueCount;
  Operations.GetRxQueueCount = KroskGetRxQueueCount;
  Operations.GetTxDescriptorCount = KroskGetTxDescriptorCount;
  Operations.LoadPackets = KroskLoadPackets;
  Operations.TransmitPackets = KroskTransmitPackets;
  Operations.GetAdapterStatistics = KroskGetAdapterStatistics;
  Operations.ClearAdapterStatistics = KroskClearAdapterStatistics;
  Operations.UpdateAdapterStatistics = KroskUpdateAdapterStatistics;
}

}  // extern "C"
