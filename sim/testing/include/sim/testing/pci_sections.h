// The PCI sections of the tests' small machines as description text, for the tests that still
// join description texts (the library's and the thermal service's): the sections that
// sim/testing/pci_machine.h builds. A test adds its own keys after a section's lines (a key may be
// given only once).
#pragma once
#include <string>

#include "sim/testing/pci_machine.h"

namespace sim::pcisections {

namespace detail {
// One section of a piece, rendered alone.
template <class Build>
std::string Text(Build build) {
  simtest::MachineDescription d;
  build(d);
  return d.Text();
}
}  // namespace detail

// The host bridge at 00:00.0.
inline const std::string kHostBridge = detail::Text([](auto& d) { simtest::pci::HostBridge(d); });
// A root port at 00:01.0 with hot-plug slot 5, leading to bus 1.
inline const std::string kSlotRootPort =
    detail::Text([](auto& d) { simtest::pci::SlotRootPort(d); });
// The first function of the NIC on bus 1 ...
inline const std::string kNic = detail::Text([](auto& d) { simtest::pci::Nic(d); });
// ... the lines of its identity, interrupt, register, I/O and MSI-X BARs and capabilities as an
// adapter with 64 MSI-X vectors has them, and status error bits 14 and 15 set (without the
// section's name and the lines of kNic) ...
inline const std::string kNicMsixAdapter = [] {
  std::string nic = kNic;
  std::string all = detail::Text([](auto& d) { simtest::pci::MsixAdapter(simtest::pci::Nic(d)); });
  return all.substr(nic.size());
}();
// ... and its second function.
inline const std::string kNicSecondFunction =
    detail::Text([](auto& d) { simtest::pci::NicSecondFunction(d); });

}  // namespace sim::pcisections
