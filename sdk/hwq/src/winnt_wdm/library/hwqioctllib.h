// The library's side of its kernel driver ("\\.\HWQ"): the kernel service, the device
// connection and one client function per driver operation. Each client builds its request
// record in its own memory, sends it with the operation's control code when the connection is
// open, and reads the answer fields the driver wrote in place; while the connection is closed
// nothing is sent and the preset answers stand.
#pragma once
#include "hwq_driver_request.h"
#include "hwq_types.h"

extern "C" {

// ---- Connection and kernel service ------------------------------------------------------------
// Administrator check, service registration and start, device open: 0, HWQ_ACCESS_DENIED or
// HWQ_CONNECT_TO_DRIVER_FAILED.
HWQ_STATUS _HwqOpenDriver(void);
// Closes the connection and, for the driver's last user, stops and removes the service:
// 0, or HWQ_INVALID_DRIVER_HANDLE when closed already or other users still hold the driver.
HWQ_STATUS _HwqCloseDriver(void);
// True when this call started the service "HWQ".
bool InstallAndStartService(void);
// True when the file carries file version 1.3.x.x.
bool _HwqCheckDriverVersion(const char* DriverPath);
void _HwqStopAndDeleteService(void);
bool _HwqIsUserAdministrator(void);
bool _HwqIsDriverConnectionOpen(void);
uint32_t _HwqGetDriverOpenCount(void);
bool _HwqIsAdapterInUse(HWQ_DEVICE_LOCATION Location);

// ---- IOCTL_HWQ_OS_REQUEST ---------------------------------------------------------------------
uint8_t _HwqIoctlReadPort8(uint64_t Port);
uint16_t _HwqIoctlReadPort16(uint64_t Port);
uint32_t _HwqIoctlReadPort32(uint64_t Port);
uint8_t _HwqIoctlWritePort8(uint64_t Port, uint8_t Value);
uint8_t _HwqIoctlWritePort16(uint64_t Port, uint16_t Value);
uint8_t _HwqIoctlWritePort32(uint64_t Port, uint32_t Value);
uint8_t _HwqIoctlReadRegister8(const void* Address);
uint16_t _HwqIoctlReadRegister16(const void* Address);
uint32_t _HwqIoctlReadRegister32(const void* Address);
uint8_t _HwqIoctlWriteRegister8(void* Address, uint8_t Value);
uint8_t _HwqIoctlWriteRegister16(void* Address, uint16_t Value);
uint8_t _HwqIoctlWriteRegister32(void* Address, uint32_t Value);
// The map clients hand the granted length back through Length.
HWQ_STATUS _HwqIoctlMmapAddress(void** VirtualAddress, uint64_t PhysicalAddress, uint32_t* Length);
HWQ_STATUS _HwqIoctlUnmapAddress(void* VirtualAddress, uint64_t PhysicalAddress, uint32_t Length);
uint64_t _HwqIoctlQueryValue(void);
void _HwqIoctlDelayMicroseconds(uint32_t Microseconds);
uint64_t _HwqIoctlGetPhysicalAddress(const void* VirtualAddress);
void* _HwqIoctlAllocateDma(uint32_t Size, uint32_t Alignment, uint64_t* PhysicalAddress);
void _HwqIoctlFreeDma(void* VirtualAddress);
uint32_t _HwqIoctlQueryArgumentA(uint64_t Argument);
uint32_t _HwqIoctlQueryArgumentB(uint64_t Argument);
uint32_t _HwqIoctlQueryArguments(uint64_t First, uint32_t Second, uint32_t Third);
HWQ_STATUS _HwqIoctlDebugPrint(const char* Text);
uint64_t _HwqIoctlSetDmaMemory(void* Destination, uint32_t Value, uint64_t Count);
uint64_t _HwqIoctlCopyFromDmaMemory(void* Destination, const void* Source, uint64_t Count);
uint64_t _HwqIoctlCopyBetweenDmaMemory(void* Destination, const void* Source, uint64_t Count);
uint64_t _HwqIoctlCopyToDmaMemory(void* Destination, const void* Source, uint64_t Count);
void _HwqIoctlSetDriverDebug(uint8_t Switch);
void* _HwqIoctlAllocateDmaToUser(uint32_t Size, uint32_t Alignment, uint64_t* PhysicalAddress,
                                 uint64_t ProcessId);
void _HwqIoctlFreeDmaFromUser(void* VirtualAddress, uint64_t ProcessId);
HWQ_STATUS _HwqIoctlMmapAddressToUser(void** VirtualAddress, uint64_t PhysicalAddress,
                                      uint32_t* Length, uint64_t ProcessId);
HWQ_STATUS _HwqIoctlUnmapAddressFromUser(void* VirtualAddress, uint64_t PhysicalAddress,
                                         uint32_t Length, uint64_t ProcessId);
uint64_t _HwqIoctlGetPhysicalAddressFromUser(const void* VirtualAddress);

// ---- IOCTL_HWQ_PCI_REQUEST --------------------------------------------------------------------
uint16_t _HwqIoctlPciQueryValue(void);
// Copies Count locations of the driver's list to Locations on status 0.
HWQ_STATUS _HwqIoctlGetPciLocations(HWQ_DEVICE_LOCATION* Locations, uint16_t Count);
HWQ_STATUS _HwqIoctlReadPciBytes(HWQ_DEVICE_LOCATION Location, uint32_t Argument,
                                 uint8_t* Bytes256);
// The value on status 0, else 0xFFFFFFFF.
HWQ_STATUS _HwqIoctlReadPciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                    uint32_t* Value);
HWQ_STATUS _HwqIoctlWritePciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                     uint32_t Value);
HWQ_STATUS _HwqIoctlPciSetValue(HWQ_DEVICE_LOCATION Location, uint32_t First, uint8_t Second,
                                uint32_t Third);

// ---- IOCTL_HWQ_INTERRUPT_REQUEST --------------------------------------------------------------
HWQ_STATUS _HwqIoctlInitializeInterrupts(uint64_t Context);
bool _HwqIoctlHasInterruptOccurred(uint64_t Context);
HWQ_STATUS _HwqIoctlUninitializeInterrupts(uint64_t Context);

// ---- IOCTL_HWQ_DRIVER_REQUEST -----------------------------------------------------------------
uint64_t _HwqIoctlCreateDeviceContext(void);
void _HwqIoctlBindDeviceContext(uint64_t Context, uint32_t PciAddress);
// The bound device's name, cut to Size characters with its terminator (empty when none).
void _HwqIoctlGetDeviceContextName(uint64_t Context, char* Name, uint32_t Size);
void _HwqIoctlFreeDeviceContext(uint64_t Context);
// The driver's answer byte: true when the mark was set or cleared.
bool _HwqIoctlSetAdapterInUse(HWQ_DEVICE_LOCATION Location, uint8_t InUse);

}  // extern "C"
