// The drawing engine's texture-mapped copy as the rotated refresh and the alpha blend drive it,
// checked against pixman: a rectangle of a 32-bit desktop turned a quarter (both directions) with
// the refresh's steps and size codes, and a constant-alpha blend of one surface over another at
// 32 and 16 bits through the blend's register template, run as a secondary buffer from primary
// DMA. Packet words and the steps' formulas are the drivers'; pixman does the same composition.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"
#include "video_chip_test_engine.h"

namespace {

constexpr uint32_t kTexPitch = 64;  // pixels, both surfaces

class VideoChipTexture : public vctest::EngineTest {
 protected:
  // Fills a surface of 64 x 48 pixels at `origin` with a pattern of its own.
  void Paint(uint32_t origin, unsigned bytes, uint32_t seed) {
    for (uint32_t y = 0; y < 48; ++y)
      for (uint32_t x = 0; x < kTexPitch; ++x) {
        const uint32_t v = (x * 0x0B1D3 + y * 0x2F15 + seed) * 0x9E3779B1u >> 3;
        chip_->FrameBuffer().Write(origin + (y * kTexPitch + x) * bytes, bytes,
                                   bytes == 4 ? (v & 0x00FFFFFF) : v & 0xFFFF);
      }
  }
  // A pixman image over a copy of a surface.
  pixman_image_t* Image(std::vector<uint32_t>& copy, uint32_t origin, unsigned bytes) {
    copy.assign(kTexPitch * 48 * bytes / 4, 0);
    for (size_t i = 0; i < copy.size(); ++i)
      copy[i] = static_cast<uint32_t>(chip_->FrameBuffer().Read(origin + 4 * i, 4));
    return pixman_image_create_bits(bytes == 4 ? PIXMAN_x8r8g8b8 : PIXMAN_r5g6b5, kTexPitch, 48,
                                    copy.data(), kTexPitch * bytes);
  }
  // The surface against pixman's; at 32 bits without the unused top byte (pixman stores alpha).
  void ExpectSurface(const std::vector<uint32_t>& want, uint32_t origin, unsigned bytes,
                     const char* what) {
    const uint32_t mask = bytes == 4 ? 0x00FFFFFF : 0xFFFFFFFF;
    unsigned differ = 0;
    for (size_t i = 0; i < want.size(); ++i)
      if ((static_cast<uint32_t>(chip_->FrameBuffer().Read(origin + 4 * i, 4)) & mask) !=
          (want[i] & mask))
        ++differ;
    EXPECT_EQ(differ, 0u) << what;
  }
};

TEST_F(VideoChipTexture, RotatedRefreshTurnsTheRectangleAsPixmanDoes) {
  const uint32_t source = 0x10000, destination = 0x40000;
  const int l = 2, t = 3, r = 10, b = 8, screen_w = 60, screen_h = 40;  // W' and H'
  for (bool direction : {false, true}) {
    Paint(source, 4, 1);
    Paint(destination, 4, 2);
    // The refresh's arithmetic: destination rectangle, size codes (n of at least 6 with
    // 2^n >= pitch, and >= the source bottom), steps.
    const int dl = direction ? t : screen_h - b, dt = direction ? screen_w - r : l;
    const int dr = direction ? b : screen_h - t, db = direction ? screen_w - l : r;
    const int sw = r - l, sh = b - t, dw = dr - dl, dh = db - dt;
    const int nw = 6, nh = 6;
    const int32_t X = ((sw << 20) / dh) >> nw, Y = ((sh << 20) / dw) >> nh;
    const uint32_t width_word = (kTexPitch - 1) << 18 | ((8 - nw) & 0x3F) << 9 | nw;
    const uint32_t height_word = uint32_t(b - 1) << 18 | ((8 - nh) & 0x3F) << 9 | nh;
    const uint32_t s_step_y = direction ? uint32_t(-X) : uint32_t(X),
                   t_step_x = direction ? uint32_t(Y) : uint32_t(-Y);
    const uint32_t s0 = uint32_t(direction ? r - 1 : l) << (20 - nw),
                   t0 = uint32_t(direction ? t : b - 1) << (20 - nh);
    const uint32_t control = 0x1A000100 | kTexPitch << 9 | 6;
    // pixman's images over copies taken before the engine draws.
    std::vector<uint32_t> src_copy, dst_copy;
    pixman_image_t* src = Image(src_copy, source, 4);
    pixman_image_t* dst = Image(dst_copy, destination, 4);
    Run({0x8C8901AE,
         destination,
         0x40000002,
         source,
         control,
         0x8B86808A,
         width_word,
         0,
         s0,
         height_word,
         0x82818783,
         0,
         t0,
         s_step_y,
         t_step_x,
         0x23888584,
         0,
         0,
         0x10000,
         kTexPitch,
         0x96241721,
         uint32_t(dr) << 16 | uint32_t(dl),
         uint32_t(dh),
         uint32_t(dt),
         0x2000000,
         0x409F8E8D,
         0xFFFF,
         0xFFFF,
         0x101,
         0x800C3076,
         0x1501AE9F,
         1,
         destination,
         0x40000002,
         0});
    // pixman: destination point (x, y) samples the source at the transformed pixel centre.
    // Quarter turns of the rotated refresh: clear flag (x, y) -> (l + y - dt, b - 1 - (x - dl));
    // set flag (x, y) -> (r - 1 - (y - dt), t + (x - dl)).
    pixman_transform_t m;
    if (!direction)
      pixman_transform_init_identity(&m), m.matrix[0][0] = 0, m.matrix[0][1] = pixman_fixed_1,
                                          m.matrix[0][2] = pixman_int_to_fixed(l - dt),
                                          m.matrix[1][0] = -pixman_fixed_1, m.matrix[1][1] = 0,
                                          m.matrix[1][2] = pixman_int_to_fixed(b + dl);
    else
      pixman_transform_init_identity(&m), m.matrix[0][0] = 0, m.matrix[0][1] = -pixman_fixed_1,
                                          m.matrix[0][2] = pixman_int_to_fixed(r + dt),
                                          m.matrix[1][0] = pixman_fixed_1, m.matrix[1][1] = 0,
                                          m.matrix[1][2] = pixman_int_to_fixed(t - dl);
    pixman_image_set_transform(src, &m);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, dl, dt, 0, 0, dl, dt, dw, dh);
    ExpectSurface(dst_copy, destination, 4,
                  direction ? "direction flag set" : "direction flag clear");
    pixman_image_unref(src);
    pixman_image_unref(dst);
    // The destination's own origin and access word come back after the refresh.
    EXPECT_EQ(chip_->Registers().Read(0x2CB8, 4), destination);
  }
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(VideoChipTexture, ConstantAlphaBlendMatchesPixmanOver) {
  const uint32_t source = 0x10000, destination = 0x40000, templ = kRam + 0x8000;
  struct Case {
    unsigned bytes;
    uint32_t format_word, access;
    uint8_t alpha;
    int width;  // 23: runs of eight and four pixels and single ones
  } cases[] = {{4, 0x1A000106, 2, 0x80, 20}, {4, 0x1A000106, 2, 0x33, 20},
               {4, 0x1A000106, 2, 0xFF, 20}, {4, 0x1A000106, 2, 0x5A, 23},
               {4, 0x1A000106, 2, 0x01, 23}, {2, 0x1A000103, 1, 0x80, 20},
               {2, 0x1A000103, 1, 0xC5, 23}};
  // The blend's template: four packets the engine runs as a secondary buffer.
  const std::vector<uint32_t> words = {
      0x9F8FBFBE, 0, 0,   0, 0x01000154, 0x81968D8B, 0x1FFC000B, 0x0000FFFF, 0, 0,
      0x85848382, 0, 512, 0, 0,          0x009E9D88, 0x00010000, 0,          0, 0x800C7076};
  Put(templ, words);
  for (const Case& c : cases) {
    Paint(source, c.bytes, 3);
    Paint(destination, c.bytes, 4);
    // Source rectangle (5, 7) - (5 + width, 19) onto destination (30, 2): 20 or 23 x 12.
    const uint32_t N = 6;  // 2^6 >= pitch 64
    const int sl = 5, st = 7, left = 30, top = 2, width = c.width, height = 12;
    // pixman's images over copies taken before the engine draws.
    std::vector<uint32_t> src_copy, dst_copy;
    pixman_image_t* src = Image(src_copy, source, c.bytes);
    pixman_image_t* dst = Image(dst_copy, destination, c.bytes);
    Run({0x9301AE23,
         kTexPitch,
         destination,
         c.access,
         4,
         0x808A898C,
         (kTexPitch & 0x7FF) << 9 | c.format_word,
         source,
         (kTexPitch - 1) << 18 | N,
         1u << (20 - N),
         0x91908786,
         uint32_t(sl) << (20 - N),
         uint32_t(st) << 9,
         uint32_t(templ) | 1,
         uint32_t(templ + 80) | 2,
         0x1562219C,
         uint32_t(c.alpha) << 15,
         uint32_t(left + width) << 16 | uint32_t(left),
         uint32_t(top) << 16 | uint32_t(height),
         0});
    const pixman_color_t mask_colour = {0, 0, 0, uint16_t(c.alpha << 8 | c.alpha)};
    pixman_image_t* mask = pixman_image_create_solid_fill(&mask_colour);
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, sl, st, 0, 0, left, top, width,
                             height);
    ExpectSurface(dst_copy, destination, c.bytes,
                  (std::to_string(c.bytes * 8) + " bits, alpha " + std::to_string(c.alpha) +
                   ", width " + std::to_string(c.width))
                      .c_str());
    pixman_image_unref(mask);
    pixman_image_unref(src);
    pixman_image_unref(dst);
  }
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

}  // namespace
