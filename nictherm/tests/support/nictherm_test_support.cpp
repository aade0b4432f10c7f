/*
 * Builds descriptions of small simulated servers and opens them as machines for the tests. A test
 * starts from a description, lets the helpers add functions, miniports and option cards to it in
 * place, and hands it to a TestMachine. MiniportAt looks in the current machine, so it is of use
 * once one has been opened.
 */
#include "nictherm_test_support.h"

#include "sim/testing/pci_machine.h"

namespace nicthermtest {

// folder_ is declared before machine_, so it is already constructed when Open is called on it
// here.
TestMachine::TestMachine(const MachineDescription& description)
    : machine_(&folder_.Open("nictherm", description)) {}

MachineDescription Server() {
  MachineDescription d;
  d.Section("hwq driver").Set("files", "zrtw64e.sys");
  d.VirtualClock().MemorySize("8M");
  simtest::pci::Root(d);
  return d;
}

simtest::PciFunction& NetworkFunction(MachineDescription& d, const std::string& location,
                                      uint16_t device, uint16_t subsystem) {
  simtest::PciFunction& f = d.Pci(location).Vendor(0x8086).Device(device).Class(0x020000);
  // With a subsystem of 0 no subsystem ids are set here, neither vendor nor device.
  if (subsystem != 0) f.Subsystem(0x8086, subsystem);
  return f;
}

simtest::MiniportSection& Miniport(MachineDescription& d, const std::string& location,
                                   const std::string& device_name) {
  // "0000:04:00.1" gives the guid's last group 000000040001.
  const std::string bus = location.substr(5, 2), device = location.substr(8, 2),
                    function = location.substr(11, 1);
  return d.Miniport(location)
      .DeviceName(device_name)
      .Guid("{3B9E5A10-7C42-4E8F-A1D3-000000" + bus + device + "0" + function + "}");
}

void OptionCard(MachineDescription& d, const std::string& name, int bus, int device) {
  d.Section("option card " + name).Set("bus", bus).Set("device", device);
}

simtest::DescriptionLines OptionCardAreas(
    const std::vector<std::pair<std::string, std::string>>& keys) {
  simtest::DescriptionLines lines;
  for (const auto& [key, value] : keys) lines.push_back({"option_cards", key, value});
  return lines;
}

sim::Miniport* MiniportAt(uint16_t bus, uint16_t device, uint16_t function) {
  return sim::Machine::Current().Get<sim::MiniportSet>().Find(0, bus, device, function);
}

}  // namespace nicthermtest
