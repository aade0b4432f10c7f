// The record of the setup engine stand-in's runs: one line per run, its two fields separated by
// a unit separator (neither a command line nor a path holds one).
#include <fstream>

#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/standins/zpksetup.h"

namespace sim {
namespace {

constexpr char kSeparator = '\x1f';

std::string RunsPath() {
  return Machine::Current().StatePath("zpksetup-runs.log");
}

}  // namespace

void RecordSetupEngineRun(const SetupEngineRun& run) {
  Machine& machine = Machine::Current();
  std::string folder = ToWindowsPath(machine, run.current_folder).value_or(run.current_folder);
  FileLock lock(RunsPath() + ".lock", true);
  std::ofstream out(RunsPath(), std::ios::app | std::ios::binary);
  out << run.command_line << kSeparator << folder << '\n';
}

std::vector<SetupEngineRun> ReadSetupEngineRuns() {
  std::vector<SetupEngineRun> runs;
  FileLock lock(RunsPath() + ".lock", false);
  std::ifstream in(RunsPath(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    size_t cut = line.find(kSeparator);
    if (cut == std::string::npos) continue;
    runs.push_back(SetupEngineRun{line.substr(0, cut), line.substr(cut + 1)});
  }
  return runs;
}

}  // namespace sim
