// Relaxed atomic copies to and from memory shared with other agents.
#include "sim/hw/shared_memory.h"

#include <atomic>
#include <cstring>

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateBenignRaceSized(const char* file, int line, const volatile void* start,
                                        size_t length, const char* description);
#endif

namespace sim {

namespace {

constexpr size_t kWord = sizeof(uint64_t);

bool Aligned(const uint8_t* p) {
  return reinterpret_cast<uintptr_t>(p) % kWord == 0;
}

// Values are little-endian in memory, as on the machines this simulates and the build host.
template <class T>
T LoadAs(const uint8_t* p) {
  return std::atomic_ref<T>(*reinterpret_cast<T*>(const_cast<uint8_t*>(p)))
      .load(std::memory_order_relaxed);
}

template <class T>
void StoreAs(uint8_t* p, T value) {
  std::atomic_ref<T>(*reinterpret_cast<T*>(p)).store(value, std::memory_order_relaxed);
}

uint8_t LoadByte(const uint8_t* p) {
  return LoadAs<uint8_t>(p);
}

void StoreByte(uint8_t* p, uint8_t value) {
  StoreAs<uint8_t>(p, value);
}

uint64_t LoadWord(const uint8_t* p) {
  return LoadAs<uint64_t>(p);
}

void StoreWord(uint8_t* p, uint64_t value) {
  StoreAs<uint64_t>(p, value);
}

}  // namespace

void SharedRead(void* to, const uint8_t* shared, size_t length) {
  auto* out = static_cast<uint8_t*>(to);
  // Bytes up to an aligned word, whole words, then the tail.
  while (length && !Aligned(shared)) *out++ = LoadByte(shared++), --length;
  for (; length >= kWord; length -= kWord, shared += kWord, out += kWord) {
    const uint64_t word = LoadWord(shared);
    std::memcpy(out, &word, kWord);
  }
  while (length--) *out++ = LoadByte(shared++);
}

void SharedWrite(uint8_t* shared, const void* from, size_t length) {
  const auto* in = static_cast<const uint8_t*>(from);
  while (length && !Aligned(shared)) StoreByte(shared++, *in++), --length;
  for (; length >= kWord; length -= kWord, shared += kWord, in += kWord) {
    uint64_t word;
    std::memcpy(&word, in, kWord);
    StoreWord(shared, word);
  }
  while (length--) StoreByte(shared++, *in++);
}

void SharedFill(uint8_t* shared, uint8_t value, size_t length) {
  while (length && !Aligned(shared)) StoreByte(shared++, value), --length;
  const uint64_t word = 0x0101010101010101ull * value;
  for (; length >= kWord; length -= kWord, shared += kWord) StoreWord(shared, word);
  while (length--) StoreByte(shared++, value);
}

// A naturally aligned value is one access of its size, as a processor's load or store is: another
// agent sees all of it or none of it.
uint64_t SharedLoad(const uint8_t* shared, unsigned size) {
  const bool aligned = reinterpret_cast<uintptr_t>(shared) % size == 0;
  if (aligned && size == 2) return LoadAs<uint16_t>(shared);
  if (aligned && size == 4) return LoadAs<uint32_t>(shared);
  if (aligned && size == 8) return LoadAs<uint64_t>(shared);
  uint64_t value = 0;
  for (unsigned i = 0; i < size && i < kWord; ++i)
    value |= static_cast<uint64_t>(LoadByte(shared + i)) << (8 * i);
  return value;
}

void SharedStore(uint8_t* shared, unsigned size, uint64_t value) {
  const bool aligned = reinterpret_cast<uintptr_t>(shared) % size == 0;
  if (aligned && size == 2) return StoreAs<uint16_t>(shared, static_cast<uint16_t>(value));
  if (aligned && size == 4) return StoreAs<uint32_t>(shared, static_cast<uint32_t>(value));
  if (aligned && size == 8) return StoreAs<uint64_t>(shared, value);
  for (unsigned i = 0; i < size && i < kWord; ++i)
    StoreByte(shared + i, static_cast<uint8_t>(value >> (8 * i)));
}

// Nor with the address sanitizer's check of each word: both ranges are whole buffers of the
// caller's, and a driver's polling loop compares its windows on every delay.
#if defined(__SANITIZE_THREAD__)
__attribute__((no_sanitize("thread")))
#endif
__attribute__((no_sanitize("address")))
size_t FirstDifference(const uint8_t* shared, const uint8_t* copy, size_t from, size_t length) {
#if !defined(__SANITIZE_THREAD__)
  // Most windows are unchanged: one library compare settles that.
  if (from < length && std::memcmp(shared + from, copy + from, length - from) == 0) return length;
#endif
  size_t at = from;
  for (; at + kWord <= length; at += kWord) {
    uint64_t a, b;
    std::memcpy(&a, shared + at, kWord);
    std::memcpy(&b, copy + at, kWord);
    if (a != b) break;
  }
  for (; at < length; ++at)
    if (shared[at] != copy[at]) return at;
  return length;
}

void AnnounceSharedMemory(const void* start, size_t length) {
#if defined(__SANITIZE_THREAD__)
  AnnotateBenignRaceSized(__FILE__, __LINE__, start, length,
                          "memory shared with another process or the firmware");
#else
  (void)start;
  (void)length;
#endif
}

}  // namespace sim
