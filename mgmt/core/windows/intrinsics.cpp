// The interrupt-flag intrinsics, which mingw-w64's <intrin.h> declares for x64 but does not give.
#include <intrin.h>

extern "C" {
void __cdecl _disable(void) {
  __asm__ volatile("cli" ::: "memory");
}
void __cdecl _enable(void) {
  __asm__ volatile("sti" ::: "memory");
}
}
