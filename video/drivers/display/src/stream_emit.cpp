// Emitting into the stream: room for packets, inline data blocks, secondary calls, copied dwords
// and sync tags.
#include <cstring>

#include "stream.h"

namespace {
// Carries the wait's arguments through the single void* that the callback receives. It sits on
// DvEmitSyncAndWait's stack, so it must not be used once that wait returns.
struct TagWait {
  DvPdev* pdev;
  uint32_t tag;
};
}  // namespace

// Charges n before looking, so a shortfall shows as a negative count: 3 free dwords and n = 5 give
// -2, and the wrap operation kicks, switches buffers and charges n again. The write pointer stays
// put until DvStreamAdvance, so fill the room and advance before the next request.
uint32_t* DvStreamRoom(DvPdev* pdev, ULONG n) {
  CommandStream* stream = DvStream(pdev);
  stream->free_dwords -= static_cast<int32_t>(n);
  if (stream->free_dwords < 0)
    return reinterpret_cast<uint32_t* (*)(DvPdev*, LONG, uint32_t*)>(stream->operations[2])(
        pdev, static_cast<LONG>(n), stream->write_pointer);
  return stream->write_pointer;
}

void DvStreamAdvance(DvPdev* pdev, uint32_t* write_pointer) {
  DvStream(pdev)->write_pointer = write_pointer;
}

void DvStreamEmit(DvPdev* pdev, const uint32_t* words, ULONG n) {
  uint32_t* w = DvStreamRoom(pdev, n);
  std::memcpy(w, words, 4 * n);
  DvStreamAdvance(pdev, w + n);
}

// Takes n dwords off the top of the buffer while packets grow from the bottom. The m dwords for
// the packets that refer to the block are checked but not charged. Null leaves the stream
// unchanged.
uint32_t* DvStreamReserveInline(DvPdev* pdev, ULONG n, ULONG m, ULONG* bus) {
  CommandStream* stream = DvStream(pdev);
  CommandBuffer* buffer = Current(stream);
  // No block may exceed the usable space of a buffer (size - 192 dwords).
  if (buffer == nullptr || n + m > buffer->next->usable_dwords || n + m > buffer->usable_dwords)
    return nullptr;
  // Switching now keeps the block and the packet that calls it in one buffer: with n = 100 and m =
  // 8, 107 free dwords force a switch and 108 do not.
  if (stream->free_dwords < static_cast<int32_t>(n + m)) {
    DvStreamKick(pdev);
    reinterpret_cast<void (*)(DvPdev*)>(stream->operations[19])(pdev);
  }
  stream->command_limit -= n;
  stream->free_dwords -= static_cast<int32_t>(n);
  uint32_t* block = stream->command_limit + kStreamGapDwords;
  if (bus != nullptr)
    *bus = stream->form == kFormPio
               ? static_cast<ULONG>(reinterpret_cast<uintptr_t>(block))
               : static_cast<uint32_t>(stream->address_delta & ~uint64_t{3}) +
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
  return block;
}

void DvStreamEmitCall(DvPdev* pdev, const uint32_t* block, ULONG n, ULONG bus) {
  if (DvStream(pdev)->form == kFormPio) {
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t end = reinterpret_cast<uintptr_t>(block + n);
    const uint32_t call[5] = {0x15911590, static_cast<uint32_t>(start) | 1,
                              static_cast<uint32_t>(start >> 32), static_cast<uint32_t>(end) | 2,
                              static_cast<uint32_t>(end >> 32)};
    DvStreamEmit(pdev, call, 5);
  } else {
    // The end is exclusive and counted in bytes: n = 16 at bus address 0x1000 gives 0x1001 and
    // 0x1042.
    const uint32_t call[3] = {video_private::packet::kSecondaryCall, bus | 1, (bus + 4 * n) | 2};
    DvStreamEmit(pdev, call, 3);
  }
}

uint32_t* DvStreamSecondaryCall(DvPdev* pdev, ULONG n) {
  ULONG bus = 0;
  // The 8 extra dwords cover either call packet, 5 or 3 long. The block is still unwritten when
  // returned, so the caller must fill it before the next kick.
  uint32_t* block = DvStreamReserveInline(pdev, n, 8, &bus);
  if (block == nullptr) return nullptr;
  DvStreamEmitCall(pdev, block, n, bus);
  return block;
}

BOOL DvStreamCopyDwords(DvPdev* pdev, const uint32_t* source, ULONG n) {
  CommandBuffer* buffer = Current(DvStream(pdev));
  if (buffer == nullptr || n > buffer->usable_dwords) return FALSE;
  DvStreamEmit(pdev, source, n);
  DvStreamKick(pdev);
  return TRUE;
}

BOOL DvEmitSyncAndWait(DvPdev* pdev) {
  VIDEO_PRIV_SHARED_BLOCK* shared = pdev->shared;
  shared->SyncCounter += 4;
  const uint32_t tag = shared->SyncCounter;
  const uint32_t packet[5] = {video_private::packet::kSyncPacket, 0, tag, 0, 0};
  DvStreamEmit(pdev, packet, 5);
  DvStreamKick(pdev);
  TagWait wait{pdev, tag};
  const BOOL done = DvWaitFor(
      [](void* c) -> BOOL {
        auto* w = static_cast<TagWait*>(c);
        const volatile uint32_t* word = &w->pdev->shared->SyncWord;
        return *word == w->tag;
      },
      &wait);
  if (done) {
    // After a failed wait both tags keep their old values.
    pdev->previous_tag = pdev->completed_tag;
    pdev->completed_tag = tag;
  }
  return done;
}

ULONG DvStreamUsableDwords(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  CommandBuffer* first = First(stream);
  if (first == nullptr) return 0;
  ULONG usable = first->usable_dwords;
  // The walk ends at a null link or back at the first buffer, so it handles an open list as well
  // as a ring.
  for (CommandBuffer* b = first->next; b != nullptr && b != first; b = b->next)
    if (b->usable_dwords < usable) usable = b->usable_dwords;
  return usable;
}
