// The PCI-X 10 GbE family's traffic: caller-built and single-buffer transmits with their
// confirmation, receives, the resource counts, and packet preloading and bursts.
#include <cstring>

#include "vandu_module.h"

namespace {

// Moves packets through one transmit ring and one receive ring, each slot pairing a descriptor
// with its own DMA buffer. A send copies data into the buffer at the software tail, writes the
// descriptor, then moves the device's tail register, which hands the slot over. A receive polls
// the done bit at NextIndex, copies the data out and gives the slot back. Bursts split the send in
// two: loading fills descriptors from the tail register onward, and transmitting moves that
// register past them. The software tail has to match the register after each path, because single
// sends pick their slot from it.
constexpr uint32_t kTrafficTdh = 0x618, kTrafficTdt = 0x620, kTrafficRdt = 0x130;
constexpr HWQ_DEBUG_MASK kTrafficDataTrace = HWQ_VANDU_TRACE_DATA;

// Descriptors are 16 bytes apart, so index 3 lies at byte 48 of the ring. The index is not checked
// here; callers keep it below DescriptorCount.
HWQ_DESCRIPTOR* VanduSlot(HWQ_VANDU_QUEUE& queue, uint32_t index) {
  return reinterpret_cast<HWQ_DESCRIPTOR*>(static_cast<uint8_t*>(queue.Ring) + 16 * index);
}

HWQ_VANDU_DESCRIPTOR VanduReadDescriptor(HWQ_VANDU_QUEUE& queue, uint32_t index) {
  HWQ_DESCRIPTOR local = {};
  // The copy is taken through the returned pointer, not from local, so it follows whichever
  // location the library call reports.
  const HWQ_DESCRIPTOR* d = _HwqReadDescriptor(VanduSlot(queue, index), &local, 0, 0);
  HWQ_VANDU_DESCRIPTOR out;
  std::memcpy(&out, d, sizeof(out));
  return out;
}

void VanduWriteDescriptor(HWQ_VANDU_QUEUE& queue, uint32_t index, const HWQ_VANDU_DESCRIPTOR& d) {
  // Zeroed first, so bytes of the library descriptor beyond the family's layout go out as zero.
  HWQ_DESCRIPTOR local = {};
  std::memcpy(&local, &d, sizeof(d));
  _HwqWriteDescriptor(VanduSlot(queue, index), &local, 0, 0);
}

HWQ_VANDU_DESCRIPTOR VanduFromLibrary(const HWQ_DESCRIPTOR* d) {
  HWQ_VANDU_DESCRIPTOR out;
  std::memcpy(&out, d, sizeof(out));
  return out;
}

// The smaller of the DMA allocation limit and the family's buffer size; it bounds copies in both
// directions.
uint32_t VanduBufferLimit() {
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  return largest < HWQ_VANDU_BUFFER_BYTES ? largest : HWQ_VANDU_BUFFER_BYTES;
}

HWQ_STATUS VanduTransmitBuffer(HWQ_ADAPTER_HANDLE handle, const void* data, uint32_t length,
                               const uint32_t* flags) {
  HWQ_VANDU_DESCRIPTOR d = {};
  d.CommandLength = HWQ_VANDU_TX_ALWAYS | HWQ_VANDU_TX_DATA;
  // Null flags mean a complete packet. With flags given, bit 0 marks the last buffer: a call with
  // 0 followed by one with 1 sends a single packet from two buffers.
  if (flags == nullptr || (*flags & 1) != 0) d.CommandLength |= HWQ_VANDU_TX_END_OF_PACKET;
  HWQ_DESCRIPTOR library = {};
  std::memcpy(&library, &d, sizeof(d));
  return _HwqVanduTransmitDataAndDescriptorOnQueue(handle, 0, data, length, nullptr, &library);
}

}  // namespace

extern "C" {

// The queue number is ignored, as the family has one transmit queue here. The caller's descriptor
// is copied and never changed.
HWQ_STATUS _HwqVanduTransmitDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t,
                                                     const void* Data, uint32_t Length, uint32_t*,
                                                     HWQ_DESCRIPTOR* Descriptor) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Descriptor == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_VANDU_QUEUE& tx = VanduContext(Handle)->TxQueue;
  HWQ_VANDU_DESCRIPTOR d = VanduFromLibrary(Descriptor);
  // With all kind bits zero the descriptor goes out as the caller built it: Data is neither copied
  // nor checked for length.
  const bool data_descriptor = (d.CommandLength & HWQ_VANDU_TX_KIND_MASK) != 0;
  // The data goes into the descriptor's own buffer: no more than it holds.
  if (data_descriptor && Data != nullptr && Length > VanduBufferLimit())
    return HWQ_INVALID_PARAMETER;
  uint32_t free = 0;
  (void)_HwqVanduGetTransmitResourceCountOnQueue(Handle, 0, &free);
  tx.FreeCount = free;
  // Equal head and tail registers read as an empty ring, so the tail must not catch up with the
  // head. A send needs at least 3 free slots and therefore leaves at least 2.
  if (free <= 2 || tx.Ring == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  if (tx.Buffer == nullptr || tx.Buffer[tx.Tail] == nullptr) return HWQ_RESOURCE_NOT_AVAILABLE;
  if (data_descriptor && Data != nullptr) {
    HwqCopyToDmaMemory(tx.Buffer[tx.Tail], Data, Length);
    d.BufferAddress = tx.BufferPhysical[tx.Tail];
    // The length is ORed in, so a caller's descriptor must arrive with its length bits clear or
    // the two values mix.
    d.CommandLength |= Length;
  }
  // The descriptor has to be complete in the ring before the tail register moves, since the device
  // may fetch it from then on.
  VanduWriteDescriptor(tx, tx.Tail, d);
  tx.Tail = (tx.Tail + 1) % tx.DescriptorCount;
  (void)HwqWriteMacRegister32(Handle, kTrafficTdt, tx.Tail);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduTransmitDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t, const void* Data,
                                        uint32_t Length, uint32_t* Flags) {
  return VanduTransmitBuffer(Handle, Data, Length, Flags);
}

// A timeout does not withdraw the packet: it stays queued and may still go out, so a retry can
// send it twice. With Polls at 0 a queued packet reports a timeout at once.
HWQ_STATUS _HwqVanduTransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t,
                                                  const void* Data, uint32_t Length, uint32_t Polls,
                                                  uint32_t* Flags) {
  HWQ_STATUS status = VanduTransmitBuffer(Handle, Data, Length, Flags);
  if (status != HWQ_SUCCESS) return status;
  HWQ_VANDU_QUEUE& tx = VanduContext(Handle)->TxQueue;
  // The send has already advanced Tail, so its slot is the one before; with 256 descriptors and
  // Tail 0 that is 255.
  const uint32_t sent = tx.Tail == 0 ? tx.DescriptorCount - 1 : tx.Tail - 1;
  for (uint32_t i = 0; i < Polls; ++i) {
    if (VanduReadDescriptor(tx, sent).Status & HWQ_VANDU_DESCRIPTOR_DONE) return HWQ_SUCCESS;
    HwqDelayMicroseconds(1);
  }
  return HWQ_TRANSMIT_TIMEOUT;
}

// Null data keeps the buffer address and length the caller put in the descriptor.
HWQ_STATUS _HwqVanduTransmitDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              HWQ_DESCRIPTOR* Descriptor) {
  return _HwqVanduTransmitDataAndDescriptorOnQueue(Handle, Queue, nullptr, 0, nullptr, Descriptor);
}

HWQ_STATUS _HwqVanduGetTransmitResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t,
                                                    uint32_t* Count) {
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_VANDU_CONTEXT* context = VanduContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // With 256 descriptors, tail 250 and head 10 leave 256 - 240 = 16 free; tail 5 and head 20 leave
  // 15. Equal values give all 256.
  const uint32_t tail = HwqReadMacRegister(Handle, kTrafficTdt);
  const uint32_t head = HwqReadMacRegister(Handle, kTrafficTdh);
  *Count = head > tail ? head - tail : context->TxQueue.DescriptorCount - (tail - head);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduReceiveDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t,
                                                    void* Buffer, uint32_t* Length,
                                                    uint32_t* EndOfPacket,
                                                    HWQ_DESCRIPTOR* Descriptor) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_VANDU_QUEUE& rx = VanduContext(Handle)->RxQueue;
  if (rx.Ring == nullptr || rx.DescriptorCount == 0) return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t index = rx.NextIndex;
  HWQ_VANDU_DESCRIPTOR d = VanduReadDescriptor(rx, index);
  // The end-of-packet flag and the descriptor copy are filled before the done test, so they are
  // written even when no packet is ready.
  if (EndOfPacket != nullptr) *EndOfPacket = (d.Status & HWQ_VANDU_RX_END_OF_PACKET) != 0 ? 1 : 0;
  if (Descriptor != nullptr) {
    std::memset(Descriptor, 0, sizeof(*Descriptor));
    std::memcpy(Descriptor, &d, sizeof(d));
  }
  if ((d.Status & HWQ_VANDU_DESCRIPTOR_DONE) == 0) return HWQ_RESOURCE_NOT_AVAILABLE;
  // Length holds the buffer's capacity on entry and the bytes delivered on return. A capacity of
  // 1000 for a 1514-byte packet gives 1000, and the rest is lost because the slot is recycled.
  // Without a buffer or capacity the packet is consumed uncopied.
  if (Buffer != nullptr && Length != nullptr && *Length != 0) {
    HwqDebugPrint(kTrafficDataTrace, "Packet length: %d\n", d.CommandLength);
    const uint32_t received = d.CommandLength & 0xFFFF;
    if (*Length > received) *Length = received;
    // The device writes the length: never more than the buffer behind the descriptor.
    const uint32_t limit = VanduBufferLimit();
    if (*Length > limit) *Length = limit;
    if (rx.Buffer != nullptr && rx.Buffer[index] != nullptr)
      HwqCopyFromDmaMemory(Buffer, rx.Buffer[index], *Length);
  }
  // Only length and status are cleared; the buffer address goes back as read, so the slot keeps
  // its buffer. A done bit left set would make the old packet look new on the next lap.
  d.CommandLength = 0;
  d.Status = 0;
  VanduWriteDescriptor(rx, index, d);
  (void)HwqWriteMacRegister32(Handle, kTrafficRdt, index);
  rx.NextIndex = (index + 1) % rx.DescriptorCount;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduReceiveDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                       uint32_t* Length, uint32_t* EndOfPacket) {
  return _HwqVanduReceiveDataAndDescriptorOnQueue(Handle, Queue, Buffer, Length, EndOfPacket,
                                                  nullptr);
}

// Counts finished descriptors from NextIndex up to the first unfinished one, without consuming
// them.
HWQ_STATUS _HwqVanduGetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t,
                                                   uint32_t* Count) {
  if (!_HwqVanduIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_VANDU_QUEUE& rx = VanduContext(Handle)->RxQueue;
  uint32_t ready = 0;
  for (uint32_t i = 0; i < rx.DescriptorCount && rx.Ring != nullptr; ++i) {
    const uint32_t index = (rx.NextIndex + i) % rx.DescriptorCount;
    if ((VanduReadDescriptor(rx, index).Status & HWQ_VANDU_DESCRIPTOR_DONE) == 0) break;
    ++ready;
  }
  // Tail of the receive queue holds this ready count, not a ring index.
  rx.Tail = ready;
  *Count = ready;
  return HWQ_SUCCESS;
}

// Leaves the tail register alone, so the loaded packets wait until _HwqVanduTransmitPackets moves
// it; a second load before that overwrites the same slots.
HWQ_STATUS _HwqVanduLoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t, uint8_t* Data,
                                uint32_t DataSize, uint32_t PacketSize, uint32_t* Count) {
  HWQ_VANDU_CONTEXT* context = VanduContext(Handle);
  if (context == nullptr || Count == nullptr || Data == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_VANDU_QUEUE& tx = context->TxQueue;
  if (tx.Ring == nullptr || tx.Buffer == nullptr || PacketSize > VanduBufferLimit())
    return HWQ_INVALID_PARAMETER;
  uint32_t free = 0;
  (void)_HwqVanduGetTransmitResourceCountOnQueue(Handle, 0, &free);
  // The count is cut to the free slots and handed back, so the caller learns how many were loaded.
  const uint32_t n = *Count < free ? *Count : free;
  *Count = n;
  uint32_t index = HwqReadMacRegister(Handle, kTrafficTdt) % tx.DescriptorCount;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < n && i < tx.DescriptorCount; ++i) {
    if (offset >= DataSize) offset = 0;
    HwqCopyToDmaMemory(tx.Buffer[index], Data + offset, PacketSize);
    HWQ_VANDU_DESCRIPTOR d = {};
    d.BufferAddress = tx.BufferPhysical[index];
    d.CommandLength =
        PacketSize | HWQ_VANDU_TX_ALWAYS | HWQ_VANDU_TX_END_OF_PACKET | HWQ_VANDU_TX_DATA;
    VanduWriteDescriptor(tx, index, d);
    index = (index + 1) % tx.DescriptorCount;
    offset += PacketSize;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqVanduTransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                    uint32_t DataSize, uint32_t PacketSize, uint32_t* Count) {
  HWQ_VANDU_CONTEXT* context = VanduContext(Handle);
  if (context == nullptr || Count == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_VANDU_QUEUE& tx = context->TxQueue;
  HWQ_STATUS status = HWQ_SUCCESS;
  // Null Data sends descriptors already in the ring from an earlier load; the count is then only
  // limited to the free slots.
  if (Data != nullptr) {
    status = HwqLoadPackets(Handle, Queue, Data, DataSize, PacketSize, Count);
    HwqDebugPrint(kTrafficDataTrace, "Packet Count from HwqLoadPackets = %d\n", *Count);
  } else {
    uint32_t free = 0;
    (void)HwqGetTransmitResourceCount(Handle, &free);
    if (*Count > free) *Count = free;
  }
  // A failed load returns before the tail moves, so no stale descriptors are handed to the device.
  if (status != HWQ_SUCCESS) return status;
  if (tx.DescriptorCount == 0) return HWQ_RESOURCE_NOT_AVAILABLE;
  // Advancing by a full ring would bring the tail back to where it started and send nothing, so
  // 256 of 256 becomes 255.
  if (*Count == tx.DescriptorCount) *Count = tx.DescriptorCount - 1;
  const uint32_t advance = *Count % tx.DescriptorCount;
  // With 256 descriptors, a tail of 250 and 10 packets wrap to 4.
  const uint32_t tail = (HwqReadMacRegister(Handle, kTrafficTdt) + advance) % tx.DescriptorCount;
  (void)HwqWriteMacRegister32(Handle, kTrafficTdt, tail);
  tx.Tail = tail;
  return status;
}

}  // extern "C"
