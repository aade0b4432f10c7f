// The drawing entries of the accelerated Parts, served for now by the graphics engine's own
// routines on a system-memory view of video memory once the drawing engine no longer uses it.
// Brushes are realised by the engine.
#include <initializer_list>

#include "v310rkd.h"

namespace {

DvPdev* DeviceOf(SURFOBJ* a, SURFOBJ* b = nullptr) {
  for (SURFOBJ* s : {a, b})
    if (DvPdev* pdev = DvSurfaceDevice(s)) return pdev;
  return nullptr;
}

void Prepare(SURFOBJ* a, SURFOBJ* b = nullptr) { DvSynchronizeForCpu(DeviceOf(a, b)); }

// On a rotated or inverted desktop the scan-out image takes what the engine drew: the rectangle
// the drawing names, else the clip's bounds, else the whole desktop.
BOOL Refresh(BOOL drawn, SURFOBJ* dst, CLIPOBJ* clip, const RECTL* rect) {
  DvPdev* pdev = DeviceOf(dst);
  if (!drawn || pdev == nullptr ||
      !(pdev->flags & (kDvFlagRotatedRefresh | kDvFlagInvertedRefresh)))
    return drawn;
  const RECTL desktop{0, 0, static_cast<LONG>(pdev->desktop_width),
                      static_cast<LONG>(pdev->desktop_height)};
  if (rect == nullptr && clip == nullptr) rect = &desktop;
  RecordDirtyRect(dst, pdev, clip, rect);
  RefreshRotatedDirty(pdev);
  RefreshInvertedDirty(pdev);
  return drawn;
}

BOOL FbBitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
            RECTL* target, POINTL* source, POINTL* mask_origin, BRUSHOBJ* brush,
            POINTL* brush_origin, ROP4 rop) {
  Prepare(dst, src);
  return Refresh(EngBitBlt(DvBits(dst), DvBits(src), mask, clip, xlate, target, source,
                           mask_origin, brush, brush_origin, rop),
                 dst, clip, target);
}

BOOL FbCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
              POINTL* source) {
  Prepare(dst, src);
  return Refresh(EngCopyBits(DvBits(dst), DvBits(src), clip, xlate, target, source), dst, clip,
                 target);
}

BOOL FbStrokePath(SURFOBJ* dst, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                POINTL* brush_origin, LINEATTRS* attributes, MIX mix) {
  Prepare(dst);
  return Refresh(
      EngStrokePath(DvBits(dst), path, clip, xform, brush, brush_origin, attributes, mix), dst,
      clip, nullptr);
}

BOOL FbLineTo(SURFOBJ* dst, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2,
            RECTL* bounds, MIX mix) {
  Prepare(dst);
  return Refresh(EngLineTo(DvBits(dst), clip, brush, x1, y1, x2, y2, bounds, mix), dst, clip,
                 bounds);
}

BOOL FbTextOut(SURFOBJ* dst, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
             RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix) {
  Prepare(dst);
  return Refresh(EngTextOut(DvBits(dst), text, font, clip, extra, opaque, fore, back, origin, mix),
                 dst, clip, nullptr);
}

BOOL FbStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                COLORADJUSTMENT* adjustment, POINTL* halftone_origin, RECTL* target,
                RECTL* source, POINTL* mask_origin, ULONG mode) {
  Prepare(dst, src);
  return Refresh(EngStretchBlt(DvBits(dst), DvBits(src), mask, clip, xlate, adjustment,
                               halftone_origin, target, source, mask_origin, mode),
                 dst, clip, target);
}

BOOL FbAlphaBlend(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                RECTL* source, BLENDOBJ* blend) {
  Prepare(dst, src);
  return Refresh(EngAlphaBlend(DvBits(dst), DvBits(src), clip, xlate, target, source, blend), dst,
                 clip, target);
}

BOOL FbTransparentBlt(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                    RECTL* source, ULONG key, ULONG reserved) {
  Prepare(dst, src);
  return Refresh(
      EngTransparentBlt(DvBits(dst), DvBits(src), clip, xlate, target, source, key, reserved),
      dst, clip, target);
}

BOOL FbGradientFill(SURFOBJ* dst, CLIPOBJ* clip, XLATEOBJ* xlate, TRIVERTEX* vertices,
                  ULONG vertex_count, PVOID mesh, ULONG mesh_count, RECTL* bounds,
                  POINTL* dither_origin, ULONG mode) {
  Prepare(dst);
  return Refresh(EngGradientFill(DvBits(dst), clip, xlate, vertices, vertex_count, mesh,
                                 mesh_count, bounds, dither_origin, mode),
                 dst, clip, bounds);
}

BOOL FbRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) { return FALSE; }
ULONG FbDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return 0; }  // the engine dithers
void FbDestroyFont(FONTOBJ*) {}
void FbDisableDirectDraw(DHPDEV) {}


}  // namespace

const DvDdiRoutine kDvFallbackRoutines[] = {
    {INDEX_DrvBitBlt, DvFn(&FbBitBlt)},
    {INDEX_DrvCopyBits, DvFn(&FbCopyBits)},
    {INDEX_DrvStrokePath, DvFn(&FbStrokePath)},
    {INDEX_DrvLineTo, DvFn(&FbLineTo)},
    {INDEX_DrvTextOut, DvFn(&FbTextOut)},
    {INDEX_DrvStretchBlt, DvFn(&FbStretchBlt)},
    {INDEX_DrvAlphaBlend, DvFn(&FbAlphaBlend)},
    {INDEX_DrvTransparentBlt, DvFn(&FbTransparentBlt)},
    {INDEX_DrvGradientFill, DvFn(&FbGradientFill)},
    {INDEX_DrvRealizeBrush, DvFn(&FbRealizeBrush)},
    {INDEX_DrvDitherColor, DvFn(&FbDitherColor)},
    {INDEX_DrvDestroyFont, DvFn(&FbDestroyFont)},
    {INDEX_DrvDisableDirectDraw, DvFn(&FbDisableDirectDraw)},
};
const ULONG kDvFallbackRoutineCount = sizeof kDvFallbackRoutines / sizeof kDvFallbackRoutines[0];
