// The 10 GbE family module (library module 3): its module context, the MAC type codes it gives
// its adapters, the init flags it reads, and the functions its files share. Everything below the
// module talks to the hardware through the library core's services and the 10 GbE shared code on
// the context's tarvo_hw record.
#pragma once
#include <cstddef>
#include <cstdint>

#include "hwq_adapter_services.h"
#include "shared/tarvo_api.h"
#include "shared/tarvo_hw.h"

// ---- MAC type codes (module 3 in bits 16 and up)
// --------------------------------------------------
inline constexpr HWQ_MAC_TYPE HWQ_TARVO_T101 = 0x30001;
// The order of the codes carries meaning: type tests such as < HWQ_TARVO_T104 and >=
// HWQ_TARVO_T106 compare them as numbers. A new code must be placed so that each of these tests
// still sorts it correctly.
inline constexpr HWQ_MAC_TYPE HWQ_TARVO_T102 = 0x30002;
inline constexpr HWQ_MAC_TYPE HWQ_TARVO_T104 = 0x30003;
inline constexpr HWQ_MAC_TYPE HWQ_TARVO_T106 = 0x30004;
// Lies above T106, so this code and the next pass every >= HWQ_TARVO_T106 test, but they fail the
// == HWQ_TARVO_T106 tests that install CheckOverheating and ResetExternalPhy.
inline constexpr HWQ_MAC_TYPE HWQ_TARVO_T106EM_X = 0x30005;
inline constexpr HWQ_MAC_TYPE HWQ_TARVO_T106EM_A = 0x30006;
// The highest code of the family, so it passes the same lower bounds as the newest physical types;
// _HwqTarvoRegisterSetSize, for instance, answers 0x40000 for it.
inline constexpr HWQ_MAC_TYPE HWQ_TARVO_VIRTUAL_FUNCTION = 0x30064;

// ---- Init flags as this module reads them -----------------------------------------------------
inline constexpr uint32_t HWQ_TARVO_INIT_CONFIG_SPACE = 0x00000002;  // registers via config space
// An alternative to the configuration-space flag. If both are given, the slot installer follows
// neither and keeps the mapped registers.
inline constexpr uint32_t HWQ_TARVO_INIT_IO_PORTS = 0x00000004;      // registers via I/O ports
inline constexpr uint32_t HWQ_TARVO_INIT_LINK_RESET_GUARD = 0x00000010;  // honour the veto
inline constexpr uint32_t HWQ_TARVO_INIT_ENABLE_DEVICE = 0x08000000;
// Each flag is one bit, so they are combined with OR: EEPROM and flash together are 0x60000000.
inline constexpr uint32_t HWQ_TARVO_INIT_EEPROM = 0x20000000;
inline constexpr uint32_t HWQ_TARVO_INIT_FLASH = 0x40000000;
// Uses bit 31, so flag words must stay unsigned.
inline constexpr uint32_t HWQ_TARVO_INIT_FULL = 0x80000000;

// ---- Debug masks of the module's traces ---------------------------------------------------------
inline constexpr HWQ_DEBUG_MASK HWQ_TARVO_TRACE_ENTRY = 0x10000;
// Also used by the register paths: the window probe and the choice of the configuration-space path
// trace under it.
inline constexpr HWQ_DEBUG_MASK HWQ_TARVO_TRACE_OPEN = 0x200;
inline constexpr HWQ_DEBUG_MASK HWQ_TARVO_TRACE_RELEASE = 0x400;
inline constexpr HWQ_DEBUG_MASK HWQ_TARVO_TRACE_LIFE_CYCLE = 0x800;
inline constexpr HWQ_DEBUG_MASK HWQ_TARVO_TRACE_EEPROM = 0x40000;
inline constexpr HWQ_DEBUG_MASK HWQ_TARVO_TRACE_FLASH = 0x80000;

// Bytes of one record of the diagnostic engine's transmit and receive queue arrays.
inline constexpr uint32_t HWQ_TARVO_QUEUE_RECORD_BYTES = 72;
// Sets the length of the Statistics array in the context; changing it changes the size of the
// context.
inline constexpr uint32_t HWQ_TARVO_STATISTICS_COUNTERS = 200;
// 16 KiB, the answer of _HwqTarvoGetMsixRegisterSetSize for each adapter of the family, whatever
// its MAC type.
inline constexpr uint32_t HWQ_TARVO_MSIX_BYTES = 0x4000;

// The bypass-adapter presets: one pin of the bypass controller's wiring.
typedef struct _HWQ_TARVO_BYPASS_PIN {
  // The three fields are 32 bits wide and leave no padding, so a pin takes 12 bytes.
  uint32_t Register;
  uint32_t DataMask;
  uint32_t DirectionMask;
} HWQ_TARVO_BYPASS_PIN;

// The adapter's module context; `Hw` first, so that a pointer to the context is one to tarvo_hw.
typedef struct _HWQ_TARVO_CONTEXT {
  // Held by value, so a pointer from TarvoHw is good only as long as the context itself.
  tarvo_hw Hw;
  // Gives the number of records behind TxQueues, so the count and the pointer have to change
  // together.
  uint32_t TxQueueCount;
  uint32_t RxQueueCount;
  uint32_t CurrentTxQueue;
  uint32_t CurrentRxQueue;
  // A code and not a count: 1 stands for eight buffers and 2 for four, so it must be translated
  // before it is used in arithmetic.
  uint32_t TxFifoMode;  // 0 one buffer, 1 eight, 2 four
  uint32_t RxFifoMode;
  uint32_t TxFifoSize;  // bytes
  uint32_t RxFifoSize;
  uint32_t TxDescriptorCacheSize;
  uint32_t RxDescriptorCacheSize;
  // The context holds just the pointer; the records live in memory of their own, so copying the
  // context would share them and not duplicate them.
  HWQ_TRANSMIT_QUEUE* TxQueues;  // TxQueueCount records of the diagnostic engine
  HWQ_RECEIVE_QUEUE* RxQueues;
  uint32_t LoopbackMode;  // 0 none, 1 MAC, 2 PHY, 3 transceiver, 4 external
  // 200 counters of 8 bytes put 1600 bytes inside the context itself.
  uint64_t Statistics[HWQ_TARVO_STATISTICS_COUNTERS];
  // The bypass wiring of bypass adapters; the adapter record has no place for it.
  uint8_t BypassPresent;
  // Room for exactly three pins, 36 bytes in all.
  HWQ_TARVO_BYPASS_PIN BypassPins[3];
} HWQ_TARVO_CONTEXT;
// Stops the build if a field is ever put before Hw, since a context pointer used as a tarvo_hw
// pointer would then address the wrong bytes.
static_assert(offsetof(HWQ_TARVO_CONTEXT, Hw) == 0);

// The context of an adapter of this family, or null.
inline HWQ_TARVO_CONTEXT* TarvoContext(HWQ_ADAPTER_HANDLE Handle) {
  // Accepts a null handle and passes on a null ModuleContext. The cast does not check the family:
  // with another module's adapter it would give a pointer of the wrong type, and _HwqTarvoIsValid
  // is the test for that.
  return Handle != nullptr ? static_cast<HWQ_TARVO_CONTEXT*>(Handle->ModuleContext) : nullptr;
}
inline tarvo_hw* TarvoHw(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_TARVO_CONTEXT* context = TarvoContext(Handle);
  // The null test keeps the result defined; taking the address of a member through a null context
  // would not be, even at offset 0.
  return context != nullptr ? &context->Hw : nullptr;
}

// A word of the adapter's EEPROM; 0 (no pointer) when it cannot be read.
inline uint16_t TarvoDeviceEepromWord(HWQ_ADAPTER_HANDLE Handle, uint32_t Word) {
  // A failed read gives 0 even if the call had already written to value. A caller therefore cannot
  // tell a stored 0 from a failure and has to treat both as "no pointer".
  uint16_t value = 0;
  return HwqReadEeprom16(Handle, Word, &value) == HWQ_SUCCESS ? value : 0;
}
// True for a handle of the library's table whose adapter has this family's context.
bool _HwqTarvoIsValid(HWQ_ADAPTER_HANDLE Handle);

extern "C" {

// ---- Device tests and MAC type
// -------------------------------------------------------------------
bool _HwqTarvoIsDeviceSupported(const uint8_t* ConfigHeader);
// Needs nothing but the bytes of the configuration header, so it takes no adapter; the next
// function works from a tarvo_hw record instead.
HWQ_MAC_TYPE _HwqTarvoGetMacTypeFromPci(const uint8_t* ConfigHeader);
HWQ_MAC_TYPE _HwqTarvoGetMacTypeFromSharedCode(tarvo_hw* Hw);
// Used by the slot installer to decide which function goes into the ResetAdapter slot.
bool _HwqTarvoIsVirtualDeviceId(uint16_t DeviceId);
// The type has to be in Adapter->MacType before _HwqTarvoInstallAdapterOperations runs, because
// nearly all of its choices depend on it.
bool _HwqTarvoSetMacType(HWQ_ADAPTER_STRUCTURE* Adapter);

// ---- Life cycle
// ----------------------------------------------------------------------------------
HWQ_STATUS _HwqTarvoInitializeAdapter(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* DeviceInfo,
                                      HWQ_ADAPTER_HANDLE* Handle, uint32_t InitFlags);
HWQ_STATUS HwqTarvoStartAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoStopAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoResetAdapter(HWQ_ADAPTER_HANDLE Handle);
// Has the signature of _HwqTarvoResetAdapter because it takes that function's slot on virtual
// devices.
HWQ_STATUS _HwqTarvoSkipResetAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoResetPhy(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoReleaseAdapter(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoInitializeCapabilities(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoSetDefaultOffloadSettings(HWQ_ADAPTER_HANDLE Handle);
void _HwqTarvoSetLoadedBit(HWQ_ADAPTER_HANDLE Handle, bool Loaded);
void _HwqTarvoInitializeLinkSettings(HWQ_ADAPTER_HANDLE Handle);
// Not the function behind the GetFlashAddress slot; that one is _HwqTarvoGetMappedFlashAddress,
// which takes no HWQ_DEVICE.
HWQ_STATUS _HwqTarvoGetFlashAddress(HWQ_ADAPTER_HANDLE Handle, const HWQ_DEVICE* Device);

// ---- Operation slots and register paths
// -----------------------------------------------------------
void _HwqTarvoInstallAdapterOperations(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags);
HWQ_STATUS _HwqTarvoSetRegisterAccessMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode,
                                          uint32_t Selector);
// The mapped and the port functions have matching signatures, so either pair fits the
// ReadMacRegister32 and WriteMacRegister32 slots. They differ in one failure: the port pair
// answers HWQ_IO_FAILURE when the adapter has no port base.
HWQ_STATUS _HwqTarvoReadMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS _HwqTarvoWriteMacRegister32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS _HwqTarvoReadMacRegisterIo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint32_t* Value);
HWQ_STATUS _HwqTarvoWriteMacRegisterIo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint32_t Value);
// PhysicalAddress may be null when the caller wants the mapped address alone.
void* _HwqTarvoGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress);
uint64_t _HwqTarvoGetPortIoAddress(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqTarvoGetMsixRegisterSetSize(HWQ_ADAPTER_HANDLE Handle);
uint32_t _HwqTarvoGetMsixVectorMask(HWQ_ADAPTER_HANDLE Handle);
uintptr_t _HwqTarvoGetModuleIndex(HWQ_ADAPTER_HANDLE Handle);
// Answers HWQ_RESOURCE_NOT_AVAILABLE below T104 and then leaves the window's fields as they were.
HWQ_STATUS _HwqTarvoConfigureCsrAccessViaConfigSpace(HWQ_ADAPTER_HANDLE Handle);
// Calls the configure function itself, so it needs no earlier call of it. It writes to the device:
// the probe starts two EEPROM reads.
bool _HwqTarvoIsCsrAccessViaConfigSpaceAllowed(HWQ_ADAPTER_HANDLE Handle);
// The register-set size of the adapter's MAC type.
uint32_t _HwqTarvoRegisterSetSize(HWQ_MAC_TYPE MacType);

// ---- Health, identity, PHY, I2C and sideband ---------------------------------------------------
HWQ_STATUS _HwqTarvoCheckOverheating(HWQ_ADAPTER_HANDLE Handle, uint8_t* Overheated);
// Shares the CheckOverheating slot with the function above and takes it over on device 0x15AD.
HWQ_STATUS _HwqT106EmTCheckOverheating(HWQ_ADAPTER_HANDLE Handle, uint8_t* Overheated);
// Reached through its slot from T102 on, as is _HwqTarvoIsLinkResetBlocked; on a T101 both slots
// are left unassigned.
HWQ_STATUS _HwqTarvoReadThermalData(HWQ_ADAPTER_HANDLE Handle, HWQ_THERMAL_DATA* Data);
bool _HwqTarvoIsLinkResetBlocked(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoGetFirmwareStatus(HWQ_ADAPTER_HANDLE Handle, uint32_t* Status);
// The text needs a buffer of HWQ_TARVO_FIRMWARE_VERSION_CHARS characters.
inline constexpr uint32_t HWQ_TARVO_FIRMWARE_VERSION_CHARS = 29;
// No length is passed, so the function cannot check the caller's buffer. Its slot is filled for
// T104; from T106 on the slot gets _HwqT106GetFirmwareVersion.
HWQ_STATUS _HwqTarvoGetFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, char* Text);
HWQ_STATUS _HwqTarvoReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address);
HWQ_STATUS _HwqTarvoReadPartNumber(HWQ_ADAPTER_HANDLE Handle, uint32_t* Number);
inline constexpr uint32_t HWQ_TARVO_PART_NUMBER_CHARS = 11;
HWQ_STATUS _HwqTarvoReadPartNumberString(HWQ_ADAPTER_HANDLE Handle, char* Text, uint32_t* Length);
uint32_t _HwqTarvoGetPhyAddress(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoSetPhyAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Address);
HWQ_STATUS _HwqTarvoGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* PhyId);
HWQ_STATUS _HwqTarvoGetPhyFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, uint16_t* Version);
HWQ_STATUS _HwqTarvoReadPhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                      uint16_t* Value);
// C linkage rules out overloads, so the form with an explicit device needs a name of its own.
HWQ_STATUS _HwqTarvoReadPhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                        uint32_t Register, uint16_t* Value);
HWQ_STATUS _HwqTarvoWritePhyRegister16(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                       uint16_t Value);
HWQ_STATUS _HwqTarvoWritePhyRegister16Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Device,
                                         uint32_t Register, uint16_t Value);
HWQ_STATUS _HwqTarvoReadI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Value);
HWQ_STATUS _HwqTarvoWriteI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Value);
// Offset comes before Address and both are uint8_t, so swapped arguments compile without a
// warning.
HWQ_STATUS _HwqTarvoReadI2CByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Address,
                                uint8_t* Value);
HWQ_STATUS _HwqTarvoWriteI2CByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Address,
                                 uint8_t Value);
// Unlike the byte functions, the combined ones take a 16-bit register and put the address last,
// after the value. A call changed from one kind to the other needs its arguments reordered.
HWQ_STATUS _HwqTarvoReadI2CCombined(HWQ_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t* Value,
                                    uint8_t Address);
HWQ_STATUS _HwqTarvoWriteI2CCombined(HWQ_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t Value,
                                     uint8_t Address);
// Port and Offset are both 32 bits wide here, while the form without a port takes an 8-bit offset.
HWQ_STATUS _HwqTarvoReadI2CEeprom8ByPort(HWQ_ADAPTER_HANDLE Handle, uint32_t Port, uint32_t Offset,
                                         uint8_t* Value);
HWQ_STATUS _HwqTarvoWriteI2CEeprom8ByPort(HWQ_ADAPTER_HANDLE Handle, uint32_t Port, uint32_t Offset,
                                          uint8_t Value);
HWQ_STATUS _HwqTarvoReadAnalogRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                        uint8_t* Value);
HWQ_STATUS _HwqTarvoWriteAnalogRegister8(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                         uint8_t Value);
// The sideband pair is put into slots for T106EM_X and T106EM_A only. Register and Target have the
// same type, so their order needs care.
HWQ_STATUS _HwqTarvoReadSidebandRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                         uint32_t Target, uint32_t* Value);
HWQ_STATUS _HwqTarvoWriteSidebandRegister(HWQ_ADAPTER_HANDLE Handle, uint32_t Register,
                                          uint32_t Target, uint32_t Value);

// ---- EEPROM
// --------------------------------------------------------------------------------------
HWQ_STATUS _HwqTarvoGetEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Words);
void _HwqTarvoFillEepromInfo(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoInitializeEepromSettings(HWQ_ADAPTER_HANDLE Handle);
bool _HwqTarvoAreStoredSettingsWorkable(HWQ_ADAPTER_HANDLE Handle);
void _HwqTarvoDetermineEepromType(HWQ_ADAPTER_HANDLE Handle);
void _HwqTarvoSetEepromMode(HWQ_ADAPTER_HANDLE Handle, uint16_t AddressBits);
bool _HwqTarvoDoesEepromAccessWork(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoManuallyDetectEeprom(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS _HwqTarvoWriteEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS _HwqTarvoReadEepromBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Count,
                                       uint16_t* Buffer);
HWQ_STATUS _HwqTarvoWriteEepromBuffer16(HWQ_ADAPTER_HANDLE Handle, uint32_t First, uint32_t Count,
                                        uint16_t* Buffer);
HWQ_STATUS _HwqTarvoUpdateEepromChecksum(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoVerifyEepromChecksum(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoCalculateEepromSwChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum);
bool _HwqTarvoIsEepromChecksumValid(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoComputeEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* SizeWord,
                                          uint16_t* Image, uint32_t ImageWords);
HWQ_STATUS _HwqTarvoCalculateEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* SizeWord);
// This function and _HwqTarvoVerifyEepromSizeWord are installed below T104 only; from there on
// their slots are not assigned.
HWQ_STATUS _HwqTarvoUpdateEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t ImageWords, uint8_t* Changed);
HWQ_STATUS _HwqTarvoVerifyEepromSizeWord(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoUpdateManageabilityChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                uint32_t ImageWords, uint8_t Update);
// Returns the type itself and not a status, so the result must not be compared with HWQ_SUCCESS.
uint32_t _HwqTarvoGetManageabilityChecksumType(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                               uint32_t ImageWords);
HWQ_STATUS _HwqTarvoComputeManageabilityBlockCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                 uint32_t ImageWords, const uint16_t* Bank,
                                                 uint32_t PointerWord, uint8_t* Crc,
                                                 uint16_t* BlockPointer);
HWQ_STATUS _HwqTarvoUpdateManageabilityBlockCrc(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                                uint32_t ImageWords, const uint16_t* Bank,
                                                uint32_t PointerWord, uint8_t Update);
void _HwqTarvoKeepEepromMacAddresses(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                     uint32_t ImageWords);
void _HwqTarvoKeepEepromConfigWords(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                    uint32_t ImageWords);
HWQ_STATUS _HwqTarvoWriteEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                     uint32_t ImageWords, uint8_t DoNotKeepMacAddresses,
                                     uint16_t* Reference);
// The two flags are neighbours of the same type, so swapping them compiles unnoticed. The function
// without "Shared" has just the first of them, with Reference right behind it.
HWQ_STATUS _HwqTarvoWriteSharedEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                           uint32_t ImageWords, uint8_t DoNotKeepMacAddresses,
                                           uint8_t DoNotKeepConfiguration, uint16_t* Reference);
// Image and Buffer each come with a length of their own, so the two need not be equally long.
HWQ_STATUS _HwqTarvoWriteEepromImageToBuffer(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                             uint32_t ImageWords, uint8_t DoNotKeepMacAddresses,
                                             uint16_t* Buffer, uint32_t BufferWords);
// Differs from the other image writers in its parameters: the flag after ImageWords has another
// meaning here, so calls cannot simply be switched over.
HWQ_STATUS HwqTarvoWriteEepromImageKeepConfig(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                              uint32_t ImageWords, uint8_t WriteAfterMerge,
                                              uint16_t* Current, uint32_t TypeMask,
                                              HWQ_PROTECTED_BLOCK* Blocks, uint16_t BlockCount);
HWQ_STATUS _HwqTarvoReadETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t* Id);
HWQ_STATUS _HwqTarvoWriteETrackId(HWQ_ADAPTER_HANDLE Handle, uint32_t Id);
// Gives the number directly, so there is no status to check.
uint8_t _HwqTarvoGetPortNumber(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoReadMacAddressFromEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind,
                                             uint8_t* Address);
HWQ_STATUS _HwqTarvoWriteMacAddressToEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind,
                                            uint8_t* Address);
// The text needs a buffer of HWQ_TARVO_NVM_VERSION_CHARS characters.
inline constexpr uint32_t HWQ_TARVO_NVM_VERSION_CHARS = 10;
// As with the firmware version, no length is passed and the buffer size is the caller's duty.
HWQ_STATUS _HwqTarvoGetNvmVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text);
bool _HwqTarvoIsNvmModuleValid(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);
// Takes no handle, so its answer cannot be tied to an adapter by the caller. It goes into the
// PrivateOperations table, and only when the adapter has one.
HWQ_STATUS _HwqTarvoGetPrivateParameter(uint32_t* Value);

// ---- Bypass adapters ---------------------------------------------------------------------------
void _HwqTarvoInitializeBypassPins(HWQ_ADAPTER_HANDLE Handle);
// This function and the five after it are installed together, for PCI function 0 of devices 0x155C
// and 0x155D. On other adapters their slots are not assigned.
HWQ_STATUS _HwqTarvoSetBypassEventMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Event, uint32_t Action);
HWQ_STATUS _HwqTarvoSetBypassWatchdogTimeout(HWQ_ADAPTER_HANDLE Handle, uint32_t Code);
HWQ_STATUS _HwqTarvoSetBypassWatchdog(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable);
HWQ_STATUS _HwqTarvoGetBypassEventMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Event, uint32_t* Action);
HWQ_STATUS _HwqTarvoGetBypassWatchdogTimeout(HWQ_ADAPTER_HANDLE Handle, uint8_t* Enabled,
                                             uint32_t* Code);
HWQ_STATUS _HwqTarvoClearBypassLog(HWQ_ADAPTER_HANDLE Handle);

// ---- Steps of the open and start: flash, LinkSec, tuple filter and time sync defaults, rings ---
HWQ_STATUS _HwqTarvoInitializeFlash(HWQ_ADAPTER_HANDLE Handle);
// The steps in this group are not put into slots by tarvo_i_slots.cpp; the module's own files call
// them by name, which is why they are declared here.
HWQ_STATUS _HwqTarvoSetLinkSecDefaults(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoSetTupleFilterDefaults(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoSetTimeSyncDefaults(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoSetupTxRxRings(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS _HwqTarvoSplitPacketBuffers(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqTarvoSetupTxDefaults(HWQ_ADAPTER_HANDLE Handle);
HWQ_STATUS HwqTarvoSetupRxDefaults(HWQ_ADAPTER_HANDLE Handle);

}  // extern "C"
