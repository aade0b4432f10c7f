// Transmit through the engine: single packets with built or caller descriptors and their
// confirmation, the free-descriptor count by the three counting methods, the bulk preload and its
// release with one tail write, and the tail rewind.
#include <cstring>

#include "tarvo_diag.h"

namespace {

// Sends packets by filling ring descriptors and then writing the queue's tail register, which
// hands them to the hardware. Single sends pass through a shared preparation step that checks
// room, copies the data into a pool buffer and records that buffer in BufferMap for the slot. Bulk
// sends come in two stages, a preload that leaves the tail alone and a release that moves it once.
// Finished buffers go back to the pool when a send is confirmed, when free descriptors are counted
// or when a slot is reused. NextAvailableDescriptor is the software's copy of the tail, and the
// two must agree.
constexpr HWQ_DEBUG_MASK kTgTx = TARVO_DIAG_TRACE_TXRX;
// Bounds the tail re-reads in _HwqTarvoTransmitPackets, so a register that stays out of range
// cannot hang it.
constexpr uint32_t kTgTailRereads = 20;

// Work through the returned pointer, not through local directly, and follow a change with
// TarvoStoreTx using the same local.
HWQ_DESCRIPTOR* TarvoFetchTx(HWQ_TRANSMIT_QUEUE* tq, uint32_t index, HWQ_DESCRIPTOR* local) {
  return _HwqReadDescriptor(TarvoRingSlot(tq->DescriptorRing, index), local, 0, 1);
}
void TarvoStoreTx(HWQ_TRANSMIT_QUEUE* tq, uint32_t index, HWQ_DESCRIPTOR* local) {
  _HwqWriteDescriptor(TarvoRingSlot(tq->DescriptorRing, index), local, 0, 1);
}
// Fetches the slot before overwriting its first HWQ_SHORT_DESCRIPTOR_BYTES, then stores it back.
void TarvoWriteTx(HWQ_TRANSMIT_QUEUE* tq, uint32_t index, const HWQ_DESCRIPTOR& value) {
  HWQ_DESCRIPTOR local = {};
  HWQ_DESCRIPTOR* slot = TarvoFetchTx(tq, index, &local);
  memcpy(slot, &value, HWQ_SHORT_DESCRIPTOR_BYTES);
  TarvoStoreTx(tq, index, &local);
}

// Does nothing for a slot without a buffer, so callers need not check first.
void TarvoReleaseTxBuffer(HWQ_ADAPTER_HANDLE handle, HWQ_TRANSMIT_QUEUE* tq, uint32_t queue,
                          uint32_t index) {
  if (tq->BufferMap == nullptr || tq->BufferMap[index] == HWQ_NO_TRANSMIT_BUFFER) return;
  (void)_HwqReleaseTransmitBuffer(handle, &tq->BufferMap[index], queue);
}

// Without a write-back area it returns 0xFFFFFFFF, which callers reject through their test of the
// head against the ring size. The volatile read makes a polling loop fetch the value from memory
// each time.
uint32_t TarvoReadHeadWriteBack(HWQ_TRANSMIT_QUEUE* tq) {
  uint32_t head = 0;
  if (tq->HeadWriteBack == nullptr) return 0xFFFFFFFF;
  if (HwqIsDirectAccessMode()) {
    head = *reinterpret_cast<volatile uint32_t*>(tq->HeadWriteBack);
  } else {
    HwqCopyFromDmaMemory(&head, tq->HeadWriteBack, sizeof head);
  }
  return head;
}

// Accepts null. A true result also promises a nonzero DescriptorCount, which the index arithmetic
// divides by.
bool TarvoHasRing(const HWQ_TRANSMIT_QUEUE* tq) {
  return tq != nullptr && tq->DescriptorRingPhysical != 0 && tq->DescriptorCount != 0;
}

// Keeps software counts for a virtual function, bytes in entry 63 and packets in entry 61. On
// other adapters it does nothing.
void TarvoCountVfTransmit(HWQ_ADAPTER_HANDLE handle, uint32_t bytes) {
  if (!TarvoIsVfAdapter(handle)) return;
  HWQ_TARVO_CONTEXT* context = TarvoContext(handle);
  context->Statistics[63] += bytes;
  context->Statistics[61] += 1;
}

// The flags are the first two bytes of the raw settings; memcpy avoids alignment and aliasing
// trouble.
uint16_t TarvoPacketFlags(HWQ_ADAPTER_HANDLE handle) {
  uint16_t flags = 0;
  memcpy(&flags, handle->DataPathSettings.Bytes, sizeof flags);
  return flags;
}

}  // namespace

extern "C" {

// Does the work before a descriptor is written: checks the queue, makes sure there is room and,
// for packet data, copies it into a pool buffer and puts the address in the descriptor. Filled
// tells the caller that it must still write the length fields. Ring is set only on success, and
// neither the descriptor ring nor the tail is touched here.
HWQ_STATUS _HwqTarvoPrepareTxDescriptor(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                        uint32_t Length, HWQ_DESCRIPTOR* Descriptor,
                                        TarvoTxCounter CountFree, HWQ_TRANSMIT_QUEUE** Ring,
                                        bool* Filled) {
  *Filled = false;
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Descriptor == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  if (tq == nullptr) return HWQ_INVALID_PARAMETER;
  if (!TarvoHasRing(tq)) return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t kind = Descriptor->HighPart.LowDword & TARVO_TX_KIND_MASK;
  const bool context_kind = kind == TARVO_TX_CONTEXT_KIND;
  HWQ_TX_BUFFER_POOL* pool = HwqGetTransmitBufferPool(Handle);
  // The packet is copied into one pool buffer: a longer one would run past it.
  if (!context_kind && Data != nullptr && Length > pool->BufferSize) return HWQ_INVALID_PARAMETER;

  uint32_t free = 0;
  // Data needs a buffer as well as a slot, so the generic resource count is used. A bare
  // descriptor needs just a slot, and CountFree lets the caller choose how those are counted.
  const HWQ_STATUS counted = Data != nullptr
                                 ? _HwqGenericGetTransmitResourceCountOnQueue(Handle, Queue, &free)
                                 : CountFree(Handle, Queue, &free);
  if (counted != HWQ_SUCCESS) return counted;
  tq->FreeDescriptorCount = free;
  const bool end_of_packet = (Descriptor->HighPart.LowDword & TARVO_TX_END_OF_PACKET) != 0;
  // A descriptor that does not end its packet needs four free, the closing one three. With four
  // free, the first part goes out and leaves three, which is still enough for the end of the
  // packet.
  if (free < 3 || (free == 3 && !end_of_packet)) return HWQ_RESOURCE_NOT_AVAILABLE;

  if (!context_kind && Data != nullptr) {
    // The new buffer is secured before the slot's old one is let go, so running out of buffers
    // leaves the slot unchanged.
    const uint32_t buffer = _HwqGetFreeTransmitBuffer(Handle, Queue);
    if (buffer == HWQ_NO_TRANSMIT_BUFFER) return HWQ_RESOURCE_NOT_AVAILABLE;
    TarvoReleaseTxBuffer(Handle, tq, Queue, tq->NextAvailableDescriptor);
    tq->BufferMap[tq->NextAvailableDescriptor] = buffer;
    const HWQ_TX_BUFFER& entry = pool->Entries[buffer];
    HwqCopyToDmaMemory(entry.VirtualAddress, Data, Length);
    // The 64-bit address is split low half first: 0x123456000 becomes 0x23456000 and 1.
    Descriptor->LowPart = {static_cast<uint32_t>(entry.PhysicalAddress),
                           static_cast<uint32_t>(entry.PhysicalAddress >> 32)};
    *Filled = true;
  }
  *Ring = tq;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoTransmitDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                     const void* Data, uint32_t Length,
                                                     uint32_t* Flags, HWQ_DESCRIPTOR* Descriptor) {
  (void)Flags;
  HWQ_TRANSMIT_QUEUE* tq = nullptr;
  bool filled = false;
  const HWQ_STATUS prepared =
      _HwqTarvoPrepareTxDescriptor(Handle, Queue, Data, Length, Descriptor,
                                   _HwqTarvoGetTransmitDescriptorCountOnQueue, &tq, &filled);
  if (prepared != HWQ_SUCCESS) return prepared;
  // When no data was copied, the descriptor goes out with the lengths its caller set.
  if (filled) {
    if ((Descriptor->HighPart.LowDword & TARVO_TX_KIND_MASK) == TARVO_TX_ADVANCED_KIND) {
      // The advanced layout carries the buffer length in the low 16 bits, replacing whatever was
      // there.
      Descriptor->HighPart.LowDword = (Descriptor->HighPart.LowDword & 0xFFFF0000) | Length;
      uint16_t fcoe_payload = 0;
      memcpy(&fcoe_payload, Handle->DataPathSettings.Bytes + 30, sizeof fcoe_payload);
      const bool segmentation =
          (Handle->EnabledOffloads & 0x2000) != 0 && (TarvoPacketFlags(Handle) & 0x10) != 0;
      const bool fcoe = (Handle->EnabledOffloads & 0x800000) != 0 && fcoe_payload == 0;
      // The payload length starts at bit 14: a 60-byte packet gives 60 << 14 = 0xF0000. With
      // segmentation or the FCoE case, the value already in the descriptor is kept, as the payload
      // then differs from the copied length.
      if (!segmentation && !fcoe)
        Descriptor->HighPart.HighDword = (Descriptor->HighPart.HighDword & 0x3FFF) | Length << 14;
      Descriptor->HighPart.HighDword &= ~0xFu;
    } else {
      // The length is ORed in here, not replaced, so the caller must leave the low 16 bits zero.
      Descriptor->HighPart.LowDword |= Length & 0xFFFF;
      Descriptor->HighPart.HighDword &= ~0xFFu;
    }
  }
  HwqDebugPrint(kTgTx, "Transmitting with: Tx Desc: Lower: 0x%08x'%08x  Upper: 0x%08x'%08x\n",
                Descriptor->LowPart.HighDword, Descriptor->LowPart.LowDword,
                Descriptor->HighPart.HighDword, Descriptor->HighPart.LowDword);
  // The descriptor must be in the ring before the tail moves, since the tail write lets the
  // hardware fetch it.
  TarvoWriteTx(tq, tq->NextAvailableDescriptor, *Descriptor);
  tq->NextAvailableDescriptor = (tq->NextAvailableDescriptor + 1) % tq->DescriptorCount;
  TarvoDiagWrite(Handle, tq->TailRegister, tq->NextAvailableDescriptor);
  TarvoCountVfTransmit(Handle, Data != nullptr ? Length : 0);
  return HWQ_SUCCESS;
}

// Builds the data descriptor for the queue's descriptor type and sends it. Bit 0 of Flags marks
// the end of the packet, and a null Flags means the same. With type 0 and bit 2 set, the upper
// half of Flags is carried along: 0x00640005 puts 0x00640000 into HighDword.
HWQ_STATUS _HwqTarvoTransmitDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                        uint32_t Length, uint32_t* Flags) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  if (tq == nullptr) return HWQ_INVALID_PARAMETER;
  const bool end = Flags == nullptr || (*Flags & 1) != 0;
  HWQ_DESCRIPTOR data = {};
  if (tq->DescriptorType == 0) {
    data.HighPart.LowDword = 0x0A000000 | (end ? TARVO_TX_END_OF_PACKET : 0);
    if (Flags != nullptr && (*Flags & 4)) {
      data.HighPart.LowDword |= 0x40000000;
      data.HighPart.HighDword = *Flags & 0xFFFF0000;
    }
  } else {
    data.HighPart.LowDword = 0x2A300000 | (end ? TARVO_TX_END_OF_PACKET : 0);
    // Offload setup is skipped unless an offload is enabled on the adapter and the packet flags
    // ask for something.
    if (Handle->EnabledOffloads != 0 && TarvoPacketFlags(Handle) != 0) {
      Handle->DataPathSettings.Bytes[29] = 0;  // the settings' changed flag
      HWQ_DESCRIPTOR context = {};
      bool post_context = false;
      if (_HwqTarvoSetupOffloadDescriptors(Handle, Queue, &data, &context, &post_context) ==
              HWQ_SUCCESS &&
          post_context) {
        // The context descriptor takes its own slot ahead of the data it describes. If it cannot
        // be posted, the data is not sent.
        const HWQ_STATUS posted = _HwqTarvoTransmitDescriptorOnQueue(Handle, Queue, &context);
        if (posted != HWQ_SUCCESS) return posted;
      }
    }
  }
  return HwqTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Length, Flags, &data);
}

// Null data and zero length mean that no buffer is taken and the descriptor's fields are posted as
// given.
HWQ_STATUS _HwqTarvoTransmitDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              HWQ_DESCRIPTOR* Descriptor) {
  return HwqTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

// Returns by value, because the fetched pointer may refer to the local copy, which ends with this
// call.
HWQ_DESCRIPTOR _HwqTarvoReadTxCopy(HWQ_TRANSMIT_QUEUE* Ring, uint32_t Index) {
  HWQ_DESCRIPTOR local = {};
  return *TarvoFetchTx(Ring, Index, &local);
}

HWQ_STATUS _HwqTarvoWaitForTransmitDone(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Polls) {
  return _HwqTarvoWaitForTransmitDoneWith(Handle, Queue, Polls, _HwqTarvoReadTxCopy);
}

// Polls until the latest posted descriptor is finished, waiting a microsecond between tries. Read
// is a parameter so that another descriptor reader can be plugged in. Polls of 0 returns
// HWQ_TRANSMIT_TIMEOUT without looking.
HWQ_STATUS _HwqTarvoWaitForTransmitDoneWith(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                            uint32_t Polls, TarvoTxReader Read) {
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  if (!TarvoHasRing(tq)) return HWQ_RESOURCE_NOT_AVAILABLE;
  // The latest descriptor is the one before the next free slot, wrapping at the start: with 128
  // descriptors and the next at 0, it is 127.
  const uint32_t last =
      (tq->NextAvailableDescriptor != 0 ? tq->NextAvailableDescriptor : tq->DescriptorCount) - 1;
  const uint32_t tail = TarvoDiagRead(Handle, tq->TailRegister);
  const bool write_back = Handle->TransmitCountMethod == 4;
  for (uint32_t poll = 0; poll < Polls; ++poll) {
    bool done = false;
    if (write_back) {
      // With head write-back, the send is finished once the head has caught up with the tail read
      // before the loop.
      done = TarvoReadHeadWriteBack(tq) == tail;
    } else {
      done = (Read(tq, last).HighPart.HighDword & TARVO_DESCRIPTOR_DONE) != 0;
    }
    if (done) {
      // Frees this one slot's buffer. Those of earlier descriptors go back when free descriptors
      // are counted or the slots are reused.
      TarvoReleaseTxBuffer(Handle, tq, Queue, last);
      return HWQ_SUCCESS;
    }
    HwqDelayMicroseconds(1);
  }
  return HWQ_TRANSMIT_TIMEOUT;
}

// A failed send returns at once; waiting would otherwise judge an older descriptor.
HWQ_STATUS _HwqTarvoTransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                  const void* Data, uint32_t Length,
                                                  uint32_t Polls, uint32_t* Flags) {
  const HWQ_STATUS status = _HwqTarvoTransmitDataOnQueue(Handle, Queue, Data, Length, Flags);
  if (status != HWQ_SUCCESS) return status;
  return _HwqTarvoWaitForTransmitDone(Handle, Queue, Polls);
}

HWQ_STATUS _HwqTarvoTransmitDataAndDescriptorOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle,
                                                               uint32_t Queue, const void* Data,
                                                               uint32_t Length, uint32_t Polls,
                                                               uint32_t* Flags,
                                                               HWQ_DESCRIPTOR* Descriptor) {
  const HWQ_STATUS status =
      HwqTransmitDataAndDescriptorOnQueue(Handle, Queue, Data, Length, Flags, Descriptor);
  if (status != HWQ_SUCCESS) return status;
  return _HwqTarvoWaitForTransmitDone(Handle, Queue, Polls);
}

// Counts the descriptors that software may fill and, as a side effect, returns the buffers of
// finished ones to the pool. Method 2 takes the head from its register, method 4 from the
// write-back area, and other values look at the descriptors themselves. Once the queue lookup is
// reached Count is 0, and it stays 0 on failure.
HWQ_STATUS _HwqTarvoGetTransmitDescriptorCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                      uint32_t* Count) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  *Count = 0;
  if (tq == nullptr) return HWQ_INVALID_PARAMETER;
  if (!TarvoHasRing(tq)) return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t n = tq->DescriptorCount;
  const uint32_t method = Handle->TransmitCountMethod;
  uint32_t result = 0;
  if (method == 2 || method == 4) {
    uint32_t h = 0;
    if (method == 2) {
      HwqDebugPrint(kTgTx, "Using Head/Tail position for TX resource count\n");
      h = TarvoDiagRead(Handle, tq->HeadRegister);
    } else {
      HwqDebugPrint(kTgTx, "Using Head-Writeback to calculate TX resource count\n");
      h = TarvoReadHeadWriteBack(tq);
    }
    // The tail register is not read when the head is already out of range.
    const uint32_t t = h < n ? TarvoDiagRead(Handle, tq->TailRegister) : 0;
    // A head (from either source) or a tail outside the ring is refused alike: the release
    // below would index past the buffer-index array.
    if (h >= n || t >= n) {
      HwqDebugPrint(kTgTx,
                    "Invalid value read from head writeback: Head = 0x%X, Descriptor count = "
                    "0x%X\n",
                    h, n);
      return HWQ_HEAD_WRITEBACK_FAILED;
    }
    // One slot stays unused so that a full ring differs from an empty one. Head 10 and tail 3 give
    // 6.
    if (t < h) {
      result = h - t - 1;
      HwqDebugPrint(kTgTx,
                    "Head > Tail. Tail = %d, Head = %d, Count = %d, returning %d resources\n", t, h,
                    n, result);
    } else {
      // With 128 descriptors, head 3 and tail 10 give 120; equal head and tail give 127, an idle
      // ring.
      result = n + h - t - 1;
      HwqDebugPrint(kTgTx,
                    "Tail >= Head. Tail = %d, Head = %d, Count = %d, returning %d resources\n", t,
                    h, n, result);
    }
    // Walks backwards from the slot before the head, newest finished one first, and stops at a
    // slot that holds no buffer.
    uint32_t index = h;
    for (uint32_t k = 0; k < result; ++k) {
      index = index == 0 ? n - 1 : index - 1;
      if (tq->BufferMap[index] == HWQ_NO_TRANSMIT_BUFFER) break;
      TarvoReleaseTxBuffer(Handle, tq, Queue, index);
    }
  } else {
    result = _HwqTarvoCountWrittenBackTx(
        Handle, tq, Queue, _HwqTarvoReadTxCopy,
        "Desc index %d not clean,                                             TX "
        "resources available: %d, 0x%08x'0x%08x 0x%08x'0x%08x\n");
  }
  HwqDebugPrint(kTgTx, "%d TX resources available\n", result);
  *Count = result;
  return HWQ_SUCCESS;
}

// Starts at the next free slot, where the oldest descriptors lie, and counts forward to the first
// one still pending. Buffers of finished descriptors are released on the way, so this is more than
// a query. In a ring of 8 that was never used the result is 7.
uint32_t _HwqTarvoCountWrittenBackTx(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Ring,
                                     uint32_t Queue, TarvoTxReader Read,
                                     const char* NotCleanTrace) {
  HwqDebugPrint(kTgTx, "Using Writeback for TX resource count\n");
  const uint32_t n = Ring->DescriptorCount;
  uint32_t counted = 0;
  uint32_t index = Ring->NextAvailableDescriptor % n;
  for (uint32_t k = 0; k < n; ++k) {
    const HWQ_DESCRIPTOR d = Read(Ring, index);
    // An all-zero slot counts as free, as it holds nothing posted.
    const bool empty = d.LowPart.LowDword == 0 && d.LowPart.HighDword == 0 &&
                       d.HighPart.LowDword == 0 && d.HighPart.HighDword == 0;
    // Context descriptors are counted as free without looking for a done bit.
    const bool context = ((d.HighPart.LowDword >> 20) & 0xF) == 2;
    const bool done = (d.HighPart.HighDword & TARVO_DESCRIPTOR_DONE) != 0;
    if (!empty && !context && !done) {
      HwqDebugPrint(kTgTx, NotCleanTrace, index, counted, d.LowPart.HighDword, d.LowPart.LowDword,
                    d.HighPart.HighDword, d.HighPart.LowDword);
      break;
    }
    if (done) TarvoReleaseTxBuffer(Handle, Ring, Queue, index);
    ++counted;
    index = (index + 1) % n;
  }
  // Keeps one slot in reserve, without going below zero: three clean slots give 2.
  return counted != 0 ? counted - 1 : 0;
}

HWQ_STATUS _HwqTarvoLoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count) {
  return _HwqTarvoLoadPacketsTraced(Handle, Queue, Data, TotalSize, PacketSize, Count,
                                    "Not enough buffers (%d) to transmit all packets (%d).Only "
                                    "pakets that have assigned buffer will be transmited\n");
}

// Copies the packets into pool buffers once and points descriptors at them, repeating the buffers
// in turn when more descriptors are wanted than there are packets. The tail is not moved, so
// nothing is sent yet. On entry Count holds the number of descriptors wanted, on success the
// number filled.
HWQ_STATUS _HwqTarvoLoadPacketsTraced(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                      uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count,
                                      const char* ShortageTrace) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  if (tq == nullptr || Data == nullptr || Count == nullptr || PacketSize == 0)
    return HWQ_INVALID_PARAMETER;
  if (!TarvoHasRing(tq)) return HWQ_RESOURCE_NOT_AVAILABLE;
  // Bytes beyond the last whole packet are ignored: 1000 bytes at 300 each make 3 packets.
  uint32_t packets = TotalSize / PacketSize;
  if (packets == 0) return HWQ_INVALID_PARAMETER;
  HWQ_TX_BUFFER_POOL* pool = HwqGetTransmitBufferPool(Handle);
  // Each packet is copied into one pool buffer: a longer one would run past it.
  if (PacketSize > pool->BufferSize) return HWQ_INVALID_PARAMETER;
  uint32_t free = 0;
  const HWQ_STATUS counted = HwqGetTransmitResourceCountOnQueue(Handle, Queue, &free);
  if (counted != HWQ_SUCCESS) return counted;
  if (free == 0) return HWQ_RESOURCE_NOT_AVAILABLE;
  // The preload fills descriptors from the tail on: a tail outside the ring stops it.
  uint32_t t = TarvoDiagRead(Handle, tq->TailRegister);
  if (t >= tq->DescriptorCount) return HWQ_HARDWARE_FAILURE;
  uint32_t* taken = static_cast<uint32_t*>(
      HwqAllocateMemory(packets * static_cast<uint32_t>(sizeof(uint32_t)), __FILE__, __LINE__));
  if (taken == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  // 0xFFFFFFFF asks for the whole ring regardless of the free count. Otherwise the request is cut
  // to what is free: 50 wanted with 30 free gives 30.
  const uint32_t descriptors =
      *Count == 0xFFFFFFFF ? tq->DescriptorCount : (*Count < free ? *Count : free);

  for (uint32_t j = 0; j < packets; ++j) {
    const uint32_t buffer = _HwqGetFreeTransmitBuffer(Handle, Queue);
    if (buffer == HWQ_NO_TRANSMIT_BUFFER) {
      if (j == 0) {
        HwqDebugPrint(kTgTx,
                      "Not enough buffers (%d) to transmit any of the requested packets (%d)\n", j,
                      packets);
        HwqFreeMemory(taken, __FILE__, __LINE__);
        return HWQ_RESOURCE_NOT_AVAILABLE;
      }
      HwqDebugPrint(kTgTx, ShortageTrace, j, packets);
      // From here on packets is the number of buffers actually filled, so the loop below cycles
      // over valid entries of taken.
      packets = j;
      break;
    }
    taken[j] = buffer;
    // The offset is computed in 64 bits so that the product cannot wrap.
    HwqCopyToDmaMemory(pool->Entries[buffer].VirtualAddress, Data + uint64_t{j} * PacketSize,
                       PacketSize);
  }
  HWQ_DESCRIPTOR pattern = {};
  pattern.HighPart.LowDword = tq->DescriptorType != 0 ? 0x2B300000 | (PacketSize & 0xFFFF)
                                                      : 0x0B000000 | PacketSize;
  // The preloaded descriptor is marked done for now; _HwqTarvoTransmitPackets clears the mark when
  // it releases the descriptor.
  pattern.HighPart.HighDword = TARVO_DESCRIPTOR_DONE;
  uint32_t pos = 0;
  for (uint32_t k = 0; k < descriptors; ++k) {
    HwqDebugPrint(kTgTx, "Copying buffer offset %d to descriptor index %d for packetsize %d\n", pos,
                  t, PacketSize);
    // The first use of a buffer is covered by taking it from the pool; each repeat needs a further
    // reference, since every slot releases its own. With 3 packets and 5 descriptors the slots get
    // buffers 0, 1, 2, 0, 1, and the last two add references.
    if (k >= packets) (void)_HwqReferenceTransmitBuffer(Handle, taken[pos], Queue);
    // The descriptor's earlier buffer is no longer referenced from the ring.
    TarvoReleaseTxBuffer(Handle, tq, Queue, t);
    tq->BufferMap[t] = taken[pos];
    const uint64_t physical = pool->Entries[taken[pos]].PhysicalAddress;
    HWQ_DESCRIPTOR d = pattern;
    d.LowPart = {static_cast<uint32_t>(physical), static_cast<uint32_t>(physical >> 32)};
    TarvoWriteTx(tq, t, d);
    t = (t + 1) % tq->DescriptorCount;
    pos = (pos + 1) % packets;
  }
  // Buffers filled for packets that got no descriptor go back to the pool.
  for (uint32_t j = descriptors; j < packets; ++j)
    (void)_HwqReleaseTransmitBuffer(Handle, &taken[j], Queue);
  HwqFreeMemory(taken, __FILE__, __LINE__);
  *Count = descriptors;
  return HWQ_SUCCESS;
}

// Releases descriptors to the hardware. With Data it loads them first, which replaces Count by the
// number filled; with null Data it sends what an earlier load left in the ring.
HWQ_STATUS _HwqTarvoTransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                    uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  if (tq == nullptr || Count == nullptr) return HWQ_INVALID_PARAMETER;
  if (!TarvoHasRing(tq)) return HWQ_RESOURCE_NOT_AVAILABLE;
  if (Data != nullptr) {
    const HWQ_STATUS loaded = HwqLoadPackets(Handle, Queue, Data, TotalSize, PacketSize, Count);
    HwqDebugPrint(kTgTx, "Packet Count from HwqLoadPackets = %d\n", *Count);
    if (loaded != HWQ_SUCCESS) return loaded;
  } else {
    uint32_t free = 0;
    (void)HwqGetTransmitDescriptorCountOnQueue(Handle, Queue, &free);
    if (*Count > free) *Count = free;
    HwqDebugPrint(kTgTx, "Packet Count = %d\n", *Count);
  }
  const uint32_t n = tq->DescriptorCount;
  // Moving the tail by a full ring would bring it back to where it began, which looks like no work
  // at all.
  if (*Count == n) *Count = n - 1;
  uint32_t t = TarvoDiagRead(Handle, tq->TailRegister);
  for (uint32_t k = 0; k < kTgTailRereads && t >= n; ++k) {
    HwqDebugPrint(TARVO_DIAG_TRACE_TAIL, "Index was invalid at %d re-reading Tail Offset\n", t);
    t = TarvoDiagRead(Handle, tq->TailRegister);
  }
  // A tail still outside the ring: nothing is released.
  if (t >= n) return HWQ_HARDWARE_FAILURE;
  const uint32_t posted = *Count < n ? *Count : n;
  for (uint32_t k = 0; k < posted; ++k) {
    HWQ_DESCRIPTOR local = {};
    HWQ_DESCRIPTOR* d = TarvoFetchTx(tq, t, &local);
    // The mark from the preload must go, or a later check would take the descriptor for finished
    // before the hardware has sent it.
    d->HighPart.HighDword &= ~TARVO_DESCRIPTOR_DONE;
    const uint32_t length = d->HighPart.LowDword & 0xFFFF;
    TarvoStoreTx(tq, t, &local);
    TarvoCountVfTransmit(Handle, length);
    t = (t + 1) % n;
  }
  // One write after the loop starts the whole batch, once its descriptors are all stored.
  TarvoDiagWrite(Handle, tq->TailRegister, t);
  // The preload worked from the tail register and left this index behind, so it is brought into
  // line here.
  tq->NextAvailableDescriptor = t;
  return HWQ_SUCCESS;
}

// Sets the tail to the slot just before the written-back head, which makes the hardware go round
// the ring again without any descriptor being rewritten. With 128 descriptors and head 5, the tail
// becomes 4 and Outstanding 127. The head comes from the write-back area, so a queue without one
// fails.
HWQ_STATUS _HwqTarvoRewindTxTailOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        uint32_t* Outstanding) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_TRANSMIT_QUEUE* tq = TarvoTxQueue(Handle, Queue);
  if (tq == nullptr || Outstanding == nullptr) return HWQ_INVALID_PARAMETER;
  if (!TarvoHasRing(tq)) return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t n = tq->DescriptorCount;
  const uint32_t h = TarvoReadHeadWriteBack(tq);
  if (h >= n) return HWQ_HEAD_WRITEBACK_FAILED;
  // Adding n first keeps the unsigned value from wrapping when the head is 0, which gives n - 1.
  const uint32_t tail = (h + n - 1) % n;
  TarvoDiagWrite(Handle, tq->TailRegister, tail);
  tq->NextAvailableDescriptor = tail;
  *Outstanding = (tail + n - h) % n;
  return HWQ_SUCCESS;
}

}  // extern "C"
