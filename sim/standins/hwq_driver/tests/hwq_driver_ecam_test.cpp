// The PCI Express configuration window through the library's kernel driver on a machine that
// nothing has touched yet: the driver puts the window among the machine's memory-mapped regions
// itself, so a mapping of the base that MCFG announces works before any other PCI access.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/firmware/tables.h"
#include "sim/testing/hwq_driver_machine.h"

using namespace simtest::hwqdrv;

namespace {

// The first allocation's base address in the machine's MCFG table; 0 without one.
uint64_t McfgBase(sim::Machine& machine) {
  std::vector<uint8_t> mcfg;
  if (!sim::ReadAcpiTable(machine, "MCFG", &mcfg) ||
      mcfg.size() < sim::kMcfgFirstAllocation + sizeof(sim::McfgAllocation))
    return 0;
  sim::McfgAllocation first;
  std::memcpy(&first, mcfg.data() + sim::kMcfgFirstAllocation, sizeof first);
  return first.base.Get();
}

TEST(DriverEcam, AFreshMachineMapsTheWindowAndReadsAVendorId) {
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "direct mode" : "driver mode");
    TestMachine m(std::string("ecam-") + (direct ? "direct" : "driver"));
    ASSERT_EQ(m.StartDriver(), 0u);
    ASSERT_EQ(m.driver().Open(), 0u);

    uint64_t base = McfgBase(m.machine());
    ASSERT_EQ(base, 0xE0000000u) << "the description's ecam_base";
    uint64_t function = base + (uint64_t{kNic.bus} << 20 | uint64_t{kNic.device} << 15 |
                                uint64_t{kNic.function} << 12);

    Client client(m.driver());
    uint32_t length = 0x1000;
    uint64_t va = 0;
    ASSERT_EQ(client.Map(function, &length, &va, direct), 0u);
    EXPECT_EQ(length, 0x1000u);
    uint32_t id = 0;
    if (direct)
      std::memcpy(&id, reinterpret_cast<const void*>(va), sizeof id);
    else
      id = client.Read32(va);
    EXPECT_EQ(id, 0x10FB8086u) << "vendor 0x8086, device 0x10FB";
    EXPECT_EQ(client.Unmap(va, function, length, direct), 0u);
    m.driver().Close();
  }
}

TEST(DriverEcam, ADirectModeMapCoversAtMostOneMegabyteOfTheWindow) {
  TestMachine m("ecam-bound");
  ASSERT_EQ(m.StartDriver(), 0u);
  ASSERT_EQ(m.driver().Open(), 0u);
  const uint64_t base = McfgBase(m.machine());
  ASSERT_NE(base, 0u);
  Client client(m.driver());
  // The whole window of 256 buses asked for: a megabyte (one bus) granted, read back at every
  // later request; the driver mode's mapping, which keeps no copy, gets what it asks.
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct mode" : "driver mode");
    uint32_t length = 0x10000000;
    uint64_t va = 0;
    ASSERT_EQ(client.Map(base, &length, &va, direct), 0u);
    EXPECT_EQ(length, direct ? 0x100000u : 0x10000000u);
    if (direct) {
      uint32_t id = 0;
      std::memcpy(&id, reinterpret_cast<const void*>(va), sizeof id);
      EXPECT_NE(id, 0u) << "bus 0, device 0 reads";
    }
    EXPECT_EQ(client.Unmap(va, base, length, direct), 0u);
  }
  m.driver().Close();
}

}  // namespace
