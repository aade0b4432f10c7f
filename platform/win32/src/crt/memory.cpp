// Local, global and heap memory over one allocator. Each block carries a header with a marker,
// so that freeing something that is not a block is refused instead of corrupting memory.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "core/object.h"
#include "core/platform_internal.h"

namespace {

// Serves the Local, Global and Heap calls from the C allocator, with a 16-byte header in front of
// the memory the caller sees. Allocate writes the header, IsBlock tests it before a caller's
// pointer is used, and Reallocate and Release expect a pointer that has passed that test. The
// Global calls pass their blocks on to the Local ones. The process heap is a fixed handle value
// without an object, while a heap from HeapCreate is an object in the handle table that also
// records its blocks under its own mutex.
constexpr uint64_t kMarker = 0x4B4C42504C50574Eull;  // "NWPLPBLK"
constexpr uint64_t kFreed = 0x44454552465F4B42ull;

struct alignas(16) Header {
  uint64_t marker;
  uint64_t size;
};
// The caller's memory starts right after the header, so a 16-byte header keeps it on the 16-byte
// boundary that IsBlock demands.
static_assert(sizeof(Header) == 16);

Header* HeaderOf(const void* block) {
  return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(block)) -
                                   sizeof(Header));
}

bool IsBlock(const void* block) {
  // Null and misaligned pointers are turned down before the header is read.
  return block && (reinterpret_cast<uintptr_t>(block) & 15) == 0 &&
         HeaderOf(block)->marker == kMarker;
}

void* Allocate(size_t size, bool zero) {
  // A request for 10 bytes takes 26 and returns the address 16 bytes in. A request for 0 still
  // yields a block of its own, with a recorded size of 0.
  auto* h = static_cast<Header*>(zero ? std::calloc(1, sizeof(Header) + size)
                                      : std::malloc(sizeof(Header) + size));
  if (!h) return nullptr;
  h->marker = kMarker;
  h->size = size;
  return h + 1;
}

void Release(void* block) {
  Header* h = HeaderOf(block);
  // The marker is replaced before the memory goes back, so that the header no longer marks a live
  // block.
  h->marker = kFreed;
  std::free(h);
}

void* Reallocate(void* block, size_t size, bool zero) {
  Header* old = HeaderOf(block);
  // Read before realloc, because `old` must not be used once that succeeds. On failure the old
  // block stays valid and unchanged.
  size_t old_size = old->size;
  auto* h = static_cast<Header*>(std::realloc(old, sizeof(Header) + size));
  if (!h) return nullptr;
  h->size = size;
  // Only the added part is cleared: growing from 10 to 24 bytes zeroes 14 bytes from offset 10.
  if (zero && size > old_size)
    std::memset(reinterpret_cast<char*>(h + 1) + old_size, 0, size - old_size);
  return h + 1;
}

// Heaps from HeapCreate remember their blocks, so that HeapDestroy can free them.
class HeapObject : public winplat::Object {
 public:
  const char* Kind() const override { return "Heap"; }
  ~HeapObject() override {
    // Runs when the last shared pointer goes, so a call that still holds the heap delays it.
    // Blocks must leave through HeapFree on the same heap, or they would be released again here.
    for (void* block : blocks) Release(block);
  }
  std::mutex mutex;
  std::set<void*> blocks;
};

HANDLE ProcessHeapValue() {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7FFE0000));
}

// The heap object of a handle; null for the process heap. `ok` false for an unknown handle.
std::shared_ptr<HeapObject> Heap(HANDLE heap, bool* ok) {
  *ok = true;
  if (heap == ProcessHeapValue()) return nullptr;
  auto object = winplat::LookupHandleAs<HeapObject>(heap);
  // The process heap also gives null, so callers must look at `ok` and not at the pointer to
  // detect a bad handle.
  if (!object) *ok = false;
  return object;
}

}  // namespace

HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  WINPLAT_FAULT_POINT("LocalAlloc", nullptr);
  void* block = Allocate(uBytes, (uFlags & LMEM_ZEROINIT) != 0);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

HLOCAL LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags) {
  WINPLAT_FAULT_POINT("LocalReAlloc", nullptr);
  if (!IsBlock(hMem)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* block = Reallocate(hMem, uBytes, (uFlags & LMEM_ZEROINIT) != 0);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

HLOCAL LocalFree(HLOCAL hMem) {
  // Null means success here and the handle itself means failure, so freeing null succeeds without
  // touching the last error.
  if (!hMem) return nullptr;
  if (!IsBlock(hMem)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return hMem;
  }
  Release(hMem);
  return nullptr;
}

SIZE_T LocalSize(HLOCAL hMem) {
  if (!IsBlock(hMem)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return HeaderOf(hMem)->size;
}

LPVOID LocalLock(HLOCAL hMem) {
  if (!IsBlock(hMem)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A handle is the address of its memory, so locking has nothing to pin or translate.
  return hMem;
}

BOOL LocalUnlock(HLOCAL hMem) {
  if (!IsBlock(hMem))
    SetLastError(ERROR_INVALID_HANDLE);
  else
    SetLastError(ERROR_SUCCESS);
  return FALSE;  // as for a block that is no longer locked
}

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  WINPLAT_FAULT_POINT("GlobalAlloc", nullptr);
  void* block = Allocate(dwBytes, (uFlags & GMEM_ZEROINIT) != 0);
  if (!block) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

HGLOBAL GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT uFlags) {
  WINPLAT_FAULT_POINT("GlobalReAlloc", nullptr);
  // The flags pass through unchanged because the Windows headers give both zero-init flags the
  // same value, 0x40.
  return LocalReAlloc(hMem, dwBytes, uFlags);
}

HGLOBAL GlobalFree(HGLOBAL hMem) {
  return LocalFree(hMem);
}
SIZE_T GlobalSize(HGLOBAL hMem) {
  return LocalSize(hMem);
}
LPVOID GlobalLock(HGLOBAL hMem) {
  return LocalLock(hMem);
}
BOOL GlobalUnlock(HGLOBAL hMem) {
  return LocalUnlock(hMem);
}

HANDLE GetProcessHeap() {
  return ProcessHeapValue();
}

HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T) {
  WINPLAT_FAULT_POINT("HeapCreate", nullptr);
  return winplat::InsertHandle(std::make_shared<HeapObject>());
}

BOOL HeapDestroy(HANDLE hHeap) {
  WINPLAT_FAULT_POINT("HeapDestroy", FALSE);
  // The lookup by type comes first, so that a handle of another kind is refused and not removed
  // from the table.
  if (hHeap == ProcessHeapValue() || !winplat::LookupHandleAs<HeapObject>(hHeap) ||
      !winplat::RemoveHandle(hHeap)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

LPVOID HeapAlloc(HANDLE hHeap, DWORD dwFlags, SIZE_T dwBytes) {
  WINPLAT_FAULT_POINT("HeapAlloc", nullptr);
  bool ok;
  auto heap = Heap(hHeap, &ok);
  if (!ok) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* block = Allocate(dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (heap) {
    std::lock_guard<std::mutex> lock(heap->mutex);
    heap->blocks.insert(block);
  }
  return block;
}

LPVOID HeapReAlloc(HANDLE hHeap, DWORD dwFlags, LPVOID lpMem, SIZE_T dwBytes) {
  WINPLAT_FAULT_POINT("HeapReAlloc", nullptr);
  bool ok;
  auto heap = Heap(hHeap, &ok);
  if (!ok || !IsBlock(lpMem)) {
    SetLastError(ok ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (dwFlags & HEAP_REALLOC_IN_PLACE_ONLY) {
    // The recorded size is the limit. After a shrink from 32 to 16 bytes, growing back to 32 in
    // place is refused.
    if (dwBytes > HeaderOf(lpMem)->size) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    HeaderOf(lpMem)->size = dwBytes;
    return lpMem;
  }
  std::unique_lock<std::mutex> lock;
  // Held across realloc and the change of the set. Otherwise another thread could be given the old
  // address and record it, and the erase below would remove that new entry.
  if (heap) lock = std::unique_lock<std::mutex>(heap->mutex);
  void* block = Reallocate(lpMem, dwBytes, (dwFlags & HEAP_ZERO_MEMORY) != 0);
  if (!block) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (heap) {
    heap->blocks.erase(lpMem);
    heap->blocks.insert(block);
  }
  return block;
}

BOOL HeapFree(HANDLE hHeap, DWORD, LPVOID lpMem) {
  WINPLAT_FAULT_POINT("HeapFree", FALSE);
  if (!lpMem) return TRUE;
  bool ok;
  auto heap = Heap(hHeap, &ok);
  if (!ok || !IsBlock(lpMem)) {
    SetLastError(ok ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (heap) {
    std::lock_guard<std::mutex> lock(heap->mutex);
    // Erased before the release: once the memory is free, another HeapAlloc may get the same
    // address and record it.
    heap->blocks.erase(lpMem);
  }
  Release(lpMem);
  return TRUE;
}

SIZE_T HeapSize(HANDLE hHeap, DWORD, LPCVOID lpMem) {
  bool ok;
  Heap(hHeap, &ok);
  if (!ok || !IsBlock(lpMem)) {
    SetLastError(ok ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    // Zero is a valid block size, so failure needs a different value.
    return static_cast<SIZE_T>(-1);
  }
  return HeaderOf(lpMem)->size;
}
