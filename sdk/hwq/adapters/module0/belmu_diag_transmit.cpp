// Transmit through the engine: single packets with their confirmation, caller descriptors, the
// free-descriptor count by the three counting methods, and the packet blast (load, then release
// every descriptor with one tail write).
#include <cstring>

#include "belmu_access.h"
#include "belmu_diag.h"

namespace {

// Expects a value already masked with BELMU_TX_KIND_MASK. The two kinds differ in bit 0x200000;
// the descriptor count below looks for 0x20200000 from G126 on and 0x20000000 before it.
bool IsContextKind(uint32_t kind) {
  return kind == 0x20000000 || kind == 0x20200000;
}
// Also takes a masked value. Each data kind is the matching context kind with bit 0x100000 added.
bool IsAdvancedDataKind(uint32_t kind) {
  return kind == 0x20100000 || kind == 0x20300000;
}

// The descriptor as it stands in the ring: the ring itself in direct access, else `local`.
HWQ_DESCRIPTOR* FetchTxDescriptor(HWQ_TRANSMIT_QUEUE* tq, uint32_t index, HWQ_DESCRIPTOR* local) {
  // The result may point into the ring or at `local`, so callers must edit through the returned
  // pointer and must keep `local` alive until they are done with it.
  return _HwqReadDescriptor(BelmuRingSlot(tq->DescriptorRing, index), local, 0, 1);
}
// Pass the same `local` that was given to FetchTxDescriptor. Edits made through the fetched
// pointer then reach the ring in either access mode.
void Store(HWQ_TRANSMIT_QUEUE* tq, uint32_t index, HWQ_DESCRIPTOR* local) {
  _HwqWriteDescriptor(BelmuRingSlot(tq->DescriptorRing, index), local, 0, 1);
}

// Gives back the pool buffer recorded for one descriptor and does nothing if none is recorded. The
// address of the map entry is passed, not its value, and the release status is dropped, so a
// failed release does not stop the caller.
void ReleaseBuffer(HWQ_ADAPTER_HANDLE handle, HWQ_TRANSMIT_QUEUE* tq, uint32_t queue,
                   uint32_t index) {
  if (tq->BufferMap[index] == HWQ_NO_TRANSMIT_BUFFER) return;
  (void)_HwqReleaseTransmitBuffer(handle, &tq->BufferMap[index], queue);
}

uint32_t ReadHeadWriteBack(HWQ_TRANSMIT_QUEUE* tq) {
  uint32_t head = 0;
  if (HwqIsDirectAccessMode()) {
    // The device changes this word on its own. The volatile read forces a fresh load on each call,
    // which the polling loop in _HwqBelmuConfirmTransmit depends on.
    head = *reinterpret_cast<volatile uint32_t*>(tq->HeadWriteBack);
  } else {
    HwqCopyFromDmaMemory(&head, tq->HeadWriteBack, sizeof head);
  }
  return head;
}

}  // namespace

extern "C" {

// Common end of the single-packet paths: check room, attach a pool buffer if there is data, write
// the descriptor, then move the tail. The caller's descriptor is edited in place, receiving the
// buffer address and length, so it should not be reused for another packet without being rebuilt.
// With null Data it goes into the ring as given.
HWQ_STATUS _HwqBelmuTransmitDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                     const void* Data, uint32_t Length,
                                                     uint32_t* Options,
                                                     HWQ_DESCRIPTOR* Descriptor) {
  (void)Options;
  HwqDebugPrint(BELMU_DEBUG_TXRX, "In HwqTransmitDataAndDescriptorOnQueue function\n");
  // A null descriptor is reported with the same status as a bad handle.
  if (!HwqIsHandleValid(Handle, "belmu_txrx", __LINE__) || Descriptor == nullptr)
    return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TRANSMIT_QUEUE* tq = BelmuTxQueue(Handle, Queue);
  if (tq == nullptr) return HWQ_INVALID_PARAMETER;
  if (tq->DescriptorRingPhysical == 0 || tq->DescriptorCount == 0)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t id = BelmuId(Handle);
  const uint32_t kind = Descriptor->HighPart.LowDword & BELMU_TX_KIND_MASK;

  uint32_t free = 0;
  // A post without data takes no pool buffer, so the descriptor count is enough. That count also
  // returns the buffers of finished descriptors to the pool as it goes.
  const HWQ_STATUS counted = Data != nullptr
                                 ? HwqGetTransmitResourceCountOnQueue(Handle, Queue, &free)
                                 : _HwqBelmuGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
  if (counted != HWQ_SUCCESS) return counted;
  tq->FreeDescriptorCount = free;
  const bool end_of_packet = (Descriptor->HighPart.LowDword & BELMU_TX_END_OF_PACKET) != 0;
  // Fewer than three free descriptors are refused, and exactly three are accepted just for a
  // descriptor that ends its packet. With free = 3 and the end bit clear the call fails; with free
  // = 4 it goes on.
  if (free < 3 || (free == 3 && !end_of_packet)) return HWQ_RESOURCE_NOT_AVAILABLE;

  // A context descriptor carries no packet, so Data passed along with one is not copied.
  if (!IsContextKind(kind) && Data != nullptr) {
    // The packet must fit one pool buffer: the copy below may not run past it.
    HWQ_TX_BUFFER_POOL* pool = HwqGetTransmitBufferPool(Handle);
    // The 0xFFFF limit matches the 16-bit length field filled below: a length of 0x10000 would be
    // masked to 0 there.
    if (Length > pool->BufferSize || Length > 0xFFFF) return HWQ_RESOURCE_NOT_AVAILABLE;
    // The last step that can fail. Once a buffer is taken there is no early return, so it is sure
    // to be recorded in the map and can be released later.
    uint32_t buffer = _HwqGetFreeTransmitBuffer(Handle, Queue);
    if (buffer == HWQ_NO_TRANSMIT_BUFFER) return HWQ_RESOURCE_NOT_AVAILABLE;
    // A buffer still recorded for this descriptor is given back first.
    ReleaseBuffer(Handle, tq, Queue, tq->NextAvailableDescriptor);
    tq->BufferMap[tq->NextAvailableDescriptor] = buffer;
    HwqDebugPrint(BELMU_DEBUG_TXRX, "Copying buffer - transmit flags = NULL\n");
    const HWQ_TX_BUFFER& entry = pool->Entries[buffer];
    HwqCopyToDmaMemory(entry.VirtualAddress, Data, Length);
    Descriptor->LowPart = {static_cast<uint32_t>(entry.PhysicalAddress),
                           static_cast<uint32_t>(entry.PhysicalAddress >> 32)};
    // The length is ORed in, so the caller must leave the low 16 bits zero. For 60 bytes,
    // 0x2B300000 becomes 0x2B30003C.
    Descriptor->HighPart.LowDword |= Length & 0xFFFF;
    if (IsAdvancedDataKind(kind) && id >= BELMU_ID_G126) {
      uint16_t packet_flags = 0;
      // Copying the first two bytes avoids an unaligned or wrongly typed read of the byte array.
      memcpy(&packet_flags, Handle->PacketOffloadSettings.Bytes, sizeof packet_flags);
      const bool segmentation =
          (Handle->EnabledOffloads & 0x2000) != 0 && (packet_flags & 0x10) != 0;
      // Without segmentation the payload length goes in from bit 14 up and the low 14 bits are
      // kept: 60 bytes add 0xF0000. With segmentation the value already in the descriptor must
      // stand, as it need not equal Length.
      if (!segmentation)
        Descriptor->HighPart.HighDword = (Descriptor->HighPart.HighDword & 0x3FFF) | Length << 14;
    }
    // Clears the low four bits on G116 and on ids above H120, and the low eight on the others, so
    // leftovers from the caller do not reach the ring. The payload length sits higher and is
    // untouched.
    Descriptor->HighPart.HighDword &=
        (id == BELMU_ID_G116 || id > BELMU_ID_H120) ? 0xFFFFFFF0u : 0xFFFFFF00u;
  }

  HwqDebugPrint(BELMU_DEBUG_TXRX,
                "Transmitting with: Tx Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n",
                Descriptor->LowPart.HighDword, Descriptor->LowPart.LowDword,
                Descriptor->HighPart.HighDword, Descriptor->HighPart.LowDword);
  HWQ_DESCRIPTOR local = {};
  HWQ_DESCRIPTOR* slot = FetchTxDescriptor(tq, tq->NextAvailableDescriptor, &local);
  // Copies just the short descriptor part; anything beyond it in the slot keeps the value that was
  // fetched.
  memcpy(slot, Descriptor, HWQ_SHORT_DESCRIPTOR_BYTES);
  Store(tq, tq->NextAvailableDescriptor, &local);
  tq->NextAvailableDescriptor = (tq->NextAvailableDescriptor + 1) % tq->DescriptorCount;
  HwqDebugPrint(BELMU_DEBUG_TXRX, "Tailoffset = 0x%08X and NextAvailDesc = %08X\n",
                tq->TailRegister, tq->NextAvailableDescriptor);
  // Must come last. The tail write hands the slot to the device, which may read descriptor and
  // buffer at once. The value is one past the newest descriptor: after slot 511 of a 512-entry
  // ring it is 0.
  BelmuWriteReg(Handle, tq->TailRegister, tq->NextAvailableDescriptor);
  return HWQ_SUCCESS;
}

// Builds the data descriptor from the queue's descriptor type and the option bits, then leaves
// copying and posting to _HwqBelmuTransmitDataAndDescriptorOnQueue. Null Options means a complete
// packet with no VLAN tag from the options.
HWQ_STATUS _HwqBelmuTransmitDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                        uint32_t Length, uint32_t* Options) {
  if (!HwqIsHandleValid(Handle, "belmu_txrx", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TRANSMIT_QUEUE* tq = BelmuTxQueue(Handle, Queue);
  if (tq == nullptr) return HWQ_INVALID_PARAMETER;
  // Bit 0 of the options marks the end of the packet. If options are given with it clear, the
  // descriptor is built without the end bit.
  const bool end = Options == nullptr || (*Options & 1) != 0;
  HWQ_DESCRIPTOR data = {};
  HWQ_DESCRIPTOR context = {};
  if (tq->DescriptorType != 0) {
    data.HighPart.LowDword = end ? 0x2B000000 : 0x2A000000;
    // A complete packet starts as 0x2B100000 below G126 and as 0x2B300000 from G126 on.
    data.HighPart.LowDword |= BelmuId(Handle) < BELMU_ID_G126 ? 0x100000 : 0x300000;
    bool needed = false;
    const HWQ_STATUS prepared =
        _HwqBelmuPrepareOffloadDescriptors(Handle, Queue, &data, &context, &needed);
    if (prepared != HWQ_SUCCESS) return prepared;
    if (needed) {
      // The context descriptor has to sit in the ring ahead of the data it describes, and it uses
      // up one descriptor of its own. If it cannot be posted, the data is not sent either.
      const HWQ_STATUS posted = _HwqBelmuTransmitDescriptorOnQueue(Handle, Queue, &context);
      if (posted != HWQ_SUCCESS) return posted;
    }
  } else {
    data.HighPart.LowDword = end ? 0x0B000000 : 0x0A000000;
    // Bit 2 asks for a VLAN tag, which travels in the upper 16 bits. Options 0x00640005 ends the
    // packet and puts 0x00640000, tag 100, in the high dword. This applies to descriptor type 0
    // only.
    if (Options != nullptr && (*Options & 4)) {
      data.HighPart.LowDword |= BELMU_TX_INSERT_VLAN;
      data.HighPart.HighDword = *Options & 0xFFFF0000;
    }
  }
  return _HwqBelmuTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Length, Options, &data);
}

// Null Data makes the shared path skip the buffer copy and count descriptors alone.
HWQ_STATUS _HwqBelmuTransmitDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              HWQ_DESCRIPTOR* Descriptor) {
  return _HwqBelmuTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

// Polls until the newest posted descriptor is finished, with a one microsecond delay after each
// miss. Zero Tries gives a timeout without looking. It must follow a successful post, and nothing
// else should post on the queue meanwhile, since the slot and tail are sampled once before the
// loop.
HWQ_STATUS _HwqBelmuConfirmTransmit(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Tries) {
  HWQ_TRANSMIT_QUEUE* tq = BelmuTxQueue(Handle, Queue);
  if (tq == nullptr || tq->DescriptorCount == 0) return HWQ_INVALID_PARAMETER;
  // The newest descriptor is the one before the next free slot. With 512 descriptors and a next
  // slot of 0, that is 511.
  const uint32_t last =
      (tq->NextAvailableDescriptor != 0 ? tq->NextAvailableDescriptor : tq->DescriptorCount) - 1;
  const uint32_t tail = BelmuReadReg(Handle, tq->TailRegister);
  const bool write_back = Handle->TransmitCountMethod == 4 && tq->HeadWriteBack != nullptr;
  for (uint32_t attempt = 0; attempt < Tries; ++attempt) {
    if (write_back) {
      // The device has caught up when the head it wrote back equals the tail, meaning that nothing
      // posted is left to process.
      if (ReadHeadWriteBack(tq) == tail) {
        // Frees the buffer of the last descriptor alone. Buffers of earlier ones go back when free
        // descriptors are counted or when their slot is filled again.
        ReleaseBuffer(Handle, tq, Queue, last);
        return HWQ_SUCCESS;
      }
    } else {
      HWQ_DESCRIPTOR local = {};
      const HWQ_DESCRIPTOR* d = FetchTxDescriptor(tq, last, &local);
      if (d->HighPart.HighDword & BELMU_DESCRIPTOR_DONE) {
        ReleaseBuffer(Handle, tq, Queue, last);
        return HWQ_SUCCESS;
      }
    }
    HwqDelayMicroseconds(1);
  }
  // After a timeout the buffer stays recorded in the map, because the device may still be reading
  // it.
  return HWQ_TRANSMIT_TIMEOUT;
}

// Confirms only after a successful post; otherwise the poll would look at an older descriptor.
// WaitTries of 1000 waits about a millisecond plus access time.
HWQ_STATUS _HwqBelmuTransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                  const void* Data, uint32_t Length,
                                                  uint32_t WaitTries, uint32_t* Options) {
  const HWQ_STATUS status = _HwqBelmuTransmitDataOnQueue(Handle, Queue, Data, Length, Options);
  if (status != HWQ_SUCCESS) return status;
  return _HwqBelmuConfirmTransmit(Handle, Queue, WaitTries);
}

HWQ_STATUS _HwqBelmuTransmitDataAndDescriptorOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle,
                                                               uint32_t Queue, const void* Data,
                                                               uint32_t Length, uint32_t WaitTries,
                                                               uint32_t* Options,
                                                               HWQ_DESCRIPTOR* Descriptor) {
  const HWQ_STATUS status =
      _HwqBelmuTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Length, Options, Descriptor);
  if (status != HWQ_SUCCESS) return status;
  return _HwqBelmuConfirmTransmit(Handle, Queue, WaitTries);
}

// Returns how many descriptors can be posted and, on the way, releases buffers the device has
// finished with. Method 1 inspects the descriptors themselves, method 4 uses the written-back head
// if there is one, and other values read the head register. A head or tail outside the ring yields
// success with a count of 0.
HWQ_STATUS _HwqBelmuGetTransmitDescriptorCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                      uint32_t* Count) {
  if (!HwqIsHandleValid(Handle, "belmu_txrx", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TRANSMIT_QUEUE* tq = BelmuTxQueue(Handle, Queue);
  if (tq == nullptr) return HWQ_INVALID_PARAMETER;
  if (tq->DescriptorRingPhysical == 0 || tq->DescriptorCount == 0) {
    if (Count != nullptr) *Count = 0;
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  const uint32_t id = BelmuId(Handle);
  const uint32_t count = tq->DescriptorCount;
  // The change is stored on the adapter, so it holds for its later calls and other queues as well.
  if ((id == BELMU_ID_G115 || id == BELMU_ID_G116) && Handle->TransmitCountMethod == 0)
    Handle->TransmitCountMethod = 1;
  const uint32_t method = Handle->TransmitCountMethod;
  uint32_t result = 0;
  if (method == 1) {
    const uint32_t context_kind = id >= BELMU_ID_G126 ? 0x20200000 : 0x20000000;
    uint32_t counted = 0;
    // Starts at the next slot to fill, where the oldest descriptors lie, and walks forward in
    // posting order. The first unfinished one therefore ends the run of usable slots.
    uint32_t index = tq->NextAvailableDescriptor;
    do {
      HWQ_DESCRIPTOR local = {};
      const HWQ_DESCRIPTOR* d = FetchTxDescriptor(tq, index, &local);
      // An all-zero slot has nothing posted in it and counts as free.
      const bool empty = d->LowPart.LowDword == 0 && d->LowPart.HighDword == 0 &&
                         d->HighPart.LowDword == 0 && d->HighPart.HighDword == 0;
      // Context descriptors are counted without asking for the done bit, and they have no buffer
      // to release.
      const bool context = id >= 21 && (d->HighPart.LowDword & BELMU_TX_KIND_MASK) == context_kind;
      if (!empty && !context) {
        if (!(d->HighPart.HighDword & BELMU_DESCRIPTOR_DONE)) {
          HwqDebugPrint(BELMU_DEBUG_TXRX, "Desc index %d not clean, TX resources available: %d\n",
                        index, counted);
          break;
        }
        ReleaseBuffer(Handle, tq, Queue, index);
      }
      ++counted;
      index = (index + 1) % count;
    } while (index != tq->NextAvailableDescriptor);
    // One slot is held back, since a completely filled ring would have head equal to tail and look
    // empty. A clean ring of 512 gives 511.
    result = counted != 0 ? counted - 1 : 0;
  } else {
    uint32_t head = 0;
    bool valid = true;
    if (method == 4 && tq->HeadWriteBack != nullptr) {
      HwqDebugPrint(BELMU_DEBUG_TXRX, "Using Head-Writeback to calculate TX resource count\n");
      head = ReadHeadWriteBack(tq);
      if (head >= count) {
        HwqDebugPrint(BELMU_DEBUG_TXRX,
                      "Invalid value read from head writeback: Head = 0x%x, Descriptors 0x%x\n",
                      head, count);
        valid = false;
      }
    } else {
      HwqDebugPrint(BELMU_DEBUG_TXRX, "Using Head/Tail position for TX resource count\n");
      head = BelmuReadReg(Handle, tq->HeadRegister);
    }
    const uint32_t tail = valid ? BelmuReadReg(Handle, tq->TailRegister) : 0;
    // A head or tail register outside the ring would index past the buffer map.
    if (valid && (head >= count || tail >= count)) valid = false;
    if (valid) {
      // Free slots run from the tail up to one short of the head. With 512 descriptors, tail 10
      // and head 20 give 9, tail 20 and head 10 give 501, and equal values give 511.
      if (tail < head) {
        result = head - tail - 1;
        HwqDebugPrint(BELMU_DEBUG_TXRX,
                      "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      tail, head, count, result);
      } else {
        result = count + head - tail - 1;
        HwqDebugPrint(BELMU_DEBUG_TXRX,
                      "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n",
                      tail, head, count, result);
      }
      // Goes backwards from the slot before the head, through descriptors the device has passed,
      // and stops at the first without a buffer. The limit of `result` steps keeps it off pending
      // slots: with head 20 and tail 10 it covers 19 down to 11.
      uint32_t index = head;
      for (uint32_t released = 0; released < result; ++released) {
        index = index == 0 ? count - 1 : index - 1;
        if (tq->BufferMap[index] == HWQ_NO_TRANSMIT_BUFFER) break;
        ReleaseBuffer(Handle, tq, Queue, index);
      }
    }
  }
  // Tested late, so a call with null Count still releases finished buffers before it returns the
  // error.
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  *Count = result;
  return HWQ_SUCCESS;
}

// Prepares descriptors from the current tail onwards but leaves the tail register alone, so
// nothing is sent yet. Count gives the number of descriptors wanted, with 0xFFFFFFFF for the whole
// ring, and returns the number filled. _HwqBelmuTransmitPackets does the sending.
HWQ_STATUS _HwqBelmuLoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count) {
  HWQ_TRANSMIT_QUEUE* tq = BelmuTxQueue(Handle, Queue);
  if (tq == nullptr || Data == nullptr || Count == nullptr || PacketSize == 0)
    return HWQ_INVALID_PARAMETER;
  if (tq->DescriptorRingPhysical == 0 || tq->DescriptorCount == 0)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  // A remainder is dropped: 1000 bytes in packets of 64 make 15 packets, and the last 40 bytes are
  // not used.
  uint32_t packets = TotalSize / PacketSize;
  uint32_t free = 0;
  const HWQ_STATUS counted = HwqGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  if (counted != HWQ_SUCCESS) return counted;
  if (packets == 0) return HWQ_INVALID_PARAMETER;
  if (free == 0) return HWQ_RESOURCE_NOT_AVAILABLE;
  HWQ_TX_BUFFER_POOL* pool = HwqGetTransmitBufferPool(Handle);
  // Every packet is copied into one pool buffer.
  if (PacketSize > pool->BufferSize) return HWQ_RESOURCE_NOT_AVAILABLE;
  // Remembers the pool index of each packet's buffer until the descriptors are filled. Each exit
  // from here on has to free this array.
  uint32_t* taken = static_cast<uint32_t*>(
      HwqAllocateMemory(packets * static_cast<uint32_t>(sizeof(uint32_t)), __FILE__, __LINE__));
  if (taken == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  uint32_t descriptors = *Count == 0xFFFFFFFF ? tq->DescriptorCount : *Count;
  // An explicit request is capped by the free count, so 300 with 200 free becomes 200. The
  // whole-ring request is not capped.
  if (*Count != 0xFFFFFFFF && descriptors > free) descriptors = free;

  uint32_t made = 0;
  for (; made < packets; ++made) {
    const uint32_t buffer = _HwqGetFreeTransmitBuffer(Handle, Queue);
    if (buffer == HWQ_NO_TRANSMIT_BUFFER) break;
    taken[made] = buffer;
    // The offset is computed in 64 bits so that a large packet index times the size cannot wrap.
    HwqCopyToDmaMemory(pool->Entries[buffer].VirtualAddress, Data + uint64_t{made} * PacketSize,
                       PacketSize);
  }
  // Running short of buffers is an error only if none was obtained. Otherwise `packets` shrinks to
  // the number made, which also keeps the loops below away from unset entries of `taken`.
  if (made < packets) {
    if (made == 0) {
      HwqDebugPrint(BELMU_DEBUG_TXRX,
                    "Not enough buffers (%d) to transmit any of the requested packets (%d)\n", made,
                    packets);
      HwqFreeMemory(taken, __FILE__, __LINE__);
      return HWQ_RESOURCE_NOT_AVAILABLE;
    }
    HwqDebugPrint(BELMU_DEBUG_TXRX,
                  "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have "
                  "assigned buffer will be transmitted\n",
                  made, packets);
    packets = made;
  }
  HWQ_DESCRIPTOR pattern = {};
  pattern.HighPart.LowDword =
      tq->DescriptorType != 0 ? PacketSize | 0x2B000000 | 0x300000 : PacketSize | 0x0B000000;
  // Loaded descriptors carry the done bit although they were not sent, so a count by method 1 does
  // not take them for pending work. The bit is cleared when they are released to the device.
  pattern.HighPart.HighDword = BELMU_DESCRIPTOR_DONE;

  // Starts at the tail register because _HwqBelmuTransmitPackets starts there too; both must
  // address the same slots.
  uint32_t index = BelmuReadReg(Handle, tq->TailRegister);
  if (index >= tq->DescriptorCount) {
    HwqDebugPrint(BELMU_DEBUG_TXRX,
                  "Tail value is incorrect (out of the Tx descriptor count range), Index = %d\n",
                  index);
    // No buffer has been entered in the map yet, so each one must be returned here or it would be
    // lost to the pool.
    for (uint32_t j = 0; j < packets; ++j)
      (void)_HwqReleaseTransmitBuffer(Handle, &taken[j], Queue);
    HwqFreeMemory(taken, __FILE__, __LINE__);
    return HWQ_HARDWARE_FAILURE;
  }
  for (uint32_t n = 0; n < descriptors; ++n) {
    // Packets repeat in turn when there are more descriptors than packets: 3 packets over 8
    // descriptors give 0, 1, 2, 0, 1, 2, 0, 1.
    const uint32_t j = n % packets;
    HwqDebugPrint(BELMU_DEBUG_TXRX,
                  "Copying buffer offset %d to descriptor index %d for packetsize %d\n", j, index,
                  PacketSize);
    // The first use of a buffer is covered by taking it from the pool. Each repeat adds a
    // reference, because every map entry is released separately and the buffer must outlast the
    // last of them.
    if (n >= packets) (void)_HwqReferenceTransmitBuffer(Handle, taken[j], Queue);
    ReleaseBuffer(Handle, tq, Queue, index);
    tq->BufferMap[index] = taken[j];
    const uint64_t physical = pool->Entries[taken[j]].PhysicalAddress;
    HWQ_DESCRIPTOR d = pattern;
    d.LowPart = {static_cast<uint32_t>(physical), static_cast<uint32_t>(physical >> 32)};
    HWQ_DESCRIPTOR local = {};
    HWQ_DESCRIPTOR* slot = FetchTxDescriptor(tq, index, &local);
    memcpy(slot, &d, HWQ_SHORT_DESCRIPTOR_BYTES);
    Store(tq, index, &local);
    index = (index + 1) % tq->DescriptorCount;
  }
  // Buffers taken for more packets than descriptors were filled go back to the pool.
  for (uint32_t j = descriptors; j < packets; ++j)
    (void)_HwqReleaseTransmitBuffer(Handle, &taken[j], Queue);
  HwqFreeMemory(taken, __FILE__, __LINE__);
  *Count = descriptors;
  return HWQ_SUCCESS;
}

// With Data it loads the packets first; with null Data it sends descriptors loaded earlier. Either
// way it hands them over with a single tail write, and Count returns the number posted.
HWQ_STATUS _HwqBelmuTransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                    uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count) {
  HWQ_TRANSMIT_QUEUE* tq = BelmuTxQueue(Handle, Queue);
  if (tq == nullptr || Count == nullptr) return HWQ_INVALID_PARAMETER;
  if (tq->DescriptorRingPhysical == 0 || tq->DescriptorCount == 0)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  if (Data != nullptr) {
    const HWQ_STATUS loaded = HwqLoadPackets(Handle, Queue, Data, TotalSize, PacketSize, Count);
    HwqDebugPrint(BELMU_DEBUG_TXRX, "Packet Count from HwqLoadPackets = %d\n", *Count);
    if (loaded != HWQ_SUCCESS) return loaded;
  } else {
    uint32_t free = 0;
    const HWQ_STATUS counted = HwqGetTransmitResourceCountOnQueue(Handle, Queue, &free);
    if (counted != HWQ_SUCCESS) return counted;
    // Descriptors loaded earlier are limited to the free count here, as no load step has done it
    // in this call.
    if (*Count > free) *Count = free;
    HwqDebugPrint(BELMU_DEBUG_TXRX, "Packet Count = %d\n", *Count);
  }
  const uint32_t count = tq->DescriptorCount;
  // Posting the whole ring would bring the index back to the old tail, and the device would see no
  // new work. One slot is therefore left out: 512 becomes 511.
  if (*Count == count) *Count = count - 1;
  const uint32_t tail = BelmuReadReg(Handle, tq->TailRegister);
  if (tail >= count) {
    HwqDebugPrint(BELMU_DEBUG_TXRX,
                  "Tail value is incorrect (out of the Tx descriptor count range), Index = %d\n",
                  tail);
    return HWQ_HARDWARE_FAILURE;
  }
  // Bounds the loop to one trip round the ring.
  const uint32_t posted = *Count < count ? *Count : count;
  uint32_t index = tail;
  for (uint32_t n = 0; n < posted; ++n) {
    HWQ_DESCRIPTOR local = {};
    HWQ_DESCRIPTOR* d = FetchTxDescriptor(tq, index, &local);
    // The done bit from loading has to go before the tail moves; left set, the descriptor would
    // look finished before it was sent.
    d->HighPart.HighDword &= ~BELMU_DESCRIPTOR_DONE;
    Store(tq, index, &local);
    index = (index + 1) % count;
  }
  BelmuWriteReg(Handle, tq->TailRegister, index);
  // Keeps the software position in step with the tail. The single-packet path takes its next slot
  // from this field and would otherwise write over descriptors just posted.
  tq->NextAvailableDescriptor = index;
  return HWQ_SUCCESS;
}

}  // extern "C"
