// The adapter's operation slots: the interface between the public adapter functions and the
// family modules. Positions 0 to 330 are fixed; families and public functions address a slot
// by its position. An empty slot means the operation is not implemented for the adapter.
#pragma once
#include "hwq_types.h"

// X(position, name, result, (parameters)). Every slot but 0 and 193 takes the handle first.
#define HWQ_H HWQ_ADAPTER_HANDLE
// This short name stands for the result type in the rows below and is replaced only when the slot
// list is expanded, not where the list is defined. HWQ_H, HWQ_S and HWQ_CB must therefore stay
// defined wherever HWQ_ADAPTER_OPERATION_SLOTS is used, and an #undef placed after the list would
// break both expansions further down. As they remain visible to everything that includes this
// header, an including source must not use these names for something else.
#define HWQ_S HWQ_STATUS
// In the rows that take a progress callback it is the last parameter, after the buffer, size and
// offset arguments, as in slot 122 (handle, uint8_t*, uint32_t*, callback) and slot 144. Keeping
// to that order in a new row lets callers pass the callback the same way throughout.
#define HWQ_CB HWQ_PROGRESS_CALLBACK
// One list feeds both the table's members and the checks of their positions, so a slot is
// described in a single place. The parameters stand in their own parentheses because the commas
// inside would otherwise split them into several macro arguments. Each row except the last must
// end in a backslash. A // comment inside the list would swallow all the rows after it, since
// lines are joined before comments are removed. Rows whose result is not HWQ_S, such as slot 80
// (bool) or slot 176 (uint32_t), return their value directly and have no separate status to report
// a failure.
#define HWQ_ADAPTER_OPERATION_SLOTS(X)                                                         \
  X(0, InitializeAdapter, HWQ_S, (HWQ_DEVICE_LOCATION, HWQ_DEVICE*, HWQ_ADAPTER_HANDLE*, uint32_t)) \
  X(1, ReleaseAdapter, HWQ_S, (HWQ_H))                                                         \
  X(2, StartAdapter, HWQ_S, (HWQ_H))                                                           \
  X(3, StopAdapter, HWQ_S, (HWQ_H))                                                            \
  X(4, ResetAdapter, HWQ_S, (HWQ_H))                                                           \
  X(5, ResetPhy, HWQ_S, (HWQ_H))                                                               \
  X(6, SetRegisterAccessMode, HWQ_S, (HWQ_H, uint32_t, uint32_t))                              \
  X(7, SetLedState, HWQ_S, (HWQ_H, uint8_t))                                                   \
  X(8, InitializeAdminQ, HWQ_S, (HWQ_H, uint32_t))                                             \
  X(9, ShutdownAdminQ, HWQ_S, (HWQ_H))                                                         \
  X(10, SendAdminQCommand, HWQ_S, (HWQ_H, void*, uint32_t, void*, uint32_t, uint8_t))          \
  X(11, CleanAdminQ, HWQ_S, (HWQ_H))                                                           \
  X(12, ReceiveAdminQEvent, HWQ_S, (HWQ_H, void*, uint32_t, void*, uint32_t, uint32_t*))       \
  X(13, GetRegisterSetAddress, void*, (HWQ_H, uint64_t*))                                      \
  X(14, ReadMacRegister32, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                                \
  X(15, ReadMacRegister16, HWQ_S, (HWQ_H, uint32_t, uint16_t*))                                \
  X(16, ReadMacRegister8, HWQ_S, (HWQ_H, uint32_t, uint8_t*))                                  \
  X(17, WriteMacRegister32, HWQ_S, (HWQ_H, uint32_t, uint32_t))                                \
  X(18, WriteMacRegister16, HWQ_S, (HWQ_H, uint32_t, uint16_t))                                \
  X(19, WriteMacRegister8, HWQ_S, (HWQ_H, uint32_t, uint8_t))                                  \
  X(20, GetPortIoAddress, uint64_t, (HWQ_H))                                                   \
  X(21, ReadMsixRegister32, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                               \
  X(22, WriteMsixRegister32, HWQ_S, (HWQ_H, uint32_t, uint32_t))                               \
  X(23, GetMsixRegisterSetSize, uint32_t, (HWQ_H))                                             \
  X(24, GetPhyAddress, uint32_t, (HWQ_H))                                                      \
  X(25, GetPhyId, HWQ_S, (HWQ_H, uint32_t*))                                                   \
  X(26, ReadPhyRegister16, HWQ_S, (HWQ_H, uint32_t, uint16_t*))                                \
  X(27, ReadPhyRegister16Ex, HWQ_S, (HWQ_H, uint32_t, uint32_t, uint16_t*))                    \
  X(28, WritePhyRegister16, HWQ_S, (HWQ_H, uint32_t, uint16_t))                                \
  X(29, WritePhyRegister16Ex, HWQ_S, (HWQ_H, uint32_t, uint32_t, uint16_t))                    \
  X(30, ReadMphyRegister, HWQ_S, (HWQ_H, uint32_t, uint16_t*))                                 \
  X(31, WriteMphyRegister, HWQ_S, (HWQ_H, uint32_t, uint32_t, uint8_t))                        \
  X(32, AdjustPhyRegisterValue, bool, (HWQ_H, uint16_t, uint16_t*))                            \
  X(33, GetPhyFirmwareVersion, HWQ_S, (HWQ_H, uint16_t*))                                      \
  X(34, ReadI2CEeprom8, HWQ_S, (HWQ_H, uint8_t, uint8_t*))                                     \
  X(35, WriteI2CEeprom8, HWQ_S, (HWQ_H, uint8_t, uint8_t))                                     \
  X(36, ReadI2CByte, HWQ_S, (HWQ_H, uint8_t, uint8_t, uint8_t*))                               \
  X(37, ReadI2CCombined, HWQ_S, (HWQ_H, uint16_t, uint16_t*, uint8_t))                         \
  X(38, ReadI2CByteByMdioPort, HWQ_S, (HWQ_H, uint8_t, uint8_t, uint8_t, uint8_t*))            \
  X(39, WriteI2CByte, HWQ_S, (HWQ_H, uint8_t, uint8_t, uint8_t))                               \
  X(40, WriteI2CCombined, HWQ_S, (HWQ_H, uint16_t, uint16_t, uint8_t))                         \
  X(41, ReadI2CEeprom8ByPort, HWQ_S, (HWQ_H, uint32_t, uint32_t, uint8_t*))                    \
  X(42, WriteI2CEeprom8ByPort, HWQ_S, (HWQ_H, uint32_t, uint32_t, uint8_t))                    \
  X(43, LoadMphySettingsFromNvm, HWQ_S, (HWQ_H))                                               \
  X(44, SetMphyGbeMode, HWQ_S, (HWQ_H))                                                        \
  X(45, SetMphyLoopback, HWQ_S, (HWQ_H))                                                       \
  X(46, AllocateTransmitResources, HWQ_S, (HWQ_H, uint32_t, void*))                            \
  X(47, AllocateTxBlastResources, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                         \
  X(48, AllocateReceiveResources, HWQ_S, (HWQ_H, uint32_t, void*))                             \
  X(49, FreeTransmitResources, HWQ_S, (HWQ_H))                                                 \
  X(50, FreeReceiveResources, HWQ_S, (HWQ_H))                                                  \
  X(51, FreeReceiveResourcesPerQueue, HWQ_S, (HWQ_H, uint32_t))                                \
  X(52, AllocateReceiveResourcesOnQueue, HWQ_S, (HWQ_H, uint32_t, uint32_t))                   \
  X(53, DisableRxQueue, HWQ_S, (HWQ_H, uint32_t))                                              \
  X(54, SetTransmitUnit, HWQ_S, (HWQ_H, uint8_t))                                              \
  X(55, SetReceiveUnit, HWQ_S, (HWQ_H, uint8_t))                                               \
  X(56, SetInterrupts, HWQ_S, (HWQ_H, uint8_t))                                                \
  X(57, TransmitDataOnQueue, HWQ_S, (HWQ_H, uint32_t, const void*, uint32_t, uint32_t*))       \
  X(58, TransmitDataOnQueueAndConfirm, HWQ_S,                                                  \
    (HWQ_H, uint32_t, const void*, uint32_t, uint32_t, uint32_t*))                             \
  X(59, TransmitDataAndDescriptorOnQueueAndConfirm, HWQ_S,                                     \
    (HWQ_H, uint32_t, const void*, uint32_t, uint32_t, uint32_t*, HWQ_DESCRIPTOR*))            \
  X(60, TransmitDescriptorOnQueue, HWQ_S, (HWQ_H, uint32_t, HWQ_DESCRIPTOR*))                  \
  X(61, ReceiveDataOnQueue, HWQ_S, (HWQ_H, uint32_t, void*, uint32_t*, uint32_t*))             \
  X(62, ReceiveDataAndDescriptorOnQueue, HWQ_S,                                                \
    (HWQ_H, uint32_t, void*, uint32_t*, uint32_t*, HWQ_DESCRIPTOR*))                           \
  X(63, GetTransmitResourceCountOnQueue, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                  \
  X(64, GetReceiveResourceCountOnQueue, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                   \
  X(65, TransmitDataAndDescriptorOnQueue, HWQ_S,                                               \
    (HWQ_H, uint32_t, const void*, uint32_t, uint32_t*, HWQ_DESCRIPTOR*))                      \
  X(66, GetTxMode, uint32_t, (HWQ_H))                                                          \
  X(67, SetTxMode, HWQ_S, (HWQ_H, uint32_t))                                                   \
  X(68, SetRxDescriptorType, HWQ_S, (HWQ_H, uint32_t))                                         \
  X(69, SetTxDescriptorType, HWQ_S, (HWQ_H, uint32_t))                                         \
  X(70, GetRxDescriptorType, uint32_t, (HWQ_H))                                                \
  X(71, GetTxDescriptorType, uint32_t, (HWQ_H))                                                \
  X(72, SetResourceCountMethod, HWQ_S, (HWQ_H, uint32_t, uint8_t))                             \
  X(73, GetSupportedResourceCountMethods, uint32_t, (HWQ_H, uint8_t))                          \
  X(74, ResetLink, HWQ_S, (HWQ_H, HWQ_LINK_SETTINGS*, HWQ_LINK_STATE*))                        \
  X(75, GetLinkState, HWQ_S, (HWQ_H, HWQ_LINK_STATE*))                                         \
  X(76, GetLinkSettings, HWQ_S, (HWQ_H, HWQ_LINK_SETTINGS*))                                   \
  X(77, GetFlowControlTimerValue, HWQ_S, (HWQ_H, uint32_t*))                                   \
  X(78, SetFlowControlTimerValue, HWQ_S, (HWQ_H, uint32_t))                                    \
  X(79, GetLinkCapabilities, HWQ_S, (HWQ_H, uint32_t*))                                        \
  X(80, IsLinkStatusChanged, bool, (HWQ_H))                                                    \
  X(81, ReadAdapterMacAddress, HWQ_S, (HWQ_H, uint8_t*))                                       \
  X(82, GetEepromSize, HWQ_S, (HWQ_H, uint32_t*))                                              \
  X(83, CalculateEepromSizeWord, HWQ_S, (HWQ_H, uint16_t*))                                    \
  X(84, UpdateEepromSizeWord, HWQ_S, (HWQ_H, uint16_t*, uint32_t, uint8_t*))                   \
  X(85, VerifyEepromSizeWord, HWQ_S, (HWQ_H))                                                  \
  X(86, IsEepromPresent, bool, (HWQ_H))                                                        \
  X(87, ReadEeprom16, HWQ_S, (HWQ_H, uint32_t, uint16_t*))                                     \
  X(88, ReadEepromBuffer16, HWQ_S, (HWQ_H, uint32_t, uint32_t, uint16_t*))                     \
  X(89, WriteEeprom16, HWQ_S, (HWQ_H, uint32_t, uint16_t))                                     \
  X(90, WriteEepromBuffer16, HWQ_S, (HWQ_H, uint32_t, uint32_t, uint16_t*))                    \
  X(91, UpdateEepromChecksum, HWQ_S, (HWQ_H))                                                  \
  X(92, VerifyEepromChecksum, HWQ_S, (HWQ_H))                                                  \
  X(93, CalculateEepromSwChecksum, HWQ_S, (HWQ_H, uint16_t*))                                  \
  X(94, UpdateManageabilityChecksum, HWQ_S, (HWQ_H, uint16_t*, uint32_t, uint8_t))             \
  X(95, GetManageabilityChecksumType, uint32_t, (HWQ_H, uint16_t*, uint32_t))                  \
  X(96, WriteEepromImage, HWQ_S, (HWQ_H, uint16_t*, uint32_t, uint8_t, uint16_t*))             \
  X(97, WriteEepromImageKeepConfig, HWQ_S,                                                     \
    (HWQ_H, uint16_t*, uint32_t, uint8_t, uint16_t*, uint32_t, HWQ_PROTECTED_BLOCK*, uint16_t)) \
  X(98, WriteSharedEepromImage, HWQ_S, (HWQ_H, uint16_t*, uint32_t, uint8_t, uint8_t, uint16_t*)) \
  X(99, WriteEepromImageToBuffer, HWQ_S, (HWQ_H, uint16_t*, uint32_t, uint8_t, uint16_t*, uint32_t)) \
  X(100, ManuallyDetectEeprom, HWQ_S, (HWQ_H))                                                 \
  X(101, EraseEeprom, HWQ_S, (HWQ_H))                                                          \
  X(102, ReadPartNumber, HWQ_S, (HWQ_H, uint32_t*))                                            \
  X(103, ReadPartNumberString, HWQ_S, (HWQ_H, char*, uint32_t*))                               \
  X(104, ReadETrackId, HWQ_S, (HWQ_H, uint32_t*))                                              \
  X(105, WriteETrackId, HWQ_S, (HWQ_H, uint32_t))                                              \
  X(106, WriteNvmConfig, HWQ_S, (HWQ_H, void*, uint16_t, uint16_t))                            \
  X(107, ReadNvmConfig, HWQ_S, (HWQ_H, uint32_t, void*, uint16_t, uint16_t*))                  \
  X(108, GetFlashAddress, HWQ_S, (HWQ_H, void**, uint64_t*))                                   \
  X(109, GetFlashSize, HWQ_S, (HWQ_H, uint32_t*))                                              \
  X(110, GetFlashId, HWQ_S, (HWQ_H, uint16_t*))                                                \
  X(111, GetFlashName, HWQ_S, (HWQ_H, char*, uint32_t*))                                       \
  X(112, GetFlashInformation, HWQ_S, (HWQ_H, HWQ_FLASH_INFO*))                                 \
  X(113, GetFlashMode, uint32_t, (HWQ_H))                                                      \
  X(114, IsFlashModuleSupported, bool, (HWQ_H, uint32_t))                                      \
  X(115, GetFlashModuleSize, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                              \
  X(116, GetFlashModuleSizeFromImage, HWQ_S, (HWQ_H, uint32_t, uint8_t*, uint32_t, uint32_t*)) \
  X(117, GetModuleFromComboImage, HWQ_S,                                                       \
    (HWQ_H, uint32_t, uint8_t*, uint32_t, uint8_t**, uint32_t*))                               \
  X(118, GetFlashModulePointer, HWQ_S, (HWQ_H, uint32_t, uint8_t*))                            \
  X(119, ReadFlash32, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                                     \
  X(120, ReadFlash16, HWQ_S, (HWQ_H, uint32_t, uint16_t*))                                     \
  X(121, ReadFlash8, HWQ_S, (HWQ_H, uint32_t, uint8_t*))                                       \
  X(122, ReadFlashImage, HWQ_S, (HWQ_H, uint8_t*, uint32_t*, HWQ_CB))                          \
  X(123, ReadFlashModule, HWQ_S, (HWQ_H, uint32_t, uint32_t, uint8_t*, uint32_t))              \
  X(124, FlashWriteEnable, HWQ_S, (HWQ_H))                                                     \
  X(125, FlashWriteDisable, HWQ_S, (HWQ_H))                                                    \
  X(126, WriteFlash32, HWQ_S, (HWQ_H, uint32_t, uint32_t))                                     \
  X(127, WriteFlash16, HWQ_S, (HWQ_H, uint32_t, uint16_t))                                     \
  X(128, WriteFlash8, HWQ_S, (HWQ_H, uint32_t, uint8_t))                                       \
  X(129, EraseFlashImage, HWQ_S, (HWQ_H))                                                      \
  X(130, EraseFlashRegion, HWQ_S, (HWQ_H, uint32_t, uint32_t))                                 \
  X(131, UpdateFlashModule, HWQ_S, (HWQ_H, uint32_t, uint8_t*, uint32_t))                      \
  X(132, WriteFlashImage, HWQ_S, (HWQ_H, uint8_t*, uint32_t, HWQ_CB))                          \
  X(133, WriteFlashImageEx, HWQ_S, (HWQ_H, uint8_t*, uint32_t, uint32_t, HWQ_CB))              \
  X(134, WriteFlashRegion, HWQ_S, (HWQ_H, uint8_t*, uint32_t, uint32_t, HWQ_CB))               \
  X(135, WriteFlashRegionEx, HWQ_S, (HWQ_H, uint8_t*, uint32_t, uint32_t, uint32_t, HWQ_CB))   \
  X(136, WriteSharedFlashImageEx, HWQ_S, (HWQ_H, uint8_t*, uint32_t, uint32_t, HWQ_CB))        \
  X(137, ReservedFlashOperationA, HWQ_S, (HWQ_H, uint8_t*))                                    \
  X(138, ReservedFlashOperationB, HWQ_S, (HWQ_H, uint32_t))                                    \
  X(139, AcquireFlashOwnership, HWQ_S, (HWQ_H, uint8_t))                                       \
  X(140, ReleaseFlashOwnership, HWQ_S, (HWQ_H))                                                \
  X(141, VerifyFlash, HWQ_S, (HWQ_H, uint32_t, uint8_t*, uint32_t, uint32_t*, HWQ_CB))         \
  X(142, GetEepromFlashSize, uint32_t, (HWQ_H))                                                \
  X(143, GetFlashImageStartOffset, HWQ_S, (HWQ_H, uint32_t*))                                  \
  X(144, VerifyNvm, HWQ_S, (HWQ_H, uint8_t*, uint32_t, uint32_t*, uint32_t*, HWQ_CB))          \
  X(145, ReadSidebandRegister, HWQ_S, (HWQ_H, uint32_t, uint32_t, uint32_t*))                  \
  X(146, WriteSidebandRegister, HWQ_S, (HWQ_H, uint32_t, uint32_t, uint32_t))                  \
  X(147, AddUdpTunnel, HWQ_S, (HWQ_H, uint16_t, uint8_t, uint8_t*))                            \
  X(148, DelUdpTunnel, HWQ_S, (HWQ_H, uint8_t))                                                \
  X(149, NvmOemPostUpdate, HWQ_S, (HWQ_H))                                                     \
  X(150, ReservedNvmOperationA, HWQ_S, (HWQ_H))                                                \
  X(151, ReservedNvmOperationB, HWQ_S, (HWQ_H))                                                \
  X(152, ReservedNvmOperationC, HWQ_S, (HWQ_H))                                                \
  X(153, GetAdapterStatistics, HWQ_S, (HWQ_H, void*, uint32_t))                                \
  X(154, ClearAdapterStatistics, HWQ_S, (HWQ_H))                                               \
  X(155, UpdateAdapterStatistics, HWQ_S, (HWQ_H, uint8_t, uint8_t))                            \
  X(156, GetHwStatFailures, uint32_t, (HWQ_H))                                                 \
  X(157, ReservedStatisticsOperationA, bool, (HWQ_H))                                          \
  X(158, ReservedStatisticsOperationB, HWQ_S, (HWQ_H))                                         \
  X(159, ReservedStatisticsOperationC, HWQ_S, (HWQ_H))                                         \
  X(160, GetPortNumber, uint8_t, (HWQ_H))                                                      \
  X(161, GetMediaType, uint32_t, (HWQ_H))                                                      \
  X(162, GetSupportedPhysicalLayer, HWQ_S, (HWQ_H, uint32_t*))                                 \
  X(163, GetSfpType, uint32_t, (HWQ_H))                                                        \
  X(164, GetCurrentRxQueueResources, HWQ_S, (HWQ_H, HWQ_RECEIVE_QUEUE*))                       \
  X(165, GetRxQueueResources, HWQ_S, (HWQ_H, uint32_t, HWQ_RECEIVE_QUEUE*))                    \
  X(166, GetCurrentTxQueueResources, HWQ_S, (HWQ_H, HWQ_TRANSMIT_QUEUE*))                      \
  X(167, GetTxQueueResources, HWQ_S, (HWQ_H, uint32_t, HWQ_TRANSMIT_QUEUE*))                   \
  X(168, GetTxBufferOnQueue, void*, (HWQ_H, uint32_t))                                         \
  X(169, GetRxBufferOnQueue, void*, (HWQ_H, uint32_t))                                         \
  X(170, ReturnRxBufferOnQueue, HWQ_S, (HWQ_H, uint32_t))                                      \
  X(171, SetCurrentTxQueue, HWQ_S, (HWQ_H, uint32_t))                                          \
  X(172, SetCurrentRxQueue, HWQ_S, (HWQ_H, uint32_t))                                          \
  X(173, ClearTxQueueControl, HWQ_S, (HWQ_H))                                                  \
  X(174, GetCurrentTxQueue, uint32_t, (HWQ_H))                                                 \
  X(175, GetCurrentRxQueue, uint32_t, (HWQ_H))                                                 \
  X(176, GetTxQueueCount, uint32_t, (HWQ_H))                                                   \
  X(177, GetRxQueueCount, uint32_t, (HWQ_H))                                                   \
  X(178, GetMaxFilterCount, uint32_t, (HWQ_H, uint32_t))                                       \
  X(179, IsQueueEnabled, bool, (HWQ_H, uint32_t, uint8_t))                                     \
  X(180, GetTxDescriptorCount, HWQ_S, (HWQ_H, uint32_t*))                                      \
  X(181, GetRxDescriptorCount, HWQ_S, (HWQ_H, uint32_t*))                                      \
  X(182, BlinkAdapterLeds, HWQ_S, (HWQ_H, uint32_t, uint32_t))                                 \
  X(183, BlinkAdapterLedsEx, HWQ_S, (HWQ_H, uint32_t, uint32_t))                               \
  X(184, LoadPackets, HWQ_S, (HWQ_H, uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t*))       \
  X(185, LoadPacketsPerBuffer, HWQ_S, (HWQ_H, uint8_t*, uint32_t))                             \
  X(186, TransmitPackets, HWQ_S, (HWQ_H, uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t*))   \
  X(187, RewindTxTailOnQueue, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                             \
  X(188, SetReceiveAddress, HWQ_S, (HWQ_H, uint8_t*, uint32_t))                                \
  X(189, GetReceiveAddress, HWQ_S, (HWQ_H, uint32_t, uint8_t*, uint64_t*, uint8_t*))           \
  X(190, ReservedAddressOperationA, HWQ_S, (HWQ_H))                                            \
  X(191, ReservedAddressOperationB, HWQ_S, (HWQ_H))                                            \
  X(192, ReservedAddressOperationC, HWQ_S, (HWQ_H))                                            \
  X(193, InstallAdapterOperations, void, (HWQ_ADAPTER_STRUCTURE*, uint32_t))                   \
  X(194, SetPhySelection, HWQ_S, (HWQ_H, uint32_t))                                            \
  X(195, SetPhyAddress, HWQ_S, (HWQ_H, uint32_t))                                              \
  X(196, GetConfigurationByteMap, HWQ_S, (HWQ_H, uint8_t*, uint32_t*))                         \
  X(197, SetConfigurationByteMap, HWQ_S, (HWQ_H, uint8_t*, uint32_t*))                         \
  X(198, GetFifoSize, uint32_t, (HWQ_H))                                                       \
  X(199, GetMaximumFrameSize, uint32_t, (HWQ_H))                                               \
  X(200, ReadFifo32, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                                      \
  X(201, WriteFifo32, HWQ_S, (HWQ_H, uint32_t, uint32_t))                                      \
  X(202, ReadFifo32Ex, HWQ_S, (HWQ_H, uint32_t, uint32_t, uint32_t*))                          \
  X(203, GetFifoRegion, HWQ_S, (HWQ_H, uint32_t, uint32_t*, uint32_t*))                        \
  X(204, GetMsixCapability, HWQ_S, (HWQ_H, uint32_t*, uint64_t*, uint32_t*, uint32_t*, uint8_t*)) \
  X(205, GetMsiCapability, HWQ_S, (HWQ_H, uint32_t*, uint8_t*))                                \
  X(206, ReadChipIdentification, HWQ_S, (HWQ_H, HWQ_CHIP_IDENTIFICATION*))                     \
  X(207, InitializeCapabilities, HWQ_S, (HWQ_H))                                               \
  X(208, SetupOffloads, HWQ_S, (HWQ_H, uint32_t))                                              \
  X(209, IsVlanEnabled, bool, (HWQ_H, uint32_t))                                               \
  X(210, SetupVlanFiltering, HWQ_S, (HWQ_H, uint8_t))                                          \
  X(211, SetupVirtualization, HWQ_S, (HWQ_H, uint8_t))                                         \
  X(212, SetupMultipleQueues, HWQ_S, (HWQ_H, uint8_t, void*))                                  \
  X(213, GetMsixVectorMask, uint32_t, (HWQ_H))                                                 \
  X(214, GetReceiveAddressCount, uint32_t, (HWQ_H))                                            \
  X(215, IsFamilyFeatureSupported, bool, (HWQ_H))                                              \
  X(216, GetIpsecSaTableSize, uint32_t, (HWQ_H))                                               \
  X(217, GetSecurityOffloadCapability, bool, (HWQ_H))                                          \
  X(218, GetIpsecSaCount, uint32_t, (HWQ_H))                                                   \
  X(219, EnableVirtualDevices, HWQ_S, (HWQ_H, uint32_t, uint8_t))                              \
  X(220, GetVirtualDeviceLocations, HWQ_S, (HWQ_H, HWQ_DEVICE_LOCATION*, uint32_t*))           \
  X(221, SendMailboxMessage, HWQ_S, (HWQ_H, HWQ_MAILBOX_MESSAGE*))                             \
  X(222, ReceiveMailboxMessage, HWQ_S, (HWQ_H, HWQ_MAILBOX_MESSAGE*))                          \
  X(223, GetModuleIndex, uintptr_t, (HWQ_H))                                                   \
  X(224, SetStoreBadPacket, HWQ_S, (HWQ_H, uint8_t))                                           \
  X(225, ReadVendorConfigDword, HWQ_S, (HWQ_H, uint32_t*))                                     \
  X(226, SetPhyLoopback, HWQ_S, (HWQ_H, uint8_t))                                              \
  X(227, SetupBcnFilter, HWQ_S, (HWQ_H, uint8_t, uint8_t, uint16_t, uint8_t))                  \
  X(228, StoreAdapterSettings, HWQ_S, (HWQ_H, HWQ_DATA_PATH_SETTINGS*))                        \
  X(229, GetPoolCount, uint32_t, (HWQ_H))                                                      \
  X(230, GetPoolQueueRange, HWQ_S, (HWQ_H, uint32_t, uint32_t*, uint32_t*))                    \
  X(231, SetupPool, HWQ_S, (HWQ_H, uint32_t, void*))                                           \
  X(232, GetTransmitDescriptorCountOnQueue, HWQ_S, (HWQ_H, uint32_t, uint32_t*))               \
  X(233, GetPoolConfiguration, HWQ_S, (HWQ_H, uint32_t*, uint32_t*, uint8_t*))                 \
  X(234, VerifyTimestamps, HWQ_S, (HWQ_H))                                                     \
  X(235, SetPromiscuousMode, HWQ_S, (HWQ_H, uint32_t))                                         \
  X(236, SetReceiveAddressByIndex, HWQ_S, (HWQ_H, uint32_t, uint8_t*))                         \
  X(237, SetInterruptThrottling, HWQ_S, (HWQ_H, uint32_t, uint32_t))                           \
  X(238, GetNumOfSupportedVfs, uint32_t, (HWQ_H))                                              \
  X(239, GetRssHwSpecs, HWQ_S, (HWQ_H, uint32_t*, uint32_t*))                                  \
  X(240, EnableRss, HWQ_S, (HWQ_H, uint8_t))                                                   \
  X(241, GetRssRedirectionEntry, uint32_t, (HWQ_H, uint32_t))                                  \
  X(242, IsMacAddressInPool, bool, (HWQ_H, uint8_t*, uint32_t))                                \
  X(243, GetLinkMode, uint32_t, (HWQ_H))                                                       \
  X(244, SetLinkMode, HWQ_S, (HWQ_H, uint32_t))                                                \
  X(245, GetSupportedLinkMode, HWQ_S, (HWQ_H, uint32_t*, uint32_t*))                           \
  X(246, EnableRxFcoeFiltering, HWQ_S, (HWQ_H, uint8_t))                                       \
  X(247, EnableFcoeLegacyMode, HWQ_S, (HWQ_H, uint8_t))                                        \
  X(248, ReadMacAddressFromEeprom, HWQ_S, (HWQ_H, uint32_t, uint8_t*))                         \
  X(249, WriteMacAddressToEeprom, HWQ_S, (HWQ_H, uint32_t, uint8_t*))                          \
  X(250, ReadMacAddressByIndex, HWQ_S, (HWQ_H, uint32_t, uint8_t*, uint32_t))                  \
  X(251, WriteMacAddressByIndex, HWQ_S, (HWQ_H, uint32_t, uint8_t*, uint32_t))                 \
  X(252, WriteIndirectRegister32, HWQ_S, (HWQ_H, uint32_t, uint32_t))                          \
  X(253, ReadIndirectRegister32, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                          \
  X(254, GetNvmVersionString, HWQ_S, (HWQ_H, char*))                                           \
  X(255, GetOptionRomVersionString, HWQ_S, (HWQ_H, char*))                                     \
  X(256, IsNvmModuleValid, bool, (HWQ_H, uint32_t))                                            \
  X(257, ReadSystemTime, HWQ_S, (HWQ_H, uint64_t*))                                            \
  X(258, ReadTxTimestamp, HWQ_S, (HWQ_H, uint64_t*))                                           \
  X(259, ReadRxTimestamp, HWQ_S, (HWQ_H, uint64_t*))                                           \
  X(260, UnlatchTxTimestamp, HWQ_S, (HWQ_H))                                                   \
  X(261, UnlatchRxTimestamp, HWQ_S, (HWQ_H))                                                   \
  X(262, ReadRxTimestampSourceId, HWQ_S, (HWQ_H, uint16_t*))                                   \
  X(263, SetTimeIncrement, HWQ_S, (HWQ_H, uint64_t, int64_t))                                  \
  X(264, ConfigureTargetTime, HWQ_S, (HWQ_H))                                                  \
  X(265, SetSystemTime, HWQ_S, (HWQ_H, HWQ_SCALED_VALUE*))                                     \
  X(266, AdjustSystemTime, HWQ_S, (HWQ_H, int64_t))                                            \
  X(267, WriteTimeSyncControl, HWQ_S, (HWQ_H, uint32_t))                                       \
  X(268, ResetTimeSyncControl, HWQ_S, (HWQ_H))                                                 \
  X(269, ReadTimeSyncControl, HWQ_S, (HWQ_H, uint32_t*))                                       \
  X(270, ReadExtendedFilterState, HWQ_S,                                                       \
    (HWQ_H, uint32_t, uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*))                  \
  X(271, SetExtendedFilterMode, HWQ_S, (HWQ_H, uint8_t))                                       \
  X(272, WriteExtendedFilterControl, HWQ_S, (HWQ_H, uint32_t, uint32_t))                       \
  X(273, IsCsrAccessViaConfigSpaceAllowed, bool, (HWQ_H))                                      \
  X(274, SetEeeParameter, HWQ_S, (HWQ_H, uint32_t, uint32_t))                                  \
  X(275, GetEeeParameter, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                                 \
  X(276, IsEeeAdvertised, HWQ_S, (HWQ_H, uint8_t*))                                            \
  X(277, ResetEeeParameters, HWQ_S, (HWQ_H))                                                   \
  X(278, SetEee, HWQ_S, (HWQ_H, uint8_t))                                                      \
  X(279, ConfigureK1, HWQ_S, (HWQ_H, uint8_t))                                                 \
  X(280, SetPacketBufferEcc, HWQ_S, (HWQ_H, uint8_t))                                          \
  X(281, SetJumboFramesWorkaround, HWQ_S, (HWQ_H, uint8_t))                                    \
  X(282, CheckOverheating, HWQ_S, (HWQ_H, uint8_t*))                                           \
  X(283, ResetExternalPhy, HWQ_S, (HWQ_H))                                                     \
  X(284, GetThermalState, HWQ_S, (HWQ_H, uint32_t*))                                           \
  X(285, LoadFirmware, HWQ_S, (HWQ_H, uint8_t*, uint32_t))                                     \
  X(286, GetFirmwareVersion, HWQ_S, (HWQ_H, char*))                                            \
  X(287, GetFirmwareStatus, HWQ_S, (HWQ_H, uint32_t*))                                         \
  X(288, IsLinkResetBlocked, bool, (HWQ_H))                                                    \
  X(289, InitializeOtp, HWQ_S, (HWQ_H))                                                        \
  X(290, IsOtpAvailable, HWQ_S, (HWQ_H, uint8_t*))                                             \
  X(291, GetOtpSize, HWQ_S, (HWQ_H, uint32_t*))                                                \
  X(292, ReadOtp, HWQ_S, (HWQ_H, uint8_t*, uint32_t*, uint8_t*, uint32_t*))                    \
  X(293, WriteOtp, HWQ_S, (HWQ_H, uint8_t*, uint32_t*, uint8_t*, uint32_t*))                   \
  X(294, UpdateOtpImage, HWQ_S, (HWQ_H, uint8_t*, uint32_t))                                   \
  X(295, ReadOtp32, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                                       \
  X(296, WriteOtp32, HWQ_S, (HWQ_H, uint32_t, uint32_t))                                       \
  X(297, GetOtpLockBit, HWQ_S, (HWQ_H, uint32_t, uint8_t*))                                    \
  X(298, SetOtpLockBit, HWQ_S, (HWQ_H, uint32_t, uint8_t))                                     \
  X(299, GetOtpProtectionStatus, HWQ_S, (HWQ_H, uint32_t*))                                    \
  X(300, GetAvailableOtpSize, HWQ_S, (HWQ_H, uint32_t*))                                       \
  X(301, ReadThermalData, HWQ_S, (HWQ_H, HWQ_THERMAL_DATA*))                                   \
  X(302, SetBypassEventMode, HWQ_S, (HWQ_H, uint32_t, uint32_t))                               \
  X(303, SetBypassWatchdogTimeout, HWQ_S, (HWQ_H, uint32_t))                                   \
  X(304, SetBypassWatchdog, HWQ_S, (HWQ_H, uint8_t))                                           \
  X(305, GetBypassEventMode, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                              \
  X(306, GetBypassWatchdogTimeout, HWQ_S, (HWQ_H, uint8_t*, uint32_t*))                        \
  X(307, ClearBypassLog, HWQ_S, (HWQ_H))                                                       \
  X(308, ReadAltRam32, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                                    \
  X(309, WriteAltRam32, HWQ_S, (HWQ_H, uint32_t, uint32_t))                                    \
  X(310, ReadAltRam, HWQ_S, (HWQ_H, uint32_t, uint32_t, uint32_t*))                            \
  X(311, WriteAltRam, HWQ_S, (HWQ_H, uint32_t, uint32_t, uint32_t*))                           \
  X(312, GetAltRamSize, HWQ_S, (HWQ_H, uint32_t*))                                             \
  X(313, PreparePhyFlash, HWQ_S, (HWQ_H))                                                      \
  X(314, ReleasePhyFlash, HWQ_S, (HWQ_H))                                                      \
  X(315, WritePhyFlash8, HWQ_S, (HWQ_H, uint32_t, uint8_t))                                    \
  X(316, WritePhyFlash16, HWQ_S, (HWQ_H, uint32_t, uint16_t))                                  \
  X(317, WritePhyFlash32, HWQ_S, (HWQ_H, uint32_t, uint32_t))                                  \
  X(318, WritePhyFlashImage, HWQ_S, (HWQ_H, uint8_t*, uint32_t, uint8_t, HWQ_CB))              \
  X(319, ReadPhyFlash8, HWQ_S, (HWQ_H, uint32_t, uint8_t*))                                    \
  X(320, ReadPhyFlash16, HWQ_S, (HWQ_H, uint32_t, uint16_t*))                                  \
  X(321, ReadPhyFlash32, HWQ_S, (HWQ_H, uint32_t, uint32_t*))                                  \
  X(322, ReadPhyFlashImage, HWQ_S, (HWQ_H, uint8_t*, uint32_t, HWQ_CB))                        \
  X(323, ErasePhyFlash, HWQ_S, (HWQ_H))                                                        \
  X(324, DetectPhyFlash, HWQ_S, (HWQ_H))                                                       \
  X(325, WritePhyEeprom8, HWQ_S, (HWQ_H, uint32_t, uint8_t))                                   \
  X(326, WritePhyEepromImage, HWQ_S, (HWQ_H, uint8_t*, uint32_t, uint8_t, HWQ_CB))             \
  X(327, ReadPhyEeprom8, HWQ_S, (HWQ_H, uint32_t, uint8_t*))                                   \
  X(328, ReadPhyEepromImage, HWQ_S, (HWQ_H, uint8_t*, uint32_t, HWQ_CB))                       \
  X(329, ErasePhyEeprom, HWQ_S, (HWQ_H))                                                       \
  X(330, DetectPhyEeprom, HWQ_S, (HWQ_H))

// Positions start at 0, so the count is the last position plus one: 330 + 1 = 331. The number is
// written by hand and compared with the real table size below, so a row added at the end as
// position 331 also needs this constant raised to 332, or the build stops. As an inline constexpr
// variable it can be defined in a header that many sources include without causing duplicate
// definitions.
inline constexpr uint32_t HWQ_OPERATION_SLOT_COUNT = 331;

// Turns one row into one function-pointer member. Row 2 becomes
// HWQ_STATUS(*StartAdapter)(HWQ_ADAPTER_HANDLE); and row 13, whose result is itself a pointer,
// becomes void*(*GetRegisterSetAddress)(HWQ_ADAPTER_HANDLE, uint64_t*);. The position argument is
// not used here: a member's place in the structure comes solely from the order of the rows, which
// is why the number written in each row has to be checked separately. The semicolon belongs to the
// macro because the rows have no separator between them.
#define HWQ_DECLARE_SLOT(position, name, result, parameters) result(*name) parameters;
// A flat run of function pointers with no header or padding, so slot n lies n pointer sizes from
// the start, for example slot 74 at byte 592 with 8-byte pointers. These are plain pointers and
// not member functions, so the caller passes the handle itself. No member has an initial value: a
// table must be zeroed before it is filled, or unset slots hold indeterminate values instead of
// the null that marks them empty. Test a slot for null before calling it. Code that reaches a slot
// by its number must cast it to exactly that row's type, as a call through another function type
// is undefined.
typedef struct _AdapterOperationTable {
  // Expands to 331 member declarations, from InitializeAdapter at offset 0 to DetectPhyEeprom at
  // offset 330 pointer sizes. Nothing else may be declared in this structure: a member before the
  // list would shift every slot, and one after it would make the total size wrong. Two rows with
  // the same name fail to compile here as a repeated member. Changing a row's parameters leaves
  // the layout as it was, so the checks below stay silent, and every implementation and every call
  // by position of that slot has to be changed along with it.
  HWQ_ADAPTER_OPERATION_SLOTS(HWQ_DECLARE_SLOT)
} AdapterOperationTable;
#undef HWQ_DECLARE_SLOT

// Compares the whole size with the count: 331 * 8 = 2648 bytes with 8-byte pointers, 331 * 4 =
// 1324 with 4-byte ones. This finds what the check of each row cannot. If the last row were
// dropped, every remaining member would still sit at its own position, but the table would be 2640
// bytes instead of 2648. The formula relies on function pointers being as large as void*, which
// holds on Windows.
static_assert(sizeof(AdapterOperationTable) == HWQ_OPERATION_SLOT_COUNT * sizeof(void*));
// Ties the number written in a row to the place the member really has. With 8-byte pointers, slot
// 193 must lie at byte 193 * 8 = 1544. If a row were inserted between 5 and 6 without renumbering,
// ResetPhy would still pass at byte 40, while SetRegisterAccessMode would land at 56 instead of 48
// and fail. #name turns the slot's name into the message, so the error says which slot moved. The
// parentheses around position keep the product right should a row ever give an expression instead
// of a plain number.
#define HWQ_CHECK_SLOT_POSITION(position, name, result, parameters) \
  static_assert(offsetof(AdapterOperationTable, name) == (position) * sizeof(void*), #name);
// Expands the list a second time, now into one static_assert for each slot; they are evaluated
// while compiling and add nothing to the program. They prove that numbers and places agree, but
// not that a name belongs to its number. If the names and types of slots 119 and 120 were
// exchanged while the numbers stayed in order, everything would compile, and code that addresses
// those slots by position would call the wrong one. Treat the pairing of number, name and
// parameters as fixed and extend the list only at its end.
HWQ_ADAPTER_OPERATION_SLOTS(HWQ_CHECK_SLOT_POSITION)
#undef HWQ_CHECK_SLOT_POSITION

// ---------------------------------------------------------------------------------------------
// Private operations: 28 entries per adapter. Adapter-handle entries (0, 1, 2, 9, 10, 26, 27)
// take the adapter handle, the others the virtual-function handle.
#define HWQ_VF HWQ_VF_HANDLE*
#define HWQ_ADAPTER_PRIVATE_OPERATIONS(X)                                                      \
  X(0, EnableQueue, (HWQ_H, uint32_t, uint32_t))                                               \
  X(1, DisableQueue, (HWQ_H, uint32_t, uint32_t))                                              \
  X(2, VfInitializeAdapter, (HWQ_H, uint32_t, HWQ_VF_HANDLE**, uint32_t))                      \
  X(3, VfReleaseAdapter, (HWQ_VF))                                                             \
  X(4, VfInitializeAdminQ, (HWQ_VF, uint32_t))                                                 \
  X(5, VfShutdownAdminQ, (HWQ_VF))                                                             \
  X(6, VfSendAdminQCommand, (HWQ_VF, uint64_t, uint32_t, uint64_t, uint32_t, uint32_t))        \
  X(7, ReservedVfOperationA, (HWQ_VF))                                                         \
  X(8, PfSendMessageToVf, (HWQ_VF, void*, uint16_t))                                           \
  X(9, PfReceiveMessageFromVf, (HWQ_H, void*, uint64_t))                                       \
  X(10, VfSendMessageToPf, (HWQ_H, uint32_t, void*, uint16_t))                                 \
  X(11, VfReceiveMessageFromPf, (HWQ_VF, void*, uint64_t))                                     \
  X(12, VfGetCurrentTxQueue, (HWQ_VF, uint64_t))                                               \
  X(13, VfGetCurrentRxQueue, (HWQ_VF, uint64_t))                                               \
  X(14, VfExecuteAdminQCommand, (HWQ_VF, uint64_t, uint32_t, uint64_t, uint32_t, uint64_t))    \
  X(15, ReservedVfOperationB, (HWQ_VF))                                                        \
  X(16, VfEnableQueue, (HWQ_VF, uint32_t, uint32_t))                                           \
  X(17, VfDisableQueue, (HWQ_VF, uint32_t, uint32_t))                                          \
  X(18, VfAllocateTransmitResources, (HWQ_VF, uint32_t, uint64_t))                             \
  X(19, VfAllocateTransmitResourcesPerQueue, (HWQ_VF, uint32_t, uint64_t, uint32_t))           \
  X(20, VfAllocateReceiveResources, (HWQ_VF, uint32_t, uint64_t))                              \
  X(21, VfAllocateReceiveResourcesPerQueue, (HWQ_VF, uint32_t, uint64_t, uint32_t))            \
  X(22, VfFreeTransmitResources, (HWQ_VF))                                                     \
  X(23, VfFreeTransmitResourcesPerQueue, (HWQ_VF, uint32_t))                                   \
  X(24, VfFreeReceiveResources, (HWQ_VF))                                                      \
  X(25, VfFreeReceiveResourcesPerQueue, (HWQ_VF, uint32_t))                                    \
  X(26, GetPrivateParameter, (uint32_t*))                                                      \
  X(27, PreserveFeatureConfiguration, (HWQ_H, void*, uint32_t))

inline constexpr uint32_t HWQ_PRIVATE_OPERATION_COUNT = 28;

// The rows of the private list have three fields and no result, because every private operation
// returns HWQ_STATUS; the type is therefore written here. Row 3 becomes
// HWQ_STATUS(*VfReleaseAdapter)(HWQ_VF_HANDLE*);. HWQ_VF already includes the asterisk, so a row
// that takes a virtual-function handle names HWQ_VF alone. Entry 2 spells out HWQ_VF_HANDLE**
// instead, one level of indirection more, which is the type needed to give a handle pointer back
// to the caller. An operation with another result type would need a fourth field in every row.
#define HWQ_DECLARE_PRIVATE(position, name, parameters) HWQ_STATUS(*name) parameters;
// This table is numbered on its own, independently of the public slots: position 3 is
// VfReleaseAdapter here but StopAdapter in AdapterOperationTable, so a bare number means nothing
// without knowing its table. As in the public table, the members have no initial values, and a
// null entry must not be called. Some entries take uint64_t where the similarly named public slot
// takes a pointer, such as entry 18 next to slot 46 or entry 6 next to slot 10. C++ does not
// convert a pointer to an integer implicitly, so a caller that holds a pointer has to cast it.
typedef struct _AdapterPrivateOperationTable {
  // The order of the rows alone decides the layout: EnableQueue comes first at offset 0 and
  // PreserveFeatureConfiguration last, at 27 * 8 = 216 bytes with 8-byte pointers. The reserved
  // entries 7 and 15 have to stay even if nothing calls them, because removing one would move all
  // later entries down by one position.
  HWQ_ADAPTER_PRIVATE_OPERATIONS(HWQ_DECLARE_PRIVATE)
} AdapterPrivateOperationTable;
#undef HWQ_DECLARE_PRIVATE

// 28 entries make 224 bytes with 8-byte pointers and 112 with 4-byte ones. As with the public
// table, this is the check that notices a row missing from or added at the end while
// HWQ_PRIVATE_OPERATION_COUNT was left alone. A new entry therefore takes two edits: a row
// numbered 28 after the present last one, and the constant raised to 29.
static_assert(sizeof(AdapterPrivateOperationTable) == HWQ_PRIVATE_OPERATION_COUNT * sizeof(void*));
// A check of its own is needed because these rows pass three arguments and the public check
// expects four, and because offsetof has to name the other structure. VfSendMessageToPf, entry 10,
// must lie at 10 * 8 = 80 bytes with 8-byte pointers. Some names of this table differ from public
// ones only by a prefix, so the name in the message also helps to tell which table failed.
#define HWQ_CHECK_PRIVATE_POSITION(position, name, parameters) \
  static_assert(offsetof(AdapterPrivateOperationTable, name) == (position) * sizeof(void*), #name);
// Yields 28 assertions, one for each private entry. They cover positions only: whether an entry
// takes the adapter handle or the virtual-function handle is not compared with anything here. The
// compiler sees a wrong handle in calls made through the named member, but not in code that picks
// an entry by its number and casts it, so a change to a row's first parameter means checking such
// code by hand.
HWQ_ADAPTER_PRIVATE_OPERATIONS(HWQ_CHECK_PRIVATE_POSITION)
#undef HWQ_CHECK_PRIVATE_POSITION
