// The custom blast: transmit rings over all queues with several packets packed into each pool
// buffer at a fixed stride, and the packed preload that fills them one descriptor at a time.
#include <cstring>

#include "tarvo_diag.h"

namespace {

constexpr HWQ_DEBUG_MASK kTgBlast = TARVO_DIAG_TRACE_BLAST;

// The default transmit layout again after a failed blast allocation.
HWQ_STATUS TarvoBlastFailed(HWQ_ADAPTER_HANDLE handle, HWQ_STATUS failure) {
  (void)_HwqTarvoFreeTransmitResources(handle);
  // The queues are reset only if the default allocation succeeded, since otherwise there are no
  // new rings to point the MAC at.
  if (_HwqTarvoAllocateTransmitQueues(handle, 0xFFFFFFFF, nullptr) == HWQ_SUCCESS)
    (void)_HwqTarvoResetTxQueues(handle);
  // The caller gets the first failure; the statuses of the recovery calls are dropped so they
  // cannot hide it.
  return failure;
}

}  // namespace

extern "C" {

// Descriptors works both ways: it brings in the total wanted over all queues and, on success,
// takes back the total really granted, which rounding can make larger. On failure it keeps its
// value. The existing transmit resources are freed before the sizes are checked, so even a refused
// size replaces the current rings.
HWQ_STATUS _HwqTarvoAllocateTxBlastResources(HWQ_ADAPTER_HANDLE Handle, uint32_t PacketSize,
                                             uint32_t* Descriptors) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Descriptors == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  const uint32_t n = context->TxQueueCount;
  const uint32_t b = TarvoDiagBufferBytes();
  (void)_HwqTarvoFreeTransmitResources(Handle);
  // A packet size of 0 would give a zero stride (and a division by it); no queues, none per queue.
  if (n == 0 || context->TxQueues == nullptr || PacketSize == 0)
    return TarvoBlastFailed(Handle, HWQ_INVALID_PARAMETER);
  // Divides the total among the queues, rounding up, then rounds to a multiple of 8. With 100
  // descriptors over 3 queues the share is 34, which becomes 40, so 120 are granted. The 64-bit
  // arithmetic keeps a total near the 32-bit limit from wrapping to a small count.
  const uint64_t per_queue = ((uint64_t{*Descriptors} + n - 1) / n + 7) & ~uint64_t{7};
  // Each packet starts on a 64-byte boundary: 60 bytes take a stride of 64, 65 bytes take 128.
  const uint64_t stride = (uint64_t{PacketSize} + 63) & ~uint64_t{63};
  const uint64_t limit = Handle->MacType == HWQ_TARVO_T101 ? 0x10000 : 8192;
  // A request for 0 descriptors ends here, because its share stays 0 after rounding. The stride
  // test must come before k is computed: a stride larger than the buffer would make k 0, and the
  // buffer count divides by k.
  if (per_queue == 0 || per_queue > limit ||
      per_queue * HWQ_SHORT_DESCRIPTOR_BYTES > HwqGetMaximumDmaAllocationSize() || stride > b) {
    HwqDebugPrint(kTgBlast,
                  "Error in _HwqTarvoAllocateTxBlastResources: Cannot allocate so many desriptors "
                  "(%d) in a Q\n",
                  static_cast<uint32_t>(per_queue));
    return TarvoBlastFailed(Handle, HWQ_NOT_ENOUGH_SPACE);
  }
  const uint32_t m = static_cast<uint32_t>(per_queue);
  const uint32_t k = b / static_cast<uint32_t>(stride);
  // Rounds up per queue: 40 descriptors at 16 packets per buffer need 3 buffers, so 3 queues get
  // 9. The preload carries a partly filled buffer on into the next queue, so it may use fewer than
  // this, never more.
  const uint32_t buffers = n * ((m + k - 1) / k);
  HwqDebugPrint(kTgBlast,
                "In _HwqTarvoAllocateTxBlastResources: Going to allocate (%d) Buffers for (%d) "
                "Descriptor Per (%d)for custom Blasting Q\n",
                buffers, m, n);
  for (uint32_t q = 0; q < n; ++q) {
    const HWQ_STATUS status = HwqTarvoAllocateTransmitResources(Handle, m, &context->TxQueues[q]);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kTgBlast,
                    "Error in _HwqTarvoAllocateTxBlastResources: Cannot allocate so many queus "
                    "stopped at Q %i\n",
                    q);
      return TarvoBlastFailed(Handle, status);
    }
  }
  const HWQ_STATUS pooled = _HwqAllocateTransmitBuffers(Handle, buffers, b, 0);
  if (pooled != HWQ_SUCCESS) return TarvoBlastFailed(Handle, pooled);
  HWQ_TX_BUFFER_POOL* pool = HwqGetTransmitBufferPool(Handle);
  HWQ_TARVO_BLAST_RECORD* record = static_cast<HWQ_TARVO_BLAST_RECORD*>(
      HwqAllocateMemory(sizeof(HWQ_TARVO_BLAST_RECORD), __FILE__, __LINE__));
  if (record == nullptr) return TarvoBlastFailed(Handle, HWQ_RESOURCE_ALLOCATION_FAILED);
  *record = {0, k, static_cast<uint32_t>(stride)};
  // The preload finds the stride and the packets per buffer through this pointer, and refuses to
  // run while it is null.
  pool->BlastRecord = record;
  // The new rings replace the ones the MAC was pointed at.
  (void)_HwqTarvoResetTxQueues(Handle);
  // The preload fills the queues in ascending order, so it has to start from the first.
  context->CurrentTxQueue = 0;
  *Descriptors = n * m;
  return HWQ_SUCCESS;
}

// Copies one packet into the next free place and writes the descriptor for it. Three positions
// carry over between calls: the slot in the blast record, the buffer index in the pool and the
// descriptor index in the current queue. They move only at the end, so a refused call changes none
// of them.
HWQ_STATUS _HwqTarvoLoadPacketsPerBuffer(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data,
                                         uint32_t Length) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  HWQ_TX_BUFFER_POOL* pool = HwqGetTransmitBufferPool(Handle);
  HWQ_TARVO_BLAST_RECORD* record = static_cast<HWQ_TARVO_BLAST_RECORD*>(pool->BlastRecord);
  // A packet longer than the stride would overwrite the next packet's place (or the next buffer).
  if (Data == nullptr || record == nullptr || Length > record->Stride) return HWQ_INVALID_PARAMETER;
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, context->CurrentTxQueue);
  const uint32_t b = pool->NextIndex;
  // Past the blast total the layout has no buffer or queue left.
  if (tq == nullptr || tq->DescriptorRing == nullptr || tq->DescriptorCount == 0 ||
      pool->Entries == nullptr || b >= pool->Count)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t i = tq->NextAvailableDescriptor % tq->DescriptorCount;
  HWQ_DESCRIPTOR d = {};
  // The length goes into the low bits of the command word: 60 bytes give 0x2B30003C for a nonzero
  // descriptor type and 0x0B00003C for type 0.
  d.HighPart.LowDword = tq->DescriptorType != 0 ? 0x2B300000 | (Length & 0xFFFF)
                                                : 0x0B000000 | Length;
  d.HighPart.HighDword = TARVO_DESCRIPTOR_DONE;
  // Neighbouring descriptors often map to the same buffer here, because several packets share one.
  tq->BufferMap[i] = b;
  HwqDebugPrint(kTgBlast, "Reading Packet #%d to Buffer #%d offset #%d packets in the Buffer\n", i,
                b, record->Slot);
  // With a stride of 128, slot 3 starts at byte 384. The copy stays inside the buffer because the
  // slot is below the packets per buffer and the length is at most one stride.
  const uint32_t offset = record->Stride * record->Slot;
  const HWQ_TX_BUFFER& entry = pool->Entries[b];
  HwqCopyToDmaMemory(static_cast<uint8_t*>(entry.VirtualAddress) + offset, Data, Length);
  const uint64_t physical = entry.PhysicalAddress + offset;
  d.LowPart = {static_cast<uint32_t>(physical), static_cast<uint32_t>(physical >> 32)};
  HWQ_DESCRIPTOR local = {};
  HWQ_DESCRIPTOR* slot = _HwqReadDescriptor(TarvoRingSlot(tq->DescriptorRing, i), &local, 0, 1);
  memcpy(slot, &d, HWQ_SHORT_DESCRIPTOR_BYTES);
  _HwqWriteDescriptor(TarvoRingSlot(tq->DescriptorRing, i), &local, 0, 1);
  HwqDebugPrint(
      kTgBlast,
      "Updating desc #%d Phyaddr  0x%016llX to Buffer #%d in offset #%d Phyadd 0x%016llX\n", i,
      static_cast<unsigned long long>(physical), b, offset,
      static_cast<unsigned long long>(entry.PhysicalAddress));
  HwqDebugPrint(kTgBlast,
                "Assigen descriptor #%d from Q #%d Phy addr: 0x%016llX Virt addr: 0x%016llX\n", i,
                context->CurrentTxQueue, static_cast<unsigned long long>(physical),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(slot)));
  // Moves to the next buffer once the last slot is used: with 16 packets per buffer, that is after
  // slot 15.
  if (record->Slot + 1 >= record->PacketsPerBuffer) {
    record->Slot = 0;
    pool->NextIndex = b + 1;
  } else {
    ++record->Slot;
  }
  // A full ring hands over to the next queue. The slot and the buffer index are left alone here,
  // so packing continues across the queue boundary.
  if (i + 1 >= tq->DescriptorCount) {
    tq->NextAvailableDescriptor = 0;
    ++context->CurrentTxQueue;
  } else {
    tq->NextAvailableDescriptor = i + 1;
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
