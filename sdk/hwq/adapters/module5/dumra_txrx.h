// The 40 GbE diagnostic traffic engine: per-queue descriptor rings and receive buffers in DMA
// memory, the queue-enable handshake, the queue contexts in the host memory cache, and the
// register offsets these share.
#pragma once
#include <cstdint>

#include "dumra_module.h"
#include "hwq_diag_engine.h"

// ---- Queue registers (BAR 0, q the function's queue, g the device-wide queue) ---------------
inline constexpr uint32_t DUMRA_QTX_ENA = 0x100000;     // + 4q: bit 0 request, bit 2 status
// Indexed by the function's own queue number: queue 3 is at 0x120000 + 12 = 0x12000C.
inline constexpr uint32_t DUMRA_QRX_ENA = 0x120000;     // + 4q: same bits
// Indexed by the device-wide queue in blocks of 128, with integer division: g = 300 gives 300 /
// 128 = 2, so the register is at 0xE6508. Using the function's queue number here would pick the
// wrong block whenever the function's queues do not start at 0.
inline constexpr uint32_t DUMRA_QTX_PREENA = 0xE6500;   // + 4 (g / 128)
inline constexpr uint32_t DUMRA_QTX_CTL = 0x104000;     // + 4q
// Queue 2's tail is at 0x108008. The receive tails have a separate base, so the same queue number
// leads to two different registers.
inline constexpr uint32_t DUMRA_QTX_TAIL = 0x108000;    // + 4q
inline constexpr uint32_t DUMRA_QTX_SETUP = 0xE4000;    // + 4q: cleared at set-up
inline constexpr uint32_t DUMRA_QRX_TAIL = 0x128000;    // + 4q
// The limit is in the upper half, so it needs a shift by 16: a register value of 0x25800000 means
// 0x2580 = 9600 bytes.
inline constexpr uint32_t DUMRA_MAC_FRAME = 0x1E2140;   // bits 31:16 the MAC's largest frame

// Request and status are separate bits of one register, so writing the request does not by itself
// show that the queue has changed state; the status bit has to be read for that. The same masks
// fit the transmit and the receive enable registers.
inline constexpr uint32_t DUMRA_QENA_REQUEST = 0x1, DUMRA_QENA_STATUS = 0x4;
// The queue field covers bits 0 to 10, that is 0 to 2047, and stays clear of the enable flag in
// bit 31 and the disable flag in bit 30, so one write can combine a queue number with a flag.
inline constexpr uint32_t DUMRA_PREENA_QUEUE = 0x7FF, DUMRA_PREENA_ENABLE = 0x80000000u;
inline constexpr uint32_t DUMRA_PREENA_DISABLE = 0x40000000u;

// At 16 bytes a descriptor this makes a ring of 64 x 16 = 1024 bytes.
inline constexpr uint32_t DUMRA_DEFAULT_DESCRIPTORS = 64;
// 0x3000 is 12288 bytes, the 12K ceiling named for DumraTrafficBufferBytes below.
inline constexpr uint32_t DUMRA_RX_BUFFER_LIMIT = 0x3000;
inline constexpr uint32_t DUMRA_COUNT_HEAD_WRITEBACK = 4;

// ---- Trace masks of the engine --------------------------------------------------------------
inline constexpr HWQ_DEBUG_MASK DUMRA_TRACE_QUEUE_ERROR = 0x18;
inline constexpr HWQ_DEBUG_MASK DUMRA_TRACE_DMA = 0x200000;
// This bit is also part of DUMRA_TRACE_QUEUE_ERROR (0x18), so the two masks are not disjoint.
inline constexpr HWQ_DEBUG_MASK DUMRA_TRACE_HEAD_WB = 0x8;
inline constexpr HWQ_DEBUG_MASK DUMRA_TRACE_DESC_TYPE = 0x800;

// The record of transmit queue q / receive queue q; null past the count or without an array.
inline HWQ_TRANSMIT_QUEUE* DumraTxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  // The tests run left to right, so the context is known to exist before its fields are read. With
  // a count of 8, queues 0 to 7 pass and 8 gives null; callers have to check for null before using
  // the record.
  if (context == nullptr || context->TxQueues == nullptr || Queue >= context->TxQueueCount)
    return nullptr;
  // The cast comes before the addition, so Queue steps over whole records and not bytes. The
  // result points into the context's own array: the caller must not free it or keep it after the
  // array is released.
  return static_cast<HWQ_TRANSMIT_QUEUE*>(context->TxQueues) + Queue;
}
// Same rules as the transmit lookup, but with the receive array and its own count, so a queue
// number valid for one direction may give null for the other.
inline HWQ_RECEIVE_QUEUE* DumraRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  if (context == nullptr || context->RxQueues == nullptr || Queue >= context->RxQueueCount)
    return nullptr;
  return static_cast<HWQ_RECEIVE_QUEUE*>(context->RxQueues) + Queue;
}

// The staged descriptors of transmit queue q (process memory, 16 bytes a descriptor): the
// library's transmit record has no field for them, so the context keeps one pointer per queue.
HWQ_DESCRIPTOR** DumraTxStaging(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);

// A receive (and transmit pool) buffer's size: the DMA limit, at most 12K.
uint32_t DumraTrafficBufferBytes();

extern "C" {

// ---- Queue enables and selection ------------------------------------------------------------
HWQ_STATUS _HwqDumraEnableQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Transmit);
HWQ_STATUS _HwqDumraDisableQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Transmit);
HWQ_STATUS _HwqDumraDisableRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
bool _HwqDumraIsQueueEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t Transmit);
HWQ_STATUS _HwqDumraSetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS _HwqDumraSetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
uint32_t _HwqDumraGetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqDumraGetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqDumraGetTxQueueCount(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqDumraGetRxQueueCount(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraGetTxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);
HWQ_STATUS _HwqDumraGetRxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);
HWQ_STATUS _HwqDumraGetCurrentTxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                               HWQ_TRANSMIT_QUEUE* Copy);
HWQ_STATUS _HwqDumraGetTxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_TRANSMIT_QUEUE* Copy);
HWQ_STATUS _HwqDumraGetCurrentRxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                               HWQ_RECEIVE_QUEUE* Copy);
HWQ_STATUS _HwqDumraGetRxQueueResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        HWQ_RECEIVE_QUEUE* Copy);
HWQ_STATUS _HwqDumraSetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type);
uint32_t _HwqDumraGetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqDumraGetMaximumFrameSize(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);

// ---- Rings, buffers and their set-up ----------------------------------------------------------
HWQ_STATUS _HwqDumraAllocateTransmitResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Amount,
                                                      void* Unused, uint32_t Queue);
HWQ_STATUS _HwqDumraAllocateReceiveResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Amount,
                                                     void* Unused, uint32_t Queue);
HWQ_STATUS _HwqDumraAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Amount,
                                              void* Unused);
HWQ_STATUS _HwqDumraAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Amount,
                                             void* Unused);
HWQ_STATUS _HwqDumraFreeTransmitResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS _HwqDumraFreeReceiveResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS _HwqDumraFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle);
// Differs from _HwqDumraAllocateReceiveResources above by the leading underscore and the
// arguments. With C linkage the parameter types are not part of the symbol, so the two cannot be
// overloads and that underscore is all that keeps them apart.
HWQ_STATUS HwqDumraAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                            uint32_t Source);
HWQ_STATUS _HwqDumraSetupTransmitQueue(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Record,
                                       uint32_t Queue);
// Returns nothing, unlike the transmit counterpart, so a caller cannot tell from the call itself
// whether the set-up worked.
void _HwqDumraSetupReceiveQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
HWQ_STATUS _HwqDumraSetupTransmitQueues(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraSetupFirstReceiveQueue(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraSetupTransmitReceive(HWQ_ADAPTER_HANDLE Handle);

// ---- Transmit and receive ----------------------------------------------------------------------
HWQ_STATUS _HwqDumraSetResourceCountMethod(HWQ_ADAPTER_HANDLE Handle, uint32_t Method,
                                           uint8_t Transmit);
uint32_t _HwqDumraGetSupportedResourceCountMethods(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit);
HWQ_STATUS _HwqDumraLoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Packets,
                                uint32_t Total, uint32_t Size, uint32_t* Count);
HWQ_STATUS _HwqDumraTransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Packets,
                                    uint32_t Total, uint32_t Size, uint32_t* Count);
HWQ_STATUS _HwqDumraTransmitDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                        const void* Data, uint32_t Length, uint32_t* Flags);
HWQ_STATUS _HwqDumraTransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                  const void* Data, uint32_t Length,
                                                  uint32_t Wait, uint32_t* Flags);
HWQ_STATUS _HwqDumraTransmitDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                     const void* Data, uint32_t Length,
                                                     uint32_t* Flags, HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS _HwqDumraTransmitDataAndDescriptorOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle,
                                                               uint32_t Queue, const void* Data,
                                                               uint32_t Length, uint32_t Wait,
                                                               uint32_t* Flags,
                                                               HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS _HwqDumraTransmitDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS _HwqDumraWaitForTransmitCompletion(HWQ_ADAPTER_HANDLE Handle,
                                              HWQ_TRANSMIT_QUEUE* Record, uint32_t Wait,
                                              uint32_t Queue);
HWQ_STATUS _HwqDumraGetTransmitDescriptorCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                      uint32_t* Count);
HWQ_STATUS _HwqDumraReceiveDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                    void* Buffer, uint32_t* Length,
                                                    uint32_t* Status, HWQ_DESCRIPTOR* Copy);
HWQ_STATUS _HwqDumraReceiveDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                       uint32_t* Length, uint32_t* Status);
void _HwqDumraReturnReceiveDescriptor(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t Index);
HWQ_STATUS _HwqDumraGetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                   uint32_t* Count);
void _HwqDumraSetupTransmitOffloads(HWQ_ADAPTER_HANDLE Handle, HWQ_DESCRIPTOR* Data,
                                    HWQ_DESCRIPTOR* Context, bool* NeedContext);
void _HwqDumraSetDataDescriptorOffloads(HWQ_ADAPTER_HANDLE Handle, HWQ_DESCRIPTOR* Data);

// ---- Statistics and receive filters
// --------------------------------------------------------------
uint64_t _HwqDumraReadStatisticCounter(HWQ_ADAPTER_HANDLE Handle, uint32_t Low, uint32_t High,
                                       uint64_t* Value, uint64_t Baseline);
HWQ_STATUS _HwqDumraUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t First,
                                            uint8_t Second);
HWQ_STATUS _HwqDumraGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size);
HWQ_STATUS _HwqDumraClearAdapterStatistics(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqDumraGetHwStatFailures(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraSetStoreBadPacket(HWQ_ADAPTER_HANDLE Handle, uint8_t On);
bool _HwqDumraIsVlanEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Index);
// Mode is the complete new state, not a change to the old one: a bit left clear turns its flag
// off. A caller that wants to add one flag must pass the bits of the others again. Bits above the
// lowest three are ignored.
HWQ_STATUS _HwqDumraSetPromiscueousMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
// Only 0 and 1 are meaningful. 0 removes active filters and succeeds without a command when none
// are active; 1 installs the set anew, even if it is already there.
HWQ_STATUS _HwqDumraSetupVlanFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);

// ---- Firmware-held registers, loopback, RSS and the switch
// ---------------------------------------
HWQ_STATUS _HwqDumraReadRegisterEx(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
// Offset must be below 0x400000. On the firmware route a failure is reported as
// HWQ_AQ_COMMAND_FAILED, while the direct route passes on the status of the plain register write.
HWQ_STATUS _HwqDumraWriteRegisterEx(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
// For port 2 this gives 8 through the firmware and 0 directly. The route is decided anew at each
// call, so a stored result goes stale if the flash or firmware debug mode changes. The handle must
// have a context, since this function has no status with which to report a missing one.
uint32_t _HwqDumraPortRegisterOffset(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraGetLoopbackMode(HWQ_ADAPTER_HANDLE Handle, uint32_t* Mode);
bool _HwqDumraSetLoopbackMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
HWQ_STATUS _HwqDumraSetPhyLoopback(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
// Uses the table size from the device capabilities, so these must be filled in first; a size of 0
// writes no register and still returns success.
HWQ_STATUS _HwqDumraFillRssLookupTable(HWQ_ADAPTER_HANDLE Handle);
// More than a query: it rewrites the lookup table, the hash key and the VSI's queue map, and
// releases queue 0's receive resources. Do not call it while that queue is receiving.
HWQ_STATUS _HwqDumraGetRssHwSpecs(HWQ_ADAPTER_HANDLE Handle, uint32_t* Queues,
                                  uint32_t* TableSize);
// Returns the queue number itself, not a status, in the range 0 to 63. Entries past 255 wrap round
// to the start of the table.
uint32_t _HwqDumraGetRssRedirectionEntry(HWQ_ADAPTER_HANDLE Handle, uint32_t Entry);
// Sets the MainVsiSeid that the promiscuous, VLAN and scaling functions address, so run it before
// them. Each run replaces the stored switch layout, and pointers to the earlier SwitchConfig
// become invalid.
HWQ_STATUS _HwqDumraGetSwitchConfiguration(HWQ_ADAPTER_HANDLE Handle);

// ---- Time synchronisation, offloads and fixed slots ------------------------------------------
HWQ_STATUS _HwqDumraSetDefaultFilterSettings(HWQ_ADAPTER_HANDLE Handle);
// The two flags are easy to swap: (handle, true, false) restores the default settings and stops
// time stamping, while (handle, false, true) starts it with the settings as they are. Register
// failures are not reported.
HWQ_STATUS _HwqDumraSetTimeSync(HWQ_ADAPTER_HANDLE Handle, bool Refresh, bool Enable);
HWQ_STATUS _HwqDumraReadSystemTime(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time);
// HWQ_NO_TIMESTAMP is the normal answer while nothing is latched, and *Stamp is then 0, so a
// polling caller should go by the status and not by the value.
HWQ_STATUS _HwqDumraReadTxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Stamp);
// Up to four stamps may be latched, but one call hands back a single one and reads the others
// away, so call it often enough that they do not pile up.
HWQ_STATUS _HwqDumraReadRxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Stamp);
// Also answers HWQ_NO_TIMESTAMP when there was nothing to release, which a caller that only wants
// a clean start can ignore.
HWQ_STATUS _HwqDumraUnlatchTxTimestamp(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraUnlatchRxTimestamp(HWQ_ADAPTER_HANDLE Handle);
// The divisor comes before the dividend, against the usual order, and swapping them still compiles
// because the integer types convert.
HWQ_STATUS _HwqDumraSetTimeIncrement(HWQ_ADAPTER_HANDLE Handle, uint64_t Divisor,
                                     int64_t Dividend);
// Sets the rate at which the clock advances, not the time of day; a shift of the time goes through
// _HwqDumraAdjustSystemTime. Value is not const because it is handed to the normalising step, so
// pass a copy if the original still matters. A refused period leaves the registers unchanged.
HWQ_STATUS _HwqDumraSetSystemTime(HWQ_ADAPTER_HANDLE Handle, HWQ_SCALED_VALUE* Value);
// Delta is a signed step relative to the present time. Steps of up to 0x7FFFFFFF either way are
// left to the hardware's adjust register; larger ones rewrite the clock, and the time that passes
// between its read and its write is lost.
HWQ_STATUS _HwqDumraAdjustSystemTime(HWQ_ADAPTER_HANDLE Handle, int64_t Delta);
HWQ_STATUS _HwqDumraWriteTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t Value);
// Writes all ones to the same register that _HwqDumraReadTimeSyncControl reads, and returns the
// status of that write.
HWQ_STATUS _HwqDumraResetTimeSyncControl(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraReadTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value);
HWQ_STATUS _HwqDumraInitializeCapabilities(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraSetCapabilityDefaults(HWQ_ADAPTER_HANDLE Handle);
bool _HwqDumraGetSecurityOffloadCapability(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqDumraGetMaxFilterCount(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind);
HWQ_STATUS _HwqDumraSetupBcnFilter(HWQ_ADAPTER_HANDLE Handle, uint8_t A, uint8_t B, uint16_t C,
                                   uint8_t D);
HWQ_STATUS _HwqDumraSetupMultipleQueues(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable, void* Value);
uint32_t _HwqDumraGetMsixVectorMask(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraSetupOffloads(HWQ_ADAPTER_HANDLE Handle, uint32_t Wanted);
HWQ_STATUS _HwqDumraEnableRxFcoeFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqDumraReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address);
HWQ_STATUS _HwqDumraSetReceiveAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                             uint8_t* Address);

// ---- Host memory cache inspection ------------------------------------------------------------
// One page of the cache as `_HwqDumraGetHmcPage` describes it.
typedef struct _DUMRA_HMC_PAGE_QUERY {
  // Buffer and BufferSize are the two fields not marked as out, so the caller fills them in before
  // the call; the marked ones carry the answer back.
  void* Buffer;
  uint32_t SdIndex;    // out
  uint32_t PdIndex;    // out
  uint32_t SdCount;    // out
  uint32_t EntryType;  // out: 0 none, 1 direct block, 2 paged
  uint32_t BufferSize;
  uint64_t PageSize;   // out
  uint64_t PageValue;  // out: the page's physical address
  uint8_t Valid;       // out
} DUMRA_HMC_PAGE_QUERY;

// The function is already inside the extern "C" block, so repeating the linkage here changes
// nothing.
extern "C" HWQ_STATUS _HwqDumraGetHmcPage(HWQ_ADAPTER_HANDLE Handle, uint32_t SdIndex,
                                          uint32_t PdIndex, DUMRA_HMC_PAGE_QUERY* Query);

// ---- Slot filler of the engine ----------------------------------------------------------------
void _HwqDumraInstallTrafficOperations(HWQ_ADAPTER_STRUCTURE* Adapter);

}  // extern "C"
