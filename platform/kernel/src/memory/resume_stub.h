// Finishing a faulted instruction's work in ordinary thread context. A fault handler may not
// allocate or lock, so a handler that claims a fault only writes a resume frame below its own
// stack and resumes the thread in a small stub. The stub saves the floating-point and vector
// state, calls the frame's work as an ordinary function with the direction flag clear, restores
// that state and the general registers from the frame and returns where the work says.
#pragma once
#include <signal.h>
#include <ucontext.h>

#include <cstddef>
#include <cstdint>

namespace winkernel {

#if defined(__x86_64__)
struct ResumeFrame;
using ResumeWork = void (*)(ResumeFrame* frame);

// What the stub works on; the stub knows these offsets. The saved floating-point and vector
// state follows it (xsave's standard form, or fxsave's where the processor has no xsave).
struct alignas(64) ResumeFrame {
  uint64_t gpr[16];  // 0: the thread's registers in encoding order (rax, rcx, rdx, rbx, rsp, ...)
  uint64_t rip;      // 128: of the faulting instruction
  uint64_t rflags;   // 136
  uint64_t iret[5];  // 144: rip, cs, rflags, rsp, ss for the return (SetResumeReturn)
  ResumeWork work;   // 184: what the stub calls, given the frame
};
static_assert(sizeof(ResumeFrame) == 192 && offsetof(ResumeFrame, rip) == 128 &&
              offsetof(ResumeFrame, iret) == 144 && offsetof(ResumeFrame, work) == 184);

// The layout of the saved state: xmm n at 160 + 16n in both forms; with xsave, the header's
// XSTATE_BV at 512.
constexpr size_t kSavedXmm = 160, kSavedHeader = 512;
constexpr uint64_t kXstateSse = 0x2, kXstateAvx = 0x4;

// The context's general registers in encoding order, the order of ResumeFrame::gpr.
inline constexpr int kGregOrder[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP,
                                       REG_RSI, REG_RDI, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                       REG_R12, REG_R13, REG_R14, REG_R15};

// Chooses (once per process) the form of the saved state; before the first ResumeInStub.
void PrepareResumeStub();

// In a fault handler: makes the thread, once the handler returns, run `work` on a frame that
// holds the registers of `context`. The general registers are restored from the frame's gpr
// (rsp aside) after the work; the work sets where the thread goes on with SetResumeReturn.
void ResumeInStub(ucontext_t* context, ResumeWork work);

// Where the thread goes on after the work: rip, rflags and rsp (the segments stay as they are).
void SetResumeReturn(ResumeFrame* frame, uint64_t rip, uint64_t rflags, uint64_t rsp);

// The saved state after the frame: whether it is xsave's form and where the upper halves of the
// ymm registers lie in it (0 without xsave or AVX).
inline uint8_t* SavedState(ResumeFrame* frame) { return reinterpret_cast<uint8_t*>(frame + 1); }
bool SavedWithXsave();
size_t SavedAvxOffset();
#endif

}  // namespace winkernel
