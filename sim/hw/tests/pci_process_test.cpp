// Configuration state belongs to the machine, not to a process.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "sim/machine/programs.h"
#include "sim/testing/pci_machine.h"
#include "sim/testing/programs.h"

using namespace simtest::pci;

namespace {

int RunProbe(const std::string& arguments) {
  return simtest::RunProgram(std::string(TEST_PROGRAM_DIR) + "/pci_probe",
                             "C:\\Tools\\pci_probe.exe", "pci_probe " + arguments);
}

TEST(PciProcesses, AChildSeesTheParentsConfigurationWritesAndTheParentTheChilds) {
  TestMachine m("process", TestDescription());
  sim::PciBus& bus = m.bus();
  bus.WriteConfig(kAdapter, 0x3C, 1, 0x5A);
  EXPECT_EQ(RunProbe("1 0 0 0x3c 0x5a 0x0c 0x10"), 0);
  EXPECT_EQ(bus.ReadConfig(kAdapter, 0x0C, 1), 0x10u);
  // And the other way round once more, so that neither side answers from a cache.
  bus.WriteConfig(kAdapter, 0x3C, 1, 0xA5);
  EXPECT_EQ(RunProbe("1 0 0 0x3c 0x5a 0x0c 0x20"), 1);
  EXPECT_EQ(bus.ReadConfig(kAdapter, 0x0C, 1), 0x20u);
}

}  // namespace
