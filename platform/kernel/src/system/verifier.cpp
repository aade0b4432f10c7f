// Verifier stops and bug checks: the system stops with a message that names the broken rule.
#include <cstdio>
#include <cstdlib>

#include "kernel_internal.h"
#include "winplat/kernel_sim.h"

namespace winkernel {

namespace {
std::mutex& StopHandlerMutex() {
  static std::mutex m;
  return m;
}
VerifierHandler& StopHandler() {
  static VerifierHandler handler;
  return handler;
}
}  // namespace

void SetVerifierHandler(VerifierHandler handler) {
  std::lock_guard<std::mutex> lock(StopHandlerMutex());
  StopHandler() = std::move(handler);
}

void VerifierStop(ULONG code, const std::string& message) {
  char head[64];
  std::snprintf(head, sizeof head, "STOP 0x%08X: ", static_cast<unsigned>(code));
  std::string text = head + message;
  VerifierHandler handler;
  {
    std::lock_guard<std::mutex> lock(StopHandlerMutex());
    handler = StopHandler();
  }
  if (handler) handler(code, text);  // a test's handler throws to end the test case
  std::fprintf(stderr, "kernel: %s\n", text.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace winkernel

void KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR P1, ULONG_PTR P2, ULONG_PTR P3, ULONG_PTR P4) {
  char text[160];
  std::snprintf(text, sizeof text, "bug check (0x%llX, 0x%llX, 0x%llX, 0x%llX)",
                static_cast<unsigned long long>(P1), static_cast<unsigned long long>(P2),
                static_cast<unsigned long long>(P3), static_cast<unsigned long long>(P4));
  winkernel::VerifierStop(BugCheckCode, text);
}
