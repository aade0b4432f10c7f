// The machine of the gigabit module's tests and benchmark: gigabit server cards behind the device
// model (sim/hw/models/gigabit_server.h), a two-port G129 card (0x1521) with its vital product
// data, a G129 of device 0x1523, and one function each of the other server parts (G126 to G132).
#pragma once
#include <cstdio>
#include <string>

#include "hwq.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/pci_machine.h"

namespace gbmodule {

// The cards, by PCI device (bus 0).
struct Card {
  unsigned device;
  uint16_t id;
  const char* media;
  const char* flash;
};
inline constexpr Card kG129 = {4, 0x1521, "copper", "yes"};  // two functions
inline constexpr Card kG129Other = {5, 0x1523, "copper", "yes"};
inline constexpr Card kG126 = {6, 0x10A7, "copper", "yes"};
inline constexpr Card kG127 = {7, 0x10C9, "copper", "yes"};
inline constexpr Card kG128 = {8, 0x150E, "copper", "yes"};
inline constexpr Card kG130 = {9, 0x1F40, "copper", "yes"};
inline constexpr Card kG131 = {10, 0x1533, "copper", "yes"};
inline constexpr Card kG132 = {11, 0x1532, "copper", "no"};
inline constexpr Card kCards[] = {kG129, kG129Other, kG126, kG127, kG128, kG130, kG131, kG132};

inline uint32_t Address(const Card& card, unsigned function = 0) {
  return HwqMakePciAddress(0, 0, card.device, function);
}
inline std::string Location(const Card& card, unsigned function = 0) {
  char text[16];
  snprintf(text, sizeof text, "00:%02x.%u", card.device, function);
  return text;
}

// One function of a card: registers (128 KB), an I/O window and the MSI-X table.
inline simtest::PciFunction& DescribeFunction(simtest::MachineDescription& d, const Card& card,
                                              unsigned function) {
  return d.Pci(Location(card, function))
      .Vendor(0x8086)
      .Device(card.id)
      .Class(0x020000)
      .Subsystem(0x8086, 0x00A1)
      .Revision(0x01)
      .Bar(0, "mem32 128K registers")
      .Bar(2, "io 32 io")
      .Bar(3, "mem32 16K msix")
      .Capabilities("pm, msi, msix, pcie")
      .Set("msix_vectors", "10")
      .Set("msix_table", "bar3 0x0000")
      .Set("msix_pba", "bar3 0x2000")
      .PcieType("endpoint")
      .Model("gigabit-server")
      .Set("media", card.media)
      .Set("flash", card.flash);
}

// A machine on the virtual clock with 16 MB of RAM, the PCI windows and a host bridge: the
// gigabit tests add their functions to it.
inline simtest::MachineDescription BaseMachine() {
  simtest::MachineDescription d;
  d.VirtualClock().MemorySize("16M");
  d.PciSpace()
      .Set("ecam_base", "0xE0000000")
      .Set("mmio_base", "0xC0000000")
      .Set("io_base", "0x2000");
  simtest::pci::HostBridge(d);
  return d;
}

inline simtest::MachineDescription Description() {
  simtest::MachineDescription d = BaseMachine();
  DescribeFunction(d, kG129, 0)
      .Set("mac_address", "02-00-4F-B4-00-00")
      .Set("vpd_product", "Orvik Ethernet 1G 2P Server Adapter")
      .Set("vpd_serial", "0A80863D2E");
  DescribeFunction(d, kG129, 1).Set("mac_address", "02-00-4F-B4-00-01");
  for (const Card& card : kCards)
    if (card.device != kG129.device) DescribeFunction(d, card, 0);
  return d;
}

}  // namespace gbmodule
