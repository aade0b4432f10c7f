// What the gigabit server NIC model's physical and virtual functions share about their descriptor
// queues: the registers of a queue's bank and the little-endian fields of a descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sim::gbqueue {

// Offsets within a queue's register bank.
constexpr uint32_t kBaseLow = 0x00, kBaseHigh = 0x04, kLength = 0x08, kSplit = 0x0C, kHead = 0x10,
                   kTail = 0x18, kQueueControl = 0x28, kWriteBackLow = 0x38, kWriteBackHigh = 0x3C;
// The queue control register's enable bit.
constexpr uint32_t kQueueEnable = 1u << 25;
// Packets a function keeps of those it left on the wire; the oldest go first.
constexpr size_t kWireKept = 256;

inline uint32_t Dword(const uint8_t* bytes, unsigned at) {
  uint32_t v;
  std::memcpy(&v, bytes + at, 4);
  return v;
}
inline void PutDword(uint8_t* bytes, unsigned at, uint32_t v) {
  std::memcpy(bytes + at, &v, 4);
}
inline uint64_t Qword(const uint8_t* bytes, unsigned at) {
  uint64_t v;
  std::memcpy(&v, bytes + at, 8);
  return v;
}

}  // namespace sim::gbqueue
