// Chunked memory for the nodes of one document.
#include "zpkxml_arena.h"

#include <new>

struct XmlArenaChunk {
  XmlArenaChunk* next;
  size_t size;  // bytes after the header
  size_t used;
};

struct XmlNodeArena {
  XmlArenaChunk* chunks;  // the newest first; blocks are taken from it
};

namespace {

// Nodes and their texts need pointer alignment at most (checked where nodes are made); a
// stricter one would only pad every small node.
const size_t kAlignment = alignof(void*);
const size_t kChunkSize = 64 * 1024;

size_t RoundUp(size_t size) {
  return (size + kAlignment - 1) & ~(kAlignment - 1);
}

const size_t kHeader = RoundUp(sizeof(XmlArenaChunk));

}  // namespace

XmlNodeArena* ArenaCreate() {
  auto* arena = new (std::nothrow) XmlNodeArena;
  if (arena != nullptr) arena->chunks = nullptr;
  return arena;
}

void* ArenaAllocate(XmlNodeArena* arena, size_t size) {
  size = RoundUp(size);
  XmlArenaChunk* chunk = arena->chunks;
  if (chunk == nullptr || chunk->size - chunk->used < size) {
    // A block larger than a chunk gets a chunk of its own.
    const size_t room = size > kChunkSize ? size : kChunkSize;
    void* memory = ::operator new(kHeader + room, std::nothrow);
    if (memory == nullptr) return nullptr;
    chunk = static_cast<XmlArenaChunk*>(memory);
    chunk->next = arena->chunks;
    chunk->size = room;
    chunk->used = 0;
    arena->chunks = chunk;
  }
  void* block = reinterpret_cast<char*>(chunk) + kHeader + chunk->used;
  chunk->used += size;
  return block;
}

void ArenaRelease(XmlNodeArena* arena) {
  if (arena == nullptr) return;
  while (arena->chunks != nullptr) {
    XmlArenaChunk* chunk = arena->chunks;
    arena->chunks = chunk->next;
    ::operator delete(chunk);
  }
  delete arena;
}
