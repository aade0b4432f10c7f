// DrvTextOut: the opaque rectangle filled, then each glyph expanded in the foreground colour,
// from the glyph cache (one packet a glyph) or loaded through the stream, once for each clip
// piece.
#include <algorithm>

#include "text_draw.h"
#include "stream.h"

namespace {

constexpr LONG kCachedRows = 64;

bool Solid(const BRUSHOBJ* brush) {
  return brush != nullptr && brush->iSolidColor != 0xFFFFFFFF;
}

}  // namespace

// The glyphs of the string from the cache; a glyph that finds no node ends the string.
void DvDrawCachedGlyphs(DvPdev* pdev, STROBJ* string, DvGlyphFont* font, ULONG colour,
                        ULONG unclipped, const DvView* view, ULONG view_index) {
  const auto* cache = static_cast<const DvGlyphCache*>(pdev->glyph_cache);
  DvEmitPacket(pdev, 0x15AD0009, colour, kDvCachedGlyphCommand | unclipped, cache->origin, 0);
  DvGlyphWalk walk;
  DvGlyphWalkStart(&walk, string);
  GLYPHPOS* glyph;
  POINTL at;
  while (DvGlyphWalkNext(&walk, &glyph, &at)) {
    const DvCachedGlyph* cached = DvFindGlyph(pdev, font, glyph);
    if (cached == nullptr) return;  // no node: the rest of the string is not drawn
    if (cached->rows == 0) continue;
    const LONG x = at.x + cached->x, y = at.y + cached->y;
    RECTL place{x, y, x + cached->width_less_one + 1, y + cached->rows};
    uint32_t first = cached->first_bit, last = cached->last_bit;
    if (view != nullptr) {
      // The turned copy where the view shows the glyph.
      place = DvViewRect(pdev, *view, place);
      const uint32_t* copy = DvGlyphViewCopy(pdev, cached, view_index);
      first = copy[4], last = copy[5];
    }
    DvEmitPacket(pdev, 0x581B2221, DvPoint(place.left, place.right - 1),
                 DvPoint(place.bottom - place.top, place.top), first, last);
  }
}

void DvEmitEmptyFill(DvPdev* pdev) {
  DvEmitPacket(pdev, 0x572B2A00, 0x3004, 0, 1, 0);
}

void DvEmitOpaque(DvPdev* pdev, const RECTL& area, ULONG command, ULONG colour) {
  DvEmitPacket(pdev, 0x62210900, command, colour, DvPoint(area.left, area.right),
               DvPoint(area.bottom - area.top, area.top));
}

namespace dvddi {

BOOL TextOut(SURFOBJ* surface, STROBJ* string, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
             RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* brush_origin, MIX mix) {
  DvPdev* pdev = DvEngineTarget(surface);
  auto punt = [&](DvPdev* device) {
    DvSynchronizeForCpu(device);
    return DvRefreshTurnedViews(EngTextOut(DvBits(surface), string, font, clip, extra, opaque, fore,
                                           back, brush_origin, mix),
                                surface, clip, nullptr);
  };
  if (pdev == nullptr) return punt(DvSurfaceDevice(surface));
  if (!Solid(fore) || (opaque != nullptr && !Solid(back))) return punt(pdev);
  const RECTL desktop = DvDesktopRect(pdev);
  // A turned desktop refreshes the clip's bounds (the desktop without a clip) unless the glyphs
  // are drawn into its views as well.
  RECTL affected = string->rclBkGround;
  if (opaque != nullptr)
    affected =
        RECTL{std::min(affected.left, opaque->left), std::min(affected.top, opaque->top),
              std::max(affected.right, opaque->right), std::max(affected.bottom, opaque->bottom)};
  const DvDirty dirty{surface, clip, clip == nullptr ? &desktop : nullptr};
  DvDrawing drawing;
  DvBeginDrawing(pdev, &affected, &drawing, &dirty);
  DvLoadDestination(pdev);
  DvGlyphFont* record = string->cGlyphs > 0 ? DvFontRecord(pdev, font) : nullptr;
  const RECTL& background = string->rclBkGround;
  const bool cached = record != nullptr && background.bottom - background.top <= kCachedRows &&
                      font->cxMax <= kDvGlyphMaxSize && string->pgp != nullptr;
  DvClipPieces pieces;
  DvClipStart(&pieces, clip, pdev);
  RECTL piece;
  BOOL clipped = FALSE;
  while (DvClipNext(&pieces, &piece, &clipped)) {
    const ULONG unclipped = clipped ? 0 : 0x80000000;
    if (clipped) {
      DvEmitEmptyFill(pdev);
      DvEmitClip(pdev, piece);
    }
    if (opaque != nullptr) {
      RECTL area = *opaque;
      if (clipped && !DvIntersect(*opaque, piece, &area)) area.bottom = area.top;
      DvEmitOpaque(pdev, area, kDvOpaqueCommand | unclipped, back->iSolidColor);
    }
    if (string->cGlyphs == 0) continue;
    if (cached) {
      DvDrawCachedGlyphs(pdev, string, record, fore->iSolidColor, unclipped, nullptr, 0);
    } else {
      DvStreamKick(pdev);
      DvTextThroughStream(pdev, string, fore->iSolidColor, clipped ? piece : desktop);
    }
  }
  DvStreamKick(pdev);
  if (cached || string->cGlyphs == 0) {
    DvTextInViews(pdev, string, record, clip, opaque, fore->iSolidColor,
                  opaque != nullptr ? back->iSolidColor : 0);
    pdev->rotation.refresh_flags &= ~1u;
  }
  // The engine takes the whole string now, not at the next kick that happens to be aligned.
  if (DvStream(pdev)->options & streamopt::kUnaligned) DvStreamPadToAlignment(pdev);
  DvEndDrawing(&drawing);
  return TRUE;
}

}  // namespace dvddi
