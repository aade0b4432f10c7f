// A small simulated machine for the PCI tests, in a temporary folder removed afterwards, and the
// three ways into configuration space.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sim/ioports.h"
#include "sim/machine.h"
#include "sim/pci.h"

namespace pcitest {

// Host bridge, a root port with hot-plug slot 5 leading to bus 1, and a two-function adapter.
inline const char* kMachine = R"(
[clock]
speed = 1
[pci]
slot_power_delay_ms = 100
[pci 00:00.0]
vendor = 0x8086
device = 0x0E00
class = 0x060000
[pci 00:01.0]
vendor = 0x8086
device = 0x0E02
class = 0x060400
header = 1
secondary_bus = 1
subordinate_bus = 1
capabilities = pm, pcie
pcie_type = root_port
link_speed = 2
link_width = 8
max_payload_supported = 256
max_payload = 128
slot = 5
[pci 01:00.0]
vendor = 0x8086
device = 0x10FB
class = 0x020000
subsystem_vendor = 0x1590
subsystem = 0x00F8
revision = 0x01
status = 0xC000
interrupt_pin = 1
interrupt_line = 0x0B
bar0 = mem64 512K registers
bar2 = io 32 io
bar4 = mem64 16K msix
rom = 64K
capabilities = pm, msi, msix, pcie
msix_vectors = 64
pcie_type = endpoint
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
[pci 01:00.1]
vendor = 0x8086
device = 0x10FB
class = 0x020000
bar0 = mem32 1M
)";

// The last three numbers are bus, device and function, and they must match the section names in
// kMachine: {0, 1, 0, 1} is [pci 01:00.1].
inline const sim::PciLocation kRootPort{0, 0, 1, 0};
inline const sim::PciLocation kAdapter{0, 1, 0, 0};
inline const sim::PciLocation kAdapter1{0, 1, 0, 1};

// Owns its folder for as long as it lives. Two instances alive in one process need different tags,
// because the second would otherwise delete the first one's folder.
class TestMachine {
 public:
  // A machine from description text, or (with from_default) a copy of the default machine.
  TestMachine(const std::string& tag, const std::string& description, bool from_default = false) {
    // The process ID keeps test programs running at the same time apart; the removal that follows
    // clears what an earlier run with the same ID may have left.
    dir_ = (std::filesystem::temp_directory_path() / ("pcitest-" + tag + "-" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir_);
    if (from_default) sim::Machine::CreateFrom(sim::Machine::DefaultTemplateDir(), dir_);
    else sim::Machine::CreateWithDescription(dir_, description);
    // The folder has to be filled before this, since the machine is opened from it.
    machine_ = &sim::Machine::Open(dir_);
  }
  ~TestMachine() { std::filesystem::remove_all(dir_); }
  // A copy would remove the folder in its destructor while the other object still used it.
  TestMachine(const TestMachine&) = delete;
  TestMachine& operator=(const TestMachine&) = delete;

  sim::Machine& machine() { return *machine_; }
  sim::PciBus& bus() { return machine_->Get<sim::PciBus>(); }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  sim::Machine* machine_ = nullptr;
};

// Builds the word for port 0xCF8: enable bit 31, then bus, device, function and the register
// rounded down to four bytes. kAdapter1 at offset 0x3D gives 0x8001013C. The mask keeps eight
// offset bits, so this way reaches only the first 256 bytes.
inline uint32_t ConfigAddress(const sim::PciLocation& at, unsigned offset) {
  return 0x80000000u | unsigned(at.bus) << 16 | unsigned(at.device) << 11 | unsigned(at.function) << 8 | (offset & 0xFC);
}

// The address must be written first, as it selects what the data port shows. The low two offset
// bits pick the byte lane: offset 0x3D is read at 0xCFD. Keep (offset & 3) + size within 4, or the
// access runs past the data port.
inline uint32_t PortConfigRead(const sim::PciLocation& at, unsigned offset, unsigned size) {
  sim::PortWrite(0xCF8, 4, ConfigAddress(at, offset));
  return sim::PortRead(static_cast<uint16_t>(0xCFC + (offset & 3)), size);
}

inline void PortConfigWrite(const sim::PciLocation& at, unsigned offset, unsigned size, uint32_t value) {
  sim::PortWrite(0xCF8, 4, ConfigAddress(at, offset));
  sim::PortWrite(static_cast<uint16_t>(0xCFC + (offset & 3)), size, value);
}

// Relative to the start of the ECAM window, with 4K for each function: kAdapter1 at 0x100 gives
// 0x101100. The offset isn't masked, so it must stay below 0x1000 or it lands in another
// function's space.
inline uint64_t EcamOffset(const sim::PciLocation& at, unsigned offset) {
  return uint64_t(at.bus) << 20 | uint64_t(at.device) << 15 | uint64_t(at.function) << 12 | offset;
}

}  // namespace pcitest
