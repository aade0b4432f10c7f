// The queue-pair 10 GbE family module (library module 4): its module context, the records of its
// control queue pair, completion queues, event queue and NIC queue pair, the register map it
// uses, and the functions its files share. The family reaches the hardware only through the
// library core's register, DMA-memory and delay services.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_adapter_services.h"
#include "hwq_diag_engine.h"

// ---- MAC type, init flags, debug masks --------------------------------------------------------
inline constexpr HWQ_MAC_TYPE HWQ_KROSK_MAC_TYPE = 0x40001;
inline constexpr uint16_t HWQ_KROSK_VENDOR_ID = 0x1678;
inline constexpr uint16_t HWQ_KROSK_DEVICE_IDS[] = {0x0100, 0x0110};

// The init flags are separate high bits and can be combined. This one decides whether start
// creates queues and whether reset goes beyond a stop.
inline constexpr uint32_t HWQ_KROSK_INIT_FULL = 0x80000000;
inline constexpr uint32_t HWQ_KROSK_INIT_FLASH = 0x40000000;
inline constexpr uint32_t HWQ_KROSK_INIT_PHY = 0x20000000;
inline constexpr uint32_t HWQ_KROSK_INIT_ENABLE_DEVICE = 0x08000000;

// Each trace mask is a single bit, so a message can belong to several classes: the entry trace of
// HwqKroskStartAdapter uses 0x10000 | 0x800 = 0x10800.
inline constexpr HWQ_DEBUG_MASK HWQ_KROSK_TRACE_OPEN = 0x200;
inline constexpr HWQ_DEBUG_MASK HWQ_KROSK_TRACE_RELEASE = 0x400;
inline constexpr HWQ_DEBUG_MASK HWQ_KROSK_TRACE_START = 0x800;
inline constexpr HWQ_DEBUG_MASK HWQ_KROSK_TRACE_LINK_RESET = 0x1000;
inline constexpr HWQ_DEBUG_MASK HWQ_KROSK_TRACE_LINK_STATE = 0x2000;
inline constexpr HWQ_DEBUG_MASK HWQ_KROSK_TRACE_ENTRY = 0x10000;
inline constexpr HWQ_DEBUG_MASK HWQ_KROSK_TRACE_ERROR = 0x40;

// ---- Registers ------------------------------------------------------------------------------
inline constexpr uint32_t HWQ_KROSK_REGISTER_WINDOW_BYTES = 4096;
namespace kreg {
// Direct registers.
constexpr uint32_t kEepromCommand = 0x20, kEepromData = 0x24, kFlashCommand = 0x28,
                   kFlashData = 0x2C, kResetControl = 0x30, kWorkDoorbell = 0x40,
                   kCompletionDoorbell = 0x44, kWindowAddress = 0x50, kWindowData = 0x54,
                   kWindowStride = 8;
// Indirect registers; the banks 0x2000 and 0x2800 move by kBankStride per port.
constexpr uint32_t kBankStride = 0x200;
// The low and high registers are 4 bytes apart and the per-port stride is 8, so port 1's pair sits
// at 0x0008 and 0x000C. KroskBank does not apply to these.
constexpr uint32_t kInitBlockLow = 0x0000, kInitBlockHigh = 0x0004, kReadyBits = 0x0040,
                   kPerPortStride = 8;
// kMdioCommand lies in the 0x2000 block, but the indirect accessors single it out by this exact
// value and send it through window 0 on every port.
constexpr uint32_t kResetState = 0x00A0, kMdioCommand = 0x2084, kMdioStatus = 0x21F0;
// These are port 0 addresses. Pass them through KroskBank before use, or port 1 would change port
// 0's registers; its transmit enable, for example, is 0x2200.
constexpr uint32_t kTransmitEnable = 0x2000, kInterfaceMode = 0x2004, kReceiveEnable = 0x200C,
                   kLinkControl = 0x2010, kMacLink = 0x2800, kMacReset = 0x2808,
                   kMacLinkLanes = 0x280C;
}  // namespace kreg

// ---- Queue records --------------------------------------------------------------------------
inline constexpr uint32_t HWQ_KROSK_RING_ENTRIES = 32;
// Has to match the size of the work-queue entry records below, which are asserted to be 64 bytes;
// a ring of 32 entries takes 2048 bytes.
inline constexpr uint32_t HWQ_KROSK_WQE_BYTES = 64;
// At 32 bytes a control completion, the ring takes 1024 bytes. The start credits the same number
// of entries through its own constant.
inline constexpr uint32_t HWQ_KROSK_CONTROL_CQ_ENTRIES = 32;
// Two more than two rings of 32 entries. At 16 bytes a NIC completion, that makes 1056 bytes.
inline constexpr uint32_t HWQ_KROSK_NIC_CQ_ENTRIES = 66;
inline constexpr uint32_t HWQ_KROSK_EVENT_ENTRIES = 32;
inline constexpr uint32_t HWQ_KROSK_BUFFER_BYTES = 4096;
// All ones, far above any index into a 32-entry ring, so it cannot be mistaken for a real buffer.
inline constexpr uint32_t HWQ_KROSK_NO_BUFFER = 0xFFFFFFFF;

// Each DMA area is kept as a pair, the pointer for the CPU and the physical address for the
// device; the two must be set and dropped together.
typedef struct _HWQ_KROSK_EVENT_QUEUE {
  uint64_t* Ring;  // DMA: 32 entries of 8 bytes
  uint64_t RingPhysical;
  uint32_t Size;
  uint32_t Head;
  uint8_t* MarkerBlock;  // DMA: 16 bytes while the event queue exists
  uint64_t MarkerBlockPhysical;
} HWQ_KROSK_EVENT_QUEUE;

// One record type serves both completion queues, so Ring is a byte pointer: the entry size is 32
// bytes for the control queue and 16 for the NIC queue.
typedef struct _HWQ_KROSK_COMPLETION_QUEUE {
  HWQ_KROSK_EVENT_QUEUE* EventQueue;
  uint8_t* Ring;
  uint64_t RingPhysical;
  uint32_t Size;
  uint32_t NextIndex;
  // A hardware id, not an index into CompletionQueues. On port 1 the control queue has id 1 but
  // index 0, and the NIC queue has id 18 but index 1.
  uint32_t Id;
  uint8_t* HostRecord;  // DMA: 32 bytes
  uint64_t HostRecordPhysical;
} HWQ_KROSK_COMPLETION_QUEUE;

// Holds both halves of a queue pair. The send and receive sides each have their own ring, size,
// next index and completion-queue pointer, so one side can move on without the other.
typedef struct _HWQ_KROSK_QUEUE {
  uint32_t InFlight;
  uint32_t SendCleanIndex;
  uint8_t* SendRing;
  uint64_t SendRingPhysical;
  uint32_t SendSize;
  uint32_t SendNextIndex;
  // A pointer separate from ReceiveCompletionQueue, although the context describes just one NIC
  // completion queue.
  HWQ_KROSK_COMPLETION_QUEUE* SendCompletionQueue;
  uint32_t* TransmitBufferIndices;
  uint32_t TransmitBufferIndexCount;
  uint8_t* ReceiveRing;
  uint64_t ReceiveRingPhysical;
  uint32_t ReceiveSize;
  uint32_t ReceiveNextIndex;
  HWQ_KROSK_COMPLETION_QUEUE* ReceiveCompletionQueue;
  // Runs parallel to ReceiveBuffers: one array holds the addresses for the device, the other the
  // pointers for the CPU, so both must use the same index.
  uint64_t* ReceiveBufferPhysical;
  void** ReceiveBuffers;
  uint32_t ReceiveBufferCount;
  uint32_t QpId;
  uint32_t Port;
  uint8_t* QpContext;  // DMA: 24 bytes
  uint64_t QpContextPhysical;
} HWQ_KROSK_QUEUE;

// 64-byte control work-queue entry.
typedef struct _HWQ_KROSK_CONTROL_WQE {
  // The fields fall on their natural alignment without packing: 4 + 4 + 8 + 8 + 8 + 8 + 24 = 64
  // bytes.
  uint32_t Command;
  uint32_t Argument;
  uint64_t Context;
  uint64_t Reserved16;
  uint64_t Physical;
  uint64_t CompletionContext;
  uint8_t Reserved40[24];
} HWQ_KROSK_CONTROL_WQE;
// The asserts pin the layout shared with the hardware; a field added or widened above stops the
// build instead of shifting what the device reads.
static_assert(sizeof(HWQ_KROSK_CONTROL_WQE) == 64);
static_assert(offsetof(HWQ_KROSK_CONTROL_WQE, Context) == 8);
static_assert(offsetof(HWQ_KROSK_CONTROL_WQE, Physical) == 24);
static_assert(offsetof(HWQ_KROSK_CONTROL_WQE, CompletionContext) == 32);

// A control completion is twice the size of a NIC one, so the two types cannot be used on each
// other's rings. Context comes back at offset 8, the same offset as Context in the control
// work-queue entry.
typedef struct _HWQ_KROSK_CONTROL_COMPLETION {
  uint64_t Unused0;
  uint64_t Context;
  uint32_t Unused16;
  uint32_t QpId;
  uint32_t Status;
  // For example, 0x80000105 is a valid control completion with opcode 5: bit 31, bit 8 and the low
  // six bits.
  uint32_t Flags;  // bit 31 valid, bit 8 control, bits 0-5 opcode
} HWQ_KROSK_CONTROL_COMPLETION;
static_assert(sizeof(HWQ_KROSK_CONTROL_COMPLETION) == 32);
static_assert(offsetof(HWQ_KROSK_CONTROL_COMPLETION, QpId) == 20);
static_assert(offsetof(HWQ_KROSK_CONTROL_COMPLETION, Flags) == 28);

// Only the last word carries data this library names; the first 12 bytes just keep it at offset
// 12.
typedef struct _HWQ_KROSK_NIC_COMPLETION {
  uint8_t Unused0[12];
  // For example, 0x8000003C is a valid receive of 60 bytes without error, and 0x81000000 a valid
  // transmit completion without error.
  uint32_t Flags;  // bit 31 valid, 16-23 error, bit 24 transmit, 0-15 received length
} HWQ_KROSK_NIC_COMPLETION;
static_assert(sizeof(HWQ_KROSK_NIC_COMPLETION) == 16);

// The buffer address sits at offset 24 here but at offset 8 in a receive entry, so a ring slot
// must be filled through the record of its own side.
typedef struct _HWQ_KROSK_SEND_WQE {
  uint32_t Flags;
  uint32_t Length;
  uint32_t Reserved8;
  uint32_t LengthShifted;
  uint64_t Reserved16;
  uint64_t BufferPhysical;
  uint8_t Reserved32[32];
} HWQ_KROSK_SEND_WQE;
static_assert(sizeof(HWQ_KROSK_SEND_WQE) == 64);
static_assert(offsetof(HWQ_KROSK_SEND_WQE, BufferPhysical) == 24);

// The 48 reserved bytes bring the record up to the 64-byte entry size of the send side.
typedef struct _HWQ_KROSK_RECEIVE_WQE {
  uint32_t Length;
  uint32_t Reserved4;
  uint64_t BufferPhysical;
  uint8_t Reserved16[48];
} HWQ_KROSK_RECEIVE_WQE;
static_assert(sizeof(HWQ_KROSK_RECEIVE_WQE) == 64);
static_assert(offsetof(HWQ_KROSK_RECEIVE_WQE, BufferPhysical) == 8);

inline constexpr uint32_t HWQ_KROSK_STATISTICS_COUNTERS = 19;
// 19 counters of 8 bytes make the 152 bytes asserted below, so a change to the count has to update
// the assert too.
typedef struct _HWQ_KROSK_STATISTICS {
  uint64_t Counters[HWQ_KROSK_STATISTICS_COUNTERS];
} HWQ_KROSK_STATISTICS;
static_assert(sizeof(HWQ_KROSK_STATISTICS) == 152);

// ---- Module context ---------------------------------------------------------------------------
typedef struct _HWQ_KROSK_CONTEXT {
  // Start of the mapped direct registers. Offsets are added in bytes, and each direct or indirect
  // access goes through it, so it must be set before the first one.
  void* RegisterBase;
  HWQ_ADAPTER_STRUCTURE* Adapter;
  // Value 1 takes its own path in two places: a fixed reset-control value in the MAC reset and two
  // extra writes in the global set-up.
  uint32_t PhyType;
  uint32_t PhyAddress;
  uint32_t PhyIdentifier;
  uint32_t PhyRevision;
  // A request to the next reset: nonzero makes it reset the PHY even if queues were running, and
  // that reset then sets it back to 0.
  uint8_t PhyResetPending;
  uint8_t Clause22Access;
  uint32_t PhyLoopbackRequested;
  uint8_t TenGigabitPhy;
  uint32_t EepromLayoutKnown;
  uint16_t EepromSize;
  // Indexed from 0 while sections count from 1, so section 3 is SectionStarts[2].
  uint16_t SectionStarts[4];  // sections 1 to 4
  // Selects the indirect window, the register bank, the filter bit and the queue ids, so it must
  // be right before any indirect access. A wrong value would reach the other port's registers.
  uint8_t Port;
  // Set to 1, like RxQueueCount, when a start has created all its queues.
  uint32_t TxQueueCount;
  uint32_t RxQueueCount;
  uint32_t CurrentTxQueue;
  uint32_t CurrentRxQueue;
  uint32_t LoopbackMode;
  // Null until the control structures are allocated; start tests this pointer to decide whether to
  // allocate them.
  HWQ_KROSK_QUEUE* Queues;
  HWQ_KROSK_COMPLETION_QUEUE* CompletionQueues;  // 0 control, 1 NIC
  HWQ_KROSK_EVENT_QUEUE* EventQueue;
  uint8_t* ControlInitBlock;
  uint64_t ControlInitBlockPhysical;
  uint8_t* ControlRing;
  uint64_t ControlRingPhysical;
  uint32_t ControlProducerIndex;
  HWQ_KROSK_STATISTICS Statistics;
} HWQ_KROSK_CONTEXT;

// Answers null for a null handle or a handle without a context. The cast does not check that the
// context belongs to this family, so that must be settled beforehand.
inline HWQ_KROSK_CONTEXT* KroskContext(HWQ_ADAPTER_HANDLE Handle) {
  return Handle != nullptr ? static_cast<HWQ_KROSK_CONTEXT*>(Handle->ModuleContext) : nullptr;
}
// The NIC QP and NIC completion-queue id of a port: 16 on port 0, 18 on any other.
inline uint32_t KroskBaseId(const HWQ_KROSK_CONTEXT* Context) {
  // The NIC ids stay clear of the control ids, which are the port number itself: port 1 has
  // control id 1 and NIC id 18.
  return Context->Port == 0 ? 16 : 18;
}
// A register of the port's bank (0x2000 and 0x2800 blocks).
inline uint32_t KroskBank(const HWQ_KROSK_CONTEXT* Context, uint32_t Register) {
  // Port 1 turns 0x2808 into 0x2A08. Only registers that exist once per port may go through here;
  // a global one such as 0x5004 would become a different register.
  return Register + kreg::kBankStride * Context->Port;
}
// True for a handle of the library's table whose adapter has this family's context.
bool _HwqKroskIsValid(HWQ_ADAPTER_HANDLE Handle);

// Register shorthands of the family's files: direct registers through the register slots,
// indirect ones through the port's window.
uint32_t KroskReadDirect(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset);
// Returns no status, so a write refused for its offset goes unnoticed; use HwqWriteMacRegister32
// where the result matters.
void KroskWriteDirect(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
// Takes the final register number: the window is chosen by port, but the bank offset has to be
// added by the caller with KroskBank.
uint32_t KroskReadIndirect(HWQ_ADAPTER_HANDLE Handle, uint32_t Register);
// Needs a handle with a context, as the window is looked up from its Port without a null check.
void KroskWriteIndirect(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Value);
// Read, OR the bits in, write back.
void KroskSetIndirectBits(HWQ_ADAPTER_HANDLE Handle, uint32_t Register, uint32_t Bits);

extern "C" {

// ---- Device test, open, life cycle ------------------------------------------------------------
HWQ_MAC_TYPE _HwqKroskGetMacTypeFromPci(uint16_t VendorId, uint16_t DeviceId);
bool _HwqKroskIsDeviceSupported(const uint8_t* ConfigHeader);
HWQ_MAC_TYPE _HwqKroskGetMacTypeFromHeader(const uint8_t* ConfigHeader);
HWQ_STATUS _HwqKroskInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                      HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags);
HWQ_STATUS _HwqKroskReleaseAdapter(HWQ_ADAPTER_HANDLE Handle);
// Safe to call again on a running adapter. A failure while creating queues leaves
// HardwareInitialized unset, so the next start tries the creation again.
HWQ_STATUS HwqKroskStartAdapter(HWQ_ADAPTER_HANDLE Handle);
// Turns off transmit and receive for the port but keeps the queues and their memory; taking the
// queues down is left to the reset.
HWQ_STATUS _HwqKroskStopAdapter(HWQ_ADAPTER_HANDLE Handle);
// Order matters: stop, destroy queues, reset the MAC, reset the PHY if due, then start. After a
// full-use open it ends with a running adapter unless the start fails.
HWQ_STATUS _HwqKroskResetAdapter(HWQ_ADAPTER_HANDLE Handle);
// Expects a valid context, which it reads without a check, and waits one millisecond after the
// last reset-control write.
void _HwqKroskResetMac(HWQ_ADAPTER_HANDLE Handle);
// Called by the reset only, after the MAC reset and before the PHY reset.
void _HwqKroskInitializeGlobalRegisters(HWQ_ADAPTER_HANDLE Handle);
// Called once the queues exist and before receive buffers are posted. It reads the adapter's MAC
// address itself, so an address changed later takes effect at the next start.
void _HwqKroskProgramReceiveFilters(HWQ_ADAPTER_HANDLE Handle);
void _HwqKroskInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags);
uintptr_t _HwqKroskGetModuleIndex(HWQ_ADAPTER_HANDLE Handle);

// ---- Registers --------------------------------------------------------------------------------
void* _HwqKroskGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress);
// Direct access, limited to offsets 0 to 4092. It checks the range before the pointer, so a bad
// offset with a null Value answers HWQ_INVALID_MAC_REGISTER.
HWQ_STATUS _HwqKroskReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS _HwqKroskWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
// Fails only for a null Value. The register number itself is not checked, as it is written to the
// window's address register and never added to a pointer.
HWQ_STATUS _HwqKroskReadIndirectRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                           uint32_t* Value);
// Answers HWQ_SUCCESS in every case, so the status says nothing about whether the register
// accepted the value.
HWQ_STATUS _HwqKroskWriteIndirectRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                            uint32_t Value);

// ---- PHY and link -----------------------------------------------------------------------------
HWQ_STATUS _HwqKroskIdentifyPhy(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqKroskInitializePhy(HWQ_ADAPTER_HANDLE Handle);
// The reset does not look at this status, so a PHY failure there does not stop the MAC from being
// restarted.
HWQ_STATUS _HwqKroskResetPhy(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqKroskCheckPhyInterruptStatus(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqKroskReadPhyRegisterClause45(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                            uint32_t Register, uint16_t* Value);
HWQ_STATUS _HwqKroskWritePhyRegisterClause45(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                             uint32_t Register, uint16_t Value);
HWQ_STATUS _HwqKroskReadPhyRegisterClause22(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                            uint16_t* Value);
HWQ_STATUS _HwqKroskWritePhyRegisterClause22(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                             uint16_t Value);
bool _HwqKroskCheckPhyFwHeartbeat(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqKrosk10gbPhyFw(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqKrosk1gbPhyFw(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqKroskGetPhyAddress(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqKroskGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Id);
HWQ_STATUS _HwqKroskReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint16_t* Value);
HWQ_STATUS _HwqKroskReadPhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                        uint32_t Register, uint16_t* Value);
HWQ_STATUS _HwqKroskWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint16_t Value);
HWQ_STATUS _HwqKroskWritePhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                         uint32_t Register, uint16_t Value);
uint32_t _HwqKroskLinkCapabilities(uint32_t PhyType);
HWQ_STATUS HwqKroskResetLink(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings,
                             HWQ_LINK_STATE* State);
HWQ_STATUS _HwqKroskGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State);
HWQ_STATUS _HwqKroskGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings);
HWQ_STATUS _HwqKroskGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities);
bool _HwqKroskIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle);
void _HwqKroskSetLoopbackMode(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings);

// ---- Flash and EEPROM -------------------------------------------------------------------------
void _HwqKroskSetFlashInformation(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqKroskIssueFlashCommand(HWQ_ADAPTER_HANDLE Handle, uint8_t Opcode, uint32_t Address);
HWQ_STATUS _HwqKroskWaitFlashReady(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqKroskGetFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
HWQ_STATUS _HwqKroskGetFlashId(HWQ_ADAPTER_HANDLE Handle, uint16_t* Id);
HWQ_STATUS _HwqKroskGetFlashName(HWQ_ADAPTER_HANDLE Handle, char* Buffer, uint32_t* Length);
HWQ_STATUS _HwqKroskReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS _HwqKroskReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS _HwqKroskReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS _HwqKroskReadFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                   HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqKroskWriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                    HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqKroskEraseEntireFlashImage(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqKroskReadEepromLayout(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqKroskGetEepromSectionStartOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Section);
HWQ_STATUS _HwqKroskVerifyEepromSignature(HWQ_ADAPTER_HANDLE Handle, uint32_t Section);
// Address must have room for 6 bytes; the receive filters take the bytes in transmission order,
// first byte in the highest position.
HWQ_STATUS _HwqKroskReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address);
HWQ_STATUS _HwqKroskGetEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
HWQ_STATUS _HwqKroskReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t* Value);
HWQ_STATUS _HwqKroskWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Word, uint16_t Value);
HWQ_STATUS _HwqKroskCalculateEepromSwChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum);
HWQ_STATUS _HwqKroskUpdateEepromSwChecksum(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqKroskWriteEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Count,
                                     uint8_t KeepFlag, uint16_t* Reference);
HWQ_STATUS _HwqKroskWriteEepromImageToBuffer(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                             uint32_t Count, uint8_t KeepFlag, uint16_t* Buffer,
                                             uint32_t BufferCount);
HWQ_STATUS _HwqKroskWriteMacAddressToEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Selector,
                                            uint8_t* Address);

// ---- Control queue pair, completion queues, event queue ---------------------------------------
HWQ_STATUS _HwqKroskAllocateControlStructures(HWQ_ADAPTER_HANDLE Handle);
// Start calls this before creating queues, whether the structures were just allocated or kept from
// before.
void _HwqKroskResetControlStructures(HWQ_ADAPTER_HANDLE Handle);
// The first queue of a start; the port number is its id.
HWQ_STATUS _HwqKroskCreateControlQp(HWQ_ADAPTER_HANDLE Handle, uint32_t Port);
// Called twice in a start: (port, port) for the control queue before the event queue is created,
// then (16 or 18, port) for the NIC queue after it.
HWQ_STATUS _HwqKroskCreateCompletionQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Id,
                                          uint32_t EventQueue);
HWQ_STATUS _HwqKroskDestroyCompletionQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Id,
                                           uint32_t EventQueue);
// Both completion queues of the port name this event queue by the port number, so there is one for
// each port.
HWQ_STATUS _HwqKroskCreateEventQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Port);
HWQ_STATUS _HwqKroskDestroyEventQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Port);
// The last queue of a start, after its completion queue; QpId is 16 or 18, the same number as that
// completion queue's id.
HWQ_STATUS _HwqKroskCreateNicQp(HWQ_ADAPTER_HANDLE Handle, uint32_t QpId);
HWQ_STATUS _HwqKroskDestroyNicQp(HWQ_ADAPTER_HANDLE Handle, uint32_t QpId);
HWQ_STATUS _HwqKroskWaitControlCompletion(HWQ_ADAPTER_HANDLE Handle, uint32_t Id,
                                          uint32_t Opcode, bool EventCheck, uint64_t* Context);
HWQ_STATUS _HwqKroskWaitTransmitCompletion(HWQ_ADAPTER_HANDLE Handle, uint32_t Id);
HWQ_STATUS _HwqKroskWaitReceiveCompletion(HWQ_ADAPTER_HANDLE Handle, uint32_t Id,
                                          uint32_t* Length);
// Used in a start after the receive buffers are posted and before the NIC completion queue is
// credited.
void _HwqKroskDrainEventQueue(HWQ_ADAPTER_HANDLE Handle);
// The reset calls this only when HardwareInitialized is 1, and before the MAC reset, while the
// register set-up the queues rely on is still in place.
void _HwqKroskDestroyQueues(HWQ_ADAPTER_HANDLE Handle);
void _HwqKroskFreeControlStructures(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqKroskGetCompletionQueueIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Id);
// Count is the number of entries credited; a start passes 32 for the control queue and 66 for the
// NIC queue, their full sizes.
void _HwqKroskCompletionDoorbell(HWQ_ADAPTER_HANDLE Handle, uint32_t Id, uint32_t Count);
void _HwqKroskWorkDoorbell(HWQ_ADAPTER_HANDLE Handle, uint32_t QpId, bool SendSide,
                           uint32_t Count);

// ---- Diagnostic transmit, receive and statistics ----------------------------------------------
HWQ_STATUS _HwqKroskAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void*);
HWQ_STATUS _HwqKroskAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void*);
HWQ_STATUS HwqKroskAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count,
                                            uint32_t Queue);
HWQ_STATUS _HwqKroskFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqKroskFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle);
// Start passes queue 0, the only one it creates, and goes on whatever the status is.
HWQ_STATUS _HwqKroskPostReceiveBuffers(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);
void _HwqKroskInstallTxRxOperations(AdapterOperationTable& Operations);

}  // extern "C"
