// Emulation of the x86-64 instructions a compiler emits for a plain volatile register access: the
// moves in both directions (with zero or sign extension and immediates), the arithmetic and
// logical operations, compares and tests whose memory operand is a register (a compiler may fold
// a volatile load into a compare), and the locked read-modify-writes of interlocked operations.
// String and vector moves have their own files. Anything else is left to the next fault handler.
#include <cstring>

#include "register_move_internal.h"

namespace winkernel {

namespace {

// The masks sit at the processor's own RFLAGS bit positions, so they apply directly to the
// thread's rflags without any translation.
constexpr uint64_t kFlagCarry = 0x1, kFlagParity = 0x4, kFlagAdjust = 0x10, kFlagZero = 0x40,
                   kFlagSign = 0x80, kFlagOverflow = 0x800;
// The flags that MoveAlu replaces as a group. Bits outside this set, such as the direction flag
// the string moves depend on, pass through an emulated operation unchanged.
constexpr uint64_t kMoveStatusFlags =
    kFlagCarry | kFlagParity | kFlagAdjust | kFlagZero | kFlagSign | kFlagOverflow;

// The order is the processor's encoding: ClassifyMove takes these values straight from bits 3-5 of
// the opcode or from ModRM's reg field, so the enumerators must not be reordered.
enum MoveAluOp : unsigned { kAluAdd, kAluOr, kAluAdc, kAluSbb, kAluAnd, kAluSub, kAluXor, kAluCmp };

// The top bit of an operand of `size` bytes, for example 0x8000 for 2. A size of 0 would make the
// shift count wrap, so callers pass 1 to 8.
uint64_t MoveSignBit(unsigned size) {
  return uint64_t{1} << (size * 8 - 1);
}

// Widens to 64 bits whatever the destination's width; WriteGpr later cuts the result down. With
// size 1, 0x80 becomes 0xFFFFFFFFFFFFFF80 and 0x7F stays 0x7F.
uint64_t MoveSignExtend(uint64_t value, unsigned size) {
  value &= MoveMask(size);
  return (value & MoveSignBit(size)) ? value | ~MoveMask(size) : value;
}

// Without a REX prefix, byte registers 4-7 are AH, CH, DH and BH.
bool IsHighByteRegister(unsigned n, unsigned size, bool rex) {
  // Register n then stands for bits 8-15 of register n - 4, which is why ReadGpr and WriteGpr
  // index with n - 4.
  return size == 1 && !rex && n >= 4 && n < 8;
}

// Returns the value zero-extended. `rex` tells whether the instruction had a REX prefix at all,
// not whether a particular bit of it is set.
uint64_t ReadGpr(const MoveRegisters& r, unsigned n, unsigned size, bool rex) {
  if (IsHighByteRegister(n, size, rex)) return (r.gpr[n - 4] >> 8) & 0xFF;
  return r.gpr[n] & MoveMask(size);
}

// The width decides what survives: 1- and 2-byte writes keep the rest of the register, as the
// processor does, while 4- and 8-byte writes replace all of it.
void WriteGpr(MoveRegisters& r, unsigned n, unsigned size, bool rex, uint64_t value) {
  if (IsHighByteRegister(n, size, rex)) {
    r.gpr[n - 4] = (r.gpr[n - 4] & ~uint64_t{0xFF00}) | ((value & 0xFF) << 8);
  } else if (size == 4) {
    r.gpr[n] = value & 0xFFFFFFFF;  // a 32-bit result clears the upper half
  } else {
    r.gpr[n] = (r.gpr[n] & ~MoveMask(size)) | (value & MoveMask(size));
  }
}

// Computes a op b at the operand's width and replaces the status flags in `flags`. For compares
// and tests the caller uses only the flags and drops the result. The operands may arrive with bits
// above `size`, such as a sign-extended immediate, because both are masked first.
uint64_t MoveAlu(unsigned op, uint64_t a, uint64_t b, unsigned size, uint64_t& flags) {
  const uint64_t m = MoveMask(size), sign = MoveSignBit(size);
  a &= m;
  b &= m;
  // Taken before the status flags are cleared below, since adc and sbb use the incoming carry.
  const unsigned carry_in = (flags & kFlagCarry) ? 1 : 0;
  uint64_t r = 0;
  bool carry = false, overflow = false, adjust = false;
  switch (op) {
    case kAluAdd:
    case kAluAdc: {
      const unsigned c = op == kAluAdc ? carry_in : 0;
      // The sum is made in 128 bits so that the carry out of an 8-byte add is not lost. With size
      // 1, 0xFF + 1 gives wide = 0x100, so r is 0 and carry is set.
      const unsigned __int128 wide = static_cast<unsigned __int128>(a) + b + c;
      r = static_cast<uint64_t>(wide) & m;
      carry = wide > m;
      // Signed overflow happens when both operands have a sign that the result lacks: with size 1,
      // 0x7F + 1 = 0x80 sets it.
      overflow = ((a ^ r) & (b ^ r) & sign) != 0;
      adjust = ((a ^ b ^ r) & 0x10) != 0;
      break;
    }
    case kAluSub:
    case kAluSbb:
    case kAluCmp: {
      const unsigned c = op == kAluSbb ? carry_in : 0;
      r = (a - b - c) & m;
      // The borrow is compared in 128 bits because b + c would wrap to 0 for an 8-byte b of all
      // ones with a borrow coming in.
      carry = static_cast<unsigned __int128>(a) < static_cast<unsigned __int128>(b) + c;
      // A subtraction overflows only when the operands' signs differ and the result's sign differs
      // from a's: with size 1, 0x80 - 1 = 0x7F sets it.
      overflow = ((a ^ b) & (a ^ r) & sign) != 0;
      adjust = ((a ^ b ^ r) & 0x10) != 0;
      break;
    }
    case kAluOr:
      r = a | b;
      break;
    case kAluAnd:
      r = a & b;
      break;
    case kAluXor:
      r = a ^ b;
      break;
  }
  flags &= ~kMoveStatusFlags;
  if (carry) flags |= kFlagCarry;
  // Parity covers just the low byte of the result, whatever the operand size, and is set for an
  // even number of one bits.
  if (__builtin_parity(static_cast<unsigned>(r & 0xFF)) == 0) flags |= kFlagParity;
  if (adjust) flags |= kFlagAdjust;
  if (r == 0) flags |= kFlagZero;
  if (r & sign) flags |= kFlagSign;
  if (overflow) flags |= kFlagOverflow;
  return r;
}

// The kind selects the sequence of device accesses in EmulateRegisterMove, so instructions that
// share a kind must read and write memory in the same pattern.
enum class MoveKind {
  kLoad,
  kLoadZeroExtend,
  kLoadSignExtend,
  kStore,
  kStoreImmediate,
  kAluToMemory,
  kAluToRegister,
  kAluImmediate,
  kTest,
  kTestImmediate,
  kUnary,            // inc, dec, not, neg
  kExchange,         // xchg: always locked
  kExchangeAdd,      // xadd
  kCompareExchange,  // cmpxchg
  kBitTest,          // bt, bts, btr, btc
};

// Follows ModRM's reg field for opcode 0x0F 0xBA, where values 4 to 7 mean bt, bts, btr and btc.
// ClassifyTwoByteMove subtracts 4 and stores the rest, so the order is fixed.
enum MoveBitOp : unsigned { kBitTestOnly, kBitSet, kBitReset, kBitComplement };

enum MoveUnaryOp : unsigned { kUnaryInc, kUnaryDec, kUnaryNot, kUnaryNeg };

// What the classifiers learn from the opcode, before the operand is decoded. The memory and
// register sizes differ only for the extending loads.
struct MoveInstruction {
  MoveKind kind;
  unsigned memory_size;     // bytes of the memory operand
  unsigned register_size;   // bytes of the register operand
  unsigned immediate_size;  // bytes of the immediate in the instruction
  unsigned alu;             // MoveAluOp, MoveUnaryOp for kUnary, MoveBitOp for kBitTest
};

// Copied with memcpy because a field inside an instruction has no alignment.
int32_t MoveRead32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Sign-extends to 64 bits, as the processor does for immediates and displacements alike. Any size
// other than 1 or 2 reads four bytes.
uint64_t MoveImmediate(const uint8_t* p, unsigned size) {
  switch (size) {
    case 1:
      return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int8_t>(p[0])));
    case 2: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<uint64_t>(static_cast<int64_t>(v));
    }
    default:
      return static_cast<uint64_t>(static_cast<int64_t>(MoveRead32(p)));
  }
}

// The instruction an opcode names; false when it is not one of ours. `reg_field` is ModRM's
// reg field (some opcodes use it as an extension).
bool ClassifyMove(uint8_t op, const uint8_t* next, unsigned size, bool rex_w, MoveInstruction& in) {
  // `next` points at the ModRM byte, which is only peeked at here; DecodeMoveOperand consumes it
  // later.
  const unsigned reg_field = (next[0] >> 3) & 7;
  // An 8-byte operand also takes a 4-byte immediate, which MoveImmediate sign-extends.
  const unsigned imm = size == 2 ? 2 : 4;  // immediates of a full-size operand: 16 or 32 bits
  switch (op) {
    case 0x88:
      in = {MoveKind::kStore, 1, 1, 0, 0};
      return true;
    case 0x89:
      in = {MoveKind::kStore, size, size, 0, 0};
      return true;
    case 0x8A:
      in = {MoveKind::kLoad, 1, 1, 0, 0};
      return true;
    case 0x8B:
      in = {MoveKind::kLoad, size, size, 0, 0};
      return true;
    case 0x63:
      if (!rex_w) return false;
      in = {MoveKind::kLoadSignExtend, 4, 8, 0, 0};
      return true;
    case 0xC6:
      if (reg_field != 0) return false;
      in = {MoveKind::kStoreImmediate, 1, 1, 1, 0};
      return true;
    case 0xC7:
      if (reg_field != 0) return false;
      in = {MoveKind::kStoreImmediate, size, size, imm, 0};
      return true;
    case 0x84:
      in = {MoveKind::kTest, 1, 1, 0, kAluAnd};
      return true;
    case 0x85:
      in = {MoveKind::kTest, size, size, 0, kAluAnd};
      return true;
    case 0x80:
      in = {MoveKind::kAluImmediate, 1, 1, 1, reg_field};
      return true;
    case 0x81:
      in = {MoveKind::kAluImmediate, size, size, imm, reg_field};
      return true;
    // A one-byte immediate for a full-size operand: `and` of a 4-byte register with 0xF0 uses
    // 0xFFFFFFF0 after sign extension.
    case 0x83:
      in = {MoveKind::kAluImmediate, size, size, 1, reg_field};
      return true;
    case 0xF6:
    case 0xF7: {
      const unsigned s = op == 0xF6 ? 1 : size;
      if (reg_field == 0) {
        in = {MoveKind::kTestImmediate, s, s, op == 0xF6 ? 1 : imm, kAluAnd};
      } else if (reg_field == 2 || reg_field == 3) {
        in = {MoveKind::kUnary, s, s, 0, reg_field == 2 ? kUnaryNot : kUnaryNeg};
      } else {
        return false;  // mul, div: never a register access
      }
      return true;
    }
    case 0xFE:
    case 0xFF: {
      if (reg_field > 1) return false;  // calls and jumps through memory, push
      const unsigned s = op == 0xFE ? 1 : size;
      in = {MoveKind::kUnary, s, s, 0, reg_field == 0 ? kUnaryInc : kUnaryDec};
      return true;
    }
    case 0x86:
      in = {MoveKind::kExchange, 1, 1, 0, 0};
      return true;
    case 0x87:
      in = {MoveKind::kExchange, size, size, 0, 0};
      return true;
    default:
      break;
  }
  // The classic arithmetic block: bits 3-5 choose the operation, bit 1 the direction and bit 0 the
  // width. 0x3B gives alu 7 (cmp) and form 3, so memory is the second operand and the size is the
  // full one. Forms 4 and up have no ModRM operand of this kind and are refused.
  if (op < 0x40 && (op & 7) < 4) {
    const unsigned form = op & 7, alu = op >> 3;
    const unsigned s = (form & 1) ? size : 1;
    in = {form < 2 ? MoveKind::kAluToMemory : MoveKind::kAluToRegister, s, s, 0, alu};
    return true;
  }
  return false;
}

// The two-byte opcodes (after 0x0F) of general-register forms; false for every other one.
bool ClassifyTwoByteMove(uint8_t op, const uint8_t* next, unsigned size, MoveInstruction& in) {
  switch (op) {
    case 0xA3:
    case 0xAB:
    case 0xB3:
    case 0xBB:  // bt, bts, btr, btc with the bit number in a register
      if (size == 2) return false;
      in = {MoveKind::kBitTest, size, size, 0,
            op == 0xA3   ? kBitTestOnly
            : op == 0xAB ? kBitSet
            : op == 0xB3 ? kBitReset
                         : kBitComplement};
      return true;
    case 0xBA: {  // the same with an immediate bit number
      const unsigned reg_field = (next[0] >> 3) & 7;
      // Values below 4 are not bit operations, and letting them through would make the subtraction
      // below wrap.
      if (reg_field < 4 || size == 2) return false;
      in = {MoveKind::kBitTest, size, size, 1, reg_field - 4};
      return true;
    }
    case 0xB6:
    case 0xB7:
    case 0xBE:
    case 0xBF:
      in = {op < 0xB8 ? MoveKind::kLoadZeroExtend : MoveKind::kLoadSignExtend, (op & 1) ? 2u : 1u,
            size, 0, 0};
      return true;
    case 0xC3:  // movnti: a store that bypasses the caches, as every window access does
      if (size == 2) return false;
      in = {MoveKind::kStore, size, size, 0, 0};
      return true;
    case 0xB0:
    case 0xB1:
      in = {MoveKind::kCompareExchange, op == 0xB0 ? 1 : size, op == 0xB0 ? 1 : size, 0, 0};
      return true;
    case 0xC0:
    case 0xC1:
      in = {MoveKind::kExchangeAdd, op == 0xC0 ? 1 : size, op == 0xC0 ? 1 : size, 0, kAluAdd};
      return true;
    default:
      return false;
  }
}

// Whether a lock prefix is valid on the instruction (the processor raises an invalid-opcode
// fault on any other; the emulation leaves those to the next handler).
bool LockableMove(const MoveInstruction& in) {
  switch (in.kind) {
    case MoveKind::kAluToMemory:
    case MoveKind::kAluImmediate:
      return in.alu != kAluCmp;
    case MoveKind::kUnary:
    case MoveKind::kExchange:
    case MoveKind::kExchangeAdd:
    case MoveKind::kCompareExchange:
      return true;
    case MoveKind::kBitTest:
      return in.alu != kBitTestOnly;
    default:
      return false;
  }
}

// Returns the value to write back. Only `not` leaves `flags` untouched.
uint64_t MoveUnary(unsigned op, uint64_t value, unsigned size, uint64_t& flags) {
  switch (op) {
    case kUnaryInc:
    case kUnaryDec: {
      const uint64_t carry = flags & kFlagCarry;  // inc and dec keep the carry flag
      const uint64_t r = MoveAlu(op == kUnaryInc ? kAluAdd : kAluSub, value, 1, size, flags);
      flags = (flags & ~kFlagCarry) | carry;
      return r;
    }
    case kUnaryNot:
      return ~value & MoveMask(size);  // no flags change
    default:
      return MoveAlu(kAluSub, 0, value, size, flags);  // neg: 0 - value, carry when not 0
  }
}

// Holds the bus across a locked instruction's accesses.
class MoveBusHold {
 public:
  // The target is remembered only when holding is wanted, so the destructor releases exactly what
  // was taken. `target` must outlive this object, and a target without a bus callback is accepted.
  MoveBusHold(const MoveTarget& target, bool hold) : target_(hold ? &target : nullptr) {
    if (target_ && target_->bus) target_->bus(target_->context, true);
  }
  ~MoveBusHold() {
    if (target_ && target_->bus) target_->bus(target_->context, false);
  }
  // A copy would release the bus a second time.
  MoveBusHold(const MoveBusHold&) = delete;
  MoveBusHold& operator=(const MoveBusHold&) = delete;

 private:
  const MoveTarget* target_;
};

}  // namespace

bool DecodeMoveOperand(const uint8_t* code, size_t& i, bool rex_r, bool rex_x, bool rex_b,
                       const MoveRegisters& regs, MoveOperand& operand) {
  const uint8_t modrm = code[i++];
  const unsigned mod = modrm >> 6, rm = modrm & 7;
  // Set before the register-operand return below, so `reg` is valid even when the function returns
  // false.
  operand.reg = ((modrm >> 3) & 7) | (rex_r ? 8 : 0);
  if (mod == 3) return false;
  uint64_t address = 0;
  unsigned displacement_size = mod == 1 ? 1 : mod == 2 ? 4 : 0;
  operand.rip_relative = false;
  // The test uses rm without REX.B, so a base of register 12 also needs a SIB byte, just like
  // register 4. As an example, ModRM 0x44, SIB 0x8B and displacement 8 give gpr[3] + gpr[1] * 4 +
  // 8.
  if (rm == 4) {
    const uint8_t sib = code[i++];
    const unsigned index = ((sib >> 3) & 7) | (rex_x ? 8 : 0), base = sib & 7;
    // Index 4 means no index, but only after REX.X is merged in: register 12 is a valid index.
    if (index != 4) address += regs.gpr[index] << (sib >> 6);
    if (base == 5 && mod == 0)
      displacement_size = 4;
    else
      address += regs.gpr[base | (rex_b ? 8 : 0)];
  } else if (rm == 5 && mod == 0) {
    // The base is the address of the next instruction, which is unknown until any immediate has
    // been counted, so the caller adds it.
    operand.rip_relative = true;
    displacement_size = 4;
  } else {
    address += regs.gpr[rm | (rex_b ? 8 : 0)];
  }
  if (displacement_size) {
    // The displacement is signed and the addition wraps: a byte of 0xFC moves the address back by
    // 4.
    address += MoveImmediate(&code[i], displacement_size);
    i += displacement_size;
  }
  operand.address = address;
  return true;
}

// The window is tried first and memory is only the fallback. False means that neither took the
// access, or that the target offers no memory callback.
bool ReachWindowOrMemory(const MoveTarget& target, uint64_t address, unsigned size, bool write,
                         uint64_t* value) {
  const auto a = static_cast<uintptr_t>(address);
  if (target.access(target.context, a, size, write, value)) return true;
  return target.memory != nullptr && target.memory(target.context, a, size, write, value);
}

// Decodes prefixes, opcode, operand and immediate in that order, then performs the accesses and
// commits registers. String, vector and VEX forms are handed over on the way. kUnknown is returned
// before this function makes any access, and kOutsideWindow as soon as one is refused. In both
// cases rip still points at the instruction.
MoveResult EmulateRegisterMove(const uint8_t* code, MoveRegisters& regs, const MoveTarget& target) {
  size_t i = 0;
  MovePrefixes prefixes;
  for (;; ++i) {
    // At most four prefixes are accepted, which also bounds how far the scan reads.
    if (i >= 5) return MoveResult::kUnknown;
    const uint8_t b = code[i];
    if (b == 0x66) {
      prefixes.operand_size = true;
    } else if (b == 0xF0) {
      prefixes.lock = true;
    } else if (b == 0xF3) {
      prefixes.rep = true;
    } else if (b == 0xF2) {
      prefixes.repne = true;
    } else if (b != 0x2E && b != 0x3E && b != 0x26 && b != 0x36) {  // no-op segments in 64 bits
      break;
    }
  }
  if (code[i] == 0xC4 || code[i] == 0xC5) {  // VEX: no other prefix may come before it
    if (i != 0) return MoveResult::kUnknown;
    return EmulateVexMove(code, i, regs, target);
  }
  // REX counts only directly before the opcode, so it is read after the other prefixes.
  if ((code[i] & 0xF0) == 0x40) prefixes.rex = code[i++];
  const uint8_t rex = prefixes.rex;
  const bool rex_w = rex & 8, rex_r = rex & 4, rex_x = rex & 2, rex_b = rex & 1;
  // REX.W takes precedence over the 0x66 prefix.
  const unsigned size = rex_w ? 8 : prefixes.operand_size ? 2 : 4;

  if (code[i] >= 0xA4 && code[i] <= 0xAD && code[i] != 0xA6 && code[i] != 0xA7 && code[i] != 0xA8 &&
      code[i] != 0xA9)
    return prefixes.lock ? MoveResult::kUnknown
                         : EmulateStringMove(code, i, prefixes, regs, target);

  MoveInstruction in{};
  uint8_t op = code[i++];
  if (op == 0x0F) {
    op = code[i++];
    if (!ClassifyTwoByteMove(op, &code[i], size, in))
      return prefixes.lock ? MoveResult::kUnknown
                           : EmulateVectorMove(code, i - 1, prefixes, regs, target);
  } else if (!ClassifyMove(op, &code[i], size, rex_w, in)) {
    return MoveResult::kUnknown;
  }
  if ((prefixes.rep || prefixes.repne) && in.kind != MoveKind::kStore &&
      in.kind != MoveKind::kLoad && in.kind != MoveKind::kStoreImmediate)
    return MoveResult::kUnknown;  // no meaning of ours (xacquire and xrelease among them)
  // Checked before the operand is decoded, so a refused lock never takes the bus.
  if (prefixes.lock && !LockableMove(in)) return MoveResult::kUnknown;

  MoveOperand operand;
  if (!DecodeMoveOperand(code, i, rex_r, rex_x, rex_b, regs, operand))
    return MoveResult::kUnknown;  // no memory operand: it cannot have faulted
  const unsigned reg = operand.reg;
  uint64_t address = operand.address;
  const uint64_t immediate = in.immediate_size ? MoveImmediate(&code[i], in.immediate_size) : 0;
  i += in.immediate_size;
  // By now i is the length of the whole instruction, immediate included, so rip + i is the next
  // instruction's address.
  if (operand.rip_relative) address += regs.rip + i;
  uint64_t bit = 0;
  if (in.kind == MoveKind::kBitTest) {
    // A bit number in a register reaches past the operand, in whole operands either way.
    const unsigned bits = in.memory_size * 8;
    // An immediate bit number wraps within the operand: 35 on a 4-byte operand tests bit 3 at the
    // same address.
    if (in.immediate_size) {
      bit = immediate & (bits - 1);
    } else {
      // The register's number is signed and the arithmetic shift rounds down. On a 4-byte operand,
      // 35 moves the address by 4 and tests bit 3, while -1 moves it by -4 and tests bit 31.
      const auto number = static_cast<int64_t>(
          MoveSignExtend(ReadGpr(regs, reg, in.register_size, rex != 0), in.memory_size));
      address += static_cast<uint64_t>((number >> (bits == 64 ? 6 : 5)) * in.memory_size);
      bit = static_cast<uint64_t>(number) & (bits - 1);
    }
  }

  // Captures by reference, so it uses the address as adjusted above. It reaches windows only,
  // without the memory fallback the string moves have.
  auto access = [&](bool write, uint64_t* value) {
    return target.access(target.context, static_cast<uintptr_t>(address), in.memory_size, write,
                         value);
  };
  // Compared with 0 rather than by bits: a bare 0x40 prefix sets none of the four bits yet still
  // turns AH-BH into the low bytes of registers 4-7.
  const bool has_rex = rex != 0;
  // xchg locks the bus without a prefix.
  const MoveBusHold bus(target, prefixes.lock || in.kind == MoveKind::kExchange);
  uint64_t value = 0;
  switch (in.kind) {
    case MoveKind::kLoad:
    case MoveKind::kLoadZeroExtend:
      if (!access(false, &value)) return MoveResult::kOutsideWindow;
      WriteGpr(regs, reg, in.register_size, has_rex, value & MoveMask(in.memory_size));
      break;
    case MoveKind::kLoadSignExtend:
      if (!access(false, &value)) return MoveResult::kOutsideWindow;
      WriteGpr(regs, reg, in.register_size, has_rex, MoveSignExtend(value, in.memory_size));
      break;
    // A store makes no read first, which matters because reading a device register can have side
    // effects.
    case MoveKind::kStore:
      value = ReadGpr(regs, reg, in.memory_size, has_rex);
      if (!access(true, &value)) return MoveResult::kOutsideWindow;
      break;
    case MoveKind::kStoreImmediate:
      value = immediate & MoveMask(in.memory_size);
      if (!access(true, &value)) return MoveResult::kOutsideWindow;
      break;
    case MoveKind::kAluToMemory:
    case MoveKind::kAluImmediate:
    case MoveKind::kTest:
    case MoveKind::kTestImmediate: {
      if (!access(false, &value)) return MoveResult::kOutsideWindow;
      const uint64_t operand_value =
          (in.kind == MoveKind::kAluImmediate || in.kind == MoveKind::kTestImmediate)
              ? immediate
              : ReadGpr(regs, reg, in.register_size, has_rex);
      uint64_t result = MoveAlu(in.alu, value, operand_value, in.memory_size, regs.rflags);
      // Compares and tests stop after the read, so the device sees no write from them.
      const bool writes = in.alu != kAluCmp &&
                          (in.kind == MoveKind::kAluToMemory || in.kind == MoveKind::kAluImmediate);
      if (writes && !access(true, &result)) return MoveResult::kOutsideWindow;
      break;
    }
    case MoveKind::kAluToRegister: {
      if (!access(false, &value)) return MoveResult::kOutsideWindow;
      // The register is the first operand here, the reverse of the memory forms, which decides the
      // sign and borrow of sub and cmp.
      const uint64_t a = ReadGpr(regs, reg, in.register_size, has_rex);
      const uint64_t result = MoveAlu(in.alu, a, value, in.memory_size, regs.rflags);
      if (in.alu != kAluCmp) WriteGpr(regs, reg, in.register_size, has_rex, result);
      break;
    }
    case MoveKind::kUnary: {
      if (!access(false, &value)) return MoveResult::kOutsideWindow;
      uint64_t result = MoveUnary(in.alu, value, in.memory_size, regs.rflags);
      if (!access(true, &result)) return MoveResult::kOutsideWindow;
      break;
    }
    case MoveKind::kExchange: {
      if (!access(false, &value)) return MoveResult::kOutsideWindow;
      // The register is read before it is overwritten, and receives the old memory value only once
      // the write has succeeded.
      uint64_t stored = ReadGpr(regs, reg, in.memory_size, has_rex);
      if (!access(true, &stored)) return MoveResult::kOutsideWindow;
      WriteGpr(regs, reg, in.register_size, has_rex, value);
      break;
    }
    case MoveKind::kExchangeAdd: {
      if (!access(false, &value)) return MoveResult::kOutsideWindow;
      const uint64_t addend = ReadGpr(regs, reg, in.register_size, has_rex);
      uint64_t sum = MoveAlu(kAluAdd, value, addend, in.memory_size, regs.rflags);
      if (!access(true, &sum)) return MoveResult::kOutsideWindow;
      // The register gets the old memory value, not the sum: memory 5 and register 3 end as 8 and
      // 5.
      WriteGpr(regs, reg, in.register_size, has_rex, value);
      break;
    }
    case MoveKind::kBitTest: {
      if (!access(false, &value)) return MoveResult::kOutsideWindow;
      const uint64_t mask = uint64_t{1} << bit;
      // Carry receives the bit's old value, before any change, and the other flags stay as they
      // were.
      regs.rflags = (value & mask) ? (regs.rflags | kFlagCarry) : (regs.rflags & ~kFlagCarry);
      if (in.alu == kBitTestOnly) break;
      uint64_t changed = in.alu == kBitSet     ? value | mask
                         : in.alu == kBitReset ? value & ~mask
                                               : value ^ mask;
      if (!access(true, &changed)) return MoveResult::kOutsideWindow;
      break;
    }
    case MoveKind::kCompareExchange: {
      if (!access(false, &value)) return MoveResult::kOutsideWindow;
      // Register 0 is the implicit accumulator, AL to RAX by operand size, and the flags come from
      // accumulator minus memory.
      const uint64_t expected = ReadGpr(regs, 0, in.memory_size, has_rex);
      MoveAlu(kAluCmp, expected, value, in.memory_size, regs.rflags);
      const bool equal = (regs.rflags & kFlagZero) != 0;
      // The processor writes the destination either way: the old value when the compare fails.
      uint64_t stored = equal ? ReadGpr(regs, reg, in.register_size, has_rex) : value;
      if (!access(true, &stored)) return MoveResult::kOutsideWindow;
      // The accumulator learns the current memory value only on a mismatch, which is what a retry
      // loop uses for its next attempt.
      if (!equal) WriteGpr(regs, 0, in.register_size, has_rex, value);
      break;
    }
  }
  // Reached only when every access succeeded, so the thread resumes after the instruction instead
  // of repeating it.
  regs.rip += i;
  return MoveResult::kDone;
}

}  // namespace winkernel
