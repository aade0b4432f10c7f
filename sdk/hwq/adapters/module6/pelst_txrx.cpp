// Diagnostic packets on the switch host interface: transmit descriptors posted through the tail
// register (pull) or the push window, completion waits, prepared batches, and received packets
// with their decoded status.
#include <cstring>

#include "pelst_module.h"

namespace {

constexpr uint32_t kPelstTxKind = 2;
constexpr uint32_t kPelstRxKind = 5;
constexpr uint32_t kPelstTxCommand = 0x64000000;
// Word 3 bit that marks a transmit descriptor as finished. PelstWaitForCompletion and the
// writeback counts read it, so a frame must be posted with the bit clear.
constexpr uint32_t kPelstTxDone = 0x80000000;
constexpr uint32_t kPelstTxTag = 0x10000000;
// Each queue owns 0x400 registers of the window, which is 256 descriptors of four 32-bit words.
constexpr uint32_t kPelstPushWindow = 0x40000;
constexpr uint32_t kPelstPushDescriptors = 256;

// Word i starts at byte 4 * i. In a transmit descriptor words 0 and 1 hold the buffer address, the
// low half of word 2 the length, and word 3 the command and done bits. memcpy avoids alignment and
// aliasing trouble.
uint32_t TxWord(const HWQ_DESCRIPTOR* d, int i) {
  uint32_t w;
  std::memcpy(&w, reinterpret_cast<const uint8_t*>(d) + 4 * i, 4);
  return w;
}
void SetTxWord(HWQ_DESCRIPTOR* d, int i, uint32_t w) {
  std::memcpy(reinterpret_cast<uint8_t*>(d) + 4 * i, &w, 4);
}

// Writes the four words of one transmit descriptor straight into the queue's part of the push
// window. An index of 256 or more is refused because it would land in the next queue's registers.
HWQ_STATUS PelstPushWrite(HWQ_ADAPTER_HANDLE h, uint32_t q, uint32_t index,
                          const HWQ_DESCRIPTOR* d) {
  if (index >= kPelstPushDescriptors) {
    HwqDebugPrint(HWQ_PELST_TRACE_QUEUE_WARNING,
                  "Error: Descriptor index too large in push mode (%d).\n", index);
    return HWQ_INVALID_PARAMETER;
  }
  // For queue 1 and index 2 the base is 0x40000 + 0x400 + 8 = 0x40408, so registers 0x40408 to
  // 0x4040B are written.
  const uint32_t base = kPelstPushWindow + 0x400 * q + 4 * index;
  for (int i = 0; i < 4; ++i) {
    const HWQ_STATUS status = HwqWriteMacRegister32(h, base + i, TxWord(d, i));
    if (status != HWQ_SUCCESS) return status;
  }
  return HWQ_SUCCESS;
}

bool PelstTag(HWQ_ADAPTER_HANDLE h) { return _HwqPelstDataPath(h).TransmitTag != 0; }

// Fits the descriptor to the offloads asked for in the data path fields, provided the adapter has
// them enabled. The segmentation case is tried first; if its limits are broken the frame is
// refused and the simpler case below is not tried.
HWQ_STATUS PelstOffloadRule(HWQ_ADAPTER_HANDLE h, HWQ_DESCRIPTOR* d) {
  const uint32_t e = h->EnabledOffloads;
  const HWQ_PELST_DATA_PATH_FIELDS f = _HwqPelstDataPath(h);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(d);
  if ((e & (0x2000 | 0x20000)) != 0 && (f.OffloadFlags & 0x10) != 0) {
    const uint32_t headers = uint32_t{f.MacHeaderLength} + f.IpHeaderLength + f.L4HeaderLength;
    // The limit of 168 also keeps the header length within the single byte that receives it below.
    if (headers > 168 || f.SegmentSize <= 64) return HWQ_INVALID_PARAMETER;
    bytes[15] |= 0x0C;
    // Bytes 12 and 13 take the segment size, low byte first: 1460 (0x05B4) gives 0xB4 and 0x05.
    // With headers of 14, 20 and 20 bytes, byte 14 becomes 54.
    bytes[12] = static_cast<uint8_t>(f.SegmentSize);
    bytes[13] = static_cast<uint8_t>(f.SegmentSize >> 8);
    bytes[14] = static_cast<uint8_t>(headers);
    return HWQ_SUCCESS;
  }
  // Each enabled offload bit counts only together with its own request flag; one matching pair is
  // enough.
  if (((e & 0x4) && (f.OffloadFlags & 0x10)) || ((e & 0x8) && (f.OffloadFlags & 0x20)) ||
      ((e & 0x1) && (f.OffloadFlags & 0x3))) {
    bytes[15] |= 0x04;
    return HWQ_SUCCESS;
  }
  // No enabled offload matches the request. The frame passes unchanged if bit 0x1000000 is
  // enabled, otherwise it is refused.
  return (e & 0x1000000) != 0 ? HWQ_SUCCESS : HWQ_INVALID_PARAMETER;
}

// Posts one descriptor at NextAvailableDescriptor. With data, the frame is copied into a pool
// buffer and the descriptor's address, length, tag and done bit are filled in; without data, the
// caller's descriptor goes out as it stands. The other send functions for single frames end up
// here or go through the library entry for it.
HWQ_STATUS PelstTransmitDataAndDescriptor(HWQ_ADAPTER_HANDLE h, uint32_t q, const void* data,
                                          uint32_t size, uint32_t*, HWQ_DESCRIPTOR* d) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n",
                "_HwqPelstTransmitDataAndDescriptorOnQueue");
  if (d == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (c->TxQueues == nullptr || q >= c->TxQueueCount || c->TxQueues[q].DescriptorRing == nullptr)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  HWQ_TRANSMIT_QUEUE* t = &c->TxQueues[q];
  const uint32_t n = t->DescriptorCount;
  uint32_t free_count = 0;
  // A failed count is taken as a full ring, so the post is refused below.
  if (_HwqGenericGetTransmitResourceCountOnQueue(h, q, &free_count) != HWQ_SUCCESS) free_count = 0;
  t->FreeDescriptorCount = free_count;
  // Two or fewer free slots are not enough. Exactly three are enough only if word 3 has bit
  // 0x40000000, which kPelstTxCommand contains.
  if (free_count <= 2 || (free_count == 3 && (TxWord(d, 3) & 0x40000000) == 0))
    return HWQ_RESOURCE_NOT_AVAILABLE;
  const uint32_t p = t->NextAvailableDescriptor;
  if (data != nullptr) {
    // A frame larger than a pool buffer would run past it.
    if (size > h->TransmitBufferPool.BufferSize || size > HWQ_PELST_BUFFER_BYTES)
      return HWQ_INVALID_PARAMETER;
    const uint32_t buffer = _HwqGetFreeTransmitBuffer(h, q);
    if (buffer == HWQ_NO_TRANSMIT_BUFFER) return HWQ_RESOURCE_NOT_AVAILABLE;
    // Remembers which buffer the slot uses, so that it can be given back once the descriptor is
    // finished.
    t->BufferMap[p] = buffer;
    HWQ_TX_BUFFER* entry = HwqGetTransmitBufferEntry(h, buffer);
    HwqCopyToDmaMemory(entry->VirtualAddress, data, size);
    std::memcpy(reinterpret_cast<uint8_t*>(d), &entry->PhysicalAddress, 8);
    // Only the low 16 bits take the length; the upper half may already hold the value that
    // PelstTransmitDataOnQueue took from the flags.
    SetTxWord(d, 2, (TxWord(d, 2) & 0xFFFF0000) | (size & 0xFFFF));
    uint32_t w3 = TxWord(d, 3);
    if (PelstTag(h)) {
      HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "Setting FTAG bit in TX descriptor\n");
      w3 |= kPelstTxTag;
    }
    SetTxWord(d, 3, w3 & ~kPelstTxDone);
  }
  // The ring slot must be complete before the tail register moves, because the tail write hands
  // the slot to the hardware.
  _HwqWriteDescriptor(_HwqPelstTxSlot(t, p), d, kPelstTxKind, 0);
  const uint32_t next = p + 1 == n ? 0 : p + 1;
  // In push mode the descriptor itself goes into the window and the tail register is not written.
  if (HwqGetTxMode(h) != 0) {
    const HWQ_STATUS status = PelstPushWrite(h, q, p, d);
    t->NextAvailableDescriptor = next;
    return status;
  }
  t->NextAvailableDescriptor = next;
  return HwqWriteMacRegister32(h, t->TailRegister, next);
}

// Builds a descriptor from nothing for a plain frame, applies the offload rule and sends it
// through the library's entry for data with a descriptor.
HWQ_STATUS PelstTransmitDataOnQueue(HWQ_ADAPTER_HANDLE h, uint32_t q, const void* data,
                                    uint32_t size, uint32_t* flags) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstTransmitDataOnQueue");
  HWQ_DESCRIPTOR d;
  std::memset(&d, 0, sizeof(d));
  SetTxWord(&d, 3, kPelstTxCommand);
  // Flag 0x4 says that the upper 16 bits of the flags belong in the upper half of word 2:
  // 0x00640004 puts 0x0064 there.
  if (flags != nullptr && (*flags & 0x4) != 0) SetTxWord(&d, 2, *flags & 0xFFFF0000);
  if (h->EnabledOffloads != 0 && _HwqPelstDataPath(h).OffloadFlags != 0) {
    const HWQ_STATUS rule = PelstOffloadRule(h, &d);
    if (rule != HWQ_SUCCESS) return rule;
  }
  return HwqTransmitDataAndDescriptorOnQueue(h, q, data, size, flags, &d);
}

// Polls until the last posted descriptor is finished, with 1 microsecond between tries; zero tries
// time out at once. The queue is not checked here, so call it only after a successful post. Only
// the last descriptor's buffer is released; after a timeout it stays mapped.
HWQ_STATUS PelstWaitForCompletion(HWQ_ADAPTER_HANDLE h, uint32_t q, uint32_t tries) {
  HWQ_TRANSMIT_QUEUE* t = &PelstContext(h)->TxQueues[q];
  const uint32_t n = t->DescriptorCount;
  // NextAvailableDescriptor is one past the last post. In a ring of 32, a value of 0 means that
  // slot 31 was posted last.
  const uint32_t last = (t->NextAvailableDescriptor == 0 ? n : t->NextAvailableDescriptor) - 1;
  const uint32_t tail = HwqReadMacRegister(h, t->TailRegister);
  for (uint32_t i = 0; i < tries; ++i) {
    bool done;
    // Method 4 compares the head value kept in host memory with the tail; the other methods look
    // at the done bit of the last descriptor.
    if (h->TransmitCountMethod == 4) {
      uint32_t head = 0;
      if (HwqIsDirectAccessMode())
        head = *t->HeadWriteBack;
      else
        HwqCopyFromDmaMemory(&head, t->HeadWriteBack, 4);
      done = head == tail;
    } else {
      HWQ_DESCRIPTOR local;
      HWQ_DESCRIPTOR* d = _HwqReadDescriptor(_HwqPelstTxSlot(t, last), &local, kPelstTxKind, 1);
      done = (TxWord(d, 3) & kPelstTxDone) != 0;
    }
    if (done) {
      // The use of the last posted descriptor's buffer ends.
      if (t->BufferMap[last] != HWQ_NO_TRANSMIT_BUFFER)
        (void)_HwqReleaseTransmitBuffer(h, &t->BufferMap[last], q);
      return HWQ_SUCCESS;
    }
    HwqDelayMicroseconds(1);
  }
  return HWQ_TRANSMIT_TIMEOUT;
}

// A failed send returns before the wait, since the wait would then look at an older descriptor.
HWQ_STATUS PelstTransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE h, uint32_t q, const void* data,
                                              uint32_t size, uint32_t tries, uint32_t* flags) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstTransmitDataOnQueueAndConfirm");
  const HWQ_STATUS status = PelstTransmitDataOnQueue(h, q, data, size, flags);
  if (status != HWQ_SUCCESS) return status;
  return PelstWaitForCompletion(h, q, tries);
}

HWQ_STATUS PelstTransmitDataAndDescriptorOnQueueAndConfirm(HWQ_ADAPTER_HANDLE h, uint32_t q,
                                                           const void* data, uint32_t size,
                                                           uint32_t tries, uint32_t* flags,
                                                           HWQ_DESCRIPTOR* d) {
  const HWQ_STATUS status = PelstTransmitDataAndDescriptor(h, q, data, size, flags, d);
  if (status != HWQ_SUCCESS) return status;
  return PelstWaitForCompletion(h, q, tries);
}

// With null data no pool buffer is taken and no tag is added. The descriptor must already hold a
// usable address, and that memory must stay valid until the send is finished.
HWQ_STATUS PelstTransmitDescriptorOnQueue(HWQ_ADAPTER_HANDLE h, uint32_t q, HWQ_DESCRIPTOR* d) {
  return HwqTransmitDataAndDescriptorOnQueue(h, q, nullptr, 0, nullptr, d);
}

// Prepares a batch without sending it: cuts the input into packets of packet_size, copies each
// into a pool buffer and fills *count descriptors, reusing the buffers in turn when *count is
// larger. A remainder shorter than packet_size is ignored. The tail register is not moved;
// PelstTransmitPackets does that.
HWQ_STATUS PelstLoadPackets(HWQ_ADAPTER_HANDLE h, uint32_t q, uint8_t* packets, uint32_t total,
                            uint32_t packet_size, uint32_t* count) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstLoadPackets");
  if (packets == nullptr || count == nullptr || packet_size == 0) return HWQ_INVALID_PARAMETER;
  uint32_t n = total / packet_size;
  if (n == 0) return HWQ_INVALID_PARAMETER;
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (c->TxQueues == nullptr || q >= c->TxQueueCount || c->TxQueues[q].DescriptorRing == nullptr)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  HWQ_TRANSMIT_QUEUE* t = &c->TxQueues[q];
  uint32_t free_count = 0;
  (void)HwqGetTransmitResourceCountOnQueue(h, q, &free_count);
  if (free_count == 0) return HWQ_RESOURCE_NOT_AVAILABLE;
  // All ones in *count asks for the whole ring; any other value is cut to the free count, so 100
  // with 31 free becomes 31.
  const uint32_t ring = t->DescriptorCount;
  *count = *count == 0xFFFFFFFF ? ring : (*count < free_count ? *count : free_count);
  if (packet_size > h->TransmitBufferPool.BufferSize) return HWQ_INVALID_PARAMETER;
  uint32_t* buffers = static_cast<uint32_t*>(HwqAllocateMemory(n * 4, __FILE__, __LINE__));
  if (buffers == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  for (uint32_t j = 0; j < n; ++j) {
    buffers[j] = _HwqGetFreeTransmitBuffer(h, q);
    if (buffers[j] == HWQ_NO_TRANSMIT_BUFFER) {
      if (j == 0) {
        HwqDebugPrint(HWQ_PELST_TRACE_QUEUE_WARNING,
                      "Not enough buffers (%d) to transmit any of the requested packets (%d)\n", j,
                      n);
        HwqFreeMemory(buffers, __FILE__, __LINE__);
        return HWQ_RESOURCE_NOT_AVAILABLE;
      }
      HwqDebugPrint(HWQ_PELST_TRACE_QUEUE_WARNING,
                    "Not enough buffers (%d) to transmit all packets (%d).Only pakets that have "
                    "assigned buffer "
                    "will be transmitted\n",
                    j, n);
      // Goes on with the packets that did get a buffer; the descriptors below then cycle through
      // this smaller number.
      n = j;
      break;
    }
    HwqCopyToDmaMemory(HwqGetTransmitBufferEntry(h, buffers[j])->VirtualAddress,
                       packets + j * packet_size, packet_size);
  }
  // A prepared slot carries the done bit, so the writeback counts do not stop at it.
  // PelstTransmitPackets clears the bit when it posts the slot.
  uint32_t w3 = kPelstTxCommand | kPelstTxDone;
  if (PelstTag(h)) {
    HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "Setting FTAG bit in TX descriptor\n");
    w3 |= kPelstTxTag;
  }
  uint32_t index = HwqReadMacRegister(h, t->TailRegister) % ring;
  for (uint32_t k = 0; k < *count; ++k) {
    HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS,
                  "Copying buffer offset %d to descriptor index %d for packetsize %d\n", k % n,
                  index, packet_size);
    const uint32_t buffer = buffers[k % n];
    // With 3 buffers and 7 descriptors, k = 3 to 6 use buffers 0, 1, 2 and 0 again. Each reuse
    // takes a further reference because each slot releases its buffer separately.
    if (k >= n) (void)_HwqReferenceTransmitBuffer(h, buffer, q);
    t->BufferMap[index] = buffer;
    HWQ_DESCRIPTOR d;
    std::memset(&d, 0, sizeof(d));
    const uint64_t physical = HwqGetTransmitBufferEntry(h, buffer)->PhysicalAddress;
    std::memcpy(reinterpret_cast<uint8_t*>(&d), &physical, 8);
    SetTxWord(&d, 2, packet_size);
    SetTxWord(&d, 3, w3);
    _HwqWriteDescriptor(_HwqPelstTxSlot(t, index), &d, kPelstTxKind, 0);
    index = index + 1 == ring ? 0 : index + 1;
  }
  // Frees only the list of buffer numbers; the buffers stay in use through BufferMap.
  HwqFreeMemory(buffers, __FILE__, __LINE__);
  return HWQ_SUCCESS;
}

// Posts a batch. With packets it loads them first; with null it posts descriptors already in the
// ring, up to the number available. On return *count holds the number posted.
HWQ_STATUS PelstTransmitPackets(HWQ_ADAPTER_HANDLE h, uint32_t q, uint8_t* packets, uint32_t total,
                                uint32_t packet_size, uint32_t* count) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstTransmitPackets");
  if (count == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (c->TxQueues == nullptr || q >= c->TxQueueCount || c->TxQueues[q].DescriptorRing == nullptr)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  HWQ_TRANSMIT_QUEUE* t = &c->TxQueues[q];
  const uint32_t n = t->DescriptorCount;
  if (packets != nullptr) {
    const HWQ_STATUS status = HwqLoadPackets(h, q, packets, total, packet_size, count);
    HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "Packet Count from HwqLoadPackets = %d\n", *count);
    if (status != HWQ_SUCCESS) return status;
  } else {
    uint32_t available = 0;
    (void)HwqGetTransmitDescriptorCountOnQueue(h, q, &available);
    if (*count > available) *count = available;
    HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "TX Packet Count = %d\n", *count);
  }
  // One slot has to stay unused: posting all 32 of a ring of 32 would bring the tail back to its
  // start, which looks like an empty ring.
  if (*count == n) *count = n - 1;
  const bool push = HwqGetTxMode(h) != 0;
  uint32_t index = t->NextAvailableDescriptor;
  for (uint32_t k = 0; k < *count && k < n; ++k) {
    HWQ_DESCRIPTOR local;
    HWQ_DESCRIPTOR* d = _HwqReadDescriptor(_HwqPelstTxSlot(t, index), &local, kPelstTxKind, 0);
    // The done bit must be clear at posting, or the slot would be read as finished before it was
    // sent.
    uint32_t w3 = TxWord(d, 3) & ~kPelstTxDone;
    if (PelstTag(h)) {
      HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "Setting FTAG bit in TX descriptor\n");
      w3 |= kPelstTxTag;
    }
    SetTxWord(d, 3, w3);
    HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS,
                  "Setting TX descriptor to: 0x%08x'%08x (Queue=%4d, Packet=%4d)\n", TxWord(d, 3),
                  TxWord(d, 2), q, k + 1);
    _HwqWriteDescriptor(_HwqPelstTxSlot(t, index), d, kPelstTxKind, 0);
    if (push) (void)PelstPushWrite(h, q, index, d);
    index = index + 1 == n ? 0 : index + 1;
  }
  // In pull mode one tail write after the loop hands over the whole batch.
  if (!push) (void)HwqWriteMacRegister32(h, t->TailRegister, index);
  t->NextAvailableDescriptor = index;
  return HWQ_SUCCESS;
}

// Translates the status fields of a received descriptor into the library's receive flags. It also
// stores the hash in the adapter when the descriptor names a hash type.
uint32_t PelstReceiveFlags(HWQ_ADAPTER_HANDLE h, const uint8_t* d) {
  uint16_t status, vlan, word1;
  uint32_t hash;
  std::memcpy(&status, d + 8, 2);
  std::memcpy(&vlan, d + 14, 2);
  std::memcpy(&word1, d + 0, 2);
  std::memcpy(&hash, d + 4, 4);
  uint32_t flags = 0;
  // The error bits and the type are looked at only when status bit 0x2 is set.
  if ((status & 0x2) != 0) {
    flags = 0x1;
    if (status & 0x2000) flags |= 0x100000;
    if (status & 0x400) flags |= 0x400000;
    if (status & (0x8000 | 0x1000)) flags |= 0x40;
    if (status & (0x4000 | 0x800)) flags |= 0x20;
    const uint32_t type = word1 & 0xF;
    if (type != 0) {
      flags |= type << 23;
      h->LastReceiveHash = hash;
    }
  }
  if (vlan != 0) {
    HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "Vlan packet is identified.  VLAN Tag = 0x%04X\n",
                  vlan);
    flags |= uint32_t{vlan} << 16;
  }
  return flags;
}

// Takes the next received packet of a queue, if there is one, and gives its slot back to the
// hardware with the same buffer. The slot is consumed even if the caller passes no buffer, so that
// packet's data is then lost to the caller.
HWQ_STATUS PelstReceiveDataAndDescriptor(HWQ_ADAPTER_HANDLE h, uint32_t q, void* buffer,
                                         uint32_t* length, uint32_t* flags, HWQ_DESCRIPTOR* out) {
  HWQ_PELST_CONTEXT* c = PelstContext(h);
  if (c->RxQueues == nullptr || q >= c->RxQueueCount || c->RxQueues[q].DescriptorRing == nullptr)
    return HWQ_RESOURCE_NOT_AVAILABLE;
  HWQ_PELST_RECEIVE_QUEUE* r = &c->RxQueues[q];
  const uint32_t x = r->NextDescriptorToCheck;
  HWQ_DESCRIPTOR local;
  HWQ_DESCRIPTOR* d = _HwqReadDescriptor(&r->DescriptorRing[x], &local, kPelstRxKind, 1);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(d);
  uint16_t packet_length, status, word;
  std::memcpy(&packet_length, bytes + 12, 2);
  std::memcpy(&status, bytes + 8, 2);
  std::memcpy(&word, bytes + 2, 2);
  const bool small = (word & 0x8000) != 0;
  // Bits 5 to 14 hold the header length: 0x8800 has the small bit set and gives 0x0800 >> 5 = 64.
  const uint32_t header_length = (word & 0x7FFF) >> 5;
  // Status bit 0 is set once the hardware has filled the slot. Until then nothing is changed and
  // the same slot is checked next time.
  if ((status & 1) == 0) {
    HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS,
                  "%s: Resource not available (Queue = %d). Descriptor Physical:  %08X'%08X\n",
                  "_HwqPelstReceiveDataAndDescriptorOnQueue", q,
                  static_cast<uint32_t>(r->DescriptorRingPhysical >> 32),
                  static_cast<uint32_t>(r->DescriptorRingPhysical));
    return HWQ_RESOURCE_NOT_AVAILABLE;
  }
  uint32_t w[8];
  std::memcpy(w, bytes, 32);
  HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS,
                "Descriptor index: %02d: at [0x%08x]: %08x'%08x|%08x'%08x|%08x'%08x|%08x'%08x\n", x,
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&r->DescriptorRing[x])), w[1],
                w[0], w[3], w[2], w[5], w[4], w[7], w[6]);
  HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS,
                "RX descriptor: status = 0x%04x, packet length = %d, hdr length = %d, small = %d\n",
                status, packet_length, header_length, small ? 1 : 0);
  if (flags != nullptr) *flags = PelstReceiveFlags(h, bytes);
  if (buffer != nullptr && length != nullptr && *length != 0) {
    // The copy is the smallest of the caller's room, the packet length and the adapter's frame
    // limit.
    uint32_t copy = *length;
    if (packet_length < copy) copy = packet_length;
    if (h->MaximumFrameSize < copy) copy = h->MaximumFrameSize;
    if (small) {
      // A small packet takes its length from the header length field instead.
      copy = header_length < *length ? header_length : *length;
      HwqCopyFromDmaMemory(buffer, r->BufferAddresses[x], copy);
      HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "%d) Length of the small packet = %d\n", x, copy);
    } else {
      HwqCopyFromDmaMemory(buffer, r->BufferAddresses[x], copy);
      HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "%d) Length of the packet = %d\n", x, copy);
      // Both length checks only log; the data has been copied already and the call still succeeds.
      if (packet_length > HWQ_PELST_BUFFER_BYTES)
        HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS,
                      "Error: too large packet received (length = %d)\n", packet_length);
      if (packet_length < 15)
        HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS,
                      "Error: too small packet received (length = %d)\n", packet_length);
    }
    *length = copy;
    HwqDebugPrint(HWQ_PELST_TRACE_DESCRIPTORS, "%d) Buffer Address: %08X\n", x,
                  static_cast<uint32_t>(r->BufferPhysicalAddresses[x]));
  }
  // The caller gets the descriptor as the hardware wrote it, so this copy has to come before the
  // rewrite below.
  if (out != nullptr) std::memcpy(out, bytes, 32);
  // Give the descriptor back with its buffer.
  HWQ_DESCRIPTOR back;
  std::memcpy(&back, bytes, 32);
  std::memcpy(&r->DescriptorCopies[x], &back, 32);
  uint8_t* b = reinterpret_cast<uint8_t*>(&back);
  if (r->DescriptorType == 1) std::memset(b + 16, 0, 16);
  std::memcpy(b, &r->BufferPhysicalAddresses[x], 8);
  // These bytes held the status. Overwriting them with the buffer address clears the done bit, as
  // long as buffer addresses are even.
  std::memcpy(b + 8, &r->BufferPhysicalAddresses[x], 8);
  _HwqWriteDescriptor(&r->DescriptorRing[x], &back, kPelstRxKind, 0);
  (void)HwqWriteMacRegister32(h, r->TailRegister, x);
  // The tail now names the slot just returned, one behind the next to check: in a ring of 128,
  // slot 127 leaves the tail at 127 and the next check at 0.
  r->NextDescriptorToCheck = x + 1 == r->DescriptorCount ? 0 : x + 1;
  return HWQ_SUCCESS;
}

HWQ_STATUS PelstReceiveDataOnQueue(HWQ_ADAPTER_HANDLE h, uint32_t q, void* buffer, uint32_t* length,
                                   uint32_t* flags) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering %s\n", "_HwqPelstReceiveDataOnQueue");
  return HwqReceiveDataAndDescriptorOnQueue(h, q, buffer, length, flags, nullptr);
}

HWQ_STATUS PelstSetStoreBadPacket(HWQ_ADAPTER_HANDLE, uint8_t) {
  HwqDebugPrint(HWQ_PELST_TRACE_ENTRY, "Entering ***EMPTY*** %s\n", "_HwqPelstSetStoreBadPacket");
  return HWQ_NOT_IMPLEMENTED;
}

}  // namespace

extern "C" {

// Fills the packet entries of the operation table. _HwqPelstInstallQueueOperations calls it last,
// so installing the queue operations installs these too. Table must not be null.
void _HwqPelstInstallPacketOperations(AdapterOperationTable* Table) {
  AdapterOperationTable& t = *Table;
  t.TransmitDataOnQueue = PelstTransmitDataOnQueue;
  t.TransmitDataOnQueueAndConfirm = PelstTransmitDataOnQueueAndConfirm;
  t.TransmitDataAndDescriptorOnQueue = PelstTransmitDataAndDescriptor;
  t.TransmitDataAndDescriptorOnQueueAndConfirm = PelstTransmitDataAndDescriptorOnQueueAndConfirm;
  t.TransmitDescriptorOnQueue = PelstTransmitDescriptorOnQueue;
  t.LoadPackets = PelstLoadPackets;
  t.TransmitPackets = PelstTransmitPackets;
  t.ReceiveDataOnQueue = PelstReceiveDataOnQueue;
  t.ReceiveDataAndDescriptorOnQueue = PelstReceiveDataAndDescriptor;
  t.SetStoreBadPacket = PelstSetStoreBadPacket;
}

}  // extern "C"
