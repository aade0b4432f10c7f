// The drawing engine's two-point lines, shaded fills, keyed copies and colour pattern copies:
// each line's pixels against the nearest-centre oracle written here (the end pixel not drawn, a
// tie to the smaller coordinate with 0x1C58 bit 31), a polyline through the end register's start
// alias, the mix, the clip window; a horizontal and a vertical ramp; a copy that skips its key;
// and an 8 x 8 colour pattern repeated from its cache slot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "video_chip_test_engine.h"

namespace {

class VideoChipLines : public vctest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    W32(0x1C8C, 64);  // pitch 64 pixels, origin 0, 32 bits a pixel
    W32(0x2CB8, 0);
    W32(0x1C04, 2);
  }
  uint32_t Px(int x, int y) {
    return static_cast<uint32_t>(chip_->FrameBuffer().Read((y * 64 + x) * 4, 4));
  }
  void Clear() {
    for (uint32_t at = 0; at < 64 * 64 * 4; at += 4) chip_->FrameBuffer().Write(at, 4, 0);
  }
  std::set<std::pair<int, int>> Drawn() {
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        if (Px(x, y) != 0) out.insert({x, y});
    return out;
  }
};

// The pixels of a line: per step of the major axis the nearest minor coordinate; ties by rule.
std::set<std::pair<int, int>> LineOracle(int x0, int y0, int x1, int y1, bool tie_down) {
  std::set<std::pair<int, int>> out;
  const int dx = x1 - x0, dy = y1 - y0;
  const bool x_major = std::abs(dx) >= std::abs(dy);
  const int major = x_major ? std::abs(dx) : std::abs(dy);
  for (int i = 0; i < major; ++i) {
    const double exact = static_cast<double>(i) * (x_major ? dy : dx) / major;
    const double below = std::floor(exact);
    int minor = exact - below > 0.5   ? int(below) + 1
                : exact - below < 0.5 ? int(below)
                                      : (tie_down ? int(below) : int(below) + 1);
    if (x_major)
      out.insert({x0 + (dx > 0 ? i : -i), y0 + minor});
    else
      out.insert({x0 + minor, y0 + (dy > 0 ? i : -i)});
  }
  return out;
}

TEST_F(VideoChipLines, TwoPointLinesMeetTheNearestCentreOracle) {
  struct Case {
    int x0, y0, x1, y1;
  } cases[] = {{2, 3, 20, 3},  {20, 3, 2, 3},   {5, 1, 5, 30},   {5, 30, 5, 1},   {1, 1, 21, 11},
               {21, 11, 1, 1}, {3, 40, 13, 30}, {10, 2, 14, 40}, {30, 30, 3, 33}, {7, 7, 7, 7}};
  for (bool tie_down : {true, false})
    for (const Case& c : cases) {
      Clear();
      W32(0x1C00, 0x840C4801);
      W32(0x1C24, 0x00C0FFEE);
      W32(0x1C58, tie_down ? 0x80000000u : 0);
      W32(0x1C40, uint32_t(c.y0) << 16 | uint32_t(c.x0));
      W32(0x1D44, uint32_t(c.y1) << 16 | uint32_t(c.x1));
      EXPECT_EQ(Drawn(), LineOracle(c.x0, c.y0, c.x1, c.y1, tie_down))
          << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1 << " tie down " << tie_down;
    }
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(VideoChipLines, PolylineMixAndClip) {
  // A closed triangle through 0x1D44: each end is the next start; XOR mix (R2 7 -> operation 6)
  // over a grey background; the clip window keeps columns 0 .. 9.
  for (uint32_t at = 0; at < 64 * 64 * 4; at += 4) chip_->FrameBuffer().Write(at, 4, 0x00808080);
  W32(0x1CA0, 0);
  W32(0x1CA4, 9);
  W32(0x1C00, 0x04004811 | (7 - 1) << 16);  // bit 31 clear: a clip rectangle is loaded
  W32(0x1C24, 0x00FFFFFF);
  W32(0x1C58, 0x80000000);
  W32(0x1C40, 2u << 16 | 2);
  for (uint32_t p : {2u << 16 | 12, 8u << 16 | 2, 2u << 16 | 2}) W32(0x1D44, p);
  std::set<std::pair<int, int>> want;
  for (auto part :
       {LineOracle(2, 2, 12, 2, true), LineOracle(12, 2, 2, 8, true), LineOracle(2, 8, 2, 2, true)})
    for (auto p : part)
      if (p.first <= 9) want.insert(p);
  std::set<std::pair<int, int>> got;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint32_t v = Px(x, y);
      if (v != 0x00808080) {
        EXPECT_EQ(v, 0x007F7F7Fu) << x << "," << y;
        got.insert({x, y});
      }
    }
  EXPECT_EQ(got, want);
}

TEST_F(VideoChipLines, ShadedFillRampsEachChannel) {
  // Rectangle (4, 2) - (12, 6): red 0x10 -> 0x90 across (x step 0x10 << 15), green fixed 0x40,
  // blue 0xF0 falling 0x20 a row; 16-bit components << 7 as the fill's set-up writes them.
  W32(0x1C00, 0x000C7074);
  W32(0x1C84, 12u << 16 | 4);
  W32(0x1C88, 2u << 16 | 4);
  W32(0x1CD0, 0x1000u << 7), W32(0x1CD8, 0x1000u << 7), W32(0x1CDC, 0);
  W32(0x1CE0, 0x4000u << 7), W32(0x1CE8, 0), W32(0x1CEC, 0);
  W32(0x1CF0, 0xF000u << 7), W32(0x1CF8, 0), W32(0x1CFC, static_cast<uint32_t>(-(0x2000 << 7)));
  W32(0x1D54, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 14; ++x) {
      uint32_t want = 0;
      if (x >= 4 && x < 12 && y >= 2 && y < 6)
        want = uint32_t(0x10 + 0x10 * (x - 4)) << 16 | 0x40 << 8 | uint32_t(0xF0 - 0x20 * (y - 2));
      EXPECT_EQ(Px(x, y), want) << x << "," << y;
    }
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

TEST_F(VideoChipLines, KeyedCopyAndColourPatternCopy) {
  // Keyed screen-to-screen copy of row 0 (columns 0..5) to row 10 with key 0x00FF00FF under
  // mask 0x00FFFFFF.
  const uint32_t src[6] = {1, 0x00FF00FF, 3, 0x01FF00FF, 0x00FF00FF, 6};
  for (int x = 0; x < 6; ++x) chip_->FrameBuffer().Write(x * 4, 4, src[x]);
  for (int x = 0; x < 6; ++x) chip_->FrameBuffer().Write((10 * 64 + x) * 4, 4, 0x77);
  W32(0x2CB4, 0);
  W32(0x1C74, 64);
  W32(0x1C58, 0);
  W32(0x1C00, 0xC40C4008);
  W32(0x1C24, 0x00FF00FF);
  W32(0x1C20, 0x00FFFFFF);
  W32(0x1C84, 5u << 16 | 0);
  W32(0x1C88, 10u << 16 | 1);
  W32(0x1C6C, 0);
  W32(0x1D60, 5);
  const uint32_t want[6] = {1, 0x77, 3, 0x77, 0x77, 6};  // 0x01FF00FF matches in the mask's bits
  for (int x = 0; x < 6; ++x) EXPECT_EQ(Px(x, 10), want[x]) << x;

  // Colour pattern: an 8 x 8 pattern at byte 0x8000 (pixel p of row r = r << 8 | p), rows 32
  // pixels apart; filled over (10, 20) - (18, 24) with brush origin (0, 0) the way the fill sets it
  // up: 4 pixels early, the left clip hiding them.
  const uint32_t cache = 0x8000;
  for (int row = 0; row < 8; ++row)
    for (int p = 0; p < 8; ++p)
      chip_->FrameBuffer().Write(cache + (row * 32 + p) * 4, 4, uint32_t(row << 8 | p | 0x10000));
  const int left = 10, top = 20, right = 18, height = 4;
  W32(0x1CA0, left);
  W32(0x2CB4, cache);
  W32(0x1C00, 0x240C6008);
  W32(0x1C74, 32);
  const uint32_t start = ((top - 0) & 7) * 32 + ((left - 4 - 0) & 7);
  W32(0x1C84, uint32_t(right - 1) << 16 | uint32_t(left - 4));
  W32(0x1C88, uint32_t(top) << 16 | height);
  W32(0x1C6C, start);
  W32(0x1D60, (start & ~7u) | ((start + 4) & 7));
  for (int y = top - 1; y <= top + height; ++y)
    for (int x = left - 5; x <= right; ++x) {
      uint32_t w = 0;
      if (x >= left && x < right && y >= top && y < top + height)
        w = uint32_t((y & 7) << 8 | (x & 7) | 0x10000);
      EXPECT_EQ(Px(x, y), w) << x << "," << y;
    }
  EXPECT_TRUE(faults_.empty()) << faults_.front();
}

}  // namespace
