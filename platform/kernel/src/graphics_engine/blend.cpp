// The graphics engine's colour arithmetic: EngAlphaBlend (source over destination with a
// constant alpha and, with AC_SRC_ALPHA, the source's premultiplied per-pixel alpha, stretched
// like EngStretchBlt) and EngGradientFill (horizontal and vertical rectangles, and triangles),
// on bitmaps of 16 (5-6-5), 24 and 32 bits per pixel. Channels of 8 bits; products of two 8-bit
// values are divided by 255 with rounding.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "eng_internal.h"
#include "kernel_internal.h"

namespace wineng {

namespace {

// x * y / 255, rounded to nearest.
inline uint32_t BlendMul(uint32_t x, uint32_t y) {
  // Adding 0x80 rounds to nearest, and adding t >> 8 turns the shift by 8 into a division by 255.
  // For 255 * 255, t is 65153, and (65153 + 254) >> 8 gives 255, so full times full stays full; a
  // plain shift of the product would give 254.
  const uint32_t t = x * y + 0x80;
  return (t + (t >> 8)) >> 8;
}

// Indexed formats are left out because their pixel values hold no colour that BlendUnpack could
// split into channels.
bool BlendRgbFormat(ULONG f) { return f == BMF_16BPP || f == BMF_24BPP || f == BMF_32BPP; }

// A pixel as 8-bit blue, green, red, alpha (alpha 0xFF where the format has none).
struct Bgra {
  uint32_t b, g, r, a;
};

Bgra BlendUnpack(ULONG format, ULONG v) {
  if (format == BMF_16BPP) {
    const uint32_t r5 = (v >> 11) & 31, g6 = (v >> 5) & 63, b5 = v & 31;
    // The top bits are repeated in the low ones so that the range ends stay exact: a 5-bit 31
    // becomes 248 | 7 = 255 and 0 stays 0. BlendPack's truncation then recovers the original
    // value.
    return {(b5 << 3) | (b5 >> 2), (g6 << 2) | (g6 >> 4), (r5 << 3) | (r5 >> 2), 0xFF};
  }
  return {v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF,
          format == BMF_32BPP ? (v >> 24) & 0xFF : 0xFF};
}

// Channels must already be at most 255, as nothing is masked here and a larger value would spill
// into the neighbouring channel. Alpha is kept for 32 bits only.
ULONG BlendPack(ULONG format, const Bgra& c) {
  if (format == BMF_16BPP) return (c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3);
  ULONG v = c.b | c.g << 8 | c.r << 16;
  if (format == BMF_32BPP) v |= c.a << 24;
  return v;
}

bool BlendBitmap(const SURFOBJ* so) {
  return so != nullptr && so->pvScan0 != nullptr && FormatBits(so->iBitmapFormat) != 0;
}

}  // namespace

}  // namespace wineng

extern "C" BOOL EngAlphaBlend(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo,
                              RECTL* prclDest, RECTL* prclSrc, BLENDOBJ* pBlendObj) {
  using namespace wineng;
  if (winkernel::Injected("EngAlphaBlend", nullptr)) return FALSE;
  if (!BlendBitmap(psoDest) || !BlendBitmap(psoSrc) || prclDest == nullptr || prclSrc == nullptr ||
      pBlendObj == nullptr)
    return FALSE;
  const BLENDFUNCTION bf = pBlendObj->BlendFunction;
  if (bf.BlendOp != AC_SRC_OVER || !BlendRgbFormat(psoDest->iBitmapFormat)) return FALSE;
  const bool per_pixel = (bf.AlphaFormat & AC_SRC_ALPHA) != 0;
  // Only a 32-bit pixel has a byte for alpha.
  if (per_pixel && psoSrc->iBitmapFormat != BMF_32BPP) return FALSE;
  // The source in the target's format (through the translation) unless it carries alpha.
  const ULONG src_format = per_pixel                                 ? BMF_32BPP
                           : (pxlo && !(pxlo->flXlate & XO_TRIVIAL)) ? psoDest->iBitmapFormat
                                                                     : psoSrc->iBitmapFormat;
  // An indexed source passes only when a translation that is not trivial turns its pixels into the
  // destination's format; otherwise it is refused here.
  if (!BlendRgbFormat(src_format)) return FALSE;
  const RECTL d = *prclDest, s = *prclSrc;
  // Stretching as EngStretchBlt does; mirrored rectangles are refused as blending has none.
  if (d.right <= d.left || d.bottom <= d.top || s.right <= s.left || s.bottom <= s.top)
    return FALSE;
  const int64_t dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left,
                sh = s.bottom - s.top;
  // This also bounds the sampling arithmetic below: 2 * (y - d.top) + 1 stays under 0x20000, so it
  // fits a LONG before the 64-bit multiplication.
  if (dw > 0x10000 || dh > 0x10000) return FALSE;
  const uint32_t constant = bf.SourceConstantAlpha;
  // PutPixel checks no bounds, so the destination rectangle is cut to the bitmap here. The
  // sampling still measures from the uncut d, so clipping does not shift the image.
  RECTL bounds{std::max<LONG>(d.left, 0), std::max<LONG>(d.top, 0),
               std::min<LONG>(d.right, psoDest->sizlBitmap.cx),
               std::min<LONG>(d.bottom, psoDest->sizlBitmap.cy)};
  // Blending reads the destination back, so the clip rectangles need to be disjoint: a pixel
  // covered twice would be blended twice.
  for (const RECTL& r : ClipRectangles(pco, bounds))
    for (LONG y = r.top; y < r.bottom; ++y) {
      // Maps the centre of the destination row to a source row. Stretching 2 rows to 4 picks rows
      // 0, 0, 1, 1; shrinking 4 to 2 picks rows 1 and 3.
      const LONG sy = static_cast<LONG>(s.top + (2 * (y - d.top) + 1) * sh / (2 * dh));
      // Destination pixels whose sample falls outside the source bitmap keep their old value; the
      // call still succeeds.
      if (sy < 0 || sy >= psoSrc->sizlBitmap.cy) continue;
      for (LONG x = r.left; x < r.right; ++x) {
        const LONG sx = static_cast<LONG>(s.left + (2 * (x - d.left) + 1) * sw / (2 * dw));
        if (sx < 0 || sx >= psoSrc->sizlBitmap.cx) continue;
        ULONG sv = GetPixel(psoSrc, sx, sy);
        // With per-pixel alpha the raw value is used, since its top byte is the alpha.
        if (!per_pixel) sv = XLATEOBJ_iXlate(pxlo, sv);
        Bgra sc = BlendUnpack(src_format, sv);
        Bgra dc = BlendUnpack(psoDest->iBitmapFormat, GetPixel(psoDest, x, y));
        // Source scaled by the constant alpha; then source + destination x (1 - source alpha).
        sc = {BlendMul(sc.b, constant), BlendMul(sc.g, constant), BlendMul(sc.r, constant),
              per_pixel ? BlendMul(sc.a, constant) : constant};
        const uint32_t inverse = 255 - sc.a;
        // A source colour larger than its alpha, which is not validly premultiplied, can push the
        // sum past 255; the limit keeps it from carrying into the next channel in BlendPack.
        dc = {std::min<uint32_t>(255, sc.b + BlendMul(dc.b, inverse)),
              std::min<uint32_t>(255, sc.g + BlendMul(dc.g, inverse)),
              std::min<uint32_t>(255, sc.r + BlendMul(dc.r, inverse)),
              std::min<uint32_t>(255, sc.a + BlendMul(dc.a, inverse))};
        PutPixel(psoDest, x, y, BlendPack(psoDest->iBitmapFormat, dc));
      }
    }
  return TRUE;
}

namespace {

// A vertex colour channel (16 bits) at a fraction num/den between two vertices, as 8 bits.
inline uint32_t GradientChannel(uint32_t c0, uint32_t c1, int64_t num, int64_t den) {
  // Multiplying before dividing keeps the fraction, and the signed 64-bit difference lets a
  // channel fall as well as rise. From 0 to 0xFF00 at 1/2 this gives 0x7F80, which becomes 0x7F.
  // The caller must pass a nonzero den.
  const int64_t v = int64_t{c0} + (int64_t{c1} - int64_t{c0}) * num / den;
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 0xFFFF) >> 8);
}

}  // namespace

extern "C" BOOL EngGradientFill(SURFOBJ* psoDest, CLIPOBJ* pco, XLATEOBJ*, TRIVERTEX* pVertex,
                                ULONG nVertex, PVOID pMesh, ULONG nMesh, RECTL* prclExtents,
                                POINTL*, ULONG ulMode) {
  using namespace wineng;
  if (winkernel::Injected("EngGradientFill", nullptr)) return FALSE;
  if (!BlendBitmap(psoDest) || !BlendRgbFormat(psoDest->iBitmapFormat) || pVertex == nullptr ||
      pMesh == nullptr)
    return FALSE;
  const ULONG format = psoDest->iBitmapFormat;
  RECTL limit{0, 0, psoDest->sizlBitmap.cx, psoDest->sizlBitmap.cy};
  if (prclExtents) {
    // The extents can only narrow the limit, so it never reaches beyond the bitmap.
    limit.left = std::max(limit.left, prclExtents->left);
    limit.top = std::max(limit.top, prclExtents->top);
    limit.right = std::min(limit.right, prclExtents->right);
    limit.bottom = std::min(limit.bottom, prclExtents->bottom);
  }
  if (ulMode == GRADIENT_FILL_RECT_H || ulMode == GRADIENT_FILL_RECT_V) {
    const auto* rects = static_cast<const GRADIENT_RECT*>(pMesh);
    for (ULONG m = 0; m < nMesh; ++m) {
      // Indices are checked as each mesh entry is reached, so a bad one returns FALSE with the
      // earlier entries already drawn.
      if (rects[m].UpperLeft >= nVertex || rects[m].LowerRight >= nVertex) return FALSE;
      const TRIVERTEX& a = pVertex[rects[m].UpperLeft];
      const TRIVERTEX& b = pVertex[rects[m].LowerRight];
      // The colours run from the first vertex to the second across the rectangle they span.
      const TRIVERTEX& v0 = (ulMode == GRADIENT_FILL_RECT_H ? a.x <= b.x : a.y <= b.y) ? a : b;
      // v0 is the vertex with the smaller coordinate along the gradient's axis, whichever corner
      // the mesh names first. With a.x = 10 and b.x = 2 in horizontal mode, the colours start from
      // b.
      const TRIVERTEX& v1 = &v0 == &a ? b : a;
      RECTL box{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
      RECTL clipped{std::max(box.left, limit.left), std::max(box.top, limit.top),
                    std::min(box.right, limit.right), std::min(box.bottom, limit.bottom)};
      // Skipping empty rectangles also guarantees that span is positive, so GradientChannel never
      // divides by zero.
      if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) continue;
      // The span comes from the whole box, not the clipped part, so a pixel's colour does not
      // depend on the clipping.
      const int64_t span = ulMode == GRADIENT_FILL_RECT_H ? int64_t{box.right} - box.left
                                                          : int64_t{box.bottom} - box.top;
      for (const RECTL& r : ClipRectangles(pco, clipped))
        for (LONG y = r.top; y < r.bottom; ++y)
          for (LONG x = r.left; x < r.right; ++x) {
            // The right and bottom edges are excluded, so a span of 4 uses the fractions 0, 1/4,
            // 2/4 and 3/4; the far vertex's exact colour is not reached.
            const int64_t at = ulMode == GRADIENT_FILL_RECT_H ? x - box.left : y - box.top;
            const Bgra c{GradientChannel(v0.Blue, v1.Blue, at, span),
                         GradientChannel(v0.Green, v1.Green, at, span),
                         GradientChannel(v0.Red, v1.Red, at, span),
                         GradientChannel(v0.Alpha, v1.Alpha, at, span)};
            PutPixel(psoDest, x, y, BlendPack(format, c));
          }
    }
    return TRUE;
  }
  if (ulMode != GRADIENT_FILL_TRIANGLE) return FALSE;
  const auto* tris = static_cast<const GRADIENT_TRIANGLE*>(pMesh);
  for (ULONG m = 0; m < nMesh; ++m) {
    if (tris[m].Vertex1 >= nVertex || tris[m].Vertex2 >= nVertex || tris[m].Vertex3 >= nVertex)
      return FALSE;
    const TRIVERTEX* v[3] = {&pVertex[tris[m].Vertex1], &pVertex[tris[m].Vertex2],
                             &pVertex[tris[m].Vertex3]};
    // Pixel centres inside the triangle or on its edges; colours barycentric.
    const int64_t x0 = v[0]->x, y0 = v[0]->y, x1 = v[1]->x, y1 = v[1]->y, x2 = v[2]->x,
                  y2 = v[2]->y;
    // Twice the signed area: the sign tells the winding, and zero means that the vertices lie on
    // one line and enclose nothing.
    const int64_t area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (area == 0) continue;
    // Excluding the right and bottom edges loses no pixel: a centre at x + 0.5 within the largest
    // vertex x means x is below it.
    RECTL box{static_cast<LONG>(std::min({x0, x1, x2})), static_cast<LONG>(std::min({y0, y1, y2})),
              static_cast<LONG>(std::max({x0, x1, x2})), static_cast<LONG>(std::max({y0, y1, y2}))};
    RECTL clipped{std::max(box.left, limit.left), std::max(box.top, limit.top),
                  std::min(box.right, limit.right), std::min(box.bottom, limit.bottom)};
    if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) continue;
    for (const RECTL& r : ClipRectangles(pco, clipped))
      for (LONG y = r.top; y < r.bottom; ++y)
        for (LONG x = r.left; x < r.right; ++x) {
          // Twice the pixel centre, so the edge functions stay integral.
          const int64_t px = 2 * int64_t{x} + 1, py = 2 * int64_t{y} + 1;
          // Each weight is the edge function of the side opposite its vertex. For (0,0), (4,0),
          // (0,4) and pixel (0,0), the weights are 48, 8 and 8, so the first vertex gives 3/4 of
          // the colour.
          int64_t w0 = (2 * x2 - 2 * x1) * (py - 2 * y1) - (2 * y2 - 2 * y1) * (px - 2 * x1);
          int64_t w1 = (2 * x0 - 2 * x2) * (py - 2 * y2) - (2 * y0 - 2 * y2) * (px - 2 * x2);
          int64_t w2 = (2 * x1 - 2 * x0) * (py - 2 * y0) - (2 * y1 - 2 * y0) * (px - 2 * x0);
          // Flipping the signs for the opposite winding lets one test for negative weights serve
          // both.
          if (area < 0) w0 = -w0, w1 = -w1, w2 = -w2;
          // Zero weights pass, so a centre on an edge shared by two triangles is drawn by both and
          // the later one stays.
          if (w0 < 0 || w1 < 0 || w2 < 0) continue;
          const int64_t total = w0 + w1 + w2;
          if (total == 0) continue;
          // Taking a pointer to member lets one formula serve all four channels. The weights are
          // summed before the single division, so rounding down happens once.
          auto mix = [&](COLOR16 TRIVERTEX::*channel) {
            const int64_t c =
                (w0 * (v[0]->*channel) + w1 * (v[1]->*channel) + w2 * (v[2]->*channel)) / total;
            return static_cast<uint32_t>(std::clamp<int64_t>(c, 0, 0xFFFF) >> 8);
          };
          PutPixel(psoDest, x, y,
                   BlendPack(format, Bgra{mix(&TRIVERTEX::Blue), mix(&TRIVERTEX::Green),
                                          mix(&TRIVERTEX::Red), mix(&TRIVERTEX::Alpha)}));
        }
  }
  return TRUE;
}
