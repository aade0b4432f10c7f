// Size arithmetic that the PCI model, its description and the port space share.
#pragma once
#include <cstdint>

namespace sim {

// All ones in the lanes of an access of `size` bytes; every lane for a size other than 1 or 2.
inline uint32_t AllOnes(unsigned size) {
  return size == 1 ? 0xFFu : size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
}

// `value` rounded up to a multiple of `alignment`.
inline uint64_t RoundUpTo(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace sim
