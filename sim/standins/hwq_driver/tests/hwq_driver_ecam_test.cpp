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

TEST(DriverEcam, AMapOfTheWholeWindowIsGrantedAndFollowsTheFunctionsInIt) {
  TestMachine m("ecam-whole");
  ASSERT_EQ(m.StartDriver(), 0u);
  ASSERT_EQ(m.driver().Open(), 0u);
  const uint64_t base = McfgBase(m.machine());
  ASSERT_NE(base, 0u);
  Client client(m.driver());
  // 256 buses of 32 devices of 8 functions, 4 KB each.
  const uint64_t nic =
      uint64_t{kNic.bus} << 20 | uint64_t{kNic.device} << 15 | uint64_t{kNic.function} << 12;
  const uint64_t absent = uint64_t{0xFE} << 20 | uint64_t{0x1F} << 15;
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct mode" : "driver mode");
    uint32_t length = 0x10000000;
    uint64_t va = 0;
    ASSERT_EQ(client.Map(base, &length, &va, direct), 0u);
    EXPECT_EQ(length, 0x10000000u) << "all of it, in either mode";
    auto read = [&](uint64_t offset) {
      uint32_t v = 0;
      if (direct)
        std::memcpy(&v, reinterpret_cast<const void*>(va + offset), sizeof v);
      else
        v = client.Read32(va + offset);
      return v;
    };
    EXPECT_EQ(read(nic), 0x10FB8086u) << "vendor 0x8086, device 0x10FB";
    EXPECT_EQ(read(absent), 0xFFFFFFFFu) << "no function there";
    EXPECT_EQ(read(0x0FFFFFFC), 0xFFFFFFFFu) << "the window's last dword";
    if (direct) {
      // The function's status changes in the model: the window shows it after the next request.
      m.bus().HardwareSetBits(kNic, 0x06, 2, 0x8000);  // status: signalled system error
      client.Delay(1);
      uint16_t status = 0;
      std::memcpy(&status, reinterpret_cast<const void*>(va + nic + 0x06), 2);
      EXPECT_EQ(status & 0x8000, 0x8000);
      // Software's write reaches the function at the next request.
      const uint16_t command = 0x0146;
      std::memcpy(reinterpret_cast<void*>(va + nic + 0x04), &command, 2);  // command
      client.Delay(1);
      EXPECT_EQ(m.bus().ReadConfig(kNic, 0x04, 2), 0x0146u);
    }
    EXPECT_EQ(client.Unmap(va, base, length, direct), 0u);
  }
  m.driver().Close();
}

}  // namespace
