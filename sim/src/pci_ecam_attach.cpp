// Registration of the ECAM window with the machine's physical memory.
//
// The physical-memory implementation is a separate part of the simulation; this file refers to
// it through weak symbols so that the library links and runs (without an ECAM window in physical
// memory) in a build that lacks it. Once physical memory is always built, the .weak lines and the
// probe can go.
#include "pci_bus_impl.h"
#include "sim/physmem.h"

__asm__(".weak _ZN3sim14PhysicalMemoryC1ERNS_7MachineE\n"
        ".weak _ZN3sim14PhysicalMemory7AddMmioEmmPNS_11MmioHandlerE\n"
        ".weak _ZNK3sim14PhysicalMemory8FindMmioEmPm\n"
        ".weak _ZTIN3sim14PhysicalMemoryE\n");
extern "C" char sim_pci_physmem_probe __asm__("_ZN3sim14PhysicalMemory7AddMmioEmmPNS_11MmioHandlerE")
    __attribute__((weak));

namespace sim {

bool AttachPciEcamWindow(Machine& machine) {
  if (&sim_pci_physmem_probe == nullptr) return false;
  PciBus& bus = machine.Get<PciBus>();
  PhysicalMemory& memory = machine.Get<PhysicalMemory>();
  uint64_t base = 0;
  if (memory.FindMmio(bus.EcamBase(), &base) == &bus.Ecam()) return true;
  return memory.AddMmio(bus.EcamBase(), bus.EcamSize(), &bus.Ecam());
}

}  // namespace sim
