// Receive through the engine: a completed descriptor's packet and its status decoded into the
// receive flags (errors, VLAN tag, security and hash results), the descriptor given back to the
// hardware, and the count of completed descriptors.
#include <cstring>

#include "tarvo_diag.h"

namespace {

constexpr HWQ_DEBUG_MASK kTgRx = TARVO_DIAG_TRACE_TXRX;

// The receive flag of each error bit: legacy error-byte bit, advanced status bit, flag.
struct TarvoRxErrorBit {
  uint32_t legacy_bit;
  uint32_t advanced_bit;
  uint32_t flag;
};
// Each advanced bit is the legacy bit plus 24. Legacy bit 2, advanced bit 26, has no row and
// raises no flag.
constexpr TarvoRxErrorBit kTgRxErrors[] = {
    {0, 24, 0x2},   {1, 25, 0x100}, {3, 27, 0x200}, {4, 28, 0x400},
    {5, 29, 0x800}, {6, 30, 0x20},  {7, 31, 0x40},
};

bool TarvoHasSecurityAndHash(HWQ_ADAPTER_HANDLE handle) {
  return handle->MacType >= HWQ_TARVO_T102 && handle->MacType <= HWQ_TARVO_T106EM_A;
}

// Keeps software totals for virtual function adapters only: entry 62 adds up bytes, 79 mirrors it,
// and 58 counts packets.
void TarvoCountVfReceive(HWQ_ADAPTER_HANDLE handle, uint32_t length) {
  if (!TarvoIsVfAdapter(handle)) return;
  HWQ_TARVO_CONTEXT* context = TarvoContext(handle);
  context->Statistics[62] += length;
  context->Statistics[79] = context->Statistics[62];
  context->Statistics[58] += 1;
}

}  // namespace

extern "C" {

// Goes through the table with the column for the descriptor format. Legacy bits 0x09 give 0x2 |
// 0x200 = 0x202, and so does an advanced status of 0x09000000.
uint32_t _HwqTarvoRxErrorFlags(bool Advanced, uint32_t Bits) {
  uint32_t flags = 0;
  for (const TarvoRxErrorBit& e : kTgRxErrors)
    if (Bits >> (Advanced ? e.advanced_bit : e.legacy_bit) & 1) flags |= e.flag;
  return flags;
}

// Needs status bit 17 and one of the 0x3000 bits in the first dword. The two-bit code in bits
// 27-28 then picks one flag from 0x10000 to 0x80000; code 2 gives 0x40000. Flags are ORed in, so
// earlier ones stay.
HWQ_STATUS _HwqTarvoGetRxIpsecStatus(HWQ_ADAPTER_HANDLE Handle, const HWQ_DESCRIPTOR* Descriptor,
                                     uint32_t* Flags) {
  if (!TarvoHasSecurityAndHash(Handle) || Descriptor == nullptr || Flags == nullptr)
    return HWQ_FEATURE_NOT_ENABLED_IN_HW;
  const uint32_t status = Descriptor->HighPart.LowDword;
  if (!(status & (1u << 17)) || !(Descriptor->LowPart.LowDword & 0x3000))
    return HWQ_FEATURE_NOT_ENABLED_IN_HW;
  *Flags |= 0x10000u << ((status >> 27) & 3);
  return HWQ_SUCCESS;
}

// Uses the same status bit and code as the IPsec decoder but without the 0x3000 test, and its
// flags run from 0x1000 to 0x8000. The receive path therefore tries IPsec first and comes here
// only if that is refused.
HWQ_STATUS _HwqTarvoGetRxSecurityStatus(HWQ_ADAPTER_HANDLE Handle,
                                        const HWQ_DESCRIPTOR* Descriptor, uint32_t* Flags) {
  if (!TarvoHasSecurityAndHash(Handle) || Descriptor == nullptr || Flags == nullptr)
    return HWQ_FEATURE_NOT_ENABLED_IN_HW;
  const uint32_t status = Descriptor->HighPart.LowDword;
  if (!(status & (1u << 17))) return HWQ_FEATURE_NOT_ENABLED_IN_HW;
  HwqDebugPrint(TARVO_DIAG_TRACE_DESCRIPTOR, "RxDescriptor: \n");
  HwqDebugPrint(TARVO_DIAG_TRACE_DESCRIPTOR, "LowPart: %08X, %08X\n", Descriptor->LowPart.HighDword,
                Descriptor->LowPart.LowDword);
  HwqDebugPrint(TARVO_DIAG_TRACE_DESCRIPTOR, "HighPart: %08X, %08X\n",
                Descriptor->HighPart.HighDword, Descriptor->HighPart.LowDword);
  *Flags |= 0x1000u << ((status >> 27) & 3);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoGetRxRssInfo(HWQ_ADAPTER_HANDLE Handle, const HWQ_DESCRIPTOR* Descriptor,
                                 uint32_t* Flags) {
  if (!TarvoHasSecurityAndHash(Handle) || Descriptor == nullptr || Flags == nullptr)
    return HWQ_FEATURE_NOT_ENABLED_IN_HW;
  // Type 0 means no hash: the call still succeeds, and LastReceiveHash keeps the value of an
  // earlier packet. Otherwise the type moves to flag bits 23-26, so type 2 gives 0x1000000.
  const uint32_t type = Descriptor->LowPart.LowDword & 0xF;
  if (type != 0) {
    *Flags |= type << 23;
    Handle->LastReceiveHash = Descriptor->LowPart.HighDword;
  }
  return HWQ_SUCCESS;
}

// Reposts the slot with its own buffer and moves on to the next. The received descriptor is saved
// first, if the queue keeps copies, because the ring slot is about to be overwritten.
void _HwqTarvoReturnRxDescriptor(HWQ_ADAPTER_HANDLE Handle, HWQ_RECEIVE_QUEUE* Queue,
                                 uint32_t Index, const HWQ_DESCRIPTOR* Received) {
  if (Queue->DescriptorCopies != nullptr)
    memcpy(TarvoRingSlot(Queue->DescriptorCopies, Index), Received, HWQ_SHORT_DESCRIPTOR_BYTES);
  HWQ_DESCRIPTOR posted = {};
  const uint64_t physical = Queue->BufferPhysicalAddresses[Index];
  posted.LowPart = {static_cast<uint32_t>(physical), static_cast<uint32_t>(physical >> 32)};
  // For advanced descriptors the buffer address fills both halves. The done bit is bit 0 of
  // HighPart.LowDword, so an even buffer address leaves it clear; legacy descriptors keep HighPart
  // at zero.
  if (Queue->DescriptorType != 0) posted.HighPart = posted.LowPart;
  HWQ_DESCRIPTOR local = {};
  HWQ_DESCRIPTOR* slot =
      _HwqReadDescriptor(TarvoRingSlot(Queue->DescriptorRing, Index), &local, 0, 1);
  memcpy(slot, &posted, HWQ_SHORT_DESCRIPTOR_BYTES);
  _HwqWriteDescriptor(TarvoRingSlot(Queue->DescriptorRing, Index), &local, 0, 1);
  // Written after the descriptor, since moving the tail gives the slot to the hardware, which
  // could otherwise fetch the old contents. The tail holds the index just returned, as the
  // head/tail count below expects.
  TarvoDiagWrite(Handle, Queue->TailRegister, Index);
  Queue->NextDescriptorToCheck = (Index + 1) % Queue->DescriptorCount;
}

// Takes at most one completed descriptor: reads it, decodes flags by format, copies the data, then
// reposts the slot. Buffer, Length, Flags and Descriptor may each be null. Without a completed
// descriptor none of them is written and the queue does not advance.
HWQ_STATUS HwqTarvoReceiveDataAndDescriptor(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                            uint32_t* Length, uint32_t* Flags,
                                            HWQ_DESCRIPTOR* Descriptor) {
  HwqDebugPrint(kTgRx, "In HwqReceiveDataAndDescriptorOnQueue function (RX Queue = %X)\n", Queue);
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  if (rq->DescriptorRingPhysical == 0 || rq->DescriptorCount == 0 ||
      rq->BufferAddresses == nullptr)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t i = rq->NextDescriptorToCheck % rq->DescriptorCount;
  HWQ_DESCRIPTOR local = {};
  // A copy by value, so the decoded fields and the caller's descriptor stay correct after the slot
  // is reposted.
  const HWQ_DESCRIPTOR d =
      *_HwqReadDescriptor(TarvoRingSlot(rq->DescriptorRing, i), &local, 0, 1);
  bool done = false;
  uint32_t length = 0;
  uint32_t flags = 0;
  if (rq->DescriptorType == 0) {
    // The legacy format packs status into bits 0-7, errors into 8-15 and the VLAN tag into 16-31.
    // A dword of 0x0064000B is done, has no errors and carries tag 100, giving flags 0x00640001.
    const uint32_t status = d.HighPart.HighDword & 0xFF;
    const uint32_t errors = (d.HighPart.HighDword >> 8) & 0xFF;
    length = d.HighPart.LowDword & 0xFFFF;
    done = (status & 1) != 0;
    if (status & 2) flags = 1 | _HwqTarvoRxErrorFlags(false, errors);
    if (status & 8) {
      flags |= d.HighPart.HighDword & 0xFFFF0000;
      HwqDebugPrint(kTgRx, "Vlan packet is identified.  VLAN Tag = 0x%04X\n",
                    d.HighPart.HighDword >> 16);
    }
  } else {
    const uint32_t status = d.HighPart.LowDword;
    done = (status & 1) != 0;
    length = d.HighPart.HighDword & 0xFFFF;
    if (status & 2) flags = 1 | _HwqTarvoRxErrorFlags(true, status);
    // The security and hash results are decoded only when the caller wants flags and status bit 2
    // is set, so LastReceiveHash is not updated for a caller passing a null Flags.
    if (Flags != nullptr && (flags & 1)) {
      if (_HwqTarvoGetRxIpsecStatus(Handle, &d, &flags) != HWQ_SUCCESS)
        (void)_HwqTarvoGetRxSecurityStatus(Handle, &d, &flags);
      (void)_HwqTarvoGetRxRssInfo(Handle, &d, &flags);
      if ((Handle->EnabledOffloads & 0x2000000) && !(status & 4)) {
        HwqDebugPrint(TARVO_DIAG_TRACE_DESCRIPTOR, "RxDescriptor: \n");
        HwqDebugPrint(TARVO_DIAG_TRACE_DESCRIPTOR, "LowPart: %08X, %08X\n", d.LowPart.HighDword,
                      d.LowPart.LowDword);
        HwqDebugPrint(TARVO_DIAG_TRACE_DESCRIPTOR, "HighPart: %08X, %08X\n", d.HighPart.HighDword,
                      d.HighPart.LowDword);
        HwqDebugPrint(TARVO_DIAG_TRACE_DESCRIPTOR, "StatusError = %08X\n", status);
      }
    }
    // Moves bits 4-6 of the first dword to flag bits 20-22, between the IPsec and hash flags:
    // 0x8030 gives 0x300000.
    if (TarvoHasSecurityAndHash(Handle) && (d.LowPart.LowDword & 0x8000))
      flags |= ((d.LowPart.LowDword >> 4) & 7) << 20;
  }
  if (!done) {
    HwqDebugPrint(kTgRx, "HwqTarvoReceiveDataAndDescriptor: Resource not available.  Queue = %X\n",
                  Queue);
    HwqDebugPrint(kTgRx, "Descriptor Physical:  %08X'%08X\n",
                  static_cast<uint32_t>(rq->DescriptorRingPhysical >> 32),
                  static_cast<uint32_t>(rq->DescriptorRingPhysical));
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  if (Flags != nullptr) *Flags = flags;
  // Copies the smallest of the caller's size, the packet length and the maximum frame size, and
  // reports that count in Length. A 64-byte buffer gets the first 64 bytes of a 1514-byte packet;
  // the rest is lost when the slot is reposted. With no buffer or a zero Length, the packet is
  // consumed uncopied.
  if (Buffer != nullptr && Length != nullptr && *Length != 0) {
    uint32_t copy = *Length < length ? *Length : length;
    const uint32_t largest = Handle->MaximumFrameSize;
    if (copy > largest) copy = largest;
    HwqCopyFromDmaMemory(Buffer, rq->BufferAddresses[i], copy);
    *Length = copy;
    HwqDebugPrint(kTgRx, "%d) Length of packet = %d\n", i, length);
    HwqDebugPrint(kTgRx, "%d) Buffer Address: %08X'%08X\n", i,
                  static_cast<uint32_t>(rq->BufferPhysicalAddresses[i] >> 32),
                  static_cast<uint32_t>(rq->BufferPhysicalAddresses[i]));
    HwqDebugPrint(kTgRx, "%d) Raw Fields: %08X'%08X\n", i, d.HighPart.HighDword,
                  d.HighPart.LowDword);
  }
  if (Descriptor != nullptr) memcpy(Descriptor, &d, HWQ_SHORT_DESCRIPTOR_BYTES);
  // Must follow the data copy, because the hardware may refill the buffer as soon as the slot is
  // given back.
  _HwqTarvoReturnRxDescriptor(Handle, rq, i, &d);
  TarvoCountVfReceive(Handle, length);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoReceiveDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                       uint32_t* Length, uint32_t* Flags) {
  return HwqReceiveDataAndDescriptorOnQueue(Handle, Queue, Buffer, Length, Flags, nullptr);
}

// Counts completed descriptors without consuming them: NextDescriptorToCheck does not move. A
// queue with no ring is a success with a count of 0.
HWQ_STATUS _HwqTarvoGetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                   uint32_t* Count) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  *Count = 0;
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t n = rq->DescriptorCount;
  if (rq->DescriptorRingPhysical == 0 || n == 0) return HWQ_SUCCESS;
  uint32_t count = 0;
  if (Handle->ReceiveCountMethod == 2) {
    const uint32_t h = TarvoDiagRead(Handle, rq->HeadRegister);
    const uint32_t t = TarvoDiagRead(Handle, rq->TailRegister);
    // Register values outside the ring cannot be turned into a count, so the call fails with Count
    // at 0. For valid ones, adding n avoids going below zero: n 128, head 10 and tail 5 give 132 %
    // 128 = 4, slots 6 to 9.
    if (h >= n || t >= n) return HWQ_HEAD_WRITEBACK_FAILED;
    // The tail is the last descriptor given back: the completed ones lie after it, up to the
    // head.
    count = (h + n - t - 1) % n;
  } else {
    // The walk stops at the first descriptor not yet done, and the bound of n ends it after one
    // lap when the whole ring is complete.
    uint32_t index = rq->NextDescriptorToCheck % n;
    for (; count < n; ++count) {
      HWQ_DESCRIPTOR local = {};
      const HWQ_DESCRIPTOR* d =
          _HwqReadDescriptor(TarvoRingSlot(rq->DescriptorRing, index), &local, 0, 1);
      const uint32_t status =
          rq->DescriptorType == 0 ? d->HighPart.HighDword : d->HighPart.LowDword;
      if (!(status & TARVO_DESCRIPTOR_DONE)) break;
      index = (index + 1) % n;
    }
  }
  rq->LastReceivedCount = count;
  *Count = count;
  return HWQ_SUCCESS;
}

}  // extern "C"
