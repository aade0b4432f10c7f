// T101 revision 0, receive: descriptors decoded after inversion when they come back complemented,
// and given back complemented.
#include <cstring>

#include "tarvo_t101_rev0.h"

namespace {

// Takes received frames off a ring whose descriptors may come back inverted. A receive call picks
// the slot at NextDescriptorToCheck, works on a true-form copy of its descriptor, decodes length
// and flags, copies the frame out and then reposts the slot complemented, which also moves the
// tail register and the software index. The count call starts from the same index but reposts
// nothing. Status bits have meaning only in true form, so the done test and the decoder must be
// given a copy that has passed the inversion check.
constexpr HWQ_DEBUG_MASK kRev0Rx = TARVO_DIAG_TRACE_TXRX;

// A copy of descriptor i in true form.
HWQ_DESCRIPTOR Rev0RxCopy(HWQ_RECEIVE_QUEUE* rq, uint32_t i, bool trace) {
  HWQ_DESCRIPTOR local = {};
  HWQ_DESCRIPTOR d = *_HwqReadDescriptor(TarvoRingSlot(rq->DescriptorRing, i), &local, 0, 1);
  // The inversion is done on the copy, so the ring keeps its form and a second read gives the same
  // answer. A buffer at 0x123456000 is posted with D1 = 0xFFFFFFFE; the top byte 0xFF brings it
  // back to 0x00000001.
  if (TarvoIsComplemented(d)) {
    if (trace)
      HwqDebugPrint(TARVO_DIAG_TRACE_DMA,
                    "Inverting RX descriptor because buffer address starting in FF detected.");
    TarvoComplement(&d);
  }
  return d;
}

// Expects d in true form: a freshly posted legacy descriptor has all ones in its status word and
// would pass for done if it were not inverted first.
bool Rev0RxDone(const HWQ_RECEIVE_QUEUE* rq, const HWQ_DESCRIPTOR& d) {
  const uint32_t status = rq->DescriptorType == 0 ? d.HighPart.HighDword : d.HighPart.LowDword;
  return (status & TARVO_DESCRIPTOR_DONE) != 0;
}

// Length and receive flags of a done descriptor, legacy or advanced.
uint32_t Rev0RxDecode(const HWQ_RECEIVE_QUEUE* rq, const HWQ_DESCRIPTOR& d, uint32_t* flags) {
  *flags = 0;
  if (rq->DescriptorType == 0) {
    const uint32_t status = d.HighPart.HighDword & 0xFF;
    const uint32_t errors = (d.HighPart.HighDword >> 8) & 0xFF;
    if (status & 2) *flags = 1 | _HwqTarvoRxErrorFlags(false, errors);
    // The tag stays in the upper half of the flags: D3 = 0x0064000B has bits 1 and 3 set, which
    // gives 0x00640001 plus whatever the error decoder adds.
    if (status & 8) {
      *flags |= d.HighPart.HighDword & 0xFFFF0000;
      HwqDebugPrint(kRev0Rx, "Vlan packet is identified.  VLAN Tag = 0x%04X\n",
                    d.HighPart.HighDword >> 16);
    }
    return d.HighPart.LowDword & 0xFFFF;
  }
  const uint32_t status = d.HighPart.LowDword;
  // Status and errors share D2 here, so the whole word goes to the error decoder; no VLAN tag is
  // put in the flags.
  if (status & 2) *flags = 1 | _HwqTarvoRxErrorFlags(true, status);
  return d.HighPart.HighDword & 0xFFFF;
}

}  // namespace

extern "C" {

void _HwqTarvoT101Rev0ReturnRxDescriptor(HWQ_ADAPTER_HANDLE Handle, HWQ_RECEIVE_QUEUE* Queue,
                                         uint32_t Index) {
  HWQ_DESCRIPTOR local = {};
  HWQ_DESCRIPTOR* slot =
      _HwqReadDescriptor(TarvoRingSlot(Queue->DescriptorRing, Index), &local, 0, 1);
  // The copy keeps the true form, and the address word goes back as posted at set-up (a legacy
  // write-back leaves it complemented; inverting it as read would post it in true form).
  HWQ_DESCRIPTOR d = *slot;
  if (TarvoIsComplemented(d)) TarvoComplement(&d);
  if (Queue->DescriptorCopies != nullptr)
    memcpy(TarvoRingSlot(Queue->DescriptorCopies, Index), &d, HWQ_SHORT_DESCRIPTOR_BYTES);
  const uint64_t physical = Queue->BufferPhysicalAddresses[Index];
  d.LowPart = {static_cast<uint32_t>(physical), static_cast<uint32_t>(physical >> 32)};
  // Zeroing drops the old status, so a legacy slot reads back as not done. Other types carry the
  // buffer address in both halves, which puts address bits where the done bit is tested: an
  // unfilled slot reads as not done because its buffer address is even.
  d.HighPart = {0, 0};
  if (Queue->DescriptorType != 0) d.HighPart = d.LowPart;
  TarvoComplement(&d);
  memcpy(slot, &d, HWQ_SHORT_DESCRIPTOR_BYTES);
  _HwqWriteDescriptor(TarvoRingSlot(Queue->DescriptorRing, Index), &local, 0, 1);
  // Written after the ring memory, because the tail hands the slot to the MAC. With 8 descriptors
  // and Index 7, the tail gets 7 and the next check starts at 0.
  TarvoDiagWrite(Handle, Queue->TailRegister, Index);
  Queue->NextDescriptorToCheck = (Index + 1) % Queue->DescriptorCount;
}

HWQ_STATUS _HwqTarvoT101Rev0ReceiveDataAndDescriptor(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                     void* Buffer, uint32_t* Length,
                                                     uint32_t* Flags, HWQ_DESCRIPTOR* Descriptor) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  if (rq->DescriptorRingPhysical == 0 || rq->DescriptorCount == 0 || rq->BufferAddresses == nullptr)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t i = rq->NextDescriptorToCheck % rq->DescriptorCount;
  const HWQ_DESCRIPTOR d = Rev0RxCopy(rq, i, true);
  HWQ_STATUS result = HWQ_SUCCESS;
  if (Rev0RxDone(rq, d)) {
    uint32_t flags = 0;
    const uint32_t length = Rev0RxDecode(rq, d, &flags);
    if (Flags != nullptr) *Flags = flags;
    // A null Buffer or a zero *Length skips the copy, yet the frame is still consumed. Otherwise
    // *Length goes in as the buffer size and comes out as the bytes copied: 1000 offered for a
    // 1514-byte frame gives 1000.
    if (Buffer != nullptr && Length != nullptr && *Length != 0) {
      // Capped like every other receive: no more than the largest frame leaves the buffer.
      uint32_t copy = *Length < length ? *Length : length;
      if (copy > Handle->MaximumFrameSize) copy = Handle->MaximumFrameSize;
      HwqCopyFromDmaMemory(Buffer, rq->BufferAddresses[i], copy);
      *Length = copy;
      HwqDebugPrint(kRev0Rx, "%d) Length of packet = %d\n", i, length);
      HwqDebugPrint(kRev0Rx, "%d) Buffer Address: %08X'%08X\n", i,
                    static_cast<uint32_t>(rq->BufferPhysicalAddresses[i] >> 32),
                    static_cast<uint32_t>(rq->BufferPhysicalAddresses[i]));
    }
    if (Descriptor != nullptr) memcpy(Descriptor, &d, HWQ_SHORT_DESCRIPTOR_BYTES);
    // Has to follow the data copy: once the slot is reposted, the MAC may overwrite the buffer.
    _HwqTarvoT101Rev0ReturnRxDescriptor(Handle, rq, i);
  } else {
    HwqDebugPrint(kRev0Rx,
                  "HwqTarvoReceiveDataAndDescriptor: Resource not available.  Queue = %X\n", Queue);
    HwqDebugPrint(kRev0Rx, "Descriptor V-Address: %08X\n",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(rq->DescriptorRing)));
    HwqDebugPrint(kRev0Rx, "Descriptor Physical:  %08X\n",
                  static_cast<uint32_t>(rq->DescriptorRingPhysical));
    result = HWQ_RESOURCE_NOT_AVAILABLE;
  }
  HwqDebugPrint(kRev0Rx, "Receive Descriptor (Queue %X):\n", Queue);
  HwqDebugPrint(kRev0Rx, "  Lower (Buffer Address): %08X'%08X\n", d.LowPart.HighDword,
                d.LowPart.LowDword);
  HwqDebugPrint(kRev0Rx, "  Upper: %08X'%08X\n", d.HighPart.HighDword, d.HighPart.LowDword);
  return result;
}

HWQ_STATUS _HwqTarvoT101Rev0GetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle,
                                                           uint32_t Queue, uint32_t* Count) {
  if (!_HwqTarvoIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  if (Handle->ReceiveCountMethod == 2)
    return _HwqTarvoGetReceiveResourceCountOnQueue(Handle, Queue, Count);
  HWQ_RECEIVE_QUEUE* rq = TarvoRxQueue(Handle, Queue);
  *Count = 0;
  if (rq == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t n = rq->DescriptorCount;
  if (rq->DescriptorRingPhysical == 0 || n == 0) return HWQ_SUCCESS;
  uint32_t count = 0;
  uint32_t index = rq->NextDescriptorToCheck % n;
  // The bound ends the walk when the whole ring is done, since nothing here clears a done bit.
  // With n = 8, a start at 6 and slots 6, 7 and 0 done, the count is 3.
  while (count < n && Rev0RxDone(rq, Rev0RxCopy(rq, index, false))) {
    ++count;
    index = (index + 1) % n;
  }
  rq->LastReceivedCount = count;
  *Count = count;
  return HWQ_SUCCESS;
}

}  // extern "C"
