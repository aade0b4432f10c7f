// DrvLineTo: one solid cosmetic line drawn by the engine from its start to its end (the end pixel
// not drawn), clipped to a rectangle; a complex clip is declined (the graphics engine then
// strokes the line as a path).
#include "line_draw.h"
#include "stream.h"

namespace {
constexpr LONG kCoordinateLimit = 0x7FFF;

bool WithinEngineRange(const RECTL* r) {
  return r == nullptr || (r->left >= -kCoordinateLimit && r->top >= -kCoordinateLimit &&
                          r->right <= kCoordinateLimit && r->bottom <= kCoordinateLimit);
}
}  // namespace

namespace dvddi {

BOOL LineTo(SURFOBJ* surface, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2,
            RECTL* bounds, MIX mix) {
  DvPdev* pdev = DvEngineTarget(surface);
  if (pdev == nullptr) {
    DvSynchronizeForCpu(DvSurfaceDevice(surface));
    return DvRefreshTurnedViews(
        EngLineTo(DvBits(surface), clip, brush, x1, y1, x2, y2, bounds, mix), surface, clip,
        bounds);
  }
  const bool clipped = clip != nullptr && clip->iDComplexity != DC_TRIVIAL;
  if (clip != nullptr && (clip->iDComplexity == DC_COMPLEX || !WithinEngineRange(bounds)))
    return FALSE;
  if (brush == nullptr || brush->iSolidColor == 0xFFFFFFFF) {
    DvSynchronizeForCpu(pdev);
    return EngLineTo(DvBits(surface), clip, brush, x1, y1, x2, y2, bounds, mix);
  }
  DvDrawBegin(pdev);
  ULONG command = DvLineCommand(0x840C4801, 0x84004811, mix);
  DvLoadDestination(pdev);
  if (clipped) {
    RECTL piece;
    if (!DvIntersect(clip->rclBounds, DvDesktopRect(pdev), &piece)) {
      DvDrawEnd(pdev);
      return TRUE;  // nothing of the line is visible
    }
    const ULONG pitch = DvPitchPixels(pdev);
    const uint32_t packet[5] = {0x29282726, static_cast<uint32_t>(piece.top) * pitch,
                                static_cast<uint32_t>(piece.bottom - 1) * pitch,
                                static_cast<uint32_t>(piece.left),
                                static_cast<uint32_t>(piece.right - 1)};
    DvStreamEmit(pdev, packet, 5);
    command &= 0x7FFFFFFF;
  }
  const uint32_t line[10] = {0x10160900,
                             command,
                             brush->iSolidColor,
                             0x80000000,
                             DvPoint(x1, y1),
                             0x15151551,
                             DvPoint(x2, y2),
                             0,
                             0,
                             0};
  DvStreamEmit(pdev, line, 10);
  DvStreamKick(pdev);
  DvDrawEnd(pdev);
  return TRUE;
}

}  // namespace dvddi
