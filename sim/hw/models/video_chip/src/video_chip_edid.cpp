// The EDID builder: header, identity, basic parameters, chromaticity, established and standard
// timings, four 18-byte descriptors (detailed timings first, then range limits and name) and the
// checksum, in the layout of EDID version 1 revisions 2 and 3.
#include "sim/hw/models/video_chip_edid.h"

#include <algorithm>

namespace sim {

namespace {

void EdidDetailed(const EdidDetailedTiming& t, uint8_t* d) {
  const uint32_t clock = t.clock_khz / 10;
  const uint32_t hblank = t.h_front + t.h_sync + t.h_back;
  // An interlaced timing gives the lines of one field.
  const uint32_t height = t.interlaced ? t.height / 2 : t.height;
  const uint32_t vblank = t.v_front + t.v_sync + t.v_back;
  d[0] = static_cast<uint8_t>(clock), d[1] = static_cast<uint8_t>(clock >> 8);
  d[2] = static_cast<uint8_t>(t.width), d[3] = static_cast<uint8_t>(hblank);
  d[4] = static_cast<uint8_t>((t.width >> 8) << 4 | (hblank >> 8 & 0x0F));
  d[5] = static_cast<uint8_t>(height), d[6] = static_cast<uint8_t>(vblank);
  d[7] = static_cast<uint8_t>((height >> 8) << 4 | (vblank >> 8 & 0x0F));
  d[8] = static_cast<uint8_t>(t.h_front), d[9] = static_cast<uint8_t>(t.h_sync);
  d[10] = static_cast<uint8_t>((t.v_front & 0x0F) << 4 | (t.v_sync & 0x0F));
  d[11] = static_cast<uint8_t>((t.h_front >> 8 & 3) << 6 | (t.h_sync >> 8 & 3) << 4 |
                               (t.v_front >> 4 & 3) << 2 | (t.v_sync >> 4 & 3));
  d[12] = static_cast<uint8_t>(t.width_mm), d[13] = static_cast<uint8_t>(t.height_mm);
  d[14] = static_cast<uint8_t>((t.width_mm >> 8) << 4 | (t.height_mm >> 8 & 0x0F));
  d[15] = 0, d[16] = 0;
  // Digital separate sync (bits 4-3) with the polarities in bits 2 and 1.
  d[17] = static_cast<uint8_t>((t.interlaced ? 0x80 : 0) | 0x18 | (t.v_positive ? 0x04 : 0) |
                               (t.h_positive ? 0x02 : 0));
}

void EdidText(uint8_t tag, const std::string& text, uint8_t* d) {
  d[0] = d[1] = d[2] = 0, d[3] = tag, d[4] = 0;
  size_t i = 0;
  for (; i < 13 && i < text.size(); ++i) d[5 + i] = static_cast<uint8_t>(text[i]);
  if (i < 13) d[5 + i++] = 0x0A;
  for (; i < 13; ++i) d[5 + i] = 0x20;
}

}  // namespace

std::array<uint8_t, 128> BuildEdid(const EdidOptions& o) {
  std::array<uint8_t, 128> e{};
  const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  std::copy(header, header + 8, e.begin());
  // Manufacturer: three letters of five bits each (A = 1), big-endian.
  auto letter = [&](size_t i) {
    return static_cast<uint16_t>(i < o.manufacturer.size() ? (o.manufacturer[i] - '@') & 31 : 0);
  };
  const uint16_t id = static_cast<uint16_t>(letter(0) << 10 | letter(1) << 5 | letter(2));
  e[8] = static_cast<uint8_t>(id >> 8), e[9] = static_cast<uint8_t>(id);
  e[10] = static_cast<uint8_t>(o.product), e[11] = static_cast<uint8_t>(o.product >> 8);
  for (int i = 0; i < 4; ++i) e[12 + i] = static_cast<uint8_t>(o.serial >> (8 * i));
  e[16] = o.week, e[17] = o.year;
  e[18] = 1, e[19] = o.revision;
  // Basic parameters: input (digital bit 7; analog: separate sync supported), size in cm,
  // gamma 2.2, features (standby, suspend, off; RGB colour; the standard (sRGB) colour space,
  // whose chromaticities follow; first detailed timing preferred).
  e[20] = o.digital ? 0x80 : 0x08;
  const EdidDetailedTiming first = o.detailed.empty() ? EdidDetailedTiming{} : o.detailed[0];
  e[21] = static_cast<uint8_t>(first.width_mm / 10),
  e[22] = static_cast<uint8_t>(first.height_mm / 10);
  e[23] = 120;
  e[24] = static_cast<uint8_t>(0xEC | (o.detailed.empty() ? 0 : 0x02));
  // Chromaticity of a common display: red 0.640/0.330, green 0.300/0.600, blue 0.150/0.060,
  // white 0.3127/0.3290 (10-bit fractions: low bits first, then the high bytes).
  const uint16_t chroma[8] = {655, 338, 307, 614, 154, 61, 320, 337};
  e[25] = static_cast<uint8_t>((chroma[0] & 3) << 6 | (chroma[1] & 3) << 4 | (chroma[2] & 3) << 2 |
                               (chroma[3] & 3));
  e[26] = static_cast<uint8_t>((chroma[4] & 3) << 6 | (chroma[5] & 3) << 4 | (chroma[6] & 3) << 2 |
                               (chroma[7] & 3));
  for (int i = 0; i < 8; ++i) e[27 + i] = static_cast<uint8_t>(chroma[i] >> 2);
  e[35] = o.established[0], e[36] = o.established[1], e[37] = o.established[2];
  for (int i = 0; i < 8; ++i) {
    uint8_t* s = &e[38 + 2 * i];
    if (i < static_cast<int>(o.standard.size())) {
      const auto [width, refresh] = o.standard[static_cast<size_t>(i)];
      const uint8_t aspect = width == 1280 ? 2 : 1;  // 5:4 or 4:3
      s[0] = static_cast<uint8_t>(width / 8 - 31);
      s[1] = static_cast<uint8_t>(aspect << 6 | ((refresh - 60) & 0x3F));
    } else {
      s[0] = s[1] = 0x01;
    }
  }
  // Descriptors: the detailed timings, then range limits and the name while room remains.
  size_t slot = 0;
  for (const auto& t : o.detailed)
    if (slot < 4) EdidDetailed(t, &e[54 + 18 * slot++]);
  if (o.range_limits && slot < 4) {
    uint8_t* d = &e[54 + 18 * slot++];
    d[3] = 0xFD;
    d[5] = o.v_min_hz, d[6] = o.v_max_hz, d[7] = o.h_min_khz, d[8] = o.h_max_khz,
    d[9] = o.max_clock_10mhz;
    d[10] = 0x00;
    d[11] = 0x0A;
    for (int i = 12; i < 18; ++i) d[i] = 0x20;
  }
  if (slot < 4) EdidText(0xFC, o.name, &e[54 + 18 * slot++]);
  if (slot < 4) EdidText(0xFF, std::to_string(o.serial), &e[54 + 18 * slot++]);
  while (slot < 4) {
    uint8_t* d = &e[54 + 18 * slot++];
    d[3] = 0x10;  // dummy descriptor
  }
  e[126] = 0;
  unsigned sum = 0;
  for (int i = 0; i < 127; ++i) sum += e[i];
  e[127] = static_cast<uint8_t>((256 - sum % 256) % 256 + (o.bad_checksum ? 1 : 0));
  return e;
}

}  // namespace sim
