// Device registers reached through plain pointers: the instructions a compiler emits for volatile
// register accesses, emulated against a device (encodings from the x86-64 instruction set), and
// a mapped window whose plain loads and stores reach the device model in program order, beside
// the register calls, from any thread.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "ntddk.h"
#include "sim/hw/physmem.h"
#include "sim/testing/machine_folder.h"
#include "winplat/register_move_sim.h"

namespace {

// Checks an emulator of single memory-access instructions, first by itself and then behind mapped
// device memory. The RegisterMove tests pass raw instruction bytes and a register set to the
// emulator, with a fake window answering its accesses, and compare registers, flags and the access
// log. The RegisterWindow tests map a logging device, run real loads, stores, string, vector and
// locked instructions on the mapping, and compare what the device saw. Both halves record accesses
// in one format, holding absolute addresses in the fake window and offsets from the device base in
// the device. The log's order is the order of arrival, so whole-vector comparisons also prove
// sequence and count.
struct Access {
  uintptr_t address;
  unsigned size;
  bool write;
  uint64_t value;
  bool operator==(const Access&) const = default;
};

// A window at 0x1000-0x1FFF whose reads answer `read_value`.
struct FakeWindow {
  uint64_t read_value = 0;
  std::vector<Access> log;
  // Accepts an access only if it lies wholly in 0x1000-0x1FFF. A refusal returns before anything
  // is logged, which is how a test can tell that no part of a straddling access got through.
  static bool Reach(void* context, uintptr_t address, unsigned size, bool write, uint64_t* v) {
    auto* self = static_cast<FakeWindow*>(context);
    if (address < 0x1000 || address + size > 0x2000) return false;
    // Eight bytes is a separate case because shifting a 64-bit value by 64 is undefined in C++.
    // For size 2 the mask is (1 << 16) - 1 = 0xFFFF.
    if (!write) *v = self->read_value & (size == 8 ? ~0ull : (1ull << (size * 8)) - 1);
    // A read is logged with the unmasked read_value, so a case must choose a read_value that fits
    // its access size for the log to match.
    self->log.push_back({address, size, write, write ? *v : self->read_value});
    return true;
  }
};

// The order is the x86-64 encoding order of the registers, because these values index gpr
// directly; note that RBX comes after RDX.
enum Reg { RAX, RCX, RDX, RBX, RSP, RBP, RSI, RDI, R8, R9 };
// Bit positions as in RFLAGS: carry 0, zero 6, sign 7, overflow 11.
constexpr uint64_t CF = 0x1, ZF = 0x40, SF = 0x80, OF = 0x800;

// One instruction with its expected effects. The bytes must hold exactly one instruction with no
// padding, as their count is also the expected advance of rip.
struct MoveCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint64_t read_value;
  // Expected accesses in order; a read-modify-write lists its read and then its write. A single
  // access that runs past 0x2000 marks a case the window must refuse.
  std::vector<Access> accesses;
  int changed_register;  // -1: none
  uint64_t register_value;
  // Zero leaves the flags unchecked. A case may also check just some of them, as the orl case does
  // with CF and ZF.
  uint64_t flags_mask;  // CF|ZF|SF|OF bits checked
  uint64_t flags;
};

// The cases cover operand widths, high byte registers, sign and zero extension, and arithmetic
// flags. With rax ending in 7788, %ah stores 0x77 and not 0x88. A 32-bit load clears the upper
// half of its register, while a 16-bit load keeps the other 48 bits, giving 0x112233445566BEEF.
// For flags, 0x80000000 - 0x55667788 = 0x2A998878 turns a negative into a positive, so only OF is
// set; 0xFE + 3 = 0x101 stores 0x01 and sets CF.
TEST(RegisterMove, EmulatesTheMovesAndOperationsOfVolatileAccesses) {
  // Registers: rax = 0x1122334455667788, rcx = 3, rsi = 2, rdi = 0x1000, r8 = 0x1000,
  // r9 = 0xA5A5A5A5DEADBEEF, rip = 0x400000.
  const std::vector<MoveCase> cases = {
      {"mov %eax,(%rdi)", {0x89, 0x07}, 0, {{0x1000, 4, true, 0x55667788}}, -1, 0, 0, 0},
      {"mov (%rdi),%eax",
       {0x8B, 0x07},
       0xCAFEF00D,
       {{0x1000, 4, false, 0xCAFEF00D}},
       RAX,
       0xCAFEF00D,
       0,
       0},
      {"mov %al,5(%rdi)", {0x88, 0x47, 0x05}, 0, {{0x1005, 1, true, 0x88}}, -1, 0, 0, 0},
      {"mov %ah,(%rdi)", {0x88, 0x27}, 0, {{0x1000, 1, true, 0x77}}, -1, 0, 0, 0},
      {"mov (%rdi),%ch", {0x8A, 0x2F}, 0xAB, {{0x1000, 1, false, 0xAB}}, RCX, 0xAB03, 0, 0},
      {"mov (%rdi),%ax",
       {0x66, 0x8B, 0x07},
       0xBEEF,
       {{0x1000, 2, false, 0xBEEF}},
       RAX,
       0x112233445566BEEF,
       0,
       0},
      {"movw $0x1234,(%rdi)",
       {0x66, 0xC7, 0x07, 0x34, 0x12},
       0,
       {{0x1000, 2, true, 0x1234}},
       -1,
       0,
       0,
       0},
      {"movb $0xab,(%rdi,%rsi,4)",
       {0xC6, 0x04, 0xB7, 0xAB},
       0,
       {{0x1008, 1, true, 0xAB}},
       -1,
       0,
       0,
       0},
      {"movl $0x80000001,0x1fd4(%r8)",
       {0x41, 0xC7, 0x80, 0xD4, 0x0F, 0, 0, 0x01, 0, 0, 0x80},
       0,
       {{0x1FD4, 4, true, 0x80000001}},
       -1,
       0,
       0,
       0},
      {"mov %r9d,0xffe(%r8)",
       {0x45, 0x89, 0x88, 0xFE, 0x0F, 0, 0},
       0,
       {{0x1FFE, 4, false, 0}},
       -1,
       0,
       0,
       0},  // crosses the window's end: not ours
      {"mov %r9b,0xfd5(%r8)",
       {0x45, 0x88, 0x88, 0xD5, 0x0F, 0, 0},
       0,
       {{0x1FD5, 1, true, 0xEF}},
       -1,
       0,
       0,
       0},
      {"mov %rax,(%rdi)",
       {0x48, 0x89, 0x07},
       0,
       {{0x1000, 8, true, 0x1122334455667788}},
       -1,
       0,
       0,
       0},
      {"movzbl 0x10(%rdi),%ecx",
       {0x0F, 0xB6, 0x4F, 0x10},
       0xF1,
       {{0x1010, 1, false, 0xF1}},
       RCX,
       0xF1,
       0,
       0},
      {"movzwl (%rdi),%eax",
       {0x0F, 0xB7, 0x07},
       0x8001,
       {{0x1000, 2, false, 0x8001}},
       RAX,
       0x8001,
       0,
       0},
      {"movswq (%rdi),%rdx",
       {0x48, 0x0F, 0xBF, 0x17},
       0x8001,
       {{0x1000, 2, false, 0x8001}},
       RDX,
       0xFFFFFFFFFFFF8001,
       0,
       0},
      {"movsbl (%rdi),%edx",
       {0x0F, 0xBE, 0x17},
       0x80,
       {{0x1000, 1, false, 0x80}},
       RDX,
       0xFFFFFF80,
       0,
       0},
      {"movslq (%rdi),%rcx",
       {0x48, 0x63, 0x0F},
       0x80000000,
       {{0x1000, 4, false, 0x80000000}},
       RCX,
       0xFFFFFFFF80000000,
       0,
       0},
      {"cmpl $0,(%rdi) on 0",
       {0x83, 0x3F, 0x00},
       0,
       {{0x1000, 4, false, 0}},
       -1,
       0,
       CF | ZF | SF | OF,
       ZF},
      {"cmpl $1,(%rdi) on 0",
       {0x83, 0x3F, 0x01},
       0,
       {{0x1000, 4, false, 0}},
       -1,
       0,
       CF | ZF | SF | OF,
       CF | SF},
      {"cmp %eax,(%rdi) on 0x80000000",
       {0x39, 0x07},
       0x80000000,
       {{0x1000, 4, false, 0x80000000}},
       -1,
       0,
       CF | ZF | SF | OF,
       OF},
      {"testb $1,(%rdi) on 2",
       {0xF6, 0x07, 0x01},
       2,
       {{0x1000, 1, false, 2}},
       -1,
       0,
       CF | ZF | SF | OF,
       ZF},
      {"test %eax,(%rdi) on 0x80000088",
       {0x85, 0x07},
       0x80000088,
       {{0x1000, 4, false, 0x80000088}},
       -1,
       0,
       CF | ZF | SF | OF,
       0},
      {"orl $0x10,(%rdi)",
       {0x83, 0x0F, 0x10},
       0x101,
       {{0x1000, 4, false, 0x101}, {0x1000, 4, true, 0x111}},
       -1,
       0,
       CF | ZF,
       0},
      {"andl $0xffffffef,(%rdi)",
       {0x83, 0x27, 0xEF},
       0x111,
       {{0x1000, 4, false, 0x111}, {0x1000, 4, true, 0x101}},
       -1,
       0,
       0,
       0},
      {"addb %cl,(%rdi) on 0xfe",
       {0x00, 0x0F},
       0xFE,
       {{0x1000, 1, false, 0xFE}, {0x1000, 1, true, 0x01}},
       -1,
       0,
       CF | ZF,
       CF},
      {"sub (%rdi),%eax",
       {0x2B, 0x07},
       0x55667789,
       {{0x1000, 4, false, 0x55667789}},
       RAX,
       0xFFFFFFFF,
       CF | ZF | SF,
       CF | SF},
      {"or (%rdi),%cl", {0x0A, 0x0F}, 0x40, {{0x1000, 1, false, 0x40}}, RCX, 0x43, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    winkernel::MoveRegisters regs{};
    regs.gpr[RAX] = 0x1122334455667788;
    regs.gpr[RCX] = 3;
    regs.gpr[RSI] = 2;
    regs.gpr[RDI] = 0x1000;
    regs.gpr[R8] = 0x1000;
    regs.gpr[R9] = 0xA5A5A5A5DEADBEEF;
    regs.rip = 0x400000;
    // Bit 1, which reads as one on x86, and the interrupt flag. The four flags under test start
    // clear, so a flag expected to be set must come from the emulation.
    regs.rflags = 0x202;
    const winkernel::MoveRegisters before = regs;
    FakeWindow window;
    window.read_value = c.read_value;
    std::vector<uint8_t> code = c.bytes;
    // An x86 instruction has at most 15 bytes, so 16 let a decoder look ahead within the buffer.
    // The filler is nop, and c.bytes keeps the true length for the rip check.
    code.resize(16, 0x90);
    const auto result =
        winkernel::EmulateRegisterMove(code.data(), regs, {&FakeWindow::Reach, &window});
    // Recognises the refused case from its own data: 0x1FFE + 4 = 0x2002 is past the end. The
    // access listed there is never compared; it serves as the marker.
    if (c.accesses.size() == 1 && c.accesses[0].address + c.accesses[0].size > 0x2000) {
      EXPECT_EQ(result, winkernel::MoveResult::kOutsideWindow);
      EXPECT_TRUE(window.log.empty());
      continue;
    }
    ASSERT_EQ(result, winkernel::MoveResult::kDone);
    EXPECT_EQ(regs.rip, before.rip + c.bytes.size());
    EXPECT_EQ(window.log, c.accesses);
    // All sixteen registers are compared, including those left at zero, so a result written to a
    // wrong register is caught as well.
    for (int n = 0; n < 16; ++n) {
      const uint64_t expected = n == c.changed_register ? c.register_value : before.gpr[n];
      EXPECT_EQ(regs.gpr[n], expected) << "register " << n;
    }
    EXPECT_EQ(regs.rflags & c.flags_mask, c.flags);
  }
}

// Both instructions must reach 0x1000 through the same displacement, although one of them has four
// immediate bytes after it.
TEST(RegisterMove, RipRelativeOperandsCountTheWholeInstruction) {
  // mov 0x100(%rip),%eax and movl $7,0x100(%rip): the displacement is from the next
  // instruction, after any immediate.
  winkernel::MoveRegisters regs{};
  // The load is 6 bytes long: rip is 0xEFA, the next instruction is at 0xF00, and adding 0x100
  // gives 0x1000.
  regs.rip = 0x1000 - 0x100 - 6;
  FakeWindow window;
  window.read_value = 9;
  std::vector<uint8_t> load = {0x8B, 0x05, 0x00, 0x01, 0x00, 0x00};
  load.resize(16);
  ASSERT_EQ(winkernel::EmulateRegisterMove(load.data(), regs, {&FakeWindow::Reach, &window}),
            winkernel::MoveResult::kDone);
  // The first emulation moved rip, so it is set afresh. The store has 10 bytes: 0xEF6 + 10 + 0x100
  // = 0x1000. Leaving out the immediate would give 0xFFC, below the window, and the access would
  // be refused.
  regs.rip = 0x1000 - 0x100 - 10;
  std::vector<uint8_t> store = {0xC7, 0x05, 0x00, 0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
  store.resize(16);
  ASSERT_EQ(winkernel::EmulateRegisterMove(store.data(), regs, {&FakeWindow::Reach, &window}),
            winkernel::MoveResult::kDone);
  EXPECT_EQ(window.log, (std::vector<Access>{{0x1000, 4, false, 9}, {0x1000, 4, true, 7}}));
  // The store names no register, so the value loaded before it must still be there.
  EXPECT_EQ(regs.gpr[RAX], 9u);
}

// An unknown instruction must be turned down before any access is made, since a device read can
// have side effects. RDI points into the window, so the refusal has to come from the instruction
// and not from the address.
TEST(RegisterMove, LeavesOtherInstructionsToTheNextHandler) {
  const std::vector<std::vector<uint8_t>> others = {
      {0x89, 0xC3},        // mov %eax,%ebx: no memory operand
      {0xF7, 0x27},        // mull (%rdi)
      {0x64, 0x8B, 0x07},  // mov %fs:(%rdi),%eax
  };
  for (auto bytes : others) {
    bytes.resize(16);
    winkernel::MoveRegisters regs{};
    regs.gpr[RDI] = 0x1000;
    FakeWindow window;
    EXPECT_EQ(winkernel::EmulateRegisterMove(bytes.data(), regs, {&FakeWindow::Reach, &window}),
              winkernel::MoveResult::kUnknown)
        << std::hex << int(bytes[0]);
    EXPECT_TRUE(window.log.empty());
  }
}

// A device whose register 0x10 counts down on every read (a status that clears after some
// polls) and which logs every access.
class RecordingDevice : public sim::MmioHandler {
 public:
  // Values are kept by exact offset, not by byte: a long written at 0x100 is not visible to a read
  // at 0x101. A register that was never written reads as zero, because the map lookup creates it.
  uint64_t Read(uint64_t offset, unsigned size) override {
    std::lock_guard<std::mutex> lock(mutex);
    // The value is returned before it is lowered, so a countdown of 5 answers 5, 4, 3, 2, 1 and
    // then stays at 0. Offset 0x10 never answers from stored, even after a write to it.
    uint64_t v = offset == 0x10 ? (countdown ? countdown-- : 0) : stored[offset];
    log.push_back({static_cast<uintptr_t>(offset), size, false, v});
    return v;
  }
  // A write to 0x10 is stored and logged like others but does not change the countdown, so tests
  // check it through stored.
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    std::lock_guard<std::mutex> lock(mutex);
    stored[offset] = value;
    log.push_back({static_cast<uintptr_t>(offset), size, true, value});
  }
  // Guards the map and the log while several threads use the device. The tests read both without
  // it, which requires that the writing threads have been joined first.
  std::mutex mutex;
  uint64_t countdown = 0;
  std::map<uint64_t, uint64_t> stored;
  std::vector<Access> log;
};

// Gives each test its own machine with the recording device mapped at window_. The device is a
// member, so it outlives TearDown, which takes it out of physical memory.
class RegisterWindow : public ::testing::Test {
 protected:
  // The order matters: the machine must be open before its physical memory can be asked for, and
  // the device must be registered before its range is mapped.
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    folder_.Open("register-window", d);
    ASSERT_TRUE(
        sim::Machine::Current().Get<sim::PhysicalMemory>().AddMmio(kBase, 0x2000, &device_));
    PHYSICAL_ADDRESS physical;
    physical.QuadPart = kBase;
    window_ = static_cast<volatile UCHAR*>(MmMapIoSpace(physical, 0x2000, MmNonCached));
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, so the window may still be null.
    // Unmapping comes before the device is removed, so that no mapping is left over a range
    // without a device.
    if (window_) MmUnmapIoSpace(const_cast<UCHAR*>(window_), 0x2000);
    sim::Machine::Current().Get<sim::PhysicalMemory>().RemoveMmio(kBase);
  }
  static constexpr uint64_t kBase = 0xF4000000;
  simtest::MachineFolder folder_;
  RecordingDevice device_;
  volatile UCHAR* window_ = nullptr;
};

// Mixes access widths with a register call and expects one log in source order, which shows that
// both routes lead to the same device with the same offsets and sizes.
TEST_F(RegisterWindow, PlainAccessesReachTheDeviceInProgramOrder) {
  // A CRTC-style index/data pair written as bytes, a word, a long through the register call
  // between plain ones, and reads of each size.
  window_[0x1FD4] = 0x11;
  window_[0x1FD5] = 0x20;
  *reinterpret_cast<volatile USHORT*>(window_ + 0x1FDE) = 0x3C05;
  WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(const_cast<UCHAR*>(window_) + 0x100),
                       0xA1B2C3D4);
  *reinterpret_cast<volatile ULONG*>(window_ + 0x104) = 0x01020304;
  // The three reads go into locals, so the expectations below use copies and add no entries to the
  // log.
  const UCHAR byte = window_[0x1FD5];
  const USHORT word = *reinterpret_cast<volatile USHORT*>(window_ + 0x1FDE);
  const ULONG dword = *reinterpret_cast<volatile ULONG*>(window_ + 0x100);
  EXPECT_EQ(byte, 0x20);
  EXPECT_EQ(word, 0x3C05);
  EXPECT_EQ(dword, 0xA1B2C3D4u);
  EXPECT_EQ(device_.log, (std::vector<Access>{{0x1FD4, 1, true, 0x11},
                                              {0x1FD5, 1, true, 0x20},
                                              {0x1FDE, 2, true, 0x3C05},
                                              {0x100, 4, true, 0xA1B2C3D4},
                                              {0x104, 4, true, 0x01020304},
                                              {0x1FD5, 1, false, 0x20},
                                              {0x1FDE, 2, false, 0x3C05},
                                              {0x100, 4, false, 0xA1B2C3D4}}));
}

// A loop must get a fresh answer on each pass, and an update written as one statement must cost
// one read and one write. A repeated read would eat up a countdown or show as an extra log entry.
TEST_F(RegisterWindow, APollingLoopSeesEveryReadAndAReadModifyWriteReadsOnce) {
  device_.countdown = 5;
  auto* status = reinterpret_cast<volatile ULONG*>(window_ + 0x10);
  // Starts at one because the read that ends the loop does not run the increment.
  int polls = 1;
  while (*status != 0) ++polls;
  EXPECT_EQ(polls, 6);  // five non-zero answers, then zero

  auto* control = reinterpret_cast<volatile ULONG*>(window_ + 0x20);
  *control = 0x100;
  // Drops the polling reads and the initial store of 0x100, so just the read-modify-write is
  // compared.
  device_.log.clear();
  *control = *control | 0x4;
  EXPECT_EQ(device_.log, (std::vector<Access>{{0x20, 4, false, 0x100}, {0x20, 4, true, 0x104}}));
}

// The window is mapped by the test's main thread and used by others. Each thread writes a register
// of its own, so its last value, 199, is predictable however the threads interleave, and the log
// must hold 4 * 200 = 800 entries.
TEST_F(RegisterWindow, EveryThreadReachesTheDevice) {
  constexpr int kThreads = 4, kWrites = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, t] {
      auto* reg = reinterpret_cast<volatile ULONG*>(window_ + 0x200 + 4 * t);
      for (int i = 0; i < kWrites; ++i) *reg = static_cast<ULONG>(i);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(device_.log.size(), size_t{kThreads * kWrites});
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(device_.stored[0x200 + 4 * t], ULONG{kWrites - 1});
}

// Each form in inline assembly, so that the compiler cannot change it.

TEST_F(RegisterWindow, StringMovesReachTheDeviceElementByElement) {
  // rep stosl of four registers, then rep movsw of three words from a buffer, then a downward
  // rep movsl out of the window into a buffer.
  void* destination = const_cast<UCHAR*>(window_) + 0x40;
  // Rep counts in the full rcx in 64-bit code, hence a 64-bit variable. Pointer and count are
  // in-out operands, because the instruction changes both and the test checks their final values.
  uint64_t count = 4;
  __asm__ volatile("rep stosl" : "+D"(destination), "+c"(count) : "a"(0xA5A50001u) : "memory");
  // A finished rep leaves rcx at zero and rdi just past the last element: 0x40 + 4 * 4 = 0x50. An
  // emulation that moved the data but not these registers would fail here.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(destination, const_cast<UCHAR*>(window_) + 0x50);
  const uint16_t words[3] = {0x1111, 0x2222, 0x3333};
  const void* source = words;
  destination = const_cast<UCHAR*>(window_) + 0x80;
  count = 3;
  __asm__ volatile("rep movsw" : "+S"(source), "+D"(destination), "+c"(count) : : "memory");
  uint32_t copied[2] = {};
  // A downward copy starts at the highest element on both sides: 0x44 goes to copied[1], then 0x40
  // to copied[0].
  source = const_cast<UCHAR*>(window_) + 0x44;
  destination = &copied[1];
  count = 2;
  // The direction flag is set and cleared inside one statement, because the calling convention
  // expects it clear and compiled code relies on that.
  __asm__ volatile("std; rep movsl; cld"
                   : "+S"(source), "+D"(destination), "+c"(count)
                   :
                   : "memory");
  EXPECT_EQ(copied[0], 0xA5A50001u);
  EXPECT_EQ(copied[1], 0xA5A50001u);
  // Both copied values are equal, so the downward order shows only in the last two entries, 0x44
  // before 0x40.
  EXPECT_EQ(device_.log, (std::vector<Access>{{0x40, 4, true, 0xA5A50001},
                                              {0x44, 4, true, 0xA5A50001},
                                              {0x48, 4, true, 0xA5A50001},
                                              {0x4C, 4, true, 0xA5A50001},
                                              {0x80, 2, true, 0x1111},
                                              {0x82, 2, true, 0x2222},
                                              {0x84, 2, true, 0x3333},
                                              {0x44, 4, false, 0xA5A50001},
                                              {0x40, 4, false, 0xA5A50001}}));
}

// Device memory as bytes (a frame buffer behind a register window).
class ByteDevice : public sim::MmioHandler {
 public:
  // Starts from zero and copies the low bytes, so on little-endian x86 a narrow read comes back
  // zero-extended.
  uint64_t Read(uint64_t offset, unsigned size) override {
    uint64_t v = 0;
    std::memcpy(&v, &bytes[offset], size);
    return v;
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    std::memcpy(&bytes[offset], &value, size);
  }
  // The mapped range is 0x1000 bytes; the extra eight keep an access of up to eight bytes that
  // starts at the last offset, 0xFFF, inside the array.
  uint8_t bytes[0x1008] = {};
};

TEST_F(RegisterWindow, LibraryCopiesAndFillsReachTheDevice) {
  // Whatever moves the C library picks for its sizes (vector, string or plain), every byte
  // arrives and reads back.
  constexpr uint64_t kBytesBase = kBase + 0x100000;
  ByteDevice bytes_device;
  ASSERT_TRUE(sim::Machine::Current().Get<sim::PhysicalMemory>().AddMmio(kBytesBase, 0x1000,
                                                                         &bytes_device));
  PHYSICAL_ADDRESS physical;
  physical.QuadPart = kBytesBase;
  auto* memory = static_cast<UCHAR*>(MmMapIoSpace(physical, 0x1000, MmNonCached));
  ASSERT_NE(memory, nullptr);
  uint8_t pattern[3000];
  // Since 7 is odd, the values repeat only after 256 bytes, so data shifted by a few bytes does
  // not compare equal.
  for (unsigned n = 0; n < sizeof(pattern); ++n) pattern[n] = static_cast<uint8_t>(n * 7 + 1);
  for (const size_t size : {size_t{3}, size_t{16}, size_t{61}, size_t{256}, size_t{3000}}) {
    SCOPED_TRACE(size);
    // Refills everything from 0x10 to the end in each round, which wipes the previous copy and
    // gives the check of untouched bytes a known value.
    std::memset(memory + 0x10, 0xEE, 0x1000 - 0x10);
    std::memcpy(memory + 0x10, pattern, size);
    // Looks at the device's own array, so a wrong store is told apart from a wrong load; the copy
    // into back then tests the loads through the window.
    EXPECT_EQ(std::memcmp(bytes_device.bytes + 0x10, pattern, size), 0);
    uint8_t back[0x1000] = {};
    std::memcpy(back, memory + 0x10, 0x1000 - 0x10);
    EXPECT_EQ(std::memcmp(back, pattern, size), 0);
    // Bytes after the copied part must still hold the fill, so a copy that writes too far is
    // caught.
    for (size_t n = size; n < 0x1000 - 0x10; ++n) ASSERT_EQ(back[n], 0xEE) << n;
  }
  MmUnmapIoSpace(memory, 0x1000);
  // The device is a local variable and must leave physical memory before it goes out of scope.
  sim::Machine::Current().Get<sim::PhysicalMemory>().RemoveMmio(kBytesBase);
}

// Memory a device decodes as plain memory (a frame buffer that offers a direct view): a mapping
// of it is that memory itself, with no access reaching the handler; mapped twice, one address,
// kept until both mappings are gone.
class PlainDevice : public ByteDevice {
 public:
  uint64_t Read(uint64_t offset, unsigned size) override {
    ++handled;
    return ByteDevice::Read(offset, size);
  }
  void Write(uint64_t offset, unsigned size, uint64_t value) override {
    ++handled;
    ByteDevice::Write(offset, size, value);
  }
  uint8_t* Direct(uint64_t offset, uint64_t length) override {
    // The whole requested range must fit in the first 0x800 bytes; a range that crosses the limit
    // gets null, not a shortened view.
    return offset + length <= 0x800 ? bytes + offset : nullptr;  // the first half
  }
  int handled = 0;
};

TEST_F(RegisterWindow, PlainDeviceMemoryIsMappedAsTheMemoryItself) {
  constexpr uint64_t kPlainBase = kBase + 0x200000;
  PlainDevice plain;
  auto& memory = sim::Machine::Current().Get<sim::PhysicalMemory>();
  ASSERT_TRUE(memory.AddMmio(kPlainBase, 0x1000, &plain));
  PHYSICAL_ADDRESS physical;
  physical.QuadPart = kPlainBase + 0x100;
  auto* view = static_cast<UCHAR*>(MmMapIoSpace(physical, 0x200, MmWriteCombined));
  // Compares with the device's own array, offset included: the mapping is a pointer into it and
  // not a copy.
  ASSERT_EQ(view, plain.bytes + 0x100);
  auto* again = static_cast<UCHAR*>(MmMapIoSpace(physical, 0x80, MmNonCached));
  EXPECT_EQ(again, view);
  view[3] = 0x5A;
  // The register calls must work on directly mapped memory too, and must leave the handler count
  // at zero like the plain store.
  WRITE_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(view + 8), 0x11223344);
  EXPECT_EQ(plain.bytes[0x103], 0x5A);
  EXPECT_EQ(READ_REGISTER_UCHAR(view + 3), 0x5A);
  EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<volatile ULONG*>(view + 8)), 0x11223344u);
  // Translating back must give the device's physical address, 0x100 + 8 into its range, although
  // the pointer is ordinary host memory.
  EXPECT_EQ(MmGetPhysicalAddress(view + 8).QuadPart, static_cast<LONGLONG>(kPlainBase + 0x108));
  EXPECT_EQ(plain.handled, 0);
  MmUnmapIoSpace(again, 0x80);
  EXPECT_EQ(READ_REGISTER_UCHAR(view + 3), 0x5A);  // the first mapping stays
  MmUnmapIoSpace(view, 0x200);
  // Past what the device offers as plain memory, the range is a trapped window again.
  physical.QuadPart = kPlainBase + 0x700;
  auto* window = static_cast<volatile UCHAR*>(MmMapIoSpace(physical, 0x200, MmNonCached));
  ASSERT_NE(window, nullptr);
  EXPECT_NE(window, plain.bytes + 0x700);
  // The range 0x700-0x8FF crosses 0x800, so it is not mapped directly. This store lands at 0x700 +
  // 0x120 = 0x820.
  window[0x120] = 0x77;  // trapped: the handler sees it
  EXPECT_EQ(plain.handled, 1);
  EXPECT_EQ(plain.bytes[0x820], 0x77);
  MmUnmapIoSpace(const_cast<UCHAR*>(window), 0x200);
  memory.RemoveMmio(kPlainBase);
}

// A wide move must reach the device as ascending four-byte pieces, and a load must put them
// together again in the right register with the right treatment of its upper half.
TEST_F(RegisterWindow, VectorMovesAreFourByteAccessesAndLoadTheRegister) {
  alignas(32)
      const uint8_t bytes[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
  alignas(16) uint8_t back[16] = {};
  // The register is cleared between store and load, so the bytes in back can only come from the
  // device.
  __asm__ volatile(
      "movdqu (%[in]), %%xmm3\n movdqu %%xmm3, 0x100(%[w])\n pxor %%xmm3, %%xmm3\n"
      "movdqu 0x100(%[w]), %%xmm3\n movdqu %%xmm3, (%[out])"
      :
      : [in] "r"(bytes), [w] "r"(window_), [out] "r"(back)
      : "xmm3", "memory");
  EXPECT_EQ(std::memcmp(back, bytes, 16), 0);
  // Sixteen bytes make four accesses: four writes, then four reads over the same offsets.
  ASSERT_EQ(device_.log.size(), 8u);
  for (unsigned n = 0; n < 8; ++n) {
    EXPECT_EQ(device_.log[n].address, 0x100u + 4 * (n % 4));
    EXPECT_EQ(device_.log[n].size, 4u);
    EXPECT_EQ(device_.log[n].write, n < 4);
  }
  // The second piece holds bytes 5, 6, 7 and 8, with the lowest address in the lowest byte.
  EXPECT_EQ(device_.log[1].value, 0x08070605u);
  if (!__builtin_cpu_supports("avx")) GTEST_SKIP() << "no AVX";
  device_.log.clear();
  // A 32-byte store, then a legacy 16-byte load (keeps the upper half) and a VEX 16-byte load
  // (clears it).
  alignas(32) uint8_t kept[32] = {}, cleared[32] = {};
  // Each load is preceded by setting all of ymm9 to ones, so the upper half shows what the load
  // did to it: still 0xFF after the legacy form, zero after the VEX form.
  __asm__ volatile(
      "vmovdqu (%[in]), %%ymm9\n vmovdqu %%ymm9, 0x200(%[w])\n"
      "vpcmpeqb %%ymm9, %%ymm9, %%ymm9\n movdqu 0x210(%[w]), %%xmm9\n vmovdqu %%ymm9, (%[k])\n"
      "vpcmpeqb %%ymm9, %%ymm9, %%ymm9\n vmovdqu 0x210(%[w]), %%xmm9\n vmovdqu %%ymm9, (%[c])\n"
      "vzeroupper"
      :
      : [in] "r"(bytes), [w] "r"(window_), [k] "r"(kept), [c] "r"(cleared)
      : "xmm9", "memory");
  // Eight writes for the 32-byte store and four reads for each 16-byte load. Entry 7 is the last
  // write, at 0x200 + 28 = 0x21C, and entry 8 the first read.
  ASSERT_EQ(device_.log.size(), 16u);
  EXPECT_EQ(device_.log[7], (Access{0x21C, 4, true, 0x201F1E1D}));
  EXPECT_EQ(device_.log[8], (Access{0x210, 4, false, 0x14131211}));
  EXPECT_EQ(std::memcmp(kept, bytes + 16, 16), 0);
  EXPECT_EQ(std::memcmp(cleared, bytes + 16, 16), 0);
  for (unsigned n = 16; n < 32; ++n) {
    EXPECT_EQ(kept[n], 0xFF) << n;
    EXPECT_EQ(cleared[n], 0) << n;
  }
}

// Handling a trap runs ordinary code that may use vector registers, so the interrupted thread's
// values must be restored. One low and one high register are loaded, a store traps, and both are
// saved within a single statement, which keeps compiler-made code from touching them in between.
TEST_F(RegisterWindow, ATrappedAccessKeepsTheThreadsVectorRegisters) {
  alignas(32) uint8_t pattern[32], after[32] = {}, after_high[16] = {};
  for (unsigned n = 0; n < 32; ++n) pattern[n] = static_cast<uint8_t>(0xC0 + n);
  const bool avx = __builtin_cpu_supports("avx");
  if (avx) {
    __asm__ volatile(
        "vmovdqu (%[p]), %%ymm2\n movdqu (%[p]), %%xmm14\n movl $5, 0x10(%[w])\n"
        "vmovdqu %%ymm2, (%[a])\n movdqu %%xmm14, (%[h])\n vzeroupper"
        :
        : [p] "r"(pattern), [w] "r"(window_), [a] "r"(after), [h] "r"(after_high)
        : "xmm2", "xmm14", "memory");
    EXPECT_EQ(std::memcmp(after, pattern, 32), 0);
  } else {
    __asm__ volatile(
        "movdqu (%[p]), %%xmm2\n movdqu (%[p]), %%xmm14\n movl $5, 0x10(%[w])\n"
        "movdqu %%xmm2, (%[a])\n movdqu %%xmm14, (%[h])"
        :
        : [p] "r"(pattern), [w] "r"(window_), [a] "r"(after), [h] "r"(after_high)
        : "xmm2", "xmm14", "memory");
    // Without AVX just the 16 bytes of xmm2 were saved, so the rest of after is still zero and is
    // not compared.
    EXPECT_EQ(std::memcmp(after, pattern, 16), 0);
  }
  EXPECT_EQ(std::memcmp(after_high, pattern, 16), 0);
  EXPECT_EQ(device_.stored[0x10], 5u);
}

// Each step works on the value the step before left: 0x100 | 4 = 0x104, plus 3 = 0x107, exchanged
// for 0x55, replaced by 0x66, kept by the failed compare, then lowered to 0x65.
TEST_F(RegisterWindow, LockedOperationsAndExchangesReadOnceAndWriteOnce) {
  auto* reg = const_cast<ULONG*>(reinterpret_cast<volatile ULONG*>(window_ + 0x30));
  // Set directly in the device, so that the log starts with the first locked operation.
  device_.stored[0x30] = 0x100;
  __asm__ volatile("lock orl %1, %0" : "+m"(*reg) : "ir"(0x4) : "cc");
  ULONG add = 3;
  __asm__ volatile("lock xaddl %0, %1" : "+r"(add), "+m"(*reg) : : "cc");
  ULONG swap = 0x55;
  // An exchange with memory is locked on x86 even without the prefix.
  __asm__ volatile("xchgl %0, %1" : "+r"(swap), "+m"(*reg));
  ULONG expected = 0x55;
  __asm__ volatile("lock cmpxchgl %2, %1" : "+a"(expected), "+m"(*reg) : "r"(0x66u) : "cc");
  ULONG stale = 0x55;
  // The register holds 0x66 and not 0x55, so the new value 0x77 is dropped and eax receives 0x66.
  // The instruction still performs a write, which shows in the log as 0x66 stored again.
  __asm__ volatile("lock cmpxchgl %2, %1" : "+a"(stale), "+m"(*reg) : "r"(0x77u) : "cc");
  __asm__ volatile("lock decl %0" : "+m"(*reg) : : "cc");
  EXPECT_EQ(add, 0x104u);
  EXPECT_EQ(swap, 0x107u);
  EXPECT_EQ(expected, 0x55u);
  EXPECT_EQ(stale, 0x66u);  // the compare failed: the register's value
  EXPECT_EQ(device_.log, (std::vector<Access>{{0x30, 4, false, 0x100},
                                              {0x30, 4, true, 0x104},
                                              {0x30, 4, false, 0x104},
                                              {0x30, 4, true, 0x107},
                                              {0x30, 4, false, 0x107},
                                              {0x30, 4, true, 0x55},
                                              {0x30, 4, false, 0x55},
                                              {0x30, 4, true, 0x66},
                                              {0x30, 4, false, 0x66},
                                              {0x30, 4, true, 0x66},  // written back
                                              {0x30, 4, false, 0x66},
                                              {0x30, 4, true, 0x65}}));
}

// The device takes its mutex separately for the read and for the write, so that lock alone would
// let two increments read the same value. The total of 4 * 300 = 1200 holds only if the emulation
// keeps other threads' increments out between the two.
TEST_F(RegisterWindow, LockedIncrementsFromManyThreadsLoseNone) {
  constexpr int kThreads = 4, kIncrements = 300;
  auto* counter = const_cast<ULONG*>(reinterpret_cast<volatile ULONG*>(window_ + 0x300));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([this, counter, t] {
      // Each thread stores to its own register after the shared counter, so ordinary trapped
      // writes are mixed in with the locked ones.
      auto* own = reinterpret_cast<volatile ULONG*>(window_ + 0x304 + 4 * t);
      for (int i = 0; i < kIncrements; ++i) {
        __asm__ volatile("lock incl %0" : "+m"(*counter) : : "cc");
        *own = static_cast<ULONG>(i);  // plain stores in between
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(device_.stored[0x300], ULONG{kThreads * kIncrements});
}

using RegisterWindowDeath = RegisterWindow;

TEST_F(RegisterWindowDeath, AFaultOutsideAnyWindowStillEndsTheProcess) {
  // This style runs the test again from the start in a new process, so SetUp maps a window there
  // too, and the child does not depend on threads of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Address zero belongs to no window, so the fault must be passed on and end the process as it
  // would without the emulation.
  EXPECT_DEATH(*static_cast<volatile ULONG*>(nullptr) = 1, "");
  // An instruction the emulation does not know, inside a window, is not taken for a move: an
  // x87 load, and a string compare.
  EXPECT_DEATH(__asm__ volatile("fildl (%0); fstp %%st(0)" : : "r"(window_) : "memory"), "");
  // Both operands lie inside the window, so the address gives no reason to refuse; the process
  // must end because the instruction is not one the emulation handles.
  EXPECT_DEATH(
      {
        const void* a = const_cast<UCHAR*>(window_);
        const void* b = const_cast<UCHAR*>(window_) + 8;
        uint64_t n = 8;
        __asm__ volatile("repe cmpsb" : "+S"(a), "+D"(b), "+c"(n) : : "cc", "memory");
      },
      "");
}

}  // namespace
