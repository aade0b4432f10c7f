// OutputDebugString: the machine's debugger output; ExitWindowsEx: a record (message boxes are
// the window layer's, ui/message_box.cpp).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform_internal.h"
#include "modules/module_names.h"
#include "sim/machine/outputs.h"
#include "text/ansi.h"
#include "winplat/strings.h"

namespace {

// The host's environment of the process, read once: a trace line costs no environment scan.
bool CopyToStderr() {
  static const bool copy = [] {
    const char* value = std::getenv("SIM_DEBUG_STDERR");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return copy;
}

void Emit(const char* text, size_t length) {
  sim::AppendDebugOutput(text, length);
  if (CopyToStderr()) {
    std::fwrite(text, 1, length, stderr);
    std::fflush(stderr);
  }
}

void Emit(const std::string& text) {
  Emit(text.data(), text.size());
}

std::string CallerProgramPath() {
  return winplat::ToUtf8(winplat::ProgramWindowsPath());
}

}  // namespace

void OutputDebugStringA(LPCSTR lpOutputString) {
  if (!lpOutputString) return;
  // Trace lines are nearly always ASCII or UTF-8 already: those go out as they are.
  const size_t length = std::strlen(lpOutputString);
  if (winplat::IsHostText(lpOutputString, length))
    Emit(lpOutputString, length);
  else
    Emit(winplat::AnsiToHostText(lpOutputString, length));
}

void OutputDebugStringW(LPCWSTR lpOutputString) {
  if (lpOutputString)
    Emit(winplat::ToHostText(lpOutputString, winplat::WideLength(lpOutputString)));
}

BOOL IsDebuggerPresent() {
  return FALSE;
}

BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason) {
  WINPLAT_FAULT_POINT("ExitWindowsEx", FALSE);
  sim::RecordShutdown(sim::ShutdownRequest{uFlags, dwReason, CallerProgramPath(), "ExitWindowsEx"});
  return TRUE;
}
