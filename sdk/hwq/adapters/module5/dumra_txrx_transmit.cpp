// The engine's transmit side: bursts staged in a queue's descriptor copy and handed to the ring
// in one pass, single frames with or without the caller's descriptor, the completion wait, and
// the free-descriptor count by descriptor or head write-back.
#include <cstring>

#include "dumra_txrx.h"

namespace {

// These bits belong to a descriptor's second 64-bit word. The low four bits are its kind, and done
// is 0xF, so that test needs all four bits set. Data descriptors built here start with kind 0, yet
// carry the 0x40 bit, which keeps them from looking like an all-zero, unused slot.
constexpr uint64_t kDumraTxKind = 0xF, kDumraTxContextKind = 0x1, kDumraTxDoneKind = 0xF;
constexpr uint64_t kDumraTxEndOfPacket = 0x10, kDumraTxReportStatus = 0x20;
constexpr uint64_t kDumraTxAlways = 0x40, kDumraTxInsertTag = 0x80;
constexpr uint64_t kDumraTxVsiLoopback = 0x300;
constexpr HWQ_DEBUG_MASK kDumraTxTrace = 0x20, kDumraTxTailTrace = 0x800000;
constexpr HWQ_DEBUG_MASK kDumraTxContextTrace = 0x8;

// Widens the high half before the shift, since shifting a 32-bit value by 32 is undefined.
// DumraSetQword is the reverse.
uint64_t DumraQword1(const HWQ_DESCRIPTOR& d) {
  return d.HighPart.LowDword | uint64_t{d.HighPart.HighDword} << 32;
}
void DumraSetQword(HWQ_DESCRIPTOR_PART& part, uint64_t value) {
  part.LowDword = static_cast<uint32_t>(value);
  part.HighDword = static_cast<uint32_t>(value >> 32);
}

// Steps by HWQ_SHORT_DESCRIPTOR_BYTES and not by the size of the struct, so ring[index] is no
// substitute. The index is not checked here; callers wrap it to the ring first.
HWQ_DESCRIPTOR* DumraTxSlot(HWQ_DESCRIPTOR* ring, uint32_t index) {
  return reinterpret_cast<HWQ_DESCRIPTOR*>(reinterpret_cast<uint8_t*>(ring) +
                                           uint64_t{index} * HWQ_SHORT_DESCRIPTOR_BYTES);
}

// The transmit tail; read again once when it lies outside the ring. False when it still does.
bool DumraReadTxTail(HWQ_ADAPTER_HANDLE handle, uint32_t queue, uint32_t count, uint32_t* tail) {
  *tail = HwqReadMacRegister(handle, DUMRA_QTX_TAIL + 4 * queue);
  // Valid tails run from 0 to count - 1. The callers use the tail as an index into the staged
  // descriptors and the ring, so they give up with HWQ_HARDWARE_FAILURE when the second read is
  // out of range too.
  if (*tail < count) return true;
  HwqDebugPrint(kDumraTxTailTrace, "Index was invalid at %d re-reading Tail Offset\n", *tail);
  *tail = HwqReadMacRegister(handle, DUMRA_QTX_TAIL + 4 * queue);
  return *tail < count;
}

// The VSI-loopback context descriptor: kind 1, loopback bits and the main VSI.
uint64_t DumraVsiContextWord(HWQ_ADAPTER_HANDLE handle) {
  // The SEID is cut to 14 bits and fills bits 50 to 63. A SEID of 5 gives 0x0014000000000301.
  return kDumraTxContextKind | kDumraTxVsiLoopback |
         (uint64_t{DumraContext(handle)->MainVsiSeid} & 0x3FFF) << 50;
}

// Gives back the buffer recorded for a ring slot. Slots without one, such as those used for
// context descriptors, may hold the HWQ_NO_TRANSMIT_BUFFER mark, which must not reach the release
// call.
void DumraReleaseRecorded(HWQ_ADAPTER_HANDLE handle, HWQ_TRANSMIT_QUEUE* tq, uint32_t index,
                          uint32_t queue) {
  if (tq->BufferMap[index] != HWQ_NO_TRANSMIT_BUFFER)
    (void)_HwqReleaseTransmitBuffer(handle, &tq->BufferMap[index], queue);
}

// Keeps two slots back, because a completely filled ring would bring the tail round to the head,
// and equal values are counted as an empty ring. 10 free slots are reported as 8, and 2 or fewer
// as 0 instead of wrapping below zero.
uint32_t DumraLowered(uint32_t free) {
  const uint32_t answer = free > 2 ? free - 2 : 0;
  HwqDebugPrint(kDumraTxTrace, "%d TX resources available (lowered by 2 from total available)\n",
                answer);
  return answer;
}

// Counts free slots as the distance from the tail forward to the head that the device writes to
// memory, then releases the buffers of finished slots. It sets status on failure and leaves it
// alone otherwise, so the caller must start it at HWQ_SUCCESS.
uint32_t DumraCountByHeadWriteBack(HWQ_ADAPTER_HANDLE handle, HWQ_TRANSMIT_QUEUE* tq,
                                   uint32_t queue, HWQ_STATUS* status) {
  HwqDebugPrint(kDumraTxTrace, "Using Head-Writeback to calculate TX resource count\n");
  const uint32_t n = tq->DescriptorCount;
  uint32_t head = 0;
  if (HwqIsDirectAccessMode())
    head = *tq->HeadWriteBack;
  else
    HwqCopyFromDmaMemory(&head, tq->HeadWriteBack, sizeof head);
  // A head outside the ring would spoil the distance and index past BufferMap in the walk below,
  // so it ends the count before either is used.
  if (head >= n) {
    HwqDebugPrint(kDumraTxTrace,
                  "Invalid value read from head writeback: Head = 0x%X, Descriptor count = 0x%X\n",
                  head, n);
    *status = HWQ_HEAD_WRITEBACK_FAILED;
    return 0;
  }
  const uint32_t tail = HwqReadMacRegister(handle, DUMRA_QTX_TAIL + 4 * queue);
  uint32_t free = 0;
  // With 512 descriptors, head 500 and tail 10 leave 490 free. In the other branch head 10 and
  // tail 500 leave 512 + 10 - 500 = 22, and equal values mean nothing is pending, so the full 512
  // are free.
  if (tail < head) {
    free = head - tail;
    HwqDebugPrint(kDumraTxTrace,
                  "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n", tail,
                  head, n, free);
  } else {
    free = n + head - tail;
    HwqDebugPrint(kDumraTxTrace,
                  "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n", tail,
                  head, n, free);
  }
  // Walks backwards from the slot before the head, newest finished first, and stops at a slot with
  // no recorded buffer. The limit of free steps ends it at the tail slot, so buffers of pending
  // descriptors are not reached: head 10, tail 500 and 512 slots visit 9 down to 0, then 511 down
  // to 500.
  uint32_t index = head;
  for (uint32_t k = 0; k < free; ++k) {
    index = index == 0 ? n - 1 : index - 1;
    if (tq->BufferMap[index] == HWQ_NO_TRANSMIT_BUFFER) break;
    DumraReleaseRecorded(handle, tq, index, queue);
  }
  return free;
}

// Counts the unbroken run of reusable slots from the next one to be written, by looking at the
// descriptors themselves. Finished data slots have their buffers released on the way, so asking
// for the count also changes the buffer pool.
uint32_t DumraCountByWriteBack(HWQ_ADAPTER_HANDLE handle, HWQ_TRANSMIT_QUEUE* tq, uint32_t queue) {
  HwqDebugPrint(kDumraTxTrace, "Using Writeback for TX resource count\n");
  const uint32_t n = tq->DescriptorCount;
  uint32_t free = 0;
  for (uint32_t k = 0, i = tq->NextAvailableDescriptor % n; k < n; ++k, i = (i + 1) % n) {
    HWQ_DESCRIPTOR local = {};
    const HWQ_DESCRIPTOR* d = _HwqReadDescriptor(DumraTxSlot(tq->DescriptorRing, i), &local, 0, 1);
    const uint64_t q0 = d->LowPart.LowDword | uint64_t{d->LowPart.HighDword} << 32;
    const uint64_t q1 = DumraQword1(*d);
    const uint64_t kind = q1 & kDumraTxKind;
    // An all-zero slot has not been used, and a context descriptor is counted without a release
    // because it carries no packet buffer of its own.
    if ((q0 == 0 && q1 == 0) || kind == kDumraTxContextKind) {
      ++free;
    } else if (kind == kDumraTxDoneKind) {
      ++free;
      DumraReleaseRecorded(handle, tq, i, queue);
    } else {
      HwqDebugPrint(kDumraTxTrace,
                    "Desc index %d not clean, TX resources available: %d, 0x%08x'0x%08x "
                    "0x%08x'0x%08x\n",
                    i, free, d->HighPart.HighDword, d->HighPart.LowDword, d->LowPart.HighDword,
                    d->LowPart.LowDword);
      // Slots are filled in ring order, so finished ones beyond a busy slot cannot be used yet and
      // do not count.
      break;
    }
  }
  return free;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqDumraGetTransmitDescriptorCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                      uint32_t* Count) {
  // Count is zeroed before the other checks, so callers that ignore the status see no room after a
  // failure.
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  *Count = 0;
  HWQ_TRANSMIT_QUEUE* tq = DumraTxQueue(Handle, Queue);
  if (tq == nullptr) return HWQ_INVALID_PARAMETER;
  if (tq->DescriptorRing == nullptr || tq->BufferMap == nullptr || tq->DescriptorCount == 0)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  HWQ_STATUS status = HWQ_SUCCESS;
  uint32_t free = 0;
  if (HwqGetResourceCountMethod(Handle, 1) == DUMRA_COUNT_HEAD_WRITEBACK) {
    free = DumraCountByHeadWriteBack(Handle, tq, Queue, &status);
    if (status != HWQ_SUCCESS) return status;
  } else {
    free = DumraCountByWriteBack(Handle, tq, Queue);
  }
  *Count = DumraLowered(free);
  return HWQ_SUCCESS;
}

// Copies the packets into pool buffers and builds their descriptors in the staging copy, starting
// at the hardware tail. Neither the ring nor the tail is changed; _HwqDumraTransmitPackets does
// that. On success Count holds the number of descriptors staged, context descriptors included, and
// not the number of packets.
HWQ_STATUS _HwqDumraLoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Packets,
                                uint32_t Total, uint32_t Size, uint32_t* Count) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  HWQ_TRANSMIT_QUEUE* tq = DumraTxQueue(Handle, Queue);
  HWQ_DESCRIPTOR** staging = DumraTxStaging(Handle, Queue);
  if (tq == nullptr || Packets == nullptr || Count == nullptr || Size == 0)
    return HWQ_INVALID_PARAMETER;
  if (tq->DescriptorRing == nullptr || staging == nullptr || *staging == nullptr)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  // A packet larger than a pool buffer would be copied past its end.
  const uint32_t pool_buffer = HwqGetTransmitBufferPool(Handle)->BufferSize;
  if (pool_buffer != 0 && Size > pool_buffer) return HWQ_INVALID_PARAMETER;
  // A trailing part shorter than Size is left out: 1000 bytes at 300 each make 3 packets and the
  // last 100 bytes are not sent.
  uint32_t n = Total / Size;
  if (n == 0) return HWQ_INVALID_PARAMETER;
  uint32_t resources = 0;
  (void)HwqGetTransmitResourceCountOnQueue(Handle, Queue, &resources);
  if (resources == 0) return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t ring = tq->DescriptorCount;
  uint32_t tail = 0;
  if (!DumraReadTxTail(Handle, Queue, ring, &tail)) return HWQ_HARDWARE_FAILURE;
  auto* buffers = static_cast<uint32_t*>(
      HwqAllocateMemory(n * static_cast<uint32_t>(sizeof(uint32_t)), __FILE__, __LINE__));
  if (buffers == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;

  // A Count of 0xFFFFFFFF asks for the whole ring to be staged, whatever is free now; other values
  // are capped by the free count. With VSI loopback a packet takes a context and a data
  // descriptor, so an odd 7 is cut to 6, which is 3 pairs.
  uint32_t d = *Count == 0xFFFFFFFFu ? ring : (*Count < resources ? *Count : resources);
  if (context->VsiLoopbackActive) d &= ~1u;
  *Count = d;
  for (uint32_t k = 0; k < n; ++k) {
    buffers[k] = _HwqGetFreeTransmitBuffer(Handle, Queue);
    if (buffers[k] == HWQ_NO_TRANSMIT_BUFFER) {
      // Without a first buffer there is nothing to stage. A later shortage just lowers n, and the
      // packets that did get buffers are repeated over the descriptors.
      if (k == 0) {
        HwqDebugPrint(kDumraTxTrace,
                      "Not enough buffers (%d) to transmit any of the requested packets (%d)\n", k,
                      n);
        HwqFreeMemory(buffers, __FILE__, __LINE__);
        return HWQ_RESOURCE_NOT_AVAILABLE;
      }
      HwqDebugPrint(kDumraTxTrace,
                    "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have "
                    "assigned buffer will be transmitted\n",
                    k, n);
      n = k;
      break;
    }
    HwqCopyToDmaMemory(HwqGetTransmitBufferEntry(Handle, buffers[k])->VirtualAddress,
                       Packets + uint64_t{k} * Size, Size);
  }

  HWQ_DESCRIPTOR data = {};
  // The length sits in 14 bits from bit 34. This word is the same for the whole burst, so the loop
  // adds just the buffer address.
  DumraSetQword(data.HighPart, kDumraTxEndOfPacket | kDumraTxReportStatus | kDumraTxAlways |
                                   uint64_t{Size & 0x3FFF} << 34);
  HWQ_DESCRIPTOR vsi = {};
  DumraSetQword(vsi.HighPart, DumraVsiContextWord(Handle));
  uint32_t i = tail, p = 0, placed = 0;
  for (uint32_t j = 0; j < d; ++j) {
    HWQ_DESCRIPTOR* entry = DumraTxSlot(*staging, i);
    // The pairing follows j, which starts at 0 at the tail, and not the ring index, so a context
    // descriptor comes first even when the tail is odd.
    if (context->VsiLoopbackActive && j % 2 == 0) {
      std::memcpy(entry, &vsi, HWQ_SHORT_DESCRIPTOR_BYTES);
    } else {
      HwqDebugPrint(kDumraTxTrace,
                    "Copying buffer offset %d to descriptor index %d for packetsize %d\n", p * Size,
                    i, Size);
      // The first use of a buffer is covered by taking it from the pool; a repeat needs its own
      // reference, because each slot that records the buffer releases it separately. With 3
      // packets over 8 data descriptors, the last five add references.
      if (placed >= n) (void)_HwqReferenceTransmitBuffer(Handle, buffers[p], Queue);
      ++placed;
      tq->BufferMap[i] = buffers[p];
      std::memcpy(entry, &data, HWQ_SHORT_DESCRIPTOR_BYTES);
      DumraSetQword(entry->LowPart, HwqGetTransmitBufferEntry(Handle, buffers[p])->PhysicalAddress);
      p = (p + 1) % n;
    }
    i = (i + 1) % ring;
  }
  // Buffers taken for packets that got no descriptor go back to the pool.
  for (uint32_t k = placed; k < n; ++k) (void)_HwqReleaseTransmitBuffer(Handle, &buffers[k], Queue);
  HwqFreeMemory(buffers, __FILE__, __LINE__);
  return HWQ_SUCCESS;
}

// With packets it stages them first; with null it sends what is already staged from the current
// tail on. Count goes in as the wanted number of descriptors and comes back as the number handed
// over.
HWQ_STATUS _HwqDumraTransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Packets,
                                    uint32_t Total, uint32_t Size, uint32_t* Count) {
  HWQ_TRANSMIT_QUEUE* tq = DumraTxQueue(Handle, Queue);
  HWQ_DESCRIPTOR** staging = DumraTxStaging(Handle, Queue);
  if (tq == nullptr || Count == nullptr) return HWQ_INVALID_PARAMETER;
  if (tq->DescriptorRing == nullptr || staging == nullptr || *staging == nullptr)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t ring = tq->DescriptorCount;
  uint32_t count = *Count;
  if (Packets != nullptr) {
    const HWQ_STATUS status = HwqLoadPackets(Handle, Queue, Packets, Total, Size, &count);
    if (status != HWQ_SUCCESS) return status;
    HwqDebugPrint(kDumraTxTrace, "Packet Count from HwqLoadPackets = %d\n", count);
    // A full-ring load is sent two short, 510 of 512, since moving the tail by the whole ring
    // would leave it where it was and the device would see no new work.
    if (count == ring) count -= 2;
  } else {
    uint32_t free = 0;
    (void)_HwqDumraGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
    if (free < count) count = free;
    HwqDebugPrint(kDumraTxTrace, "Packet Count = %d\n", count);
  }
  uint32_t j = 0;
  if (!DumraReadTxTail(Handle, Queue, ring, &j)) return HWQ_HARDWARE_FAILURE;
  for (uint32_t i = 0; i < count && i < ring; ++i) {
    HWQ_DESCRIPTOR local = {};
    HWQ_DESCRIPTOR* slot = DumraTxSlot(tq->DescriptorRing, j);
    HWQ_DESCRIPTOR* target = _HwqReadDescriptor(slot, &local, 0, 1);
    std::memcpy(target, DumraTxSlot(*staging, j), HWQ_SHORT_DESCRIPTOR_BYTES);
    _HwqWriteDescriptor(slot, target, 0, 1);
    j = (j + 1) % ring;
  }
  // The tail is written once, after the descriptors are in the ring, because it is what hands them
  // to the device. With nothing copied it is left alone.
  if (count != 0) (void)HwqWriteMacRegister32(Handle, DUMRA_QTX_TAIL + 4 * Queue, j);
  // Keeps the software index equal to the tail; the write-back count and the single-frame path
  // start from it.
  tq->NextAvailableDescriptor = j;
  *Count = count;
  return HWQ_SUCCESS;
}

// Puts one descriptor in the next slot, with a pool buffer behind it when data is given. It works
// on a local copy, so the caller's descriptor is not changed, and data passed along with a context
// descriptor is ignored.
HWQ_STATUS _HwqDumraTransmitDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                     const void* Data, uint32_t Length,
                                                     uint32_t* Flags, HWQ_DESCRIPTOR* Descriptor) {
  (void)Flags;
  HWQ_TRANSMIT_QUEUE* tq = DumraTxQueue(Handle, Queue);
  if (tq == nullptr || Descriptor == nullptr) return HWQ_INVALID_PARAMETER;
  if (tq->DescriptorRing == nullptr || tq->BufferMap == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  HWQ_DESCRIPTOR d = {};
  std::memcpy(&d, Descriptor, HWQ_SHORT_DESCRIPTOR_BYTES);
  const bool context = (DumraQword1(d) & kDumraTxKind) == kDumraTxContextKind;
  const bool with_data = Data != nullptr && !context;
  const uint32_t pool_buffer = HwqGetTransmitBufferPool(Handle)->BufferSize;
  if (with_data && pool_buffer != 0 && Length > pool_buffer) return HWQ_INVALID_PARAMETER;
  uint32_t free = 0;
  if (Data != nullptr)
    (void)_HwqGenericGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  else
    (void)_HwqDumraGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
  tq->FreeDescriptorCount = free;
  // A descriptor that does not end its packet needs one slot more, as another must follow it. On
  // the descriptor-only path the count is already lowered by two, so 3 here means 5 slots really
  // free.
  const uint32_t needed = (DumraQword1(d) & kDumraTxEndOfPacket) != 0 ? 3 : 4;
  if (free < needed) return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t i = tq->NextAvailableDescriptor % tq->DescriptorCount;
  if (with_data) {
    uint32_t buffer = _HwqGetFreeTransmitBuffer(Handle, Queue);
    if (buffer == HWQ_NO_TRANSMIT_BUFFER) return HWQ_RESOURCE_NOT_AVAILABLE;
    // The new buffer is taken first, so a failure leaves the slot as it was. The old one must be
    // released before its record is overwritten, or nothing would point to it any more.
    DumraReleaseRecorded(Handle, tq, i, Queue);
    tq->BufferMap[i] = buffer;
    const HWQ_TX_BUFFER* entry = HwqGetTransmitBufferEntry(Handle, buffer);
    HwqCopyToDmaMemory(entry->VirtualAddress, Data, Length);
    DumraSetQword(d.LowPart, entry->PhysicalAddress);
    // The length is ORed in, so the descriptor passed in must have zero in bits 34 to 47.
    DumraSetQword(d.HighPart, DumraQword1(d) | uint64_t{Length & 0x3FFF} << 34);
  }
  HWQ_DESCRIPTOR* slot = DumraTxSlot(tq->DescriptorRing, i);
  _HwqWriteDescriptor(slot, &d, 0, 0);
  tq->NextAvailableDescriptor = (i + 1) % tq->DescriptorCount;
  // A context descriptor waits for the data descriptor after it. With the context in slot 7 and
  // the data in slot 8, a single tail write of 9 hands over both.
  if (!context)
    (void)HwqWriteMacRegister32(Handle, DUMRA_QTX_TAIL + 4 * Queue, tq->NextAvailableDescriptor);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraTransmitDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              HWQ_DESCRIPTOR* Descriptor) {
  return HwqTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

// Builds the data descriptor, and a context descriptor when offloads or VSI loopback need one,
// then sends the context first because it applies to the data that follows.
HWQ_STATUS _HwqDumraTransmitDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        const void* Data, uint32_t Length, uint32_t* Flags) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  uint64_t command = kDumraTxAlways;
  // Head write-back shows progress without a status report per descriptor; the other method needs
  // the report to see a slot as done.
  if (HwqGetResourceCountMethod(Handle, 1) != DUMRA_COUNT_HEAD_WRITEBACK)
    command |= kDumraTxReportStatus;
  // Null Flags means a complete packet without a tag. Flags of 0x00640005 has bits 0 and 2 set: it
  // ends the packet and inserts tag 0x64, moved from the upper 16 bits to bit 48.
  if (Flags == nullptr || (*Flags & 1) != 0) command |= kDumraTxEndOfPacket;
  if (Flags != nullptr && (*Flags & 4) != 0)
    command |= kDumraTxInsertTag | uint64_t{*Flags >> 16} << 48;
  HWQ_DESCRIPTOR data = {};
  HWQ_DESCRIPTOR ctx = {};
  DumraSetQword(data.HighPart, command);
  bool need_context = false;
  uint16_t requested = 0;
  std::memcpy(&requested, Handle->DataPathSettings.Bytes, sizeof requested);
  if (Handle->EnabledOffloads != 0 && requested != 0) {
    Handle->DataPathSettings.Bytes[29] = 0;
    _HwqDumraSetupTransmitOffloads(Handle, &data, &ctx, &need_context);
  }
  if (context->VsiLoopbackActive) {
    // The loopback bits are merged into the offload context so that one descriptor serves both; a
    // context that already has bit 4 set cannot be combined and is refused before anything is
    // queued.
    if ((DumraQword1(ctx) & 0x10) != 0) return HWQ_INVALID_PARAMETER;
    DumraSetQword(ctx.HighPart, DumraQword1(ctx) | DumraVsiContextWord(Handle));
  }
  if (need_context || context->VsiLoopbackActive) {
    const HWQ_STATUS status = HwqTransmitDescriptorOnQueue(Handle, Queue, &ctx);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kDumraTxContextTrace, "ERROR: Failed to trensmit context descriptor.\n");
      return status;
    }
  }
  return HwqTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Length, Flags, &data);
}

// Waits for the descriptor written last, the one before NextAvailableDescriptor, which is slot n -
// 1 when that index has wrapped to 0. Another send on the queue in between would change which slot
// is meant.
HWQ_STATUS _HwqDumraWaitForTransmitCompletion(HWQ_ADAPTER_HANDLE Handle,
                                              HWQ_TRANSMIT_QUEUE* Record, uint32_t Wait,
                                              uint32_t Queue) {
  if (Record == nullptr || Record->DescriptorRing == nullptr || Record->DescriptorCount == 0)
    return HWQ_INVALID_PARAMETER;
  const uint32_t n = Record->DescriptorCount;
  const uint32_t i = Record->NextAvailableDescriptor == 0 ? n - 1
                                                          : Record->NextAvailableDescriptor - 1;
  const uint32_t tail = HwqReadMacRegister(Handle, DUMRA_QTX_TAIL + 4 * Queue);
  const bool by_head = HwqGetResourceCountMethod(Handle, 1) == DUMRA_COUNT_HEAD_WRITEBACK;
  // Wait is in delays of one microsecond: 0 checks once, and 10 checks 11 times with 10 delays.
  // The 64-bit counter lets the loop end even for the largest 32-bit Wait.
  for (uint64_t poll = 0; poll <= Wait; ++poll) {
    bool done = false;
    if (by_head) {
      uint32_t head = 0;
      HwqCopyFromDmaMemory(&head, Record->HeadWriteBack, sizeof head);
      // Head equal to tail means the whole queue has drained, earlier frames included, whereas the
      // other branch looks at the last descriptor alone.
      done = head == tail;
    } else {
      HWQ_DESCRIPTOR local = {};
      const HWQ_DESCRIPTOR* d = _HwqReadDescriptor(DumraTxSlot(Record->DescriptorRing, i), &local,
                                                   0, 1);
      done = (DumraQword1(*d) & kDumraTxKind) == kDumraTxDoneKind;
    }
    if (done) {
      DumraReleaseRecorded(Handle, Record, i, Queue);
      return HWQ_SUCCESS;
    }
    if (poll < Wait) HwqDelayMicroseconds(1);
  }
  // After a timeout the buffer stays recorded, since the device may still read from it; a later
  // count releases it once the slot is finished.
  return HWQ_TRANSMIT_TIMEOUT;
}

HWQ_STATUS _HwqDumraTransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                  const void* Data, uint32_t Length,
                                                  uint32_t Wait, uint32_t* Flags) {
  const HWQ_STATUS status = _HwqDumraTransmitDataOnQueue(Handle, Queue, Data, Length, Flags);
  // Waiting after a failed send would look at the slot of an earlier frame and could report that
  // one's completion.
  if (status != HWQ_SUCCESS) return status;
  return _HwqDumraWaitForTransmitCompletion(Handle, DumraTxQueue(Handle, Queue), Wait, Queue);
}

// The caller's descriptor is sent with its command bits as given, so when completion is seen by
// descriptor it must itself ask for the status report, or the wait runs out.
HWQ_STATUS _HwqDumraTransmitDataAndDescriptorOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle,
                                                               uint32_t Queue, const void* Data,
                                                               uint32_t Length, uint32_t Wait,
                                                               uint32_t* Flags,
                                                               HWQ_DESCRIPTOR* Descriptor) {
  const HWQ_STATUS status =
      HwqTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Length, Flags, Descriptor);
  if (status != HWQ_SUCCESS) return status;
  return _HwqDumraWaitForTransmitCompletion(Handle, DumraTxQueue(Handle, Queue), Wait, Queue);
}

}  // extern "C"
