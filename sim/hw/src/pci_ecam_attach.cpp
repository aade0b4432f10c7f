// Registration of the ECAM window with the machine's physical memory.
#include <exception>

#include "sim/hw/pci_bus.h"
#include "sim/hw/physmem.h"

namespace sim {

bool AttachPciEcamWindow(Machine& machine) {
  try {
    PciBus& bus = machine.Get<PciBus>();
    PhysicalMemory& memory = machine.Get<PhysicalMemory>();
    uint64_t base = 0;
    if (memory.FindMmio(bus.EcamBase(), &base) == &bus.Ecam()) return true;
    return memory.AddMmio(bus.EcamBase(), bus.EcamSize(), &bus.Ecam());
  } catch (const std::exception&) {
    // Physical memory that cannot be opened leaves configuration access by the other ways intact.
    return false;
  }
}

}  // namespace sim
