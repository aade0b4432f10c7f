// Device records: resources from the operating system's resource lists (raw or translated,
// and lists whose counts promise more than their bytes), records from the Plug and Play keys
// of the registry and from configuration space, the configuration header built from a record,
// the device-ID override table and the location information text.
#include <gtest/gtest.h>

#include <cstring>

#include "hwq_bus_internal.h"
#include "hwq_test_support.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/pnp.h"
#include "sim/machine/registry_store.h"

using namespace hwqtest;

namespace {

// ---- Resource lists as the operating system stores them ---------------------------------------
struct Partial {
  // Descriptor type as Windows stores it: 1 port, 2 interrupt, 3 memory, 4 DMA. It decides how the
  // other three fields are laid out in the bytes.
  uint8_t Type;
  uint64_t First;   // start address, or level for an interrupt
  uint32_t Second;  // length, or vector for an interrupt
  uint32_t Third;   // affinity for an interrupt
};
Partial MemoryPartial(uint64_t start) {
  return {3, start, 0x1000, 0};
}
Partial Port(uint64_t start) {
  return {1, start, 0x20, 0};
}
Partial Interrupt(uint32_t level, uint32_t vector, uint32_t affinity) {
  return {2, level, vector, affinity};
}

// Appends the value low byte first, as the lists hold it: 0x1B becomes 1B 00 00 00.
void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A list of full descriptors; `extra` is added to the last partial count without bytes.
std::vector<uint8_t> ResourceList(const std::vector<std::vector<Partial>>& descriptors,
                                  uint32_t extra = 0) {
  std::vector<uint8_t> bytes;
  // The list is a count followed by full descriptors, each with a 16-byte header and 20 bytes per
  // partial descriptor. A list with one memory range is therefore 4 + 16 + 20 = 40 bytes long,
  // which is the arithmetic behind the truncated lists below.
  Put32(bytes, static_cast<uint32_t>(descriptors.size()));
  for (size_t d = 0; d < descriptors.size(); ++d) {
    Put32(bytes, 5);  // PCI bus
    Put32(bytes, 0);
    Put32(bytes, 1);  // version 1, revision 0
    // Only the last count is raised, because a wrong count further forward would shift where the
    // next full descriptor is looked for. The sum is 32 bits wide: 1 + 0xFFFFFFFE gives
    // 0xFFFFFFFF.
    Put32(bytes,
          static_cast<uint32_t>(descriptors[d].size()) + (d + 1 == descriptors.size() ? extra : 0));
    for (const Partial& p : descriptors[d]) {
      bytes.push_back(p.Type);
      // The share disposition, then two bytes of flags, which complete the first four bytes of the
      // descriptor.
      bytes.push_back(1);
      bytes.push_back(0);
      bytes.push_back(0);
      // Both forms fill 16 bytes. An interrupt has level, vector and a 64-bit affinity whose upper
      // half is the final zero; the others have a 64-bit start and a length, padded at the end.
      if (p.Type == 2) {
        Put32(bytes, static_cast<uint32_t>(p.First));
        Put32(bytes, p.Second);
        Put32(bytes, p.Third);
        Put32(bytes, 0);
      } else {
        Put32(bytes, static_cast<uint32_t>(p.First));
        Put32(bytes, static_cast<uint32_t>(p.First >> 32));
        Put32(bytes, p.Second);
        Put32(bytes, 0);
      }
    }
  }
  return bytes;
}

HWQ_DEVICE Filled(const std::vector<uint8_t>& list, HWQ_STATUS* status = nullptr) {
  HWQ_DEVICE device;
  // The record starts full of 0x5A, so a field that a test finds to be zero was really cleared by
  // the call and not left over.
  memset(&device, 0x5A, sizeof(device));
  const HWQ_STATUS result =
      _HwqFillResourcesFromList(list.data(), static_cast<uint32_t>(list.size()), &device);
  if (status != nullptr) *status = result;
  return device;
}

TEST(ResourceLists, PortsMemoryAndTheInterruptFillTheRecord) {
  HWQ_STATUS status = 1;
  // The address needs more than 32 bits, so it comes out right only if both halves of the start
  // are joined.
  const HWQ_DEVICE device = Filled(ResourceList({{MemoryPartial(0x3F8000000000ull),
                                                  {4, 0, 0, 0},
                                                  Port(0x2000),
                                                  Interrupt(0x1B, 0xA0, 0xF)}}),
                                   &status);
  EXPECT_EQ(status, HWQ_SUCCESS);
  // The unary plus passes a promoted copy instead of a reference to the field, and it makes
  // byte-sized fields print as numbers when a check fails.
  ASSERT_EQ(+device.ResourceCount, 2u) << "a DMA descriptor is skipped";
  // The record has its own numbers for the kinds: memory is type 3 in the list but kind 2 here,
  // while a port is 1 in both.
  EXPECT_EQ(+device.Resources[0].Kind, 2u);
  EXPECT_EQ(+device.Resources[0].Address, 0x3F8000000000ull);
  EXPECT_EQ(+device.Resources[1].Kind, 1u);
  EXPECT_EQ(+device.Resources[1].Address, 0x2000u);
  EXPECT_EQ(+device.Resources[2].Kind, 0u) << "unused resources are cleared";
  EXPECT_EQ(+device.InterruptPresent, 1);
  EXPECT_EQ(+device.InterruptLevel, 0x1Bu);
  EXPECT_EQ(+device.InterruptVector, 0xA0u);
  // The line follows the vector 0xA0 and not the level 0x1B.
  EXPECT_EQ(+device.InterruptLine, 0xA0u);
  EXPECT_EQ(+device.InterruptAffinity, 0xFu);
  EXPECT_EQ(+device.Reserved1, 0u);
  EXPECT_EQ(+device.Reserved2, 0u);
}

TEST(ResourceLists, SixResourcesAtMostAcrossFullDescriptors) {
  const HWQ_DEVICE device = Filled(
      ResourceList({{MemoryPartial(0x1000), MemoryPartial(0x2000), MemoryPartial(0x3000)},
                    {Port(0x10), Port(0x20), Port(0x30), Port(0x40), MemoryPartial(0x9000)}}));
  // Three memory ranges and the first three ports fill the six places; port 0x40 and the range at
  // 0x9000 are dropped without an error. Index 3 is the first entry of the second full descriptor,
  // so filling goes on across descriptors.
  ASSERT_EQ(+device.ResourceCount, 6u);
  EXPECT_EQ(+device.Resources[3].Address, 0x10u);
  EXPECT_EQ(+device.Resources[5].Address, 0x30u);
  EXPECT_EQ(+device.InterruptPresent, 0);
  // A list with a count of 0 is valid and simply gives no resources.
  EXPECT_EQ(+Filled(ResourceList({})).ResourceCount, 0u);
}

// Counts that promise more than the bytes hold: refused before any descriptor is read. The
// lists are exactly as long as given, so a read past them is a read out of bounds.
TEST(ResourceLists, ListsWhoseCountsExceedTheirBytesAreRefused) {
  std::vector<std::vector<uint8_t>> lists;
  lists.push_back(ResourceList({{MemoryPartial(0x1000)}}, 1));
  // The count becomes 0x80000001. Multiplied by 20 bytes in 32 bits it would wrap to 20 and seem
  // to fit, so this list catches a size check that overflows.
  lists.push_back(ResourceList({{MemoryPartial(0x1000), Port(0x20)}}, 0x7FFFFFFF));
  lists.push_back(ResourceList({{MemoryPartial(0x1000)}}, 0xFFFFFFFE));
  std::vector<uint8_t> manyFull = ResourceList({{MemoryPartial(0x1000)}});
  // The count is stored low byte first, so changing byte 0 turns 1 into 2.
  manyFull[0] = 2;  // two full descriptors, one present
  lists.push_back(manyFull);
  std::vector<uint8_t> allFull = ResourceList({{MemoryPartial(0x1000)}});
  // All four count bytes set give 0xFFFFFFFF full descriptors.
  memset(allFull.data(), 0xFF, 4);
  lists.push_back(allFull);
  lists.push_back(ResourceList({{MemoryPartial(0x1000)}}));
  lists.back().resize(lists.back().size() - 1);  // the last descriptor cut short
  lists.push_back({1, 0, 0});                    // not even a count
  lists.push_back(ResourceList({{}}));
  // Ten bytes hold the count and only 6 of the 16 header bytes.
  lists.back().resize(10);  // a full descriptor cut short
  for (size_t i = 0; i < lists.size(); ++i) {
    // Shortening a vector with resize keeps its old storage, where a read past the end would go
    // unnoticed. The copy is made to get storage no larger than the list.
    std::vector<uint8_t> exact(lists[i]);
    exact.shrink_to_fit();
    HWQ_STATUS status = 0;
    const HWQ_DEVICE device = Filled(exact, &status);
    EXPECT_EQ(status, HWQ_RESOURCE_NOT_AVAILABLE) << i;
    // A refused list still leaves a cleared record: the 0x5A filling must be gone, so a caller
    // that ignores the status sees no resources.
    EXPECT_EQ(+device.ResourceCount, 0u) << i;
    EXPECT_EQ(+device.Resources[0].Kind, 0u) << i;
    EXPECT_EQ(+device.InterruptPresent, 0) << i;
  }
  HWQ_DEVICE device;
  EXPECT_EQ(_HwqFillResourcesFromList(nullptr, 0, &device), HWQ_RESOURCE_NOT_AVAILABLE);
  EXPECT_EQ(_HwqFillResourcesFromList(lists[0].data(), 4, nullptr), HWQ_INVALID_PARAMETER);
}

TEST(ResourceLists, RawAndTranslatedMatchOnAddressesAndVector) {
  const HWQ_DEVICE raw =
      Filled(ResourceList({{MemoryPartial(0x1000), Port(0x20), Interrupt(5, 5, 1)}}));
  // Ports and memory are swapped and the level is 9 instead of 5; addresses, kinds and the vector
  // 5 are the same, and that is enough for a match.
  HWQ_DEVICE reordered =
      Filled(ResourceList({{Port(0x20), MemoryPartial(0x1000), Interrupt(9, 5, 1)}}));
  EXPECT_TRUE(_HwqResourcesMatch(&raw, &reordered)) << "order and level do not matter";
  const HWQ_DEVICE otherVector =
      Filled(ResourceList({{MemoryPartial(0x1000), Port(0x20), Interrupt(5, 0xA0, 1)}}));
  EXPECT_FALSE(_HwqResourcesMatch(&raw, &otherVector));
  // Raw is the index of the resource without a partner, Trans the index at which the search ended,
  // here 2, and the address is printed in hexadecimal. All addresses agree in this pair, so the
  // message comes from the vector alone.
  EXPECT_TRUE(Printed("Resources differ Raw=0, Trans=2, Resource=1000\n"))
      << "a differing vector leaves the first raw resource without a partner";
  const HWQ_DEVICE moved =
      Filled(ResourceList({{MemoryPartial(0x1000), Port(0x40), Interrupt(5, 5, 1)}}));
  EXPECT_FALSE(_HwqResourcesMatch(&raw, &moved));
  // The memory range at index 0 finds its partner, so the first mismatch is index 1, the port at
  // 0x20.
  EXPECT_TRUE(Printed("Resources differ Raw=1, Trans=2, Resource=20\n"));
  const HWQ_DEVICE fewer = Filled(ResourceList({{MemoryPartial(0x1000), Interrupt(5, 5, 1)}}));
  EXPECT_FALSE(_HwqResourcesMatch(&raw, &fewer));
  EXPECT_FALSE(_HwqResourcesMatch(&raw, nullptr));
}

// ---- Records from the registry -----------------------------------------------------------------
constexpr char kInstance[] = "VEN_8086&DEV_1521&SUBSYS_00A18086&REV_01\\4&2a1b3c4d&0&0020";
constexpr char kEnum[] = "HKLM\\System\\CurrentControlSet\\Enum\\PCI\\";
constexpr char kResourceMap[] = "HKLM\\Hardware\\ResourceMap\\PnP Manager\\PnpManager";

// Builds the registry keys of one device by hand, so that each test decides which lists exist and
// whether they are intact. Nothing is written in SetUp: a test that does not call WriteDevice or
// WriteList has no key for the device.
class RegistryRecords : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    UseMachine({});
    location_.PciAddress = HwqMakePciAddress(0, 4, 0, 0);
    strcpy(location_.OsInstance, kInstance);
    location_.Marker = HWQ_DEVICE_MARKER;
  }
  sim::RegistryStore& Registry() { return sim::Machine::Current().Get<sim::RegistryStore>(); }
  // Joins the enumeration path, the instance and an optional subkey. kEnum ends in a backslash,
  // and the subkeys passed in start with one.
  std::string Key(const char* below = "") { return std::string(kEnum) + kInstance + below; }
  void WriteDevice(const std::vector<std::string>& compatibleIds) {
    Registry().SetMultiString(Key(), "CompatibleIDs", compatibleIds);
  }
  void WriteList(const char* below, const char* name, const std::vector<uint8_t>& list) {
    Registry().SetValue(Key(below), name, sim::kRegResourceList, list);
  }
  void WriteMap(const std::string& name, const std::vector<uint8_t>& list) {
    Registry().SetValue(kResourceMap, name, sim::kRegResourceList, list);
  }
  HWQ_DEVICE Read(HWQ_STATUS* status) {
    HWQ_DEVICE device;
    // The filling makes fields that the call did not write visible as 0x77.
    memset(&device, 0x77, sizeof(device));
    *status = _HwqGetDeviceInformationOs(location_, &device);
    return device;
  }
  HWQ_DEVICE_LOCATION location_ = {};
};

TEST_F(RegistryRecords, IdsClassAndAllocatedResources) {
  // Class and subclass come from the digits after "CC_": 0200 gives class 0x02 and subclass 0x00.
  // The first entry has no class at all, so the search must go on past it.
  WriteDevice({"PCI\\VEN_8086&DEV_1521&REV_01", "PCI\\VEN_8086&CC_020000", "PCI\\CC_0200"});
  WriteList("\\Control", "AllocConfig",
            ResourceList({{MemoryPartial(0xC0000000), Port(0x2020), Interrupt(0xB, 0xB, 0xFF)}}));
  WriteList("\\LogConf", "BootConfig", ResourceList({{MemoryPartial(0xD0000000)}}));
  HWQ_STATUS status = 1;
  const HWQ_DEVICE device = Read(&status);
  EXPECT_EQ(status, HWQ_SUCCESS);
  EXPECT_EQ(+device.Marker, HWQ_DEVICE_MARKER);
  EXPECT_EQ(+device.VendorId, 0x8086);
  EXPECT_EQ(+device.DeviceId, 0x1521);
  EXPECT_EQ(+device.SubsystemId, 0x00A1);
  EXPECT_EQ(+device.SubsystemVendorId, 0x8086);
  EXPECT_EQ(+device.RevisionId, 0x01);
  EXPECT_EQ(+device.Class, 0x02u);
  EXPECT_EQ(+device.SubClass, 0x00);
  ASSERT_EQ(+device.ResourceCount, 2u);
  // Both lists exist with different addresses, so the result shows which one was read.
  EXPECT_EQ(+device.Resources[0].Address, 0xC0000000u) << "AllocConfig wins over BootConfig";
  EXPECT_EQ(+device.InterruptLine, 0xBu);
  EXPECT_EQ(+device.DriverPresent, 1) << "the operating system started the device";
  EXPECT_EQ(memcmp(&device.Location, &location_, sizeof(location_)), 0);
}

TEST_F(RegistryRecords, BootConfigAloneMeansNoDriver) {
  WriteDevice({"PCI\\CC_0C0330"});
  // Without an AllocConfig value the boot configuration supplies the resources, and the record
  // says that no driver is present.
  WriteList("\\LogConf", "BootConfig", ResourceList({{MemoryPartial(0xD0000000)}}));
  HWQ_STATUS status = 1;
  const HWQ_DEVICE device = Read(&status);
  EXPECT_EQ(status, HWQ_SUCCESS);
  EXPECT_EQ(+device.Class, 0x0Cu);
  EXPECT_EQ(+device.SubClass, 0x03);
  ASSERT_EQ(+device.ResourceCount, 1u);
  EXPECT_EQ(+device.Resources[0].Address, 0xD0000000u);
  EXPECT_EQ(+device.DriverPresent, 0);
}

TEST_F(RegistryRecords, ADeviceWithoutListsOrClassHasNoResources) {
  WriteDevice({"PCI\\VEN_8086", "PCI\\CC_"});  // "CC_" without its four digits
  HWQ_STATUS status = 1;
  const HWQ_DEVICE device = Read(&status);
  // Missing lists and a missing class are not failures: the key exists, so the record is delivered
  // with those fields at zero.
  EXPECT_EQ(status, HWQ_SUCCESS);
  EXPECT_EQ(+device.Class, 0u);
  EXPECT_EQ(+device.ResourceCount, 0u);
  EXPECT_EQ(+device.InterruptPresent, 0);
  EXPECT_EQ(+device.Location.PciAddress, location_.PciAddress);
}

TEST_F(RegistryRecords, AnUnknownInstanceIsAnIoFailure) {
  HWQ_STATUS status = 0;
  const HWQ_DEVICE device = Read(&status);
  // No key was written for the instance, so reading fails. The record is partly filled all the
  // same: marker and ids are there, but the location's marker stays 0, which marks that location
  // as incomplete.
  EXPECT_EQ(status, HWQ_IO_FAILURE);
  EXPECT_EQ(+device.Marker, HWQ_DEVICE_MARKER);
  EXPECT_EQ(+device.DeviceId, 0x1521) << "the ids come from the instance text";
  EXPECT_EQ(+device.Location.Marker, 0u) << "the location is not copied";
}

TEST_F(RegistryRecords, ALongListIsReadWithTheSizeTheRegistryReports) {
  WriteDevice({"PCI\\CC_0200"});
  // One memory range, 70 null descriptors and the interrupt make 72 descriptors, so the list has 4
  // + 16 + 72 * 20 = 1460 bytes. The interrupt begins at byte 1440 and is lost if only the first
  // 1024 bytes are read.
  std::vector<Partial> many(70, Partial{0, 0, 0, 0});  // null descriptors pad the list
  many.insert(many.begin(), MemoryPartial(0xC1000000));
  many.push_back(Interrupt(1, 0x51, 3));
  const std::vector<uint8_t> list = ResourceList({many});
  ASSERT_GT(list.size(), 1024u);
  WriteList("\\Control", "AllocConfig", list);
  HWQ_STATUS status = 1;
  const HWQ_DEVICE device = Read(&status);
  EXPECT_EQ(status, HWQ_SUCCESS);
  ASSERT_EQ(+device.ResourceCount, 1u);
  EXPECT_EQ(+device.Resources[0].Address, 0xC1000000u);
  EXPECT_EQ(+device.InterruptVector, 0x51u) << "the descriptor after the first 1024 bytes";
}

TEST_F(RegistryRecords, AListWhoseCountsExceedItsBytesGivesNoResources) {
  WriteDevice({"PCI\\CC_0200"});
  // The count says 4 while the bytes hold one descriptor. The call still succeeds, because the
  // device itself is known, but not even the one intact descriptor is used.
  WriteList("\\Control", "AllocConfig", ResourceList({{MemoryPartial(0xC0000000)}}, 3));
  HWQ_STATUS status = 1;
  const HWQ_DEVICE device = Read(&status);
  EXPECT_EQ(status, HWQ_SUCCESS);
  EXPECT_EQ(+device.ResourceCount, 0u);
  EXPECT_EQ(+device.Resources[0].Address, 0u);
  EXPECT_TRUE(Printed("promises more descriptors than it holds"));
}

TEST_F(RegistryRecords, TranslatedResourcesReplaceTheRawOnesWhenTheSystemNeedsThem) {
  const auto raw = ResourceList({{MemoryPartial(0xC0000000), Interrupt(0xB, 0xB, 1)}});
  const auto translated = ResourceList({{MemoryPartial(0xC0000000), Interrupt(8, 0x91, 1)}});
  WriteDevice({"PCI\\CC_0200"});
  WriteList("\\Control", "AllocConfig", raw);
  // The first pair holds the same address in both views and does not belong to this device. The
  // search has to compare it, pass over it and go on to the second pair.
  WriteMap("\\Device\\NTPNP_PCI0001.Raw", ResourceList({{MemoryPartial(0xA0000000)}}));
  WriteMap("\\Device\\NTPNP_PCI0001.Translated", ResourceList({{MemoryPartial(0xA0000000)}}));
  WriteMap("\\Device\\NTPNP_PCI0002.Raw", raw);
  WriteMap("\\Device\\NTPNP_PCI0002.Translated", translated);

  EXPECT_TRUE(_HwqSystemUsesTranslatedResources()) << "the second pair differs";
  HWQ_STATUS status = 1;
  HWQ_DEVICE device = Read(&status);
  EXPECT_EQ(+device.InterruptVector, 0xBu) << "raw while the flag is clear";

  // From here on a record's raw list is looked up among the .Raw values of the map, and the
  // .Translated value of the same name replaces it. The vector changes from 0xB to 0x91 and the
  // level from 0xB to 8, while the memory address stays.
  _HwqSetTranslatedResources(true);
  device = Read(&status);
  EXPECT_EQ(status, HWQ_SUCCESS);
  EXPECT_EQ(+device.InterruptVector, 0x91u);
  EXPECT_EQ(+device.InterruptLevel, 8u);
  EXPECT_TRUE(Printed("Found a matching translated resource. Filling\n"));
  EXPECT_TRUE(Printed("Resources for device 80861521 at 4/0/0:\n"));
  EXPECT_TRUE(Printed("  Resource 0: 00000000'C0000000\n"));

  // A device whose raw list the map does not hold keeps it.
  WriteList("\\Control", "AllocConfig", ResourceList({{MemoryPartial(0xC8000000)}}));
  // No .Raw value holds 0xC8000000, so the lookup fails and the raw resources remain in the
  // record. The direct call below shows the same failure as a status.
  device = Read(&status);
  EXPECT_EQ(+device.Resources[0].Address, 0xC8000000u);
  EXPECT_EQ(_HwqFindTranslatedResources(&device), HWQ_RESOURCE_NOT_AVAILABLE);
}

TEST_F(RegistryRecords, ResourceMapsWithoutDifferencesOrDamagedPairsSayRaw) {
  EXPECT_FALSE(_HwqSystemUsesTranslatedResources()) << "no resource map at all";
  const auto list = ResourceList({{MemoryPartial(0xC0000000), Interrupt(0xB, 0xB, 1)}});
  WriteMap("\\Device\\NTPNP_PCI0001.Raw", list);
  WriteMap("\\Device\\NTPNP_PCI0001.Translated", list);
  // The two addresses differ, so this pair would turn the answer to true if its name were taken
  // for a PnP device.
  WriteMap("\\Device\\Other.Raw", ResourceList({{MemoryPartial(1)}}));  // not a PnP device
  WriteMap("\\Device\\Other.Translated", ResourceList({{MemoryPartial(2)}}));
  // A damaged pair says nothing either way.
  WriteMap("\\Device\\NTPNP_PCI0003.Raw", list);
  // The translated list differs in address and vector, but its count is 5 too high, so it is
  // refused and its pair is left out of the comparison.
  WriteMap("\\Device\\NTPNP_PCI0003.Translated",
           ResourceList({{MemoryPartial(0xE0000000), Interrupt(1, 0x81, 1)}}, 5));
  EXPECT_FALSE(_HwqSystemUsesTranslatedResources());
  // When memory runs out during the check, the answer falls back to raw. The allocation failure is
  // switched off again afterwards so that it does not reach other code.
  FailAllocationsAfter(1);
  EXPECT_FALSE(_HwqSystemUsesTranslatedResources());
  FailAllocationsAfter(-1);
}

// ---- Records built from other records and from configuration space ----------------------------
HWQ_DEVICE Record(std::initializer_list<HWQ_DEVICE_RESOURCE> resources) {
  HWQ_DEVICE device = {};
  device.Marker = HWQ_DEVICE_MARKER;
  device.VendorId = 0x8086;
  device.DeviceId = 0x10FB;
  device.SubsystemVendorId = 0x8086;
  device.SubsystemId = 0x00F8;
  device.RevisionId = 1;
  device.Class = 0x102;  // only the low byte reaches the header
  device.SubClass = 0;
  device.InterruptPresent = 1;
  // Only the low byte fits the header's interrupt line register, so 0x10B has to arrive there as
  // 0x0B.
  device.InterruptLine = 0x10B;
  // Adds the resources in order and counts them. There is no check against the size of the array,
  // so a caller may pass six at most.
  for (const HWQ_DEVICE_RESOURCE& r : resources) device.Resources[device.ResourceCount++] = r;
  return device;
}

uint32_t Dword(const uint8_t* header, unsigned offset) {
  uint32_t value;
  // Copies the bytes because the header is a plain byte buffer with no promised alignment. The
  // result is low byte first, like configuration space.
  memcpy(&value, header + offset, 4);
  return value;
}

TEST(HeaderFromRecord, NarrowRecordsTakeOneRegisterPerResource) {
  // All addresses fit in 32 bits, so resource i goes to the register at 0x10 + 4 * i, and the
  // unused one in the middle keeps its place as a zero.
  const HWQ_DEVICE device = Record({{2, 0xC0000000}, {0, 0}, {1, 0x2020}});
  uint8_t header[256];
  memset(header, 0xEE, sizeof(header));
  ASSERT_EQ(HwqGetPciDeviceFromDevice(&device, header), HWQ_SUCCESS);
  // The device id is the upper half and the vendor id the lower half of the first dword.
  EXPECT_EQ(Dword(header, 0), 0x10FB8086u);
  EXPECT_EQ(header[4], 0x07) << "memory, I/O and bus master";
  EXPECT_EQ(header[8], 1);
  EXPECT_EQ(header[0x0B], 0x02);
  EXPECT_EQ(Dword(header, 0x10), 0xC0000000u);
  EXPECT_EQ(Dword(header, 0x14), 0u);
  // Bit 0 marks an I/O range, so port 0x2020 is stored as 0x2021.
  EXPECT_EQ(Dword(header, 0x18), 0x2021u);
  EXPECT_EQ(Dword(header, 0x2C), 0x00F88086u);
  EXPECT_EQ(header[0x3C], 0x0B);
  EXPECT_EQ(header[0xFF], 0) << "the buffer is cleared";
}

TEST(HeaderFromRecord, WideRecordsTakeTwoRegistersPerResource) {
  const HWQ_DEVICE device =
      Record({{2, 0x3F80000000ull}, {1, 0x2020}, {0, 0}, {2, 0xC0000000}, {2, 0xD0000000}});
  uint8_t header[256];
  ASSERT_EQ(HwqGetPciDeviceFromDevice(&device, header), HWQ_SUCCESS);
  // 0x3F80000000 splits into the low half 0x80000000, with type bits 4 added, and the high half
  // 0x3F in the next register.
  EXPECT_EQ(Dword(header, 0x10), 0x80000004u) << "64-bit type";
  EXPECT_EQ(Dword(header, 0x14), 0x3Fu);
  EXPECT_EQ(Dword(header, 0x18), 0x2021u);
  EXPECT_EQ(Dword(header, 0x1C), 0u);
  EXPECT_EQ(Dword(header, 0x20), 0u) << "an unused resource takes one register";
  EXPECT_EQ(Dword(header, 0x24), 0xC0000004u) << "its high half would fall past register 5";
  EXPECT_EQ(Dword(header, 0x28), 0u) << "nothing written past the registers";

  HWQ_DEVICE noInterrupt = device;
  noInterrupt.InterruptPresent = 0;
  ASSERT_EQ(HwqGetPciDeviceFromDevice(&noInterrupt, header), HWQ_SUCCESS);
  EXPECT_EQ(header[0x3C], 0);
  HWQ_DEVICE unmarked = device;
  unmarked.Marker = 0;
  EXPECT_EQ(HwqGetPciDeviceFromDevice(&unmarked, header), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqGetPciDeviceFromDevice(&device, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqGetPciDeviceFromDevice(nullptr, header), HWQ_INVALID_PARAMETER);
}

TEST(RecordLookups, ResourceAddressesLocationsAndMarkers) {
  HWQ_DEVICE device = Record({{2, 0xC0000000}, {1, 0x2020}, {2, 0xD0000000}});
  // The first number counts only among resources of the wanted kind: index 1 of kind 2 is the
  // range at 0xD0000000, although a port lies between the two. Asking past the last one of a kind
  // gives 0.
  EXPECT_EQ(HwqGetDeviceResourceAddress(&device, 0, 2), 0xC0000000u);
  EXPECT_EQ(HwqGetDeviceResourceAddress(&device, 1, 2), 0xD0000000u);
  EXPECT_EQ(HwqGetDeviceResourceAddress(&device, 0, 1), 0x2020u);
  EXPECT_EQ(HwqGetDeviceResourceAddress(&device, 1, 1), 0u);
  device.ResourceCount = 99;  // a count past the six resources reads only the six
  EXPECT_EQ(HwqGetDeviceResourceAddress(&device, 2, 2), 0u);
  EXPECT_EQ(HwqGetDeviceResourceAddress(nullptr, 0, 2), 0u);

  device.Location.PciAddress = 0x1234;
  HWQ_DEVICE_LOCATION location = {};
  EXPECT_EQ(HwqGetLocationFromDevice(&device, &location), HWQ_SUCCESS);
  EXPECT_EQ(location.PciAddress, 0x1234u);
  EXPECT_TRUE(HwqIsHwqDevice(&device));
  // A location counts as complete only through its marker; the address alone is not enough.
  EXPECT_FALSE(HwqIsDeviceLocationComplete(&location));
  location.Marker = HWQ_DEVICE_MARKER;
  EXPECT_TRUE(HwqIsDeviceLocationComplete(&location));
  EXPECT_FALSE(HwqIsDeviceLocationComplete(nullptr));
  EXPECT_FALSE(HwqIsHwqDevice(nullptr));
  EXPECT_EQ(HwqGetLocationFromDevice(&device, nullptr), HWQ_INVALID_PARAMETER);
  device.Marker = 0;
  EXPECT_FALSE(HwqIsHwqDevice(&device));
  // A record without its marker is refused even though its location field is filled.
  EXPECT_EQ(HwqGetLocationFromDevice(&device, &location), HWQ_NOT_A_VALID_PCI_SLOT);
  // A device record carries its own complete location.
  device.Marker = HWQ_DEVICE_MARKER;
  // The input here is a whole record, not a bare location. It is recognised as such, and the
  // location inside it, complete by its marker, is copied out unchanged.
  device.Location = location;
  HWQ_DEVICE_LOCATION completed = {};
  EXPECT_EQ(HwqGetDeviceFromLocation(&device, &completed), HWQ_SUCCESS);
  EXPECT_EQ(memcmp(&completed, &location, sizeof(location)), 0);
  EXPECT_EQ(HwqGetDeviceFromLocation(nullptr, &completed), HWQ_INVALID_PARAMETER);
}

class ConfigRecords : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    MachineDescription d;
    // Register 0 is a 64-bit range and takes register 1 as well, which is why the next range is
    // given for register 2.
    d.Pci("05:00.0")
        .Vendor(0x8086)
        .Device(0x1521)
        .Class(0x020000)
        .Subsystem(0x8086, 0x00A1)
        .Revision(0x03)
        .Interrupt(1, 0x0B)
        .Bar(0, "mem64 512K @ 0xF0000000")
        .Bar(2, "io 32 @ 0x3000")
        .Bar(3, "mem32 16K @ 0xFE000000");
    UseMachine(d);
  }
};

TEST_F(ConfigRecords, BarsAreDecodedInOrder) {
  HWQ_DEVICE_LOCATION location = {};
  location.PciAddress = HwqMakePciAddress(0, 5, 0, 0);
  HWQ_DEVICE device;
  ASSERT_EQ(_HwqFillDeviceFromPciConfig(location, &device), HWQ_SUCCESS);
  EXPECT_EQ(+device.Marker, HWQ_DEVICE_MARKER);
  EXPECT_EQ(+device.DeviceId, 0x1521);
  EXPECT_EQ(+device.SubsystemVendorId, 0x8086);
  EXPECT_EQ(+device.SubsystemId, 0x00A1);
  EXPECT_EQ(+device.RevisionId, 3);
  EXPECT_EQ(+device.Class, 0x02u);
  EXPECT_EQ(+device.InterruptPresent, 1);
  EXPECT_EQ(+device.InterruptLine, 0x0Bu);
  // Three ranges come from four occupied registers, since the high half in register 1 is not a
  // resource of its own.
  ASSERT_EQ(+device.ResourceCount, 3u);
  EXPECT_EQ(+device.Resources[0].Kind, 2u);
  EXPECT_EQ(+device.Resources[0].Address, 0xF0000000u);
  EXPECT_EQ(+device.Resources[1].Kind, 1u);
  EXPECT_EQ(+device.Resources[1].Address, 0x3000u);
  EXPECT_EQ(+device.Resources[2].Address, 0xFE000000u);
  EXPECT_EQ(+device.Location.PciAddress, location.PciAddress);

  // Register 0 of 64-bit type takes register 1 as its high half; a 64-bit type in an odd
  // register is a 32-bit range.
  const uint32_t at = location.PciAddress;
  // The low four bits are flags and not address: 4 is the 64-bit type and 8 means prefetchable.
  // With 1 in the next register, the address is 0x1F0000000.
  PokeConfig(at, 0x10, 4, 0xF000000C);
  PokeConfig(at, 0x14, 4, 0x00000001);
  // A register of 0 holds no range and is skipped, so the list has no gap and the next range
  // becomes resource 1.
  PokeConfig(at, 0x18, 4, 0);
  // The type bits claim 64 bits, but register 3 is odd and cannot begin a pair. It is read as the
  // 32-bit address 0xE0000000, and register 4 stays free for its own range.
  PokeConfig(at, 0x1C, 4, 0xE0000004);
  PokeConfig(at, 0x20, 4, 0xD0000000);  // a range of its own, not register 3's high half
  PokeConfig(at, 0x24, 4, 0);
  ASSERT_EQ(_HwqFillDeviceFromPciConfig(location, &device), HWQ_SUCCESS);
  ASSERT_EQ(+device.ResourceCount, 3u);
  EXPECT_EQ(+device.Resources[0].Address, 0x1F0000000ull);
  EXPECT_EQ(+device.Resources[1].Address, 0xE0000000u);
  EXPECT_EQ(+device.Resources[2].Kind, 2u);
  EXPECT_EQ(+device.Resources[2].Address, 0xD0000000u);
  EXPECT_EQ(_HwqFillDeviceFromPciConfig(location, nullptr), HWQ_INVALID_PARAMETER);
}

// ---- The device-ID override table --------------------------------------------------------------
class Overrides : public PlatformTest {
 protected:
  // Builds a location from the two things that an override is looked up by, the address word and
  // the instance text. The marker stays 0, which the override calls accept.
  static HWQ_DEVICE_LOCATION At(uint32_t pciAddress, const char* text = "VEN_8086&DEV_1521") {
    HWQ_DEVICE_LOCATION location = {};
    location.PciAddress = pciAddress;
    strcpy(location.OsInstance, text);
    return location;
  }
};

TEST_F(Overrides, ALocationReportsItsOverrideUntilReplaced) {
  const HWQ_DEVICE_LOCATION location = At(HwqMakePciAddress(0, 4, 0, 1));
  uint16_t id = 0;
  // A location that has no override is reported through the status.
  EXPECT_EQ(HwqGetDeviceIdOverride(&location, &id), HWQ_NOT_A_VALID_PCI_SLOT);
  EXPECT_EQ(HwqSetDeviceIdOverride(&location, 0x1502, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(HwqGetDeviceIdOverride(&location, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0x1502);
  // The same function again replaces its entry (the rest of the table stays free).
  EXPECT_EQ(HwqSetDeviceIdOverride(&location, 0x1503, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(HwqGetDeviceIdOverride(&location, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0x1503);
  // The lookup compares the address word and the first characters of the instance text.
  const HWQ_DEVICE_LOCATION otherText = At(HwqMakePciAddress(0, 4, 0, 1), "XEN_");
  const HWQ_DEVICE_LOCATION otherFunction = At(HwqMakePciAddress(0, 4, 0, 2));
  EXPECT_EQ(HwqGetDeviceIdOverride(&otherText, &id), HWQ_NOT_A_VALID_PCI_SLOT);
  EXPECT_EQ(HwqGetDeviceIdOverride(&otherFunction, &id), HWQ_NOT_A_VALID_PCI_SLOT);

  EXPECT_EQ(HwqSetDeviceIdOverride(nullptr, 0x1502, nullptr), HWQ_INVALID_PARAMETER);
  // An id of 0 is refused, so an entry in the table holds a real id.
  EXPECT_EQ(HwqSetDeviceIdOverride(&location, 0, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqGetDeviceIdOverride(&location, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqGetDeviceIdOverride(nullptr, &id), HWQ_INVALID_PARAMETER);
  _HwqClearDeviceIdOverrides();
  EXPECT_EQ(HwqGetDeviceIdOverride(&location, &id), HWQ_NOT_A_VALID_PCI_SLOT);
}

TEST_F(Overrides, GivenRecordsArePatchedToo) {
  const HWQ_DEVICE_LOCATION location = At(HwqMakePciAddress(0, 4, 0, 0));
  HWQ_DEVICE device = Record({});
  // A record from vendor 0x1678 gets the new device id but keeps its vendor; with any other
  // vendor, here 0, the vendor becomes 0x8086.
  device.VendorId = 0x1678;
  EXPECT_EQ(HwqSetDeviceIdOverride(&location, 0x1502, &device), HWQ_SUCCESS);
  EXPECT_EQ(+device.DeviceId, 0x1502);
  EXPECT_EQ(+device.VendorId, 0x1678) << "that vendor keeps its id";
  device.VendorId = 0;  // any other takes the NIC maker's
  EXPECT_EQ(HwqSetDeviceIdOverride(&location, 0x1503, &device), HWQ_SUCCESS);
  EXPECT_EQ(+device.VendorId, 0x8086);
  PCI_DEVICE header = {};
  header.VendorId = 0x1678;
  header.DeviceId = 0x0100;
  EXPECT_EQ(HwqSetDeviceIdOverride(&location, 0x10D3, &header), HWQ_SUCCESS);
  EXPECT_EQ(header.DeviceId, 0x10D3);
  // A configuration header is treated differently from a record: even vendor 0x1678 is replaced by
  // 0x8086 here.
  EXPECT_EQ(header.VendorId, 0x8086);
}

TEST_F(Overrides, TheTableHoldsOneHundredAndTwentyEightLocations) {
  // Each pass uses another bus number, so all 128 calls need an entry of their own. The ids start
  // at 0x1000 because 0 would be refused.
  for (uint32_t i = 0; i < 128; ++i) {
    const HWQ_DEVICE_LOCATION location = At(HwqMakePciAddress(0, i, 0, 0));
    ASSERT_EQ(HwqSetDeviceIdOverride(&location, static_cast<uint16_t>(0x1000 + i), nullptr),
              HWQ_SUCCESS);
  }
  const HWQ_DEVICE_LOCATION more = At(HwqMakePciAddress(0, 200, 0, 0));
  EXPECT_EQ(HwqSetDeviceIdOverride(&more, 0x1502, nullptr), HWQ_NOT_ENOUGH_SPACE);
  const HWQ_DEVICE_LOCATION last = At(HwqMakePciAddress(0, 127, 0, 0));
  // A full table must still find and change an existing entry, so the search for a match has to
  // come before the search for room.
  EXPECT_EQ(HwqSetDeviceIdOverride(&last, 0x1502, nullptr), HWQ_SUCCESS) << "replacing fits";
  uint16_t id = 0;
  EXPECT_EQ(HwqGetDeviceIdOverride(&last, &id), HWQ_SUCCESS);
  EXPECT_EQ(id, 0x1502);
}

TEST_F(Overrides, DeviceInformationReportsTheOverride) {
  UseMachine({});
  HWQ_DEVICE_LOCATION location =
      At(HwqMakePciAddress(0, 4, 0, 0), "VEN_1678&DEV_0100&SUBSYS_00000000&REV_00\\3&1&0&00");
  // Writing any value creates the device's key. That is what makes this record readable, in
  // contrast to the unknown instance further down, which has none.
  sim::Machine::Current().Get<sim::RegistryStore>().SetString(
      std::string(kEnum) + location.OsInstance, "LocationInformation",
      "PCI bus 4, device 0, function 0");
  ASSERT_EQ(HwqSetDeviceIdOverride(&location, 0x1502, nullptr), HWQ_SUCCESS);
  HWQ_DEVICE device;
  EXPECT_EQ(HwqGetDeviceInformation(location, &device), HWQ_SUCCESS);
  EXPECT_EQ(+device.DeviceId, 0x1502);
  EXPECT_EQ(+device.VendorId, 0x1678);
  // Even a record that cannot be read reports the override, with its failure.
  HWQ_DEVICE_LOCATION unknown =
      At(HwqMakePciAddress(0, 4, 0, 0), "VEN_8086&DEV_0100&SUBSYS_00000000&REV_00\\3&9&0&00");
  ASSERT_EQ(HwqSetDeviceIdOverride(&unknown, 0x10D3, nullptr), HWQ_SUCCESS);
  // The override is applied after the failed read as well, so the caller gets the status of the
  // failure together with the new device id.
  EXPECT_EQ(HwqGetDeviceInformation(unknown, &device), HWQ_IO_FAILURE);
  EXPECT_EQ(+device.DeviceId, 0x10D3);
  EXPECT_EQ(+device.VendorId, 0x8086);
  EXPECT_EQ(HwqGetDeviceInformation(location, nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(Overrides, VirtualFunctionRecordsComeFromTheirModule) {
  // Module 3 is made available for the length of this test, and the same location asked for under
  // module 5 is refused.
  ScopedTestModule three(3);
  HWQ_DEVICE device = {};
  EXPECT_EQ(HwqGetDeviceInformation(VirtualFunctionLocation(0x0310, 3), &device), HWQ_SUCCESS);
  EXPECT_EQ(+device.DeviceId, kTestVfDevice);
  EXPECT_EQ(HwqGetDeviceInformation(VirtualFunctionLocation(0x0310, 5), &device),
            HWQ_INVALID_PARAMETER)
      << "only the gigabit and 10 GbE modules own virtual functions";
}

// ---- The default machine's devices, as SetupAPI and the Plug and Play image give them ----------
class PresentDevices : public PlatformTest {
 protected:
  sim::PnpManager& Pnp() { return sim::Machine::Current().Get<sim::PnpManager>(); }
  // Counts the present devices directly in the simulated Plug and Play image, as an independent
  // figure to hold the library's scan against.
  uint32_t PresentCount() {
    uint32_t count = 0;
    for (const sim::PnpDevice& d : Pnp().Devices()) count += Pnp().IsPresent(d) ? 1 : 0;
    return count;
  }
  static uint32_t AddressOf(const sim::PciLocation& at) {
    return HwqMakePciAddress(at.segment, at.bus, at.device, at.function);
  }
  // Completes the location of an address word alone.
  static HWQ_STATUS Complete(uint32_t pciAddress, HWQ_DEVICE_LOCATION* location) {
    // The marker stays 0, so the call cannot simply copy the input back as it does for a complete
    // location; it has to search the devices.
    HWQ_DEVICE_LOCATION partial = {};
    partial.PciAddress = pciAddress;
    return HwqGetDeviceFromLocation(&partial, location);
  }
};

TEST_F(PresentDevices, TheScanListsEveryPresentFunction) {
  UseDefaultMachine();
  uint32_t count = 0;
  // Without an array the call only counts. It reports too little space even so, and the count it
  // leaves is the array size to allocate.
  EXPECT_EQ(_HwqScanForDevices(nullptr, &count), HWQ_NOT_ENOUGH_SPACE) << "counting";
  EXPECT_EQ(count, PresentCount());
  EXPECT_EQ(_HwqGetDeviceCount(), count);
  EXPECT_TRUE(Printed("Entering _HwqScanForDevices\n"));
  EXPECT_TRUE(Printed("Exiting _HwqScanForDevices\n"));

  // Two places more than needed, so the call must lower the given size to the number of entries it
  // really wrote.
  std::vector<HWQ_DEVICE_LOCATION> locations(count + 2);
  uint32_t filled = count + 2;
  EXPECT_EQ(_HwqScanForDevices(locations.data(), &filled), HWQ_SUCCESS);
  ASSERT_EQ(filled, count);
  for (uint32_t i = 0; i < filled; ++i) {
    const HWQ_DEVICE_LOCATION& location = locations[i];
    EXPECT_EQ(location.Marker, HWQ_DEVICE_MARKER);
    // The location's text lacks the bus name in front, while the simulated devices are found by
    // their full instance id.
    const sim::PnpDevice* device = Pnp().Find(std::string("PCI\\") + location.OsInstance);
    ASSERT_NE(device, nullptr) << location.OsInstance;
    EXPECT_EQ(location.PciAddress, AddressOf(device->location)) << location.OsInstance;
  }

  // A short array: the devices that fit, answered as success by the enumeration.
  filled = 3;
  // The scan itself reports that the array was too short, whereas the enumeration below turns the
  // same case into success. Both fill the three places and leave the count at 3.
  EXPECT_EQ(_HwqScanForDevices(locations.data(), &filled), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(filled, 3u);
  filled = 3;
  EXPECT_EQ(_HwqEnumerateDevices(locations.data(), &filled), HWQ_SUCCESS);
  EXPECT_EQ(filled, 3u);
  EXPECT_EQ(_HwqScanForDevices(locations.data(), nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqEnumerateDevices(locations.data(), nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(PresentDevices, RecordsOfTheDefaultMachineRawAndTranslated) {
  UseDefaultMachine();
  const sim::PciLocation at{0, 3, 0, 0};
  const sim::PnpDevice* pnp = Pnp().Find(at);
  ASSERT_NE(pnp, nullptr);
  HWQ_DEVICE_LOCATION location = {};
  ASSERT_EQ(Complete(AddressOf(at), &location), HWQ_SUCCESS);
  // Skips the four characters "PCI\", which the location leaves out.
  EXPECT_STREQ(location.OsInstance, pnp->instance_id.c_str() + 4);

  HWQ_DEVICE device;
  ASSERT_EQ(HwqGetDeviceInformation(location, &device), HWQ_SUCCESS);
  EXPECT_EQ(+device.VendorId, 0x8086);
  EXPECT_EQ(+device.DeviceId, 0x10FB);
  EXPECT_EQ(+device.SubsystemVendorId, 0x8086);
  EXPECT_EQ(+device.SubsystemId, 0x00F8);
  EXPECT_EQ(+device.RevisionId, 1);
  EXPECT_EQ(+device.Class, 0x02u);
  EXPECT_EQ(+device.SubClass, 0x00);
  EXPECT_EQ(+device.DriverPresent, 1) << "the miniport runs it";
  // Register 0 holds the memory range and register 2 the I/O range; their addresses are the
  // expected values for kinds 2 and 1 below.
  const std::optional<sim::PciBar> registers = Bus().Bar(at, 0);
  const std::optional<sim::PciBar> io = Bus().Bar(at, 2);
  ASSERT_TRUE(registers && io);
  EXPECT_EQ(HwqGetDeviceResourceAddress(&device, 0, 2), registers->address);
  EXPECT_EQ(HwqGetDeviceResourceAddress(&device, 0, 1), io->address);
  uint32_t rawVector = 0, translatedVector = 0;
  for (const auto& r : pnp->raw_resources) {
    if (r.type == sim::cm::kResourceTypeInterrupt) rawVector = r.u.interrupt.vector;
  }
  for (const auto& r : pnp->translated_resources) {
    if (r.type == sim::cm::kResourceTypeInterrupt) translatedVector = r.u.interrupt.vector;
  }
  // The test needs two different vectors. If they were equal, the later checks could not tell
  // which view a record was filled from.
  ASSERT_NE(rawVector, translatedVector);
  EXPECT_EQ(+device.InterruptPresent, 1);
  EXPECT_EQ(+device.InterruptVector, rawVector);

  // This system's translated view differs in the interrupt: records take it once the flag is
  // set, as library start-up does.
  EXPECT_TRUE(_HwqSystemUsesTranslatedResources());
  _HwqSetTranslatedResources(true);
  ASSERT_EQ(HwqGetDeviceInformation(location, &device), HWQ_SUCCESS);
  EXPECT_EQ(+device.InterruptVector, translatedVector);
  EXPECT_EQ(+device.InterruptLine, translatedVector);
  // Only the interrupt differs between the views, so the memory address must survive the
  // replacement.
  EXPECT_EQ(HwqGetDeviceResourceAddress(&device, 0, 2), registers->address);
  EXPECT_TRUE(Printed("Resources for device 808610fb at 3/0/0:\n"));
}

TEST_F(PresentDevices, ASystemWhoseViewsAgreeUsesRawResources) {
  // With both views equal there is nothing to gain from translated resources, so the check answers
  // false.
  UseDefaultMachine(MachineDescription().Set({{"pnp", "translation", "none"}}));
  EXPECT_FALSE(_HwqSystemUsesTranslatedResources());
}

TEST_F(PresentDevices, DamagedOrMissingAllocatedListsOfTheImage) {
  UseDefaultMachine(MachineDescription().Set({{"pnp 0000:04:00.0", "alloc config", "truncated"},
                                              {"pnp 0000:04:00.1", "alloc config", "no"},
                                              {"pnp 0000:04:00.2", "alloc config", "no"},
                                              {"pnp 0000:04:00.2", "boot config", "truncated"}}));
  HWQ_DEVICE_LOCATION location = {};
  HWQ_DEVICE device;
  struct Case {
    uint32_t function;
    uint32_t resources;
    uint8_t driverPresent;
  };
  // Function 0 has a truncated AllocConfig: no resources, but its presence still counts as a
  // driver. Function 1 has none and takes three resources from the boot configuration; function 2
  // has none and a truncated boot configuration, so it ends with nothing. Function 3 is left alone
  // for comparison.
  for (const Case& c : {Case{0, 0, 1}, Case{1, 3, 0}, Case{2, 0, 0}, Case{3, 3, 1}}) {
    ASSERT_EQ(Complete(HwqMakePciAddress(0, 4, 0, c.function), &location), HWQ_SUCCESS);
    EXPECT_EQ(HwqGetDeviceInformation(location, &device), HWQ_SUCCESS) << c.function;
    EXPECT_EQ(+device.ResourceCount, c.resources) << c.function;
    EXPECT_EQ(+device.DriverPresent, c.driverPresent) << c.function;
    EXPECT_EQ(+device.DeviceId, 0x1521) << c.function;
  }
  EXPECT_TRUE(Printed("promises more descriptors than it holds"));
}

TEST_F(PresentDevices, LocationsFromPartialDataHeadersAndSlots) {
  UseDefaultMachine();
  HWQ_DEVICE_LOCATION location = {};
  // Segment, bus, device and function must all agree.
  EXPECT_EQ(Complete(HwqMakePciAddress(0, 4, 0, 2), &location), HWQ_SUCCESS);
  EXPECT_EQ(location.Marker, HWQ_DEVICE_MARKER);
  EXPECT_EQ(location.PciAddress, HwqMakePciAddress(0, 4, 0, 2));
  // Bus, device and function exist, but in segment 0, so the wrong segment alone makes the search
  // fail.
  EXPECT_EQ(Complete(HwqMakePciAddress(1, 4, 0, 2), &location), HWQ_NOT_A_VALID_PCI_SLOT);
  EXPECT_EQ(Complete(HwqMakePciAddress(0, 9, 0, 0), &location), HWQ_NOT_A_VALID_PCI_SLOT);

  PCI_DEVICE header = {};
  header.VendorId = 0x8086;
  header.DeviceId = 0x1521;
  header.SubsystemVendorId = 0x8086;
  header.SubsystemId = 0x00A1;
  header.RevisionId = 1;
  EXPECT_EQ(HwqGetLocationFromPciDevice(&header, &location), HWQ_SUCCESS);
  EXPECT_EQ(location.PciAddress, HwqMakePciAddress(0, 4, 0, 0)) << "the first of four ports";
  // Only the revision changes, which shows that it takes part in the comparison along with the
  // ids.
  header.RevisionId = 2;
  EXPECT_EQ(HwqGetLocationFromPciDevice(&header, &location), HWQ_NOT_A_VALID_PCI_SLOT);
  EXPECT_EQ(HwqGetLocationFromPciDevice(&header, nullptr), HWQ_INVALID_PARAMETER);
  // With allocations failing, the search by header reports the lack of memory, while completing an
  // address reports the same trouble as a slot that was not found.
  FailAllocationsAfter(0);
  EXPECT_EQ(HwqGetLocationFromPciDevice(&header, &location), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(Complete(HwqMakePciAddress(0, 4, 0, 2), &location), HWQ_NOT_A_VALID_PCI_SLOT);
  FailAllocationsAfter(-1);

  // By bus, device and function alone; the segment is not compared.
  EXPECT_EQ(HwqGetDeviceLocationFromPciExpressSlot(HwqMakePciAddress(7, 3, 0, 1), &location),
            HWQ_SUCCESS);
  // The request named segment 7, but the answer carries the segment of the device that was found,
  // 0.
  EXPECT_EQ(location.PciAddress, HwqMakePciAddress(0, 3, 0, 1));
  HWQ_DEVICE_LOCATION untouched;
  // A pattern instead of zeros, so that even an output that was merely cleared would differ from
  // the copy.
  memset(&untouched, 0x3C, sizeof(untouched));
  HWQ_DEVICE_LOCATION out = untouched;
  EXPECT_EQ(HwqGetDeviceLocationFromPciExpressSlot(HwqMakePciAddress(0, 3, 5, 0), &out),
            HWQ_NOT_A_VALID_PCI_SLOT);
  EXPECT_EQ(memcmp(&out, &untouched, sizeof(out)), 0) << "the output is left as it was";
  EXPECT_EQ(HwqGetDeviceLocationFromPciExpressSlot(0, nullptr), HWQ_INVALID_PARAMETER);
}

// ---- Text ---------------------------------------------------------------------------------------
TEST(LocationText, NumbersOfTheLocationInformation) {
  struct Case {
    const char* text;
    uint32_t address;
  };
  // With three numbers they are bus, device and function; with four the first is the segment. A
  // fifth is ignored and missing ones count as 0. At most three digits of a number are used, so
  // 1234 gives bus 123 and the 4 does not become a number of its own. The first expected value is
  // written out to fix the layout: device 25 is 0x19 in the second byte.
  const Case cases[] = {
      {"PCI bus 0, device 25, function 0", 0x00001900},
      {"PCI bus 3, device 0, function 1", HwqMakePciAddress(0, 3, 0, 1)},
      {"PCI segment 2, bus 5, device 0, function 1", HwqMakePciAddress(2, 5, 0, 1)},
      {"2 5 0 1 9", HwqMakePciAddress(2, 5, 0, 1)},
      {"PCI bus 255, device 31, function 7", HwqMakePciAddress(0, 255, 31, 7)},
      {"PCI bus 1234, device 2, function 3", HwqMakePciAddress(0, 123, 2, 3)},
      {"PCI bus 4", HwqMakePciAddress(0, 4, 0, 0)},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(_HwqParseLocationInformation(c.text), c.address) << c.text;
  EXPECT_EQ(_HwqParseLocationInformation(nullptr), 0u);
  EXPECT_TRUE(Printed("LocationInformation from registry = 'PCI bus 4'\n"));
}

TEST(LocationText, HexadecimalAndDecimalHelpers) {
  EXPECT_EQ(_HwqHexTextToNumber("10fB", 4), 0x10FBu);
  // The characters x and Z still take up a digit position each, so the digits are 1, 0, 2, 0.
  EXPECT_EQ(_HwqHexTextToNumber("1x2Z", 4), 0x1020u) << "other characters count as 0";
  // The two missing digits are counted as zeros at the low end, which moves AB up to 0xAB00.
  EXPECT_EQ(_HwqHexTextToNumber("AB", 4), 0xAB00u) << "nothing past the end is read";
  EXPECT_EQ(_HwqHexTextToNumber(nullptr, 2), 0u);
  EXPECT_TRUE(_HwqIsDecimalDigit('7'));
  EXPECT_FALSE(_HwqIsDecimalDigit('a'));
  // Each decimal digit fills four bits, so the result reads like the text in hexadecimal and is
  // not the number 1529.
  EXPECT_EQ(_HwqDecimalDigitsAsNibbles("1529", 4), 0x1529u);
  const uint16_t wide[] = {0x4100, 0x4200, 0x4300, 0};
  char narrow[8];
  // The letters sit in the high bytes: 0x4100 gives 0x41, an A. Copying stops at the zero element,
  // although the count of 8 is larger than the array.
  _HwqCopyHighBytes(narrow, wide, 8);
  EXPECT_STREQ(narrow, "ABC");
  // The buffer still holds "ABC" from the call before, so reading back "AB" shows that a
  // terminator is written after the second character.
  _HwqCopyHighBytes(narrow, wide, 2);
  EXPECT_STREQ(narrow, "AB");
}

}  // namespace
