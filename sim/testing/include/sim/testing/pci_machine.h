// A small simulated machine for the PCI tests, in a temporary folder removed afterwards, and the
// three ways into configuration space.
#pragma once
#include <string>

#include "sim/hw/ioports.h"
#include "sim/hw/pci_bus.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/pci_sections.h"

namespace pcitest {

// Host bridge, a root port with hot-plug slot 5 leading to bus 1, and a two-function adapter.
inline const std::string kMachine = std::string("[clock]\nspeed = 1\n[pci]\nslot_power_delay_ms = 100\n") +
                                   sim::pcisections::kHostBridge + sim::pcisections::kSlotRootPort +
                                   R"(link_speed = 2
link_width = 8
max_payload_supported = 256
max_payload = 128
)" + sim::pcisections::kNic + sim::pcisections::kNicMsixAdapter +
                                   R"(rom = 64K
max_payload = 256
link_speed = 2
link_width = 8
extended_capabilities = aer, dsn, sriov
serial_number = 0x0A1590FFFF000001
sriov_total_vfs = 8
sriov_vf_offset = 0x80
sriov_vf_stride = 2
sriov_vf_device = 0x10ED
sriov_vf_bar0 = mem64 16K prefetchable
)" + sim::pcisections::kNicSecondFunction + "bar0 = mem32 1M\n";

inline const sim::PciLocation kRootPort{0, 0, 1, 0};
inline const sim::PciLocation kAdapter{0, 1, 0, 0};
inline const sim::PciLocation kAdapter1{0, 1, 0, 1};

class TestMachine : public simtest::MachineFolder {
 public:
  // A machine from description text, or (with from_default) a copy of the default machine.
  TestMachine(const std::string& tag, const std::string& description, bool from_default = false)
      : machine_(from_default ? &OpenDefault("pcitest-" + tag) : &Open("pcitest-" + tag, description)) {}

  sim::Machine& machine() { return *machine_; }
  sim::PciBus& bus() { return machine_->Get<sim::PciBus>(); }

 private:
  sim::Machine* machine_ = nullptr;
};

inline uint32_t ConfigAddress(const sim::PciLocation& at, unsigned offset) {
  return 0x80000000u | unsigned(at.bus) << 16 | unsigned(at.device) << 11 | unsigned(at.function) << 8 | (offset & 0xFC);
}

inline uint32_t PortConfigRead(const sim::PciLocation& at, unsigned offset, unsigned size) {
  sim::PortWrite(0xCF8, 4, ConfigAddress(at, offset));
  return sim::PortRead(static_cast<uint16_t>(0xCFC + (offset & 3)), size);
}

inline void PortConfigWrite(const sim::PciLocation& at, unsigned offset, unsigned size, uint32_t value) {
  sim::PortWrite(0xCF8, 4, ConfigAddress(at, offset));
  sim::PortWrite(static_cast<uint16_t>(0xCFC + (offset & 3)), size, value);
}

inline uint64_t EcamOffset(const sim::PciLocation& at, unsigned offset) {
  return uint64_t(at.bus) << 20 | uint64_t(at.device) << 15 | uint64_t(at.function) << 12 | offset;
}

}  // namespace pcitest
