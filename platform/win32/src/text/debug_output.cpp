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

void Emit(const std::string& text) {
  sim::AppendDebugOutput(text);
  if (const char* copy = std::getenv("SIM_DEBUG_STDERR"); copy && std::strcmp(copy, "1") == 0) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  }
}

std::string Program() {
  return winplat::ToUtf8(winplat::ProgramWindowsPath());
}

}  // namespace

void OutputDebugStringA(LPCSTR lpOutputString) {
  if (lpOutputString) Emit(winplat::ToHostText(winplat::FromAnsi(lpOutputString)));
}

void OutputDebugStringW(LPCWSTR lpOutputString) {
  if (lpOutputString) Emit(winplat::ToHostText(lpOutputString));
}

BOOL IsDebuggerPresent() {
  return FALSE;
}

BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason) {
  WINPLAT_FAULT_POINT("ExitWindowsEx", FALSE);
  sim::RecordShutdown(sim::ShutdownRequest{uFlags, dwReason, Program(), "ExitWindowsEx"});
  return TRUE;
}
