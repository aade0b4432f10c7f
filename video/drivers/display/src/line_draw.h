// Lines, paths and text on the drawing engine: the shared steps of their entry points (the
// engine taken for 2-D drawing, the destination's addressing, clip packets), the strip line
// engine and the glyph cache.
#pragma once
#include "blt.h"
#include "v310rkd.h"

// The device of a surface this driver draws with the engine; null for a bitmap in system memory
// or a device that cannot draw now.
DvPdev* DvEngineTarget(SURFOBJ* surface);
// The desktop's rectangle.
RECTL DvDesktopRect(const DvPdev* pdev);
// Loads the desktop's pitch, origin and access word into the engine (with a new sync tag) unless
// the engine has them loaded.
void DvLoadDestination(DvPdev* pdev);
// The desktop's pitch in pixels (the clip registers count rows in it).
ULONG DvPitchPixels(const DvPdev* pdev);
// Clip packet 0x27262928: columns left .. right - 1, rows top .. bottom - 1.
void DvEmitClip(DvPdev* pdev, const RECTL& clip);
// The engine's packed point: y << 16 | x, 16 bits each.
inline uint32_t DvPoint(LONG x, LONG y) {
  return static_cast<uint32_t>(y) << 16 | (static_cast<uint32_t>(x) & 0xFFFF);
}
// On a turned desktop: the line from `a` to `b` (desktop points, the end not drawn) drawn again
// into each view of the scan-out image, within `area` (the clip, or the line's box).
void DvLineInViews(DvPdev* pdev, ULONG command, const RECTL& area, POINTL a, POINTL b);
// Clip packet 0x29282726 for a rectangle of a view of the scan-out image (rows times `pitch`).
void DvEmitViewClip(DvPdev* pdev, const RECTL& clip, ULONG pitch);
// The command word of a cosmetic line for a mix (its low byte an R2 code 1-16).
ULONG DvLineCommand(ULONG solid, ULONG other, MIX mix);
// The clip pieces of a drawing call: none (one pass without a clip), the bounds (DC_RECT), or
// the rectangles of a complex region (in batches of 50).
struct DvClipPieces {
  CLIPOBJ* clip;
  RECTL surface;     // every piece is cut to it
  ULONG complexity;  // DC_TRIVIAL, DC_RECT or DC_COMPLEX
  ULONG count, index;
  BOOL more;
  struct {
    ULONG c;
    RECTL rects[50];
  } batch;
};
void DvClipStart(DvClipPieces* pieces, CLIPOBJ* clip, const DvPdev* pdev);
// The next piece, never empty; false when done. `clipped` is false for the one unclipped pass.
BOOL DvClipNext(DvClipPieces* pieces, RECTL* piece, BOOL* clipped);

// The strip line engine (path_strips.cpp): segments in 28.4 fixed point.
struct DvStyle {
  BOOL styled;
  LONG elements[32];  // the style array in style units, kept forwards
  ULONG count;
  LONG density, pass, cycle;
  LONG position;        // of the next pixel, in style units
  LONG start_position;  // the call's stored state (a subpath starts there)
  BOOL start_gap;
  LONG walk, step;  // the strip routines' position and its direction (+1 or -1 a pixel)
};
// Whether the style draws the pixel at a position (style units, any value).
bool DvStyleDash(const DvStyle& style, LONG position);
struct DvStripEngine {
  DvPdev* pdev;
  ULONG command, colour;
  BOOL group_started;
  ULONG complexity;     // DC_TRIVIAL, DC_RECT or DC_COMPLEX
  RECTL clip_forms[4];  // the clip rectangle in each octant's coordinates
  DvStyle style;
};
void DvStripBegin(DvStripEngine* engine, DvPdev* pdev, ULONG command, ULONG colour, CLIPOBJ* clip,
                  const LINEATTRS* attributes);
// One segment; with `runs` (complex clipping) only those runs of its pixels (counted from its
// start) are drawn.
void DvStripSegment(DvStripEngine* engine, POINTFIX a, POINTFIX b, const RUN* runs,
                    ULONG run_count);
void DvStripEnd(DvStripEngine* engine, LINEATTRS* attributes);

// One run of strips handed to a strip routine.
struct DvStripRun {
  ULONG count;
  ULONG flip;  // bit 3: the minor coordinate decreases
  LONG x, y;
  LONG lengths[96];
};
// Draws the strips (each strip a start-to-end line); x and y move to the next run's start.
// Styled routines draw only the dash pieces, walking the style from engine->style.walk.
void DvDrawStrips(DvStripEngine* engine, DvStripRun* run, ULONG routine);
inline constexpr ULONG kDvStripYMajor = 1, kDvStripDiagonal = 2, kDvStripStyled = 4;

// The glyph cache (glyph_cache.cpp).
BOOL DvGlyphCacheCreate(DvPdev* pdev);
void DvGlyphCacheRelease(DvPdev* pdev);
void DvGlyphCacheFlush(DvPdev* pdev);
// After the frame buffer was mapped again: the processor's view follows it.
void DvGlyphCacheRebase(DvPdev* pdev);

namespace dvddi {
BOOL LineTo(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG x1, LONG y1, LONG x2, LONG y2, RECTL*, MIX);
BOOL StrokePath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*, LINEATTRS*, MIX);
BOOL TextOut(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL* extra, RECTL* opaque, BRUSHOBJ* fore,
             BRUSHOBJ* back, POINTL*, MIX);
void DestroyFont(FONTOBJ*);
}  // namespace dvddi
