// The public adapter functions that follow the common pattern: handle check, argument
// refusal, then the operation slot (or the documented substitute for an empty slot).
// Functions with fallbacks, logging or several steps live in the device_*_i.cpp files.
#include "hwq_dispatch.h"

// Exclusive upper bound for the Module ids tested in the flash functions below: 18 passes and 19
// is turned away before any slot is called. Raising it lets new ids through to the adapter
// operations, which must then be able to deal with them.
constexpr uint32_t kFlashModuleLimit = 19;  // flash module ids are below 19

extern "C" {

// Life cycle, register access mode and admin queue.
HWQ_STATUS HwqSetRegisterAccessMode(HWQ_ADAPTER_HANDLE Handle, uint32_t RegisterMode,
                                    uint32_t FlashMode) {
  // The first macro argument names the slot, and the rest, starting with Handle, is what the
  // operation receives. This plain form has no place for a refusal condition, so both mode values
  // reach the operation unexamined and any range check belongs there.
  return HWQ_SLOT(SetRegisterAccessMode, Handle, RegisterMode, FlashMode);
}
// On is handed over as given and is not reduced to 0 or 1 here.
HWQ_STATUS HwqSetLedState(HWQ_ADAPTER_HANDLE Handle, uint8_t On) {
  return HWQ_SLOT(SetLedState, Handle, On);
}
// A zero queue length is refused before the operation runs. Lengths from 1 up pass, since no upper
// limit is applied at this level.
HWQ_STATUS HwqInitializeAdminQ(HWQ_ADAPTER_HANDLE Handle, uint32_t QueueLength) {
  // The checked form adds two arguments after the slot name: the status for a refused call and the
  // condition that refuses it. The status named here is the invalid handle one even though the
  // condition concerns QueueLength, so a caller cannot read that code as proof of a bad handle.
  return HWQ_SLOT_CHECKED(InitializeAdminQ, HWQ_INVALID_ADAPTER_HANDLE, QueueLength == 0, Handle,
                          QueueLength);
}
HWQ_STATUS HwqShutdownAdminQ(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(ShutdownAdminQ, Handle);
}
HWQ_STATUS HwqSendAdminQCommand(HWQ_ADAPTER_HANDLE Handle, void* Descriptor,
                                uint32_t DescriptorSize, void* Buffer, uint32_t BufferSize,
                                uint8_t Flag) {
  // Buffer and BufferSize must agree, and comparing the two booleans with != is true just when
  // they do not. A null buffer with size 0 passes as a command without data, and a real buffer
  // with size 64 passes. A null buffer with size 64, or a real buffer with size 0, is refused.
  bool refused =
      Descriptor == nullptr || DescriptorSize == 0 || (Buffer != nullptr) != (BufferSize != 0);
  // The condition was worked out before the handle is looked at. That order is harmless because it
  // compares pointer and size values and dereferences nothing.
  return HWQ_SLOT_CHECKED(SendAdminQCommand, HWQ_INVALID_ADAPTER_HANDLE, refused, Handle,
                          Descriptor, DescriptorSize, Buffer, BufferSize, Flag);
}
HWQ_STATUS HwqCleanAdminQ(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(CleanAdminQ, Handle);
}
// Descriptor and buffer follow the same pairing rule as in HwqSendAdminQCommand, so an event can
// be fetched without a data buffer by passing null and 0. Pending is not part of the test, and a
// null there goes on to the operation.
HWQ_STATUS HwqReceiveAdminQEvent(HWQ_ADAPTER_HANDLE Handle, void* Descriptor,
                                 uint32_t DescriptorSize, void* Buffer, uint32_t BufferSize,
                                 uint32_t* Pending) {
  bool refused =
      Descriptor == nullptr || DescriptorSize == 0 || (Buffer != nullptr) != (BufferSize != 0);
  return HWQ_SLOT_CHECKED(ReceiveAdminQEvent, HWQ_INVALID_ADAPTER_HANDLE, refused, Handle,
                          Descriptor, DescriptorSize, Buffer, BufferSize, Pending);
}

// Register sets, ports and PHY.
void* HwqGetRegisterSetAddress(HWQ_ADAPTER_HANDLE Handle, uint64_t* PhysicalAddress) {
  // The value form is for functions that return a result instead of a status. After the type and
  // slot name come two constants: the result for a refused handle, then the result for an empty
  // slot. Both are null here, so a caller has to test the pointer before using it.
  return HWQ_SLOT_VALUE(void*, GetRegisterSetAddress, nullptr, nullptr, Handle, PhysicalAddress);
}
uint64_t HwqGetPortIoAddress(HWQ_ADAPTER_HANDLE Handle) {
  // Zero stands for both a refused handle and an empty slot, so it must be read as "no address"
  // and not used as one.
  return HWQ_SLOT_VALUE(uint64_t, GetPortIoAddress, 0, 0, Handle);
}
uint32_t HwqGetMsixRegisterSetSize(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetMsixRegisterSetSize, 0, 0, Handle);
}
uint32_t HwqGetPhyAddress(HWQ_ADAPTER_HANDLE Handle) {
  // All ones is used instead of 0 because 0 is a usable PHY address: MDIO addresses run from 0 to
  // 31, so 0xFFFFFFFF cannot be mistaken for one.
  return HWQ_SLOT_VALUE(uint32_t, GetPhyAddress, 0xFFFFFFFFu, 0xFFFFFFFFu, Handle);
}
// A null PhyId is reported as HWQ_INVALID_PARAMETER, unlike the I2C functions below, which pair
// their null test with the invalid handle status. Callers may depend on the code, so keep each
// function's choice when editing.
HWQ_STATUS HwqGetPhyId(HWQ_ADAPTER_HANDLE Handle, uint32_t* PhyId) {
  return HWQ_SLOT_CHECKED(GetPhyId, HWQ_INVALID_PARAMETER, PhyId == nullptr, Handle, PhyId);
}
HWQ_STATUS HwqGetPhyFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, uint16_t* Version) {
  return HWQ_SLOT_CHECKED(GetPhyFirmwareVersion, HWQ_INVALID_PARAMETER, Version == nullptr, Handle,
                          Version);
}
// The 8-bit Offset limits this call to offsets 0 to 255. HwqReadI2CEeprom8ByPort takes a 32-bit
// offset.
HWQ_STATUS HwqReadI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t* Value) {
  return HWQ_SLOT_CHECKED(ReadI2CEeprom8, HWQ_INVALID_ADAPTER_HANDLE, Value == nullptr, Handle,
                          Offset, Value);
}
HWQ_STATUS HwqWriteI2CEeprom8(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t Value) {
  return HWQ_SLOT(WriteI2CEeprom8, Handle, Offset, Value);
}
// The offset comes before the device address. Both are uint8_t, so swapping them compiles without
// complaint and addresses the wrong device.
HWQ_STATUS HwqReadI2CByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t DeviceAddress,
                          uint8_t* Value) {
  return HWQ_SLOT_CHECKED(ReadI2CByte, HWQ_INVALID_ADAPTER_HANDLE, Value == nullptr, Handle, Offset,
                          DeviceAddress, Value);
}
// The parameter order differs from HwqReadI2CByte: the value pointer sits before the device
// address here. The slot takes its arguments in this same order, so the forwarding line must
// follow it.
HWQ_STATUS HwqReadI2CCombined(HWQ_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t* Value,
                              uint8_t DeviceAddress) {
  return HWQ_SLOT_CHECKED(ReadI2CCombined, HWQ_INVALID_ADAPTER_HANDLE, Value == nullptr, Handle,
                          Register, Value, DeviceAddress);
}
// Three adjacent uint8_t arguments select the byte, in the order offset, device address, MDIO
// port. The compiler cannot detect a mix-up among them.
HWQ_STATUS HwqReadI2CByteByMdioPort(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset,
                                    uint8_t DeviceAddress, uint8_t MdioPort, uint8_t* Value) {
  return HWQ_SLOT_CHECKED(ReadI2CByteByMdioPort, HWQ_INVALID_ADAPTER_HANDLE, Value == nullptr,
                          Handle, Offset, DeviceAddress, MdioPort, Value);
}
HWQ_STATUS HwqWriteI2CByte(HWQ_ADAPTER_HANDLE Handle, uint8_t Offset, uint8_t DeviceAddress,
                           uint8_t Value) {
  return HWQ_SLOT(WriteI2CByte, Handle, Offset, DeviceAddress, Value);
}
// The value comes before the device address, matching HwqReadI2CCombined and not HwqWriteI2CByte,
// where the value is last.
HWQ_STATUS HwqWriteI2CCombined(HWQ_ADAPTER_HANDLE Handle, uint16_t Register, uint16_t Value,
                               uint8_t DeviceAddress) {
  return HWQ_SLOT(WriteI2CCombined, Handle, Register, Value, DeviceAddress);
}
// Port and Offset are both 32-bit and neither is range checked here. Just the result pointer is
// tested.
HWQ_STATUS HwqReadI2CEeprom8ByPort(HWQ_ADAPTER_HANDLE Handle, uint32_t Port, uint32_t Offset,
                                   uint8_t* Value) {
  return HWQ_SLOT_CHECKED(ReadI2CEeprom8ByPort, HWQ_INVALID_ADAPTER_HANDLE, Value == nullptr,
                          Handle, Port, Offset, Value);
}
HWQ_STATUS HwqWriteI2CEeprom8ByPort(HWQ_ADAPTER_HANDLE Handle, uint32_t Port, uint32_t Offset,
                                    uint8_t Value) {
  return HWQ_SLOT(WriteI2CEeprom8ByPort, Handle, Port, Offset, Value);
}

// Transmit and receive resources.
HWQ_STATUS HwqAllocateTransmitResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void* Unused) {
  // Unused is still passed on because it is one of the arguments handed to the slot. Dropping it
  // here would mean changing the operation's signature as well.
  return HWQ_SLOT(AllocateTransmitResources, Handle, Count, Unused);
}
// Count is a pointer here, while HwqAllocateTransmitResources takes its count by value. A null
// pointer is refused, but BufferSize is forwarded even when it is 0.
HWQ_STATUS HwqAllocateTxBlastResources(HWQ_ADAPTER_HANDLE Handle, uint32_t BufferSize,
                                       uint32_t* Count) {
  return HWQ_SLOT_CHECKED(AllocateTxBlastResources, HWQ_INVALID_ADAPTER_HANDLE, Count == nullptr,
                          Handle, BufferSize, Count);
}
HWQ_STATUS HwqAllocateReceiveResources(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, void* Unused) {
  return HWQ_SLOT(AllocateReceiveResources, Handle, Count, Unused);
}
HWQ_STATUS HwqFreeTransmitResources(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(FreeTransmitResources, Handle);
}
HWQ_STATUS HwqFreeReceiveResources(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(FreeReceiveResources, Handle);
}
// The queue index is not compared with HwqGetRxQueueCount here, so an index beyond the last queue
// is for the operation to handle.
HWQ_STATUS HwqFreeReceiveResourcesPerQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  return HWQ_SLOT(FreeReceiveResourcesPerQueue, Handle, Queue);
}
// Queue comes first and Count second. Both are uint32_t, so a swapped call such as (512, 0) for
// 512 descriptors on queue 0 would compile and ask for queue 512.
HWQ_STATUS HwqAllocateReceiveResourcesOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue,
                                              uint32_t Count) {
  return HWQ_SLOT(AllocateReceiveResourcesOnQueue, Handle, Queue, Count);
}
HWQ_STATUS HwqDisableRxQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  return HWQ_SLOT(DisableRxQueue, Handle, Queue);
}
HWQ_STATUS HwqSetInterrupts(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  return HWQ_SLOT(SetInterrupts, Handle, Enable);
}
uint32_t HwqGetTxMode(HWQ_ADAPTER_HANDLE Handle) {
  // The substitute is 2 for both a refused handle and an empty slot, not 0 as in most getters
  // here. A caller that tests for 0 to detect failure would miss it.
  return HWQ_SLOT_VALUE(uint32_t, GetTxMode, 2, 2, Handle);
}
HWQ_STATUS HwqSetTxMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  return HWQ_SLOT(SetTxMode, Handle, Mode);
}
HWQ_STATUS HwqSetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type) {
  return HWQ_SLOT(SetRxDescriptorType, Handle, Type);
}
HWQ_STATUS HwqSetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle, uint32_t Type) {
  return HWQ_SLOT(SetTxDescriptorType, Handle, Type);
}
// Zero is returned when the operation could not be asked, so this getter cannot by itself tell a
// descriptor type of 0 from a failed call. The matching setter returns a status and can.
uint32_t HwqGetRxDescriptorType(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetRxDescriptorType, 0, 0, Handle);
}
uint32_t HwqGetTxDescriptorType(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetTxDescriptorType, 0, 0, Handle);
}
HWQ_STATUS HwqSetResourceCountMethod(HWQ_ADAPTER_HANDLE Handle, uint32_t Method, uint8_t Transmit) {
  return HWQ_SLOT(SetResourceCountMethod, Handle, Method, Transmit);
}
// Takes the same Transmit flag as HwqSetResourceCountMethod, so a caller should ask with the flag
// it is about to set. A result of 0 also covers a refused handle and an empty slot.
uint32_t HwqGetSupportedResourceCountMethods(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit) {
  return HWQ_SLOT_VALUE(uint32_t, GetSupportedResourceCountMethods, 0, 0, Handle, Transmit);
}

// Link.
HWQ_STATUS HwqGetLinkState(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_STATE* State) {
  // The record pointer is tested before the slot is called, so the operation behind it is not
  // entered with a null State by this route.
  return HWQ_SLOT_CHECKED(GetLinkState, HWQ_INVALID_ADAPTER_HANDLE, State == nullptr, Handle,
                          State);
}
HWQ_STATUS HwqGetLinkSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_LINK_SETTINGS* Settings) {
  return HWQ_SLOT_CHECKED(GetLinkSettings, HWQ_INVALID_ADAPTER_HANDLE, Settings == nullptr, Handle,
                          Settings);
}
HWQ_STATUS HwqGetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value) {
  return HWQ_SLOT_CHECKED(GetFlowControlTimerValue, HWQ_INVALID_ADAPTER_HANDLE, Value == nullptr,
                          Handle, Value);
}
HWQ_STATUS HwqSetFlowControlTimerValue(HWQ_ADAPTER_HANDLE Handle, uint32_t Value) {
  return HWQ_SLOT(SetFlowControlTimerValue, Handle, Value);
}
HWQ_STATUS HwqGetLinkCapabilities(HWQ_ADAPTER_HANDLE Handle, uint32_t* Capabilities) {
  return HWQ_SLOT_CHECKED(GetLinkCapabilities, HWQ_INVALID_ADAPTER_HANDLE, Capabilities == nullptr,
                          Handle, Capabilities);
}
// False means either that no change was reported or that the question could not be put, because of
// a refused handle or an empty slot. Code that must tell these apart needs a status function such
// as HwqGetLinkState.
bool HwqIsLinkStatusChanged(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(bool, IsLinkStatusChanged, false, false, Handle);
}

// Addresses and EEPROM.
HWQ_STATUS HwqReadAdapterMacAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address) {
  return HWQ_SLOT_CHECKED(ReadAdapterMacAddress, HWQ_INVALID_ADAPTER_HANDLE, Address == nullptr,
                          Handle, Address);
}
// The size is counted in 16-bit words, not bytes: 2048 words are 4096 bytes. The EEPROM image
// functions below count their images the same way.
HWQ_STATUS HwqGetEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* SizeInWords) {
  return HWQ_SLOT_CHECKED(GetEepromSize, HWQ_INVALID_ADAPTER_HANDLE, SizeInWords == nullptr, Handle,
                          SizeInWords);
}
HWQ_STATUS HwqCalculateEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* SizeWord) {
  return HWQ_SLOT_CHECKED(CalculateEepromSizeWord, HWQ_INVALID_ADAPTER_HANDLE, SizeWord == nullptr,
                          Handle, SizeWord);
}
// Nothing is refused here, so Image, ImageWords and Changed arrive at the operation as given,
// nulls included. A caller that leaves one out relies on what the adapter's operation does with
// it.
HWQ_STATUS HwqUpdateEepromSizeWord(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                                   uint8_t* Changed) {
  return HWQ_SLOT(UpdateEepromSizeWord, Handle, Image, ImageWords, Changed);
}
HWQ_STATUS HwqVerifyEepromSizeWord(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(VerifyEepromSizeWord, Handle);
}
// False is also the answer for a refused handle and for an adapter family with an empty slot, so
// it is not proof that the hardware was examined.
bool HwqIsEepromPresent(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(bool, IsEepromPresent, false, false, Handle);
}
HWQ_STATUS HwqUpdateEepromChecksum(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(UpdateEepromChecksum, Handle);
}
HWQ_STATUS HwqVerifyEepromChecksum(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(VerifyEepromChecksum, Handle);
}
HWQ_STATUS HwqCalculateEepromSwChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum) {
  return HWQ_SLOT_CHECKED(CalculateEepromSwChecksum, HWQ_INVALID_ADAPTER_HANDLE,
                          Checksum == nullptr, Handle, Checksum);
}
// Shares one slot with HwqVerifyManageabilityChecksum. The last argument tells the operation which
// of the two jobs to do, so a change to that operation affects both functions.
HWQ_STATUS HwqUpdateManageabilityChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                          uint32_t ImageWords) {
  // The 1 selects the updating run. The braces give the constant the type uint8_t, where a bare 1
  // would be an int.
  return HWQ_SLOT(UpdateManageabilityChecksum, Handle, Image, ImageWords, uint8_t{1});
}
// Calls the update slot with a final 0 instead of having a slot of its own. If a family leaves
// that slot empty, update and verify are therefore missing together.
HWQ_STATUS HwqVerifyManageabilityChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                          uint32_t ImageWords) {
  // The 0 is what separates checking from updating. Passing 1 here would request the same run as
  // HwqUpdateManageabilityChecksum.
  return HWQ_SLOT(UpdateManageabilityChecksum, Handle, Image, ImageWords, uint8_t{0});
}
// The result is a plain number, so failures share the value 0 with whatever the operation itself
// may report as 0.
uint32_t HwqGetManageabilityChecksumType(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t ImageWords) {
  return HWQ_SLOT_VALUE(uint32_t, GetManageabilityChecksumType, 0, 0, Handle, Image, ImageWords);
}
// Image is required, while Current is forwarded without a test. ImageWords is not checked either,
// so a length of 0 reaches the operation.
HWQ_STATUS HwqWriteEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image, uint32_t ImageWords,
                               uint8_t Keep, uint16_t* Current) {
  return HWQ_SLOT_CHECKED(WriteEepromImage, HWQ_INVALID_ADAPTER_HANDLE, Image == nullptr, Handle,
                          Image, ImageWords, Keep, Current);
}
// Only Image is tested. Blocks and BlockCount belong together and are passed on without a check
// that they agree. BlockCount is 16 bits wide, so one call can describe at most 65535 blocks.
HWQ_STATUS HwqWriteEepromImageKeepConfig(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                         uint32_t ImageWords, uint8_t Write, uint16_t* Current,
                                         uint32_t TypeMask, HWQ_PROTECTED_BLOCK* Blocks,
                                         uint16_t BlockCount) {
  return HWQ_SLOT_CHECKED(WriteEepromImageKeepConfig, HWQ_INVALID_ADAPTER_HANDLE, Image == nullptr,
                          Handle, Image, ImageWords, Write, Current, TypeMask, Blocks, BlockCount);
}
// Keep and KeepPointers are neighbouring uint8_t flags. Their order has to be preserved here and
// at the call site, because exchanging them gives no compile error.
HWQ_STATUS HwqWriteSharedEepromImage(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                     uint32_t ImageWords, uint8_t Keep, uint8_t KeepPointers,
                                     uint16_t* Current) {
  return HWQ_SLOT_CHECKED(WriteSharedEepromImage, HWQ_INVALID_ADAPTER_HANDLE, Image == nullptr,
                          Handle, Image, ImageWords, Keep, KeepPointers, Current);
}
// There are two word buffers, each followed by its own length. The refusal covers just the source
// Image; Buffer and BufferWords are left for the operation to judge.
HWQ_STATUS HwqWriteEepromImageToBuffer(HWQ_ADAPTER_HANDLE Handle, uint16_t* Image,
                                       uint32_t ImageWords, uint8_t Keep, uint16_t* Buffer,
                                       uint32_t BufferWords) {
  return HWQ_SLOT_CHECKED(WriteEepromImageToBuffer, HWQ_INVALID_ADAPTER_HANDLE, Image == nullptr,
                          Handle, Image, ImageWords, Keep, Buffer, BufferWords);
}
HWQ_STATUS HwqManuallyDetectEeprom(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(ManuallyDetectEeprom, Handle);
}
// Buffer is tested but Length is not, so a null Length is passed on. Length is a pointer, which
// allows the operation to read a capacity from it and to write a result back.
HWQ_STATUS HwqReadPartNumberString(HWQ_ADAPTER_HANDLE Handle, char* Buffer, uint32_t* Length) {
  return HWQ_SLOT_CHECKED(ReadPartNumberString, HWQ_INVALID_ADAPTER_HANDLE, Buffer == nullptr,
                          Handle, Buffer, Length);
}
// Size and Count are both uint16_t and adjacent, so an exchange compiles silently. Count is passed
// by value here but by pointer in HwqReadNvmConfig.
HWQ_STATUS HwqWriteNvmConfig(HWQ_ADAPTER_HANDLE Handle, void* Data, uint16_t Size, uint16_t Count) {
  return HWQ_SLOT_CHECKED(WriteNvmConfig, HWQ_INVALID_ADAPTER_HANDLE, Data == nullptr, Handle, Data,
                          Size, Count);
}
// Both the buffer and the count pointer are required, and one null is enough to refuse the call.
// Size is not tested, so 0 goes through.
HWQ_STATUS HwqReadNvmConfig(HWQ_ADAPTER_HANDLE Handle, uint32_t ElementId, void* Buffer,
                            uint16_t Size, uint16_t* Count) {
  return HWQ_SLOT_CHECKED(ReadNvmConfig, HWQ_INVALID_ADAPTER_HANDLE,
                          Buffer == nullptr || Count == nullptr, Handle, ElementId, Buffer, Size,
                          Count);
}

// Flash.
HWQ_STATUS HwqGetFlashAddress(HWQ_ADAPTER_HANDLE Handle, void** Window, uint64_t* PhysicalAddress) {
  // Neither output pointer is tested at this level, so passing null for one of them depends on the
  // adapter's operation accepting it.
  return HWQ_SLOT(GetFlashAddress, Handle, Window, PhysicalAddress);
}
uint32_t HwqGetFlashMode(HWQ_ADAPTER_HANDLE Handle) {
  // The two constants differ here: 1 answers a refused handle and 3 answers an empty slot. Merging
  // them would change what callers see on families without this operation.
  return HWQ_SLOT_VALUE(uint32_t, GetFlashMode, 1, 3, Handle);
}
bool HwqIsFlashModuleSupported(HWQ_ADAPTER_HANDLE Handle, uint32_t Module) {
  // The value form has no refusal condition, so the range test is written out before it. It runs
  // ahead of the handle check: module 19 gives false even with a bad handle, and module 18 goes on
  // to the slot.
  if (Module >= kFlashModuleLimit) return false;
  return HWQ_SLOT_VALUE(bool, IsFlashModuleSupported, false, false, Handle, Module);
}
// An id of 19 or more is refused through the checked form, with the same status that is used for a
// bad handle. Size is not part of the test.
HWQ_STATUS HwqGetFlashModuleSize(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t* Size) {
  return HWQ_SLOT_CHECKED(GetFlashModuleSize, HWQ_INVALID_ADAPTER_HANDLE,
                          Module >= kFlashModuleLimit, Handle, Module, Size);
}
// Here the module size comes from a caller's image instead of the adapter's flash, but a handle is
// still needed because the slot belongs to the adapter. Module is range checked; Image and
// ImageSize are not.
HWQ_STATUS HwqGetFlashModuleSizeFromImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                          uint8_t* Image, uint32_t ImageSize, uint32_t* Size) {
  return HWQ_SLOT_CHECKED(GetFlashModuleSizeFromImage, HWQ_INVALID_ADAPTER_HANDLE,
                          Module >= kFlashModuleLimit, Handle, Module, Image, ImageSize, Size);
}
// Kind is not a module id in the sense of kFlashModuleLimit and is not compared with it. Just a
// null Image is refused; Start and Size are forwarded as they came.
HWQ_STATUS HwqGetModuleFromComboImage(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Image,
                                      uint32_t ImageSize, uint8_t** Start, uint32_t* Size) {
  return HWQ_SLOT_CHECKED(GetModuleFromComboImage, HWQ_INVALID_ADAPTER_HANDLE, Image == nullptr,
                          Handle, Kind, Image, ImageSize, Start, Size);
}
HWQ_STATUS HwqGetFlashModulePointer(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                    uint8_t* PointerWord) {
  return HWQ_SLOT_CHECKED(GetFlashModulePointer, HWQ_INVALID_ADAPTER_HANDLE,
                          Module >= kFlashModuleLimit, Handle, Module, PointerWord);
}
// Offset is not tested for alignment or range in the three read widths. Whatever rule the flash
// has for a 32-bit read must be applied in the operation.
HWQ_STATUS HwqReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  return HWQ_SLOT_CHECKED(ReadFlash32, HWQ_INVALID_ADAPTER_HANDLE, Value == nullptr, Handle, Offset,
                          Value);
}
HWQ_STATUS HwqReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  return HWQ_SLOT_CHECKED(ReadFlash16, HWQ_INVALID_ADAPTER_HANDLE, Value == nullptr, Handle, Offset,
                          Value);
}
HWQ_STATUS HwqReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  return HWQ_SLOT_CHECKED(ReadFlash8, HWQ_INVALID_ADAPTER_HANDLE, Value == nullptr, Handle, Offset,
                          Value);
}
// Size is a pointer here, while the write functions take their size by value. Buffer and Size are
// both forwarded untested.
HWQ_STATUS HwqReadFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                             HWQ_PROGRESS_CALLBACK Progress) {
  return HWQ_SLOT(ReadFlashImage, Handle, Buffer, Size, Progress);
}
// The flash write and erase functions below each make a single slot call and do not invoke this
// function or HwqFlashWriteDisable. This layer adds no bracketing of its own around a write.
HWQ_STATUS HwqFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(FlashWriteEnable, Handle);
}
HWQ_STATUS HwqFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(FlashWriteDisable, Handle);
}
// There is no pointer to validate in the three write widths, so the plain form is enough. Offset
// goes through unchecked.
HWQ_STATUS HwqWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  return HWQ_SLOT(WriteFlash32, Handle, Offset, Value);
}
HWQ_STATUS HwqWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value) {
  return HWQ_SLOT(WriteFlash16, Handle, Offset, Value);
}
HWQ_STATUS HwqWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  return HWQ_SLOT(WriteFlash8, Handle, Offset, Value);
}
HWQ_STATUS HwqEraseFlashImage(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(EraseFlashImage, Handle);
}
// Offset comes before Count, the opposite of HwqWriteFlashRegion, where Count comes first. Both
// are uint32_t, so copying an argument list from one call to the other can erase the wrong range.
HWQ_STATUS HwqEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Count) {
  return HWQ_SLOT(EraseFlashRegion, Handle, Offset, Count);
}
HWQ_STATUS HwqUpdateFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Image,
                                uint32_t Size) {
  // Any one of the three faults refuses the call. For example, module 18 with a valid image but
  // size 0 is refused, and so is module 19 with a good image and size.
  bool refused = Module >= kFlashModuleLimit || Image == nullptr || Size == 0;
  return HWQ_SLOT_CHECKED(UpdateFlashModule, HWQ_INVALID_ADAPTER_HANDLE, refused, Handle, Module,
                          Image, Size);
}
// Unlike HwqUpdateFlashModule, a Size of 0 is not refused here, just a null Image. Progress is
// also untested and may reach the operation as null.
HWQ_STATUS HwqWriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                              HWQ_PROGRESS_CALLBACK Progress) {
  return HWQ_SLOT_CHECKED(WriteFlashImage, HWQ_INVALID_ADAPTER_HANDLE, Image == nullptr, Handle,
                          Image, Size, Progress);
}
// Has a slot separate from that of HwqWriteFlashImage, so a family can fill one and leave the
// other empty. C linkage rules out overloading, hence the distinct name.
HWQ_STATUS HwqWriteFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                uint32_t Options, HWQ_PROGRESS_CALLBACK Progress) {
  return HWQ_SLOT_CHECKED(WriteFlashImageEx, HWQ_INVALID_ADAPTER_HANDLE, Image == nullptr, Handle,
                          Image, Size, Options, Progress);
}
// The arguments run data, count, offset. To write 256 bytes at 0x1000 the call passes 256 first
// and 0x1000 second.
HWQ_STATUS HwqWriteFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Count,
                               uint32_t Offset, HWQ_PROGRESS_CALLBACK Progress) {
  return HWQ_SLOT_CHECKED(WriteFlashRegion, HWQ_INVALID_ADAPTER_HANDLE, Data == nullptr, Handle,
                          Data, Count, Offset, Progress);
}
// Options is inserted between Offset and Progress, which makes three adjacent uint32_t values
// whose order the compiler cannot check.
HWQ_STATUS HwqWriteFlashRegionEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Count,
                                 uint32_t Offset, uint32_t Options,
                                 HWQ_PROGRESS_CALLBACK Progress) {
  return HWQ_SLOT_CHECKED(WriteFlashRegionEx, HWQ_INVALID_ADAPTER_HANDLE, Data == nullptr, Handle,
                          Data, Count, Offset, Options, Progress);
}
HWQ_STATUS HwqWriteSharedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                      uint32_t Options, HWQ_PROGRESS_CALLBACK Progress) {
  return HWQ_SLOT_CHECKED(WriteSharedFlashImageEx, HWQ_INVALID_ADAPTER_HANDLE, Image == nullptr,
                          Handle, Image, Size, Options, Progress);
}
HWQ_STATUS HwqWriteSharedFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Size,
                                    HWQ_PROGRESS_CALLBACK Progress) {
  // Goes through the Ex function with Options set to 0, so there is no second slot to fill and the
  // handle check and null Image refusal come from there. A change to the Ex function's checks
  // changes this one too.
  return HwqWriteSharedFlashImageEx(Handle, Image, Size, 0, Progress);
}
HWQ_STATUS HwqReservedFlashOperationA(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image) {
  return HWQ_SLOT_CHECKED(ReservedFlashOperationA, HWQ_INVALID_ADAPTER_HANDLE, Image == nullptr,
                          Handle, Image);
}
HWQ_STATUS HwqReservedFlashOperationB(HWQ_ADAPTER_HANDLE Handle, uint32_t Value) {
  return HWQ_SLOT(ReservedFlashOperationB, Handle, Value);
}
HWQ_STATUS HwqNvmOemPostUpdate(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(NvmOemPostUpdate, Handle);
}

// Statistics, media and queues.
HWQ_STATUS HwqGetAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, void* Buffer, uint32_t Size) {
  // Buffer is untyped, so Size is the one hint the operation has about how much room there is.
  // Size itself is not tested here.
  return HWQ_SLOT_CHECKED(GetAdapterStatistics, HWQ_INVALID_ADAPTER_HANDLE, Buffer == nullptr,
                          Handle, Buffer, Size);
}
HWQ_STATUS HwqClearAdapterStatistics(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(ClearAdapterStatistics, Handle);
}
// The two flags choose the directions independently, so one call can ask for both, for one, or for
// neither.
HWQ_STATUS HwqUpdateAdapterStatistics(HWQ_ADAPTER_HANDLE Handle, uint8_t Transmit,
                                      uint8_t Receive) {
  return HWQ_SLOT(UpdateAdapterStatistics, Handle, Transmit, Receive);
}
uint32_t HwqGetHwStatFailures(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetHwStatFailures, 0, 0, Handle);
}
bool HwqReservedStatisticsOperationA(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(bool, ReservedStatisticsOperationA, false, false, Handle);
}
HWQ_STATUS HwqReservedStatisticsOperationB(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(ReservedStatisticsOperationB, Handle);
}
HWQ_STATUS HwqReservedStatisticsOperationC(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(ReservedStatisticsOperationC, Handle);
}
uint32_t HwqGetMediaType(HWQ_ADAPTER_HANDLE Handle) {
  // The substitute is 0xFFFF in a 32-bit result, which is 65535 and not all ones. Comparing with
  // 0xFFFFFFFF, as for HwqGetPhyAddress, would miss it.
  return HWQ_SLOT_VALUE(uint32_t, GetMediaType, 0xFFFF, 0xFFFF, Handle);
}
HWQ_STATUS HwqGetSupportedPhysicalLayer(HWQ_ADAPTER_HANDLE Handle, uint32_t* Layers) {
  return HWQ_SLOT_CHECKED(GetSupportedPhysicalLayer, HWQ_INVALID_PARAMETER, Layers == nullptr,
                          Handle, Layers);
}
// As with HwqGetTxMode, 2 answers both a refused handle and an empty slot, so a test for 0 does
// not detect failure.
uint32_t HwqGetSfpType(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetSfpType, 2, 2, Handle);
}
HWQ_STATUS HwqGetCurrentRxQueueResources(HWQ_ADAPTER_HANDLE Handle, HWQ_RECEIVE_QUEUE* Queue) {
  return HWQ_SLOT_CHECKED(GetCurrentRxQueueResources, HWQ_INVALID_ADAPTER_HANDLE, Queue == nullptr,
                          Handle, Queue);
}
HWQ_STATUS HwqGetCurrentTxQueueResources(HWQ_ADAPTER_HANDLE Handle, HWQ_TRANSMIT_QUEUE* Queue) {
  return HWQ_SLOT_CHECKED(GetCurrentTxQueueResources, HWQ_INVALID_ADAPTER_HANDLE, Queue == nullptr,
                          Handle, Queue);
}
// Null covers a refused handle and an empty slot, and the queue index is not checked first.
// Callers have to test the result before writing through it.
void* HwqGetTxBufferOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  return HWQ_SLOT_VALUE(void*, GetTxBufferOnQueue, nullptr, nullptr, Handle, Queue);
}
void* HwqGetRxBufferOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  return HWQ_SLOT_VALUE(void*, GetRxBufferOnQueue, nullptr, nullptr, Handle, Queue);
}
// The condition is the constant false, so no argument is refused. The checked form is used because
// it lets the function name its own status, HWQ_INVALID_PARAMETER, for a refused handle; the plain
// form has no place for one.
HWQ_STATUS HwqReturnRxBufferOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue) {
  return HWQ_SLOT_CHECKED(ReturnRxBufferOnQueue, HWQ_INVALID_PARAMETER, false, Handle, Queue);
}
HWQ_STATUS HwqClearTxQueueControl(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(ClearTxQueueControl, Handle);
}
// Zero is also a valid queue index, so a failed call looks the same as "queue 0 is current". Check
// the handle by other means if the difference matters.
uint32_t HwqGetCurrentTxQueue(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetCurrentTxQueue, 0, 0, Handle);
}
uint32_t HwqGetCurrentRxQueue(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetCurrentRxQueue, 0, 0, Handle);
}
uint32_t HwqGetTxQueueCount(HWQ_ADAPTER_HANDLE Handle) {
  // A refused handle gives 0, but an empty slot gives 1, because a family without this operation
  // still counts as having one queue. A loop from 0 to the count then does nothing for a bad
  // handle and visits queue 0 in the other case.
  return HWQ_SLOT_VALUE(uint32_t, GetTxQueueCount, 0, 1, Handle);
}
uint32_t HwqGetRxQueueCount(HWQ_ADAPTER_HANDLE Handle) {
  // Uses the same pair as the transmit count. Changing the 1 to 0 would make loops over the
  // receive queues skip queue 0 on families with an empty slot.
  return HWQ_SLOT_VALUE(uint32_t, GetRxQueueCount, 0, 1, Handle);
}
uint32_t HwqGetMaxFilterCount(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind) {
  return HWQ_SLOT_VALUE(uint32_t, GetMaxFilterCount, 0, 0, Handle, Kind);
}
// Transmit tells the operation which direction's queue is meant, since the index alone does not.
// False also covers the cases where the operation could not be called.
bool HwqIsQueueEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint8_t Transmit) {
  return HWQ_SLOT_VALUE(bool, IsQueueEnabled, false, false, Handle, Queue, Transmit);
}
HWQ_STATUS HwqGetTxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  return HWQ_SLOT_CHECKED(GetTxDescriptorCount, HWQ_INVALID_ADAPTER_HANDLE, Count == nullptr,
                          Handle, Count);
}
HWQ_STATUS HwqGetRxDescriptorCount(HWQ_ADAPTER_HANDLE Handle, uint32_t* Count) {
  return HWQ_SLOT_CHECKED(GetRxDescriptorCount, HWQ_INVALID_ADAPTER_HANDLE, Count == nullptr,
                          Handle, Count);
}
// The two durations use different units, seconds and then milliseconds, although both are
// uint32_t. A call of (10, 500) asks for ten seconds with a 500 ms period.
HWQ_STATUS HwqBlinkAdapterLedsEx(HWQ_ADAPTER_HANDLE Handle, uint32_t Seconds, uint32_t PeriodMs) {
  return HWQ_SLOT_CHECKED(BlinkAdapterLedsEx, HWQ_INVALID_PARAMETER, false, Handle, Seconds,
                          PeriodMs);
}
HWQ_STATUS HwqLoadPacketsPerBuffer(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Size) {
  return HWQ_SLOT_CHECKED(LoadPacketsPerBuffer, HWQ_INVALID_PARAMETER, false, Handle, Data, Size);
}
// InFlight is not tested, since the refusal condition is constant false. A null pointer is left to
// the operation.
HWQ_STATUS HwqRewindTxTailOnQueue(HWQ_ADAPTER_HANDLE Handle, uint32_t Queue, uint32_t* InFlight) {
  return HWQ_SLOT_CHECKED(RewindTxTailOnQueue, HWQ_INVALID_PARAMETER, false, Handle, Queue,
                          InFlight);
}
// Address comes before Index here, while HwqGetReceiveAddress takes Index first. A null address is
// refused with HWQ_INVALID_PARAMETER.
HWQ_STATUS HwqSetReceiveAddress(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address, uint32_t Index) {
  return HWQ_SLOT_CHECKED(SetReceiveAddress, HWQ_INVALID_PARAMETER, Address == nullptr, Handle,
                          Address, Index);
}
// Address is the one output tested for null. PoolMask and Valid are forwarded as given, so whether
// they may be omitted is decided by the operation.
HWQ_STATUS HwqGetReceiveAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Address,
                                uint64_t* PoolMask, uint8_t* Valid) {
  return HWQ_SLOT_CHECKED(GetReceiveAddress, HWQ_INVALID_PARAMETER, Address == nullptr, Handle,
                          Index, Address, PoolMask, Valid);
}

// PHY selection, configuration byte map, FIFO.
HWQ_STATUS HwqSetPhySelection(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind) {
  return HWQ_SLOT(SetPhySelection, Handle, Kind);
}
HWQ_STATUS HwqSetPhyAddress(HWQ_ADAPTER_HANDLE Handle, uint32_t Address) {
  return HWQ_SLOT(SetPhyAddress, Handle, Address);
}
HWQ_STATUS HwqGetConfigurationByteMap(HWQ_ADAPTER_HANDLE Handle, uint8_t* Map, uint32_t* Length) {
  return HWQ_SLOT(GetConfigurationByteMap, Handle, Map, Length);
}
// Length is a pointer even when setting, as in HwqGetConfigurationByteMap, so the operation can
// change the caller's value. A caller reusing the variable should not assume it is unchanged.
HWQ_STATUS HwqSetConfigurationByteMap(HWQ_ADAPTER_HANDLE Handle, uint8_t* Map, uint32_t* Length) {
  return HWQ_SLOT(SetConfigurationByteMap, Handle, Map, Length);
}
uint32_t HwqGetFifoSize(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetFifoSize, 0, 0, Handle);
}
HWQ_STATUS HwqReadFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  return HWQ_SLOT_CHECKED(ReadFifo32, HWQ_INVALID_PARAMETER, Value == nullptr, Handle, Offset,
                          Value);
}
// A write has no result pointer to refuse, so the condition is false. The checked form still keeps
// its bad handle status equal to that of HwqReadFifo32.
HWQ_STATUS HwqWriteFifo32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  return HWQ_SLOT_CHECKED(WriteFifo32, HWQ_INVALID_PARAMETER, false, Handle, Offset, Value);
}
// Region is placed between Offset and the result pointer. It has a slot apart from HwqReadFifo32,
// so support for one does not imply support for the other.
HWQ_STATUS HwqReadFifo32Ex(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Region,
                           uint32_t* Value) {
  return HWQ_SLOT_CHECKED(ReadFifo32Ex, HWQ_INVALID_PARAMETER, Value == nullptr, Handle, Offset,
                          Region, Value);
}
// Both limits are required together. If either pointer is null the call is refused before the
// operation can store the other one.
HWQ_STATUS HwqGetFifoRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint32_t* Start,
                            uint32_t* End) {
  return HWQ_SLOT_CHECKED(GetFifoRegion, HWQ_INVALID_PARAMETER, Start == nullptr || End == nullptr,
                          Handle, Kind, Start, End);
}

// Capabilities, offloads, virtualization.
HWQ_STATUS HwqReadChipIdentification(HWQ_ADAPTER_HANDLE Handle, HWQ_CHIP_IDENTIFICATION* Record) {
  return HWQ_SLOT_CHECKED(ReadChipIdentification, HWQ_INVALID_PARAMETER, Record == nullptr, Handle,
                          Record);
}
HWQ_STATUS HwqInitializeCapabilities(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_CHECKED(InitializeCapabilities, HWQ_INVALID_PARAMETER, false, Handle);
}
// VlanId is not range checked here. A false result can mean that the VLAN is off or that the
// adapter could not be asked.
bool HwqIsVlanEnabled(HWQ_ADAPTER_HANDLE Handle, uint32_t VlanId) {
  return HWQ_SLOT_VALUE(bool, IsVlanEnabled, false, false, Handle, VlanId);
}
HWQ_STATUS HwqSetupVlanFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  return HWQ_SLOT_CHECKED(SetupVlanFiltering, HWQ_INVALID_PARAMETER, false, Handle, Enable);
}
HWQ_STATUS HwqSetupVirtualization(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  return HWQ_SLOT_CHECKED(SetupVirtualization, HWQ_INVALID_PARAMETER, false, Handle, Enable);
}
// A mask of 0 has no bits set, so code that walks the bits does nothing after a refused handle or
// an empty slot.
uint32_t HwqGetMsixVectorMask(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetMsixVectorMask, 0, 0, Handle);
}
uint32_t HwqGetReceiveAddressCount(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetReceiveAddressCount, 0, 0, Handle);
}
uint32_t HwqGetIpsecSaTableSize(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetIpsecSaTableSize, 0, 0, Handle);
}
// Count and Enable travel together even when disabling. Neither is checked, so a count above the
// adapter's limit must be caught by the operation.
HWQ_STATUS HwqEnableVirtualDevices(HWQ_ADAPTER_HANDLE Handle, uint32_t Count, uint8_t Enable) {
  return HWQ_SLOT_CHECKED(EnableVirtualDevices, HWQ_INVALID_PARAMETER, false, Handle, Count,
                          Enable);
}
// Count is required but Locations is not tested, so a call with a null array and a valid count
// pointer still reaches the operation.
HWQ_STATUS HwqGetVirtualDeviceLocations(HWQ_ADAPTER_HANDLE Handle, HWQ_DEVICE_LOCATION* Locations,
                                        uint32_t* Count) {
  return HWQ_SLOT_CHECKED(GetVirtualDeviceLocations, HWQ_INVALID_PARAMETER, Count == nullptr,
                          Handle, Locations, Count);
}
// Message is forwarded untested, null included. The explicit status serves a refused handle.
HWQ_STATUS HwqSendMailboxMessage(HWQ_ADAPTER_HANDLE Handle, HWQ_MAILBOX_MESSAGE* Message) {
  return HWQ_SLOT_CHECKED(SendMailboxMessage, HWQ_INVALID_PARAMETER, false, Handle, Message);
}
HWQ_STATUS HwqReceiveMailboxMessage(HWQ_ADAPTER_HANDLE Handle, HWQ_MAILBOX_MESSAGE* Message) {
  return HWQ_SLOT_CHECKED(ReceiveMailboxMessage, HWQ_INVALID_PARAMETER, false, Handle, Message);
}
uint32_t HwqGetModuleIndex(HWQ_ADAPTER_HANDLE Handle) {
  // HWQ_NO_MODULE is returned in both failure cases instead of 0, which a caller could take for
  // the first module's index.
  return HWQ_SLOT_VALUE(uint32_t, GetModuleIndex, HWQ_NO_MODULE, HWQ_NO_MODULE, Handle);
}
HWQ_STATUS HwqSetStoreBadPacket(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  // The full form spells out the return type, the refused handle status, the refusal condition and
  // the empty slot result. That last one is HWQ_SUCCESS, so on a family without this operation the
  // request is reported as done although no operation ran.
  return HWQ_SLOT_FULL(HWQ_STATUS, SetStoreBadPacket, HWQ_INVALID_ADAPTER_HANDLE, false,
                       HWQ_SUCCESS, Handle, Enable);
}
HWQ_STATUS HwqReadVendorConfigDword(HWQ_ADAPTER_HANDLE Handle, uint32_t* Value) {
  return HWQ_SLOT_CHECKED(ReadVendorConfigDword, HWQ_INVALID_ADAPTER_HANDLE, Value == nullptr,
                          Handle, Value);
}
HWQ_STATUS HwqSetPhyLoopback(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  return HWQ_SLOT(SetPhyLoopback, Handle, Enable);
}
// Queue and Index are both uint8_t and next to each other, so their order needs care. EtherType is
// passed on without any byte swapping here.
HWQ_STATUS HwqSetupBcnFilter(HWQ_ADAPTER_HANDLE Handle, uint8_t Queue, uint8_t Index,
                             uint16_t EtherType, uint8_t Enable) {
  return HWQ_SLOT(SetupBcnFilter, Handle, Queue, Index, EtherType, Enable);
}
HWQ_STATUS HwqStoreAdapterSettings(HWQ_ADAPTER_HANDLE Handle, HWQ_DATA_PATH_SETTINGS* Settings) {
  return HWQ_SLOT(StoreAdapterSettings, Handle, Settings);
}
uint32_t HwqGetPoolCount(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetPoolCount, 0, 0, Handle);
}
// First queue and queue count are delivered as a pair, and a null for either refuses the call.
// Pool is not compared with HwqGetPoolCount here.
HWQ_STATUS HwqGetPoolQueueRange(HWQ_ADAPTER_HANDLE Handle, uint32_t Pool, uint32_t* FirstQueue,
                                uint32_t* QueueCount) {
  return HWQ_SLOT_CHECKED(GetPoolQueueRange, HWQ_INVALID_ADAPTER_HANDLE,
                          FirstQueue == nullptr || QueueCount == nullptr, Handle, Pool, FirstQueue,
                          QueueCount);
}
// Configuration is an untyped pointer without a size, so caller and operation must agree on its
// layout beforehand. Only null can be detected here.
HWQ_STATUS HwqSetupPool(HWQ_ADAPTER_HANDLE Handle, uint32_t Pool, void* Configuration) {
  return HWQ_SLOT_CHECKED(SetupPool, HWQ_INVALID_ADAPTER_HANDLE, Configuration == nullptr, Handle,
                          Pool, Configuration);
}
HWQ_STATUS HwqGetPoolConfiguration(HWQ_ADAPTER_HANDLE Handle, uint32_t* PoolCount,
                                   uint32_t* QueuesPerPool, uint8_t* MaskMode) {
  // A family without pools has one pool of one queue: the presets stand for an empty slot.
  if (PoolCount != nullptr) *PoolCount = 1;
  // Each output is optional, hence the separate null tests. The presets are stored before the
  // handle is checked, so they are also what a caller finds after a refused handle. A filled slot
  // receives the same pointers and can overwrite them.
  if (QueuesPerPool != nullptr) *QueuesPerPool = 1;
  if (MaskMode != nullptr) *MaskMode = 1;
  // HWQ_SUCCESS for an empty slot makes the presets a valid answer: one pool, one queue and a mask
  // mode of 1. With an error status there, callers would discard them.
  return HWQ_SLOT_FULL(HWQ_STATUS, GetPoolConfiguration, HWQ_INVALID_ADAPTER_HANDLE, false,
                       HWQ_SUCCESS, Handle, PoolCount, QueuesPerPool, MaskMode);
}
HWQ_STATUS HwqVerifyTimestamps(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(VerifyTimestamps, Handle);
}
HWQ_STATUS HwqSetPromiscuousMode(HWQ_ADAPTER_HANDLE Handle, uint32_t Mode) {
  return HWQ_SLOT(SetPromiscuousMode, Handle, Mode);
}
// Index comes before Address, and Address is not tested for null, unlike in HwqSetReceiveAddress.
// The two use different slots and are not interchangeable.
HWQ_STATUS HwqSetReceiveAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Index,
                                       uint8_t* Address) {
  return HWQ_SLOT(SetReceiveAddressByIndex, Handle, Index, Address);
}
uint32_t HwqGetNumOfSupportedVfs(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetNumOfSupportedVfs, 0, 0, Handle);
}
// False can mean that the address is not in the pool or that the lookup did not happen. Address is
// not tested before it is forwarded.
bool HwqIsMacAddressInPool(HWQ_ADAPTER_HANDLE Handle, uint8_t* Address, uint32_t Pool) {
  return HWQ_SLOT_VALUE(bool, IsMacAddressInPool, false, false, Handle, Address, Pool);
}
HWQ_STATUS HwqEnableRxFcoeFiltering(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  return HWQ_SLOT(EnableRxFcoeFiltering, Handle, Enable);
}
HWQ_STATUS HwqEnableFcoeLegacyMode(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  return HWQ_SLOT(EnableFcoeLegacyMode, Handle, Enable);
}
// Kind and Index are both uint32_t with the address pointer between them, so swapping the two
// numbers is not caught by the compiler.
HWQ_STATUS HwqReadMacAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Address,
                                    uint32_t Index) {
  return HWQ_SLOT_CHECKED(ReadMacAddressByIndex, HWQ_INVALID_ADAPTER_HANDLE, Address == nullptr,
                          Handle, Kind, Address, Index);
}
HWQ_STATUS HwqWriteMacAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Kind, uint8_t* Address,
                                     uint32_t Index) {
  return HWQ_SLOT_CHECKED(WriteMacAddressByIndex, HWQ_INVALID_ADAPTER_HANDLE, Address == nullptr,
                          Handle, Kind, Address, Index);
}
// Text has no length argument, so the operation cannot be told how large the buffer is. The caller
// has to provide enough room for the whole version string and its terminator.
HWQ_STATUS HwqGetNvmVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text) {
  return HWQ_SLOT_CHECKED(GetNvmVersionString, HWQ_INVALID_PARAMETER, Text == nullptr, Handle,
                          Text);
}
// Text is not tested for null here, in contrast to HwqGetNvmVersionString. It likewise comes
// without a length.
HWQ_STATUS HwqGetOptionRomVersionString(HWQ_ADAPTER_HANDLE Handle, char* Text) {
  return HWQ_SLOT_CHECKED(GetOptionRomVersionString, HWQ_INVALID_PARAMETER, false, Handle, Text);
}
// Module is not compared with kFlashModuleLimit here, so ids of 19 and above still reach the
// operation.
bool HwqIsNvmModuleValid(HWQ_ADAPTER_HANDLE Handle, uint32_t Module) {
  return HWQ_SLOT_VALUE(bool, IsNvmModuleValid, false, false, Handle, Module);
}

// Time synchronisation and filters.
HWQ_STATUS HwqReadSystemTime(HWQ_ADAPTER_HANDLE Handle, uint64_t* Time) {
  // The time pointer is forwarded without a null test. The two timestamp reads below follow the
  // same rule.
  return HWQ_SLOT_CHECKED(ReadSystemTime, HWQ_INVALID_PARAMETER, false, Handle, Time);
}
HWQ_STATUS HwqReadTxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Timestamp) {
  return HWQ_SLOT_CHECKED(ReadTxTimestamp, HWQ_INVALID_PARAMETER, false, Handle, Timestamp);
}
HWQ_STATUS HwqReadRxTimestamp(HWQ_ADAPTER_HANDLE Handle, uint64_t* Timestamp) {
  return HWQ_SLOT_CHECKED(ReadRxTimestamp, HWQ_INVALID_PARAMETER, false, Handle, Timestamp);
}
// Takes no value and returns none. A caller that wants the timestamp has to fetch it with
// HwqReadTxTimestamp, since this call offers no way to receive it.
HWQ_STATUS HwqUnlatchTxTimestamp(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_CHECKED(UnlatchTxTimestamp, HWQ_INVALID_PARAMETER, false, Handle);
}
HWQ_STATUS HwqUnlatchRxTimestamp(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_CHECKED(UnlatchRxTimestamp, HWQ_INVALID_PARAMETER, false, Handle);
}
HWQ_STATUS HwqReadRxTimestampSourceId(HWQ_ADAPTER_HANDLE Handle, uint16_t* SourceId) {
  return HWQ_SLOT_CHECKED(ReadRxTimestampSourceId, HWQ_INVALID_PARAMETER, false, Handle, SourceId);
}
// Divisor is unsigned but Adjustment is signed, so a negative adjustment keeps its sign on the way
// through. A divisor of 0 is not refused here and must be handled by the operation.
HWQ_STATUS HwqSetTimeIncrement(HWQ_ADAPTER_HANDLE Handle, uint64_t Divisor, int64_t Adjustment) {
  return HWQ_SLOT_CHECKED(SetTimeIncrement, HWQ_INVALID_PARAMETER, false, Handle, Divisor,
                          Adjustment);
}
HWQ_STATUS HwqConfigureTargetTime(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_CHECKED(ConfigureTargetTime, HWQ_INVALID_PARAMETER, false, Handle);
}
HWQ_STATUS HwqSetSystemTime(HWQ_ADAPTER_HANDLE Handle, HWQ_SCALED_VALUE* ClockPeriod) {
  return HWQ_SLOT_CHECKED(SetSystemTime, HWQ_INVALID_PARAMETER, false, Handle, ClockPeriod);
}
// The offset is signed so that the clock can be moved either way: -500 asks for a step back of 500
// ns.
HWQ_STATUS HwqAdjustSystemTime(HWQ_ADAPTER_HANDLE Handle, int64_t OffsetNs) {
  return HWQ_SLOT_CHECKED(AdjustSystemTime, HWQ_INVALID_PARAMETER, false, Handle, OffsetNs);
}
HWQ_STATUS HwqWriteTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t Control) {
  return HWQ_SLOT(WriteTimeSyncControl, Handle, Control);
}
HWQ_STATUS HwqResetTimeSyncControl(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(ResetTimeSyncControl, Handle);
}
HWQ_STATUS HwqReadTimeSyncControl(HWQ_ADAPTER_HANDLE Handle, uint32_t* Control) {
  return HWQ_SLOT(ReadTimeSyncControl, Handle, Control);
}
// The five outputs have the same type and are told apart by position alone, so their order must
// match the slot exactly. None is tested for null.
HWQ_STATUS HwqReadExtendedFilterState(HWQ_ADAPTER_HANDLE Handle, uint32_t Selector, uint32_t* First,
                                      uint32_t* Second, uint32_t* Third, uint32_t* Fourth,
                                      uint32_t* Fifth) {
  return HWQ_SLOT(ReadExtendedFilterState, Handle, Selector, First, Second, Third, Fourth, Fifth);
}
HWQ_STATUS HwqSetExtendedFilterMode(HWQ_ADAPTER_HANDLE Handle, uint8_t Mode) {
  return HWQ_SLOT(SetExtendedFilterMode, Handle, Mode);
}
HWQ_STATUS HwqWriteExtendedFilterControl(HWQ_ADAPTER_HANDLE Handle, uint32_t First,
                                         uint32_t Second) {
  return HWQ_SLOT(WriteExtendedFilterControl, Handle, First, Second);
}
// The fallback is false, so a caller that asks first will not use this access path when the
// adapter gives no answer.
bool HwqIsCsrAccessViaConfigSpaceAllowed(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(bool, IsCsrAccessViaConfigSpaceAllowed, false, false, Handle);
}

// Energy efficiency, thermal and firmware.
HWQ_STATUS HwqSetEeeParameter(HWQ_ADAPTER_HANDLE Handle, uint32_t Parameter, uint32_t Value) {
  return HWQ_SLOT(SetEeeParameter, Handle, Parameter, Value);
}
HWQ_STATUS HwqGetEeeParameter(HWQ_ADAPTER_HANDLE Handle, uint32_t Parameter, uint32_t* Value) {
  return HWQ_SLOT(GetEeeParameter, Handle, Parameter, Value);
}
// The answer comes back through the pointer and the return value is a status, so "not advertised"
// and "could not ask" stay distinct. That differs from the Is functions here that return bool.
HWQ_STATUS HwqIsEeeAdvertised(HWQ_ADAPTER_HANDLE Handle, uint8_t* Advertised) {
  return HWQ_SLOT(IsEeeAdvertised, Handle, Advertised);
}
HWQ_STATUS HwqResetEeeParameters(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(ResetEeeParameters, Handle);
}
HWQ_STATUS HwqSetEee(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  return HWQ_SLOT(SetEee, Handle, Enable);
}
HWQ_STATUS HwqConfigureK1(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  return HWQ_SLOT(ConfigureK1, Handle, Enable);
}
HWQ_STATUS HwqSetJumboFramesWorkaround(HWQ_ADAPTER_HANDLE Handle, uint8_t Enable) {
  return HWQ_SLOT(SetJumboFramesWorkaround, Handle, Enable);
}
// Check the status before reading Overheated. This layer does not preset it, so after a refused
// call the variable still holds whatever the caller put there.
HWQ_STATUS HwqCheckOverheating(HWQ_ADAPTER_HANDLE Handle, uint8_t* Overheated) {
  return HWQ_SLOT_CHECKED(CheckOverheating, HWQ_INVALID_ADAPTER_HANDLE, Overheated == nullptr,
                          Handle, Overheated);
}
HWQ_STATUS HwqResetExternalPhy(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT(ResetExternalPhy, Handle);
}
HWQ_STATUS HwqGetThermalState(HWQ_ADAPTER_HANDLE Handle, uint32_t* State) {
  return HWQ_SLOT(GetThermalState, Handle, State);
}
// False is also returned for a refused handle and an empty slot, so by itself it does not show
// that the adapter was consulted.
bool HwqIsLinkResetBlocked(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_VALUE(bool, IsLinkResetBlocked, false, false, Handle);
}
// No confirmation or argument stands between the caller and the erase: once the handle is accepted
// and the slot is filled, the operation runs.
HWQ_STATUS HwqErasePhyFlash(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_CHECKED(ErasePhyFlash, HWQ_INVALID_PARAMETER, false, Handle);
}
HWQ_STATUS HwqErasePhyEeprom(HWQ_ADAPTER_HANDLE Handle) {
  return HWQ_SLOT_CHECKED(ErasePhyEeprom, HWQ_INVALID_PARAMETER, false, Handle);
}
// Offset is not checked for alignment or range, and this function does not erase first. Any such
// preparation is up to the caller or the operation.
HWQ_STATUS HwqWritePhyFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value) {
  return HWQ_SLOT_CHECKED(WritePhyFlash16, HWQ_INVALID_PARAMETER, false, Handle, Offset, Value);
}
HWQ_STATUS HwqWritePhyFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  return HWQ_SLOT_CHECKED(WritePhyFlash32, HWQ_INVALID_PARAMETER, false, Handle, Offset, Value);
}
HWQ_STATUS HwqReadPhyFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  return HWQ_SLOT_CHECKED(ReadPhyFlash16, HWQ_INVALID_PARAMETER, Value == nullptr, Handle, Offset,
                          Value);
}
// Shares the null test and status of the 16-bit read, but has its own slot, so a family may offer
// one width without the other.
HWQ_STATUS HwqReadPhyFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  return HWQ_SLOT_CHECKED(ReadPhyFlash32, HWQ_INVALID_PARAMETER, Value == nullptr, Handle, Offset,
                          Value);
}

}  // extern "C"
