// The drawing entries of the accelerated Parts, served for now by the graphics engine's own
// routines on a system-memory view of video memory once the drawing engine no longer uses it.
// Escapes answer 0, device bitmaps and the hardware pointer are declined (the engine keeps
// them), brushes are realised by the engine.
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

BOOL BitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
            RECTL* target, POINTL* source, POINTL* mask_origin, BRUSHOBJ* brush,
            POINTL* brush_origin, ROP4 rop) {
  Prepare(dst, src);
  return EngBitBlt(DvBits(dst), DvBits(src), mask, clip, xlate, target, source, mask_origin,
                   brush, brush_origin, rop);
}

BOOL CopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
              POINTL* source) {
  Prepare(dst, src);
  return EngCopyBits(DvBits(dst), DvBits(src), clip, xlate, target, source);
}

BOOL StrokePath(SURFOBJ* dst, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                POINTL* brush_origin, LINEATTRS* attributes, MIX mix) {
  Prepare(dst);
  return EngStrokePath(DvBits(dst), path, clip, xform, brush, brush_origin, attributes, mix);
}

BOOL LineTo(SURFOBJ* dst, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2,
            RECTL* bounds, MIX mix) {
  Prepare(dst);
  return EngLineTo(DvBits(dst), clip, brush, x1, y1, x2, y2, bounds, mix);
}

BOOL TextOut(SURFOBJ* dst, STROBJ* text, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra,
             RECTL* opaque, BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix) {
  Prepare(dst);
  return EngTextOut(DvBits(dst), text, font, clip, extra, opaque, fore, back, origin, mix);
}

BOOL StretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                COLORADJUSTMENT* adjustment, POINTL* halftone_origin, RECTL* target,
                RECTL* source, POINTL* mask_origin, ULONG mode) {
  Prepare(dst, src);
  return EngStretchBlt(DvBits(dst), DvBits(src), mask, clip, xlate, adjustment, halftone_origin,
                       target, source, mask_origin, mode);
}

BOOL AlphaBlend(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                RECTL* source, BLENDOBJ* blend) {
  Prepare(dst, src);
  return EngAlphaBlend(DvBits(dst), DvBits(src), clip, xlate, target, source, blend);
}

BOOL TransparentBlt(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                    RECTL* source, ULONG key, ULONG reserved) {
  Prepare(dst, src);
  return EngTransparentBlt(DvBits(dst), DvBits(src), clip, xlate, target, source, key, reserved);
}

BOOL GradientFill(SURFOBJ* dst, CLIPOBJ* clip, XLATEOBJ* xlate, TRIVERTEX* vertices,
                  ULONG vertex_count, PVOID mesh, ULONG mesh_count, RECTL* bounds,
                  POINTL* dither_origin, ULONG mode) {
  Prepare(dst);
  return EngGradientFill(DvBits(dst), clip, xlate, vertices, vertex_count, mesh, mesh_count,
                         bounds, dither_origin, mode);
}

ULONG Escape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) { return 0; }
BOOL RealizeBrush(BRUSHOBJ*, SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, ULONG) { return FALSE; }
ULONG DitherColor(DHPDEV, ULONG, ULONG, ULONG*) { return 0; }  // the engine dithers
BOOL SetPalette(DHPDEV, PALOBJ*, FLONG, ULONG, ULONG) { return TRUE; }
ULONG SetPointerShape(SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, LONG, LONG, LONG, LONG, RECTL*,
                      FLONG) {
  return SPS_DECLINE;
}
void MovePointer(SURFOBJ*, LONG, LONG, RECTL*) {}
HBITMAP CreateDeviceBitmap(DHPDEV, SIZEL, ULONG) { return nullptr; }
void DeleteDeviceBitmap(DHSURF) {}
void DestroyFont(FONTOBJ*) {}
BOOL IcmSetDeviceGammaRamp(DHPDEV, ULONG, LPVOID) { return FALSE; }
void DisableDirectDraw(DHPDEV) {}


}  // namespace

const DvDdiRoutine kDvFallbackRoutines[] = {
    {INDEX_DrvBitBlt, DvFn(&BitBlt)},
    {INDEX_DrvCopyBits, DvFn(&CopyBits)},
    {INDEX_DrvStrokePath, DvFn(&StrokePath)},
    {INDEX_DrvLineTo, DvFn(&LineTo)},
    {INDEX_DrvTextOut, DvFn(&TextOut)},
    {INDEX_DrvStretchBlt, DvFn(&StretchBlt)},
    {INDEX_DrvAlphaBlend, DvFn(&AlphaBlend)},
    {INDEX_DrvTransparentBlt, DvFn(&TransparentBlt)},
    {INDEX_DrvGradientFill, DvFn(&GradientFill)},
    {INDEX_DrvEscape, DvFn(&Escape)},
    {INDEX_DrvRealizeBrush, DvFn(&RealizeBrush)},
    {INDEX_DrvDitherColor, DvFn(&DitherColor)},
    {INDEX_DrvSetPalette, DvFn(&SetPalette)},
    {INDEX_DrvSetPointerShape, DvFn(&SetPointerShape)},
    {INDEX_DrvMovePointer, DvFn(&MovePointer)},
    {INDEX_DrvCreateDeviceBitmap, DvFn(&CreateDeviceBitmap)},
    {INDEX_DrvDeleteDeviceBitmap, DvFn(&DeleteDeviceBitmap)},
    {INDEX_DrvDestroyFont, DvFn(&DestroyFont)},
    {INDEX_DrvIcmSetDeviceGammaRamp, DvFn(&IcmSetDeviceGammaRamp)},
    {INDEX_DrvDisableDirectDraw, DvFn(&DisableDirectDraw)},
};
const ULONG kDvFallbackRoutineCount = sizeof kDvFallbackRoutines / sizeof kDvFallbackRoutines[0];
