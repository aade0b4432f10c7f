/*
 * Builds the machine description for hwq driver tests: 16M of memory, a virtual clock, and two
 * network-class PCI functions, the first of which also gets a miniport section.
 */
#include "sim/testing/hwq_driver_machine.h"

#include "sim/testing/pci_machine.h"

namespace simtest::hwqdrv {

MachineDescription TestDescription() {
  MachineDescription d;
  d.Section("hwq driver").Set("files", "zrtw64e.sys");
  d.VirtualClock().MemorySize("16M");
  pci::Root(d);
  d.Pci("00:03.0")
      .Vendor(0x8086)
      .Device(0x10FB)
      .Class(0x020000)
      .Subsystem(0x8086, 0x000C)
      .Revision(0x01)
      .Status(0x0010)
      .Interrupt(1, 0x0B)
      .Bar(0, "mem64 128K registers")
      .Bar(2, "io 32 io")
      .Capabilities("pm, msi, pcie")
      .PcieType("endpoint");
  d.Pci("00:04.0").Vendor(0x8086).Device(0x1521).Class(0x020000).Bar(0, "mem32 128K registers");
  // The instance id repeats the vendor, device, subsystem and revision set on 00:03.0 above, so
  // change them together.
  d.Miniport("0000:00:03.0")
      .DeviceName("ORVKX0003")
      .Guid("{3B9E5A10-7C42-4E8F-A1D3-000000000300}")
      .InstanceId("PCI\\VEN_8086&DEV_10FB&SUBSYS_000C8086&REV_01\\3&11583659&0&18");
  return d;
}

}  // namespace simtest::hwqdrv
