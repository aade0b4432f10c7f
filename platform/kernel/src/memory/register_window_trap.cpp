// The fault handler of register windows. A plain volatile access to a mapped register faults
// (the window is never accessible). The handler only checks that the faulting instruction is a
// move it can emulate into a window; it then resumes the thread in a small stub that saves the
// floating-point and vector state, emulates the move against the device model in ordinary thread
// context (the model may allocate and lock), and returns to the instruction after it with every
// register as the move leaves it. Accesses keep program order: the faulting thread does nothing
// else in between.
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
#include "resume_stub.h"
#include "winplat/register_move_sim.h"

namespace winkernel {

namespace {

#if defined(__x86_64__)
struct sigaction g_before_register_trap {};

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

// The stub's work: the move, emulated against the device model with the thread's registers,
// which it leaves as the move does.
void EmulateTrappedMove(ResumeFrame* frame) {
  MoveRegisters regs{};
  for (int n = 0; n < 16; ++n) regs.gpr[n] = frame->gpr[n];
  regs.rip = frame->rip;
  regs.rflags = frame->rflags;
  uint8_t* saved = SavedState(frame);
  const bool xsave = SavedWithXsave();
  uint64_t in_use = kXstateSse;  // fxsave always stores the xmm registers
  if (xsave) std::memcpy(&in_use, saved + kSavedHeader, sizeof(in_use));
  const size_t avx = SavedAvxOffset();
  for (int n = 0; n < 16; ++n) {
    // A component the processor holds in its initial state is zero and not stored.
    if (in_use & kXstateSse) std::memcpy(regs.vector[n], saved + kSavedXmm + 16 * n, 16);
    if (avx && (in_use & kXstateAvx)) std::memcpy(regs.vector[n] + 16, saved + avx + 16 * n, 16);
  }
  const MoveTarget target{WindowAccess, nullptr, MemoryAccess, HoldWindowBus};
  if (EmulateRegisterMove(reinterpret_cast<const uint8_t*>(regs.rip), regs, target) !=
      MoveResult::kDone) {
    // The window went away between the fault and now: the access has no device to reach.
    std::fprintf(stderr, "a register window was unmapped while a thread accessed it\n");
    std::abort();
  }
  for (int n = 0; n < 16; ++n) {
    frame->gpr[n] = regs.gpr[n];
    std::memcpy(saved + kSavedXmm + 16 * n, regs.vector[n], 16);
    if (avx) std::memcpy(saved + avx + 16 * n, regs.vector[n] + 16, 16);
  }
  if (xsave) {
    in_use |= kXstateSse | (avx ? kXstateAvx : 0);
    std::memcpy(saved + kSavedHeader, &in_use, sizeof(in_use));
  }
  SetResumeReturn(frame, regs.rip, regs.rflags, regs.gpr[4]);
}

void RegisterWindowFault(int signal, siginfo_t* info, void* context) {
  const auto fault = reinterpret_cast<uintptr_t>(info->si_addr);
  if (signal == SIGSEGV && InRegisterWindow(fault, 1)) {
    auto* uc = static_cast<ucontext_t*>(context);
    greg_t* g = uc->uc_mcontext.gregs;
    MoveRegisters regs{};
    for (int n = 0; n < 16; ++n) regs.gpr[n] = static_cast<uint64_t>(g[kGregOrder[n]]);
    regs.rip = static_cast<uint64_t>(g[REG_RIP]);
    regs.rflags = static_cast<uint64_t>(g[REG_EFL]);
    const MoveTarget probe{WindowProbe, nullptr, MemoryProbe, nullptr};
    if (EmulateRegisterMove(reinterpret_cast<const uint8_t*>(regs.rip), regs, probe) ==
        MoveResult::kDone) {
      ResumeInStub(uc, EmulateTrappedMove);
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
    PrepareResumeStub();
    InstallFaultHandler(SIGSEGV, RegisterWindowFault, &g_before_register_trap);
  });
#endif
}

}  // namespace winkernel
