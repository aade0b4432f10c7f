/*
 * Builds the PCI side of a machine description out of small helpers that return the function they
 * touched, so a caller can chain more settings onto it. TestDescription joins them into one
 * complete machine, and DescriptionFault turns a finished description into text and runs it
 * through the parser and the validator.
 */
#include "sim/testing/pci_machine.h"

namespace simtest::pci {

PciFunction& HostBridge(MachineDescription& d) {
  return d.Pci("00:00.0").Vendor(0x8086).Device(0x0E00).Class(0x060000);
}

PciFunction& Root(MachineDescription& d) {
  d.PciSpace()
      .Set("ecam_base", "0xE0000000")
      .Set("mmio_base", "0xC0000000")
      .Set("io_base", "0x2000");
  return HostBridge(d);
}

PciFunction& SlotRootPort(MachineDescription& d) {
  return d.Pci("00:01.0")
      .Vendor(0x8086)
      .Device(0x0E02)
      .Class(0x060400)
      .Bridge(1, 1)
      .Capabilities("pm, pcie")
      .PcieType("root_port")
      .Slot(5);
}

PciFunction& Nic(MachineDescription& d) {
  return d.Pci("01:00.0").Vendor(0x8086).Device(0x10FB).Class(0x020000);
}

PciFunction& MsixAdapter(PciFunction& nic) {
  return nic.Subsystem(0x8086, 0x00F8)
      .Revision(0x01)
      .Status(0xC000)
      .Interrupt(1, 0x0B)
      .Bar(0, "mem64 512K registers")
      .Bar(2, "io 32 io")
      .Bar(4, "mem64 16K msix")
      .Capabilities("pm, msi, msix, pcie")
      .Set("msix_vectors", 64)
      .PcieType("endpoint");
}

PciFunction& NicSecondFunction(MachineDescription& d) {
  return d.Pci("01:00.1").Vendor(0x8086).Device(0x10FB).Class(0x020000);
}

// An empty result means the description is valid, so a validator that fails without a message
// still yields "(no message)" and can't pass for success.
std::string DescriptionFault(const MachineDescription& d) {
  std::string error;
  sim::Ini ini = sim::Ini::Parse(d.Text(), &error);
  if (!error.empty()) return "ini: " + error;
  if (sim::ValidatePciDescription(ini, &error)) return "";
  return error.empty() ? "(no message)" : error;
}

MachineDescription TestDescription() {
  MachineDescription d;
  d.ClockSpeed("1");
  d.PciSpace().Set("slot_power_delay_ms", 100);
  HostBridge(d);
  SlotRootPort(d)
      .Set("link_speed", 2)
      .Set("link_width", 8)
      .Set("max_payload_supported", 256)
      .Set("max_payload", 128);
  // By the SR-IOV rule, virtual function n has routing ID 0x0100 + 0x80 + (n - 1) x 2: the first
  // is 0x0180 (01:10.0) and the eighth 0x018E (01:11.6), all still on bus 1 behind the root port.
  MsixAdapter(Nic(d))
      .Rom("64K")
      .Set("max_payload", 256)
      .Set("link_speed", 2)
      .Set("link_width", 8)
      .ExtendedCapabilities("aer, dsn, sriov")
      .Set("serial_number", "0x0A8086FFFF000001")
      .Set("sriov_total_vfs", 8)
      .Set("sriov_vf_offset", "0x80")
      .Set("sriov_vf_stride", 2)
      .Set("sriov_vf_device", "0x10ED")
      .Set("sriov_vf_bar0", "mem64 16K prefetchable");
  NicSecondFunction(d).Bar(0, "mem32 1M");
  return d;
}

}  // namespace simtest::pci
