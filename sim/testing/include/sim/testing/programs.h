// Test-only: running a program of the current machine as a child process to its end.
#pragma once
#include <sys/wait.h>

#include <string>

#include "sim/machine/programs.h"

namespace simtest {

// Starts the program and waits for it: its exit code, or -1 when it did not start or did not
// exit by itself.
inline int RunProgram(const sim::ProgramStart& start) {
  pid_t pid = sim::StartProgram(start);
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline int RunProgram(const std::string& host_path, const std::string& windows_path,
                      const std::string& command_line) {
  sim::ProgramStart start;
  start.host_path = host_path;
  start.windows_path = windows_path;
  start.command_line = command_line;
  return RunProgram(start);
}

}  // namespace simtest
