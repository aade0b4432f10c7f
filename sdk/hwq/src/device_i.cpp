// The public adapter functions that follow the common pattern: handle check, argument
// refusal, then the operation slot (or the documented substitute for an empty slot).
// Functions with fallbacks, logging or several steps live in the device_*_i.cpp files.
#include "hwq_dispatch.h"

#define H HWQ_ADAPTER_HANDLE
#define BAD HWQ_INVALID_ADAPTER_HANDLE
#define INVALID HWQ_INVALID_PARAMETER
constexpr uint32_t kFlashModuleLimit = 19;  // flash module ids are below 19

extern "C" {

// Life cycle, register access mode and admin queue.
HWQ_STATUS HwqSetRegisterAccessMode(H Handle, uint32_t RegisterMode, uint32_t FlashMode) {
  return HWQ_SLOT(SetRegisterAccessMode, Handle, RegisterMode, FlashMode);
}
HWQ_STATUS HwqSetLedState(H Handle, uint8_t On) { return HWQ_SLOT(SetLedState, Handle, On); }
HWQ_STATUS HwqInitializeAdminQ(H Handle, uint32_t QueueLength) {
  return HWQ_SLOT_CHECKED(InitializeAdminQ, BAD, QueueLength == 0, Handle, QueueLength);
}
HWQ_STATUS HwqShutdownAdminQ(H Handle) { return HWQ_SLOT(ShutdownAdminQ, Handle); }
HWQ_STATUS HwqSendAdminQCommand(H Handle, void* Descriptor, uint32_t DescriptorSize, void* Buffer,
                                uint32_t BufferSize, uint8_t Flag) {
  bool refused = Descriptor == nullptr || DescriptorSize == 0 ||
                 (Buffer != nullptr) != (BufferSize != 0);
  return HWQ_SLOT_CHECKED(SendAdminQCommand, BAD, refused, Handle, Descriptor, DescriptorSize,
                          Buffer, BufferSize, Flag);
}
HWQ_STATUS HwqCleanAdminQ(H Handle) { return HWQ_SLOT(CleanAdminQ, Handle); }
HWQ_STATUS HwqReceiveAdminQEvent(H Handle, void* Descriptor, uint32_t DescriptorSize, void* Buffer,
                                 uint32_t BufferSize, uint32_t* Pending) {
  bool refused = Descriptor == nullptr || DescriptorSize == 0 ||
                 (Buffer != nullptr) != (BufferSize != 0);
  return HWQ_SLOT_CHECKED(ReceiveAdminQEvent, BAD, refused, Handle, Descriptor, DescriptorSize,
                          Buffer, BufferSize, Pending);
}

// Register sets, ports and PHY.
void* HwqGetRegisterSetAddress(H Handle, uint64_t* PhysicalAddress) {
  return HWQ_SLOT_VALUE(void*, GetRegisterSetAddress, nullptr, nullptr, Handle, PhysicalAddress);
}
uint64_t HwqGetPortIoAddress(H Handle) {
  return HWQ_SLOT_VALUE(uint64_t, GetPortIoAddress, 0, 0, Handle);
}
uint32_t HwqGetMsixRegisterSetSize(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetMsixRegisterSetSize, 0, 0, Handle);
}
uint32_t HwqGetPhyAddress(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetPhyAddress, 0xFFFFFFFFu, 0xFFFFFFFFu, Handle);
}
HWQ_STATUS HwqGetPhyId(H Handle, uint32_t* PhyId) {
  return HWQ_SLOT_CHECKED(GetPhyId, INVALID, PhyId == nullptr, Handle, PhyId);
}
HWQ_STATUS HwqGetPhyFirmwareVersion(H Handle, uint16_t* Version) {
  return HWQ_SLOT_CHECKED(GetPhyFirmwareVersion, INVALID, Version == nullptr, Handle, Version);
}
HWQ_STATUS HwqReadI2CEeprom8(H Handle, uint8_t Offset, uint8_t* Value) {
  return HWQ_SLOT_CHECKED(ReadI2CEeprom8, BAD, Value == nullptr, Handle, Offset, Value);
}
HWQ_STATUS HwqWriteI2CEeprom8(H Handle, uint8_t Offset, uint8_t Value) {
  return HWQ_SLOT(WriteI2CEeprom8, Handle, Offset, Value);
}
HWQ_STATUS HwqReadI2CByte(H Handle, uint8_t Offset, uint8_t DeviceAddress, uint8_t* Value) {
  return HWQ_SLOT_CHECKED(ReadI2CByte, BAD, Value == nullptr, Handle, Offset, DeviceAddress, Value);
}
HWQ_STATUS HwqReadI2CCombined(H Handle, uint16_t Register, uint16_t* Value, uint8_t DeviceAddress) {
  return HWQ_SLOT_CHECKED(ReadI2CCombined, BAD, Value == nullptr, Handle, Register, Value,
                          DeviceAddress);
}
HWQ_STATUS HwqReadI2CByteByMdioPort(H Handle, uint8_t Offset, uint8_t DeviceAddress,
                                    uint8_t MdioPort, uint8_t* Value) {
  return HWQ_SLOT_CHECKED(ReadI2CByteByMdioPort, BAD, Value == nullptr, Handle, Offset,
                          DeviceAddress, MdioPort, Value);
}
HWQ_STATUS HwqWriteI2CByte(H Handle, uint8_t Offset, uint8_t DeviceAddress, uint8_t Value) {
  return HWQ_SLOT(WriteI2CByte, Handle, Offset, DeviceAddress, Value);
}
HWQ_STATUS HwqWriteI2CCombined(H Handle, uint16_t Register, uint16_t Value, uint8_t DeviceAddress) {
  return HWQ_SLOT(WriteI2CCombined, Handle, Register, Value, DeviceAddress);
}
HWQ_STATUS HwqReadI2CEeprom8ByPort(H Handle, uint32_t Port, uint32_t Offset, uint8_t* Value) {
  return HWQ_SLOT_CHECKED(ReadI2CEeprom8ByPort, BAD, Value == nullptr, Handle, Port, Offset, Value);
}
HWQ_STATUS HwqWriteI2CEeprom8ByPort(H Handle, uint32_t Port, uint32_t Offset, uint8_t Value) {
  return HWQ_SLOT(WriteI2CEeprom8ByPort, Handle, Port, Offset, Value);
}

// Transmit and receive resources.
HWQ_STATUS HwqAllocateTransmitResources(H Handle, uint32_t Count, void* Unused) {
  return HWQ_SLOT(AllocateTransmitResources, Handle, Count, Unused);
}
HWQ_STATUS HwqAllocateTxBlastResources(H Handle, uint32_t BufferSize, uint32_t* Count) {
  return HWQ_SLOT_CHECKED(AllocateTxBlastResources, BAD, Count == nullptr, Handle, BufferSize,
                          Count);
}
HWQ_STATUS HwqAllocateReceiveResources(H Handle, uint32_t Count, void* Unused) {
  return HWQ_SLOT(AllocateReceiveResources, Handle, Count, Unused);
}
HWQ_STATUS HwqFreeTransmitResources(H Handle) { return HWQ_SLOT(FreeTransmitResources, Handle); }
HWQ_STATUS HwqFreeReceiveResources(H Handle) { return HWQ_SLOT(FreeReceiveResources, Handle); }
HWQ_STATUS HwqFreeReceiveResourcesPerQueue(H Handle, uint32_t Queue) {
  return HWQ_SLOT(FreeReceiveResourcesPerQueue, Handle, Queue);
}
HWQ_STATUS HwqAllocateReceiveResourcesOnQueue(H Handle, uint32_t Queue, uint32_t Count) {
  return HWQ_SLOT(AllocateReceiveResourcesOnQueue, Handle, Queue, Count);
}
HWQ_STATUS HwqDisableRxQueue(H Handle, uint32_t Queue) {
  return HWQ_SLOT(DisableRxQueue, Handle, Queue);
}
HWQ_STATUS HwqSetInterrupts(H Handle, uint8_t Enable) {
  return HWQ_SLOT(SetInterrupts, Handle, Enable);
}
uint32_t HwqGetTxMode(H Handle) { return HWQ_SLOT_VALUE(uint32_t, GetTxMode, 2, 2, Handle); }
HWQ_STATUS HwqSetTxMode(H Handle, uint32_t Mode) { return HWQ_SLOT(SetTxMode, Handle, Mode); }
HWQ_STATUS HwqSetRxDescriptorType(H Handle, uint32_t Type) {
  return HWQ_SLOT(SetRxDescriptorType, Handle, Type);
}
HWQ_STATUS HwqSetTxDescriptorType(H Handle, uint32_t Type) {
  return HWQ_SLOT(SetTxDescriptorType, Handle, Type);
}
uint32_t HwqGetRxDescriptorType(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetRxDescriptorType, 0, 0, Handle);
}
uint32_t HwqGetTxDescriptorType(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetTxDescriptorType, 0, 0, Handle);
}
HWQ_STATUS HwqSetResourceCountMethod(H Handle, uint32_t Method, uint8_t Transmit) {
  return HWQ_SLOT(SetResourceCountMethod, Handle, Method, Transmit);
}
uint32_t HwqGetSupportedResourceCountMethods(H Handle, uint8_t Transmit) {
  return HWQ_SLOT_VALUE(uint32_t, GetSupportedResourceCountMethods, 0, 0, Handle, Transmit);
}

// Link.
HWQ_STATUS HwqGetLinkState(H Handle, HWQ_LINK_STATE* State) {
  return HWQ_SLOT_CHECKED(GetLinkState, BAD, State == nullptr, Handle, State);
}
HWQ_STATUS HwqGetLinkSettings(H Handle, HWQ_LINK_SETTINGS* Settings) {
  return HWQ_SLOT_CHECKED(GetLinkSettings, BAD, Settings == nullptr, Handle, Settings);
}
HWQ_STATUS HwqGetFlowControlTimerValue(H Handle, uint32_t* Value) {
  return HWQ_SLOT_CHECKED(GetFlowControlTimerValue, BAD, Value == nullptr, Handle, Value);
}
HWQ_STATUS HwqSetFlowControlTimerValue(H Handle, uint32_t Value) {
  return HWQ_SLOT(SetFlowControlTimerValue, Handle, Value);
}
HWQ_STATUS HwqGetLinkCapabilities(H Handle, uint32_t* Capabilities) {
  return HWQ_SLOT_CHECKED(GetLinkCapabilities, BAD, Capabilities == nullptr, Handle, Capabilities);
}
bool HwqIsLinkStatusChanged(H Handle) {
  return HWQ_SLOT_VALUE(bool, IsLinkStatusChanged, false, false, Handle);
}

// Addresses and EEPROM.
HWQ_STATUS HwqReadAdapterMacAddress(H Handle, uint8_t* Address) {
  return HWQ_SLOT_CHECKED(ReadAdapterMacAddress, BAD, Address == nullptr, Handle, Address);
}
HWQ_STATUS HwqGetEepromSize(H Handle, uint32_t* SizeInWords) {
  return HWQ_SLOT_CHECKED(GetEepromSize, BAD, SizeInWords == nullptr, Handle, SizeInWords);
}
HWQ_STATUS HwqCalculateEepromSizeWord(H Handle, uint16_t* SizeWord) {
  return HWQ_SLOT_CHECKED(CalculateEepromSizeWord, BAD, SizeWord == nullptr, Handle, SizeWord);
}
HWQ_STATUS HwqUpdateEepromSizeWord(H Handle, uint16_t* Image, uint32_t ImageWords,
                                   uint8_t* Changed) {
  return HWQ_SLOT(UpdateEepromSizeWord, Handle, Image, ImageWords, Changed);
}
HWQ_STATUS HwqVerifyEepromSizeWord(H Handle) { return HWQ_SLOT(VerifyEepromSizeWord, Handle); }
bool HwqIsEepromPresent(H Handle) {
  return HWQ_SLOT_VALUE(bool, IsEepromPresent, false, false, Handle);
}
HWQ_STATUS HwqUpdateEepromChecksum(H Handle) { return HWQ_SLOT(UpdateEepromChecksum, Handle); }
HWQ_STATUS HwqVerifyEepromChecksum(H Handle) { return HWQ_SLOT(VerifyEepromChecksum, Handle); }
HWQ_STATUS HwqCalculateEepromSwChecksum(H Handle, uint16_t* Checksum) {
  return HWQ_SLOT_CHECKED(CalculateEepromSwChecksum, BAD, Checksum == nullptr, Handle, Checksum);
}
HWQ_STATUS HwqUpdateManageabilityChecksum(H Handle, uint16_t* Image, uint32_t ImageWords) {
  return HWQ_SLOT(UpdateManageabilityChecksum, Handle, Image, ImageWords, uint8_t{1});
}
HWQ_STATUS HwqVerifyManageabilityChecksum(H Handle, uint16_t* Image, uint32_t ImageWords) {
  return HWQ_SLOT(UpdateManageabilityChecksum, Handle, Image, ImageWords, uint8_t{0});
}
uint32_t HwqGetManageabilityChecksumType(H Handle, uint16_t* Image, uint32_t ImageWords) {
  return HWQ_SLOT_VALUE(uint32_t, GetManageabilityChecksumType, 0, 0, Handle, Image, ImageWords);
}
HWQ_STATUS HwqWriteEepromImage(H Handle, uint16_t* Image, uint32_t ImageWords, uint8_t Keep,
                               uint16_t* Current) {
  return HWQ_SLOT_CHECKED(WriteEepromImage, BAD, Image == nullptr, Handle, Image, ImageWords, Keep,
                          Current);
}
HWQ_STATUS HwqWriteEepromImageKeepConfig(H Handle, uint16_t* Image, uint32_t ImageWords,
                                         uint8_t Write, uint16_t* Current, uint32_t TypeMask,
                                         HWQ_PROTECTED_BLOCK* Blocks, uint16_t BlockCount) {
  return HWQ_SLOT_CHECKED(WriteEepromImageKeepConfig, BAD, Image == nullptr, Handle, Image,
                          ImageWords, Write, Current, TypeMask, Blocks, BlockCount);
}
HWQ_STATUS HwqWriteSharedEepromImage(H Handle, uint16_t* Image, uint32_t ImageWords, uint8_t Keep,
                                     uint8_t KeepPointers, uint16_t* Current) {
  return HWQ_SLOT_CHECKED(WriteSharedEepromImage, BAD, Image == nullptr, Handle, Image,
                          ImageWords, Keep, KeepPointers, Current);
}
HWQ_STATUS HwqWriteEepromImageToBuffer(H Handle, uint16_t* Image, uint32_t ImageWords,
                                       uint8_t Keep, uint16_t* Buffer, uint32_t BufferWords) {
  return HWQ_SLOT_CHECKED(WriteEepromImageToBuffer, BAD, Image == nullptr, Handle, Image,
                          ImageWords, Keep, Buffer, BufferWords);
}
HWQ_STATUS HwqManuallyDetectEeprom(H Handle) { return HWQ_SLOT(ManuallyDetectEeprom, Handle); }
HWQ_STATUS HwqReadPartNumberString(H Handle, char* Buffer, uint32_t* Length) {
  return HWQ_SLOT_CHECKED(ReadPartNumberString, BAD, Buffer == nullptr, Handle, Buffer, Length);
}
HWQ_STATUS HwqWriteNvmConfig(H Handle, void* Data, uint16_t Size, uint16_t Count) {
  return HWQ_SLOT_CHECKED(WriteNvmConfig, BAD, Data == nullptr, Handle, Data, Size, Count);
}
HWQ_STATUS HwqReadNvmConfig(H Handle, uint32_t ElementId, void* Buffer, uint16_t Size,
                            uint16_t* Count) {
  return HWQ_SLOT_CHECKED(ReadNvmConfig, BAD, Buffer == nullptr || Count == nullptr, Handle,
                          ElementId, Buffer, Size, Count);
}

// Flash.
HWQ_STATUS HwqGetFlashAddress(H Handle, void** Window, uint64_t* PhysicalAddress) {
  return HWQ_SLOT(GetFlashAddress, Handle, Window, PhysicalAddress);
}
uint32_t HwqGetFlashMode(H Handle) { return HWQ_SLOT_VALUE(uint32_t, GetFlashMode, 1, 3, Handle); }
bool HwqIsFlashModuleSupported(H Handle, uint32_t Module) {
  if (Module >= kFlashModuleLimit) return false;
  return HWQ_SLOT_VALUE(bool, IsFlashModuleSupported, false, false, Handle, Module);
}
HWQ_STATUS HwqGetFlashModuleSize(H Handle, uint32_t Module, uint32_t* Size) {
  return HWQ_SLOT_CHECKED(GetFlashModuleSize, BAD, Module >= kFlashModuleLimit, Handle, Module,
                          Size);
}
HWQ_STATUS HwqGetFlashModuleSizeFromImage(H Handle, uint32_t Module, uint8_t* Image,
                                          uint32_t ImageSize, uint32_t* Size) {
  return HWQ_SLOT_CHECKED(GetFlashModuleSizeFromImage, BAD, Module >= kFlashModuleLimit, Handle,
                          Module, Image, ImageSize, Size);
}
HWQ_STATUS HwqGetModuleFromComboImage(H Handle, uint32_t Kind, uint8_t* Image, uint32_t ImageSize,
                                      uint8_t** Start, uint32_t* Size) {
  return HWQ_SLOT_CHECKED(GetModuleFromComboImage, BAD, Image == nullptr, Handle, Kind, Image,
                          ImageSize, Start, Size);
}
HWQ_STATUS HwqGetFlashModulePointer(H Handle, uint32_t Module, uint8_t* PointerWord) {
  return HWQ_SLOT_CHECKED(GetFlashModulePointer, BAD, Module >= kFlashModuleLimit, Handle, Module,
                          PointerWord);
}
HWQ_STATUS HwqReadFlash32(H Handle, uint32_t Offset, uint32_t* Value) {
  return HWQ_SLOT_CHECKED(ReadFlash32, BAD, Value == nullptr, Handle, Offset, Value);
}
HWQ_STATUS HwqReadFlash16(H Handle, uint32_t Offset, uint16_t* Value) {
  return HWQ_SLOT_CHECKED(ReadFlash16, BAD, Value == nullptr, Handle, Offset, Value);
}
HWQ_STATUS HwqReadFlash8(H Handle, uint32_t Offset, uint8_t* Value) {
  return HWQ_SLOT_CHECKED(ReadFlash8, BAD, Value == nullptr, Handle, Offset, Value);
}
HWQ_STATUS HwqReadFlashImage(H Handle, uint8_t* Buffer, uint32_t* Size,
                             HWQ_PROGRESS_CALLBACK Progress) {
  return HWQ_SLOT(ReadFlashImage, Handle, Buffer, Size, Progress);
}
HWQ_STATUS HwqFlashWriteEnable(H Handle) { return HWQ_SLOT(FlashWriteEnable, Handle); }
HWQ_STATUS HwqFlashWriteDisable(H Handle) { return HWQ_SLOT(FlashWriteDisable, Handle); }
HWQ_STATUS HwqWriteFlash32(H Handle, uint32_t Offset, uint32_t Value) {
  return HWQ_SLOT(WriteFlash32, Handle, Offset, Value);
}
HWQ_STATUS HwqWriteFlash16(H Handle, uint32_t Offset, uint16_t Value) {
  return HWQ_SLOT(WriteFlash16, Handle, Offset, Value);
}
HWQ_STATUS HwqWriteFlash8(H Handle, uint32_t Offset, uint8_t Value) {
  return HWQ_SLOT(WriteFlash8, Handle, Offset, Value);
}
HWQ_STATUS HwqEraseFlashImage(H Handle) { return HWQ_SLOT(EraseFlashImage, Handle); }
HWQ_STATUS HwqEraseFlashRegion(H Handle, uint32_t Offset, uint32_t Count) {
  return HWQ_SLOT(EraseFlashRegion, Handle, Offset, Count);
}
HWQ_STATUS HwqUpdateFlashModule(H Handle, uint32_t Module, uint8_t* Image, uint32_t Size) {
  bool refused = Module >= kFlashModuleLimit || Image == nullptr || Size == 0;
  return HWQ_SLOT_CHECKED(UpdateFlashModule, BAD, refused, Handle, Module, Image, Size);
}
HWQ_STATUS HwqWriteFlashImage(H Handle, uint8_t* Image, uint32_t Size,
                              HWQ_PROGRESS_CALLBACK Progress) {
  return HWQ_SLOT_CHECKED(WriteFlashImage, BAD, Image == nullptr, Handle, Image, Size, Progress);
}
HWQ_STATUS HwqWriteFlashImageEx(H Handle, uint8_t* Image, uint32_t Size, uint32_t Options,
                                HWQ_PROGRESS_CALLBACK Progress) {
  return HWQ_SLOT_CHECKED(WriteFlashImageEx, BAD, Image == nullptr, Handle, Image, Size, Options,
                          Progress);
}
HWQ_STATUS HwqWriteFlashRegion(H Handle, uint8_t* Data, uint32_t Count, uint32_t Offset,
                               HWQ_PROGRESS_CALLBACK Progress) {
  return HWQ_SLOT_CHECKED(WriteFlashRegion, BAD, Data == nullptr, Handle, Data, Count, Offset,
                          Progress);
}
HWQ_STATUS HwqWriteFlashRegionEx(H Handle, uint8_t* Data, uint32_t Count, uint32_t Offset,
                                 uint32_t Options, HWQ_PROGRESS_CALLBACK Progress) {
  return HWQ_SLOT_CHECKED(WriteFlashRegionEx, BAD, Data == nullptr, Handle, Data, Count, Offset,
                          Options, Progress);
}
HWQ_STATUS HwqWriteSharedFlashImageEx(H Handle, uint8_t* Image, uint32_t Size, uint32_t Options,
                                      HWQ_PROGRESS_CALLBACK Progress) {
  return HWQ_SLOT_CHECKED(WriteSharedFlashImageEx, BAD, Image == nullptr, Handle, Image, Size,
                          Options, Progress);
}
HWQ_STATUS HwqWriteSharedFlashImage(H Handle, uint8_t* Image, uint32_t Size,
                                    HWQ_PROGRESS_CALLBACK Progress) {
  return HwqWriteSharedFlashImageEx(Handle, Image, Size, 0, Progress);
}
HWQ_STATUS HwqReservedFlashOperationA(H Handle, uint8_t* Image) {
  return HWQ_SLOT_CHECKED(ReservedFlashOperationA, BAD, Image == nullptr, Handle, Image);
}
HWQ_STATUS HwqReservedFlashOperationB(H Handle, uint32_t Value) {
  return HWQ_SLOT(ReservedFlashOperationB, Handle, Value);
}
HWQ_STATUS HwqNvmOemPostUpdate(H Handle) { return HWQ_SLOT(NvmOemPostUpdate, Handle); }

// Statistics, media and queues.
HWQ_STATUS HwqGetAdapterStatistics(H Handle, void* Buffer, uint32_t Size) {
  return HWQ_SLOT_CHECKED(GetAdapterStatistics, BAD, Buffer == nullptr, Handle, Buffer, Size);
}
HWQ_STATUS HwqClearAdapterStatistics(H Handle) { return HWQ_SLOT(ClearAdapterStatistics, Handle); }
HWQ_STATUS HwqUpdateAdapterStatistics(H Handle, uint8_t Transmit, uint8_t Receive) {
  return HWQ_SLOT(UpdateAdapterStatistics, Handle, Transmit, Receive);
}
uint32_t HwqGetHwStatFailures(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetHwStatFailures, 0, 0, Handle);
}
bool HwqReservedStatisticsOperationA(H Handle) {
  return HWQ_SLOT_VALUE(bool, ReservedStatisticsOperationA, false, false, Handle);
}
HWQ_STATUS HwqReservedStatisticsOperationB(H Handle) {
  return HWQ_SLOT(ReservedStatisticsOperationB, Handle);
}
HWQ_STATUS HwqReservedStatisticsOperationC(H Handle) {
  return HWQ_SLOT(ReservedStatisticsOperationC, Handle);
}
uint32_t HwqGetMediaType(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetMediaType, 0xFFFF, 0xFFFF, Handle);
}
HWQ_STATUS HwqGetSupportedPhysicalLayer(H Handle, uint32_t* Layers) {
  return HWQ_SLOT_CHECKED(GetSupportedPhysicalLayer, INVALID, Layers == nullptr, Handle, Layers);
}
uint32_t HwqGetSfpType(H Handle) { return HWQ_SLOT_VALUE(uint32_t, GetSfpType, 2, 2, Handle); }
HWQ_STATUS HwqGetCurrentRxQueueResources(H Handle, HWQ_RECEIVE_QUEUE* Queue) {
  return HWQ_SLOT_CHECKED(GetCurrentRxQueueResources, BAD, Queue == nullptr, Handle, Queue);
}
HWQ_STATUS HwqGetCurrentTxQueueResources(H Handle, HWQ_TRANSMIT_QUEUE* Queue) {
  return HWQ_SLOT_CHECKED(GetCurrentTxQueueResources, BAD, Queue == nullptr, Handle, Queue);
}
void* HwqGetTxBufferOnQueue(H Handle, uint32_t Queue) {
  return HWQ_SLOT_VALUE(void*, GetTxBufferOnQueue, nullptr, nullptr, Handle, Queue);
}
void* HwqGetRxBufferOnQueue(H Handle, uint32_t Queue) {
  return HWQ_SLOT_VALUE(void*, GetRxBufferOnQueue, nullptr, nullptr, Handle, Queue);
}
HWQ_STATUS HwqReturnRxBufferOnQueue(H Handle, uint32_t Queue) {
  return HWQ_SLOT_CHECKED(ReturnRxBufferOnQueue, INVALID, false, Handle, Queue);
}
HWQ_STATUS HwqClearTxQueueControl(H Handle) { return HWQ_SLOT(ClearTxQueueControl, Handle); }
uint32_t HwqGetCurrentTxQueue(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetCurrentTxQueue, 0, 0, Handle);
}
uint32_t HwqGetCurrentRxQueue(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetCurrentRxQueue, 0, 0, Handle);
}
uint32_t HwqGetTxQueueCount(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetTxQueueCount, 0, 1, Handle);
}
uint32_t HwqGetRxQueueCount(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetRxQueueCount, 0, 1, Handle);
}
uint32_t HwqGetMaxFilterCount(H Handle, uint32_t Kind) {
  return HWQ_SLOT_VALUE(uint32_t, GetMaxFilterCount, 0, 0, Handle, Kind);
}
bool HwqIsQueueEnabled(H Handle, uint32_t Queue, uint8_t Transmit) {
  return HWQ_SLOT_VALUE(bool, IsQueueEnabled, false, false, Handle, Queue, Transmit);
}
HWQ_STATUS HwqGetTxDescriptorCount(H Handle, uint32_t* Count) {
  return HWQ_SLOT_CHECKED(GetTxDescriptorCount, BAD, Count == nullptr, Handle, Count);
}
HWQ_STATUS HwqGetRxDescriptorCount(H Handle, uint32_t* Count) {
  return HWQ_SLOT_CHECKED(GetRxDescriptorCount, BAD, Count == nullptr, Handle, Count);
}
HWQ_STATUS HwqBlinkAdapterLedsEx(H Handle, uint32_t Seconds, uint32_t PeriodMs) {
  return HWQ_SLOT_CHECKED(BlinkAdapterLedsEx, INVALID, false, Handle, Seconds, PeriodMs);
}
HWQ_STATUS HwqLoadPacketsPerBuffer(H Handle, uint8_t* Data, uint32_t Size) {
  return HWQ_SLOT_CHECKED(LoadPacketsPerBuffer, INVALID, false, Handle, Data, Size);
}
HWQ_STATUS HwqRewindTxTailOnQueue(H Handle, uint32_t Queue, uint32_t* InFlight) {
  return HWQ_SLOT_CHECKED(RewindTxTailOnQueue, INVALID, false, Handle, Queue, InFlight);
}
HWQ_STATUS HwqSetReceiveAddress(H Handle, uint8_t* Address, uint32_t Index) {
  return HWQ_SLOT_CHECKED(SetReceiveAddress, INVALID, Address == nullptr, Handle, Address, Index);
}
HWQ_STATUS HwqGetReceiveAddress(H Handle, uint32_t Index, uint8_t* Address, uint64_t* PoolMask,
                                uint8_t* Valid) {
  return HWQ_SLOT_CHECKED(GetReceiveAddress, INVALID, Address == nullptr, Handle, Index, Address,
                          PoolMask, Valid);
}

// PHY selection, configuration byte map, FIFO.
HWQ_STATUS HwqSetPhySelection(H Handle, uint32_t Kind) {
  return HWQ_SLOT(SetPhySelection, Handle, Kind);
}
HWQ_STATUS HwqSetPhyAddress(H Handle, uint32_t Address) {
  return HWQ_SLOT(SetPhyAddress, Handle, Address);
}
HWQ_STATUS HwqGetConfigurationByteMap(H Handle, uint8_t* Map, uint32_t* Length) {
  return HWQ_SLOT(GetConfigurationByteMap, Handle, Map, Length);
}
HWQ_STATUS HwqSetConfigurationByteMap(H Handle, uint8_t* Map, uint32_t* Length) {
  return HWQ_SLOT(SetConfigurationByteMap, Handle, Map, Length);
}
uint32_t HwqGetFifoSize(H Handle) { return HWQ_SLOT_VALUE(uint32_t, GetFifoSize, 0, 0, Handle); }
HWQ_STATUS HwqReadFifo32(H Handle, uint32_t Offset, uint32_t* Value) {
  return HWQ_SLOT_CHECKED(ReadFifo32, INVALID, Value == nullptr, Handle, Offset, Value);
}
HWQ_STATUS HwqWriteFifo32(H Handle, uint32_t Offset, uint32_t Value) {
  return HWQ_SLOT_CHECKED(WriteFifo32, INVALID, false, Handle, Offset, Value);
}
HWQ_STATUS HwqReadFifo32Ex(H Handle, uint32_t Offset, uint32_t Region, uint32_t* Value) {
  return HWQ_SLOT_CHECKED(ReadFifo32Ex, INVALID, Value == nullptr, Handle, Offset, Region, Value);
}
HWQ_STATUS HwqGetFifoRegion(H Handle, uint32_t Kind, uint32_t* Start, uint32_t* End) {
  return HWQ_SLOT_CHECKED(GetFifoRegion, INVALID, Start == nullptr || End == nullptr, Handle, Kind,
                          Start, End);
}

// Capabilities, offloads, virtualization.
HWQ_STATUS HwqReadChipIdentification(H Handle, HWQ_CHIP_IDENTIFICATION* Record) {
  return HWQ_SLOT_CHECKED(ReadChipIdentification, INVALID, Record == nullptr, Handle, Record);
}
HWQ_STATUS HwqInitializeCapabilities(H Handle) {
  return HWQ_SLOT_CHECKED(InitializeCapabilities, INVALID, false, Handle);
}
bool HwqIsVlanEnabled(H Handle, uint32_t VlanId) {
  return HWQ_SLOT_VALUE(bool, IsVlanEnabled, false, false, Handle, VlanId);
}
HWQ_STATUS HwqSetupVlanFiltering(H Handle, uint8_t Enable) {
  return HWQ_SLOT_CHECKED(SetupVlanFiltering, INVALID, false, Handle, Enable);
}
HWQ_STATUS HwqSetupVirtualization(H Handle, uint8_t Enable) {
  return HWQ_SLOT_CHECKED(SetupVirtualization, INVALID, false, Handle, Enable);
}
uint32_t HwqGetMsixVectorMask(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetMsixVectorMask, 0, 0, Handle);
}
uint32_t HwqGetReceiveAddressCount(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetReceiveAddressCount, 0, 0, Handle);
}
uint32_t HwqGetIpsecSaTableSize(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetIpsecSaTableSize, 0, 0, Handle);
}
HWQ_STATUS HwqEnableVirtualDevices(H Handle, uint32_t Count, uint8_t Enable) {
  return HWQ_SLOT_CHECKED(EnableVirtualDevices, INVALID, false, Handle, Count, Enable);
}
HWQ_STATUS HwqGetVirtualDeviceLocations(H Handle, HWQ_DEVICE_LOCATION* Locations,
                                        uint32_t* Count) {
  return HWQ_SLOT_CHECKED(GetVirtualDeviceLocations, INVALID, Count == nullptr, Handle, Locations,
                          Count);
}
HWQ_STATUS HwqSendMailboxMessage(H Handle, HWQ_MAILBOX_MESSAGE* Message) {
  return HWQ_SLOT_CHECKED(SendMailboxMessage, INVALID, false, Handle, Message);
}
HWQ_STATUS HwqReceiveMailboxMessage(H Handle, HWQ_MAILBOX_MESSAGE* Message) {
  return HWQ_SLOT_CHECKED(ReceiveMailboxMessage, INVALID, false, Handle, Message);
}
uint32_t HwqGetModuleIndex(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetModuleIndex, HWQ_NO_MODULE, HWQ_NO_MODULE, Handle);
}
HWQ_STATUS HwqSetStoreBadPacket(H Handle, uint8_t Enable) {
  return HWQ_SLOT_FULL(HWQ_STATUS, SetStoreBadPacket, BAD, false, HWQ_SUCCESS, Handle, Enable);
}
HWQ_STATUS HwqReadVendorConfigDword(H Handle, uint32_t* Value) {
  return HWQ_SLOT_CHECKED(ReadVendorConfigDword, BAD, Value == nullptr, Handle, Value);
}
HWQ_STATUS HwqSetPhyLoopback(H Handle, uint8_t Enable) {
  return HWQ_SLOT(SetPhyLoopback, Handle, Enable);
}
HWQ_STATUS HwqSetupBcnFilter(H Handle, uint8_t Queue, uint8_t Index, uint16_t EtherType,
                             uint8_t Enable) {
  return HWQ_SLOT(SetupBcnFilter, Handle, Queue, Index, EtherType, Enable);
}
HWQ_STATUS HwqStoreAdapterSettings(H Handle, HWQ_DATA_PATH_SETTINGS* Settings) {
  return HWQ_SLOT(StoreAdapterSettings, Handle, Settings);
}
uint32_t HwqGetPoolCount(H Handle) { return HWQ_SLOT_VALUE(uint32_t, GetPoolCount, 0, 0, Handle); }
HWQ_STATUS HwqGetPoolQueueRange(H Handle, uint32_t Pool, uint32_t* FirstQueue,
                                uint32_t* QueueCount) {
  return HWQ_SLOT_CHECKED(GetPoolQueueRange, BAD, FirstQueue == nullptr || QueueCount == nullptr,
                          Handle, Pool, FirstQueue, QueueCount);
}
HWQ_STATUS HwqSetupPool(H Handle, uint32_t Pool, void* Configuration) {
  return HWQ_SLOT_CHECKED(SetupPool, BAD, Configuration == nullptr, Handle, Pool, Configuration);
}
HWQ_STATUS HwqGetPoolConfiguration(H Handle, uint32_t* PoolCount, uint32_t* QueuesPerPool,
                                   uint8_t* MaskMode) {
  // A family without pools has one pool of one queue: the presets stand for an empty slot.
  if (PoolCount != nullptr) *PoolCount = 1;
  if (QueuesPerPool != nullptr) *QueuesPerPool = 1;
  if (MaskMode != nullptr) *MaskMode = 1;
  return HWQ_SLOT_FULL(HWQ_STATUS, GetPoolConfiguration, BAD, false, HWQ_SUCCESS, Handle,
                       PoolCount, QueuesPerPool, MaskMode);
}
HWQ_STATUS HwqVerifyTimestamps(H Handle) { return HWQ_SLOT(VerifyTimestamps, Handle); }
HWQ_STATUS HwqSetPromiscuousMode(H Handle, uint32_t Mode) {
  return HWQ_SLOT(SetPromiscuousMode, Handle, Mode);
}
HWQ_STATUS HwqSetReceiveAddressByIndex(H Handle, uint32_t Index, uint8_t* Address) {
  return HWQ_SLOT(SetReceiveAddressByIndex, Handle, Index, Address);
}
uint32_t HwqGetNumOfSupportedVfs(H Handle) {
  return HWQ_SLOT_VALUE(uint32_t, GetNumOfSupportedVfs, 0, 0, Handle);
}
bool HwqIsMacAddressInPool(H Handle, uint8_t* Address, uint32_t Pool) {
  return HWQ_SLOT_VALUE(bool, IsMacAddressInPool, false, false, Handle, Address, Pool);
}
HWQ_STATUS HwqEnableRxFcoeFiltering(H Handle, uint8_t Enable) {
  return HWQ_SLOT(EnableRxFcoeFiltering, Handle, Enable);
}
HWQ_STATUS HwqEnableFcoeLegacyMode(H Handle, uint8_t Enable) {
  return HWQ_SLOT(EnableFcoeLegacyMode, Handle, Enable);
}
HWQ_STATUS HwqReadMacAddressByIndex(H Handle, uint32_t Kind, uint8_t* Address, uint32_t Index) {
  return HWQ_SLOT_CHECKED(ReadMacAddressByIndex, BAD, Address == nullptr, Handle, Kind, Address,
                          Index);
}
HWQ_STATUS HwqWriteMacAddressByIndex(H Handle, uint32_t Kind, uint8_t* Address, uint32_t Index) {
  return HWQ_SLOT_CHECKED(WriteMacAddressByIndex, BAD, Address == nullptr, Handle, Kind, Address,
                          Index);
}
HWQ_STATUS HwqGetNvmVersionString(H Handle, char* Text) {
  return HWQ_SLOT_CHECKED(GetNvmVersionString, INVALID, Text == nullptr, Handle, Text);
}
HWQ_STATUS HwqGetOptionRomVersionString(H Handle, char* Text) {
  return HWQ_SLOT_CHECKED(GetOptionRomVersionString, INVALID, false, Handle, Text);
}
bool HwqIsNvmModuleValid(H Handle, uint32_t Module) {
  return HWQ_SLOT_VALUE(bool, IsNvmModuleValid, false, false, Handle, Module);
}

// Time synchronisation and filters.
HWQ_STATUS HwqReadSystemTime(H Handle, uint64_t* Time) {
  return HWQ_SLOT_CHECKED(ReadSystemTime, INVALID, false, Handle, Time);
}
HWQ_STATUS HwqReadTxTimestamp(H Handle, uint64_t* Timestamp) {
  return HWQ_SLOT_CHECKED(ReadTxTimestamp, INVALID, false, Handle, Timestamp);
}
HWQ_STATUS HwqReadRxTimestamp(H Handle, uint64_t* Timestamp) {
  return HWQ_SLOT_CHECKED(ReadRxTimestamp, INVALID, false, Handle, Timestamp);
}
HWQ_STATUS HwqUnlatchTxTimestamp(H Handle) {
  return HWQ_SLOT_CHECKED(UnlatchTxTimestamp, INVALID, false, Handle);
}
HWQ_STATUS HwqUnlatchRxTimestamp(H Handle) {
  return HWQ_SLOT_CHECKED(UnlatchRxTimestamp, INVALID, false, Handle);
}
HWQ_STATUS HwqReadRxTimestampSourceId(H Handle, uint16_t* SourceId) {
  return HWQ_SLOT_CHECKED(ReadRxTimestampSourceId, INVALID, false, Handle, SourceId);
}
HWQ_STATUS HwqSetTimeIncrement(H Handle, uint64_t Divisor, int64_t Adjustment) {
  return HWQ_SLOT_CHECKED(SetTimeIncrement, INVALID, false, Handle, Divisor, Adjustment);
}
HWQ_STATUS HwqConfigureTargetTime(H Handle) {
  return HWQ_SLOT_CHECKED(ConfigureTargetTime, INVALID, false, Handle);
}
HWQ_STATUS HwqSetSystemTime(H Handle, HWQ_SCALED_VALUE* ClockPeriod) {
  return HWQ_SLOT_CHECKED(SetSystemTime, INVALID, false, Handle, ClockPeriod);
}
HWQ_STATUS HwqAdjustSystemTime(H Handle, int64_t OffsetNs) {
  return HWQ_SLOT_CHECKED(AdjustSystemTime, INVALID, false, Handle, OffsetNs);
}
HWQ_STATUS HwqWriteTimeSyncControl(H Handle, uint32_t Control) {
  return HWQ_SLOT(WriteTimeSyncControl, Handle, Control);
}
HWQ_STATUS HwqResetTimeSyncControl(H Handle) { return HWQ_SLOT(ResetTimeSyncControl, Handle); }
HWQ_STATUS HwqReadTimeSyncControl(H Handle, uint32_t* Control) {
  return HWQ_SLOT(ReadTimeSyncControl, Handle, Control);
}
HWQ_STATUS HwqReadExtendedFilterState(H Handle, uint32_t Selector, uint32_t* First,
                                      uint32_t* Second, uint32_t* Third, uint32_t* Fourth,
                                      uint32_t* Fifth) {
  return HWQ_SLOT(ReadExtendedFilterState, Handle, Selector, First, Second, Third, Fourth, Fifth);
}
HWQ_STATUS HwqSetExtendedFilterMode(H Handle, uint8_t Mode) {
  return HWQ_SLOT(SetExtendedFilterMode, Handle, Mode);
}
HWQ_STATUS HwqWriteExtendedFilterControl(H Handle, uint32_t First, uint32_t Second) {
  return HWQ_SLOT(WriteExtendedFilterControl, Handle, First, Second);
}
bool HwqIsCsrAccessViaConfigSpaceAllowed(H Handle) {
  return HWQ_SLOT_VALUE(bool, IsCsrAccessViaConfigSpaceAllowed, false, false, Handle);
}

// Energy efficiency, thermal and firmware.
HWQ_STATUS HwqSetEeeParameter(H Handle, uint32_t Parameter, uint32_t Value) {
  return HWQ_SLOT(SetEeeParameter, Handle, Parameter, Value);
}
HWQ_STATUS HwqGetEeeParameter(H Handle, uint32_t Parameter, uint32_t* Value) {
  return HWQ_SLOT(GetEeeParameter, Handle, Parameter, Value);
}
HWQ_STATUS HwqIsEeeAdvertised(H Handle, uint8_t* Advertised) {
  return HWQ_SLOT(IsEeeAdvertised, Handle, Advertised);
}
HWQ_STATUS HwqResetEeeParameters(H Handle) { return HWQ_SLOT(ResetEeeParameters, Handle); }
HWQ_STATUS HwqSetEee(H Handle, uint8_t Enable) { return HWQ_SLOT(SetEee, Handle, Enable); }
HWQ_STATUS HwqConfigureK1(H Handle, uint8_t Enable) { return HWQ_SLOT(ConfigureK1, Handle, Enable); }
HWQ_STATUS HwqSetJumboFramesWorkaround(H Handle, uint8_t Enable) {
  return HWQ_SLOT(SetJumboFramesWorkaround, Handle, Enable);
}
HWQ_STATUS HwqCheckOverheating(H Handle, uint8_t* Overheated) {
  return HWQ_SLOT_CHECKED(CheckOverheating, BAD, Overheated == nullptr, Handle, Overheated);
}
HWQ_STATUS HwqResetExternalPhy(H Handle) { return HWQ_SLOT(ResetExternalPhy, Handle); }
HWQ_STATUS HwqGetThermalState(H Handle, uint32_t* State) {
  return HWQ_SLOT(GetThermalState, Handle, State);
}
bool HwqIsLinkResetBlocked(H Handle) {
  return HWQ_SLOT_VALUE(bool, IsLinkResetBlocked, false, false, Handle);
}
HWQ_STATUS HwqErasePhyFlash(H Handle) {
  return HWQ_SLOT_CHECKED(ErasePhyFlash, INVALID, false, Handle);
}
HWQ_STATUS HwqErasePhyEeprom(H Handle) {
  return HWQ_SLOT_CHECKED(ErasePhyEeprom, INVALID, false, Handle);
}
HWQ_STATUS HwqWritePhyFlash16(H Handle, uint32_t Offset, uint16_t Value) {
  return HWQ_SLOT_CHECKED(WritePhyFlash16, INVALID, false, Handle, Offset, Value);
}
HWQ_STATUS HwqWritePhyFlash32(H Handle, uint32_t Offset, uint32_t Value) {
  return HWQ_SLOT_CHECKED(WritePhyFlash32, INVALID, false, Handle, Offset, Value);
}
HWQ_STATUS HwqReadPhyFlash16(H Handle, uint32_t Offset, uint16_t* Value) {
  return HWQ_SLOT_CHECKED(ReadPhyFlash16, INVALID, Value == nullptr, Handle, Offset, Value);
}
HWQ_STATUS HwqReadPhyFlash32(H Handle, uint32_t Offset, uint32_t* Value) {
  return HWQ_SLOT_CHECKED(ReadPhyFlash32, INVALID, Value == nullptr, Handle, Offset, Value);
}

}  // extern "C"
