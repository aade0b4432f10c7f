/*
 * Each call builds a new description, so a test can extend its own without changing the one
 * another test gets.
 */
#include "chif_test_machine.h"

#include "sim/testing/mgmt_server_fixture.h"
#include "sim/testing/pci_machine.h"

namespace chiftest {

simtest::MachineDescription ChifServerDescription() {
  simtest::MachineDescription d;
  d.VirtualClock().MemorySize("16M");
  simtest::pci::HostBridge(d);
  simtest::ServerController(d.Pci("00:0b.0").Vendor(0x1234).Device(0x5678).Class(0x0C0700));
  return d;
}

}  // namespace chiftest
