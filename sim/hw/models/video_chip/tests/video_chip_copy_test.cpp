// The drawing engine's screen-to-screen copy and stepped line through its registers: copies
// programmed as a display driver programs them (overlapping scrolls bottom to top and right to
// left, a separate source surface with its own pitch, boolean operations against a per-byte
// truth table, the clip window and command bit 31), a copy told the wrong way over its own source,
// the start-up clear's line and fill, a steep line against the nearest pixel centres, and strict
// mode.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/hw/models/video_chip.h"

namespace {

class VideoChipCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::VideoChipSettings s;
    s.memory_bytes = 2u << 20;
    s.strict = true;
    block_.assign(sim::VideoChip::kStateBytes + s.memory_bytes, 0);
    chip_ = std::make_unique<sim::VideoChip>(
        block_.data(), s, [] { return uint64_t{0}; }, true);
    chip_->SetStrict(true, [this](const std::string& fault) { faults_.push_back(fault); });
    // The clip window open over all of memory (clip-window reset).
    W(0x1CA0, 0), W(0x1CA4, 0xFFFF), W(0x1C98, 0), W(0x1C9C, 0xFFFFFF);
  }
  void W(uint32_t at, uint32_t v) { chip_->Registers().Write(at, 4, v); }
  uint32_t Px(uint64_t origin, uint32_t pitch, uint32_t x, uint32_t y) {
    return static_cast<uint32_t>(
        chip_->FrameBuffer().Read(origin + (uint64_t{y} * pitch + x) * 4, 4));
  }
  void SetPx(uint64_t origin, uint32_t pitch, uint32_t x, uint32_t y, uint32_t v) {
    chip_->FrameBuffer().Write(origin + (uint64_t{y} * pitch + x) * 4, 4, v);
  }
  static uint32_t Seed(uint32_t x, uint32_t y) { return (y << 16 | x) * 2654435761u; }
  void Paint(uint64_t origin, uint32_t pitch, uint32_t w, uint32_t h) {
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) SetPx(origin, pitch, x, y, Seed(x, y));
  }
  // A 32-bit destination surface.
  void Destination(uint32_t pitch, uint32_t origin) {
    W(0x1C8C, pitch), W(0x2CB8, origin), W(0x1C04, 2);
  }
  // The display driver's copy of a w x h rectangle from (sx, sy) of the source surface (origin,
  // pitch) to (dx, dy) of the destination: packets 0x2100161D and 0x581B22AD.
  void Copy(uint32_t command, uint32_t source_origin, int32_t source_pitch, uint32_t sx,
            uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h, bool same_surface) {
    int64_t start = sx + int64_t{sy} * source_pitch, end = start + w - 1;
    uint32_t direction = 0, top = dy;
    int32_t pitch = source_pitch;
    if (same_surface && int64_t{dy} - sy > 0 && int64_t{dy} - sy < h) {
      start += int64_t{h - 1} * source_pitch, end += int64_t{h - 1} * source_pitch;
      pitch = -source_pitch, top = dy + h - 1, direction = 4;
    } else if (same_surface && dy == sy && int64_t{dx} - sx > 0 && int64_t{dx} - sx < w) {
      std::swap(start, end), direction = 1;
    }
    W(0x1C74, static_cast<uint32_t>(pitch)), W(0x1C58, direction), W(0x1C00, command);
    W(0x1C84, (dx + w - 1) << 16 | dx);
    W(0x2CB4, source_origin), W(0x1C88, top << 16 | h), W(0x1C6C, static_cast<uint32_t>(start));
    W(0x1D60, static_cast<uint32_t>(end));
  }
  std::vector<uint8_t> block_;
  std::vector<std::string> faults_;
  std::unique_ptr<sim::VideoChip> chip_;
};

constexpr uint32_t kCopy = 0x840C4008;  // screen to screen, plain copy

TEST_F(VideoChipCopy, OverlappingScrollsInEveryDirection) {
  struct Case {
    uint32_t sx, sy, dx, dy;
  } cases[] = {{0, 0, 0, 5}, {0, 5, 0, 0}, {0, 3, 7, 3}, {7, 3, 0, 3}, {2, 2, 5, 6}, {5, 6, 2, 2}};
  constexpr uint32_t kPitch = 48, kW = 30, kH = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy << " -> " << c.dx << "," << c.dy);
    Destination(kPitch, 0x1000);
    Paint(0x1000, kPitch, kPitch, 40);
    Copy(kCopy, 0x1000, kPitch, c.sx, c.sy, c.dx, c.dy, kW, kH, true);
    for (uint32_t y = 0; y < 40; ++y)
      for (uint32_t x = 0; x < kPitch; ++x) {
        const bool inside = x >= c.dx && x < c.dx + kW && y >= c.dy && y < c.dy + kH;
        const uint32_t want = inside ? Seed(x - c.dx + c.sx, y - c.dy + c.sy) : Seed(x, y);
        ASSERT_EQ(Px(0x1000, kPitch, x, y), want) << x << "," << y;
      }
  }
  EXPECT_TRUE(faults_.empty());
}

TEST_F(VideoChipCopy, LongRunsAtEveryAlignmentKeepTheirSourcesValues) {
  // 8-bit rows of 200 pixels moved along themselves by 1 to 33 bytes either way, from origins of
  // every alignment: each result equals a plain move of the row's bytes.
  for (uint32_t origin : {0x2000u, 0x2003u, 0x2008u, 0x200Du}) {
    for (uint32_t shift : {1u, 4u, 8u, 15u, 16u, 17u, 32u, 33u}) {
      for (bool right : {true, false}) {
        SCOPED_TRACE(testing::Message()
                     << "origin " << origin << " shift " << shift << (right ? " right" : " left"));
        std::vector<uint8_t> row(260);
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7 + shift);
        for (size_t i = 0; i < row.size(); ++i) chip_->FrameBuffer().Write(origin + i, 1, row[i]);
        W(0x1C8C, 512), W(0x2CB8, origin), W(0x1C04, 0);
        const uint32_t sx = right ? 10 : 10 + shift, dx = right ? 10 + shift : 10;
        Copy(kCopy, origin, 512, sx, 0, dx, 0, 200, 1, true);
        std::memmove(&row[dx], &row[sx], 200);
        for (size_t i = 0; i < row.size(); ++i)
          ASSERT_EQ(chip_->FrameBuffer().Read(origin + i, 1), row[i]) << i;
      }
    }
  }
  EXPECT_TRUE(faults_.empty());
}

TEST_F(VideoChipCopy, LongFillsFromEveryAlignmentAtEachDepth) {
  // Access word 0, 1, 2: 1, 2, 4 bytes a pixel, the colour's low bytes repeated.
  for (uint32_t access : {0u, 1u, 2u}) {
    const uint32_t bpp = access == 0 ? 1 : access == 1 ? 2 : 4;
    for (uint32_t origin : {0x3000u, 0x3001u, 0x3006u, 0x300Cu}) {
      SCOPED_TRACE(testing::Message() << "bytes " << bpp << " origin " << origin);
      for (uint32_t i = 0; i < 600; ++i) chip_->FrameBuffer().Write(0x3000 + i, 1, 0xEE);
      W(0x1C8C, 256), W(0x2CB8, origin), W(0x1C04, access);
      W(0x1C00, 0x800C7804), W(0x1C24, 0x44332211), W(0x1C84, (3u + 101) << 16 | 3), W(0x1D88, 1);
      for (uint32_t i = 0; i < 600; ++i) {
        const uint64_t at = 0x3000 + i;
        const bool inside = at >= origin + 3 * bpp && at < origin + 104 * bpp;
        const uint8_t want = inside ? static_cast<uint8_t>(0x11 * (1 + (at - origin) % bpp)) : 0xEE;
        ASSERT_EQ(chip_->FrameBuffer().Read(at, 1), want) << at;
      }
    }
  }
  EXPECT_TRUE(faults_.empty());
}

TEST_F(VideoChipCopy, AnotherSurfaceWithItsOwnPitchAndTheClipWindow) {
  // With command bit 31 clear (a clip rectangle loaded) the clip window cuts the copy; with it set
  // the copy ignores the window.
  for (const bool clip_loaded : {true, false}) {
    SCOPED_TRACE(clip_loaded);
    Paint(0x40000, 20, 20, 10);  // source: pitch 20 at 0x40000
    Destination(64, 0);
    for (uint32_t y = 0; y < 10; ++y)
      for (uint32_t x = 0; x < 16; ++x) SetPx(0, 64, x, y, 0);
    W(0x1CA0, 6), W(0x1CA4, 9), W(0x1C98, 3 * 64), W(0x1C9C, 4 * 64);  // columns 6-9, rows 3-4
    Copy(clip_loaded ? kCopy & ~0x80000000u : kCopy, 0x40000, 20, 2, 1, 4, 2, 8, 5, false);
    for (uint32_t y = 0; y < 10; ++y)
      for (uint32_t x = 0; x < 16; ++x) {
        const bool inside = clip_loaded ? x >= 6 && x <= 9 && y >= 3 && y <= 4
                                        : x >= 4 && x <= 11 && y >= 2 && y <= 6;
        // The source moves with the destination: clipped pixels are consumed, not shifted.
        EXPECT_EQ(Px(0, 64, x, y), inside ? Seed(x - 4 + 2, y - 2 + 1) : 0u) << x << "," << y;
      }
  }
  EXPECT_TRUE(faults_.empty());
}

TEST_F(VideoChipCopy, BooleanOperationsFollowTheirTruthTable) {
  // Command 0x84004018 | rop2 << 16; result bit for source s, destination d is bit 2s + d.
  for (uint32_t rop2 = 0; rop2 < 16; ++rop2) {
    SCOPED_TRACE(rop2);
    Destination(16, 0);
    for (uint32_t x = 0; x < 4; ++x)
      SetPx(0, 16, x, 1, 0x0F0F3C3C), SetPx(0, 16, x, 0, 0x5533AA66u + x);
    Copy(0x84004018 | rop2 << 16, 0, 16, 0, 0, 0, 1, 4, 1, true);
    for (uint32_t x = 0; x < 4; ++x) {
      const uint32_t s = 0x5533AA66u + x, d = 0x0F0F3C3C;
      uint32_t want = 0;
      for (unsigned b = 0; b < 32; ++b)
        want |= ((rop2 >> (((s >> b) & 1) * 2 + ((d >> b) & 1))) & 1u) << b;
      EXPECT_EQ(Px(0, 16, x, 1), want) << x;
    }
  }
  EXPECT_TRUE(faults_.empty());
}

TEST_F(VideoChipCopy, TheWrongDirectionOverItsOwnSourceRepeatsPixels) {
  Destination(16, 0);
  for (uint32_t x = 0; x < 8; ++x) SetPx(0, 16, x, 0, 100 + x);
  // Right by 2 on the same row, told left to right: each pixel reads one written two steps ago.
  W(0x1C74, 16), W(0x1C58, 0), W(0x1C00, kCopy), W(0x1C84, 7u << 16 | 2);
  W(0x2CB4, 0), W(0x1C88, 1), W(0x1C6C, 0), W(0x1D60, 5);
  const uint32_t want[8] = {100, 101, 100, 101, 100, 101, 100, 101};
  for (uint32_t x = 0; x < 8; ++x) EXPECT_EQ(Px(0, 16, x, 0), want[x]) << x;
}

TEST_F(VideoChipCopy, StartUpClearDrawsItsLineThenFillsTheSurface) {
  // The clear's stepped line alone: 10 pixels down from column 20 of row 10 (sign word 0: y is
  // the major axis), error steps 0 and -10.
  Destination(640, 0);
  W(0x1C04, 0);  // 8 bits per pixel
  W(0x1C24, 0x5A5A5A5A);
  W(0x1C00, 0x40C4800), W(0x1CB0, 20), W(0x1C90, 10), W(0x1C5C, 10), W(0x1C60, 0),
      W(0x1C68, static_cast<uint32_t>(-10));
  W(0x1C58, 0), W(0x1D64, static_cast<uint32_t>(-5));
  auto px8 = [&](uint32_t x, uint32_t y) { return chip_->FrameBuffer().Read(y * 640 + x, 1); };
  for (uint32_t y = 8; y < 22; ++y) EXPECT_EQ(px8(20, y), y >= 10 && y < 20 ? 0x5Au : 0u) << y;
  EXPECT_EQ(px8(19, 10), 0u);
  EXPECT_EQ(px8(21, 10), 0u);
  // Then the fill: 0x400C7804 over pitch x height.
  W(0x1C00, 0x400C7804), W(0x1C84, 640u << 16), W(0x1D88, 480);
  for (uint32_t at : {0u, 639u, 640u * 479, 640u * 480 - 1})
    EXPECT_EQ(chip_->FrameBuffer().Read(at, 1), 0x5Au) << at;
  EXPECT_EQ(chip_->FrameBuffer().Read(640 * 480, 1), 0u);
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(VideoChipCopy, SteppedLinesMeetTheNearestPixelCentres) {
  // A line of 7 pixels, 3 columns across, y major (sign bit 0 clear; bit 1 leftwards, bit 2
  // upwards): axial 2 x 3, diagonal 2 x 3 - 2 x 7.
  struct Case {
    uint32_t direction;
    int dx_sign, dy_sign;
  } cases[] = {{0, 1, 1}, {4, 1, -1}, {2, -1, 1}, {2 | 4, -1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.direction);
    Destination(32, 0);
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x) SetPx(0, 32, x, y, 0);
    W(0x1C24, 0x00FF00FF);
    W(0x1C00, 0x040C4800), W(0x1CB0, 16), W(0x1C90, 16), W(0x1C5C, 7), W(0x1C60, 6),
        W(0x1C68, static_cast<uint32_t>(-8));
    W(0x1C58, c.direction), W(0x1D64, static_cast<uint32_t>(-1));
    unsigned lit = 0;
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 32; ++x) lit += Px(0, 32, x, y) != 0;
    EXPECT_EQ(lit, 7u);
    for (int t = 0; t < 7; ++t) {
      const int across = (2 * 3 * t + 7) / (2 * 7);  // the column whose centre is nearest
      EXPECT_EQ(Px(0, 32, 16 + c.dx_sign * across, 16 + c.dy_sign * t), 0x00FF00FFu) << t;
    }
  }
  EXPECT_TRUE(faults_.empty());
}

TEST_F(VideoChipCopy, StrictModeSeesACopyOutsideVideoMemory) {
  Destination(16, (2u << 20) - 8);
  Copy(kCopy, 0, 16, 0, 0, 0, 0, 4, 1, false);
  ASSERT_EQ(faults_.size(), 1u);
  EXPECT_NE(faults_[0].find("copy writes outside video memory"), std::string::npos) << faults_[0];
}

}  // namespace
