// A driver's call into a firmware service area it copied into non-paged pool: the six registers
// reach the firmware's handler and come back with the carry flag, through a register-level thunk
// of the kind a driver writes (load EAX..EDI, call the entry, store them and the carry).
#include <gtest/gtest.h>

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ntddk.h"
#include "sim/machine/rom_gate.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"

#if defined(__x86_64__)

namespace {

constexpr ULONG kGateTag = 0x45524F43;  // "CORE" in memory
constexpr uint32_t kGateNumber = 0x55524324;

// The register block a driver passes: EAX, EBX, ECX, EDX, ESI, EDI, reserved, carry.
struct GateRegisters {
  uint32_t eax, ebx, ecx, edx, esi, edi, reserved, carry;
};
static_assert(sizeof(GateRegisters) == 32);

// The driver's side: loads the registers, calls the entry and stores what comes back. The stack
// pointer steps over the red zone first, as the call pushes its return address.
void CallThunk(const GateRegisters& in, GateRegisters* out, const void* entry) {
  uint32_t a = in.eax, b = in.ebx, c = in.ecx, d = in.edx, si = in.esi, di = in.edi;
  uint8_t carry = 0;
  asm volatile(
      "lea -128(%%rsp), %%rsp\n\t"
      "call *%[entry]\n\t"
      "setc %[carry]\n\t"
      "lea 128(%%rsp), %%rsp"
      : "+a"(a), "+b"(b), "+c"(c), "+d"(d), "+S"(si), "+D"(di), [carry] "=q"(carry)
      : [entry] "r"(entry)
      : "memory", "cc", "r8", "r9", "r10", "r11");
  *out = {a, b, c, d, si, di, 0, carry};
}

// The registers around a call, 64 bits wide: the six of the interface, four the interface does
// not name, and xmm0.
struct WideRegisters {
  uint64_t rax, rbx, rcx, rdx, rsi, rdi, r8, r9, r10, r11;
  uint64_t xmm0[2];
};

static_assert(offsetof(WideRegisters, r8) == 48 && offsetof(WideRegisters, xmm0) == 80);

// r8..r11 and xmm0 are loaded and stored inside the call's own statement, so that nothing the
// compiler puts around it can touch them.
void WideCallThunk(const WideRegisters& in, WideRegisters* out, const void* entry) {
  WideRegisters r = in;
  WideRegisters* p = &r;
  asm volatile(
      "mov 48(%[p]), %%r8\n\t"
      "mov 56(%[p]), %%r9\n\t"
      "mov 64(%[p]), %%r10\n\t"
      "mov 72(%[p]), %%r11\n\t"
      "movdqu 80(%[p]), %%xmm0\n\t"
      "lea -128(%%rsp), %%rsp\n\t"
      "call *%[entry]\n\t"
      "lea 128(%%rsp), %%rsp\n\t"
      "mov %%r8, 48(%[p])\n\t"
      "mov %%r9, 56(%[p])\n\t"
      "mov %%r10, 64(%[p])\n\t"
      "mov %%r11, 72(%[p])\n\t"
      "movdqu %%xmm0, 80(%[p])"
      : "+a"(r.rax), "+b"(r.rbx), "+c"(r.rcx), "+d"(r.rdx), "+S"(r.rsi), "+D"(r.rdi)
      : [entry] "r"(entry), [p] "r"(p)
      : "memory", "cc", "r8", "r9", "r10", "r11", "xmm0");
  *out = r;
}

class KernelRomGate : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    folder_.Open("kernel-rom-gate", d);
    // The service: function (AH) 2 answers, sub-function (AL) 33 and above is refused with carry.
    sim::RegisterRomGate(kGateNumber, [this](sim::RomRegisters& r) {
      ++calls_;
      if (((r.eax >> 8) & 0xFF) != 2 || (r.eax & 0xFF) > 32) {
        r.carry = true;
        return;
      }
      r.eax = 0x0200;
      r.ebx = r.ecx ^ r.edx;
      r.esi = r.edi + 1;
      r.carry = false;
    });
    area_ = static_cast<uint8_t*>(ExAllocatePoolWithTag(NonPagedPool, 64, kGateTag));
    ASSERT_NE(area_, nullptr);
    sim::WriteRomGate(area_ + 0x10, kGateNumber);  // the entry lies 0x10 into the copy
  }
  void TearDown() override {
    sim::UnregisterRomGate(kGateNumber);
    ExFreePoolWithTag(area_, kGateTag);
  }
  simtest::MachineFolder folder_;
  uint8_t* area_ = nullptr;
  int calls_ = 0;
};

TEST_F(KernelRomGate, RegistersReachTheServiceAndComeBackWithTheCarry) {
  GateRegisters out{};
  CallThunk({0x0201, 0, 0xF0F0, 0x0FF0, 0x11, 0x41, 0, 0}, &out, area_ + 0x10);
  EXPECT_EQ(calls_, 1);
  EXPECT_EQ(out.eax, 0x0200u);
  EXPECT_EQ(out.ebx, 0xFF00u);
  EXPECT_EQ(out.ecx, 0xF0F0u);
  EXPECT_EQ(out.edx, 0x0FF0u);
  EXPECT_EQ(out.esi, 0x42u);
  EXPECT_EQ(out.edi, 0x41u);
  EXPECT_EQ(out.carry, 0u);

  CallThunk({0x0221, 1, 2, 3, 4, 5, 0, 0}, &out, area_ + 0x10);  // sub-function 33: refused
  EXPECT_EQ(calls_, 2);
  EXPECT_EQ(out.carry, 1u);
  EXPECT_EQ(out.eax, 0x0221u);
  EXPECT_EQ(out.ebx, 1u);
  EXPECT_EQ(out.edi, 5u);
}

TEST_F(KernelRomGate, AGateWithoutAServiceAnswersCarryAndLeavesTheRegisters) {
  sim::WriteRomGate(area_ + 0x20, kGateNumber + 1);
  GateRegisters out{};
  CallThunk({0x0D01, 7, 8, 9, 10, 11, 0, 0}, &out, area_ + 0x20);
  EXPECT_EQ(calls_, 0);
  EXPECT_EQ(out.carry, 1u);
  EXPECT_EQ(out.eax, 0x0D01u);
  EXPECT_EQ(out.ebx, 7u);
  EXPECT_EQ(out.esi, 10u);
}

// A ROM call made with interrupts disabled around it, by the intrinsics or by the driver's own
// cli and sti: the flag is clear during the call and set again after, and the process lives on.
TEST_F(KernelRomGate, InterruptsDisabledAroundTheCall) {
  EXPECT_TRUE(winkernel::InterruptsEnabled());
  _disable();
  EXPECT_FALSE(winkernel::InterruptsEnabled());
  GateRegisters out{};
  CallThunk({0x0201, 0, 1, 2, 3, 4, 0, 0}, &out, area_ + 0x10);
  _enable();
  EXPECT_TRUE(winkernel::InterruptsEnabled());
  EXPECT_EQ(out.carry, 0u);

  bool during = true;
  asm volatile("cli" ::: "memory");
  during = winkernel::InterruptsEnabled();
  asm volatile("sti" ::: "memory");
  EXPECT_FALSE(during);
  EXPECT_TRUE(winkernel::InterruptsEnabled());
  EXPECT_EQ(calls_, 1);
}

// The service runs as ordinary code after the fault handler has returned (the fault's signal is
// no longer blocked): it may lock, allocate and use any register the calling convention lets a
// function use, and the caller still sees only the six registers change, zero-extended.
TEST_F(KernelRomGate, TheServiceRunsOutsideTheFaultHandlerAndKeepsTheOtherRegisters) {
  bool fault_signal_blocked = true;
  sim::RegisterRomGate(kGateNumber + 2, [&](sim::RomRegisters& r) {
    sigset_t blocked;
    sigemptyset(&blocked);
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    fault_signal_blocked = sigismember(&blocked, SIGSEGV) || sigismember(&blocked, SIGILL);
    asm volatile(
        "xor %%r8d, %%r8d\n\txor %%r9d, %%r9d\n\txor %%r10d, %%r10d\n\t"
        "xor %%r11d, %%r11d\n\tpxor %%xmm0, %%xmm0" ::: "r8", "r9", "r10", "r11", "xmm0");
    r.eax = 0x80000001;
    r.ebx = r.ebx + 1;
    r.carry = false;
  });
  sim::WriteRomGate(area_ + 0x28, kGateNumber + 2);
  const WideRegisters in{0xAAAA'0000'0000'0201, 0xBBBB'0000'0000'0010, 0xCCCC'0000'0000'0003,
                         0xDDDD'0000'0000'0004, 0x5555'0000'0000'0005, 0x7777'0000'0000'0006,
                         0x1111'2222'3333'4444, 0x9999'8888'7777'6666, 0x0123'4567'89AB'CDEF,
                         0xFEDC'BA98'7654'3210, {0x0102'0304'0506'0708, 0x1112'1314'1516'1718}};
  WideRegisters out{};
  WideCallThunk(in, &out, area_ + 0x28);
  sim::UnregisterRomGate(kGateNumber + 2);
  EXPECT_FALSE(fault_signal_blocked);
  EXPECT_EQ(out.rax, 0x8000'0001u);
  EXPECT_EQ(out.rbx, 0x11u);
  EXPECT_EQ(out.rcx, 3u);
  EXPECT_EQ(out.rdx, 4u);
  EXPECT_EQ(out.rsi, 5u);
  EXPECT_EQ(out.rdi, 6u);
  EXPECT_EQ(out.r8, in.r8);
  EXPECT_EQ(out.r9, in.r9);
  EXPECT_EQ(out.r10, in.r10);
  EXPECT_EQ(out.r11, in.r11);
  EXPECT_EQ(out.xmm0[0], in.xmm0[0]);
  EXPECT_EQ(out.xmm0[1], in.xmm0[1]);
}

}  // namespace

#endif
