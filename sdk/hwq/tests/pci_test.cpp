// PCI configuration access: by location through the kernel driver and, once the driver says
// it cannot, through the PCI Express window for good; the legacy ports; byte-lane masks;
// capability searches, including lists that loop; brute-force bus scans.
#include <gtest/gtest.h>

#include <cstring>

#include "hwq_bus_internal.h"
#include "hwq_test_support.h"
#include "sim/testing/pci_machine.h"

using namespace hwqtest;

namespace {

// Host bridge, a root port with hot-plug slot 5 above bus 1, and a two-function adapter whose
// status register has two error bits set.
MachineDescription AdapterMachine() {
  MachineDescription d;
  simtest::pci::HostBridge(d);
  simtest::pci::SlotRootPort(d);
  simtest::pci::MsixAdapter(simtest::pci::Nic(d));
  // The second function gets a capability list whose end leads back to its start, for the test of
  // lists that loop.
  simtest::pci::NicSecondFunction(d)
      .Bar(0, "mem32 1M")
      .Capabilities("pm, pcie")
      .Flag("capability_loop", true)
      .PcieType("endpoint");
  return d;
}

// The last three arguments are bus, device and function. The adapter's two functions share bus 1,
// device 0, and nothing is placed on bus 7.
constexpr uint32_t kHostBridge = HwqMakePciAddress(0, 0, 0, 0);
constexpr uint32_t kRootPort = HwqMakePciAddress(0, 0, 1, 0);
constexpr uint32_t kAdapter = HwqMakePciAddress(0, 1, 0, 0);
constexpr uint32_t kAdapter1 = HwqMakePciAddress(0, 1, 0, 1);
constexpr uint32_t kAbsent = HwqMakePciAddress(0, 7, 3, 0);

class PciAccess : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    UseMachine(AdapterMachine());
    // The offset comes from the simulator's own bus, so the tests do not depend on the capability
    // search they are checking. With an offset of zero ScratchIndex() would name a header
    // register, hence the assertion.
    msi_ = Bus().FindCapability(PciAt(kAdapter), 0x05);
    ASSERT_NE(msi_, 0);
  }
  // A dword that takes any value: the upper half of the adapter's 64-bit MSI address.
  uint32_t ScratchIndex() const { return (msi_ + 8u) / 4; }
  // A byte offset, while the library's dword calls take an index. ScratchIndex() adds 8 for the
  // upper address and divides by 4, so an offset of 0x50 would give 0x58 / 4 = 0x16.
  uint16_t msi_ = 0;
};

// The driver path has a lasting switch. One HWQ_IO_DRIVER_CALL_FAILED answer turns it off, and
// later accesses go to the window without asking the driver again.
TEST_F(PciAccess, TheDriverServesDwordsUntilItSaysItCannot) {
  uint32_t value = 0;
  EXPECT_EQ(HwqReadPciConfig32(At(kAdapter), 0, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x10FB8086u);
  EXPECT_EQ(HwqWritePciConfig32(At(kAdapter), ScratchIndex(), 0x12345678), HWQ_SUCCESS);
  EXPECT_EQ(DriverConfigRequests(), 2);
  // Looks at the machine directly, so a wrong write cannot be hidden by an equally wrong read
  // through the library.
  EXPECT_EQ(PeekConfig(kAdapter, ScratchIndex() * 4, 4), 0x12345678u);
  EXPECT_TRUE(_HwqIsPciDriverPathEnabled());

  // The driver cannot do configuration cycles: this read still succeeds, through the window.
  SetDriverConfigAnswer(HWQ_IO_DRIVER_CALL_FAILED);
  value = 0;
  EXPECT_EQ(HwqReadPciConfig32(At(kAdapter), 2, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x02000001u);
  // The third request is the one that failed. The count stays at three to the end of the test,
  // which proves that the driver is not tried again.
  EXPECT_EQ(DriverConfigRequests(), 3);
  EXPECT_FALSE(_HwqIsPciDriverPathEnabled());

  // From now on every dword goes to the window, even when the driver would serve again.
  SetDriverConfigAnswer(HWQ_SUCCESS);
  EXPECT_EQ(HwqWritePciConfig32(At(kAdapter), ScratchIndex(), 0xCAFEF00D), HWQ_SUCCESS);
  EXPECT_EQ(HwqReadPciConfig32(At(kAdapter1), 0, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x10FB8086u);
  uint32_t space[16];
  EXPECT_EQ(HwqReadPciConfigSpace(At(kRootPort), space, 16), HWQ_SUCCESS);
  EXPECT_EQ(space[0], 0x0E028086u);
  EXPECT_EQ(DriverConfigRequests(), 3);
  EXPECT_EQ(PeekConfig(kAdapter, ScratchIndex() * 4, 4), 0xCAFEF00Du);
  EXPECT_TRUE(Printed("PCI-E write 0xcafef00d to DWORD"));
}

// Unlike HWQ_IO_DRIVER_CALL_FAILED, this error does not say that the driver lacks the function.
// Each access falls back to the window, but the driver path stays on, so three accesses make three
// requests.
TEST_F(PciAccess, OtherDriverFailuresFallBackForThatAccessOnly) {
  SetDriverConfigAnswer(HWQ_IOCTL_FAILED);
  uint32_t value = 0;
  EXPECT_EQ(HwqReadPciConfig32(At(kAdapter), 0, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x10FB8086u);
  EXPECT_EQ(HwqWritePciConfig32(At(kAdapter), ScratchIndex(), 5), HWQ_SUCCESS);
  EXPECT_EQ(PeekConfig(kAdapter, ScratchIndex() * 4, 4), 5u);
  EXPECT_EQ(HwqReadPciConfig32(At(kAdapter), 0, &value), HWQ_SUCCESS);
  EXPECT_EQ(DriverConfigRequests(), 3) << "the driver is asked every time";
  EXPECT_TRUE(_HwqIsPciDriverPathEnabled());
}

TEST_F(PciAccess, WithoutTheDriverOrAnMcfgTableThereIsNoConfigurationSpace) {
  ResetPlatform();
  // Without ACPI tables there is no MCFG table to give the address of the PCI Express window, so
  // the fallback fails as well.
  UseMachine(AdapterMachine().Set({{"acpi", "present", "no"}}));
  SetDriverConfigAnswer(HWQ_IO_DRIVER_CALL_FAILED);
  uint32_t value = 0;
  // The caller gets the error of the last way tried, the window, and not that of the driver.
  EXPECT_EQ(HwqReadPciConfig32(At(kAdapter), 0, &value), HWQ_ACPI_TABLE_NOT_FOUND);
  EXPECT_EQ(HwqWritePciConfig32(At(kAdapter), 1, 0), HWQ_ACPI_TABLE_NOT_FOUND);

  // The device-ID override holds even when the reads fail.
  HWQ_DEVICE_LOCATION location = At(kAdapter);
  ASSERT_EQ(HwqSetDeviceIdOverride(&location, 0x10D3, nullptr), HWQ_SUCCESS);
  // Preset with non-zero values to show the order of work: the array is cleared, the reads fail,
  // and the override is still put into dword 0, with the device ID in the upper half.
  uint32_t space[4] = {1, 2, 3, 4};
  EXPECT_EQ(HwqReadPciConfigSpace(location, space, 4), HWQ_ACPI_TABLE_NOT_FOUND);
  EXPECT_EQ(space[0], 0x10D38086u);
  EXPECT_EQ(space[1], 0u) << "the array is cleared first";
}

TEST_F(PciAccess, ArgumentsOutOfRangeAreRefusedBeforeAnyAccess) {
  uint32_t value = 0;
  uint32_t space[1024];
  // Configuration space has 4096 bytes, so dword indexes end at 1023. The legacy ports reach the
  // first 256 bytes, so there the limit is 63.
  EXPECT_EQ(HwqReadPciConfig32(At(kAdapter), 1024, &value), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadPciConfig32(At(kAdapter), 0, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqWritePciConfig32(At(kAdapter), 1024, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadPciConfigSpace(At(kAdapter), nullptr, 4), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadPciConfigSpace(At(kAdapter), space, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadPciConfigSpace(At(kAdapter), space, 1025), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqReadPciConfig32Masked(At(kAdapter), 1024, 15, &value), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqWritePciConfig32Masked(At(kAdapter), 1024, 15, 0), HWQ_INVALID_PARAMETER);
  // A lane mask has four bits, one per byte. Zero would select nothing and 16 lies outside the
  // four bits, so both are refused.
  EXPECT_EQ(HwqWritePciConfig32Masked(At(kAdapter), 1, 0, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqWritePciConfig32Masked(At(kAdapter), 1, 16, 0), HWQ_INVALID_PARAMETER);
  // A word at 4095 would have its second byte outside the 4096 bytes, while a single byte there
  // would still fit.
  EXPECT_EQ(_HwqWritePciExConfig16(At(kAdapter), 4095, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqWritePciExConfig8(At(kAdapter), 4096, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqPortReadPciConfig32(At(kAdapter), 64, &value), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqPortReadPciConfig32(At(kAdapter), 0, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqPortWritePciConfig32(At(kAdapter), 64, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqPortWritePciConfig32Masked(At(kAdapter), 64, 15, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqPortWritePciConfig16(At(kAdapter), 256, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqPortReadPciConfigSpace(At(kAdapter), space, 0), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqPortReadPciConfigSpace(At(kAdapter), space, 65), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqPortReadPciConfigSpace(At(kAdapter), nullptr, 1), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(DriverConfigRequests(), 0);
  EXPECT_EQ(PortConfigReads(), 0);
}

TEST_F(PciAccess, LaneMasksSelectTheBytesReadAndWritten) {
  const uint32_t index = ScratchIndex();
  PokeConfig(kAdapter, index * 4, 4, 0x11223344);
  // Bit n of the mask selects byte n, counted from the low end. Mask 5 takes bytes 0 and 2, so
  // 0xDD and 0xBB replace 0x44 and 0x22 and give 0x11BB33DD. A masked read leaves the bytes in
  // place and zeroes the others: 0x00220044.
  struct Case {
    uint8_t mask;
    uint32_t written;  // what the dword holds after writing 0xAABBCCDD with the mask
    uint32_t read;     // what a masked read of 0x11223344 keeps
  };
  const Case cases[] = {{15, 0xAABBCCDD, 0x11223344},
                        {3, 0x1122CCDD, 0x00003344},
                        {12, 0xAABB3344, 0x11220000},
                        {5, 0x11BB33DD, 0x00220044},
                        {8, 0xAA223344, 0x11000000}};
  for (const Case& c : cases) {
    PokeConfig(kAdapter, index * 4, 4, 0x11223344);
    uint32_t value = 0;
    EXPECT_EQ(HwqReadPciConfig32Masked(At(kAdapter), index, c.mask, &value), HWQ_SUCCESS);
    EXPECT_EQ(value, c.read) << int(c.mask);
    EXPECT_EQ(HwqPortReadPciConfig32Masked(At(kAdapter), index, c.mask, &value), HWQ_SUCCESS);
    EXPECT_EQ(value, c.read) << int(c.mask);
    EXPECT_EQ(HwqWritePciConfig32Masked(At(kAdapter), index, c.mask, 0xAABBCCDD), HWQ_SUCCESS);
    EXPECT_EQ(PeekConfig(kAdapter, index * 4, 4), c.written) << int(c.mask);
    // The write before has changed the dword, so it is restored for the port version to start from
    // the same value.
    PokeConfig(kAdapter, index * 4, 4, 0x11223344);
    EXPECT_EQ(HwqPortWritePciConfig32Masked(At(kAdapter), index, c.mask, 0xAABBCCDD), HWQ_SUCCESS);
    EXPECT_EQ(PeekConfig(kAdapter, index * 4, 4), c.written) << int(c.mask);
  }
  // Only whole dwords take the driver: word and byte writes go through the window.
  EXPECT_EQ(DriverConfigWrites().size(), 1u);
}

TEST_F(PciAccess, TheLegacyPortsReachTheFirstDwordsOfAnyFunction) {
  uint32_t value = 0;
  EXPECT_EQ(HwqPortReadPciConfig32(At(kRootPort), 0, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0x0E028086u);
  // Reading an absent function still reports success, so a caller has to recognise absence by the
  // value and not by the status.
  EXPECT_EQ(HwqPortReadPciConfig32(At(kAbsent), 0, &value), HWQ_SUCCESS);
  EXPECT_EQ(value, 0xFFFFFFFFu) << "an absent function reads all ones";
  uint32_t header[64];
  EXPECT_EQ(HwqPortReadPciConfigSpace(At(kAdapter), header, 64), HWQ_SUCCESS);
  EXPECT_EQ(header[0], 0x10FB8086u);
  EXPECT_EQ(header[11], 0x00F88086u);
  // Two single dwords and one block: the block of 64 dwords adds one to this count.
  EXPECT_EQ(PortConfigReads(), 3);
  EXPECT_EQ(DriverConfigRequests(), 0);

  // A word at a dword boundary is the low half; elsewhere the high half (port 0xCFE). The
  // status register's error bits clear when written with ones.
  EXPECT_EQ(PeekConfig(kAdapter, 0x06, 2) & 0xC000, 0xC000u);
  // Writing 0x8000 clears bit 15 and leaves bit 14, so 0xC000 becomes 0x4000.
  EXPECT_EQ(HwqPortWritePciConfig16(At(kAdapter), 0x06, 0x8000), HWQ_SUCCESS);
  EXPECT_EQ(PeekConfig(kAdapter, 0x06, 2) & 0xC000, 0x4000u);
  // The command word shares its dword with the status register. Reading the dword, changing the
  // low half and writing it all back would return the set status bit as a one and so clear it.
  EXPECT_EQ(HwqPortWritePciConfig16(At(kAdapter), 0x04, 0x0006), HWQ_SUCCESS);
  EXPECT_EQ(PeekConfig(kAdapter, 0x04, 2), 0x0006u);
  EXPECT_EQ(PeekConfig(kAdapter, 0x06, 2) & 0xC000, 0x4000u) << "the low half leaves the status";
  // Index 15 is byte offset 60, or 0x3C, so the low byte 0x5A lands there.
  EXPECT_EQ(HwqPortWritePciConfig32(At(kAdapter), 15, 0x0000015A), HWQ_SUCCESS);
  EXPECT_EQ(PeekConfig(kAdapter, 0x3C, 1), 0x5Au);

  // The override shows in dword 0 of a port read too.
  HWQ_DEVICE_LOCATION location = At(kAdapter);
  ASSERT_EQ(HwqSetDeviceIdOverride(&location, 0x1502, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(HwqPortReadPciConfigSpace(location, header, 1), HWQ_SUCCESS);
  EXPECT_EQ(header[0], 0x15028086u);
}

TEST_F(PciAccess, CapabilitiesAreFoundInACopyAndByLocation) {
  uint32_t space[64];
  ASSERT_EQ(HwqPortReadPciConfigSpace(At(kAdapter), space, 64), HWQ_SUCCESS);
  const uint16_t pcie = Bus().FindCapability(PciAt(kAdapter), 0x10);
  uint32_t offset = 0;
  // The search runs on the caller's copy and returns a pointer into it, so the result is valid no
  // longer than the array.
  const uint8_t* found = HwqFindPciCapability(space, 0x10, &offset);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(offset, pcie);
  EXPECT_EQ(found, reinterpret_cast<const uint8_t*>(space) + pcie);
  EXPECT_EQ(HwqFindPciCapability(space, 0x07, &offset), nullptr);
  EXPECT_EQ(HwqFindPciCapability(space, 0, nullptr), nullptr);
  EXPECT_EQ(HwqFindPciCapability(nullptr, 0x10, nullptr), nullptr);
  // Without the capabilities bit of the status register there is no list.
  space[1] &= ~(0x10u << 16);
  // The status register is the upper half of dword 1, hence the shift by 16 when its bit is
  // cleared. The list itself is still in the copy but must not be followed.
  EXPECT_EQ(HwqFindPciCapability(space, 0x10, nullptr), nullptr);

  offset = 0;
  EXPECT_TRUE(HwqHasPciCapability(At(kAdapter), 0x11, &offset));
  EXPECT_EQ(offset, Bus().FindCapability(PciAt(kAdapter), 0x11));
  HWQ_DEVICE_LOCATION complete = Location(kAdapter);
  EXPECT_TRUE(HwqHasPciCapability(complete, 0x05, nullptr));
  EXPECT_FALSE(HwqIsPciXCapable(At(kAdapter)));
  // All ones from an absent function would have the capabilities bit set too, and must not be
  // taken for a list.
  EXPECT_FALSE(HwqHasPciCapability(At(kAbsent), 0x10, nullptr));

  EXPECT_EQ(HwqIsPciExpressCapable(At(kAdapter)), HWQ_SUCCESS);
  EXPECT_EQ(HwqIsPciExpressCapable(At(kHostBridge)), HWQ_PCI_CAPABILITY_NOT_FOUND);
  EXPECT_EQ(HwqGetPciCapabilityOffset(complete, 0x10, &offset), HWQ_SUCCESS);
  EXPECT_EQ(offset, pcie);
}

TEST_F(PciAccess, CapabilityListsThatLoopEnd) {
  // The sim's loop: the last capability points back to the first.
  uint32_t space[64];
  ASSERT_EQ(HwqPortReadPciConfigSpace(At(kAdapter1), space, 64), HWQ_SUCCESS);
  // A capability inside the loop is still found. Searching for one that is not there makes the
  // walk go round, and it has to end by itself.
  EXPECT_NE(HwqFindPciCapability(space, 0x10, nullptr), nullptr);
  EXPECT_EQ(HwqFindPciCapability(space, 0x07, nullptr), nullptr);
  EXPECT_FALSE(HwqHasPciCapability(At(kAdapter1), 0x07, nullptr));
  EXPECT_EQ(HwqGetPciCapabilityOffset(At(kAdapter1), 0x07, nullptr), HWQ_PCI_CAPABILITY_NOT_FOUND);

  // A capability that points at itself, and a chain through the last header byte.
  for (uint8_t pointer : {uint8_t{0x40}, uint8_t{0xFE}}) {
    // The header's list pointer is bent to a single entry with ID 0x09 whose next pointer names
    // itself. At 0xFE the entry takes the last two bytes of the header, so reading any further
    // would leave the 64-dword copy.
    PokeConfig(kAdapter1, 0x34, 1, pointer);
    PokeConfig(kAdapter1, pointer, 1, 0x09);
    PokeConfig(kAdapter1, pointer + 1u, 1, pointer == 0xFE ? 0xFE : pointer);
    const int before = DriverConfigRequests();
    EXPECT_EQ(HwqGetPciCapabilityOffset(At(kAdapter1), 0x10, nullptr),
              HWQ_PCI_CAPABILITY_NOT_FOUND);
    // 48 dwords lie between 0x40 and 0x100, so a list without a loop has at most that many aligned
    // entries. Two reads for each and one more set the limit at 97 requests.
    EXPECT_LE(DriverConfigRequests() - before, 1 + 2 * 48) << "a bounded walk";
    ASSERT_EQ(HwqPortReadPciConfigSpace(At(kAdapter1), space, 64), HWQ_SUCCESS);
    EXPECT_EQ(HwqFindPciCapability(space, 0x10, nullptr), nullptr);
    uint32_t offset = 0;
    EXPECT_NE(HwqFindPciCapability(space, 0x09, &offset), nullptr);
    EXPECT_EQ(offset, pointer);
  }
}

TEST_F(PciAccess, BusScansFindEveryFunction) {
  uint16_t count = 0;
  // With a null array the scan just counts and answers HWQ_NOT_ENOUGH_SPACE, so a caller can ask
  // for the size first and then call again with an array.
  EXPECT_EQ(_HwqScanPciBusPorts(nullptr, &count), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 4);
  HWQ_DEVICE_LOCATION found[8] = {};
  // The count goes in as the room in the array and comes back as the number of entries filled.
  count = 8;
  EXPECT_EQ(_HwqScanPciBusPorts(found, &count), HWQ_SUCCESS);
  ASSERT_EQ(count, 4);
  // The results come in rising order of bus, device and function.
  const uint32_t expected[4] = {kHostBridge, kRootPort, kAdapter, kAdapter1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(found[i].PciAddress, expected[i]) << i;
    EXPECT_EQ(found[i].Marker, 0u) << "only the address word is set";
  }
  // A short array holds the functions that fit.
  count = 2;
  // A full array is reported as success, so the caller cannot tell from the status that two more
  // functions exist.
  EXPECT_EQ(_HwqScanPciBusPorts(found, &count), HWQ_SUCCESS);
  EXPECT_EQ(count, 2);

  uint32_t count32 = 0;
  EXPECT_EQ(_HwqScanPciBus(nullptr, &count32), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count32, 4u);
  count32 = 3;
  EXPECT_EQ(_HwqScanPciBus(found, &count32), HWQ_SUCCESS);
  EXPECT_EQ(count32, 3u);
  EXPECT_EQ(found[2].PciAddress, kAdapter);
  EXPECT_EQ(_HwqScanPciBusPorts(found, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(_HwqScanPciBus(found, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_FALSE(Printed("Reattempting"));

  uint32_t last = 9;
  // The result is a function number and not a count: an adapter with functions 0 and 1 gives 1,
  // and a device with one function gives 0.
  EXPECT_EQ(HwqGetLastFunctionNumber(kAdapter, &last), HWQ_SUCCESS);
  EXPECT_EQ(last, 1u);
  EXPECT_EQ(HwqGetLastFunctionNumber(kRootPort, &last), HWQ_SUCCESS);
  EXPECT_EQ(last, 0u) << "a single-function device";
  EXPECT_EQ(HwqGetLastFunctionNumber(kAdapter, nullptr), HWQ_INVALID_PARAMETER);
  // The lookup needs memory of its own. Making the first allocation fail shows that the error is
  // passed on, and the setting is undone afterwards.
  FailAllocationsAfter(0);
  EXPECT_EQ(HwqGetLastFunctionNumber(kAdapter, &last), HWQ_NOT_ENOUGH_SPACE);
  FailAllocationsAfter(-1);
}

TEST_F(PciAccess, AnEmptyBusIsScannedFiveTimes) {
  ResetPlatform();
  UseMachine({});
  uint16_t count = 7;
  // An empty bus gives the same status as a plain count request, so the caller must look at the
  // count to see that nothing was found.
  EXPECT_EQ(_HwqScanPciBusPorts(nullptr, &count), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(TimesPrinted("Reattempting scan of PCI bus - no devices were located.\n"), 5);
}

}  // namespace
