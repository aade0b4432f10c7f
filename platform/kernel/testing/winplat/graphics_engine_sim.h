// What the graphics engine stand-in and the tests build for a display driver beyond its own calls:
// clip regions, solid and pattern brushes and colour translation tables, as the engine hands them
// to drawing calls. Drivers never include this header.
#pragma once
#include <cstdint>
#include <vector>

#include "winddi.h"

namespace winkernel {

// A clip region of these rectangles (none: trivial, draw everywhere; one: DC_RECT). Free with
// EngDeleteClip.
CLIPOBJ* CreateClipRegion(const std::vector<RECTL>& rects);
// A brush of one colour (a value of the target's format), or of a pattern whose bits are in the
// target's format and repeat from the brush origin.
BRUSHOBJ* CreateSolidBrush(ULONG color);
BRUSHOBJ* CreatePatternBrush(SURFOBJ* pattern);
void DeleteBrush(BRUSHOBJ* brush);
// A translation of source colour indices through a table.
XLATEOBJ* CreateXlateTable(const std::vector<ULONG>& table);
void DeleteXlate(XLATEOBJ* xlate);

// The drawing calls a driver hooked on its surface (EngAssociateSurface).
FLONG SurfaceHooks(const SURFOBJ* so);

// A translation between two palettes (through the colour each value stands for); from an indexed
// palette it is a table as well.
XLATEOBJ* CreateXlateBetween(HPALETTE source, HPALETTE target);
// The engine's own copy of a palette (its mode, masks and colours), as the engine keeps a device's
// palette beside the driver's object; null for an unknown palette. Free with EngDeletePalette.
HPALETTE CopyPalette(HPALETTE palette);
// Entries {red, green, blue, 0} of an indexed palette from `first`; false (nothing changed) for
// another palette or entries beyond its end.
bool SetPaletteColors(HPALETTE palette, ULONG first, const std::vector<ULONG>& colors);

// Which driver realizes a pattern brush, for which target (BRUSHOBJ_pvGetRbrush calls it).
void SetBrushRealization(BRUSHOBJ* brush, PFN_DrvRealizeBrush realize, SURFOBJ* target);

// A path of figures (points in 28.4 fixed point; a closed figure returns to its first point; a
// figure of curves holds its start, then two control points and an end per cubic curve).
struct PathFigure {
  std::vector<POINTFIX> points;
  bool closed = false;
  bool beziers = false;
};
PATHOBJ* CreatePath(const std::vector<PathFigure>& figures);
void DeletePath(PATHOBJ* path);

// A string of glyphs: each glyph's handle, position, the offset of its bitmap's top left pixel
// from that position, the bitmap's size and rows ((cx + 7) / 8 bytes each, most significant bit
// leftmost). With positions the string carries its array; otherwise STROBJ_bEnum hands out
// `batch` glyphs a call (0: all at once).
struct StringGlyph {
  HGLYPH handle = 0;
  POINTL position{};
  POINTL origin{};
  SIZEL size{};
  std::vector<uint8_t> bits;
};
STROBJ* CreateString(const std::vector<StringGlyph>& glyphs, const RECTL& background,
                     ULONG char_inc, bool with_positions, ULONG batch);
void DeleteString(STROBJ* string);
FONTOBJ* CreateFont(ULONG uniq, ULONG cx_max);
void DeleteFont(FONTOBJ* font);

}  // namespace winkernel
