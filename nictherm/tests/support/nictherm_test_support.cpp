#include "nictherm_test_support.h"

#include <cstdio>

#include "sim/testing/pci_sections.h"

namespace nicthermtest {

namespace {

std::string Hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

}  // namespace

TestMachine::TestMachine(const std::string& description)
    : machine_(&folder_.Open("nictherm", description)) {}

std::string PciRoot() {
  return std::string("[pci]\necam_base = 0xE0000000\nmmio_base = 0xC0000000\nio_base = 0x2000\n") +
         sim::pcisections::kHostBridge;
}

std::string ServerHead() {
  return std::string(kDriverImage) + kVirtualClock + kMemory + PciRoot();
}

std::string NetworkFunction(const std::string& location, uint16_t device, uint16_t subsystem_vendor,
                            uint16_t subsystem) {
  std::string text = "[pci " + location + "]\nvendor = 0x8086\ndevice = " + Hex(device, 4) +
                     "\nclass = 0x020000\n";
  if (subsystem_vendor != 0)
    text += "subsystem_vendor = " + Hex(subsystem_vendor, 4) +
            "\nsubsystem = " + Hex(subsystem, 4) + "\n";
  return text;
}

std::string MiniportSection(const std::string& location, const std::string& device_name) {
  // "0000:04:00.1" gives the guid's last group 000000040001.
  std::string bus = location.substr(5, 2), device = location.substr(8, 2),
              function = location.substr(11, 1);
  return "[miniport " + location + "]\ndevice name = " + device_name +
         "\nguid = {3B9E5A10-7C42-4E8F-A1D3-000000" + bus + device + "0" + function + "}\n";
}

std::string OptionCard(const std::string& name, int bus, int device) {
  return "[option card " + name + "]\nbus = " + std::to_string(bus) +
         "\ndevice = " + std::to_string(device) + "\n";
}

sim::Miniport* MiniportAt(uint16_t bus, uint16_t device, uint16_t function) {
  return sim::Machine::Current().Get<sim::MiniportSet>().Find(0, bus, device, function);
}

}  // namespace nicthermtest
