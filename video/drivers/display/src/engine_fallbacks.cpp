// The drawing entries of the accelerated Parts, served for now by the graphics engine's own
// routines on a system-memory view of video memory once the drawing engine no longer uses it.
// Escapes answer 0, device bitmaps are declined (the engine keeps them), brushes are realised by
// the engine.
#include <initializer_list>

#include "v310rkd.h"

namespace {

DvPdev* DeviceOf(SURFOBJ* a, SURFOBJ* b = nullptr) {
  for (SURFOBJ* s : {a, b})
    if (s != nullptr && s->iType == STYPE_DEVICE && s->dhpdev != nullptr)
      return reinterpret_cast<DvPdev*>(s->dhpdev);
  return nullptr;
}

void Prepare(SURFOBJ* a, SURFOBJ* b = nullptr) { DvSynchronizeForCpu(DeviceOf(a, b)); }

BOOL FbBitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
            RECTL* target, POINTL* source, POINTL* mask_origin, BRUSHOBJ* brush,
            POINTL* brush_origin, ROP4 rop) {
  Prepare(dst, src);
  return EngBitBlt(DvBits(dst), DvBits(src), mask, clip, xlate, target, source, mask_origin,
                   brush, brush_origin, rop);
}

BOOL FbCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
              POINTL* source) {
  Prepare(dst, src);
  return EngCopyBits(DvBits(dst), DvBits(src), clip, xlate, target, source);
}

BOOL FbStrokePath(SURFOBJ* dst, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                POINTL* brush_origin, LINEATTRS* attributes, MIX mix) {
  Prepare(dst);
  return EngStrokePath(DvBits(dst), path, clip, xform, brush, brush_origin, attributes, mix);
}

BOOL FbLineTo(SURFOBJ* dst, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2,
            RECTL* bounds, MIX mix) {
  Prepare(dst);
  return EngLineTo(DvBits(dst), clip, brush, x1, y1, x2, y2, bounds, mix);
}

BOOL FbTextOut(SURFOBJ* dst, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
             RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix) {
  Prepare(dst);
  return EngTextOut(DvBits(dst), text, font, clip, extra, opaque, fore, back, origin, mix);
}

BOOL FbTransparentBlt(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                    RECTL* source, ULONG key, ULONG reserved) {
  Prepare(dst, src);
  return EngTransparentBlt(DvBits(dst), DvBits(src), clip, xlate, target, source, key, reserved);
}

BOOL FbGradientFill(SURFOBJ* dst, CLIPOBJ* clip, XLATEOBJ* xlate, TRIVERTEX* vertices,
                  ULONG vertex_count, PVOID mesh, ULONG mesh_count, RECTL* bounds,
                  POINTL* dither_origin, ULONG mode) {
  Prepare(dst);
  return EngGradientFill(DvBits(dst), clip, xlate, vertices, vertex_count, mesh, mesh_count,
                         bounds, dither_origin, mode);
}

ULONG FbEscape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) { return 0; }
BOOL FbRealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) { return FALSE; }
ULONG FbDitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return 0; }  // the engine dithers
HBITMAP FbCreateDeviceBitmap(DHPDEV, SIZEL, ULONG) { return nullptr; }
void FbDeleteDeviceBitmap(DHSURF) {}
void FbDestroyFont(FONTOBJ*) {}
void FbDisableDirectDraw(DHPDEV) {}


}  // namespace

const DvDdiRoutine kDvFallbackRoutines[] = {
    {INDEX_DrvBitBlt, DvFn(&FbBitBlt)},
    {INDEX_DrvCopyBits, DvFn(&FbCopyBits)},
    {INDEX_DrvStrokePath, DvFn(&FbStrokePath)},
    {INDEX_DrvLineTo, DvFn(&FbLineTo)},
    {INDEX_DrvTextOut, DvFn(&FbTextOut)},
    {INDEX_DrvTransparentBlt, DvFn(&FbTransparentBlt)},
    {INDEX_DrvGradientFill, DvFn(&FbGradientFill)},
    {INDEX_DrvEscape, DvFn(&FbEscape)},
    {INDEX_DrvRealizeBrush, DvFn(&FbRealizeBrush)},
    {INDEX_DrvDitherColor, DvFn(&FbDitherColor)},
    {INDEX_DrvCreateDeviceBitmap, DvFn(&FbCreateDeviceBitmap)},
    {INDEX_DrvDeleteDeviceBitmap, DvFn(&FbDeleteDeviceBitmap)},
    {INDEX_DrvDestroyFont, DvFn(&FbDestroyFont)},
    {INDEX_DrvDisableDirectDraw, DvFn(&FbDisableDirectDraw)},
};
const ULONG kDvFallbackRoutineCount = sizeof kDvFallbackRoutines / sizeof kDvFallbackRoutines[0];
