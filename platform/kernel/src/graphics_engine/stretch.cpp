// The graphics engine's stretching copies: EngStretchBlt (nearest pixel centre, either rectangle
// may be inverted to mirror, optional 1-bit mask in source space) and EngTransparentBlt (a
// stretching copy that skips source pixels of one colour), on bitmaps of 1 to 32 bits per pixel.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "eng_internal.h"
#include "kernel_internal.h"

namespace wineng {

namespace {

// The source coordinate for each target coordinate of an axis: nearest pixel centre, mirrored
// when exactly one of the two extents runs backwards.
struct StretchAxis {
  LONG target_low = 0, target_high = 0;
  std::vector<LONG> source;  // per target coordinate from target_low
  bool Build(LONG t0, LONG t1, LONG s0, LONG s1) {
    const bool flip = (t1 < t0) != (s1 < s0);
    target_low = std::min(t0, t1);
    target_high = std::max(t0, t1);
    const int64_t tw = int64_t{target_high} - target_low;
    const LONG slow = std::min(s0, s1);
    const int64_t sw = int64_t{std::max(s0, s1)} - slow;
    if (tw <= 0 || sw <= 0 || tw > 0x10000) return false;
    source.resize(static_cast<size_t>(tw));
    for (int64_t i = 0; i < tw; ++i) {
      const int64_t j = flip ? tw - 1 - i : i;
      source[static_cast<size_t>(i)] = static_cast<LONG>(slow + (2 * j + 1) * sw / (2 * tw));
    }
    return true;
  }
};

bool StretchBitmap(const SURFOBJ* so) {
  return so != nullptr && so->pvScan0 != nullptr && FormatBits(so->iBitmapFormat) != 0;
}

// Copies with the stretch, calling `keep(source value)` to decide each pixel.
template <class Keep>
BOOL StretchCopy(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                 const RECTL& d, const RECTL& s, const POINTL* mask_at, Keep keep) {
  StretchAxis ax, ay;
  if (!ax.Build(d.left, d.right, s.left, s.right) || !ay.Build(d.top, d.bottom, s.top, s.bottom))
    return TRUE;
  RECTL bounds{std::max<LONG>(ax.target_low, 0), std::max<LONG>(ay.target_low, 0),
               std::min<LONG>(ax.target_high, dst->sizlBitmap.cx),
               std::min<LONG>(ay.target_high, dst->sizlBitmap.cy)};
  const LONG sl = std::min(s.left, s.right), st = std::min(s.top, s.bottom);
  for (const RECTL& r : ClipRectangles(pco, bounds))
    for (LONG y = r.top; y < r.bottom; ++y) {
      const LONG sy = ay.source[static_cast<size_t>(y - ay.target_low)];
      if (sy < 0 || sy >= src->sizlBitmap.cy) continue;
      for (LONG x = r.left; x < r.right; ++x) {
        const LONG sx = ax.source[static_cast<size_t>(x - ax.target_low)];
        if (sx < 0 || sx >= src->sizlBitmap.cx) continue;
        if (mask != nullptr) {
          const LONG mx = mask_at->x + (sx - sl), my = mask_at->y + (sy - st);
          if (mx < 0 || my < 0 || mx >= mask->sizlBitmap.cx || my >= mask->sizlBitmap.cy ||
              !GetPixel(mask, mx, my))
            continue;
        }
        const ULONG v = GetPixel(src, sx, sy);
        if (!keep(v)) continue;
        PutPixel(dst, x, y, XLATEOBJ_iXlate(pxlo, v) & PixelMask(dst->iBitmapFormat));
      }
    }
  return TRUE;
}

}  // namespace

}  // namespace wineng

extern "C" BOOL EngStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                              XLATEOBJ* pxlo, COLORADJUSTMENT*, POINTL*, RECTL* prclDest,
                              RECTL* prclSrc, POINTL* pptlMask, ULONG iMode) {
  if (winkernel::Injected("EngStretchBlt", nullptr)) return FALSE;
  if (!wineng::StretchBitmap(psoDest) || !wineng::StretchBitmap(psoSrc) || prclDest == nullptr ||
      prclSrc == nullptr)
    return FALSE;
  if (iMode < BLACKONWHITE || iMode > HALFTONE) return FALSE;
  if (psoMask != nullptr &&
      (psoMask->iBitmapFormat != BMF_1BPP || psoMask->pvScan0 == nullptr || pptlMask == nullptr))
    return FALSE;
  // Every mode samples the nearest source pixel (no halftoning, no merging of dropped rows).
  return wineng::StretchCopy(psoDest, psoSrc, psoMask, pco, pxlo, *prclDest, *prclSrc, pptlMask,
                             [](ULONG) { return true; });
}

extern "C" BOOL EngTransparentBlt(SURFOBJ* psoDst, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                                  RECTL* prclDst, RECTL* prclSrc, ULONG iTransColor, ULONG) {
  if (winkernel::Injected("EngTransparentBlt", nullptr)) return FALSE;
  if (!wineng::StretchBitmap(psoDst) || !wineng::StretchBitmap(psoSrc) || prclDst == nullptr ||
      prclSrc == nullptr)
    return FALSE;
  // The transparent colour is a value of the source's format.
  const ULONG transparent = iTransColor & wineng::PixelMask(psoSrc->iBitmapFormat);
  return wineng::StretchCopy(psoDst, psoSrc, nullptr, pco, pxlo, *prclDst, *prclSrc, nullptr,
                             [transparent](ULONG v) { return v != transparent; });
}
