// The NIC hardware-access library: public adapter functions.
//
// Every adapter function checks its handle against the library's table of 128 open adapters
// first (0xC86A2001 when it is not there, unless a function documents another answer), then
// refuses missing pointers and out-of-range arguments with 1, and then calls the adapter's
// operation slot; an empty slot answers 0xC86A0003 or the function's documented substitute.
#pragma once
#include "hwq_adapter.h"
#include "hwq_bus.h"
#include "hwq_module.h"
#include "hwq_status.h"
#include "hwq_types.h"

// HWQ_H abbreviates HWQ_ADAPTER_HANDLE (hwq_operations.h).
extern "C" {

// ---- Handle table -------------------------------------------------------------------------
// True when the handle is one of the table's entries; the source file and line serve the
// caller's diagnostics only.
bool HwqIsHandleValid(HWQ_H Handle, const char* SourceFile, uint32_t Line);
HWQ_ADAPTER_STRUCTURE* HwqHandleToAdapter(HWQ_H Handle);

// ---- Adapter open and close (built with the library's Windows layer) ----------------------
HWQ_STATUS HwqInitializeAdapter(HWQ_DEVICE_LOCATION Location, void* DeviceInfo, HWQ_H* Handle,
                                uint32_t InitFlags);
HWQ_STATUS HwqReleaseAdapter(HWQ_H Handle);

// ---- Life cycle, event callbacks and record accessors -------------------------------------
HWQ_STATUS HwqStartAdapter(HWQ_H Handle);
HWQ_STATUS HwqStopAdapter(HWQ_H Handle);
HWQ_STATUS HwqResetAdapter(HWQ_H Handle);
HWQ_STATUS HwqResetPhy(HWQ_H Handle);
HWQ_STATUS HwqResetLink(HWQ_H Handle, HWQ_LINK_SETTINGS* Settings, HWQ_LINK_STATE* State);
HWQ_STATUS HwqSetResetDelay(HWQ_H Handle, uint32_t Milliseconds);
HWQ_STATUS HwqRegisterEventCallback(HWQ_H Handle, HWQ_EVENT_CALLBACK Callback, int32_t EventId,
                                    void* Context);
HWQ_STATUS HwqUnregisterEventCallback(HWQ_H Handle, int32_t EventId);
bool HwqIsDeviceSupported(const HWQ_DEVICE_LOCATION* Location);
uint32_t HwqGetDeviceModuleIndex(const HWQ_DEVICE_LOCATION* Location);
bool HwqIsDeviceRecordSupported(const PCI_DEVICE* Header);
HWQ_STATUS HwqMarkAdapterAvailable(HWQ_H Handle);
HWQ_MAC_TYPE HwqGetMacType(HWQ_H Handle);
HWQ_STATUS HwqGetInitFlags(HWQ_H Handle, uint32_t* InitFlags);
void* HwqGetModuleContext(HWQ_H Handle);
HWQ_STATUS HwqGetAdapterPciIds(HWQ_H Handle, HWQ_PCI_IDS* Ids);
HWQ_STATUS HwqGetAdapterLocation(HWQ_H Handle, HWQ_DEVICE_LOCATION* Location);
HWQ_STATUS HwqOverridePciIds(PCI_DEVICE* Header, const HWQ_PCI_IDS* Ids);
bool HwqIsDeviceIdInFixedList(const PCI_DEVICE* Header);
bool HwqIsAdapterReserved(void* Anything);

// ---- Public slot functions, in slot order --------------------------------------------------
HWQ_STATUS HwqSetRegisterAccessMode(HWQ_H Handle, uint32_t RegisterMode, uint32_t FlashMode);
HWQ_STATUS HwqSetLedState(HWQ_H Handle, uint8_t On);
HWQ_STATUS HwqInitializeAdminQ(HWQ_H Handle, uint32_t QueueLength);
HWQ_STATUS HwqShutdownAdminQ(HWQ_H Handle);
HWQ_STATUS HwqSendAdminQCommand(HWQ_H Handle, void* Descriptor, uint32_t DescriptorSize,
                                void* Buffer, uint32_t BufferSize, uint8_t Flag);
HWQ_STATUS HwqCleanAdminQ(HWQ_H Handle);
HWQ_STATUS HwqReceiveAdminQEvent(HWQ_H Handle, void* Descriptor, uint32_t DescriptorSize,
                                 void* Buffer, uint32_t BufferSize, uint32_t* Pending);
void* HwqGetRegisterSetAddress(HWQ_H Handle, uint64_t* PhysicalAddress);
HWQ_STATUS HwqReadMacRegister32(HWQ_H Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqReadMacRegister16(HWQ_H Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS HwqReadMacRegister8(HWQ_H Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS HwqWriteMacRegister32(HWQ_H Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS HwqWriteMacRegister16(HWQ_H Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS HwqWriteMacRegister8(HWQ_H Handle, uint32_t Offset, uint8_t Value);
uint64_t HwqGetPortIoAddress(HWQ_H Handle);
HWQ_STATUS HwqReadMsixRegister32(HWQ_H Handle, uint32_t Index, uint32_t* Value);
HWQ_STATUS HwqWriteMsixRegister32(HWQ_H Handle, uint32_t Index, uint32_t Value);
uint32_t HwqGetMsixRegisterSetSize(HWQ_H Handle);
uint32_t HwqGetPhyAddress(HWQ_H Handle);
HWQ_STATUS HwqGetPhyId(HWQ_H Handle, uint32_t* PhyId);
HWQ_STATUS HwqReadPhyRegister16(HWQ_H Handle, uint32_t Register, uint16_t* Value);
HWQ_STATUS HwqReadPhyRegister16Ex(HWQ_H Handle, uint32_t Page, uint32_t Register,
                                  uint16_t* Value);
HWQ_STATUS HwqWritePhyRegister16(HWQ_H Handle, uint32_t Register, uint16_t Value);
HWQ_STATUS HwqWritePhyRegister16Ex(HWQ_H Handle, uint32_t Page, uint32_t Register,
                                   uint16_t Value);
HWQ_STATUS HwqReadMphyRegister(HWQ_H Handle, uint32_t Register, uint16_t* Value);
HWQ_STATUS HwqWriteMphyRegister(HWQ_H Handle, uint32_t Register, uint32_t Value, uint8_t Option);
HWQ_STATUS HwqGetPhyFirmwareVersion(HWQ_H Handle, uint16_t* Version);
HWQ_STATUS HwqReadI2CEeprom8(HWQ_H Handle, uint8_t Offset, uint8_t* Value);
HWQ_STATUS HwqWriteI2CEeprom8(HWQ_H Handle, uint8_t Offset, uint8_t Value);
HWQ_STATUS HwqReadI2CByte(HWQ_H Handle, uint8_t Offset, uint8_t DeviceAddress, uint8_t* Value);
HWQ_STATUS HwqReadI2CCombined(HWQ_H Handle, uint16_t Register, uint16_t* Value,
                              uint8_t DeviceAddress);
HWQ_STATUS HwqReadI2CByteByMdioPort(HWQ_H Handle, uint8_t Offset, uint8_t DeviceAddress,
                                    uint8_t MdioPort, uint8_t* Value);
HWQ_STATUS HwqWriteI2CByte(HWQ_H Handle, uint8_t Offset, uint8_t DeviceAddress, uint8_t Value);
HWQ_STATUS HwqWriteI2CCombined(HWQ_H Handle, uint16_t Register, uint16_t Value,
                               uint8_t DeviceAddress);
HWQ_STATUS HwqReadI2CEeprom8ByPort(HWQ_H Handle, uint32_t Port, uint32_t Offset, uint8_t* Value);
HWQ_STATUS HwqWriteI2CEeprom8ByPort(HWQ_H Handle, uint32_t Port, uint32_t Offset, uint8_t Value);
HWQ_STATUS HwqLoadMphySettingsFromNvm(HWQ_H Handle);
HWQ_STATUS HwqSetMphyGbeMode(HWQ_H Handle);
HWQ_STATUS HwqSetMphyLoopback(HWQ_H Handle);
HWQ_STATUS HwqAllocateTransmitResources(HWQ_H Handle, uint32_t Count, void* Unused);
HWQ_STATUS HwqAllocateTxBlastResources(HWQ_H Handle, uint32_t BufferSize, uint32_t* Count);
HWQ_STATUS HwqAllocateReceiveResources(HWQ_H Handle, uint32_t Count, void* Unused);
HWQ_STATUS HwqFreeTransmitResources(HWQ_H Handle);
HWQ_STATUS HwqFreeReceiveResources(HWQ_H Handle);
HWQ_STATUS HwqFreeReceiveResourcesPerQueue(HWQ_H Handle, uint32_t Queue);
HWQ_STATUS HwqAllocateReceiveResourcesOnQueue(HWQ_H Handle, uint32_t Queue, uint32_t Count);
HWQ_STATUS HwqDisableRxQueue(HWQ_H Handle, uint32_t Queue);
HWQ_STATUS HwqSetTransmitUnit(HWQ_H Handle, uint8_t Enable);
HWQ_STATUS HwqSetReceiveUnit(HWQ_H Handle, uint8_t Enable);
HWQ_STATUS HwqSetInterrupts(HWQ_H Handle, uint8_t Enable);
HWQ_STATUS HwqTransmitData(HWQ_H Handle, const void* Data, uint32_t Length, uint32_t* Options);
HWQ_STATUS HwqTransmitDataOnQueue(HWQ_H Handle, uint32_t Queue, const void* Data,
                                  uint32_t Length, uint32_t* Options);
HWQ_STATUS HwqTransmitDataAndConfirm(HWQ_H Handle, const void* Data, uint32_t Length,
                                     uint32_t WaitMs, uint32_t* Options);
HWQ_STATUS HwqTransmitDataOnQueueAndConfirm(HWQ_H Handle, uint32_t Queue, const void* Data,
                                            uint32_t Length, uint32_t WaitMs, uint32_t* Options);
HWQ_STATUS HwqTransmitDataAndDescriptorOnQueueAndConfirm(HWQ_H Handle, uint32_t Queue,
                                                         const void* Data, uint32_t Length,
                                                         uint32_t WaitMs, uint32_t* Options,
                                                         HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS HwqTransmitDescriptor(HWQ_H Handle, HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS HwqTransmitDescriptorOnQueue(HWQ_H Handle, uint32_t Queue, HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS HwqReceiveData(HWQ_H Handle, void* Buffer, uint32_t* Length, uint32_t* Status);
HWQ_STATUS HwqReceiveDataOnQueue(HWQ_H Handle, uint32_t Queue, void* Buffer, uint32_t* Length,
                                 uint32_t* Status);
HWQ_STATUS HwqReceiveDataAndDescriptor(HWQ_H Handle, void* Buffer, uint32_t* Length,
                                       uint32_t* Status, HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS HwqReceiveDataAndDescriptorOnQueue(HWQ_H Handle, uint32_t Queue, void* Buffer,
                                              uint32_t* Length, uint32_t* Status,
                                              HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS HwqGetTransmitResourceCount(HWQ_H Handle, uint32_t* Count);
HWQ_STATUS HwqGetTransmitResourceCountOnQueue(HWQ_H Handle, uint32_t Queue, uint32_t* Count);
HWQ_STATUS HwqGetReceiveResourceCount(HWQ_H Handle, uint32_t* Count);
HWQ_STATUS HwqGetReceiveResourceCountOnQueue(HWQ_H Handle, uint32_t Queue, uint32_t* Count);
HWQ_STATUS HwqTransmitDataAndDescriptor(HWQ_H Handle, const void* Data, uint32_t Length,
                                        uint32_t* Options, HWQ_DESCRIPTOR* Descriptor);
HWQ_STATUS HwqTransmitDataAndDescriptorOnQueue(HWQ_H Handle, uint32_t Queue, const void* Data,
                                               uint32_t Length, uint32_t* Options,
                                               HWQ_DESCRIPTOR* Descriptor);
uint32_t HwqGetTxMode(HWQ_H Handle);
HWQ_STATUS HwqSetTxMode(HWQ_H Handle, uint32_t Mode);
HWQ_STATUS HwqSetRxDescriptorType(HWQ_H Handle, uint32_t Type);
HWQ_STATUS HwqSetTxDescriptorType(HWQ_H Handle, uint32_t Type);
uint32_t HwqGetRxDescriptorType(HWQ_H Handle);
uint32_t HwqGetTxDescriptorType(HWQ_H Handle);
HWQ_STATUS HwqSetResourceCountMethod(HWQ_H Handle, uint32_t Method, uint8_t Transmit);
uint32_t HwqGetSupportedResourceCountMethods(HWQ_H Handle, uint8_t Transmit);
HWQ_STATUS HwqGetLinkState(HWQ_H Handle, HWQ_LINK_STATE* State);
HWQ_STATUS HwqGetLinkSettings(HWQ_H Handle, HWQ_LINK_SETTINGS* Settings);
HWQ_STATUS HwqGetFlowControlTimerValue(HWQ_H Handle, uint32_t* Value);
HWQ_STATUS HwqSetFlowControlTimerValue(HWQ_H Handle, uint32_t Value);
HWQ_STATUS HwqGetLinkCapabilities(HWQ_H Handle, uint32_t* Capabilities);
bool HwqIsLinkStatusChanged(HWQ_H Handle);
HWQ_STATUS HwqReadAdapterMacAddress(HWQ_H Handle, uint8_t* Address);
HWQ_STATUS HwqGetEepromSize(HWQ_H Handle, uint32_t* SizeInWords);
HWQ_STATUS HwqCalculateEepromSizeWord(HWQ_H Handle, uint16_t* SizeWord);
HWQ_STATUS HwqUpdateEepromSizeWord(HWQ_H Handle, uint16_t* Image, uint32_t ImageWords,
                                   uint8_t* Changed);
HWQ_STATUS HwqVerifyEepromSizeWord(HWQ_H Handle);
bool HwqIsEepromPresent(HWQ_H Handle);
HWQ_STATUS HwqReadEeprom16(HWQ_H Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS HwqReadEepromBuffer16(HWQ_H Handle, uint32_t Offset, uint32_t Words, uint16_t* Buffer);
HWQ_STATUS HwqWriteEeprom16(HWQ_H Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS HwqWriteEepromBuffer16(HWQ_H Handle, uint32_t Offset, uint32_t Words, uint16_t* Buffer);
HWQ_STATUS HwqUpdateEepromChecksum(HWQ_H Handle);
HWQ_STATUS HwqVerifyEepromChecksum(HWQ_H Handle);
HWQ_STATUS HwqCalculateEepromSwChecksum(HWQ_H Handle, uint16_t* Checksum);
HWQ_STATUS HwqUpdateManageabilityChecksum(HWQ_H Handle, uint16_t* Image, uint32_t ImageWords);
HWQ_STATUS HwqVerifyManageabilityChecksum(HWQ_H Handle, uint16_t* Image, uint32_t ImageWords);
uint32_t HwqGetManageabilityChecksumType(HWQ_H Handle, uint16_t* Image, uint32_t ImageWords);
HWQ_STATUS HwqWriteEepromImage(HWQ_H Handle, uint16_t* Image, uint32_t ImageWords, uint8_t Keep,
                               uint16_t* Current);
HWQ_STATUS HwqWriteEepromImageKeepConfig(HWQ_H Handle, uint16_t* Image, uint32_t ImageWords,
                                         uint8_t Write, uint16_t* Current, uint32_t TypeMask,
                                         HWQ_PROTECTED_BLOCK* Blocks, uint16_t BlockCount);
HWQ_STATUS HwqWriteSharedEepromImage(HWQ_H Handle, uint16_t* Image, uint32_t ImageWords,
                                     uint8_t Keep, uint8_t KeepPointers, uint16_t* Current);
HWQ_STATUS HwqWriteEepromImageToBuffer(HWQ_H Handle, uint16_t* Image, uint32_t ImageWords,
                                       uint8_t Keep, uint16_t* Buffer, uint32_t BufferWords);
HWQ_STATUS HwqManuallyDetectEeprom(HWQ_H Handle);
HWQ_STATUS HwqEraseEeprom(HWQ_H Handle);
HWQ_STATUS HwqReadPartNumber(HWQ_H Handle, uint32_t* PartNumber);
HWQ_STATUS HwqReadPartNumberString(HWQ_H Handle, char* Buffer, uint32_t* Length);
HWQ_STATUS HwqReadETrackId(HWQ_H Handle, uint32_t* ETrackId);
HWQ_STATUS HwqWriteETrackId(HWQ_H Handle, uint32_t ETrackId);
HWQ_STATUS HwqWriteNvmConfig(HWQ_H Handle, void* Data, uint16_t Size, uint16_t Count);
HWQ_STATUS HwqReadNvmConfig(HWQ_H Handle, uint32_t ElementId, void* Buffer, uint16_t Size,
                            uint16_t* Count);
HWQ_STATUS HwqGetFlashAddress(HWQ_H Handle, void** Window, uint64_t* PhysicalAddress);
HWQ_STATUS HwqGetFlashSize(HWQ_H Handle, uint32_t* Size);
HWQ_STATUS HwqGetFlashId(HWQ_H Handle, uint16_t* FlashId);
HWQ_STATUS HwqGetFlashInformation(HWQ_H Handle, HWQ_FLASH_INFO* Info);
uint32_t HwqGetFlashMode(HWQ_H Handle);
bool HwqIsFlashModuleSupported(HWQ_H Handle, uint32_t Module);
HWQ_STATUS HwqGetFlashModuleSize(HWQ_H Handle, uint32_t Module, uint32_t* Size);
HWQ_STATUS HwqGetFlashModuleSizeFromImage(HWQ_H Handle, uint32_t Module, uint8_t* Image,
                                          uint32_t ImageSize, uint32_t* Size);
HWQ_STATUS HwqGetModuleFromComboImage(HWQ_H Handle, uint32_t Kind, uint8_t* Image,
                                      uint32_t ImageSize, uint8_t** Start, uint32_t* Size);
HWQ_STATUS HwqGetFlashModulePointer(HWQ_H Handle, uint32_t Module, uint8_t* PointerWord);
HWQ_STATUS HwqReadFlash32(HWQ_H Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqReadFlash16(HWQ_H Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS HwqReadFlash8(HWQ_H Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS HwqReadFlashImage(HWQ_H Handle, uint8_t* Buffer, uint32_t* Size,
                             HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqReadFlashModule(HWQ_H Handle, uint32_t Module, uint32_t Offset, uint8_t* Buffer,
                              uint32_t Count);
HWQ_STATUS HwqFlashWriteEnable(HWQ_H Handle);
HWQ_STATUS HwqFlashWriteDisable(HWQ_H Handle);
HWQ_STATUS HwqWriteFlash32(HWQ_H Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS HwqWriteFlash16(HWQ_H Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS HwqWriteFlash8(HWQ_H Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS HwqEraseFlashImage(HWQ_H Handle);
HWQ_STATUS HwqEraseFlashRegion(HWQ_H Handle, uint32_t Offset, uint32_t Count);
HWQ_STATUS HwqUpdateFlashModule(HWQ_H Handle, uint32_t Module, uint8_t* Image, uint32_t Size);
HWQ_STATUS HwqWriteFlashImage(HWQ_H Handle, uint8_t* Image, uint32_t Size,
                              HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqWriteFlashImageEx(HWQ_H Handle, uint8_t* Image, uint32_t Size, uint32_t Options,
                                HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqWriteFlashRegion(HWQ_H Handle, uint8_t* Data, uint32_t Count, uint32_t Offset,
                               HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqWriteFlashRegionEx(HWQ_H Handle, uint8_t* Data, uint32_t Count, uint32_t Offset,
                                 uint32_t Options, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqWriteSharedFlashImageEx(HWQ_H Handle, uint8_t* Image, uint32_t Size,
                                      uint32_t Options, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqReservedFlashOperationA(HWQ_H Handle, uint8_t* Image);
HWQ_STATUS HwqReservedFlashOperationB(HWQ_H Handle, uint32_t Value);
HWQ_STATUS HwqAcquireFlashOwnership(HWQ_H Handle, uint8_t Write);
HWQ_STATUS HwqReleaseFlashOwnership(HWQ_H Handle);
HWQ_STATUS HwqVerifyFlash(HWQ_H Handle, uint32_t StartOffset, uint8_t* Image, uint32_t Size,
                          uint32_t* DifferenceOffset, HWQ_PROGRESS_CALLBACK Progress);
uint32_t HwqGetEepromFlashSize(HWQ_H Handle);
HWQ_STATUS HwqVerifyNvm(HWQ_H Handle, uint8_t* Image, uint32_t Size, uint32_t* ModuleId,
                        uint32_t* DifferenceOffset, HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqReadSidebandRegister(HWQ_H Handle, uint32_t Offset, uint32_t Port, uint32_t* Value);
HWQ_STATUS HwqWriteSidebandRegister(HWQ_H Handle, uint32_t Offset, uint32_t Port, uint32_t Value);
HWQ_STATUS HwqAddUdpTunnel(HWQ_H Handle, uint16_t Port, uint8_t Kind, uint8_t* Index);
HWQ_STATUS HwqDelUdpTunnel(HWQ_H Handle, uint8_t Index);
HWQ_STATUS HwqNvmOemPostUpdate(HWQ_H Handle);
HWQ_STATUS HwqGetAdapterStatistics(HWQ_H Handle, void* Buffer, uint32_t Size);
HWQ_STATUS HwqClearAdapterStatistics(HWQ_H Handle);
HWQ_STATUS HwqUpdateAdapterStatistics(HWQ_H Handle, uint8_t Transmit, uint8_t Receive);
uint32_t HwqGetHwStatFailures(HWQ_H Handle);
bool HwqReservedStatisticsOperationA(HWQ_H Handle);
HWQ_STATUS HwqReservedStatisticsOperationB(HWQ_H Handle);
HWQ_STATUS HwqReservedStatisticsOperationC(HWQ_H Handle);
uint8_t HwqGetPortNumber(HWQ_H Handle);
uint32_t HwqGetMediaType(HWQ_H Handle);
HWQ_STATUS HwqGetSupportedPhysicalLayer(HWQ_H Handle, uint32_t* Layers);
uint32_t HwqGetSfpType(HWQ_H Handle);
HWQ_STATUS HwqGetCurrentRxQueueResources(HWQ_H Handle, HWQ_RECEIVE_QUEUE* Queue);
HWQ_STATUS HwqGetRxQueueResources(HWQ_H Handle, uint32_t Queue, HWQ_RECEIVE_QUEUE* Copy);
HWQ_STATUS HwqGetCurrentTxQueueResources(HWQ_H Handle, HWQ_TRANSMIT_QUEUE* Queue);
HWQ_STATUS HwqGetTxQueueResources(HWQ_H Handle, uint32_t Queue, HWQ_TRANSMIT_QUEUE* Copy);
void* HwqGetTxBufferOnQueue(HWQ_H Handle, uint32_t Queue);
void* HwqGetRxBufferOnQueue(HWQ_H Handle, uint32_t Queue);
HWQ_STATUS HwqReturnRxBufferOnQueue(HWQ_H Handle, uint32_t Queue);
HWQ_STATUS HwqSetCurrentTxQueue(HWQ_H Handle, uint32_t Queue);
HWQ_STATUS HwqSetCurrentRxQueue(HWQ_H Handle, uint32_t Queue);
HWQ_STATUS HwqClearTxQueueControl(HWQ_H Handle);
uint32_t HwqGetCurrentTxQueue(HWQ_H Handle);
uint32_t HwqGetCurrentRxQueue(HWQ_H Handle);
uint32_t HwqGetTxQueueCount(HWQ_H Handle);
uint32_t HwqGetRxQueueCount(HWQ_H Handle);
uint32_t HwqGetMaxFilterCount(HWQ_H Handle, uint32_t Kind);
bool HwqIsQueueEnabled(HWQ_H Handle, uint32_t Queue, uint8_t Transmit);
HWQ_STATUS HwqGetTxDescriptorCount(HWQ_H Handle, uint32_t* Count);
HWQ_STATUS HwqGetRxDescriptorCount(HWQ_H Handle, uint32_t* Count);
HWQ_STATUS HwqBlinkAdapterLeds(HWQ_H Handle, uint32_t Seconds, uint32_t PeriodMs);
HWQ_STATUS HwqBlinkAdapterLedsEx(HWQ_H Handle, uint32_t Seconds, uint32_t PeriodMs);
HWQ_STATUS HwqLoadPackets(HWQ_H Handle, uint32_t Queue, uint8_t* Data, uint32_t TotalSize,
                          uint32_t PacketSize, uint32_t* Count);
HWQ_STATUS HwqLoadPacketsPerBuffer(HWQ_H Handle, uint8_t* Data, uint32_t Size);
HWQ_STATUS HwqTransmitPackets(HWQ_H Handle, uint32_t Queue, uint8_t* Data, uint32_t TotalSize,
                              uint32_t PacketSize, uint32_t* Count);
HWQ_STATUS HwqRewindTxTailOnQueue(HWQ_H Handle, uint32_t Queue, uint32_t* InFlight);
HWQ_STATUS HwqSetReceiveAddress(HWQ_H Handle, uint8_t* Address, uint32_t Index);
HWQ_STATUS HwqGetReceiveAddress(HWQ_H Handle, uint32_t Index, uint8_t* Address,
                                uint64_t* PoolMask, uint8_t* Valid);
HWQ_STATUS HwqSetPhySelection(HWQ_H Handle, uint32_t Kind);
HWQ_STATUS HwqSetPhyAddress(HWQ_H Handle, uint32_t Address);
HWQ_STATUS HwqGetConfigurationByteMap(HWQ_H Handle, uint8_t* Map, uint32_t* Length);
HWQ_STATUS HwqSetConfigurationByteMap(HWQ_H Handle, uint8_t* Map, uint32_t* Length);
uint32_t HwqGetFifoSize(HWQ_H Handle);
HWQ_STATUS HwqGetMaximumFrameSize(HWQ_H Handle, uint32_t* Size);
HWQ_STATUS HwqReadFifo32(HWQ_H Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqWriteFifo32(HWQ_H Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS HwqReadFifo32Ex(HWQ_H Handle, uint32_t Offset, uint32_t Region, uint32_t* Value);
HWQ_STATUS HwqGetFifoRegion(HWQ_H Handle, uint32_t Kind, uint32_t* Start, uint32_t* End);
HWQ_STATUS HwqGetMsixCapability(HWQ_H Handle, uint32_t* VectorMask, uint64_t* TableBar,
                                uint32_t* TableOffset, uint32_t* CapabilityOffset,
                                uint8_t* Present);
HWQ_STATUS HwqGetMsiCapability(HWQ_H Handle, uint32_t* CapabilityOffset, uint8_t* Present);
HWQ_STATUS HwqReadChipIdentification(HWQ_H Handle, HWQ_CHIP_IDENTIFICATION* Record);
HWQ_STATUS HwqInitializeCapabilities(HWQ_H Handle);
HWQ_STATUS HwqSetupOffloads(HWQ_H Handle, uint32_t Offloads);
bool HwqIsVlanEnabled(HWQ_H Handle, uint32_t VlanId);
HWQ_STATUS HwqSetupVlanFiltering(HWQ_H Handle, uint8_t Enable);
HWQ_STATUS HwqSetupVirtualization(HWQ_H Handle, uint8_t Enable);
HWQ_STATUS HwqSetupMultipleQueues(HWQ_H Handle, uint8_t Enable, void* Configuration);
uint32_t HwqGetMsixVectorMask(HWQ_H Handle);
uint32_t HwqGetReceiveAddressCount(HWQ_H Handle);
uint32_t HwqGetIpsecSaTableSize(HWQ_H Handle);
HWQ_STATUS HwqEnableVirtualDevices(HWQ_H Handle, uint32_t Count, uint8_t Enable);
HWQ_STATUS HwqGetVirtualDeviceLocations(HWQ_H Handle, HWQ_DEVICE_LOCATION* Locations,
                                        uint32_t* Count);
HWQ_STATUS HwqSendMailboxMessage(HWQ_H Handle, HWQ_MAILBOX_MESSAGE* Message);
HWQ_STATUS HwqReceiveMailboxMessage(HWQ_H Handle, HWQ_MAILBOX_MESSAGE* Message);
uint32_t HwqGetModuleIndex(HWQ_H Handle);
HWQ_STATUS HwqSetStoreBadPacket(HWQ_H Handle, uint8_t Enable);
HWQ_STATUS HwqReadVendorConfigDword(HWQ_H Handle, uint32_t* Value);
HWQ_STATUS HwqSetPhyLoopback(HWQ_H Handle, uint8_t Enable);
HWQ_STATUS HwqSetupBcnFilter(HWQ_H Handle, uint8_t Queue, uint8_t Index, uint16_t EtherType,
                             uint8_t Enable);
HWQ_STATUS HwqStoreAdapterSettings(HWQ_H Handle, HWQ_DATA_PATH_SETTINGS* Settings);
uint32_t HwqGetPoolCount(HWQ_H Handle);
HWQ_STATUS HwqGetPoolQueueRange(HWQ_H Handle, uint32_t Pool, uint32_t* FirstQueue,
                                uint32_t* QueueCount);
HWQ_STATUS HwqSetupPool(HWQ_H Handle, uint32_t Pool, void* Configuration);
HWQ_STATUS HwqGetPoolConfiguration(HWQ_H Handle, uint32_t* PoolCount, uint32_t* QueuesPerPool,
                                   uint8_t* MaskMode);
HWQ_STATUS HwqVerifyTimestamps(HWQ_H Handle);
HWQ_STATUS HwqSetPromiscuousMode(HWQ_H Handle, uint32_t Mode);
HWQ_STATUS HwqSetReceiveAddressByIndex(HWQ_H Handle, uint32_t Index, uint8_t* Address);
uint32_t HwqGetNumOfSupportedVfs(HWQ_H Handle);
bool HwqIsMacAddressInPool(HWQ_H Handle, uint8_t* Address, uint32_t Pool);
uint32_t HwqGetLinkMode(HWQ_H Handle);
HWQ_STATUS HwqSetLinkMode(HWQ_H Handle, uint32_t Mode);
HWQ_STATUS HwqGetSupportedLinkMode(HWQ_H Handle, uint32_t* Modes, uint32_t* Count);
HWQ_STATUS HwqEnableRxFcoeFiltering(HWQ_H Handle, uint8_t Enable);
HWQ_STATUS HwqEnableFcoeLegacyMode(HWQ_H Handle, uint8_t Enable);
HWQ_STATUS HwqReadMacAddressFromEeprom(HWQ_H Handle, uint32_t Index, uint8_t* Address);
HWQ_STATUS HwqWriteMacAddressToEeprom(HWQ_H Handle, uint32_t Index, uint8_t* Address);
HWQ_STATUS HwqReadMacAddressByIndex(HWQ_H Handle, uint32_t Kind, uint8_t* Address, uint32_t Index);
HWQ_STATUS HwqWriteMacAddressByIndex(HWQ_H Handle, uint32_t Kind, uint8_t* Address,
                                     uint32_t Index);
HWQ_STATUS HwqWriteIndirectRegister32(HWQ_H Handle, uint32_t Register, uint32_t Value);
HWQ_STATUS HwqReadIndirectRegister32(HWQ_H Handle, uint32_t Register, uint32_t* Value);
HWQ_STATUS HwqGetNvmVersionString(HWQ_H Handle, char* Text);
HWQ_STATUS HwqGetOptionRomVersionString(HWQ_H Handle, char* Text);
bool HwqIsNvmModuleValid(HWQ_H Handle, uint32_t Module);
HWQ_STATUS HwqReadSystemTime(HWQ_H Handle, uint64_t* Time);
HWQ_STATUS HwqReadTxTimestamp(HWQ_H Handle, uint64_t* Timestamp);
HWQ_STATUS HwqReadRxTimestamp(HWQ_H Handle, uint64_t* Timestamp);
HWQ_STATUS HwqUnlatchTxTimestamp(HWQ_H Handle);
HWQ_STATUS HwqUnlatchRxTimestamp(HWQ_H Handle);
HWQ_STATUS HwqReadRxTimestampSourceId(HWQ_H Handle, uint16_t* SourceId);
HWQ_STATUS HwqSetTimeIncrement(HWQ_H Handle, uint64_t Divisor, int64_t Adjustment);
HWQ_STATUS HwqConfigureTargetTime(HWQ_H Handle);
HWQ_STATUS HwqSetSystemTime(HWQ_H Handle, HWQ_SCALED_VALUE* ClockPeriod);
HWQ_STATUS HwqAdjustSystemTime(HWQ_H Handle, int64_t OffsetNs);
HWQ_STATUS HwqWriteTimeSyncControl(HWQ_H Handle, uint32_t Control);
HWQ_STATUS HwqResetTimeSyncControl(HWQ_H Handle);
HWQ_STATUS HwqReadTimeSyncControl(HWQ_H Handle, uint32_t* Control);
HWQ_STATUS HwqReadExtendedFilterState(HWQ_H Handle, uint32_t Selector, uint32_t* First,
                                      uint32_t* Second, uint32_t* Third, uint32_t* Fourth,
                                      uint32_t* Fifth);
HWQ_STATUS HwqSetExtendedFilterMode(HWQ_H Handle, uint8_t Mode);
HWQ_STATUS HwqWriteExtendedFilterControl(HWQ_H Handle, uint32_t First, uint32_t Second);
bool HwqIsCsrAccessViaConfigSpaceAllowed(HWQ_H Handle);
HWQ_STATUS HwqSetEeeParameter(HWQ_H Handle, uint32_t Parameter, uint32_t Value);
HWQ_STATUS HwqGetEeeParameter(HWQ_H Handle, uint32_t Parameter, uint32_t* Value);
HWQ_STATUS HwqIsEeeAdvertised(HWQ_H Handle, uint8_t* Advertised);
HWQ_STATUS HwqResetEeeParameters(HWQ_H Handle);
HWQ_STATUS HwqSetEee(HWQ_H Handle, uint8_t Enable);
HWQ_STATUS HwqConfigureK1(HWQ_H Handle, uint8_t Enable);
HWQ_STATUS HwqSetJumboFramesWorkaround(HWQ_H Handle, uint8_t Enable);
HWQ_STATUS HwqCheckOverheating(HWQ_H Handle, uint8_t* Overheated);
HWQ_STATUS HwqResetExternalPhy(HWQ_H Handle);
HWQ_STATUS HwqGetThermalState(HWQ_H Handle, uint32_t* State);
HWQ_STATUS HwqGetFirmwareVersion(HWQ_H Handle, char* Text);
HWQ_STATUS HwqGetFirmwareStatus(HWQ_H Handle, uint32_t* Status);
bool HwqIsLinkResetBlocked(HWQ_H Handle);
HWQ_STATUS HwqDetectOtp(HWQ_H Handle);
HWQ_STATUS HwqIsOtpAvailable(HWQ_H Handle, uint8_t* Available);
HWQ_STATUS HwqGetOtpSize(HWQ_H Handle, uint32_t* Size);
HWQ_STATUS HwqReadOtp(HWQ_H Handle, uint8_t* Data, uint32_t* DataLength, uint8_t* LockBits,
                      uint32_t* LockBitsLength);
HWQ_STATUS HwqWriteOtp(HWQ_H Handle, uint8_t* Data, uint32_t* DataLength, uint8_t* LockBits,
                       uint32_t* LockBitsLength);
HWQ_STATUS HwqReadOtp32(HWQ_H Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqWriteOtp32(HWQ_H Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS HwqGetOtpLockBit(HWQ_H Handle, uint32_t Index, uint8_t* Value);
HWQ_STATUS HwqSetOtpLockBit(HWQ_H Handle, uint32_t Index, uint8_t Value);
HWQ_STATUS HwqGetOtpProtectionStatus(HWQ_H Handle, uint32_t* Status);
HWQ_STATUS HwqGetAvailableOtpSize(HWQ_H Handle, uint32_t* Size);
HWQ_STATUS HwqGetOtpInfoStructure(HWQ_H Handle, HWQ_OTP_INFO* Info);
HWQ_STATUS HwqReadThermalData(HWQ_H Handle, HWQ_THERMAL_DATA* Data);
HWQ_STATUS HwqReadAltRam32(HWQ_H Handle, uint32_t Address, uint32_t* Value);
HWQ_STATUS HwqWriteAltRam32(HWQ_H Handle, uint32_t Address, uint32_t Value);
HWQ_STATUS HwqReadAltRam(HWQ_H Handle, uint32_t Address, uint32_t Dwords, uint32_t* Buffer);
HWQ_STATUS HwqWriteAltRam(HWQ_H Handle, uint32_t Address, uint32_t Dwords, uint32_t* Buffer);
HWQ_STATUS HwqGetAltRamSize(HWQ_H Handle, uint32_t* Size);
HWQ_STATUS HwqPreparePhyFlash(HWQ_H Handle);
HWQ_STATUS HwqReleasePhyFlash(HWQ_H Handle);
HWQ_STATUS HwqWritePhyFlash8(HWQ_H Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS HwqWritePhyFlash16(HWQ_H Handle, uint32_t Offset, uint16_t Value);
HWQ_STATUS HwqWritePhyFlash32(HWQ_H Handle, uint32_t Offset, uint32_t Value);
HWQ_STATUS HwqWritePhyFlashImage(HWQ_H Handle, uint8_t* Image, uint32_t Size, uint8_t Erase,
                                 HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqReadPhyFlash8(HWQ_H Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS HwqReadPhyFlash16(HWQ_H Handle, uint32_t Offset, uint16_t* Value);
HWQ_STATUS HwqReadPhyFlash32(HWQ_H Handle, uint32_t Offset, uint32_t* Value);
HWQ_STATUS HwqReadPhyFlashImage(HWQ_H Handle, uint8_t* Buffer, uint32_t Size,
                                HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqErasePhyFlash(HWQ_H Handle);
HWQ_STATUS HwqDetectPhyFlash(HWQ_H Handle, HWQ_PHY_FLASH_INFO* Info);
HWQ_STATUS HwqGetPhyFlashSize(HWQ_H Handle, uint32_t* Size);
HWQ_STATUS HwqWritePhyEeprom8(HWQ_H Handle, uint32_t Offset, uint8_t Value);
HWQ_STATUS HwqWritePhyEepromImage(HWQ_H Handle, uint8_t* Image, uint32_t Size, uint8_t Flag,
                                  HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqReadPhyEeprom8(HWQ_H Handle, uint32_t Offset, uint8_t* Value);
HWQ_STATUS HwqReadPhyEepromImage(HWQ_H Handle, uint8_t* Buffer, uint32_t Size,
                                 HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqErasePhyEeprom(HWQ_H Handle);
HWQ_STATUS HwqDetectPhyEeprom(HWQ_H Handle, HWQ_PHY_EEPROM_INFO* Info);
HWQ_STATUS HwqGetPhyEepromSize(HWQ_H Handle, uint32_t* Size);

// ---- Public slot functions of the generic adapter layer ------------------------------------
uint8_t HwqAdjustPhyRegisterValue(HWQ_H Handle, uint16_t Register, uint16_t* Value);
uint32_t HwqGetIpsecSaCount(HWQ_H Handle);
HWQ_STATUS HwqGetTransmitDescriptorCountOnQueue(HWQ_H Handle, uint32_t Queue, uint32_t* Count);
HWQ_STATUS HwqSetInterruptThrottling(HWQ_H Handle, uint32_t Vector, uint32_t Interval);
HWQ_STATUS HwqGetRssHwSpecs(HWQ_H Handle, uint32_t* First, uint32_t* Second);
HWQ_STATUS HwqEnableRss(HWQ_H Handle, uint8_t Enable);
uint32_t HwqGetRssRedirectionEntry(HWQ_H Handle, uint32_t Index);
HWQ_STATUS HwqSetPacketBufferEcc(HWQ_H Handle, uint8_t Enable);
HWQ_STATUS HwqLoadFirmware(HWQ_H Handle, uint8_t* Image, uint32_t Size);

// ---- Functions without a slot of their own --------------------------------------------------
uint16_t HwqGetPortIoResource(HWQ_H Handle, const HWQ_DEVICE* Device, uint64_t* PortBase);
HWQ_STATUS HwqGetPhyIdHigh(HWQ_H Handle, uint16_t* PhyIdHigh);
uint32_t HwqGetPhyNvmWord(HWQ_H Handle);
HWQ_STATUS HwqGetFlashPhysicalSize(HWQ_H Handle, uint32_t* Size);
HWQ_STATUS HwqVerifyFlashModule(HWQ_H Handle, uint32_t Module, uint8_t* Image, uint32_t Size);
HWQ_STATUS HwqWriteSharedFlashImage(HWQ_H Handle, uint8_t* Image, uint32_t Size,
                                    HWQ_PROGRESS_CALLBACK Progress);
HWQ_STATUS HwqInitializeInterrupts(HWQ_H Handle);
HWQ_STATUS HwqUninitializeInterrupts(HWQ_H Handle);
bool HwqHasInterruptOccurred(HWQ_H Handle);
HWQ_STATUS HwqUpdatePciCommandRegister(const HWQ_DEVICE_LOCATION* Location, uint8_t IoEnable);
bool HwqIsDriverlessMode(void);
void* HwqAllocateDeviceDma(HWQ_H Handle, uint32_t Size, uint32_t Alignment,
                           uint64_t* PhysicalAddress, const char* SourceFile, uint32_t Line);
void HwqFreeDeviceDma(HWQ_H Handle, void* Address, const char* SourceFile, uint32_t Line);
HWQ_EEPROM_INFO* HwqGetEepromInformation(HWQ_H Handle);
uint32_t HwqGetResourceCountMethod(HWQ_H Handle, uint8_t Transmit);
uint32_t HwqGetAdapterCapabilities(HWQ_H Handle);
uint32_t HwqGetAdapterCapabilities2(HWQ_H Handle);
bool HwqIsCapabilitySupported(HWQ_H Handle, uint32_t Mask);
bool HwqIsOffloadEnabled(HWQ_H Handle, uint32_t Mask);
HWQ_STATUS HwqSetPacketOffloadSettings(HWQ_H Handle, const HWQ_PACKET_OFFLOAD_SETTINGS* Settings);
HWQ_STATUS HwqGetPacketOffloadSettings(HWQ_H Handle, HWQ_PACKET_OFFLOAD_SETTINGS* Settings);
HWQ_STATUS HwqSetOffloadSetting(HWQ_H Handle, const uint32_t* Setting);
HWQ_STATUS HwqGetOffloadSetting(HWQ_H Handle, uint32_t* Setting);
HWQ_STATUS HwqSetTimeSyncSettings(HWQ_H Handle, const HWQ_TIME_SYNC_SETTINGS* Settings);
HWQ_STATUS HwqGetTimeSyncSettings(HWQ_H Handle, HWQ_TIME_SYNC_SETTINGS* Settings);
HWQ_STATUS HwqSetRssSettings(HWQ_H Handle, const HWQ_RSS_SETTINGS* Settings);
HWQ_STATUS HwqSetIpsecSaTable(HWQ_H Handle, const HWQ_IPSEC_SA_TABLE* Table);
HWQ_STATUS HwqGetIpsecSaTable(HWQ_H Handle, HWQ_IPSEC_SA_TABLE* Table);
HWQ_STATUS HwqConfigureTupleFilters(HWQ_H Handle, const HWQ_TUPLE_FILTER_CONFIGURATION* Config,
                                    uint8_t Allocate);
HWQ_STATUS HwqGetTupleFilterConfiguration(HWQ_H Handle, HWQ_TUPLE_FILTER_CONFIGURATION* Config);
HWQ_STATUS HwqConfigureFlowFilters(HWQ_H Handle, const HWQ_FLOW_FILTER_CONFIGURATION* Config,
                                   uint8_t Allocate);
HWQ_STATUS HwqGetFlowFilterConfiguration(HWQ_H Handle, HWQ_FLOW_FILTER_CONFIGURATION* Config);
HWQ_STATUS HwqGetTimeSyncMode(HWQ_H Handle, uint32_t* Mode);
HWQ_STATUS HwqSetTimeSyncMode(HWQ_H Handle, uint32_t Mode);
HWQ_STATUS HwqGetTimeSyncClockPeriod(HWQ_H Handle, HWQ_SCALED_VALUE* Period);
HWQ_STATUS HwqSetTimeSyncClockPeriod(HWQ_H Handle, const HWQ_SCALED_VALUE* Period);
HWQ_STATUS HwqSetSdpOutput(HWQ_H Handle, const HWQ_SCALED_VALUE* PulsePeriod, uint8_t Pin);
HWQ_STATUS HwqNormalizeScaledValues(HWQ_SCALED_VALUE* First, HWQ_SCALED_VALUE* Second);
HWQ_STATUS HwqScaledValueReciprocal(const HWQ_SCALED_VALUE* Source, HWQ_SCALED_VALUE* Target);
uint64_t HwqScaledValueRatio(const HWQ_SCALED_VALUE* X, const HWQ_SCALED_VALUE* Y);
uint32_t HwqRegisterValueName(uint32_t Value, const char* Text);
const char* HwqGetRegisteredValueName(uint32_t Value);
void HwqSetAdapterUserContext(HWQ_H Handle, void* Context);
void* HwqGetAdapterUserContext(HWQ_H Handle);
void HwqSetAdapterUserFlag(HWQ_H Handle, uint8_t Flag);
HWQ_TX_BUFFER* HwqGetTransmitBufferEntry(HWQ_H Handle, uint32_t Index);
HWQ_TX_BUFFER_POOL* HwqGetTransmitBufferPool(HWQ_H Handle);
HWQ_STATUS HwqUpdateAllChecksums(HWQ_H Handle);
bool HwqIsSidebandAccessEnabled(HWQ_H Handle);
uint32_t HwqReservedQueryA(void);
uint32_t HwqReservedQueryB(void);

// ---- Generic adapter services ---------------------------------------------------------------
uint32_t HwqReadMacRegister(HWQ_H Handle, uint32_t Offset);
uint64_t HwqReadMacRegister64(HWQ_H Handle, uint32_t Offset);
uint16_t HwqReadPciConfig16(HWQ_H Handle, uint32_t ByteOffset);
HWQ_STATUS HwqWritePciConfig16(HWQ_H Handle, uint32_t ByteOffset, uint16_t Value);
uint32_t HwqReadMemory32(const void* Address);
HWQ_STATUS HwqMakeMacAddress(const uint8_t* Source, uint32_t Offset, uint8_t* Destination);
void HwqStringToUpper(char* Text);
HWQ_STATUS HwqGetAdapterSettings(HWQ_H Handle, HWQ_DATA_PATH_SETTINGS* Settings);
HWQ_STATUS HwqSetDefaultOffloadSetting(HWQ_H Handle);
HWQ_STATUS HwqSetDefaultIpsecSaTable(HWQ_H Handle);
uint8_t HwqGetCurrentIpsecSa(HWQ_H Handle, HWQ_IPSEC_SA* Sa);
HWQ_STATUS HwqSetCurrentIpsecSa(HWQ_H Handle, uint8_t Index, HWQ_IPSEC_SA** Sa);

// Generic slot implementations that the families put into their operation tables.
HWQ_STATUS _HwqGenericReadMsixRegister32(HWQ_H Handle, uint32_t Index, uint32_t* Value);
HWQ_STATUS _HwqGenericWriteMsixRegister32(HWQ_H Handle, uint32_t Index, uint32_t Value);
HWQ_STATUS _HwqGenericGetMsiCapability(HWQ_H Handle, uint32_t* CapabilityOffset,
                                       uint8_t* Present);
HWQ_STATUS _HwqGenericGetMsixCapability(HWQ_H Handle, uint32_t* VectorMask, uint64_t* TableBar,
                                        uint32_t* TableOffset, uint32_t* CapabilityOffset,
                                        uint8_t* Present);
HWQ_STATUS _HwqReadCsrViaConfigSpace(HWQ_H Handle, uint32_t Register, uint32_t* Value);
HWQ_STATUS _HwqWriteCsrViaConfigSpace(HWQ_H Handle, uint32_t Register, uint32_t Value);
HWQ_STATUS _HwqGenericWriteEepromImageToBuffer(HWQ_H Handle, uint16_t* Image, uint32_t ImageWords,
                                               uint8_t IncludeFirstWords, uint16_t* Buffer,
                                               uint32_t BufferWords);

// ---- Device, flash and media names ----------------------------------------------------------
// Every name function takes a text buffer and a reference to its size in characters; the
// text is cut to fit, always terminated inside the buffer, and the size comes back as the
// name's length.
HWQ_STATUS HwqGetAdapterNameByLocation(const HWQ_DEVICE_LOCATION* Location, char* Buffer,
                                       uint32_t* Size);
HWQ_STATUS HwqGetAdapterNameByIds(const HWQ_PCI_IDS* Ids, char* Buffer, uint32_t* Size);
HWQ_STATUS HwqGetAdapterNameByPciDevice(const PCI_DEVICE* Header, char* Buffer, uint32_t* Size);
HWQ_STATUS HwqGetAdapterName(HWQ_H Handle, char* Buffer, uint32_t* Size);
HWQ_STATUS HwqLookupFlashName(uint16_t FlashId, const char** Name);
HWQ_STATUS HwqGetFlashName(HWQ_H Handle, char* Buffer, uint32_t* Size);
HWQ_STATUS HwqGetPhysicalLayerName(HWQ_H Handle, char* Buffer, uint32_t* Size);
const char* _HwqFindBrandingName(const HWQ_PCI_IDS* Ids, uint32_t* Length,
                                 const HWQ_BRANDING_ROW* Table, uint32_t Rows);
HWQ_STATUS _HwqGetBrandingNameByLocation(const HWQ_DEVICE_LOCATION* Location, char* Buffer,
                                         uint32_t* Size, const HWQ_BRANDING_ROW* Table,
                                         uint32_t Rows);

// ---- Private operations ---------------------------------------------------------------------
HWQ_STATUS _HwqEnableQueue(HWQ_H Handle, uint32_t Queue, uint32_t Direction);
HWQ_STATUS _HwqDisableQueue(HWQ_H Handle, uint32_t Queue, uint32_t Direction);
HWQ_STATUS _HwqVfInitializeAdapter(HWQ_H Handle, uint32_t Value, HWQ_VF_HANDLE** VfHandle,
                                   uint32_t Flags);
HWQ_STATUS _HwqVfReleaseAdapter(HWQ_VF_HANDLE* VfHandle);
HWQ_STATUS _HwqVfInitializeAdminQ(HWQ_VF_HANDLE* VfHandle, uint32_t Value);
HWQ_STATUS _HwqVfShutdownAdminQ(HWQ_VF_HANDLE* VfHandle);
HWQ_STATUS _HwqVfSendAdminQCommand(HWQ_VF_HANDLE* VfHandle, uint64_t A, uint32_t B, uint64_t C,
                                   uint32_t D, uint32_t E);
HWQ_STATUS _HwqReservedVfOperationA(HWQ_VF_HANDLE* VfHandle);
HWQ_STATUS _HwqPfSendMessageToVf(HWQ_VF_HANDLE* VfHandle, void* Message, uint16_t Length);
HWQ_STATUS _HwqPfReceiveMessageFromVf(HWQ_H Handle, void* Buffer, uint64_t Value);
HWQ_STATUS _HwqVfSendMessageToPf(HWQ_H Handle, uint32_t Value, void* Message, uint16_t Length);
HWQ_STATUS _HwqVfReceiveMessageFromPf(HWQ_VF_HANDLE* VfHandle, void* Buffer, uint64_t Value);
HWQ_STATUS _HwqVfGetCurrentTxQueue(HWQ_VF_HANDLE* VfHandle, uint64_t Value);
HWQ_STATUS _HwqVfGetCurrentRxQueue(HWQ_VF_HANDLE* VfHandle, uint64_t Value);
HWQ_STATUS _HwqVfExecuteAdminQCommand(HWQ_VF_HANDLE* VfHandle, uint64_t A, uint32_t B,
                                      uint64_t C, uint32_t D, uint64_t E);
HWQ_STATUS _HwqReservedVfOperationB(HWQ_VF_HANDLE* VfHandle);
HWQ_STATUS _HwqVfEnableQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Queue, uint32_t Direction);
HWQ_STATUS _HwqVfDisableQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Queue, uint32_t Direction);
HWQ_STATUS _HwqVfAllocateTransmitResources(HWQ_VF_HANDLE* VfHandle, uint32_t Count,
                                           uint64_t Value);
HWQ_STATUS _HwqVfAllocateTransmitResourcesPerQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Count,
                                                   uint64_t Value, uint32_t Queue);
HWQ_STATUS _HwqVfAllocateReceiveResources(HWQ_VF_HANDLE* VfHandle, uint32_t Count,
                                          uint64_t Value);
HWQ_STATUS _HwqVfAllocateReceiveResourcesPerQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Count,
                                                  uint64_t Value, uint32_t Queue);
HWQ_STATUS _HwqVfFreeTransmitResources(HWQ_VF_HANDLE* VfHandle);
HWQ_STATUS _HwqVfFreeTransmitResourcesPerQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Queue);
HWQ_STATUS _HwqVfFreeReceiveResources(HWQ_VF_HANDLE* VfHandle);
HWQ_STATUS _HwqVfFreeReceiveResourcesPerQueue(HWQ_VF_HANDLE* VfHandle, uint32_t Queue);
HWQ_STATUS _HwqGetPrivateParameter(HWQ_H Handle, uint32_t* Value);
HWQ_STATUS _HwqPreserveFeatureConfiguration(HWQ_H Handle, void* Image, uint32_t Value);

}  // extern "C"
