// The switch host-interface family module (library module 6): its module context, the MAC type
// codes, the init flags it reads, its register numbering and the functions its files share. The
// module reaches the hardware through the library's services and the family's shared code on the
// context's pelst_hw record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_adapter_services.h"
#include "hwq_diag_engine.h"
#include "shared/pelst_api.h"
#include "shared/pelst_hw.h"

// ---- MAC type codes (module 6 in bits 16 and up)
// -------------------------------------------------
inline constexpr HWQ_MAC_TYPE HWQ_PELST_PF = 0x60001;
inline constexpr HWQ_MAC_TYPE HWQ_PELST_VF = 0x60002;

// ---- Init flags as this module reads them
// ---------------------------------------------------------
inline constexpr uint32_t HWQ_PELST_INIT_CONFIG_SPACE = 0x00000002;
inline constexpr uint32_t HWQ_PELST_INIT_IO_PORTS = 0x00000004;
inline constexpr uint32_t HWQ_PELST_INIT_ENABLE_DEVICE = 0x08000000;
inline constexpr uint32_t HWQ_PELST_INIT_FLASH = 0x40000000;
inline constexpr uint32_t HWQ_PELST_INIT_FULL = 0x80000000;

// ---- Debug masks of the module's traces
// ---------------------------------------------------------------
inline constexpr HWQ_DEBUG_MASK HWQ_PELST_TRACE_ENTRY = 0x10000;
inline constexpr HWQ_DEBUG_MASK HWQ_PELST_TRACE_OPEN = 0x200;
inline constexpr HWQ_DEBUG_MASK HWQ_PELST_TRACE_READ = 0x2;
inline constexpr HWQ_DEBUG_MASK HWQ_PELST_TRACE_WRITE = 0x4;
inline constexpr HWQ_DEBUG_MASK HWQ_PELST_TRACE_RELEASE = 0x400;
inline constexpr HWQ_DEBUG_MASK HWQ_PELST_TRACE_LIFE = 0x800;
inline constexpr HWQ_DEBUG_MASK HWQ_PELST_TRACE_LOOPBACK = 0x1000;
inline constexpr HWQ_DEBUG_MASK HWQ_PELST_TRACE_QUEUE_WARNING = 0x18;
inline constexpr HWQ_DEBUG_MASK HWQ_PELST_TRACE_DESCRIPTORS = 0x20;
inline constexpr HWQ_DEBUG_MASK HWQ_PELST_TRACE_DMA = 0x200000;
inline constexpr HWQ_DEBUG_MASK HWQ_PELST_TRACE_FLASH = 0x80000;
inline constexpr HWQ_DEBUG_MASK HWQ_PELST_TRACE_FLASH_ERROR = 0x880000;

// ---- Register numbers: bit 31 selects the global window; else a word of the register window
// ----------
inline constexpr uint32_t HWQ_PELST_GLOBAL = 0x80000000;
inline constexpr uint32_t HWQ_PELST_REGISTER_WINDOW_BYTES = 0x400000;
inline constexpr uint32_t HWQ_PELST_MSIX_BYTES = 8192;
inline constexpr uint32_t HWQ_PELST_GLOBAL_WINDOW_BYTES = 0x4000000;

inline constexpr uint32_t HWQ_PELST_QUEUES = 128;
inline constexpr uint32_t HWQ_PELST_STATISTICS_BYTES = 10368;
inline constexpr uint32_t HWQ_PELST_BUFFER_BYTES = 15360;

// The fields of the adapter's 36-byte data-path settings record that this family reads and writes.
typedef struct _HWQ_PELST_DATA_PATH_FIELDS {
  uint16_t OffloadFlags;     // 0x10 segmentation, 0x20 and 0x1/0x2 checksums
  uint16_t MacHeaderLength;  // the three header lengths that segmentation adds up
  uint16_t IpHeaderLength;
  uint16_t Unused6;
  uint16_t L4HeaderLength;
  uint8_t Unused10[10];
  uint32_t SegmentSize;
  uint16_t PayloadLength;  // left out of the change check
  uint8_t Unused26[3];
  uint8_t Changed;
  uint8_t TransmitTag;  // set the tag bit in transmit descriptors
  uint8_t Unused31[5];
} HWQ_PELST_DATA_PATH_FIELDS;
static_assert(sizeof(HWQ_PELST_DATA_PATH_FIELDS) == sizeof(HWQ_DATA_PATH_SETTINGS));
static_assert(offsetof(HWQ_PELST_DATA_PATH_FIELDS, SegmentSize) == 20);
static_assert(offsetof(HWQ_PELST_DATA_PATH_FIELDS, PayloadLength) == 24);
static_assert(offsetof(HWQ_PELST_DATA_PATH_FIELDS, Changed) == 29);
static_assert(offsetof(HWQ_PELST_DATA_PATH_FIELDS, TransmitTag) == 30);

// One receive queue of the diagnostic engine: 32-byte descriptors.
typedef struct _HWQ_PELST_RECEIVE_QUEUE {
  uint64_t DescriptorRingPhysical;
  HWQ_DESCRIPTOR* DescriptorRing;
  HWQ_DESCRIPTOR* DescriptorCopies;  // the last completed descriptor given back at each index
  uint32_t DescriptorCount;          // a multiple of 8
  uint32_t NextDescriptorToCheck;
  uint32_t PendingCount;
  uint64_t* BufferPhysicalAddresses;
  void** BufferAddresses;
  uint32_t BufferCount;
  uint32_t HeadRegister;
  uint32_t TailRegister;
  uint32_t DescriptorType;  // 1 once set up
} HWQ_PELST_RECEIVE_QUEUE;
static_assert(sizeof(HWQ_PELST_RECEIVE_QUEUE) == 72);
static_assert(offsetof(HWQ_PELST_RECEIVE_QUEUE, DescriptorType) == 68);

// The adapter's module context; `Hw` first, so that a pointer to the context is one to pelst_hw.
typedef struct _HWQ_PELST_CONTEXT {
  pelst_hw Hw;
  uint64_t
      SavedFlashLock;  // global registers 0x442 (low) and 0x443 (high) when the flash was taken
  uint32_t TxQueueCount;
  uint32_t RxQueueCount;
  uint32_t CurrentTxQueue;
  uint32_t CurrentRxQueue;
  HWQ_TRANSMIT_QUEUE* TxQueues;
  HWQ_PELST_RECEIVE_QUEUE* RxQueues;
  pelst_stats_block Statistics;
  uint8_t GlobalWindowEnabled;
} HWQ_PELST_CONTEXT;

// Transmit descriptor `index` of a queue's ring: transmit rings hold 16-byte descriptors.
inline HWQ_DESCRIPTOR* _HwqPelstTxSlot(const HWQ_TRANSMIT_QUEUE* Queue, uint32_t Index) {
  return reinterpret_cast<HWQ_DESCRIPTOR*>(reinterpret_cast<uint8_t*>(Queue->DescriptorRing) +
                                           uint64_t{Index} * 16);
}

inline HWQ_PELST_CONTEXT* PelstContext(HWQ_ADAPTER_HANDLE Handle) {
  return static_cast<HWQ_PELST_CONTEXT*>(Handle->ModuleContext);
}
inline pelst_hw* PelstHw(HWQ_ADAPTER_HANDLE Handle) { return &PelstContext(Handle)->Hw; }

extern "C" {

// Entry operations towards the library.
bool _HwqPelstIsDeviceSupported(const uint8_t* ConfigHeader);
HWQ_MAC_TYPE _HwqPelstGetMacTypeFromPci(const uint8_t* ConfigHeader);
HWQ_STATUS _HwqPelstInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                      HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags);
void _HwqPelstInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags);

// Life cycle and registers.
HWQ_STATUS _HwqPelstReleaseAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPelstStartAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPelstStopAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPelstResetAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPelstReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint32_t* Value);
HWQ_STATUS _HwqPelstWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint32_t Value);
void* _HwqPelstGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress);

// Link, loopback, offloads, statistics and MAC address.
void _HwqPelstSetDefaultLinkSettings(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPelstGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Speed);
HWQ_STATUS _HwqPelstInitializeCapabilities(HWQ_ADAPTER_HANDLE Handle);
void _HwqPelstInstallLinkOperations(AdapterOperationTable* Table);
void _HwqPelstInstallOffloadOperations(AdapterOperationTable* Table);
HWQ_PELST_DATA_PATH_FIELDS _HwqPelstDataPath(HWQ_ADAPTER_HANDLE Handle);

// Flash.
HWQ_STATUS _HwqPelstGetFlashInformation(HWQ_ADAPTER_HANDLE Handle);
void _HwqPelstInstallFlashOperations(HWQ_ADAPTER_STRUCTURE* Adapter);

// Diagnostic queues and packets.
void _HwqPelstInstallQueueOperations(AdapterOperationTable* Table);
void _HwqPelstInstallPacketOperations(AdapterOperationTable* Table);
HWQ_STATUS _HwqPelstAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Amount,
                                              void* Flags);
HWQ_STATUS _HwqPelstAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Amount,
                                             void* Flags);
HWQ_STATUS _HwqPelstFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPelstFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPelstSetupTxRxResources(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPelstSetTxModeInAllQueues(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode);
uint32_t _HwqPelstGetQueueTxMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);

}  // extern "C"
