// The drawing engine's two-point line (operation 1) and its shaded fill (operation 4 with bits
// 6-5 set).
//
// A two-point line runs from the start in 0x1C40 (y << 16 | x, 16 bits each, signed) towards the
// end in 0x1C44 when the end is written through its start alias 0x1D44: one pixel for each step
// of the major axis, the end pixel itself not drawn; the minor coordinate is the nearest pixel
// centre, a tie going to the smaller coordinate while 0x1C58 bit 31 is set and to the larger one
// otherwise. The end then becomes the next start, so a polyline is its points through 0x1D44.
//
// A shaded fill writes columns left .. right - 1 of 0x1C84 on rows top .. top + height - 1 of
// 0x1C88 with colour channels that start at 0x1CD0 (red), 0x1CE0 (green), 0x1CF0 (blue) and grow
// by their x steps (0x1CD8, 0x1CE8, 0x1CF8) a column and y steps (0x1CDC, 0x1CEC, 0x1CFC) a row,
// each an 8-bit channel with 15 fraction bits, counted from the rectangle's top-left pixel; at 16
// bits a pixel the channels pack as 5-6-5.
#include <cstdlib>
#include <cstring>

#include "sim/hw/models/video_chip.h"
#include "video_chip_draw.h"
#include "video_chip_state.h"

namespace sim {

namespace {
constexpr uint32_t kVcLineStart = 0x1C40, kVcLineEnd = 0x1C44;
constexpr uint32_t kVcTieDown = 1u << 31;  // 0x1C58

// The nearest integer to numerator / denominator (denominator > 0); ties down or up.
int64_t VcNearest(int64_t numerator, int64_t denominator, bool tie_down) {
  // floor(n / d + 1/2) rounds ties up; one less for a tie rounded down.
  const int64_t twice = 2 * numerator + denominator, unit = 2 * denominator;
  int64_t q = twice / unit;
  if (twice % unit < 0) --q;
  if (tie_down && twice % unit == 0) --q;
  return q;
}

}  // namespace

void VideoChip::TwoPointLine() {
  State& s = S();
  const uint8_t* r = s.plain;
  const VcTarget target(r);
  const uint32_t start = VcReg(r, kVcLineStart), end = VcReg(r, kVcLineEnd);
  const int64_t x0 = static_cast<int16_t>(start & 0xFFFF), y0 = static_cast<int16_t>(start >> 16);
  const int64_t x1 = static_cast<int16_t>(end & 0xFFFF), y1 = static_cast<int16_t>(end >> 16);
  const unsigned op = (VcReg(r, vchip::kDrawControl) >> 16) & 0xF;
  const uint32_t colour = VcReg(r, vchip::kForeground);
  const bool tie_down = VcReg(r, vchip::kDirection) & kVcTieDown;
  const int64_t dx = x1 - x0, dy = y1 - y0;
  const bool x_major = std::llabs(dx) >= std::llabs(dy);
  const int64_t major = x_major ? std::llabs(dx) : std::llabs(dy);
  for (int64_t i = 0; i < major; ++i) {
    int64_t x, y;
    if (x_major) {
      x = x0 + (dx > 0 ? i : -i);
      y = y0 + VcNearest(i * dy, major, tie_down);
    } else {
      y = y0 + (dy > 0 ? i : -i);
      x = x0 + VcNearest(i * dx, major, tie_down);
    }
    PlotPixel(target, x, y, colour, op);
  }
  std::memcpy(s.plain + kVcLineStart, &end, 4);
}

void VideoChip::ShadedFill() {
  const uint8_t* r = S().plain;
  const VcTarget target(r);
  const unsigned op = (VcReg(r, vchip::kDrawControl) >> 16) & 0xF;
  const uint32_t bounds = VcReg(r, vchip::kXBounds), top_height = rows_;
  const int64_t left = bounds & 0xFFFF, right = bounds >> 16;
  const int64_t top = top_height >> 16, height = top_height & 0xFFFF;
  struct Channel {
    int64_t start, x_step, y_step;
  } channels[3];
  for (unsigned c = 0; c < 3; ++c) {
    const uint32_t base = 0x1CD0 + 0x10 * c;
    channels[c] = {static_cast<int32_t>(VcReg(r, base)), static_cast<int32_t>(VcReg(r, base + 8)),
                   static_cast<int32_t>(VcReg(r, base + 12))};
  }
  for (int64_t row = 0; row < height; ++row)
    for (int64_t column = 0; column < right - left; ++column) {
      uint32_t value[3];
      for (unsigned c = 0; c < 3; ++c) {
        const int64_t v =
            channels[c].start + column * channels[c].x_step + row * channels[c].y_step;
        value[c] = static_cast<uint32_t>(v < 0 ? 0 : (v >> 15) > 255 ? 255 : v >> 15);
      }
      const uint32_t colour = target.bpp == 2
                                  ? (value[0] >> 3) << 11 | (value[1] >> 2) << 5 | value[2] >> 3
                                  : value[0] << 16 | value[1] << 8 | value[2];
      PlotPixel(target, left + column, top + row, colour, op);
    }
}

}  // namespace sim
