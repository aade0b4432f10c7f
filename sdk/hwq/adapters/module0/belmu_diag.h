// The gigabit diagnostic transmit and receive engine: queue registers, descriptor bits and the
// routines its files share. Rings hold 16-byte descriptors; the engine reaches them and the
// packet buffers only through the library's DMA copies (in place in direct access mode).
#pragma once
#include "belmu_i.h"
#include "hwq_diag_engine.h"

// ---- Registers ---------------------------------------------------------------------------------
inline constexpr uint32_t BELMU_REG_TCTL = 0x0400;
inline constexpr uint32_t BELMU_REG_TIPG = 0x0410;
inline constexpr uint32_t BELMU_REG_RFCTL = 0x5008;
inline constexpr uint32_t BELMU_REG_MRQC = 0x5818;

// Offsets within a queue's register bank (receive 0x2800, transmit 0x3800 for queues 0 to 3,
// 0xC000 and 0xE000 above).
enum : uint32_t {
  // Register writes carry 32 bits while DMA addresses have 64, so an address takes two registers:
  // 0x123456000 goes out as 0x23456000 in the low one and 0x1 in the high one. The write-back pair
  // below is split the same way.
  BELMU_QREG_BASE_LOW = 0x00,
  BELMU_QREG_BASE_HIGH = 0x04,
  BELMU_QREG_LENGTH = 0x08,
  BELMU_QREG_SPLIT = 0x0C,
  BELMU_QREG_HEAD = 0x10,
  BELMU_QREG_TAIL = 0x18,
  BELMU_QREG_CONTROL = 0x28,
  BELMU_QREG_WRITE_BACK_LOW = 0x38,
  // The highest offset that still fits a bank of queue 4 and above, where banks lie only 0x40
  // apart. An offset added for all queues must stay below 0x40.
  BELMU_QREG_WRITE_BACK_HIGH = 0x3C,
  // Must not be used with queue 4 or higher: 0x40 is the whole bank stride there, so for queue 4
  // BelmuTxRegister would give 0xE140, which is the low base register of queue 5.
  BELMU_QREG_ARBITRATION = 0x40,  // transmit, queues 0 to 3
};
// Turns a queue number and a bank offset into a register address. The upper formula multiplies the
// full queue number, not the number less 4, so queue 4 starts at 0xC100 and not at 0xC000. Queue 1
// tail is 0x2800 + 0x100 + 0x18 = 0x2918; queue 4 control is 0xC000 + 0x100 + 0x28 = 0xC128. The
// queue number is not checked, so a caller must bound it first.
inline uint32_t BelmuRxRegister(uint32_t queue, uint32_t reg) {
  return queue < 4 ? 0x2800 + 0x100 * queue + reg : 0xC000 + 0x40 * queue + reg;
}
// Same split at queue 4 as the receive side, with the transmit bases: queue 3 control is 0x3800 +
// 0x300 + 0x28 = 0x3B28, queue 5 tail is 0xE000 + 0x140 + 0x18 = 0xE158. Mixing up the two helpers
// still yields a plausible address, but in the other direction's bank.
inline uint32_t BelmuTxRegister(uint32_t queue, uint32_t reg) {
  return queue < 4 ? 0x3800 + 0x100 * queue + reg : 0xE000 + 0x40 * queue + reg;
}
// The single bit 0x02000000, so it can be set, cleared or tested without touching the rest of the
// word.
inline constexpr uint32_t BELMU_QUEUE_ENABLE = 1u << 25;

// ---- Descriptor bits ---------------------------------------------------------------------------
inline constexpr uint32_t BELMU_TX_END_OF_PACKET = 0x01000000;
inline constexpr uint32_t BELMU_TX_INSERT_VLAN = 0x40000000;
// Covers bit 29 and bits 20 to 23. The end-of-packet bit (24) and the VLAN bit (30) lie outside
// it, so masking a descriptor word with it leaves the kind alone, whichever of those two is set.
inline constexpr uint32_t BELMU_TX_KIND_MASK = 0x20F00000;
// Bit 0 of its word: test it with a bitwise AND, since a comparison for equality fails as soon as
// another bit is set too.
inline constexpr uint32_t BELMU_DESCRIPTOR_DONE = 0x1;

// Bit 5 of the category mask: a line printed under it appears only while the current mask or the
// log mask has that bit.
inline constexpr HWQ_DEBUG_MASK BELMU_DEBUG_TXRX = 0x20;

// The transmit and receive queue of a number, or null when the context has no such queue.
inline HWQ_TRANSMIT_QUEUE* BelmuTxQueue(HWQ_ADAPTER_HANDLE handle, uint32_t queue) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(handle);
  // The order matters: the context is tested before its fields are read. The array is tested apart
  // from the count, so a count without an array still gives null. Valid numbers run from 0 to the
  // count less 1; with a count of 4, queue 3 passes and queue 4 does not.
  if (context == nullptr || context->TransmitQueues == nullptr ||
      queue >= context->TransmitQueueCount)
    return nullptr;
  // Points into the context's own array, so a change made through it is seen by every later
  // lookup. The caller must not free it, nor keep it beyond the life of that array.
  return &context->TransmitQueues[queue];
}
// Receive queues have their own array and count, so a number that BelmuTxQueue accepts may still
// give null here. Each direction needs its own lookup and its own null test.
inline HWQ_RECEIVE_QUEUE* BelmuRxQueue(HWQ_ADAPTER_HANDLE handle, uint32_t queue) {
  HWQ_BELMU_CONTEXT* context = BelmuContext(handle);
  if (context == nullptr || context->ReceiveQueues == nullptr ||
      queue >= context->ReceiveQueueCount)
    return nullptr;
  return &context->ReceiveQueues[queue];
}
// Descriptor i of a ring of 16-byte descriptors (the address is not touched).
inline HWQ_DESCRIPTOR* BelmuRingSlot(HWQ_DESCRIPTOR* ring, uint32_t index) {
  // Stepping in bytes fixes the stride at the short descriptor size, whatever the size of
  // HWQ_DESCRIPTOR: index 3 lies 48 bytes into the ring. The index is widened first because a
  // 32-bit product would wrap, 0x10000000 * 16 coming out as 0. Nothing checks the index against
  // the ring's length; that is up to the caller.
  return reinterpret_cast<HWQ_DESCRIPTOR*>(reinterpret_cast<uint8_t*>(ring) +
                                           uint64_t{index} * HWQ_SHORT_DESCRIPTOR_BYTES);
}
// Packet and receive buffers: at most 16 KB, or the largest DMA allocation when smaller.
inline uint32_t BelmuPacketBufferBytes() {
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  // A limit of 0x1000 gives 4096 bytes, a limit of 0x10000 gives 16384. A limit of 0 comes back as
  // 0, so a caller that divides by the result or allocates with it must expect that.
  return largest < 0x4000 ? largest : 0x4000;
}

extern "C" {

// ---- Resources (belmu_diag_resources.cpp) ------------------------------------------------------
HWQ_STATUS _HwqBelmuAllocateTransmitResourcesSlot(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                                  void* Unused);
HWQ_STATUS _HwqBelmuAllocateReceiveResourcesSlot(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                                 void* Unused);
// Takes the queue record itself, where the receive counterpart below takes a queue number; the two
// calls are not interchangeable in form.
HWQ_STATUS HwqBelmuAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                             HWQ_TRANSMIT_QUEUE* Queue);
HWQ_STATUS HwqBelmuAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                            uint32_t Queue);
HWQ_STATUS _HwqBelmuFreeTransmitQueue(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Queue);
HWQ_STATUS _HwqBelmuFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuFreeReceiveResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS _HwqBelmuSetupTxRxStructures(HWQ_ADAPTER_HANDLE Handle);
// Returns nothing, as does its transmit counterpart, so a caller cannot learn from the call
// whether the queue was set up.
void _HwqBelmuSetupReceiveStructuresPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
void _HwqBelmuSetupTransmitStructuresPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS _HwqBelmuSetupReceiveControl(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS _HwqBelmuSetTransmitDefaults(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuSetReceiveDefaults(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuResetTransmitBufferOwnership(HWQ_ADAPTER_HANDLE Handle);

// ---- Transmit (belmu_diag_transmit.cpp) --------------------------------------------------------
HWQ_STATUS _HwqBelmuTransmitDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                        uint32_t Length, uint32_t* Options);
HWQ_STATUS _HwqBelmuTransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                  const void* Data, uint32_t Length,
                                                  uint32_t WaitTries, uint32_t* Options);
// These functions have C linkage, which rules out overloads, so each combination of data,
// descriptor and confirmation needs a name of its own.
HWQ_STATUS _HwqBelmuTransmitDataAndDescriptorOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle,
                                                               uint32_t Queue, const void* Data,
                                                               uint32_t Length, uint32_t WaitTries,
                                                               uint32_t* Options,
                                                               HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS _HwqBelmuTransmitDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS _HwqBelmuTransmitDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                     const void* Data, uint32_t Length,
                                                     uint32_t* Options, HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS _HwqBelmuConfirmTransmit(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Tries);
HWQ_STATUS _HwqBelmuGetTransmitDescriptorCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                      uint32_t* Count);
HWQ_STATUS _HwqBelmuLoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count);
HWQ_STATUS _HwqBelmuTransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                    uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count);

// ---- Receive (belmu_diag_receive.cpp) ----------------------------------------------------------
HWQ_STATUS _HwqBelmuReceiveDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                       uint32_t* Length, uint32_t* Status);
HWQ_STATUS HwqBelmuReceiveDataAndDescriptor(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                            uint32_t* Length, uint32_t* Status,
                                            HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS _HwqBelmuGetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                   uint32_t* Count);
void _HwqBelmuReturnReceiveDescriptor(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Index);
void* _HwqBelmuGetTxBufferOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
void* _HwqBelmuGetRxBufferOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS _HwqBelmuReturnRxBufferOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);

// ---- Queues, units, types and counting methods (belmu_diag_queues.cpp) -------------------------
HWQ_STATUS _HwqBelmuDisableRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS _HwqBelmuSetTransmitUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqBelmuSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqBelmuSetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type);
HWQ_STATUS _HwqBelmuSetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type);
// The result is the type itself with no separate status, so a failure could only show as one of
// the returned values. The same holds for the transmit getter.
uint32_t _HwqBelmuGetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqBelmuGetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuSetResourceCountMethod(HWQ_ADAPTER_HANDLE Handle, uint32_t Method,
                                           uint8_t Transmit);
uint32_t _HwqBelmuGetSupportedResourceCountMethods(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit);
HWQ_STATUS _HwqBelmuUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t First,
                                            uint8_t Second);
uint32_t _HwqBelmuGetHwStatFailures(HWQ_ADAPTER_HANDLE Handle);
// The caller supplies a whole HWQ_RECEIVE_QUEUE record here, unlike BelmuRxQueue, which hands out
// a pointer into the context.
HWQ_STATUS _HwqBelmuGetCurrentRxQueueResources(HWQ_ADAPTER_HANDLE Handle, HWQ_RECEIVE_QUEUE* Copy);
HWQ_STATUS _HwqBelmuGetRxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_RECEIVE_QUEUE* Copy);
HWQ_STATUS _HwqBelmuGetCurrentTxQueueResources(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Copy);
HWQ_STATUS _HwqBelmuGetTxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_TRANSMIT_QUEUE* Copy);
HWQ_STATUS _HwqBelmuSetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS _HwqBelmuSetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
uint32_t _HwqBelmuGetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqBelmuGetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqBelmuGetTxQueueCount(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqBelmuGetRxQueueCount(HWQ_ADAPTER_HANDLE Handle);
// The direction has to be given because transmit and receive queues are numbered separately, both
// from 0.
bool _HwqBelmuIsQueueEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t Transmit);
HWQ_STATUS _HwqBelmuGetTxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);
HWQ_STATUS _HwqBelmuGetRxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);

// ---- Offload preparation (belmu_filters_offloads.cpp) ------------------------------------------
HWQ_STATUS _HwqBelmuPrepareOffloadDescriptors(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              HWQ_DESCRIPTOR* Data, HWQ_DESCRIPTOR* Context,
                                              bool* ContextNeeded);

// ---- Statistics, LEDs, interrupts (belmu_stats.cpp) ---------------------------------------------
HWQ_STATUS _HwqBelmuSetInterrupts(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
// The buffer is untyped, so the compiler cannot check what is passed; Size is the only description
// of it that goes along.
HWQ_STATUS _HwqBelmuGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size);
HWQ_STATUS _HwqBelmuClearAdapterStatistics(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqBelmuGetSfpType(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuBlinkAdapterLeds(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds,
                                     uint32_t PeriodMs);
HWQ_STATUS _HwqBelmuBlinkAdapterLedsEx(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds,
                                       uint32_t PeriodMs);

// ---- Packet buffer and descriptor memory (belmu_packet_memory.cpp) -----------------------------
uint32_t _HwqBelmuGetFifoSize(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuGetFifoRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Region, uint32_t* Start,
                                  uint32_t* End);
HWQ_STATUS _HwqBelmuReadFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value);
HWQ_STATUS _HwqBelmuReadFifo32Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Region,
                                 uint32_t* Value);
HWQ_STATUS _HwqBelmuWriteFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t Value);
uint32_t _HwqBelmuGetPoolCount(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqBelmuGetPoolQueueRange(HWQ_ADAPTER_HANDLE Handle, uint32_t Region, uint32_t* Start,
                                      uint32_t* End);
// Word is an untyped pointer without a size, so the compiler accepts a pointer to any object here.
HWQ_STATUS _HwqBelmuSetupPool(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, void* Word);

// ---- Slot fills of the engine and its neighbours (belmu_diag_slots.cpp) ----------------------
void _HwqBelmuInstallDiagOperations(HWQ_ADAPTER_HANDLE Adapter);

}  // extern "C"
