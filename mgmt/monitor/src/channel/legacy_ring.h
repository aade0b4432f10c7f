// The legacy driver's rings of buffers in shared memory: a lock-free take and post on which the
// driver works concurrently. Every change is a 64-bit compare-exchange; every decision is taken
// on a snapshot read twice.
#pragma once
#include <windows.h>

#include "chif_channel.h"

struct LegacyRing {
  BYTE* slots;    // the slot array; control words lie before it
  BYTE* buffers;  // the buffer area
  DWORD shift;    // log2 of the buffer size
  DWORD count;    // buffers in the area (as the channel asked for)
};

struct RingBuffer {
  DWORD index;
  DWORD length;  // bytes
  BYTE* address;
};

LegacyRing MakeLegacyRing(const chif::RingDescriptor& descriptor, DWORD count);
bool RingDown(const LegacyRing& ring);
// False when nothing is ready to take.
bool RingTake(const LegacyRing& ring, RingBuffer* taken);
// False when the ring is full.
bool RingPost(const LegacyRing& ring, DWORD index, DWORD length);
