// The record pools of the heap: blocks, bitmaps and device surfaces carved from zeroed 4000-byte
// chunks, free records chained through one of their pointer fields.
#include <cstring>

#include "v310rkd.h"

namespace {

// Hands out fixed-size records from a per-device pool and takes them back without returning memory
// one record at a time. DvPoolInit must run first. DvPoolTake allocates a chunk only when the free
// list is empty, DvPoolPut pushes a record back for the next take, and DvPoolRelease frees whole
// chunks, which ends the life of every record still held.
constexpr ULONG kChunkBytes = 4000, kChunkLink = 8;

void*& LinkOf(const DvRecordPool* pool, void* record) {
  return *reinterpret_cast<void**>(static_cast<UCHAR*>(record) + pool->link_offset);
}

}  // namespace

void DvPoolInit(DvRecordPool* pool, ULONG record_size, ULONG per_chunk, ULONG link_offset) {
  pool->chunks = pool->free = nullptr;
  pool->record_size = record_size;
  pool->per_chunk = per_chunk;
  pool->link_offset = link_offset;
}

void* DvPoolTake(DvRecordPool* pool) {
  if (pool->free == nullptr) {
    auto* chunk = static_cast<UCHAR*>(EngAllocMem(FL_ZERO_MEMORY, kChunkBytes, kDvTag));
    if (chunk == nullptr) return nullptr;
    *reinterpret_cast<void**>(chunk) = pool->chunks;
    pool->chunks = chunk;
    // Pushing from the last record down leaves record 0 at the head, so a new chunk is handed out
    // in ascending order.
    for (ULONG i = pool->per_chunk; i-- > 0;) {
      void* record = chunk + kChunkLink + i * pool->record_size;
      LinkOf(pool, record) = pool->free;
      pool->free = record;
    }
  }
  void* record = pool->free;
  pool->free = LinkOf(pool, record);
  // A reused record still holds its old contents and the free-list link, so both are cleared here.
  std::memset(record, 0, pool->record_size);
  return record;
}

void DvPoolPut(DvRecordPool* pool, void* record) {
  if (record == nullptr) return;
  LinkOf(pool, record) = pool->free;
  pool->free = record;
}

void DvPoolRelease(DvRecordPool* pool) {
  while (pool->chunks != nullptr) {
    void* chunk = pool->chunks;
    pool->chunks = *static_cast<void**>(chunk);
    EngFreeMem(chunk);
  }
  pool->free = nullptr;
}

DvHeapBlock* DvTakeBlock(DvSurfaceHeap* heap) {
  auto* block = static_cast<DvHeapBlock*>(DvPoolTake(&heap->pdev->heap.blocks));
  if (block != nullptr) block->heap = heap;
  return block;
}

// The block must come from the pool of the same heap's device, because its link is written at that
// pool's offset.
void DvPutBlock(DvSurfaceHeap* heap, DvHeapBlock* block) {
  block->state = kBlockInPool;
  block->bitmap = nullptr;
  DvPoolPut(&heap->pdev->heap.blocks, block);
}
