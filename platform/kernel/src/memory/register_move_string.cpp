// The string moves that a copy or fill of a register window compiles to (rep movs, rep stos)
// and the string load: one device access of the element's width per element, in the order the
// direction flag gives, the other side of a copy in ordinary memory or in a window.
#include "register_move_internal.h"

namespace winkernel {

namespace {

constexpr unsigned kStringSource = 6, kStringDestination = 7, kStringCount = 1, kStringValue = 0;

void StoreStringValue(MoveRegisters& regs, unsigned size, uint64_t value) {
  uint64_t& rax = regs.gpr[kStringValue];
  if (size == 4)
    rax = value & 0xFFFFFFFF;  // a 32-bit result clears the upper half
  else
    rax = (rax & ~MoveMask(size)) | (value & MoveMask(size));
}

}  // namespace

MoveResult EmulateStringMove(const uint8_t* code, size_t i, const MovePrefixes& prefixes,
                             MoveRegisters& regs, const MoveTarget& target) {
  const uint8_t op = code[i++];
  const bool rex_w = prefixes.rex & 8;
  const unsigned size = (op & 1) == 0 ? 1 : rex_w ? 8 : prefixes.operand_size ? 2 : 4;
  const bool reads_source = op == 0xA4 || op == 0xA5 || op == 0xAC || op == 0xAD;
  const bool writes_destination = op <= 0xAB;
  const bool repeated = prefixes.rep || prefixes.repne;  // either repeats a move, store or load
  const int64_t step = (regs.rflags & kMoveFlagDirection) ? -int64_t{size} : int64_t{size};
  uint64_t elements = repeated ? regs.gpr[kStringCount] : 1;
  for (; elements != 0; --elements) {
    uint64_t value = regs.gpr[kStringValue] & MoveMask(size);
    if (reads_source) {
      if (!ReachWindowOrMemory(target, regs.gpr[kStringSource], size, false, &value))
        return MoveResult::kOutsideWindow;
      regs.gpr[kStringSource] += static_cast<uint64_t>(step);
    }
    if (writes_destination) {
      if (!ReachWindowOrMemory(target, regs.gpr[kStringDestination], size, true, &value))
        return MoveResult::kOutsideWindow;
      regs.gpr[kStringDestination] += static_cast<uint64_t>(step);
    } else {
      StoreStringValue(regs, size, value);
    }
    if (repeated) --regs.gpr[kStringCount];
  }
  regs.rip += i;
  return MoveResult::kDone;
}

}  // namespace winkernel
