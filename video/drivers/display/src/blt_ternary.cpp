// Raster operations of pattern, source and destination run as their listed steps of two operands
// each: every step is a DrvCopyBits or a DrvBitBlt of the brush alone, on the destination or on a
// temporary surface in the heap of the rectangle's size that lives for the call.
#include "blt.h"

namespace {

constexpr ULONG kTargetDestination = 3;
constexpr ULONG kFromNone = 1, kFromSource = 2, kFromDestination = 3;

struct Temporary {
  DvOffscreenBitmap* bitmap = nullptr;
  DvDeviceSurface* device = nullptr;
  SURFOBJ view{};  // what the steps hand the DDI routines as the temporary surface
};

BOOL MakeTemporary(DvPdev* pdev, SURFOBJ* dst, LONG width, LONG height, Temporary* t) {
  DvHeapState& h = pdev->heap;
  t->bitmap = HeapAllocateBitmap(&h.heap, static_cast<ULONG>(width), static_cast<ULONG>(height), 0,
                                 h.allocation_flags);
  if (t->bitmap == nullptr) return FALSE;
  t->device = static_cast<DvDeviceSurface*>(DvPoolTake(&h.surfaces));
  if (t->device == nullptr) {
    FreeOffscreenBitmap(t->bitmap);
    return FALSE;
  }
  // Not the bitmap's surface: the heap never evicts it while the call runs.
  DvDeviceSurface& d = *t->device;
  d.kind = kSurfaceVideo;
  d.width = static_cast<ULONG>(width);
  d.height = static_cast<ULONG>(height);
  d.pdev = pdev;
  d.hsurf = nullptr;
  d.bitmap = t->bitmap;
  t->view.dhsurf = reinterpret_cast<DHSURF>(t->device);
  t->view.dhpdev = dst->dhpdev;
  t->view.hdev = pdev->hdev;
  t->view.sizlBitmap = SIZEL{width, height};
  t->view.iBitmapFormat = pdev->bitmap_format;
  t->view.iType = STYPE_DEVBITMAP;
  return TRUE;
}

void ReleaseTemporary(DvPdev* pdev, Temporary* t) {
  t->device->pdev = nullptr;
  DvPoolPut(&pdev->heap.surfaces, t->device);
  FreeOffscreenBitmap(t->bitmap);
}

}  // namespace

BOOL DvTernaryBlt(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                  POINTL* source, BRUSHOBJ* brush, POINTL* brush_origin, ROP4 rop) {
  DvSurface d{};
  const uint32_t* steps = DvTernarySteps(rop & 0xFF);
  if (steps == nullptr || source == nullptr || !DvDeviceSurfaceOf(dst, &d) ||
      d.pdev->heap.heap.total == 0)
    return DvPuntBitBlt(dst, src, nullptr, clip, xlate, target, source, nullptr, brush,
                        brush_origin, rop);
  DvPdev* pdev = d.pdev;
  // Only what is drawn: the rectangle within the destination, the source and the clip's bounds.
  RECTL t{target->left < target->right ? target->left : target->right,
          target->top < target->bottom ? target->top : target->bottom,
          target->left < target->right ? target->right : target->left,
          target->top < target->bottom ? target->bottom : target->top};
  const LONG dx = source->x - t.left, dy = source->y - t.top;
  DvSurface s{};
  SURFOBJ* readable = DvSystemSurfaceOf(src);
  const SIZEL from = DvDeviceSurfaceOf(readable, &s)
                         ? SIZEL{static_cast<LONG>(s.width), static_cast<LONG>(s.height)}
                         : readable->sizlBitmap;
  const RECTL inside{0, 0, static_cast<LONG>(d.width), static_cast<LONG>(d.height)};
  const RECTL beside{-dx, -dy, from.cx - dx, from.cy - dy};
  if (!DvIntersect(t, inside, &t) || !DvIntersect(t, beside, &t) ||
      (clip != nullptr && clip->iDComplexity != DC_TRIVIAL && !DvIntersect(t, clip->rclBounds, &t)))
    return TRUE;
  const LONG width = t.right - t.left, height = t.bottom - t.top;
  Temporary temporary;
  if (!MakeTemporary(pdev, dst, width, height, &temporary))
    return DvPuntBitBlt(dst, src, nullptr, clip, xlate, target, source, nullptr, brush,
                        brush_origin, rop);
  // The brush lies on the temporary surface as on the destination's rectangle.
  POINTL shifted{brush_origin != nullptr ? brush_origin->x - t.left : -t.left,
                 brush_origin != nullptr ? brush_origin->y - t.top : -t.top};
  BOOL done = TRUE;
  for (const uint32_t* step = steps; done && *step != 0; ++step) {
    const ROP4 step_rop = *step & 0xFFFF;
    const ULONG to = (*step >> 16) & 0xF, with = (*step >> 20) & 0xF;
    const bool real = to == kTargetDestination;
    SURFOBJ* into = real ? dst : &temporary.view;
    RECTL rect = real ? t : RECTL{0, 0, width, height};
    CLIPOBJ* step_clip = real ? clip : nullptr;
    if (with == kFromNone) {
      done = dvddi::BitBlt(into, nullptr, nullptr, step_clip, nullptr, &rect, nullptr, nullptr,
                           brush, real ? brush_origin : &shifted, step_rop);
      continue;
    }
    SURFOBJ* read = with == kFromSource ? src : with == kFromDestination ? dst : &temporary.view;
    POINTL at = with == kFromSource        ? POINTL{t.left + dx, t.top + dy}
                : with == kFromDestination ? POINTL{t.left, t.top}
                                           : POINTL{0, 0};
    pdev->rop_copy = step_rop;
    done =
        dvddi::CopyBits(into, read, step_clip, with == kFromSource ? xlate : nullptr, &rect, &at);
    pdev->rop_copy = kDvRopCopy;
  }
  ReleaseTemporary(pdev, &temporary);
  return done;
}
