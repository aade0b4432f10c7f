// The 10/100 family's two rings: the receive frame area and the command-block ring, their
// allocation, release and set-up at every start, the receive unit switch and its no-resources
// restart, and the ring queries.
#include <cstring>

#include "pindro_module.h"

namespace {

// Blocks of 2048 and 2064 bytes that start on a 4096-byte boundary never cross the next one.
constexpr uint32_t kRingAlignment = 4096;
constexpr HWQ_DEBUG_MASK kRingTrace = HWQ_PINDRO_TRACE;

// Stores the low byte first whatever the byte order of the host, as the controller expects: 0x8000
// becomes 00 80.
void RingPut16(uint8_t* block, uint32_t at, uint16_t value) {
  block[at] = static_cast<uint8_t>(value);
  block[at + 1] = static_cast<uint8_t>(value >> 8);
}
void RingPut32(uint8_t* block, uint32_t at, uint32_t value) {
  for (uint32_t i = 0; i < 4; ++i) block[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Drops the command unit's bits, so callers can compare the result directly with the HWQ_PINDRO_RU
// values.
uint8_t RingReceiveStatus(HWQ_ADAPTER_HANDLE handle) {
  return _HwqPindroRead8(handle, HWQ_PINDRO_STATUS) & HWQ_PINDRO_RU_STATUS_MASK;
}

// count is the number of records that own a block, which is less than the ring length when an
// allocation stopped half way. Blocks go before the array because their addresses are stored in
// it. The pointer, cursor and length are then cleared so that later calls see no ring.
void RingFreeReceive(HWQ_ADAPTER_HANDLE handle, uint32_t count) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(handle);
  for (uint32_t i = 0; i < count; ++i)
    HwqFreeDeviceDma(handle, context->ReceiveRing[i].Block, __FILE__, __LINE__);
  HwqFreeMemory(context->ReceiveRing, __FILE__, __LINE__);
  context->ReceiveRing = nullptr;
  context->RxToProcess = nullptr;
  context->ReceiveRingCount = 0;
}

// Works like RingFreeReceive but releases two buffers per record. After a failed allocation the
// last record counted may hold just one of them, and the other is passed on as null.
void RingFreeCommand(HWQ_ADAPTER_HANDLE handle, uint32_t count) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(handle);
  for (uint32_t i = 0; i < count; ++i) {
    HwqFreeDeviceDma(handle, context->CommandRing[i].Block, __FILE__, __LINE__);
    HwqFreeMemory(context->CommandRing[i].HostBuffer, __FILE__, __LINE__);
  }
  HwqFreeMemory(context->CommandRing, __FILE__, __LINE__);
  context->CommandRing = nullptr;
  context->CbToSend = nullptr;
  context->CbToCleanUp = nullptr;
  context->CommandRingCount = 0;
}

// Closes the array into a circle. With 4 records, Next of record 3 is (3 + 1) % 4 = 0 and Previous
// of record 0 is (0 + 4 - 1) % 4 = 3; adding count before taking 1 away keeps the unsigned index
// from wrapping below zero. A single record links to itself, and a count of 0 never reaches the
// modulo.
template <typename Record>
void RingLink(Record* ring, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    ring[i].Next = &ring[(i + 1) % count];
    ring[i].Previous = &ring[(i + count - 1) % count];
  }
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqPindroAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void*) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context == nullptr) return HWQ_INVALID_ADAPTER_HANDLE;
  // Cleared first, so that after any failure below the no-resources check finds no record and
  // returns.
  context->RxToProcess = nullptr;
  if (Count == 0 || Count == 0xFFFFFFFF) Count = HWQ_PINDRO_DEFAULT_RFDS;
  auto* ring = static_cast<HWQ_PINDRO_RFD_RECORD*>(
      HwqAllocateMemory(Count * sizeof(HWQ_PINDRO_RFD_RECORD), __FILE__, __LINE__));
  if (ring == nullptr) {
    HwqDebugPrint(kRingTrace, "RX resource allocation failed.\n");
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  // Gives every record a null Block until its own allocation succeeds.
  std::memset(ring, 0, Count * sizeof(HWQ_PINDRO_RFD_RECORD));
  // Stored before the blocks exist because RingFreeReceive finds the array through the context
  // when the loop has to back out.
  context->ReceiveRing = ring;
  context->ReceiveRingCount = Count;
  HwqDebugPrint(kRingTrace, "Allocating %d receive resources\n", Count);
  // Links the host records alone, which needs nothing but the array. The links inside the blocks
  // need physical addresses and are written later by _HwqPindroSetupReceiveStructures.
  RingLink(ring, Count);
  for (uint32_t i = 0; i < Count; ++i) {
    ring[i].Block = HwqAllocateDeviceDma(Handle, HWQ_PINDRO_RFD_BYTES, kRingAlignment,
                                         &ring[i].PhysicalAddress, __FILE__, __LINE__);
    if (ring[i].Block == nullptr) {
      // Record i has no block, so just the i records before it are released.
      RingFreeReceive(Handle, i);
      HwqDebugPrint(kRingTrace, "RX resource allocation failed.\n");
      return HWQ_RESOURCE_ALLOCATION_FAILED;
    }
    HwqSetDmaMemory(ring[i].Block, 0, HWQ_PINDRO_RFD_BYTES);
  }
  // Set once every block exists, so a non-null cursor means a complete ring.
  context->RxToProcess = ring;
  HwqDebugPrint(kRingTrace, "RX descriptor ring at physical addr: 0x%08X'%08X\n",
                static_cast<uint32_t>(ring[0].PhysicalAddress >> 32),
                static_cast<uint32_t>(ring[0].PhysicalAddress));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void*) {
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  context->CbToSend = nullptr;
  context->CbToCleanUp = nullptr;
  if (Count == 0 || Count == 0xFFFFFFFF) Count = HWQ_PINDRO_DEFAULT_CBS;
  auto* ring = static_cast<HWQ_PINDRO_CB_RECORD*>(
      HwqAllocateMemory(Count * sizeof(HWQ_PINDRO_CB_RECORD), __FILE__, __LINE__));
  if (ring == nullptr) return HWQ_RESOURCE_ALLOCATION_FAILED;
  std::memset(ring, 0, Count * sizeof(HWQ_PINDRO_CB_RECORD));
  context->CommandRing = ring;
  context->CommandRingCount = Count;
  HwqDebugPrint(kRingTrace, "Allocating %d command block descriptors\n", Count);
  RingLink(ring, Count);
  for (uint32_t i = 0; i < Count; ++i) {
    ring[i].ByteCount = 0;
    ring[i].Block = HwqAllocateDeviceDma(Handle, HWQ_PINDRO_BLOCK_BYTES, kRingAlignment,
                                         &ring[i].PhysicalAddress, __FILE__, __LINE__);
    ring[i].HostBuffer =
        static_cast<uint8_t*>(HwqAllocateMemory(HWQ_PINDRO_BLOCK_BYTES, __FILE__, __LINE__));
    // Both allocations are tried before this test, so either one may have succeeded when the other
    // failed.
    if (ring[i].Block == nullptr || ring[i].HostBuffer == nullptr) {
      // Includes record i itself, unlike the receive ring, because it may own one of its two
      // buffers.
      RingFreeCommand(Handle, i + 1);
      HwqDebugPrint(kRingTrace, "CB resource allocation failed.\n");
      return HWQ_RESOURCE_ALLOCATION_FAILED;
    }
    HwqSetDmaMemory(ring[i].Block, 0, HWQ_PINDRO_BLOCK_BYTES);
  }
  // Nothing is queued yet, so sending and clean-up begin at the same record.
  context->CbToSend = ring;
  context->CbToCleanUp = ring;
  HwqDebugPrint(kRingTrace, "CB descriptor ring at physical addr: 0x%08X'%08X\n",
                static_cast<uint32_t>(ring[0].PhysicalAddress >> 32),
                static_cast<uint32_t>(ring[0].PhysicalAddress));
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqPindroFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqPindroIsValid(Handle)) {
    HwqDebugPrint(kRingTrace, "HwqPindroFreeTransmitResources: Handle is not valid\n");
    return HWQ_INVALID_ADAPTER_HANDLE;
  }
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  // The first block stands for the whole ring: allocation either completes every record or
  // releases them all and clears the pointer.
  if (context->CommandRing == nullptr || context->CommandRing[0].Block == nullptr)
    return HWQ_RESOURCE_ALLOCATION_FAILED;
  HwqDebugPrint(kRingTrace, "HwqPindroFreeTransmitResources: freeing virtual memory.\n");
  RingFreeCommand(Handle, context->CommandRingCount);
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqPindroFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqPindroIsValid(Handle)) {
    HwqDebugPrint(kRingTrace, "HwqPindroFreeReceiveResources: Handle is not valid\n");
    return HWQ_INVALID_ADAPTER_HANDLE;
  }
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context->ReceiveRing == nullptr) return HWQ_SUCCESS;
  HwqDebugPrint(kRingTrace, "HwqPindroFreeReceiveResources: freeing virtual memory.\n");
  RingFreeReceive(Handle, context->ReceiveRingCount);
  return HWQ_SUCCESS;
}

// Builds each block in local memory and copies it over in one piece, so all 2048 bytes of the old
// command are replaced and the block is never filled in field by field in DMA memory. It must run
// while the controller is not working through the ring, since it rewrites every block and moves
// both cursors.
void _HwqPindroSetupTransmitStructures(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  uint8_t block[HWQ_PINDRO_BLOCK_BYTES];
  for (uint32_t i = 0; i < context->CommandRingCount; ++i) {
    HWQ_PINDRO_CB_RECORD& record = context->CommandRing[i];
    std::memset(block, 0, sizeof(block));
    // Next of the last record is the first, so the controller's list is a circle as well.
    RingPut32(block, 4, static_cast<uint32_t>(record.Next->PhysicalAddress));
    RingPut32(block, 8, 0xFFFFFFFF);
    RingPut16(block, 12, 0x8000);
    HwqCopyToDmaMemory(record.Block, block, sizeof(block));
    record.ByteCount = 0;
  }
  // Printed ahead of the reset, so the trace shows where the cursors stood before this set-up.
  HwqDebugPrint(HWQ_PINDRO_TRACE_DATA, "Tx pointers: CbToSend=%08p, CbToCleanUp=%08p\n",
                static_cast<void*>(context->CbToSend), static_cast<void*>(context->CbToCleanUp));
  context->CbToSend = context->CommandRing;
  context->CbToCleanUp = context->CommandRing;
}

// Rewrites the 16-byte header of each block and leaves the data area behind it as it was. Clearing
// the header also removes the status of a frame received earlier, so no old frame looks new after
// a restart.
void _HwqPindroSetupReceiveStructures(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(kRingTrace, "Entering _HwqPindroSetupReceiveStructures\n");
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  uint8_t head[16];
  for (uint32_t i = 0; i < context->ReceiveRingCount; ++i) {
    HWQ_PINDRO_RFD_RECORD& record = context->ReceiveRing[i];
    std::memset(head, 0, sizeof(head));
    // Marks the one record whose Next wraps to the start: of 256 records, just the last. Its link
    // below still points to the first block.
    RingPut16(head, 2, record.Next == context->ReceiveRing ? 0x8000 : 0);
    RingPut32(head, 4, static_cast<uint32_t>(record.Next->PhysicalAddress));
    RingPut32(head, 8, 0xFFFFFFFF);
    // Room for frame data after the header; 2048 is stored as the bytes 00 08.
    RingPut16(head, 14, HWQ_PINDRO_RFD_DATA_BYTES);
    HwqCopyToDmaMemory(record.Block, head, sizeof(head));
  }
  // Has to match the block at which _HwqPindroSetReceiveUnit starts the controller, which is also
  // the first.
  context->RxToProcess = context->ReceiveRing;
}

HWQ_STATUS _HwqPindroSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (Enable && !context->ReceiveUnitRunning) {
    if (context->ReceiveRing == nullptr) return HWQ_ADAPTER_START_REQUIRED;
    HwqDebugPrint(kRingTrace, "Enabling the receive unit\n");
    const HWQ_STATUS status =
        _HwqPindroIssueScbCommand(Handle, HWQ_PINDRO_RU_START,
                                  static_cast<uint32_t>(context->ReceiveRing[0].PhysicalAddress));
    // Gives the unit time to change state before its status is read.
    HwqDelayMilliseconds(10);
    const uint8_t unit = RingReceiveStatus(Handle);
    // Any state other than ready counts as a failed start. ReceiveUnitRunning stays false, so a
    // later call issues the start again.
    if (unit != HWQ_PINDRO_RU_READY) {
      HwqDebugPrint(kRingTrace, "RU did not start RuStatus = %02X\n", unit);
      return HWQ_ADAPTER_START_REQUIRED;
    }
    context->ReceiveUnitRunning = true;
    return status;
  }
  if (!Enable && context->ReceiveUnitRunning) {
    HwqDebugPrint(kRingTrace, "Stopping the receive unit\n");
    const HWQ_STATUS status = _HwqPindroIssueScbCommand(Handle, HWQ_PINDRO_RU_ABORT, 0);
    HwqDelayMilliseconds(10);
    // Just the ready state counts as still running here; a unit that reports no resources is taken
    // as stopped.
    if (RingReceiveStatus(Handle) == HWQ_PINDRO_RU_READY) {
      HwqDebugPrint(kRingTrace, "RU did not stop\n");
      return HWQ_ADAPTER_START_REQUIRED;
    }
    context->ReceiveUnitRunning = false;
    return status;
  }
  // Reached when the unit is already in the requested state, so callers cannot repeat a start or
  // stop and expect success.
  return HWQ_INVALID_ADAPTER_HANDLE;
}

// Restarts a receive unit that ran out of free blocks. It starts from RxToProcess and not from the
// first record, so that the controller fills next the block the host will look at next; any other
// block would put the two out of step. ReceiveUnitRunning is not touched, because the unit is
// still meant to be on.
void _HwqPindroCheckReceiveNoResources(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context->RxToProcess == nullptr || RingReceiveStatus(Handle) != HWQ_PINDRO_RU_NO_RESOURCES)
    return;
  HwqDebugPrint(HWQ_PINDRO_TRACE_DATA, "RNR at Rx pointers: RxToProcess=%08p\n",
                static_cast<void*>(context->RxToProcess));
  (void)_HwqPindroIssueScbCommand(Handle, HWQ_PINDRO_RU_START,
                                  static_cast<uint32_t>(context->RxToProcess->PhysicalAddress));
}

HWQ_STATUS _HwqPindroGetCurrentRxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                                HWQ_RECEIVE_QUEUE* Record) {
  if (Record == nullptr) return HWQ_INVALID_PARAMETER;
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context->ReceiveRing == nullptr) return HWQ_ADAPTER_START_REQUIRED;
  // Copies the first record, not the one at RxToProcess, as 32 raw bytes including its host
  // pointers. The caller's structure needs at least that much room, and the pointers go stale once
  // the ring is released.
  std::memcpy(static_cast<void*>(Record), context->ReceiveRing, sizeof(HWQ_PINDRO_RFD_RECORD));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroGetCurrentTxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                                HWQ_TRANSMIT_QUEUE* Record) {
  if (Record == nullptr) return HWQ_INVALID_PARAMETER;
  if (!_HwqPindroIsValid(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_PINDRO_CONTEXT* context = PindroContext(Handle);
  if (context->CommandRing == nullptr) return HWQ_ADAPTER_START_REQUIRED;
  // The same raw copy for the first command record, here 56 bytes.
  std::memcpy(static_cast<void*>(Record), context->CommandRing, sizeof(HWQ_PINDRO_CB_RECORD));
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqPindroGetRxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  if (Count == nullptr || PindroContext(Handle) == nullptr) return HWQ_INVALID_PARAMETER;
  *Count =
      PindroContext(Handle)->ReceiveRing != nullptr ? PindroContext(Handle)->ReceiveRingCount : 0;
  // An absent ring was stored as 0 above, so the caller gets both a usable count and a status that
  // says there is nothing.
  return *Count != 0 ? HWQ_SUCCESS : HWQ_RESOURCE_NOT_AVAILABLE;
}

HWQ_STATUS _HwqPindroGetTxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  if (Count == nullptr || PindroContext(Handle) == nullptr) return HWQ_INVALID_PARAMETER;
  *Count =
      PindroContext(Handle)->CommandRing != nullptr ? PindroContext(Handle)->CommandRingCount : 0;
  return *Count != 0 ? HWQ_SUCCESS : HWQ_RESOURCE_NOT_AVAILABLE;
}

}  // extern "C"
