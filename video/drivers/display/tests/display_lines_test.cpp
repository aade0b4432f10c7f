// Lines and paths on the drawing engine, pixel for pixel against the diamond-exit rule worked
// out exactly (display_line_oracle.h): DrvLineTo in every direction, clipped and declined;
// integer polylines and closed figures; fractional segments stepped by the engine and cut into
// strips (clipped, slope 1, longer than 2048 pixels); styles carried from call to call; complex
// clips; paths the graphics engine strokes itself.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display_line_oracle.h"
#include "display_test_fixture.h"
#include "line_draw.h"
#include "stream.h"
#include "winplat/graphics_engine_sim.h"

namespace {

using displaytest::DiamondExit;
using displaytest::DisplayDriverTest;
using displaytest::Pixels;

constexpr ULONG kInk = 0x00C0FFEE;
constexpr MIX kCopyPen = R2_COPYPEN | R2_COPYPEN << 8;

class DisplayLines : public DisplayDriverTest {
 protected:
  void SetUp() override {
    DisplayDriverTest::SetUp();
    if (HasFatalFailure()) return;
    if (Dma()) AllowDma();
    ASSERT_NE(Load(), nullptr);
    ASSERT_TRUE(host_->EnableDevice(Mode(640, 480, 32, 60)));
    ASSERT_TRUE(host_->EnableSurface());
    pdev_ = reinterpret_cast<DvPdev*>(host_->Surface()->dhpdev);
    pen_ = winkernel::CreateSolidBrush(kInk);
    Clear();
  }
  void TearDown() override {
    if (pen_ != nullptr) winkernel::DeleteBrush(pen_);
    if (chip_ != nullptr) EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
    DisplayDriverTest::TearDown();
  }
  virtual bool Dma() const { return false; }
  SURFOBJ* Surface() { return host_->Surface(); }
  uint32_t* Row(long y) {
    return reinterpret_cast<uint32_t*>(chip_->Memory() + pdev_->desktop_start_bytes +
                                       static_cast<size_t>(y) * pdev_->pitch);
  }
  void Clear() {
    DvSynchronizeForCpu(pdev_);
    for (long y = 0; y < 480; ++y) std::fill(Row(y), Row(y) + 640, 0u);
  }
  Pixels Lit() {
    DvSynchronizeForCpu(pdev_);
    Pixels out;
    for (long y = 0; y < 480; ++y) {
      const uint32_t* row = Row(y);  // the chip's memory looked up once a row, not a pixel
      for (long x = 0; x < 640; ++x)
        if (row[x] != 0) {
          EXPECT_EQ(row[x], kInk) << x << "," << y;
          out.insert({x, y});
        }
    }
    return out;
  }
  static Pixels Inside(const Pixels& p, const std::vector<RECTL>& rects) {
    Pixels out;
    for (auto [x, y] : p)
      for (const RECTL& r : rects)
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) out.insert({x, y});
    return out;
  }
  static Pixels OnScreen(const Pixels& p) { return Inside(p, {{0, 0, 640, 480}}); }
  BOOL Stroke(const std::vector<winkernel::PathFigure>& figures, CLIPOBJ* clip,
              LINEATTRS* attributes = nullptr, MIX mix = kCopyPen) {
    PATHOBJ* path = winkernel::CreatePath(figures);
    LINEATTRS plain{};
    const BOOL ok = dvddi::StrokePath(Surface(), path, clip, nullptr, pen_, nullptr,
                                      attributes ? attributes : &plain, mix);
    winkernel::DeletePath(path);
    return ok;
  }
  static winkernel::PathFigure Figure(std::vector<POINTFIX> points, bool closed = false) {
    winkernel::PathFigure f;
    f.points = std::move(points);
    f.closed = closed;
    return f;
  }
  DvPdev* pdev_ = nullptr;
  BRUSHOBJ* pen_ = nullptr;
};

// Equal pixel sets; otherwise the pixels in one but not the other.
testing::AssertionResult Same(const Pixels& got, const Pixels& want) {
  if (got == want) return testing::AssertionSuccess();
  std::string out;
  auto text = [](std::pair<long, long> p) {
    return " (" + std::to_string(p.first) + "," + std::to_string(p.second) + ")";
  };
  for (auto p : got)
    if (!want.count(p)) out += " extra" + text(p);
  for (auto p : want)
    if (!got.count(p)) out += " missing" + text(p);
  return testing::AssertionFailure() << out;
}

POINTFIX Fix(long x, long y) {
  return POINTFIX{static_cast<FIX>(x), static_cast<FIX>(y)};
}
POINTFIX Int(long x, long y) {
  return Fix(16 * x, 16 * y);
}

TEST_F(DisplayLines, LineToMatchesTheDiamondExitRuleInEveryDirection) {
  std::vector<std::pair<long, long>> ends;
  for (long r : {1L, 2L, 5L, 9L, 40L})
    for (long i = -r; i <= r; ++i) ends.insert(ends.end(), {{i, -r}, {i, r}, {-r, i}, {r, i}});
  for (auto [ex, ey] : ends) {
    SCOPED_TRACE(testing::Message() << "(100, 100) to (" << 100 + ex << ", " << 100 + ey << ")");
    Clear();
    ASSERT_TRUE(
        dvddi::LineTo(Surface(), nullptr, pen_, 100, 100, 100 + ex, 100 + ey, nullptr, kCopyPen));
    ASSERT_TRUE(Same(Lit(), DiamondExit(16 * 100, 16 * 100, 16 * (100 + ex), 16 * (100 + ey))));
  }
}

TEST_F(DisplayLines, LineToClipsToARectangleAndDeclinesAComplexClip) {
  const std::vector<RECTL> box{{20, 30, 61, 75}};
  CLIPOBJ* clip = winkernel::CreateClipRegion(box);
  RECTL bounds{0, 0, 200, 200};
  ASSERT_TRUE(dvddi::LineTo(Surface(), clip, pen_, 5, 10, 150, 120, &bounds, kCopyPen));
  EXPECT_TRUE(Same(Lit(), Inside(DiamondExit(16 * 5, 16 * 10, 16 * 150, 16 * 120), box)));
  EngDeleteClip(clip);
  // Bounds beyond the engine's 16-bit range, and a complex clip: declined, nothing drawn.
  Clear();
  clip = winkernel::CreateClipRegion(box);
  RECTL far{0, 0, 0x8000, 100};
  EXPECT_FALSE(dvddi::LineTo(Surface(), clip, pen_, 5, 10, 150, 120, &far, kCopyPen));
  EngDeleteClip(clip);
  clip = winkernel::CreateClipRegion({{0, 0, 50, 50}, {60, 60, 100, 100}});
  EXPECT_FALSE(dvddi::LineTo(Surface(), clip, pen_, 5, 10, 150, 120, &bounds, kCopyPen));
  EngDeleteClip(clip);
  EXPECT_TRUE(Lit().empty());
}

TEST_F(DisplayLines, IntegerPolylinesAndClosedFigures) {
  // Seven points (one packet of four, then three) and a closed figure back to its first point.
  const std::vector<POINTFIX> points{Int(10, 10), Int(200, 30), Int(180, 200), Int(30, 150),
                                     Int(35, 60), Int(300, 61), Int(301, 300)};
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "closed" : "open");
    Clear();
    ASSERT_TRUE(Stroke({Figure(points, closed)}, nullptr));
    Pixels want;
    for (size_t i = 0; i + 1 < points.size() + (closed ? 1 : 0); ++i) {
      const POINTFIX a = points[i], b = points[(i + 1) % points.size()];
      for (auto p : DiamondExit(a.x, a.y, b.x, b.y)) want.insert(p);
    }
    EXPECT_TRUE(Same(Lit(), want));
  }
  // Each count of trailing points: 2 to 6 points.
  for (size_t n = 2; n <= 6; ++n) {
    SCOPED_TRACE(n);
    Clear();
    std::vector<POINTFIX> some(points.begin(), points.begin() + static_cast<long>(n));
    ASSERT_TRUE(Stroke({Figure(some)}, nullptr));
    Pixels want;
    for (size_t i = 0; i + 1 < n; ++i)
      for (auto p : DiamondExit(some[i].x, some[i].y, some[i + 1].x, some[i + 1].y)) want.insert(p);
    EXPECT_TRUE(Same(Lit(), want));
  }
}

// The packets of a polyline: the first point through 0x1C40, every further one through the end
// register's start alias 0x1D44, four a packet, the last ones padded at the front.
TEST_F(DisplayLines, PolylinePacketsCarryEveryVertexOnce) {
  const std::vector<POINTFIX> points{Int(10, 10), Int(20, 15), Int(30, 40), Int(5, 60),
                                     Int(50, 70), Int(60, 20), Int(70, 90)};
  CommandStream* stream = Shared()->CommandStream;
  // The engine already drawing in 2-D (its default state loaded), the desktop not yet addressed.
  ASSERT_TRUE(Stroke({Figure({Int(1, 1), Int(2, 2)})}, nullptr));
  Shared()->LoadedSurface = 0xFFFFFFFF;
  const uint32_t* from = stream->write_pointer;
  ASSERT_TRUE(Stroke({Figure(points, true)}, nullptr));
  auto packed = [](POINTFIX p) { return static_cast<uint32_t>(p.y >> 4) << 16 | (p.x >> 4); };
  const uint32_t want[] = {0x10160900,
                           0xC40C4801,
                           kInk,
                           0x80000000,
                           packed(points[0]),
                           0x51515151,
                           packed(points[1]),
                           packed(points[2]),
                           packed(points[3]),
                           packed(points[4]),
                           0x15155151,
                           packed(points[5]),
                           packed(points[6]),
                           0,
                           0,
                           0x15151551,
                           packed(points[0]),
                           0,
                           0,
                           0};
  ASSERT_EQ(stream->write_pointer - from, 5 + 20) << "the addressing, then four packets";
  EXPECT_EQ(from[0], 0x9301AE23u) << "the desktop's addressing first";
  for (size_t i = 0; i < 20; ++i)
    if (want[i] != 0 || (i % 5) == 0) EXPECT_EQ(from[5 + i], want[i]) << i;
}

// Boards without the strip engine (engine form flags 2 and 8 clear) leave fractional and styled
// paths to the graphics engine's routine, drawn on the desktop's memory.
TEST_F(DisplayLines, OlderBoardsLeaveFractionalPathsToTheEngine) {
  pdev_->form_flags &= ~(2u | 8u);
  const std::vector<POINTFIX> points{Fix(16 * 10 + 5, 16 * 20 + 9), Fix(16 * 200 + 3, 16 * 90)};
  CommandStream* stream = Shared()->CommandStream;
  const uint32_t* from = stream->write_pointer;
  ASSERT_TRUE(Stroke({Figure(points)}, nullptr));
  EXPECT_EQ(stream->write_pointer, from) << "nothing for the drawing engine";
  // The same path stroked by the engine's routine on a bitmap of its own.
  HSURF handle = reinterpret_cast<HSURF>(
      EngCreateBitmap(SIZEL{640, 480}, 640 * 4, BMF_32BPP, BMF_TOPDOWN, nullptr));
  SURFOBJ* bitmap = EngLockSurface(handle);
  PATHOBJ* path = winkernel::CreatePath({Figure(points)});
  LINEATTRS plain{};
  ASSERT_TRUE(EngStrokePath(bitmap, path, nullptr, nullptr, pen_, nullptr, &plain,
                            R2_COPYPEN | R2_COPYPEN << 8));
  winkernel::DeletePath(path);
  Pixels want;
  for (long y = 0; y < 480; ++y)
    for (long x = 0; x < 640; ++x)
      if (static_cast<uint32_t*>(bitmap->pvScan0)[y * 640 + x] != 0) want.insert({x, y});
  EngUnlockSurface(bitmap);
  EngDeleteSurface(handle);
  EXPECT_FALSE(want.empty());
  EXPECT_TRUE(Same(Lit(), want));
}

TEST_F(DisplayLines, PolylineUnderRectangleAndComplexClips) {
  const std::vector<POINTFIX> points{Int(10, 10), Int(300, 200), Int(20, 400)};
  Pixels whole;
  for (size_t i = 0; i + 1 < points.size(); ++i)
    for (auto p : DiamondExit(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y))
      whole.insert(p);
  for (const std::vector<RECTL>& rects :
       {std::vector<RECTL>{{50, 20, 250, 300}},
        std::vector<RECTL>{{0, 0, 100, 100}, {120, 100, 320, 180}, {0, 300, 40, 480}}}) {
    Clear();
    CLIPOBJ* clip = winkernel::CreateClipRegion(rects);
    ASSERT_TRUE(Stroke({Figure(points)}, clip));
    EXPECT_TRUE(Same(Lit(), Inside(whole, rects)));
    EngDeleteClip(clip);
  }
}

// Fractional end points: unclipped ones are stepped by the engine; with a rectangle clip the
// strip generator draws them, whatever the octant.
TEST_F(DisplayLines, FractionalSegmentsSteppedAndInStrips) {
  std::mt19937 random(55);
  std::uniform_int_distribution<long> coordinate(16 * 40, 16 * 200), delta(-16 * 30, 16 * 30);
  const std::vector<RECTL> box{{60, 70, 170, 160}};
  CLIPOBJ* clip = winkernel::CreateClipRegion(box);
  for (int i = 0; i < 400; ++i) {
    const long x0 = coordinate(random), y0 = coordinate(random);
    long x1 = x0 + delta(random), y1 = y0 + delta(random);
    if (i % 8 == 0) y1 = y0 + (x1 - x0) * ((i % 16) ? 1 : -1);  // slope 1 through any fractions
    SCOPED_TRACE(testing::Message() << "(" << x0 << ", " << y0 << ") to (" << x1 << ", " << y1
                                    << ") in 1/16 pixel, segment " << i);
    const Pixels want = DiamondExit(x0, y0, x1, y1);
    Clear();
    ASSERT_TRUE(Stroke({Figure({Fix(x0, y0), Fix(x1, y1)})}, nullptr));
    ASSERT_TRUE(Same(Lit(), want)) << "stepped by the engine";
    Clear();
    ASSERT_TRUE(Stroke({Figure({Fix(x0, y0), Fix(x1, y1)})}, clip));
    ASSERT_TRUE(Same(Lit(), Inside(want, box))) << "strips under a clip rectangle";
  }
  EngDeleteClip(clip);
}

TEST_F(DisplayLines, SegmentsLongerThan2048PixelsGoThroughStrips) {
  CLIPOBJ* clip = winkernel::CreateClipRegion({{0, 0, 640, 480}});
  const struct {
    long x0, y0, x1, y1;
  } cases[] = {{-16 * 2000 + 5, 16 * 30 + 3, 16 * 2600 + 9, 16 * 400 + 11},
               {16 * 3000 + 7, 16 * 470, -16 * 1500, 16 * 20 + 8},
               {16 * 300 + 2, -16 * 2500, 16 * 320 + 13, 16 * 2700 + 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
    Clear();
    ASSERT_TRUE(Stroke({Figure({Fix(c.x0, c.y0), Fix(c.x1, c.y1)})}, clip));
    EXPECT_TRUE(Same(Lit(), OnScreen(DiamondExit(c.x0, c.y0, c.x1, c.y1))));
  }
  EngDeleteClip(clip);
}

// The style of the Part's units: an array entry is 3 units, a pixel 1 unit; the alternate style
// is one unit on, one off. Position p draws when its element (the array repeated, the phase
// turning at every element) is a dash.
struct StyleOracle {
  std::vector<bool> dash;  // one cycle
  bool At(long p) const { return dash[static_cast<size_t>(p) % dash.size()]; }
};
StyleOracle UserStyle(std::vector<long> entries, bool start_gap) {
  StyleOracle s;
  bool on = !start_gap;
  for (int pass = 0; pass < 2; ++pass)
    for (long e : entries) {
      for (long k = 0; k < 3 * e; ++k) s.dash.push_back(on);
      on = !on;
    }
  return s;
}

// The pixels of a segment in drawing order (from its start along the major axis).
std::vector<std::pair<long, long>> InOrder(const Pixels& p, long x0, long y0, long x1, long y1) {
  std::vector<std::pair<long, long>> v(p.begin(), p.end());
  const bool x_major = std::labs(x1 - x0) >= std::labs(y1 - y0);
  const long sign = x_major ? (x1 >= x0 ? 1 : -1) : (y1 >= y0 ? 1 : -1);
  std::sort(v.begin(), v.end(), [&](auto a, auto b) {
    return sign * (x_major ? a.first : a.second) < sign * (x_major ? b.first : b.second);
  });
  return v;
}

TEST_F(DisplayLines, StylesContinueAcrossSegmentsAndCalls) {
  FLOAT_LONG array[3];
  array[0].l = 2, array[1].l = 1, array[2].l = 3;  // odd: the second pass is the inverse
  const StyleOracle user = UserStyle({2, 1, 3}, false);
  const std::vector<std::vector<POINTFIX>> calls{
      {Fix(16 * 20 + 3, 16 * 40 + 5), Fix(16 * 90 + 11, 16 * 52), Fix(16 * 60, 16 * 130 + 7)},
      {Fix(16 * 300 + 8, 16 * 200 + 1), Fix(16 * 210, 16 * 180 + 9)}};
  for (bool clipped : {false, true}) {
    SCOPED_TRACE(clipped ? "clipped" : "unclipped");
    const std::vector<RECTL> box{{0, 0, 280, 480}};
    CLIPOBJ* clip = clipped ? winkernel::CreateClipRegion(box) : nullptr;
    LINEATTRS la{};
    la.fl = LA_STYLED;
    la.cstyle = 3;
    la.pstyle = array;
    la.elStyleState.l = 1 << 16 | 2;  // position 5
    long position = 5;
    Pixels want;
    Clear();
    for (const auto& points : calls) {
      ASSERT_TRUE(Stroke({Figure(points)}, clip, &la));
      for (size_t i = 0; i + 1 < points.size(); ++i) {
        const POINTFIX a = points[i], b = points[i + 1];
        for (auto p : InOrder(DiamondExit(a.x, a.y, b.x, b.y), a.x, a.y, b.x, b.y)) {
          if (user.At(position)) want.insert(p);
          ++position;
        }
      }
      const long stored = position % 36;
      EXPECT_EQ(la.elStyleState.l, (stored / 3) << 16 | (stored % 3)) << "the state left";
    }
    EXPECT_TRUE(Same(Lit(), clipped ? Inside(want, box) : want));
    if (clip != nullptr) EngDeleteClip(clip);
  }
  // The alternate style: every other pixel, from the gap with LA_STARTGAP.
  Clear();
  LINEATTRS alternate{};
  alternate.fl = LA_ALTERNATE | LA_STARTGAP;
  const POINTFIX a = Int(400, 300), b = Int(450, 330);
  ASSERT_TRUE(Stroke({Figure({a, b})}, nullptr, &alternate));
  Pixels want;
  long k = 0;
  for (auto p : InOrder(DiamondExit(a.x, a.y, b.x, b.y), a.x, a.y, b.x, b.y))
    if (k++ % 2 == 1) want.insert(p);
  EXPECT_TRUE(Same(Lit(), want));
}

// The graphics engine counts the runs in its own pixels of the line; these lines are ones whose
// pixels it finds as the diamond-exit rule does (its rounding differs at some fractional starts).
TEST_F(DisplayLines, ComplexClipCutsFractionalLinesIntoRuns) {
  const std::vector<RECTL> rects{{0, 0, 100, 120}, {130, 60, 240, 200}, {10, 200, 400, 260}};
  CLIPOBJ* clip = winkernel::CreateClipRegion(rects);
  const struct {
    long x0, y0, x1, y1;
  } cases[] = {{16 * 350 + 6, 16 * 230 + 2, 16 * 20 + 11, 16 * 3},
               {16 * 390, 16 * 5, 16 * 3, 16 * 240},
               {16 * 10, 16 * 250, 16 * 381, 16 * 21}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
    Clear();
    ASSERT_TRUE(Stroke({Figure({Fix(c.x0, c.y0), Fix(c.x1, c.y1)})}, clip));
    EXPECT_TRUE(Same(Lit(), Inside(DiamondExit(c.x0, c.y0, c.x1, c.y1), rects)));
  }
  EngDeleteClip(clip);
}

TEST_F(DisplayLines, ShortPathsDrawNothingAndTwoSubpathsGoToTheEngine) {
  ASSERT_TRUE(Stroke({Figure({Int(10, 10)})}, nullptr));
  EXPECT_TRUE(Lit().empty()) << "a path of one point";
  // Two figures: the graphics engine's own routine strokes them on the desktop's memory (lines
  // without ties, which that routine sends the other way on y-major lines).
  ASSERT_TRUE(
      Stroke({Figure({Int(10, 10), Int(60, 40)}), Figure({Int(100, 10), Int(70, 91)})}, nullptr));
  Pixels want = DiamondExit(16 * 10, 16 * 10, 16 * 60, 16 * 40);
  for (auto p : DiamondExit(16 * 100, 16 * 10, 16 * 70, 16 * 91)) want.insert(p);
  EXPECT_TRUE(Same(Lit(), want));
}

TEST_F(DisplayLines, MixesCombineWithTheDesktop) {
  // XOR over a grey desktop: a closed triangle, its corners drawn once each.
  DvSynchronizeForCpu(pdev_);
  for (long y = 0; y < 100; ++y) std::fill(Row(y), Row(y) + 100, 0x00808080u);
  const std::vector<POINTFIX> points{Int(10, 10), Int(80, 20), Int(30, 90)};
  ASSERT_TRUE(Stroke({Figure(points, true)}, nullptr, nullptr, R2_XORPEN | R2_XORPEN << 8));
  ASSERT_TRUE(dvddi::LineTo(Surface(), nullptr, pen_, 5, 95, 95, 95, nullptr, R2_NOTCOPYPEN));
  DvSynchronizeForCpu(pdev_);
  Pixels want;
  for (size_t i = 0; i < 3; ++i) {
    const POINTFIX a = points[i], b = points[(i + 1) % 3];
    for (auto p : DiamondExit(a.x, a.y, b.x, b.y)) want.insert(p);
  }
  for (long y = 0; y < 100; ++y)
    for (long x = 0; x < 100; ++x) {
      uint32_t expect = want.count({x, y}) ? 0x00808080u ^ kInk : 0x00808080u;
      if (y == 95 && x >= 5 && x < 95) expect = ~kInk;
      ASSERT_EQ(Row(y)[x], expect) << x << "," << y;
    }
}

class DmaDisplayLines : public DisplayLines {
 protected:
  bool Dma() const override { return true; }
};

TEST_F(DmaDisplayLines, FractionalAndStyledLinesThroughDma) {
  ASSERT_EQ(Shared()->CommandStream->form, 2u);
  CLIPOBJ* clip = winkernel::CreateClipRegion({{0, 0, 640, 480}});
  std::mt19937 random(7);
  std::uniform_int_distribution<long> coordinate(-16 * 100, 16 * 700);
  for (int i = 0; i < 60; ++i) {
    const long x0 = coordinate(random), y0 = coordinate(random), x1 = coordinate(random),
               y1 = coordinate(random);
    SCOPED_TRACE(testing::Message() << x0 << "," << y0 << " -> " << x1 << "," << y1);
    Clear();
    ASSERT_TRUE(Stroke({Figure({Fix(x0, y0), Fix(x1, y1)})}, clip));
    ASSERT_TRUE(Same(Lit(), OnScreen(DiamondExit(x0, y0, x1, y1))));
  }
  EngDeleteClip(clip);
}

// The entry sequence lines, paths and text run with every accelerated drawing call: the engine's
// lock between the heads of one chip, the engine taken back for 2-D drawing with its default
// state, the pointer hidden while the drawing covers it. Each case draws one call of the family
// over (x, y).
class DisplayDrawingEntry : public DisplayLines {
 protected:
  // The pointer's image switches on board 15 wait for a vertical retrace: a running clock.
  const char* ScaledClock() const override { return "20"; }
  void TearDown() override {
    if (font_ != nullptr) {
      dvddi::DestroyFont(font_);
      winkernel::DeleteFont(font_);
    }
    DisplayLines::TearDown();
  }
  BOOL Line(LONG x, LONG y) {
    return dvddi::LineTo(Surface(), nullptr, pen_, x - 10, y - 3, x + 10, y + 4, nullptr, kCopyPen);
  }
  BOOL Path(LONG x, LONG y) {
    return Stroke({Figure({Int(x - 10, y - 3), Int(x + 10, y + 4), Int(x, y + 8)})}, nullptr);
  }
  // One 8 x 8 glyph, its ink a solid block, at (x, y) on an opaque rectangle around it.
  BOOL Text(LONG x, LONG y) {
    if (font_ == nullptr) font_ = winkernel::CreateFont(77, 8);
    winkernel::StringGlyph g;
    g.handle = 5;
    g.position = {x, y};
    g.size = {8, 8};
    g.bits.assign(8, 0xFF);
    RECTL box{x - 2, y - 2, x + 10, y + 10};
    STROBJ* string = winkernel::CreateString({g}, box, 0, true, 0);
    const BOOL ok = dvddi::TextOut(Surface(), string, font_, nullptr, nullptr, &box, pen_, pen_,
                                   nullptr, kCopyPen);
    winkernel::DeleteString(string);
    return ok;
  }
  struct Call {
    const char* what;
    BOOL (DisplayDrawingEntry::*draw)(LONG x, LONG y);
  };
  static constexpr Call kCalls[] = {{"DrvLineTo", &DisplayDrawingEntry::Line},
                                    {"DrvStrokePath", &DisplayDrawingEntry::Path},
                                    {"DrvTextOut", &DisplayDrawingEntry::Text}};
  int Dac(int index) {
    chip_->WriteRegister(0x3C00, 1, static_cast<uint64_t>(index));
    return static_cast<int>(chip_->ReadRegister(0x3C0A, 1));
  }
  std::vector<int> Position() {
    std::vector<int> p;
    for (int i = 0; i < 4; ++i) p.push_back(static_cast<int>(chip_->ReadRegister(0x3C0C + i, 1)));
    return p;
  }
  FONTOBJ* font_ = nullptr;
};

// With pointer exclusion on, a drawing over the pointer hides it and shows it again where it was
// (its position registers written anew, its image on); one beside it leaves the pointer alone.
TEST_F(DisplayDrawingEntry, DrawingOverThePointerHidesAndShowsIt) {
  ASSERT_TRUE(Draw("pointer 100 50"));  // the arrow: 32 x 32 from (100, 50)
  const std::vector<int> shown = Position();
  ASSERT_EQ(Dac(6), 2) << "the two-colour image on";
  pdev_->flags |= 0x4;
  for (const Call& call : kCalls) {
    SCOPED_TRACE(call.what);
    for (int i = 0; i < 4; ++i) chip_->WriteRegister(0x3C0C + i, 1, 0x55);
    ASSERT_TRUE((this->*call.draw)(400, 300));
    EXPECT_EQ(Position(), std::vector<int>(4, 0x55)) << "beside the pointer: untouched";
    ASSERT_TRUE((this->*call.draw)(110, 60));
    EXPECT_EQ(Position(), shown) << "hidden, then shown at its place";
    EXPECT_EQ(Dac(6), 2) << "its image on again";
    EXPECT_EQ(pdev_->pointer.flags & kDvPointerHidden, 0u);
    EXPECT_FALSE(Inside(Lit(), {{95, 50, 125, 75}}).empty()) << "and the drawing done";
    for (int i = 0; i < 4; ++i)
      chip_->WriteRegister(0x3C0C + i, 1, static_cast<uint64_t>(shown[i]));
  }
}

// Two heads share the engine: each call takes the lock word (exchanging 1 until the old value is
// 0) before its first packet and stores 0 after its last.
std::vector<LONG> g_exchanged;
LONG RecordingExchange(LONG volatile* target, LONG value) {
  g_exchanged.push_back(value);
  const LONG old = *target;
  *target = value;
  return old;
}

TEST_F(DisplayDrawingEntry, EveryCallTakesAndReleasesTheEngineLock) {
  pdev_->hw.device_count = 2;
  pdev_->interlocked.valid = 1;
  pdev_->flags |= 0x100;  // the desktop spans both heads
  void* const real = pdev_->interlocked.exchange;
  pdev_->interlocked.exchange = reinterpret_cast<void*>(&RecordingExchange);
  for (const Call& call : kCalls) {
    SCOPED_TRACE(call.what);
    g_exchanged.clear();
    ASSERT_TRUE((this->*call.draw)(300, 200));
    EXPECT_EQ(g_exchanged, (std::vector<LONG>{1, 0}));
    EXPECT_EQ(Shared()->EngineLock, 0u);
  }
  pdev_->interlocked.exchange = real;
  pdev_->hw.device_count = 1;
  pdev_->flags &= ~0x100u;
}

// Another client had the engine (owner 128) and left its own addressing in it: the call takes the
// engine back as owner 8 and first writes the default drawing state (which makes the desktop's
// addressing load again): the origin and pitch packet, then access word and clip window.
TEST_F(DisplayDrawingEntry, AnotherOwnerMakesTheStateReload) {
  const uint32_t first = Shared()->BoardType == 15 ? 0xAEAD2325u : 0xAEAD2315u;
  for (const Call& call : kCalls) {
    SCOPED_TRACE(call.what);
    ASSERT_TRUE((this->*call.draw)(20, 20));  // the desktop addressed, owner 8
    Clear();
    Shared()->EngineOwner = 128;
    pdev_->flags |= 0x20;  // as the other client leaves it: the engine not 2-D drawing's
    chip_->WriteRegister(0x2CB8, 4, 0x100000);  // another origin, within the desktop's rows
    chip_->WriteRegister(0x1C8C, 4, 320);       // and another pitch
    const uint32_t* from = Shared()->CommandStream->write_pointer;
    ASSERT_TRUE((this->*call.draw)(300, 200));
    EXPECT_EQ(Shared()->EngineOwner, 8u);
    EXPECT_EQ(pdev_->flags & 0x20, 0u);
    EXPECT_EQ(from[0], first);
    EXPECT_EQ(from[5], 0x27262001u);
    EXPECT_EQ(from[15], 0x9301AE23u) << "then the desktop's addressing";
    const Pixels lit = Lit();
    ASSERT_FALSE(lit.empty());
    for (auto [x, y] : lit)
      ASSERT_TRUE(x >= 288 && x < 312 && y >= 196 && y < 212) << x << "," << y;
  }
}

}  // namespace
