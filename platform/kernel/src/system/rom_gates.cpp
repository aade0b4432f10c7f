// Calls into firmware service areas copied into pool: the gate at the entry point faults (the copy
// is not executable, and the gate's first instruction is undefined anyway); the fault handler
// finds the gate in a non-paged pool block and resumes the thread in the resume stub, which runs
// the firmware's handler with the six registers as ordinary code, loads its answer and the carry
// flag and returns to the caller as the service's `ret` would.
// A driver's own `cli` and `sti` (privileged: they fault in a process) clear and set the calling
// processor's interrupt flag, as _disable and _enable do. Any other fault goes on to the handler
// that was installed before.
#include <signal.h>
#include <ucontext.h>

#include <cstring>
#include <mutex>

#include "fault_chain.h"
#include "kernel_internal.h"
#include "resume_stub.h"
#include "sim/machine/rom_gate.h"

namespace winkernel {

namespace {

#if defined(__x86_64__)
struct sigaction g_previous_segv {};
struct sigaction g_previous_ill {};

void PassOn(int signal, siginfo_t* info, void* context) {
  PassFaultOn(signal == SIGSEGV ? g_previous_segv : g_previous_ill, signal, info, context);
}

// The stub's work, in ordinary thread context (the firmware model locks and allocates): the
// service's answer in the six registers and the carry flag, and its return.
void ServeRomCall(ResumeFrame* frame) {
  uint64_t* gpr = frame->gpr;  // rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi, ...
  uint32_t number = 0;
  sim::ReadRomGate(reinterpret_cast<const uint8_t*>(frame->rip), &number);
  sim::RomRegisters regs;
  regs.eax = static_cast<uint32_t>(gpr[0]);
  regs.ebx = static_cast<uint32_t>(gpr[3]);
  regs.ecx = static_cast<uint32_t>(gpr[1]);
  regs.edx = static_cast<uint32_t>(gpr[2]);
  regs.esi = static_cast<uint32_t>(gpr[6]);
  regs.edi = static_cast<uint32_t>(gpr[7]);
  regs.carry = (frame->rflags & 1) != 0;
  if (!sim::CallRomGate(number, regs)) regs.carry = true;  // no service behind the gate
  // A 32-bit register interface: results are zero-extended, as 32-bit moves leave them.
  gpr[0] = regs.eax;
  gpr[3] = regs.ebx;
  gpr[1] = regs.ecx;
  gpr[2] = regs.edx;
  gpr[6] = regs.esi;
  gpr[7] = regs.edi;
  const uint64_t rflags = (frame->rflags & ~uint64_t{1}) | (regs.carry ? 1 : 0);
  // The service's return: to the address the caller's call pushed.
  uint64_t return_address;
  std::memcpy(&return_address, reinterpret_cast<const void*>(gpr[4]), sizeof return_address);
  SetResumeReturn(frame, return_address, rflags, gpr[4] + 8);
}

void RomGateFault(int signal, siginfo_t* info, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  greg_t* r = uc->uc_mcontext.gregs;
  const auto* at = reinterpret_cast<const uint8_t*>(r[REG_RIP]);
  if (signal == SIGSEGV && (at[0] == 0xFA || at[0] == 0xFB)) {  // cli, sti
    SetInterruptsEnabled(at[0] == 0xFB);
    r[REG_RIP] += 1;
    return;
  }
  uint32_t number = 0;
  if (!InNonPagedPool(at, sim::kRomGateSize) || !sim::ReadRomGate(at, &number)) {
    PassOn(signal, info, context);
    return;
  }
  ResumeInStub(uc, ServeRomCall);
}
#endif

thread_local bool tls_interrupts_disabled = false;

}  // namespace

bool InterruptsEnabled() { return !tls_interrupts_disabled; }
void SetInterruptsEnabled(bool enabled) { tls_interrupts_disabled = !enabled; }

void EnsureRomGates() {
#if defined(__x86_64__)
  static std::once_flag once;
  std::call_once(once, [] {
    PrepareResumeStub();
    InstallFaultHandler(SIGSEGV, RomGateFault, &g_previous_segv);
    InstallFaultHandler(SIGILL, RomGateFault, &g_previous_ill);
  });
#endif
}

}  // namespace winkernel

// The processor's interrupt flag (a thread's, here): the kernel delivers nothing to a processor
// whose flag is clear, and a ROM call made with it clear cannot be interrupted.
void _disable(void) { winkernel::SetInterruptsEnabled(false); }
void _enable(void) { winkernel::SetInterruptsEnabled(true); }
