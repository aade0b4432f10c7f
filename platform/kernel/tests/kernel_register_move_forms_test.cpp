// The wider instruction forms that reach a register window (encodings from the x86-64
// instruction set): locked read-modify-writes and exchanges, string moves between a window and
// memory, and vector moves, emulated against a window of the test's own.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "winplat/register_move_sim.h"

namespace {

// Feeds encoded instructions to the register move emulator and checks what reaches the device
// side. Every access to a fake window is logged in order as one of these entries, with bus holds
// and releases mixed in, so a test can compare the whole sequence at once. RunForm connects the
// parts: it takes code bytes, a register set from FormRegisters and a FormWindow, whose callbacks
// the emulator uses in place of real memory. The tests then compare the log, the registers and the
// flags with values worked out by hand.
struct FormAccess {
  uintptr_t address;  // 0 with size 0: the bus held (write true) or let go (write false)
  unsigned size;
  bool write;
  uint64_t value;
  // Member-wise equality lets whole logs be compared as vectors.
  bool operator==(const FormAccess&) const = default;
};

// A window at 0x1000-0x1FFF whose bytes start as 0x10 + offset, ordinary memory at
// 0x8000-0x8FFF, and the log of every window access and bus hold.
struct FormWindow {
  // Distinct neighbouring bytes make a wrong address or width visible. Read as little-endian, the
  // four bytes at 0x1004 are 0x17161514. The cast wraps the pattern every 256 bytes.
  FormWindow() {
    for (unsigned n = 0; n < sizeof(window); ++n) window[n] = static_cast<uint8_t>(0x10 + n);
  }
  // Returns false for an address outside the window and logs nothing then. An access has to fit
  // completely: 4 bytes at 0x1FFC end exactly at 0x2000 and pass, while 4 bytes at 0x2000 do not.
  static bool Reach(void* context, uintptr_t address, unsigned size, bool write, uint64_t* v) {
    auto* self = static_cast<FormWindow*>(context);
    if (address < 0x1000 || address + size > 0x2000) return false;
    if (write)
      std::memcpy(&self->window[address - 0x1000], v, size);
    else
      std::memcpy(v, &self->window[address - 0x1000], size);
    // A read fills only the low size bytes of *v, so the rest is masked off before logging. Size 8
    // is handled apart because shifting a 64-bit value by 64 is undefined.
    self->log.push_back({address, size, write, *v & (size == 8 ? ~0ull : (1ull << 8 * size) - 1)});
    return true;
  }
  // Ordinary memory is not logged, so the logs show window traffic only; tests check this side
  // through its contents.
  static bool Memory(void* context, uintptr_t address, unsigned size, bool write, uint64_t* v) {
    auto* self = static_cast<FormWindow*>(context);
    if (address < 0x8000 || address + size > 0x9000) return false;
    if (write)
      std::memcpy(&self->memory[address - 0x8000], v, size);
    else
      std::memcpy(v, &self->memory[address - 0x8000], size);
    return true;
  }
  static void Bus(void* context, bool hold) {
    static_cast<FormWindow*>(context)->log.push_back({0, 0, hold, 0});
  }
  // The callbacks get a pointer to this object as their context, so it must outlive the emulation.
  winkernel::MoveTarget Target() { return {&Reach, this, &Memory, &Bus}; }
  uint8_t window[0x1000];
  uint8_t memory[0x1000] = {};
  std::vector<FormAccess> log;
};

// The order is the register numbering of the instruction encoding, so the names also index gpr.
enum FormReg { kRax, kRcx, kRdx, kRbx, kRsp, kRbp, kRsi, kRdi };
// Bit positions in RFLAGS: carry 0, zero 6, sign 7, direction 10, overflow 11.
constexpr uint64_t kCf = 0x1, kZf = 0x40, kSf = 0x80, kOf = 0x800, kDf = 0x400;
constexpr FormAccess kHold{0, 0, true, 0}, kLetGo{0, 0, false, 0};

// The bytes of rax all differ, so a store shows which part of the register was used. rdi points at
// the start of the window, and the direction flag is clear, so strings run upwards unless a test
// sets it.
winkernel::MoveRegisters FormRegisters() {
  winkernel::MoveRegisters regs{};
  regs.gpr[kRax] = 0x1122334455667788;
  regs.gpr[kRcx] = 0x20;
  regs.gpr[kRdx] = 0xFFFFFFFF80000000;
  regs.gpr[kRdi] = 0x1000;
  regs.rip = 0x400000;
  regs.rflags = 0x202;
  return regs;
}

winkernel::MoveResult RunForm(std::vector<uint8_t> code, winkernel::MoveRegisters& regs,
                              FormWindow& w) {
  // An x86 instruction has at most 15 bytes, so padding with NOPs to 16 lets the decoder read
  // ahead within the buffer. The vector is a copy, and the caller's length still gives the
  // expected step of rip.
  code.resize(16, 0x90);
  return winkernel::EmulateRegisterMove(code.data(), regs, w.Target());
}

struct LockedCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t register_value;  // the 32-bit register at 0x1000 before
  std::vector<FormAccess> accesses;
  int changed_register;  // -1: none
  uint64_t register_after;
  // Only the flags in this mask are compared; a mask of 0 means the case makes no statement about
  // flags.
  uint64_t flags_mask;
  uint64_t flags;
};

// Each case expects one read and one write between hold and release; bt only reads, and the
// unlocked neg takes no hold. In the xadd case 0xFFFFFFF0 + 0x20 is 0x100000010, so 0x10 is
// stored, the carry is set and ecx receives the old value. In the btc case ecx is 0x20, bit 32, so
// the access moves to 0x1004, where flipping bit 0 turns 0x17161514 into 0x17161515.
TEST(RegisterMoveForms, LockedOperationsReadAndWriteOnceUnderTheBus) {
  // rax = 0x1122334455667788, rcx = 0x20, rdx = 0xffffffff80000000, rdi = 0x1000.
  const std::vector<LockedCase> cases = {
      {"lock orl $0x10,(%rdi)",
       {0xF0, 0x83, 0x0F, 0x10},
       0x101,
       {kHold, {0x1000, 4, false, 0x101}, {0x1000, 4, true, 0x111}, kLetGo},
       -1,
       0,
       0,
       0},
      {"lock andl %ecx,(%rdi)",
       {0xF0, 0x21, 0x0F},
       0x131,
       {kHold, {0x1000, 4, false, 0x131}, {0x1000, 4, true, 0x20}, kLetGo},
       -1,
       0,
       kZf,
       0},
      {"lock xadd %ecx,(%rdi)",
       {0xF0, 0x0F, 0xC1, 0x0F},
       0xFFFFFFF0,
       {kHold, {0x1000, 4, false, 0xFFFFFFF0}, {0x1000, 4, true, 0x10}, kLetGo},
       kRcx,
       0xFFFFFFF0,
       kCf | kZf,
       kCf},
      {"xchg %eax,(%rdi) (locked without a prefix)",
       {0x87, 0x07},
       0xCAFE,
       {kHold, {0x1000, 4, false, 0xCAFE}, {0x1000, 4, true, 0x55667788}, kLetGo},
       kRax,
       0xCAFE,
       0,
       0},
      {"xchg %cl,(%rdi)",
       {0x86, 0x0F},
       0x99,
       {kHold, {0x1000, 1, false, 0x99}, {0x1000, 1, true, 0x20}, kLetGo},
       kRcx,
       0x99,
       0,
       0},
      {"lock cmpxchg %ecx,(%rdi) equal",
       {0xF0, 0x0F, 0xB1, 0x0F},
       0x55667788,
       {kHold, {0x1000, 4, false, 0x55667788}, {0x1000, 4, true, 0x20}, kLetGo},
       -1,
       0,
       kZf,
       kZf},
      // A failed compare writes the old value back and loads it into eax (upper half cleared).
      {"lock cmpxchg %ecx,(%rdi) different",
       {0xF0, 0x0F, 0xB1, 0x0F},
       0x1234,
       {kHold, {0x1000, 4, false, 0x1234}, {0x1000, 4, true, 0x1234}, kLetGo},
       kRax,
       0x1234,
       kZf,
       0},
      {"lock cmpxchg %rdx,(%rdi) different",
       {0xF0, 0x48, 0x0F, 0xB1, 0x17},
       7,
       {kHold,
        {0x1000, 8, false, 0x1716151400000007},
        {0x1000, 8, true, 0x1716151400000007},
        kLetGo},
       kRax,
       0x1716151400000007,
       kZf,
       0},
      {"lock incl (%rdi) keeps the carry",
       {0xF0, 0xFF, 0x07},
       0x7FFFFFFF,
       {kHold, {0x1000, 4, false, 0x7FFFFFFF}, {0x1000, 4, true, 0x80000000}, kLetGo},
       -1,
       0,
       kCf | kOf | kSf | kZf,
       kCf | kOf | kSf},
      {"lock decl (%rdi) to zero",
       {0xF0, 0xFF, 0x0F},
       1,
       {kHold, {0x1000, 4, false, 1}, {0x1000, 4, true, 0}, kLetGo},
       -1,
       0,
       kZf | kCf,
       kZf | kCf},
      {"lock notb (%rdi)",
       {0xF0, 0xF6, 0x17},
       0x0F,
       {kHold, {0x1000, 1, false, 0x0F}, {0x1000, 1, true, 0xF0}, kLetGo},
       -1,
       0,
       0,
       0},
      {"lock btsl $3,(%rdi)",
       {0xF0, 0x0F, 0xBA, 0x2F, 0x03},
       0x1,
       {kHold, {0x1000, 4, false, 0x1}, {0x1000, 4, true, 0x9}, kLetGo},
       -1,
       0,
       kCf,
       0},
      // Bit 0x20 of a register number is bit 0 of the next long.
      {"lock btc %ecx,(%rdi)",
       {0xF0, 0x0F, 0xBB, 0x0F},
       0,
       {kHold, {0x1004, 4, false, 0x17161514}, {0x1004, 4, true, 0x17161515}, kLetGo},
       -1,
       0,
       kCf,
       0},
      {"btl $2,(%rdi) only reads",
       {0x0F, 0xBA, 0x27, 0x02},
       0x4,
       {{0x1000, 4, false, 0x4}},
       -1,
       0,
       kCf,
       kCf},
      {"negl (%rdi) without the lock",
       {0xF7, 0x1F},
       1,
       {{0x1000, 4, false, 1}, {0x1000, 4, true, 0xFFFFFFFF}},
       -1,
       0,
       kCf | kSf,
       kCf | kSf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FormWindow w;
    // Only the first four bytes are replaced. The 8-byte compare therefore reads 7 in its low half
    // and the window's pattern, 0x17161514, in its high half.
    std::memcpy(w.window, &c.register_value, 4);
    auto regs = FormRegisters();
    // Starting with the carry set also shows that the bit tests really clear it: bts on bit 3 of
    // 0x1 finds a 0 there and must leave the carry at 0.
    regs.rflags |= kCf;  // inc and dec must keep it
    const auto before = regs;
    ASSERT_EQ(RunForm(c.bytes, regs, w), winkernel::MoveResult::kDone);
    EXPECT_EQ(regs.rip, before.rip + c.bytes.size());
    // Comparing the complete log catches an extra or repeated access, which matters for device
    // registers, where even a read can have an effect.
    EXPECT_EQ(w.log, c.accesses);
    // Every register is checked, so an unintended change shows up too. A 32-bit result has to
    // clear the upper half, which is why the expected values are full 64-bit ones.
    for (int n = 0; n < 16; ++n)
      EXPECT_EQ(regs.gpr[n], n == c.changed_register ? c.register_after : before.gpr[n]) << n;
    EXPECT_EQ(regs.rflags & c.flags_mask, c.flags);
  }
}

TEST(RegisterMoveForms, StringMovesGoElementByElementInTheDirectionFlagsOrder) {
  {
    SCOPED_TRACE("rep stosl: four 4-byte writes upwards");
    FormWindow w;
    auto regs = FormRegisters();
    regs.gpr[kRcx] = 4;
    ASSERT_EQ(RunForm({0xF3, 0xAB}, regs, w), winkernel::MoveResult::kDone);
    EXPECT_EQ(w.log, (std::vector<FormAccess>{{0x1000, 4, true, 0x55667788},
                                              {0x1004, 4, true, 0x55667788},
                                              {0x1008, 4, true, 0x55667788},
                                              {0x100C, 4, true, 0x55667788}}));
    EXPECT_EQ(regs.gpr[kRcx], 0u);
    // Four elements of 4 bytes move rdi from 0x1000 to 0x1010, while the count in rcx runs down to
    // 0.
    EXPECT_EQ(regs.gpr[kRdi], 0x1010u);
    EXPECT_EQ(regs.rip, 0x400002u);
  }
  {
    SCOPED_TRACE("rep movsw from memory into the window");
    FormWindow w;
    auto regs = FormRegisters();
    regs.gpr[kRcx] = 3;
    regs.gpr[kRsi] = 0x8010;
    for (int n = 0; n < 6; ++n) w.memory[0x10 + n] = static_cast<uint8_t>(0xA0 + n);
    ASSERT_EQ(RunForm({0x66, 0xF3, 0xA5}, regs, w), winkernel::MoveResult::kDone);
    // The bytes A0 A1 in memory form the word 0xA1A0. Only the writes appear here, since the
    // source is ordinary memory.
    EXPECT_EQ(w.log, (std::vector<FormAccess>{{0x1000, 2, true, 0xA1A0},
                                              {0x1002, 2, true, 0xA3A2},
                                              {0x1004, 2, true, 0xA5A4}}));
    EXPECT_EQ(regs.gpr[kRsi], 0x8016u);
  }
  {
    SCOPED_TRACE("std; rep movsq out of the window into memory, downwards");
    FormWindow w;
    auto regs = FormRegisters();
    // With the direction flag set, both pointers start at the last element and step down by 8.
    regs.rflags |= kDf;
    regs.gpr[kRcx] = 2;
    regs.gpr[kRsi] = 0x1008;
    regs.gpr[kRdi] = 0x8008;
    ASSERT_EQ(RunForm({0xF3, 0x48, 0xA5}, regs, w), winkernel::MoveResult::kDone);
    EXPECT_EQ(w.log, (std::vector<FormAccess>{{0x1008, 8, false, 0x1F1E1D1C1B1A1918},
                                              {0x1000, 8, false, 0x1716151413121110}}));
    EXPECT_EQ(w.memory[8], 0x18);
    EXPECT_EQ(w.memory[0], 0x10);
    // Two steps of 8 below 0x1008. The pointers end one element below the copied range, outside
    // the window and the memory, but nothing is accessed there.
    EXPECT_EQ(regs.gpr[kRsi], 0x0FF8u);
    EXPECT_EQ(regs.gpr[kRdi], 0x7FF8u);
  }
  {
    SCOPED_TRACE("movsb without a repeat: one element; lodsb keeps the rest of rax");
    FormWindow w;
    auto regs = FormRegisters();
    regs.gpr[kRsi] = 0x1003;
    regs.gpr[kRdi] = 0x1040;
    ASSERT_EQ(RunForm({0xA4}, regs, w), winkernel::MoveResult::kDone);
    // Continues with the registers that movsb left: rsi has moved to 0x1004, so 0x14 is loaded
    // into the low byte of rax.
    ASSERT_EQ(RunForm({0xAC}, regs, w), winkernel::MoveResult::kDone);
    EXPECT_EQ(w.log,
              (std::vector<FormAccess>{
                  {0x1003, 1, false, 0x13}, {0x1040, 1, true, 0x13}, {0x1004, 1, false, 0x14}}));
    EXPECT_EQ(regs.gpr[kRax], 0x1122334455667714u);
    // Without a repeat prefix rcx is no counter and must stay as it was.
    EXPECT_EQ(regs.gpr[kRcx], 0x20u);
  }
  {
    SCOPED_TRACE("a copy that runs past the window's end stops there");
    FormWindow w;
    auto regs = FormRegisters();
    regs.gpr[kRcx] = 2;
    regs.gpr[kRdi] = 0x1FFC;
    // The first element at 0x1FFC still fits; the second at 0x2000 belongs neither to the window
    // nor to the memory at 0x8000.
    EXPECT_EQ(RunForm({0xF3, 0xAB}, regs, w), winkernel::MoveResult::kOutsideWindow);
  }
}

TEST(RegisterMoveForms, VectorMovesAreFourByteAccessesUpwardsAndLoadsKeepTheirFormsBytes) {
  // Vector bytes start as 0x80 plus their index, so a kept byte can be told from a loaded one
  // (0x10 plus the offset) and from a cleared one.
  auto filled = [] {
    auto regs = FormRegisters();
    for (int r = 0; r < 16; ++r)
      for (int b = 0; b < 32; ++b) regs.vector[r][b] = static_cast<uint8_t>(0x80 + b);
    return regs;
  };
  {
    SCOPED_TRACE("movdqu %xmm1,(%rdi): four 4-byte writes");
    FormWindow w;
    auto regs = filled();
    ASSERT_EQ(RunForm({0xF3, 0x0F, 0x7F, 0x0F}, regs, w), winkernel::MoveResult::kDone);
    // The 16 bytes go out as four little-endian longs, lowest address first: bytes 80 81 82 83
    // become 0x83828180.
    EXPECT_EQ(w.log, (std::vector<FormAccess>{{0x1000, 4, true, 0x83828180},
                                              {0x1004, 4, true, 0x87868584},
                                              {0x1008, 4, true, 0x8B8A8988},
                                              {0x100C, 4, true, 0x8F8E8D8C}}));
  }
  {
    SCOPED_TRACE("vmovdqu %ymm9,0x20(%rdi): eight writes");
    FormWindow w;
    auto regs = filled();
    ASSERT_EQ(RunForm({0xC5, 0x7E, 0x7F, 0x4F, 0x20}, regs, w), winkernel::MoveResult::kDone);
    ASSERT_EQ(w.log.size(), 8u);
    // The last of eight longs lies at 0x1000 + 0x20 + 7 * 4 = 0x103C and carries bytes 28 to 31 of
    // the register, 0x9C to 0x9F.
    EXPECT_EQ(w.log[7], (FormAccess{0x103C, 4, true, 0x9F9E9D9C}));
    EXPECT_EQ(regs.rip, 0x400005u);
  }
  struct LoadCase {
    const char* name;
    std::vector<uint8_t> bytes;
    int reg;
    // The older SSE forms leave bytes 16 to 31 of the register alone, so zeroed_to is 16; the VEX
    // forms clear everything above what they load, so it is 32.
    unsigned accesses, access_size, loaded, zeroed_to;  // bytes past `loaded` up to it are 0
  };
  const std::vector<LoadCase> loads = {
      {"movups (%rdi),%xmm2", {0x0F, 0x10, 0x17}, 2, 4, 4, 16, 16},
      {"movdqa (%rdi),%xmm10", {0x66, 0x44, 0x0F, 0x6F, 0x17}, 10, 4, 4, 16, 16},
      {"movss (%rdi),%xmm3", {0xF3, 0x0F, 0x10, 0x1F}, 3, 1, 4, 4, 16},
      {"movq (%rdi),%xmm3", {0xF3, 0x0F, 0x7E, 0x1F}, 3, 1, 8, 8, 16},
      {"movd (%rdi),%xmm0", {0x66, 0x0F, 0x6E, 0x07}, 0, 1, 4, 4, 16},
      {"vmovdqu (%rdi),%xmm4", {0xC5, 0xFA, 0x6F, 0x27}, 4, 4, 4, 16, 32},
      {"vmovups (%rdi),%ymm5", {0xC5, 0xFC, 0x10, 0x2F}, 5, 8, 4, 32, 32},
      {"vmovq (%rdi),%xmm6", {0xC5, 0xFA, 0x7E, 0x37}, 6, 1, 8, 8, 32},
      {"lddqu (%rdi),%xmm7", {0xF2, 0x0F, 0xF0, 0x3F}, 7, 4, 4, 16, 16},
  };
  for (const auto& c : loads) {
    SCOPED_TRACE(c.name);
    FormWindow w;
    auto regs = filled();
    ASSERT_EQ(RunForm(c.bytes, regs, w), winkernel::MoveResult::kDone);
    // A scalar load is a single access of its own width, 8 bytes for movq, while full vectors are
    // split into 4-byte reads.
    ASSERT_EQ(w.log.size(), c.accesses);
    for (unsigned n = 0; n < c.accesses; ++n) {
      EXPECT_EQ(w.log[n].address, 0x1000u + n * c.access_size);
      EXPECT_EQ(w.log[n].size, c.access_size);
      EXPECT_FALSE(w.log[n].write);
    }
    for (unsigned b = 0; b < 32; ++b) {
      // For movss, with loaded 4 and zeroed_to 16, byte 3 is 0x13, bytes 4 to 15 are 0 and byte 16
      // keeps its 0x90.
      const unsigned expected = b < c.loaded ? 0x10 + b : b < c.zeroed_to ? 0 : 0x80 + b;
      EXPECT_EQ(regs.vector[c.reg][b], expected) << "byte " << b;
    }
    EXPECT_EQ(regs.rip, 0x400000 + c.bytes.size());
  }
}

// The emulator has to decide that it cannot handle a form before it touches anything, because
// whoever handles the instruction next starts it from the beginning.
TEST(RegisterMoveForms, FormsWithoutASoundEmulationAreLeftToTheNextHandler) {
  const std::vector<std::vector<uint8_t>> others = {
      {0xF3, 0xA6},                          // repe cmpsb: a compare of two strings
      {0xF2, 0xAE},                          // repne scasb
      {0xF0, 0x8B, 0x07},                    // lock on a load: invalid
      {0xF0, 0x39, 0x07},                    // lock on a compare: invalid
      {0x0F, 0x6F, 0x07},                    // movq (%rdi),%mm0: an MMX register
      {0x62, 0xF1, 0x7E, 0x48, 0x6F, 0x07},  // vmovdqu32 (%rdi),%zmm0: AVX-512
      {0xC5, 0xF2, 0x10, 0x07},              // vmovss with a second register operand
      {0xC4, 0xE2, 0x7D, 0x58, 0x07},        // vpbroadcastd: not a move
      {0xDB, 0x07},                          // fildl (%rdi): x87
      {0x0F, 0xC7, 0x0F},                    // cmpxchg8b (%rdi): two registers against 8 bytes
      {0xF0, 0x0F, 0xA3, 0x07},              // lock on bt: invalid
  };
  for (const auto& bytes : others) {
    FormWindow w;
    auto regs = FormRegisters();
    EXPECT_EQ(RunForm(bytes, regs, w), winkernel::MoveResult::kUnknown)
        << std::hex << int(bytes[0]) << " " << int(bytes[1]);
    // No access and no bus hold may have happened: a register read that was already made could not
    // be taken back.
    EXPECT_TRUE(w.log.empty());
  }
}

}  // namespace
