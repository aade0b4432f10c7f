// The management controller in a machine: the function a description names it on, the identity,
// records and readings the description gives it, and the description faults it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/hw/models/mgmt_controller.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/pci_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

const sim::PciLocation kMcAt{0, 0, 6, 0};

simtest::PciFunction& McFunction(simtest::MachineDescription& d) {
  return d.Pci("00:06.0")
      .Vendor(0x1590)
      .Device(0x00E4)
      .Class(0x0C0700)
      .Bar(0, "io 256 io")
      .Bar(1, "mem32 4K registers")
      .Bar(2, "mem32 4K memory")
      .Model("mgmt-controller");
}

TEST(MgmtMachine, DescribedIdentityRecordsAndReadingsAnswer) {
  simtest::MachineDescription d = simtest::pci::TestDescription();
  const Bytes identity = {0x20, 0x01, 0x02, 0x05, 0x02, 0x3F, 0x01, 0x02,
                          0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00};
  const Bytes first = simtest::SdrRecord(0x0010, 0x01, Bytes(43, 0x5A));
  const Bytes second = simtest::SdrRecord(0x0011, 0x02, Bytes(27, 0xA5));
  McFunction(d)
      .ControllerIdentity(identity)
      .ControllerSdr({first, second})
      .ControllerReadings({{0x30, 0x41, 0x00}, {0x31, 0x00, 0x02}})
      .ControllerLanAddress("10.0.3.7");
  simtest::pci::TestMachine m("mgmt-described", d);
  auto* models = sim::FindMgmtControllerModels(m.machine());
  ASSERT_NE(models, nullptr);
  EXPECT_TRUE(models->Attach());
  sim::MgmtController* mc = models->Find(kMcAt);
  ASSERT_NE(mc, nullptr);
  EXPECT_EQ(models->Find(simtest::pci::kAdapter), nullptr);

  EXPECT_EQ(mc->Execute(0x06, 0x01, {}).data, identity);
  EXPECT_EQ(mc->Execute(0x0A, 0x20, {}).data.at(1), 2);
  auto a = mc->Execute(0x0A, 0x23, {0, 0, 0x10, 0, 0, 0xFF});
  ASSERT_EQ(a.completion, 0);
  Bytes expected = {0x11, 0x00};
  expected.insert(expected.end(), first.begin(), first.end());
  EXPECT_EQ(a.data, expected);
  EXPECT_EQ(mc->Execute(0x04, 0x2D, {0x31}).data, (Bytes{0x00, 0xC0, 0x02}));
  EXPECT_EQ(mc->Execute(0x0C, 0x02, {0x01, 3, 0, 0}).data, (Bytes{0x11, 10, 0, 3, 7}));
}

TEST(MgmtMachine, DefaultIdentityWhenTheDescriptionGivesNone) {
  simtest::MachineDescription d = simtest::pci::TestDescription();
  McFunction(d);
  simtest::pci::TestMachine m("mgmt-default", d);
  auto* models = sim::FindMgmtControllerModels(m.machine());
  ASSERT_NE(models, nullptr);
  auto a = models->Find(kMcAt)->Execute(0x06, 0x01, {});
  ASSERT_EQ(a.data.size(), 15u);
  EXPECT_EQ(a.data[4], 0x02);  // IPMI 2.0
  EXPECT_EQ(models->Find(kMcAt)->Execute(0x0A, 0x20, {}).data.at(1), 0);
}

TEST(MgmtMachine, DescriptionFaultsNameTheKey) {
  struct Case {
    const char* what;
    void (*change)(simtest::PciFunction&);
    const char* key;
  } cases[] = {
      {"memory first", [](simtest::PciFunction& f) { f.Bar(0, "mem32 4K registers"); }, "model"},
      {"one memory range", [](simtest::PciFunction& f) { f.Bar(2, "io 16 io"); }, "model"},
      {"identity too short",
       [](simtest::PciFunction& f) {
         f.ControllerIdentity({0x20, 0x01});
       },
       "device_id"},
      {"not hexadecimal", [](simtest::PciFunction& f) { f.Set("device_id", "zz"); }, "device_id"},
      {"record length byte wrong",
       [](simtest::PciFunction& f) {
         f.ControllerSdr({{0x01, 0x00, 0x51, 0x01, 0x09, 0x00}});
       },
       "sdr"},
      {"reserved record id",
       [](simtest::PciFunction& f) { f.ControllerSdr({simtest::SdrRecord(0xFFFF, 1, {1})}); },
       "sdr"},
      {"repeated record id",
       [](simtest::PciFunction& f) {
         f.ControllerSdr({simtest::SdrRecord(3, 1, {1}), simtest::SdrRecord(3, 2, {2})});
       },
       "sdr"},
      {"address not IPv4", [](simtest::PciFunction& f) { f.ControllerLanAddress("10.0.300.1"); },
       "lan_address"},
      {"reading without state", [](simtest::PciFunction& f) { f.Set("readings", "30:41"); },
       "readings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    simtest::MachineDescription d = simtest::pci::TestDescription();
    c.change(McFunction(d));
    const std::string fault = simtest::pci::DescriptionFault(d);
    EXPECT_NE(fault.find("00:06.0"), std::string::npos) << fault;
    EXPECT_NE(fault.find(c.key), std::string::npos) << fault;
  }
}

}  // namespace
