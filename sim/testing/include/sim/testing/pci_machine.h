// The PCI pieces of the tests' small machines (a host bridge, a root port with a hot-plug slot
// above bus 1 and the two functions of a NIC behind it), a small machine for the PCI tests in a
// temporary folder, and the three ways into configuration space.
#pragma once
#include <cstdint>
#include <string>

#include "sim/hw/ioports.h"
#include "sim/hw/pci_bus.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"

namespace simtest::pci {

// The host bridge at 00:00.0.
PciFunction& HostBridge(MachineDescription& d);
// The PCI windows as the default server places them (ECAM at 0xE0000000, memory BARs from
// 0xC0000000, I/O BARs from 0x2000) and the host bridge.
PciFunction& Root(MachineDescription& d);
// A root port at 00:01.0 with hot-plug slot 5, leading to bus 1.
PciFunction& SlotRootPort(MachineDescription& d);
// The first function of the NIC on bus 1 (01:00.0): vendor, device and class ...
PciFunction& Nic(MachineDescription& d);
// ... with the identity, interrupt, register, I/O and MSI-X BARs and capabilities of an adapter
// with 64 MSI-X vectors, and status error bits 14 and 15 set ...
PciFunction& MsixAdapter(PciFunction& nic);
// ... and its second function (01:00.1).
PciFunction& NicSecondFunction(MachineDescription& d);

// What checking the PCI part of a description reports: empty when it is valid, else the message
// naming the section and key at fault.
std::string DescriptionFault(const MachineDescription& d);

// Host bridge, a root port with hot-plug slot 5 leading to bus 1, and a two-function adapter
// with SR-IOV behind it.
MachineDescription TestDescription();

inline const sim::PciLocation kRootPort{0, 0, 1, 0};
inline const sim::PciLocation kAdapter{0, 1, 0, 0};
inline const sim::PciLocation kAdapter1{0, 1, 0, 1};

class TestMachine : public MachineFolder {
 public:
  // A machine from a description, or (with from_default) a copy of the default machine.
  TestMachine(const std::string& tag, const MachineDescription& description,
              bool from_default = false)
      : machine_(from_default ? &OpenDefault("pcitest-" + tag)
                              : &Open("pcitest-" + tag, description)) {}

  sim::Machine& machine() { return *machine_; }
  sim::PciBus& bus() { return machine_->Get<sim::PciBus>(); }

 private:
  sim::Machine* machine_ = nullptr;
};

inline uint32_t ConfigAddress(const sim::PciLocation& at, unsigned offset) {
  return 0x80000000u | unsigned(at.bus) << 16 | unsigned(at.device) << 11 |
         unsigned(at.function) << 8 | (offset & 0xFC);
}

inline uint32_t PortConfigRead(const sim::PciLocation& at, unsigned offset, unsigned size) {
  sim::PortWrite(0xCF8, 4, ConfigAddress(at, offset));
  return sim::PortRead(static_cast<uint16_t>(0xCFC + (offset & 3)), size);
}

inline void PortConfigWrite(const sim::PciLocation& at, unsigned offset, unsigned size,
                            uint32_t value) {
  sim::PortWrite(0xCF8, 4, ConfigAddress(at, offset));
  sim::PortWrite(static_cast<uint16_t>(0xCFC + (offset & 3)), size, value);
}

inline uint64_t EcamOffset(const sim::PciLocation& at, unsigned offset) {
  return uint64_t(at.bus) << 20 | uint64_t(at.device) << 15 | uint64_t(at.function) << 12 | offset;
}

}  // namespace simtest::pci
