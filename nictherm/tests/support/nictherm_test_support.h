// Support of the thermal service's tests: a small simulated machine per test in a temporary
// folder, the pieces its description is made of, and its miniport stand-ins.
#pragma once
#include <cstdint>
#include <string>

#include "sim/machine/machine.h"
#include "sim/standins/miniport.h"
#include "sim/testing/machine_folder.h"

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

// Pieces of the small servers' descriptions. A test joins them and adds its own keys after a
// section's lines (a key may be given only once).

// The library's kernel driver image, a virtual clock and 8 MiB of memory.
inline constexpr char kDriverImage[] = "[hwq driver]\nfiles = zrtw64e.sys\n";
inline constexpr char kVirtualClock[] = "[clock]\nmode = virtual\n";
inline constexpr char kMemory[] = "[memory]\nsize = 8M\n";
// The PCI windows and the host bridge at 00:00.0.
std::string PciRoot();
// All of the above: the start of a server that runs the service in the test's own process.
std::string ServerHead();
// A network function of vendor 0x8086 at a location ("0000:04:00.1"), with its subsystem ids
// when subsystem_vendor is not 0.
std::string NetworkFunction(const std::string& location, uint16_t device,
                            uint16_t subsystem_vendor = 0, uint16_t subsystem = 0);
// A miniport stand-in's section with its device name and the interface guid of its location.
std::string MiniportSection(const std::string& location, const std::string& device_name);
// A card in the firmware's option-card areas, by the PCI bus and device of its functions.
std::string OptionCard(const std::string& name, int bus, int device);

// The miniport at a PCI location of the current machine, or null.
sim::Miniport* MiniportAt(uint16_t bus, uint16_t device, uint16_t function);

}  // namespace nicthermtest
