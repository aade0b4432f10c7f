// The rotated and inverted desktop over the real miniport: the engine draws the desktop into its
// allocation, and the scan-out image at the desktop start shows it turned a quarter (either way),
// by heads side by side, or a half, pixel for pixel after every kind of drawing. The modes
// stand-in lists the turned modes (portrait sizes, wide rows, attribute bits 15 and 24).
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "display_test_fixture.h"
#include "glyph_cache.h"
#include "line_draw.h"
#include "v310rkd.h"
#include "winplat/graphics_engine_sim.h"

namespace {

using displaytest::DisplayDriverTest;

// A scene with every kind of drawing the desktop takes (fills, copies, lines, paths, text, blends,
// gradients) on a 480 x 640 desktop: rectangles of 300 rows and more, unaligned edges.
constexpr const char* kScene =
    "fill 0 0 480 640 0x102030\n"
    "fill 13 7 301 331 0xFF0000\n"
    "fill 200 100 470 630 0x00FF00\n"
    "copy 10 10 110 90 333 517\n"
    "line 0 0 479 639 0xFFFFFF\n"
    "line 479 0 0 639 0x00FFFF\n"
    "polyline 0xFFFF00 closed 20 400 200 420 100 600\n"
    "text 41 203 0xFFFFFF 0x000000 \"TURNED\"\n"
    "alpha 13 7 100 100 250 250 128\n"
    "gradient 5 610 475 635 0x0000FF 0xFF00FF\n";

class DisplayRotate : public DisplayDriverTest {
 protected:
  bool UsesModesDouble() const override { return true; }
  void SetUp() override {
    DisplayDriverTest::SetUp();
    if (HasFatalFailure()) return;
    ControlModes(&control_);
    // The DMA form of the stream, whose transfer lists play their buffers as secondary calls
    // (without it, programmed I/O: the lists push them through the engine's packet port).
    if (Dma()) AllowDma();
  }
  virtual bool Dma() const { return true; }
  // Mode slot 0 (640 x 480 x 32) or 2 (640 x 480 x 8) shown as a 480 x 640 desktop.
  void Portrait(int slot, uint32_t row, uint32_t attributes) {
    control_.width[slot] = 480;
    control_.height[slot] = 640;
    control_.bitmap_width[slot] = row;
    control_.attributes[slot] = attributes;
  }
  // The driver loaded with heads turned by `pivot` (setting 123) and the portrait mode enabled.
  ::testing::AssertionResult EnablePortrait(int slot, uint32_t row, uint32_t attributes,
                                            uint32_t pivot, ULONG bpp) {
    Portrait(slot, row, attributes);
    extension_->Settings.Value[123] = pivot;
    if (Load() == nullptr) return ::testing::AssertionFailure() << "not loaded";
    if (!host_->EnableDevice(Mode(480, 640, bpp, 60)) || !host_->EnableSurface())
      return ::testing::AssertionFailure() << "not enabled";
    return ::testing::AssertionSuccess();
  }
  DvPdev* Pdev() { return reinterpret_cast<DvPdev*>(host_->Surface()->dhpdev); }
  uint32_t Pixel(uint32_t offset, uint32_t pitch, int x, int y) {
    const uint32_t bytes = Pdev()->bytes_pp;
    uint32_t v = 0;
    std::memcpy(&v, chip_->Memory() + offset + (static_cast<uint32_t>(y) * pitch + x) * bytes,
                bytes);
    return v;
  }
  // Every desktop pixel equals the scan-out pixel the mapping names.
  ::testing::AssertionResult Turned(std::function<std::pair<int, int>(int, int)> map) {
    const DvPdev* p = Pdev();
    const uint32_t pitch = p->bitmap_pitch;
    int mismatches = 0;
    std::string first;
    for (int y = 0; y < static_cast<int>(p->desktop_height); ++y)
      for (int x = 0; x < static_cast<int>(p->desktop_width); ++x) {
        const auto [sx, sy] = map(x, y);
        const uint32_t d = Pixel(p->rotation.desktop_offset, pitch, x, y);
        const uint32_t s = Pixel(p->rotation.scanout_offset, pitch, sx, sy);
        if (d != s && mismatches++ == 0)
          first = "desktop (" + std::to_string(x) + ", " + std::to_string(y) + ") " +
                  std::to_string(d) + " but screen (" + std::to_string(sx) + ", " +
                  std::to_string(sy) + ") " + std::to_string(s);
      }
    if (mismatches == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << mismatches << " pixels differ; first: " << first;
  }
  // The desktop allocation holds what the engine's own routines draw.
  bool DesktopIsTheScene(const char* script) {
    simeng::Scene scene;
    std::string error;
    EXPECT_TRUE(simeng::ParseScene(script, &scene, &error)) << error;
    const DvPdev* p = Pdev();
    HSURF reference = reinterpret_cast<HSURF>(EngCreateBitmap(
        SIZEL{static_cast<LONG>(p->desktop_width), static_cast<LONG>(p->desktop_height)}, 0,
        p->bitmap_format, BMF_TOPDOWN, nullptr));
    SURFOBJ* ref = EngLockSurface(reference);
    bool equal = ref != nullptr && simeng::DrawSceneOnBitmap(ref, scene);
    const uint32_t row = p->desktop_width * p->bytes_pp;
    for (uint32_t y = 0; equal && y < p->desktop_height; ++y)
      equal = std::memcmp(chip_->Memory() + p->rotation.desktop_offset + y * p->pitch,
                          static_cast<uint8_t*>(ref->pvScan0) + y * ref->lDelta, row) == 0;
    if (ref != nullptr) EngUnlockSurface(ref);
    EngDeleteSurface(reference);
    return equal;
  }
  // One head turned clockwise: the scene drawn, the desktop turned onto the scan-out image.
  void RunQuarterTurnClockwise();
  ModesDoubleControl control_{};
};

TEST_F(DisplayRotate, QuarterTurnClockwise) {
  RunQuarterTurnClockwise();
}

class DisplayRotatePio : public DisplayRotate {
 protected:
  bool Dma() const override { return false; }
};

// In programmed I/O the auxiliary list is in form 1 and pushes its packets itself.
TEST_F(DisplayRotatePio, QuarterTurnClockwise) {
  RunQuarterTurnClockwise();
  EXPECT_EQ(Shared()->CommandStream->form, 1u);
}

void DisplayRotate::RunQuarterTurnClockwise() {
  Portrait(0, 640, 1u << 15);
  extension_->Settings.Value[123] = 3;  // both heads clockwise
  ASSERT_NE(Load(), nullptr);
  ASSERT_TRUE(host_->EnableDevice(Mode(480, 640, 32, 60)));
  ASSERT_TRUE(host_->EnableSurface());
  const DvPdev* p = Pdev();
  ASSERT_TRUE(p->rotated);
  EXPECT_NE(p->flags & 0x200, 0u);
  EXPECT_EQ(p->rotation.layout, 0x11u);
  EXPECT_EQ(p->rotation.clockwise, 1u);
  EXPECT_EQ(p->rotation.direction_count, 1u);
  EXPECT_EQ(p->rotation.scanout_offset, p->desktop_start_bytes) << "where the display starts";
  EXPECT_EQ(p->rotation.desktop_offset, p->desktop_start_bytes + 640 * 4 * 480);
  EXPECT_EQ(p->rotation.views[1].desktop_record.origin, 0xFFFFFFFFu) << "one view";
  ASSERT_NE(Shared()->TransferList[0], 0u) << "the auxiliary list in the shared block";
  ASSERT_TRUE(Draw(kScene));
  EXPECT_TRUE(DesktopIsTheScene(kScene));
  // Direction flag clear: (x, y) shows at (H - 1 - y, x); the top-left pixel at the top right.
  EXPECT_TRUE(Turned([](int x, int y) { return std::pair<int, int>{639 - y, x}; }));
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
  host_->TearDown();
  EXPECT_EQ(Shared()->TransferList[0], 0u) << "the last holder destroyed the list";
}

// The engine on its own thread, late with what it is given: the auxiliary list's four buffers go
// round many times, each taken again only once the engine has fetched the call that plays it.
class DisplayRotateLazy : public DisplayRotate {
 protected:
  const char* EngineSchedule() const override { return "lazy 7"; }
};

TEST_F(DisplayRotateLazy, BuffersAreReusedOnlyOnceFetched) {
  Portrait(0, 640, 1u << 15);
  extension_->Settings.Value[123] = 3;
  ASSERT_NE(Load(), nullptr);
  ASSERT_TRUE(host_->EnableDevice(Mode(480, 640, 32, 60)));
  ASSERT_TRUE(host_->EnableSurface());
  std::string script;
  // 600 rows a fill: five packets of 160 bytes each, 136 KB in all through 128 KB of buffers.
  for (int i = 0; i < 170; ++i)
    script += "fill " + std::to_string(i % 400) + " " + std::to_string(i % 40) + " " +
              std::to_string(i % 400 + 8) + " " + std::to_string(i % 40 + 600) + " " +
              std::to_string(0x010203 * (i + 1)) + "\n";
  ASSERT_TRUE(Draw(script.c_str()));
  ASSERT_TRUE(Draw("synchronize\n"));
  DvSynchronizeForCpu(Pdev());
  EXPECT_TRUE(DesktopIsTheScene(script.c_str()));
  EXPECT_TRUE(Turned([](int x, int y) { return std::pair<int, int>{639 - y, x}; }));
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

TEST_F(DisplayRotate, QuarterTurnCounterClockwiseOnTwoHeadsSideBySide) {
  // 480 x 640 as two heads of 240 x 640 side by side, each turned onto a 640 x 240 screen; the
  // first head turns clockwise, the second the other way.
  ASSERT_TRUE(EnablePortrait(0, 1280, 1u << 15 | 1u << 24, 1, 32));
  const DvPdev* p = Pdev();
  EXPECT_EQ(p->rotation.layout, 0x32u);
  EXPECT_EQ(p->rotation.direction_count, 2u);
  EXPECT_EQ(p->rotation.views[0].direction, 0u);
  EXPECT_EQ(p->rotation.views[1].direction, 1u);
  EXPECT_EQ(p->rotation.views[1].desktop_record.origin, p->rotation.desktop_offset + 4 * 240);
  EXPECT_EQ(p->rotation.views[1].screen_record.origin, p->rotation.scanout_offset + 4 * 640);
  ASSERT_TRUE(Draw(kScene));
  EXPECT_TRUE(DesktopIsTheScene(kScene));
  // View 0: (x, y) at (639 - y, x); view 1 (x - 240, y) at (640 + y, 239 - (x - 240)).
  EXPECT_TRUE(Turned([](int x, int y) {
    return x < 240 ? std::pair<int, int>{639 - y, x} : std::pair<int, int>{640 + y, 479 - x};
  }));
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

// Two heads one above the other (attribute bit 25) and a panned desktop (bit 23), both heads
// clockwise: each half of the desktop turned onto its part of the scan-out image.
TEST_F(DisplayRotate, StackedAndPannedLayouts) {
  const struct {
    uint32_t attributes, layout, screen_view1;
    std::pair<int, int> (*map)(int, int);
  } cases[] = {
      {1u << 15 | 1u << 25, 0x14, 4 * 640 * 480,
       [](int x, int y) {
         return y < 320 ? std::pair<int, int>{319 - y, x}
                        : std::pair<int, int>{319 - (y - 320), 480 + x};
       }},
      {1u << 15 | 1u << 23, 0x18, 4 * 640 * 240,
       [](int x, int y) {
         return std::pair<int, int>{639 - y, x};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout);
    Portrait(0, 640, c.attributes);
    extension_->Settings.Value[123] = 3;
    ASSERT_NE(Load(), nullptr);
    ASSERT_TRUE(host_->EnableDevice(Mode(480, 640, 32, 60)));
    ASSERT_TRUE(host_->EnableSurface());
    const DvPdev* p = Pdev();
    EXPECT_EQ(p->rotation.layout, c.layout);
    EXPECT_EQ(p->rotation.direction_count, 1u);
    EXPECT_EQ(p->rotation.views[1].screen_record.origin,
              p->rotation.scanout_offset + c.screen_view1);
    ASSERT_TRUE(Draw(kScene));
    EXPECT_TRUE(DesktopIsTheScene(kScene));
    EXPECT_TRUE(Turned(c.map));
    EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
    host_->TearDown();
    host_.reset();
  }
}

TEST_F(DisplayRotate, HalfTurnWithInvertedModes) {
  extension_->Settings.Value[122] = 1;  // EnableInvertedModes
  ASSERT_NE(Load(), nullptr);
  ASSERT_TRUE(host_->EnableDevice(Mode(640, 480, 32, 60)));
  ASSERT_TRUE(host_->EnableSurface());
  const DvPdev* p = Pdev();
  ASSERT_TRUE(p->inverted);
  EXPECT_NE(p->flags & 0x800, 0u);
  EXPECT_EQ(p->rotation.desktop_offset, p->desktop_start_bytes + 640 * 4 * 480);
  const char* scene =
      "fill 0 0 640 480 0x203040\nfill 3 5 333 305 0xFF8000\ntext 100 100 0xFFFFFF none \"UP\"\n"
      "line 0 479 639 0 0xFFFFFF\ncopy 0 0 64 64 500 400\n";
  ASSERT_TRUE(Draw(scene));
  EXPECT_TRUE(DesktopIsTheScene(scene));
  EXPECT_TRUE(Turned([](int x, int y) { return std::pair<int, int>{639 - x, 479 - y}; }));
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

TEST_F(DisplayRotate, NoTurnedDesktopUnlessTheModeOrSettingAsks) {
  ASSERT_NE(Load(), nullptr);
  ASSERT_TRUE(host_->EnableDevice(Mode(640, 480, 32, 60)));
  ASSERT_TRUE(host_->EnableSurface());
  EXPECT_EQ(Pdev()->flags & 0xA00, 0u);
  EXPECT_EQ(Shared()->TransferList[0], 0u);
  EXPECT_EQ(Pdev()->rotation.desktop_offset, Pdev()->desktop_start_bytes);
}

// At 8 bits a pixel the expansion table is loaded with the first refresh: entry i is the 3-3-2
// index spread into 5-6-5.
TEST_F(DisplayRotate, EightBitsLoadsTheExpansionTableFirst) {
  Portrait(2, 640, 1u << 15);
  extension_->Settings.Value[123] = 3;
  ASSERT_NE(Load(), nullptr);
  ASSERT_TRUE(host_->EnableDevice(Mode(480, 640, 8, 60)));
  ASSERT_TRUE(host_->EnableSurface());
  ASSERT_TRUE(Draw("fill 0 0 480 640 0x12\nfill 10 10 100 300 0xE5\n"));
  const std::vector<uint16_t> table = chip_->ExpansionTable();
  ASSERT_EQ(table.size(), 256u);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t want = (i >> 5) << 13 | ((i >> 2) & 7) << 8 | (i & 3) << 3;
    ASSERT_EQ(table[i], want) << i;
  }
  EXPECT_EQ(Pdev()->rotation.expansion_pending, 0u);
  EXPECT_TRUE(Turned([](int x, int y) { return std::pair<int, int>{639 - y, x}; }));
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

// A desktop too large for the memory behind its scan-out image fails the surface enable.
TEST_F(DisplayRotate, NoRoomForBothImagesFailsTheEnable) {
  Portrait(0, 2048, 1u << 15);  // 8 KB rows: 480 + 640 of them need more than 8 MB
  ASSERT_NE(Load(), nullptr);
  ASSERT_TRUE(host_->EnableDevice(Mode(480, 640, 32, 60)));
  EXPECT_FALSE(host_->EnableSurface());
  EXPECT_EQ(Shared()->TransferList[0], 0u);
}

// Lines and text on a turned desktop are drawn by the engine into the desktop allocation and once
// more into each view of the scan-out image, turned (the engine's owner stays 2-D drawing: no
// refresh copy ran); paths and strings that go through the stream are refreshed from the
// desktop allocation by the closing steps (the refresh leaves the engine to the auxiliary list,
// owner 112). Either way every scan-out pixel is the desktop's pixel turned, for each turn: one
// head (at 32 and 8 bits a pixel), two heads side by side turning opposite ways, a half turn.
class DisplayRotateDrawing : public DisplayRotate {
 protected:
  void TearDown() override {
    Release();
    DisplayRotate::TearDown();
  }
  void Release() {
    if (font_ != nullptr) {
      dvddi::DestroyFont(font_);
      winkernel::DeleteFont(font_);
    }
    if (pen_ != nullptr) winkernel::DeleteBrush(pen_);
    if (paper_ != nullptr) winkernel::DeleteBrush(paper_);
    font_ = nullptr, pen_ = paper_ = nullptr;
  }
  SURFOBJ* Surface() { return host_->Surface(); }
  // Glyphs of random ink along a baseline; the fifth one empty.
  std::vector<winkernel::StringGlyph> Glyphs(LONG x, LONG y, LONG tallest, std::mt19937& random) {
    std::vector<winkernel::StringGlyph> glyphs;
    for (int i = 0; i < 9; ++i) {
      winkernel::StringGlyph g;
      g.handle = static_cast<HGLYPH>(tallest * 100 + i);
      g.size = {3 + (i * 5) % 13, tallest - (i * 3) % 9};
      g.position = {x, y};
      g.origin = {i % 3 - 1, 1 - g.size.cy};
      const LONG stride = (g.size.cx + 7) / 8;
      g.bits.assign(static_cast<size_t>(stride * g.size.cy), 0);
      for (LONG r = 0; r < g.size.cy && i != 4; ++r)
        for (LONG c = 0; c < g.size.cx; ++c)
          if (random() % 3 == 0)
            g.bits[r * stride + c / 8] |= static_cast<uint8_t>(0x80 >> (c % 8));
      glyphs.push_back(g);
      x += g.size.cx + 2;
    }
    return glyphs;
  }
  BOOL Text(const std::vector<winkernel::StringGlyph>& glyphs, const RECTL& background,
            CLIPOBJ* clip, RECTL* opaque) {
    if (font_ == nullptr) font_ = winkernel::CreateFont(31, 20);
    STROBJ* string = winkernel::CreateString(glyphs, background, 0, true, 0);
    const BOOL ok = dvddi::TextOut(Surface(), string, font_, clip, nullptr, opaque, pen_, paper_,
                                   nullptr, R2_COPYPEN | R2_COPYPEN << 8);
    winkernel::DeleteString(string);
    return ok;
  }
  // The drawing of every case, around (cx, cy) (both heads' halves for two heads side by side).
  void DrawLinesAndText(LONG cx, LONG cy) {
    const MIX copy = R2_COPYPEN | R2_COPYPEN << 8;
    pen_ = winkernel::CreateSolidBrush(Pdev()->bpp == 8 ? 0xE3 : 0xFFEEDD);
    paper_ = winkernel::CreateSolidBrush(Pdev()->bpp == 8 ? 0x25 : 0x405060);
    // A star of lines in every direction, many of them with pixel centres halfway between two
    // pixels of the minor axis.
    for (LONG r : {5L, 23L, 150L})
      for (LONG i = -r; i <= r; i += r / 5 + 1)
        for (auto [ex, ey] : {std::pair<LONG, LONG>{r, i}, {-r, i}, {i, r}, {i, -r}}) {
          ASSERT_TRUE(
              dvddi::LineTo(Surface(), nullptr, pen_, cx, cy, cx + ex, cy + ey, nullptr, copy));
          ASSERT_EQ(Shared()->EngineOwner, 8u) << "drawn into the views: no refresh";
        }
    // A clipped line across the centre.
    CLIPOBJ* box = winkernel::CreateClipRegion({{cx - 40, cy - 60, cx + 31, cy + 45}});
    RECTL bounds{0, 0, 1000, 1000};
    ASSERT_TRUE(
        dvddi::LineTo(Surface(), box, pen_, cx - 100, cy - 77, cx + 90, cy + 50, &bounds, copy));
    EngDeleteClip(box);
    // Cached glyphs on an opaque rectangle, under a region of two rectangles.
    std::mt19937 random(5);
    CLIPOBJ* region = winkernel::CreateClipRegion(
        {{cx - 70, cy + 60, cx + 5, cy + 90}, {cx + 9, cy + 50, cx + 90, cy + 80}});
    RECTL opaque{cx - 66, cy + 52, cx + 80, cy + 85};
    ASSERT_TRUE(Text(Glyphs(cx - 60, cy + 75, 20, random), opaque, region, &opaque));
    EXPECT_EQ(Shared()->EngineOwner, 8u) << "cached glyphs drawn into the views";
    EngDeleteClip(region);
    // Glyphs without a clip, the string crossing the middle.
    ASSERT_TRUE(Text(Glyphs(cx - 40, cy - 100, 16, random),
                     RECTL{cx - 40, cy - 120, cx + 80, cy - 95}, nullptr, nullptr));
    EXPECT_EQ(Shared()->EngineOwner, 8u);
    DvSynchronizeForCpu(Pdev());
    EXPECT_TRUE(Turned(map_)) << "lines and cached glyphs in the views";
    // A background of 65 rows: through the stream, then refreshed.
    ASSERT_TRUE(Text(Glyphs(cx - 50, cy - 130, 20, random),
                     RECTL{cx - 50, cy - 190, cx + 60, cy - 125}, nullptr, nullptr));
    EXPECT_EQ(Shared()->EngineOwner, 112u) << "streamed glyphs refreshed";
    // A fractional path through the strip engine: refreshed.
    winkernel::PathFigure figure;
    figure.points = {POINTFIX{16 * (cx - 90) + 5, 16 * (cy + 100) + 11},
                     POINTFIX{16 * (cx + 70) + 9, 16 * (cy + 130) + 2},
                     POINTFIX{16 * (cx + 10) + 1, 16 * (cy + 170) + 14}};
    figure.closed = true;
    PATHOBJ* path = winkernel::CreatePath({figure});
    LINEATTRS plain{};
    ASSERT_TRUE(dvddi::StrokePath(Surface(), path, nullptr, nullptr, pen_, nullptr, &plain, copy));
    winkernel::DeletePath(path);
    EXPECT_EQ(Shared()->EngineOwner, 112u) << "the path refreshed";
    DvSynchronizeForCpu(Pdev());
    EXPECT_TRUE(Turned(map_)) << "with the streamed glyphs and the path refreshed";
  }
  uint32_t Ink() { return Pdev()->bpp == 8 ? 0xE3 : 0xFFEEDD; }
  std::function<std::pair<int, int>(int, int)> map_;
  FONTOBJ* font_ = nullptr;
  BRUSHOBJ* pen_ = nullptr;
  BRUSHOBJ* paper_ = nullptr;
};

TEST_F(DisplayRotateDrawing, QuarterTurnOneHead) {
  for (int bpp : {32, 8}) {
    SCOPED_TRACE(bpp);
    ASSERT_TRUE(EnablePortrait(bpp == 32 ? 0 : 2, 640, 1u << 15, 3, bpp));
    ASSERT_TRUE(Draw(bpp == 32 ? "fill 0 0 480 640 0x102030\n" : "fill 0 0 480 640 0x12\n"));
    map_ = [](int x, int y) { return std::pair<int, int>{639 - y, x}; };
    DrawLinesAndText(233, 311);
    EXPECT_EQ(Pixel(Pdev()->rotation.desktop_offset, Pdev()->bitmap_pitch, 233, 311), Ink())
        << "drawn on the desktop allocation";
    EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
    Release();
    host_->TearDown();
    host_.reset();
  }
}

TEST_F(DisplayRotateDrawing, QuarterTurnsBothWaysOnTwoHeadsSideBySide) {
  ASSERT_TRUE(EnablePortrait(0, 1280, 1u << 15 | 1u << 24, 1, 32));
  ASSERT_EQ(Pdev()->rotation.views[1].direction, 1u);
  ASSERT_TRUE(Draw("fill 0 0 480 640 0x102030\n"));
  map_ = [](int x, int y) {
    return x < 240 ? std::pair<int, int>{639 - y, x} : std::pair<int, int>{640 + y, 479 - x};
  };
  DrawLinesAndText(241, 300);  // across the two heads' boundary at x = 240
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

TEST_F(DisplayRotateDrawing, HalfTurn) {
  extension_->Settings.Value[122] = 1;  // EnableInvertedModes
  ASSERT_NE(Load(), nullptr);
  ASSERT_TRUE(host_->EnableDevice(Mode(640, 480, 32, 60)));
  ASSERT_TRUE(host_->EnableSurface());
  ASSERT_TRUE(Draw("fill 0 0 640 480 0x102030\n"));
  map_ = [](int x, int y) { return std::pair<int, int>{639 - x, 479 - y}; };
  DrawLinesAndText(317, 229);
  EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault();
}

}  // namespace
