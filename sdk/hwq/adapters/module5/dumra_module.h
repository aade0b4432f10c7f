// The 40 GbE family module (library module 5): its module context, the MAC type codes it gives
// its adapters, the init flags it reads and the functions its files share. The module reaches
// the hardware through the library core's services and the 40 GbE shared code on the context's
// dumra_hw record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_adapter_services.h"
#include "shared/dumra_api.h"
#include "shared/dumra_device.h"
#include "shared/dumra_switch.h"

// ---- MAC type codes (module 5 in bits 16 and up)
// -------------------------------------------------
inline constexpr HWQ_MAC_TYPE HWQ_DUMRA_Q102 = 0x50001;
// The module number is in the upper half of each code: 0x50064 >> 16 is 5. The lower half tells
// the types apart, and tests for Q102 compare the whole code, so a VF is not taken for its parent
// type.
inline constexpr HWQ_MAC_TYPE HWQ_DUMRA_Q102_VF = 0x50064;
inline constexpr HWQ_MAC_TYPE HWQ_DUMRA_Q104 = 0x50003;

// ---- Init flags as this module reads them -------------------------------------------------------
inline constexpr uint32_t HWQ_DUMRA_INIT_CONFIG_SPACE = 0x00000002;
// Each flag is a single bit, so flags are combined with OR and tested with AND.
inline constexpr uint32_t HWQ_DUMRA_INIT_IO_SPACE = 0x00000004;
inline constexpr uint32_t HWQ_DUMRA_INIT_ANY_API = 0x00000020;
inline constexpr uint32_t HWQ_DUMRA_INIT_TEST_PLATFORM = 0x01000000;
inline constexpr uint32_t HWQ_DUMRA_INIT_ENABLE_DEVICE = 0x08000000;
inline constexpr uint32_t HWQ_DUMRA_INIT_PF_QUEUE = 0x10000000;
inline constexpr uint32_t HWQ_DUMRA_INIT_EEPROM = 0x20000000;
inline constexpr uint32_t HWQ_DUMRA_INIT_FLASH = 0x40000000;
// The top bit of the 32-bit flag word. The constant is unsigned, so it has to be handled as
// uint32_t; in a signed 32-bit integer it would turn negative.
inline constexpr uint32_t HWQ_DUMRA_INIT_FULL = 0x80000000;

// ---- Debug masks of the module's traces ---------------------------------------------------------
inline constexpr HWQ_DEBUG_MASK HWQ_DUMRA_TRACE_ENTRY = 0x10000;
inline constexpr HWQ_DEBUG_MASK HWQ_DUMRA_TRACE_OPEN = 0x200;
inline constexpr HWQ_DEBUG_MASK HWQ_DUMRA_TRACE_RELEASE = 0x400;
inline constexpr HWQ_DEBUG_MASK HWQ_DUMRA_TRACE_EEPROM = 0x40000;
// Holds the bits of the EEPROM and the entry trace, 0x40000 and 0x10000.
// HWQ_DUMRA_TRACE_FLASH_OPEN below joins 0x80000 and 0x200 in the same way.
inline constexpr HWQ_DEBUG_MASK HWQ_DUMRA_TRACE_EEPROM_ENTRY = 0x50000;
inline constexpr HWQ_DEBUG_MASK HWQ_DUMRA_TRACE_FLASH = 0x80000;
inline constexpr HWQ_DEBUG_MASK HWQ_DUMRA_TRACE_FLASH_OPEN = 0x80200;

// 4 MiB. The MAC and PHY loopback registers, around 0x1E2000 to 0x1E3550, lie inside this range.
inline constexpr uint32_t HWQ_DUMRA_REGISTER_SET_BYTES = 0x400000;
// 32 KiB.
inline constexpr uint32_t HWQ_DUMRA_MSIX_BYTES = 0x8000;
inline constexpr uint32_t HWQ_DUMRA_RDMA_CONTROL_BYTES = 4080;
inline constexpr uint32_t HWQ_DUMRA_QUEUE_RECORD_BYTES = 72;
inline constexpr uint32_t HWQ_DUMRA_AQ_ENTRIES = 32;
inline constexpr uint32_t HWQ_DUMRA_AQ_BUFFER_BYTES = 4096;

// The module context; `Hw` first, so that a pointer to the context is one to dumra_hw. The
// fields up to `VlanFiltering` keep the order and widths other tools of the family know.
typedef struct _HWQ_DUMRA_CONTEXT {
  // Has to stay the first member: DumraContextOfHw turns a pointer to it back into a context
  // pointer with a plain cast.
  dumra_hw Hw;
  void* RdmaControl;
  uint32_t TxQueueCount;
  uint32_t RxQueueCount;
  uint32_t CurrentTxQueue;
  uint32_t CurrentRxQueue;
  uint32_t BaseQueue;
  // The baseline of counter i is at index i + 102: counter 5 has its baseline at 107. A change in
  // the number of counters must change both halves.
  uint64_t Statistics[204];  // counters C[0..101], then their baselines B[0..101]
  void* TxQueues;
  void* RxQueues;
  bool FwDebugMode;
  bool AqRunning;
  bool AqStartedOnce;
  // Set once the VSI update of loopback mode 5 has succeeded and cleared once the update that ends
  // it has. The loopback getter reports mode 5 from this flag and not from a register.
  bool VsiLoopbackActive;
  // Selects the register and bit of MAC loopback, and the value 5 instead of 4 in the field at
  // bits 8 to 10. It must not change while MAC loopback is on, or leaving would clear the bit in
  // the other bank.
  bool MacLoopbackBankB;
  int32_t ToolsAqRefcount;
  void* SwitchConfig;
  dumra_filter_control_settings FilterControl;  // sent once at initialisation
  // The loopback code uses it as a work record: it sets the seid, has the parameters read in,
  // edits the bytes in `info` and sends them back. What it holds between two operations is what
  // the last one left.
  dumra_vsi_context VsiContext;                 // the main VSI
  // Loopback clears it only after the VEB has been deleted, so a nonzero value after leaving
  // loopback means that the deletion failed and can be tried again.
  uint16_t VebSeid;                             // the VEB loopback or a VF made; 0: none
  uint16_t VebUplinkSeid;
  uint32_t MacSeid;
  uint32_t PfSeid;
  // Kept in 32 bits, as the layout demands, but narrowed to 16 bits where the loopback code passes
  // it to the admin queue functions.
  uint32_t MainVsiSeid;  // switch element id of the main VSI
  int32_t InterruptIndex;
  bool VebPresent;
  // The last field of the fixed layout. The fields after it were placed behind it so that no
  // earlier offset moves, and a new field belongs there too.
  bool VlanFiltering;
  // Diagnostic traffic: per transmit queue, the descriptors staged before they reach the ring.
  void** TxStaging;
  // Meaningful from the moment MAC loopback is entered until it is left. Of this copy, only bit 29
  // and bits 8 to 10 are put back.
  uint32_t SavedMacControl;  // the MAC control register as MAC loopback found it
} HWQ_DUMRA_CONTEXT;
// Stops the build if a field is ever put before `Hw`, since the cast in DumraContextOfHw would
// then give a wrong context.
static_assert(offsetof(HWQ_DUMRA_CONTEXT, Hw) == 0);
// Field widths and order as the context's layout gives them.
using DumraContextLayout = HWQ_DUMRA_CONTEXT;
// These checks cover the widths of some fields and the relative order of some pairs. They do not
// fix absolute offsets: a field inserted between two checked ones would still compile, although it
// moves what follows it.
static_assert(sizeof(DumraContextLayout::VebSeid) == 2);
static_assert(sizeof(DumraContextLayout::VebUplinkSeid) == 2);
static_assert(sizeof(DumraContextLayout::MacSeid) == 4 && sizeof(DumraContextLayout::PfSeid) == 4);
static_assert(sizeof(DumraContextLayout::MainVsiSeid) == 4);
static_assert(sizeof(DumraContextLayout::InterruptIndex) == 4);
static_assert(offsetof(DumraContextLayout, SwitchConfig) <
              offsetof(DumraContextLayout, FilterControl));
static_assert(offsetof(DumraContextLayout, FilterControl) <
              offsetof(DumraContextLayout, VsiContext));
static_assert(offsetof(DumraContextLayout, VsiContext) < offsetof(DumraContextLayout, VebSeid));
static_assert(offsetof(DumraContextLayout, VebUplinkSeid) < offsetof(DumraContextLayout, MacSeid));
static_assert(offsetof(DumraContextLayout, MainVsiSeid) <
              offsetof(DumraContextLayout, InterruptIndex));

// Gives null both for a null handle and for an adapter without a module context. The functions
// that check the result can therefore answer HWQ_INVALID_ADAPTER_HANDLE for either case with one
// test.
inline HWQ_DUMRA_CONTEXT* DumraContext(HWQ_ADAPTER_HANDLE Handle) {
  return Handle != nullptr ? static_cast<HWQ_DUMRA_CONTEXT*>(Handle->ModuleContext) : nullptr;
}
// The null test comes before the address of `Hw` is taken, so a missing context is passed on as
// null and callers need no second test.
inline dumra_hw* DumraHw(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_DUMRA_CONTEXT* context = DumraContext(Handle);
  return context != nullptr ? &context->Hw : nullptr;
}
// Valid only for a dumra_hw that is the `Hw` member of a context. For a record standing alone, the
// result would point at fields that do not exist. A null pointer stays null.
inline HWQ_DUMRA_CONTEXT* DumraContextOfHw(dumra_hw* Hw) {
  return reinterpret_cast<HWQ_DUMRA_CONTEXT*>(Hw);
}

extern "C" {

// ---- Device test and MAC type
// --------------------------------------------------------------------
HWQ_MAC_TYPE _HwqDumraGetMacTypeFromPci(uint16_t VendorId, uint16_t DeviceId,
                                        uint16_t SubsystemVendorId, uint16_t SubsystemId,
                                        uint8_t RevisionId);
// Takes the same five identifiers, in the same order, as the MAC type lookup above. Four of them
// are 16-bit numbers in a row, so the compiler does not notice when two are swapped.
bool _HwqDumraIsDeviceSupported(uint16_t VendorId, uint16_t DeviceId, uint16_t SubsystemVendorId,
                                uint16_t SubsystemId, uint8_t RevisionId);
bool _HwqDumraIsMacSupported(HWQ_ADAPTER_HANDLE Handle);
// The family entries over a configuration header.
bool _HwqDumraIsDeviceSupportedByHeader(const uint8_t* ConfigHeader);
HWQ_MAC_TYPE _HwqDumraGetMacTypeFromHeader(const uint8_t* ConfigHeader);

// ---- Life cycle
// ----------------------------------------------------------------------------------
HWQ_STATUS _HwqDumraInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                      HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags);
HWQ_STATUS _HwqDumraReleaseAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraStartAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraStopAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraResetAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraResetAdapterWithType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type);
HWQ_STATUS _HwqDumraTriggerReset(HWQ_ADAPTER_HANDLE Handle, uint32_t Type);
HWQ_STATUS _HwqDumraDiscoverCapabilities(HWQ_ADAPTER_HANDLE Handle, bool Device);
// Steps of the life cycle that other parts of the module carry out. The slot fill registers each
// one that is built (dumra_i_steps.cpp keeps them):
// - the set-up of the transmit and receive rings that a full start runs once the host memory
//   cache is configured (none: a full start answers "not implemented");
// - the default link settings a full open gives the adapter's link settings record (none: the
//   record stays as the library set it).
typedef HWQ_STATUS (*DUMRA_RING_SETUP)(HWQ_ADAPTER_HANDLE Handle);
// The step receives the link settings record to fill in as its second argument. It is registered
// with _HwqDumraSetLinkDefaultsStep and fetched with _HwqDumraLinkDefaultsStep.
typedef HWQ_STATUS (*DUMRA_LINK_DEFAULTS)(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings);
void _HwqDumraSetRingSetup(DUMRA_RING_SETUP Setup);
void _HwqDumraSetLinkDefaultsStep(DUMRA_LINK_DEFAULTS Step);
// The answer has to be tested before it is called, as no step may be registered. The same goes for
// the link defaults below.
DUMRA_RING_SETUP _HwqDumraRingSetup(void);
DUMRA_LINK_DEFAULTS _HwqDumraLinkDefaultsStep(void);

// ---- Operation slots and register paths
// ------------------------------------------------------------
void _HwqDumraInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags);
void* _HwqDumraGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress);
HWQ_STATUS _HwqDumraReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                      uint32_t* Value);
HWQ_STATUS _HwqDumraWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                       uint32_t Value);
uint32_t _HwqDumraGetMsixRegisterSetSize(HWQ_ADAPTER_HANDLE Handle);
uintptr_t _HwqDumraGetModuleIndex(HWQ_ADAPTER_HANDLE Handle);
bool _HwqDumraIsCsrAccessViaConfigSpaceAllowed(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraCheckOverheating(HWQ_ADAPTER_HANDLE Handle, uint8_t* Overheated);
HWQ_STATUS _HwqDumraReservedPrivateOperation(HWQ_VF_HANDLE* VfHandle);

// ---- Admin queue
// ---------------------------------------------------------------------------------
HWQ_STATUS _HwqDumraInitializeAdminQ(HWQ_ADAPTER_HANDLE Handle, uint32_t Entries);
HWQ_STATUS _HwqDumraShutdownAdminQ(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraSendAdminQCommand(HWQ_ADAPTER_HANDLE Handle, void* Descriptor,
                                      uint32_t DescriptorSize, void* Buffer, uint32_t BufferSize,
                                      uint8_t Postpone);
HWQ_STATUS _HwqDumraCleanAdminQ(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraReceiveAdminQEvent(HWQ_ADAPTER_HANDLE Handle, void* Descriptor,
                                       uint32_t DescriptorSize, void* Buffer, uint32_t BufferSize,
                                       uint32_t* Pending);
HWQ_STATUS _HwqDumraAcquireToolsAdminQ(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraReleaseToolsAdminQ(HWQ_ADAPTER_HANDLE Handle);

// ---- Shadow RAM (the adapter's EEPROM) ----------------------------------------------------------
uint32_t _HwqDumraGetFlashMode(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraGetShadowRamSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Words);
HWQ_STATUS _HwqDumraReadShadowRam16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS _HwqDumraReadShadowRamBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint32_t Count, uint16_t* Buffer);
HWQ_STATUS _HwqDumraCalculateShadowRamSwChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum);
HWQ_STATUS _HwqDumraVerifyShadowRamSwChecksum(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraReadETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Id);
// No buffer size is passed, so the caller has to provide room for the whole text. This also holds
// for _HwqDumraGetFirmwareVersion.
HWQ_STATUS _HwqDumraGetNvmVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text);
bool _HwqDumraIsNvmModuleValid(HWQ_ADAPTER_HANDLE Handle, uint32_t Word);
HWQ_STATUS _HwqDumraGetPrivateParameter(uint32_t* Value);

HWQ_STATUS _HwqDumraWriteShadowRam16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS _HwqDumraUpdateShadowRamSwChecksum(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraWriteETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t Id);
// Whole images and what they keep of the device.
HWQ_STATUS _HwqDumraReadImageOrShadowRam16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint16_t* Value, const uint16_t* Image,
                                           uint32_t ImageWords);
// `Second` may be null when just the first version is wanted. A null `Image` with 0 words asks for
// the device's map. The MAC address code reads the version of each side separately, because the
// places it computes depend on it: an image with map 0x2048 and a device with 0x2011 follow
// different rules for the 40Gb fields.
HWQ_STATUS _HwqDumraGetNvmMapVersion(HWQ_ADAPTER_HANDLE Handle, uint16_t* MapVersion,
                                     uint16_t* Second, const uint16_t* Image,
                                     uint32_t ImageWords);
// Returns nothing, so a caller cannot learn from it whether the pointers were written.
void _HwqDumraWritePointersToImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t Words);
HWQ_STATUS _HwqDumraWriteSharedShadowRamImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                              uint32_t Words, uint8_t SkipMac,
                                              uint8_t SkipPointers, uint16_t* Current);
HWQ_STATUS _HwqDumraWriteShadowRamImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                        uint32_t Words, uint8_t SkipMac, uint16_t* Current);
HWQ_STATUS _HwqDumraWriteShadowRamImageKeepConfig(HWQ_ADAPTER_HANDLE Handle, uint16_t* NewImage,
                                                  uint32_t Words, uint8_t Write,
                                                  uint16_t* CurrentImage, uint32_t TypeMask,
                                                  HWQ_PROTECTED_BLOCK* Records,
                                                  uint16_t RecordCount);
HWQ_STATUS _HwqDumraWriteShadowRamImageToBuffer(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                uint32_t Words, uint8_t SkipMac,
                                                uint16_t* Buffer, uint32_t BufferWords);
HWQ_STATUS _HwqDumraPreservePfAllocation(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t Words);
HWQ_STATUS _HwqDumraPreserveFeatureConfiguration(HWQ_ADAPTER_HANDLE Handle, void* Image,
                                                 uint32_t Words);
// The feature-configuration list (4 bytes an entry: identifier and value, high bytes first).
HWQ_STATUS _HwqDumraReadFeatureWords(HWQ_ADAPTER_HANDLE Handle, uint8_t* Entries,
                                     uint32_t* Count);
HWQ_STATUS _HwqDumraReadFeatureWordsFromImage(HWQ_ADAPTER_HANDLE Handle, const uint16_t* Image,
                                              uint32_t Words, uint8_t* Entries, uint32_t* Count);
HWQ_STATUS _HwqDumraWriteFeatureWordsToImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                             uint32_t Words, const uint8_t* Entries,
                                             uint32_t Count);

// ---- MAC addresses in the NVM (types: 0 PF, 1 SAN, 2 BMC, 3 port, 4 LAN, 5 PCIe serial) --------
HWQ_STATUS _HwqDumraGetMacAddressOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Type, uint32_t Index,
                                        uint32_t* First, uint32_t* Second,
                                        const uint16_t* Image, uint32_t Words);
// `Address` must have room for six bytes. The index counts PFs from 0 to 15 for types 0, 1, 2 and
// 4 and ports from 0 to 3 for type 3, and must be 0 for type 5; other values answer
// HWQ_INVALID_PARAMETER.
HWQ_STATUS _HwqDumraReadMacAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Type,
                                          uint8_t* Address, uint32_t Index);
// Takes the same types and index ranges as the read. `Address` is six bytes in the order the read
// returns them.
HWQ_STATUS _HwqDumraWriteMacAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Type,
                                           uint8_t* Address, uint32_t Index);
// Takes no index: the function works out the one that belongs to this adapter from its PF and port
// numbers, and answers HWQ_INVALID_ADAPTER_HANDLE without a module context.
HWQ_STATUS _HwqDumraReadMacAddressFromEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Type,
                                             uint8_t* Address);
HWQ_STATUS _HwqDumraWriteMacAddressToEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Type,
                                            uint8_t* Address);
// With an image, `Words` is its length in 16-bit words and the device's own address stays as it
// is. With a null image, the address goes to the device.
HWQ_STATUS _HwqDumraWritePortMacAddress(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Address,
                                        uint32_t Port, uint16_t* Image, uint32_t Words);
// The value is the full 32-bit number stored for the PF and can be larger than 3, so a caller has
// to check it before using it as a port index, as the preservation of the MAC addresses does.
HWQ_STATUS _HwqDumraGetPfPortNumber(HWQ_ADAPTER_HANDLE Handle, uint32_t Pf, uint32_t* Value,
                                    const uint16_t* Image, uint32_t Words);
// The result is the section's length word shifted right by five, not a number of bytes or
// addresses. It is read from the device; an image cannot be given.
HWQ_STATUS _HwqDumraGetPortMacSectionSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Length);
// Needs both a readable device and a complete image, and changes the image in place. It includes
// the 40Gb fields, so the two functions below need no separate call after it.
HWQ_STATUS _HwqDumraPreserveMacAddresses(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t Words);
// A success does not prove that something was copied: with a map below 0x2048 on either side the
// image stays unchanged.
HWQ_STATUS _HwqDumraPreserve40GbMacAddresses(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                             uint32_t Words);
// `Entry` is a directory entry, such as 0x2F for the first of the four fields, and not an index
// from 0 to 3.
HWQ_STATUS _HwqDumraPreserve40GbMacField(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t Words, uint32_t Entry);

HWQ_STATUS _HwqDumraWaitForNvmUpdateCompletion(HWQ_ADAPTER_HANDLE Handle, uint8_t ModulePointer,
                                               uint32_t Offset, uint16_t Length);

// ---- LEDs, firmware information, NVM configuration, UDP tunnels --------------------------------
uint32_t _HwqDumraGetPortNumber(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqDumraGetPfId(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraSetLedState(HWQ_ADAPTER_HANDLE Handle, uint8_t On);
HWQ_STATUS _HwqDumraBlinkAdapterLeds(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds,
                                     uint32_t IntervalMs);
HWQ_STATUS _HwqDumraBlinkPhyLeds(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t IntervalMs);
HWQ_STATUS _HwqDumraGetFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, char* Text);
HWQ_STATUS _HwqDumraGetFirmwareStatus(HWQ_ADAPTER_HANDLE Handle, uint32_t* Status);
HWQ_STATUS _HwqDumraReadPartNumberString(HWQ_ADAPTER_HANDLE Handle, char* Buffer, uint32_t* Size);
HWQ_STATUS _HwqDumraWriteNvmConfig(HWQ_ADAPTER_HANDLE Handle, void* Data, uint16_t Length,
                                   uint16_t Count);
HWQ_STATUS _HwqDumraReadNvmConfig(HWQ_ADAPTER_HANDLE Handle, uint32_t FieldId, void* Data,
                                  uint16_t Length, uint16_t* Count);
HWQ_STATUS _HwqDumraAddUdpTunnel(HWQ_ADAPTER_HANDLE Handle, uint16_t Port, uint8_t Kind,
                                 uint8_t* Index);
HWQ_STATUS _HwqDumraDelUdpTunnel(HWQ_ADAPTER_HANDLE Handle, uint8_t Index);
HWQ_STATUS _HwqDumraStoreAdapterSettings(HWQ_ADAPTER_HANDLE Handle,
                                         HWQ_DATA_PATH_SETTINGS* Settings);
// The device-wide number of the function's queue `Queue`.
uint32_t _HwqDumraGetGlobalQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue);

// ---- Flash modules
// -------------------------------------------------------------------------------
bool _HwqDumraIsFlashModuleSupported(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);
bool _HwqDumraIsFlashModuleSigned(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);
HWQ_STATUS _HwqDumraGetFlashModulePointer(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                          uint8_t* Word);
HWQ_STATUS _HwqDumraGetFlashModuleSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                       uint32_t* Size);
HWQ_STATUS _HwqDumraGetFlashModuleSizeFromImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                                uint8_t* Image, uint32_t Length, uint32_t* Size);
HWQ_STATUS _HwqDumraGetModuleFpa(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Fpa);
HWQ_STATUS _HwqDumraGetFlashModuleOffset(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                         uint32_t* Offset);
HWQ_STATUS _HwqDumraReadFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                    uint8_t* Buffer, uint32_t Length);
HWQ_STATUS _HwqDumraEraseFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);
HWQ_STATUS _HwqDumraWriteFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                     const uint8_t* Buffer, const uint32_t* Length);
HWQ_STATUS _HwqDumraUpdateFlashModuleAt(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                        uint32_t Offset, uint8_t* Buffer, uint32_t Length);
HWQ_STATUS _HwqDumraUpdateFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Buffer,
                                      uint32_t Length);
HWQ_STATUS _HwqDumraNvmOemPostUpdate(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraValidateImageForUpdate(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                           uint32_t Length);
HWQ_STATUS _HwqDumraIsAdaptiveNvmEnabled(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                         uint32_t Length, bool* ImageHasAnvm, bool* FlashHasAnvm);
HWQ_STATUS _HwqDumraPreUpdateEmpImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length);
HWQ_STATUS _HwqDumraWriteSharedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                            uint32_t Length, uint32_t Flags,
                                            HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqDumraVerifyNvm(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                              uint32_t* FailingModule, uint32_t* FailingOffset,
                              HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqDumraGetModuleFromComboImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                            uint8_t* Image, uint32_t Length, uint8_t** Start,
                                            uint32_t* Size);

// ---- Flash
// ---------------------------------------------------------------------------------------
HWQ_STATUS _HwqDumraAcquireFlashOwnership(HWQ_ADAPTER_HANDLE Handle, uint8_t Write);
// Belongs to each acquisition that succeeded, also when a later step fails. The MAC address
// functions follow this pattern with the library's services: they return at once if acquiring
// fails, and otherwise always run through the release.
HWQ_STATUS _HwqDumraReleaseFlashOwnership(HWQ_ADAPTER_HANDLE Handle);
void _HwqDumraInitSerialFlashInterface(HWQ_ADAPTER_HANDLE Handle);
void _HwqDumraStoreFlashAddress(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraMapAndIdFlash(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraGetFlashInformation(HWQ_ADAPTER_HANDLE Handle, HWQ_FLASH_INFO* Info);
HWQ_STATUS _HwqDumraGetFlashId(HWQ_ADAPTER_HANDLE Handle, uint16_t* Id);
HWQ_STATUS _HwqDumraGetFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
HWQ_STATUS _HwqDumraReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS _HwqDumraReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS _HwqDumraReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS _HwqQevReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS _HwqQevDiscoverFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
// True once the flash stays busy for the whole wait (500 ms).
bool _HwqDumraFlashStaysBusy(HWQ_ADAPTER_HANDLE Handle);
// A blank NVM, or programming allowed by the debug register when the adapter was opened.
bool _HwqDumraProgrammingAllowed(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraEmpWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS _HwqDumraWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS _HwqDumraWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS _HwqDumraWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS _HwqDumraReadFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Length,
                                   HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqDumraEraseFlashImage(HWQ_ADAPTER_HANDLE Handle);

// ---- The NIC driver's NVM access (the library's NIC-driver access mode)
// --------------------------- The NIC driver's services as this module calls them. The system's own
// answer HWQ_NOT_IMPLEMENTED (the library never runs in driver access mode here); tests script a
// driver.
typedef struct _DUMRA_BASE_DRIVER_SERVICES {
  HWQ_STATUS (*ReadEeprom16)(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
  // Commands: 1 set a word (the checksum word with 0xBABA), 3 write a word.
  HWQ_STATUS (*WriteEeprom)(HWQ_ADAPTER_HANDLE Handle, uint32_t Command, uint32_t Offset,
                            uint16_t Value);
  // Module pointer 0: flash byte offsets.
  HWQ_STATUS (*ReadFlash)(HWQ_ADAPTER_HANDLE Handle, uint8_t ModulePointer, uint32_t Offset,
                          uint8_t* Buffer, uint32_t Count);
  // Commands: phases 0 (first), 1 (middle), 2 (last) of a module write; 4 update the checksum.
  HWQ_STATUS (*NvmCommand)(HWQ_ADAPTER_HANDLE Handle, uint32_t Command, uint8_t ModulePointer,
                           uint32_t Offset, const uint8_t* Buffer, uint32_t Count);
  HWQ_STATUS (*EraseFlashModule)(HWQ_ADAPTER_HANDLE Handle, uint8_t ModulePointer,
                                 uint32_t Sectors);
  // The driver's flash state byte: 0 idle, 1 reading, 2 writing, 3 and 4 busy.
  HWQ_STATUS (*QueryStatus)(HWQ_ADAPTER_HANDLE Handle, uint32_t Request, uint32_t SubRequest,
                            uint32_t Argument, uint8_t* State, uint32_t Size);
} DUMRA_BASE_DRIVER_SERVICES;

// The table is returned as const, so callers use it as it is; replacing it goes through the setter
// below.
const DUMRA_BASE_DRIVER_SERVICES* _HwqDumraBaseDriverServices(void);
// Null restores the system's own services.
void _HwqDumraSetBaseDriverServices(const DUMRA_BASE_DRIVER_SERVICES* Services);
// The slots of driver access mode; the fill calls it only when the library runs in that mode.
void _HwqDumraInstallBaseDriverOperations(HWQ_ADAPTER_STRUCTURE* Adapter);

HWQ_STATUS _HwqDumraBaseDriverGetStatus(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraBaseDriverWaitForCompletion(HWQ_ADAPTER_HANDLE Handle, uint32_t LimitMs,
                                                uint32_t StepUs);
HWQ_STATUS _HwqDumraBaseDriverReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint8_t* Value);
HWQ_STATUS _HwqDumraBaseDriverReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint16_t* Value);
HWQ_STATUS _HwqDumraBaseDriverReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                          uint32_t* Value);
HWQ_STATUS _HwqDumraBaseDriverReadFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                             uint32_t* Length, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqDumraBaseDriverGetFlashSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
HWQ_STATUS _HwqDumraBaseDriverReadFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                              uint32_t Offset, uint8_t* Buffer, uint32_t Length);
HWQ_STATUS _HwqDumraBaseDriverUpdateFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                                uint8_t* Buffer, uint32_t Length);
HWQ_STATUS _HwqDumraBaseDriverEraseFpa(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);
HWQ_STATUS _HwqDumraBaseDriverWriteFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                               uint32_t Offset, const uint8_t* Buffer,
                                               uint32_t Length);
HWQ_STATUS _HwqDumraBaseDriverEndNvmWrite(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);
HWQ_STATUS _HwqDumraBaseDriverAcquireFlashOwnership(HWQ_ADAPTER_HANDLE Handle, uint8_t Write);
HWQ_STATUS _HwqDumraBaseDriverReleaseFlashOwnership(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraBaseDriverReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint16_t* Value);
HWQ_STATUS _HwqDumraBaseDriverReadEepromBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                                 uint32_t Count, uint16_t* Words);
HWQ_STATUS _HwqDumraBaseDriverWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                            uint16_t Value);
HWQ_STATUS _HwqDumraBaseDriverUpdateEepromChecksum(HWQ_ADAPTER_HANDLE Handle);
// The slot's skip-pointers flag and current image are not used: the driver writes module 0 whole.
HWQ_STATUS _HwqDumraBaseDriverWriteSharedEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                     uint32_t Words, uint8_t SkipMac,
                                                     uint8_t SkipPointers, uint16_t* Current);

// ---- A blank NVM programmed by the module -------------------------------------------------------
HWQ_STATUS _HwqDumraGetSectionPointerWord(HWQ_ADAPTER_HANDLE Handle, uint32_t Section,
                                          uint8_t* Word);
HWQ_STATUS _HwqDumraReadFlashSector(HWQ_ADAPTER_HANDLE Handle, uint32_t Sector, uint8_t* Buffer,
                                    uint32_t* Size);
HWQ_STATUS _HwqDumraEraseFlashSector(HWQ_ADAPTER_HANDLE Handle, uint32_t Sector);
HWQ_STATUS _HwqDumraWriteFlashSector(HWQ_ADAPTER_HANDLE Handle, uint32_t Sector,
                                     const uint8_t* Buffer, uint32_t Size);
HWQ_STATUS _HwqDumraBlankFlashGetShadowRamBank(HWQ_ADAPTER_HANDLE Handle, uint32_t* Bank);
HWQ_STATUS _HwqDumraBlankFlashIsSectionInShadowRam(HWQ_ADAPTER_HANDLE Handle, uint16_t Pointer,
                                                   uint32_t* Sectors);
HWQ_STATUS _HwqDumraBlankFlashGetSectionPointer(HWQ_ADAPTER_HANDLE Handle, uint32_t Section,
                                                uint32_t* Offset);
HWQ_STATUS _HwqDumraBlankFlashCalculateChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum);
HWQ_STATUS _HwqDumraBlankFlashUpdateChecksum(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqDumraBlankFlashWriteMacAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Type,
                                                     uint8_t* Address, uint32_t Index);
// Counts in bytes, where _HwqDumraPreserveMacAddresses counts in 16-bit words: a bank of 0x10000
// bytes is an image of 0x8000 words. Mixing up the two would make the bounds checks twice too wide
// or too narrow.
HWQ_STATUS _HwqDumraPreserveMacAddressesInBytes(HWQ_ADAPTER_HANDLE Handle, uint8_t* Bank,
                                                uint32_t Bytes);
HWQ_STATUS _HwqDumraWriteFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                      uint32_t Flags, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqDumraWriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                    HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqQevEraseFlashImage(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqQevWriteFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                    uint32_t Flags, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS _HwqQevWriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                  HWQ_PROGRESS_CALLBACK Progress);

}  // extern "C"
