// The copy of a card's PCI configuration space that the monitor reads (the first 256 bytes) and
// the little-endian words taken from it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace nictherm {

constexpr uint32_t kConfigDwords = 64;

inline uint16_t ConfigWord(const uint32_t* config, size_t offset) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(config);
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}  // namespace nictherm
