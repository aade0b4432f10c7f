// OutputDebugString: the machine's debugger output; ExitWindowsEx and MessageBox: records.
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

int Answer(UINT type) {
  switch (type & 0xF) {
    case MB_OKCANCEL:
      return IDOK;
    case MB_ABORTRETRYIGNORE:
      return IDIGNORE;
    case MB_YESNOCANCEL:
    case MB_YESNO:
      return IDYES;
    case MB_RETRYCANCEL:
      return IDRETRY;
    default:
      return IDOK;
  }
}

int MessageBoxImpl(const std::u16string& text, const std::u16string& caption, UINT type) {
  int answer = Answer(type);
  sim::RecordMessageBox(sim::MessageBoxRecord{winplat::ToUtf8(caption.empty() ? u"Error" : caption),
                                              winplat::ToUtf8(text), type, answer, Program()});
  return answer;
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

int MessageBoxW(HWND, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  WINPLAT_FAULT_POINT("MessageBoxW", 0);
  return MessageBoxImpl(winplat::WideString(lpText), winplat::WideString(lpCaption), uType);
}

int MessageBoxA(HWND, LPCSTR lpText, LPCSTR lpCaption, UINT uType) {
  WINPLAT_FAULT_POINT("MessageBoxA", 0);
  return MessageBoxImpl(winplat::FromAnsi(lpText), winplat::FromAnsi(lpCaption), uType);
}

BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason) {
  WINPLAT_FAULT_POINT("ExitWindowsEx", FALSE);
  sim::RecordShutdown(sim::ShutdownRequest{uFlags, dwReason, Program(), "ExitWindowsEx"});
  return TRUE;
}
