// Support of the thermal service's tests: a small simulated machine per test in a temporary
// folder, the pieces its description is made of (simtest::MachineDescription) and its miniport
// stand-ins.
#pragma once
#include <cstdint>
#include <string>

#include "sim/machine/machine.h"
#include "sim/standins/miniport.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"

namespace nicthermtest {

using simtest::MachineDescription;

// Creates and opens a machine of a description; removes its folder when destroyed.
class TestMachine {
 public:
  explicit TestMachine(const MachineDescription& description);
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  sim::Machine& machine() { return *machine_; }
  const std::string& dir() const { return folder_.dir(); }

 private:
  simtest::MachineFolder folder_;
  sim::Machine* machine_ = nullptr;
};

// Pieces of the small servers' descriptions.

// The start of a server that runs the service in the test's own process: the image of the
// library's kernel driver, a virtual clock, 8 MiB of memory, the PCI windows and the host bridge.
MachineDescription Server();
// A network function of vendor 0x8086 at a location ("0000:04:00.1"), with the subsystem id
// (under the NIC maker's subsystem vendor id) when one is given.
simtest::PciFunction& NetworkFunction(MachineDescription& d, const std::string& location,
                                      uint16_t device, uint16_t subsystem = 0);
// A miniport stand-in's section with its device name and the interface guid of its location.
simtest::MiniportSection& Miniport(MachineDescription& d, const std::string& location,
                                   const std::string& device_name);
// A card in the firmware's option-card areas, by the PCI bus and device of its functions.
void OptionCard(MachineDescription& d, const std::string& name, int bus, int device);
// Keys of the option-card areas ([option_cards]).
simtest::DescriptionLines OptionCardAreas(
    const std::vector<std::pair<std::string, std::string>>& keys);

// The miniport at a PCI location of the current machine, or null.
sim::Miniport* MiniportAt(uint16_t bus, uint16_t device, uint16_t function);

}  // namespace nicthermtest
