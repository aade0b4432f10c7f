// Blocks for the nodes of one document, taken from large chunks and released all at once: a
// document of many small elements then costs a few allocations instead of one per node.
#pragma once
#include <cstddef>

struct XmlNodeArena;

// A new empty arena, or null when out of memory.
XmlNodeArena* ArenaCreate();
// `size` bytes aligned for a pointer, or null when out of memory.
void* ArenaAllocate(XmlNodeArena* arena, size_t size);
// Frees every chunk and the arena itself; the nodes in it must have been destroyed.
void ArenaRelease(XmlNodeArena* arena);
