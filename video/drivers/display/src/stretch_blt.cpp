// DrvStretchBlt: stretches of a system-memory bitmap of the desktop's format onto the desktop or a
// device bitmap in video memory go to the stretch workers; the rest to the graphics engine's
// routine, on a view of video memory (through a bitmap of the destination's pixels when the clip
// is complex).
#include <algorithm>
#include <cstring>

#include "blt.h"
#include "stretch.h"

namespace {

bool StretchTrivialXlate(const XLATEOBJ* xlate) {
  return xlate == nullptr || (xlate->flXlate & XO_TRIVIAL) != 0;
}

// Well ordered, with width - 1 and height - 1 below 0x7FFF.
bool StretchOrdered(const RECTL& r) {
  const int64_t w = int64_t{r.right} - r.left, h = int64_t{r.bottom} - r.top;
  return w >= 1 && h >= 1 && w - 1 < 0x7FFF && h - 1 < 0x7FFF;
}

bool StretchAccelerated(DvPdev* pdev, SURFOBJ* src, SURFOBJ* mask, XLATEOBJ* xlate,
                        const RECTL& target, const RECTL& source, ULONG mode) {
  if (src == nullptr || src->iType != STYPE_BITMAP || src->dhsurf != nullptr ||
      src->pvScan0 == nullptr || mask != nullptr || !StretchTrivialXlate(xlate) ||
      src->iBitmapFormat != pdev->bitmap_format || !StretchOrdered(target) ||
      !StretchOrdered(source))
    return false;
  if (source.left < 0 || source.top < 0 || source.right > src->sizlBitmap.cx ||
      source.bottom > src->sizlBitmap.cy)
    return false;
  if (mode == COLORONCOLOR) return true;
  return mode < 3 && target.right - target.left >= source.right - source.left &&
         target.bottom - target.top >= source.bottom - source.top;
}

bool StretchIntersect(const RECTL& a, const RECTL& b, RECTL* out) {
  *out = RECTL{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  return out->left < out->right && out->top < out->bottom;
}

// Rows of a rectangle between the destination and a bitmap whose top left is `origin` on it.
void StretchCopyRows(DvPdev* pdev, const DvStretchTarget& t, SURFOBJ* bitmap, const POINTL& origin,
                     const RECTL& r, bool to_screen) {
  const size_t bytes = static_cast<size_t>(r.right - r.left) * pdev->bytes_pp;
  for (LONG y = r.top; y < r.bottom; ++y) {
    UCHAR* screen =
        t.bits + uint64_t{t.stride} * y + static_cast<uint64_t>(r.left) * pdev->bytes_pp;
    UCHAR* bits = static_cast<UCHAR*>(bitmap->pvScan0) +
                  static_cast<int64_t>(bitmap->lDelta) * (y - origin.y) +
                  static_cast<int64_t>(r.left - origin.x) * pdev->bytes_pp;
    if (to_screen)
      std::memcpy(screen, bits, bytes);
    else
      std::memcpy(bits, screen, bytes);
  }
}

// A complex clip on a device surface: the stretch is drawn by the engine's routine into a bitmap
// that holds the destination's pixels, and the clip's rectangles of it are copied back.
BOOL StretchThroughBitmap(DvPdev* pdev, const DvStretchTarget& t, SURFOBJ* src, SURFOBJ* mask,
                          CLIPOBJ* clip, XLATEOBJ* xlate, COLORADJUSTMENT* adjustment,
                          POINTL* halftone_origin, const RECTL& target, RECTL* source,
                          POINTL* mask_origin, ULONG mode) {
  if (src == nullptr) return FALSE;
  const RECTL normal{std::min(target.left, target.right), std::min(target.top, target.bottom),
                     std::max(target.left, target.right), std::max(target.top, target.bottom)};
  const RECTL whole{0, 0, static_cast<LONG>(t.width), static_cast<LONG>(t.height)};
  RECTL on_desktop, bounded;
  if (!StretchIntersect(normal, whole, &on_desktop) ||
      !StretchIntersect(on_desktop, clip->rclBounds, &bounded))
    return TRUE;
  const SIZEL size{normal.right - normal.left, normal.bottom - normal.top};
  HBITMAP handle = EngCreateBitmap(size, 0, pdev->bitmap_format, BMF_TOPDOWN, nullptr);
  if (handle == nullptr) return FALSE;
  SURFOBJ* bitmap = EngLockSurface(reinterpret_cast<HSURF>(handle));
  if (bitmap == nullptr) {
    EngDeleteSurface(reinterpret_cast<HSURF>(handle));
    return FALSE;
  }
  const POINTL origin{normal.left, normal.top};
  DvSynchronizeForCpu(pdev);
  StretchCopyRows(pdev, t, bitmap, origin, on_desktop, false);
  // The same rectangle, mirrored or not, relative to the bitmap.
  RECTL shifted{target.left - origin.x, target.top - origin.y, target.right - origin.x,
                target.bottom - origin.y};
  const BOOL drawn = EngStretchBlt(bitmap, DvSourceBits(src), mask, nullptr, xlate, adjustment,
                                   halftone_origin, &shifted, source, mask_origin, mode);
  if (drawn)
    ForEachClipRectangle(clip, on_desktop, [&](const RECTL& rect) {
      RECTL r;
      if (StretchIntersect(rect, on_desktop, &r)) StretchCopyRows(pdev, t, bitmap, origin, r, true);
    });
  if (drawn && t.bitmap != nullptr) t.bitmap->system_copy_valid = 0;
  EngUnlockSurface(bitmap);
  EngDeleteSurface(reinterpret_cast<HSURF>(handle));
  return drawn;
}

// The stretch itself, between the entry and closing steps.
BOOL StretchDraw(DvPdev* pdev, SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip,
                 XLATEOBJ* xlate, COLORADJUSTMENT* adjustment, POINTL* halftone_origin,
                 RECTL* target, RECTL* source, POINTL* mask_origin, ULONG mode) {
  DvStretchTarget t{};
  const bool device = pdev != nullptr && StretchTargetOf(dst, &t);
  // Older boards' 24-bit image loads name a device bitmap's rows in units of 32 pixels: its pitch
  // and first pixel must fall on such units, else the rows would land between them.
  const bool workers = device && (t.bitmap == nullptr || pdev->worker_set || pdev->bpp != 24 ||
                                  (t.bitmap->pitch % 32 == 0 && t.bitmap->pixel_offset % 32 == 0));
  if (workers && target != nullptr && source != nullptr &&
      StretchAccelerated(pdev, src, mask, xlate, *target, *source, mode)) {
    ForEachClipRectangle(clip, *target, [&](const RECTL& rect) {
      StretchSetUp(pdev, t, *target, static_cast<const UCHAR*>(src->pvScan0), src->lDelta, *source,
                   rect, kDvNoColourKey);
    });
    return TRUE;
  }
  if (device && target != nullptr && clip != nullptr && clip->iDComplexity == DC_COMPLEX)
    return StretchThroughBitmap(pdev, t, src, mask, clip, xlate, adjustment, halftone_origin,
                                *target, source, mask_origin, mode);
  DvPdev* views = pdev != nullptr ? pdev : DevicePdev(src);
  DvSynchronizeForCpu(views);
  SURFOBJ* to = DvBits(dst);
  const BOOL drawn = EngStretchBlt(to, DvSourceBits(src), mask, clip, xlate, adjustment,
                                   halftone_origin, target, source, mask_origin, mode);
  if (drawn && device && t.bitmap != nullptr) t.bitmap->system_copy_valid = 0;
  return DvRefreshTurnedViews(drawn, dst, clip, target);
}

// The rectangle the stretch touches on the primary surface, for the pointer's exclusion: the
// destination's, else the source's when only the source lies there.
const RECTL* StretchAffected(SURFOBJ* dst, SURFOBJ* src, const RECTL* target, const RECTL* source,
                             RECTL* normal) {
  const RECTL* r = DevicePdev(dst) != nullptr   ? target
                   : DevicePdev(src) != nullptr ? source
                                                : nullptr;
  if (r == nullptr) return nullptr;
  *normal = RECTL{std::min(r->left, r->right), std::min(r->top, r->bottom),
                  std::max(r->left, r->right), std::max(r->top, r->bottom)};
  return normal;
}

}  // namespace

bool StretchTargetOf(SURFOBJ* surface, DvStretchTarget* out) {
  DvPdev* pdev = StretchDevice(surface);
  if (pdev == nullptr || pdev->frame_buffer == nullptr) return false;
  auto* device = reinterpret_cast<DvDeviceSurface*>(surface->dhsurf);
  if (device == pdev->desktop) {
    if (DvTurnedDesktop(pdev)) return false;
    *out = DvStretchTarget{pdev->frame_buffer + pdev->desktop_start_bytes,
                           pdev->pitch,
                           DesktopPitchPixels(pdev),
                           pdev->desktop_start_bytes,
                           pdev->access_word,
                           pdev->desktop_width,
                           pdev->desktop_height,
                           nullptr};
    return true;
  }
  if (device->kind != kSurfaceVideo || device->bitmap == nullptr) return false;
  DvOffscreenBitmap* b = device->bitmap;
  *out = DvStretchTarget{b->kernel,      b->pitch_bytes, b->pitch,       b->byte_offset,
                         b->access_word, device->width,  device->height, b};
  return true;
}

namespace dvddi {

BOOL StretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                COLORADJUSTMENT* adjustment, POINTL* halftone_origin, RECTL* target, RECTL* source,
                POINTL* mask_origin, ULONG mode) {
  DvPdev* pdev = StretchDevice(dst);
  DvPdev* entry = pdev != nullptr ? pdev : DevicePdev(src);
  // The entry sequence of every drawing call: engine lock, 2-D owner, pointer exclusion.
  const bool sequenced = entry != nullptr && entry->surface_enabled && DvStream(entry) != nullptr &&
                         entry->registers != nullptr;
  DvDrawing drawing{};
  RECTL normal;
  if (sequenced)
    DvBeginDrawing(entry, StretchAffected(dst, src, target, source, &normal), &drawing);
  const BOOL drawn = StretchDraw(pdev, dst, src, mask, clip, xlate, adjustment, halftone_origin,
                                 target, source, mask_origin, mode);
  if (sequenced) DvEndDrawing(&drawing);
  return drawn;
}

}  // namespace dvddi
