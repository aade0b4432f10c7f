// The pattern cache: 4096 bytes of video memory seen as bands of 8 rows of 32 pixels, three slots
// of 8 x 8 pixels a band (two of 16 x 8 at 24 bits a pixel), given to colour brushes round robin.
#include <cstring>

#include "brush.h"

namespace {

constexpr ULONG kCacheBytes = 4096;

// Where the cache lies: a pinned heap block, 256 pixels aligned.
BOOL PlaceCache(DvPdev* pdev, DvPatternCache* cache) {
  DvHeapBlock* block =
      HeapAllocate(&pdev->heap.heap, kCacheBytes, 256 * pdev->bytes_pp, kHeapPinned);
  if (block == nullptr) return FALSE;
  cache->block = block;
  // A byte offset from the start of the frame buffer, as the use for cache.bits shows.
  cache->origin = static_cast<ULONG>(pdev->heap.heap.offset) + block->aligned_start;
  return TRUE;
}

}  // namespace

BOOL DvPatternCacheCreate(DvPdev* pdev) {
  DvPatternCache& cache = pdev->patterns;
  std::memset(&cache, 0, sizeof cache);
  if (!PlaceCache(pdev, &cache)) return FALSE;
  const bool wide = pdev->bytes_pp == 3;
  // A band is 256 pixels. At 1, 2, 3 and 4 bytes a pixel this gives 16, 8, 5 and 4 bands, hence
  // 48, 24, 10 and 12 slots.
  const ULONG bands = (kCacheBytes / pdev->bytes_pp) >> 8, per_band = wide ? 2 : 3;
  cache.count = bands * per_band;
  cache.slots = static_cast<DvPatternSlot*>(
      EngAllocMem(FL_ZERO_MEMORY, cache.count * sizeof(DvPatternSlot), kDvTag));
  if (cache.slots == nullptr) return FALSE;
  cache.bits = pdev->frame_buffer + cache.origin;
  for (ULONG i = 0; i < cache.count; ++i) {
    DvPatternSlot& slot = cache.slots[i];
    slot.x = (i % per_band) * (wide ? 16 : 8);
    slot.y = (i / per_band) * 8;
    // Counted in pixels from the cache's origin, equal to y x 32 + x: at 8 bits slot 4 has x 8, y
    // 8 and address 264.
    slot.address = (i / per_band) * 256 + slot.x;
  }
  pdev->flags |= 0x2;  // pattern cache present
  return TRUE;
}

// Tests the slots and the block separately, so it also clears up after a creation that stopped
// halfway, and a second call does nothing.
void DvPatternCacheRelease(DvPdev* pdev) {
  DvPatternCache& cache = pdev->patterns;
  if (cache.slots != nullptr) EngFreeMem(cache.slots);
  cache.slots = nullptr;
  if (cache.block != nullptr) HeapFree(cache.block);
  cache.block = nullptr;
  cache.count = cache.next = 0;
  pdev->flags &= ~0x2u;
}

// Brushes keep their links to the slots, so a link proves nothing unless the slot's owner is still
// that brush.
void DvPatternCacheForget(DvPdev* pdev) {
  DvPatternCache& cache = pdev->patterns;
  for (ULONG i = 0; i < cache.count; ++i) cache.slots[i].owner = nullptr;
}

// Taking a slot silently dispossesses its previous owner, whose link is left as it was. The cache
// must exist, since the slot is used unchecked.
void DvPatternCacheUpload(DvPdev* pdev, DvRealizedBrush* brush) {
  DvPatternCache& cache = pdev->patterns;
  DvPatternSlot& slot = cache.slots[cache.next];
  cache.next = cache.next + 1 == cache.count ? 0 : cache.next + 1;
  slot.owner = brush;
  brush->link = &slot;
  const bool wide = pdev->bytes_pp == 3;
  const ULONG columns = wide ? 16 : 8;
  // Each packet carries 16 pattern bytes: 4 packets at 8 bits a pixel, 24 at 24 bits, 16 at 32
  // bits.
  const ULONG packets = pdev->bytes_pp * columns * 8 / 16;
  DvEmitPacket(pdev, 0x182221AE, cache.origin, (slot.x + columns - 1) << 16 | slot.x,
               slot.y << 16 | 8, columns - 1);
  DvEmitPacket(pdev, 0x40231D1B, 0, 0, 32, 0x840C6009);
  uint32_t data[4];
  for (ULONG i = 0; i < packets; ++i) {
    std::memcpy(data, DvBrushPattern(brush) + 16 * i, sizeof data);
    DvEmitPacket(pdev, 0x0F0E0D0C, data[0], data[1], data[2], data[3]);
  }
  // The engine now addresses the cache; without this, DvLoadAddressing could take the last
  // destination as still loaded and skip its packet.
  pdev->shared->LoadedSurface = 0xFFFFFFFF;
  DvStreamKick(pdev);
}
