// Device-visible memory for the shared block and the buffer service: common buffers of the
// port driver, contiguous memory at interface level 0x500, and command buffers from the AGP
// aperture.
#include <cstring>

#include "shared_block.h"

namespace {

// Obtains and returns memory that both the processor and the device can address, choosing the
// source by interface level and by the port services found. AllocateCommonMemory and
// ReleaseCommonMemory are a bare pair whose caller keeps size and addresses. The buffer service's
// allocators instead describe each buffer in a record, linked into Runtime.Allocations only once
// the memory exists; FindAllocation looks it up there and ReleaseAllocation undoes it. The
// typedefs give the services, stored as untyped pointers, their call signatures back. No lock is
// taken here around the list.
typedef PVOID (*AllocateCommon)(PVOID, PVP_DMA_ADAPTER, ULONG, PPHYSICAL_ADDRESS, BOOLEAN, PVOID);
typedef void (*ReleaseCommon)(PVOID, PVP_DMA_ADAPTER, ULONG, PHYSICAL_ADDRESS, PVOID, BOOLEAN);
typedef PVOID (*GetCommon)(PVOID, ULONG, ULONG, PPHYSICAL_ADDRESS, PULONG, BOOLEAN);
typedef void (*FreeCommon)(PVOID, ULONG, PVOID, PHYSICAL_ADDRESS, BOOLEAN);

// New records go to the front. A null Previous marks the head of the list, which ReleaseAllocation
// relies on when it unlinks.
void Link(PVIDEO_PRIV_DEVICE_EXTENSION extension, V310_BUFFER_ALLOCATION* record) {
  record->Previous = nullptr;
  record->Next = extension->Runtime.Allocations;
  if (record->Next != nullptr) record->Next->Previous = record;
  extension->Runtime.Allocations = record;
}

V310_BUFFER_ALLOCATION* NewRecord(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG pages,
                                  ULONG kind) {
  auto* record = static_cast<V310_BUFFER_ALLOCATION*>(
      AllocatePool(extension, TRUE, sizeof(V310_BUFFER_ALLOCATION)));
  if (record == nullptr) return nullptr;
  // Zeroing matters beyond Pages and Kind: the allocators below take a null Kernel or context as
  // the sign that a step delivered nothing.
  std::memset(record, 0, sizeof *record);
  record->Pages = pages;
  record->Kind = kind;
  return record;
}

}  // namespace

PVOID AllocateCommonMemory(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG bytes,
                           PHYSICAL_ADDRESS* physical, BOOLEAN cached) {
  const V310_OPTIONAL_SERVICES& s = extension->Services;
  // This form needs both the routine and the adapter object; otherwise the older form is tried,
  // and with neither the result is null. ReleaseCommonMemory chooses its routine afresh from
  // Services, so these fields must stay the same while a buffer is in use.
  if (s.AllocateCommonBuffer != nullptr && s.DmaAdapter != nullptr)
    return reinterpret_cast<AllocateCommon>(s.AllocateCommonBuffer)(
        extension, static_cast<PVP_DMA_ADAPTER>(s.DmaAdapter), bytes, physical, cached, nullptr);
  if (s.GetCommonBuffer != nullptr) {
    ULONG actual = 0;
    PVOID memory = reinterpret_cast<GetCommon>(s.GetCommonBuffer)(extension, bytes, 4096,
                                                                   physical, &actual, cached);
    // A buffer shorter than requested counts as a failure and goes back with the size that was
    // actually delivered.
    if (memory != nullptr && actual < bytes) {
      reinterpret_cast<FreeCommon>(s.FreeCommonBuffer)(extension, actual, memory, *physical,
                                                        cached);
      return nullptr;
    }
    return memory;
  }
  return nullptr;
}

void ReleaseCommonMemory(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG bytes, PVOID memory,
                         PHYSICAL_ADDRESS physical, BOOLEAN cached) {
  const V310_OPTIONAL_SERVICES& s = extension->Services;
  if (memory == nullptr) return;
  if (s.ReleaseCommonBuffer != nullptr && s.DmaAdapter != nullptr)
    reinterpret_cast<ReleaseCommon>(s.ReleaseCommonBuffer)(
        extension, static_cast<PVP_DMA_ADAPTER>(s.DmaAdapter), bytes, physical, memory, cached);
  else if (s.FreeCommonBuffer != nullptr)
    reinterpret_cast<FreeCommon>(s.FreeCommonBuffer)(extension, bytes, memory, physical, cached);
}

V310_BUFFER_ALLOCATION* AllocateDmaMemory(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG pages,
                                          ULONG kind) {
  // Keeps pages * 4096 within 32 bits: the largest count let through, 1048575, gives 4294963200
  // bytes, and one page more would wrap to 0.
  if (pages == 0 || pages > 0xFFFFFFFFu / 4096) return nullptr;
  V310_BUFFER_ALLOCATION* record = NewRecord(extension, pages, kind);
  if (record == nullptr) return nullptr;
  const ULONG bytes = pages * 4096;
  if (g_V310.InterfaceLevel == 0x500) {
    PHYSICAL_ADDRESS highest;
    // The record keeps the physical address in 32 bits, so the memory has to lie below 4 GB.
    highest.QuadPart = 0xFFFFFFFF;
    record->Kernel = MmAllocateContiguousMemory(bytes, highest);
    if (record->Kernel != nullptr)
      record->Physical = static_cast<ULONG>(MmGetPhysicalAddress(record->Kernel).QuadPart);
    // Physical address 0 is treated as no usable address; clearing Kernel sends this case through
    // the common failure path, which frees the record.
    if (record->Kernel != nullptr && record->Physical == 0) {
      MmFreeContiguousMemory(record->Kernel);
      record->Kernel = nullptr;
    }
  } else if (extension->Services.AllocateCommonBuffer != nullptr &&
             extension->Services.DmaAdapter != nullptr) {
    PHYSICAL_ADDRESS physical{};
    // The bit of value 4 in kind asks for uncached memory. The contiguous path above does not look
    // at it.
    record->Kernel = AllocateCommonMemory(extension, bytes, &physical, (kind & 4) == 0);
    record->Physical = static_cast<ULONG>(physical.QuadPart);
  }
  if (record->Kernel == nullptr) {
    FreePool(extension, record);
    return nullptr;
  }
  Link(extension, record);
  return record;
}

V310_BUFFER_ALLOCATION* AllocateAgpCommandBuffer(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                                                 ULONG pages, ULONG kind) {
  const VIDEO_PORT_AGP_SERVICES& agp = extension->Services.Agp;
  if (!extension->Services.AgpPresent || pages == 0 || pages > 0xFFFFFFFFu / 4096) return nullptr;
  // The bit of value 1 marks the record as AGP memory, and ReleaseAllocation picks its path by it.
  // AllocateDmaMemory stores kind unchanged, so its callers must leave that bit clear.
  V310_BUFFER_ALLOCATION* record = NewRecord(extension, pages, kind | 1);
  if (record == nullptr) return nullptr;
  const VIDEO_PORT_CACHE_TYPE cache = (kind & 4) ? VpNonCached : VpCached;
  PHYSICAL_ADDRESS physical = agp.AgpReservePhysical(extension, pages, cache,
                                                     &record->PhysicalContext);
  bool ok = physical.QuadPart != 0 && record->PhysicalContext != nullptr;
  // Each step runs only if the one before it succeeded, and its result tells the cleanup how far
  // things got. If this commit fails, for instance, reserved stays null and only the physical
  // reservation is released.
  bool committed = ok && agp.AgpCommitPhysical(extension, record->PhysicalContext, pages, 0);
  PVOID reserved = committed ? agp.AgpReserveVirtual(extension, nullptr,
                                                     record->PhysicalContext,
                                                     &record->VirtualContext)
                             : nullptr;
  PVOID kernel = (reserved != nullptr && record->VirtualContext != nullptr)
                     ? agp.AgpCommitVirtual(extension, record->VirtualContext, pages, 0)
                     : nullptr;
  if (kernel == nullptr) {
    // Undo in reverse order.
    if (reserved != nullptr) agp.AgpReleaseVirtual(extension, record->VirtualContext);
    if (committed) agp.AgpFreePhysical(extension, record->PhysicalContext, pages, 0);
    if (ok) agp.AgpReleasePhysical(extension, record->PhysicalContext);
    FreePool(extension, record);
    return nullptr;
  }
  record->Kernel = kernel;
  record->Physical = static_cast<ULONG>(physical.QuadPart);
  Link(extension, record);
  return record;
}

// Matches the start address of a buffer only; an address further inside it yields null.
V310_BUFFER_ALLOCATION* FindAllocation(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG_PTR kernel) {
  for (V310_BUFFER_ALLOCATION* r = extension->Runtime.Allocations; r != nullptr; r = r->Next)
    if (reinterpret_cast<ULONG_PTR>(r->Kernel) == kernel) return r;
  return nullptr;
}

// The record must be on the list: with a null Previous, its Next becomes the new head. The record
// itself is freed at the end, so the caller's pointer is dead afterwards.
void ReleaseAllocation(PVIDEO_PRIV_DEVICE_EXTENSION extension, V310_BUFFER_ALLOCATION* record) {
  if (record->Previous != nullptr)
    record->Previous->Next = record->Next;
  else
    extension->Runtime.Allocations = record->Next;
  if (record->Next != nullptr) record->Next->Previous = record->Previous;
  if (record->Kind & 1) {
    const VIDEO_PORT_AGP_SERVICES& agp = extension->Services.Agp;
    // Virtual side before physical side, and committed pages before their reservation, the reverse
    // of how AllocateAgpCommandBuffer built them up.
    agp.AgpFreeVirtual(extension, record->VirtualContext, record->Pages, 0);
    agp.AgpReleaseVirtual(extension, record->VirtualContext);
    agp.AgpFreePhysical(extension, record->PhysicalContext, record->Pages, 0);
    agp.AgpReleasePhysical(extension, record->PhysicalContext);
  } else if (g_V310.InterfaceLevel == 0x500) {
    MmFreeContiguousMemory(record->Kernel);
  } else {
    // Size, address and caching are rebuilt from the record so that they match the allocation: 3
    // pages give back 12288 bytes.
    PHYSICAL_ADDRESS physical;
    physical.QuadPart = record->Physical;
    ReleaseCommonMemory(extension, record->Pages * 4096, record->Kernel, physical,
                        (record->Kind & 4) == 0);
  }
  FreePool(extension, record);
}
