// Text on the drawing engine: the glyphs of a string in drawing order and the load of glyphs
// through the command stream.
#pragma once
#include "glyph_cache.h"

inline constexpr ULONG kDvStreamGlyphCommand = 0x480C6009;
inline constexpr ULONG kDvCachedGlyphCommand = 0x400C6088;
inline constexpr ULONG kDvOpaqueCommand = 0x000C7804;

// The glyphs of a string with their positions: from its position array, else in the batches of
// STROBJ_bEnum; with a fixed increment, each glyph after the first is placed from the first.
struct DvGlyphWalk {
  STROBJ* string;
  GLYPHPOS* batch;
  ULONG count, index, seen;
  BOOL more;
  POINTL first;
};
void DvGlyphWalkStart(DvGlyphWalk* walk, STROBJ* string);
BOOL DvGlyphWalkNext(DvGlyphWalk* walk, GLYPHPOS** glyph, POINTL* at);

// Loads the string's glyphs through the stream, clipped to `clip`.
void DvTextThroughStream(DvPdev* pdev, STROBJ* string, ULONG colour, const RECTL& clip);

// A fill of length 0, ahead of each clip rectangle of a string.
void DvEmitEmptyFill(DvPdev* pdev);
// The opaque rectangle's fill (an empty `area`: a fill of height 0).
void DvEmitOpaque(DvPdev* pdev, const RECTL& area, ULONG command, ULONG colour);
// On a turned desktop: the string drawn again into each view of the scan-out image from the
// glyphs' turned copies in the cache, with its opaque rectangle, within the clip.
void DvTextInViews(DvPdev* pdev, STROBJ* string, DvGlyphFont* font, CLIPOBJ* clip,
                   const RECTL* opaque, ULONG fore, ULONG back);
// The string's glyphs from the cache (an empty glyph draws nothing), on the desktop or, with a
// view, from their turned copies where the view shows them.
void DvDrawCachedGlyphs(DvPdev* pdev, STROBJ* string, DvGlyphFont* font, ULONG colour,
                        ULONG unclipped, const DvView* view, ULONG view_index);
