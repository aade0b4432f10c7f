// Brushes as the drawing engine takes them and the fill routines that draw them: solid colours,
// monochrome patterns in two registers, colour patterns from the pattern cache.
#pragma once
#include "blt.h"

struct DvRealizedBrush;

// One fill: the destination, the ROP4 and the brush (a solid colour, or a realized pattern with
// its origin, which may be absent).
struct DvFill {
  DvSurface destination;
  ULONG rop;
  ULONG colour;
  DvRealizedBrush* brush;
  const POINTL* origin;
};
using DvFillRoutine = BOOL (*)(DvFill* fill, const RECTL& piece);

// Realized-brush flags.
inline constexpr ULONG kDvBrushMono = 0x10, kDvBrushSameColours = 0x20;
inline constexpr ULONG kDvBrushGreyFore = 0x100, kDvBrushGreyBack = 0x200;

// The driver's realization of a brush: monochrome, 8 bytes a row each; colour, 8 rows of 8 pixels
// in the device format (at 24 bits a pixel each row twice: 16 pixels).
struct DvRealizedBrush {
  ULONG flags;
  ULONG foreground, background;
  ULONG spare;
  DvFillRoutine fill;
  DvPatternSlot* link;  // the cache slot that last held the pattern
};
static_assert(sizeof(DvRealizedBrush) == 32, "realized brush header");
// The pattern follows the header, in the size the format needs.
inline UCHAR* DvBrushPattern(DvRealizedBrush* brush) {
  return reinterpret_cast<UCHAR*>(brush + 1);
}
inline const UCHAR* DvBrushPattern(const DvRealizedBrush* brush) {
  return reinterpret_cast<const UCHAR*>(brush + 1);
}
// Bytes of a dithered realization (an 8-bit colour pattern).
inline constexpr ULONG kDvDitherBrushBytes = 104;

// The boolean operation of a ROP of pattern and destination, as the engine's command bits 19-16
// take it: the pattern's bits of the ROP3 (bits 4-5 and 0-1) become bits 2-3 and 0-1.
inline uint32_t DvPatternOperation(ULONG rop) {
  return ((rop & 0x30) | (rop & 3) << 2) << 14;
}

BOOL DvSolidFill(DvFill* fill, const RECTL& piece);
BOOL DvMonoPatternFill(DvFill* fill, const RECTL& piece);
BOOL DvColourPatternFill(DvFill* fill, const RECTL& piece);

// Dithering of an RGB colour (red in the low byte) on the 8-bit palette: the 64 pixel bytes of the
// colour pattern, or the (count, palette index) pairs it is made of.
struct DvDitherPair {
  ULONG count, index;
};
ULONG DvDitherPairs(ULONG rgb, DvDitherPair pairs[4]);
void DvDitherPixels(const DvDitherPair* pairs, ULONG n, UCHAR out[64]);
// The colour dither order: the 64 pixel positions (row x 8 + column) in the order taken.
extern const UCHAR kDvColourDitherOrder[64];

// The pattern cache (pattern cache memory in video memory, slots of 8 x 8 pixels).
BOOL DvPatternCacheCreate(DvPdev* pdev);
void DvPatternCacheRelease(DvPdev* pdev);
void DvPatternCacheForget(DvPdev* pdev);
// Uploads the brush's pattern into the next slot.
void DvPatternCacheUpload(DvPdev* pdev, DvRealizedBrush* brush);
