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

// Command bit 31: no clip rectangle loaded; the operation ignores the clip window.
inline constexpr uint32_t kVcUnclipped = 1u << 31;
// The linear row copy of older boards: its first row's linear pixel address and its row count,
// whose write starts it.
inline constexpr uint32_t kVcLinearRowAddress = 0x1EA0, kVcLinearRowCount = 0x1EA8;
// Pitch bit 15: a bitmap addressed linearly. Image loads then count their rows (0x1C90) in units
// of 32 pixels from the destination origin, whatever the pitch in bits 0-12.
inline constexpr uint32_t kVcLinearPitch = 0x8000, kVcLinearRowUnit = 32;

// The clip window of the destination: columns (inclusive) and rows as row x pitch; open when the
// command in 0x1C00 has bit 31.
struct VcClip {
  uint32_t left, right;
  uint64_t top, bottom;
  explicit VcClip(const uint8_t* r) {
    if (VcReg(r, vchip::kDrawControl) & kVcUnclipped) {
      left = 0, right = 0xFFFF, top = 0, bottom = UINT64_MAX;
      return;
    }
    left = VcReg(r, vchip::kLeftClip) & 0xFFFF, right = VcReg(r, vchip::kRightClip) & 0xFFFF;
    top = VcReg(r, vchip::kTopClip) & 0xFFFFFF, bottom = VcReg(r, vchip::kBottomClip) & 0xFFFFFF;
  }
  bool Row(int64_t y, uint64_t pitch) const {
    return y >= 0 && static_cast<uint64_t>(y) * pitch >= top &&
           static_cast<uint64_t>(y) * pitch <= bottom;
  }
};

// The loaded destination surface: pixel size, pitch (pixels), origin (bytes) and clip window.
struct VcTarget {
  unsigned bpp;
  uint64_t pitch, origin;
  VcClip clip;
  explicit VcTarget(const uint8_t* r)
      : bpp(VcBytesPerPixel(r)),
        pitch(VcReg(r, vchip::kPitch) & 0x1FFF),
        origin(VcReg(r, vchip::kDestinationOrigin)),
        clip(r) {}
};

// A copy's source and rectangle: the source origin (bytes), pitch (pixels, negative bottom to
// top) and first pixel of its first run; the direction; the destination columns left (signed: a
// run may start left of the surface, the clip window hiding what lies there) .. right (inclusive) and the rows (top << 16 | height of the operation); the boolean operation.
struct VcCopy {
  uint64_t source;
  int64_t source_pitch, start;
  bool leftwards, upwards;
  int64_t left, right, top, height;
  unsigned op;
  VcCopy(const uint8_t* r, uint32_t rows)
      : source(VcReg(r, vchip::kSourceOrigin)),
        source_pitch(static_cast<int32_t>(VcReg(r, vchip::kSourcePitch))),
        start(VcReg(r, vchip::kSourceStart) & 0xFFFFFF),
        leftwards(VcReg(r, vchip::kDirection) & 1),
        upwards(VcReg(r, vchip::kDirection) & 4),
        left(static_cast<int16_t>(VcReg(r, vchip::kXBounds) & 0xFFFF)),
        right(VcReg(r, vchip::kXBounds) >> 16),
        top(rows >> 16),
        height(rows & 0xFFFF),
        op((VcReg(r, vchip::kDrawControl) >> 16) & 0xF) {}
};

inline std::string VcHex(const char* text, uint64_t value) {
  char out[160];
  std::snprintf(out, sizeof out, text, static_cast<unsigned long long>(value));
  return out;
}

}  // namespace sim
