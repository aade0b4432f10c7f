// The 10 GbE diagnostic transmit and receive engine: queue registers, descriptor bits and the
// routines its files share. Rings hold 16-byte descriptors; the engine reaches them and the packet
// buffers only through the library's DMA copies (in place in direct access mode).
#pragma once
#include "hwq_diag_engine.h"
#include "tarvo_module.h"

// ---- Registers ---------------------------------------------------------------------------------
inline constexpr uint32_t TARVO_DIAG_FCTRL = 0x5080;
// These offsets are complete register addresses for TarvoDiagRead and TarvoDiagWrite. The
// TARVO_QREG_ values further down are not: they need a queue's base added first.
inline constexpr uint32_t TARVO_DIAG_RXCTRL = 0x3000;
inline constexpr uint32_t TARVO_DIAG_DMATXCTL = 0x4A80;
inline constexpr uint32_t TARVO_DIAG_HLREG0 = 0x4240;
inline constexpr uint32_t TARVO_DIAG_MHADD = 0x4268;
// This is bit 25 of a queue's control register, the one at TARVO_QREG_CONTROL. The VF stop routine
// clears the same bit for its receive queues.
inline constexpr uint32_t TARVO_DIAG_QUEUE_ENABLE = 0x02000000;

// Offsets within a queue's register bank.
enum : uint32_t {
  // Banks are 0x40 bytes apart and the highest offset here is 0x3C, so an offset can't run into
  // the next queue's bank.
  TARVO_QREG_BASE_LOW = 0x00,
  TARVO_QREG_BASE_HIGH = 0x04,
  TARVO_QREG_LENGTH = 0x08,
  TARVO_QREG_HEAD = 0x10,
  // For receive queues up to 15, go through TarvoSrrctlRegister, which uses a different address
  // from this place in the bank.
  TARVO_QREG_SPLIT = 0x14,
  TARVO_QREG_TAIL = 0x18,
  TARVO_QREG_CONTROL = 0x28,
  TARVO_QREG_WRITE_BACK_LOW = 0x38,
  TARVO_QREG_WRITE_BACK_HIGH = 0x3C,
};
// The queue number is not rebased for the upper range, which is why its base is 0xC000: queue 63
// starts at 0x1000 + 0xFC0 = 0x1FC0 and queue 64 at 0xC000 + 0x1000 = 0xD000. The VF register map
// reaches the same addresses. The number is not range-checked.
inline uint32_t TarvoRxRegister(uint32_t queue, uint32_t reg) {
  return (queue < 64 ? 0x1000 : 0xC000) + 0x40 * queue + reg;
}
// One linear range serves all transmit queues: the tail of queue 5 is 0x6000 + 0x140 + 0x18 =
// 0x6158. The caller must keep the queue number in range.
inline uint32_t TarvoTxRegister(uint32_t queue, uint32_t reg) {
  return 0x6000 + 0x40 * queue + reg;
}
// The first sixteen queues have this register in a compact table, four bytes apart, and the rest
// have it in their bank. Queue 15 gives 0x213C and queue 16 gives 0x1414.
inline uint32_t TarvoSrrctlRegister(uint32_t queue) {
  return queue <= 15 ? 0x2100 + 4 * queue : TarvoRxRegister(queue, TARVO_QREG_SPLIT);
}

// ---- Descriptor bits ---------------------------------------------------------------------------
inline constexpr uint32_t TARVO_TX_KIND_MASK = 0x20F00000;
// The context and advanced kinds differ only in bit 20, so apply TARVO_TX_KIND_MASK and compare
// the whole result; testing for the context bits alone would also match an advanced descriptor.
inline constexpr uint32_t TARVO_TX_CONTEXT_KIND = 0x20200000;
inline constexpr uint32_t TARVO_TX_ADVANCED_KIND = 0x20300000;
// Bit 24 lies outside the kind mask, so setting it does not change the kind: 0x21300000 masked is
// still 0x20300000.
inline constexpr uint32_t TARVO_TX_END_OF_PACKET = 0x01000000;
// Bit 0 on its own; test it with a mask, because the other bits of the same word can be set too.
inline constexpr uint32_t TARVO_DESCRIPTOR_DONE = 0x1;

// Trace masks of the engine.
inline constexpr HWQ_DEBUG_MASK TARVO_DIAG_TRACE_DMA = 0x18;
inline constexpr HWQ_DEBUG_MASK TARVO_DIAG_TRACE_TXRX = 0x20;
inline constexpr HWQ_DEBUG_MASK TARVO_DIAG_TRACE_TYPE = 0x800;
// Combines the type mask 0x800 with bit 0x100000. TARVO_DIAG_TRACE_DESCRIPTOR adds that same bit
// to the transmit and receive mask 0x20.
inline constexpr HWQ_DEBUG_MASK TARVO_DIAG_TRACE_SRRCTL = 0x100800;
inline constexpr HWQ_DEBUG_MASK TARVO_DIAG_TRACE_DESCRIPTOR = 0x100020;
inline constexpr HWQ_DEBUG_MASK TARVO_DIAG_TRACE_BLAST = 0x200000;
inline constexpr HWQ_DEBUG_MASK TARVO_DIAG_TRACE_TAIL = 0x800000;

// The transmit and receive queue of a number, or null when the context has no such queue.
inline HWQ_TRANSMIT_QUEUE* TarvoTxQueue(HWQ_ADAPTER_HANDLE handle, uint32_t queue) {
  HWQ_TARVO_CONTEXT* context = TarvoContext(handle);
  // The order matters: the context is tested before its members are read. A number equal to the
  // count is already refused, so with four queues the valid numbers are 0 to 3.
  if (context == nullptr || context->TxQueues == nullptr || queue >= context->TxQueueCount)
    return nullptr;
  // The result points into the context's own array, so writes through it change the live queue,
  // and the pointer must not be kept once that array is freed.
  return &context->TxQueues[queue];
}
// Uses the receive array and its own count, so a number that is valid for transmit can still give
// null here. Callers must test the result.
inline HWQ_RECEIVE_QUEUE* TarvoRxQueue(HWQ_ADAPTER_HANDLE handle, uint32_t queue) {
  HWQ_TARVO_CONTEXT* context = TarvoContext(handle);
  if (context == nullptr || context->RxQueues == nullptr || queue >= context->RxQueueCount)
    return nullptr;
  return &context->RxQueues[queue];
}
// Descriptor i of a ring of 16-byte descriptors (the address is not touched).
inline HWQ_DESCRIPTOR* TarvoRingSlot(HWQ_DESCRIPTOR* ring, uint32_t index) {
  // Steps in bytes, so the 16-byte spacing holds whatever the size of HWQ_DESCRIPTOR: index 3 is
  // 48 bytes in. The index is widened before the multiplication so that it can't wrap at 32 bits.
  // There is no check against the ring's length.
  return reinterpret_cast<HWQ_DESCRIPTOR*>(reinterpret_cast<uint8_t*>(ring) +
                                           uint64_t{index} * HWQ_SHORT_DESCRIPTOR_BYTES);
}
// The engine's buffer size: 16 KB, or the largest DMA allocation when smaller.
inline uint32_t TarvoDiagBufferBytes() {
  // A limit of 0x1000 gives 4 KB buffers and a limit of 0x10000 gives 0x4000. Code that fills or
  // splits buffers should ask this function and not assume 16 KB.
  const uint32_t largest = HwqGetMaximumDmaAllocationSize();
  return largest < 0x4000 ? largest : 0x4000;
}
// Reads the handle directly, so it must not be null, unlike the queue lookups above, which test
// the context they get.
inline bool TarvoIsVfAdapter(HWQ_ADAPTER_HANDLE handle) {
  return handle->VirtualFunctionInfo.IsVirtualFunction != 0;
}
// The access status is dropped, so a caller can't tell a failed read from a register value. Use
// HwqReadMacRegister32 directly where that difference matters.
inline uint32_t TarvoDiagRead(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
  uint32_t value = 0;
  (void)HwqReadMacRegister32(handle, offset, &value);
  return value;
}
// A failed write goes unnoticed here as well. Where the write has to be confirmed, call
// HwqWriteMacRegister32 and test its status.
inline void TarvoDiagWrite(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t value) {
  (void)HwqWriteMacRegister32(handle, offset, value);
}

// The blast layout that the custom-blast allocation hangs on the transmit buffer pool.
typedef struct _HWQ_TARVO_BLAST_RECORD {
  // Slot is a packet count and not a byte offset; multiplied by Stride it gives a place in the
  // buffer, so slot 2 with stride 0x200 is byte 0x400.
  uint32_t Slot;           // next packet's place inside the current buffer
  uint32_t PacketsPerBuffer;
  uint32_t Stride;         // bytes
} HWQ_TARVO_BLAST_RECORD;
// Three 32-bit fields without padding. Adding or widening a field stops the build here, so that
// code relying on the 12-byte layout gets looked at too.
static_assert(sizeof(HWQ_TARVO_BLAST_RECORD) == 12);

extern "C" {

// ---- Resources (tarvo_diag_resources.cpp) ------------------------------------------------------
HWQ_STATUS HwqTarvoAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                             HWQ_TRANSMIT_QUEUE* Queue);
// The last argument is a queue number, whereas the transmit counterpart above takes a pointer to
// the queue itself.
HWQ_STATUS HwqTarvoAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                            uint32_t Queue);
// Has the same parameter list as _HwqTarvoAllocateDefaultReceiveQueue, so both fit one function
// pointer type; keep the two signatures alike.
HWQ_STATUS _HwqTarvoAllocateTransmitQueues(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                           void* Unused);
HWQ_STATUS _HwqTarvoAllocateDefaultReceiveQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                                void* Unused);
// Queue and Source are both plain 32-bit numbers, so swapped arguments would compile without a
// warning.
HWQ_STATUS _HwqTarvoAllocateReceiveResourcesOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                    uint32_t Source);
// Takes a queue pointer, while the receive routine for a single queue,
// _HwqTarvoFreeReceiveResourcesPerQueue, takes a number.
HWQ_STATUS _HwqTarvoFreeTransmitQueue(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Queue);
HWQ_STATUS _HwqTarvoFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoFreeReceiveResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
// Gives back a queue pointer and no status, so a caller has only the pointer to judge the result
// by.
HWQ_RECEIVE_QUEUE* _HwqTarvoSetupRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
// Returns nothing, so the caller gets no direct sign of a failure.
void _HwqTarvoSetupRxBufferSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
// The queue and its number are passed separately and must belong together: pass the same number
// that was given to TarvoTxQueue to get the pointer.
HWQ_STATUS _HwqTarvoResetTxQueue(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Queue,
                                 uint32_t Index);
HWQ_STATUS _HwqTarvoResetTxQueues(HWQ_ADAPTER_HANDLE Handle);

// ---- Queues, units, types, counting methods, packet buffers (tarvo_diag_queues.cpp) -------------
HWQ_STATUS _HwqTarvoDisableRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS _HwqTarvoSetTransmitUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqTarvoSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqTarvoSetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type);
HWQ_STATUS _HwqTarvoSetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type);
// The type is returned directly, without a status, so there is no separate channel for an error.
// The same holds for the transmit getter.
uint32_t _HwqTarvoGetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqTarvoGetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle);
// The last argument chooses the direction. The supported-methods query takes the same flag, so
// pass both the same value when checking a method before setting it.
HWQ_STATUS _HwqTarvoSetResourceCountMethod(HWQ_ADAPTER_HANDLE Handle, uint32_t Method,
                                           uint8_t Transmit);
uint32_t _HwqTarvoGetSupportedResourceCountMethods(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit);
// The caller supplies the storage for Copy. To reach a queue itself, use TarvoTxQueue,
// TarvoRxQueue or _HwqTarvoGetCurrentTxQueueRecord.
HWQ_STATUS _HwqTarvoGetCurrentRxQueueResources(HWQ_ADAPTER_HANDLE Handle, HWQ_RECEIVE_QUEUE* Copy);
HWQ_STATUS _HwqTarvoGetRxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_RECEIVE_QUEUE* Copy);
HWQ_STATUS _HwqTarvoGetCurrentTxQueueResources(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Copy);
HWQ_STATUS _HwqTarvoGetTxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_TRANSMIT_QUEUE* Copy);
HWQ_STATUS _HwqTarvoSetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS _HwqTarvoSetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS _HwqTarvoClearTxQueueControl(HWQ_ADAPTER_HANDLE Handle);
// Shares its signature with _HwqTarvoClearTxQueueControl, so either can be installed behind the
// same function pointer. A change to one signature must be made to both.
HWQ_STATUS _HwqTarvoT101ClearTxQueueControl(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqTarvoGetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqTarvoGetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqTarvoGetTxQueueCount(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqTarvoGetRxQueueCount(HWQ_ADAPTER_HANDLE Handle);
// A bool leaves no room for an error, and Queue is read as a transmit or a receive number
// depending on the last argument.
bool _HwqTarvoIsQueueEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t Transmit);
HWQ_STATUS _HwqTarvoGetTxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);
HWQ_STATUS _HwqTarvoGetRxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);
HWQ_STATUS _HwqTarvoSetTxFifoSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
HWQ_STATUS _HwqTarvoSetRxFifoSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
HWQ_STATUS _HwqTarvoGetTxFifoMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Mode);
HWQ_STATUS _HwqTarvoGetRxFifoMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Mode);
// The double pointer hands out a queue pointer and not a copy, so changes made through it reach
// the queue that it names.
HWQ_STATUS _HwqTarvoGetCurrentTxQueueRecord(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE** Queue);

// ---- Transmit (tarvo_diag_transmit.cpp) ---------------------------------------------------------
HWQ_STATUS _HwqTarvoTransmitDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                        uint32_t Length, uint32_t* Flags);
// Adds a poll limit to the plain transmit. Polls is a count and not a time, so how long it lasts
// depends on the delay between polls.
HWQ_STATUS _HwqTarvoTransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                  const void* Data, uint32_t Length,
                                                  uint32_t Polls, uint32_t* Flags);
// Length and Polls are neighbouring 32-bit arguments, and exchanging them compiles silently.
HWQ_STATUS _HwqTarvoTransmitDataAndDescriptorOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle,
                                                               uint32_t Queue, const void* Data,
                                                               uint32_t Length, uint32_t Polls,
                                                               uint32_t* Flags,
                                                               HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS _HwqTarvoTransmitDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS _HwqTarvoTransmitDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                     const void* Data, uint32_t Length,
                                                     uint32_t* Flags, HWQ_DESCRIPTOR* Descriptor);
// What the descriptor transmits share: the handle, queue, ring and size checks, the reserve of
// free descriptors (counted by `CountFree` when no data is given) and, for a data descriptor with
// data, the packet copied into a pool buffer whose address goes into D0-D1 (`Filled` set).
typedef HWQ_STATUS (*TarvoTxCounter)(HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*);
// Ring and Filled are outputs. _HwqTarvoGetTransmitDescriptorCountOnQueue has the exact form
// CountFree needs, but so does the receive count routine, so the compiler won't catch the wrong
// one being passed.
HWQ_STATUS _HwqTarvoPrepareTxDescriptor(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                        uint32_t Length, HWQ_DESCRIPTOR* Descriptor,
                                        TarvoTxCounter CountFree, HWQ_TRANSMIT_QUEUE** Ring,
                                        bool* Filled);
// Takes no reader argument; the variant below is the one to use when descriptors have to be read
// in another form.
HWQ_STATUS _HwqTarvoWaitForTransmitDone(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Polls);
// A descriptor of a transmit ring as a copy (a generation that keeps them in another form reads
// them through its own reader).
typedef HWQ_DESCRIPTOR (*TarvoTxReader)(HWQ_TRANSMIT_QUEUE*, uint32_t);
// Matches TarvoTxReader and returns by value, so changing the result does not alter the ring, and
// done bits written later do not appear in it. A wait has to call the reader again for each poll.
HWQ_DESCRIPTOR _HwqTarvoReadTxCopy(HWQ_TRANSMIT_QUEUE* Ring, uint32_t Index);
// The wait for the last posted descriptor's done bit (or the head write-back), as read by `Read`.
HWQ_STATUS _HwqTarvoWaitForTransmitDoneWith(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                            uint32_t Polls, TarvoTxReader Read);
// The free descriptors by the write-back walk from next to use, releasing the buffers of done
// ones; `NotCleanTrace` formats the stop (index, count, D1, D0, D3, D2).
uint32_t _HwqTarvoCountWrittenBackTx(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Ring,
                                     uint32_t Queue, TarvoTxReader Read,
                                     const char* NotCleanTrace);
// Has the same form as TarvoTxCounter, so changing its parameters would also break its use as a
// CountFree argument.
HWQ_STATUS _HwqTarvoGetTransmitDescriptorCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                      uint32_t* Count);
// TotalSize comes before PacketSize, both 32-bit, and Count is passed by pointer.
// _HwqTarvoTransmitPackets takes its arguments in the same order.
HWQ_STATUS _HwqTarvoLoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count);
// The preload with its partial-shortage trace given (format with the buffers found and the
// packets asked for).
HWQ_STATUS _HwqTarvoLoadPacketsTraced(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                      uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count,
                                      const char* ShortageTrace);
HWQ_STATUS _HwqTarvoTransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                    uint32_t TotalSize, uint32_t PacketSize, uint32_t* Count);
// Outstanding is passed by pointer, apart from the returned status, so the caller has to provide a
// variable for it.
HWQ_STATUS _HwqTarvoRewindTxTailOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        uint32_t* Outstanding);

// ---- Custom blast (tarvo_diag_blast.cpp) --------------------------------------------------------
HWQ_STATUS _HwqTarvoAllocateTxBlastResources(HWQ_ADAPTER_HANDLE Handle, uint32_t PacketSize,
                                             uint32_t* Descriptors);
// Has no queue argument, unlike _HwqTarvoLoadPackets, so the caller can't choose the queue here.
HWQ_STATUS _HwqTarvoLoadPacketsPerBuffer(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data,
                                         uint32_t Length);

// ---- Receive (tarvo_diag_receive.cpp) -----------------------------------------------------------
HWQ_STATUS _HwqTarvoReceiveDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                       uint32_t* Length, uint32_t* Flags);
// Adds a descriptor pointer to the arguments of _HwqTarvoReceiveDataOnQueue. Length is a pointer
// here, while the transmit routines take it by value.
HWQ_STATUS HwqTarvoReceiveDataAndDescriptor(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                            uint32_t* Length, uint32_t* Flags,
                                            HWQ_DESCRIPTOR* Descriptor);
// Its type is the same as TarvoTxCounter although it counts for receive; don't pass it to
// _HwqTarvoPrepareTxDescriptor.
HWQ_STATUS _HwqTarvoGetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                   uint32_t* Count);
// The receive flags of a descriptor's error bits: the legacy error byte or the advanced status.
uint32_t _HwqTarvoRxErrorFlags(bool Advanced, uint32_t Bits);
// The received descriptor is const, so what goes back into the ring can't be prepared by changing
// it in place.
void _HwqTarvoReturnRxDescriptor(HWQ_ADAPTER_HANDLE Handle, HWQ_RECEIVE_QUEUE* Queue,
                                 uint32_t Index, const HWQ_DESCRIPTOR* Received);
// This and the two routines after it take a const descriptor and report through Flags, so one
// received copy can be handed to each of them in turn.
HWQ_STATUS _HwqTarvoGetRxIpsecStatus(HWQ_ADAPTER_HANDLE Handle, const HWQ_DESCRIPTOR* Descriptor,
                                     uint32_t* Flags);
HWQ_STATUS _HwqTarvoGetRxSecurityStatus(HWQ_ADAPTER_HANDLE Handle,
                                        const HWQ_DESCRIPTOR* Descriptor, uint32_t* Flags);
HWQ_STATUS _HwqTarvoGetRxRssInfo(HWQ_ADAPTER_HANDLE Handle, const HWQ_DESCRIPTOR* Descriptor,
                                 uint32_t* Flags);

// ---- Offloads (tarvo_diag_offloads.cpp) --------------------------------------------------------
HWQ_STATUS _HwqTarvoSetupOffloads(HWQ_ADAPTER_HANDLE Handle, uint32_t Requested);
// Fills the data descriptor and a zeroed context descriptor for the enabled offloads; *PostContext
// says whether the context descriptor goes out first.
HWQ_STATUS _HwqTarvoSetupOffloadDescriptors(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                            HWQ_DESCRIPTOR* Data, HWQ_DESCRIPTOR* Context,
                                            bool* PostContext);

// ---- Receive filters and counters (tarvo_diag_filters.cpp) --------------------------------------
uint32_t _HwqTarvoGetReceiveAddressCount(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoSetupVlanFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
bool _HwqTarvoIsVlanEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Vlan);
// All three results come back through pointers of different widths: two 32-bit counts and an 8-bit
// flag.
HWQ_STATUS _HwqTarvoGetPoolConfiguration(HWQ_ADAPTER_HANDLE Handle, uint32_t* Pools,
                                         uint32_t* QueuesPerPool, uint8_t* Flag);
HWQ_STATUS _HwqTarvoSetupVirtualization(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqTarvoSetReceiveAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address, uint32_t Index);
// The pool result is 64 bits wide and the valid flag 8 bits, so a 32-bit variable must not be cast
// to fit the pool argument. The index comes before the address here, but after it in
// _HwqTarvoSetReceiveAddress.
HWQ_STATUS _HwqTarvoGetReceiveAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address,
                                      uint64_t* Pool, uint8_t* Valid);
HWQ_STATUS _HwqTarvoSetStoreBadPacket(HWQ_ADAPTER_HANDLE Handle, uint8_t Store);
HWQ_STATUS _HwqTarvoSetPromiscuousMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
HWQ_STATUS _HwqTarvoUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmitted,
                                            uint8_t Received);
uint32_t _HwqTarvoGetHwStatFailures(HWQ_ADAPTER_HANDLE Handle);

// ---- Feature set-ups the offload switch calls (security, filters, time sync, hashing) -----------
// (tarvo_diag_linksec.cpp, _ipsec.cpp, _flow_filters.cpp, _ext_filters.cpp, _timesync.cpp)
HWQ_STATUS _HwqTarvoSetupLinkSec(HWQ_ADAPTER_HANDLE Handle, bool Defaults, bool Enable);
// Defaults and Enable are neighbouring bools, so a swapped pair compiles. Not every set-up in this
// group has the Defaults argument.
HWQ_STATUS _HwqTarvoSetupIpsec(HWQ_ADAPTER_HANDLE Handle, bool Defaults, bool Enable);
HWQ_STATUS _HwqTarvoSetupTupleFilters(HWQ_ADAPTER_HANDLE Handle, bool Enable);
HWQ_STATUS _HwqTarvoSetupFlowDirectorFilters(HWQ_ADAPTER_HANDLE Handle, bool Enable);
HWQ_STATUS _HwqTarvoSetupBcn(HWQ_ADAPTER_HANDLE Handle, bool Enable);
HWQ_STATUS _HwqTarvoSetupTimeSync(HWQ_ADAPTER_HANDLE Handle, bool Defaults, bool Enable);
// One routine serves several filters, told apart by Kind, so switching one off needs the same Kind
// that switched it on.
HWQ_STATUS _HwqTarvoSetupExtendedFilters(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, bool Enable);
HWQ_STATUS _HwqTarvoEnableRss(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);

// ---- Statistics, interrupts, largest frame (tarvo_diag_stats.cpp) -----------------------------
HWQ_STATUS _HwqTarvoGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size);
// Has the same parameters as the general routine above. Buffer is untyped, so Size is the only
// thing that tells the callee how much room it has.
HWQ_STATUS _HwqTarvoT101GetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer,
                                             uint32_t Size);
HWQ_STATUS _HwqTarvoClearAdapterStatistics(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoSetInterrupts(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqTarvoSetInterruptThrottling(HWQ_ADAPTER_HANDLE Handle, uint32_t Vector,
                                           uint32_t Interval);
uint32_t _HwqTarvoGetMaximumFrameSize(HWQ_ADAPTER_HANDLE Handle);

// ---- Packet buffers, descriptor caches, chip id (tarvo_diag_memories.cpp) ----------------------
HWQ_STATUS _HwqTarvoReadPacketBuffer32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t RxWidth,
                                       uint32_t TxWidth, uint32_t* Value);
// Mirrors the read, with the value passed directly and not by pointer. The two widths must match
// those used for reading if the same word is to be reached.
HWQ_STATUS _HwqTarvoWritePacketBuffer32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t RxWidth,
                                        uint32_t TxWidth, uint32_t Value);
HWQ_STATUS _HwqTarvoReadFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t* Value);
// Together with _HwqTarvoT101WriteFifo32 it mirrors the general pair's signatures, so replace both
// or neither, or reads and writes may follow different layouts.
HWQ_STATUS _HwqTarvoT101ReadFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t* Value);
HWQ_STATUS _HwqTarvoWriteFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Value);
HWQ_STATUS _HwqTarvoT101WriteFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint32_t Value);
uint32_t _HwqTarvoGetFifoSize(HWQ_ADAPTER_HANDLE Handle);
// The bounds come back through Start and End, with Kind selecting the region; the signature alone
// does not say whether End is inclusive.
HWQ_STATUS _HwqTarvoGetFifoRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint32_t* Start,
                                  uint32_t* End);
uint32_t _HwqTarvoGetDescriptorCacheSize(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoGetDescriptorCacheRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Region,
                                             uint32_t* Start, uint32_t* End);
// Returns a 32-bit number and no status, so a caller can't separate a failed selection from a
// valid result by type alone.
uint32_t _HwqTarvoSelectDescriptorCacheWord(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                            uint32_t Kind);
HWQ_STATUS _HwqTarvoReadDescriptorCache32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word,
                                          uint32_t* Value);
// Shares its form with _HwqTarvoReadDescriptorCache32. There is no writing counterpart for the
// descriptor cache among these declarations.
HWQ_STATUS _HwqTarvoT101ReadDescriptorCache32(HWQ_ADAPTER_HANDLE Handle, uint32_t Word,
                                              uint32_t* Value);
HWQ_STATUS _HwqTarvoReadChipIdentification(HWQ_ADAPTER_HANDLE Handle,
                                           HWQ_CHIP_IDENTIFICATION* Id);

// ---- Hashing, queue groups, addresses, virtual-function count (tarvo_diag_rss.cpp) -------------
HWQ_STATUS _HwqTarvoGetRssHwSpecs(HWQ_ADAPTER_HANDLE Handle, uint32_t* Queues,
                                  uint32_t* TableSize);
// Takes only the handle and returns nothing; _HwqTarvoGetRssRedirectionEntry can be used
// afterwards to look at single entries.
void _HwqTarvoFillRssRedirectionTable(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqTarvoGetRssRedirectionEntry(HWQ_ADAPTER_HANDLE Handle, uint32_t Entry);
// Groups is an untyped pointer, so the compiler can't check it; the caller has to pass the layout
// that the definition expects.
HWQ_STATUS _HwqTarvoSetupMultipleQueues(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable, void* Groups);
// Takes the index before the address, the reverse of _HwqTarvoSetReceiveAddress.
HWQ_STATUS _HwqTarvoSetReceiveAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                             uint8_t* Address);
bool _HwqTarvoIsMacAddressInPool(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address, uint32_t Pool);
uint32_t _HwqTarvoGetNumOfSupportedVfs(HWQ_ADAPTER_HANDLE Handle);

// ---- Slot fill (tarvo_diag_slots.cpp) -----------------------------------------------------------
void _HwqTarvoInstallDiagOperations(HWQ_ADAPTER_STRUCTURE* Adapter);
// Takes the operation table by reference, so a table must already exist, while the routine above
// takes a pointer to the whole adapter structure.
void _HwqTarvoInstallEngineOperations(AdapterOperationTable& Table);

}  // extern "C"
