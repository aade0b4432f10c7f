// What the video chip sends to the monitor: the display timing decoded from the CRTC, its
// extension and the DAC's pixel clock synthesiser, and a picture of the visible area read from
// video memory in the programmed depth through the palette and zoom; PNG files of pictures.
#include <immintrin.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"
#include "video_chip_state.h"

namespace sim {

VideoTiming VideoChip::Timing() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const State& s = S();
  const uint8_t* crtc = s.crtc;
  const uint8_t* ext = s.crtcx;
  VideoTiming t;
  t.extended = (ext[3] & 0x80) != 0;
  const unsigned x = t.extended ? 1 : 0;
  const uint32_t htotal = crtc[0] | (x * (ext[1] & 1u)) << 8;
  t.horizontal_total = (htotal + 5) * 8;
  t.width = (crtc[1] + 1u) * 8;
  const uint32_t vtotal =
      crtc[6] | (crtc[7] & 1u) << 8 | ((crtc[7] >> 5) & 1u) << 9 | (x * (ext[2] & 3u)) << 10;
  t.vertical_total = vtotal + 2;
  const uint32_t vend = crtc[0x12] | ((crtc[7] >> 1) & 1u) << 8 | ((crtc[7] >> 6) & 1u) << 9 |
                        (x * ((ext[2] >> 2) & 1u)) << 10;
  t.height = vend + 1;
  uint32_t vstart = crtc[0x10] | ((crtc[7] >> 2) & 1u) << 8 | ((crtc[7] >> 7) & 1u) << 9;
  if (t.extended) vstart = (vstart & 0x1FF) | ((ext[2] >> 5) & 3u) << 9;
  t.vsync_start = vstart;
  uint32_t vsend = (vstart & ~0xFu) | (crtc[0x11] & 0xFu);
  if (vsend <= vstart) vsend += 16;
  t.vsync_end = vsend;
  switch (s.dac[vchip::kDacColorMode] & 7) {
    case 1:
      t.bits_per_pixel = 15;
      break;
    case 2:
      t.bits_per_pixel = 16;
      break;
    case 3:
      t.bits_per_pixel = 24;
      break;
    case 7:
      t.bits_per_pixel = 32;
      break;
    default:
      t.bits_per_pixel = 8;
      break;
  }
  t.pitch_bytes = (crtc[0x13] | ((ext[0] >> 4) & 3u) << 8) * 16;
  t.start_bytes =
      (crtc[0x0D] | crtc[0x0C] << 8 | (ext[0] & 0xFu) << 16 | ((ext[0] >> 6) & 1u) << 20) * 8;
  t.zoom_y = (crtc[9] & 3u) + 1;
  if (t.zoom_y == 3) t.zoom_y = 4;
  t.zoom_x = (s.dac[vchip::kDacZoom] & 3u) + 1;
  if (t.zoom_x == 3) t.zoom_x = 4;
  t.screen_on = (s.seq[1] & 0x20) == 0;
  // The pixel clock: stopped while DAC index 0x1A bit 2 is set; the synthesiser when the
  // miscellaneous output selects the programmable clock (bits 3-2 = 3), else the VGA clocks.
  if (s.dac[vchip::kDacMiscControl] & 0x04) {
    t.pixel_clock_khz = 0;
  } else if (((s.misc >> 2) & 3) == 3) {
    const uint64_t n = s.dac[vchip::kDacPixelPllN] + 1u, m = s.dac[vchip::kDacPixelPllM] + 1u;
    const uint64_t p = (s.dac[vchip::kDacPixelPllP] & 0x3Fu) + 1u;
    t.pixel_clock_khz = static_cast<uint32_t>(n * vchip::kReferenceKhz / (m * p));
  } else {
    t.pixel_clock_khz = ((s.misc >> 2) & 3) == 1 ? 28322 : 25175;
  }
  return t;
}

namespace {

// Pixel conversions of one row to RGB bytes. Each may write up to 16 bytes beyond the row's last
// pixel (the callers leave that room): whole-word stores instead of byte stores.
using VcRgbTable = uint32_t[256];

void VcIndexedRow(const uint8_t* p, uint32_t n, uint8_t* out, const VcRgbTable rgb, uint8_t mask) {
  for (uint32_t x = 0; x < n; ++x, out += 3) std::memcpy(out, &rgb[p[x] & mask], 4);
}

// 15 and 16 bits: each component's own 5- or 6-bit value is its table's index (the driver loads
// entry i with i widened to 8 bits).
void VcDirect16Row(const uint8_t* p, uint32_t n, uint8_t* out, const uint8_t* red,
                   const uint8_t* green, const uint8_t* blue, bool six) {
  for (uint32_t x = 0; x < n; ++x, out += 3) {
    const unsigned v = p[2 * x] | p[2 * x + 1] << 8;
    uint32_t c;
    if (six)
      c = red[(v >> 11) & 31] | green[(v >> 5) & 63] << 8 | blue[v & 31] << 16;
    else
      c = red[(v >> 10) & 31] | green[(v >> 5) & 31] << 8 | blue[v & 31] << 16;
    std::memcpy(out, &c, 4);
  }
}

// 24 and 32 bits: blue, green, red in memory, through the per-channel tables.
void VcDirectRow(const uint8_t* p, uint32_t n, unsigned bytes, uint8_t* out, const uint8_t* red,
                 const uint8_t* green, const uint8_t* blue) {
  for (uint32_t x = 0; x < n; ++x, out += 3, p += bytes) {
    const uint32_t c = red[p[2]] | green[p[1]] << 8 | blue[p[0]] << 16;
    std::memcpy(out, &c, 4);
  }
}

// The same with identity tables: a byte shuffle, four pixels a step where the processor has one.
__attribute__((target("ssse3"))) void VcIdentityRowShuffle(const uint8_t* p, uint32_t n,
                                                           unsigned bytes, uint8_t* out) {
  const __m128i order = bytes == 4
                            ? _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1)
                            : _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -1, -1, -1, -1);
  uint32_t x = 0;
  for (; x + 4 <= n; x += 4, p += 4 * bytes, out += 12)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), order));
  for (; x < n; ++x, p += bytes, out += 3) out[0] = p[2], out[1] = p[1], out[2] = p[0];
}

void VcIdentityRowWords(const uint8_t* p, uint32_t n, unsigned bytes, uint8_t* out) {
  uint32_t x = 0;
  if (bytes == 4) {
    // Two pixels (8 bytes) to six bytes a step.
    for (; x + 2 <= n; x += 2, p += 8, out += 6) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      const uint64_t c = ((w >> 16) & 0xFF) | (w & 0xFF00) | (w & 0xFF) << 16 |
                         ((w >> 48) & 0xFF) << 24 | ((w >> 40) & 0xFF) << 32 |
                         ((w >> 32) & 0xFF) << 40;
      std::memcpy(out, &c, 8);
    }
  }
  for (; x < n; ++x, p += bytes, out += 3) out[0] = p[2], out[1] = p[1], out[2] = p[0];
}

bool VcHasShuffle() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

}  // namespace

ScreenPicture VideoChip::Capture() {
  ScreenPicture picture;
  Capture(picture);
  return picture;
}

void VideoChip::Capture(ScreenPicture& picture) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const VideoTiming t = Timing();
  if (t.width == 0 || t.height == 0 || t.height > 4096) {
    picture = ScreenPicture{};
    return;
  }
  if (!t.extended) {
    if (!CapturePlanar(t, picture)) picture = ScreenPicture{};
    return;
  }
  picture.width = t.width;
  picture.height = t.height;
  constexpr size_t kSlack = 16;  // room for the conversions' whole-word stores
  const size_t picture_bytes = size_t{t.width} * t.height * 3;
  picture.rgb.resize(picture_bytes + kSlack);  // every byte below picture_bytes is written
  if (!t.screen_on || t.pixel_clock_khz == 0) {
    std::memset(picture.rgb.data(), 0, picture_bytes);
    picture.rgb.resize(picture_bytes);
    return;
  }
  const State& s = S();
  const uint64_t mask = settings_.memory_bytes - 1;
  const unsigned bytes = (t.bits_per_pixel + 1) / 8;
  // The palette once (the DAC's lookup table: indices in 8 bpp, per-channel tables otherwise).
  uint8_t red[256], green[256], blue[256];
  uint32_t rgb[256];
  bool identity = true;
  for (int i = 0; i < 256; ++i) {
    red[i] = s.palette[i][0], green[i] = s.palette[i][1], blue[i] = s.palette[i][2];
    rgb[i] = red[i] | green[i] << 8 | blue[i] << 16;
    identity = identity && red[i] == i && green[i] == i && blue[i] == i;
  }
  const uint8_t pixel_mask = s.pixel_mask;
  const uint32_t source_pixels = (t.width + t.zoom_x - 1) / t.zoom_x;
  const size_t line_bytes = size_t{source_pixels} * bytes;
  std::vector<uint8_t> row(line_bytes + kSlack);
  std::vector<uint8_t> expanded(size_t{source_pixels} * 3 + kSlack);
  for (uint32_t y = 0; y < t.height; ++y) {
    uint8_t* out = &picture.rgb[size_t{y} * t.width * 3];
    if (y % t.zoom_y != 0) {  // a repeated line
      std::memcpy(out, out - size_t{t.width} * 3, size_t{t.width} * 3);
      continue;
    }
    const uint64_t line = t.start_bytes + uint64_t{y / t.zoom_y} * t.pitch_bytes;
    if ((line & mask) + line_bytes <= settings_.memory_bytes) {
      SharedRead(row.data(), memory_ + (line & mask), line_bytes);
    } else {
      for (size_t i = 0; i < line_bytes; ++i)
        row[i] = static_cast<uint8_t>(SharedLoad(memory_ + ((line + i) & mask), 1));
    }
    // Source pixels to RGB, one routine per depth; then the horizontal zoom.
    uint8_t* target = t.zoom_x == 1 ? out : expanded.data();
    switch (t.bits_per_pixel) {
      case 8:
        VcIndexedRow(row.data(), source_pixels, target, rgb, pixel_mask);
        break;
      case 15:
      case 16:
        VcDirect16Row(row.data(), source_pixels, target, red, green, blue, t.bits_per_pixel == 16);
        break;
      default:
        if (!identity)
          VcDirectRow(row.data(), source_pixels, bytes, target, red, green, blue);
        else if (VcHasShuffle())
          VcIdentityRowShuffle(row.data(), source_pixels, bytes, target);
        else
          VcIdentityRowWords(row.data(), source_pixels, bytes, target);
        break;
    }
    if (t.zoom_x != 1)
      for (uint32_t x = 0; x < t.width; ++x)
        std::memcpy(out + 3 * size_t{x}, &expanded[3 * size_t{x / t.zoom_x}], 3);
  }
  picture.rgb.resize(picture_bytes);
  DrawCursor(picture);
}

// The DAC's 64 x 64 cursor over the screen, its top-left corner at the position registers' values
// less 64. Two-colour images are 64 rows of two little-endian 64-bit planes (colour, then
// transparency; bit 63 the leftmost pixel): transparency 0 shows cursor colour 0 or 1 by the
// colour bit, transparency 1 shows the screen, inverted where the colour bit is set. Sixteen-colour
// images carry 32 bytes of 4-bit colour indices (the first pixel in the low nibble) before the
// planes; a pixel the planes leave opaque shows the cursor colour of its index.
void VideoChip::DrawCursor(ScreenPicture& picture) {
  const State& s = S();
  const unsigned control = s.dac[vchip::kDacCursorControl] & 7;
  if (control != 2 && control != 4) return;
  const int x0 = static_cast<int>((s.plain[vchip::kCursorPosition] |
                                   (s.plain[vchip::kCursorPosition + 1] & 0xF) << 8)) -
                 64;
  const int y0 = static_cast<int>((s.plain[vchip::kCursorPosition + 2] |
                                   (s.plain[vchip::kCursorPosition + 3] & 0xF) << 8)) -
                 64;
  const uint64_t base = static_cast<uint64_t>(s.dac[vchip::kDacCursorBaseLow] |
                                              s.dac[vchip::kDacCursorBaseHigh] << 8) *
                        1024;
  const unsigned row_bytes = control == 2 ? 16 : 48;
  uint8_t image[64 * 48];
  for (unsigned i = 0; i < 64 * row_bytes; ++i)
    image[i] =
        static_cast<uint8_t>(SharedLoad(memory_ + ((base + i) & (settings_.memory_bytes - 1)), 1));
  // Cursor colour k: 0, 1, 2 at DAC indices 8, 12, 16; 3 to 15 from 96 on, three bytes each.
  auto colour = [&](unsigned k) { return &s.dac[k < 3 ? 8 + 4 * k : 96 + 3 * (k - 3)]; };
  for (int r = 0; r < 64; ++r) {
    const int y = y0 + r;
    if (y < 0 || y >= static_cast<int>(picture.height)) continue;
    const uint8_t* row = image + r * row_bytes;
    uint64_t colour_plane, clear_plane;
    std::memcpy(&colour_plane, row + row_bytes - 16, 8);
    std::memcpy(&clear_plane, row + row_bytes - 8, 8);
    for (int c = 0; c < 64; ++c) {
      const int x = x0 + c;
      if (x < 0 || x >= static_cast<int>(picture.width)) continue;
      const bool bit = (colour_plane >> (63 - c)) & 1, clear = (clear_plane >> (63 - c)) & 1;
      uint8_t* px =
          &picture
               .rgb[(size_t{static_cast<unsigned>(y)} * picture.width + static_cast<unsigned>(x)) *
                    3];
      if (clear) {
        if (bit)
          px[0] = static_cast<uint8_t>(~px[0]), px[1] = static_cast<uint8_t>(~px[1]),
          px[2] = static_cast<uint8_t>(~px[2]);
        continue;
      }
      const unsigned k = control == 2 ? bit : (row[c / 2] >> (4 * (c & 1))) & 0xF;
      std::memcpy(px, colour(k), 3);
    }
  }
}

namespace {

void PngChunk(std::vector<uint8_t>& out, const char* type, const uint8_t* data, size_t length) {
  const uint32_t n = static_cast<uint32_t>(length);
  const uint8_t head[8] = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8),  uint8_t(n),
                           uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])};
  out.insert(out.end(), head, head + 8);
  if (length) out.insert(out.end(), data, data + length);
  uLong crc = crc32(0, head + 4, 4);
  if (length) crc = crc32(crc, data, static_cast<uInt>(length));
  const uint32_t c = static_cast<uint32_t>(crc);
  const uint8_t tail[4] = {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
  out.insert(out.end(), tail, tail + 4);
}

}  // namespace

std::vector<uint8_t> EncodePng(const ScreenPicture& picture) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> out(kSignature, kSignature + 8);
  const uint32_t w = picture.width, h = picture.height;
  const uint8_t ihdr[13] = {uint8_t(w >> 24),
                            uint8_t(w >> 16),
                            uint8_t(w >> 8),
                            uint8_t(w),
                            uint8_t(h >> 24),
                            uint8_t(h >> 16),
                            uint8_t(h >> 8),
                            uint8_t(h),
                            8,
                            2,
                            0,
                            0,
                            0};  // 8 bits, RGB, deflate, no filter choice, no interlace
  PngChunk(out, "IHDR", ihdr, sizeof ihdr);
  // Each row: filter type 0, then the RGB bytes.
  std::vector<uint8_t> raw;
  raw.reserve(size_t{h} * (size_t{w} * 3 + 1));
  for (uint32_t y = 0; y < h; ++y) {
    raw.push_back(0);
    const uint8_t* row = picture.rgb.data() + size_t{y} * w * 3;
    raw.insert(raw.end(), row, row + size_t{w} * 3);
  }
  uLongf packed_length = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_length);
  if (compress2(packed.data(), &packed_length, raw.data(), static_cast<uLong>(raw.size()),
                Z_BEST_SPEED) != Z_OK)
    return {};
  PngChunk(out, "IDAT", packed.data(), packed_length);
  PngChunk(out, "IEND", nullptr, 0);
  return out;
}

bool WritePng(const std::string& path, const ScreenPicture& picture) {
  if (picture.width == 0 || picture.height == 0) {
    errno = EINVAL;
    return false;
  }
  const std::vector<uint8_t> bytes = EncodePng(picture);
  if (bytes.empty()) {
    errno = ENOMEM;
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace sim
