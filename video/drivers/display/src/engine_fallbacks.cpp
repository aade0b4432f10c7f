// The drawing entries not yet given to the drawing engine, served by the graphics engine's own
// routines on a system-memory view of video memory once the drawing engine no longer uses it.
#include <initializer_list>

#include "v310rkd.h"

namespace {

DvPdev* DeviceOf(SURFOBJ* a, SURFOBJ* b = nullptr) {
  for (SURFOBJ* s : {a, b})
    if (DvPdev* pdev = DvSurfaceDevice(s)) return pdev;
  return nullptr;
}

void Prepare(SURFOBJ* a, SURFOBJ* b = nullptr) {
  DvSynchronizeForCpu(DeviceOf(a, b));
}

BOOL FbStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                  COLORADJUSTMENT* adjustment, POINTL* halftone_origin, RECTL* target,
                  RECTL* source, POINTL* mask_origin, ULONG mode) {
  Prepare(dst, src);
  return DvRefreshTurnedViews(EngStretchBlt(DvBits(dst), DvBits(src), mask, clip, xlate, adjustment,
                                            halftone_origin, target, source, mask_origin, mode),
                              dst, clip, target);
}

BOOL FbAlphaBlend(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                  RECTL* source, BLENDOBJ* blend) {
  Prepare(dst, src);
  return DvRefreshTurnedViews(
      EngAlphaBlend(DvBits(dst), DvBits(src), clip, xlate, target, source, blend), dst, clip,
      target);
}

void FbDisableDirectDraw(DHPDEV) {}

}  // namespace

const DvDdiRoutine kDvFallbackRoutines[] = {
    {INDEX_DrvStretchBlt, DvFn(&FbStretchBlt)},
    {INDEX_DrvAlphaBlend, DvFn(&FbAlphaBlend)},
    {INDEX_DrvDisableDirectDraw, DvFn(&FbDisableDirectDraw)},
};
const ULONG kDvFallbackRoutineCount = sizeof kDvFallbackRoutines / sizeof kDvFallbackRoutines[0];
