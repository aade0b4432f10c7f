// What the emulations of the instruction forms that reach a register window share: operand
// decoding, the thread's general registers and the way each access reaches a window or memory.
#pragma once
#include <cstddef>
#include <cstdint>

#include "winplat/register_move_sim.h"

namespace winkernel {

constexpr uint64_t kMoveFlagDirection = 0x400;

inline uint64_t MoveMask(unsigned size) {
  return size >= 8 ? ~uint64_t{0} : (uint64_t{1} << (size * 8)) - 1;
}

// The prefixes before an instruction's opcode (REX included).
struct MovePrefixes {
  bool operand_size = false;  // 0x66
  bool lock = false;          // 0xF0
  bool rep = false;           // 0xF3
  bool repne = false;         // 0xF2
  uint8_t rex = 0;
};

// A ModRM memory operand. `reg` is ModRM's reg field widened by REX.R (or VEX.R).
struct MoveOperand {
  uint64_t address = 0;
  unsigned reg = 0;
  bool rip_relative = false;  // the address still lacks the next instruction's address
};

// Decodes the ModRM byte at code[i] with its SIB and displacement, advancing i; false when the
// operand is a register (such an instruction cannot have faulted on memory).
bool DecodeMoveOperand(const uint8_t* code, size_t& i, bool rex_r, bool rex_x, bool rex_b,
                       const MoveRegisters& regs, MoveOperand& operand);

// One access of `size` bytes (1, 2, 4 or 8) in a window, or in ordinary memory where the
// target lets the instruction reach it (the other side of a string move).
bool ReachWindowOrMemory(const MoveTarget& target, uint64_t address, unsigned size, bool write,
                         uint64_t* value);

// The string moves (movs, stos, lods, each with or without a repeat prefix) at code[i], the
// prefixes before them already read.
MoveResult EmulateStringMove(const uint8_t* code, size_t i, const MovePrefixes& prefixes,
                             MoveRegisters& regs, const MoveTarget& target);

// The SSE moves whose second opcode byte (after 0x0F) is code[i], and the
// AVX moves whose VEX prefix starts at code[i]. kUnknown for every other form.
MoveResult EmulateVectorMove(const uint8_t* code, size_t i, const MovePrefixes& prefixes,
                             MoveRegisters& regs, const MoveTarget& target);
MoveResult EmulateVexMove(const uint8_t* code, size_t i, MoveRegisters& regs,
                          const MoveTarget& target);

}  // namespace winkernel
