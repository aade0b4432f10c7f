// Command buffers at interface level 0x500 come from one AGP reservation of 4096 pages, committed
// run by run. The page map holds, for each page of a run of n pages starting at a, n - (i - a);
// 0 marks a free page.
#include <cstring>

#include "shared_block.h"

namespace {

// Hands out runs of 4096-byte pages from a single AGP reservation, which is made on the first
// allocation and kept when runs are released. PoolAllocate picks a run, commits its physical and
// then its virtual pages, and only then records it in the page map; PoolRelease reads the run's
// length back from that map, so the caller passes just the address. InUse counts allocated pages,
// and End is one past the highest allocated page. All of this state sits in Runtime.Pool and is
// changed without a lock here.
BOOLEAN ReservePool(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  V310_PAGE_POOL& pool = extension->Runtime.Pool;
  const VIDEO_PORT_AGP_SERVICES& agp = extension->Services.Agp;
  if (pool.Reserved) return TRUE;
  if (!extension->Services.AgpPresent || extension->CommandPageMap == nullptr) return FALSE;
  static const VIDEO_PORT_CACHE_TYPE kCaches[2] = {VpCached, VpNonCached};
  // Cached memory is tried first, uncached second. A physical reservation whose virtual half fails
  // is released before the next try.
  for (VIDEO_PORT_CACHE_TYPE cache : kCaches) {
    pool.PhysicalContext = nullptr;
    pool.Physical = agp.AgpReservePhysical(extension, V310_POOL_PAGES, cache,
                                           &pool.PhysicalContext);
    if (pool.Physical.QuadPart == 0 || pool.PhysicalContext == nullptr) continue;
    pool.VirtualContext = nullptr;
    pool.Kernel = agp.AgpReserveVirtual(extension, nullptr, pool.PhysicalContext,
                                        &pool.VirtualContext);
    if (pool.Kernel != nullptr && pool.VirtualContext != nullptr) {
      pool.Map = static_cast<ULONG*>(extension->CommandPageMap);
      std::memset(pool.Map, 0, V310_POOL_PAGES * sizeof(ULONG));
      pool.InUse = pool.End = 0;
      pool.Reserved = TRUE;
      return TRUE;
    }
    agp.AgpReleasePhysical(extension, pool.PhysicalContext);
  }
  return FALSE;
}

// The first run of at least `pages` free pages from page 0, skipping allocated runs whole.
ULONG FirstFit(const V310_PAGE_POOL& pool, ULONG pages) {
  ULONG page = 0;
  // This bound also keeps the inner scan inside the map. Looking for 3 pages with pages 0-1 free
  // and 2-5 allocated, the scan stops at 2, reads 4 there and goes on at page 6.
  while (page + pages <= V310_POOL_PAGES) {
    if (pool.Map[page] != 0) {
      page += pool.Map[page];
      continue;
    }
    ULONG free = 0;
    while (free < pages && pool.Map[page + free] == 0) ++free;
    if (free == pages) return page;
    page += free;
  }
  return V310_POOL_PAGES;
}

}  // namespace

BOOLEAN PoolServesCommandBuffers(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  // Bits 5 to 7 of StateBits: 0x60 gives 3 and qualifies, 0x80 gives 4 and does not.
  const ULONG memory_config = (extension->Hal->StateBits >> 5) & 7;
  return g_V310.InterfaceLevel == 0x500 &&
         (memory_config == 3 || memory_config == 5 || memory_config == 6 || memory_config == 7);
}

ULONG PoolAllocate(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG pages, ULONG_PTR* kernel,
                   ULONG* physical) {
  V310_PAGE_POOL& pool = extension->Runtime.Pool;
  const VIDEO_PORT_AGP_SERVICES& agp = extension->Services.Agp;
  if (!ReservePool(extension)) return ERROR_NOT_ENOUGH_MEMORY;
  if (pages == 0 || pages > V310_POOL_PAGES) return ERROR_NOT_ENOUGH_MEMORY;
  // Space after the highest run is used first; gaps are searched only when the tail is too short.
  // With End at 4090, a request for 10 pages goes to FirstFit, which returns 4096 when nothing
  // fits.
  ULONG first = pool.End + pages <= V310_POOL_PAGES ? pool.End : FirstFit(pool, pages);
  if (first >= V310_POOL_PAGES) return ERROR_NOT_ENOUGH_MEMORY;
  if (!agp.AgpCommitPhysical(extension, pool.PhysicalContext, pages, first))
    return ERROR_NOT_ENOUGH_MEMORY;
  if (agp.AgpCommitVirtual(extension, pool.VirtualContext, pages, first) == nullptr) {
    agp.AgpFreePhysical(extension, pool.PhysicalContext, pages, first);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  // A run of 3 pages at page 10 stores 3, 2, 1 in entries 10 to 12.
  for (ULONG i = 0; i < pages; ++i) pool.Map[first + i] = pages - i;
  pool.InUse += pages;
  if (first + pages > pool.End) pool.End = first + pages;
  *kernel = reinterpret_cast<ULONG_PTR>(pool.Kernel) + 4096 * ULONG_PTR{first};
  *physical = static_cast<ULONG>(pool.Physical.QuadPart) + 4096 * first;
  return NO_ERROR;
}

ULONG PoolRelease(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG_PTR kernel) {
  V310_PAGE_POOL& pool = extension->Runtime.Pool;
  const VIDEO_PORT_AGP_SERVICES& agp = extension->Services.Agp;
  const ULONG_PTR base = reinterpret_cast<ULONG_PTR>(pool.Kernel);
  if (!pool.Reserved || pool.InUse == 0 || kernel < base ||
      kernel >= base + ULONG_PTR{V310_POOL_PAGES} * 4096)
    return ERROR_NOT_ENOUGH_MEMORY;
  const ULONG first = static_cast<ULONG>((kernel - base) / 4096);
  // For that run, an address in page 11 reads 2 while entry 10 holds 3, so it is rejected as not
  // the start. Releasing a page that is already free succeeds without effect as long as other runs
  // remain.
  const ULONG pages = pool.Map[first];
  if (pages == 0) return NO_ERROR;
  // Inside a run: the entry before it is larger.
  if ((kernel - base) % 4096 != 0 || (first > 0 && pool.Map[first - 1] > pages))
    return ERROR_INVALID_PARAMETER;
  agp.AgpFreeVirtual(extension, pool.VirtualContext, pages, first);
  agp.AgpFreePhysical(extension, pool.PhysicalContext, pages, first);
  for (ULONG i = 0; i < pages; ++i) pool.Map[first + i] = 0;
  pool.InUse -= pages;
  while (pool.End > 0 && pool.Map[pool.End - 1] == 0) --pool.End;
  return NO_ERROR;
}
