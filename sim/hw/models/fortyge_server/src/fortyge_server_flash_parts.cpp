// The serial flash parts a 40 GbE card is built with, one per size: the JEDEC manufacturer and
// device bytes the part answers to its identification command and the part id register shows.
#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

constexpr FortygeFlashPart kFortygeFlashParts[] = {
    {0x80000, 0x9D, 0x7E},   // 4 Mbit
    {0x100000, 0x9D, 0x13},  // 8 Mbit
    {0x200000, 0x9D, 0x14},  // 16 Mbit
    {0x400000, 0x20, 0x19},  // 32 Mbit, of a second maker
    {0x800000, 0x20, 0x19},  // 64 Mbit, the same family
};

}  // namespace

const FortygeFlashPart& FortygeFlashPartOf(uint32_t bytes) {
  for (const FortygeFlashPart& part : kFortygeFlashParts)
    if (part.bytes == bytes) return part;
  return kFortygeFlashParts[0];
}

}  // namespace sim
