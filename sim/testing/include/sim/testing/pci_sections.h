// The PCI sections that the small machines of the tests share: a host bridge, a root port with
// a hot-plug slot above bus 1 and the two functions of a NIC behind it. A test joins them into
// its description and adds its own keys after a section's lines (a key may be given only once).
#pragma once

namespace sim::pcisections {

// The host bridge at 00:00.0.
inline constexpr char kHostBridge[] = R"([pci 00:00.0]
vendor = 0x8086
device = 0x0E00
class = 0x060000
)";

// A root port at 00:01.0 with hot-plug slot 5, leading to bus 1.
inline constexpr char kSlotRootPort[] = R"([pci 00:01.0]
vendor = 0x8086
device = 0x0E02
class = 0x060400
header = 1
secondary_bus = 1
subordinate_bus = 1
capabilities = pm, pcie
pcie_type = root_port
slot = 5
)";

// The first function of the NIC on bus 1 ...
inline constexpr char kNic[] = R"([pci 01:00.0]
vendor = 0x8086
device = 0x10FB
class = 0x020000
)";

// ... its identity, interrupt, register, I/O and MSI-X BARs and capabilities as an adapter
// with 64 MSI-X vectors has them, and status error bits 14 and 15 set ...
inline constexpr char kNicMsixAdapter[] = R"(subsystem_vendor = 0x1590
subsystem = 0x00F8
revision = 0x01
status = 0xC000
interrupt_pin = 1
interrupt_line = 0x0B
bar0 = mem64 512K registers
bar2 = io 32 io
bar4 = mem64 16K msix
capabilities = pm, msi, msix, pcie
msix_vectors = 64
pcie_type = endpoint
)";

// ... and its second function.
inline constexpr char kNicSecondFunction[] = R"([pci 01:00.1]
vendor = 0x8086
device = 0x10FB
class = 0x020000
)";

}  // namespace sim::pcisections
