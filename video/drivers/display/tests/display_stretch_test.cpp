// DrvStretchBlt on the desktop: the per-format workers against pixman's nearest scaling at
// integer ratios, the sampling at other ratios, clips, and the stretches left to the graphics
// engine's routine (mirrored rectangles, halftone, shrinking black-on-white, translations),
// which equal the engine's own drawing of the same call.
#include <algorithm>
#include <cmath>
#include <string>

#include "display_stretch_fixture.h"
#include "stretch.h"

namespace {

using displaytest::DisplayStretchTest;
using displaytest::EngBitmap;

class DisplayStretch : public DisplayStretchTest {
 protected:
  // What pixman's nearest scaling of the bitmap's `source` onto `target` makes of the desktop
  // `screen`, drawn in each of `rects` only.
  std::vector<uint8_t> PixmanStretch(std::vector<uint8_t> screen, EngBitmap& bitmap,
                                     const RECTL& source, const RECTL& target,
                                     const std::vector<RECTL>& rects) {
    return PixmanStretchOn(std::move(screen), width_, height_, Stride(), bitmap, source, target,
                           rects);
  }
  // The same on pixels of another size and stride.
  std::vector<uint8_t> PixmanStretchOn(std::vector<uint8_t> screen, LONG width, LONG height,
                                       size_t stride, EngBitmap& bitmap, const RECTL& source,
                                       const RECTL& target, const std::vector<RECTL>& rects) {
    pixman_image_t* dst = pixman_image_create_bits(
        PixmanFormat(), width, height, reinterpret_cast<uint32_t*>(screen.data()), int(stride));
    pixman_image_t* src =
        pixman_image_create_bits(PixmanFormat(), bitmap.so->sizlBitmap.cx, bitmap.so->sizlBitmap.cy,
                                 static_cast<uint32_t*>(bitmap.so->pvScan0), bitmap.so->lDelta);
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = pixman_double_to_fixed(double(source.right - source.left) /
                                            double(target.right - target.left));
    t.matrix[1][1] = pixman_double_to_fixed(double(source.bottom - source.top) /
                                            double(target.bottom - target.top));
    t.matrix[0][2] = pixman_int_to_fixed(source.left);
    t.matrix[1][2] = pixman_int_to_fixed(source.top);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    for (const RECTL& p : rects) {
      const RECTL r{std::max(p.left, target.left), std::max(p.top, target.top),
                    std::min(p.right, target.right), std::min(p.bottom, target.bottom)};
      if (r.left >= r.right || r.top >= r.bottom) continue;
      pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, r.left - target.left,
                               r.top - target.top, 0, 0, r.left, r.top, r.right - r.left,
                               r.bottom - r.top);
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    return screen;
  }
  // The graphics engine's own stretch of the same call on a bitmap copy of the desktop.
  std::vector<uint8_t> EngineStretch(EngBitmap& bitmap, CLIPOBJ* clip, RECTL target, RECTL source,
                                     ULONG mode, XLATEOBJ* xlate = nullptr) {
    EngBitmap copy(width_, height_, format_);
    for (LONG y = 0; y < height_; ++y) std::memcpy(copy.Row(y), Screen() + Stride() * y, Stride());
    EXPECT_TRUE(EngStretchBlt(copy.so, bitmap.so, nullptr, clip, xlate, nullptr, nullptr, &target,
                              &source, nullptr, mode));
    std::vector<uint8_t> out(Stride() * static_cast<size_t>(height_));
    for (LONG y = 0; y < height_; ++y) std::memcpy(&out[Stride() * y], copy.Row(y), Stride());
    return out;
  }
  // The driver's colour-on-colour stretch against pixman's nearest scaling of the same, drawn in
  // `rects` (the clip's rectangles).
  void ExpectPixmanStretch(EngBitmap& bitmap, CLIPOBJ* clip, const RECTL& source,
                           const RECTL& target, const std::vector<RECTL>& rects,
                           const std::string& what) {
    const std::vector<uint8_t> want = PixmanStretch(ScreenCopy(), bitmap, source, target, rects);
    EXPECT_TRUE(Stretch(bitmap, clip, target, source, COLORONCOLOR)) << what;
    DvSynchronizeForCpu(Pdev());
    EXPECT_EQ(Differences(want), 0u) << what;
  }
  BOOL Stretch(EngBitmap& bitmap, CLIPOBJ* clip, RECTL target, RECTL source, ULONG mode,
               XLATEOBJ* xlate = nullptr) {
    return stretch_(Desktop(), bitmap.so, nullptr, clip, xlate, nullptr, nullptr, &target, &source,
                    nullptr, mode);
  }
  // A 100 x 80 device bitmap of the desktop's format in video memory, locked: null when it cannot
  // be had there.
  SURFOBJ* CreateVideoBitmap() {
    HBITMAP handle =
        dvddi::CreateDeviceBitmap(reinterpret_cast<DHPDEV>(Pdev()), SIZEL{100, 80}, format_);
    SURFOBJ* device = handle != nullptr ? EngLockSurface(reinterpret_cast<HSURF>(handle)) : nullptr;
    if (device != nullptr && reinterpret_cast<DvDeviceSurface*>(device->dhsurf)->kind == 1)
      return device;
    if (device != nullptr) DeleteVideoBitmap(device);
    return nullptr;
  }
  static DvOffscreenBitmap* RecordOf(SURFOBJ* device) {
    return reinterpret_cast<DvDeviceSurface*>(device->dhsurf)->bitmap;
  }
  static void DeleteVideoBitmap(SURFOBJ* device) {
    const HSURF handle = device->hsurf;
    DHSURF record = device->dhsurf;
    EngUnlockSurface(device);
    dvddi::DeleteDeviceBitmap(record);
    EngDeleteSurface(handle);
  }
  // The desktop's device taken as 24 bits a pixel of the same pixel pitch (no mode of the tests'
  // stand-in has 24 bits): its depth words as they were.
  DvPdev TakeAsTwentyFourBits() {
    DvPdev* pdev = Pdev();
    const DvPdev saved = *pdev;
    pdev->bpp = 24;
    pdev->bytes_pp = 3;
    pdev->pitch = static_cast<ULONG>(width_) * 3;
    pdev->bitmap_format = BMF_24BPP;
    pdev->access_word = 3;  // the engine's 24-bit pixels
    pdev->desktop_start_bytes = pdev->desktop_start * 3;
    bytes_ = 3;
    format_ = BMF_24BPP;
    return saved;
  }
  void RestoreDepth(const DvPdev& saved) {
    DvPdev* pdev = Pdev();
    pdev->bpp = saved.bpp;
    pdev->bytes_pp = saved.bytes_pp;
    pdev->pitch = saved.pitch;
    pdev->bitmap_format = saved.bitmap_format;
    pdev->access_word = saved.access_word;
    pdev->desktop_start_bytes = saved.desktop_start_bytes;
  }
  // A colour-on-colour stretch onto the 100 x 80 device bitmap `device` (record `b`) against
  // pixman's nearest scaling of the same: the pixels that differ (in the colour bytes).
  size_t StretchIntoBitmap(SURFOBJ* device, DvOffscreenBitmap* b, EngBitmap& bitmap, RECTL target,
                           RECTL source, const char* what) {
    const size_t stride = b->pitch_bytes;
    uint8_t* pixels = chip_->Memory() + b->byte_offset;
    const std::vector<uint8_t> want =
        PixmanStretchOn(std::vector<uint8_t>(pixels, pixels + stride * 80), 100, 80, stride, bitmap,
                        source, target, {target});
    b->system_copy_valid = 1;
    EXPECT_TRUE(stretch_(device, bitmap.so, nullptr, nullptr, nullptr, nullptr, nullptr, &target,
                         &source, nullptr, COLORONCOLOR))
        << what;
    EXPECT_EQ(b->system_copy_valid, 0u) << what;
    DvSynchronizeForCpu(Pdev());
    size_t differ = 0;
    const size_t compared = bytes_ == 4 ? 3 : bytes_;
    for (size_t i = 0; i < want.size(); i += bytes_)
      differ += std::memcmp(pixels + i, &want[i], compared) != 0;
    return differ;
  }
  void ExpectNoFaults() { EXPECT_EQ(chip_->StrictFaultCount(), 0u) << chip_->LastStrictFault(); }
};

struct Depth {
  ULONG width, height, bpp;
};
struct Scaling {
  const char* what;
  RECTL source, target;
};

class DisplayStretchFormats : public DisplayStretch, public ::testing::WithParamInterface<Depth> {};

// Integer ratios, each worker: the picture equals pixman's nearest scaling.
TEST_P(DisplayStretchFormats, IntegerRatiosEqualPixmanNearestScaling) {
  const Depth d = GetParam();
  const Scaling scalings[] = {
      {"x2", {3, 2, 13, 10}, {100, 50, 120, 66}},
      {"x3", {1, 1, 8, 6}, {201, 101, 222, 116}},
      {"x2 across, x3 down", {0, 0, 10, 10}, {300, 300, 320, 330}},
      {"one pixel to 100", {4, 4, 5, 5}, {10, 200, 110, 300}},
      {"one pixel to a row of 100", {5, 2, 6, 3}, {11, 320, 111, 321}},
      {"6 wide, x3 down", {0, 0, 3, 3}, {401, 10, 407, 19}},
      {"same size", {2, 3, 19, 15}, {450, 400, 467, 412}},
  };
  ASSERT_TRUE(Enable(d.width, d.height, d.bpp));
  EngBitmap bitmap(24, 20, format_);
  ASSERT_NE(bitmap.so, nullptr);
  PaintBitmap(bitmap, d.bpp);
  PaintScreen(7);
  for (const Scaling& s : scalings) {
    ExpectPixmanStretch(bitmap, nullptr, s.source, s.target, {s.target}, s.what);
  }
  ExpectNoFaults();
}

INSTANTIATE_TEST_SUITE_P(Workers, DisplayStretchFormats,
                         ::testing::Values(Depth{640, 480, 32}, Depth{800, 600, 16},
                                           Depth{640, 480, 8}),
                         [](const ::testing::TestParamInfo<Depth>& info) {
                           return "Bits" + std::to_string(info.param.bpp);
                         });

// Older boards (here 16) run the workers under owner 1 on the engine's addressing as the mode
// set left it; the tests' stand-in sets modes without programming the engine, so the test loads
// what the miniport's mode set would: the pitch, both origins and the pixel format.
TEST_F(DisplayStretch, OlderBoardsStretchUnderOwnerOne) {
  extension_->Hal->BoardClass = 16;
  ASSERT_TRUE(Enable(640, 480, 32));
  EXPECT_EQ(Shared()->BoardType, 16u);
  ASSERT_EQ(extension_->Hal->HeadMode[0].Origin, 0u);
  for (auto [offset, value] :
       {std::pair{0x1C8Cu, 640u}, {0x2CB4u, 0u}, {0x2CB8u, 0u}, {0x1C04u, 2u}})
    chip_->WriteRegister(offset, 4, value);
  EngBitmap bitmap(24, 20, format_);
  PaintBitmap(bitmap, 16);
  PaintScreen(4);
  const Scaling scalings[] = {{"x2", {3, 2, 13, 10}, {100, 50, 120, 66}},
                              {"x3", {1, 1, 8, 6}, {201, 101, 222, 116}}};
  for (const Scaling& s : scalings) {
    ExpectPixmanStretch(bitmap, nullptr, s.source, s.target, {s.target}, s.what);
    EXPECT_EQ(Shared()->EngineOwner, 1u);
  }
  ExpectNoFaults();
}

// No mode of the tests' stand-in has 24 bits a pixel: board 15's 24-bit worker runs on the
// desktop's memory taken as a 24-bit desktop of the same pixel pitch (the device's depth words
// changed for the test).
TEST_F(DisplayStretch, TwentyFourBitWorkerEqualsPixmanNearestScaling) {
  ASSERT_TRUE(Enable(640, 480, 32));
  DvPdev* pdev = Pdev();
  const DvPdev saved = TakeAsTwentyFourBits();
  EngBitmap bitmap(23, 20, format_);
  PaintBitmap(bitmap, 24);
  PaintScreen(3);
  const Scaling scalings[] = {
      {"x2", {3, 2, 13, 10}, {100, 50, 120, 66}},
      {"x3", {1, 1, 8, 6}, {201, 101, 222, 116}},
      {"one pixel to 100", {4, 4, 5, 5}, {10, 200, 110, 300}},
      {"odd width, same size", {2, 3, 19, 15}, {451, 400, 468, 412}},
  };
  for (const Scaling& s : scalings) {
    ExpectPixmanStretch(bitmap, nullptr, s.source, s.target, {s.target}, s.what);
  }
  // With the split-row list in use, a row copy that crosses a listed row (103: the x3 copy of
  // rows 102-103; 250: the copy of rows 201-299; 10 lies above every copy) goes in two pieces
  // at the split parameter: the picture is the same, and the split register holds the row width
  // again afterwards.
  pdev->stretch_split.in_use = 1;
  pdev->stretch_split.count = 3;
  pdev->stretch_split.parameter = 5;
  pdev->stretch_split.rows[0] = 10;
  pdev->stretch_split.rows[1] = 103;
  pdev->stretch_split.rows[2] = 250;
  PaintScreen(5);
  const struct {
    Scaling scaling;
    uint32_t width;
  } split[] = {{scalings[1], 21}, {scalings[2], 100}};
  for (const auto& c : split) {
    chip_->WriteRegister(0x1CAC, 4, 0);
    ExpectPixmanStretch(bitmap, nullptr, c.scaling.source, c.scaling.target, {c.scaling.target},
                        std::string("split rows, ") + c.scaling.what);
    EXPECT_EQ(chip_->ReadRegister(0x1CAC, 4), c.width) << c.scaling.what;
  }
  pdev->stretch_split.in_use = 0;
  chip_->WriteRegister(0x1CAC, 4, 0);
  ExpectPixmanStretch(bitmap, nullptr, scalings[1].source, scalings[1].target, {scalings[1].target},
                      "split rows not in use");
  EXPECT_EQ(chip_->ReadRegister(0x1CAC, 4), 0u) << "no split copy";
  RestoreDepth(saved);
  ExpectNoFaults();
}

// A device bitmap in video memory as the destination: boards 15 and 17 load its addressing and
// copy rows within it (owner 2); older boards (16) address it linearly (pitch | 0x8000, row copies
// by linear address through 0x1EA0 and 0x1EA8, owner 1) and give the screen its pitch back.
TEST_F(DisplayStretch, DeviceBitmapsTakeTheWorkersOnBothBoardSets) {
  for (const ULONG board : {15u, 16u}) {
    SCOPED_TRACE(board);
    extension_->Hal->BoardClass = board;
    ASSERT_TRUE(Enable(640, 480, 32));
    if (board == 16) {
      // What the miniport's mode set leaves in the engine (the tests' stand-in sets none).
      for (auto [offset, value] :
           {std::pair{0x1C8Cu, 640u}, {0x2CB4u, 0u}, {0x2CB8u, 0u}, {0x1C04u, 2u}})
        chip_->WriteRegister(offset, 4, value);
    }
    SURFOBJ* device = CreateVideoBitmap();
    ASSERT_NE(device, nullptr);
    DvOffscreenBitmap* b = RecordOf(device);
    uint8_t* pixels = chip_->Memory() + b->byte_offset;
    for (size_t i = 0; i < b->pitch_bytes * 80; ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::vector<uint8_t> screen = ScreenCopy();
    EngBitmap bitmap(24, 20, format_);
    PaintBitmap(bitmap, 9);
    const Scaling scalings[] = {{"x3", {1, 1, 8, 6}, {10, 5, 31, 20}},
                                {"x2 to the bitmap's edges", {3, 2, 13, 10}, {80, 64, 100, 80}},
                                {"one pixel to 30 x 40", {4, 4, 5, 5}, {40, 30, 70, 70}}};
    for (const Scaling& sc : scalings) {
      EXPECT_EQ(StretchIntoBitmap(device, b, bitmap, sc.target, sc.source, sc.what), 0u) << sc.what;
      EXPECT_EQ(Shared()->EngineOwner, board == 15 ? 2u : 1u) << sc.what;
    }
    if (board == 16) EXPECT_EQ(chip_->ReadRegister(0x1C8C, 4), 640u) << "the screen's pitch again";
    EXPECT_EQ(Differences(screen), 0u) << "the desktop untouched";
    ExpectNoFaults();
    DeleteVideoBitmap(device);
    host_->TearDown();
    host_.reset();
  }
}

// Older boards' 24-bit worker onto a device bitmap: each computed row an image load whose row
// register counts 32-pixel units of the linear address (pitch | 0x8000), repeats by linear row
// copies. The desktop is taken as 24-bit (as above) and the bitmap record, made at 32 bits,
// re-laid at 24 bits within its block, first pixel on a 32-pixel unit. A first pixel off such a
// unit leaves the stretch to the graphics engine's routine.
TEST_F(DisplayStretch, OlderBoardsTwentyFourBitWorkerDrawsIntoDeviceBitmaps) {
  extension_->Hal->BoardClass = 16;
  ASSERT_TRUE(Enable(640, 480, 32));
  // What the miniport's mode set leaves in the engine (the tests' stand-in sets none): pitch,
  // origins, 24-bit pixels and a clip window open over video memory.
  for (auto [offset, value] : {std::pair{0x1C8Cu, 640u},
                               {0x2CB4u, 0u},
                               {0x2CB8u, 0u},
                               {0x1C04u, 3u},
                               {0x1CA0u, 0u},
                               {0x1CA4u, 639u},
                               {0x1C98u, 0u},
                               {0x1C9Cu, 0xFFFFFFu}})
    chip_->WriteRegister(offset, 4, value);
  SURFOBJ* device = CreateVideoBitmap();
  ASSERT_NE(device, nullptr);
  DvOffscreenBitmap* b = RecordOf(device);
  const DvOffscreenBitmap saved_bitmap = *b;
  const DvPdev saved = TakeAsTwentyFourBits();
  ASSERT_EQ(b->pitch, 128u);
  // 128 x 80 pixels of 3 bytes fit the block made for 4-byte pixels with a quarter to spare.
  auto lay_out = [&](ULONG byte_offset) {
    b->byte_offset = byte_offset;
    b->kernel = saved_bitmap.kernel + (byte_offset - saved_bitmap.byte_offset);
    b->pitch_bytes = 128 * 3;
    b->pixel_offset = byte_offset / 3;
    b->pixel_offset32 = b->pixel_offset / 32;
    b->access_word = 3;
  };
  lay_out((saved_bitmap.byte_offset + 95) / 96 * 96);
  const size_t stride = b->pitch_bytes;
  uint8_t* pixels = chip_->Memory() + b->byte_offset;
  for (size_t i = 0; i < stride * 80; ++i) pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  const std::vector<uint8_t> screen = ScreenCopy();
  EngBitmap bitmap(23, 20, format_);
  PaintBitmap(bitmap, 24);
  const Scaling scalings[] = {{"x2", {3, 2, 13, 10}, {10, 5, 30, 21}},
                              {"x3 to the bitmap's edges", {1, 1, 8, 6}, {79, 65, 100, 80}},
                              {"one pixel to 100", {4, 4, 5, 5}, {0, 0, 100, 80}}};
  for (const Scaling& sc : scalings) {
    EXPECT_EQ(StretchIntoBitmap(device, b, bitmap, sc.target, sc.source, sc.what), 0u) << sc.what;
    EXPECT_EQ(Shared()->EngineOwner, 1u) << sc.what << ": the worker's owner";
    EXPECT_EQ(chip_->ReadRegister(0x1C8C, 4), 640u) << sc.what << ": the screen's pitch again";
    EXPECT_EQ(chip_->ReadRegister(0x1CA4, 4), 639u) << sc.what;
  }
  EXPECT_EQ(Differences(screen), 0u) << "the desktop untouched";
  ExpectNoFaults();
  // First pixel 3 pixels past a 32-pixel unit: the engine's routine draws, the worker does not.
  lay_out((saved_bitmap.byte_offset + 95) / 96 * 96 + 9);
  // A pitch the worker would load and then replace by the screen's.
  chip_->WriteRegister(0x1C8C, 4, 0x1234);
  RECTL target = scalings[0].target, source = scalings[0].source;
  EXPECT_TRUE(stretch_(device, bitmap.so, nullptr, nullptr, nullptr, nullptr, nullptr, &target,
                       &source, nullptr, COLORONCOLOR));
  EXPECT_EQ(chip_->ReadRegister(0x1C8C, 4), 0x1234u) << "no worker";
  chip_->WriteRegister(0x1C8C, 4, 640);
  *b = saved_bitmap;
  RestoreDepth(saved);
  DeleteVideoBitmap(device);
}

// The keyed workers (which DrvStretchBlt never asks for: it passes no colour key), called through
// the set-up: source pixels equal to the key leave the destination as it was; every other pixel
// is the x 2 stretch's.
TEST_P(DisplayStretchFormats, KeyedWorkersLeaveKeyPixelsOut) {
  const Depth d = GetParam();
  if (d.bpp == 8) GTEST_SKIP() << "no keyed worker at 8 bits";
  ASSERT_TRUE(Enable(d.width, d.height, d.bpp));
  EngBitmap bitmap(16, 16, format_);
  PaintBitmap(bitmap, 31);
  const uint32_t key = 0x1234;
  for (LONG y = 0; y < 16; ++y)
    for (LONG x = (y % 3); x < 16; x += 3) std::memcpy(bitmap.Row(y) + x * bytes_, &key, bytes_);
  PaintScreen(37);
  const std::vector<uint8_t> before = ScreenCopy();
  const RECTL source{2, 1, 14, 11}, target{40, 30, 64, 50};
  DvStretchTarget desktop{};
  ASSERT_TRUE(StretchTargetOf(Desktop(), &desktop));
  StretchSetUp(Pdev(), desktop, target, static_cast<const UCHAR*>(bitmap.so->pvScan0),
               bitmap.so->lDelta, source, target, key);
  std::vector<uint8_t> want = before;
  for (LONG y = target.top; y < target.bottom; ++y)
    for (LONG x = target.left; x < target.right; ++x) {
      const uint8_t* from = bitmap.Row(source.top + (y - target.top) / 2) +
                            (source.left + (x - target.left) / 2) * bytes_;
      if (std::memcmp(from, &key, bytes_) != 0)
        std::memcpy(&want[Stride() * y + x * bytes_], from, bytes_);
    }
  DvSynchronizeForCpu(Pdev());
  EXPECT_EQ(Differences(want), 0u);
  EXPECT_NE(Differences(before), 0u);
  ExpectNoFaults();
}

// At 8 bits a destination narrower than 7 pixels is written pixel by pixel with the engine under
// owner 1; wider ones, and the other formats on board 15, under owner 2.
TEST_F(DisplayStretch, NarrowEightBitDestinationsUseTheNarrowWorker) {
  ASSERT_TRUE(Enable(640, 480, 8));
  EngBitmap bitmap(8, 10, format_);
  PaintBitmap(bitmap, 3);
  struct Case {
    LONG width;
    ULONG owner;
  } const cases[] = {{6, 1}, {8, 2}, {2, 1}, {4, 1}, {12, 2}};  // integer ratios of 2 columns
  for (const Case& c : cases) {
    Shared()->EngineOwner = 0;
    const RECTL target{20, 20, 20 + c.width, 44}, source{1, 1, 3, 9};
    ExpectPixmanStretch(bitmap, nullptr, source, target, {target}, std::to_string(c.width));
    EXPECT_EQ(Shared()->EngineOwner, c.owner) << c.width;
  }
  ExpectNoFaults();
}

// The source and destination positions each destination pixel takes, at 32 bits from a source
// whose pixels hold their own column and row.
class DisplayStretchSampling : public DisplayStretch {
 protected:
  void SetUp() override {
    DisplayStretch::SetUp();
    ASSERT_TRUE(Enable(640, 480, 32));
  }
  // The runs of equal source columns along a destination row (or rows down a column).
  static std::vector<int> Runs(const std::vector<int>& taken) {
    std::vector<int> runs;
    for (size_t i = 0; i < taken.size(); ++i) {
      if (i == 0 || taken[i] != taken[i - 1]) runs.push_back(0);
      ++runs.back();
    }
    return runs;
  }
  void Check(LONG sw, LONG sh, LONG dw, LONG dh) {
    EngBitmap bitmap(sw + 4, sh + 4, BMF_32BPP);
    for (LONG y = 0; y < sh + 4; ++y)
      for (LONG x = 0; x < sw + 4; ++x) {
        const uint32_t v = uint32_t(x) | uint32_t(y) << 12;
        std::memcpy(bitmap.Row(y) + 4 * x, &v, 4);
      }
    const RECTL source{2, 2, 2 + sw, 2 + sh}, target{30, 40, 30 + dw, 40 + dh};
    ASSERT_TRUE(Stretch(bitmap, nullptr, target, source, COLORONCOLOR));
    DvSynchronizeForCpu(Pdev());
    auto at = [&](LONG x, LONG y) {
      uint32_t v;
      std::memcpy(&v, Screen() + Stride() * y + 4 * x, 4);
      return v;
    };
    std::vector<int> columns, rows;
    for (LONG x = 0; x < dw; ++x) columns.push_back(int(at(30 + x, 40) & 0xFFF));
    for (LONG y = 0; y < dh; ++y) rows.push_back(int(at(30, 40 + y) >> 12 & 0xFFF));
    for (LONG y = 0; y < dh; ++y)
      for (LONG x = 0; x < dw; ++x)
        ASSERT_EQ(at(30 + x, 40 + y), uint32_t(columns[x]) | uint32_t(rows[y]) << 12)
            << "pixel " << x << ", " << y;
    for (auto [taken, s, d] : {std::tuple{columns, sw, dw}, std::tuple{rows, sh, dh}}) {
      const double r = double(d) / double(s);
      ASSERT_GE(taken.front(), 2);
      ASSERT_LT(taken.back(), 2 + s);
      for (size_t i = 1; i < taken.size(); ++i) {
        const int step = taken[i] - taken[i - 1];
        if (d >= s)
          EXPECT_TRUE(step == 0 || step == 1) << i;
        else
          EXPECT_TRUE(step == int(std::floor(1 / r)) || step == int(std::ceil(1 / r))) << i;
      }
      if (d >= s) {
        const std::vector<int> runs = Runs(taken);
        EXPECT_EQ(runs.size(), size_t(s)) << "every source position is taken";
        for (int n : runs)
          EXPECT_TRUE(n == int(std::floor(r)) || n == int(std::ceil(r))) << n << " of " << r;
      }
    }
  }
};

TEST_F(DisplayStretchSampling, GrowingTakesEachSourcePixelFloorOrCeilOfTheRatioTimes) {
  Check(7, 5, 10, 12);
  Check(3, 7, 23, 50);
  Check(9, 2, 100, 3);
  ExpectNoFaults();
}

TEST_F(DisplayStretchSampling, ShrinkingStepsByFloorOrCeilOfTheInverseRatio) {
  Check(23, 50, 10, 12);
  Check(100, 9, 7, 2);
  ExpectNoFaults();
}

// Clips: the rectangle's bounds and a complex region draw inside their rectangles only.
TEST_F(DisplayStretch, ClipsDrawInsideTheirRectanglesOnly) {
  ASSERT_TRUE(Enable(640, 480, 32));
  EngBitmap bitmap(30, 20, format_);
  PaintBitmap(bitmap, 9);
  PaintScreen(5);
  const RECTL source{0, 0, 20, 10}, target{100, 100, 160, 130};
  const std::vector<std::vector<RECTL>> clips = {
      {{110, 105, 150, 125}},
      {{90, 90, 105, 140}, {120, 100, 130, 102}, {140, 120, 200, 200}},
      {{0, 0, 50, 50}},  // misses the destination
  };
  for (const auto& rects : clips) {
    CLIPOBJ* clip = winkernel::CreateClipRegion(rects);
    ExpectPixmanStretch(bitmap, clip, source, target, rects, std::to_string(rects.size()));
    EngDeleteClip(clip);
  }
  // A destination reaching past the desktop draws up to its edges.
  const RECTL past{620, 470, 660, 490};
  ExpectPixmanStretch(bitmap, nullptr, source, past, {{0, 0, 640, 480}}, "past the corner");
  ExpectNoFaults();
}

// What the driver leaves to the engine's routine equals the engine's drawing of the same call;
// the engine owner shows whether the workers ran.
TEST_F(DisplayStretch, StretchesTheWorkersDoNotTakeEqualTheEnginesOwnDrawing) {
  ASSERT_TRUE(Enable(640, 480, 32));
  EngBitmap bitmap(40, 30, format_);
  PaintBitmap(bitmap, 11);
  PaintScreen(13);
  const std::vector<RECTL> complex = {{100, 100, 120, 140}, {130, 110, 170, 115}};
  struct Case {
    const char* what;
    RECTL target, source;
    ULONG mode;
    std::vector<RECTL> clip;
    bool accelerated;
  } const cases[] = {
      {"mirrored destination", {160, 100, 100, 140}, {0, 0, 20, 10}, COLORONCOLOR, {}, false},
      {"mirrored source", {100, 200, 140, 230}, {0, 10, 20, 0}, COLORONCOLOR, {}, false},
      {"mirrored, complex clip",
       {170, 150, 100, 100},
       {0, 0, 20, 10},
       COLORONCOLOR,
       complex,
       false},
      {"halftone", {300, 100, 340, 140}, {0, 0, 20, 20}, HALFTONE, {}, false},
      {"shrinking black-on-white", {300, 200, 310, 210}, {0, 0, 40, 30}, BLACKONWHITE, {}, false},
      {"shrinking colour-on-colour", {300, 300, 310, 310}, {0, 0, 40, 30}, COLORONCOLOR, {}, true},
      {"growing black-on-white", {400, 300, 480, 360}, {0, 0, 40, 30}, BLACKONWHITE, {}, true},
      {"growing across, shrinking down, white-on-black",
       {400, 100, 480, 110},
       {0, 0, 40, 30},
       WHITEONBLACK,
       {},
       false},
      {"source outside the bitmap", {500, 100, 540, 140}, {30, 0, 50, 20}, COLORONCOLOR, {}, false},
      {"halftone, complex clip", {100, 100, 160, 150}, {0, 0, 20, 10}, HALFTONE, complex, false},
      {"halftone, complex clip missing the destination",
       {400, 400, 440, 440},
       {0, 0, 20, 10},
       HALFTONE,
       complex,
       false},
  };
  for (const Case& c : cases) {
    CLIPOBJ* clip = c.clip.empty() ? nullptr : winkernel::CreateClipRegion(c.clip);
    const std::vector<uint8_t> want = EngineStretch(bitmap, clip, c.target, c.source, c.mode);
    Shared()->EngineOwner = 0;
    EXPECT_TRUE(Stretch(bitmap, clip, c.target, c.source, c.mode)) << c.what;
    // The entry sequence takes the engine for 2-D drawing (8); the workers for direct access (2).
    // Only the workers take the engine for direct access (owner 2); the entry sequence may have
    // taken it for 2-D drawing (8).
    EXPECT_EQ(Shared()->EngineOwner == 2u, c.accelerated) << c.what;
    DvSynchronizeForCpu(Pdev());
    EXPECT_EQ(Differences(want), 0u) << c.what;
    if (clip != nullptr) EngDeleteClip(clip);
  }
  // A source of another format goes to the engine as well.
  EngBitmap other(40, 30, BMF_16BPP);
  PaintBitmap(other, 2);
  Shared()->EngineOwner = 0;
  EXPECT_TRUE(Stretch(other, nullptr, {0, 0, 80, 60}, {0, 0, 40, 30}, COLORONCOLOR));
  EXPECT_NE(Shared()->EngineOwner, 2u) << "a 16-bit source on a 32-bit desktop";
  ExpectNoFaults();
}

}  // namespace
