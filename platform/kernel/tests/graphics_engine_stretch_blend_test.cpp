// The graphics engine's stretching copies and colour arithmetic against values worked out here:
// nearest-centre enlarging, shrinking and mirroring, a mask in source space, transparent copies,
// constant and per-pixel alpha blending with rounding, gradient rectangles and triangles, and the
// refusals of calls the routines cannot serve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "winddi.h"
#include "winplat/graphics_engine_sim.h"

namespace {

struct SbBitmap {
  HSURF handle = nullptr;
  SURFOBJ* so = nullptr;
  SbBitmap(LONG cx, LONG cy, ULONG format) {
    handle =
        reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr));
    so = EngLockSurface(handle);
  }
  ~SbBitmap() {
    EngUnlockSurface(so);
    EngDeleteSurface(handle);
  }
  uint8_t* Row(LONG y) const { return static_cast<uint8_t*>(so->pvScan0) + y * so->lDelta; }
  uint32_t At32(LONG x, LONG y) const {
    uint32_t v;
    std::memcpy(&v, Row(y) + 4 * x, 4);
    return v;
  }
  void Set32(LONG x, LONG y, uint32_t v) { std::memcpy(Row(y) + 4 * x, &v, 4); }
};

TEST(GraphicsEngineStretch, NearestCentresEnlargeShrinkAndMirror) {
  SbBitmap src(4, 2, BMF_8BPP);
  for (LONG y = 0; y < 2; ++y)
    for (LONG x = 0; x < 4; ++x) src.Row(y)[x] = static_cast<uint8_t>(10 * y + x + 1);
  struct Case {
    RECTL dst, from;
    std::vector<uint8_t> row0;  // the first target row over x = 0..7
  } cases[] = {
      {{0, 0, 8, 2}, {0, 0, 4, 2}, {1, 1, 2, 2, 3, 3, 4, 4}},          // twice as wide
      {{0, 0, 2, 2}, {0, 0, 4, 2}, {2, 4, 0, 0, 0, 0, 0, 0}},          // half: centres 1 and 3
      {{4, 0, 0, 2}, {0, 0, 4, 2}, {4, 3, 2, 1, 0, 0, 0, 0}},          // target inverted: mirrored
      {{0, 0, 4, 2}, {4, 0, 0, 2}, {4, 3, 2, 1, 0, 0, 0, 0}},          // source inverted: mirrored
      {{0, 0, 3, 2}, {1, 0, 4, 2}, {2, 3, 4, 0, 0, 0, 0, 0}},          // one to one, offset
  };
  for (const Case& c : cases) {
    SbBitmap dst(8, 2, BMF_8BPP);
    RECTL d = c.dst, s = c.from;
    ASSERT_TRUE(EngStretchBlt(dst.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s,
                              nullptr, COLORONCOLOR));
    EXPECT_EQ(std::vector<uint8_t>(dst.Row(0), dst.Row(0) + 8), c.row0)
        << c.dst.left << "," << c.dst.right;
  }
  // Four rows from two: each source row twice.
  SbBitmap tall(4, 4, BMF_8BPP);
  RECTL d{0, 0, 4, 4}, s{0, 0, 4, 2};
  ASSERT_TRUE(EngStretchBlt(tall.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s,
                            nullptr, HALFTONE));
  EXPECT_EQ(tall.Row(1)[0], 1);
  EXPECT_EQ(tall.Row(2)[0], 11);
  EXPECT_FALSE(EngStretchBlt(tall.so, src.so, nullptr, nullptr, nullptr, nullptr, nullptr, &d, &s,
                             nullptr, 9));
}

TEST(GraphicsEngineStretch, MaskInSourceSpaceAndTransparentColour) {
  SbBitmap src(2, 1, BMF_32BPP), mask(2, 1, BMF_1BPP), dst(4, 1, BMF_32BPP);
  src.Set32(0, 0, 0x111111);
  src.Set32(1, 0, 0x222222);
  mask.Row(0)[0] = 0x40;  // only source pixel 1
  RECTL d{0, 0, 4, 1}, s{0, 0, 2, 1};
  POINTL at{0, 0};
  ASSERT_TRUE(EngStretchBlt(dst.so, src.so, mask.so, nullptr, nullptr, nullptr, nullptr, &d, &s,
                            &at, COLORONCOLOR));
  EXPECT_EQ(dst.At32(0, 0), 0u);
  EXPECT_EQ(dst.At32(1, 0), 0u);
  EXPECT_EQ(dst.At32(2, 0), 0x222222u);
  EXPECT_EQ(dst.At32(3, 0), 0x222222u);

  for (LONG x = 0; x < 4; ++x) dst.Set32(x, 0, 0xABCDEF);
  ASSERT_TRUE(EngTransparentBlt(dst.so, src.so, nullptr, nullptr, &d, &s, 0x111111, 0));
  EXPECT_EQ(dst.At32(0, 0), 0xABCDEFu) << "the transparent colour is skipped";
  EXPECT_EQ(dst.At32(3, 0), 0x222222u);
}

// x * a / 255 rounded to nearest, worked in floating point.
uint32_t SbScale(uint32_t x, uint32_t a) {
  return static_cast<uint32_t>(std::lround(x * a / 255.0));
}

TEST(GraphicsEngineBlend, ConstantAndPerPixelAlpha) {
  SbBitmap src(2, 1, BMF_32BPP), dst(2, 1, BMF_32BPP);
  src.Set32(0, 0, 0x00C08040);  // red C0, green 80, blue 40
  src.Set32(1, 0, 0x80402010);  // premultiplied, alpha 0x80
  dst.Set32(0, 0, 0x00204060);
  dst.Set32(1, 0, 0xFF204060);
  RECTL r{0, 0, 1, 1};
  BLENDOBJ blend{{AC_SRC_OVER, 0, 100, 0}};
  ASSERT_TRUE(EngAlphaBlend(dst.so, src.so, nullptr, nullptr, &r, &r, &blend));
  const uint32_t want0 =
      (SbScale(0x40, 100) + SbScale(0x60, 155)) | (SbScale(0x80, 100) + SbScale(0x40, 155)) << 8 |
      (SbScale(0xC0, 100) + SbScale(0x20, 155)) << 16 | (100 + SbScale(0, 155)) << 24;
  EXPECT_EQ(dst.At32(0, 0), want0);

  RECTL r1{1, 0, 2, 1};
  BLENDOBJ per_pixel{{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}};
  ASSERT_TRUE(EngAlphaBlend(dst.so, src.so, nullptr, nullptr, &r1, &r1, &per_pixel));
  const uint32_t inv = 255 - 0x80;
  const uint32_t want1 = (0x10 + SbScale(0x60, inv)) | (0x20 + SbScale(0x40, inv)) << 8 |
                         (0x40 + SbScale(0x20, inv)) << 16 | (0x80 + SbScale(0xFF, inv)) << 24;
  EXPECT_EQ(dst.At32(1, 0), want1);

  // Indexed targets and per-pixel alpha from a source without it are refused.
  SbBitmap indexed(2, 1, BMF_8BPP), rgb24(2, 1, BMF_24BPP);
  EXPECT_FALSE(EngAlphaBlend(indexed.so, src.so, nullptr, nullptr, &r, &r, &blend));
  EXPECT_FALSE(EngAlphaBlend(dst.so, rgb24.so, nullptr, nullptr, &r, &r, &per_pixel));
}

TEST(GraphicsEngineGradient, RectanglesAndTriangles) {
  SbBitmap dst(4, 4, BMF_32BPP);
  TRIVERTEX v[2] = {{0, 0, 0x0000, 0, 0xFF00, 0}, {4, 2, 0xFF00, 0, 0x0000, 0}};
  GRADIENT_RECT g{0, 1};
  ASSERT_TRUE(EngGradientFill(dst.so, nullptr, nullptr, v, 2, &g, 1, nullptr, nullptr,
                              GRADIENT_FILL_RECT_H));
  // Red rises and blue falls by 0xFF00 x x / 4 (16-bit channels, top byte kept).
  const uint32_t red[4] = {0x00, 0x3F, 0x7F, 0xBF}, blue[4] = {0xFF, 0xBF, 0x7F, 0x3F};
  for (LONG x = 0; x < 4; ++x) {
    EXPECT_EQ(dst.At32(x, 0), red[x] << 16 | blue[x]) << x;
    EXPECT_EQ(dst.At32(x, 1), red[x] << 16 | blue[x]) << x;
    EXPECT_EQ(dst.At32(x, 2), 0u) << "below the rectangle";
  }
  GRADIENT_RECT bad{0, 5};
  EXPECT_FALSE(EngGradientFill(dst.so, nullptr, nullptr, v, 2, &bad, 1, nullptr, nullptr,
                               GRADIENT_FILL_RECT_V));

  // A triangle of one colour over the lower-left half of a 4 x 4 square: pixel centres on or
  // below the diagonal from (0, 0) to (4, 4).
  SbBitmap tri(4, 4, BMF_32BPP);
  TRIVERTEX t[3] = {{0, 0, 0, 0xFF00, 0, 0}, {0, 4, 0, 0xFF00, 0, 0}, {4, 4, 0, 0xFF00, 0, 0}};
  GRADIENT_TRIANGLE m{0, 1, 2};
  ASSERT_TRUE(EngGradientFill(tri.so, nullptr, nullptr, t, 3, &m, 1, nullptr, nullptr,
                              GRADIENT_FILL_TRIANGLE));
  for (LONG y = 0; y < 4; ++y)
    for (LONG x = 0; x < 4; ++x)
      EXPECT_EQ(tri.At32(x, y), x <= y ? 0x00FF00u : 0u) << x << "," << y;
}

}  // namespace
