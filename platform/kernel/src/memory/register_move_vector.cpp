// The SSE and AVX moves a compiler emits for a copy of a structure or a wide value through a
// window (movups, movdqu, movdqa, movntdq, movd, movq, movss, movsd, lddqu and their VEX forms,
// of 4, 8, 16 or 32 bytes). A 4- or 8-byte move is one access of its width; a 16- or 32-byte
// move reaches the device as 4-byte accesses in ascending address order, as the device decodes
// a wide write into its 32-bit registers. The move reads or writes only what its width gives;
// what a load leaves in the rest of the vector register follows the instruction's form.
#include <cstring>

#include "register_move_internal.h"

namespace winkernel {

namespace {

constexpr unsigned kVectorChunk = 4;

// A vector move: its direction, width and how far a load zeroes the register (bytes from the
// start; 0 keeps everything past the width, as a legacy 16-byte load keeps the upper half).
struct VectorForm {
  bool load;
  unsigned bytes;
  unsigned zero_to;
};

enum VectorPrefix : unsigned { kVectorNone, kVector66, kVectorF3, kVectorF2 };

// The memory forms of the moves. `wide`: VEX.L (32 bytes) or the W bit for movd/movq; `vex`
// selects the VEX rules (every load zeroes the register up to its 32 bytes).
bool ClassifyVectorMove(uint8_t op, unsigned prefix, bool vex, bool vex_l, bool rex_w,
                        VectorForm& form) {
  const unsigned full = vex && vex_l ? 32 : 16;
  const unsigned keep = vex ? 32 : 0;  // a VEX load zeroes up to 32 bytes, a legacy one keeps them
  auto packed = [&](bool load) {
    form = {load, full, keep};
    return true;
  };
  auto scalar = [&](bool load, unsigned bytes) {
    if (vex && vex_l && (op == 0x6E || op == 0x7E || op == 0xD6)) return false;
    form = {load, bytes, load ? (vex ? 32u : 16u) : 0u};
    return true;
  };
  switch (op) {
    case 0x10:
    case 0x11: {
      const bool load = op == 0x10;
      if (prefix == kVectorF3) return scalar(load, 4);  // movss
      if (prefix == kVectorF2) return scalar(load, 8);  // movsd
      return packed(load);                              // movups, movupd
    }
    case 0x28:
    case 0x29:  // movaps, movapd
      if (prefix == kVectorF3 || prefix == kVectorF2) return false;
      return packed(op == 0x28);
    case 0x2B:  // movntps, movntpd
      if (prefix == kVectorF3 || prefix == kVectorF2) return false;
      return packed(false);
    case 0x6F:
    case 0x7F:  // movdqa, movdqu (without a prefix: an MMX register)
      if (prefix != kVector66 && prefix != kVectorF3) return false;
      return packed(op == 0x6F);
    case 0xE7:  // movntdq
      if (prefix != kVector66) return false;
      return packed(false);
    case 0xF0:  // lddqu
      if (prefix != kVectorF2) return false;
      return packed(true);
    case 0x6E:  // movd, movq into the register
      if (prefix != kVector66) return false;
      return scalar(true, rex_w ? 8 : 4);
    case 0x7E:  // movd, movq out of it; with F3, movq into it
      if (prefix == kVector66) return scalar(false, rex_w ? 8 : 4);
      if (prefix == kVectorF3) return scalar(true, 8);
      return false;
    case 0xD6:  // movq out of the register
      if (prefix != kVector66) return false;
      return scalar(false, 8);
    default:
      return false;
  }
}

MoveResult RunVectorMove(const VectorForm& form, uint64_t address, unsigned reg,
                         MoveRegisters& regs, const MoveTarget& target) {
  uint8_t* vector = regs.vector[reg];
  const unsigned chunk = form.bytes <= 8 ? form.bytes : kVectorChunk;
  uint8_t loaded[32] = {};
  for (unsigned at = 0; at < form.bytes; at += chunk) {
    uint64_t value = 0;
    if (!form.load) std::memcpy(&value, vector + at, chunk);
    if (!target.access(target.context, static_cast<uintptr_t>(address + at), chunk, !form.load,
                       &value))
      return MoveResult::kOutsideWindow;
    if (form.load) std::memcpy(loaded + at, &value, chunk);
  }
  if (form.load) {
    std::memcpy(vector, loaded, form.bytes);
    if (form.zero_to > form.bytes) std::memset(vector + form.bytes, 0, form.zero_to - form.bytes);
  }
  return MoveResult::kDone;
}

}  // namespace

MoveResult EmulateVectorMove(const uint8_t* code, size_t i, const MovePrefixes& prefixes,
                             MoveRegisters& regs, const MoveTarget& target) {
  if ((prefixes.rep && prefixes.repne) ||
      ((prefixes.rep || prefixes.repne) && prefixes.operand_size))
    return MoveResult::kUnknown;
  const unsigned prefix = prefixes.rep            ? kVectorF3
                          : prefixes.repne        ? kVectorF2
                          : prefixes.operand_size ? kVector66
                                                  : kVectorNone;
  const uint8_t rex = prefixes.rex;
  VectorForm form{};
  if (!ClassifyVectorMove(code[i++], prefix, false, false, rex & 8, form))
    return MoveResult::kUnknown;
  MoveOperand operand;
  if (!DecodeMoveOperand(code, i, rex & 4, rex & 2, rex & 1, regs, operand))
    return MoveResult::kUnknown;
  if (operand.rip_relative) operand.address += regs.rip + i;
  const MoveResult result = RunVectorMove(form, operand.address, operand.reg, regs, target);
  if (result == MoveResult::kDone) regs.rip += i;
  return result;
}

MoveResult EmulateVexMove(const uint8_t* code, size_t i, MoveRegisters& regs,
                          const MoveTarget& target) {
  // Two-byte form C5 [R vvvv L pp]; three-byte form C4 [R X B mmmmm] [W vvvv L pp]. R, X, B and
  // vvvv are stored inverted.
  const bool three = code[i] == 0xC4;
  bool rex_r = !(code[i + 1] & 0x80), rex_x = false, rex_b = false, w = false;
  uint8_t last = code[i + 1];
  if (three) {
    rex_x = !(code[i + 1] & 0x40);
    rex_b = !(code[i + 1] & 0x20);
    if ((code[i + 1] & 0x1F) != 1) return MoveResult::kUnknown;  // only the 0x0F map
    last = code[i + 2];
    w = last & 0x80;
  }
  i += three ? 3 : 2;
  if (((last >> 3) & 0xF) != 0xF) return MoveResult::kUnknown;  // the moves have no vvvv operand
  VectorForm form{};
  if (!ClassifyVectorMove(code[i++], last & 3, true, last & 4, w, form))
    return MoveResult::kUnknown;
  MoveOperand operand;
  if (!DecodeMoveOperand(code, i, rex_r, rex_x, rex_b, regs, operand)) return MoveResult::kUnknown;
  if (operand.rip_relative) operand.address += regs.rip + i;
  const MoveResult result = RunVectorMove(form, operand.address, operand.reg, regs, target);
  if (result == MoveResult::kDone) regs.rip += i;
  return result;
}

}  // namespace winkernel
