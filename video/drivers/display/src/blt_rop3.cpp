// The decomposition of each raster operation of pattern, source and destination into steps of
// two operands over the destination and one temporary surface. Every such operation f is
// (D AND x) XOR y with x = f(D=1) XOR f(D=0) and y = f(D=0), both functions of pattern and source
// alone: each is made in the temporary surface (a copy of the source, then a pattern operation on
// it) and combined into the destination. Operations that ignore the pattern or the source have
// no list.
#include "blt.h"

namespace {

// Step fields: ROP4 in bits 0-15, target in 16-19, source in 20-23.
constexpr uint32_t kToDestination = 3u << 16, kToTemporary = 4u << 16;
constexpr uint32_t kFromNone = 1u << 20, kFromSource = 2u << 20, kFromTemporary = 4u << 20;

constexpr uint32_t Rop4(uint32_t rop3) {
  return rop3 | rop3 << 8;
}

// The truth table of a function of pattern and source (bit 2p + s) as a ROP3 of pattern and
// destination, the temporary surface holding the source in the destination's place.
constexpr uint32_t PatternStep(uint32_t table) {
  uint32_t rop3 = 0;
  for (uint32_t p = 0; p < 2; ++p)
    for (uint32_t s = 0; s < 2; ++s)
      for (uint32_t d = 0; d < 2; ++d)
        if ((table >> (2 * p + d)) & 1) rop3 |= 1u << (4 * p + 2 * s + d);
  return rop3;
}

struct TernaryTable {
  uint32_t steps[256][7] = {};
  constexpr TernaryTable() {
    for (uint32_t rop3 = 0; rop3 < 256; ++rop3) {
      const bool pattern = ((rop3 >> 4) ^ rop3) & 0x0F, source = ((rop3 >> 2) ^ rop3) & 0x33;
      if (!pattern || !source) continue;
      // f(D=0) and f(D=1) as tables of pattern and source (bit 2p + s).
      uint32_t f0 = 0, f1 = 0;
      for (uint32_t i = 0; i < 4; ++i) {
        f0 |= ((rop3 >> (2 * i)) & 1) << i;
        f1 |= ((rop3 >> (2 * i + 1)) & 1) << i;
      }
      const uint32_t x = f0 ^ f1, y = f0;
      uint32_t* out = steps[rop3];
      auto make = [&out](uint32_t table) {
        *out++ = kToTemporary | kFromSource | Rop4(0xCC);
        *out++ = kToTemporary | kFromNone | Rop4(PatternStep(table));
      };
      if (x == 0) {  // f = y
        make(y);
        *out++ = kToDestination | kFromTemporary | Rop4(0xCC);
      } else if (x == 0xF) {  // f = D XOR y
        make(y);
        *out++ = kToDestination | kFromTemporary | Rop4(0x66);
      } else if (y == 0 || y == 0xF) {  // f = D AND x, or its inverse
        make(x);
        *out++ = kToDestination | kFromTemporary | Rop4(y == 0 ? 0x88 : 0x77);
      } else {
        make(x);
        *out++ = kToDestination | kFromTemporary | Rop4(0x88);
        make(y);
        *out++ = kToDestination | kFromTemporary | Rop4(0x66);
      }
    }
  }
};

constexpr TernaryTable kTernary;

}  // namespace

const uint32_t* DvTernarySteps(ULONG rop3) {
  const uint32_t* steps = kTernary.steps[rop3 & 0xFF];
  return steps[0] != 0 ? steps : nullptr;
}
