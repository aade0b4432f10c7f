// The 10/100 family module (library module 1): its device table, module context, the host
// records of its command-block and receive rings, the register window, init flags and debug
// categories it reads, and the functions its files share. The family has no shared-code layer:
// it drives the controller's 32-byte register window itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_adapter_services.h"

// ---- Device table -------------------------------------------------------------------------------
typedef struct _HWQ_PINDRO_DEVICE_ENTRY {
  uint16_t VendorId;
  uint16_t DeviceId;
  uint32_t Generation;
} HWQ_PINDRO_DEVICE_ENTRY;
inline constexpr uint32_t HWQ_PINDRO_DEVICE_ROWS = 41;

// The types that _HwqPindroGetMacTypeFromPhy can report, 0x1000E to 0x10010, lie above this base
// and just below HWQ_PINDRO_MAC_TYPE_LATER, so a new type must keep the numeric order if it is to
// be compared by range.
inline constexpr HWQ_MAC_TYPE HWQ_PINDRO_MAC_TYPE_BASE = 0x10000;
inline constexpr HWQ_MAC_TYPE HWQ_PINDRO_MAC_TYPE_LATER = 0x10011;
inline constexpr HWQ_MAC_TYPE HWQ_PINDRO_MAC_TYPE_SHORT_CONFIGURE = 0x10008;

// ---- Register window (byte offsets; a hardware format) ------------------------------------------
inline constexpr uint32_t HWQ_PINDRO_WINDOW_BYTES = 32;
// The ring code reads a single byte here and masks it with HWQ_PINDRO_RU_STATUS_MASK to learn the
// state of the receive unit.
inline constexpr uint32_t HWQ_PINDRO_STATUS = 0x00;
// One byte wide, with the interrupt mask in the very next byte: a 16-bit write at this offset
// would change the mask as well as issue a command.
inline constexpr uint32_t HWQ_PINDRO_COMMAND = 0x02;
inline constexpr uint32_t HWQ_PINDRO_INTERRUPT_MASK = 0x03;
inline constexpr uint32_t HWQ_PINDRO_POINTER = 0x04;
inline constexpr uint32_t HWQ_PINDRO_PORT = 0x08;
// This register and the EEPROM register share one aligned 32-bit word, so a 32-bit write at 0x0C
// would also drive the EEPROM bits at 0x0E. Use 16-bit or narrower accesses for either.
inline constexpr uint32_t HWQ_PINDRO_FLASH_CONTROL = 0x0C;
inline constexpr uint32_t HWQ_PINDRO_EEPROM = 0x0E;
// A 32-bit register that takes a whole PHY operation in one write and is then polled until its
// ready bit, bit 28, is set. _HwqPindroMdioCtrl holds the field layout.
inline constexpr uint32_t HWQ_PINDRO_MDI = 0x10;
inline constexpr uint32_t HWQ_PINDRO_LINK_CHANGE = 0x18;
// The last register: its four bytes end at 0x20, which is exactly the 32-byte window.
inline constexpr uint32_t HWQ_PINDRO_GENERAL_CONTROL = 0x1C;

// Command byte values.
inline constexpr uint8_t HWQ_PINDRO_RU_START = 0x01, HWQ_PINDRO_RU_ABORT = 0x04,
                         HWQ_PINDRO_RU_LOAD_BASE = 0x06, HWQ_PINDRO_CU_START = 0x10,
                         HWQ_PINDRO_CU_RESUME = 0x20, HWQ_PINDRO_LOAD_DUMP_ADDRESS = 0x40,
                         HWQ_PINDRO_CU_LOAD_BASE = 0x60, HWQ_PINDRO_DUMP_RESET = 0x70;
// The receive state sits in bits 2 to 5 and the command state in bits 6 and 7, so one status byte
// carries both and has to be masked before it is compared. A byte of 0x50 masked with 0x3C gives
// 0x10, ready; 0x48 gives 0x08, no resources.
inline constexpr uint8_t HWQ_PINDRO_RU_STATUS_MASK = 0x3C, HWQ_PINDRO_RU_READY = 0x10,
                         HWQ_PINDRO_RU_NO_RESOURCES = 0x08, HWQ_PINDRO_CU_STATUS_MASK = 0xC0;

// ---- Init flags as this family reads them
// -----------------------------------------------------------
inline constexpr uint32_t HWQ_PINDRO_INIT_IO_PORTS = 0x00000004;
// Each init flag is a single separate bit, so callers can combine them with OR and each can be
// tested alone.
inline constexpr uint32_t HWQ_PINDRO_INIT_ENABLE_DEVICE = 0x08000000;
inline constexpr uint32_t HWQ_PINDRO_INIT_EEPROM = 0x20000000;
inline constexpr uint32_t HWQ_PINDRO_INIT_FLASH = 0x40000000;
inline constexpr uint32_t HWQ_PINDRO_INIT_FULL = 0x80000000;

// The ring and PHY code traces allocation, unit switching and failures under this category; ring
// cursor positions go under HWQ_PINDRO_TRACE_DATA, which can therefore be left off without losing
// the failures.
inline constexpr HWQ_DEBUG_MASK HWQ_PINDRO_TRACE = 0x200;
inline constexpr HWQ_DEBUG_MASK HWQ_PINDRO_TRACE_DATA = 0x20;

// ---- Rings and blocks
// -------------------------------------------------------------------------------
inline constexpr uint32_t HWQ_PINDRO_BLOCK_BYTES = 2048;
// A 16-byte header followed by HWQ_PINDRO_RFD_DATA_BYTES of frame data: 16 + 2048 = 2064. Change
// the three together, since the set-up writes the header and the data size into each block.
inline constexpr uint32_t HWQ_PINDRO_RFD_BYTES = 2064;
// Written into each frame header as the room available for data, so it must never exceed what
// HWQ_PINDRO_RFD_BYTES leaves after the header.
inline constexpr uint32_t HWQ_PINDRO_RFD_DATA_BYTES = 2048;
// The classic Ethernet limit: 14 bytes of header, 1500 of payload and 4 of checksum. It fits a
// 2048-byte block with room to spare.
inline constexpr uint32_t HWQ_PINDRO_MAX_FRAME = 1518;
// Used when the caller asks for 0 or 0xFFFFFFFF records; the command ring treats
// HWQ_PINDRO_DEFAULT_CBS the same way.
inline constexpr uint32_t HWQ_PINDRO_DEFAULT_RFDS = 256;
inline constexpr uint32_t HWQ_PINDRO_DEFAULT_CBS = 64;
inline constexpr uint32_t HWQ_PINDRO_DUMP_BYTES = 184;
inline constexpr uint32_t HWQ_PINDRO_DUMP_USED_BYTES = 84;

// Host-side record for one receive block. The host walks Next and Previous, while the controller
// follows the link stored inside the block itself; _HwqPindroSetupReceiveStructures writes that
// link from Next->PhysicalAddress, which keeps the two orders the same. Records live in one array,
// so Next of the last leads back to the first.
typedef struct _HWQ_PINDRO_RFD_RECORD {
  // Address of the same memory as Block, as the device sees it. This goes into hardware links and
  // start commands; Block is for access by the CPU.
  uint64_t PhysicalAddress;
  void* Block;
  struct _HWQ_PINDRO_RFD_RECORD* Next;
  struct _HWQ_PINDRO_RFD_RECORD* Previous;
} HWQ_PINDRO_RFD_RECORD;
// Four 8-byte members. A build with 4-byte pointers fails here, and so does an added member:
// _HwqPindroGetCurrentRxQueueResources copies the record byte for byte into the caller's
// structure, so its size is visible outside this family.
static_assert(sizeof(HWQ_PINDRO_RFD_RECORD) == 32);

// Host-side record for one command block, linked into a circle like the receive records. It owns
// two buffers: Block is DMA memory shared with the controller, HostBuffer is ordinary memory of
// the same 2048 bytes. Both are allocated with the ring and released with it.
typedef struct _HWQ_PINDRO_CB_RECORD {
  uint64_t PhysicalAddress;
  void* Block;
  // Cleared by every transmit set-up. HostBuffer and PacketLength are left alone there, so a
  // packet placed in the record outlives a new set-up of the ring.
  uint32_t ByteCount;
  uint8_t* HostBuffer;  // 2048 bytes for a preloaded packet
  uint32_t PacketLength;
  struct _HWQ_PINDRO_CB_RECORD* Next;
  struct _HWQ_PINDRO_CB_RECORD* Previous;
} HWQ_PINDRO_CB_RECORD;
// Members take 8 + 8 + 4 + 8 + 4 + 8 + 8 = 48 bytes, and two 4-byte gaps after the 32-bit fields
// bring the total to 56. Reordering members can change this, and the raw copy in
// _HwqPindroGetCurrentTxQueueResources along with it.
static_assert(sizeof(HWQ_PINDRO_CB_RECORD) == 56);

typedef struct _HWQ_PINDRO_STATISTICS {
  uint64_t Counter[16];
  // Holds the layout: these 40 bytes put TransmittedBytes at offset 168 and ReceivedBytes at 176.
  // Taking them out would move both and break the size check below.
  uint64_t Unused[5];
  uint64_t TransmittedBytes;
  uint64_t ReceivedBytes;
} HWQ_PINDRO_STATISTICS;
static_assert(sizeof(HWQ_PINDRO_STATISTICS) == 184);

// State of one adapter, reached through Handle->ModuleContext. The ring pointers, cursors and
// lengths belong together: allocation fills them, each set-up moves the cursors back to the first
// record, and release clears the whole group.
typedef struct _HWQ_PINDRO_CONTEXT {
  HWQ_PINDRO_STATISTICS Statistics;
  void* DumpArea;
  // Start of the record array as well as the first record of the circle. Null means that no
  // receive resources exist, and the functions that need the ring test for that.
  HWQ_PINDRO_RFD_RECORD* ReceiveRing;
  // The next receive record the host will look at. It stays null until every block of the ring has
  // been allocated, and the no-resources restart hands its block to the controller.
  HWQ_PINDRO_RFD_RECORD* RxToProcess;
  HWQ_PINDRO_CB_RECORD* CommandRing;
  // Starts on the same record as CbToSend, both after allocation and after every transmit set-up.
  HWQ_PINDRO_CB_RECORD* CbToCleanUp;
  HWQ_PINDRO_CB_RECORD* CbToSend;
  uint16_t FlowControlTimer;
  uint8_t FlowControlTimerBytes[2];
  bool AdapterStarted;
  // Follows what the hardware was seen to do and not what was asked: _HwqPindroSetReceiveUnit
  // changes it after reading back the unit's status, so a failed start or stop leaves it as it was
  // and can be tried again.
  bool ReceiveUnitRunning;
  bool CommandUnitRunning;
  uint16_t EepromSize;
  bool HardwareResetDone;
  uint8_t ConfigurationByteMap[32];
  uint32_t LoopbackMode;
  // Kept with the context: the dump area's physical address and the ring lengths.
  uint64_t DumpAreaPhysical;
  // Length of ReceiveRing in records. Set-up and release loop over it, so it must change together
  // with the pointer; zero makes the set-up loop do nothing.
  uint32_t ReceiveRingCount;
  uint32_t CommandRingCount;
} HWQ_PINDRO_CONTEXT;

// Returns null for a null handle and also for an adapter that has no module context. The cast does
// not check which family the context belongs to; _HwqPindroIsValid is the test for that.
inline HWQ_PINDRO_CONTEXT* PindroContext(HWQ_ADAPTER_HANDLE Handle) {
  return Handle != nullptr ? static_cast<HWQ_PINDRO_CONTEXT*>(Handle->ModuleContext) : nullptr;
}
// A handle of the library's table whose adapter carries this family's context.
bool _HwqPindroIsValid(HWQ_ADAPTER_HANDLE Handle);
// The PHY ids of the group-A PHYs.
bool _HwqPindroIsGroupAPhy(uint32_t PhyId);
// Decides the PHY address: _HwqPindroGetPhyAddress gives 0 for a fibre adapter and 1 for the
// others.
bool _HwqPindroIsFibre(HWQ_ADAPTER_HANDLE Handle);

extern "C" {

// ---- Device table, MAC type, open and slot fill (pindro_i_*.cpp)
// -----------------------------------
bool _HwqPindroLookupDeviceId(uint16_t DeviceId, HWQ_PINDRO_DEVICE_ENTRY* Entry);
bool _HwqPindroIsDeviceSupported(const uint8_t* ConfigHeader);
HWQ_MAC_TYPE _HwqPindroGetMacTypeFromPci(const uint8_t* ConfigHeader);
bool _HwqPindroSetMacType(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqPindroInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                      HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags);
void _HwqPindroInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t Flags);
HWQ_STATUS _HwqPindroSetRegisterAccessMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode,
                                           uint32_t Second);
HWQ_STATUS _HwqPindroDetectFlash(HWQ_ADAPTER_HANDLE Handle, const HWQ_DEVICE* Device);
HWQ_STATUS _HwqPindroMapAndIdFlash(HWQ_ADAPTER_HANDLE Handle);
bool _HwqPindroIsMiniPciBoard(HWQ_ADAPTER_HANDLE Handle);
void _HwqPindroSetDefaultLinkSettings(HWQ_ADAPTER_HANDLE Handle, bool AutoNeg);

// ---- Register window accessors (pindro_i_registers.cpp)
// ------------------------------------------
HWQ_STATUS _HwqPindroReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS _HwqPindroReadMacRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS _HwqPindroReadMacRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS _HwqPindroWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS _HwqPindroWriteMacRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS _HwqPindroWriteMacRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS _HwqPindroReadPortRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint32_t* Value);
HWQ_STATUS _HwqPindroReadPortRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint16_t* Value);
HWQ_STATUS _HwqPindroReadPortRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS _HwqPindroWritePortRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint32_t Value);
HWQ_STATUS _HwqPindroWritePortRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint16_t Value);
HWQ_STATUS _HwqPindroWritePortRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
// Gives back the byte itself, unlike _HwqPindroReadMacRegister8, which returns a status and stores
// the value through a pointer. That lets the ring code mask the result in the same expression.
uint8_t _HwqPindroRead8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset);
void _HwqPindroWrite8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);

// ---- Life cycle and small slots (pindro_i_life.cpp, pindro_i_slots.cpp)
// ---------------------------
HWQ_STATUS _HwqPindroReleaseAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqPindroStartAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqPindroStopAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqPindroResetAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPindroResetHardware(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPindroSetInterrupts(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqPindroSetLedState(HWQ_ADAPTER_HANDLE Handle, uint8_t On);
void* _HwqPindroGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* Physical);
uint64_t _HwqPindroGetPortIoAddress(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPindroGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities);
uint32_t _HwqPindroGetMediaType(HWQ_ADAPTER_HANDLE Handle);
uintptr_t _HwqPindroGetModuleIndex(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPindroFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPindroFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle);

// ---- Command unit and configuration byte map (pindro_cu.cpp)
// --------------------------------------
typedef HWQ_STATUS (*HWQ_PINDRO_FILL)(HWQ_ADAPTER_HANDLE Handle, uint8_t* Block, const void* Data,
                                      uint32_t Length);
// Operand goes with the command: the receive unit start passes the physical address of the block
// to begin at, and the abort passes 0. The unit switch still reads the status afterwards, because
// success here does not show that the unit changed state.
HWQ_STATUS _HwqPindroIssueScbCommand(HWQ_ADAPTER_HANDLE Handle, uint8_t Command, uint32_t Operand);
HWQ_STATUS _HwqPindroIssueFirstCb(HWQ_ADAPTER_HANDLE Handle);
// Fill has the job of writing the block's content from Data and Length, so one execution path can
// serve different kinds of command block.
HWQ_STATUS _HwqPindroExecuteCb(HWQ_ADAPTER_HANDLE Handle, const void* Data, uint32_t Length,
                               HWQ_PINDRO_FILL Fill);
// Has the HWQ_PINDRO_FILL signature, as do the configure, stop and transmit fills, so a change to
// that type must be made in all four.
HWQ_STATUS _HwqPindroFillIaSetupCb(HWQ_ADAPTER_HANDLE Handle, uint8_t* Block, const void* Data,
                                   uint32_t Length);
HWQ_STATUS _HwqPindroFillConfigureCb(HWQ_ADAPTER_HANDLE Handle, uint8_t* Block, const void* Data,
                                     uint32_t Length);
HWQ_STATUS _HwqPindroFillCuStopCb(HWQ_ADAPTER_HANDLE Handle, uint8_t* Block, const void* Data,
                                  uint32_t Length);
HWQ_STATUS HwqPindroSetTransmitUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
void _HwqPindroSetupDefaultConfigByteMap(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPindroGetConfigurationByteMap(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                             uint32_t* Length);
HWQ_STATUS _HwqPindroSetConfigurationByteMap(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                             uint32_t* Length);
void _HwqPindroPrintConfigurationByteMap(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPindroGetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value);
HWQ_STATUS _HwqPindroSetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t Value);

// ---- PHY and link (pindro_phy.cpp, pindro_link.cpp)
// -----------------------------------------------
uint16_t _HwqPindroMdioCtrl(HWQ_ADAPTER_HANDLE Handle, uint32_t PhyAddress, uint32_t Opcode,
                            uint32_t Register, uint16_t Data);
uint32_t _HwqPindroGetPhyAddress(HWQ_ADAPTER_HANDLE Handle);
// Combines PHY registers 2 and 3 into one 32-bit value, the form that _HwqPindroIsGroupAPhy and
// the PHY type table compare against.
HWQ_STATUS _HwqPindroGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* PhyId);
HWQ_STATUS _HwqPindroReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint16_t* Value);
HWQ_STATUS _HwqPindroWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                        uint16_t Value);
// MacType may be null when only the yes or no matters. False comes back both for a PHY that fails
// the first check and for one whose id is not in the table.
bool _HwqPindroGetMacTypeFromPhy(HWQ_ADAPTER_HANDLE Handle, HWQ_MAC_TYPE* MacType);
HWQ_STATUS HwqPindroResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                              HWQ_LINK_STATE* State);
HWQ_STATUS HwqPindroGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State);
HWQ_STATUS _HwqPindroGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings);
bool _HwqPindroIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle);
// Does nothing below revision 0x0F. From there on it needs a readable EEPROM and PHY, since it
// carries one bit from the first to the second.
void _HwqPindroSetupMdiMdix(HWQ_ADAPTER_HANDLE Handle);

// ---- Rings, traffic and statistics (pindro_txrx_*.cpp)
// ---------------------------------------------
HWQ_STATUS _HwqPindroAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void*);
// A Count of 0 or 0xFFFFFFFF selects the default length, and the unnamed last argument is ignored.
// The receive allocation works the same way.
HWQ_STATUS _HwqPindroAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void*);
// Reports a failure status when there is no ring to release, whereas HwqPindroFreeReceiveResources
// treats that case as success.
HWQ_STATUS HwqPindroFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqPindroFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle);
// Needs the allocation to have run first, as the hardware links are built from the physical
// addresses of the blocks. It also puts both command cursors back on the first record, so
// positions held from before are lost.
void _HwqPindroSetupTransmitStructures(HWQ_ADAPTER_HANDLE Handle);
void _HwqPindroSetupReceiveStructures(HWQ_ADAPTER_HANDLE Handle);
// Enabling needs a receive ring that is allocated and set up, because the controller starts at its
// first block. Both directions wait 10 ms before checking the outcome.
HWQ_STATUS _HwqPindroSetReceiveUnit(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
void _HwqPindroCheckReceiveNoResources(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPindroFillTransmitCb(HWQ_ADAPTER_HANDLE Handle, uint8_t* Block, const void* Data,
                                    uint32_t Length);
HWQ_STATUS HwqPindroTransmitData(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, const void* Data,
                                 uint32_t Length, uint32_t* Flags);
HWQ_STATUS _HwqPindroTransmitDataAndConfirm(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                            const void* Data, uint32_t Length, uint32_t Tries,
                                            uint32_t* Flags);
HWQ_STATUS _HwqPindroReceiveDataOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, void* Buffer,
                                        uint32_t* Length, uint32_t* EndOfFrame);
HWQ_STATUS _HwqPindroGetTransmitResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                     uint32_t* Count);
HWQ_STATUS _HwqPindroGetReceiveResourceCountOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                                    uint32_t* Count);
HWQ_STATUS _HwqPindroLoadPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                 uint32_t DataSize, uint32_t PacketSize, uint32_t* Count);
HWQ_STATUS _HwqPindroTransmitPackets(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t* Data,
                                     uint32_t DataSize, uint32_t PacketSize, uint32_t* Count);
HWQ_STATUS _HwqPindroGetCurrentRxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                                HWQ_RECEIVE_QUEUE* Record);
HWQ_STATUS _HwqPindroGetCurrentTxQueueResources(HWQ_ADAPTER_HANDLE Handle,
                                                HWQ_TRANSMIT_QUEUE* Record);
// Stores 0 in Count and returns HWQ_RESOURCE_NOT_AVAILABLE when there is no ring, so Count is
// valid for that status too.
HWQ_STATUS _HwqPindroGetRxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);
HWQ_STATUS _HwqPindroGetTxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count);
HWQ_STATUS _HwqPindroAllocateStatisticsMemory(HWQ_ADAPTER_HANDLE Handle);
void _HwqPindroFreeStatisticsMemory(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqPindroGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size);
HWQ_STATUS _HwqPindroClearAdapterStatistics(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqPindroUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t, uint8_t);
uint32_t _HwqPindroGetHwStatFailures(HWQ_ADAPTER_HANDLE Handle);

// ---- EEPROM (pindro_eeprom.cpp)
// ----------------------------------------------------------------------
HWQ_STATUS _HwqPindroGetEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Words);
HWQ_STATUS _HwqPindroReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value);
HWQ_STATUS _HwqPindroWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value);
HWQ_STATUS _HwqPindroWriteEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Words,
                                      uint8_t IncludeMac, uint16_t* Previous);
HWQ_STATUS _HwqPindroCalculateEepromChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum);
HWQ_STATUS _HwqPindroUpdateEepromChecksum(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqPindroGetManageabilityChecksumType(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                uint32_t Words);
HWQ_STATUS _HwqPindroUpdateManageabilityChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                 uint32_t Words, uint8_t Update);
HWQ_STATUS _HwqPindroGetNvmVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text);
HWQ_STATUS HwqPindroReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address);

}  // extern "C"
