// The drawing engine's bulk accesses to video memory, which the machine's other processes and
// threads read and write at any time: like sim/hw/shared_memory.h, every byte or aligned word is
// one relaxed atomic access, but a run is filled with a repeating pattern or moved from one place
// of video memory to another in one pass, with no copy in between. The middle of a long run goes
// in aligned 16-byte accesses, as the engine's bursts do (each is one store of the processor);
// under the thread sanitizer, which sees only the atomic accesses as the agents' protocol, in
// words.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__) && !defined(__SANITIZE_THREAD__)
#include <emmintrin.h>
#define VC_BULK_BURSTS 1
#endif

namespace sim {

template <class T>
inline T VcBulkLoad(const uint8_t* p) {
  return std::atomic_ref<T>(*reinterpret_cast<T*>(const_cast<uint8_t*>(p)))
      .load(std::memory_order_relaxed);
}

template <class T>
inline void VcBulkStore(uint8_t* p, T value) {
  std::atomic_ref<T>(*reinterpret_cast<T*>(p)).store(value, std::memory_order_relaxed);
}

// Fills `length` bytes with the pattern (a period that divides 8 bytes) whose byte 0 lands at `to`.
inline void VcBulkFill(uint8_t* to, const uint8_t (&pattern)[8], size_t length) {
  size_t i = 0;
  for (; i < length && reinterpret_cast<uintptr_t>(to + i) % 8 != 0; ++i)
    VcBulkStore<uint8_t>(to + i, pattern[i % 8]);
  uint64_t word = 0;
  for (unsigned b = 0; b < 8; ++b) word |= uint64_t{pattern[(i + b) % 8]} << (8 * b);
#ifdef VC_BULK_BURSTS
  if (i + 8 <= length && reinterpret_cast<uintptr_t>(to + i) % 16 != 0)
    VcBulkStore<uint64_t>(to + i, word), i += 8;
  const __m128i burst = _mm_set1_epi64x(static_cast<long long>(word));
  for (; i + 16 <= length; i += 16) _mm_store_si128(reinterpret_cast<__m128i*>(to + i), burst);
#endif
  for (; i + 8 <= length; i += 8) VcBulkStore<uint64_t>(to + i, word);
  for (; i < length; ++i) VcBulkStore<uint8_t>(to + i, pattern[i % 8]);
}

// Moves `length` bytes as memmove does (overlapping runs keep the source's values); word by word
// where both ends share their alignment.
inline void VcBulkMove(uint8_t* to, const uint8_t* from, size_t length) {
  const bool words = reinterpret_cast<uintptr_t>(to) % 8 == reinterpret_cast<uintptr_t>(from) % 8;
  if (to <= from || to >= from + length) {
    size_t i = 0;
    if (words) {
      for (; i < length && reinterpret_cast<uintptr_t>(to + i) % 8 != 0; ++i)
        VcBulkStore<uint8_t>(to + i, VcBulkLoad<uint8_t>(from + i));
#ifdef VC_BULK_BURSTS
      if (reinterpret_cast<uintptr_t>(to) % 16 == reinterpret_cast<uintptr_t>(from) % 16) {
        if (i + 8 <= length && reinterpret_cast<uintptr_t>(to + i) % 16 != 0)
          VcBulkStore<uint64_t>(to + i, VcBulkLoad<uint64_t>(from + i)), i += 8;
        for (; i + 16 <= length; i += 16)
          _mm_store_si128(reinterpret_cast<__m128i*>(to + i),
                          _mm_load_si128(reinterpret_cast<const __m128i*>(from + i)));
      }
#endif
      for (; i + 8 <= length; i += 8) VcBulkStore<uint64_t>(to + i, VcBulkLoad<uint64_t>(from + i));
    }
    for (; i < length; ++i) VcBulkStore<uint8_t>(to + i, VcBulkLoad<uint8_t>(from + i));
    return;
  }
  // The target overlaps the source's end: from the last byte down.
  size_t n = length;
  if (words) {
    for (; n > 0 && reinterpret_cast<uintptr_t>(to + n) % 8 != 0; --n)
      VcBulkStore<uint8_t>(to + n - 1, VcBulkLoad<uint8_t>(from + n - 1));
#ifdef VC_BULK_BURSTS
    if (reinterpret_cast<uintptr_t>(to) % 16 == reinterpret_cast<uintptr_t>(from) % 16) {
      if (n >= 8 && reinterpret_cast<uintptr_t>(to + n) % 16 != 0)
        VcBulkStore<uint64_t>(to + n - 8, VcBulkLoad<uint64_t>(from + n - 8)), n -= 8;
      // Target and source lie a multiple of 16 bytes apart: a burst never overlaps its own source.
      for (; n >= 16; n -= 16)
        _mm_store_si128(reinterpret_cast<__m128i*>(to + n - 16),
                        _mm_load_si128(reinterpret_cast<const __m128i*>(from + n - 16)));
    }
#endif
    for (; n >= 8; n -= 8) VcBulkStore<uint64_t>(to + n - 8, VcBulkLoad<uint64_t>(from + n - 8));
  }
  for (; n > 0; --n) VcBulkStore<uint8_t>(to + n - 1, VcBulkLoad<uint8_t>(from + n - 1));
}

}  // namespace sim
