// Byte helpers that the firmware's table builders and the option-card readers share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// A 16-bit value, little-endian, at a place in a table being built.
inline void PutLe16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// A 32-bit value, little-endian, at a place in a table being built.
inline void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Whether none of the bytes is set (an area that was never written).
inline bool AllZero(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (bytes[i]) return false;
  return true;
}

}  // namespace sim
