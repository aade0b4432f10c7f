// The harnesses' machines: one per process, in a temporary folder that the process removes when
// it ends normally (a crash leaves it for the post-mortem).
#include "fuzz_support.h"

#include <memory>

#include "sim/testing/machine_folder.h"

namespace fuzzsupport {

namespace {

std::unique_ptr<simtest::MachineFolder>& Folder() {
  static std::unique_ptr<simtest::MachineFolder> folder;
  return folder;
}

}  // namespace

sim::Machine& MachineOf(const simtest::MachineDescription& description) {
  static sim::Machine* machine = nullptr;
  if (machine == nullptr) {
    Folder() = std::make_unique<simtest::MachineFolder>();
    machine = &Folder()->Open("fuzz", description);
  }
  return *machine;
}

sim::Machine& PlainMachine() {
  simtest::MachineDescription d;
  d.VirtualClock().MemorySize("16M");
  return MachineOf(d);
}

}  // namespace fuzzsupport
