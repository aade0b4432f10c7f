// The drawing engine's image loads (operation 9) and monochrome pattern fills (operation 4
// without the solid bit).
//
// An image load writes the rows top .. top + height - 1 of 0x1C88, each a run of 0x1C60 - 0x1C6C
// + 1 pixels from column left of 0x1C84, through the clip window and the boolean operation in
// bits 19-16. Its data arrive as dwords after the start: written to the pad port 0x1C54 or the
// data registers 0x1C30-0x1C3C (in a stream, the packets after a load started through 0x1D00),
// or, after a load started through another start alias, as the stream's raw dwords after the
// starting packet, or as those of a secondary buffer called in front of them. With pitch bit 15
// (a bitmap addressed linearly, older boards) row y begins at pixel y x 32 from the destination
// origin rather than y x pitch, the clip window's rows measured alike. Each row begins on a
// dword: in the surface's format, or with command bit 27 one bit a pixel (bit 7 of the first
// byte leftmost) expanded to the colours of 0x1C24 (1) and 0x1C20 (0), or with bit 30 to 0x1C24
// alone, the destination staying where a bit is clear (text). With bit
// 30 in the surface's format (colour key) a pixel that equals 0x1C24 in the bits of the mask
// 0x1C20 is left out.
//
// With command bit 7 the load fills the engine's expansion table instead of video memory: entries
// 0x1C6C .. 0x1C60 (of 256), 16 bits each, two a dword (the lower-numbered entry in the low half),
// in one row whatever the rows, destination and pixel format registers hold.
//
// A copy from a bit stream (operation 8 with bit 7, the glyph cache) gives pixel i of rectangle row
// j the bit first + j x width + i of the stream at the source origin 0x2CB4 (0x1C6C the first
// bit, 0x1C60 the last; bit b is bit b % 8 of byte b / 8): 0x1C24 where it is set; where it is
// clear the destination stays with bit 30, else takes 0x1C20.
//
// A keyed copy (operation 8 with bit 30) leaves out the source pixels that equal 0x1C24 in the
// bits of the mask 0x1C20. A colour pattern copy (operation 8 with bit 29) reads an 8 x 8 pattern
// of video memory at the source origin: rows 32 pixels apart, the row of rectangle row k the
// start's row plus k (of 8), and the run's pixels the start's plus i within its 8-pixel group
// (16 at 24 bits a pixel, whose rows hold their pattern row twice).
//
// A pattern fill repeats the 8 x 8 pattern of 0x1C10 (rows 0-3, a byte each, bit 7 leftmost) and
// 0x1C14 (rows 4-7) over the rectangle of 0x1C84 (right exclusive) and 0x1C88, shifted by 0x1C50
// (bits 2-0 x, 6-4 y; none with command bit 14): 1 bits take 0x1C24, 0 bits 0x1C20, or leave the
// destination with bit 30.
#include <algorithm>
#include <cstring>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"
#include "video_chip_draw.h"
#include "video_chip_state.h"

namespace sim {

namespace {
constexpr uint32_t kVcKeyed = 1u << 30;
constexpr uint32_t kVcMonoSource = 1u << 27;
constexpr uint32_t kVcNoPatternShift = 1u << 14;
constexpr uint32_t kVcPatternShift = 0x1C50, kVcPatternLow = 0x1C10, kVcPatternHigh = 0x1C14;
constexpr uint32_t kVcBackground = 0x1C20;
constexpr uint32_t kVcPatternSource = 1u << 29;
constexpr uint32_t kVcTableLoad = 1u << 7;
constexpr uint32_t kVcTableEntries = 256;
}  // namespace

std::vector<uint16_t> VideoChip::ExpansionTable() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return std::vector<uint16_t>(std::begin(S().expansion), std::end(S().expansion));
}

// One pixel of the destination surface through the clip window, combined by the operation.
void VideoChip::PlotPixel(const VcTarget& target, int64_t x, int64_t y, uint32_t colour,
                          unsigned op) {
  const uint64_t origin = target.origin, pitch = target.pitch;
  const unsigned bpp = target.bpp;
  if (x < target.clip.left || x > target.clip.right || !target.clip.Row(y, pitch)) return;
  const uint64_t size = settings_.memory_bytes;
  const uint64_t at = origin + (static_cast<uint64_t>(y) * pitch + static_cast<uint64_t>(x)) * bpp;
  if (at + bpp > size) StrictFault(VcHex("drawing writes outside video memory at 0x%llX", at));
  for (unsigned b = 0; b < bpp; ++b) {
    uint8_t* d = memory_ + ((at + b) & (size - 1));
    const uint8_t dv = op == 0xC ? 0 : static_cast<uint8_t>(SharedLoad(d, 1));
    SharedStore(d, 1, VcCombine(op, static_cast<uint8_t>(colour >> (8 * b)), dv));
  }
}

void VideoChip::WriteRow(const VcTarget& target, int64_t y, int64_t x0, size_t count, bool skip,
                         unsigned op) {
  if (count == 0 || !target.clip.Row(y, target.pitch)) return;
  const int64_t first = std::max<int64_t>(x0, target.clip.left);
  const int64_t last = std::min<int64_t>(x0 + static_cast<int64_t>(count) - 1, target.clip.right);
  if (first > last) return;
  const unsigned bpp = target.bpp;
  const size_t n = static_cast<size_t>(last - first + 1), bytes = n * bpp,
               from = static_cast<size_t>(first - x0);
  const uint64_t at =
      target.origin +
      (static_cast<uint64_t>(y) * target.pitch + static_cast<uint64_t>(first)) * bpp;
  if (at + bytes > settings_.memory_bytes) {
    for (size_t i = 0; i < n; ++i)
      if (!skip || !row_skip_[from + i])
        PlotPixel(target, first + static_cast<int64_t>(i), y, row_colours_[from + i], op);
    return;
  }
  row_bytes_.resize(bytes);
  uint8_t* row = row_bytes_.data();
  if (op == 0xC && !skip) {
    if (bpp == 4) {
      std::memcpy(row, &row_colours_[from], bytes);  // the colours are the pixels (little-endian)
    } else {
      for (size_t i = 0; i < n; ++i) std::memcpy(row + i * bpp, &row_colours_[from + i], bpp);
    }
    SharedWrite(memory_ + at, row, bytes);
    return;
  }
  SharedRead(row, memory_ + at, bytes);
  if (op == 0xC && bpp == 4) {
    // Only the pixels left out keep the destination: the others are the colours.
    for (size_t i = 0; i < n; ++i)
      if (!row_skip_[from + i]) std::memcpy(row + 4 * i, &row_colours_[from + i], 4);
    SharedWrite(memory_ + at, row, bytes);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    if (skip && row_skip_[from + i]) continue;
    const uint32_t c = row_colours_[from + i];
    for (unsigned b = 0; b < bpp; ++b) {
      const uint8_t v = static_cast<uint8_t>(c >> (8 * b));
      row[i * bpp + b] = op == 0xC ? v : VcCombine(op, v, row[i * bpp + b]);
    }
  }
  SharedWrite(memory_ + at, row, bytes);
}

void VideoChip::ImageLoadStart(uint32_t started_by) {
  State& s = S();
  const uint8_t* r = s.plain;
  const uint32_t command = VcReg(r, vchip::kDrawControl);
  const int64_t first = VcReg(r, vchip::kSourceStart) & 0xFFFFFF,
                last = VcReg(r, vchip::kSourceEnd) & 0xFFFFFF;
  s.load_active = 0;
  s.load_stream_form = started_by == vchip::kDrawControl ? 0 : 1;
  if (s.load_fill != 0) StrictFault("image load started before the last one had its data");
  s.load_fill = 0;
  if (last < first) {
    StrictFault(VcHex("image load with its run ending before it starts (0x1C60 = 0x%llX)",
                      static_cast<uint64_t>(last)));
    return;
  }
  const uint64_t pixels = static_cast<uint64_t>(last - first + 1);
  s.load_table = (command & kVcTableLoad) != 0;
  if (s.load_table) {
    if (last >= kVcTableEntries) {
      StrictFault(VcHex("expansion table load past its 256 entries (0x1C60 = 0x%llX)",
                        static_cast<uint64_t>(last)));
      return;
    }
    s.load_table_first = static_cast<uint32_t>(first);
    s.load_table_count = static_cast<uint32_t>(pixels);
    s.load_top = 0, s.load_height = 1, s.load_row = 0;
    s.load_row_dwords = static_cast<uint32_t>((pixels + 1) / 2);
    s.load_active = 1;
    return;
  }
  const uint64_t dwords =
      (command & kVcMonoSource) ? (pixels + 31) / 32 : (pixels * VcBytesPerPixel(r) + 3) / 4;
  if (dwords * 4 > sizeof s.load_data) {
    StrictFault(VcHex("image load rows of 0x%llX dwords exceed the engine's row", dwords));
    return;
  }
  s.load_top = rows_ >> 16;
  s.load_height = rows_ & 0xFFFF;
  s.load_row = 0;
  s.load_row_dwords = static_cast<uint32_t>(dwords);
  s.load_active = s.load_height != 0;
}

// A data dword for the waiting image load.
void VideoChip::ImageData(uint32_t dword) {
  State& s = S();
  std::memcpy(s.load_data + 4 * s.load_fill, &dword, 4);
  if (++s.load_fill < s.load_row_dwords) return;
  DrawLoadedRow();
  s.load_fill = 0;
  if (++s.load_row == s.load_height) s.load_active = 0;
}

void VideoChip::ImageDataRun(const uint32_t* dwords, size_t count) {
  State& s = S();
  while (count > 0) {
    // As ImageData goes on: a row completes at its last dword, the dwords after it begin another.
    const size_t n = s.load_fill < s.load_row_dwords
                         ? std::min<size_t>(count, s.load_row_dwords - s.load_fill)
                         : 1;
    std::memcpy(s.load_data + 4 * s.load_fill, dwords, 4 * n);
    dwords += n, count -= n;
    s.load_fill += static_cast<uint32_t>(n);
    if (s.load_fill < s.load_row_dwords) return;
    DrawLoadedRow();
    s.load_fill = 0;
    if (++s.load_row == s.load_height) s.load_active = 0;
  }
}

void VideoChip::DrawLoadedRow() {
  State& s = S();
  if (s.load_table) {
    for (uint32_t i = 0; i < s.load_table_count; ++i)
      std::memcpy(&s.expansion[s.load_table_first + i], s.load_data + 2 * i, 2);
    return;
  }
  const uint8_t* r = s.plain;
  VcTarget target(r);
  // A linearly addressed bitmap: row y begins at pixel y x 32, the clip window's rows likewise.
  if (VcReg(r, vchip::kPitch) & kVcLinearPitch) target.pitch = kVcLinearRowUnit;
  const uint32_t command = VcReg(r, vchip::kDrawControl);
  const unsigned op = (command >> 16) & 0xF, bpp = target.bpp;
  // The first column is signed: rows may start left of the surface, clipped there.
  const int64_t left = static_cast<int16_t>(VcReg(r, vchip::kXBounds) & 0xFFFF);
  const int64_t y = int64_t{s.load_top} + s.load_row;
  const int64_t first = VcReg(r, vchip::kSourceStart) & 0xFFFFFF,
                last = VcReg(r, vchip::kSourceEnd) & 0xFFFFFF;
  const uint32_t one = VcReg(r, vchip::kForeground), zero = VcReg(r, kVcBackground);
  const uint32_t pixel_mask = bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1;
  const size_t count = static_cast<size_t>(last - first + 1);
  const bool keyed = command & kVcKeyed;
  row_colours_.resize(count);
  if (!keyed && !(command & kVcMonoSource) && bpp == 4) {
    std::memcpy(row_colours_.data(), s.load_data, 4 * count);  // the pixels are the colours
    WriteRow(target, y, left, count, false, op);
    return;
  }
  row_skip_.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    uint32_t colour = 0;
    if (command & kVcMonoSource) {
      const bool set = (s.load_data[i / 8] >> (7 - i % 8)) & 1;
      colour = set ? one : zero;
      row_skip_[i] = !set;  // with bit 30 the destination stays where a bit is clear
    } else {
      std::memcpy(&colour, s.load_data + i * bpp, bpp);
      if (keyed && ((colour ^ one) & zero & pixel_mask) == 0) row_skip_[i] = 1;
    }
    row_colours_[i] = colour;
  }
  WriteRow(target, y, left, count, keyed, op);
}

void VideoChip::PatternFill() {
  const uint8_t* r = S().plain;
  const VcTarget target(r);
  const uint32_t command = VcReg(r, vchip::kDrawControl);
  const unsigned op = (command >> 16) & 0xF;
  const uint32_t bounds = VcReg(r, vchip::kXBounds), top_height = rows_;
  const uint32_t shift = (command & kVcNoPatternShift) ? 0 : VcReg(r, kVcPatternShift);
  const uint64_t pattern = VcReg(r, kVcPatternLow) | uint64_t{VcReg(r, kVcPatternHigh)} << 32;
  const uint32_t one = VcReg(r, vchip::kForeground), zero = VcReg(r, kVcBackground);
  const bool transparent = command & kVcKeyed;
  const int64_t top = top_height >> 16, height = top_height & 0xFFFF;
  const int64_t left = bounds & 0xFFFF, right = bounds >> 16;
  if (right <= left) return;
  const size_t count = static_cast<size_t>(right - left);
  row_colours_.resize(count);
  row_skip_.resize(count);
  for (int64_t y = top; y < top + height; ++y) {
    const uint8_t row = static_cast<uint8_t>(pattern >> (8 * ((y + (shift >> 4)) & 7)));
    uint32_t group[8];
    uint8_t clear[8];
    for (unsigned x = 0; x < 8; ++x) {
      const bool set = (row >> (7 - ((x + shift) & 7))) & 1;
      group[x] = set ? one : zero, clear[x] = !set;
    }
    for (size_t i = 0; i < count; ++i) {
      const size_t x = static_cast<size_t>(left + static_cast<int64_t>(i)) & 7;
      row_colours_[i] = group[x], row_skip_[i] = clear[x];
    }
    WriteRow(target, y, left, count, transparent, op);
  }
}

void VideoChip::BitStreamCopy() {
  const uint8_t* r = S().plain;
  const VcTarget target(r);
  const uint32_t command = VcReg(r, vchip::kDrawControl);
  const unsigned op = (command >> 16) & 0xF;
  const uint64_t source = VcReg(r, vchip::kSourceOrigin), size = settings_.memory_bytes;
  const uint64_t first = VcReg(r, vchip::kSourceStart), last = VcReg(r, vchip::kSourceEnd);
  const uint32_t bounds = VcReg(r, vchip::kXBounds);
  const int64_t left = bounds & 0xFFFF, right = bounds >> 16;
  const int64_t top = rows_ >> 16, height = rows_ & 0xFFFF;
  if (right < left || last < first) return;
  const uint64_t width = static_cast<uint64_t>(right - left + 1);
  const uint32_t one = VcReg(r, vchip::kForeground), zero = VcReg(r, kVcBackground);
  const bool transparent = command & kVcKeyed;
  row_colours_.resize(width);
  row_skip_.resize(width);
  for (int64_t j = 0; j < height; ++j) {
    const uint64_t row = first + static_cast<uint64_t>(j) * width;
    if (row > last) break;
    const size_t count = static_cast<size_t>(std::min(width, last - row + 1));
    // The bytes that hold the row's bits, read at once where they lie inside video memory.
    const uint64_t first_byte = source + row / 8, bytes = (row % 8 + count + 7) / 8;
    row_bits_.resize(bytes);
    if (first_byte + bytes <= size)
      SharedRead(row_bits_.data(), memory_ + first_byte, bytes);
    else
      for (uint64_t b = 0; b < bytes; ++b)
        row_bits_[b] =
            static_cast<uint8_t>(SharedLoad(memory_ + ((first_byte + b) & (size - 1)), 1));
    for (size_t i = 0; i < count; ++i) {
      const uint64_t bit = row % 8 + i;
      const bool set = (row_bits_[bit / 8] >> (bit % 8)) & 1;
      row_colours_[i] = set ? one : zero, row_skip_[i] = !set;
    }
    WriteRow(target, top + j, left, count, transparent, op);
  }
}

// Keyed and colour pattern copies, pixel by pixel in the engine's order (video_chip_copy.cpp runs
// the plain ones).
bool VideoChip::PixelCopy() {
  const uint8_t* r = S().plain;
  const uint32_t command = VcReg(r, vchip::kDrawControl);
  if (!(command & (kVcKeyed | kVcPatternSource))) return false;
  const VcTarget target(r);
  const VcCopy c(r, rows_);
  const unsigned op = c.op, bpp = target.bpp;
  const uint64_t source = c.source, size = settings_.memory_bytes;
  const int64_t source_pitch = c.source_pitch, start = c.start, left = c.left, right = c.right;
  const bool leftwards = c.leftwards, upwards = c.upwards;
  const int64_t top = c.top, height = c.height;
  const uint32_t key = VcReg(r, vchip::kForeground), mask = VcReg(r, kVcBackground);
  const uint32_t pixel_mask = bpp == 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1;
  const int64_t group = bpp == 3 ? 16 : 8;
  for (int64_t k = 0; k < height; ++k) {
    const int64_t y = upwards ? top - k : top + k;
    for (int64_t n = 0; n <= right - left; ++n) {
      const int64_t i = leftwards ? right - left - n : n;
      int64_t pixel;
      if (command & kVcPatternSource) {
        const int64_t row = (start & ~int64_t{0xE0}) | ((start + 32 * k) & 0xE0);
        pixel = (row & ~(group - 1)) | ((row + i) & (group - 1));
      } else {
        pixel = leftwards ? start + k * source_pitch - (right - left) + i
                          : start + k * source_pitch + i;
      }
      uint32_t colour = 0;
      for (unsigned b = 0; b < bpp; ++b)
        colour |= static_cast<uint32_t>(
                      SharedLoad(memory_ + ((source + pixel * bpp + b) & (size - 1)), 1))
                  << (8 * b);
      if ((command & kVcKeyed) && ((colour ^ key) & mask & pixel_mask) == 0) continue;
      PlotPixel(target, left + i, y, colour, op);
    }
  }
  return true;
}

}  // namespace sim
