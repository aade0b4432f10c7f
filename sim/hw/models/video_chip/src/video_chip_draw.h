// Helpers the drawing engine's operations share: register reads from the plain register image,
// the pixel size, the boolean operation and the text of a strict-mode fault.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "sim/hw/models/video_chip.h"

namespace sim {

inline uint32_t VcReg(const uint8_t* plain, uint32_t offset) {
  uint32_t v = 0;
  std::memcpy(&v, plain + offset, 4);
  return v;
}

// Bytes per pixel of the pixel format in 0x1C04 bits 1-0.
inline unsigned VcBytesPerPixel(const uint8_t* plain) {
  static constexpr unsigned kBytes[4] = {1, 2, 4, 3};
  return kBytes[VcReg(plain, vchip::kAccess) & 3];
}

// The result bit for source s and destination d is bit 2s + d of the operation code.
inline uint8_t VcCombine(unsigned op, uint8_t s, uint8_t d) {
  const uint8_t m0 = (op & 1) ? 0xFF : 0, m1 = (op & 2) ? 0xFF : 0, m2 = (op & 4) ? 0xFF : 0,
                m3 = (op & 8) ? 0xFF : 0;
  return static_cast<uint8_t>((m0 & ~s & ~d) | (m1 & ~s & d) | (m2 & s & ~d) | (m3 & s & d));
}

inline std::string VcHex(const char* text, uint64_t value) {
  char out[160];
  std::snprintf(out, sizeof out, text, static_cast<unsigned long long>(value));
  return out;
}

}  // namespace sim
