// Stand-in for the outside setup engine zpksetup. Every run is recorded; then:
//
// - when its command line names a plug-in library (an argument ending in ".dll"), it runs that
//   plug-in from its current folder and exits with the completion code (see
//   zpksetup_engine.h beside this file);
// - otherwise, or with [zpksetup] mode = record, it exits with the code the machine description
//   chooses:
//
//   [zpksetup]
//   exit_code = 2          the exit code (default 1)
//   mode = record          never run a plug-in
//
// Each run appends one record to the machine's state file "zpksetup-runs.log" (read with
// sim::ReadSetupEngineRuns): its command line and its current folder, both as Windows paths.
#include <unistd.h>

#include <string>

#include "sim/machine/machine.h"
#include "sim/machine/processes.h"
#include "sim/standins/zpksetup.h"
#include "winplat/strings.h"
#include "zpksetup_engine.h"

int main() {
  sim::Machine& machine = sim::Machine::Current();
  char folder[4096];
  std::string host_folder = ::getcwd(folder, sizeof(folder)) ? folder : "";
  const char* line = std::getenv("SIM_COMMAND_LINE");
  std::string command_line = line ? line : "";
  sim::RecordSetupEngineRun(sim::SetupEngineRun{command_line, host_folder});
  uint32_t code = 0;
  std::u16string wide_line = winplat::ToUtf16(command_line);
  std::u16string plugin = zpksetup::PluginNameFromCommandLine(wide_line);
  if (!plugin.empty() && machine.Description().Get("zpksetup", "mode", "") != "record") {
    code = static_cast<uint32_t>(zpksetup::RunPlugin(plugin, wide_line));
  } else {
    code =
        static_cast<uint32_t>(std::stoul(machine.Description().Get("zpksetup", "exit_code", "1")));
  }
  sim::RecordExitCode(code);
  return static_cast<int>(code & 0xFF);
}
