// main() of Windows programs: calls the program's wmain (or wWinMain) with the wide arguments of
// its Windows command line.
#include <shellapi.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "winplat/strings.h"

int wmain(int argc, WCHAR** argv) __attribute__((weak));
int wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR command_line, int show)
    __attribute__((weak));

namespace {

// The arguments after the program name in a command line, as the runtime leaves them for WinMain.
LPWSTR ArgumentsOf(LPWSTR line) {
  WCHAR* p = line;
  if (*p == u'"') {
    ++p;
    while (*p && *p != u'"') ++p;
    if (*p) ++p;
  }
  while (*p && *p != u' ' && *p != u'\t') ++p;
  while (*p == u' ' || *p == u'\t') ++p;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::u16string> args;
  if (const char* line = std::getenv("SIM_COMMAND_LINE"); line && *line) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide && i < count; ++i) args.emplace_back(wide[i]);
    LocalFree(wide);
  } else {
    for (int i = 0; i < argc; ++i) args.push_back(winplat::ToUtf16(argv[i]));
    // The program's own name as Windows gives it.
    WCHAR path[MAX_PATH * 4];
    if (!args.empty() && GetModuleFileNameW(nullptr, path, MAX_PATH * 4)) args[0] = path;
  }
  std::vector<WCHAR*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  if (wmain) return wmain(static_cast<int>(args.size()), pointers.data());
  if (wWinMain)
    return wWinMain(GetModuleHandleW(nullptr), nullptr, ArgumentsOf(GetCommandLineW()), 1);
  return 1;
}
