// The video chip's VGA memory: four planes in video memory (plane p of plane address a at byte
// 4a + p), reached through the legacy window 0xA0000-0xBFFFF as the graphics controller maps it
// (register 6 bits 3-2), in chain-4 (sequencer 4 bit 3: plane = address & 3), odd/even
// (sequencer 4 bit 2 clear: even addresses to planes 0 and 2, odd to 1 and 3) or planar form
// (writes to the planes of the map mask, sequencer 2; reads from the plane of graphics register
// 4), the text that an alphanumeric mode shows, and the picture of a 16-colour planar graphics
// mode.
#include <cstring>

#include "sim/hw/models/video_chip.h"
#include "sim/hw/shared_memory.h"
#include "video_chip_state.h"

namespace sim {

namespace {

// The window's offset (from 0xA0000) as an address inside the graphics controller's memory map;
// false outside the map.
bool VgaMapped(uint8_t gfx_misc, uint32_t offset, uint32_t* address) {
  static const uint32_t kStart[4] = {0x00000, 0x00000, 0x10000, 0x18000};
  static const uint32_t kSize[4] = {0x20000, 0x10000, 0x8000, 0x8000};
  const unsigned map = (gfx_misc >> 2) & 3;
  if (offset < kStart[map] || offset >= kStart[map] + kSize[map]) return false;
  *address = offset - kStart[map];
  return true;
}

}  // namespace

uint8_t VideoChip::LegacyRead(uint32_t offset) {
  const State& s = S();
  uint32_t a = 0;
  if (!VgaMapped(s.gfx[6], offset, &a)) return 0xFF;
  unsigned plane = s.gfx[4] & 3;
  uint32_t plane_address = a;
  if (s.seq[4] & 0x08) {
    plane = a & 3, plane_address = a >> 2;
  } else if (!(s.seq[4] & 0x04)) {
    plane = (plane & 2) | (a & 1), plane_address = a & ~1u;
  }
  const uint64_t at = (uint64_t{plane_address} * 4 + plane) & (settings_.memory_bytes - 1);
  return static_cast<uint8_t>(SharedLoad(memory_ + at, 1));
}

void VideoChip::LegacyWrite(uint32_t offset, uint8_t value) {
  const State& s = S();
  uint32_t a = 0;
  if (!VgaMapped(s.gfx[6], offset, &a)) return;
  unsigned planes = s.seq[2] & 0xF;
  uint32_t plane_address = a;
  if (s.seq[4] & 0x08) {
    planes &= 1u << (a & 3), plane_address = a >> 2;
  } else if (!(s.seq[4] & 0x04)) {
    planes &= (a & 1) ? 0xA : 0x5, plane_address = a & ~1u;
  }
  for (unsigned p = 0; p < 4; ++p)
    if (planes & (1u << p))
      SharedStore(memory_ + ((uint64_t{plane_address} * 4 + p) & (settings_.memory_bytes - 1)), 1,
                  value);
}

uint64_t VideoChip::LegacyWindowHandler::Read(uint64_t offset, unsigned size) {
  std::lock_guard<std::recursive_mutex> lock(chip_.mutex_);
  uint64_t v = 0;
  for (unsigned i = 0; i < size; ++i)
    v |= uint64_t{chip_.LegacyRead(static_cast<uint32_t>(offset + i))} << (8 * i);
  return v;
}

void VideoChip::LegacyWindowHandler::Write(uint64_t offset, unsigned size, uint64_t value) {
  std::lock_guard<std::recursive_mutex> lock(chip_.mutex_);
  for (unsigned i = 0; i < size; ++i)
    chip_.LegacyWrite(static_cast<uint32_t>(offset + i), static_cast<uint8_t>(value >> (8 * i)));
}

// An alphanumeric mode's screen: CRTC 1 + 1 columns, the display's lines over the character height
// (CRTC 9 bits 4-0, plus 1) rows; the character of column c on row r is in plane 0 at plane address
// 2 x (start + r x 2 x offset + c) (word addressing: CRTC 0x0C/0x0D start, 0x13 offset).
std::vector<std::string> VideoChip::CaptureText() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const State& s = S();
  std::vector<std::string> rows;
  const VideoTiming t = Timing();
  if (t.extended || (s.gfx[6] & 1) || !t.screen_on) return rows;
  const uint32_t columns = s.crtc[1] + 1u, char_height = (s.crtc[9] & 0x1Fu) + 1;
  const uint32_t count = t.height / char_height;
  if (count == 0 || count > 100) return rows;
  const uint32_t start = s.crtc[0x0D] | s.crtc[0x0C] << 8, stride = 2u * s.crtc[0x13];
  for (uint32_t r = 0; r < count; ++r) {
    std::string line(columns, ' ');
    for (uint32_t c = 0; c < columns; ++c) {
      const uint64_t plane_address = 2 * uint64_t{start + r * stride + c};
      const uint8_t ch = static_cast<uint8_t>(
          SharedLoad(memory_ + ((plane_address * 4) & (settings_.memory_bytes - 1)), 1));
      line[c] =
          ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : (ch == 0 || ch == 0xFF ? ' ' : '.');
    }
    rows.push_back(std::move(line));
  }
  return rows;
}

// A 16-colour planar graphics mode's picture (graphics controller 6 bit 0 set, neither chain-4
// nor 256-colour shift): pixel x of scan line y takes bit 7 - x % 8 of the byte at plane address
// start + (y / scan lines a row) x 2 x offset + x / 8 from each enabled plane (attribute 0x12),
// through the attribute palette (with attribute 0x10 bit 7, bits 5-4 from attribute 0x14), the
// pixel mask and the DAC (6 bits a channel while DAC index 0x1E bit 3 is clear). False for
// another VGA mode.
bool VideoChip::CapturePlanar(const VideoTiming& t, ScreenPicture& picture) {
  const State& s = S();
  if (!(s.gfx[6] & 1) || (s.seq[4] & 0x08) || (s.gfx[5] & 0x40)) return false;
  picture.width = t.width;
  picture.height = t.height;
  picture.rgb.assign(size_t{t.width} * t.height * 3, 0);
  if (!t.screen_on || t.pixel_clock_khz == 0) return true;
  const uint32_t start = s.crtc[0x0D] | s.crtc[0x0C] << 8, stride = 2u * s.crtc[0x13];
  const uint32_t scan = (s.crtc[9] & 0x1Fu) + 1 + ((s.crtc[9] >> 7) & 1u);
  const bool six_bits = !(s.dac[0x1E] & 0x08);
  uint8_t rgb[16][3];
  for (unsigned i = 0; i < 16; ++i) {
    uint8_t index = s.attr[i] & 0x3F;
    if (s.attr[0x10] & 0x80) index = static_cast<uint8_t>((index & 0x0F) | (s.attr[0x14] & 3) << 4);
    index = static_cast<uint8_t>((index | (s.attr[0x14] & 0x0C) << 4) & s.pixel_mask);
    for (unsigned c = 0; c < 3; ++c) {
      const uint8_t v = s.palette[index][c];
      rgb[i][c] = six_bits ? static_cast<uint8_t>((v & 0x3F) << 2 | (v & 0x3F) >> 4) : v;
    }
  }
  const uint8_t planes = s.attr[0x12] & 0x0F;
  const uint64_t mask = settings_.memory_bytes - 1;
  for (uint32_t y = 0; y < t.height; ++y) {
    const uint64_t row = start + uint64_t{y / scan} * stride;
    for (uint32_t x = 0; x < t.width; ++x) {
      const uint64_t at = (row + x / 8) * 4;
      unsigned colour = 0;
      for (unsigned p = 0; p < 4; ++p)
        if ((planes >> p) & 1)
          colour |= ((SharedLoad(memory_ + ((at + p) & mask), 1) >> (7 - x % 8)) & 1u) << p;
      std::memcpy(&picture.rgb[(size_t{y} * t.width + x) * 3], rgb[colour], 3);
    }
  }
  return true;
}

}  // namespace sim
