// The fault handler of register windows. A plain volatile access to a mapped register faults
// (the window is never accessible); the handler emulates the faulting instruction against the
// device model, in the faulting thread and in program order, and resumes after it. The signal is
// synchronous: the thread was running the driver's own code, not inside the allocator or a lock.
#include <signal.h>
#include <ucontext.h>

#include <mutex>

#include "fault_chain.h"
#include "winplat/register_move_sim.h"
#include "register_window.h"

namespace winkernel {

namespace {

#if defined(__x86_64__)
struct sigaction g_before_register_trap {};

// The machine registers in encoding order.
constexpr int kGregOrder[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                                REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                REG_R12, REG_R13, REG_R14, REG_R15};

bool WindowAccess(void*, uintptr_t address, unsigned size, bool write, uint64_t* value) {
  return RegisterWindowAccess(address, size, write, value);
}

void RegisterWindowFault(int signal, siginfo_t* info, void* context) {
  uint64_t probe = 0;
  const auto fault = reinterpret_cast<uintptr_t>(info->si_addr);
  // Only a fault inside a window is ours (a zero-length read only looks the window up).
  if (signal == SIGSEGV && RegisterWindowAccess(fault, 0, false, &probe)) {
    auto* uc = static_cast<ucontext_t*>(context);
    greg_t* g = uc->uc_mcontext.gregs;
    MoveRegisters regs{};
    for (int n = 0; n < 16; ++n) regs.gpr[n] = static_cast<uint64_t>(g[kGregOrder[n]]);
    regs.rip = static_cast<uint64_t>(g[REG_RIP]);
    regs.rflags = static_cast<uint64_t>(g[REG_EFL]);
    const MoveTarget target{WindowAccess, nullptr};
    if (EmulateRegisterMove(reinterpret_cast<const uint8_t*>(regs.rip), regs, target) ==
        MoveResult::kDone) {
      for (int n = 0; n < 16; ++n) g[kGregOrder[n]] = static_cast<greg_t>(regs.gpr[n]);
      g[REG_RIP] = static_cast<greg_t>(regs.rip);
      g[REG_EFL] = static_cast<greg_t>(regs.rflags);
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
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = RegisterWindowFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, &g_before_register_trap);
  });
#endif
}

}  // namespace winkernel
