// The drawing engine's operations beside the solid fill: the screen-to-screen copy (operation 8)
// and the stepped line (operation 0).
//
// A copy reads runs of the source at linear pixel addresses (0x1C6C first pixel, 0x1C60 last
// pixel of the first run, both from the source origin 0x2CB4; each further run 0x1C74 pixels on,
// negative bottom to top) and writes them into the destination rows top .. of 0x1C88 (downwards,
// or upwards from top with direction bit 2), columns left .. right of 0x1C84, both inclusive
// (from the right with direction bit 0), through the clip window, combined by the boolean
// operation in bits 19-16. Runs go in the direction given: a copy told the wrong way over its own
// source repeats pixels, as the engine does.
//
// Operation 12 copies as operation 8 does with the plain copy, each row split into two pieces at
// 0x1CAC (the row width there leaves it whole).
//
// A stepped line starts at column 0x1CB0 and row 0x1C90 with 0x1C5C pixels when started through
// 0x1D64 (the error's start), or at row top with `height` pixels when started through 0x1D88;
// each pixel steps the major axis, and the minor one too while the error is not negative (adding
// 0x1C68, else 0x1C60). Sign bits in 0x1C58: 0 x is the major axis, 1 leftwards, 2 upwards.
#include <algorithm>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"
#include "video_chip_bulk.h"
#include "video_chip_draw.h"
#include "video_chip_state.h"

namespace sim {

namespace {
constexpr uint32_t kVcSplit = 0x1CAC;  // pixels of a split row's first piece
}  // namespace

void VideoChip::ScreenCopy() {
  if (PixelCopy()) return;
  CopyRuns(VcCopy(S().plain, rows_));
}

// Each row in two pieces: the first 0x1CAC pixels of the run, then the rest, each from its own
// source pixels; a split of 0 or of the row's width or more leaves the row whole. Bits 19-16 do
// not name a boolean operation here: the pieces are copied.
void VideoChip::SplitCopy() {
  VcCopy c(S().plain, rows_);
  c.op = 0xC;
  const int64_t count = c.right - c.left + 1, split = VcReg(S().plain, kVcSplit) & 0xFFFF;
  if (count <= 0 || split == 0 || split >= count) {
    CopyRuns(c);
    return;
  }
  VcCopy first = c, rest = c;
  first.right = c.left + split - 1;
  rest.left = c.left + split;
  // A run copied right to left starts at its last pixel.
  if (c.leftwards)
    first.start = c.start - (count - split);
  else
    rest.start = c.start + split;
  CopyRuns(first);
  CopyRuns(rest);
}

void VideoChip::CopyRuns(const VcCopy& c) {
  const uint8_t* r = S().plain;
  const VcTarget target(r);
  const unsigned bpp = target.bpp;
  const uint64_t pitch = target.pitch, destination = target.origin;
  const VcClip& clip = target.clip;
  const uint64_t source = c.source;
  const int64_t source_pitch = c.source_pitch, start = c.start, left = c.left, right = c.right;
  const bool leftwards = c.leftwards, upwards = c.upwards;
  const unsigned op = c.op;
  if (right < left) return;
  const int64_t count = right - left + 1;
  // The columns the clip window lets through, as pixel indices of a run.
  const int64_t first_x = std::max<int64_t>(left, clip.left),
                last_x = std::min<int64_t>(right, clip.right);
  if (first_x > last_x) return;
  const int64_t from =
      leftwards ? right - last_x : first_x - left;  // run index of the first pixel written
  const size_t visible = static_cast<size_t>(last_x - first_x + 1), bytes = visible * bpp;
  const uint64_t size = settings_.memory_bytes;
  std::vector<uint8_t> in(bytes), out(bytes);
  const int64_t top = c.top, height = c.height;
  for (int64_t k = 0; k < height; ++k) {
    const int64_t y = upwards ? top - k : top + k;
    if (!clip.Row(y, pitch)) continue;
    // The run's pixel written first and the lowest source and destination addresses touched.
    const int64_t run = start + k * source_pitch;
    const int64_t low_pixel = leftwards ? run - (count - 1) + (first_x - left) : run + from;
    const uint64_t src_at = source + static_cast<uint64_t>(low_pixel) * bpp;
    const uint64_t dst_at =
        destination + (static_cast<uint64_t>(y) * pitch + static_cast<uint64_t>(first_x)) * bpp;
    const bool inside = dst_at + bytes <= size && src_at + bytes <= size && low_pixel >= 0;
    if (dst_at + bytes > size)
      StrictFault(VcHex("copy writes outside video memory at 0x%llX", dst_at));
    // A run over its own source in the wrong direction reads pixels it has already written.
    const bool smears = (!leftwards && dst_at > src_at && dst_at < src_at + bytes) ||
                        (leftwards && dst_at < src_at && src_at < dst_at + bytes);
    if (inside && !smears && op == 0xC) {
      VcBulkMove(memory_ + dst_at, memory_ + src_at, bytes);
      continue;
    }
    if (inside && !smears) {
      SharedRead(in.data(), memory_ + src_at, bytes);
      SharedRead(out.data(), memory_ + dst_at, bytes);
      for (size_t i = 0; i < bytes; ++i) out[i] = VcCombine(op, in[i], out[i]);
      SharedWrite(memory_ + dst_at, out.data(), bytes);
      continue;
    }
    // Pixel by pixel in the engine's order, wrapping at the memory's size.
    for (size_t n = 0; n < visible; ++n) {
      const size_t i = leftwards ? visible - 1 - n : n;
      for (unsigned b = 0; b < bpp; ++b) {
        uint8_t* s = memory_ + ((src_at + i * bpp + b) & (size - 1));
        uint8_t* d = memory_ + ((dst_at + i * bpp + b) & (size - 1));
        const uint8_t sv = static_cast<uint8_t>(SharedLoad(s, 1));
        const uint8_t dv = op == 0xC ? 0 : static_cast<uint8_t>(SharedLoad(d, 1));
        SharedStore(d, 1, VcCombine(op, sv, dv));
      }
    }
  }
}

void VideoChip::SteppedLine(uint32_t started_by) {
  const uint8_t* r = S().plain;
  const VcTarget target(r);
  const uint32_t direction = VcReg(r, vchip::kDirection);
  const int64_t axial = static_cast<int32_t>(VcReg(r, vchip::kSourceEnd));
  const int64_t diagonal = static_cast<int32_t>(VcReg(r, vchip::kLineDiagonal));
  int64_t error = static_cast<int32_t>(VcReg(r, vchip::kLineError));
  int64_t x = static_cast<int16_t>(VcReg(r, vchip::kLineColumn) & 0xFFFF);
  int64_t y, count;
  if (started_by == vchip::kYTopHeight) {
    const uint32_t top_height = VcReg(r, vchip::kYTopHeight);
    y = static_cast<int16_t>(top_height >> 16), count = top_height & 0xFFFF;
  } else {
    y = static_cast<int16_t>(VcReg(r, vchip::kLineRow) & 0xFFFF);
    count = VcReg(r, vchip::kLineLength) & 0xFFFF;
  }
  const int64_t step_x = (direction & 2) ? -1 : 1, step_y = (direction & 4) ? -1 : 1;
  const bool y_major = !(direction & 1);
  const uint32_t colour = VcReg(r, vchip::kForeground);
  const unsigned op = (VcReg(r, vchip::kDrawControl) >> 16) & 0xF;
  for (int64_t n = 0; n < count; ++n) {
    PlotPixel(target, x, y, colour, op);
    if (error >= 0) {
      (y_major ? x : y) += y_major ? step_x : step_y;
      error += diagonal;
    } else {
      error += axial;
    }
    (y_major ? y : x) += y_major ? step_y : step_x;
  }
}

}  // namespace sim
