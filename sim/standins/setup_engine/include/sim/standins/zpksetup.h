// The setup engine's stand-in (program zpksetup, outside/programs/zpksetup/zpksetup_main.cpp):
// what each of its runs was given. When its command line names a plug-in library ("x.dll") it
// runs that plug-in and exits with the completion code (outside/programs/zpksetup/
// zpksetup_engine.h); otherwise, or with [zpksetup] mode = record, its exit code comes from the
// description ([zpksetup] exit_code, default 1; simtest::MachineDescription::SetupEngineExitCode).
#pragma once
#include <string>
#include <vector>

namespace sim {

struct SetupEngineRun {
  std::string command_line;    // the Windows command line, program name included (UTF-8)
  std::string current_folder;  // the Windows path of its current folder at start
};

// Appends a run to the machine's state ("zpksetup-runs.log"); the folder is given as a host path
// and kept as the machine's Windows path.
void RecordSetupEngineRun(const SetupEngineRun& run);
std::vector<SetupEngineRun> ReadSetupEngineRuns();

}  // namespace sim
