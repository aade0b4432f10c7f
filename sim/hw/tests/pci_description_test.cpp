// The PCI description: faults are reported with their section and key; the default machine's
// devices are what the rest of the system expects; capability lists, looping ones included.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "sim/testing/machine_folder.h"
#include "sim/testing/pci_machine.h"

using namespace simtest::pci;
using sim::PciLocation;
using simtest::MachineDescription;
using simtest::PciFunction;
namespace cfg = sim::pcicfg;

namespace {

using Build = std::function<void(MachineDescription&)>;

// The NIC at 01:00.0 alone, with the test's own keys.
Build WithNic(std::function<void(PciFunction&)> keys) {
  // The callback is captured by copy because the returned builder runs later, when the argument it
  // was made from is gone.
  return [keys](MachineDescription& d) { keys(Nic(d)); };
}

// A bridge at `location` (header 1) of vendor 0x8086, device 1, with the test's own keys.
Build WithBridge(const std::string& location, std::function<void(PciFunction&)> keys) {
  // Both arguments are copied into the builder for the same reason. No secondary_bus is set here,
  // which is what the case with empty keys relies on.
  return [location, keys](MachineDescription& d) {
    keys(d.Pci(location).Vendor(0x8086).Device(0x0001).Class(0x060400).Set("header", 1));
  };
}

// Each case builds one faulty description and names a part of the message it must produce. Where
// two rules could apply, the other keys are filled in so that the intended rule is the one that
// answers.
TEST(PciDescription, MalformedEntriesGetAClearError) {
  struct Case {
    Build build;
    std::string expected;  // part of the message
  };
  const Case cases[] = {
      {[](auto& d) { d.Pci("01:00").Set("vendor", "1"); }, "[pci 01:00]: expected a section name"},
      {[](auto& d) { d.Pci("01:20.0").Set("vendor", "1"); }, "expected a section name"},
      {[](auto& d) { d.Pci("01:00.0").Device(0x10FB).Class(0x020000); },
       "[pci 01:00.0] vendor: missing"},
      {[](auto& d) { d.Pci("01:00.0").Vendor(0x8086).Device(0x10FB); }, "class: missing"},
      {WithNic([](auto& f) { f.Set("vendr", "0x8086"); }), "[pci 01:00.0] vendr: unknown key"},
      {WithNic([](auto& f) { f.Set("revision", "0x100"); }), "revision: 0x100 is out of range"},
      {WithNic([](auto& f) { f.Set("revision", "one"); }), "revision: 'one' is not a number"},
      {WithNic([](auto& f) { f.Add("revision", "1").Add("revision", "2"); }),
       "revision: given twice"},
      {[](auto& d) { d.Pci("01:00.0").Vendor(0xFFFF).Device(1).Class(0); },
       "vendor: 0x0000 and 0xFFFF are not vendor ids"},
      {WithNic([](auto& f) { f.Bar(0, "mem48 16K"); }),
       "bar0: kind 'mem48' is not mem32, mem64 or io"},
      {WithNic([](auto& f) { f.Bar(0, "mem32"); }), "bar0: expected '<mem32|mem64|io> <size>"},
      {WithNic([](auto& f) { f.Bar(0, "mem32 12K"); }), "bar0: size 12K is not a power of two"},
      {WithNic([](auto& f) { f.Bar(0, "mem32 lots"); }), "bar0: size 'lots' is not a size"},
      {WithNic([](auto& f) { f.Bar(0, "mem32 16K prefechable"); }),
       "bar0: 'prefechable' is neither"},
      {WithNic([](auto& f) { f.Bar(0, "mem32 16K @ 0x1000"); }), "bar0: address is not aligned"},
      {WithNic([](auto& f) { f.Bar(0, "io 512"); }), "bar0: an I/O BAR decodes 4 to 256 ports"},
      {WithNic([](auto& f) { f.Bar(0, "mem64 16K").Bar(1, "mem32 16K"); }),
       "bar1: taken by the upper half of the 64-bit bar0"},
      {WithNic([](auto& f) { f.Bar(5, "mem64 16K"); }),
       "bar5: a 64-bit BAR needs the next register"},
      {[](auto& d) {
         // Both functions ask for 0xC0000000 to 0xC00FFFFF. Each BAR is valid by itself, so the
         // fault shows only when functions are compared.
         Nic(d).Bar(0, "mem32 1M @ 0xC0000000");
         NicSecondFunction(d).Bar(0, "mem32 1M @ 0xC0000000");
       },
       "memory ranges overlap: [pci 01:00.0] bar0 and [pci 01:00.1] bar0"},
      {WithNic([](auto& f) { f.Bar(0, "io 8 @ 0xCF8"); }),
       "I/O ranges overlap: the configuration ports"},
      {WithNic([](auto& f) { f.Bar(0, "mem32 1M @ 0xE0000000"); }),
       "memory ranges overlap: the ECAM window"},
      {WithNic([](auto& f) { f.Capabilities("pm, vpd"); }),
       "capabilities: unknown capability 'vpd'"},
      {WithNic([](auto& f) { f.Capabilities("pm, pm"); }), "capabilities: 'pm' listed twice"},
      {WithNic([](auto& f) { f.Capabilities("msix"); }), "msix_vectors: missing"},
      {WithNic([](auto& f) { f.Capabilities("msix").Set("msix_vectors", 8); }),
       "msix_table: missing, and no BAR has the role msix"},
      {WithNic([](auto& f) {
         // An MSI-X table entry takes 16 bytes, so 2048 vectors need 32 KB and overrun the 16 KB
         // BAR. The pending bits need only 256 bytes and fit at 0x3000, which leaves the table as
         // the one fault.
         f.Bar(0, "mem32 16K")
             .Capabilities("msix")
             .Set("msix_vectors", 2048)
             .Set("msix_table", "bar0")
             .Set("msix_pba", "bar0 0x3000");
       }),
       "msix_table: does not fit in bar0"},
      {WithNic([](auto& f) {
         // Only bar0 is described, so the table names a BAR that does not exist, while the pending
         // bits name a valid one.
         f.Bar(0, "mem32 16K")
             .Capabilities("msix")
             .Set("msix_vectors", 8)
             .Set("msix_table", "bar2")
             .Set("msix_pba", "bar0");
       }),
       "msix_table: bar2 is not a memory BAR"},
      {WithNic([](auto& f) { f.Set("msix_vectors", 8); }),
       "msix_vectors: needs 'msix' in capabilities"},
      {WithNic([](auto& f) { f.Set("link_width", 8); }),
       "link_width: needs 'pcie' in capabilities"},
      {WithNic([](auto& f) { f.Capabilities("pcie").Set("link_width", 3); }),
       "link_width: a link is 1, 2, 4, 8, 12, 16 or 32 lanes wide"},
      {WithNic([](auto& f) {
         f.Capabilities("pcie").Set("max_payload", 1024).Set("max_payload_supported", 512);
       }),
       "max_payload: is above"},
      {WithNic([](auto& f) { f.Capabilities("pcie").PcieType("root_port"); }),
       "pcie_type: ports have a bridge header"},
      {WithNic([](auto& f) { f.Capabilities("pcie").Slot(1); }),
       "slot: only a root port or a downstream port has a slot"},
      {WithNic([](auto& f) { f.ExtendedCapabilities("aer"); }),
       "extended_capabilities: the extended space belongs to PCI Express"},
      {WithNic([](auto& f) {
         f.Capabilities("pcie").ExtendedCapabilities("sriov").Set("sriov_vf_device", "0x10ED");
       }),
       "sriov_total_vfs: missing"},
      {WithNic([](auto& f) {
         f.Capabilities("pcie").ExtendedCapabilities("sriov").Set("sriov_total_vfs", 4);
       }),
       "sriov_vf_device: missing"},
      {WithNic([](auto& f) {
         // The total and the VF device id are given, so neither 'missing' fault can come first and
         // 5 against 4 is what gets reported.
         f.Capabilities("pcie")
             .ExtendedCapabilities("sriov")
             .Set("sriov_total_vfs", 4)
             .Set("sriov_num_vfs", 5)
             .Set("sriov_vf_device", 1);
       }),
       "sriov_num_vfs: is above sriov_total_vfs"},
      {WithNic([](auto& f) { f.Set("sriov_total_vfs", 4); }),
       "sriov_total_vfs: needs 'sriov' in extended_capabilities"},
      {WithNic([](auto& f) { f.Set("capability_loop", "maybe"); }),
       "capability_loop: 'maybe' is not yes or no"},
      {WithNic([](auto& f) { f.Set("secondary_bus", 2); }),
       "secondary_bus: only a bridge (header 1) has bus numbers"},
      {WithBridge("00:01.0", [](auto&) {}), "secondary_bus: missing"},
      {WithBridge("01:01.0", [](auto& f) { f.Set("secondary_bus", 1); }),
       "secondary_bus: must be above the bridge's own bus"},
      {[](auto& d) { d.Pci("01:00.2").Vendor(0x8086).Device(0x10FB).Class(0x020000); },
       "[pci 01:00.2]: function 0 of the device is not described (0000:01:00.0)"},
      {[](auto& d) {
         // The two section names differ as text, one with the segment and one without, so the
         // duplicate is found only by comparing parsed locations.
         Nic(d);
         d.Pci("0000:01:00.0").Vendor(0x8086).Device(0x10FB).Class(0x020000);
       },
       "[pci 0000:01:00.0]: describes the same function as [pci 01:00.0]"},
      {[](auto& d) { d.PciSpace().Set("ecam_base", "0xE0080000"); },
       "[pci] ecam_base: must be aligned"},
  };
  // A fresh description per case keeps one fault from hiding another. The expected texts are not
  // empty, so a description accepted by mistake fails here as well.
  for (const auto& c : cases) {
    MachineDescription d;
    c.build(d);
    std::string error = DescriptionFault(d);
    EXPECT_NE(error.find(c.expected), std::string::npos) << "description:\n"
                                                         << d.Text() << "error: " << error;
  }
  // The counterpart of the table: a valid description must give an empty message. The address is a
  // multiple of 16 KB and lies below the ECAM window at 0xE0000000.
  MachineDescription good;
  HostBridge(good);
  Nic(good).Bar(0, "mem32 16K @ 0xD0000000 registers");
  EXPECT_EQ(DescriptionFault(good), "");
}

// The same kind of fault must also surface when a machine is opened, with its section and key
// still in the message.
TEST(PciDescription, OpeningAMachineWithAFaultyDescriptionNamesTheFault) {
  MachineDescription d;
  HostBridge(d).Bar(0, "mem32 3K");
  const std::string error = simtest::OpeningError("pcitest-bad", d);
  EXPECT_NE(error.find("[pci 00:00.0] bar0: size 3K is not a power of two"), std::string::npos)
      << error;
}

// Walks a capability list as the library does, noting every id, and stops at a revisit.
struct Walk {
  // Ids in list order, each visited offset contributing one, so comparing them checks the order as
  // well as the presence.
  std::vector<unsigned> ids;
  bool looped = false;
};

// Pointers are read through the configuration ports and ids by direct calls, so the walk also
// depends on both ways agreeing.
Walk WalkStandard(sim::PciBus& bus, const PciLocation& at) {
  Walk w;
  std::set<unsigned> seen;
  unsigned p = PortConfigRead(at, cfg::kCapabilityPointer, 1);
  // A pointer of 0 ends the list, and 0xFF is what a byte read from an absent function returns.
  while (p != 0 && p != 0xFF) {
    // Offsets are remembered rather than ids, since a loop means returning to the same place. The
    // check comes before the id is noted, so the first capability is not listed twice.
    if (!seen.insert(p).second) {
      w.looped = true;
      break;
    }
    w.ids.push_back(bus.ReadConfig(at, static_cast<uint16_t>(p), 1));
    // The byte after the id holds the offset of the next capability.
    p = PortConfigRead(at, p + 1, 1);
  }
  return w;
}

// Goes through the ECAM window because the configuration ports cannot reach offsets from 0x100 up.
Walk WalkExtended(sim::PciBus& bus, const PciLocation& at) {
  Walk w;
  std::set<unsigned> seen;
  unsigned p = cfg::kExtendedStart;
  // A next offset of 0 lies below the start of the extended space, so the last capability ends the
  // loop here.
  while (p >= cfg::kExtendedStart) {
    uint32_t header = static_cast<uint32_t>(bus.Ecam().Read(EcamOffset(at, p), 4));
    // A zero header means an empty extended space, and all ones an absent function. Without this
    // test either would be noted as a capability.
    if (header == 0 || header == 0xFFFFFFFF) break;
    if (!seen.insert(p).second) {
      w.looped = true;
      break;
    }
    w.ids.push_back(header & 0xFFFF);
    // The next offset is in the top 12 bits, above the 16-bit id and the 4-bit version. A header
    // of the form 0x160xxxxx leads to 0x160.
    p = header >> 20;
  }
  return w;
}

TEST(PciDefaultMachine, TenGigabitAdapterHasItsCapabilitiesAndVirtualFunctions) {
  TestMachine m("default", {}, true);
  sim::PciBus& bus = m.bus();
  for (uint8_t function : {0, 1}) {
    PciLocation at{0, 3, 0, function};
    SCOPED_TRACE(at.ToString());
    EXPECT_EQ(bus.ReadConfig(at, 0, 4), 0x10FB8086u);
    // The shift drops the revision in the low byte and leaves the 24-bit class code.
    EXPECT_EQ(bus.ReadConfig(at, 0x08, 4) >> 8, 0x020000u);
    // Header type 0 with bit 7 set, which marks a device with several functions.
    EXPECT_EQ(bus.ReadConfig(at, 0x0E, 1), 0x80u);
    Walk standard = WalkStandard(bus, at);
    EXPECT_FALSE(standard.looped);
    EXPECT_EQ(standard.ids, (std::vector<unsigned>{cfg::kCapPowerManagement, cfg::kCapMsi,
                                                   cfg::kCapMsiX, cfg::kCapPciExpress}));
    Walk extended = WalkExtended(bus, at);
    // SR-IOV before ARI: the capability sits at 0x160, where the family reads it.
    EXPECT_EQ(extended.ids, (std::vector<unsigned>{cfg::kExtCapAer, cfg::kExtCapSerialNumber,
                                                   cfg::kExtCapSriov, cfg::kExtCapAri}));
    EXPECT_EQ(bus.FindExtendedCapability(at, cfg::kExtCapSriov), 0x160u);

    uint16_t pcie = bus.FindCapability(at, cfg::kCapPciExpress);
    uint16_t link = static_cast<uint16_t>(pcie + cfg::kPcieLinkStatus);
    // Bits 4 to 9 of the link status hold the negotiated width in lanes, and bits 0 to 3 the speed
    // code.
    EXPECT_EQ((bus.ReadConfig(at, link, 2) >> 4) & 0x3F, 8u);  // x8
    EXPECT_EQ(bus.ReadConfig(at, link, 2) & 0xF, 2u);          // 5 GT/s
    // The payload size is coded in bits 5 to 7 as 128 shifted left by the code, so 1 stands for
    // 256 bytes.
    EXPECT_EQ(
        (bus.ReadConfig(at, static_cast<uint16_t>(pcie + cfg::kPcieDeviceControl), 2) >> 5) & 7,
        1u);  // 256 B
    uint16_t msix = bus.FindCapability(at, cfg::kCapMsiX);
    // The field holds the table size less one, so 63 means 64 vectors.
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(msix + 2), 2) & 0x7FF, 63u);
    // The low three bits select the BAR and the rest is the offset. The value 4 therefore means
    // BAR4 at 0, and 0x2004 below means BAR4 at 0x2000.
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(msix + 4), 4), 4u);  // table in BAR4 at 0
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(msix + 8), 4),
              0x2004u);  // PBA in BAR4 at 0x2000

    uint16_t sriov = bus.FindExtendedCapability(at, cfg::kExtCapSriov);
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(sriov + cfg::kSriovTotalVfs), 2), 64u);
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(sriov + cfg::kSriovVfDeviceId), 2), 0x10EDu);
    // The offset is added to the function's own routing id: 03:00.0 plus 0x80 gives 03:10.0 as the
    // first virtual function. With stride 2 the next is 03:10.2, while function 1 starts at
    // 03:10.1, so the two sets interleave without colliding.
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(sriov + cfg::kSriovFirstVfOffset), 2),
              0x80u);
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(sriov + cfg::kSriovVfStride), 2), 2u);
    // No virtual functions are set up until software writes a count.
    EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(sriov + cfg::kSriovNumVfs), 2), 0u);

    auto info = bus.Find(at);
    ASSERT_TRUE(info);
    // The size is asserted before indexing. Positions in this vector are not register numbers: the
    // 64-bit BAR0 also takes register 1, so the second entry has index 2.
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
  TestMachine m("default2", {}, true);
  sim::PciBus& bus = m.bus();
  EXPECT_EQ(bus.ReadConfig({0, 0, 0, 0}, 0, 2), 0x8086u);
  auto gigabit = bus.FindById(0x8086, 0x1521);
  // Asserted first because the loop below indexes four entries, which must also come in function
  // order.
  ASSERT_EQ(gigabit.size(), 4u);
  for (uint8_t f = 0; f < 4; ++f) {
    EXPECT_EQ(gigabit[f].location, (PciLocation{0, 4, 0, f}));
    EXPECT_EQ(gigabit[f].bars[0].size, 1024u * 1024);
    EXPECT_EQ(gigabit[f].bars.back().index, 3u);
    EXPECT_EQ(gigabit[f].bars.back().size, 16u * 1024);
    uint16_t pcie = bus.FindCapability(gigabit[f].location, cfg::kCapPciExpress);
    EXPECT_EQ((bus.ReadConfig(gigabit[f].location,
                              static_cast<uint16_t>(pcie + cfg::kPcieLinkStatus), 2) >>
               4) &
                  0x3F,
              4u);
  }
  auto other = bus.Find({0, 5, 0, 0});
  ASSERT_TRUE(other);
  EXPECT_NE(other->vendor_id, 0x8086);
  EXPECT_EQ(other->class_code, 0x020000u);
  // With the multi-function bit clear, software need not probe function 1, which reads all ones as
  // absent.
  EXPECT_EQ(bus.ReadConfig({0, 5, 0, 0}, 0x0E, 1), 0u);  // single function
  EXPECT_EQ(bus.ReadConfig({0, 5, 0, 1}, 0, 4), 0xFFFFFFFFu);

  // Every adapter's bus is the secondary bus of a root port with a slot.
  std::set<unsigned> slotted;
  for (const auto& at : bus.Functions()) {
    // The result is used unchecked because the location comes from the bus's own list.
    auto info = bus.Find(at);
    // The order of the tests matters: the slot is looked up only for a bridge that has a slot
    // number, because its result is dereferenced at once.
    if (info->is_bridge && info->physical_slot && bus.Slot(at)->card_present)
      slotted.insert(info->secondary_bus);
  }
  // An exact comparison, so a further occupied slot would fail as much as a missing one.
  EXPECT_EQ(slotted, (std::set<unsigned>{3, 4, 5}));
  EXPECT_EQ(bus.EcamBase(), 0xE0000000u);
  // Each function has 4 KB, so a bus of 32 devices with 8 functions takes 1 MB, and 256 buses take
  // 256 MB.
  EXPECT_EQ(bus.EcamSize(), 256u << 20);
}

TEST(PciCapabilities, ALoopingListIsRepresentableAndTheModelsWalkEnds) {
  MachineDescription d;
  HostBridge(d);
  Nic(d)
      .Capabilities("pm, msi, pcie")
      .Flag("capability_loop", true)
      .ExtendedCapabilities("aer, dsn")
      .Flag("extended_capability_loop", true);
  TestMachine m("loop", d);
  sim::PciBus& bus = m.bus();
  PciLocation at{0, 1, 0, 0};
  Walk standard = WalkStandard(bus, at);
  // The loop must be noticed and each id still listed just once, which shows the walk covered the
  // whole list before it stopped.
  EXPECT_TRUE(standard.looped);
  EXPECT_EQ(standard.ids,
            (std::vector<unsigned>{cfg::kCapPowerManagement, cfg::kCapMsi, cfg::kCapPciExpress}));
  Walk extended = WalkExtended(bus, at);
  EXPECT_TRUE(extended.looped);
  EXPECT_EQ(extended.ids, (std::vector<unsigned>{cfg::kExtCapAer, cfg::kExtCapSerialNumber}));
  // The last capability points at the first.
  unsigned first = bus.ReadConfig(at, cfg::kCapabilityPointer, 1);
  // Checks where the loop closes. The flag set by the walk would also be true if the last entry
  // led back to the middle of the list.
  unsigned pcie = bus.FindCapability(at, cfg::kCapPciExpress);
  EXPECT_EQ(bus.ReadConfig(at, static_cast<uint16_t>(pcie + 1), 1), first);
  // The model's own searches end on such a list.
  EXPECT_EQ(bus.FindCapability(at, cfg::kCapMsiX), 0);
  EXPECT_EQ(bus.FindExtendedCapability(at, cfg::kExtCapSriov), 0);
  // An entry after the first is still found in a looping list, so ending the search does not cut
  // it short.
  EXPECT_NE(bus.FindExtendedCapability(at, cfg::kExtCapSerialNumber), 0);
}

// The host bridge here is described without capabilities, so the status bit, the pointer and the
// first extended header must all agree that there is nothing to walk.
TEST(PciCapabilities, NoCapabilitiesMeansNoListBitAndAnEmptyExtendedSpace) {
  MachineDescription d;
  HostBridge(d);
  TestMachine m("nocaps", d);
  sim::PciBus& bus = m.bus();
  PciLocation at{0, 0, 0, 0};
  EXPECT_EQ(bus.ReadConfig(at, cfg::kStatus, 2) & cfg::kStatusCapabilityList, 0u);
  EXPECT_EQ(bus.ReadConfig(at, cfg::kCapabilityPointer, 1), 0u);
  // A zero header is the value on which WalkExtended stops at once.
  EXPECT_EQ(bus.ReadConfig(at, cfg::kExtendedStart, 4), 0u);
  EXPECT_EQ(bus.FindCapability(at, cfg::kCapPowerManagement), 0);
}

}  // namespace
