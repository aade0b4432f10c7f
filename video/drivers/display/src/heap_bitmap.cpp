// Bitmaps in the heap: their placement record (position in screen-pitch units, offsets the engine
// addresses them by, block-write permission), their system-memory copy slot, the engine's clear
// of a new bitmap and the sync tag that guards freed memory.
#include <cstring>

#include "stream.h"

namespace {

// Ties a bitmap record to its heap block and keeps the two consistent. HeapAllocateBitmap sizes
// and allocates the block, fills the record from it and may lend it a slot of the shared
// system-copy area; DvFreeBitmapBlock returns the slot, tags the memory with a sync packet and
// gives back record and block. ClearOffscreenBitmap fills the bitmap through the command stream
// and brings its system copy to the same state. A slot belongs to a bitmap only while both sides
// name each other, which is why release checks the owner first.
void ReleaseCopySlot(DvPdev* pdev, DvOffscreenBitmap* bitmap) {
  DvSystemCopySlots& c = pdev->heap.copies;
  if (bitmap->system_copy != nullptr && bitmap->system_copy_slot < c.count &&
      c.owners[bitmap->system_copy_slot] == bitmap)
    c.owners[bitmap->system_copy_slot] = &c.dummy;
  bitmap->system_copy = nullptr;
  bitmap->system_copy_valid = 0;
}

// From the rotating index, the first slot its owner does not hold; back at the start, the start
// slot is taken from its owner.
void AttachCopySlot(DvPdev* pdev, DvOffscreenBitmap* bitmap) {
  DvSystemCopySlots& c = pdev->heap.copies;
  // A slot holds 1024 pixels, so a 32 x 32 bitmap just fits; larger ones go without a copy.
  if (!c.valid || c.count == 0 || c.slot_size < bitmap->pitch_bytes * bitmap->height) return;
  ULONG slot = c.next % c.count;
  for (ULONG i = 0; i < c.count; ++i) {
    const ULONG s = (c.next + i) % c.count;
    const DvOffscreenBitmap* owner = c.owners[s];
    if (owner == &c.dummy || owner->system_copy == nullptr || owner->system_copy_slot != s) {
      slot = s;
      break;
    }
  }
  DvOffscreenBitmap* owner = c.owners[slot];
  // The displaced owner loses its copy, and DvDeviceSurfaceView then reads its video memory
  // instead.
  if (owner != &c.dummy && owner->system_copy_slot == slot) {
    owner->system_copy = nullptr;
    owner->system_copy_valid = 0;
  }
  c.owners[slot] = bitmap;
  bitmap->system_copy_slot = slot;
  bitmap->system_copy = c.area + slot * c.slot_size;
  bitmap->system_copy_valid = 0;  // its pixels are not a copy of the bitmap's until it is cleared
  c.next = (slot + 1) % c.count;
}

// Block writes need a permitting head and aligned rows and start. Outside PIO the start is checked
// in bytes, with PIO in pixels. A pitch of 96 passes at 4 bytes per pixel (unit 32) but fails at 1
// (unit 64).
bool BlockWriteAllowed(const DvPdev* pdev, const DvOffscreenBitmap* b) {
  if (!(pdev->hw.head_access & 1)) return false;
  const ULONG bpp = pdev->bytes_pp;
  if (pdev->form_flags & 0xC) {
    const ULONG pitch_unit = bpp == 1 || bpp == 3 ? 64 : 32;
    return b->pitch % pitch_unit == 0 && b->byte_offset % 64 == 0;
  }
  const bool wide = (pdev->hw.wide_block & 1) != 0;
  const ULONG unit = bpp == 1 || bpp == 3 ? (wide ? 128 : 64) : bpp == 2 ? (wide ? 64 : 32) : 32;
  return b->pitch % unit == 0 && b->pixel_offset % unit == 0;
}

// Makes 2-D drawing the engine's owner.
void TakeEngine(DvPdev* pdev) {
  pdev->shared->EngineOwner = 8;
  pdev->flags &= ~kDvFlagEngineNotOwned;
}

}  // namespace

void DvFillBitmapRecord(DvPdev* pdev, DvOffscreenBitmap* b, DvHeapBlock* block, ULONG pitch,
                        ULONG height) {
  const DvSurfaceHeap& heap = pdev->heap.heap;
  const ULONG bpp = pdev->bytes_pp;
  const ULONG screen_pitch = pdev->pitch / bpp;
  b->block = block;
  block->bitmap = b;
  b->pitch = pitch;
  b->pitch32 = pitch / 32;
  b->height = height;
  b->area = pitch * height;
  b->pitch_bytes = pitch * bpp;
  // In pixels from the heap's start, as are x and y; byte_offset and pixel_offset count from the
  // frame buffer. At 4 bytes per pixel and a screen pitch of 1024, start 5243136 gives g =
  // 1310784, so x = 64 and y = 1280.
  const ULONG g = block->aligned_start / bpp;
  b->x = static_cast<LONG>(g % screen_pitch);
  b->y = static_cast<LONG>(g / screen_pitch);
  b->byte_offset = static_cast<ULONG>(heap.offset) + block->aligned_start;
  b->kernel = heap.address + block->aligned_start;
  b->pixel_offset = b->byte_offset / bpp;
  b->pixel_offset32 = b->pixel_offset / 32;
  b->row_origin = static_cast<ULONG>(heap.row_origin) + g;
  b->access_word = pdev->access_word;
  // Reads pitch, byte_offset and pixel_offset from the record, so it must follow them.
  const bool allowed = BlockWriteAllowed(pdev, b);
  b->block_write = allowed;
  b->block_write2 = (pdev->hw.head_access >> 1) & 1;
  b->control_mask = b->control_mask2 = allowed ? 0xFFFFFFFFu : 0xFFFFFFBFu;
}

DvOffscreenBitmap* HeapAllocateBitmap(DvSurfaceHeap* heap, ULONG width, ULONG height,
                                      ULONG alignment, ULONG flags) {
  DvPdev* pdev = heap->pdev;
  const ULONG bpp = pdev->bytes_pp;
  if (width == 0 || height == 0 || width > 0x8000 || height > 0x8000) return nullptr;
  // Rounded up to 32 pixels: a width of 100 takes 128.
  const ULONG pitch = (width + 31) & ~31u;
  // 192 is a multiple of both 3 and 64, so a 3-byte format starts on a whole pixel and on a
  // 64-byte boundary.
  if (alignment == 0) alignment = bpp == 3 ? 192 : bpp == 1 ? 64 : 256;
  // Needs 64 bits: 0x8000 x 0x8000 pixels of 4 bytes are 2^32, which would become 0 in 32 bits.
  const uint64_t bytes = uint64_t{bpp} * pitch * height;
  if (bytes > heap->total) return nullptr;
  DvHeapBlock* block =
      HeapAllocate(heap, static_cast<ULONG>(bytes), alignment, flags & ~kHeapSystemCopy);
  if (block == nullptr) return nullptr;
  auto* bitmap = static_cast<DvOffscreenBitmap*>(DvPoolTake(&pdev->heap.bitmaps));
  if (bitmap == nullptr) {
    // The block has no bitmap yet, so it is freed directly, without a sync tag.
    HeapFree(block);
    return nullptr;
  }
  DvFillBitmapRecord(pdev, bitmap, block, pitch, height);
  if (flags & kHeapSystemCopy) AttachCopySlot(pdev, bitmap);
  return bitmap;
}

// Returns the merged free block, which EvictBlock passes on to HeapAllocate. The block pointer is
// read first because the record goes back to its pool before the block is freed.
DvHeapBlock* DvFreeBitmapBlock(DvOffscreenBitmap* bitmap) {
  DvHeapBlock* block = bitmap->block;
  DvPdev* pdev = block->heap->pdev;
  ReleaseCopySlot(pdev, bitmap);
  // A later owner of the memory waits for this tag before it writes there.
  CommandStream* stream = DvStream(pdev);
  if (pdev->surface_enabled && stream != nullptr && stream->form != kFormPio &&
      pdev->registers != nullptr) {
    TakeEngine(pdev);
    pdev->shared->SyncCounter += 4;
    const uint32_t tag = pdev->shared->SyncCounter;
    const uint32_t packet[5] = {video_private::packet::kSyncPacket, 0, tag, 0, 0};
    DvStreamEmit(pdev, packet, 5);
    DvStreamKick(pdev);
    // Set before HeapFree, so that merging carries the tag over to the surviving block.
    block->last_use = tag;
  }
  DvPoolPut(&pdev->heap.bitmaps, bitmap);
  return HeapFree(block);
}

void FreeOffscreenBitmap(DvOffscreenBitmap* bitmap) {
  if (bitmap != nullptr) DvFreeBitmapBlock(bitmap);
}

// Returns FALSE, with nothing drawn and the system copy untouched, when the stream is PIO or
// absent or the registers are unmapped.
BOOL ClearOffscreenBitmap(DvPdev* pdev, DvOffscreenBitmap* bitmap) {
  if (!(pdev->form_flags & 0xC) || DvStream(pdev) == nullptr || pdev->registers == nullptr)
    return FALSE;
  TakeEngine(pdev);
  VIDEO_PRIV_SHARED_BLOCK* shared = pdev->shared;
  DvHeapBlock* block = bitmap->block;
  // The setup packet is left out when this block is already the loaded surface.
  if (shared->LoadedSurface != static_cast<uint32_t>(block->id)) {
    shared->SyncCounter += 4;
    const uint32_t setup[5] = {0x9301AE23, bitmap->pitch, bitmap->byte_offset, bitmap->access_word,
                               shared->SyncCounter};
    DvStreamEmit(pdev, setup, 5);
    shared->LoadedSurface = static_cast<uint32_t>(block->id);
    shared->LastDestination = reinterpret_cast<uintptr_t>(block);
    block->last_use = 0xFFFFFFFF;  // the current batch uses it
  }
  const uint32_t fill[5] = {0x62210900, 0x800C7804u | (bitmap->block_write ? 0x40u : 0u), 0,
                            bitmap->pitch << 16, bitmap->height};
  DvStreamEmit(pdev, fill, 5);
  DvStreamKick(pdev);
  // Forgets the surface, so the next user of the stream sends its own setup.
  shared->LoadedSurface = 0xFFFFFFFF;
  if (bitmap->system_copy != nullptr) {
    // Zeros over pitch times height, padding included, which stays within the slot because
    // AttachCopySlot checked the same product.
    std::memset(bitmap->system_copy, 0, bitmap->pitch_bytes * bitmap->height);
    bitmap->system_copy_valid = 1;
  }
  return TRUE;
}
