// A string on a turned desktop drawn once more into each view of the scan-out image: each clip
// piece and the opaque rectangle turned as the view turns, each glyph from its turned copy in the
// cache, so that the scan-out image needs no refresh for it.
#include "text_draw.h"

void DvTextInViews(DvPdev* pdev, STROBJ* string, DvGlyphFont* font, CLIPOBJ* clip,
                   const RECTL* opaque, ULONG fore, ULONG back) {
  const DvView* views[2];
  const ULONG count = DvTurnedViews(pdev, views);
  for (ULONG i = 0; i < count; ++i) {
    const DvView& view = *views[i];
    DvEmitPacket(pdev, 0x151515AE, view.screen_record.origin, 0, 0, 0);
    DvClipPieces pieces;
    DvClipStart(&pieces, clip, pdev);
    RECTL piece, part;
    BOOL clipped = FALSE;
    while (DvClipNext(&pieces, &piece, &clipped)) {
      if (!clipped) piece = DvDesktopRect(pdev);
      if (!DvIntersect(piece, view.desktop, &part)) continue;
      DvEmitEmptyFill(pdev);
      DvEmitViewClip(pdev, DvViewRect(pdev, view, part), view.screen_record.pitch);
      if (opaque != nullptr) {
        RECTL area;
        if (DvIntersect(*opaque, part, &area))
          area = DvViewRect(pdev, view, area);
        else
          area = RECTL{0, 0, 0, 0};
        DvEmitOpaque(pdev, area, kDvOpaqueCommand, back);
      }
      if (font != nullptr && string->cGlyphs > 0)
        DvDrawCachedGlyphs(pdev, string, font, fore, 0, &view, i);
    }
  }
  if (count == 0) return;
  DvEmitPacket(pdev, 0x151515AE, DvDrawStartBytes(pdev), 0, 0, 0);
  DvStreamKick(pdev);
}
