// A line on a turned desktop drawn once more into each view of the scan-out image: its end points
// and clip turned as the view turns, so that the scan-out image needs no refresh for it.
#include <cstdlib>

#include "line_draw.h"
#include "stream.h"

void DvEmitViewClip(DvPdev* pdev, const RECTL& clip, ULONG pitch) {
  DvEmitPacket(pdev, 0x29282726, static_cast<uint32_t>(clip.top) * pitch,
               static_cast<uint32_t>(clip.bottom - 1) * pitch, static_cast<uint32_t>(clip.left),
               static_cast<uint32_t>(clip.right - 1));
}

void DvLineInViews(DvPdev* pdev, ULONG command, const RECTL& area, POINTL a, POINTL b) {
  const DvView* views[2];
  const ULONG count = DvTurnedViews(pdev, views);
  const bool x_major = std::labs(b.x - a.x) >= std::labs(b.y - a.y);
  const bool rotated = (pdev->flags & kDvFlagRotatedRefresh) != 0;
  for (ULONG i = 0; i < count; ++i) {
    const DvView& view = *views[i];
    RECTL piece;
    if (!DvIntersect(area, view.desktop, &piece)) continue;
    DvEmitViewClip(pdev, DvViewRect(pdev, view, piece), view.screen_record.pitch);
    // The engine puts a pixel centre that lies halfway on the lower minor coordinate (the sign
    // word's bit 31) or on the higher one. A view that mirrors the line's minor axis needs the
    // other choice to light the pixels the desktop shows: a quarter turn mirrors it for x-major
    // lines when the view's direction flag is clear and for y-major lines when it is set; a half
    // turn mirrors it always.
    const bool mirrored = rotated ? x_major == (view.direction == 0) : true;
    const POINTL start = DvViewPoint(pdev, view, a), end = DvViewPoint(pdev, view, b);
    DvEmitPacket(pdev, 0x101600AE, view.screen_record.origin, command & 0x7FFFFFFF,
                 mirrored ? 0 : 0x80000000, DvPoint(start.x, start.y));
    DvEmitPacket(pdev, 0x1515AE51, DvPoint(end.x, end.y), DvDrawStartBytes(pdev), 0, 0);
    DvStreamKick(pdev);
  }
}
