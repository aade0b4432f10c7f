// A second process of a simulated machine for the PCI tests: checks a configuration byte written
// by its parent and writes one for the parent to find.
//   pci_probe <bus> <device> <function> <offset> <expected byte> <write offset> <write byte>
// Reads through the configuration ports, writes through a direct call. Exit code 0 when the byte
// read is the expected one, 1 when not, 2 on bad arguments or a machine that cannot be opened.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "sim/hw/ioports.h"
#include "sim/hw/pci_bus.h"
#include "sim/machine/machine.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr,
                 "usage: pci_probe bus device function offset expected write-offset write-byte\n");
    return 2;
  }
  unsigned v[7];
  for (int i = 0; i < 7; ++i) v[i] = static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 0));
  try {
    sim::Machine& machine = sim::Machine::Current();
    sim::PortWrite(0xCF8, 4, 0x80000000u | v[0] << 16 | v[1] << 11 | v[2] << 8 | (v[3] & 0xFC));
    unsigned got = sim::PortRead(static_cast<uint16_t>(0xCFC + (v[3] & 3)), 1);
    machine.Get<sim::PciBus>().WriteConfig(0, static_cast<uint8_t>(v[0]),
                                           static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
                                           static_cast<uint16_t>(v[5]), 1, v[6]);
    if (got != v[4]) {
      std::fprintf(stderr, "pci_probe: read 0x%02x, expected 0x%02x\n", got, v[4]);
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pci_probe: %s\n", e.what());
    return 2;
  }
}
