// The offscreen heap: video memory beyond the visible desktop, with the records it is managed by
// (blocks, the bitmaps placed in them, the device surfaces the engine holds), each taken from a
// pool of 4000-byte chunks so that no allocation happens while drawing.
#pragma once
#include <cstdint>

#include "display_os.h"

struct DvPdev;
struct DvOffscreenBitmap;
struct DvSurfaceHeap;

// Block states.
inline constexpr int32_t kBlockInPool = -1, kBlockFree = 0, kBlockEvictable = 1, kBlockPinned = 2;
inline constexpr uint32_t kSentinelSize = 0x7FFFFFFF;

struct DvHeapBlock {
  int32_t state;
  int32_t id;  // from the shared block's identifier counter; sentinels -1
  uint32_t start, size, aligned_start, aligned_size;
  DvHeapBlock* next;  // in its list (free: ascending size; evictable, pinned: newest first)
  DvHeapBlock* previous;
  DvHeapBlock* next_address;  // address order; the free sentinel ends the chain
  DvHeapBlock* previous_address;
  DvSurfaceHeap* heap;
  DvOffscreenBitmap* bitmap;  // null while free
  uint32_t last_use;          // sync tag of the last packet using the memory; -1 the current batch
  uint32_t spare;
};
static_assert(sizeof(DvHeapBlock) == 80, "heap block record");

// Device surfaces: the driver's handle of a surface the engine holds.
inline constexpr ULONG kSurfaceDesktop = 0, kSurfaceVideo = 1, kSurfaceEvicted = 2;
struct DvDeviceSurface {
  ULONG kind;
  ULONG width, height;
  ULONG spare;
  DvPdev* pdev;
  HSURF hsurf;  // the engine's handle
  union {
    DvOffscreenBitmap* bitmap;  // kinds 0 and 1
    SURFOBJ* system;            // kind 2: the locked system-memory bitmap
  };
  ULONG evicted_word;  // cleared at eviction
  LONG generation;     // the heap generation at eviction
  DvDeviceSurface* pool_link;
  uint64_t reserved;
};
static_assert(sizeof(DvDeviceSurface) == 64, "device surface record");

struct DvOffscreenBitmap {
  LONG x, y;  // first pixel in screen-pitch units
  ULONG pitch, pitch32, height, area, pitch_bytes;
  ULONG spare0;
  UCHAR* kernel;
  ULONG pixel_offset, pixel_offset32, row_origin, byte_offset;
  ULONG spare[2];
  ULONG block_write, block_write2;
  ULONG control_mask, control_mask2;  // -1, or 0xFFFFFFBF (block-write bit 6 cleared)
  DvOffscreenBitmap* pool_link;
  DvHeapBlock* block;
  DvDeviceSurface* surface;  // null for the driver's own allocations
  ULONG cleared;
  ULONG access_word;  // register 0x1C04
  UCHAR* system_copy;
  ULONG system_copy_valid;
  ULONG system_copy_slot;
};
static_assert(sizeof(DvOffscreenBitmap) == 128, "offscreen bitmap record");

struct DvSurfaceHeap {
  LONG offset;      // of the heap's first byte from the frame buffer's
  LONG row_origin;  // the same in pixels
  UCHAR* address;   // kernel address of the heap's first byte
  ULONG largest;    // largest obtainable: the largest free or evictable block
  ULONG total;
  DvHeapBlock free, evictable, pinned;  // sentinels
  DvPdev* pdev;
};

// Records carved from 4000-byte chunks; free records chained through one pointer field.
struct DvRecordPool {
  void* chunks;  // each chunk's first 8 bytes link the next
  void* free;
  ULONG record_size, per_chunk, link_offset;
};

inline constexpr ULONG kSystemCopySlots = 128;
struct DvSystemCopySlots {
  UCHAR* area;
  DvOffscreenBitmap* owners[kSystemCopySlots];  // an empty slot points to `dummy`
  ULONG slot_size, count, next, valid;
  DvOffscreenBitmap dummy;
};

// Everything of the heap the device keeps.
struct DvHeapState {
  DvSurfaceHeap heap;
  DvRecordPool blocks, bitmaps, surfaces;
  DvSystemCopySlots copies;
  ULONG allocation_flags;  // 1 (never evict) with more than 0x7FFFFF bytes of video memory
  LONG generation;         // incremented by every free
  DvDeviceSurface* last_created;
  DvOffscreenBitmap* desktop;  // the desktop's bitmap
  HSURF wrappers[2];           // engine bitmaps whose users point them at a bitmap
  SURFOBJ* wrapper_objects[2];
  ULONG next_wrapper;
};

// Allocation flags.
inline constexpr ULONG kHeapNeverEvict = 1, kHeapPinned = 2, kHeapTop = 4, kHeapSystemCopy = 8;

DvHeapBlock* HeapAllocate(DvSurfaceHeap* heap, ULONG size, ULONG alignment, ULONG flags);
DvHeapBlock* HeapFree(DvHeapBlock* block);
DvOffscreenBitmap* HeapAllocateBitmap(DvSurfaceHeap* heap, ULONG width, ULONG height,
                                      ULONG alignment, ULONG flags);
void FreeOffscreenBitmap(DvOffscreenBitmap* bitmap);
BOOL ClearOffscreenBitmap(DvPdev* pdev, DvOffscreenBitmap* bitmap);
DvHeapBlock* EvictBlock(DvPdev* pdev, DvHeapBlock* block);
BOOL EvictAll(DvSurfaceHeap* heap);
// Disabling evicts every device bitmap (FALSE when one stays); enabling forgets the loaded surface.
BOOL PrepareHeapForModeChange(DvPdev* pdev, BOOL enable);
BOOL InitSurfaceHeap(DvPdev* pdev);
void ReleaseSurfaceHeap(DvPdev* pdev);
// After the frame buffer was mapped again at another address: every kernel address of the heap
// follows it.
void RebaseSurfaceHeap(DvPdev* pdev);
// Fills a bitmap's record for its block (heap_bitmap.cpp).
void DvFillBitmapRecord(DvPdev* pdev, DvOffscreenBitmap* b, DvHeapBlock* block, ULONG pitch,
                        ULONG height);
// FreeOffscreenBitmap giving the free block that results.
DvHeapBlock* DvFreeBitmapBlock(DvOffscreenBitmap* bitmap);
// The largest size on the free and evictable lists.
void HeapRecomputeLargest(DvSurfaceHeap* heap);

// Pools (heap_pools.cpp).
void DvPoolInit(DvRecordPool* pool, ULONG record_size, ULONG per_chunk, ULONG link_offset);
void* DvPoolTake(DvRecordPool* pool);
void DvPoolPut(DvRecordPool* pool, void* record);
void DvPoolRelease(DvRecordPool* pool);
DvHeapBlock* DvTakeBlock(DvSurfaceHeap* heap);
void DvPutBlock(DvSurfaceHeap* heap, DvHeapBlock* block);

// The engine's view of a device surface for its own routines: the desktop's whole-memory bitmap,
// a wrapper pointed at a bitmap in video memory (or, for a read, at its valid system copy), or an
// evicted bitmap's system-memory surface.
SURFOBJ* DvDeviceSurfaceView(DvDeviceSurface* surface, BOOL read_copy = FALSE);

// The staging ring: video memory from the heap that image loads copy their rows into for the
// engine to read (blt_staging.cpp). Made at surface enable after the heap and its caches,
// released at surface disable; a ring without memory has size 0 and loads go through the stream.
BOOL DvStagingCreate(DvPdev* pdev);
void DvStagingRelease(DvPdev* pdev);
// Empties both laps of the ring (the engine's sync tags start again).
void DvStagingReset(DvPdev* pdev);
