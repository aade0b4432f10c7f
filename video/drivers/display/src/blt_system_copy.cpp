// A device bitmap's copy in system memory, kept equal to its video memory while valid: plain
// image loads write their rows into it too, and reads by the processor take them from it without
// waiting for the engine.
#include <cstring>

#include "blt.h"

BOOL DvSystemCopyValid(const DvSurface& surface) {
  const DvOffscreenBitmap* b = surface.bitmap;
  return b != nullptr && b->system_copy != nullptr && b->system_copy_valid != 0;
}

void DvSystemCopyLoad(const DvSurface& destination, BOOL was_valid, const DvCopyJob& copy,
                      const RECTL& piece) {
  DvOffscreenBitmap* b = destination.bitmap;
  if (b == nullptr) return;
  // Only a plain copy leaves the pixels known here; anything else invalidates the copy.
  if (!was_valid || b->system_copy == nullptr || copy.rop != kDvRopCopy) {
    b->system_copy_valid = 0;
    return;
  }
  const SURFOBJ* host = copy.host;
  const size_t bpp = destination.pdev->bytes_pp;
  const size_t bytes = static_cast<size_t>(piece.right - piece.left) * bpp;
  for (LONG y = piece.top; y < piece.bottom; ++y) {
    const UCHAR* from = static_cast<const UCHAR*>(host->pvScan0) +
                        static_cast<ptrdiff_t>(y + copy.dy) * host->lDelta +
                        static_cast<ptrdiff_t>(piece.left + copy.dx) * bpp;
    UCHAR* to = b->system_copy + static_cast<size_t>(y) * b->pitch_bytes +
                static_cast<size_t>(piece.left) * bpp;
    std::memcpy(to, from, bytes);
  }
  b->system_copy_valid = 1;
}

void DvSystemCopyRepeat(const DvCopyJob& copy, BOOL was_valid, const RECTL& piece) {
  DvOffscreenBitmap* b = copy.destination.bitmap;
  if (b == nullptr) return;
  b->system_copy_valid = 0;
  if (!was_valid || b->system_copy == nullptr || b->surface == nullptr) return;
  // The graphics engine draws the same piece into the copy, through a view of the copy.
  b->system_copy_valid = 1;
  SURFOBJ* view = DvDeviceSurfaceView(b->surface, TRUE);
  b->system_copy_valid = 0;
  if (view == nullptr || view->pvScan0 != b->system_copy) return;
  RECTL target = piece;
  POINTL from{piece.left + copy.dx, piece.top + copy.dy};
  const BOOL drawn = copy.rop == kDvRopCopy
                         ? EngCopyBits(view, copy.host, nullptr, copy.xlate, &target, &from)
                         : EngBitBlt(view, copy.host, nullptr, nullptr, copy.xlate, &target, &from,
                                     nullptr, nullptr, nullptr, copy.rop);
  b->system_copy_valid = drawn ? 1 : 0;
}
