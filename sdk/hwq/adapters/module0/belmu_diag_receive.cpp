// Receive through the engine: the pending-packet count, one packet with its status word, and
// handing descriptors back to the hardware.
#include <cstring>

#include "belmu_diag.h"

namespace {

// Callers must read through the returned pointer instead of assuming that the descriptor sits in
// local.
HWQ_DESCRIPTOR* FetchRxDescriptor(HWQ_RECEIVE_QUEUE* rq, uint32_t index, HWQ_DESCRIPTOR* local) {
  return _HwqReadDescriptor(BelmuRingSlot(rq->DescriptorRing, index), local, 0, 1);
}

// Error bits of the status word from the legacy error byte (bits 0, 1, 2, 4, 5, 6, 7) or the
// advanced status (bits 24, 25, 26, 28, 29, 30, 31).
uint32_t MapErrors(uint32_t value, unsigned first) {
  // Bit 3 has no entry, so it is ignored. Bits 4 to 7 keep their places and bits 0 to 2 move up by
  // one, which leaves bit 0 of the result free for the 1 the callers add. An error byte of 0x21
  // (bits 0 and 5) gives 0x2 | 0x20 = 0x22.
  static constexpr unsigned kBits[] = {0, 1, 2, 4, 5, 6, 7};
  static constexpr uint32_t kStatus[] = {0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80};
  uint32_t out = 0;
  for (unsigned i = 0; i < 7; ++i)
    if (value >> (first + kBits[i]) & 1) out |= kStatus[i];
  return out;
}

bool HasSecurityOffload(uint32_t id) {
  return id == BELMU_ID_H121 || id == BELMU_ID_H122 || id == BELMU_ID_H123 || id == BELMU_ID_H124 ||
         id == BELMU_ID_H125;
}

// The advanced descriptor's security, packet-type and hash results.
uint32_t AdvancedResults(HWQ_ADAPTER_HANDLE handle, const HWQ_DESCRIPTOR& d) {
  const uint32_t id = BelmuId(handle);
  const uint32_t low = d.LowPart.LowDword, status = d.HighPart.LowDword;
  uint32_t out = 0;
  if (id == BELMU_ID_G127) {
    // The two-bit field picks one of four neighbouring result bits. With field 2, a processed
    // packet gives 0x10000 << 2 = 0x40000 if either bit of 0x3000 is set in the low word,
    // otherwise 0x1000 << 2 = 0x4000.
    const uint32_t field = (status >> 27) & 3;
    const bool processed = (status & (1u << 17)) != 0;
    if (processed && (low & 0x3000)) {
      out |= 0x10000u << field;
    } else if (processed) {
      out |= 0x1000u << field;
    }
    // Bits 4 to 6 of the low word move to bits 20 to 22, just below the four bits used for the
    // hash type.
    if (low & 0x8000) out |= ((low >> 4) & 7) << 20;
  } else if (HasSecurityOffload(id) && (low & (1u << 24))) {
    out |= 0x1000u << ((low >> 29) & 3);
  }
  // A zero type means no hash came with the packet, so LastRssHash keeps the value of an earlier
  // packet. A type of 3 adds 3 << 23 = 0x1800000 to the result.
  if (id >= BELMU_ID_G128 && (low & 0xF) != 0) {
    out |= (low & 0xF) << 23;
    BelmuContext(handle)->LastRssHash = d.LowPart.HighDword;
  }
  return out;
}

}  // namespace

extern "C" {

// Hands one descriptor back to the hardware: saves its finished state, restores the buffer
// address, moves the tail to Index and makes the next slot the one to check. An unknown queue or
// an index past the ring is ignored without an error.
void _HwqBelmuReturnReceiveDescriptor(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Index) {
  HWQ_RECEIVE_QUEUE* rq = BelmuRxQueue(Handle, Queue);
  if (rq == nullptr || Index >= rq->DescriptorCount) return;
  HWQ_DESCRIPTOR local = {};
  HWQ_DESCRIPTOR* d = FetchRxDescriptor(rq, Index, &local);
  // The finished descriptor is kept in DescriptorCopies because the lines below overwrite it in
  // the ring.
  memcpy(BelmuRingSlot(rq->DescriptorCopies, Index), d, HWQ_SHORT_DESCRIPTOR_BYTES);
  const uint64_t address = rq->BufferPhysicalAddresses[Index];
  const HWQ_DESCRIPTOR_PART part = {static_cast<uint32_t>(address),
                                    static_cast<uint32_t>(address >> 32)};
  // The finished descriptor no longer holds the buffer address in this format, so both halves are
  // written again. This also resets the done bit, bit 0 of the upper half, provided the buffer
  // address is even.
  if (BelmuId(Handle) >= BELMU_ID_G126 && rq->DescriptorType != 0) {
    d->LowPart = part;
    d->HighPart = part;
    HwqDebugPrint(BELMU_DEBUG_TXRX, "Setting desc %d buffer address to 0x%08x'%08x\n", Index,
                  part.HighDword, part.LowDword);
  } else {
    // Zeroing the upper half clears the done bit, so the slot is not taken for a new packet. For
    // type 0 the lower half is left alone, as it still holds the buffer address; type 1 needs it
    // restored.
    d->HighPart = {0, 0};
    if (rq->DescriptorType == 1) d->LowPart = part;
  }
  // The descriptor must be in the ring before the tail write that follows, since that write lets
  // the hardware use it.
  _HwqWriteDescriptor(BelmuRingSlot(rq->DescriptorRing, Index), &local, 0, 1);
  (void)HwqWriteMacRegister32(Handle, rq->TailRegister, Index);
  // The position follows Index, whatever it was before: with 64 descriptors, returning 63 moves it
  // to 0. Returning descriptors out of order would therefore skip or repeat slots.
  rq->NextDescriptorToCheck = (Index + 1) % rq->DescriptorCount;
}

// Counts finished packets without consuming them: NextDescriptorToCheck is not moved. A queue
// without a ring reports 0 with success.
HWQ_STATUS _HwqBelmuGetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                   uint32_t* Count) {
  if (!HwqIsHandleValid(Handle, "belmu_txrx", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_RECEIVE_QUEUE* rq = BelmuRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t pending = 0;
  const uint32_t count = rq->DescriptorCount;
  if (rq->DescriptorRingPhysical != 0 && count != 0) {
    if (Handle->ReceiveCountMethod == 2) {
      // The hardware fills from its head; the tail is the last descriptor handed back, so the
      // packets waiting lie strictly between the two.
      const uint32_t head = HwqReadMacRegister(Handle, rq->HeadRegister) % count;
      const uint32_t tail = HwqReadMacRegister(Handle, rq->TailRegister) % count;
      // Adding count before subtracting keeps the unsigned sum from going below zero. With 64
      // descriptors and the tail at 63, a head of 5 gives (5 + 64 - 63 - 1) % 64 = 5, and a head
      // of 0 gives 0.
      pending = (head + count - tail - 1) % count;
    } else {
      uint32_t index = rq->NextDescriptorToCheck;
      const bool advanced = rq->DescriptorType != 0;
      // The bound ends the walk when the whole ring is finished; otherwise it would circle without
      // meeting an open descriptor.
      while (pending < count) {
        HWQ_DESCRIPTOR local = {};
        const HWQ_DESCRIPTOR* d = FetchRxDescriptor(rq, index, &local);
        // The done bit is in the upper dword for type 0 and in the lower dword for the other type.
        const uint32_t word = advanced ? d->HighPart.LowDword : d->HighPart.HighDword;
        if (!(word & BELMU_DESCRIPTOR_DONE)) break;
        ++pending;
        index = (index + 1) % count;
      }
    }
  }
  // The count is remembered even when the caller passes no Count and gets an error.
  rq->LastReceivedCount = pending;
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  *Count = pending;
  return HWQ_SUCCESS;
}

// Takes the packet at NextDescriptorToCheck. Length carries the buffer's capacity in and the
// copied size out; Buffer, Status and Descriptor may each be null.
HWQ_STATUS HwqBelmuReceiveDataAndDescriptor(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                            uint32_t* Length, uint32_t* Status,
                                            HWQ_DESCRIPTOR* Descriptor) {
  if (!HwqIsHandleValid(Handle, "belmu_txrx", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_RECEIVE_QUEUE* rq = BelmuRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  if (rq->DescriptorRingPhysical == 0 || rq->DescriptorCount == 0)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t id = BelmuId(Handle);
  const uint32_t index = rq->NextDescriptorToCheck;
  HWQ_DESCRIPTOR local = {};
  // A copy by value, so the fields stay readable after the slot is reset for reuse.
  const HWQ_DESCRIPTOR d = *FetchRxDescriptor(rq, index, &local);
  uint32_t received = 0, status_bits = 0, errors = 0;
  bool done = false;
  if (rq->DescriptorType == 0) {
    // Type 0 packs status into bits 0 to 7, errors into bits 8 to 15 and the VLAN tag into the top
    // 16 bits. A dword of 0x00052103 reads as status 0x03, errors 0x21 and tag 5. The other type
    // swaps the roles of the two dwords.
    status_bits = d.HighPart.HighDword & 0xFF;
    errors = (d.HighPart.HighDword >> 8) & 0xFF;
    received = d.HighPart.LowDword & 0xFFFF;
    done = (status_bits & 1) != 0;
    if (Status != nullptr) {
      if (status_bits & 2) {
        *Status = 1 | MapErrors(errors, 0);
        HwqDebugPrint(BELMU_DEBUG_TXRX, "Legacy Descriptor Rx Error byte = 0x%08x\n", errors);
      }
      if (status_bits & 8) {
        *Status |= d.HighPart.HighDword & 0xFFFF0000;
        HwqDebugPrint(BELMU_DEBUG_TXRX, "Vlan packet is identified.  VLAN Tag = 0x%04X\n",
                      d.HighPart.HighDword >> 16);
      }
    }
  } else {
    status_bits = d.HighPart.LowDword;
    done = (status_bits & 1) != 0;
    received = d.HighPart.HighDword & 0xFFFF;
    if (Status != nullptr) {
      if (status_bits & 2) {
        *Status = 1 | MapErrors(status_bits, 24);
      } else if (id < BELMU_ID_G126) {
        *Status = 0;
      }
      if (*Status & 1) *Status |= AdvancedResults(Handle, d);
    }
  }
  // Nothing is consumed on this path: position and tail stay put, so the next call looks at the
  // same descriptor again.
  if (!done) {
    HwqDebugPrint(BELMU_DEBUG_TXRX, "HwqBelmuReceiveDataAndDescriptor: Resource not available\n");
    HwqDebugPrint(BELMU_DEBUG_TXRX, "Descriptor:\n");
    HwqDebugPrint(BELMU_DEBUG_TXRX, "  Buffer Address: %08X'%08X\n", d.LowPart.HighDword,
                  d.LowPart.LowDword);
    HwqDebugPrint(BELMU_DEBUG_TXRX, "  Length: 0x%X\n", received);
    HwqDebugPrint(BELMU_DEBUG_TXRX, "  Status: 0x%X\n", status_bits & 0xFF);
    HwqDebugPrint(BELMU_DEBUG_TXRX, "  Errors: 0x%X\n", errors);
    HwqDebugPrint(BELMU_DEBUG_TXRX, "Descriptor V-Address: %08X\n",
                  static_cast<uint32_t>(
                      reinterpret_cast<uintptr_t>(BelmuRingSlot(rq->DescriptorRing, index))));
    HwqDebugPrint(BELMU_DEBUG_TXRX, "Descriptor Physical:  %08X\n",
                  static_cast<uint32_t>(rq->DescriptorRingPhysical +
                                        uint64_t{index} * HWQ_SHORT_DESCRIPTOR_BYTES));
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  // Without a usable buffer the packet is dropped, yet its descriptor is still handed back below.
  // A short buffer cuts the packet without an error: a capacity of 64 and a packet of 1514 bytes
  // give 64.
  if (Buffer != nullptr && Length != nullptr && *Length != 0) {
    // The length in the descriptor is the hardware's: the copy stays inside the caller's buffer
    // and inside the receive buffer it comes from.
    uint32_t copy = *Length < received ? *Length : received;
    if (copy > BelmuPacketBufferBytes()) copy = BelmuPacketBufferBytes();
    *Length = copy;
    HwqCopyFromDmaMemory(Buffer, rq->BufferAddresses[index], copy);
    const uint64_t physical = rq->BufferPhysicalAddresses[index];
    HwqDebugPrint(BELMU_DEBUG_TXRX, "%d) Length of packet = %d\n", index, copy);
    HwqDebugPrint(BELMU_DEBUG_TXRX, "%d) Buffer Address: %08X'%08X\n", index,
                  static_cast<uint32_t>(physical >> 32), static_cast<uint32_t>(physical));
    HwqDebugPrint(BELMU_DEBUG_TXRX, "%d) RX Ctrls Buffer Address: %08X'%08X\n", index,
                  d.LowPart.HighDword, d.LowPart.LowDword);
  }
  if (Descriptor != nullptr) memcpy(Descriptor, &d, HWQ_SHORT_DESCRIPTOR_BYTES);
  // This must come after the copies, because once the tail moves the hardware may write a new
  // packet into the same buffer.
  _HwqBelmuReturnReceiveDescriptor(Handle, Queue, index);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqBelmuReceiveDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                       uint32_t* Length, uint32_t* Status) {
  return HwqBelmuReceiveDataAndDescriptor(Handle, Queue, Buffer, Length, Status, nullptr);
}

// Gives the pool buffer attached to the next free transmit descriptor, with 0xFFFFFFFF standing
// for the current queue. The result is null when no buffer is attached to that slot.
void* _HwqBelmuGetTxBufferOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr) return nullptr;
  if (Queue == 0xFFFFFFFF) Queue = context->CurrentTransmitQueue;
  HWQ_TRANSMIT_QUEUE* tq = BelmuTxQueue(Handle, Queue);
  if (tq == nullptr || tq->BufferMap == nullptr || tq->DescriptorCount == 0) return nullptr;
  // The map holds pool indices, not pointers, so the value has to be checked against the marker
  // and the pool size before use.
  const uint32_t buffer = tq->BufferMap[tq->NextAvailableDescriptor];
  HWQ_TX_BUFFER_POOL* pool = HwqGetTransmitBufferPool(Handle);
  if (buffer == HWQ_NO_TRANSMIT_BUFFER || buffer >= pool->Count) return nullptr;
  return pool->Entries[buffer].VirtualAddress;
}

// Returns the buffer at the read position without testing the done bit, so it may not hold a
// packet yet; check the pending count first.
void* _HwqBelmuGetRxBufferOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr) return nullptr;
  if (Queue == 0xFFFFFFFF) Queue = context->CurrentReceiveQueue;
  HWQ_RECEIVE_QUEUE* rq = BelmuRxQueue(Handle, Queue);
  if (rq == nullptr || rq->BufferAddresses == nullptr) return nullptr;
  return rq->BufferAddresses[rq->NextDescriptorToCheck];
}

// Releases the slot at the read position unread, which suits a caller that worked on the buffer in
// place through _HwqBelmuGetRxBufferOnQueue.
HWQ_STATUS _HwqBelmuReturnRxBufferOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(Handle);
  if (context == nullptr) return HWQ_INVALID_PARAMETER;
  if (Queue == 0xFFFFFFFF) Queue = context->CurrentReceiveQueue;
  HWQ_RECEIVE_QUEUE* rq = BelmuRxQueue(Handle, Queue);
  if (rq == nullptr || rq->DescriptorRingPhysical == 0) return HWQ_INVALID_PARAMETER;
  _HwqBelmuReturnReceiveDescriptor(Handle, Queue, rq->NextDescriptorToCheck);
  return HWQ_SUCCESS;
}

}  // extern "C"
