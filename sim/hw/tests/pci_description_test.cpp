// The PCI description: faults are reported with their section and key; the default machine's
// devices are what the rest of the system expects; capability lists, looping ones included.
#include <gtest/gtest.h>

#include <set>

#include "sim/testing/machine_folder.h"
#include "sim/testing/pci_machine.h"
#include "sim/testing/pci_sections.h"

using namespace pcitest;
using sim::PciLocation;
namespace cfg = sim::pcicfg;

namespace {

const std::string kHost = sim::pcisections::kHostBridge;

std::string Validate(const std::string& text) {
  std::string error;
  sim::Ini ini = sim::Ini::Parse(text, &error);
  EXPECT_EQ(error, "") << text;
  if (sim::ValidatePciDescription(ini, &error)) return "";
  return error.empty() ? "(no message)" : error;
}

TEST(PciDescription, MalformedEntriesGetAClearError) {
  struct Case {
    std::string text;
    std::string expected;  // part of the message
  };
  const std::string nic = "[pci 01:00.0]\nvendor = 0x8086\ndevice = 0x10FB\nclass = 0x020000\n";
  const Case cases[] = {
      {"[pci 01:00]\nvendor = 1\n", "[pci 01:00]: expected a section name"},
      {"[pci 01:20.0]\nvendor = 1\n", "expected a section name"},
      {"[pci 01:00.0]\ndevice = 0x10FB\nclass = 0x020000\n", "[pci 01:00.0] vendor: missing"},
      {"[pci 01:00.0]\nvendor = 0x8086\ndevice = 0x10FB\n", "class: missing"},
      {nic + "vendr = 0x8086\n", "[pci 01:00.0] vendr: unknown key"},
      {nic + "revision = 0x100\n", "revision: 0x100 is out of range"},
      {nic + "revision = one\n", "revision: 'one' is not a number"},
      {nic + "revision = 1\nrevision = 2\n", "revision: given twice"},
      {"[pci 01:00.0]\nvendor = 0xFFFF\ndevice = 1\nclass = 0\n", "vendor: 0x0000 and 0xFFFF are not vendor ids"},
      {nic + "bar0 = mem48 16K\n", "bar0: kind 'mem48' is not mem32, mem64 or io"},
      {nic + "bar0 = mem32\n", "bar0: expected '<mem32|mem64|io> <size>"},
      {nic + "bar0 = mem32 12K\n", "bar0: size 12K is not a power of two"},
      {nic + "bar0 = mem32 lots\n", "bar0: size 'lots' is not a size"},
      {nic + "bar0 = mem32 16K prefechable\n", "bar0: 'prefechable' is neither"},
      {nic + "bar0 = mem32 16K @ 0x1000\n", "bar0: address is not aligned"},
      {nic + "bar0 = io 512\n", "bar0: an I/O BAR decodes 4 to 256 ports"},
      {nic + "bar0 = mem64 16K\nbar1 = mem32 16K\n", "bar1: taken by the upper half of the 64-bit bar0"},
      {nic + "bar5 = mem64 16K\n", "bar5: a 64-bit BAR needs the next register"},
      {nic + "bar0 = mem32 1M @ 0xC0000000\n[pci 01:00.1]\nvendor = 0x8086\ndevice = 0x10FB\nclass = 0x020000\n"
             "bar0 = mem32 1M @ 0xC0000000\n",
       "memory ranges overlap: [pci 01:00.0] bar0 and [pci 01:00.1] bar0"},
      {nic + "bar0 = io 8 @ 0xCF8\n", "I/O ranges overlap: the configuration ports"},
      {nic + "bar0 = mem32 1M @ 0xE0000000\n", "memory ranges overlap: the ECAM window"},
      {nic + "capabilities = pm, vpd\n", "capabilities: unknown capability 'vpd'"},
      {nic + "capabilities = pm, pm\n", "capabilities: 'pm' listed twice"},
      {nic + "capabilities = msix\n", "msix_vectors: missing"},
      {nic + "capabilities = msix\nmsix_vectors = 8\n", "msix_table: missing, and no BAR has the role msix"},
      {nic + "bar0 = mem32 16K\ncapabilities = msix\nmsix_vectors = 2048\nmsix_table = bar0\nmsix_pba = bar0 0x3000\n",
       "msix_table: does not fit in bar0"},
      {nic + "bar0 = mem32 16K\ncapabilities = msix\nmsix_vectors = 8\nmsix_table = bar2\nmsix_pba = bar0\n",
       "msix_table: bar2 is not a memory BAR"},
      {nic + "msix_vectors = 8\n", "msix_vectors: needs 'msix' in capabilities"},
      {nic + "link_width = 8\n", "link_width: needs 'pcie' in capabilities"},
      {nic + "capabilities = pcie\nlink_width = 3\n", "link_width: a link is 1, 2, 4, 8, 12, 16 or 32 lanes wide"},
      {nic + "capabilities = pcie\nmax_payload = 1024\nmax_payload_supported = 512\n", "max_payload: is above"},
      {nic + "capabilities = pcie\npcie_type = root_port\n", "pcie_type: ports have a bridge header"},
      {nic + "capabilities = pcie\nslot = 1\n", "slot: only a root port or a downstream port has a slot"},
      {nic + "extended_capabilities = aer\n", "extended_capabilities: the extended space belongs to PCI Express"},
      {nic + "capabilities = pcie\nextended_capabilities = sriov\nsriov_vf_device = 0x10ED\n", "sriov_total_vfs: missing"},
      {nic + "capabilities = pcie\nextended_capabilities = sriov\nsriov_total_vfs = 4\n", "sriov_vf_device: missing"},
      {nic + "capabilities = pcie\nextended_capabilities = sriov\nsriov_total_vfs = 4\nsriov_num_vfs = 5\n"
             "sriov_vf_device = 1\n",
       "sriov_num_vfs: is above sriov_total_vfs"},
      {nic + "sriov_total_vfs = 4\n", "sriov_total_vfs: needs 'sriov' in extended_capabilities"},
      {nic + "capability_loop = maybe\n", "capability_loop: 'maybe' is not yes or no"},
      {nic + "secondary_bus = 2\n", "secondary_bus: only a bridge (header 1) has bus numbers"},
      {"[pci 00:01.0]\nvendor = 0x8086\ndevice = 1\nclass = 0x060400\nheader = 1\n", "secondary_bus: missing"},
      {"[pci 01:01.0]\nvendor = 0x8086\ndevice = 1\nclass = 0x060400\nheader = 1\nsecondary_bus = 1\n",
       "secondary_bus: must be above the bridge's own bus"},
      {"[pci 01:00.2]\nvendor = 0x8086\ndevice = 0x10FB\nclass = 0x020000\n",
       "[pci 01:00.2]: function 0 of the device is not described (0000:01:00.0)"},
      {nic + "[pci 0000:01:00.0]\nvendor = 0x8086\ndevice = 0x10FB\nclass = 0x020000\n",
       "[pci 0000:01:00.0]: describes the same function as [pci 01:00.0]"},
      {"[pci]\necam_base = 0xE0080000\n", "[pci] ecam_base: must be aligned"},
  };
  for (const auto& c : cases) {
    std::string error = Validate(c.text);
    EXPECT_NE(error.find(c.expected), std::string::npos) << "description:\n" << c.text << "error: " << error;
  }
  EXPECT_EQ(Validate(std::string(kHost) + nic + "bar0 = mem32 16K @ 0xD0000000 registers\n"), "");
}

TEST(PciDescription, OpeningAMachineWithAFaultyDescriptionNamesTheFault) {
  const std::string error = simtest::OpeningError("pcitest-bad", std::string(kHost) + "bar0 = mem32 3K\n");
  EXPECT_NE(error.find("[pci 00:00.0] bar0: size 3K is not a power of two"), std::string::npos) << error;
}

// Walks a capability list as the library does, noting every id, and stops at a revisit.
struct Walk {
  std::vector<unsigned> ids;
  bool looped = false;
};

Walk WalkStandard(sim::PciBus& bus, const PciLocation& at) {
  Walk w;
  std::set<unsigned> seen;
  unsigned p = PortConfigRead(at, cfg::kCapabilityPointer, 1);
  while (p != 0 && p != 0xFF) {
    if (!seen.insert(p).second) {
      w.looped = true;
      break;
    }
    w.ids.push_back(bus.ReadConfig(at, static_cast<uint16_t>(p), 1));
    p = PortConfigRead(at, p + 1, 1);
  }
  return w;
}

Walk WalkExtended(sim::PciBus& bus, const PciLocation& at) {
  Walk w;
  std::set<unsigned> seen;
  unsigned p = cfg::kExtendedStart;
  while (p >= cfg::kExtendedStart) {
    uint32_t header = static_cast<uint32_t>(bus.Ecam().Read(EcamOffset(at, p), 4));
    if (header == 0 || header == 0xFFFFFFFF) break;
    if (!seen.insert(p).second) {
      w.looped = true;
      break;
    }
    w.ids.push_back(header & 0xFFFF);
    p = header >> 20;
  }
  return w;
}

TEST(PciDefaultMachine, TenGigabitAdapterHasItsCapabilitiesAndVirtualFunctions) {
  TestMachine m("default", "", true);
  sim::PciBus& bus = m.bus();
  for (uint8_t function : {0, 1}) {
    PciLocation at{0, 3, 0, function};
    SCOPED_TRACE(at.ToString());
    EXPECT_EQ(bus.ReadConfig(at, 0, 4), 0x10FB8086u);
    EXPECT_EQ(bus.ReadConfig(at, 0x08, 4) >> 8, 0x020000u);
    EXPECT_EQ(bus.ReadConfig(at, 0x0E, 1), 0x80u);
    Walk standard = WalkStandard(bus, at);
    EXPECT_FALSE(standard.looped);
    EXPECT_EQ(standard.ids, (std::vector<unsigned>{cfg::kCapPowerManagement, cfg::kCapMsi, cfg::kCapMsiX, cfg::kCapPciExpress}));
    Walk extended = WalkExtended(bus, at);
    EXPECT_EQ(extended.ids, (std::vector<unsigned>{cfg::kExtCapAer, cfg::kExtCapSerialNumber, cfg::kExtCapAri, cfg::kExtCapSriov}));

    uint16_t pcie = bus.FindCapability(at, cfg::kCapPciExpress);
    uint16_t link = static_cast<uint16_t>(pcie + cfg::kPcieLinkStatus);
    EXPECT_EQ((bus.ReadConfig(at, link, 2) >> 4) & 0x3F, 8u);  // x8
    EXPECT_EQ(bus.ReadConfig(at, link, 2) & 0xF, 2u);          // 5 GT/s
    EXPECT_EQ((bus.ReadConfig(at, static_cast<uint16_t>(pcie + cfg::kPcieDeviceControl), 2) >> 5) & 7, 1u);  // 256 B
    uint16_t msix = bus.FindCapability(at, cfg::kCapMsiX);
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(msix + 2), 2) & 0x7FF, 63u);
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(msix + 4), 4), 4u);       // table in BAR4 at 0
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(msix + 8), 4), 0x2004u);  // PBA in BAR4 at 0x2000

    uint16_t sriov = bus.FindExtendedCapability(at, cfg::kExtCapSriov);
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(sriov + cfg::kSriovTotalVfs), 2), 64u);
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(sriov + cfg::kSriovVfDeviceId), 2), 0x10EDu);
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(sriov + cfg::kSriovFirstVfOffset), 2), 0x80u);
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(sriov + cfg::kSriovVfStride), 2), 2u);
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(sriov + cfg::kSriovNumVfs), 2), 0u);

    auto info = bus.Find(at);
    ASSERT_TRUE(info);
    ASSERT_EQ(info->bars.size(), 3u);
    EXPECT_EQ(info->bars[0].index, 0u);
    EXPECT_EQ(info->bars[0].kind, sim::PciBarKind::kMemory64);
    EXPECT_EQ(info->bars[0].size, 512u * 1024);
    EXPECT_EQ(info->bars[1].kind, sim::PciBarKind::kIo);
    EXPECT_EQ(info->bars[1].index, 2u);
    EXPECT_EQ(info->bars[2].role, "msix");
    EXPECT_EQ(info->bars[2].index, 4u);
  }
}

TEST(PciDefaultMachine, GigabitAndOtherAdaptersSitBehindSlottedRootPorts) {
  TestMachine m("default2", "", true);
  sim::PciBus& bus = m.bus();
  EXPECT_EQ(bus.ReadConfig({0, 0, 0, 0}, 0, 2), 0x8086u);
  auto gigabit = bus.FindById(0x8086, 0x1521);
  ASSERT_EQ(gigabit.size(), 4u);
  for (uint8_t f = 0; f < 4; ++f) {
    EXPECT_EQ(gigabit[f].location, (PciLocation{0, 4, 0, f}));
    EXPECT_EQ(gigabit[f].bars[0].size, 1024u * 1024);
    EXPECT_EQ(gigabit[f].bars.back().index, 3u);
    EXPECT_EQ(gigabit[f].bars.back().size, 16u * 1024);
    uint16_t pcie = bus.FindCapability(gigabit[f].location, cfg::kCapPciExpress);
    EXPECT_EQ((bus.ReadConfig(gigabit[f].location, static_cast<uint16_t>(pcie + cfg::kPcieLinkStatus), 2) >> 4) & 0x3F, 4u);
  }
  auto other = bus.Find({0, 5, 0, 0});
  ASSERT_TRUE(other);
  EXPECT_NE(other->vendor_id, 0x8086);
  EXPECT_EQ(other->class_code, 0x020000u);
  EXPECT_EQ(bus.ReadConfig({0, 5, 0, 0}, 0x0E, 1), 0u);  // single function
  EXPECT_EQ(bus.ReadConfig({0, 5, 0, 1}, 0, 4), 0xFFFFFFFFu);

  // Every adapter's bus is the secondary bus of a root port with a slot.
  std::set<unsigned> slotted;
  for (const auto& at : bus.Functions()) {
    auto info = bus.Find(at);
    if (info->is_bridge && info->physical_slot && bus.Slot(at)->card_present) slotted.insert(info->secondary_bus);
  }
  EXPECT_EQ(slotted, (std::set<unsigned>{3, 4, 5}));
  EXPECT_EQ(bus.EcamBase(), 0xE0000000u);
  EXPECT_EQ(bus.EcamSize(), 256u << 20);
}

TEST(PciCapabilities, ALoopingListIsRepresentableAndTheModelsWalkEnds) {
  TestMachine m("loop", std::string(kHost) + R"(
[pci 01:00.0]
vendor = 0x8086
device = 0x10FB
class = 0x020000
capabilities = pm, msi, pcie
capability_loop = yes
extended_capabilities = aer, dsn
extended_capability_loop = yes
)");
  sim::PciBus& bus = m.bus();
  PciLocation at{0, 1, 0, 0};
  Walk standard = WalkStandard(bus, at);
  EXPECT_TRUE(standard.looped);
  EXPECT_EQ(standard.ids, (std::vector<unsigned>{cfg::kCapPowerManagement, cfg::kCapMsi, cfg::kCapPciExpress}));
  Walk extended = WalkExtended(bus, at);
  EXPECT_TRUE(extended.looped);
  EXPECT_EQ(extended.ids, (std::vector<unsigned>{cfg::kExtCapAer, cfg::kExtCapSerialNumber}));
  // The last capability points at the first.
  unsigned first = bus.ReadConfig(at, cfg::kCapabilityPointer, 1);
  unsigned pcie = bus.FindCapability(at, cfg::kCapPciExpress);
  EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(pcie + 1), 1), first);
  // The model's own searches end on such a list.
  EXPECT_EQ(bus.FindCapability(at, cfg::kCapMsiX), 0);
  EXPECT_EQ(bus.FindExtendedCapability(at, cfg::kExtCapSriov), 0);
  EXPECT_NE(bus.FindExtendedCapability(at, cfg::kExtCapSerialNumber), 0);
}

TEST(PciCapabilities, NoCapabilitiesMeansNoListBitAndAnEmptyExtendedSpace) {
  TestMachine m("nocaps", kHost);
  sim::PciBus& bus = m.bus();
  PciLocation at{0, 0, 0, 0};
  EXPECT_EQ(bus.ReadConfig(at, cfg::kStatus, 2) & cfg::kStatusCapabilityList, 0u);
  EXPECT_EQ(bus.ReadConfig(at, cfg::kCapabilityPointer, 1), 0u);
  EXPECT_EQ(bus.ReadConfig(at, cfg::kExtendedStart, 4), 0u);
  EXPECT_EQ(bus.FindCapability(at, cfg::kCapPowerManagement), 0);
}

}  // namespace
