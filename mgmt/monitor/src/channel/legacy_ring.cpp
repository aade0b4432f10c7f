// Ring take and post over the legacy driver's shared slot array.
#include "legacy_ring.h"

namespace {

// Takes filled buffers from a ring and posts buffers to it while the driver changes the same
// memory. RingTake and RingPost read the indices and slots twice and start over when the readings
// differ or a deciding exchange fails. An index moves and its slot changes in separate steps, so
// each call first completes a step it finds half done. Indices simply count up; Slot masks them.
volatile LONG64* Quad(const LegacyRing& ring, LONG64 offset) {
  return reinterpret_cast<volatile LONG64*>(ring.slots + offset);
}
DWORD Word(const LegacyRing& ring, LONG64 offset) {
  return static_cast<DWORD>(
      InterlockedCompareExchange(reinterpret_cast<volatile LONG*>(ring.slots + offset), 0, 0));
}
// Exchanging 0 for 0 changes nothing but yields the whole 64-bit value atomically, even in a
// 32-bit process.
LONG64 Read(volatile LONG64* at) {
  return InterlockedCompareExchange64(at, 0, 0);
}
bool Swap(volatile LONG64* at, LONG64 from, LONG64 to) {
  return InterlockedCompareExchange64(at, to, from) == from;
}

volatile LONG64* Consumer(const LegacyRing& r) {
  return Quad(r, -LONG64{chif::kRingConsumerBefore});
}
volatile LONG64* Producer(const LegacyRing& r) {
  return Quad(r, -LONG64{chif::kRingProducerBefore});
}
// With a mask of 7, index 8 is slot 0, and index -1, which RingTake asks for when the consumer is
// 0, is slot 7.
volatile LONG64* Slot(const LegacyRing& r, ULONG64 index) {
  const DWORD mask = Word(r, -LONG64{chif::kRingIndexMaskBefore});
  return Quad(r, static_cast<LONG64>(8 * (index & mask)));
}

LONG64 Retired(LONG64 entry) {
  return static_cast<LONG64>(chif::RetiredSlot(static_cast<ULONG64>(entry)));
}

}  // namespace

LegacyRing MakeLegacyRing(const chif::RingDescriptor& d, DWORD count) {
  LegacyRing ring;
  ring.slots = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(d.slots));
  ring.buffers = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(d.buffers));
  ring.shift = d.buffer_shift & 0xF;
  ring.count = count;
  return ring;
}

bool RingDown(const LegacyRing& ring) {
  return Word(ring, -LONG64{chif::kRingDownBefore}) != 0;
}

bool RingTake(const LegacyRing& ring, RingBuffer* taken) {
  for (;;) {
    const LONG64 c = Read(Consumer(ring)), p = Read(Producer(ring));
    const LONG64 e0 = Read(Slot(ring, c - 1)), e = Read(Slot(ring, c));
    if (Read(Consumer(ring)) != c || Read(Producer(ring)) != p || Read(Slot(ring, c - 1)) != e0 ||
        Read(Slot(ring, c)) != e)
      continue;
    // A take moves the consumer before it retires the slot, so the slot behind may still be marked
    // posted.
    if (e0 & chif::kSlotPosted) Swap(Slot(ring, c - 1), e0, Retired(e0));
    if (!(e & chif::kSlotReady)) {
      taken->index = 0;
      taken->length = 0;
      taken->address = nullptr;
      return false;
    }
    // The entry is in its slot but the producer has not moved past it yet; move it and look again.
    if (c == p) {
      Swap(Producer(ring), p, p + 1);
      continue;
    }
    // Whoever wins this exchange owns the buffer.
    if (!Swap(Consumer(ring), c, c + 1)) continue;
    Swap(Slot(ring, c), e, Retired(e));
    taken->index = static_cast<DWORD>((e & chif::kSlotBufferMask) >> chif::kSlotBufferShift);
    taken->length = static_cast<DWORD>(e & chif::kSlotLengthMask) * 8;
    taken->address = ring.buffers + (static_cast<SIZE_T>(taken->index) << ring.shift);
    return true;
  }
}

bool RingPost(const LegacyRing& ring, DWORD index, DWORD length) {
  const DWORD tag = Word(ring, -LONG64{chif::kRingPostTagBefore});
  // Rounds up to units of 8 bytes: a length of 20 gives 3 units, which RingTake reads as 24.
  const ULONG64 units = length / 8 + (length % 8 ? 1 : 0);
  const LONG64 value =
      static_cast<LONG64>(((units | (ULONG64{index} << chif::kSlotBufferShift)) & 0x3FFFFF) | tag);
  for (;;) {
    const LONG64 p = Read(Producer(ring));
    const LONG64 e = Read(Slot(ring, p)), f = Read(Slot(ring, p + 1));
    if (Read(Producer(ring)) != p || Read(Slot(ring, p)) != e || Read(Slot(ring, p + 1)) != f)
      continue;
    if (e & chif::kSlotPosted) {
      Swap(Producer(ring), p, p + 1);
      continue;
    }
    // Full while the slot after the producer is still posted.
    if (f & chif::kSlotPosted) return false;
    if (!Swap(Slot(ring, p), e, e | value)) continue;
    Swap(Producer(ring), p, p + 1);
    return true;
  }
}
