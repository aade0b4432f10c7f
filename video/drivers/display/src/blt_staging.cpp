// The staging ring: image loads copy their rows into video memory that the engine then reads like
// a copy within video memory, while the processor already fills the next reservation. Each
// reservation carries a sync tag; space of the ring's previous lap is written again only once the
// engine has stored the tag of the last reservation placed there.
#include <cstring>

#include "blt.h"

namespace {

// Tried sizes of the ring's memory: halved after each failure while above 0xFFFF.
constexpr ULONG kStagingFirstSize = 0x40000, kStagingSmallest = 0xFFFF;

DvStagingBuffer* Ring(const DvPdev* pdev) {
  DvStagingBuffer* ring = pdev->staging;
  return ring != nullptr && ring->size != 0 ? ring : nullptr;
}

struct CompletedWait {
  DvPdev* pdev;
  uint32_t tag;
};

BOOL Completed(void* context) {
  auto* w = static_cast<CompletedWait*>(context);
  return *static_cast<volatile uint32_t*>(&w->pdev->shared->SyncWord) >= w->tag;
}

// Rows per pass: a quarter of the ring.
ULONG RingPitch(LONG width) {
  return (static_cast<ULONG>(width) + 63) & ~63u;
}
ULONG LinesPerPass(const DvPdev* pdev, const DvStagingBuffer* ring, LONG width) {
  return ring->size / 4 / (RingPitch(width) * pdev->bytes_pp);
}

}  // namespace

BOOL DvStagingCreate(DvPdev* pdev) {
  // A descriptor left by an enable that failed later: its memory went with that heap.
  if (pdev->staging != nullptr) FreeMiniportPool(pdev->driver, pdev->staging);
  pdev->staging = nullptr;
  auto* ring =
      static_cast<DvStagingBuffer*>(AllocMiniportPool(pdev->driver, sizeof(DvStagingBuffer)));
  if (ring == nullptr) return FALSE;  // loads go through the stream
  std::memset(ring, 0, sizeof *ring);
  ring->kind = 3;
  ring->references = 1;
  for (ULONG size = kStagingFirstSize; size > kStagingSmallest; size /= 2) {
    DvHeapBlock* block = HeapAllocate(&pdev->heap.heap, size, 256, kHeapPinned | kHeapTop);
    if (block == nullptr) continue;
    ring->block = block;
    ring->size = size;
    ring->engine = static_cast<ULONG>(pdev->heap.heap.offset) + block->aligned_start;
    ring->address = pdev->heap.heap.address + block->aligned_start;
    break;
  }
  pdev->staging = ring;
  DvStagingReset(pdev);
  return TRUE;
}

void DvStagingRelease(DvPdev* pdev) {
  DvStagingBuffer* ring = pdev->staging;
  if (ring == nullptr) return;
  if (ring->references > 0) --ring->references;
  if (ring->references != 0) return;
  if (ring->block != nullptr) {
    // The engine may still read the ring: a later owner of the memory waits for its last tag.
    DvHeapBlock* block = ring->block;
    if (ring->last_tag != 0) block->last_use = ring->last_tag;
    HeapFree(block);
  }
  pdev->staging = nullptr;
  FreeMiniportPool(pdev->driver, ring);
}

void DvStagingReset(DvPdev* pdev) {
  DvStagingBuffer* ring = pdev->staging;
  if (ring == nullptr) return;
  ring->offset = ring->end = 0;
  ring->needed_tag = ring->last_tag = 0;
  ring->count[0] = ring->count[1] = 0;
  ring->lap = 0;
}

BOOL DvStagingReserve(DvPdev* pdev, ULONG n) {
  DvStagingBuffer* ring = Ring(pdev);
  const ULONG bytes = (n + 63) & ~63u;
  if (ring == nullptr || bytes > ring->size) return FALSE;
  // The tag first: a sync counter that wraps starts the rings again.
  const uint32_t tag = DvNextSyncTag(pdev);
  ULONG start = ring->end;
  if (start + bytes > ring->size || ring->count[ring->lap] >= kDvStagingLapRecords - 1) {
    // A new lap from the ring's start; the lap just ended is marked with the ring's size.
    DvStagingRecord* mark = &ring->laps[ring->lap][ring->count[ring->lap]];
    mark->start = ring->size;
    mark->tag = 0;
    ring->lap ^= 1;
    ring->count[ring->lap] = 0;
    start = 0;
  }
  // The previous lap's reservations under this one: the engine must have read the last of them.
  const DvStagingRecord* previous = ring->laps[ring->lap ^ 1];
  uint32_t needed = 0;
  for (ULONG i = 0; i < ring->count[ring->lap ^ 1] && previous[i].start < start + bytes; ++i)
    needed = previous[i].tag;
  DvStagingRecord* record = &ring->laps[ring->lap][ring->count[ring->lap]++];
  record->start = start;
  record->tag = tag;
  ring->offset = start;
  ring->end = start + bytes;
  ring->needed_tag = needed;
  ring->last_tag = tag;
  if (needed == 0 || needed > tag) return TRUE;
  CompletedWait wait{pdev, needed};
  if (Completed(&wait)) return TRUE;
  if (DvStream(pdev)->options & streamopt::kUnaligned) DvStreamPadToAlignment(pdev);
  return DvWaitFor(&Completed, &wait);
}

BOOL DvStagingServes(DvPdev* pdev, LONG width) {
  const DvStagingBuffer* ring = Ring(pdev);
  return ring != nullptr && width > 0 && LinesPerPass(pdev, ring, width) != 0;
}

BOOL DvStagingLoad(DvLoadJob* job, const RECTL& piece) {
  DvPdev* pdev = job->copy.destination.pdev;
  DvStagingBuffer* ring = Ring(pdev);
  SURFOBJ* host = job->copy.host;
  const LONG width = piece.right - piece.left, height = piece.bottom - piece.top;
  const LONG x = piece.left + job->copy.dx, y = piece.top + job->copy.dy;
  const ULONG bpp = pdev->bytes_pp, t = RingPitch(width);
  const ULONG per_pass = LinesPerPass(pdev, ring, width);
  const ULONG rop = job->copy.rop;
  const uint32_t command = rop == kDvRopCopy ? 0x840C6008u : 0x84006018u | (rop & 0xF) << 16;
  // The heap follows the frame buffer's mapping.
  ring->address = pdev->heap.heap.address + ring->block->aligned_start;
  const BOOL copy_valid = DvSystemCopyValid(job->copy.destination);
  DvLoadAddressing(pdev, job->copy.destination, nullptr);
  DvEmitPacket(pdev, 0x15211D00, command, t,
               static_cast<uint32_t>(piece.right - 1) << 16 | static_cast<uint16_t>(piece.left), 0);
  const size_t row_bytes = bpp * static_cast<size_t>(width);
  for (LONG done = 0; done < height;) {
    const ULONG lines =
        static_cast<ULONG>(height - done) < per_pass ? static_cast<ULONG>(height - done) : per_pass;
    if (!DvStagingReserve(pdev, lines * t * bpp)) return FALSE;
    UCHAR* to = ring->address + ring->offset;
    const UCHAR* from = static_cast<const UCHAR*>(host->pvScan0) +
                        static_cast<ptrdiff_t>(y + done) * host->lDelta +
                        static_cast<ptrdiff_t>(x) * bpp;
    for (ULONG i = 0; i < lines; ++i)
      std::memcpy(to + i * t * bpp, from + static_cast<ptrdiff_t>(i) * host->lDelta, row_bytes);
    DvEmitPacket(pdev, 0x62181BAD, ring->engine + ring->offset, 0, static_cast<uint32_t>(width - 1),
                 static_cast<uint32_t>(piece.top + done) << 16 | lines);
    DvEmitPacket(pdev, 0x15159315, 0, ring->last_tag, 0, 0);
    DvStreamKick(pdev);
    done += static_cast<LONG>(lines);
  }
  DvCountWork(pdev, width, height);
  DvSystemCopyLoad(job->copy.destination, copy_valid, job->copy, piece);
  if (pdev->raw_board == 18 || pdev->raw_board == 19) DvWaitSurfaceIdle(pdev);
  return TRUE;
}
