// Configuration space through the three ways in: direct calls, ports 0xCF8/0xCFC and the ECAM
// window, and the register semantics software relies on.
#include <gtest/gtest.h>

#include "sim/hw/physmem.h"
#include "sim/testing/pci_machine.h"

using namespace simtest::pci;
using sim::PciLocation;

namespace {

class PciAccess : public ::testing::Test {
 protected:
  PciAccess() : m_("access", TestDescription()) {}
  sim::PciBus& bus() { return m_.bus(); }
  uint32_t Ecam(const PciLocation& at, unsigned offset, unsigned size) {
    return static_cast<uint32_t>(bus().Ecam().Read(EcamOffset(at, offset), size));
  }
  TestMachine m_;
};

TEST_F(PciAccess, PortsEcamAndDirectCallsReadTheSameBytes) {
  struct Case {
    PciLocation at;
    unsigned offset, size;
  };
  const Case cases[] = {
      {kAdapter, 0x00, 4},  {kAdapter, 0x00, 2},  {kAdapter, 0x02, 2},  {kAdapter, 0x00, 1},
      {kAdapter, 0x01, 1},  {kAdapter, 0x02, 1},  {kAdapter, 0x03, 1},  {kAdapter, 0x04, 4},
      {kAdapter, 0x06, 2},  {kAdapter, 0x08, 4},  {kAdapter, 0x09, 1},  {kAdapter, 0x0A, 2},
      {kAdapter, 0x0B, 1},  {kAdapter, 0x0E, 1},  {kAdapter, 0x10, 4},  {kAdapter, 0x14, 4},
      {kAdapter, 0x18, 4},  {kAdapter, 0x2C, 4},  {kAdapter, 0x2E, 2},  {kAdapter, 0x34, 1},
      {kAdapter, 0x3C, 1},  {kAdapter, 0x3D, 1},  {kAdapter, 0x3E, 2},  {kAdapter, 0x40, 4},
      {kAdapter, 0x41, 1},  {kAdapter, 0xFE, 2},  {kAdapter, 0xFF, 1},  {kAdapter1, 0x0C, 4},
      {kAdapter1, 0x0E, 1}, {kRootPort, 0x18, 4}, {kRootPort, 0x19, 1}, {kRootPort, 0x1A, 1},
      {kRootPort, 0x20, 4}, {kRootPort, 0x0E, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.ToString() + " offset " + std::to_string(c.offset) + " size " +
                 std::to_string(c.size));
    uint32_t direct = bus().ReadConfig(c.at, static_cast<uint16_t>(c.offset), c.size);
    EXPECT_EQ(PortConfigRead(c.at, c.offset, c.size), direct);
    EXPECT_EQ(Ecam(c.at, c.offset, c.size), direct);
  }
  // The values themselves, by every way.
  EXPECT_EQ(bus().ReadConfig(0, 1, 0, 0, 0x00, 4), 0x10FB8086u);
  EXPECT_EQ(PortConfigRead(kAdapter, 0x02, 2), 0x10FBu);
  EXPECT_EQ(PortConfigRead(kAdapter, 0x0B, 1), 0x02u);  // network controller
  EXPECT_EQ(Ecam(kAdapter, 0x2C, 4), 0x00F88086u);
  EXPECT_EQ(PortConfigRead(kRootPort, 0x19, 1), 1u);  // secondary bus
  // Extended space: the window and direct calls agree, the ports cannot reach it.
  for (unsigned offset = 0x100; offset < 0x200; offset += 4)
    EXPECT_EQ(Ecam(kAdapter, offset, 4),
              bus().ReadConfig(kAdapter, static_cast<uint16_t>(offset), 4))
        << offset;
  // A quadword through the window is two dwords.
  EXPECT_EQ(bus().Ecam().Read(EcamOffset(kAdapter, 0), 8),
            uint64_t(bus().ReadConfig(kAdapter, 4, 4)) << 32 | bus().ReadConfig(kAdapter, 0, 4));
}

TEST_F(PciAccess, WritesByOneWayAreReadByTheOthers) {
  // Byte lane 0 of dword 0x3C through port 0xCFC, lane 0 of dword 0x0C through the window, and a
  // word at lane 2 through port 0xCFE.
  PortConfigWrite(kAdapter, 0x3C, 1, 0x5A);
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x3C, 1), 0x5Au);
  EXPECT_EQ(Ecam(kAdapter, 0x3C, 4) & 0xFF, 0x5Au);
  bus().Ecam().Write(EcamOffset(kAdapter, 0x0C), 1, 0x10);
  EXPECT_EQ(PortConfigRead(kAdapter, 0x0C, 1), 0x10u);
  uint16_t msi = bus().FindCapability(kAdapter, sim::pcicfg::kCapMsi);
  ASSERT_NE(msi, 0);
  PortConfigWrite(kAdapter, msi + 12, 2,
                  0xBEEF);  // MSI data of a 64-bit MSI, at lane 0 of its dword
  EXPECT_EQ(bus().ReadConfig(kAdapter, static_cast<uint16_t>(msi + 12), 2), 0xBEEFu);
  PortConfigWrite(kAdapter, msi + 6, 2, 0xFEE0);  // upper half of the address low dword, port 0xCFE
  EXPECT_EQ(Ecam(kAdapter, msi + 4, 4), 0xFEE00000u);
  // Extended space by the window, read back directly.
  uint16_t sriov = bus().FindExtendedCapability(kAdapter, sim::pcicfg::kExtCapSriov);
  ASSERT_NE(sriov, 0);
  bus().Ecam().Write(EcamOffset(kAdapter, sriov + sim::pcicfg::kSriovNumVfs), 2, 4);
  EXPECT_EQ(bus().ReadConfig(kAdapter, static_cast<uint16_t>(sriov + sim::pcicfg::kSriovNumVfs), 2),
            4u);
}

TEST_F(PciAccess, AbsentFunctionsReadAllOnesAndIgnoreWrites) {
  const PciLocation absent[] = {{0, 0, 0x1F, 0}, {0, 1, 0, 2}, {0, 0x40, 0, 0}, {1, 1, 0, 0}};
  for (const auto& at : absent) {
    SCOPED_TRACE(at.ToString());
    EXPECT_EQ(bus().ReadConfig(at, 0, 4), 0xFFFFFFFFu);
    EXPECT_EQ(bus().ReadConfig(at, 0, 2), 0xFFFFu);
    EXPECT_EQ(bus().ReadConfig(at, 0x3C, 1), 0xFFu);
    if (at.segment == 0) {
      EXPECT_EQ(PortConfigRead(at, 0, 4), 0xFFFFFFFFu);
      EXPECT_EQ(PortConfigRead(at, 2, 2), 0xFFFFu);
      EXPECT_EQ(Ecam(at, 0, 4), 0xFFFFFFFFu);
      EXPECT_EQ(Ecam(at, 0x100, 4), 0xFFFFFFFFu);
    }
    bus().WriteConfig(at, 0x3C, 1, 0x12);
    EXPECT_EQ(bus().ReadConfig(at, 0x3C, 1), 0xFFu);
  }
  EXPECT_FALSE(bus().IsPresent({0, 0, 0x1F, 0}));
  // Without the enable bit in 0xCF8 the data port reaches nothing.
  sim::PortWrite(0xCF8, 4, ConfigAddress(kAdapter, 0) & ~0x80000000u);
  EXPECT_EQ(sim::PortRead(0xCFC, 4), 0xFFFFFFFFu);
  // Accesses outside 4 KB or of odd sizes read all ones.
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0xFFE, 4), 0xFFFFFFFFu);
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0, 3), 0xFFFFFFFFu);
}

TEST_F(PciAccess, AddressLatchKeepsOnlyItsFieldsAndNarrowAccessesMissIt) {
  sim::PortWrite(0xCF8, 4, 0xFFFFFFFF);
  EXPECT_EQ(sim::PortRead(0xCF8, 4), 0x80FFFFFCu);
  sim::PortWrite(0xCF8, 4, ConfigAddress(kAdapter, 0x08));
  sim::PortWrite(0xCF9, 1, 0x06);  // not the latch
  EXPECT_EQ(sim::PortRead(0xCF8, 4), ConfigAddress(kAdapter, 0x08));
  EXPECT_EQ(sim::PortRead(0xCF8, 2), 0xFFFFu);
  EXPECT_EQ(sim::PortRead(0xCFC, 4), bus().ReadConfig(kAdapter, 0x08, 4));
}

TEST_F(PciAccess, BarsReadBackTheirSizeMaskAfterAllOnes) {
  struct Case {
    PciLocation at;
    unsigned offset;
    uint32_t sized;  // what reads back after writing all ones
  };
  uint16_t sriov = bus().FindExtendedCapability(kAdapter, sim::pcicfg::kExtCapSriov);
  const Case cases[] = {
      {kAdapter, 0x10, 0xFFF80004},                    // 64-bit memory, 512 KB
      {kAdapter, 0x14, 0xFFFFFFFF},                    // its upper half
      {kAdapter, 0x18, 0xFFFFFFE1},                    // I/O, 32 ports
      {kAdapter, 0x1C, 0x00000000},                    // not implemented
      {kAdapter, 0x20, 0xFFFFC004},                    // 64-bit memory, 16 KB
      {kAdapter, 0x30, 0xFFFF0001},                    // expansion ROM, 64 KB, with its enable bit
      {kAdapter1, 0x10, 0xFFF00000},                   // 32-bit memory, 1 MB
      {kAdapter, unsigned(sriov + 0x24), 0xFFFFC00C},  // VF BAR0: 64-bit prefetchable, 16 KB per VF
      {kRootPort, 0x10, 0x00000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at.ToString() + " offset " + std::to_string(c.offset));
    uint32_t programmed = bus().ReadConfig(c.at, static_cast<uint16_t>(c.offset), 4);
    if (c.offset < 0x100)
      PortConfigWrite(c.at, c.offset, 4, 0xFFFFFFFF);
    else
      bus().Ecam().Write(EcamOffset(c.at, c.offset), 4, 0xFFFFFFFF);  // beyond the ports' reach
    EXPECT_EQ(Ecam(c.at, c.offset, 4), c.sized);
    bus().WriteConfig(c.at, static_cast<uint16_t>(c.offset), 4, programmed);
    EXPECT_EQ(bus().ReadConfig(c.at, static_cast<uint16_t>(c.offset), 4), programmed);
  }
  // Type bits stay whatever is written; a new address shows in the query API.
  bus().WriteConfig(kAdapter, 0x10, 4, 0xD0000000);
  bus().WriteConfig(kAdapter, 0x14, 4, 0x00000001);
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x10, 4), 0xD0000004u);
  auto bar = bus().Bar(kAdapter, 0);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->address, 0x1D0000000u);
  EXPECT_EQ(bar->size, 512u * 1024);
  EXPECT_EQ(bar->kind, sim::PciBarKind::kMemory64);
  EXPECT_EQ(bar->role, "registers");
}

TEST_F(PciAccess, FirmwareAssignedAlignedNonOverlappingBarsInsideTheBridgeWindow) {
  auto info = bus().Find(kAdapter);
  ASSERT_TRUE(info);
  ASSERT_EQ(info->bars.size(), 4u);  // BAR0, BAR2, BAR4 and the ROM
  uint32_t window = bus().ReadConfig(kRootPort, 0x20, 4);
  uint64_t base = uint64_t(window & 0xFFF0) << 16,
           limit = (uint64_t(window >> 16 & 0xFFF0) << 16) | 0xFFFFF;
  for (const auto& bar : info->bars) {
    SCOPED_TRACE(bar.index);
    EXPECT_NE(bar.address, 0u);
    EXPECT_EQ(bar.address % bar.size, 0u);
    if (bar.kind != sim::PciBarKind::kIo) {
      EXPECT_GE(bar.address, base);
      EXPECT_LE(bar.address + bar.size - 1, limit);
    }
  }
  // The virtual functions' prefetchable region lies in the prefetchable window, apart from the
  // other.
  uint16_t sriov = bus().FindExtendedCapability(kAdapter, sim::pcicfg::kExtCapSriov);
  uint64_t vf_region = bus().ReadConfig(kAdapter, static_cast<uint16_t>(sriov + 0x24), 4) & ~0xFull;
  vf_region |= uint64_t(bus().ReadConfig(kAdapter, static_cast<uint16_t>(sriov + 0x28), 4)) << 32;
  uint32_t pref = bus().ReadConfig(kRootPort, 0x24, 4);
  uint64_t pref_base =
      uint64_t(pref & 0xFFF0) << 16 | uint64_t(bus().ReadConfig(kRootPort, 0x28, 4)) << 32;
  uint64_t pref_limit = (uint64_t(pref >> 16 & 0xFFF0) << 16 | 0xFFFFF) |
                        uint64_t(bus().ReadConfig(kRootPort, 0x2C, 4)) << 32;
  EXPECT_EQ(pref & 0xF, 1u);  // 64-bit window
  EXPECT_GE(vf_region, pref_base);
  EXPECT_LE(vf_region + 8 * 16 * 1024 - 1, pref_limit);
  EXPECT_TRUE(pref_limit < base || pref_base > limit);

  auto io = bus().Bar(kAdapter, 2);
  ASSERT_TRUE(io);
  uint32_t io_window = bus().ReadConfig(kRootPort, 0x1C, 2);
  EXPECT_GE(io->address, uint64_t(io_window & 0xF0) << 8);
  EXPECT_LE(io->address + io->size - 1, (uint64_t(io_window >> 8 & 0xF0) << 8) | 0xFFF);
  // Memory, I/O and bus mastering are on; the ROM is not decoding.
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x04, 2) & 7, 7u);
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x30, 4) & 1, 0u);
}

TEST_F(PciAccess, WriteOneToClearStatusBitsAndReadOnlyFields) {
  // Status: bits 14 and 15 set by the description; the capability-list bit is read-only.
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x06, 2), 0xC010u);
  PortConfigWrite(kAdapter, 0x06, 2, 0x4000);
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x06, 2), 0x8010u);
  bus().WriteConfig(kAdapter, 0x04, 4, 0xFFFF0000);  // status through the command dword
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x06, 2), 0x0010u);
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x04, 2), 0x0000u);  // command written with 0

  // Device status of the PCI Express capability, set by the hardware, cleared by software.
  uint16_t pcie = bus().FindCapability(kAdapter, sim::pcicfg::kCapPciExpress);
  ASSERT_NE(pcie, 0);
  uint16_t devsta = static_cast<uint16_t>(pcie + sim::pcicfg::kPcieDeviceStatus);
  bus().HardwareSetBits(kAdapter, devsta, 2, 0x0005);
  EXPECT_EQ(bus().ReadConfig(kAdapter, devsta, 2) & 0xF, 0x5u);
  bus().Ecam().Write(EcamOffset(kAdapter, devsta), 2, 0x0001);
  EXPECT_EQ(bus().ReadConfig(kAdapter, devsta, 2) & 0xF, 0x4u);
  bus().Ecam().Write(EcamOffset(kAdapter, devsta), 2, 0x0002);  // a 0 in bit 2 leaves it
  EXPECT_EQ(bus().ReadConfig(kAdapter, devsta, 2) & 0xF, 0x4u);

  // Identity, class, header type, capability pointer and interrupt pin do not change.
  for (unsigned offset : {0x00u, 0x08u, 0x0Cu, 0x2Cu, 0x34u}) {
    uint32_t before = bus().ReadConfig(kAdapter, static_cast<uint16_t>(offset), 4);
    PortConfigWrite(kAdapter, offset, 4, 0x12345678);
    uint32_t after = bus().ReadConfig(kAdapter, static_cast<uint16_t>(offset), 4);
    if (offset == 0x0C)
      EXPECT_EQ(after, (before & ~0xFFu) | 0x78u);  // only the cache line size
    else
      EXPECT_EQ(after, before) << offset;
  }
  PortConfigWrite(kAdapter, 0x3C, 4, 0xFFFFFFFF);
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x3C, 4), 0x000001FFu);  // line writable, pin 1
}

TEST_F(PciAccess, MultiFunctionBitAndHeaderTypes) {
  EXPECT_EQ(PortConfigRead(kAdapter, 0x0E, 1), 0x80u);
  EXPECT_EQ(PortConfigRead(kAdapter1, 0x0E, 1), 0x80u);
  EXPECT_EQ(PortConfigRead(kRootPort, 0x0E, 1), 0x01u);
  EXPECT_EQ(PortConfigRead({0, 0, 0, 0}, 0x0E, 1), 0x00u);
}

TEST_F(PciAccess, FunctionLevelResetClearsTheFunction) {
  uint16_t pcie = bus().FindCapability(kAdapter, sim::pcicfg::kCapPciExpress);
  uint16_t devctl = static_cast<uint16_t>(pcie + sim::pcicfg::kPcieDeviceControl);
  EXPECT_NE(bus().ReadConfig(kAdapter, 0x10, 4) & ~0xFu, 0u);
  bus().WriteConfig(kAdapter, 0x3C, 1, 0x22);
  bus().WriteConfig(kAdapter, devctl, 2, bus().ReadConfig(kAdapter, devctl, 2) | 0x8000);
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x10, 4), 0x00000004u);
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x04, 2), 0u);
  EXPECT_EQ(bus().ReadConfig(kAdapter, devctl, 2) & 0x8000, 0u);
  EXPECT_EQ(bus().ReadConfig(kAdapter, 0x00, 4), 0x10FB8086u);
  // The other function is not touched.
  EXPECT_NE(bus().ReadConfig(kAdapter1, 0x10, 4), 0u);
}

TEST_F(PciAccess, VirtualFunctionsFollowTheSriovRegisters) {
  EXPECT_TRUE(bus().VirtualFunctions(kAdapter).empty());
  uint16_t sriov = bus().FindExtendedCapability(kAdapter, sim::pcicfg::kExtCapSriov);
  bus().WriteConfig(kAdapter, static_cast<uint16_t>(sriov + sim::pcicfg::kSriovNumVfs), 2, 3);
  EXPECT_TRUE(bus().VirtualFunctions(kAdapter).empty());  // not enabled yet
  bus().WriteConfig(kAdapter, static_cast<uint16_t>(sriov + sim::pcicfg::kSriovControl), 2, 0x9);
  auto vfs = bus().VirtualFunctions(kAdapter);
  ASSERT_EQ(vfs.size(), 3u);
  EXPECT_EQ(vfs[0], (PciLocation{0, 1, 0x10, 0}));  // 01:00.0 + 0x80
  EXPECT_EQ(vfs[1], (PciLocation{0, 1, 0x10, 2}));  // stride 2
  EXPECT_EQ(vfs[2], (PciLocation{0, 1, 0x10, 4}));
  EXPECT_TRUE(bus().VirtualFunctions(kAdapter1).empty());
}

TEST_F(PciAccess, QueryApiDescribesTheFunctions) {
  auto all = bus().Functions();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0], (PciLocation{0, 0, 0, 0}));
  EXPECT_EQ(all[3], kAdapter1);
  EXPECT_EQ(bus().PresentFunctions().size(), 4u);
  auto found = bus().FindById(0x8086, 0x10FB);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].subsystem_vendor_id, 0x8086);
  EXPECT_EQ(found[0].class_code, 0x020000u);
  EXPECT_EQ(found[0].header_type, 0x80);
  auto port = bus().Find(kRootPort);
  ASSERT_TRUE(port);
  EXPECT_TRUE(port->is_bridge);
  EXPECT_EQ(port->secondary_bus, 1);
  EXPECT_EQ(port->physical_slot, 5u);
  EXPECT_FALSE(bus().Find({0, 9, 0, 0}));
  EXPECT_EQ(sim::PciLocation::Parse("0000:03:00.1"), (PciLocation{0, 3, 0, 1}));
  EXPECT_EQ(sim::PciLocation::Parse("1c:1f.7"), (PciLocation{0, 0x1C, 0x1F, 7}));
  EXPECT_FALSE(sim::PciLocation::Parse("03:20.0"));
  EXPECT_FALSE(sim::PciLocation::Parse("03:00.8"));
  EXPECT_FALSE(sim::PciLocation::Parse("3:0"));
  EXPECT_EQ((PciLocation{0x12, 3, 0x1F, 7}).ToString(), "0012:03:1f.7");
}

}  // namespace

namespace {

TEST_F(PciAccess, TheWindowIsPartOfPhysicalMemory) {
  bus().ReadConfig(kAdapter, 0, 4);  // the first access attaches the window
  sim::PhysicalMemory& memory = m_.machine().Get<sim::PhysicalMemory>();
  uint64_t window = bus().EcamBase();
  EXPECT_TRUE(sim::AttachPciEcamWindow(m_.machine()));  // again: already there
  uint64_t value = 0;
  ASSERT_TRUE(memory.ReadValue(window + EcamOffset(kAdapter, 0), 4, &value));
  EXPECT_EQ(value, 0x10FB8086u);
  ASSERT_TRUE(memory.ReadValue(window + EcamOffset({0, 1, 0, 3}, 0), 2, &value));
  EXPECT_EQ(value, 0xFFFFu);
  // A block copy as the library's window functions make one: 28 bytes of the PCI Express
  // capability out, and back in with one field changed.
  uint16_t pcie = bus().FindCapability(kRootPort, sim::pcicfg::kCapPciExpress);
  uint8_t block[28];
  ASSERT_TRUE(memory.Read(window + EcamOffset(kRootPort, pcie), block, sizeof block));
  for (unsigned k = 0; k < sizeof block; ++k)
    EXPECT_EQ(block[k], bus().ReadConfig(kRootPort, static_cast<uint16_t>(pcie + k), 1)) << k;
  block[24] &= static_cast<uint8_t>(~sim::pcicfg::kSlotCtlHotPlugInterrupt);
  ASSERT_TRUE(memory.Write(window + EcamOffset(kRootPort, pcie), block, sizeof block));
  EXPECT_EQ(bus().ReadConfig(kRootPort, static_cast<uint16_t>(pcie + 24), 2) &
                sim::pcicfg::kSlotCtlHotPlugInterrupt,
            0u);
  // The whole 4 KB of a function, as a configuration store reads it.
  std::vector<uint8_t> space(4096);
  ASSERT_TRUE(memory.Read(window + EcamOffset(kAdapter, 0), space.data(), space.size()));
  EXPECT_EQ(space[0x100] | space[0x101] << 8, sim::pcicfg::kExtCapAer);
}

}  // namespace
