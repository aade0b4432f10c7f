// The fault handler of register windows. A plain volatile access to a mapped register faults
// (the window is never accessible). The handler only checks that the faulting instruction is a
// move it can emulate into a window; it then resumes the thread in a small stub, below the
// interrupted code's stack and red zone, that saves the floating-point state, emulates the move
// against the device model in ordinary thread context (the model may allocate and lock), and
// returns to the instruction after it with every register as the move leaves it. Accesses keep
// program order: the faulting thread does nothing else in between.
#include <signal.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "fault_chain.h"
#include "register_window.h"
#include "winplat/register_move_sim.h"

namespace winkernel {

namespace {

#if defined(__x86_64__)
struct sigaction g_before_register_trap {};

// What the stub works on; the stub knows these offsets.
struct alignas(64) ResumeFrame {
  uint64_t gpr[16];  // 0: in encoding order
  uint64_t rip;      // 128
  uint64_t rflags;   // 136
  uint64_t iret[5];  // 144: rip, cs, rflags, rsp, ss for the return
  uint64_t pad;      // 184
  uint8_t fpu[512];  // 192: fxsave area
};
static_assert(offsetof(ResumeFrame, rip) == 128 && offsetof(ResumeFrame, iret) == 144 &&
              offsetof(ResumeFrame, fpu) == 192);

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

bool WindowAccess(void*, uintptr_t address, unsigned size, bool write, uint64_t* value) {
  return RegisterWindowAccess(address, size, write, value);
}

void RegisterWindowFault(int signal, siginfo_t* info, void* context);

#endif

}  // namespace

}  // namespace winkernel

#if defined(__x86_64__)
extern "C" {
void orvik_register_window_resume();
__attribute__((visibility("hidden"), used)) void OrvikRegisterWindowEmulate(
    winkernel::ResumeFrame* frame) {
  winkernel::MoveRegisters regs{};
  for (int n = 0; n < 16; ++n) regs.gpr[n] = frame->gpr[n];
  regs.rip = frame->rip;
  regs.rflags = frame->rflags;
  const winkernel::MoveTarget target{winkernel::WindowAccess, nullptr};
  if (winkernel::EmulateRegisterMove(reinterpret_cast<const uint8_t*>(regs.rip), regs, target) !=
      winkernel::MoveResult::kDone) {
    // The window went away between the fault and now: the access has no device to reach.
    std::fprintf(stderr, "a register window was unmapped while a thread accessed it\n");
    std::abort();
  }
  for (int n = 0; n < 16; ++n) frame->gpr[n] = regs.gpr[n];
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

// The stub the handler resumes the thread in: rsp points at its ResumeFrame.
__asm__(R"(
  .text
  .p2align 4
  .hidden orvik_register_window_resume
  .type orvik_register_window_resume, @function
orvik_register_window_resume:
  fxsave64 192(%rsp)
  mov %rsp, %rdi
  call OrvikRegisterWindowEmulate
  fxrstor64 192(%rsp)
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
    const MoveTarget probe{WindowProbe, nullptr};
    if (EmulateRegisterMove(reinterpret_cast<const uint8_t*>(regs.rip), dry, probe) ==
        MoveResult::kDone) {
      const uint64_t below = (regs.gpr[4] - kRedZone - sizeof(ResumeFrame)) & ~uint64_t{63};
      auto* frame = reinterpret_cast<ResumeFrame*>(below);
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

}  // namespace

void EnsureRegisterWindowTrap() {
#if defined(__x86_64__)
  static std::once_flag once;
  std::call_once(
      once, [] { InstallFaultHandler(SIGSEGV, RegisterWindowFault, &g_before_register_trap); });
#endif
}

}  // namespace winkernel
