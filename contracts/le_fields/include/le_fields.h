// Little-endian (and one big-endian) fields of the binary layouts that the firmware defines: the
// SMBIOS, ACPI and boot tables and the option-card areas. Each field is a byte array with explicit
// accessors, so a layout struct built from them has no padding and byte alignment, can be copied
// to and from memory as it lies, and every access states its byte order.
#pragma once
#include <cstdint>

namespace lefields {

struct Le16 {
  uint8_t b[2];
  constexpr uint16_t Get() const { return static_cast<uint16_t>(b[0] | b[1] << 8); }
  constexpr void Set(uint16_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
  }
};
struct Le32 {
  uint8_t b[4];
  constexpr uint32_t Get() const {
    return static_cast<uint32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
  }
  constexpr void Set(uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  }
};
struct Le64 {
  uint8_t b[8];
  constexpr uint64_t Get() const {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return v;
  }
  constexpr void Set(uint64_t v) {
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  }
};
// Big-endian: the key indexes of the option-card record templates.
struct Be16 {
  uint8_t b[2];
  constexpr uint16_t Get() const { return static_cast<uint16_t>(b[0] << 8 | b[1]); }
  constexpr void Set(uint16_t v) {
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
  }
};
static_assert(sizeof(Le16) == 2 && sizeof(Le32) == 4 && sizeof(Le64) == 8 && sizeof(Be16) == 2);
static_assert(alignof(Le16) == 1 && alignof(Le32) == 1 && alignof(Le64) == 1 && alignof(Be16) == 1);

}  // namespace lefields
