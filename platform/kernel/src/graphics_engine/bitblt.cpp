// The graphics engine's bit-block transfer on bitmaps of 1 to 32 bits per pixel: every ROP4 (a
// ternary raster operation of pattern, source and destination per mask bit), clipped, with colour
// translation of the source and a solid or pattern brush. Solid fills and plain copies between
// 32-bit bitmaps, and every operation of brush and destination alone, take row-at-a-time paths.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "eng_internal.h"
#include "kernel_internal.h"

namespace {

// Bitwise result of a ternary raster operation: bit (P<<2 | S<<1 | D) of rop3 is the result.
inline ULONG BltRop3(ULONG rop3, ULONG p, ULONG s, ULONG d) {
  ULONG r = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!((rop3 >> i) & 1)) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

inline bool BltUsesSource(ULONG rop3) { return ((rop3 >> 2) ^ rop3) & 0x33; }
inline bool BltUsesPattern(ULONG rop3) { return ((rop3 >> 4) ^ rop3) & 0x0F; }

bool BltIsBitmap(const SURFOBJ* so) {
  return so != nullptr && so->pvScan0 != nullptr && wineng::FormatBits(so->iBitmapFormat) != 0;
}

inline LONG BltWrap(LONG v, LONG n) {
  LONG m = v % n;
  return m < 0 ? m + n : m;
}

// Source pixels of a rectangle read before any is written (the source overlaps the target).
struct BltSnapshot {
  LONG left = 0, top = 0, width = 0;
  std::vector<ULONG> values;
  ULONG At(LONG x, LONG y) const {
    return values[static_cast<size_t>(y - top) * width + (x - left)];
  }
};

}  // namespace

extern "C" BOOL EngBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                          XLATEOBJ* pxlo, RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask,
                          BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4) {
  if (winkernel::Injected("EngBitBlt", nullptr)) return FALSE;
  if (!BltIsBitmap(psoTrg) || prclTrg == nullptr) return FALSE;
  const ULONG fg = rop4 & 0xFF, bg = (rop4 >> 8) & 0xFF;
  const bool need_source = BltUsesSource(fg) || BltUsesSource(bg);
  const bool need_pattern = BltUsesPattern(fg) || BltUsesPattern(bg);
  const bool need_mask = fg != bg;
  if (need_source && (!BltIsBitmap(psoSrc) || pptlSrc == nullptr)) return FALSE;
  if (need_mask &&
      (psoMask == nullptr || psoMask->iBitmapFormat != BMF_1BPP || psoMask->pvScan0 == nullptr))
    return FALSE;
  const wineng::Brush* brush = reinterpret_cast<const wineng::Brush*>(pbo);
  const SURFOBJ* pattern = nullptr;
  if (need_pattern) {
    if (pbo == nullptr) return FALSE;
    if (pbo->iSolidColor == 0xFFFFFFFF) {
      pattern = brush->pattern;
      if (!BltIsBitmap(pattern)) return FALSE;
    }
  }

  // The target rectangle, well ordered, inside the target and with its source and mask inside
  // theirs.
  RECTL trg = *prclTrg;
  if (trg.left > trg.right) std::swap(trg.left, trg.right);
  if (trg.top > trg.bottom) std::swap(trg.top, trg.bottom);
  const POINTL src0 = pptlSrc ? *pptlSrc : POINTL{0, 0};
  const POINTL msk0 = pptlMask ? *pptlMask : POINTL{0, 0};
  // Offsets from target to source and mask; far-off points only empty the rectangle.
  const int64_t sdx64 = int64_t{src0.x} - prclTrg->left, sdy64 = int64_t{src0.y} - prclTrg->top;
  const int64_t mdx64 = int64_t{msk0.x} - prclTrg->left, mdy64 = int64_t{msk0.y} - prclTrg->top;
  auto limit = [&](const SURFOBJ* so, int64_t dx, int64_t dy) {
    trg.left = static_cast<LONG>(
        std::clamp<int64_t>(std::max<int64_t>(trg.left, -dx), INT32_MIN, INT32_MAX));
    trg.top = static_cast<LONG>(
        std::clamp<int64_t>(std::max<int64_t>(trg.top, -dy), INT32_MIN, INT32_MAX));
    trg.right = static_cast<LONG>(std::clamp<int64_t>(
        std::min<int64_t>(trg.right, so->sizlBitmap.cx - dx), INT32_MIN, INT32_MAX));
    trg.bottom = static_cast<LONG>(std::clamp<int64_t>(
        std::min<int64_t>(trg.bottom, so->sizlBitmap.cy - dy), INT32_MIN, INT32_MAX));
  };
  limit(psoTrg, 0, 0);
  if (need_source) limit(psoSrc, sdx64, sdy64);
  if (need_mask) limit(psoMask, mdx64, mdy64);
  if (trg.left >= trg.right || trg.top >= trg.bottom) return TRUE;
  // Inside all three surfaces now, so the offsets fit.
  const LONG sdx = need_source ? static_cast<LONG>(sdx64) : 0,
             sdy = need_source ? static_cast<LONG>(sdy64) : 0;
  const LONG mdx = need_mask ? static_cast<LONG>(mdx64) : 0,
             mdy = need_mask ? static_cast<LONG>(mdy64) : 0;
  const std::vector<RECTL> rects = wineng::ClipRectangles(pco, trg);
  if (rects.empty()) return TRUE;

  const ULONG keep = wineng::PixelMask(psoTrg->iBitmapFormat);
  const POINTL org = pptlBrush ? *pptlBrush : POINTL{0, 0};
  const ULONG solid = pbo != nullptr ? pbo->iSolidColor : 0;
  const bool same_surface = need_source && psoSrc->pvScan0 == psoTrg->pvScan0;

  // Row-at-a-time paths on 32-bit bitmaps: a solid fill, and a copy without translation.
  if (psoTrg->iBitmapFormat == BMF_32BPP && !need_mask) {
    if (rop4 == ROP4_FROM_ROP3(R3_PATCOPY) && pattern == nullptr) {
      // The first row pixel by pixel, the others as copies of it (a block copy is wide where a
      // pixel loop is not).
      for (const RECTL& r : rects) {
        auto row = [&](LONG y) {
          return reinterpret_cast<ULONG*>(static_cast<uint8_t*>(psoTrg->pvScan0) +
                                          static_cast<ptrdiff_t>(y) * psoTrg->lDelta) + r.left;
        };
        std::fill_n(row(r.top), r.right - r.left, solid);
        for (LONG y = r.top + 1; y < r.bottom; ++y)
          std::memcpy(row(y), row(r.top), 4 * static_cast<size_t>(r.right - r.left));
      }
      return TRUE;
    }
    const bool trivial_xlate = pxlo == nullptr || (pxlo->flXlate & XO_TRIVIAL);
    if (rop4 == ROP4_FROM_ROP3(R3_SRCCOPY) && trivial_xlate && psoSrc->iBitmapFormat == BMF_32BPP &&
        (!same_surface || rects.size() == 1)) {
      // One rectangle of an overlapping copy: rows in the order that reads each before it is
      // overwritten (memmove handles the overlap within a row).
      for (const RECTL& c : rects) {
        const LONG n = c.bottom - c.top;
        const bool upward = same_surface && sdy < 0;
        for (LONG i = 0; i < n; ++i) {
          const LONG y = upward ? c.bottom - 1 - i : c.top + i;
          uint8_t* d = static_cast<uint8_t*>(psoTrg->pvScan0) +
                       static_cast<ptrdiff_t>(y) * psoTrg->lDelta + 4 * c.left;
          const uint8_t* s = static_cast<const uint8_t*>(psoSrc->pvScan0) +
                             static_cast<ptrdiff_t>(y + sdy) * psoSrc->lDelta + 4 * (c.left + sdx);
          std::memmove(d, s, 4 * static_cast<size_t>(c.right - c.left));
        }
      }
      return TRUE;
    }
  }

  if (!need_source && !need_mask) {
    wineng::PatternRows(psoTrg, rects, fg, pattern, solid, org);
    return TRUE;
  }

  // The general path, pixel by pixel.
  BltSnapshot snap;
  if (same_surface) {
    RECTL b = rects[0];
    for (const RECTL& r : rects) {
      b.left = std::min(b.left, r.left);
      b.top = std::min(b.top, r.top);
      b.right = std::max(b.right, r.right);
      b.bottom = std::max(b.bottom, r.bottom);
    }
    snap.left = b.left + sdx;
    snap.top = b.top + sdy;
    snap.width = b.right - b.left;
    snap.values.resize(static_cast<size_t>(snap.width) * (b.bottom - b.top));
    for (LONG y = 0; y < b.bottom - b.top; ++y)
      for (LONG x = 0; x < snap.width; ++x)
        snap.values[static_cast<size_t>(y) * snap.width + x] =
            wineng::GetPixel(psoSrc, snap.left + x, snap.top + y);
  }
  for (const RECTL& r : rects) {
    for (LONG y = r.top; y < r.bottom; ++y) {
      for (LONG x = r.left; x < r.right; ++x) {
        ULONG rop3 = fg;
        if (need_mask && !wineng::GetPixel(psoMask, x + mdx, y + mdy)) rop3 = bg;
        ULONG s = 0, p = 0;
        if (need_source) {
          s = same_surface ? snap.At(x + sdx, y + sdy) : wineng::GetPixel(psoSrc, x + sdx, y + sdy);
          s = XLATEOBJ_iXlate(pxlo, s);
        }
        if (need_pattern)
          p = pattern == nullptr
                  ? solid
                  : wineng::GetPixel(pattern, BltWrap(x - org.x, pattern->sizlBitmap.cx),
                                     BltWrap(y - org.y, pattern->sizlBitmap.cy));
        const ULONG d = wineng::GetPixel(psoTrg, x, y);
        wineng::PutPixel(psoTrg, x, y, BltRop3(rop3, p, s, d) & keep);
      }
    }
  }
  return TRUE;
}

extern "C" BOOL EngCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                            RECTL* prclDest, POINTL* pptlSrc) {
  return EngBitBlt(psoDest, psoSrc, nullptr, pco, pxlo, prclDest, pptlSrc, nullptr, nullptr,
                   nullptr, ROP4_FROM_ROP3(R3_SRCCOPY));
}
