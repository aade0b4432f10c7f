// The resume stub and its frame: see resume_stub.h. The frame lies well below the fault
// handler's own stack, so that the kernel's signal frame (which holds the state it restores)
// stays intact until the handler returns.
#include "resume_stub.h"

#include <cpuid.h>

#include <cstring>
#include <mutex>

#if defined(__x86_64__)
extern "C" {
// What the stub saves: xsave's component mask (0: fxsave) and the frame with its saved state.
__attribute__((visibility("hidden"), used)) uint64_t orvik_resume_xsave_mask = 0;
__attribute__((visibility("hidden"), used)) uint64_t orvik_resume_frame_size =
    sizeof(winkernel::ResumeFrame) + 512;
void orvik_resume_stub();
}

// The stub the handler resumes the thread in: rsp points at its ResumeFrame. It runs the work
// with the direction flag clear, as every function expects (a downward string move faults with
// it set); the return restores the thread's flags.
__asm__(R"(
  .text
  .p2align 4
  .hidden orvik_resume_stub
  .type orvik_resume_stub, @function
orvik_resume_stub:
  mov orvik_resume_xsave_mask(%rip), %rax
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
  call *184(%rsp)
  mov orvik_resume_xsave_mask(%rip), %rax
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
  .size orvik_resume_stub, .-orvik_resume_stub
)");

namespace winkernel {

namespace {

constexpr size_t kXsaveHeaderSize = 64;

// The gap between the handler's stack and the stub's frame: room for what the handler still
// calls after writing the frame.
constexpr uint64_t kHandlerStackGap = 4096;

size_t g_saved_avx_offset = 0;

// Chooses xsave over every component the system enables (so that nothing the work's own code
// touches is lost), or fxsave on a processor without it.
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
  orvik_resume_frame_size = (sizeof(ResumeFrame) + size + 63) & ~uint64_t{63};
  orvik_resume_xsave_mask = enabled;
}

}  // namespace

void PrepareResumeStub() {
  static std::once_flag once;
  std::call_once(once, ChooseSavedState);
}

void ResumeInStub(ucontext_t* context, ResumeWork work) {
  greg_t* g = context->uc_mcontext.gregs;
  // Below this frame (itself below the handler's, the signal frame and the red zone).
  const uint64_t here = reinterpret_cast<uint64_t>(__builtin_frame_address(0));
  const uint64_t below = (here - kHandlerStackGap - orvik_resume_frame_size) & ~uint64_t{63};
  auto* frame = reinterpret_cast<ResumeFrame*>(below);
  // xrstor refuses a header with anything but the components set: start it clear.
  std::memset(SavedState(frame) + kSavedHeader, 0, kXsaveHeaderSize);
  for (int n = 0; n < 16; ++n) frame->gpr[n] = static_cast<uint64_t>(g[kGregOrder[n]]);
  frame->rip = static_cast<uint64_t>(g[REG_RIP]);
  frame->rflags = static_cast<uint64_t>(g[REG_EFL]);
  frame->work = work;
  g[REG_RSP] = static_cast<greg_t>(below);
  g[REG_RIP] = reinterpret_cast<greg_t>(&orvik_resume_stub);
}

void SetResumeReturn(ResumeFrame* frame, uint64_t rip, uint64_t rflags, uint64_t rsp) {
  uint16_t cs = 0, ss = 0;
  __asm__ volatile("mov %%cs, %0" : "=r"(cs));
  __asm__ volatile("mov %%ss, %0" : "=r"(ss));
  frame->iret[0] = rip;
  frame->iret[1] = cs;
  frame->iret[2] = rflags;
  frame->iret[3] = rsp;
  frame->iret[4] = ss;
}

bool SavedWithXsave() { return orvik_resume_xsave_mask != 0; }
size_t SavedAvxOffset() { return g_saved_avx_offset; }

}  // namespace winkernel
#endif
