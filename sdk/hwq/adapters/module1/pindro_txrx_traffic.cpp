// The 10/100 family's traffic: the transmit block, transmits with and without confirmation,
// reclaiming finished blocks and counting the free ones, receives with the return of each
// descriptor to the frame area, and packet preloading and bursts.
#include <cstring>

#include "pindro_module.h"

namespace {

// Sends and receives frames through two linked rings shared with the device, which sets bit 15 of
// a block's first word when it is done. Transmits fill the block at CbToSend; counting the free
// blocks is also what reclaims finished ones, moving CbToCleanUp forward and crediting their
// bytes. Receives take the descriptor at RxToProcess, copy the frame out, hand the descriptor back
// and step on. Bursts load packets into the records' host buffers and then send from there.
constexpr uint16_t kTrafficComplete = 0x8000;
constexpr HWQ_DEBUG_MASK kTrafficTrace = HWQ_PINDRO_TRACE_DATA;

uint16_t TrafficGet16(const uint8_t* p, uint32_t at) {
  return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
}
void TrafficPut16(uint8_t* p, uint32_t at, uint16_t v) {
  p[at] = static_cast<uint8_t>(v);
  p[at + 1] = static_cast<uint8_t>(v >> 8);
}
void TrafficPut32(uint8_t* p, uint32_t at, uint32_t v) {
  for (uint32_t i = 0; i < 4; ++i) p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t TrafficBlockStatus(const HWQ_PINDRO_CB_RECORD* record) {
  uint8_t status[2] = {};
  HwqCopyFromDmaMemory(status, record->Block, 2);
  return TrafficGet16(status, 0);
}

// Gives a descriptor back to the frame area as the new end of the list.
void TrafficReturnRfd(HWQ_PINDRO_RFD_RECORD* record) {
  uint8_t head[16] = {};
  HwqCopyFromDmaMemory(head, record->Block, sizeof(head));
  TrafficPut16(head, 0, 0);
  // Bit 15 of this word marks the end of the list. It is set here before it is cleared on the
  // previous descriptor below, so the list is not left without an end in between.
  TrafficPut16(head, 2, 0x8000);
  TrafficPut32(head, 8, 0xFFFFFFFF);
  TrafficPut16(head, 12, 0);
  TrafficPut16(head, 14, HWQ_PINDRO_RFD_DATA_BYTES);
  HwqCopyToDmaMemory(record->Block, head, sizeof(head));
  uint8_t previous[4] = {};
  HwqCopyFromDmaMemory(previous, record->Previous->Block, sizeof(previous));
  TrafficPut16(previous, 2, 0);
  HwqCopyToDmaMemory(record->Previous->Block, previous, sizeof(previous));
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqPindroFillTransmitCb(HWQ_ADAPTER_HANDLE Handle, uint8_t* Block, const void* Data,
                                    uint32_t Length) {
  // A longer frame is cut to the maximum and the block is still filled; the status at the end
  // tells the caller that it was too large.
  const uint32_t n = Length < HWQ_PINDRO_MAX_FRAME ? Length : HWQ_PINDRO_MAX_FRAME;
  if (Data != nullptr) std::memcpy(Block + 16, Data, n);
  TrafficPut16(Block, 2, 4);
  TrafficPut32(Block, 8, 0xFFFFFFFF);
  TrafficPut16(Block, 12, static_cast<uint16_t>(n | 0x8000));
  // For a frame of 1518 bytes the count word is 0x85EE and this threshold is 1518 / 8 = 189.
  Block[14] = static_cast<uint8_t>(n / 8);
  Block[15] = 1;
  // Kept for the reclaim, which adds it to TransmittedBytes if the block shows complete.
  PindroContext(Handle)->CbToSend->ByteCount = n;
  return Length > HWQ_PINDRO_MAX_FRAME ? HWQ_PACKET_SIZE_TOO_LARGE : HWQ_SUCCESS;
}

HWQ_STATUS HwqPindroTransmitData(HWQ_ADAPTER_HANDLE Handle, uint32_t, const void* Data,
                                 uint32_t Length, uint32_t*) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!context->CommandUnitRunning) {
    HwqDebugPrint(HWQ_PINDRO_TRACE, "HwqPindroTransmitData: HWQ_ADAPTER_START_REQUIRED!!!\n");
    return HWQ_ADAPTER_START_REQUIRED;
  }
  return _HwqPindroExecuteCb(Handle, Data, Length, _HwqPindroFillTransmitCb);
}

HWQ_STATUS _HwqPindroTransmitDataAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                            const void* Data, uint32_t Length, uint32_t Tries,
                                            uint32_t* Flags) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  if (!context->CommandUnitRunning) {
    HwqDebugPrint(HWQ_PINDRO_TRACE, "HwqPindroTransmitData: HWQ_ADAPTER_START_REQUIRED!!!\n");
    return HWQ_ADAPTER_START_REQUIRED;
  }
  const HWQ_STATUS status = HwqPindroTransmitData(Handle, Queue, Data, Length, Flags);
  if (status != HWQ_SUCCESS) return status;
  // A successful transmit moves CbToSend on, so the block just filled is the one before it.
  const HWQ_PINDRO_CB_RECORD* sent = context->CbToSend->Previous;
  // One status read per try, 1 us apart. With 0 tries the block is not read and the answer is a
  // time-out, although the frame has already been handed over.
  for (uint32_t i = 0; i < Tries; ++i) {
    if (TrafficBlockStatus(sent) & kTrafficComplete) return HWQ_SUCCESS;
    HwqDelayMicroseconds(1);
  }
  return HWQ_TRANSMIT_TIMEOUT;
}

HWQ_STATUS _HwqPindroGetTransmitResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t,
                                                     uint32_t* Count) {
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  *Count = 0;
  HWQ_PINDRO_CB_RECORD* send = context->CbToSend;
  if (send == nullptr || context->CbToCleanUp == nullptr) return HWQ_SUCCESS;
  // The newest completed block, walking back from the next one to fill.
  HWQ_PINDRO_CB_RECORD* newest = context->CbToCleanUp;
  // The status of CbToCleanUp itself is not tested. If no later block is complete, newest stays
  // equal to it and nothing is reclaimed.
  for (HWQ_PINDRO_CB_RECORD* r = send; r != context->CbToCleanUp; r = r->Previous) {
    if (TrafficBlockStatus(r) & kTrafficComplete) {
      newest = r;
      break;
    }
  }
  uint8_t block[16];
  // Stops short of the newest completed block, which stays unreclaimed until a later one
  // completes. Older blocks are reclaimed even without the complete bit, but then add no bytes.
  while (context->CbToCleanUp != newest) {
    HWQ_PINDRO_CB_RECORD* r = context->CbToCleanUp;
    HwqCopyFromDmaMemory(block, r->Block, sizeof(block));
    if (TrafficGet16(block, 0) & kTrafficComplete)
      context->Statistics.TransmittedBytes += r->ByteCount;
    r->ByteCount = 0;
    uint8_t fresh[16] = {};
    // Bytes 4 to 7 are carried over while the rest of the head is reset. The cleared status keeps
    // the block from looking complete before its next use.
    std::memcpy(fresh + 4, block + 4, 4);
    TrafficPut32(fresh, 8, 0xFFFFFFFF);
    HwqCopyToDmaMemory(r->Block, fresh, sizeof(fresh));
    context->CbToCleanUp = r->Next;
  }
  uint32_t free = 0;
  // The block before CbToCleanUp is left out of the count. In a ring of 5 with CbToCleanUp at
  // block 0 and CbToSend at block 1, blocks 1, 2 and 3 are counted, so 3 are free.
  for (HWQ_PINDRO_CB_RECORD* r = send; r != context->CbToCleanUp->Previous; r = r->Next) {
    ++free;
    // Ends the walk should the links not lead to the stopping block within one ring's length.
    if (free > context->CommandRingCount) break;
  }
  *Count = free;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroReceiveDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t, void* Buffer,
                                        uint32_t* Length, uint32_t* EndOfFrame) {
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context->RxToProcess == nullptr) return HWQ_NO_RECEIVE_PENDING;
  uint8_t head[16];
  HWQ_PINDRO_RFD_RECORD* record = context->RxToProcess;
  HwqCopyFromDmaMemory(head, record->Block, sizeof(head));
  if ((TrafficGet16(head, 0) & kTrafficComplete) == 0) {
    _HwqPindroCheckReceiveNoResources(Handle);
    return HWQ_NO_RECEIVE_PENDING;
  }
  const uint16_t count = TrafficGet16(head, 12);
  // A count word of 0xC050 is a good frame of 80 bytes. 0x8050 is a hardware failure, yet the
  // frame is still copied and its descriptor returned, so a bad frame does not hold up those
  // behind it.
  const HWQ_STATUS status = (count & 0xC000) == 0xC000 ? HWQ_SUCCESS : HWQ_HARDWARE_FAILURE;
  if (EndOfFrame != nullptr) *EndOfFrame = (count & 0x8000) != 0 ? 1 : 0;
  // The device writes the count: never more than the descriptor's data area.
  uint32_t frame = count & 0x3FFF;
  if (frame > HWQ_PINDRO_RFD_DATA_BYTES) frame = HWQ_PINDRO_RFD_DATA_BYTES;
  // Length brings the buffer's size in and takes the bytes copied out: an 80-byte frame read into
  // 64 bytes gives its first 64, with no status of its own for the cut. Without a buffer, or with
  // a size of 0, the frame is dropped.
  if (Buffer != nullptr && Length != nullptr && *Length != 0) {
    if (frame < *Length) *Length = frame;
    HwqCopyFromDmaMemory(Buffer, static_cast<uint8_t*>(record->Block) + 16, *Length);
  }
  context->Statistics.ReceivedBytes += frame;
  // Must follow the copy: it clears the head and gives the descriptor back to the device, which
  // may then write a new frame over the data.
  TrafficReturnRfd(record);
  _HwqPindroCheckReceiveNoResources(Handle);
  context->RxToProcess = record->Next;
  return status;
}

HWQ_STATUS _HwqPindroGetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t,
                                                    uint32_t* Count) {
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Count == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  *Count = 0;
  HWQ_PINDRO_RFD_RECORD* record = context->RxToProcess;
  // Looks ahead without consuming anything, and stops at the first descriptor not yet complete.
  // The ring count bounds it, since a ring full of completed descriptors would otherwise be
  // counted round and round.
  for (uint32_t i = 0; record != nullptr && i < context->ReceiveRingCount; ++i) {
    uint8_t status[2];
    HwqCopyFromDmaMemory(status, record->Block, sizeof(status));
    if ((TrafficGet16(status, 0) & kTrafficComplete) == 0) {
      if (i == 0) _HwqPindroCheckReceiveNoResources(Handle);
      break;
    }
    ++*Count;
    record = record->Next;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroLoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t, uint8_t* Data,
                                 uint32_t DataSize, uint32_t PacketSize, uint32_t* Count) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context == nullptr || Count == nullptr || Data == nullptr) return HWQ_INVALID_PARAMETER;
  if (PacketSize > Handle->MaximumFrameSize || PacketSize > HWQ_PINDRO_BLOCK_BYTES)
    return HWQ_INVALID_PARAMETER;
  uint32_t free = 0;
  (void)HwqGetTransmitResourceCount(Handle, &free);
  // The caller's count is cut to the free blocks, so that no block still waiting to be sent is
  // overwritten; the caller reads back how many were loaded.
  if (*Count > free) *Count = free;
  // CbToSend itself is not moved, so a burst that follows starts at the first record loaded here.
  HWQ_PINDRO_CB_RECORD* record = context->CbToSend;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < *Count && record != nullptr; ++i, record = record->Next) {
    // The data is reused from its start when it runs out: with 128 bytes and 64-byte packets, the
    // third packet begins at offset 0 again.
    if (offset >= DataSize) offset = 0;
    std::memcpy(record->HostBuffer, Data + offset, PacketSize);
    record->PacketLength = PacketSize;
    offset += PacketSize;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroTransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                     uint32_t DataSize, uint32_t PacketSize, uint32_t* Count) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context == nullptr || Count == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (Data != nullptr) {
    status = HwqLoadPackets(Handle, Queue, Data, DataSize, PacketSize, Count);
    HwqDebugPrint(kTrafficTrace, "Packet Count from HwqLoadPackets = %d\n", *Count);
  } else {
    uint32_t free = 0;
    (void)HwqGetTransmitResourceCount(Handle, &free);
    // With no new data the burst sends what the records' host buffers already hold, again limited
    // to the free blocks.
    if (*Count > free) *Count = free;
    HwqDebugPrint(kTrafficTrace, "Packet Count = %d\n", *Count);
  }
  HWQ_PINDRO_CB_RECORD* record = context->CbToSend;
  for (uint32_t i = 0; i < *Count && record != nullptr; ++i) {
    HWQ_PINDRO_CB_RECORD* next = record->Next;
    status = HwqTransmitData(Handle, record->HostBuffer, record->PacketLength, nullptr);
    record = next;
  }
  return status;
}

}  // extern "C"
