// The engine's receive side: frames taken from the ring with their status and tag, LLDP frames
// skipped, descriptors given back to the device, the ready count, and the counting methods.
#include <cstring>

#include "dumra_txrx.h"

namespace {

constexpr HWQ_DEBUG_MASK kDumraRxTrace = 0x20, kDumraCountTrace = 0x18;
// Bounds the skipping of LLDP frames, so a run of them can't hold one receive call indefinitely.
constexpr uint32_t kDumraReceiveAttempts = 5;
constexpr uint16_t kDumraLldpType = 0x88CC;
// Library status bits for the descriptor's error bits 0 to 5.
constexpr uint32_t kDumraRxErrorStatus[6] = {0x100000, 0x200000, 0x400000, 0x40, 0x20, 0x1000000};

// Number of 16-byte units in one descriptor. Ring lengths and buffer arrays are kept in units,
// ring indexes in descriptors, so code crossing between them multiplies or divides by this.
uint32_t DumraRxStep(const HWQ_RECEIVE_QUEUE* rq) { return rq->DescriptorType == 1 ? 2 : 1; }
uint32_t DumraRxKind(const HWQ_RECEIVE_QUEUE* rq) { return rq->DescriptorType == 1 ? 4 : 0; }
uint32_t DumraRxBytes(const HWQ_RECEIVE_QUEUE* rq) {
  return DumraRxStep(rq) * HWQ_SHORT_DESCRIPTOR_BYTES;
}

// Uses byte arithmetic because the slot size varies with the type: index 3 is at byte 48 for type
// 0 and at byte 96 for type 1.
HWQ_DESCRIPTOR* DumraRxSlot(HWQ_DESCRIPTOR* ring, const HWQ_RECEIVE_QUEUE* rq, uint32_t index) {
  return reinterpret_cast<HWQ_DESCRIPTOR*>(reinterpret_cast<uint8_t*>(ring) +
                                           uint64_t{index} * DumraRxBytes(rq));
}

uint64_t DumraRxQword1(const HWQ_DESCRIPTOR* d) {
  return d->HighPart.LowDword | uint64_t{d->HighPart.HighDword} << 32;
}

// Looks at bit 0 of the second quadword without consuming the descriptor, so the ready count can
// ask repeatedly.
bool DumraRxDone(HWQ_RECEIVE_QUEUE* rq, uint32_t index) {
  HWQ_DESCRIPTOR local = {};
  const HWQ_DESCRIPTOR* d =
      _HwqReadDescriptor(DumraRxSlot(rq->DescriptorRing, rq, index), &local, DumraRxKind(rq), 1);
  return (DumraRxQword1(d) & 1) != 0;
}

// Turns the descriptor's second quadword into library status bits, with bit 0 set for a reported
// frame. When descriptor bit 1 is clear the result is 0, and neither errors nor tag are looked at.
uint32_t DumraRxStatus(const HWQ_DESCRIPTOR* d) {
  const uint64_t q1 = DumraRxQword1(d);
  if ((q1 & 2) == 0) return 0;
  uint32_t status = 1;
  // The error bits start at bit 19, and only the first six have a library status. With bit 20 set,
  // e is 1 and 0x200000 is added.
  const uint32_t errors = static_cast<uint32_t>(q1 >> 19) & 0xFF;
  for (unsigned e = 0; e < 6; ++e)
    if ((errors >> e & 1) != 0) status |= kDumraRxErrorStatus[e];
  if ((q1 & 4) != 0) {
    const uint32_t tag = (d->LowPart.LowDword >> 16) & 0xFFFF;
    status |= tag << 16;
    HwqDebugPrint(kDumraRxTrace, "Vlan packet is identified.  VLAN Tag = 0x%04X\n", tag);
  }
  return status;
}

}  // namespace

extern "C" {

// Only stores the choice. The transmit set-up asks for the method while writing the queue context,
// so a change to or from head write-back reaches a queue at its next set-up.
HWQ_STATUS _HwqDumraSetResourceCountMethod(HWQ_ADAPTER_HANDLE Handle, uint32_t Method,
                                           uint8_t Transmit) {
  if (DumraContext(Handle) == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  const char* side = Transmit ? "transmit" : "receive";
  const char* text = nullptr;
  if (Method == 0) text = "Setting %s resource calculation method to default\n";
  if (Method == 1) text = "Setting %s resource calculation method to descriptor writeback\n";
  if (Method == DUMRA_COUNT_HEAD_WRITEBACK && Transmit)
    text = "Setting %s resource calculation method to head writeback\n";
  // The text doubles as the validity mark: an unknown method, or head write-back for receive, has
  // set none.
  if (text == nullptr) return HWQ_INVALID_PARAMETER;
  HwqDebugPrint(kDumraCountTrace, text, side);
  (Transmit ? Handle->TransmitCountMethod : Handle->ReceiveCountMethod) = Method;
  return HWQ_SUCCESS;
}

uint32_t _HwqDumraGetSupportedResourceCountMethods(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit) {
  (void)Handle;
  return Transmit ? 5 : 1;
}

// Saves the completed descriptor, posts its buffer again and moves the tail. Index counts
// descriptors, not 16-byte units, and one past the last descriptor is ignored.
void _HwqDumraReturnReceiveDescriptor(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Index) {
  HWQ_RECEIVE_QUEUE* rq = DumraRxQueue(Handle, Queue);
  if (rq == nullptr || rq->DescriptorRing == nullptr || rq->BufferPhysicalAddresses == nullptr)
    return;
  const uint32_t step = DumraRxStep(rq);
  const uint32_t n = rq->DescriptorCount / step;
  if (n == 0 || Index >= n) return;
  HWQ_DESCRIPTOR* slot = DumraRxSlot(rq->DescriptorRing, rq, Index);
  HWQ_DESCRIPTOR local = {};
  // The finished descriptor has to be read and saved before the slot is overwritten below.
  const HWQ_DESCRIPTOR* seen = _HwqReadDescriptor(slot, &local, DumraRxKind(rq), 0);
  if (rq->DescriptorCopies != nullptr)
    std::memcpy(DumraRxSlot(rq->DescriptorCopies, rq, Index), seen, DumraRxBytes(rq));
  HWQ_DESCRIPTOR posted = {};
  // The buffer arrays have one entry per 16-byte unit, so descriptor 5 of type 1 uses entry 10.
  const uint64_t physical = rq->BufferPhysicalAddresses[Index * step];
  posted.LowPart = {static_cast<uint32_t>(physical), static_cast<uint32_t>(physical >> 32)};
  // Buffers are allocated on 4096-byte boundaries, so bit 0 of this copy of the address is 0 and
  // the slot doesn't look finished until the device writes it.
  posted.HighPart = posted.LowPart;
  _HwqWriteDescriptor(slot, &posted, DumraRxKind(rq), 0);
  // The tail moves only after the descriptor is written, because moving it hands the slot to the
  // device.
  rq->TailRegister = Index;
  (void)HwqWriteMacRegister32(Handle, DUMRA_QRX_TAIL + 4 * Queue, Index);
  // Checking resumes after the returned slot and wraps from the last descriptor to 0. Returning
  // descriptors out of order therefore moves the receive position as well.
  rq->NextDescriptorToCheck = (Index + 1) % n;
}

// Takes the next finished frame, copies out what the caller asked for and gives the descriptor
// back. Buffer, Length, Status and Copy may each be null. Length holds the buffer size on entry
// and the copied size on return.
HWQ_STATUS _HwqDumraReceiveDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                    void* Buffer, uint32_t* Length,
                                                    uint32_t* Status, HWQ_DESCRIPTOR* Copy) {
  HwqDebugPrint(kDumraRxTrace, "%s (RX Queue = %d)\n", "_HwqDumraReceiveDataAndDescriptorOnQueue",
                Queue);
  HWQ_RECEIVE_QUEUE* rq = DumraRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  // The zero test protects the modulus in the loop: a single 16-byte unit can't hold a type 1
  // descriptor.
  if (rq->DescriptorRing == nullptr || rq->BufferAddresses == nullptr ||
      rq->DescriptorCount / DumraRxStep(rq) == 0)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t step = DumraRxStep(rq);
  // Kept apart from *Length, which a skipped frame overwrites with its own size. Without it the
  // next attempt would be cut to that size.
  const uint32_t wanted = Length != nullptr ? *Length : 0;
  for (uint32_t attempt = 0; attempt < kDumraReceiveAttempts; ++attempt) {
    const uint32_t i = rq->NextDescriptorToCheck % (rq->DescriptorCount / step);
    HWQ_DESCRIPTOR local = {};
    const HWQ_DESCRIPTOR* d =
        _HwqReadDescriptor(DumraRxSlot(rq->DescriptorRing, rq, i), &local, DumraRxKind(rq), 1);
    const uint64_t q1 = DumraRxQword1(d);
    // This can follow a skipped LLDP frame, whose data and length are then still in the caller's
    // outputs, so the return code decides whether they count.
    if ((q1 & 1) == 0) {
      HwqDebugPrint(kDumraRxTrace,
                    "_HwqDumraReceiveDataAndDescriptorOnQueue: Resource not available.  Queue = "
                    "%X\n",
                    Queue);
      HwqDebugPrint(kDumraRxTrace, "Descriptor Physical:  %08X'%08X\n",
                    static_cast<uint32_t>(rq->DescriptorRingPhysical >> 32),
                    static_cast<uint32_t>(rq->DescriptorRingPhysical));
      return HWQ_RESOURCE_NOT_AVAILABLE;
    }
    if (Status != nullptr) *Status = DumraRxStatus(d);
    uint16_t ether_type = 0;
    if (Buffer != nullptr && Length != nullptr && wanted != 0) {
      const uint32_t packet = static_cast<uint32_t>(q1 >> 38);
      const uint32_t frame_limit =
          Handle->MaximumFrameSize != 0 ? Handle->MaximumFrameSize : DumraTrafficBufferBytes();
      // The smallest of three limits wins: a caller's 2048, a 1500-byte packet and a larger frame
      // limit copy 1500 bytes. A packet longer than the caller's buffer is cut without an error.
      uint32_t length = wanted < packet ? wanted : packet;
      if (frame_limit < length) length = frame_limit;
      HwqCopyFromDmaMemory(Buffer, rq->BufferAddresses[i * step], length);
      *Length = length;
      HwqDebugPrint(kDumraRxTrace, "%d) Length of packet = %d\n", i, packet);
      HwqDebugPrint(kDumraRxTrace, "%d) Buffer Address: %08X'%08X\n", i, d->LowPart.HighDword,
                    d->LowPart.LowDword);
      HwqDebugPrint(kDumraRxTrace, "%d) Raw Fields: %08X'%08X\n", i, d->HighPart.HighDword,
                    d->HighPart.LowDword);
      // The EtherType is known only when the copy reached past it.
      if (length >= 14) {
        const auto* bytes = static_cast<const uint8_t*>(Buffer);
        // The EtherType is sent high byte first, so 0x88 followed by 0xCC reads as 0x88CC.
        ether_type = static_cast<uint16_t>(bytes[12] << 8 | bytes[13]);
      }
    }
    // Must come before the descriptor is returned, which rewrites the slot. The caller's space
    // must hold 32 bytes for type 1.
    if (Copy != nullptr) std::memcpy(Copy, d, DumraRxBytes(rq));
    _HwqDumraReturnReceiveDescriptor(Handle, Queue, i);
    // If no data was copied the type is still 0, so the loop ends after one frame of any kind.
    // After five LLDP frames in a row the call succeeds with the last of them in the buffer.
    if (ether_type != kDumraLldpType) break;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraReceiveDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                       uint32_t* Length, uint32_t* Status) {
  return HwqReceiveDataAndDescriptorOnQueue(Handle, Queue, Buffer, Length, Status, nullptr);
}

// Counts finished descriptors from the receive position on without consuming them.
HWQ_STATUS _HwqDumraGetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                   uint32_t* Count) {
  HWQ_RECEIVE_QUEUE* rq = DumraRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t ready = 0;
  const uint32_t n = rq->DescriptorRing != nullptr ? rq->DescriptorCount / DumraRxStep(rq) : 0;
  // The limit stops the walk after one lap when the whole ring is finished. It is also tested
  // first, so with no ring n is 0 and the modulus isn't reached.
  for (uint32_t i = rq->NextDescriptorToCheck; ready < n && DumraRxDone(rq, i % n); ++i) ++ready;
  rq->LastReceivedCount = ready;
  // The count is stored in the queue's record even when the caller gives no place for it.
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  *Count = ready;
  return HWQ_SUCCESS;
}

}  // extern "C"
