// Pattern fills: a monochrome pattern travels in two registers with each fill; a colour pattern
// is read by the engine from its slot of the pattern cache, the run starting 4 pixels left of the
// rectangle and the left clip hiding them.
#include <cstring>

#include "brush.h"

// Draws one clip piece with a two-colour 8x8 pattern, sending the colours, the pattern's alignment
// and its rows along with the rectangle. DvColourPatternFill does the same job for colour brushes
// but depends on the brush owning a cache slot, which it refills when needed.
BOOL DvMonoPatternFill(DvFill* fill, const RECTL& piece) {
  DvPdev* pdev = fill->destination.pdev;
  const DvRealizedBrush* brush = fill->brush;
  const ULONG rop = fill->rop & 0xFF;
  uint32_t command = rop == 0xF0 ? 0x800C3004u | (fill->destination.masks[1] & 0x40)
                                 : DvPatternOperation(rop) | 0x80003014u;
  // The two ROP bytes differ when background pixels are treated unlike foreground ones: 0xAAF0
  // sets this bit, 0xF0F0 does not.
  if (((fill->rop >> 8) & 0xFF) != rop) command |= 0x40000000;
  DvLoadAddressing(pdev, fill->destination, nullptr);
  if (fill->origin != nullptr) {
    // The negated origin modulo 8 aligns the pattern: origin (3, 10) gives x 5 and y 6, so shift
    // is 0x65.
    const uint32_t shift = static_cast<uint32_t>((-fill->origin->y) & 7) << 4 |
                           static_cast<uint32_t>((-fill->origin->x) & 7);
    DvEmitPacket(pdev, 0x09080014, shift, command, brush->background, brush->foreground);
  } else {
    DvEmitPacket(pdev, 0x09080015, 0, command | 0x4000, brush->background, brush->foreground);
  }
  uint32_t rows[2];
  std::memcpy(rows, DvBrushPattern(brush), sizeof rows);
  const LONG height = piece.bottom - piece.top;
  DvEmitPacket(pdev, 0x62210504, rows[0], rows[1],
               static_cast<uint32_t>(piece.right) << 16 | static_cast<uint32_t>(piece.left),
               static_cast<uint32_t>(piece.top) << 16 | static_cast<uint32_t>(height));
  DvStreamKick(pdev);
  DvCountWork(pdev, piece.right - piece.left, height);
  return TRUE;
}

BOOL DvColourPatternFill(DvFill* fill, const RECTL& piece) {
  DvPdev* pdev = fill->destination.pdev;
  DvPatternCache& cache = pdev->patterns;
  DvRealizedBrush* brush = fill->brush;
  if (cache.slots == nullptr) return FALSE;
  // A slot can pass to another brush while this one still points at it, so the owner is compared
  // too; the address is read from the link below.
  if (brush->link == nullptr || brush->link->owner != brush) DvPatternCacheUpload(pdev, brush);
  const ULONG rop = fill->rop & 0xFF;
  const uint32_t command = rop == 0xF0 ? 0x240C6008u : DvPatternOperation(rop) | 0x24006018u;
  DvLoadAddressing(pdev, fill->destination, nullptr);
  DvEmitClipReset(pdev);
  DvEmitPacket(pdev, 0x151D00AD, cache.origin, command, 32, 0);
  const LONG ox = fill->origin != nullptr ? fill->origin->x : 0;
  const LONG oy = fill->origin != nullptr ? fill->origin->y : 0;
  // Rows lie 32 apart. With origin (3, 1), a piece at left 20, top 10 uses row 1 and column 13 & 7
  // = 5, so start is the slot address + 37.
  const uint32_t start = brush->link->address + static_cast<uint32_t>((piece.top - oy) & 7) * 32 +
                         static_cast<uint32_t>((piece.left - 4 - ox) & 7);
  const uint32_t end =
      pdev->bytes_pp == 3 ? start + 7 : (start & ~7u) | ((start + pdev->pattern_constants[2]) & 7);
  const LONG height = piece.bottom - piece.top;
  // The 16-bit cast keeps a negative run start, such as -4 for left 0, from overwriting the right
  // edge in the upper half.
  DvEmitPacket(pdev, 0x1B222128, static_cast<uint32_t>(piece.left),
               static_cast<uint32_t>(piece.right - 1) << 16 | static_cast<uint16_t>(piece.left - 4),
               static_cast<uint32_t>(piece.top) << 16 | static_cast<uint32_t>(height), start);
  DvEmitPacket(pdev, 0x15151558, end, 0, 0, 0);
  DvStreamKick(pdev);
  DvCountWork(pdev, piece.right - piece.left, height);
  return TRUE;
}
