// DrvRealizeBrush: 8 x 8 patterns for the engine, monochrome ones as two colours and eight row
// bytes, colour ones in the device format for the pattern cache; dithered colours on the 8-bit
// palette.
#include <cstring>

#include "brush.h"

namespace {

// Compares the three low bytes only; the top byte is ignored.
bool GreyColour(ULONG colour) {
  return (colour & 0xFF) == ((colour >> 8) & 0xFF) && (colour & 0xFF) == ((colour >> 16) & 0xFF);
}

// Zeroing matters: RealizeDither ORs its pattern bits in and sets only some of the fields. GDI
// owns the memory, so failure paths do not free it.
DvRealizedBrush* AllocateBrush(BRUSHOBJ* brush, ULONG bytes) {
  auto* rb = static_cast<DvRealizedBrush*>(BRUSHOBJ_pvAllocRbrush(brush, bytes));
  if (rb != nullptr) std::memset(rb, 0, bytes);
  return rb;
}

// Picks the cheapest form for the number of colours: one or two become a monochrome pattern, which
// needs no cache slot, and three or four a colour pattern.
BOOL RealizeDither(DvPdev* pdev, BRUSHOBJ* brush, ULONG rgb) {
  if (pdev->bytes_pp != 1) return FALSE;
  DvRealizedBrush* rb = AllocateBrush(brush, kDvDitherBrushBytes);
  if (rb == nullptr) return FALSE;
  DvDitherPair pairs[4];
  const ULONG n = DvDitherPairs(rgb, pairs);
  // Foreground and background are the same colour, so the pattern bits make no difference to the
  // result.
  if (n == 1) {
    rb->flags = kDvBrushMono | kDvBrushSameColours;
    rb->foreground = rb->background = pairs[0].index;
    std::memset(DvBrushPattern(rb), 0xFF, 8);
    rb->fill = &DvMonoPatternFill;
    return TRUE;
  }
  if (n == 2) {
    // The larger share is the background; the smaller one's positions are the 1 bits.
    const bool first_smaller = pairs[0].count < pairs[1].count;
    // With equal shares the first pair is the background.
    const DvDitherPair& back = first_smaller ? pairs[1] : pairs[0];
    const DvDitherPair& fore = first_smaller ? pairs[0] : pairs[1];
    rb->flags = kDvBrushMono;
    rb->background = back.index;
    rb->foreground = fore.index;
    // The foreground's run in the dither order: counts 40 and 24 give positions 40 to 63, counts
    // 24 and 40 give 0 to 23.
    const ULONG from = first_smaller ? 0 : pairs[0].count, to = from + fore.count;
    for (ULONG k = from; k < to; ++k) {
      const UCHAR p = kDvColourDitherOrder[k];
      // Position 36 is row 4, column 4, so it sets 0x08 in byte 4.
      DvBrushPattern(rb)[p >> 3] |= static_cast<UCHAR>(0x80 >> (p & 7));
    }
    rb->fill = &DvMonoPatternFill;
    return TRUE;
  }
  rb->flags = 1;
  DvDitherPixels(pairs, n, DvBrushPattern(rb));
  rb->fill = &DvColourPatternFill;
  // A placeholder outside the slot array, so the link is never null; DvPatternCacheUpload later
  // points it at a real slot.
  rb->link = &pdev->patterns.empty;
  return TRUE;
}

// Any other pattern format: the engine converts it into the brush's own pattern bytes.
BOOL ConvertPattern(DvPdev* pdev, SURFOBJ* pattern, XLATEOBJ* xlate, UCHAR* bytes) {
  // Wraps the brush's bytes in a temporary top-down bitmap, so row 0 comes first as in the other
  // paths. The bytes belong to the brush and outlive the bitmap.
  SIZEL size{8, 8};
  HSURF view = reinterpret_cast<HSURF>(EngCreateBitmap(size, static_cast<LONG>(8 * pdev->bytes_pp),
                                                       pdev->bitmap_format, BMF_TOPDOWN, bytes));
  if (view == nullptr) return FALSE;
  SURFOBJ* object = EngLockSurface(view);
  BOOL done = FALSE;
  if (object != nullptr) {
    RECTL all{0, 0, 8, 8};
    POINTL origin{0, 0};
    done = EngCopyBits(object, pattern, nullptr, xlate, &all, &origin);
    // The lock has to be given back before the surface is deleted.
    EngUnlockSurface(object);
  }
  EngDeleteSurface(view);
  return done;
}

// The signed offset lets lDelta be negative, as it is for bottom-up bitmaps.
const UCHAR* PatternRow(SURFOBJ* pattern, LONG y) {
  return static_cast<const UCHAR*>(pattern->pvScan0) + static_cast<ptrdiff_t>(y) * pattern->lDelta;
}

}  // namespace

namespace dvddi {

// Returns FALSE for patterns that are not 8 x 8 or have no readable bits. Otherwise it fills the
// realization and chooses the fill routine that will draw it.
BOOL RealizeBrush(BRUSHOBJ* brush, SURFOBJ* target, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ* xlate,
                  ULONG hatch) {
  if (brush == nullptr || target == nullptr || target->dhpdev == nullptr) return FALSE;
  auto* pdev = reinterpret_cast<DvPdev*>(target->dhpdev);
  // With this flag the low 24 bits of hatch are the RGB colour, and the pattern is not looked at.
  if (hatch & RB_DITHERCOLOR) return RealizeDither(pdev, brush, hatch & 0xFFFFFF);
  if (pattern == nullptr || pattern->pvScan0 == nullptr || pattern->sizlBitmap.cx != 8 ||
      pattern->sizlBitmap.cy != 8)
    return FALSE;
  const ULONG* vector = DvXlateVector(xlate);
  const ULONG bpp = pdev->bytes_pp;
  // Checked before allocating, because both table entries are read below without a further test.
  if (pattern->iBitmapFormat == BMF_1BPP && (vector == nullptr || xlate->cEntries < 2))
    return FALSE;
  // The size must cover the 32-byte header and the pattern: 64 pixels, or 128 at 24 bits, where
  // that makes 32 + 384 = 416 bytes.
  DvRealizedBrush* rb = AllocateBrush(brush, pdev->pattern_constants[0]);
  if (rb == nullptr) return FALSE;
  rb->flags = pdev->pattern_constants[1];
  rb->fill = &DvColourPatternFill;
  if (pattern->iBitmapFormat == BMF_1BPP) {
    rb->flags = kDvBrushMono;
    rb->fill = &DvMonoPatternFill;
    rb->background = vector[0];
    rb->foreground = vector[1];
    // Eight pixels at one bit each fill just the first byte of a row; the rest is padding.
    for (LONG y = 0; y < 8; ++y) DvBrushPattern(rb)[y] = PatternRow(pattern, y)[0];
    if (bpp == 3) {
      // A grey is spread over all four bytes and flagged: 0x808080 becomes 0x80808080.
      if (GreyColour(rb->foreground)) {
        rb->flags |= kDvBrushGreyFore;
        rb->foreground = rb->foreground << 8 | (rb->foreground & 0xFF);
      }
      if (GreyColour(rb->background)) {
        rb->flags |= kDvBrushGreyBack;
        rb->background = rb->background << 8 | (rb->background & 0xFF);
      }
    }
    return TRUE;
  }
  const ULONG row_bytes = 8 * bpp;
  if (pattern->iBitmapFormat == pdev->bitmap_format && DvTrivialXlate(xlate)) {
    for (LONG y = 0; y < 8; ++y)
      std::memcpy(DvBrushPattern(rb) + y * row_bytes, PatternRow(pattern, y), row_bytes);
  } else if (pattern->iBitmapFormat == BMF_4BPP && bpp == 1 && vector != nullptr &&
             xlate->cEntries >= 16) {
    for (LONG y = 0; y < 8; ++y)
      for (LONG x = 0; x < 8; ++x) {
        // The high half of the byte is the left pixel: 0x3A gives entry 3 for even x and entry 10
        // for odd x. Sixteen entries cover every value.
        const UCHAR pair = PatternRow(pattern, y)[x >> 1];
        DvBrushPattern(rb)[y * 8 + x] =
            static_cast<UCHAR>(vector[(x & 1) ? pair & 0xF : pair >> 4]);
      }
  } else if (!ConvertPattern(pdev, pattern, xlate, DvBrushPattern(rb))) {
    return FALSE;
  }
  if (bpp == 3)  // each row twice, the last row first so that nothing is overwritten unread
    for (LONG y = 7; y >= 0; --y) {
      // At y = 0 source and destination are the same bytes, hence memmove. Row 7 moves from byte
      // 168 to 336, and its copy goes to 360.
      std::memmove(DvBrushPattern(rb) + y * 2 * row_bytes, DvBrushPattern(rb) + y * row_bytes,
                   row_bytes);
      std::memcpy(DvBrushPattern(rb) + y * 2 * row_bytes + row_bytes,
                  DvBrushPattern(rb) + y * 2 * row_bytes, row_bytes);
    }
  rb->link = &pdev->patterns.empty;
  return TRUE;
}

}  // namespace dvddi
