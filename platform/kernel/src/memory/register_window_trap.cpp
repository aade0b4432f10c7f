// The fault handler of register windows. A plain volatile access to a mapped register faults
// (the window is never accessible). The handler only checks that the faulting instruction is a
// move it can emulate into a window; it then resumes the thread in a small stub that saves the
// floating-point and vector state, emulates the move against the device model in ordinary thread
// context (the model may allocate and lock), and returns to the instruction after it with every
// register as the move leaves it. The stub's frame lies well below the handler's own stack, so
// that the kernel's signal frame (which holds the state it restores) stays intact until the
// handler returns. Accesses keep program order: the faulting thread does nothing else in between.
#include <cpuid.h>
#include <signal.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "fault_chain.h"
#include "register_window.h"
#include "winplat/register_move_sim.h"

namespace winkernel {

namespace {

#if defined(__x86_64__)
struct sigaction g_before_register_trap {};

// What the stub works on; the stub knows these offsets. The saved floating-point and vector
// state follows it (xsave's standard form, or fxsave's where the processor has no xsave).
struct alignas(64) ResumeFrame {
  uint64_t gpr[16];  // 0: in encoding order
  uint64_t rip;      // 128
  uint64_t rflags;   // 136
  uint64_t iret[5];  // 144: rip, cs, rflags, rsp, ss for the return
  uint64_t pad;      // 184
};
static_assert(sizeof(ResumeFrame) == 192 && offsetof(ResumeFrame, rip) == 128 &&
              offsetof(ResumeFrame, iret) == 144);

// The layout of the saved state: xmm n at 160 + 16n in both forms; with xsave, the header's
// XSTATE_BV at 512 and the upper halves of ymm n where the processor puts them.
constexpr size_t kSavedXmm = 160, kSavedHeader = 512, kFxsaveSize = 512, kXsaveHeaderSize = 64;
constexpr uint64_t kXstateSse = 0x2, kXstateAvx = 0x4;

// The gap between the handler's stack and the stub's frame: room for what the handler still
// calls after writing the frame.
constexpr uint64_t kHandlerStackGap = 4096;

// The machine registers in encoding order.
constexpr int kGregOrder[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                                REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                REG_R12, REG_R13, REG_R14, REG_R15};
constexpr uint64_t kRedZone = 128;

// The check in the handler: every access the move makes lies in a window; nothing is accessed.
bool WindowProbe(void*, uintptr_t address, unsigned size, bool, uint64_t* value) {
  *value = 0;
  return InRegisterWindow(address, size);
}

// Whether [address, address + size) is ordinary memory, clear of every window.
bool OutsideWindows(uintptr_t address, unsigned size) {
  return !InRegisterWindow(address, 1) && !InRegisterWindow(address + size - 1, 1);
}

bool MemoryProbe(void*, uintptr_t address, unsigned size, bool, uint64_t* value) {
  *value = 0;
  return OutsideWindows(address, size);
}

// Locked instructions hold every other trapped access off between their read and write.
std::shared_mutex g_window_bus;
thread_local bool t_holds_window_bus = false;

bool WindowAccess(void*, uintptr_t address, unsigned size, bool write, uint64_t* value) {
  if (t_holds_window_bus) return RegisterWindowAccess(address, size, write, value);
  std::shared_lock<std::shared_mutex> bus(g_window_bus);
  return RegisterWindowAccess(address, size, write, value);
}

bool MemoryAccess(void*, uintptr_t address, unsigned size, bool write, uint64_t* value) {
  if (!OutsideWindows(address, size)) return false;
  if (write)
    std::memcpy(reinterpret_cast<void*>(address), value, size);
  else
    std::memcpy(value, reinterpret_cast<const void*>(address), size);
  return true;
}

void HoldWindowBus(void*, bool hold) {
  if (hold) {
    g_window_bus.lock();
    t_holds_window_bus = true;
  } else {
    t_holds_window_bus = false;
    g_window_bus.unlock();
  }
}

// Where the saved state's ymm upper halves lie (0 without xsave or AVX).
size_t g_saved_avx_offset = 0;

void RegisterWindowFault(int signal, siginfo_t* info, void* context);

#endif

}  // namespace

}  // namespace winkernel

#if defined(__x86_64__)
extern "C" {
// What the stub saves: xsave's component mask (0: fxsave) and the frame with its saved state.
__attribute__((visibility("hidden"), used)) uint64_t orvik_register_window_xsave_mask = 0;
__attribute__((visibility("hidden"), used)) uint64_t orvik_register_window_frame_size =
    sizeof(winkernel::ResumeFrame) + winkernel::kFxsaveSize;
void orvik_register_window_resume();
__attribute__((visibility("hidden"), used)) void OrvikRegisterWindowEmulate(
    winkernel::ResumeFrame* frame) {
  winkernel::MoveRegisters regs{};
  for (int n = 0; n < 16; ++n) regs.gpr[n] = frame->gpr[n];
  regs.rip = frame->rip;
  regs.rflags = frame->rflags;
  uint8_t* saved = reinterpret_cast<uint8_t*>(frame + 1);
  const bool xsave = orvik_register_window_xsave_mask != 0;
  uint64_t in_use = winkernel::kXstateSse;  // fxsave always stores the xmm registers
  if (xsave) std::memcpy(&in_use, saved + winkernel::kSavedHeader, sizeof(in_use));
  const size_t avx = winkernel::g_saved_avx_offset;
  for (int n = 0; n < 16; ++n) {
    // A component the processor holds in its initial state is zero and not stored.
    if (in_use & winkernel::kXstateSse)
      std::memcpy(regs.vector[n], saved + winkernel::kSavedXmm + 16 * n, 16);
    if (avx && (in_use & winkernel::kXstateAvx))
      std::memcpy(regs.vector[n] + 16, saved + avx + 16 * n, 16);
  }
  const winkernel::MoveTarget target{winkernel::WindowAccess, nullptr, winkernel::MemoryAccess,
                                     winkernel::HoldWindowBus};
  if (winkernel::EmulateRegisterMove(reinterpret_cast<const uint8_t*>(regs.rip), regs, target) !=
      winkernel::MoveResult::kDone) {
    // The window went away between the fault and now: the access has no device to reach.
    std::fprintf(stderr, "a register window was unmapped while a thread accessed it\n");
    std::abort();
  }
  for (int n = 0; n < 16; ++n) {
    frame->gpr[n] = regs.gpr[n];
    std::memcpy(saved + winkernel::kSavedXmm + 16 * n, regs.vector[n], 16);
    if (avx) std::memcpy(saved + avx + 16 * n, regs.vector[n] + 16, 16);
  }
  if (xsave) {
    in_use |= winkernel::kXstateSse | (avx ? winkernel::kXstateAvx : 0);
    std::memcpy(saved + winkernel::kSavedHeader, &in_use, sizeof(in_use));
  }
  uint16_t cs = 0, ss = 0;
  __asm__ volatile("mov %%cs, %0" : "=r"(cs));
  __asm__ volatile("mov %%ss, %0" : "=r"(ss));
  frame->iret[0] = regs.rip;
  frame->iret[1] = cs;
  frame->iret[2] = regs.rflags;
  frame->iret[3] = regs.gpr[4];
  frame->iret[4] = ss;
}
}

// The stub the handler resumes the thread in: rsp points at its ResumeFrame. It runs the
// emulation with the direction flag clear, as every function expects (a downward string move
// faults with it set); the return restores the thread's flags.
__asm__(R"(
  .text
  .p2align 4
  .hidden orvik_register_window_resume
  .type orvik_register_window_resume, @function
orvik_register_window_resume:
  mov orvik_register_window_xsave_mask(%rip), %rax
  test %rax, %rax
  jz 1f
  mov %rax, %rdx
  shr $32, %rdx
  xsave64 192(%rsp)
  jmp 2f
1:
  fxsave64 192(%rsp)
2:
  cld
  mov %rsp, %rdi
  call OrvikRegisterWindowEmulate
  mov orvik_register_window_xsave_mask(%rip), %rax
  test %rax, %rax
  jz 3f
  mov %rax, %rdx
  shr $32, %rdx
  xrstor64 192(%rsp)
  jmp 4f
3:
  fxrstor64 192(%rsp)
4:
  mov 0(%rsp), %rax
  mov 8(%rsp), %rcx
  mov 16(%rsp), %rdx
  mov 24(%rsp), %rbx
  mov 40(%rsp), %rbp
  mov 48(%rsp), %rsi
  mov 56(%rsp), %rdi
  mov 64(%rsp), %r8
  mov 72(%rsp), %r9
  mov 80(%rsp), %r10
  mov 88(%rsp), %r11
  mov 96(%rsp), %r12
  mov 104(%rsp), %r13
  mov 112(%rsp), %r14
  mov 120(%rsp), %r15
  add $144, %rsp
  iretq
  .size orvik_register_window_resume, .-orvik_register_window_resume
)");
#endif

namespace winkernel {

namespace {

#if defined(__x86_64__)
void RegisterWindowFault(int signal, siginfo_t* info, void* context) {
  const auto fault = reinterpret_cast<uintptr_t>(info->si_addr);
  if (signal == SIGSEGV && InRegisterWindow(fault, 1)) {
    auto* uc = static_cast<ucontext_t*>(context);
    greg_t* g = uc->uc_mcontext.gregs;
    MoveRegisters regs{};
    for (int n = 0; n < 16; ++n) regs.gpr[n] = static_cast<uint64_t>(g[kGregOrder[n]]);
    regs.rip = static_cast<uint64_t>(g[REG_RIP]);
    regs.rflags = static_cast<uint64_t>(g[REG_EFL]);
    MoveRegisters dry = regs;
    const MoveTarget probe{WindowProbe, nullptr, MemoryProbe, nullptr};
    if (EmulateRegisterMove(reinterpret_cast<const uint8_t*>(regs.rip), dry, probe) ==
        MoveResult::kDone) {
      // Below the handler's own frame (itself below the signal frame and the red zone).
      const uint64_t handler = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
      const uint64_t below =
          (handler - kHandlerStackGap - orvik_register_window_frame_size) & ~uint64_t{63};
      auto* frame = reinterpret_cast<ResumeFrame*>(below);
      // xrstor refuses a header with anything but the components set: start it clear.
      std::memset(reinterpret_cast<uint8_t*>(frame + 1) + kSavedHeader, 0, kXsaveHeaderSize);
      for (int n = 0; n < 16; ++n) frame->gpr[n] = regs.gpr[n];
      frame->rip = regs.rip;
      frame->rflags = regs.rflags;
      g[REG_RSP] = static_cast<greg_t>(below);
      g[REG_RIP] = reinterpret_cast<greg_t>(&orvik_register_window_resume);
      return;
    }
  }
  PassFaultOn(g_before_register_trap, signal, info, context);
}
#endif

#if defined(__x86_64__)
// Chooses xsave over every component the system enables (so that nothing the emulation's own
// code touches is lost), or fxsave on a processor without it.
void ChooseSavedState() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE)) return;
  uint32_t enabled_low = 0, enabled_high = 0;
  __asm__ volatile("xgetbv" : "=a"(enabled_low), "=d"(enabled_high) : "c"(0));
  const uint64_t enabled = (uint64_t{enabled_high} << 32) | enabled_low;
  __cpuid_count(0xD, 0, eax, ebx, ecx, edx);
  const uint64_t size = ebx;  // the standard form's size for the enabled components
  if (enabled & kXstateAvx) {
    __cpuid_count(0xD, 2, eax, ebx, ecx, edx);
    g_saved_avx_offset = ebx;
  }
  orvik_register_window_frame_size = (sizeof(ResumeFrame) + size + 63) & ~uint64_t{63};
  orvik_register_window_xsave_mask = enabled;
}
#endif

}  // namespace

void EnsureRegisterWindowTrap() {
#if defined(__x86_64__)
  static std::once_flag once;
  std::call_once(once, [] {
    ChooseSavedState();
    InstallFaultHandler(SIGSEGV, RegisterWindowFault, &g_before_register_trap);
  });
#endif
}

}  // namespace winkernel
