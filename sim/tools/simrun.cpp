// Runs a program of a simulated server by its Windows path, as a process of the server, and
// waits for it.
//
//   simrun WINDOWS_PATH [ARGUMENT...]
//
// Prints the program's exit code; exits with 0 when the program ran to its end, 1 otherwise.
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/processes.h"
#include "sim/machine/programs.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: simrun WINDOWS_PATH [ARGUMENT...]\n");
    return 1;
  }
  sim::Machine& machine = sim::Machine::Current();
  auto host = sim::MapWindowsPath(machine, argv[1]);
  if (!host) {
    std::fprintf(stderr, "simrun: %s is not a path of the machine\n", argv[1]);
    return 1;
  }
  sim::ProgramStart start;
  start.host_path = *host;
  start.windows_path = argv[1];
  start.command_line = argv[1];
  for (int i = 2; i < argc; ++i) start.command_line += std::string(" ") + argv[i];
  std::string code_file = sim::NewExitCodeFile();
  start.environment[sim::kExitCodeFileVariable] = code_file;
  pid_t pid = sim::StartProgram(start);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    std::fprintf(stderr, "simrun: %s did not run to its end\n", argv[1]);
    return 1;
  }
  uint32_t code = sim::TakeExitCode(code_file).value_or(WEXITSTATUS(status));
  std::printf("%s exited with %u\n", argv[1], code);
  return 0;
}
