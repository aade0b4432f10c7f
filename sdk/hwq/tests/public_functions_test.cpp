// The answers of the public adapter functions, as one table: for a handle that is not in the
// table (a record whose slots are all filled, so that a missing check would show as a slot
// call), for an open adapter whose family left every slot empty, and for one whose family
// filled every slot with a recorder (the slot's answer passes through unless the row says
// otherwise).
#include <gtest/gtest.h>

#include <string>

#include "hwq.h"
#include "hwq_test_support.h"

using namespace hwqtest;

namespace {

// The statuses are widened to 64 bits so that one column type can hold them next to counts,
// addresses and truth values. BAD and INV are kept apart because the public functions do not agree
// on the answer to a handle that is not open: some give the one, some the other, and the table
// pins down which.
constexpr uint64_t BAD = HWQ_INVALID_ADAPTER_HANDLE;
constexpr uint64_t INV = HWQ_INVALID_PARAMETER;
// The usual substitute for a status function whose slot is empty. Rows with something else in that
// column mark functions that have a fallback or a default of their own.
constexpr uint64_t NI = HWQ_NOT_IMPLEMENTED;
// Expected from the flash queries on the open adapters whose flash description names no flash, in
// place of the missing-slot answer.
constexpr uint64_t NO_FLASH = HWQ_FLASH_DOES_NOT_EXIST;
// Reading or verifying a flash module gives this when the slot is empty: without it no module is
// known to belong to the device.
constexpr uint64_t WRONG_MODULE = HWQ_WRONG_MODULE_FOR_DEVICE;
// The sideband register rows expect this on both open adapters, since those functions reach no
// slot that could change the answer.
constexpr uint64_t NOT_SUPPORTED = HWQ_FEATURE_NOT_SUPPORTED;
// The generic MSI-X routines answer this for the open adapters here, which have no register region
// set up, unlike the adapter in the fallback tests that is given a table.
constexpr uint64_t NOT_ENABLED = HWQ_FEATURE_NOT_ENABLED_IN_HW;
// Used where a recorder's answer is taken as a table size that is too large to allocate.
constexpr uint64_t ALLOCATION_FAILED = HWQ_RESOURCE_ALLOCATION_FAILED;
// The slot number sits above the low 16 bits and the value 1 below them; slot 3, for instance,
// would give 0x30001. The number is widened before the shift so that the arithmetic is done in 64
// bits.
constexpr uint64_t kTestMacType = uint64_t{kTestSlot} << 16 | 1;

// Brings the result of any public function to one type so that the table can compare it. Unsigned
// values are zero-extended, so a 32-bit 0xFFFFFFFF stays 0xFFFFFFFF, while a negative signed value
// would turn into a large 64-bit number. A truth value becomes 0 or 1.
template <typename R>
uint64_t Widen(R value) {
  // The branch has to be chosen at compile time: static_cast does not turn a pointer into an
  // integer, and the other branch would not compile for some of the plain types.
  if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<uintptr_t>(value);
  } else {
    return static_cast<uint64_t>(value);
  }
}

// One call with its expected answers for the three kinds of handle. The same invoke function is
// run by the three table tests, so a row describes the function completely and a new public
// function needs only a new row.
struct Row {
  // The source text of the call, produced by the macros. It names the row in failure messages, and
  // the null-handle test also picks out one row by how this text begins.
  const char* call;
  int slot;  // the slot that the call must reach on a filled adapter; -1 for none
  // A plain function pointer, so the lambdas behind it cannot capture anything and their arguments
  // must be globals. The ROW form stores the slot's expected answer through passThrough; the
  // NOSLOT form leaves it alone, which is why such rows always state their filled answer.
  uint64_t (*invoke)(HWQ_ADAPTER_HANDLE handle, uint64_t* passThrough);
  // Not always a status. Functions that return a value have their own way to say no: 0 for the
  // counts, 0xFFFFFFFF for the PHY address, 0xFFFF for the media type and 2 for the transmit mode.
  uint64_t badHandle;
  // What the public function answers alone. It can differ from the bad-handle answer even for
  // plain values: the queue counts are 0 for a closed handle but 1 for an open adapter with an
  // empty slot.
  uint64_t emptySlot;
  std::optional<uint64_t> filled;  // none: the slot's answer, as the function's type
};

// Arguments the calls point at.
uint8_t b8;
// The arguments are globals because the row lambdas have no captures. They are shared by the rows
// and not reset in between, so a value left by one call is still there for the next. A row that
// depends on an input value sets it inside its own expression.
uint16_t b16;
// Functions with several outputs get a different variable for each, up to the five of the extended
// filter state. The supported link mode row sets d32 to 0 first, because there it is also the room
// offered to the function.
uint32_t b32, c32, d32, e32, f32;
uint64_t b64;
// Serves as packet data, as flash, EEPROM and firmware images, and as command memory. Its size
// covers the largest length that a row passes for it, the 672 bytes of the statistics call.
uint8_t buffer[4096];
// The image merge calls need a source and a separate target, so there are two arrays of 8 words,
// the same 8 that the rows pass as the length.
uint16_t words[8], words2[8];
uint8_t mac[6];
// Receives names and version strings. Rows that pass a length offer 64 characters at most, well
// within the array.
char text[256];
// Both input and output for several functions. The name rows set it to 64 within the expression,
// since an earlier call may have left another value.
uint32_t length;
void* pointer;
// The combo image query hands back a position inside an image, so it needs the address of a byte
// pointer and not of a byte.
uint8_t* bytePointer;
HWQ_LINK_SETTINGS settings;
HWQ_LINK_STATE state;
HWQ_PCI_IDS ids;
HWQ_DEVICE_LOCATION location;
HWQ_FLASH_INFO flashInfo;
HWQ_OTP_INFO otpInfo;
HWQ_THERMAL_DATA thermal;
HWQ_PHY_FLASH_INFO phyFlash;
HWQ_PHY_EEPROM_INFO phyEeprom;
// Starts with values, unlike most of its neighbours, which begin as zeros because of their static
// storage. The clock period getter also receives it as its output, so later rows may see other
// numbers.
HWQ_SCALED_VALUE scaled = {8, -3};
HWQ_MAILBOX_MESSAGE message;
HWQ_DATA_PATH_SETTINGS dataPath;
HWQ_PACKET_OFFLOAD_SETTINGS packetOffloads;
HWQ_TIME_SYNC_SETTINGS timeSync;
HWQ_RSS_SETTINGS rss;
HWQ_IPSEC_SA_TABLE ipsec;
HWQ_IPSEC_SA sa;
HWQ_TUPLE_FILTER_CONFIGURATION tuples;
HWQ_FLOW_FILTER_CONFIGURATION flows;
// This pointer and the next three give the shared buffer the type that a call expects. They
// overlap completely, which is fine because no row looks at what is stored through them; a test
// that checks contents needs an object of its own.
HWQ_DESCRIPTOR* const descriptor = reinterpret_cast<HWQ_DESCRIPTOR*>(buffer);
HWQ_RECEIVE_QUEUE* const rxQueue = reinterpret_cast<HWQ_RECEIVE_QUEUE*>(buffer);
HWQ_TRANSMIT_QUEUE* const txQueue = reinterpret_cast<HWQ_TRANSMIT_QUEUE*>(buffer);
HWQ_CHIP_IDENTIFICATION* const chip = reinterpret_cast<HWQ_CHIP_IDENTIFICATION*>(buffer);
// The virtual device query gets no capacity beyond b32, so what an earlier row left there may
// reach it; the array has room for four locations.
HWQ_DEVICE_LOCATION locations[4];
// The registration row needs a callback that is not null; this one has nothing to do if it is
// called.
void NoOp(void*) {}

// Builds a row whose call must reach Slot. Expr uses h as the handle, and its text becomes the
// row's name. The slot's answer is first converted to the type that the call returns, since a
// function returning 8 bits can pass on only the low 8 bits: 0x1234 would be expected as 0x34.
// Leaving out the last argument leaves a trailing comma, which the braces allow, and so an empty
// filled value. An Expr with a comma at its top level must stand in parentheses, or it would be
// split into two macro arguments.
#define ROW(Slot, Expr, Bad, Empty, ...)                                               \
  Row {                                                                                \
#Expr, static_cast<int>(HWQ_SLOT_POSITION(Slot)),                                    \
        [](HWQ_ADAPTER_HANDLE h, uint64_t* pass) -> uint64_t {                           \
          auto r = (Expr);                                                               \
          *pass = Widen(static_cast<decltype(r)>(HWQ_SLOT_ANSWER(Slot)));                \
          return Widen(r);                                                               \
        },                                                                               \
        Bad, Empty, __VA_ARGS__ \
  }
// A call that reaches no slot of its own on any adapter.
#define NOSLOT(Expr, Bad, Empty, Filled)                                                       \
  Row {                                                                                        \
#Expr, -1, [](HWQ_ADAPTER_HANDLE h, uint64_t*) -> uint64_t { return Widen((Expr)); }, Bad, \
                                                                                       Empty,  \
                                                                                       Filled  \
  }

// Slot is the one that the call must reach, which need not share the function's name: the PHY
// flash size is found through DetectPhyFlash. Arguments are chosen so that the call gets that far.
// Selecting a queue uses index 1, because queue 0 succeeds without a slot, and MAC addresses in
// the EEPROM use index 2, because 0 and 1 have answers of their own. Within a test the rows run in
// this order on the same adapter, so a setting made by one row stays in force for the following
// ones.
const Row kRows[] = {
    // Life cycle and record accessors.
    ROW(StartAdapter, HwqStartAdapter(h), BAD, NI),
    ROW(StopAdapter, HwqStopAdapter(h), BAD, NI),
    ROW(ResetAdapter, HwqResetAdapter(h), BAD, NI),
    ROW(ResetPhy, HwqResetPhy(h), BAD, NI),
    ROW(ResetLink, HwqResetLink(h, &settings, &state), BAD, NI),
    ROW(SetTransmitUnit, HwqSetTransmitUnit(h, 1), BAD, NI),
    ROW(SetReceiveUnit, HwqSetReceiveUnit(h, 1), BAD, NI),
    NOSLOT(HwqSetResetDelay(h, 0), INV, 0, 0),
    NOSLOT(HwqRegisterEventCallback(h, NoOp, 0, nullptr), BAD, 0, 0),
    NOSLOT(HwqUnregisterEventCallback(h, 0), BAD, 0, 0),
    NOSLOT(HwqMarkAdapterAvailable(h), BAD, 0, 0),
    NOSLOT(HwqGetMacType(h), 0, kTestMacType, kTestMacType),
    NOSLOT(HwqGetInitFlags(h, &b32), INV, 0, 0),
    NOSLOT(HwqGetModuleContext(h) != nullptr, 0, 1, 1),
    NOSLOT(HwqGetAdapterPciIds(h, &ids), BAD, 0, 0),
    NOSLOT(HwqGetAdapterLocation(h, &location), BAD, 0, 0),
    // Register access mode, admin queue, registers and PHY.
    ROW(SetRegisterAccessMode, HwqSetRegisterAccessMode(h, 0, 0), BAD, NI),
    ROW(SetLedState, HwqSetLedState(h, 1), BAD, NI),
    ROW(InitializeAdminQ, HwqInitializeAdminQ(h, 16), BAD, NI),
    ROW(ShutdownAdminQ, HwqShutdownAdminQ(h), BAD, NI),
    ROW(SendAdminQCommand, HwqSendAdminQCommand(h, buffer, 32, nullptr, 0, 0), BAD, NI),
    ROW(CleanAdminQ, HwqCleanAdminQ(h), BAD, NI),
    ROW(ReceiveAdminQEvent, HwqReceiveAdminQEvent(h, buffer, 32, nullptr, 0, &b32), BAD, NI),
    ROW(GetRegisterSetAddress, HwqGetRegisterSetAddress(h, &b64), 0, 0),
    ROW(ReadMacRegister32, HwqReadMacRegister32(h, 0, &b32), INV, NI),
    ROW(ReadMacRegister16, HwqReadMacRegister16(h, 0, &b16), INV, NI),
    ROW(ReadMacRegister8, HwqReadMacRegister8(h, 0, &b8), INV, NI),
    ROW(WriteMacRegister32, HwqWriteMacRegister32(h, 0, 1), BAD, NI),
    ROW(WriteMacRegister16, HwqWriteMacRegister16(h, 0, 1), BAD, NI),
    ROW(WriteMacRegister8, HwqWriteMacRegister8(h, 0, 1), BAD, NI),
    ROW(ReadMacRegister32, HwqReadMacRegister(h, 0), 0, 0, 0),
    ROW(GetPortIoAddress, HwqGetPortIoAddress(h), 0, 0),
    ROW(ReadMsixRegister32, HwqReadMsixRegister32(h, 0, &b32), BAD, NI),
    ROW(WriteMsixRegister32, HwqWriteMsixRegister32(h, 0, 1), BAD, NI),
    ROW(GetMsixRegisterSetSize, HwqGetMsixRegisterSetSize(h), 0, 0),
    ROW(GetPhyAddress, HwqGetPhyAddress(h), 0xFFFFFFFF, 0xFFFFFFFF),
    ROW(GetPhyId, HwqGetPhyId(h, &b32), INV, NI),
    ROW(GetPhyId, HwqGetPhyIdHigh(h, &b16), INV, NI),
    ROW(ReadPhyRegister16, HwqReadPhyRegister16(h, 0, &b16), BAD, NI),
    ROW(ReadPhyRegister16Ex, HwqReadPhyRegister16Ex(h, 0, 0, &b16), BAD, NI),
    ROW(WritePhyRegister16, HwqWritePhyRegister16(h, 0, 1), BAD, NI),
    ROW(WritePhyRegister16Ex, HwqWritePhyRegister16Ex(h, 0, 0, 1), BAD, NI),
    ROW(ReadMphyRegister, HwqReadMphyRegister(h, 0, &b16), BAD, NI),
    ROW(WriteMphyRegister, HwqWriteMphyRegister(h, 0, 1, 0), BAD, NI),
    ROW(AdjustPhyRegisterValue, HwqAdjustPhyRegisterValue(h, 0, &b16), 1, 3),
    ROW(GetPhyFirmwareVersion, HwqGetPhyFirmwareVersion(h, &b16), INV, NI),
    ROW(ReadI2CEeprom8, HwqReadI2CEeprom8(h, 0, &b8), BAD, NI),
    ROW(WriteI2CEeprom8, HwqWriteI2CEeprom8(h, 0, 1), BAD, NI),
    ROW(ReadI2CByte, HwqReadI2CByte(h, 0, 0xA0, &b8), BAD, NI),
    ROW(ReadI2CCombined, HwqReadI2CCombined(h, 0, &b16, 0xA0), BAD, NI),
    ROW(ReadI2CByteByMdioPort, HwqReadI2CByteByMdioPort(h, 0, 0xA0, 0, &b8), BAD, NI),
    ROW(WriteI2CByte, HwqWriteI2CByte(h, 0, 0xA0, 1), BAD, NI),
    ROW(WriteI2CCombined, HwqWriteI2CCombined(h, 0, 1, 0xA0), BAD, NI),
    ROW(ReadI2CEeprom8ByPort, HwqReadI2CEeprom8ByPort(h, 0, 0, &b8), BAD, NI),
    ROW(WriteI2CEeprom8ByPort, HwqWriteI2CEeprom8ByPort(h, 0, 0, 1), BAD, NI),
    ROW(LoadMphySettingsFromNvm, HwqLoadMphySettingsFromNvm(h), INV, NI),
    ROW(SetMphyGbeMode, HwqSetMphyGbeMode(h), INV, NI),
    ROW(SetMphyLoopback, HwqSetMphyLoopback(h), INV, NI),
    ROW(WriteIndirectRegister32, HwqWriteIndirectRegister32(h, 0, 1), INV, NI),
    ROW(ReadIndirectRegister32, HwqReadIndirectRegister32(h, 0, &b32), INV, NI),
    // Transmit and receive.
    ROW(AllocateTransmitResources, HwqAllocateTransmitResources(h, 0, nullptr), BAD, NI),
    ROW(AllocateTxBlastResources, HwqAllocateTxBlastResources(h, 0, &b32), BAD, NI),
    ROW(AllocateReceiveResources, HwqAllocateReceiveResources(h, 0, nullptr), BAD, NI),
    ROW(FreeTransmitResources, HwqFreeTransmitResources(h), BAD, NI),
    ROW(FreeReceiveResources, HwqFreeReceiveResources(h), BAD, NI),
    ROW(FreeReceiveResourcesPerQueue, HwqFreeReceiveResourcesPerQueue(h, 0), BAD, NI),
    ROW(AllocateReceiveResourcesOnQueue, HwqAllocateReceiveResourcesOnQueue(h, 0, 8), BAD, NI),
    ROW(DisableRxQueue, HwqDisableRxQueue(h, 0), BAD, NI),
    ROW(SetInterrupts, HwqSetInterrupts(h, 1), BAD, NI),
    ROW(TransmitDataOnQueue, HwqTransmitData(h, buffer, 64, nullptr), BAD, NI),
    ROW(TransmitDataOnQueue, HwqTransmitDataOnQueue(h, 0, buffer, 64, nullptr), BAD, NI),
    ROW(TransmitDataOnQueueAndConfirm, HwqTransmitDataAndConfirm(h, buffer, 64, 0, nullptr), BAD,
        NI),
    ROW(TransmitDataOnQueueAndConfirm,
        HwqTransmitDataOnQueueAndConfirm(h, 0, buffer, 64, 10, nullptr), BAD, NI),
    ROW(TransmitDataAndDescriptorOnQueueAndConfirm,
        HwqTransmitDataAndDescriptorOnQueueAndConfirm(h, 0, buffer, 64, 10, nullptr, descriptor),
        BAD, NI),
    ROW(TransmitDescriptorOnQueue, HwqTransmitDescriptor(h, descriptor), BAD, NI),
    ROW(TransmitDescriptorOnQueue, HwqTransmitDescriptorOnQueue(h, 0, descriptor), BAD, NI),
    ROW(ReceiveDataOnQueue, HwqReceiveData(h, buffer, &length, &b32), BAD, NI),
    ROW(ReceiveDataOnQueue, HwqReceiveDataOnQueue(h, 0, buffer, &length, &b32), BAD, NI),
    ROW(ReceiveDataAndDescriptorOnQueue,
        HwqReceiveDataAndDescriptor(h, buffer, &length, &b32, descriptor), BAD, NI),
    ROW(ReceiveDataAndDescriptorOnQueue,
        HwqReceiveDataAndDescriptorOnQueue(h, 0, buffer, &length, &b32, descriptor), BAD, NI),
    ROW(GetTransmitResourceCountOnQueue, HwqGetTransmitResourceCount(h, &b32), BAD, NI),
    ROW(GetTransmitResourceCountOnQueue, HwqGetTransmitResourceCountOnQueue(h, 0, &b32), BAD, NI),
    ROW(GetReceiveResourceCountOnQueue, HwqGetReceiveResourceCount(h, &b32), INV, NI),
    ROW(GetReceiveResourceCountOnQueue, HwqGetReceiveResourceCountOnQueue(h, 0, &b32), INV, NI),
    ROW(TransmitDataAndDescriptorOnQueue,
        HwqTransmitDataAndDescriptor(h, buffer, 64, nullptr, descriptor), BAD, NI),
    ROW(TransmitDataAndDescriptorOnQueue,
        HwqTransmitDataAndDescriptorOnQueue(h, 0, buffer, 64, nullptr, descriptor), BAD, NI),
    ROW(GetTxMode, HwqGetTxMode(h), 2, 2),
    ROW(SetTxMode, HwqSetTxMode(h, 1), BAD, NI),
    ROW(SetRxDescriptorType, HwqSetRxDescriptorType(h, 1), BAD, NI),
    ROW(SetTxDescriptorType, HwqSetTxDescriptorType(h, 1), BAD, NI),
    ROW(GetRxDescriptorType, HwqGetRxDescriptorType(h), 0, 0),
    ROW(GetTxDescriptorType, HwqGetTxDescriptorType(h), 0, 0),
    ROW(SetResourceCountMethod, HwqSetResourceCountMethod(h, 2, 1), BAD, NI),
    ROW(GetSupportedResourceCountMethods, HwqGetSupportedResourceCountMethods(h, 1), 0, 0),
    ROW(GetCurrentRxQueueResources, HwqGetCurrentRxQueueResources(h, rxQueue), BAD, NI),
    ROW(GetRxQueueResources, HwqGetRxQueueResources(h, 1, rxQueue), BAD, NI),
    ROW(GetCurrentTxQueueResources, HwqGetCurrentTxQueueResources(h, txQueue), BAD, NI),
    ROW(GetTxQueueResources, HwqGetTxQueueResources(h, 1, txQueue), BAD, NI),
    ROW(GetTxBufferOnQueue, HwqGetTxBufferOnQueue(h, 0), 0, 0),
    ROW(GetRxBufferOnQueue, HwqGetRxBufferOnQueue(h, 0), 0, 0),
    ROW(ReturnRxBufferOnQueue, HwqReturnRxBufferOnQueue(h, 0), INV, NI),
    ROW(SetCurrentTxQueue, HwqSetCurrentTxQueue(h, 1), BAD, NI),
    ROW(SetCurrentRxQueue, HwqSetCurrentRxQueue(h, 1), BAD, NI),
    ROW(ClearTxQueueControl, HwqClearTxQueueControl(h), BAD, NI),
    ROW(GetCurrentTxQueue, HwqGetCurrentTxQueue(h), 0, 0),
    ROW(GetCurrentRxQueue, HwqGetCurrentRxQueue(h), 0, 0),
    ROW(GetTxQueueCount, HwqGetTxQueueCount(h), 0, 1),
    ROW(GetRxQueueCount, HwqGetRxQueueCount(h), 0, 1),
    ROW(GetMaxFilterCount, HwqGetMaxFilterCount(h, 1), 0, 0),
    ROW(IsQueueEnabled, HwqIsQueueEnabled(h, 0, 1), 0, 0),
    ROW(GetTxDescriptorCount, HwqGetTxDescriptorCount(h, &b32), BAD, NI),
    ROW(GetRxDescriptorCount, HwqGetRxDescriptorCount(h, &b32), BAD, NI),
    ROW(LoadPackets, HwqLoadPackets(h, 0, buffer, 128, 64, &b32), INV, NI),
    ROW(LoadPacketsPerBuffer, HwqLoadPacketsPerBuffer(h, buffer, 64), INV, NI),
    ROW(TransmitPackets, HwqTransmitPackets(h, 0, nullptr, 0, 0, &b32), INV, NI),
    ROW(RewindTxTailOnQueue, HwqRewindTxTailOnQueue(h, 0, &b32), INV, NI),
    ROW(GetTransmitDescriptorCountOnQueue, HwqGetTransmitDescriptorCountOnQueue(h, 0, &b32), BAD,
        NI),
    // Link.
    ROW(GetLinkState, HwqGetLinkState(h, &state), BAD, NI),
    ROW(GetLinkSettings, HwqGetLinkSettings(h, &settings), BAD, NI),
    ROW(GetFlowControlTimerValue, HwqGetFlowControlTimerValue(h, &b32), BAD, NI),
    ROW(SetFlowControlTimerValue, HwqSetFlowControlTimerValue(h, 1), BAD, NI),
    ROW(GetLinkCapabilities, HwqGetLinkCapabilities(h, &b32), BAD, NI),
    ROW(IsLinkStatusChanged, HwqIsLinkStatusChanged(h), 0, 0),
    ROW(GetLinkMode, HwqGetLinkMode(h), 0, 0),
    // Room 0 for a slot that reports no modes: an exact fit, so the slot's answer.
    ROW(GetSupportedLinkMode, HwqGetSupportedLinkMode(h, &c32, (d32 = 0, &d32)), BAD, NI),
    ROW(GetSupportedLinkMode, HwqSetLinkMode(h, 5), BAD, NI),
    ROW(GetMediaType, HwqGetMediaType(h), 0xFFFF, 0xFFFF),
    ROW(GetSupportedPhysicalLayer, HwqGetSupportedPhysicalLayer(h, &b32), INV, NI),
    ROW(GetSfpType, HwqGetSfpType(h), 2, 2),
    ROW(IsLinkResetBlocked, HwqIsLinkResetBlocked(h), 0, 0),
    ROW(SetPhyLoopback, HwqSetPhyLoopback(h, 1), BAD, NI),
    ROW(SetPhySelection, HwqSetPhySelection(h, 1), BAD, NI),
    ROW(SetPhyAddress, HwqSetPhyAddress(h, 1), BAD, NI),
    // Addresses and EEPROM.
    ROW(ReadAdapterMacAddress, HwqReadAdapterMacAddress(h, mac), BAD, NI),
    ROW(GetEepromSize, HwqGetEepromSize(h, &b32), BAD, NI),
    ROW(CalculateEepromSizeWord, HwqCalculateEepromSizeWord(h, &b16), BAD, NI),
    ROW(UpdateEepromSizeWord, HwqUpdateEepromSizeWord(h, nullptr, 0, nullptr), BAD, NI),
    ROW(VerifyEepromSizeWord, HwqVerifyEepromSizeWord(h), BAD, NI),
    ROW(IsEepromPresent, HwqIsEepromPresent(h), 0, 0),
    ROW(ReadEeprom16, HwqReadEeprom16(h, 0, &b16), BAD, NI),
    ROW(ReadEepromBuffer16, HwqReadEepromBuffer16(h, 0, 1, words), BAD, NI),
    ROW(WriteEeprom16, HwqWriteEeprom16(h, 0, 1), BAD, NI),
    ROW(WriteEepromBuffer16, HwqWriteEepromBuffer16(h, 0, 1, words), BAD, NI),
    ROW(UpdateEepromChecksum, HwqUpdateEepromChecksum(h), BAD, NI),
    ROW(UpdateEepromChecksum, HwqUpdateAllChecksums(h), BAD, NI),
    ROW(VerifyEepromChecksum, HwqVerifyEepromChecksum(h), BAD, NI),
    ROW(CalculateEepromSwChecksum, HwqCalculateEepromSwChecksum(h, &b16), BAD, NI),
    ROW(UpdateManageabilityChecksum, HwqUpdateManageabilityChecksum(h, nullptr, 0), BAD, NI),
    ROW(UpdateManageabilityChecksum, HwqVerifyManageabilityChecksum(h, nullptr, 0), BAD, NI),
    ROW(GetManageabilityChecksumType, HwqGetManageabilityChecksumType(h, nullptr, 0), 0, 0),
    ROW(WriteEepromImage, HwqWriteEepromImage(h, words, 8, 0, nullptr), BAD, NI),
    ROW(WriteEepromImageKeepConfig,
        HwqWriteEepromImageKeepConfig(h, words, 8, 0, words2, 0, nullptr, 0), BAD, NI),
    ROW(WriteSharedEepromImage, HwqWriteSharedEepromImage(h, words, 8, 0, 0, nullptr), BAD, NI),
    ROW(WriteEepromImageToBuffer, HwqWriteEepromImageToBuffer(h, words, 8, 0, words2, 8), BAD, NI),
    ROW(UpdateEepromSizeWord, _HwqGenericWriteEepromImageToBuffer(h, words, 8, 0, words2, 8), BAD,
        0, 0),
    ROW(ManuallyDetectEeprom, HwqManuallyDetectEeprom(h), BAD, NI),
    ROW(EraseEeprom, HwqEraseEeprom(h), BAD, NI),
    ROW(ReadPartNumber, HwqReadPartNumber(h, &b32), BAD, NI),
    ROW(ReadPartNumberString, HwqReadPartNumberString(h, text, &length), BAD, NI),
    ROW(ReadETrackId, HwqReadETrackId(h, &b32), BAD, NI),
    ROW(WriteETrackId, HwqWriteETrackId(h, 1), BAD, NI),
    ROW(WriteNvmConfig, HwqWriteNvmConfig(h, buffer, 4, 1), BAD, NI),
    ROW(ReadNvmConfig, HwqReadNvmConfig(h, 0, buffer, 4, &b16), BAD, NI),
    ROW(ReadMacAddressFromEeprom, HwqReadMacAddressFromEeprom(h, 2, mac), BAD, NI),
    ROW(WriteMacAddressToEeprom, HwqWriteMacAddressToEeprom(h, 2, mac), BAD, NI),
    ROW(ReadMacAddressByIndex, HwqReadMacAddressByIndex(h, 0, mac, 0), BAD, NI),
    ROW(WriteMacAddressByIndex, HwqWriteMacAddressByIndex(h, 0, mac, 0), BAD, NI),
    ROW(GetReceiveAddressCount, HwqGetReceiveAddressCount(h), 0, 0),
    ROW(SetReceiveAddress, HwqSetReceiveAddress(h, mac, 0), INV, NI),
    ROW(GetReceiveAddress, HwqGetReceiveAddress(h, 0, mac, &b64, &b8), INV, NI),
    ROW(SetReceiveAddressByIndex, HwqSetReceiveAddressByIndex(h, 0, mac), BAD, NI),
    ROW(IsMacAddressInPool, HwqIsMacAddressInPool(h, mac, 0), 0, 0),
    // Flash and NVM.
    ROW(GetFlashAddress, HwqGetFlashAddress(h, &pointer, &b64), BAD, NI),
    ROW(GetFlashSize, HwqGetFlashSize(h, &b32), BAD, NO_FLASH),
    ROW(GetFlashId, HwqGetFlashId(h, &b16), BAD, NO_FLASH),
    ROW(GetFlashInformation, HwqGetFlashInformation(h, &flashInfo), BAD, NO_FLASH),
    NOSLOT(HwqGetFlashPhysicalSize(h, &b32), BAD, NO_FLASH, NO_FLASH),
    ROW(GetFlashMode, HwqGetFlashMode(h), 1, 3),
    ROW(IsFlashModuleSupported, HwqIsFlashModuleSupported(h, 0), 0, 0),
    ROW(GetFlashModuleSize, HwqGetFlashModuleSize(h, 0, &b32), BAD, NI),
    ROW(GetFlashModuleSizeFromImage, HwqGetFlashModuleSizeFromImage(h, 0, buffer, 4, &b32), BAD,
        NI),
    ROW(GetModuleFromComboImage, HwqGetModuleFromComboImage(h, 0, buffer, 4, &bytePointer, &b32),
        BAD, NI),
    ROW(GetFlashModulePointer, HwqGetFlashModulePointer(h, 0, &b8), BAD, NI),
    ROW(ReadFlash32, HwqReadFlash32(h, 0, &b32), BAD, NI),
    ROW(ReadFlash16, HwqReadFlash16(h, 0, &b16), BAD, NI),
    ROW(ReadFlash8, HwqReadFlash8(h, 0, &b8), BAD, NI),
    ROW(ReadFlashImage, HwqReadFlashImage(h, buffer, &length, nullptr), BAD, NI),
    ROW(ReadFlashModule, HwqReadFlashModule(h, 0, 0, buffer, 4), BAD, WRONG_MODULE),
    ROW(GetFlashModuleSize, HwqVerifyFlashModule(h, 0, buffer, 4), BAD, WRONG_MODULE),
    ROW(FlashWriteEnable, HwqFlashWriteEnable(h), BAD, NI),
    ROW(FlashWriteDisable, HwqFlashWriteDisable(h), BAD, NI),
    ROW(WriteFlash32, HwqWriteFlash32(h, 0, 1), BAD, NI),
    ROW(WriteFlash16, HwqWriteFlash16(h, 0, 1), BAD, NI),
    ROW(WriteFlash8, HwqWriteFlash8(h, 0, 1), BAD, NI),
    ROW(EraseFlashImage, HwqEraseFlashImage(h), BAD, NI),
    ROW(EraseFlashRegion, HwqEraseFlashRegion(h, 0, 1), BAD, NI),
    ROW(UpdateFlashModule, HwqUpdateFlashModule(h, 0, buffer, 4), BAD, NI),
    ROW(WriteFlashImage, HwqWriteFlashImage(h, buffer, 4, nullptr), BAD, NI),
    ROW(WriteFlashImageEx, HwqWriteFlashImageEx(h, buffer, 4, 0, nullptr), BAD, NI),
    ROW(WriteFlashRegion, HwqWriteFlashRegion(h, buffer, 4, 0, nullptr), BAD, NI),
    ROW(WriteFlashRegionEx, HwqWriteFlashRegionEx(h, buffer, 4, 0, 0, nullptr), BAD, NI),
    ROW(WriteSharedFlashImageEx, HwqWriteSharedFlashImageEx(h, buffer, 4, 0, nullptr), BAD, NI),
    ROW(WriteSharedFlashImageEx, HwqWriteSharedFlashImage(h, buffer, 4, nullptr), BAD, NI),
    ROW(ReservedFlashOperationA, HwqReservedFlashOperationA(h, buffer), BAD, NI),
    ROW(ReservedFlashOperationB, HwqReservedFlashOperationB(h, 1), BAD, NI),
    ROW(AcquireFlashOwnership, HwqAcquireFlashOwnership(h, 1), BAD, NI),
    NOSLOT(HwqReleaseFlashOwnership(h), BAD, 0, 0),
    ROW(VerifyFlash, HwqVerifyFlash(h, 0, buffer, 4, &b32, nullptr), BAD, NI),
    ROW(GetEepromFlashSize, HwqGetEepromFlashSize(h), 0, 0),
    ROW(VerifyNvm, HwqVerifyNvm(h, buffer, 4, &b32, &c32, nullptr), BAD, NI),
    NOSLOT(HwqReadSidebandRegister(h, 0, 0, &b32), BAD, NOT_SUPPORTED, NOT_SUPPORTED),
    NOSLOT(HwqWriteSidebandRegister(h, 0, 0, 1), BAD, NOT_SUPPORTED, NOT_SUPPORTED),
    ROW(AddUdpTunnel, HwqAddUdpTunnel(h, 4789, 0, &b8), BAD, NI),
    ROW(DelUdpTunnel, HwqDelUdpTunnel(h, 0), BAD, NI),
    ROW(NvmOemPostUpdate, HwqNvmOemPostUpdate(h), BAD, NI),
    ROW(GetNvmVersionString, HwqGetNvmVersionString(h, text), INV, NI),
    ROW(GetOptionRomVersionString, HwqGetOptionRomVersionString(h, text), INV, NI),
    ROW(IsNvmModuleValid, HwqIsNvmModuleValid(h, 0), 0, 0),
    ROW(LoadFirmware, HwqLoadFirmware(h, buffer, 4), BAD, NI),
    ROW(GetFirmwareVersion, HwqGetFirmwareVersion(h, text), BAD, NI),
    ROW(GetFirmwareStatus, HwqGetFirmwareStatus(h, &b32), BAD, NI),
    // Statistics, LEDs, FIFO.
    ROW(GetAdapterStatistics, HwqGetAdapterStatistics(h, buffer, 672), BAD, NI),
    ROW(ClearAdapterStatistics, HwqClearAdapterStatistics(h), BAD, NI),
    ROW(UpdateAdapterStatistics, HwqUpdateAdapterStatistics(h, 1, 1), BAD, NI),
    ROW(GetHwStatFailures, HwqGetHwStatFailures(h), 0, 0),
    ROW(ReservedStatisticsOperationA, HwqReservedStatisticsOperationA(h), 0, 0),
    ROW(ReservedStatisticsOperationB, HwqReservedStatisticsOperationB(h), BAD, NI),
    ROW(ReservedStatisticsOperationC, HwqReservedStatisticsOperationC(h), BAD, NI),
    ROW(GetPortNumber, HwqGetPortNumber(h), 0, 2),
    ROW(BlinkAdapterLeds, HwqBlinkAdapterLeds(h, 0, 0), INV, NI),
    ROW(BlinkAdapterLedsEx, HwqBlinkAdapterLedsEx(h, 0, 0), INV, NI),
    ROW(GetConfigurationByteMap, HwqGetConfigurationByteMap(h, buffer, &length), BAD, NI),
    ROW(SetConfigurationByteMap, HwqSetConfigurationByteMap(h, buffer, &length), BAD, NI),
    ROW(GetFifoSize, HwqGetFifoSize(h), 0, 0),
    ROW(GetMaximumFrameSize, HwqGetMaximumFrameSize(h, &b32), BAD, 0, 0),
    ROW(ReadFifo32, HwqReadFifo32(h, 0, &b32), INV, NI),
    ROW(WriteFifo32, HwqWriteFifo32(h, 0, 1), INV, NI),
    ROW(ReadFifo32Ex, HwqReadFifo32Ex(h, 0, 0, &b32), INV, NI),
    ROW(GetFifoRegion, HwqGetFifoRegion(h, 0, &b32, &c32), INV, NI),
    // Capabilities, offloads, virtualization, pools.
    ROW(GetMsixCapability, HwqGetMsixCapability(h, &b32, &b64, &c32, &d32, &b8), INV, NI),
    ROW(GetMsiCapability, HwqGetMsiCapability(h, &b32, &b8), BAD, NI),
    ROW(ReadChipIdentification, HwqReadChipIdentification(h, chip), INV, NI),
    ROW(InitializeCapabilities, HwqInitializeCapabilities(h), INV, NI),
    NOSLOT(HwqSetupOffloads(h, 0), INV, 0, 0),
    ROW(IsVlanEnabled, HwqIsVlanEnabled(h, 1), 0, 0),
    ROW(SetupVlanFiltering, HwqSetupVlanFiltering(h, 1), INV, NI),
    ROW(SetupVirtualization, HwqSetupVirtualization(h, 1), INV, NI),
    ROW(SetupMultipleQueues, HwqSetupMultipleQueues(h, 1, buffer), INV, NI),
    ROW(GetMsixVectorMask, HwqGetMsixVectorMask(h), 0, 0),
    ROW(GetIpsecSaTableSize, HwqGetIpsecSaTableSize(h), 0, 0),
    ROW(GetIpsecSaCount, HwqGetIpsecSaCount(h), 0, 0),
    ROW(EnableVirtualDevices, HwqEnableVirtualDevices(h, 1, 1), INV, NI),
    ROW(GetVirtualDeviceLocations, HwqGetVirtualDeviceLocations(h, locations, &b32), INV, NI),
    ROW(SendMailboxMessage, HwqSendMailboxMessage(h, &message), INV, NI),
    ROW(ReceiveMailboxMessage, HwqReceiveMailboxMessage(h, &message), INV, NI),
    ROW(GetModuleIndex, HwqGetModuleIndex(h), 0xFFFFFFFF, 0xFFFFFFFF),
    ROW(SetStoreBadPacket, HwqSetStoreBadPacket(h, 1), BAD, 0),
    ROW(ReadVendorConfigDword, HwqReadVendorConfigDword(h, &b32), BAD, NI),
    ROW(SetupBcnFilter, HwqSetupBcnFilter(h, 0, 0, 0x8808, 1), BAD, NI),
    ROW(StoreAdapterSettings, HwqStoreAdapterSettings(h, &dataPath), BAD, NI),
    ROW(GetPoolCount, HwqGetPoolCount(h), 0, 0),
    ROW(GetPoolQueueRange, HwqGetPoolQueueRange(h, 0, &b32, &c32), BAD, NI),
    ROW(SetupPool, HwqSetupPool(h, 0, buffer), BAD, NI),
    ROW(GetPoolConfiguration, HwqGetPoolConfiguration(h, &b32, &c32, &b8), BAD, 0),
    ROW(VerifyTimestamps, HwqVerifyTimestamps(h), BAD, NI),
    ROW(SetPromiscuousMode, HwqSetPromiscuousMode(h, 1), BAD, NI),
    ROW(GetNumOfSupportedVfs, HwqGetNumOfSupportedVfs(h), 0, 0),
    ROW(SetInterruptThrottling, HwqSetInterruptThrottling(h, 0, 100), BAD, NI),
    ROW(GetRssHwSpecs, HwqGetRssHwSpecs(h, &b32, &c32), BAD, NI),
    ROW(EnableRss, HwqEnableRss(h, 1), BAD, NI),
    ROW(GetRssRedirectionEntry, HwqGetRssRedirectionEntry(h, 0), 0, 0),
    ROW(EnableRxFcoeFiltering, HwqEnableRxFcoeFiltering(h, 1), BAD, NI),
    ROW(EnableFcoeLegacyMode, HwqEnableFcoeLegacyMode(h, 1), BAD, NI),
    ROW(IsCsrAccessViaConfigSpaceAllowed, HwqIsCsrAccessViaConfigSpaceAllowed(h), 0, 0),
    // Time synchronisation and filters.
    ROW(ReadSystemTime, HwqReadSystemTime(h, &b64), INV, NI),
    ROW(ReadTxTimestamp, HwqReadTxTimestamp(h, &b64), INV, NI),
    ROW(ReadRxTimestamp, HwqReadRxTimestamp(h, &b64), INV, NI),
    ROW(UnlatchTxTimestamp, HwqUnlatchTxTimestamp(h), INV, NI),
    ROW(UnlatchRxTimestamp, HwqUnlatchRxTimestamp(h), INV, NI),
    ROW(ReadRxTimestampSourceId, HwqReadRxTimestampSourceId(h, &b16), INV, NI),
    ROW(SetTimeIncrement, HwqSetTimeIncrement(h, 1000, -1), INV, NI),
    ROW(ConfigureTargetTime, HwqConfigureTargetTime(h), INV, NI),
    ROW(SetSystemTime, HwqSetSystemTime(h, &scaled), INV, NI),
    ROW(AdjustSystemTime, HwqAdjustSystemTime(h, -5), INV, NI),
    ROW(WriteTimeSyncControl, HwqWriteTimeSyncControl(h, 1), BAD, NI),
    ROW(ResetTimeSyncControl, HwqResetTimeSyncControl(h), BAD, NI),
    ROW(ReadTimeSyncControl, HwqReadTimeSyncControl(h, &b32), BAD, NI),
    ROW(ReadExtendedFilterState, HwqReadExtendedFilterState(h, 0, &b32, &c32, &d32, &e32, &f32),
        BAD, NI),
    ROW(SetExtendedFilterMode, HwqSetExtendedFilterMode(h, 1), BAD, NI),
    ROW(WriteExtendedFilterControl, HwqWriteExtendedFilterControl(h, 1, 2), BAD, NI),
    // Energy efficiency, thermal.
    ROW(SetEeeParameter, HwqSetEeeParameter(h, 0, 1), BAD, NI),
    ROW(GetEeeParameter, HwqGetEeeParameter(h, 0, &b32), BAD, NI),
    ROW(IsEeeAdvertised, HwqIsEeeAdvertised(h, &b8), BAD, NI),
    ROW(ResetEeeParameters, HwqResetEeeParameters(h), BAD, NI),
    ROW(SetEee, HwqSetEee(h, 1), BAD, NI),
    ROW(ConfigureK1, HwqConfigureK1(h, 1), BAD, NI),
    ROW(SetPacketBufferEcc, HwqSetPacketBufferEcc(h, 1), BAD, NI),
    ROW(SetJumboFramesWorkaround, HwqSetJumboFramesWorkaround(h, 1), BAD, NI),
    ROW(CheckOverheating, HwqCheckOverheating(h, &b8), BAD, NI),
    ROW(ResetExternalPhy, HwqResetExternalPhy(h), BAD, NI),
    ROW(GetThermalState, HwqGetThermalState(h, &b32), BAD, NI),
    ROW(ReadThermalData, HwqReadThermalData(h, &thermal), INV, NI),
    // OTP: the availability and size queries come before the operation's own slot.
    ROW(InitializeOtp, HwqDetectOtp(h), INV, NI),
    ROW(IsOtpAvailable, HwqIsOtpAvailable(h, &b8), INV, NI),
    ROW(GetOtpSize, HwqGetOtpSize(h, &b32), INV, NI),
    ROW(IsOtpAvailable, HwqGetOtpInfoStructure(h, &otpInfo), INV, NI),
    ROW(IsOtpAvailable, HwqReadOtp32(h, 0, &b32), INV, NI),
    ROW(IsOtpAvailable, HwqWriteOtp32(h, 0, 1), INV, NI),
    ROW(GetOtpSize, HwqGetOtpLockBit(h, 0, &b8), INV, NI),
    ROW(GetOtpSize, HwqSetOtpLockBit(h, 0, 1), INV, NI),
    ROW(GetOtpSize, HwqReadOtp(h, buffer, &length, nullptr, nullptr), INV, NI),
    ROW(GetOtpSize, HwqWriteOtp(h, buffer, &length, nullptr, nullptr), INV, NI),
    ROW(IsOtpAvailable, HwqGetOtpProtectionStatus(h, &b32), INV, NI),
    ROW(IsOtpAvailable, HwqGetAvailableOtpSize(h, &b32), INV, NOT_ENABLED, NOT_ENABLED),
    // Alt RAM: the size comes first; a size the slot did not give refuses every address.
    ROW(GetAltRamSize, HwqGetAltRamSize(h, &b32), INV, NI),
    ROW(GetAltRamSize, HwqReadAltRam32(h, 0, &b32), INV, INV, INV),
    ROW(GetAltRamSize, HwqWriteAltRam32(h, 0, 1), INV, INV, INV),
    ROW(GetAltRamSize, HwqReadAltRam(h, 0, 1, &b32), INV, INV, INV),
    ROW(GetAltRamSize, HwqWriteAltRam(h, 0, 1, &b32), INV, INV, INV),
    // External PHY flash and EEPROM: byte and image access ask for the size first.
    ROW(PreparePhyFlash, HwqPreparePhyFlash(h), BAD, NI),
    NOSLOT(HwqReleasePhyFlash(h), BAD, 0, 0),
    ROW(DetectPhyFlash, HwqDetectPhyFlash(h, &phyFlash), INV, NI),
    ROW(DetectPhyFlash, HwqGetPhyFlashSize(h, &b32), INV, NI),
    ROW(DetectPhyFlash, HwqReadPhyFlash8(h, 0, &b8), INV, NI),
    ROW(DetectPhyFlash, HwqWritePhyFlash8(h, 0, 1), INV, NI),
    ROW(DetectPhyFlash, HwqWritePhyFlashImage(h, buffer, 4, 0, nullptr), INV, NI),
    ROW(DetectPhyFlash, HwqReadPhyFlashImage(h, buffer, 4, nullptr), INV, NI),
    ROW(WritePhyFlash16, HwqWritePhyFlash16(h, 0, 1), INV, NI),
    ROW(WritePhyFlash32, HwqWritePhyFlash32(h, 0, 1), INV, NI),
    ROW(ReadPhyFlash16, HwqReadPhyFlash16(h, 0, &b16), INV, NI),
    ROW(ReadPhyFlash32, HwqReadPhyFlash32(h, 0, &b32), INV, NI),
    ROW(ErasePhyFlash, HwqErasePhyFlash(h), INV, NI),
    ROW(DetectPhyEeprom, HwqDetectPhyEeprom(h, &phyEeprom), INV, NI),
    ROW(DetectPhyEeprom, HwqGetPhyEepromSize(h, &b32), INV, NI),
    ROW(DetectPhyEeprom, HwqReadPhyEeprom8(h, 0, &b8), INV, NI),
    ROW(DetectPhyEeprom, HwqWritePhyEeprom8(h, 0, 1), INV, NI),
    ROW(DetectPhyEeprom, HwqWritePhyEepromImage(h, buffer, 4, 0, nullptr), INV, NI),
    ROW(DetectPhyEeprom, HwqReadPhyEepromImage(h, buffer, 4, nullptr), INV, NI),
    ROW(ErasePhyEeprom, HwqErasePhyEeprom(h), INV, NI),
    // Records without a slot.
    NOSLOT(HwqGetPhyNvmWord(h), 0, 0, 0),
    // These adapters were not attached to the system: they have no device context of the
    // kernel driver, which leaves its preset answers (status 1, no interrupt).
    NOSLOT(HwqInitializeInterrupts(h), INV, 1, 1),
    NOSLOT(HwqUninitializeInterrupts(h), INV, 1, 1),
    NOSLOT(HwqHasInterruptOccurred(h), 0, 0, 0),
    NOSLOT(HwqGetResourceCountMethod(h, 1), 0, 0, 0),
    NOSLOT(HwqGetAdapterCapabilities(h), 0, 0, 0),
    NOSLOT(HwqGetAdapterCapabilities2(h), 0, 0, 0),
    NOSLOT(HwqIsCapabilitySupported(h, 0), 0, 1, 1),
    NOSLOT(HwqIsOffloadEnabled(h, 0), 0, 1, 1),
    NOSLOT(HwqSetPacketOffloadSettings(h, &packetOffloads), INV, 0, 0),
    NOSLOT(HwqGetPacketOffloadSettings(h, &packetOffloads), INV, 0, 0),
    NOSLOT(HwqSetOffloadSetting(h, &b32), INV, 0, 0),
    NOSLOT(HwqGetOffloadSetting(h, &b32), INV, 0, 0),
    NOSLOT(HwqSetDefaultOffloadSetting(h), INV, 0, 0),
    NOSLOT(HwqSetTimeSyncSettings(h, &timeSync), INV, 0, 0),
    NOSLOT(HwqGetTimeSyncSettings(h, &timeSync), INV, 0, 0),
    NOSLOT(HwqSetRssSettings(h, &rss), INV, 0, 0),
    NOSLOT(HwqGetTimeSyncMode(h, &b32), INV, 0, 0),
    NOSLOT(HwqSetTimeSyncMode(h, 1), INV, 0, 0),
    NOSLOT(HwqGetTimeSyncClockPeriod(h, &scaled), INV, 0, 0),
    NOSLOT(HwqSetTimeSyncClockPeriod(h, &scaled), INV, 0, 0),
    NOSLOT(HwqGetAdapterSettings(h, &dataPath), BAD, 0, 0),
    NOSLOT((HwqSetAdapterUserContext(h, buffer), HwqGetAdapterUserContext(h) == buffer), 0, 1, 1),
    NOSLOT(HwqGetTransmitBufferPool(h) != nullptr, 0, 1, 1),
    NOSLOT(HwqGetTransmitBufferEntry(h, 0) == nullptr, 1, 1, 1),
    ROW(GetEepromSize, HwqGetEepromInformation(h) != nullptr, 0, 1, 1),
    NOSLOT(HwqIsSidebandAccessEnabled(h), 0, 0, 0),
    NOSLOT(HwqReadPciConfig16(h, 0), 0, kTestVendor, kTestVendor),
    NOSLOT(HwqWritePciConfig16(h, 0x40, 0x1234), BAD, 0, 0),
    NOSLOT(_HwqGenericReadMsixRegister32(h, 0, &b32), BAD, NOT_ENABLED, NOT_ENABLED),
    NOSLOT(_HwqGenericWriteMsixRegister32(h, 0, 1), BAD, NOT_ENABLED, NOT_ENABLED),
    NOSLOT(_HwqReadCsrViaConfigSpace(h, 0, &b32), BAD, INV, INV),
    NOSLOT(_HwqWriteCsrViaConfigSpace(h, 0, 1), BAD, INV, INV),
    NOSLOT(HwqGetCurrentIpsecSa(h, &sa), 0, 0, 0),
    // The IPsec and filter arrays take their sizes from slots; a recorder's size is far too
    // large to allocate and is refused as such.
    ROW(GetIpsecSaTableSize, HwqSetIpsecSaTable(h, &ipsec), INV, 0, ALLOCATION_FAILED),
    ROW(GetIpsecSaTableSize, HwqGetIpsecSaTable(h, &ipsec), INV, 0, 0),
    ROW(GetIpsecSaTableSize, HwqSetDefaultIpsecSaTable(h), BAD, NOT_SUPPORTED, 0),
    ROW(GetIpsecSaTableSize, HwqSetCurrentIpsecSa(h, 0, nullptr), BAD, INV, 0),
    ROW(GetMaxFilterCount, HwqConfigureTupleFilters(h, &tuples, 0), INV, 0, 0),
    ROW(GetMaxFilterCount, HwqGetTupleFilterConfiguration(h, &tuples), INV, 0, 0),
    ROW(GetMaxFilterCount, HwqConfigureFlowFilters(h, &flows, 0), INV, 0, 0),
    ROW(GetMaxFilterCount, HwqGetFlowFilterConfiguration(h, &flows), INV, 0, 0),
    // Names.
    NOSLOT((length = 64, HwqGetAdapterName(h, text, &length)), BAD, 0, 0),
    ROW(GetFlashName, (length = 64, HwqGetFlashName(h, text, &length)), BAD, NO_FLASH),
    ROW(GetSupportedPhysicalLayer, (length = 64, HwqGetPhysicalLayerName(h, text, &length)), BAD, 0,
        0),
};

#undef ROW
#undef NOSLOT

// Provides the three handles that the table is run against: two open adapters at the extremes,
// with no slot filled and with each slot filled, and a record that was never opened. The two open
// ones are created anew for each test, so a slot replaced in one test does not reach the next.
class PublicFunctions : public CoreTest {
 protected:
  // The adapters are opened after the base set-up, and the stranger is filled by hand because Open
  // would put it into the table.
  void SetUp() override {
    CoreTest::SetUp();
    empty_ = Open(Fill::None);
    filled_ = Open(Fill::All);
    // The packet loading row sends 64-byte packets, and their size is checked against this field.
    // With too small a limit the filled adapter would refuse the call before its slot was reached.
    for (HWQ_ADAPTER_HANDLE handle : {empty_, filled_}) handle->MaximumFrameSize = 1518;
    // Each slot of the stranger works, so a public function that skipped its handle check would
    // leave a recorded call behind instead of failing for some other reason.
    FillAllSlots(&stranger_.Operations);
    // Gives the record a private table to point at, so that the pointer is not null should a
    // function follow it.
    stranger_.PrivateOperations = &strangerPrivate_;
    // With a real location set, the record looks like an adapter in use; being absent from the
    // table is what must get it refused.
    stranger_.Location = Location(kTestAddress);
  }
  // For the substitutes. The argument test also uses it, filling in the two register slots that it
  // wants to watch.
  HWQ_ADAPTER_HANDLE empty_ = nullptr;
  // Its slots hold recorders, which note that they were called and give an answer that belongs to
  // the slot.
  HWQ_ADAPTER_HANDLE filled_ = nullptr;
  // A member and not a result of Open, so it never enters the table. It starts as zeros, and SetUp
  // fills the parts that matter.
  HWQ_ADAPTER_STRUCTURE stranger_ = {};
  // The stranger keeps a pointer to this, so it has to live as long as the stranger does; as
  // members of the same fixture both last for the whole test.
  AdapterPrivateOperationTable strangerPrivate_ = {};
};

// Runs each row twice, with a record that is not open and with null. The value alone would not be
// enough for the first: a function could use the slots and still return the expected answer, so
// the recorded calls are checked too.
TEST_F(PublicFunctions, AHandleOutsideTheTableGetsItsAnswerAndReachesNoSlot) {
  for (const Row& row : kRows) {
    // Cleared for each row, so that a call recorded by one function is not blamed on the following
    // ones.
    SlotCalls().clear();
    uint64_t pass = 0;
    // The pass-through value is ignored here; it has to be supplied because the row lambda writes
    // to it.
    EXPECT_EQ(row.invoke(&stranger_, &pass), row.badHandle) << row.call;
    EXPECT_TRUE(SlotCalls().empty()) << row.call << " used a handle that is not open";
    // A null handle is just as invalid; the EEPROM image merge answers 1 for it.
    const bool merge = std::string(row.call).starts_with("_HwqGenericWriteEepromImageToBuffer");
    // The merge is the one row with two answers: its table entry, BAD, holds for the stranger, and
    // null gives 1. It is recognised by the text of its expression, so renaming the function in
    // the table requires the same change in the prefix.
    EXPECT_EQ(row.invoke(nullptr, &pass), merge ? 1u : row.badHandle)
        << row.call << " with a null handle";
  }
}

// Covers the fallbacks in breadth: a missing slot may give a status, a default such as one queue,
// or real work on the record. The recorded calls are not examined, since this adapter was opened
// without recorders. The fallbacks that take several steps have their own tests with prepared
// slots.
TEST_F(PublicFunctions, AnEmptySlotGetsItsSubstitute) {
  for (const Row& row : kRows) {
    uint64_t pass = 0;
    // A row that fails here after a change to a public function means that its substitute changed,
    // which callers without that slot would notice.
    EXPECT_EQ(row.invoke(empty_, &pass), row.emptySlot) << row.call;
  }
}

// Checks two things for each row: the answer, and that the named slot took part in it. The second
// matters because a fallback might by chance return the same value as the recorder.
TEST_F(PublicFunctions, AFilledSlotIsCalledAndItsAnswerPassesThrough) {
  for (const Row& row : kRows) {
    // The check for the slot looks at the calls recorded since this point, so without the clearing
    // an earlier row could satisfy it.
    SlotCalls().clear();
    uint64_t pass = 0;
    // The call stands in a statement of its own because it also sets pass. Inside the comparison
    // below, the order in which the two arguments are evaluated would not be fixed, and pass might
    // be read too early.
    const uint64_t answer = row.invoke(filled_, &pass);
    // A stated answer wins over the slot's. It is needed where the function does not return what
    // the slot returned: the maximum frame size slot gives a size while the function gives a
    // status, so that row says 0. HwqReadMacRegister returns a register value instead of the
    // slot's status and says 0 as well.
    EXPECT_EQ(answer, row.filled.value_or(pass)) << row.call;
    if (row.slot >= 0) {
      // Only the presence of the named slot is required; a function may ask others on the way, as
      // the packet calls do for the queue count.
      EXPECT_TRUE(SlotCalled(static_cast<uint32_t>(row.slot))) << row.call << " missed its slot";
    } else {
      // For a row without a slot the rule is strict: a single recorded call is a failure, so a
      // function that starts to use a slot has to be moved to the other row form.
      EXPECT_TRUE(SlotCalls().empty()) << row.call << " called a slot";
    }
  }
}

// Each public slot function passes its arguments to its slot unchanged and in order.
struct Captured {
  // Shows that the slot gets the handle that the caller passed.
  HWQ_ADAPTER_HANDLE handle;
  uint32_t offset;
  // Filled by writes; a read stores 0 here because it has no value to pass in.
  uint32_t value;
  // The address itself is kept, so a test can tell the caller's own variable from a temporary
  // inside the public function. Writes store null.
  uint32_t* out;
};
// Holds the most recent call only. The slots have no context argument, so the record must be
// global; nothing clears it, and a test should read it right after the call of interest.
Captured g_captured;
// Replaces the whole record, so no field of an earlier write remains. It stores through out
// without a check and relies on the public function to refuse a null pointer.
HWQ_STATUS CaptureRead(HWQ_ADAPTER_HANDLE h, uint32_t offset, uint32_t* out) {
  g_captured = {h, offset, 0, out};
  *out = 0xCAFEF00D;
  return HWQ_SUCCESS;
}
// The counterpart for writes: the value is recorded and nothing is stored in a register, so a
// later read still gives the fixed pattern.
HWQ_STATUS CaptureWrite(HWQ_ADAPTER_HANDLE h, uint32_t offset, uint32_t value) {
  g_captured = {h, offset, value, nullptr};
  return HWQ_SUCCESS;
}

// The recorders of the table show that a slot was called but not with what. This test takes one
// read and one write and follows their arguments through, together with the log line that a
// success leaves.
TEST_F(PublicFunctions, ArgumentsReachTheSlotUnchangedAndSuccessIsLogged) {
  // Set directly in the open adapter's record, which is where the public functions look up their
  // slots. The remaining slots stay empty.
  empty_->Operations.ReadMacRegister32 = CaptureRead;
  empty_->Operations.WriteMacRegister32 = CaptureWrite;
  uint32_t value = 0;
  EXPECT_EQ(HwqReadMacRegister32(empty_, 0x5B80, &value), HWQ_SUCCESS);
  EXPECT_EQ(g_captured.handle, empty_);
  EXPECT_EQ(g_captured.offset, 0x5B80u);
  // Equal addresses mean that the slot writes straight into the caller's variable, without a copy
  // in between.
  EXPECT_EQ(g_captured.out, &value);
  EXPECT_EQ(value, 0xCAFEF00Du);
  // The text has two spaces after Read, which lines it up with the Write message below; offset and
  // value are printed as eight hex digits with leading zeros.
  EXPECT_TRUE(Printed("Read  MAC Register offset 0x00005b80 = 0xcafef00d\n"));
  // This form returns the register value itself and has no status, so a caller cannot tell a
  // failed read from a register that holds 0.
  EXPECT_EQ(HwqReadMacRegister(empty_, 0x5B80), 0xCAFEF00Du);
  // A 64-bit read is made of two 32-bit reads. Each gives 0xCAFEF00D, so the halves look alike and
  // the value cannot show their order; the offset captured last, checked next, does.
  EXPECT_EQ(HwqReadMacRegister64(empty_, 0x10), 0xCAFEF00DCAFEF00Dull);
  EXPECT_EQ(g_captured.offset, 0x10u) << "the low dword is read last";

  // The offset 0x8 and the value 0x12345678 differ from each other and from those of the reads, so
  // swapped or stale arguments would show.
  EXPECT_EQ(HwqWriteMacRegister32(empty_, 0x8, 0x12345678), HWQ_SUCCESS);
  EXPECT_EQ(g_captured.offset, 0x8u);
  EXPECT_EQ(g_captured.value, 0x12345678u);
  EXPECT_TRUE(Printed("Write MAC Register offset 0x00000008 = 0x12345678\n"));
  // The slot is filled here, so the refusal comes from the public function's own parameter check;
  // CaptureRead would otherwise write through the null pointer.
  EXPECT_EQ(HwqReadMacRegister32(empty_, 0x8, nullptr), HWQ_INVALID_PARAMETER);
}

}  // namespace
