// The drawing engine's packet port: a programmed-I/O writer pushes packets through the register
// window below 0x1C00 one dword at a time, and each whole packet runs as primary DMA would run it.
#include "sim/hw/models/video_chip.h"
#include "video_chip_draw.h"
#include "video_chip_state.h"

namespace sim {

namespace {

// A header's dwords with its data: a secondary call's end (0x91) or a soft trap (0x92) ends it.
unsigned VcPortPacketDwords(uint32_t header) {
  for (unsigned i = 0; i < 4; ++i) {
    const uint32_t index = (header >> (8 * i)) & 0xFF;
    if (index == 0x91 || index == 0x92) return i + 2;
  }
  return 5;
}

}  // namespace

void VideoChip::PacketPortWrite(uint32_t value) {
  State& s = S();
  s.port_words[s.port_fill++] = value;
  const unsigned dwords = VcPortPacketDwords(s.port_words[0]);
  if (s.port_fill < dwords) return;
  s.port_fill = 0;
  for (unsigned i = 0; i + 1 < dwords; ++i) {
    const uint32_t index = (s.port_words[0] >> (8 * i)) & 0xFF;
    const uint32_t offset = index < 0x80 ? 0x1C00 + 4 * index : 0x2C00 + 4 * (index - 0x80);
    if (offset == vchip::kSecondaryStart || offset == vchip::kSecondaryEnd ||
        offset == vchip::kSoftTrap) {
      StrictFault(VcHex("packet port write of 0x%04llX, a register of DMA alone", offset));
      continue;
    }
    EngineWrite(offset, s.port_words[i + 1]);
  }
}

}  // namespace sim
