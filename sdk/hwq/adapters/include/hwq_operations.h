// The adapter's operation slots: the interface between the public adapter functions and the
// family modules. Positions 0 to 330 are fixed; families and public functions address a slot
// by its position. An empty slot means the operation is not implemented for the adapter.
#pragma once
#include "hwq_types.h"

// X(position, name, result, (parameters)). Every slot but 0 and 193 takes the handle first.
#define HWQ_ADAPTER_OPERATION_SLOTS(X)                                                             \
  X(0, InitializeAdapter, HWQ_STATUS,                                                              \
    (HWQ_DEVICE_LOCATION, HWQ_DEVICE*, HWQ_ADAPTER_HANDLE*, uint32_t))                             \
  X(1, ReleaseAdapter, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                           \
  X(2, StartAdapter, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                             \
  X(3, StopAdapter, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                              \
  X(4, ResetAdapter, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                             \
  X(5, ResetPhy, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                                 \
  X(6, SetRegisterAccessMode, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                \
  X(7, SetLedState, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                                     \
  X(8, InitializeAdminQ, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                               \
  X(9, ShutdownAdminQ, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                           \
  X(10, SendAdminQCommand, HWQ_STATUS,                                                             \
    (HWQ_ADAPTER_HANDLE, void*, uint32_t, void*, uint32_t, uint8_t))                               \
  X(11, CleanAdminQ, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                             \
  X(12, ReceiveAdminQEvent, HWQ_STATUS,                                                            \
    (HWQ_ADAPTER_HANDLE, void*, uint32_t, void*, uint32_t, uint32_t*))                             \
  X(13, GetRegisterSetAddress, void*, (HWQ_ADAPTER_HANDLE, uint64_t*))                             \
  X(14, ReadMacRegister32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))                  \
  X(15, ReadMacRegister16, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint16_t*))                  \
  X(16, ReadMacRegister8, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*))                    \
  X(17, WriteMacRegister32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                  \
  X(18, WriteMacRegister16, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint16_t))                  \
  X(19, WriteMacRegister8, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t))                    \
  X(20, GetPortIoAddress, uint64_t, (HWQ_ADAPTER_HANDLE))                                          \
  X(21, ReadMsixRegister32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))                 \
  X(22, WriteMsixRegister32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                 \
  X(23, GetMsixRegisterSetSize, uint32_t, (HWQ_ADAPTER_HANDLE))                                    \
  X(24, GetPhyAddress, uint32_t, (HWQ_ADAPTER_HANDLE))                                             \
  X(25, GetPhyId, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                                     \
  X(26, ReadPhyRegister16, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint16_t*))                  \
  X(27, ReadPhyRegister16Ex, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint16_t*))      \
  X(28, WritePhyRegister16, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint16_t))                  \
  X(29, WritePhyRegister16Ex, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint16_t))      \
  X(30, ReadMphyRegister, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint16_t*))                   \
  X(31, WriteMphyRegister, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint8_t))          \
  X(32, AdjustPhyRegisterValue, bool, (HWQ_ADAPTER_HANDLE, uint16_t, uint16_t*))                   \
  X(33, GetPhyFirmwareVersion, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint16_t*))                        \
  X(34, ReadI2CEeprom8, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t, uint8_t*))                       \
  X(35, WriteI2CEeprom8, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t, uint8_t))                       \
  X(36, ReadI2CByte, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t, uint8_t, uint8_t*))                 \
  X(37, ReadI2CCombined, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint16_t, uint16_t*, uint8_t))           \
  X(38, ReadI2CByteByMdioPort, HWQ_STATUS,                                                         \
    (HWQ_ADAPTER_HANDLE, uint8_t, uint8_t, uint8_t, uint8_t*))                                     \
  X(39, WriteI2CByte, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t, uint8_t, uint8_t))                 \
  X(40, WriteI2CCombined, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint16_t, uint16_t, uint8_t))           \
  X(41, ReadI2CEeprom8ByPort, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint8_t*))      \
  X(42, WriteI2CEeprom8ByPort, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint8_t))      \
  X(43, LoadMphySettingsFromNvm, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                 \
  X(44, SetMphyGbeMode, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                          \
  X(45, SetMphyLoopback, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                         \
  X(46, AllocateTransmitResources, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, void*))              \
  X(47, AllocateTxBlastResources, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))           \
  X(48, AllocateReceiveResources, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, void*))               \
  X(49, FreeTransmitResources, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                   \
  X(50, FreeReceiveResources, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                    \
  X(51, FreeReceiveResourcesPerQueue, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                  \
  X(52, AllocateReceiveResourcesOnQueue, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))     \
  X(53, DisableRxQueue, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                                \
  X(54, SetTransmitUnit, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                                \
  X(55, SetReceiveUnit, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                                 \
  X(56, SetInterrupts, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                                  \
  X(57, TransmitDataOnQueue, HWQ_STATUS,                                                           \
    (HWQ_ADAPTER_HANDLE, uint32_t, const void*, uint32_t, uint32_t*))                              \
  X(58, TransmitDataOnQueueAndConfirm, HWQ_STATUS,                                                 \
    (HWQ_ADAPTER_HANDLE, uint32_t, const void*, uint32_t, uint32_t, uint32_t*))                    \
  X(59, TransmitDataAndDescriptorOnQueueAndConfirm, HWQ_STATUS,                                    \
    (HWQ_ADAPTER_HANDLE, uint32_t, const void*, uint32_t, uint32_t, uint32_t*, HWQ_DESCRIPTOR*))   \
  X(60, TransmitDescriptorOnQueue, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, HWQ_DESCRIPTOR*))    \
  X(61, ReceiveDataOnQueue, HWQ_STATUS,                                                            \
    (HWQ_ADAPTER_HANDLE, uint32_t, void*, uint32_t*, uint32_t*))                                   \
  X(62, ReceiveDataAndDescriptorOnQueue, HWQ_STATUS,                                               \
    (HWQ_ADAPTER_HANDLE, uint32_t, void*, uint32_t*, uint32_t*, HWQ_DESCRIPTOR*))                  \
  X(63, GetTransmitResourceCountOnQueue, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))    \
  X(64, GetReceiveResourceCountOnQueue, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))     \
  X(65, TransmitDataAndDescriptorOnQueue, HWQ_STATUS,                                              \
    (HWQ_ADAPTER_HANDLE, uint32_t, const void*, uint32_t, uint32_t*, HWQ_DESCRIPTOR*))             \
  X(66, GetTxMode, uint32_t, (HWQ_ADAPTER_HANDLE))                                                 \
  X(67, SetTxMode, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                                     \
  X(68, SetRxDescriptorType, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                           \
  X(69, SetTxDescriptorType, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                           \
  X(70, GetRxDescriptorType, uint32_t, (HWQ_ADAPTER_HANDLE))                                       \
  X(71, GetTxDescriptorType, uint32_t, (HWQ_ADAPTER_HANDLE))                                       \
  X(72, SetResourceCountMethod, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t))               \
  X(73, GetSupportedResourceCountMethods, uint32_t, (HWQ_ADAPTER_HANDLE, uint8_t))                 \
  X(74, ResetLink, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, HWQ_LINK_SETTINGS*, HWQ_LINK_STATE*))          \
  X(75, GetLinkState, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, HWQ_LINK_STATE*))                           \
  X(76, GetLinkSettings, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, HWQ_LINK_SETTINGS*))                     \
  X(77, GetFlowControlTimerValue, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                     \
  X(78, SetFlowControlTimerValue, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                      \
  X(79, GetLinkCapabilities, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                          \
  X(80, IsLinkStatusChanged, bool, (HWQ_ADAPTER_HANDLE))                                           \
  X(81, ReadAdapterMacAddress, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*))                         \
  X(82, GetEepromSize, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                                \
  X(83, CalculateEepromSizeWord, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint16_t*))                      \
  X(84, UpdateEepromSizeWord, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint16_t*, uint32_t, uint8_t*))     \
  X(85, VerifyEepromSizeWord, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                    \
  X(86, IsEepromPresent, bool, (HWQ_ADAPTER_HANDLE))                                               \
  X(87, ReadEeprom16, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint16_t*))                       \
  X(88, ReadEepromBuffer16, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint16_t*))       \
  X(89, WriteEeprom16, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint16_t))                       \
  X(90, WriteEepromBuffer16, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint16_t*))      \
  X(91, UpdateEepromChecksum, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                    \
  X(92, VerifyEepromChecksum, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                    \
  X(93, CalculateEepromSwChecksum, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint16_t*))                    \
  X(94, UpdateManageabilityChecksum, HWQ_STATUS,                                                   \
    (HWQ_ADAPTER_HANDLE, uint16_t*, uint32_t, uint8_t))                                            \
  X(95, GetManageabilityChecksumType, uint32_t, (HWQ_ADAPTER_HANDLE, uint16_t*, uint32_t))         \
  X(96, WriteEepromImage, HWQ_STATUS,                                                              \
    (HWQ_ADAPTER_HANDLE, uint16_t*, uint32_t, uint8_t, uint16_t*))                                 \
  X(97, WriteEepromImageKeepConfig, HWQ_STATUS,                                                    \
    (HWQ_ADAPTER_HANDLE, uint16_t*, uint32_t, uint8_t, uint16_t*, uint32_t, HWQ_PROTECTED_BLOCK*,  \
     uint16_t))                                                                                    \
  X(98, WriteSharedEepromImage, HWQ_STATUS,                                                        \
    (HWQ_ADAPTER_HANDLE, uint16_t*, uint32_t, uint8_t, uint8_t, uint16_t*))                        \
  X(99, WriteEepromImageToBuffer, HWQ_STATUS,                                                      \
    (HWQ_ADAPTER_HANDLE, uint16_t*, uint32_t, uint8_t, uint16_t*, uint32_t))                       \
  X(100, ManuallyDetectEeprom, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                   \
  X(101, EraseEeprom, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                            \
  X(102, ReadPartNumber, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                              \
  X(103, ReadPartNumberString, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, char*, uint32_t*))                 \
  X(104, ReadETrackId, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                                \
  X(105, WriteETrackId, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                                \
  X(106, WriteNvmConfig, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, void*, uint16_t, uint16_t))              \
  X(107, ReadNvmConfig, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, void*, uint16_t, uint16_t*))    \
  X(108, GetFlashAddress, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, void**, uint64_t*))                     \
  X(109, GetFlashSize, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                                \
  X(110, GetFlashId, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint16_t*))                                  \
  X(111, GetFlashName, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, char*, uint32_t*))                         \
  X(112, GetFlashInformation, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, HWQ_FLASH_INFO*))                   \
  X(113, GetFlashMode, uint32_t, (HWQ_ADAPTER_HANDLE))                                             \
  X(114, IsFlashModuleSupported, bool, (HWQ_ADAPTER_HANDLE, uint32_t))                             \
  X(115, GetFlashModuleSize, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))                \
  X(116, GetFlashModuleSizeFromImage, HWQ_STATUS,                                                  \
    (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*, uint32_t, uint32_t*))                                 \
  X(117, GetModuleFromComboImage, HWQ_STATUS,                                                      \
    (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*, uint32_t, uint8_t**, uint32_t*))                      \
  X(118, GetFlashModulePointer, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*))              \
  X(119, ReadFlash32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))                       \
  X(120, ReadFlash16, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint16_t*))                       \
  X(121, ReadFlash8, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*))                         \
  X(122, ReadFlashImage, HWQ_STATUS,                                                               \
    (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t*, HWQ_PROGRESS_CALLBACK))                              \
  X(123, ReadFlashModule, HWQ_STATUS,                                                              \
    (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint8_t*, uint32_t))                                  \
  X(124, FlashWriteEnable, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                       \
  X(125, FlashWriteDisable, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                      \
  X(126, WriteFlash32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                       \
  X(127, WriteFlash16, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint16_t))                       \
  X(128, WriteFlash8, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t))                         \
  X(129, EraseFlashImage, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                        \
  X(130, EraseFlashRegion, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                   \
  X(131, UpdateFlashModule, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*, uint32_t))        \
  X(132, WriteFlashImage, HWQ_STATUS,                                                              \
    (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t, HWQ_PROGRESS_CALLBACK))                               \
  X(133, WriteFlashImageEx, HWQ_STATUS,                                                            \
    (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t, uint32_t, HWQ_PROGRESS_CALLBACK))                     \
  X(134, WriteFlashRegion, HWQ_STATUS,                                                             \
    (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t, uint32_t, HWQ_PROGRESS_CALLBACK))                     \
  X(135, WriteFlashRegionEx, HWQ_STATUS,                                                           \
    (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t, uint32_t, uint32_t, HWQ_PROGRESS_CALLBACK))           \
  X(136, WriteSharedFlashImageEx, HWQ_STATUS,                                                      \
    (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t, uint32_t, HWQ_PROGRESS_CALLBACK))                     \
  X(137, ReservedFlashOperationA, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*))                      \
  X(138, ReservedFlashOperationB, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                      \
  X(139, AcquireFlashOwnership, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                         \
  X(140, ReleaseFlashOwnership, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                  \
  X(141, VerifyFlash, HWQ_STATUS,                                                                  \
    (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*, uint32_t, uint32_t*, HWQ_PROGRESS_CALLBACK))          \
  X(142, GetEepromFlashSize, uint32_t, (HWQ_ADAPTER_HANDLE))                                       \
  X(143, GetFlashImageStartOffset, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                    \
  X(144, VerifyNvm, HWQ_STATUS,                                                                    \
    (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t, uint32_t*, uint32_t*, HWQ_PROGRESS_CALLBACK))         \
  X(145, ReadSidebandRegister, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint32_t*))    \
  X(146, WriteSidebandRegister, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint32_t))    \
  X(147, AddUdpTunnel, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint16_t, uint8_t, uint8_t*))              \
  X(148, DelUdpTunnel, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                                  \
  X(149, NvmOemPostUpdate, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                       \
  X(150, ReservedNvmOperationA, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                  \
  X(151, ReservedNvmOperationB, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                  \
  X(152, ReservedNvmOperationC, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                  \
  X(153, GetAdapterStatistics, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, void*, uint32_t))                  \
  X(154, ClearAdapterStatistics, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                 \
  X(155, UpdateAdapterStatistics, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t, uint8_t))              \
  X(156, GetHwStatFailures, uint32_t, (HWQ_ADAPTER_HANDLE))                                        \
  X(157, ReservedStatisticsOperationA, bool, (HWQ_ADAPTER_HANDLE))                                 \
  X(158, ReservedStatisticsOperationB, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                           \
  X(159, ReservedStatisticsOperationC, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                           \
  X(160, GetPortNumber, uint8_t, (HWQ_ADAPTER_HANDLE))                                             \
  X(161, GetMediaType, uint32_t, (HWQ_ADAPTER_HANDLE))                                             \
  X(162, GetSupportedPhysicalLayer, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                   \
  X(163, GetSfpType, uint32_t, (HWQ_ADAPTER_HANDLE))                                               \
  X(164, GetCurrentRxQueueResources, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, HWQ_RECEIVE_QUEUE*))         \
  X(165, GetRxQueueResources, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, HWQ_RECEIVE_QUEUE*))      \
  X(166, GetCurrentTxQueueResources, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, HWQ_TRANSMIT_QUEUE*))        \
  X(167, GetTxQueueResources, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, HWQ_TRANSMIT_QUEUE*))     \
  X(168, GetTxBufferOnQueue, void*, (HWQ_ADAPTER_HANDLE, uint32_t))                                \
  X(169, GetRxBufferOnQueue, void*, (HWQ_ADAPTER_HANDLE, uint32_t))                                \
  X(170, ReturnRxBufferOnQueue, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                        \
  X(171, SetCurrentTxQueue, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                            \
  X(172, SetCurrentRxQueue, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                            \
  X(173, ClearTxQueueControl, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                    \
  X(174, GetCurrentTxQueue, uint32_t, (HWQ_ADAPTER_HANDLE))                                        \
  X(175, GetCurrentRxQueue, uint32_t, (HWQ_ADAPTER_HANDLE))                                        \
  X(176, GetTxQueueCount, uint32_t, (HWQ_ADAPTER_HANDLE))                                          \
  X(177, GetRxQueueCount, uint32_t, (HWQ_ADAPTER_HANDLE))                                          \
  X(178, GetMaxFilterCount, uint32_t, (HWQ_ADAPTER_HANDLE, uint32_t))                              \
  X(179, IsQueueEnabled, bool, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t))                            \
  X(180, GetTxDescriptorCount, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                        \
  X(181, GetRxDescriptorCount, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                        \
  X(182, BlinkAdapterLeds, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                   \
  X(183, BlinkAdapterLedsEx, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                 \
  X(184, LoadPackets, HWQ_STATUS,                                                                  \
    (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t*))                       \
  X(185, LoadPacketsPerBuffer, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t))               \
  X(186, TransmitPackets, HWQ_STATUS,                                                              \
    (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t*))                       \
  X(187, RewindTxTailOnQueue, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))               \
  X(188, SetReceiveAddress, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t))                  \
  X(189, GetReceiveAddress, HWQ_STATUS,                                                            \
    (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*, uint64_t*, uint8_t*))                                 \
  X(190, ReservedAddressOperationA, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                              \
  X(191, ReservedAddressOperationB, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                              \
  X(192, ReservedAddressOperationC, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                              \
  X(193, InstallAdapterOperations, void, (HWQ_ADAPTER_STRUCTURE*, uint32_t))                       \
  X(194, SetPhySelection, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                              \
  X(195, SetPhyAddress, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                                \
  X(196, GetConfigurationByteMap, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t*))           \
  X(197, SetConfigurationByteMap, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t*))           \
  X(198, GetFifoSize, uint32_t, (HWQ_ADAPTER_HANDLE))                                              \
  X(199, GetMaximumFrameSize, uint32_t, (HWQ_ADAPTER_HANDLE))                                      \
  X(200, ReadFifo32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))                        \
  X(201, WriteFifo32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                        \
  X(202, ReadFifo32Ex, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint32_t*))            \
  X(203, GetFifoRegion, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*, uint32_t*))          \
  X(204, GetMsixCapability, HWQ_STATUS,                                                            \
    (HWQ_ADAPTER_HANDLE, uint32_t*, uint64_t*, uint32_t*, uint32_t*, uint8_t*))                    \
  X(205, GetMsiCapability, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*, uint8_t*))                  \
  X(206, ReadChipIdentification, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, HWQ_CHIP_IDENTIFICATION*))       \
  X(207, InitializeCapabilities, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                 \
  X(208, SetupOffloads, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                                \
  X(209, IsVlanEnabled, bool, (HWQ_ADAPTER_HANDLE, uint32_t))                                      \
  X(210, SetupVlanFiltering, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                            \
  X(211, SetupVirtualization, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                           \
  X(212, SetupMultipleQueues, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t, void*))                    \
  X(213, GetMsixVectorMask, uint32_t, (HWQ_ADAPTER_HANDLE))                                        \
  X(214, GetReceiveAddressCount, uint32_t, (HWQ_ADAPTER_HANDLE))                                   \
  X(215, IsFamilyFeatureSupported, bool, (HWQ_ADAPTER_HANDLE))                                     \
  X(216, GetIpsecSaTableSize, uint32_t, (HWQ_ADAPTER_HANDLE))                                      \
  X(217, GetSecurityOffloadCapability, bool, (HWQ_ADAPTER_HANDLE))                                 \
  X(218, GetIpsecSaCount, uint32_t, (HWQ_ADAPTER_HANDLE))                                          \
  X(219, EnableVirtualDevices, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t))                \
  X(220, GetVirtualDeviceLocations, HWQ_STATUS,                                                    \
    (HWQ_ADAPTER_HANDLE, HWQ_DEVICE_LOCATION*, uint32_t*))                                         \
  X(221, SendMailboxMessage, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, HWQ_MAILBOX_MESSAGE*))               \
  X(222, ReceiveMailboxMessage, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, HWQ_MAILBOX_MESSAGE*))            \
  X(223, GetModuleIndex, uintptr_t, (HWQ_ADAPTER_HANDLE))                                          \
  X(224, SetStoreBadPacket, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                             \
  X(225, ReadVendorConfigDword, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                       \
  X(226, SetPhyLoopback, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                                \
  X(227, SetupBcnFilter, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t, uint8_t, uint16_t, uint8_t))    \
  X(228, StoreAdapterSettings, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, HWQ_DATA_PATH_SETTINGS*))          \
  X(229, GetPoolCount, uint32_t, (HWQ_ADAPTER_HANDLE))                                             \
  X(230, GetPoolQueueRange, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*, uint32_t*))      \
  X(231, SetupPool, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, void*))                             \
  X(232, GetTransmitDescriptorCountOnQueue, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*)) \
  X(233, GetPoolConfiguration, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*, uint32_t*, uint8_t*))   \
  X(234, VerifyTimestamps, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                       \
  X(235, SetPromiscuousMode, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                           \
  X(236, SetReceiveAddressByIndex, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*))           \
  X(237, SetInterruptThrottling, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))             \
  X(238, GetNumOfSupportedVfs, uint32_t, (HWQ_ADAPTER_HANDLE))                                     \
  X(239, GetRssHwSpecs, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*, uint32_t*))                    \
  X(240, EnableRss, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                                     \
  X(241, GetRssRedirectionEntry, uint32_t, (HWQ_ADAPTER_HANDLE, uint32_t))                         \
  X(242, IsMacAddressInPool, bool, (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t))                       \
  X(243, GetLinkMode, uint32_t, (HWQ_ADAPTER_HANDLE))                                              \
  X(244, SetLinkMode, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                                  \
  X(245, GetSupportedLinkMode, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*, uint32_t*))             \
  X(246, EnableRxFcoeFiltering, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                         \
  X(247, EnableFcoeLegacyMode, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                          \
  X(248, ReadMacAddressFromEeprom, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*))           \
  X(249, WriteMacAddressToEeprom, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*))            \
  X(250, ReadMacAddressByIndex, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*, uint32_t))    \
  X(251, WriteMacAddressByIndex, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*, uint32_t))   \
  X(252, WriteIndirectRegister32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))            \
  X(253, ReadIndirectRegister32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))            \
  X(254, GetNvmVersionString, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, char*))                             \
  X(255, GetOptionRomVersionString, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, char*))                       \
  X(256, IsNvmModuleValid, bool, (HWQ_ADAPTER_HANDLE, uint32_t))                                   \
  X(257, ReadSystemTime, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint64_t*))                              \
  X(258, ReadTxTimestamp, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint64_t*))                             \
  X(259, ReadRxTimestamp, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint64_t*))                             \
  X(260, UnlatchTxTimestamp, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                     \
  X(261, UnlatchRxTimestamp, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                     \
  X(262, ReadRxTimestampSourceId, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint16_t*))                     \
  X(263, SetTimeIncrement, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint64_t, int64_t))                    \
  X(264, ConfigureTargetTime, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                    \
  X(265, SetSystemTime, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, HWQ_SCALED_VALUE*))                       \
  X(266, AdjustSystemTime, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, int64_t))                              \
  X(267, WriteTimeSyncControl, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                         \
  X(268, ResetTimeSyncControl, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                   \
  X(269, ReadTimeSyncControl, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                         \
  X(270, ReadExtendedFilterState, HWQ_STATUS,                                                      \
    (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*))         \
  X(271, SetExtendedFilterMode, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                         \
  X(272, WriteExtendedFilterControl, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))         \
  X(273, IsCsrAccessViaConfigSpaceAllowed, bool, (HWQ_ADAPTER_HANDLE))                             \
  X(274, SetEeeParameter, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                    \
  X(275, GetEeeParameter, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))                   \
  X(276, IsEeeAdvertised, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*))                              \
  X(277, ResetEeeParameters, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                     \
  X(278, SetEee, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                                        \
  X(279, ConfigureK1, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                                   \
  X(280, SetPacketBufferEcc, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                            \
  X(281, SetJumboFramesWorkaround, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                      \
  X(282, CheckOverheating, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*))                             \
  X(283, ResetExternalPhy, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                       \
  X(284, GetThermalState, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                             \
  X(285, LoadFirmware, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t))                       \
  X(286, GetFirmwareVersion, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, char*))                              \
  X(287, GetFirmwareStatus, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                           \
  X(288, IsLinkResetBlocked, bool, (HWQ_ADAPTER_HANDLE))                                           \
  X(289, InitializeOtp, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                          \
  X(290, IsOtpAvailable, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*))                               \
  X(291, GetOtpSize, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                                  \
  X(292, ReadOtp, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t*, uint8_t*, uint32_t*))      \
  X(293, WriteOtp, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t*, uint8_t*, uint32_t*))     \
  X(294, UpdateOtpImage, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t))                     \
  X(295, ReadOtp32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))                         \
  X(296, WriteOtp32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                         \
  X(297, GetOtpLockBit, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*))                      \
  X(298, SetOtpLockBit, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t))                       \
  X(299, GetOtpProtectionStatus, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                      \
  X(300, GetAvailableOtpSize, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                         \
  X(301, ReadThermalData, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, HWQ_THERMAL_DATA*))                     \
  X(302, SetBypassEventMode, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                 \
  X(303, SetBypassWatchdogTimeout, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t))                     \
  X(304, SetBypassWatchdog, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t))                             \
  X(305, GetBypassEventMode, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))                \
  X(306, GetBypassWatchdogTimeout, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t*))          \
  X(307, ClearBypassLog, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                         \
  X(308, ReadAltRam32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))                      \
  X(309, WriteAltRam32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                      \
  X(310, ReadAltRam, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint32_t*))              \
  X(311, WriteAltRam, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint32_t*))             \
  X(312, GetAltRamSize, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t*))                               \
  X(313, PreparePhyFlash, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                        \
  X(314, ReleasePhyFlash, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                        \
  X(315, WritePhyFlash8, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t))                      \
  X(316, WritePhyFlash16, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint16_t))                    \
  X(317, WritePhyFlash32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                    \
  X(318, WritePhyFlashImage, HWQ_STATUS,                                                           \
    (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t, uint8_t, HWQ_PROGRESS_CALLBACK))                      \
  X(319, ReadPhyFlash8, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*))                      \
  X(320, ReadPhyFlash16, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint16_t*))                    \
  X(321, ReadPhyFlash32, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t*))                    \
  X(322, ReadPhyFlashImage, HWQ_STATUS,                                                            \
    (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t, HWQ_PROGRESS_CALLBACK))                               \
  X(323, ErasePhyFlash, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                          \
  X(324, DetectPhyFlash, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                         \
  X(325, WritePhyEeprom8, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t))                     \
  X(326, WritePhyEepromImage, HWQ_STATUS,                                                          \
    (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t, uint8_t, HWQ_PROGRESS_CALLBACK))                      \
  X(327, ReadPhyEeprom8, HWQ_STATUS, (HWQ_ADAPTER_HANDLE, uint32_t, uint8_t*))                     \
  X(328, ReadPhyEepromImage, HWQ_STATUS,                                                           \
    (HWQ_ADAPTER_HANDLE, uint8_t*, uint32_t, HWQ_PROGRESS_CALLBACK))                               \
  X(329, ErasePhyEeprom, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))                                         \
  X(330, DetectPhyEeprom, HWQ_STATUS, (HWQ_ADAPTER_HANDLE))

// Number of rows in the slot list, kept by hand as the last position plus one: 330 + 1 = 331. The
// size check below fails to compile when a row is added or removed without this number following,
// so change both together. Because positions start at 0, code that reaches a slot by number has to
// accept 0 to 330 and reject 331 itself. Being inline constexpr, it can sit in a header that
// several source files include without a duplicate definition, and it needs C++17.
inline constexpr uint32_t HWQ_OPERATION_SLOT_COUNT = 331;

// Turns one row of the list into one function pointer member. Row 1 becomes
// HWQ_STATUS(*ReleaseAdapter) (HWQ_ADAPTER_HANDLE); and row 193 becomes a pointer returning void.
// The parameter list stays inside its own parentheses in the row, so its commas do not split it
// into further macro arguments and it can be pasted straight after the declarator. The semicolon
// belongs here because the rows have no separators between them. The position argument is ignored
// at this stage: the order of the rows decides where a member lands, and the number is only
// compared with the result later.
#define HWQ_DECLARE_SLOT(position, name, result, parameters) result(*name) parameters;
// The table holds function pointers and nothing else, with no length, version or family field, so
// two modules that share one must agree on the layout beforehand. An empty slot is a null pointer,
// which holds only if the table was zero-initialised before a family filled in its functions; a
// local table without an initialiser has indeterminate slots that a null test cannot sort out.
// Test a slot before calling through it. Slots such as GetTxMode or IsEepromPresent return a plain
// value instead of HWQ_STATUS, so for those the caller must choose its own answer when the slot is
// empty.
typedef struct _AdapterOperationTable {
  // Expands to 331 members in row order. Rows whose names start with Reserved still produce a
  // pointer, and that is what keeps later slots in place: with 8-byte pointers, dropping position
  // 137 would move AcquireFlashOwnership from offset 139 * 8 = 1112 to 138 * 8 = 1104, and a
  // module using the old layout would call a different function there. Leave an unwanted row where
  // it is, with its slot empty, and do not delete it. The list macro stays defined after this use,
  // so other code can expand it again with its own four-argument macro.
  HWQ_ADAPTER_OPERATION_SLOTS(HWQ_DECLARE_SLOT)
} AdapterOperationTable;
#undef HWQ_DECLARE_SLOT

// Proves that the table is exactly one pointer per slot, with no padding and no extra member. With
// 8-byte pointers the size must be 331 * 8 = 2648 bytes, and with 4-byte pointers 331 * 4 = 1324.
// It also confirms that function pointers are as wide as void* on the target, which addressing a
// slot by its position depends on. A row appended as 331 without raising the count gives 2656
// instead of 2648 and stops the build. Swapped rows leave the size unchanged, so this check cannot
// see them; the offset checks that follow do.
static_assert(sizeof(AdapterOperationTable) == HWQ_OPERATION_SLOT_COUNT * sizeof(void*));
// Compares the number written in a row with the place the member really got. A slot belongs at
// position * pointer size, so with 8-byte pointers position 14 must sit at offset 112 and position
// 330 at 2640. The parentheses around position keep the multiplication right if a row ever holds
// an expression instead of a plain number. #name turns the slot name into the assertion message,
// so a failed build names the slot that moved. The result and parameters arguments are unused but
// must be accepted, because the list passes four arguments to whatever macro it is given.
#define HWQ_CHECK_SLOT_POSITION(position, name, result, parameters) \
  static_assert(offsetof(AdapterOperationTable, name) == (position) * sizeof(void*), #name);
// Emits one compile-time check per slot and costs nothing at run time. If rows 14 and 15 traded
// places but kept their numbers, ReadMacRegister16 would land at offset 112 while its row demands
// 120, and both rows would fail. A skipped or repeated number is caught in the same way.
// Signatures are not covered: changing a parameter from uint32_t to uint64_t keeps each pointer
// the same size and passes, yet a module built with the old signature would then call with
// mismatched arguments. Treat a signature as being as fixed as its position, and rebuild both
// sides if one has to change.
HWQ_ADAPTER_OPERATION_SLOTS(HWQ_CHECK_SLOT_POSITION)
#undef HWQ_CHECK_SLOT_POSITION

// ---------------------------------------------------------------------------------------------
// Virtual functions opened through the private operation table: a handle points to this
// record; a family may allocate a longer record with the same leading fields.
typedef struct _HWQ_VF_HANDLE {
  // Untyped, so this header puts no rule on what it points to; code that casts it must know which
  // family filled it in. It has to stay the first field. A family with a longer record repeats
  // these two fields in this order and puts its own after them, since code holding only an
  // HWQ_VF_HANDLE* finds the fields by their offsets here. For the same reason, do not copy a
  // record by value or allocate or clear one by sizeof(HWQ_VF_HANDLE) when a family may have made
  // it: that size covers only the shared part and leaves out the family's fields.
  void* VfContext;
  // Leads from a virtual function back to the adapter it was opened on. Entries such as
  // VfReleaseAdapter, VfSendAdminQCommand and VfEnableQueue receive only the virtual-function
  // handle, so this field is how their code can reach the adapter without another argument. It
  // must therefore be set before the record is handed to any of them. The record has no reference
  // count, so nothing in it keeps the adapter open; a record still in use after the adapter has
  // been released would lead to a stale handle. New shared fields cannot go before this one
  // without moving it for records that families lay out themselves.
  HWQ_ADAPTER_HANDLE ParentAdapter;
} HWQ_VF_HANDLE;

// Private operations: 28 entries per adapter. Adapter-handle entries (0, 1, 2, 9, 10, 26, 27)
// take the adapter handle, the others the virtual-function handle.
#define HWQ_ADAPTER_PRIVATE_OPERATIONS(X)                                                       \
  X(0, EnableQueue, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                                   \
  X(1, DisableQueue, (HWQ_ADAPTER_HANDLE, uint32_t, uint32_t))                                  \
  X(2, VfInitializeAdapter, (HWQ_ADAPTER_HANDLE, uint32_t, HWQ_VF_HANDLE**, uint32_t))          \
  X(3, VfReleaseAdapter, (HWQ_VF_HANDLE*))                                                      \
  X(4, VfInitializeAdminQ, (HWQ_VF_HANDLE*, uint32_t))                                          \
  X(5, VfShutdownAdminQ, (HWQ_VF_HANDLE*))                                                      \
  X(6, VfSendAdminQCommand, (HWQ_VF_HANDLE*, uint64_t, uint32_t, uint64_t, uint32_t, uint32_t)) \
  X(7, ReservedVfOperationA, (HWQ_VF_HANDLE*))                                                  \
  X(8, PfSendMessageToVf, (HWQ_VF_HANDLE*, void*, uint16_t))                                    \
  X(9, PfReceiveMessageFromVf, (HWQ_ADAPTER_HANDLE, void*, uint64_t))                           \
  X(10, VfSendMessageToPf, (HWQ_ADAPTER_HANDLE, uint32_t, void*, uint16_t))                     \
  X(11, VfReceiveMessageFromPf, (HWQ_VF_HANDLE*, void*, uint64_t))                              \
  X(12, VfGetCurrentTxQueue, (HWQ_VF_HANDLE*, uint64_t))                                        \
  X(13, VfGetCurrentRxQueue, (HWQ_VF_HANDLE*, uint64_t))                                        \
  X(14, VfExecuteAdminQCommand,                                                                 \
    (HWQ_VF_HANDLE*, uint64_t, uint32_t, uint64_t, uint32_t, uint64_t))                         \
  X(15, ReservedVfOperationB, (HWQ_VF_HANDLE*))                                                 \
  X(16, VfEnableQueue, (HWQ_VF_HANDLE*, uint32_t, uint32_t))                                    \
  X(17, VfDisableQueue, (HWQ_VF_HANDLE*, uint32_t, uint32_t))                                   \
  X(18, VfAllocateTransmitResources, (HWQ_VF_HANDLE*, uint32_t, uint64_t))                      \
  X(19, VfAllocateTransmitResourcesPerQueue, (HWQ_VF_HANDLE*, uint32_t, uint64_t, uint32_t))    \
  X(20, VfAllocateReceiveResources, (HWQ_VF_HANDLE*, uint32_t, uint64_t))                       \
  X(21, VfAllocateReceiveResourcesPerQueue, (HWQ_VF_HANDLE*, uint32_t, uint64_t, uint32_t))     \
  X(22, VfFreeTransmitResources, (HWQ_VF_HANDLE*))                                              \
  X(23, VfFreeTransmitResourcesPerQueue, (HWQ_VF_HANDLE*, uint32_t))                            \
  X(24, VfFreeReceiveResources, (HWQ_VF_HANDLE*))                                               \
  X(25, VfFreeReceiveResourcesPerQueue, (HWQ_VF_HANDLE*, uint32_t))                             \
  X(26, GetPrivateParameter, (uint32_t*))                                                       \
  X(27, PreserveFeatureConfiguration, (HWQ_ADAPTER_HANDLE, void*, uint32_t))

// Number of rows in the private list, again the last position plus one: 27 + 1 = 28. It is
// separate from the public slot count, and so is the numbering: position 3 is StopAdapter in the
// public table and VfReleaseAdapter in this one, so a position means nothing until it is clear
// which table it indexes. Valid positions run from 0 to 27. Raise the count in the same change
// that appends a row, or the size check below stops the build.
inline constexpr uint32_t HWQ_PRIVATE_OPERATION_COUNT = 28;

// Declares one private entry. The rows here have three arguments instead of four because the
// result type is written into this macro: private entries all return HWQ_STATUS. Row 3 becomes
// HWQ_STATUS(*VfReleaseAdapter) (HWQ_VF_HANDLE*); as a member. An operation that returns something
// else cannot be added as a row alone; it either hands its value back through a pointer parameter
// or needs a result column in the list, and then this macro and the position check must both take
// the extra argument. A macro written for the public list does not fit these rows, and the reverse
// holds too.
#define HWQ_DECLARE_PRIVATE(position, name, parameters) HWQ_STATUS(*name) parameters;
// A second table of bare function pointers, laid out by position like the public one. Its entries
// do not share one kind of first argument, so a caller has to pick the handle from the signature
// and not from the name: PfSendMessageToVf takes the virtual-function handle, while
// PfReceiveMessageFromVf and VfSendMessageToPf take the adapter handle. In use,
// VfInitializeAdapter comes first, as its HWQ_VF_HANDLE** parameter is the only place in the list
// where such a handle can be returned; the entries taking HWQ_VF_HANDLE* need that handle, and
// VfReleaseAdapter comes last for it.
typedef struct _AdapterPrivateOperationTable {
  // Expands to 28 members in row order. The HWQ_VF_HANDLE record has to be defined above this
  // point because the signatures name it. ReservedVfOperationA at 7 and ReservedVfOperationB at 15
  // hold their places like the reserved public slots: without row 7, PfSendMessageToVf would move
  // from offset 64 to 56 with 8-byte pointers, and everything after it would shift too. Entries
  // that differ only by PerQueue in the name have different parameters; VfFreeTransmitResources
  // takes the handle alone, while VfFreeTransmitResourcesPerQueue takes a further uint32_t, so one
  // cannot stand in for the other.
  HWQ_ADAPTER_PRIVATE_OPERATIONS(HWQ_DECLARE_PRIVATE)
} AdapterPrivateOperationTable;
#undef HWQ_DECLARE_PRIVATE

// The same size rule for the private table: 28 * 8 = 224 bytes with 8-byte pointers, or 112 with
// 4-byte ones. It ties the hand-kept count to the rows, so code that sizes or walks the table by
// HWQ_PRIVATE_OPERATION_COUNT covers the whole of it and does not run past the end. A data member
// added to the struct beside the expanded rows would fail here as well, so any extra state has to
// live outside the table.
static_assert(sizeof(AdapterPrivateOperationTable) == HWQ_PRIVATE_OPERATION_COUNT * sizeof(void*));
// Three-argument form of the offset check, matching the shape of the private rows. With 8-byte
// pointers, entry 9 must be at offset 72 and the last entry, 27, at 216. The macro has to be
// defined before the list is expanded with it but not before the list itself, since the rows are
// only turned into code at the point of expansion. It is undefined again straight afterwards, so
// the helper name does not reach files that include this header.
#define HWQ_CHECK_PRIVATE_POSITION(position, name, parameters) \
  static_assert(offsetof(AdapterPrivateOperationTable, name) == (position) * sizeof(void*), #name);
// Checks the 28 entries one by one, which matters here because many share a signature.
// VfFreeTransmitResources at 22 and VfFreeReceiveResources at 24 both take just the
// virtual-function handle, so a mix-up would raise no type error; moving a row without its number
// fails here instead. The check compares rows only with their own numbers. If two rows are swapped
// and renumbered to suit, the build passes, but a module compiled with the earlier order would
// free receive resources when it meant transmit. Add new operations at the end, from 28 on, and
// leave existing numbers alone.
HWQ_ADAPTER_PRIVATE_OPERATIONS(HWQ_CHECK_PRIVATE_POSITION)
#undef HWQ_CHECK_PRIVATE_POSITION
