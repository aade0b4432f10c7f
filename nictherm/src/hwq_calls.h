// The hardware-access library's calls that the service makes besides the adapter functions of
// hwq.h: library start and release, physical memory, PCI configuration access.
#pragma once
#include <cstdint>

#include "hwq.h"
#include "hwq_bus.h"

extern "C" {
HWQ_STATUS HwqInitializeLibrary(void);
HWQ_STATUS HwqReleaseLibrary(void);
// The length is in and out: the mapping may grant another length, which the copy and the unmap use.
HWQ_STATUS HwqMmapAddress(void** MappedAddress, uint64_t PhysicalAddress, uint32_t* Length);
HWQ_STATUS HwqUnmapAddress(void* MappedAddress, uint64_t PhysicalAddress, uint32_t Length);
void HwqCopyFromDmaMemory(void* Destination, const void* Source, uint32_t Count);
void HwqCopyToDmaMemory(void* Destination, const void* Source, uint32_t Count);
}
