// The hardware pointer on board 15: monochrome shapes in the DAC's cursor image as the screen
// shows them, cropping at the top edge, hiding, and the shapes left to the graphics engine.
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "display_test_fixture.h"
#include "v310rkd.h"

namespace {

using displaytest::DisplayDriverTest;
using Rgb = std::array<int, 3>;

constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kBack{0x20, 0x40, 0x60};

// The DAC's registers as the tests read them.
class PointerTest : public DisplayDriverTest {
 protected:
  // Image switches on board 15 wait for a vertical retrace, which only a running clock brings.
  const char* ScaledClock() const override { return "20"; }
  int Dac(int index) {
    chip_->WriteRegister(0x3C00, 1, static_cast<uint64_t>(index));
    return static_cast<int>(chip_->ReadRegister(0x3C0A, 1));
  }
  // The DAC's position registers 0x3C0C to 0x3C0F.
  std::array<int, 4> Position() {
    std::array<int, 4> p{};
    for (int i = 0; i < 4; ++i) p[i] = static_cast<int>(chip_->ReadRegister(0x3C0C + i, 1));
    return p;
  }
  // What the DAC shows at a screen pixel: the two-colour cursor image at the base registers (4, 5:
  // KB units), placed at the position registers less 64, over `under`.
  Rgb Shown(int x, int y, Rgb under) {
    if (Dac(6) != 2) return under;
    const std::array<int, 4> p = Position();
    const int col = x - ((p[0] | (p[1] & 0xF) << 8) - 64);
    const int row = y - ((p[2] | (p[3] & 0xF) << 8) - 64);
    if (col < 0 || col >= 64 || row < 0 || row >= 64) return under;
    const uint8_t* image = chip_->Memory() + (Dac(4) | Dac(5) << 8) * 1024 + 16 * row;
    uint64_t colour = 0, clear = 0;
    std::memcpy(&colour, image, 8);
    std::memcpy(&clear, image + 8, 8);
    const bool bit = (colour >> (63 - col)) & 1;
    if ((clear >> (63 - col)) & 1)  // transparent, or the background inverted
      return bit ? Rgb{255 - under[0], 255 - under[1], 255 - under[2]} : under;
    const int k = bit ? 12 : 8;  // cursor colour 1 or 0
    return {Dac(k), Dac(k + 1), Dac(k + 2)};
  }
  DvPdev* Pdev() { return reinterpret_cast<DvPdev*>(host_->Surface()->dhpdev); }
};

class DisplayPointer : public PointerTest {
 protected:
  void SetUp() override {
    PointerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(Load(), nullptr);
    ASSERT_TRUE(host_->EnableDevice(Mode(640, 480, 32, 60)));
    ASSERT_TRUE(host_->EnableSurface());
    ASSERT_TRUE(Draw("fill 0 0 640 480 0x204060"));
  }
  // Over a background of kBack.
  Rgb Pixel(int x, int y) { return Shown(x, y, kBack); }
};

// The stand-in's arrow: 32 x 32, ink where x <= y / 2, its edges (x = 0, x = y / 2) in the XOR
// mask, hot spot (0, 0).
TEST_F(DisplayPointer, MonochromeShapeShowsAtItsHotSpot) {
  ASSERT_TRUE(Draw("pointer 100 50"));
  EXPECT_EQ(Position(), (std::array<int, 4>{164, 0, 114, 0}));
  EXPECT_EQ(Pixel(100, 50), kWhite) << "the arrow's tip";
  EXPECT_EQ(Pixel(101, 54), kBlack) << "inside";
  EXPECT_EQ(Pixel(102, 54), kWhite) << "the right edge";
  EXPECT_EQ(Pixel(103, 54), kBack) << "transparent";
  EXPECT_EQ(Pixel(99, 50), kBack);
  EXPECT_EQ(Pixel(100, 82), kBack) << "below the shape";
  ASSERT_TRUE(Draw("move 300 200"));
  EXPECT_EQ(Position(), (std::array<int, 4>{364 & 0xFF, 364 >> 8, 264 & 0xFF, 264 >> 8}));
  EXPECT_EQ(Pixel(100, 50), kBack);
  EXPECT_EQ(Pixel(301, 204), kBlack);
}

// The chip's picture of the screen shows the pointer with its hot spot at the position.
TEST_F(DisplayPointer, CaptureShowsThePointerAtItsHotSpot) {
  ASSERT_TRUE(Draw("pointer 100 50"));
  const sim::ScreenPicture screen = chip_->Capture();
  ASSERT_EQ(screen.width, 640u);
  auto at = [&](int x, int y) {
    const size_t i = 3 * (static_cast<size_t>(y) * screen.width + static_cast<size_t>(x));
    return Rgb{screen.rgb[i], screen.rgb[i + 1], screen.rgb[i + 2]};
  };
  EXPECT_EQ(at(100, 50), kWhite) << "the arrow's tip";
  EXPECT_EQ(at(101, 54), kBlack);
  EXPECT_EQ(at(102, 54), kWhite);
  EXPECT_EQ(at(103, 54), kBack);
  EXPECT_EQ(at(99, 50), kBack);
}

TEST_F(DisplayPointer, PointerAboveTheTopIsCropped) {
  ASSERT_TRUE(Draw("pointer 100 -5"));
  EXPECT_EQ(Position()[2], 64) << "shown at y = 0";
  // Row 0 of the screen is the arrow's row 5: white at x 0 and 2, black at 1.
  EXPECT_EQ(Pixel(100, 0), kWhite);
  EXPECT_EQ(Pixel(101, 0), kBlack);
  EXPECT_EQ(Pixel(102, 0), kWhite);
  EXPECT_EQ(Pixel(103, 0), kBack);
  EXPECT_EQ(Pixel(100, 26), kWhite) << "the arrow's last row";
  EXPECT_EQ(Pixel(100, 27), kBack);
  // Moving back onto the screen shows the whole shape again.
  ASSERT_TRUE(Draw("move 100 10"));
  EXPECT_EQ(Pixel(100, 10), kWhite);
  EXPECT_EQ(Pixel(101, 10), kBack) << "row 0 holds the tip alone";
  EXPECT_EQ(Pixel(101, 14), kBlack);
}

TEST_F(DisplayPointer, XMinusOneHidesAndKeepsThePosition) {
  ASSERT_TRUE(Draw("pointer 100 50"));
  ASSERT_TRUE(Draw("move -1 0"));
  EXPECT_EQ(Position(), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(Pixel(100, 50), kBack);
  EXPECT_EQ(Pdev()->pointer.x, 100);
  EXPECT_EQ(Pdev()->pointer.y, 50);
  ASSERT_TRUE(Draw("move 120 60"));
  EXPECT_EQ(Pixel(120, 60), kWhite) << "shown again";
}

TEST_F(DisplayPointer, ShapesBeyondTheImageAreDeclined) {
  struct Case {
    LONG width, height2;
    ULONG answer;
  } cases[] = {{64, 128, SPS_ACCEPT_NOEXCLUDE},
               {64, 130, SPS_DECLINE},
               {65, 128, SPS_DECLINE},
               {8, 2, SPS_ACCEPT_NOEXCLUDE}};
  for (const Case& c : cases) {
    // Opaque everywhere (AND 0), white (XOR 1).
    HSURF handle = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{c.width, c.height2}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
    SURFOBJ* mask = EngLockSurface(handle);
    ASSERT_NE(mask, nullptr);
    for (LONG r = c.height2 / 2; r < c.height2; ++r)
      std::memset(static_cast<uint8_t*>(mask->pvScan0) + r * mask->lDelta, 0xFF,
                  static_cast<size_t>(mask->lDelta));
    EXPECT_EQ(dvddi::SetPointerShape(host_->Surface(), mask, nullptr, nullptr, 0, 0, 200, 100,
                                     nullptr, SPS_CHANGE),
              c.answer)
        << c.width << " x " << c.height2 / 2;
    if (c.width == 64 && c.answer == SPS_ACCEPT_NOEXCLUDE) {
      EXPECT_EQ(Pixel(263, 163), kWhite) << "the image's last pixel";
      EXPECT_EQ(Pixel(264, 163), kBack);
    }
    if (c.answer == SPS_DECLINE) {
      EXPECT_EQ(Pixel(200, 100), kBack) << "a declined shape hides the hardware pointer";
      EXPECT_EQ(Pdev()->pointer.kind_in_use, 7u);
    }
    EngUnlockSurface(mask);
    EngDeleteSurface(handle);
  }
  EXPECT_EQ(Pixel(207, 100), kWhite) << "8 wide";
  EXPECT_EQ(Pixel(208, 100), kBack);
  EXPECT_EQ(Pixel(200, 101), kBack) << "one row";
}

// With "User.DisableHWCursor" set the engine draws every pointer.
TEST_F(DisplayPointer, DisabledHardwareCursorDeclinesEveryShape) {
  Pdev()->options.no_hardware_pointer = 1;
  ASSERT_TRUE(Draw("pointer 100 50"));  // the engine's own pointer then
  EXPECT_EQ(Pixel(100, 50), kBack);
  EXPECT_EQ(Dac(6), 0) << "the cursor stays off";
}

// A 32-bit colour shape: colour 0 preset, the others in order of appearance, indices in nibbles
// (first pixel low), the planes from the AND mask.
TEST_F(DisplayPointer, ColourShapeGoesToTheSixteenColourImage) {
  struct Shape {
    LONG w, h;
    std::vector<ULONG> pixels;
    ULONG answer;
  } shapes[] = {
      {16, 1, {}, SPS_DECLINE},                   // 16 colours besides black: no index 15
      {2, 1, {0xFF0000, 0x00FF00}, SPS_DECLINE},  // neither of the first two pixels is colour 0
      {4,
       2,
       {0, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000},
       SPS_ACCEPT_NOEXCLUDE}};
  for (ULONG c = 1; c <= 16; ++c) shapes[0].pixels.push_back(c * 0x0F0000);
  for (const Shape& shape : shapes) {
    HSURF colour_handle = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{shape.w, shape.h}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
    HSURF mask_handle = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{shape.w, shape.h}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
    SURFOBJ* colour = EngLockSurface(colour_handle);
    SURFOBJ* mask = EngLockSurface(mask_handle);
    ASSERT_TRUE(colour != nullptr && mask != nullptr);
    for (LONG y = 0; y < shape.h; ++y)
      std::memcpy(static_cast<uint8_t*>(colour->pvScan0) + y * colour->lDelta,
                  &shape.pixels[static_cast<size_t>(y * shape.w)], 4 * shape.w);
    EXPECT_EQ(dvddi::SetPointerShape(host_->Surface(), mask, colour, nullptr, 0, 0, 10, 20, nullptr,
                                     SPS_CHANGE),
              shape.answer)
        << shape.w << " x " << shape.h;
    EngUnlockSurface(colour);
    EngUnlockSurface(mask);
    EngDeleteSurface(colour_handle);
    EngDeleteSurface(mask_handle);
  }
  EXPECT_EQ(Dac(6), 4) << "sixteen-colour cursor";
  const std::array<int, 9> colours{Dac(12), Dac(13), Dac(14), Dac(16), Dac(17),
                                   Dac(18), Dac(96), Dac(97), Dac(98)};
  EXPECT_EQ(colours, (std::array<int, 9>{255, 0, 0, 0, 255, 0, 0, 0, 255}));
  const uint8_t* image = chip_->Memory() + (Dac(4) | Dac(5) << 8) * 1024;
  EXPECT_EQ(image[0], 0x10);
  EXPECT_EQ(image[1], 0x32);
  EXPECT_EQ(image[48], 0x11);
  EXPECT_EQ(image[49], 0x11);
  EXPECT_EQ(image[96], 0x00) << "below the shape";
  uint64_t clear = 0;
  std::memcpy(&clear, image + 40, 8);
  EXPECT_EQ(clear, 0x0FFFFFFFFFFFFFFFull) << "four opaque pixels, the rest transparent";
  std::memcpy(&clear, image + 48 * 2 + 40, 8);
  EXPECT_EQ(clear, ~0ull);
}

TEST_F(DisplayPointer, FullScreenHidesThePointerAndTheDesktopShowsItAgain) {
  ASSERT_TRUE(Draw("pointer 100 50"));
  ASSERT_TRUE(host_->FullScreen());
  EXPECT_EQ(Position(), (std::array<int, 4>{0, 0, 0, 0}));
  EXPECT_EQ(Dac(6), 0);
  const uint32_t image = static_cast<uint32_t>(Dac(4) | Dac(5) << 8) * 1024;
  std::memset(chip_->Memory() + image, 0x5A, 1024);  // full screen used the memory
  ASSERT_TRUE(host_->BackFromFullScreen());
  EXPECT_EQ(Dac(6), 2);
  EXPECT_EQ(Position(), (std::array<int, 4>{164, 0, 114, 0}));
  EXPECT_EQ(Pixel(100, 50), kWhite);
  EXPECT_EQ(Pixel(101, 54), kBlack);
  EXPECT_EQ(Pixel(103, 54), kBack);
}

// A large pointer shows the 32 x 32 arrow at twice its size.
TEST_F(DisplayPointer, LargePointerDoublesThirtyTwoPixelShapes) {
  Pdev()->pointer.flags |= 0x20;
  ASSERT_TRUE(Draw("pointer 100 50"));
  EXPECT_EQ(Pdev()->pointer.width, 64u);
  EXPECT_EQ(Pixel(100, 50), kWhite) << "the tip, two by two";
  EXPECT_EQ(Pixel(101, 51), kWhite);
  EXPECT_EQ(Pixel(102, 50), kBack);
  // The arrow's row 4 (white, black, white) is rows 8 and 9 here.
  EXPECT_EQ(Pixel(100, 58), kWhite);
  EXPECT_EQ(Pixel(103, 59), kBlack);
  EXPECT_EQ(Pixel(105, 59), kWhite);
  EXPECT_EQ(Pixel(106, 58), kBack);
  EXPECT_EQ(Pixel(100, 113), kWhite) << "the last row, 63";
  EXPECT_EQ(Pixel(100, 114), kBack);
}

// The two cursor images lie in one pinned heap block, 1 KB aligned, 3 KB each on board 15.
TEST_F(DisplayPointer, CursorImagesLieInThePinnedHeap) {
  DvPdev* pdev = Pdev();
  const DvHeapBlock* block = pdev->pointer.images_block;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->state, 2) << "pinned";
  const ULONG offset = static_cast<ULONG>(pdev->heap.heap.offset) + block->aligned_start;
  EXPECT_EQ(offset % 1024, 0u);
  EXPECT_EQ(pdev->pointer.images[0].base_kb * 1024, offset);
  EXPECT_EQ(pdev->pointer.images[1].base_kb * 1024, offset + 3072);
  EXPECT_GE(block->aligned_size, 6144u);
  const ULONG desktop_end = pdev->pitch * pdev->desktop_height;
  EXPECT_GE(offset, static_cast<ULONG>(pdev->heap.heap.offset) + desktop_end)
      << "beyond the desktop";
}

// A mode change hands the pointer's position, size and state to the new device.
TEST_F(DisplayPointer, ModeChangeKeepsThePointersPlace) {
  ASSERT_TRUE(Draw("pointer 100 50"));
  ASSERT_TRUE(Draw("move 120 70"));
  ASSERT_TRUE(host_->ChangeMode(Mode(800, 600, 32, 60)));
  DvPointer& p = Pdev()->pointer;
  EXPECT_EQ(p.x, 120);
  EXPECT_EQ(p.y, 70);
  EXPECT_EQ(p.previous_x, 100);
  EXPECT_EQ(p.previous_y, 50);
  EXPECT_EQ(p.width, 32u);
  EXPECT_EQ(p.height, 32u);
  ASSERT_TRUE(Draw("pointer 200 100"));
  EXPECT_EQ(Pixel(200, 100), kWhite);
}

// The pointer on a turned desktop (480 x 640 shown on a 640 x 480 screen): the screen shows the
// stand-in's arrow where the turned desktop puts its pixels.
class DisplayPointerTurned : public PointerTest {
 protected:
  bool UsesModesDouble() const override { return true; }
  void SetUp() override {
    PointerTest::SetUp();
    if (HasFatalFailure()) return;
    ControlModes(&control_);
  }
  // Mode slot 0 shown as a 480 x 640 desktop with these attributes and pivot setting.
  void Enable(uint32_t row, uint32_t attributes, uint32_t pivot, uint32_t inverted = 0) {
    if (attributes != 0) {
      control_.width[0] = 480;
      control_.height[0] = 640;
      control_.bitmap_width[0] = row;
      control_.attributes[0] = attributes;
    }
    extension_->Settings.Value[123] = pivot;     // ClockWisePivot
    extension_->Settings.Value[122] = inverted;  // EnableInvertedModes
    ASSERT_NE(Load(), nullptr);
    const bool portrait = attributes != 0;
    ASSERT_TRUE(host_->EnableDevice(Mode(portrait ? 480 : 640, portrait ? 640 : 480, 32, 60)));
    ASSERT_TRUE(host_->EnableSurface());
    // The modes stand-in sets no display timing: no retrace comes to wait for.
    Pdev()->pointer.flags &= ~0x8u;
    ASSERT_TRUE(Draw(portrait ? "fill 0 0 480 640 0x204060" : "fill 0 0 640 480 0x204060"));
  }
  // The screen's pixel: the scan-out image (32 bits a pixel) under the DAC's cursor. (The modes
  // stand-in sets no display timing, so the chip's own picture of the screen is empty.)
  Rgb At(int x, int y) {
    const DvPdev* p = Pdev();
    if (x < 0 || y < 0) return {-1, -1, -1};
    uint32_t v = 0;
    std::memcpy(&v,
                chip_->Memory() + p->rotation.scanout_offset +
                    (static_cast<size_t>(y) * p->bitmap_pitch + static_cast<size_t>(x)) * 4,
                4);
    return Shown(x, y,
                 Rgb{static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF),
                     static_cast<int>(v & 0xFF)});
  }
  // The arrow with its tip at desktop (x, y), through the view's mapping of desktop points: the
  // tip, inside, the right edge and beyond it on row 4, left of the tip, below the last row.
  void ExpectArrow(int x, int y, std::function<std::pair<int, int>(int, int)> map) {
    const struct {
      int dx, dy;
      Rgb colour;
      const char* what;
    } points[] = {{0, 0, kWhite, "the tip"},          {1, 4, kBlack, "inside"},
                  {2, 4, kWhite, "the right edge"},   {3, 4, kBack, "transparent"},
                  {-1, 0, kBack, "left of the tip"},  {0, 31, kWhite, "the last row"},
                  {15, 31, kWhite, "its right edge"}, {0, 32, kBack, "below the shape"}};
    for (const auto& p : points) {
      if (x + p.dx < 0 || y + p.dy < 0) continue;  // off the desktop
      const auto [sx, sy] = map(x + p.dx, y + p.dy);
      EXPECT_EQ(At(sx, sy), p.colour) << p.what << ": desktop (" << x + p.dx << ", " << y + p.dy
                                      << ") on the screen at (" << sx << ", " << sy << ")";
    }
  }
  // The pointer moved to each position in turn (its shape set at the first when `shape`), the
  // arrow checked at each.
  void ExpectArrowAlong(bool shape, std::initializer_list<std::pair<int, int>> positions,
                        std::function<std::pair<int, int>(int, int)> map) {
    for (const auto& [x, y] : positions) {
      const std::string step = shape ? "pointer " : "move ";
      shape = false;
      ASSERT_TRUE(Draw((step + std::to_string(x) + " " + std::to_string(y)).c_str()));
      ExpectArrow(x, y, map);
    }
  }
  ModesDoubleControl control_{};
};

// One head: (x, y) shows at (639 - y, x); the arrow turns with it, and follows the moves (to the
// desktop's top-left corner, the screen's top-right, too).
TEST_F(DisplayPointerTurned, QuarterTurnShowsThePointerWhereTheViewPutsIt) {
  Enable(640, 1u << 15, 3);
  ASSERT_NE(Pdev()->flags & 0x200, 0u);
  const auto map = [](int x, int y) { return std::pair<int, int>{639 - y, x}; };
  ExpectArrowAlong(true, {{100, 50}}, map);
  EXPECT_EQ(Position(), (std::array<int, 4>{(558 + 64) & 0xFF, (558 + 64) >> 8, 164, 0}))
      << "the box's corner: x = 640 - 32 - 50, y = 100";
  ExpectArrowAlong(false, {{300, 400}, {0, 0}}, map);
}

// Two heads side by side turning opposite ways: the second head's view puts (x, y) at
// (640 + y, 479 - x); moving across the heads turns the image the other way.
TEST_F(DisplayPointerTurned, EachHeadTurnsThePointerItsOwnWay) {
  Enable(1280, 1u << 15 | 1u << 24, 1);
  ASSERT_EQ(Pdev()->rotation.views[1].direction, 1u);
  const auto map = [](int x, int y) {
    return x < 240 ? std::pair<int, int>{639 - y, x} : std::pair<int, int>{640 + y, 479 - x};
  };
  ExpectArrowAlong(true, {{100, 50}, {300, 50}, {400, 500}, {30, 200}}, map);
}

// A colour shape turns as the monochrome one: on one head turned as (x, y) -> (H - 1 - y, x), a
// 32 x 2 shape's pixel (i, j) lies at column 1 - j of image row i.
TEST_F(DisplayPointerTurned, ColourShapeImageIsTurned) {
  Enable(640, 1u << 15, 3);
  HSURF colour_handle =
      reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{32, 2}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
  HSURF mask_handle =
      reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{32, 2}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
  SURFOBJ* colour = EngLockSurface(colour_handle);
  SURFOBJ* mask = EngLockSurface(mask_handle);
  ASSERT_TRUE(colour != nullptr && mask != nullptr);
  // Row 0: black, red (index 1); row 1: green (index 2); the rest black; all opaque.
  auto* bits = static_cast<uint8_t*>(colour->pvScan0);
  const uint32_t red = 0xFF0000, green = 0x00FF00;
  std::memcpy(bits + 4, &red, 4);
  std::memcpy(bits + colour->lDelta, &green, 4);
  EXPECT_EQ(dvddi::SetPointerShape(host_->Surface(), mask, colour, nullptr, 0, 0, 100, 50, nullptr,
                                   SPS_CHANGE),
            SPS_ACCEPT_NOEXCLUDE);
  EXPECT_EQ(Dac(6), 4);
  const uint8_t* image = chip_->Memory() + (Dac(4) | Dac(5) << 8) * 1024;
  EXPECT_EQ(image[0], 0x02) << "row 0: green at column 0, black at 1";
  EXPECT_EQ(image[48], 0x10) << "row 1: black at column 0, red at 1";
  EXPECT_EQ(image[48 * 31], 0x00);
  uint64_t clear = 0;
  std::memcpy(&clear, image + 48 * 31 + 40, 8);
  EXPECT_EQ(clear, 0x3FFFFFFFFFFFFFFFull) << "two opaque columns down to row 31";
  std::memcpy(&clear, image + 48 * 32 + 40, 8);
  EXPECT_EQ(clear, ~0ull) << "row 32 transparent";
  EXPECT_EQ(Position()[0] | Position()[1] << 8, 640 - 2 - 50 + 64) << "the box is 2 wide";
  EngUnlockSurface(colour);
  EngUnlockSurface(mask);
  EngDeleteSurface(colour_handle);
  EngDeleteSurface(mask_handle);
}

// A half turn leaves the pointer to the graphics engine: the shape is declined, the cursor off.
TEST_F(DisplayPointerTurned, HalfTurnDeclinesTheShape) {
  Enable(640, 0, 0, 1);
  ASSERT_NE(Pdev()->flags & 0x800, 0u);
  ASSERT_TRUE(Draw("pointer 100 50"));
  EXPECT_EQ(Pdev()->pointer.kind_in_use, 7u);
  EXPECT_EQ(Dac(6), 0) << "the cursor is off";
}

// On a rotated desktop only 32-pixel-wide shapes are turned; others go to the engine.
TEST_F(DisplayPointerTurned, ShapesOtherThanThirtyTwoWideAreDeclined) {
  Enable(640, 1u << 15, 3);
  for (const LONG width : {8L, 32L, 64L}) {
    HSURF handle = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{width, 64}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr));
    SURFOBJ* mask = EngLockSurface(handle);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(dvddi::SetPointerShape(host_->Surface(), mask, nullptr, nullptr, 0, 0, 200, 100,
                                     nullptr, SPS_CHANGE),
              width == 32 ? SPS_ACCEPT_NOEXCLUDE : SPS_DECLINE)
        << width;
    EngUnlockSurface(mask);
    EngDeleteSurface(handle);
  }
}

// The retrace wait on a stopped clock, where the retrace bit keeps its state: the state it has is
// found at once; the other never comes, and a blanked display ends the wait after one batch.
TEST_F(DisplayDriverTest, RetraceWaitStopsOnABlankedDisplay) {
  ASSERT_NE(Load(), nullptr);
  ASSERT_TRUE(host_->EnableDevice(Mode(640, 480, 32, 60)));
  ASSERT_TRUE(host_->EnableSurface());
  auto* pdev = reinterpret_cast<DvPdev*>(host_->Surface()->dhpdev);
  const BOOL now = (chip_->ReadRegister(0x1E14, 4) & 0x8) != 0;
  EXPECT_TRUE(WaitRetrace(pdev, now));
  const UCHAR blank = DvCrtcRead(pdev, TRUE, 1);
  DvCrtcWrite(pdev, TRUE, 1, static_cast<UCHAR>(blank | 0x20));
  EXPECT_FALSE(WaitRetrace(pdev, !now));
  DvCrtcWrite(pdev, TRUE, 1, blank);
  EXPECT_TRUE(WaitRetrace(pdev, now));
}

}  // namespace
