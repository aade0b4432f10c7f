// The drawing engine's plain commands against pixman doing the same on a copy of the surface:
// a solid fill, a scroll within one surface, a monochrome pattern fill with its brush origin, a
// colour pattern fill from its cache slot, and a same-format image load, each on a 64 x 48
// surface at 32 bits a pixel. The clip window is loaded with the columns 3..60 and rows 2..45; the
// commands with bit 31 (no clip rectangle loaded, as the display driver sends its fills and
// copies) draw past it, the others within it. Command words are the display driver's.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cstring>
#include <functional>
#include <vector>

#include "video_chip_test_engine.h"

namespace {

constexpr int kPxWidth = 64, kPxHeight = 48;

class VideoChipPixman : public vctest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    for (int y = 0; y < kPxHeight; ++y)
      for (int x = 0; x < kPxWidth; ++x)
        chip_->FrameBuffer().Write(At(x, y), 4, uint32_t(x * 0x030201 + y * 0x10305) & 0xFFFFFF);
    W32(0x1C8C, kPxWidth), W32(0x2CB8, 0), W32(0x2CB4, 0), W32(0x1C04, 2);
    W32(0x1CA0, 3), W32(0x1CA4, 60), W32(0x1C98, 2 * kPxWidth), W32(0x1C9C, 45 * kPxWidth);  // clip
  }
  static uint32_t At(int x, int y) { return uint32_t(y * kPxWidth + x) * 4; }
  std::vector<uint32_t> Surface() {
    std::vector<uint32_t> out(kPxWidth * kPxHeight);
    for (size_t i = 0; i < out.size(); ++i)
      out[i] = static_cast<uint32_t>(chip_->FrameBuffer().Read(4 * i, 4));
    return out;
  }
  // The engine's command against pixman's on the surface as it was: pixman draws on a copy,
  // through a clip region of the clip window's rectangle when the command is clipped.
  void Compare(const char* what, const std::function<void()>& engine,
               const std::function<void(pixman_image_t*, std::vector<uint32_t>&)>& reference,
               bool clipped) {
    std::vector<uint32_t> want = Surface();
    pixman_image_t* image =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kPxWidth, kPxHeight, want.data(), kPxWidth * 4);
    pixman_region32_t clip;
    pixman_region32_init_rect(&clip, 3, 2, 58, 44);
    if (clipped) pixman_image_set_clip_region32(image, &clip);
    reference(image, want);
    pixman_image_unref(image);
    pixman_region32_fini(&clip);
    engine();
    const std::vector<uint32_t> got = Surface();
    unsigned differ = 0;
    for (size_t i = 0; i < got.size(); ++i) differ += (got[i] & 0xFFFFFF) != (want[i] & 0xFFFFFF);
    EXPECT_EQ(differ, 0u) << what;
    EXPECT_TRUE(faults_.empty()) << what << ": " << faults_.front();
  }
};

TEST_F(VideoChipPixman, SolidFill) {
  // The driver's fill (bit 31: past the clip window), and the same with bit 31 clear (within it).
  struct Case {
    uint32_t command, colour;
    pixman_box32_t box;
    bool clipped;
  } cases[] = {{0x800C7804, 0x00123456, {1, 0, 50, 30}, false},
               {0x000C7804, 0x00654321, {0, 1, 62, 47}, true}};
  for (const Case& c : cases)
    Compare(
        c.clipped ? "clipped solid fill" : "solid fill",
        [&] {
          W32(0x1C00, c.command), W32(0x1C24, c.colour);
          W32(0x1C84, uint32_t(c.box.x2) << 16 | uint32_t(c.box.x1));
          W32(0x1D88, uint32_t(c.box.y1) << 16 | uint32_t(c.box.y2 - c.box.y1));
        },
        [&](pixman_image_t* image, std::vector<uint32_t>&) {
          const pixman_color_t p = {uint16_t((c.colour >> 16 & 0xFF) * 0x101),
                                    uint16_t((c.colour >> 8 & 0xFF) * 0x101),
                                    uint16_t((c.colour & 0xFF) * 0x101), 0xFFFF};
          pixman_image_fill_boxes(PIXMAN_OP_SRC, image, &p, 1, &c.box);
        },
        c.clipped);
}

TEST_F(VideoChipPixman, ScrollWithinTheSurface) {
  // Rows 10..39, columns 0..47 up by 6 rows and right by 0: top to bottom, as the driver's copy.
  Compare(
      "scroll",
      [&] {
        const uint32_t start = 10 * kPxWidth;
        W32(0x1C74, kPxWidth), W32(0x1C58, 0), W32(0x1C00, 0x840C4008), W32(0x1C84, 47u << 16 | 0);
        W32(0x1C88, 4u << 16 | 30), W32(0x1C6C, start), W32(0x1D60, start + 47);
      },
      [](pixman_image_t* image, std::vector<uint32_t>&) {
        pixman_image_composite32(PIXMAN_OP_SRC, image, nullptr, image, 0, 10, 0, 0, 0, 4, 48, 30);
      },
      false);
}

TEST_F(VideoChipPixman, MonochromePatternWithBrushOrigin) {
  const uint8_t rows[8] = {0x81, 0x42, 0x24, 0x18, 0xF0, 0x0F, 0xAA, 0x55};
  uint32_t low, high;
  std::memcpy(&low, rows, 4), std::memcpy(&high, rows + 4, 4);
  const int ox = 3, oy = 5;
  Compare(
      "monochrome pattern",
      [&] {
        W32(0x1C50, uint32_t(((-oy) & 7) << 4 | ((-ox) & 7)));
        W32(0x1C00, 0x800C3004), W32(0x1C20, 0x000000AA), W32(0x1C24, 0x00FFEE00);
        W32(0x1C10, low), W32(0x1C14, high), W32(0x1C84, 40u << 16 | 5), W32(0x1D88, 7u << 16 | 25);
      },
      [&](pixman_image_t* image, std::vector<uint32_t>&) {
        std::vector<uint32_t> tile(64);
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            tile[y * 8 + x] = (rows[y] >> (7 - x)) & 1 ? 0x00FFEE00 : 0x000000AA;
        pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, 8, 8, tile.data(), 32);
        pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, image, 5 - ox, 7 - oy, 0, 0, 5, 7, 35,
                                 25);
        pixman_image_unref(src);
      },
      false);
}

TEST_F(VideoChipPixman, ColourPatternFromItsCacheSlot) {
  // The 8 x 8 pattern at slot byte 0x4000 (rows 32 pixels apart); brush origin (2, 1); the fill
  // starts 4 pixels left of the rectangle and the left clip hides them.
  const uint32_t cache = 0x4000;
  std::vector<uint32_t> tile(64);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) tile[y * 8 + x] = uint32_t(0x101010 * (y + 1) + 0x0F * x);
  const int ox = 2, oy = 1, left = 9, top = 6, right = 30, height = 20;
  Compare(
      "colour pattern",
      [&] {
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            chip_->FrameBuffer().Write(cache + (y * 32 + x) * 4, 4, tile[y * 8 + x]);
        W32(0x1CA0, left);
        W32(0x2CB4, cache), W32(0x1C00, 0x240C6008), W32(0x1C74, 32);
        const uint32_t start = uint32_t(((top - oy) & 7) * 32 + ((left - 4 - ox) & 7));
        W32(0x1C84, uint32_t(right - 1) << 16 | uint32_t(left - 4)),
            W32(0x1C88, uint32_t(top) << 16 | height);
        W32(0x1C6C, start), W32(0x1D60, (start & ~7u) | ((start + 4) & 7));
      },
      [&](pixman_image_t* image, std::vector<uint32_t>&) {
        pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, 8, 8, tile.data(), 32);
        pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, image, left - ox, top - oy, 0, 0,
                                 left, top, right - left, height);
        pixman_image_unref(src);
      },
      true);
}

TEST_F(VideoChipPixman, SameFormatImageLoad) {
  std::vector<uint32_t> host(17 * 9);
  for (size_t i = 0; i < host.size(); ++i) host[i] = uint32_t(i * 0x0A0B0C) & 0xFFFFFF;
  Compare(
      "image load",
      [&] {
        W32(0x1C00, 0x040C6009), W32(0x1C74, 0), W32(0x1C6C, 0), W32(0x1C60, 17 - 1);
        W32(0x1C84, uint32_t(50 + 17 - 1) << 16 | 50), W32(0x1D88, 40u << 16 | 9);
        for (uint32_t v : host) W32(0x1C54, v);
      },
      [&](pixman_image_t* image, std::vector<uint32_t>&) {
        pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, 17, 9, host.data(), 17 * 4);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, image, 0, 0, 0, 0, 50, 40, 17, 9);
        pixman_image_unref(src);
      },
      true);
}

}  // namespace
