// The NIC hardware-access library: start-up, the access mode and the physical-memory access
// that its callers use. The rest of the operating-system layer (ports, registers, DMA memory,
// delays, threads, the debug print) is what the library offers its family modules
// (adapters/include/hwq_services.h).
//
// A program calls HwqInitializeLibrary once before any other library function and
// HwqReleaseLibrary at its end. The access mode is fixed at start-up by the registry value
// "MapToUser" under HKLM\Software\Orvik\SDK: 1 (the default) maps physical ranges and DMA
// memory into the process (direct access), any other value makes every register, mapping and
// DMA-memory access a request to the library's kernel driver (driver access).
#pragma once
#include "hwq_types.h"

extern "C" {

// ---- Start-up and configuration -------------------------------------------------------------
// 0, HWQ_INCORRECT_OS before the kernel driver is touched, or the status of opening the driver
// (HWQ_ACCESS_DENIED without administrator rights, HWQ_CONNECT_TO_DRIVER_FAILED).
HWQ_STATUS HwqInitializeLibrary(void);
// Closes the driver connection (the last user also stops and removes the driver service);
// always 0.
HWQ_STATUS HwqReleaseLibrary(void);
// Operating-system codes of OsVersionInfo.
enum {
  HWQ_OS_UNKNOWN = 0,
  HWQ_OS_WIN9X = 6,
  HWQ_OS_NT4 = 8,
  HWQ_OS_NT = 9,
  HWQ_OS_X86 = 10,
  HWQ_OS_IA64 = 11,
  HWQ_OS_X64 = 12,
};
// True when the operating system is supported; the code goes to Code when given (not when the
// version cannot be read).
bool OsVersionInfo(uint32_t* Code);
// 0 when the caller's token holds the Administrators group enabled (or on the Windows 9x
// platform), HWQ_RESOURCE_ALLOCATION_FAILED, else HWQ_ACCESS_DENIED.
HWQ_STATUS HwqCheckAdministrator(void);

// ---- Access mode -----------------------------------------------------------------------------
bool HwqIsDirectAccessMode(void);
// Driver access for the rest of the process.
void HwqDisableDirectAccessMode(void);

// ---- Physical memory -------------------------------------------------------------------------
// Maps Length bytes of physical memory. Length is in and out: the driver may grant another
// length, which the caller then uses for its copies and for HwqUnmapAddress.
HWQ_STATUS HwqMmapAddress(void** MappedAddress, uint64_t PhysicalAddress, uint32_t* Length);
HWQ_STATUS HwqUnmapAddress(void* MappedAddress, uint64_t PhysicalAddress, uint32_t Length);
// Copies to, from and inside mapped physical or DMA memory (a driver request each in driver
// access).
void HwqSetDmaMemory(void* Address, uint8_t Value, uint32_t Count);
void HwqCopyFromDmaMemory(void* Destination, const void* Source, uint32_t Count);
void HwqCopyBetweenDmaMemory(void* Destination, const void* Source, uint32_t Count);
void HwqCopyToDmaMemory(void* Destination, const void* Source, uint32_t Count);

}  // extern "C"
