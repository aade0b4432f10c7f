// Allocation and release of heap blocks: best fit from the free list (kept in ascending size so
// the first match is the best), or the free block highest in memory; older device bitmaps are
// evicted to make room unless eviction is forbidden; freed blocks merge with free neighbours.
#include <initializer_list>

#include "v310rkd.h"

namespace {

// Hands out and takes back ranges of the heap. Each block in use or free sits in two circular
// chains: one in address order, which finds the neighbours to merge, and one of the free,
// evictable or pinned lists, which follows its state. HeapAllocate takes a free block, evicting if
// it must, and splits off what is left over; HeapFree joins the block with free neighbours and
// files the result by size. Every change of size or state has to keep both chains and
// heap->largest in step.
constexpr ULONG kSmallestRemainder = 63;  // a remainder this small stays with the allocation

// The sentinel closes the ring, so first and last blocks need no special case. The address chain
// is untouched.
void Unlink(DvHeapBlock* block) {
  block->previous->next = block->next;
  block->next->previous = block->previous;
  block->next = block->previous = nullptr;
}

// New blocks go to the front, which leaves the oldest at sentinel->previous, where Victim looks
// for it.
void InsertHead(DvHeapBlock* sentinel, DvHeapBlock* block) {
  block->next = sentinel->next;
  block->previous = sentinel;
  sentinel->next->previous = block;
  sentinel->next = block;
}

// Before the first free block whose size is not smaller.
void InsertFree(DvSurfaceHeap* heap, DvHeapBlock* block) {
  // Passing the last block stops at the sentinel and appends. With sizes 64, 256 and 1024 listed,
  // another 256 goes before the old one.
  DvHeapBlock* at = heap->free.next;
  while (at != &heap->free && at->size < block->size) at = at->next;
  block->next = at;
  block->previous = at->previous;
  at->previous->next = block;
  at->previous = block;
}

void InsertAddressAfter(DvHeapBlock* at, DvHeapBlock* block) {
  block->previous_address = at;
  block->next_address = at->next_address;
  at->next_address->previous_address = block;
  at->next_address = block;
}

void UnlinkAddress(DvHeapBlock* block) {
  block->previous_address->next_address = block->next_address;
  block->next_address->previous_address = block->previous_address;
}

// An id is drawn at each allocation, so a reused record does not match the id that LoadedSurface
// holds for its earlier use.
int32_t NextId(DvSurfaceHeap* heap) {
  return static_cast<int32_t>(heap->pdev->shared->NextHeapId++);
}

// The free sentinel also has state kBlockFree and closes the address chain, so it must be ruled
// out by address.
bool Mergeable(const DvSurfaceHeap* heap, const DvHeapBlock* block) {
  return block != &heap->free && block->state == kBlockFree;
}

// `gone` merges into `survivor`: the shared block's record of the last source or destination
// follows it.
void Absorb(DvSurfaceHeap* heap, DvHeapBlock* survivor, DvHeapBlock* gone) {
  // Only the size grows and start stays, so the survivor must be the lower of two adjacent blocks.
  survivor->size += gone->size;
  // The later tag wins; compared unsigned, 0xFFFFFFFF (the current batch) beats every other tag.
  if (gone->last_use > survivor->last_use) survivor->last_use = gone->last_use;
  UnlinkAddress(gone);
  VIDEO_PRIV_SHARED_BLOCK* shared = heap->pdev->shared;
  const uint64_t from = reinterpret_cast<uintptr_t>(gone);
  const uint64_t to = reinterpret_cast<uintptr_t>(survivor);
  if (shared->LastSource == from) shared->LastSource = to;
  if (shared->LastDestination == from) shared->LastDestination = to;
  DvPutBlock(heap, gone);
}

// The evictable block to go next: the oldest, or with `top` the one highest in memory.
DvHeapBlock* Victim(DvSurfaceHeap* heap, bool top) {
  // With nothing to evict, this is the list's sentinel, which the caller must test for.
  DvHeapBlock* victim = heap->evictable.previous;
  if (!top) return victim;
  for (DvHeapBlock* b = heap->evictable.next; b != &heap->evictable; b = b->next)
    if (victim == &heap->evictable || b->start > victim->start) victim = b;
  return victim;
}

// Searching from the top has to visit the whole list, since it is sorted by size and not by
// address.
DvHeapBlock* FindFree(DvSurfaceHeap* heap, ULONG needed, bool top) {
  DvHeapBlock* found = nullptr;
  for (DvHeapBlock* b = heap->free.next; b != &heap->free; b = b->next) {
    if (b->size < needed) continue;
    if (!top) return b;
    if (found == nullptr || b->start > found->start) found = b;
  }
  return found;
}

}  // namespace

void HeapRecomputeLargest(DvSurfaceHeap* heap) {
  ULONG largest = 0;
  for (DvHeapBlock* sentinel : {&heap->free, &heap->evictable})
    for (DvHeapBlock* b = sentinel->next; b != sentinel; b = b->next)
      if (b->size > largest) largest = b->size;
  heap->largest = largest;
}

DvHeapBlock* HeapAllocate(DvSurfaceHeap* heap, ULONG size, ULONG alignment, ULONG flags) {
  // Both limits are 0x3FFFFFFF, so the sum below is at most 0x7FFFFFFD and cannot overflow.
  if (size == 0 || size > kSentinelSize / 2 || alignment > kSentinelSize / 2) return nullptr;
  // Room for the worst padding is included: 1000 bytes aligned to 256 need 1255.
  const ULONG needed = alignment != 0 ? size + alignment - 1 : size;
  const bool top = (flags & kHeapTop) != 0;
  if (!(flags & kHeapPinned) && heap->largest < needed) return nullptr;
  DvHeapBlock* block = FindFree(heap, needed, top);
  while (block == nullptr) {
    if (flags & kHeapNeverEvict) return nullptr;
    DvHeapBlock* victim = Victim(heap, top);
    if (victim == &heap->evictable) return nullptr;
    DvHeapBlock* freed = EvictBlock(heap->pdev, victim);
    if (freed == nullptr) return nullptr;
    // Testing the block just freed is enough: it already includes its free neighbours, and the
    // other free blocks were too small before.
    if (freed->size >= needed) block = freed;
  }
  Unlink(block);
  const ULONG remainder = block->size - needed;
  // If no record can be had for the rest, the allocation simply keeps the whole block.
  DvHeapBlock* rest = remainder > kSmallestRemainder ? DvTakeBlock(heap) : nullptr;
  if (rest != nullptr) {
    rest->state = kBlockFree;
    rest->size = rest->aligned_size = remainder;
    // The rest may still be in use by the same earlier packet, so it inherits the tag.
    rest->last_use = block->last_use;
    // Splitting 4096 bytes at 0 for 1255 leaves 2841. From the top, the rest keeps start 0 and the
    // block moves to 2841; otherwise the rest starts at 1255.
    if (top) {
      rest->start = block->start;
      block->start += remainder;
      InsertAddressAfter(block->previous_address, rest);
    } else {
      rest->start = block->start + needed;
      InsertAddressAfter(block, rest);
    }
    rest->aligned_start = rest->start;
    rest->id = NextId(heap);
    block->size = needed;
    InsertFree(heap, rest);
  }
  block->id = NextId(heap);
  block->aligned_start = block->start;
  block->aligned_size = block->size;
  if (alignment != 0) {
    // Alignment counts from the frame buffer, not the heap. With offset 0, start 1255 and
    // alignment 256, r is 231 and the aligned start becomes 1280, leaving 1230 of the 1255 bytes.
    const ULONG r = (block->start + static_cast<ULONG>(heap->offset)) % alignment;
    if (r != 0) {
      block->aligned_start += alignment - r;
      block->aligned_size -= alignment - r;
    }
  }
  if (flags & kHeapPinned) {
    block->state = kBlockPinned;
    InsertHead(&heap->pinned, block);
    // A pinned block can no longer be obtained by eviction, so it drops out of the maximum.
    HeapRecomputeLargest(heap);
  } else {
    block->state = kBlockEvictable;
    InsertHead(&heap->evictable, block);
  }
  return block;
}

// Returns the free block that now covers the memory, which may be a lower neighbour's record; the
// argument must not be used afterwards. A null, free or pooled block comes back unchanged.
DvHeapBlock* HeapFree(DvHeapBlock* block) {
  if (block == nullptr || block->state == kBlockFree || block->state == kBlockInPool) return block;
  DvSurfaceHeap* heap = block->heap;
  heap->pdev->heap.generation++;
  const bool pinned = block->state == kBlockPinned;
  Unlink(block);
  while (Mergeable(heap, block->next_address)) {
    DvHeapBlock* next = block->next_address;
    Unlink(next);
    Absorb(heap, block, next);
  }
  // Here the lower neighbour survives: free 0-100, freed 100-150 and free 150-400 first become
  // 100-400, then 0-400 under the first record.
  while (Mergeable(heap, block->previous_address)) {
    DvHeapBlock* previous = block->previous_address;
    Unlink(previous);
    Absorb(heap, previous, block);
    block = previous;
  }
  block->state = kBlockFree;
  block->aligned_start = block->start;
  block->aligned_size = block->size;
  block->bitmap = nullptr;
  InsertFree(heap, block);
  // A merged block can exceed every block counted before, pinned or not.
  if (pinned)
    HeapRecomputeLargest(heap);
  else if (block->size > heap->largest)
    heap->largest = block->size;
  return block;
}
