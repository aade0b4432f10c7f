// Host-to-screen copies as image loads through the command stream: pixels in the device format,
// 1-bit sources expanded by the engine, 4- and 8-bit sources translated here, each optionally
// colour-keyed. Every chunk of rows is an inline block of the stream that a secondary call hands
// to the load started just before it; a chunk never exceeds a buffer's usable space.
#include <cstring>

#include "blt.h"

namespace {

// Dwords kept free beside a chunk's data for its packets and the call.
constexpr ULONG kChunkPacketDwords = 24;

bool KeyedLoad(DvLoadKind k) {
  return k >= kDvLoadKeyedSame;
}
bool FourBit(DvLoadKind k) {
  return k == kDvLoadFour || k == kDvLoadKeyedFour;
}
bool EightBit(DvLoadKind k) {
  return k == kDvLoadEight || k == kDvLoadKeyedEight;
}
bool SameFormat(DvLoadKind k) {
  return k == kDvLoadSame || k == kDvLoadKeyedSame;
}

// Pixels the rows start early so that each begins on a dword of the source.
LONG Misalignment(const DvPdev* pdev, DvLoadKind kind, LONG x) {
  if (kind == kDvLoadMono) return x & 31;
  if (FourBit(kind)) return x & 1;
  if (EightBit(kind)) return 0;
  if (pdev->bytes_pp == 3) return x & 3;
  return x & static_cast<LONG>(4 / pdev->bytes_pp - 1);
}

ULONG RowDwords(const DvPdev* pdev, DvLoadKind kind, LONG pixels) {
  if (kind == kDvLoadMono) return static_cast<ULONG>(pixels + 31) >> 5;
  return (pdev->bytes_pp * static_cast<ULONG>(pixels) + 3) / 4;
}

// Dwords of row data one chunk may carry.
ULONG ChunkCapacity(DvPdev* pdev) {
  const CommandStream* stream = DvStream(pdev);
  const ULONG usable = DvStreamUsableDwords(pdev);
  if (usable <= kChunkPacketDwords) return 0;
  const ULONG room = usable - kChunkPacketDwords;
  return stream->twice_smallest_buffer < room ? stream->twice_smallest_buffer : room;
}

uint32_t LoadCommand(const DvLoadJob& job) {
  const ULONG rop = job.copy.rop;
  const uint32_t rop2 = (rop & 0xF) << 16;
  const bool copy = rop == kDvRopCopy;
  switch (job.kind) {
    case kDvLoadMono:
      return copy ? 0x080C6009u | (job.copy.destination.masks[1] & 0x40) : 0x08006019u | rop2;
    case kDvLoadEight:
      return copy ? 0x840C6009u : 0x84006019u | rop2;
    case kDvLoadKeyedSame:
    case kDvLoadKeyedFour:
      return 0x440C6009u;
    case kDvLoadKeyedEight:
      return 0xC40C6009u;
    default:
      return copy ? 0x040C6009u : 0x04006019u | rop2;
  }
}

void EmitSetUp(DvPdev* pdev, const DvLoadJob& job) {
  const uint32_t command = LoadCommand(job);
  const ULONG* vector = DvXlateVector(job.copy.xlate);
  if (!EightBit(job.kind)) DvEmitClipReset(pdev);
  switch (job.kind) {
    case kDvLoadMono:
      DvEmitPacket(pdev, 0x001D0908, vector[0], vector[1], 0, command);
      return;
    case kDvLoadKeyedSame:
      DvEmitPacket(pdev, 0x0809001D, 0, command, job.key, pdev->pixel_mask);
      return;
    case kDvLoadKeyedFour:
      DvEmitPacket(pdev, 0x08091D00, command, 0, vector[job.key], pdev->pixel_mask);
      return;
    case kDvLoadKeyedEight:
      DvEmitPacket(pdev, 0x0809001D, 0, command, vector[job.key], pdev->pixel_mask);
      return;
    default:
      DvEmitPacket(pdev, 0x1515001D, 0, command, 0, 0);
      return;
  }
}

// The packets that start a chunk of `lines` rows at row `top`.
void EmitChunk(DvPdev* pdev, DvLoadKind kind, const RECTL& piece, LONG g, LONG top, ULONG lines) {
  const LONG width = piece.right - piece.left;
  const uint32_t rows = static_cast<uint32_t>(top) << 16 | lines;
  const uint32_t last = static_cast<uint32_t>(piece.left + width - 1) << 16;
  const uint32_t bounds = last | static_cast<uint16_t>(piece.left - g);
  const uint32_t run_end = static_cast<uint32_t>(width + g - 1);
  const uint32_t left = static_cast<uint32_t>(piece.left);
  if (EightBit(kind)) {
    DvEmitPacket(pdev, 0x581B2221, last | static_cast<uint16_t>(piece.left), rows, 0,
                 static_cast<uint32_t>(width - 1));
    return;
  }
  if (KeyedLoad(kind)) {
    if (g != 0) DvEmitPacket(pdev, 0x15151528, left, 0, 0, 0);
    if (kind == kDvLoadKeyedSame)
      DvEmitPacket(pdev, 0x581B2221, bounds, rows, 0, run_end);
    else
      DvEmitPacket(pdev, 0x6221181B, 0, run_end, bounds, rows);
    return;
  }
  if (g != 0)
    DvEmitPacket(pdev, 0x21181B28, left, 0, run_end, bounds);
  else
    DvEmitPacket(pdev, 0x21181B15, 0, 0, run_end, bounds);
  DvEmitPacket(pdev, 0x62151515, 0, 0, 0, rows);
}

// Translated pixels packed in the device format, first pixel in the low byte.
void PackTranslated(const DvPdev* pdev, const ULONG* vector, const UCHAR* row, LONG first,
                    LONG count, bool four, UCHAR* out) {
  const ULONG bytes = pdev->bytes_pp;
  for (LONG i = 0; i < count; ++i) {
    const LONG x = first + i;
    const ULONG index = four ? (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF : row[x];
    const ULONG colour = vector[index];
    std::memcpy(out + i * bytes, &colour, bytes);
  }
}

// One source row of the chunk into the stream.
void PackRow(const DvLoadJob& job, const UCHAR* row, LONG x, LONG width, LONG g, ULONG dwords,
             uint32_t* out) {
  DvPdev* pdev = job.copy.destination.pdev;
  auto* bytes = reinterpret_cast<UCHAR*>(out);
  std::memset(bytes, 0, 4 * dwords);
  const ULONG bpp = pdev->bytes_pp;
  if (job.kind == kDvLoadMono) {
    // Whole dwords from the one holding pixel x, as far as the source row reaches.
    const LONG from = (x >> 5) * 4;
    const LONG row_bytes = (job.copy.host->sizlBitmap.cx + 7) / 8;
    LONG n = static_cast<LONG>(4 * dwords);
    if (from + n > row_bytes) n = row_bytes - from;
    if (n > 0) std::memcpy(bytes, row + from, static_cast<size_t>(n));
    return;
  }
  if (SameFormat(job.kind)) {
    if (bpp == 3)  // filler bytes, then the row from pixel x
      std::memcpy(bytes + 3 * g, row + 3 * x, 3 * static_cast<size_t>(width));
    else
      std::memcpy(bytes, row + bpp * (x - g), bpp * static_cast<size_t>(width + g));
    return;
  }
  PackTranslated(pdev, DvXlateVector(job.copy.xlate), row, x - g, width + g, FourBit(job.kind),
                 bytes);
}

}  // namespace

BOOL DvChooseLoad(DvPdev* pdev, SURFOBJ* source, XLATEOBJ* xlate, BOOL keyed, DvLoadKind* kind) {
  if (source == nullptr || source->pvScan0 == nullptr) return FALSE;
  const ULONG* vector = DvXlateVector(xlate);
  const ULONG entries = xlate != nullptr ? xlate->cEntries : 0;
  if (source->iBitmapFormat == pdev->bitmap_format && DvTrivialXlate(xlate)) {
    *kind = keyed ? kDvLoadKeyedSame : kDvLoadSame;
  } else if (source->iBitmapFormat == BMF_1BPP && !keyed && vector != nullptr && entries >= 2) {
    *kind = kDvLoadMono;
  } else if (source->iBitmapFormat == BMF_4BPP && vector != nullptr && entries >= 16) {
    *kind = keyed ? kDvLoadKeyedFour : kDvLoadFour;
  } else if (source->iBitmapFormat == BMF_8BPP && vector != nullptr && entries >= 256) {
    *kind = keyed ? kDvLoadKeyedEight : kDvLoadEight;
  } else {
    return FALSE;
  }
  return TRUE;
}

BOOL DvLoadFits(DvPdev* pdev, DvLoadKind kind, LONG width) {
  // The widest row: its width and the largest misalignment.
  const LONG g = kind == kDvLoadMono ? 31 : FourBit(kind) ? 1 : EightBit(kind) ? 0 : 3;
  return RowDwords(pdev, kind, width + g) <= ChunkCapacity(pdev);
}

BOOL DvHostToScreen(DvLoadJob* job, const RECTL& piece) {
  DvPdev* pdev = job->copy.destination.pdev;
  SURFOBJ* host = job->copy.host;
  const LONG width = piece.right - piece.left, height = piece.bottom - piece.top;
  const LONG x = piece.left + job->copy.dx, y = piece.top + job->copy.dy;
  const LONG g = Misalignment(pdev, job->kind, x);
  const ULONG row_dwords = RowDwords(pdev, job->kind, width + g);
  const ULONG capacity = ChunkCapacity(pdev);
  if (row_dwords == 0 || row_dwords > capacity) return FALSE;
  const ULONG per_chunk = capacity / row_dwords;
  const bool contiguous = SameFormat(job->kind) && g == 0 && pdev->bytes_pp != 3 &&
                          host->lDelta == static_cast<LONG>(4 * row_dwords) &&
                          pdev->bytes_pp * static_cast<ULONG>(width) == 4 * row_dwords;
  const BOOL copy_valid = DvSystemCopyValid(job->copy.destination);
  DvLoadAddressing(pdev, job->copy.destination, nullptr);
  EmitSetUp(pdev, *job);
  for (LONG done = 0; done < height;) {
    const ULONG lines = static_cast<ULONG>(height - done) < per_chunk
                            ? static_cast<ULONG>(height - done)
                            : per_chunk;
    ULONG bus = 0;
    uint32_t* block = DvStreamReserveInline(pdev, lines * row_dwords, kChunkPacketDwords, &bus);
    if (block == nullptr) return FALSE;
    const UCHAR* first =
        static_cast<const UCHAR*>(host->pvScan0) + static_cast<ptrdiff_t>(y + done) * host->lDelta;
    if (contiguous) {
      // Whole source rows of exactly the stream's row size: one block.
      std::memcpy(block, first + pdev->bytes_pp * x, 4 * static_cast<size_t>(lines) * row_dwords);
    } else {
      for (ULONG i = 0; i < lines; ++i)
        PackRow(*job, first + static_cast<ptrdiff_t>(i) * host->lDelta, x, width, g, row_dwords,
                block + i * row_dwords);
    }
    EmitChunk(pdev, job->kind, piece, g, piece.top + done, lines);
    DvStreamEmitCall(pdev, block, lines * row_dwords, bus);
    done += static_cast<LONG>(lines);
  }
  DvStreamKick(pdev);
  DvCountWork(pdev, width, height);
  if (job->kind == kDvLoadSame)
    DvSystemCopyLoad(job->copy.destination, copy_valid, job->copy, piece);
  else if (job->kind == kDvLoadMono)
    DvSystemCopyRepeat(job->copy, copy_valid, piece);
  if (SameFormat(job->kind) && (pdev->raw_board == 18 || pdev->raw_board == 19))
    DvWaitSurfaceIdle(pdev);
  return TRUE;
}
