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

void Prepare(SURFOBJ* a, SURFOBJ* b = nullptr) { DvSynchronizeForCpu(DeviceOf(a, b)); }


BOOL FbStrokePath(SURFOBJ* dst, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                POINTL* brush_origin, LINEATTRS* attributes, MIX mix) {
  Prepare(dst);
  return DvRefreshTurnedViews(
      EngStrokePath(DvBits(dst), path, clip, xform, brush, brush_origin, attributes, mix), dst,
      clip, nullptr);
}

BOOL FbLineTo(SURFOBJ* dst, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2,
            RECTL* bounds, MIX mix) {
  Prepare(dst);
  return DvRefreshTurnedViews(EngLineTo(DvBits(dst), clip, brush, x1, y1, x2, y2, bounds, mix), dst, clip,
                 bounds);
}

BOOL FbTextOut(SURFOBJ* dst, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
             RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix) {
  Prepare(dst);
  return DvRefreshTurnedViews(EngTextOut(DvBits(dst), text, font, clip, extra, opaque, fore, back, origin, mix),
                 dst, clip, nullptr);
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
  return DvRefreshTurnedViews(EngAlphaBlend(DvBits(dst), DvBits(src), clip, xlate, target, source, blend), dst,
                 clip, target);
}

void FbDestroyFont(FONTOBJ*) {}
void FbDisableDirectDraw(DHPDEV) {}


}  // namespace

const DvDdiRoutine kDvFallbackRoutines[] = {
    {INDEX_DrvStrokePath, DvFn(&FbStrokePath)},
    {INDEX_DrvLineTo, DvFn(&FbLineTo)},
    {INDEX_DrvTextOut, DvFn(&FbTextOut)},
    {INDEX_DrvStretchBlt, DvFn(&FbStretchBlt)},
    {INDEX_DrvAlphaBlend, DvFn(&FbAlphaBlend)},
    {INDEX_DrvDestroyFont, DvFn(&FbDestroyFont)},
    {INDEX_DrvDisableDirectDraw, DvFn(&FbDisableDirectDraw)},
};
const ULONG kDvFallbackRoutineCount = sizeof kDvFallbackRoutines / sizeof kDvFallbackRoutines[0];
