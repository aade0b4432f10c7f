// Support of the thermal service's tests: a small simulated machine per test in a temporary
// folder, and its miniport stand-ins.
#pragma once
#include <string>

#include "sim/machine.h"
#include "sim/miniport.h"
#include "sim/test_machine_folder.h"

namespace nicthermtest {

// Creates and opens a machine from description text; removes its folder when destroyed.
class TestMachine {
 public:
  explicit TestMachine(const std::string& description);
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  sim::Machine& machine() { return *machine_; }
  const std::string& dir() const { return folder_.dir(); }

 private:
  simtest::MachineFolder folder_;
  sim::Machine* machine_ = nullptr;
};

// The miniport at a PCI location of the current machine, or null.
sim::Miniport* MiniportAt(uint16_t bus, uint16_t device, uint16_t function);

}  // namespace nicthermtest
