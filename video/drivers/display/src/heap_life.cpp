// The heap's life with the surface: made at surface enable over the video memory from the
// desktop's start (the desktop itself its first, pinned block), emptied of device bitmaps by
// eviction before the hardware is switched away, released at surface disable.
#include <cstddef>
#include <cstring>

#include "stream.h"

namespace {

// Builds the heap, empties it and tears it down. InitSurfaceHeap starts with one free block over
// all the memory, pins the desktop at its front, then makes the wrappers and copy slots; any
// failure goes through ReleaseSurfaceHeap, which copes with a half-built state. EvictBlock turns a
// device surface from video memory into a system bitmap while the surface record itself stays
// valid for its holder. DvDeviceSurfaceView hides that difference by returning a SURFOBJ for
// either kind. After a remap, RebaseSurfaceHeap corrects the stored addresses, while offsets stay
// as they are.
constexpr ULONG kBlocksPerChunk = 48, kBitmapsPerChunk = 30, kSurfacesPerChunk = 61;

// An empty list is a sentinel linked to itself. Its size exceeds what HeapAllocate accepts, and
// the list walks stop at its address.
void InitSentinel(DvSurfaceHeap* heap, DvHeapBlock* s, int32_t state) {
  std::memset(s, 0, sizeof *s);
  s->state = state;
  s->id = -1;
  s->size = s->aligned_size = kSentinelSize;
  s->next = s->previous = s;
  s->next_address = s->previous_address = s;
  s->heap = heap;
}

// Releases the old chunks first, which invalidates every block, bitmap and surface record taken
// from them.
void ResetPools(DvHeapState& h) {
  DvPoolRelease(&h.blocks);
  DvPoolRelease(&h.bitmaps);
  DvPoolRelease(&h.surfaces);
  // The records of a chunk must leave room for its 8-byte link: 61 surfaces of 64 bytes take 3904,
  // or 3912 with the link, out of 4000.
  DvPoolInit(&h.blocks, sizeof(DvHeapBlock), kBlocksPerChunk, offsetof(DvHeapBlock, next));
  DvPoolInit(&h.bitmaps, sizeof(DvOffscreenBitmap), kBitmapsPerChunk,
             offsetof(DvOffscreenBitmap, pool_link));
  DvPoolInit(&h.surfaces, sizeof(DvDeviceSurface), kSurfacesPerChunk,
             offsetof(DvDeviceSurface, pool_link));
}

void ReleaseWrappers(DvHeapState& h) {
  for (ULONG i = 0; i < 2; ++i) {
    // The lock is dropped before the surface is deleted. The null tests allow for a set that was
    // only partly made.
    if (h.wrapper_objects[i] != nullptr) EngUnlockSurface(h.wrapper_objects[i]);
    if (h.wrappers[i] != nullptr) EngDeleteSurface(h.wrappers[i]);
    h.wrapper_objects[i] = nullptr;
    h.wrappers[i] = nullptr;
  }
}

// Engine bitmaps that a bitmap's users point at it (size, stride and bits) before each use.
BOOL CreateWrappers(DvPdev* pdev) {
  DvHeapState& h = pdev->heap;
  // The larger of the two widths sizes both wrappers; DvDeviceSurfaceView overwrites size, stride
  // and bits at each use.
  const ULONG width =
      pdev->hw.largest_width > pdev->bitmap_pitch ? pdev->hw.largest_width : pdev->bitmap_pitch;
  const SIZEL size{static_cast<LONG>(width), static_cast<LONG>(pdev->bitmap_height)};
  for (ULONG i = 0; i < 2; ++i) {
    h.wrappers[i] =
        reinterpret_cast<HSURF>(EngCreateBitmap(size, static_cast<LONG>(width * pdev->bytes_pp),
                                                pdev->bitmap_format, BMF_TOPDOWN, h.heap.address));
    // What was made so far stays in the arrays for ReleaseWrappers to clean up.
    if (h.wrappers[i] == nullptr || !EngAssociateSurface(h.wrappers[i], pdev->hdev, 0))
      return FALSE;
    h.wrapper_objects[i] = EngLockSurface(h.wrappers[i]);
    if (h.wrapper_objects[i] == nullptr) return FALSE;
  }
  h.next_wrapper = 0;
  return TRUE;
}

BOOL CreateCopySlots(DvPdev* pdev) {
  DvSystemCopySlots& c = pdev->heap.copies;
  std::memset(&c, 0, sizeof c);
  // 1024 pixels a slot: at 4 bytes per pixel that is 4096 bytes, or 512 KB for all 128 slots.
  c.slot_size = pdev->bytes_pp * 1024;
  c.area = static_cast<UCHAR*>(EngAllocMem(0, kSystemCopySlots * c.slot_size, kDvTag));
  if (c.area == nullptr) return FALSE;
  // Pointing at the dummy spares AttachCopySlot a null test on the owner.
  for (DvOffscreenBitmap*& owner : c.owners) owner = &c.dummy;
  c.count = kSystemCopySlots;
  c.valid = 1;
  return TRUE;
}

// The desktop: the heap's first block, pinned, as wide as the bitmap pitch.
BOOL PlaceDesktop(DvPdev* pdev) {
  DvHeapState& h = pdev->heap;
  // A turned desktop keeps its scan-out image in front of the drawn desktop: the image takes the
  // heap's first pinned block, the drawn desktop the next.
  const ULONG scan_out = DvDrawStartBytes(pdev) - pdev->desktop_start_bytes;
  if (scan_out != 0 && HeapAllocate(&h.heap, scan_out, 0, kHeapPinned) == nullptr) return FALSE;
  DvHeapBlock* block = HeapAllocate(&h.heap, pdev->pitch * pdev->desktop_height, 0, kHeapPinned);
  // The drawn desktop must begin exactly behind the scan-out image; any other place fails the
  // setup.
  if (block == nullptr || block->start != scan_out) return FALSE;
  auto* bitmap = static_cast<DvOffscreenBitmap*>(DvPoolTake(&h.bitmaps));
  if (bitmap == nullptr) return FALSE;
  DvFillBitmapRecord(pdev, bitmap, block, pdev->pitch / pdev->bytes_pp, pdev->desktop_height);
  h.desktop = bitmap;
  pdev->shared->LastSource = reinterpret_cast<uintptr_t>(block);
  return TRUE;
}

}  // namespace

// Needs heap_start, video_memory and bytes_pp, so SetUpHardwareForMode must have succeeded first.
BOOL InitSurfaceHeap(DvPdev* pdev) {
  DvHeapState& h = pdev->heap;
  h.allocation_flags = pdev->hw.video_memory > 0x7FFFFF ? kHeapNeverEvict : 0;
  pdev->shared->LoadedSurface = 0xFFFFFFFF;
  ResetPools(h);
  DvSurfaceHeap& heap = h.heap;
  heap.pdev = pdev;
  heap.offset = static_cast<LONG>(pdev->heap_start - pdev->frame_buffer);
  heap.row_origin = heap.offset / static_cast<LONG>(pdev->bytes_pp);
  heap.address = pdev->heap_start;
  const ULONG used = static_cast<ULONG>(heap.offset);
  // Without the comparison, an offset beyond the end of memory would wrap to a huge total. A total
  // of 0 makes PlaceDesktop fail, and with it the setup.
  heap.total = pdev->hw.video_memory > used ? pdev->hw.video_memory - used : 0;
  InitSentinel(&heap, &heap.free, kBlockFree);
  InitSentinel(&heap, &heap.evictable, kBlockEvictable);
  InitSentinel(&heap, &heap.pinned, kBlockPinned);
  heap.largest = 0;
  h.desktop = nullptr;
  h.last_created = nullptr;
  if (heap.total != 0) {
    DvHeapBlock* all = DvTakeBlock(&heap);
    if (all == nullptr) {
      ReleaseSurfaceHeap(pdev);
      return FALSE;
    }
    all->state = kBlockFree;
    all->size = all->aligned_size = heap.total;
    all->id = static_cast<int32_t>(pdev->shared->NextHeapId++);
    // Linked by hand as the sole member of both the free list and the address chain.
    all->next = all->previous = &heap.free;
    heap.free.next = heap.free.previous = all;
    all->next_address = all->previous_address = &heap.free;
    heap.free.next_address = heap.free.previous_address = all;
    heap.largest = heap.total;
  }
  // The desktop comes first because it must get the lowest address, while the heap is still one
  // free block.
  if (!PlaceDesktop(pdev) || !CreateWrappers(pdev) || !CreateCopySlots(pdev)) {
    ReleaseSurfaceHeap(pdev);
    return FALSE;
  }
  return TRUE;
}

void ReleaseSurfaceHeap(DvPdev* pdev) {
  DvHeapState& h = pdev->heap;
  if (h.copies.area != nullptr) EngFreeMem(h.copies.area);
  h.copies.area = nullptr;
  h.copies.valid = 0;
  h.copies.count = 0;
  ReleaseWrappers(h);
  // Blocks are not freed one by one: their records vanish with the chunks. The sentinels are reset
  // below because their links would otherwise point into released memory.
  DvPoolRelease(&h.blocks);
  DvPoolRelease(&h.bitmaps);
  DvPoolRelease(&h.surfaces);
  h.desktop = nullptr;
  h.last_created = nullptr;
  h.heap.largest = h.heap.total = 0;
  InitSentinel(&h.heap, &h.heap.free, kBlockFree);
  InitSentinel(&h.heap, &h.heap.evictable, kBlockEvictable);
  InitSentinel(&h.heap, &h.heap.pinned, kBlockPinned);
  // These two hold addresses of block records, which no longer exist.
  if (pdev->shared != nullptr) {
    pdev->shared->LastSource = 0;
    pdev->shared->LastDestination = 0;
  }
}

// A device bitmap's pixels move into a new system-memory bitmap that the engine draws into
// itself from then on; its video memory is freed.
DvHeapBlock* EvictBlock(DvPdev* pdev, DvHeapBlock* block) {
  DvOffscreenBitmap* bitmap = block->bitmap;
  DvDeviceSurface* surface = bitmap != nullptr ? bitmap->surface : nullptr;
  // Blocks without a device surface, such as the driver's own allocations, are refused;
  // HeapAllocate then gives up.
  if (surface == nullptr || surface->kind != kSurfaceVideo) return nullptr;
  const SIZEL size{static_cast<LONG>(surface->width), static_cast<LONG>(surface->height)};
  HSURF system =
      reinterpret_cast<HSURF>(EngCreateBitmap(size, 0, pdev->bitmap_format, BMF_TOPDOWN, nullptr));
  // Until the new bitmap is created, associated and locked, nothing of the old one changes, so a
  // failure leaves the surface usable in video memory.
  SURFOBJ* so = nullptr;
  if (system == nullptr || !EngAssociateSurface(system, pdev->hdev, 0) ||
      (so = EngLockSurface(system)) == nullptr) {
    if (system != nullptr) EngDeleteSurface(system);
    return nullptr;
  }
  // The engine may still draw into it: the processor copies once it is done.
  DvSynchronizeForCpu(pdev);
  // Visible pixels without the pitch padding: a width of 100 at 4 bytes copies 400 of each
  // 512-byte row. Rows go one at a time because the engine chose the new bitmap's stride.
  const ULONG row = surface->width * pdev->bytes_pp;
  for (ULONG y = 0; y < surface->height; ++y)
    std::memcpy(static_cast<UCHAR*>(so->pvScan0) + static_cast<LONG>(y) * so->lDelta,
                bitmap->kernel + y * bitmap->pitch_bytes, row);
  surface->kind = kSurfaceEvicted;
  // Shares a union with surface->bitmap, so from here the bitmap is reachable only through the
  // local variable.
  surface->system = so;
  surface->evicted_word = 0;
  // Taken before the free below, which increments the heap's generation.
  surface->generation = pdev->heap.generation;
  bitmap->surface = nullptr;
  return DvFreeBitmapBlock(bitmap);
}

BOOL EvictAll(DvSurfaceHeap* heap) {
  BOOL all = TRUE;
  for (DvHeapBlock* b = heap->evictable.previous; b != &heap->evictable;) {
    // Fetched beforehand, since eviction unlinks b and may return its record to the pool. The
    // older block is still evictable, so merging cannot remove it.
    DvHeapBlock* older = b->previous;
    // A failure is noted and the walk goes on, so the remaining bitmaps are still moved out.
    if (EvictBlock(heap->pdev, b) == nullptr) all = FALSE;
    b = older;
  }
  return all;
}

BOOL PrepareHeapForModeChange(DvPdev* pdev, BOOL enable) {
  if (!enable) return EvictAll(&pdev->heap.heap);
  pdev->shared->LoadedSurface = 0xFFFFFFFF;
  DvStagingReset(pdev);
  return TRUE;
}

void RebaseSurfaceHeap(DvPdev* pdev) {
  DvSurfaceHeap& heap = pdev->heap.heap;
  if (heap.address == nullptr || heap.address == pdev->heap_start) return;
  heap.address = pdev->heap_start;
  // The address chain reaches blocks of every state, so pinned bitmaps such as the desktop are
  // corrected too.
  for (DvHeapBlock* b = heap.free.next_address; b != &heap.free; b = b->next_address)
    if (b->bitmap != nullptr) b->bitmap->kernel = heap.address + b->aligned_start;
  DvPointer& p = pdev->pointer;
  if (p.images_block != nullptr)
    for (ULONG i = 0; i < 2; ++i)
      p.images[i].address = heap.address + p.images_block->aligned_start + i * p.images[i].size;
}

SURFOBJ* DvDeviceSurfaceView(DvDeviceSurface* surface, BOOL read_copy) {
  DvPdev* pdev = surface->pdev;
  if (surface->kind == kSurfaceEvicted) return surface->system;
  DvOffscreenBitmap* bitmap = surface->bitmap;
  if (bitmap == nullptr || bitmap == pdev->heap.desktop) return pdev->whole_memory_object;
  DvHeapState& h = pdev->heap;
  // The two wrappers alternate, so a view holds until the second later call that uses a wrapper; a
  // third view would overwrite the first.
  SURFOBJ* view = h.wrapper_objects[h.next_wrapper];
  if (view == nullptr) return nullptr;
  h.next_wrapper ^= 1;  // an operation's two surfaces get a wrapper each
  view->sizlBitmap = SIZEL{static_cast<LONG>(surface->width), static_cast<LONG>(surface->height)};
  // The copy has the same row pitch as the bitmap, so the stride below serves both.
  const bool copy = read_copy && bitmap->system_copy != nullptr && bitmap->system_copy_valid;
  view->pvBits = view->pvScan0 = copy ? bitmap->system_copy : bitmap->kernel;
  view->lDelta = static_cast<LONG>(bitmap->pitch_bytes);
  view->cjBits = bitmap->pitch_bytes * bitmap->height;
  return view;
}
