// Restarts a simulated server: its services end, the file operations kept for the next start are
// carried out (each printed), and services marked for deletion go.
//   simrestart
#include <cstdio>
#include <exception>

#include "sim/machine/machine.h"
#include "sim/machine/restart.h"

namespace {

void Print(const char* outcome, const sim::PendingFileOperation& op) {
  if (op.to.empty())
    std::printf("%s: delete %s\n", outcome, op.from.c_str());
  else
    std::printf("%s: move %s to %s%s\n", outcome, op.from.c_str(), op.to.c_str(),
                op.replace ? " (replacing)" : "");
}

}  // namespace

int main() {
  try {
    sim::Machine& machine = sim::Machine::Current();
    sim::RestartResult result = sim::RestartMachine(machine);
    for (const auto& op : result.applied) Print("done", op);
    for (const auto& op : result.failed) Print("failed", op);
    std::printf("%s restarted: %zu file operations done, %zu failed.\n", machine.Dir().c_str(),
                result.applied.size(), result.failed.size());
    return result.failed.empty() ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "simrestart: %s\n", e.what());
    return 2;
  }
}
