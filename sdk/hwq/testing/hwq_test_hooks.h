// Hooks into the library's process-wide state that only tests and benchmarks use: placing a
// family of their own in a module slot, putting configuration access back as a new process
// has it, and counting what the library still holds. No product code includes this header.
#pragma once
#include <cstdint>

#include "hwq_module.h"

extern "C" {

// Replaces the module entry points of a slot (0 to 9) and answers the previous ones; null and
// nothing replaced for a slot outside the registry or for null entry points.
const ModuleEntryPoints* _HwqReplaceModuleEntryPoints(uint32_t Slot,
                                                      const ModuleEntryPoints* EntryPoints);

// The process-wide state of configuration access as a new process has it: the driver path on
// and no MCFG base known.
void _HwqResetPciDriverPath(void);
void _HwqResetMcfgBaseCache(void);
// True while whole-dword location accesses still go to the kernel driver first.
bool _HwqIsPciDriverPathEnabled(void);

// The devices whose configuration a storing slot search kept, in the order stored.
uint32_t _HwqGetRecordedDeviceCount(void);
// Lowers the largest DMA block one allocation grants (HwqGetMaximumDmaAllocationSize), so that
// the callers' smaller-buffer paths can be reached; 0 puts the usual 128 KB back.
void _HwqSetMaximumDmaAllocationSize(uint32_t Bytes);
// Blocks of HwqAllocateMemory not freed yet.
uint32_t _HwqGetOutstandingAllocations(void);

// Serves physical memory from `Size` bytes at `Bytes` standing for the physical range from
// `Base`, in place of the driver: a map inside it answers a pointer into the bytes (its length
// shortened to the image's end), one outside fails with HWQ_MMAP_FAILED, and the library
// touches mapped memory directly. Null puts the driver back. For harnesses that feed the
// firmware-table and option-card readers a buffer.
void _HwqUsePhysicalMemoryImage(uint8_t* Bytes, uint64_t Base, uint64_t Size);

// Delays return at once, without a request to the driver (true), or wait again (false). For
// harnesses that answer an adapter's register slots themselves, where nothing on the machine
// needs the time to pass: every poll of a loop then costs a call, not a driver request.
void _HwqSkipDelays(bool Skip);

}  // extern "C"
