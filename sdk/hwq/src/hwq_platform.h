// Services of the library's platform half (driver client, PCI access, Windows adapter binding,
// flash part table) that the generic core calls beside those of the client API (hwq_bus.h,
// hwq_library.h) and of the module interface (hwq_services.h). They are built in
// src/winnt_wdm/library/ and the platform-side sources.
#pragma once
#include "hwq.h"
#include "hwq_adapter.h"
#include "hwq_services.h"

extern "C" {

// A configuration word written through the PCI Express window.
HWQ_STATUS _HwqWritePciExConfig16(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset,
                                  uint16_t Value);

// Windows adapter binding.
HWQ_STATUS _HwqInitializeInterruptsOs(HWQ_ADAPTER_STRUCTURE* Adapter);
HWQ_STATUS _HwqUninitializeInterruptsOs(HWQ_ADAPTER_STRUCTURE* Adapter);
bool _HwqHasInterruptOccurredOs(HWQ_ADAPTER_STRUCTURE* Adapter);
void* _HwqAllocateDeviceDmaOs(HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t Size, uint32_t Alignment,
                              uint64_t* PhysicalAddress);
void _HwqFreeDeviceDmaOs(HWQ_ADAPTER_STRUCTURE* Adapter, void* Address);
bool _HwqSetAdapterInUseOs(HWQ_ADAPTER_STRUCTURE* Adapter, const HWQ_DEVICE_LOCATION* Location,
                           uint8_t InUse);
bool _HwqIsDriverlessModeOs(void);

// The kernel driver's configuration cycles (PCI operations 4 and 5; a failure leaves
// 0xFFFFFFFF), which the device records, PCI access and firmware tables call.
HWQ_STATUS _HwqIoctlReadPciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                    uint32_t* Value);
HWQ_STATUS _HwqIoctlWritePciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                     uint32_t Value);

// What library start-up calls of the device records and PCI Express parts: the resource view
// (true when raw and translated resources differ on this system) and its flag, and the
// clearing of the device-ID override table and the PCI Express configuration store.
bool _HwqSystemUsesTranslatedResources(void);
void _HwqSetTranslatedResources(bool Translated);
bool _HwqGetTranslatedResources(void);
void _HwqClearDeviceIdOverrides(void);
void _HwqClearPciExpConfigStore(void);

// Library start-up: the environment's debug mask ("QJ_DEBUG_LOG", "0x" and eight hexadecimal
// digits).
bool _HwqReadDebugMaskFromEnvironment(uint32_t* Mask);

// Windows adapter binding: attaching an opened adapter to the operating system and releasing
// it again (in-use mark, the NIC driver stopped and restarted, the kernel device context).
HWQ_STATUS _HwqInitializeAdapterOs(const HWQ_DEVICE_LOCATION* Location, const HWQ_DEVICE* Device,
                                   HWQ_ADAPTER_STRUCTURE* Adapter, uint32_t InitFlags);
HWQ_STATUS _HwqFinishAdapterInitializationOs(HWQ_ADAPTER_STRUCTURE* Adapter);
HWQ_STATUS _HwqReleaseAdapterOs(HWQ_ADAPTER_STRUCTURE* Adapter);

// Requests for the NIC driver's base-driver interface, which this program does not use: each
// answers HWQ_NOT_IMPLEMENTED at once.
HWQ_STATUS _HwqOsBaseDriverCommand(HWQ_ADAPTER_HANDLE Handle, void* Command, uint32_t Size);
HWQ_STATUS _HwqOsBaseDriverReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint16_t* Value);
HWQ_STATUS _HwqOsBaseDriverWriteEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Words,
                                       const uint16_t* Data);
HWQ_STATUS _HwqOsBaseDriverReadFlash(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Size,
                                     uint8_t* Buffer);
HWQ_STATUS _HwqOsBaseDriverQueryStatus(HWQ_ADAPTER_HANDLE Handle, uint32_t* Status);
HWQ_STATUS _HwqOsBaseDriverNvmCommand(HWQ_ADAPTER_HANDLE Handle, void* Command, uint32_t Size);
HWQ_STATUS _HwqOsBaseDriverEraseFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module);
HWQ_STATUS _HwqOsBaseDriverSendAdminQCommand(HWQ_ADAPTER_HANDLE Handle, void* Descriptor,
                                             void* Buffer, uint32_t BufferSize);
HWQ_STATUS _HwqOsBaseDriverReadAdminQWriteback(HWQ_ADAPTER_HANDLE Handle, void* Descriptor);

// Flash part table: the row of a flash id; an unknown id becomes 0xFDFD with the generic row.
bool HwqGetFlashPartInfo(uint16_t* FlashId, const HWQ_FLASH_PART** Row);

}  // extern "C"
