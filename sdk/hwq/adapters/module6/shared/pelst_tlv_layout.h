// Fields of a TLV header word.
#pragma once
#include <cstdint>

inline constexpr uint32_t PELST_TLV_FLAG_MESSAGE = 0x1;  // in the flag field (bit 16)
inline constexpr uint32_t PELST_TLV_MAX_LENGTH = 0xFFF;  // the 12-bit length field
// Nests that a reader follows inside one another before it gives up on a message.
inline constexpr uint32_t PELST_TLV_MAX_NEST_DEPTH = 4;

inline constexpr uint32_t PelstTlvId(uint32_t header) { return header & 0xFFFF; }
inline constexpr uint32_t PelstTlvFlags(uint32_t header) { return (header >> 16) & 0xF; }
inline constexpr uint32_t PelstTlvLength(uint32_t header) { return header >> 20; }
inline constexpr uint32_t PelstTlvWords(uint32_t length) { return (length + 3) / 4; }
inline constexpr uint32_t PelstTlvHeader(uint32_t id, uint32_t flags, uint32_t length) {
  return (id & 0xFFFF) | (flags & 0xF) << 16 | (length & 0xFFF) << 20;
}
inline constexpr uint32_t PelstTlvWithLength(uint32_t header, uint32_t length) {
  return (header & 0xFFFFF) | (length & 0xFFF) << 20;
}
