// Little-endian fields of firmware tables and resource lists, read byte by byte so that any
// alignment of the table is fine.
#pragma once
#include <cstdint>

inline uint16_t _HwqReadLe16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

inline uint32_t _HwqReadLe32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                               static_cast<uint32_t>(bytes[3]) << 24);
}

inline uint64_t _HwqReadLe64(const uint8_t* bytes) {
  return static_cast<uint64_t>(_HwqReadLe32(bytes + 4)) << 32 | _HwqReadLe32(bytes);
}
