// Stand-in for the outside setup engine zpksetup: records how it was started and exits with the
// code the machine description chooses.
//
//   [zpksetup]
//   exit_code = 2          the exit code (default 1)
//
// Each run appends one record to the machine's state file "zpksetup-runs.log" (read with
// sim::ReadSetupEngineRuns): its command line and its current folder, both as Windows paths.
#include <unistd.h>

#include <string>

#include "sim/machine/machine.h"
#include "sim/machine/processes.h"
#include "sim/standins/zpksetup.h"

int main() {
  sim::Machine& machine = sim::Machine::Current();
  char folder[4096];
  std::string host_folder = ::getcwd(folder, sizeof(folder)) ? folder : "";
  const char* line = std::getenv("SIM_COMMAND_LINE");
  sim::RecordSetupEngineRun(sim::SetupEngineRun{line ? line : "", host_folder});
  uint32_t code =
      static_cast<uint32_t>(std::stoul(machine.Description().Get("zpksetup", "exit_code", "1")));
  sim::RecordExitCode(code);
  return static_cast<int>(code & 0xFF);
}
