// The glyph cache: glyphs up to 64 x 64 pixels, trimmed to their ink and packed as bit streams in
// one 64 KB block of video memory, found through per-font records that hang on the graphics
// engine's font objects.
#pragma once
#include "line_draw.h"

// One cached glyph (112 bytes; 72 of them in each 8100-byte node block).
struct DvCachedGlyph {
  DvCachedGlyph* next;  // in its bucket, ascending handles, ending at the font's sentinel
  uint32_t handle;
  int32_t x, y;   // of the trimmed bitmap from the glyph's position
  uint16_t rows;  // 0: no ink, never drawn
  uint16_t width_less_one;
  uint32_t first_bit, last_bit;
  // Per rotated view, and for the inverted view: placement x and y (unused: the placement
  // follows from the glyph's own), turned width, turned height - 1, first and last bit.
  uint32_t views[2][6];
  uint32_t single_view[6];
  uint32_t spare[2];
};
static_assert(sizeof(DvCachedGlyph) == 112);

struct DvGlyphFont {
  DvGlyphFont* next;
  DvGlyphFont* previous;
  void* blocks;            // node blocks, linked through their first 8 bytes
  uint32_t bytes_left;     // in the current block
  uint8_t* position;       // the next node of the current block
  DvCachedGlyph sentinel;  // handle 0xFFFFFFFF
  DvCachedGlyph* buckets[256];
};
static_assert(sizeof(DvGlyphFont) == 2200);

inline constexpr ULONG kDvNodeBlockBytes = 8100;
inline constexpr ULONG kDvGlyphCacheBytes = 0x10000;
inline constexpr ULONG kDvGlyphMaxSize = 64;

// The cache of a device: its video memory, bit addresses and fonts.
struct DvGlyphCache {
  ULONG offset;            // of its memory from the start of video memory (bytes)
  UCHAR* address;          // the processor's view of it
  ULONG origin;            // 0x2CB4 for cached glyphs: the bit addresses count from here
  ULONG start, next, end;  // bit addresses
  DvGlyphFont* fonts;
  DvHeapBlock* block;  // its pinned heap block
  UCHAR scratch[kDvGlyphMaxSize * kDvGlyphMaxSize / 8 + 8];
};

// The font's record, made at its first use while the cache is there; null without one.
DvGlyphFont* DvFontRecord(DvPdev* pdev, FONTOBJ* font);
// The cached form of a glyph, added when missing (a full cache flushed once the engine has
// finished what may still read it); null when no node can be had.
DvCachedGlyph* DvFindGlyph(DvPdev* pdev, DvGlyphFont* font, GLYPHPOS* glyph);
// The bit range of a cached glyph's copy for view `index` of a turned desktop.
const uint32_t* DvGlyphViewCopy(const DvPdev* pdev, const DvCachedGlyph* glyph, ULONG index);
