// What the drawing engine is not given: the graphics engine's own routine on a system-memory view
// of video memory, once the engine no longer uses the memory the view exposes.
#include <initializer_list>

#include "blt.h"

namespace {

// Waits for the drawing engine of any device surface among the two.
void PuntWaitFor(SURFOBJ* a, SURFOBJ* b) {
  for (SURFOBJ* s : {a, b}) {
    if (DvPdev* pdev = DvSurfaceDevice(s)) {
      DvSynchronizeForCpu(pdev);
      return;
    }
  }
}

}  // namespace

BOOL DvPuntBitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                  RECTL* target, POINTL* source, POINTL* mask_origin, BRUSHOBJ* brush,
                  POINTL* brush_origin, ROP4 rop) {
  PuntWaitFor(dst, src);
  SURFOBJ* to = DvBits(dst);
  return DvRefreshTurnedViews(EngBitBlt(to, DvSourceBits(src), mask, clip, xlate, target, source,
                                        mask_origin, brush, brush_origin, rop),
                              dst, clip, target);
}

BOOL DvPuntTransparentBlt(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* target,
                          RECTL* source, ULONG key) {
  PuntWaitFor(dst, src);
  SURFOBJ* to = DvBits(dst);
  return DvRefreshTurnedViews(
      EngTransparentBlt(to, DvSourceBits(src), clip, xlate, target, source, key, 0), dst, clip,
      target);
}

BOOL DvPuntGradientFill(SURFOBJ* dst, CLIPOBJ* clip, XLATEOBJ* xlate, TRIVERTEX* vertices,
                        ULONG vertex_count, PVOID mesh, ULONG mesh_count, RECTL* bounds,
                        POINTL* dither_origin, ULONG mode) {
  PuntWaitFor(dst, nullptr);
  return DvRefreshTurnedViews(EngGradientFill(DvBits(dst), clip, xlate, vertices, vertex_count,
                                              mesh, mesh_count, bounds, dither_origin, mode),
                              dst, clip, bounds);
}
