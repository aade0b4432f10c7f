// Services of the library's platform half (operating-system layer, driver client, PCI access,
// device records, debug print, Windows adapter binding, flash part table) that the generic
// core calls. They are built in src/winnt_wdm/library/ and the platform-side sources.
#pragma once
#include "hwq_adapter.h"
#include "hwq_library.h"

extern "C" {

// Debug print: a line is printed when its mask shares a bit with the current masks.
uint32_t HwqDebugPrint(HWQ_DEBUG_MASK Mask, const char* Format, ...)
    __attribute__((format(printf, 2, 3)));
uint32_t HwqDebugPrintError(const char* Format, ...) __attribute__((format(printf, 1, 2)));

// Process memory (zero-filled) and delays.
void* HwqAllocateMemory(uint32_t Size, const char* SourceFile, uint32_t Line);
void HwqFreeMemory(void* Block, const char* SourceFile, uint32_t Line);
void HwqDelayMicroseconds(uint32_t Microseconds);
void HwqDelayMilliseconds(uint32_t Milliseconds);

// The library's spin lock.
void HwqInitializeSpinLock(HWQ_SPIN_LOCK* Lock);
void HwqAcquireSpinLock(HWQ_SPIN_LOCK* Lock);
void HwqReleaseSpinLock(HWQ_SPIN_LOCK* Lock);
void HwqDestroySpinLock(HWQ_SPIN_LOCK* Lock);

// Mapped device memory and DMA memory.
uint32_t HwqReadRegister32(void* Address);
bool HwqWriteRegister32(void* Address, uint32_t Value);
void HwqCopyFromDmaMemory(void* Destination, const void* Source, uint32_t Count);

// PCI configuration access by location and through the configuration ports.
HWQ_STATUS HwqReadPciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t* Value);
HWQ_STATUS HwqWritePciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t Value);
HWQ_STATUS HwqReadPciConfigSpace(HWQ_DEVICE_LOCATION Location, uint32_t* Dwords, uint32_t Count);
HWQ_STATUS HwqReadPciConfigBytes(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset,
                                 uint32_t Count, uint8_t* Buffer);
HWQ_STATUS _HwqWritePciExConfig16(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset,
                                  uint16_t Value);
HWQ_STATUS HwqPortReadPciConfigSpace(HWQ_DEVICE_LOCATION Location, uint32_t* Dwords,
                                     uint32_t Count);
HWQ_STATUS HwqPortReadPciConfig32Masked(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                        uint8_t LaneMask, uint32_t* Value);
HWQ_STATUS HwqPortWritePciConfig32Masked(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                         uint8_t LaneMask, uint32_t Value);
// The capability with that id in a copy of configuration space, or null; its byte offset
// goes to Offset when given.
const uint8_t* HwqFindPciCapability(const uint32_t* ConfigSpace, uint8_t CapabilityId,
                                    uint32_t* Offset);

// Device locations and records.
bool HwqIsHwqDevice(const void* Record);
bool HwqIsDeviceLocationComplete(const HWQ_DEVICE_LOCATION* Location);
HWQ_STATUS HwqGetDeviceInformation(HWQ_DEVICE_LOCATION Location, HWQ_DEVICE* Device);
HWQ_STATUS HwqGetPciDeviceFromDevice(const HWQ_DEVICE* Device, uint8_t* ConfigHeader256);
HWQ_STATUS HwqGetLocationFromPciDevice(const PCI_DEVICE* Header, HWQ_DEVICE_LOCATION* Location);
// Completes a partial location (or takes the location of a HWQ_DEVICE record) from the scanned
// devices; HWQ_NOT_A_VALID_PCI_SLOT when no present device matches.
HWQ_STATUS HwqGetDeviceFromLocation(const void* LocationOrDevice, HWQ_DEVICE_LOCATION* Location);
uint64_t HwqGetDeviceResourceAddress(const HWQ_DEVICE* Device, uint32_t Index, uint32_t Kind);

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

// Operating-system layer services that the device records, PCI access and firmware tables call:
// port access, physical-memory mapping and copies, the ACPI 2.0 pointer in low memory, and the
// kernel driver's configuration cycles (PCI operations 4 and 5; a failure leaves 0xFFFFFFFF).
uint32_t HwqReadPort32(uint16_t Port);
uint8_t HwqWritePort32(uint16_t Port, uint32_t Value);
uint8_t HwqWritePort16(uint16_t Port, uint16_t Value);
uint8_t HwqWritePort8(uint16_t Port, uint8_t Value);
HWQ_STATUS HwqMmapAddress(void** MappedAddress, uint64_t PhysicalAddress, uint32_t* Length);
HWQ_STATUS HwqUnmapAddress(void* MappedAddress, uint64_t PhysicalAddress, uint32_t Length);
void HwqCopyToDmaMemory(void* Destination, const void* Source, uint32_t Count);
uint64_t HwqFindAcpi20Table(void);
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

// Diagnostics: blocks of HwqAllocateMemory not freed yet.
uint32_t _HwqGetOutstandingAllocations(void);

// Requests for the NIC driver's base-driver interface, which this program does not use: each
// answers HWQ_NOT_IMPLEMENTED at once.
HWQ_STATUS _HwqOsBaseDriverCommand(HWQ_ADAPTER_HANDLE Handle, void* Command, uint32_t Size);
HWQ_STATUS _HwqOsBaseDriverReadEeprom16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint16_t* Value);
HWQ_STATUS _HwqOsBaseDriverWriteEeprom(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                       uint32_t Words, const uint16_t* Data);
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

// Mapped device memory of the narrower widths, DMA memory fill and copy-in, and the access mode
// (used by the generic flash, EEPROM and transmit-pool code).
uint8_t HwqReadRegister8(void* Address);
uint16_t HwqReadRegister16(void* Address);
bool HwqWriteRegister8(void* Address, uint8_t Value);
bool HwqWriteRegister16(void* Address, uint16_t Value);
void HwqSetDmaMemory(void* Address, uint8_t Value, uint32_t Count);
void HwqCopyToDmaMemory(void* Destination, const void* Source, uint32_t Count);
bool HwqIsDirectAccessMode(void);

}  // extern "C"
