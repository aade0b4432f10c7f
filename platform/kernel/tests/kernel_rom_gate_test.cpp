// A driver's call into a firmware service area it copied into non-paged pool: the six registers
// reach the firmware's handler and come back with the carry flag, through a register-level thunk
// of the kind a driver writes (load EAX..EDI, call the entry, store them and the carry).
#include <gtest/gtest.h>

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

}  // namespace

#endif
