// The PCI-X 10 GbE family module (library module 2): its module context with the Brask shared
// code's record first, its own queue and statistics records, the init flags and debug categories
// it reads, and the functions its files share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_adapter_services.h"
#include "hwq_diag_engine.h"
#include "shared/brask_api.h"

// Defines the state and constants that the family's source files share. An adapter's ModuleContext
// points to one HWQ_VANDU_CONTEXT, which holds the Brask record, a transmit and a receive queue,
// and two counter arrays. VanduContext and VanduHw lead from a handle to that state and give null
// when there is none, so a caller must test their result or call _HwqVanduIsValid beforehand. Ring
// resources have to be allocated before the ring set-up functions run, because these program the
// addresses and counts that allocation stored.
inline constexpr HWQ_MAC_TYPE HWQ_VANDU_MAC_TYPE = 0x20001;

// ---- Init flags as this module reads them -------------------------------------------------------
inline constexpr uint32_t HWQ_VANDU_INIT_IO_PORTS = 0x00000004;
// Init flags are single bits and can be combined with OR. _HwqVanduSetRegisterAccessMode passes
// HWQ_VANDU_INIT_IO_PORTS on its own to choose port access.
inline constexpr uint32_t HWQ_VANDU_INIT_ENABLE_DEVICE = 0x08000000;
inline constexpr uint32_t HWQ_VANDU_INIT_FLASH = 0x40000000;
// This is bit 31, so flag words must stay unsigned; in a signed 32-bit value it would be the sign
// bit.
inline constexpr uint32_t HWQ_VANDU_INIT_FULL = 0x80000000;

// ---- Debug categories ---------------------------------------------------------------------------
inline constexpr HWQ_DEBUG_MASK HWQ_VANDU_TRACE_ENTRY = 0x10000;
// Categories are single bits, so one message can carry several: HwqVanduResetLink prints its entry
// line with 0x10000 | 0x1000, which is 0x11000.
inline constexpr HWQ_DEBUG_MASK HWQ_VANDU_TRACE_OPEN = 0x200;
inline constexpr HWQ_DEBUG_MASK HWQ_VANDU_TRACE_RELEASE = 0x400;
inline constexpr HWQ_DEBUG_MASK HWQ_VANDU_TRACE_START = 0x800;
// Besides tagging the messages of HwqVanduResetLink, this mask governs whether messages of the
// shared code are let through during its calls.
inline constexpr HWQ_DEBUG_MASK HWQ_VANDU_TRACE_LINK_RESET = 0x1000;
inline constexpr HWQ_DEBUG_MASK HWQ_VANDU_TRACE_LINK_STATE = 0x2000;
inline constexpr HWQ_DEBUG_MASK HWQ_VANDU_TRACE_RESOURCES = 0x200000;
inline constexpr HWQ_DEBUG_MASK HWQ_VANDU_TRACE_DATA = 0x20;

// ---- Sizes
// ----------------------------------------------------------------------------------------
inline constexpr uint32_t HWQ_VANDU_REGISTER_SET_BYTES = 0x20000;
// Counted in 16-bit words, the unit of the EEPROM read and write functions, so this makes 128
// bytes.
inline constexpr uint32_t HWQ_VANDU_EEPROM_WORDS = 64;
// An upper bound and not a fixed size: buffers are smaller when the library's largest DMA
// allocation is below 0x4000 bytes.
inline constexpr uint32_t HWQ_VANDU_BUFFER_BYTES = 0x4000;  // the most a ring buffer holds
// Used when a caller asks for 0 or 0xFFFFFFFF descriptors. It is already a multiple of 8, so
// rounding leaves it at 64.
inline constexpr uint32_t HWQ_VANDU_DEFAULT_DESCRIPTORS = 64;
inline constexpr uint32_t HWQ_VANDU_STATISTICS_COUNTERS = 42;
// A speed code, not a rate. It is reported as the link speed, the advertised speed and the link
// capabilities alike.
inline constexpr uint32_t HWQ_VANDU_LINK_SPEED_10G = 128;

// One ring of the family: transmit or receive.
typedef struct _HWQ_VANDU_QUEUE {
  // The ring's address as the device sees it. Set-up splits it into two 32-bit halves for the base
  // registers.
  uint64_t RingPhysical;
  // The same ring as the processor sees it. Null means no ring is allocated, and allocation tests
  // this to decide whether to create one.
  void* Ring;
  // A multiple of 8 once allocated and 0 after release. Ring length in bytes is this count times
  // 16.
  uint32_t DescriptorCount;
  // Set back to 0, together with Tail, whenever the ring is programmed, so software and device
  // start at the same descriptor.
  uint32_t NextIndex;
  uint32_t Tail;       // transmit: next descriptor to fill; receive: ready found by the count
  uint32_t FreeCount;  // transmit: free descriptors found by the last transmit
  // Entry i is the device address of Buffer[i]; receive set-up copies it into descriptor i. The
  // two arrays are allocated and freed together.
  uint64_t* BufferPhysical;
  // Null means that no buffers exist, in which case allocation goes on to create them even if the
  // ring is already there.
  void** Buffer;
  // The length of both arrays. The release loop runs to this count, so it must be set before the
  // first buffer is allocated.
  uint32_t BufferCount;
} HWQ_VANDU_QUEUE;

typedef struct _HWQ_VANDU_REGISTER_COUNTERS {
  uint64_t Counter[BRASK_STATISTICS_REGISTERS];
} HWQ_VANDU_REGISTER_COUNTERS;
// 480 bytes are 60 counters of 8 bytes, so the build stops if BRASK_STATISTICS_REGISTERS is
// anything but 60.
static_assert(sizeof(HWQ_VANDU_REGISTER_COUNTERS) == 480);

typedef struct _HWQ_VANDU_STATISTICS {
  uint64_t Counter[HWQ_VANDU_STATISTICS_COUNTERS];
} HWQ_VANDU_STATISTICS;
// Ties the record to 42 counters of 8 bytes; adding a counter means changing both the constant and
// this size.
static_assert(sizeof(HWQ_VANDU_STATISTICS) == 336);

// Everything the module keeps for one adapter. The queues are embedded by value, while the rings
// and buffers they point to are separate allocations that must be released through the free
// functions.
typedef struct _HWQ_VANDU_CONTEXT {
  brask_hw Hw;
  HWQ_VANDU_QUEUE TxQueue;
  HWQ_VANDU_QUEUE RxQueue;
  HWQ_VANDU_REGISTER_COUNTERS RegisterCounters;
  HWQ_VANDU_STATISTICS Statistics;
} HWQ_VANDU_CONTEXT;
// Keeps the context and its brask_hw at the same address, so a pointer to one is also the address
// of the other. New fields must go after Hw.
static_assert(offsetof(HWQ_VANDU_CONTEXT, Hw) == 0);

// The family's 16-byte descriptor in the rings: buffer address, command and length (transmit)
// or length (receive, bits 0-15), status.
typedef struct _HWQ_VANDU_DESCRIPTOR {
  uint64_t BufferAddress;
  // The transmit constants below start at bit 20, which keeps them clear of a length in the low
  // bits. On receive, mask with 0xFFFF to get the length.
  uint32_t CommandLength;
  uint32_t Status;
} HWQ_VANDU_DESCRIPTOR;
// Ring code steps by a literal 16 and programs lengths as count times 16, so a change in size
// would put descriptors where the device does not look.
static_assert(sizeof(HWQ_VANDU_DESCRIPTOR) == 16);

inline constexpr uint32_t HWQ_VANDU_TX_DATA = 0x00100000;
// Compare the masked value with HWQ_VANDU_TX_DATA instead of testing its bit alone: a kind field
// of 3 also has that bit set but is a different kind.
inline constexpr uint32_t HWQ_VANDU_TX_KIND_MASK = 0x00F00000;
inline constexpr uint32_t HWQ_VANDU_TX_END_OF_PACKET = 0x01000000;
inline constexpr uint32_t HWQ_VANDU_TX_ALWAYS = 0x08000000;
// A separate bit from HWQ_VANDU_RX_END_OF_PACKET, so both can be set at once as 0x3 and each needs
// its own test.
inline constexpr uint32_t HWQ_VANDU_DESCRIPTOR_DONE = 0x1;
inline constexpr uint32_t HWQ_VANDU_RX_END_OF_PACKET = 0x2;

// Only null is caught here. The cast takes for granted that ModuleContext belongs to this family,
// which _HwqVanduIsValid is there to establish.
inline HWQ_VANDU_CONTEXT* VanduContext(HWQ_ADAPTER_HANDLE Handle) {
  return Handle != nullptr ? static_cast<HWQ_VANDU_CONTEXT*>(Handle->ModuleContext) : nullptr;
}
// Returns a pointer into the context, so it lives exactly as long as the context does and must not
// be freed separately.
inline brask_hw* VanduHw(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_VANDU_CONTEXT* context = VanduContext(Handle);
  return context != nullptr ? &context->Hw : nullptr;
}
// A handle of the library's table whose adapter carries this family's context.
bool _HwqVanduIsValid(HWQ_ADAPTER_HANDLE Handle);

extern "C" {

// ---- Device test, open and slot fill (vandu_i.cpp)
// -------------------------------------------------
bool _HwqVanduIsDeviceSupported(const uint8_t* ConfigHeader);
HWQ_STATUS _HwqVanduInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                      HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags);
// Can be called again on an open adapter: switching the access mode does so, with either
// HWQ_VANDU_INIT_IO_PORTS or 0 as AccessFlags.
void _HwqVanduInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t AccessFlags);
void _HwqVanduSetDefaultLinkSettings(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqVanduMapFlash(HWQ_ADAPTER_HANDLE Handle);

// ---- Life cycle (vandu_i_life.cpp)
// -----------------------------------------------------------------
HWQ_STATUS _HwqVanduReleaseAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqVanduStartAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqVanduStopAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqVanduResetAdapter(HWQ_ADAPTER_HANDLE Handle);

// ---- Link (vandu_i_link.cpp)
// -----------------------------------------------------------------------
HWQ_STATUS HwqVanduResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                             HWQ_LINK_STATE* State);
HWQ_STATUS HwqVanduGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State);
HWQ_STATUS HwqVanduGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings);

// ---- Registers, PHY, EEPROM, FIFO and small slots (vandu_i_slots.cpp, vandu_i_eeprom.cpp) ------
HWQ_STATUS _HwqVanduReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS _HwqVanduWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
// Refuses the same offsets as the mapped version, but also fails with HWQ_IO_FAILURE when the
// adapter has no I/O base.
HWQ_STATUS _HwqVanduReadMacRegisterIo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint32_t* Value);
HWQ_STATUS _HwqVanduWriteMacRegisterIo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint32_t Value);
HWQ_STATUS _HwqVanduSetRegisterAccessMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode,
                                          uint32_t Second);
HWQ_STATUS _HwqVanduSetLedState(HWQ_ADAPTER_HANDLE Handle, uint8_t On);
void* _HwqVanduGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress);
uint64_t _HwqVanduGetPortIoAddress(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqVanduGetPhyAddress(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqVanduGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* PhyId);
HWQ_STATUS _HwqVanduReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint16_t* Value);
HWQ_STATUS _HwqVanduWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint16_t Value);
HWQ_STATUS _HwqVanduSetTransmitUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqVanduSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqVanduSetInterrupts(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqVanduGetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value);
HWQ_STATUS _HwqVanduSetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t Value);
HWQ_STATUS _HwqVanduGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities);
bool _HwqVanduIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqVanduReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address);
HWQ_STATUS _HwqVanduGetEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Words);
HWQ_STATUS _HwqVanduReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value);
HWQ_STATUS _HwqVanduWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value);
HWQ_STATUS _HwqVanduUpdateEepromChecksum(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqVanduCalculateEepromSwChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum);
HWQ_STATUS _HwqVanduWriteEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Words,
                                     uint8_t IncludeMac, uint16_t* Previous);
HWQ_STATUS _HwqVanduGetFlashAddress(HWQ_ADAPTER_HANDLE Handle, void** Virtual, uint64_t* Physical);
HWQ_STATUS _HwqVanduFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqVanduFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqVanduGetMediaType(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqVanduSetPhySelection(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind);
uint32_t _HwqVanduGetFifoSize(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqVanduReadFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint32_t* Value);
HWQ_STATUS _HwqVanduGetFifoRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Transmit, uint32_t* Start,
                                  uint32_t* End);
uintptr_t _HwqVanduGetModuleIndex(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqVanduSetStoreBadPacket(HWQ_ADAPTER_HANDLE Handle, uint8_t Keep);

// ---- Rings, traffic and statistics (vandu_txrx.cpp, vandu_txrx_stats.cpp)
// ------------------------
HWQ_STATUS _HwqVanduAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void*);
// A repeated call while ring and buffers exist succeeds and keeps the old size. To change the
// count, free the resources first.
HWQ_STATUS _HwqVanduAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void*);
// Reports success for an invalid handle as well, so clean-up code may call it without checking
// first.
HWQ_STATUS _HwqVanduFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqVanduFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle);
// Returns nothing and checks nothing: the handle must have a context and the receive ring must
// already be allocated. The same holds for the transmit version's context.
void _HwqVanduSetupReceiveRing(HWQ_ADAPTER_HANDLE Handle);
void _HwqVanduSetupTransmitRing(HWQ_ADAPTER_HANDLE Handle);
void _HwqVanduSetupUnits(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqVanduTransmitDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                        uint32_t Length, uint32_t* Flags);
HWQ_STATUS _HwqVanduTransmitDataOnQueueAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                  const void* Data, uint32_t Length, uint32_t Polls,
                                                  uint32_t* Flags);
HWQ_STATUS _HwqVanduTransmitDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS _HwqVanduReceiveDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                       uint32_t* Length, uint32_t* EndOfPacket);
HWQ_STATUS _HwqVanduReceiveDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                    void* Buffer, uint32_t* Length,
                                                    uint32_t* EndOfPacket,
                                                    HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS _HwqVanduGetTransmitResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                    uint32_t* Count);
HWQ_STATUS _HwqVanduGetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                   uint32_t* Count);
HWQ_STATUS _HwqVanduTransmitDataAndDescriptorOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                     const void* Data, uint32_t Length,
                                                     uint32_t* Flags, HWQ_DESCRIPTOR* Descriptor);
// Record is filled with the raw bytes of HWQ_VANDU_QUEUE, so it has to be read with that layout
// whatever its declared type says.
HWQ_STATUS _HwqVanduGetCurrentRxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                               HWQ_RECEIVE_QUEUE* Record);
HWQ_STATUS _HwqVanduGetCurrentTxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                               HWQ_TRANSMIT_QUEUE* Record);
HWQ_STATUS _HwqVanduGetTxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);
HWQ_STATUS _HwqVanduGetRxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);
HWQ_STATUS _HwqVanduLoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                uint32_t DataSize, uint32_t PacketSize, uint32_t* Count);
HWQ_STATUS _HwqVanduTransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                    uint32_t DataSize, uint32_t PacketSize, uint32_t* Count);
HWQ_STATUS _HwqVanduGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size);
HWQ_STATUS _HwqVanduClearAdapterStatistics(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqVanduUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t First,
                                            uint8_t Second);
uint32_t _HwqVanduGetHwStatFailures(HWQ_ADAPTER_HANDLE Handle);

}  // extern "C"
