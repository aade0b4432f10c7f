// The graphics engine's lines, paths, text and palettes: cosmetic lines against a brute-force
// diamond-exit oracle (exact sampling of the segment against each pixel's diamond, which holds its
// left and bottom corners), every binary mix against its truth table, clipping, paths with their
// enumeration, styles carried from call to call and clip-line runs, glyphs with opaque and extra
// rectangles, palettes and translations between them, brush realization by a driver.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "sim/machine/faults.h"
#include "winddi.h"
#include "winplat/graphics_engine_sim.h"

namespace {

struct GlBitmap {
  HSURF handle = nullptr;
  SURFOBJ* so = nullptr;
  GlBitmap(LONG cx, LONG cy, ULONG format) {
    handle =
        reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, format, BMF_TOPDOWN, nullptr));
    so = EngLockSurface(handle);
  }
  ~GlBitmap() {
    EngUnlockSurface(so);
    EngDeleteSurface(handle);
  }
  uint8_t& At8(LONG x, LONG y) { return static_cast<uint8_t*>(so->pvScan0)[y * so->lDelta + x]; }
  std::set<std::pair<LONG, LONG>> Lit() {
    std::set<std::pair<LONG, LONG>> out;
    for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
      for (LONG x = 0; x < so->sizlBitmap.cx; ++x)
        if (At8(x, y)) out.insert({x, y});
    return out;
  }
  void Clear() { std::memset(so->pvBits, 0, so->cjBits); }
};

// The pixels whose diamond a segment leaves, found by sampling it at every parameter where it can
// cross a diamond's edge (and between them), in exact integer arithmetic.
std::set<std::pair<LONG, LONG>> GlDiamondExitOracle(LONG x0, LONG y0, LONG x1, LONG y1) {
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const int64_t a = std::max<int64_t>(1, std::llabs(dx + dy)),
                b = std::max<int64_t>(1, std::llabs(dx - dy));
  const int64_t n = 8 * a * b;  // even; every crossing of x +- y = half-integer is a sample
  auto inside = [&](int64_t X, int64_t Y, int64_t px, int64_t py) {
    const int64_t u = X - px * n, v = Y - py * n;
    if (std::llabs(u) + std::llabs(v) < n / 2) return true;
    return (u == -n / 2 && v == 0) || (u == 0 && v == n / 2);  // left and bottom corners
  };
  std::set<std::pair<LONG, LONG>> seen;
  for (int64_t k = 0; k <= n; ++k) {
    const int64_t X = x0 * n + k * dx, Y = y0 * n + k * dy;
    const int64_t cx = X / n, cy = Y / n;
    for (int64_t px = cx - 1; px <= cx + 1; ++px)
      for (int64_t py = cy - 1; py <= cy + 1; ++py)
        if (inside(X, Y, px, py)) seen.insert({static_cast<LONG>(px), static_cast<LONG>(py)});
  }
  seen.erase({x1, y1});  // the segment ends in the end pixel's diamond and never leaves it
  return seen;
}

TEST(GraphicsEngineLines, LinesMatchTheDiamondExitOracle) {
  GlBitmap bm(40, 40, BMF_8BPP);
  BRUSHOBJ* pen = winkernel::CreateSolidBrush(1);
  std::vector<std::pair<LONG, LONG>> ends;
  // Every direction from the centre to a ring of radius 1 to 9, among them the exact diagonals,
  // axes and half-way ties (2, 1).
  for (LONG r = 1; r <= 9; r += 2)
    for (LONG i = -r; i <= r; ++i) {
      ends.push_back({i, -r});
      ends.push_back({i, r});
      ends.push_back({-r, i});
      ends.push_back({r, i});
    }
  for (auto [ex, ey] : ends) {
    SCOPED_TRACE(testing::Message() << "to (" << 20 + ex << ", " << 20 + ey << ")");
    bm.Clear();
    ASSERT_TRUE(EngLineTo(bm.so, nullptr, pen, 20, 20, 20 + ex, 20 + ey, nullptr,
                          R2_COPYPEN | R2_COPYPEN << 8));
    EXPECT_EQ(bm.Lit(), GlDiamondExitOracle(20, 20, 20 + ex, 20 + ey));
  }
  // A line of no length draws nothing.
  bm.Clear();
  EXPECT_TRUE(EngLineTo(bm.so, nullptr, pen, 5, 5, 5, 5, nullptr, R2_COPYPEN));
  EXPECT_TRUE(bm.Lit().empty());
  winkernel::DeleteBrush(pen);
}

TEST(GraphicsEngineLines, MixesClippingAndRefusals) {
  GlBitmap bm(16, 4, BMF_8BPP);
  BRUSHOBJ* pen = winkernel::CreateSolidBrush(0xC5);
  // Each binary operation: bit (P << 1 | D) of (code - 1).
  for (ULONG r2 = R2_BLACK; r2 <= R2_WHITE; ++r2) {
    SCOPED_TRACE(r2);
    for (LONG x = 0; x < 16; ++x) bm.At8(x, 0) = 0x3A;
    ASSERT_TRUE(EngLineTo(bm.so, nullptr, pen, 0, 0, 16, 0, nullptr, r2));
    ULONG expected = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      const unsigned p = (0xC5 >> bit) & 1, d = (0x3A >> bit) & 1;
      expected |= (((r2 - 1) >> (p << 1 | d)) & 1u) << bit;
    }
    EXPECT_EQ(bm.At8(7, 0), expected);
  }
  // Clipped by a region of two rectangles.
  bm.Clear();
  CLIPOBJ* clip = winkernel::CreateClipRegion({{2, 0, 5, 4}, {9, 0, 11, 4}});
  ASSERT_TRUE(EngLineTo(bm.so, clip, pen, 0, 1, 16, 1, nullptr, R2_COPYPEN));
  std::set<std::pair<LONG, LONG>> expected;
  for (LONG x : {2, 3, 4, 9, 10}) expected.insert({x, 1});
  EXPECT_EQ(bm.Lit(), expected);
  EngDeleteClip(clip);
  // Lines off the surface are cut at its edge.
  bm.Clear();
  ASSERT_TRUE(EngLineTo(bm.so, nullptr, pen, -100, 2, 100, 2, nullptr, R2_COPYPEN));
  EXPECT_EQ(bm.Lit().size(), 16u);

  // A pattern brush has no colour for a line; a mix outside 1 to 16 and a missing surface fail.
  GlBitmap pattern(8, 8, BMF_8BPP);
  BRUSHOBJ* patterned = winkernel::CreatePatternBrush(pattern.so);
  EXPECT_FALSE(EngLineTo(bm.so, nullptr, patterned, 0, 0, 5, 0, nullptr, R2_COPYPEN));
  EXPECT_FALSE(EngLineTo(bm.so, nullptr, pen, 0, 0, 5, 0, nullptr, 0));
  EXPECT_FALSE(EngLineTo(bm.so, nullptr, pen, 0, 0, 5, 0, nullptr, 17));
  EXPECT_FALSE(EngLineTo(nullptr, nullptr, pen, 0, 0, 5, 0, nullptr, R2_COPYPEN));
  sim::FailCall("EngLineTo", 1);
  EXPECT_FALSE(EngLineTo(bm.so, nullptr, pen, 0, 0, 5, 0, nullptr, R2_COPYPEN));
  sim::ClearFaults();
  winkernel::DeleteBrush(patterned);
  winkernel::DeleteBrush(pen);
}

POINTFIX GlFix(LONG x, LONG y) { return {x * 16, y * 16}; }

TEST(GraphicsEngineLines, PathsStrokeAsTheirLinesAndEnumerateByFigure) {
  GlBitmap stroked(32, 32, BMF_8BPP), lined(32, 32, BMF_8BPP);
  BRUSHOBJ* pen = winkernel::CreateSolidBrush(1);
  PATHOBJ* path = winkernel::CreatePath({{{GlFix(2, 2), GlFix(20, 5), GlFix(12, 25)}, true, false},
                                         {{GlFix(30, 1), GlFix(25, 30)}, false, false}});
  EXPECT_EQ(path->fl & PO_ALL_INTEGERS, static_cast<FLONG>(PO_ALL_INTEGERS));
  ASSERT_TRUE(EngStrokePath(stroked.so, path, nullptr, nullptr, pen, nullptr, nullptr, R2_COPYPEN));
  const LONG segments[][4] = {{2, 2, 20, 5}, {20, 5, 12, 25}, {12, 25, 2, 2}, {30, 1, 25, 30}};
  for (const auto& s : segments)
    EngLineTo(lined.so, nullptr, pen, s[0], s[1], s[2], s[3], nullptr, R2_COPYPEN);
  EXPECT_EQ(stroked.Lit(), lined.Lit());

  // Two figures: the first record already says more follow; a closed figure says so.
  PATHDATA pd;
  PATHOBJ_vEnumStart(path);
  EXPECT_TRUE(PATHOBJ_bEnum(path, &pd));
  EXPECT_EQ(pd.count, 3u);
  EXPECT_EQ(pd.flags, static_cast<FLONG>(PD_BEGINSUBPATH | PD_ENDSUBPATH | PD_CLOSEFIGURE));
  EXPECT_EQ(pd.pptfx[1].x, 20 * 16);
  EXPECT_FALSE(PATHOBJ_bEnum(path, &pd));
  EXPECT_EQ(pd.count, 2u);
  EXPECT_FALSE(PATHOBJ_bEnum(path, &pd));
  EXPECT_EQ(pd.count, 0u);
  RECTFX bounds;
  PATHOBJ_vGetBounds(path, &bounds);
  EXPECT_EQ(bounds.xLeft, 2 * 16);
  EXPECT_EQ(bounds.yBottom, 30 * 16);

  // Wide lines are not this engine's.
  LINEATTRS wide{};
  wide.fl = LA_GEOMETRIC;
  EXPECT_FALSE(EngStrokePath(stroked.so, path, nullptr, nullptr, pen, nullptr, &wide, R2_COPYPEN));
  winkernel::DeletePath(path);

  // A fractional path is flagged so and still draws one pixel per column.
  PATHOBJ* fractional =
      winkernel::CreatePath({{{{8 + 16, 24}, {8 + 16 * 11, 24 + 40}}, false, false}});
  EXPECT_EQ(fractional->fl & PO_ALL_INTEGERS, 0u);
  stroked.Clear();
  ASSERT_TRUE(
      EngStrokePath(stroked.so, fractional, nullptr, nullptr, pen, nullptr, nullptr, R2_COPYPEN));
  EXPECT_EQ(stroked.Lit().size(), 10u);
  winkernel::DeletePath(fractional);
  winkernel::DeleteBrush(pen);
}

TEST(GraphicsEngineLines, StylesCarryOverAndClipLinesGiveRuns) {
  GlBitmap bm(40, 4, BMF_8BPP);
  BRUSHOBJ* pen = winkernel::CreateSolidBrush(1);
  PATHOBJ* first = winkernel::CreatePath({{{GlFix(0, 0), GlFix(7, 0)}, false, false}});
  PATHOBJ* second = winkernel::CreatePath({{{GlFix(7, 0), GlFix(14, 0)}, false, false}});
  // Dashes of 3, gaps of 2: pixels 0-2 on, 3-4 off, 5-7 on, ... across both calls.
  FLOAT_LONG dashes[2];
  dashes[0].l = 3;
  dashes[1].l = 2;
  LINEATTRS la{};
  la.cstyle = 2;
  la.pstyle = dashes;
  ASSERT_TRUE(EngStrokePath(bm.so, first, nullptr, nullptr, pen, nullptr, &la, R2_COPYPEN));
  ASSERT_TRUE(EngStrokePath(bm.so, second, nullptr, nullptr, pen, nullptr, &la, R2_COPYPEN));
  std::string row;
  for (LONG x = 0; x < 14; ++x) row += bm.At8(x, 0) ? '#' : '.';
  EXPECT_EQ(row, "###..###..###.");
  EXPECT_EQ(static_cast<ULONG>(la.elStyleState.l) >> 16, 4u);
  // Alternate pixels, starting with a gap.
  LINEATTRS alternate{};
  alternate.fl = LA_ALTERNATE | LA_STARTGAP;
  PATHOBJ* third = winkernel::CreatePath({{{GlFix(0, 1), GlFix(6, 1)}, false, false}});
  ASSERT_TRUE(EngStrokePath(bm.so, third, nullptr, nullptr, pen, nullptr, &alternate, R2_COPYPEN));
  row.clear();
  for (LONG x = 0; x < 6; ++x) row += bm.At8(x, 1) ? '#' : '.';
  EXPECT_EQ(row, ".#.#.#");

  // Clip lines: a line through two clip rectangles has two runs; a buffer of one run hands them
  // out one call each.
  PATHOBJ* through = winkernel::CreatePath({{{GlFix(0, 2), GlFix(20, 2)}, false, false}});
  CLIPOBJ* clip = winkernel::CreateClipRegion({{2, 0, 6, 4}, {10, 0, 12, 4}});
  PATHOBJ_vEnumStartClipLines(through, clip, bm.so, nullptr);
  alignas(8) uint8_t buffer[sizeof(CLIPLINE)];
  auto* cl = reinterpret_cast<CLIPLINE*>(buffer);
  EXPECT_TRUE(PATHOBJ_bEnumClipLines(through, sizeof buffer, cl));
  ASSERT_EQ(cl->c, 1u);
  EXPECT_EQ(cl->arun[0].iStart, 2);
  EXPECT_EQ(cl->arun[0].iStop, 5);
  EXPECT_EQ(cl->ptfxB.x, 20 * 16);
  EXPECT_FALSE(PATHOBJ_bEnumClipLines(through, sizeof buffer, cl));
  ASSERT_EQ(cl->c, 1u);
  EXPECT_EQ(cl->arun[0].iStart, 10);
  EXPECT_EQ(cl->arun[0].iStop, 11);
  EngDeleteClip(clip);
  for (PATHOBJ* p : {first, second, third, through}) winkernel::DeletePath(p);
  winkernel::DeleteBrush(pen);
}

// A 3 x 3 glyph: a plus sign.
std::vector<uint8_t> GlPlus() { return {0x40, 0xE0, 0x40}; }

TEST(GraphicsEngineText, GlyphsOpaqueAndExtraRectangles) {
  GlBitmap bm(24, 8, BMF_8BPP);
  BRUSHOBJ* fore = winkernel::CreateSolidBrush(7);
  BRUSHOBJ* opaque = winkernel::CreateSolidBrush(2);
  FONTOBJ* font = winkernel::CreateFont(1, 3);
  std::vector<winkernel::StringGlyph> glyphs = {{10, {2, 4}, {0, -2}, {3, 3}, GlPlus()},
                                                {11, {9, 4}, {0, -2}, {3, 3}, GlPlus()}};
  STROBJ* str = winkernel::CreateString(glyphs, {0, 0, 24, 8}, 0, true, 0);
  RECTL opaque_rect{1, 1, 14, 6};
  ASSERT_TRUE(EngTextOut(bm.so, str, font, nullptr, nullptr, &opaque_rect, fore, opaque, nullptr,
                         R2_COPYPEN | R2_COPYPEN << 8));
  // The first plus is centred at (3, 3): its top left pixel at position + origin = (2, 2).
  EXPECT_EQ(bm.At8(3, 2), 7);
  EXPECT_EQ(bm.At8(2, 3), 7);
  EXPECT_EQ(bm.At8(3, 3), 7);
  EXPECT_EQ(bm.At8(2, 2), 2) << "glyph background: the opaque rectangle";
  EXPECT_EQ(bm.At8(10, 3), 7);
  EXPECT_EQ(bm.At8(0, 0), 0) << "outside the opaque rectangle";
  EXPECT_EQ(bm.At8(13, 5), 2);
  winkernel::DeleteString(str);

  // A fixed increment of 8 places the second glyph from the first, whatever its own position; no
  // position array: the glyphs come in batches of one; an extra rectangle in the foreground; a
  // clip rectangle cuts all of it.
  bm.Clear();
  str = winkernel::CreateString(glyphs, {0, 0, 24, 8}, 8, false, 1);
  RECTL extra[2] = {{0, 7, 24, 8}, {0, 0, 0, 0}};
  CLIPOBJ* clip = winkernel::CreateClipRegion({{0, 0, 12, 8}});
  ASSERT_TRUE(
      EngTextOut(bm.so, str, font, clip, extra, nullptr, fore, nullptr, nullptr, R2_COPYPEN));
  EXPECT_EQ(bm.At8(11, 3), 7) << "second plus centred at x = 3 + 8";
  EXPECT_EQ(bm.At8(10, 3), 7);
  EXPECT_EQ(bm.At8(9, 2), 0);
  EXPECT_EQ(bm.At8(5, 7), 7) << "extra rectangle";
  EXPECT_EQ(bm.At8(12, 7), 0) << "clipped";
  ULONG n = 0;
  PGLYPHPOS batch = nullptr;
  STROBJ_vEnumStart(str);
  EXPECT_TRUE(STROBJ_bEnum(str, &n, &batch));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(batch[0].hg, 10u);
  EXPECT_FALSE(STROBJ_bEnum(str, &n, &batch));
  EXPECT_EQ(batch[0].hg, 11u);
  EngDeleteClip(clip);
  winkernel::DeleteString(str);
  winkernel::DeleteFont(font);
  winkernel::DeleteBrush(opaque);
  winkernel::DeleteBrush(fore);
}

TEST(GraphicsEnginePalettes, IndexedBitfieldsAndTranslations) {
  ULONG entries[4] = {0x000000, 0x0000FF, 0x00FF00,
                      0xFFFFFF};  // {red, green, blue, 0}: black, red, green, white
  HPALETTE indexed = EngCreatePalette(PAL_INDEXED, 4, entries, 0, 0, 0);
  HPALETTE rgb565 = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
  ASSERT_NE(indexed, nullptr);
  ASSERT_NE(rgb565, nullptr);
  EXPECT_EQ(EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x0FE0, 0x001F), nullptr)
      << "overlapping masks";
  EXPECT_EQ(EngCreatePalette(PAL_INDEXED, 0, entries, 0, 0, 0), nullptr);

  // DrvSetPalette's view: the palette object's colours from an index on.
  ULONG got[4] = {};
  auto* palobj = reinterpret_cast<PALOBJ*>(indexed);
  EXPECT_EQ(PALOBJ_cGetColors(palobj, 1, 8, got), 3u);
  EXPECT_EQ(got[0], 0x0000FFu);
  EXPECT_EQ(got[2], 0xFFFFFFu);

  XLATEOBJ* to565 = winkernel::CreateXlateBetween(indexed, rgb565);
  ASSERT_NE(to565, nullptr);
  EXPECT_EQ(XLATEOBJ_iXlate(to565, 1), 0xF800u) << "red";
  EXPECT_EQ(XLATEOBJ_iXlate(to565, 2), 0x07E0u) << "green";
  EXPECT_EQ(XLATEOBJ_iXlate(to565, 3), 0xFFFFu) << "white";
  ASSERT_NE(XLATEOBJ_piVector(to565), nullptr);
  EXPECT_EQ(XLATEOBJ_piVector(to565)[1], 0xF800u);
  XLATEOBJ* back = winkernel::CreateXlateBetween(rgb565, indexed);
  EXPECT_EQ(XLATEOBJ_iXlate(back, 0xF000), 1u) << "dark red is nearest to red";
  EXPECT_EQ(XLATEOBJ_iXlate(back, 0x0841), 0u) << "near black";
  ULONG masks[3] = {};
  EXPECT_EQ(XLATEOBJ_cGetPalette(back, XO_SRCPALETTE, 3, masks), 3u);
  EXPECT_EQ(masks[1], 0x07E0u);
  EXPECT_EQ(XLATEOBJ_cGetPalette(back, XO_DESTPALETTE, 4, got), 4u);
  EXPECT_EQ(got[3], 0xFFFFFFu);
  winkernel::DeleteXlate(back);
  winkernel::DeleteXlate(to565);
  EXPECT_TRUE(EngDeletePalette(rgb565));
  EXPECT_FALSE(EngDeletePalette(rgb565));
  EXPECT_TRUE(EngDeletePalette(indexed));
}

// The engine's copy of a driver's palette: the same colours or masks, entries of its own that a
// translation to it follows, and refusals of entries beyond the end or of a palette of masks.
TEST(GraphicsEnginePalettes, CopiesAndTheirEntries) {
  ULONG entries[4] = {0x000000, 0x0000FF, 0x00FF00, 0xFFFFFF};  // black, red, green, white
  HPALETTE driver = EngCreatePalette(PAL_INDEXED, 4, entries, 0, 0, 0);
  HPALETTE masks = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xF800, 0x07E0, 0x001F);
  HPALETTE rgb = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF0000, 0x00FF00, 0x0000FF);
  HPALETTE copy = winkernel::CopyPalette(driver);
  HPALETTE masks_copy = winkernel::CopyPalette(masks);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(masks_copy, nullptr);
  EXPECT_EQ(winkernel::CopyPalette(reinterpret_cast<HPALETTE>(0x1234)), nullptr);
  XLATEOBJ* to_copy = winkernel::CreateXlateBetween(rgb, copy);
  XLATEOBJ* to_masks = winkernel::CreateXlateBetween(rgb, masks_copy);
  EXPECT_EQ(XLATEOBJ_iXlate(to_copy, 0x00F00000), 1u) << "a red is nearest to red";
  EXPECT_EQ(XLATEOBJ_iXlate(to_masks, 0x00FF8040), 0xFC08u);

  EXPECT_TRUE(winkernel::SetPaletteColors(copy, 2, {0x0000F0, 0x808080}));
  EXPECT_EQ(XLATEOBJ_iXlate(to_copy, 0x00F00000), 2u) << "the entry set now";
  EXPECT_EQ(XLATEOBJ_iXlate(to_copy, 0x00808080), 3u);
  ULONG got[4] = {};
  ASSERT_EQ(PALOBJ_cGetColors(reinterpret_cast<PALOBJ*>(driver), 0, 4, got), 4u);
  EXPECT_EQ(got[2], 0x00FF00u) << "the driver's palette stays as it was";
  EXPECT_FALSE(winkernel::SetPaletteColors(copy, 3, {1, 2}));
  EXPECT_FALSE(winkernel::SetPaletteColors(copy, 5, {}));
  EXPECT_FALSE(winkernel::SetPaletteColors(masks_copy, 0, {1}));
  ASSERT_EQ(PALOBJ_cGetColors(reinterpret_cast<PALOBJ*>(copy), 0, 4, got), 4u);
  EXPECT_EQ(got[3], 0x808080u) << "a refused change leaves the entries";

  EXPECT_TRUE(EngDeletePalette(driver));
  EXPECT_EQ(XLATEOBJ_iXlate(to_copy, 0x00FFFFFF), 3u) << "the copy outlives the driver's palette";
  winkernel::DeleteXlate(to_masks);
  winkernel::DeleteXlate(to_copy);
  for (HPALETTE p : {masks, rgb, copy, masks_copy}) EXPECT_TRUE(EngDeletePalette(p));
}

int g_gl_realized = 0;
BOOL GlRealize(BRUSHOBJ* pbo, SURFOBJ*, SURFOBJ* pattern, SURFOBJ*, XLATEOBJ*, ULONG) {
  ++g_gl_realized;
  auto* r = static_cast<ULONG*>(BRUSHOBJ_pvAllocRbrush(pbo, 64));
  if (r == nullptr) return FALSE;
  r[0] = static_cast<ULONG>(pattern->sizlBitmap.cx);
  return TRUE;
}

TEST(GraphicsEngineServices, BrushRealizationAndMemory) {
  GlBitmap pattern(8, 8, BMF_8BPP), target(16, 16, BMF_8BPP);
  BRUSHOBJ* brush = winkernel::CreatePatternBrush(pattern.so);
  winkernel::SetBrushRealization(brush, GlRealize, target.so);
  auto* r = static_cast<ULONG*>(BRUSHOBJ_pvGetRbrush(brush));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r[0], 8u);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(brush), r) << "realized once";
  EXPECT_EQ(g_gl_realized, 1);
  EXPECT_EQ(BRUSHOBJ_ulGetBrushColor(brush), 0xFFFFFFFFu);
  winkernel::DeleteBrush(brush);
  BRUSHOBJ* solid = winkernel::CreateSolidBrush(5);
  EXPECT_EQ(BRUSHOBJ_pvGetRbrush(solid), nullptr) << "nothing to realize";
  winkernel::DeleteBrush(solid);

  auto* p = static_cast<uint8_t*>(EngAllocMem(FL_ZERO_MEMORY, 100, 0x64327644));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[99], 0);
  EngFreeMem(p);
  EXPECT_EQ(EngAllocMem(0, 0, 0x64327644), nullptr);
  LONGLONG f = 0, c1 = 0, c2 = 0;
  EngQueryPerformanceFrequency(&f);
  EngQueryPerformanceCounter(&c1);
  EngQueryPerformanceCounter(&c2);
  EXPECT_GT(f, 0);
  EXPECT_GE(c2, c1);
}

}  // namespace
