// The graphics engine's own records behind the objects a display driver sees: a surface with its
// bits, a clip region's rectangles and enumeration cursor, a brush's pattern, a colour
// translation's table. Each record begins with the public object, so the engine finds its record
// from the object's address.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

#include "winddi.h"

namespace wineng {

struct Surface {
  SURFOBJ so{};
  std::vector<uint8_t> storage;  // the bits when the engine allocated them
  FLONG hooks = 0;
  int locks = 0;
};

struct Clip {
  CLIPOBJ co{};
  std::vector<RECTL> rects;  // DC_COMPLEX: the region's rectangles, in no particular order
  std::vector<RECTL> order;  // the enumeration's rectangles in the order asked for
  size_t next = 0;
};

struct Brush {
  BRUSHOBJ bo{};
  SURFOBJ* pattern = nullptr;  // a pattern brush's bits, in the target's format
  // The driver's realization (BRUSHOBJ_pvGetRbrush) and the memory it asked for.
  PFN_DrvRealizeBrush realize = nullptr;
  SURFOBJ* target = nullptr;
  std::vector<uint8_t> realized;
};

struct Palette {
  PALOBJ po{};
  ULONG mode = 0;  // PAL_INDEXED, PAL_BITFIELDS, PAL_RGB or PAL_BGR
  std::vector<ULONG> colors;  // indexed: {red, green, blue, 0} per entry
  FLONG red = 0, green = 0, blue = 0;
};

struct Xlate {
  XLATEOBJ xo{};
  std::vector<ULONG> table;
  const Palette* source =
      nullptr;  // a translation between two palettes (no table): colour by colour
  const Palette* target = nullptr;
};

// A path's figures and its enumeration cursors.
struct Path {
  PATHOBJ po{};
  struct Figure {
    std::vector<POINTFIX> points;
    bool closed = false;
    bool beziers = false;  // points after the first come in threes: two controls and an end
  };
  std::vector<Figure> figures;
  size_t next = 0;
  // Clip-line enumeration: the lines of the path with their visible runs, and how far it got.
  struct ClipLine {
    POINTFIX a, b;
    LONG style_state;
    std::vector<RUN> runs;
  };
  std::vector<ClipLine> clip_lines;
  size_t next_line = 0, next_run = 0;
};

// A string of glyphs and its enumeration cursor; a font whose consumer field the driver keeps.
struct String {
  STROBJ so{};
  std::vector<GLYPHPOS> positions;
  std::vector<GLYPHDEF> defs;
  std::vector<std::vector<uint8_t>> glyphs;  // GLYPHBITS records
  size_t next = 0;
  ULONG batch = 0;  // glyphs per STROBJ_bEnum call
};

struct Font {
  FONTOBJ fo{};
};

// The palette behind a handle, or null for an unknown one.
Palette* FindPalette(HPALETTE handle);
// A colour of a palette as 0x00BBGGRR, and the palette's value nearest to an 0x00BBGGRR colour.
ULONG PaletteToRgb(const Palette* palette, ULONG value);
ULONG PaletteFromRgb(const Palette* palette, ULONG rgb);

// The pixels of a cosmetic line from a to b (28.4 fixed point), in drawing order: one per column
// (or row) of its major axis, the pixel whose diamond the line crosses there; the pixel holding
// the end is not drawn.
void LinePixels(POINTFIX a, POINTFIX b, std::vector<POINTL>* out);
// The runs of each line of a path inside a clip region (PATHOBJ_vEnumStartClipLines).
void BuildClipLines(Path* path, CLIPOBJ* pco, SURFOBJ* pso, LINEATTRS* pla);
// A binary raster operation (an R2 code 1 to 16) of pen and destination.
ULONG Mix2(ULONG r2, ULONG pen, ULONG dst);

// The surface behind a handle, or null for an unknown one.
Surface* FindSurface(HSURF handle);

// Bits per pixel of a bitmap format (0 for an unknown or compressed one).
unsigned FormatBits(ULONG format);

// One pixel of a bitmap surface (no bounds check: callers clip first).
ULONG GetPixel(const SURFOBJ* so, LONG x, LONG y);
void PutPixel(SURFOBJ* so, LONG x, LONG y, ULONG value);
// The mask of the bits a pixel of this format holds.
ULONG PixelMask(ULONG format);

// A raster operation of brush and destination alone (rop3 ignores the source) on the rectangles
// of a bitmap, a row at a time: the pattern brush's pixels from `org`, or `solid` without one.
void PatternRows(SURFOBJ* so, const std::vector<RECTL>& rects, ULONG rop3,
                 const SURFOBJ* pattern, ULONG solid, POINTL org);

// The rectangles to draw into: `bounds` cut by the clip object (none, one rectangle or a region).
std::vector<RECTL> ClipRectangles(CLIPOBJ* pco, const RECTL& bounds);

}  // namespace wineng
