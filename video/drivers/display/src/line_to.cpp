// DrvLineTo: one solid cosmetic line drawn by the engine from its start to its end (the end pixel
// not drawn), clipped to a rectangle; a complex clip is declined (the graphics engine then
// strokes the line as a path). On a turned desktop the line is drawn again into each view of the
// scan-out image, turned as the view is.
#include <algorithm>

#include "line_draw.h"
#include "stream.h"

namespace {
constexpr LONG kCoordinateLimit = 0x7FFF;

bool WithinEngineRange(const RECTL* r) {
  return r == nullptr || (r->left >= -kCoordinateLimit && r->top >= -kCoordinateLimit &&
                          r->right <= kCoordinateLimit && r->bottom <= kCoordinateLimit);
}

// The line's pixels lie within its end points' box grown by one on the right and bottom.
RECTL LineBox(LONG x1, LONG y1, LONG x2, LONG y2) {
  return RECTL{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2) + 1, std::max(y1, y2) + 1};
}

}  // namespace

namespace dvddi {

BOOL LineTo(SURFOBJ* surface, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2,
            RECTL* bounds, MIX mix) {
  DvPdev* pdev = DvEngineTarget(surface);
  auto punt = [&](DvPdev* device) {
    DvSynchronizeForCpu(device);
    return DvRefreshTurnedViews(
        EngLineTo(DvBits(surface), clip, brush, x1, y1, x2, y2, bounds, mix), surface, clip,
        bounds);
  };
  if (pdev == nullptr) return punt(DvSurfaceDevice(surface));
  const bool clipped = clip != nullptr && clip->iDComplexity != DC_TRIVIAL;
  if (clip != nullptr && (clip->iDComplexity == DC_COMPLEX || !WithinEngineRange(bounds)))
    return FALSE;
  if (brush == nullptr || brush->iSolidColor == 0xFFFFFFFF) return punt(pdev);
  RECTL area = LineBox(x1, y1, x2, y2);
  if (clipped && !DvIntersect(clip->rclBounds, DvDesktopRect(pdev), &area))
    return TRUE;  // nothing of the line is visible
  DvDrawing drawing;
  DvBeginDrawing(pdev, &area, &drawing);
  ULONG command = DvLineCommand(0x840C4801, 0x84004811, mix);
  DvLoadDestination(pdev);
  if (clipped) {
    DvEmitPacket(pdev, 0x29282726, static_cast<uint32_t>(area.top) * DvPitchPixels(pdev),
                 static_cast<uint32_t>(area.bottom - 1) * DvPitchPixels(pdev),
                 static_cast<uint32_t>(area.left), static_cast<uint32_t>(area.right - 1));
    command &= 0x7FFFFFFF;
  }
  DvEmitPacket(pdev, 0x10160900, command, brush->iSolidColor, 0x80000000, DvPoint(x1, y1));
  DvEmitPacket(pdev, 0x15151551, DvPoint(x2, y2), 0, 0, 0);
  DvStreamKick(pdev);
  DvLineInViews(pdev, command, area, POINTL{x1, y1}, POINTL{x2, y2});
  DvEndDrawing(&drawing);
  return TRUE;
}

}  // namespace dvddi
