// DrvTextOut: the opaque rectangle filled, then each glyph expanded in the foreground colour,
// from the glyph cache (one packet a glyph) or loaded through the stream, once for each clip
// piece.
#include "text_draw.h"
#include "stream.h"

namespace {

constexpr LONG kCachedRows = 64;

bool Solid(const BRUSHOBJ* brush) {
  return brush != nullptr && brush->iSolidColor != 0xFFFFFFFF;
}

// The glyphs of the string from the cache; a glyph that finds no node ends the string.
void DrawCached(DvPdev* pdev, STROBJ* string, DvGlyphFont* font, ULONG colour, ULONG unclipped,
                BOOL* drained) {
  const auto* cache = static_cast<const DvGlyphCache*>(pdev->glyph_cache);
  const uint32_t start[5] = {0x15AD0009, colour, kDvCachedGlyphCommand | unclipped, cache->origin,
                             0};
  DvStreamEmit(pdev, start, 5);
  DvGlyphWalk walk;
  DvGlyphWalkStart(&walk, string);
  GLYPHPOS* glyph;
  POINTL at;
  while (DvGlyphWalkNext(&walk, &glyph, &at)) {
    const DvCachedGlyph* cached = DvFindGlyph(pdev, font, glyph, drained);
    if (cached == nullptr) return;  // no node: the rest of the string is not drawn
    if (cached->rows == 0) continue;
    const LONG x = at.x + cached->x, y = at.y + cached->y;
    const uint32_t packet[5] = {0x581B2221, DvPoint(x, x + cached->width_less_one),
                                DvPoint(cached->rows, y), cached->first_bit, cached->last_bit};
    DvStreamEmit(pdev, packet, 5);
  }
}

}  // namespace

namespace dvddi {

BOOL TextOut(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
             RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* brush_origin, MIX mix) {
  DvPdev* pdev = DvEngineTarget(surface);
  if (pdev == nullptr) {
    DvSynchronizeForCpu(DvSurfaceDevice(surface));
    return DvRefreshTurnedViews(EngTextOut(DvBits(surface), string, font, clip, extra, opaque, fore,
                                           back, brush_origin, mix),
                                surface, clip, nullptr);
  }
  if (!Solid(fore) || (opaque != nullptr && !Solid(back))) {
    DvSynchronizeForCpu(pdev);
    return EngTextOut(DvBits(surface), string, font, clip, extra, opaque, fore, back, brush_origin,
                      mix);
  }
  DvDrawBegin(pdev);
  DvLoadDestination(pdev);
  const RECTL desktop = DvDesktopRect(pdev);
  DvGlyphFont* record = string->cGlyphs > 0 ? DvFontRecord(pdev, font) : nullptr;
  const RECTL& background = string->rclBkGround;
  const bool cached = record != nullptr && background.bottom - background.top <= kCachedRows &&
                      font->cxMax <= kDvGlyphMaxSize && string->pgp != nullptr;
  BOOL drained = FALSE;
  DvClipPieces pieces;
  DvClipStart(&pieces, clip, pdev);
  RECTL piece;
  BOOL clipped = FALSE;
  while (DvClipNext(&pieces, &piece, &clipped)) {
    const ULONG unclipped = clipped ? 0 : 0x80000000;
    if (clipped) {
      const uint32_t empty_fill[5] = {0x572B2A00, 0x3004, 0, 1, 0};
      DvStreamEmit(pdev, empty_fill, 5);
      DvEmitClip(pdev, piece);
    }
    if (opaque != nullptr) {
      RECTL area = *opaque;
      if (clipped && !DvIntersect(*opaque, piece, &area)) area.bottom = area.top;
      const uint32_t fill[5] = {0x62210900, kDvOpaqueCommand | unclipped, back->iSolidColor,
                                DvPoint(area.left, area.right),
                                DvPoint(area.bottom - area.top, area.top)};
      DvStreamEmit(pdev, fill, 5);
    }
    if (string->cGlyphs == 0) continue;
    if (cached) {
      DrawCached(pdev, string, record, fore->iSolidColor, unclipped, &drained);
    } else {
      DvStreamKick(pdev);
      DvTextThroughStream(pdev, string, fore->iSolidColor, clipped ? piece : desktop);
    }
  }
  DvStreamKick(pdev);
  DvDrawEnd(pdev);
  return TRUE;
}

}  // namespace dvddi
