// Running the thermal service's program for its registration and waiting for its end.
#include "thermal_service.h"
#include "wide_literal.h"

namespace {

// What the plug-in answers for a program that could not be started.
const DWORD kNotStarted = 15;

}  // namespace

DWORD RunAndWait(const WCHAR* program, const WCHAR* command_line) {
  if (program == nullptr || command_line == nullptr) return kNotStarted;
  WCHAR title[] = WSTR("Kvt Orvik OCD Agent");
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.lpTitle = title;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into its command line.
  WCHAR* line = _wcsdup(command_line);
  if (line == nullptr) return kNotStarted;
  // The child starts in the plug-in's current folder (the package folder).
  WCHAR folder[MAX_PATH] = {0};
  DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
  const WCHAR* current = length > 0 && length < MAX_PATH ? folder : nullptr;
  BOOL started = CreateProcessW(program, line, nullptr, nullptr, FALSE, 0, nullptr, current,
                                &startup, &process);
  free(line);
  if (!started) return kNotStarted;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return exit_code;
}
