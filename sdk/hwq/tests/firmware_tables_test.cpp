// Firmware tables that the library finds in physical memory itself: the ACPI root pointer and
// root table with MCFG and ASF, SMBIOS, the interrupt routing table and the iSCSI boot table,
// on the default machine's tables and on tables that description switches damage.
#include <gtest/gtest.h>

#include <cstring>

#include "hwq_bus_internal.h"
#include "hwq_test_support.h"
#include "sim/firmware/tables.h"
#include "sim/hw/physmem.h"

using namespace hwqtest;

namespace {

// Compares what the library finds with the simulated machine's own record and memory, so many
// expected addresses come from the simulation and not from the code under test. A test picks its
// machine with UseDefaultMachine or UseMachine before it calls a helper, because the helpers read
// the current machine.
class FirmwareTables : public PlatformTest {
 protected:
  // A record that cannot be loaded fails the test but does not end it; the caller goes on with
  // whatever the record then holds.
  sim::FirmwareRecord Record() {
    sim::FirmwareRecord record;
    EXPECT_TRUE(sim::LoadFirmwareRecord(sim::Machine::Current(), &record));
    return record;
  }
  // Reads the simulated memory itself and not through the library, so it also serves as the
  // reference in driver mode.
  std::vector<uint8_t> Physical(uint64_t address, size_t length) {
    std::vector<uint8_t> bytes(length);
    sim::Machine::Current().Get<sim::PhysicalMemory>().Read(address, bytes.data(), length);
    return bytes;
  }
  // The address of a table that the root table lists.
  uint64_t TableAddress(const char* signature) {
    // Walks the root table as ACPI lays it out: the length at offset 4 of a 36-byte header, then
    // 32-bit table addresses. Three tables give 36 + 3 * 4 = 48 bytes. The length is used as it
    // stands, so the root table must be undamaged. The result is 0 if no entry has the signature.
    const sim::FirmwareRecord record = Record();
    const std::vector<uint8_t> header = Physical(record.rsdt, 36);
    uint32_t length;
    memcpy(&length, &header[4], 4);
    const std::vector<uint8_t> rsdt = Physical(record.rsdt, length);
    for (uint32_t at = 36; at + 4 <= length; at += 4) {
      uint32_t entry;
      memcpy(&entry, &rsdt[at], 4);
      if (memcmp(Physical(entry, 4).data(), signature, 4) == 0) return entry;
    }
    return 0;
  }
};

TEST_F(FirmwareTables, TheDefaultMachinesAcpiTablesAreFound) {
  UseDefaultMachine();
  const sim::FirmwareRecord record = Record();
  EXPECT_EQ(_HwqFindRsdp(0xE0000), record.rsdp);
  // This is the base of the PCI Express configuration window that the MCFG names, not the address
  // of the MCFG.
  EXPECT_EQ(_HwqFindMcfgBaseAddress(0xE0000), 0xE0000000u);
  EXPECT_EQ(HwqIsMcfgTablePresent(), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("Rsdp entry found in SMBIOS table, address 0xf0020!!\n"));
  EXPECT_TRUE(Printed("the physical addres for RSD table is 0xe0000\n"));
  EXPECT_TRUE(Printed("max entries in hex 3\n"));

  uint32_t length = 0;
  const uint64_t asf = _HwqFindAsfTable(&length, 0xE0000);
  EXPECT_EQ(asf, TableAddress("ASF!"));
  std::vector<uint8_t> table;
  ASSERT_TRUE(sim::ReadAcpiTable(sim::Machine::Current(), "ASF!", &table));
  EXPECT_EQ(length, table.size());
  EXPECT_EQ(HwqIsAsfTablePresent(), HWQ_SUCCESS);
  EXPECT_TRUE(Printed("ASF signature doesnt match.\n")) << "APIC and MCFG come first";
}

TEST_F(FirmwareTables, TheWindowAddressIsCachedAfterTheFirstSuccess) {
  UseDefaultMachine();
  HWQ_DEVICE_LOCATION location = {};
  location.PciAddress = HwqMakePciAddress(0, 3, 0, 1);
  uint32_t address = 0;
  EXPECT_EQ(HwqGetPciExpressConfigAddress(location, &address), HWQ_SUCCESS);
  // Each bus takes 1 MiB of the window, each device 32 KiB and each function 4 KiB, so bus 3,
  // device 0, function 1 is at 0xE0301000.
  EXPECT_EQ(address, 0xE0000000u | 3u << 20 | 1u << 12);
  EXPECT_TRUE(Printed("Mcfg ACPI table Base Address = E0000000\n"));
  // Drops the lines of the first call, whose search would otherwise make the check for no further
  // search fail.
  ClearDebugLines();
  location.PciAddress = HwqMakePciAddress(0, 4, 31, 7);
  EXPECT_EQ(HwqGetPciExpressConfigAddress(location, &address), HWQ_SUCCESS);
  // Bus 4 with the highest device and function numbers gives 0xE04FF000.
  EXPECT_EQ(address, 0xE0000000u | 4u << 20 | 31u << 15 | 7u << 12);
  EXPECT_TRUE(Printed("Mcfg ACPI table Base Address was already found = E0000000\n"));
  EXPECT_FALSE(Printed("Rsdp entry found")) << "no search after the first success";
  EXPECT_EQ(HwqGetPciExpressBaseAddress(&address), HWQ_SUCCESS);
  EXPECT_EQ(address, 0xE0000000u);
  EXPECT_EQ(HwqGetPciExpressConfigAddress(location, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqGetPciExpressBaseAddress(nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(FirmwareTables, AnMcfgAmongFourEntriesEndsTheSearch) {
  // Entries are numbered from 0, so the MCFG is number 2 and the ASF! table behind it, number 3,
  // is not looked at. The two APIC entries before it print one mismatch line each.
  UseMachine(MachineDescription().Set(
      {{"acpi", "tables", "APIC, APIC, MCFG, ASF!"}, {"pci", "ecam_base", "0xC0000000"}}));
  EXPECT_EQ(_HwqFindMcfgBaseAddress(0xE0000), 0xC0000000u);
  EXPECT_TRUE(Printed("max entries in hex 4\n"));
  EXPECT_TRUE(Printed("Entry no. 2 is"));
  EXPECT_FALSE(Printed("Entry no. 3 is")) << "the search stops at the MCFG";
  EXPECT_EQ(TimesPrinted("ASF signature does not match\n"), 2);
}

TEST_F(FirmwareTables, WithoutARootPointerInTheBiosAreaTheGuidBlockLeadsToIt) {
  UseMachine(MachineDescription().Set({{"acpi", "rsdp_address", "0"}}));
  // This searches the BIOS area alone and finds nothing. _HwqFindMcfgBaseAddress goes on to the
  // GUID block, but the two presence calls answer HWQ_RSDP_TABLE_NOT_FOUND, so their failure does
  // not mean that the window cannot be found.
  EXPECT_EQ(_HwqFindRsdp(0xE0000), 0u);
  EXPECT_EQ(_HwqFindMcfgBaseAddress(0xE0000), 0xE0000000u) << "second attempt";
  EXPECT_EQ(HwqIsMcfgTablePresent(), HWQ_RSDP_TABLE_NOT_FOUND);
  EXPECT_EQ(HwqIsAsfTablePresent(), HWQ_RSDP_TABLE_NOT_FOUND);
}

TEST_F(FirmwareTables, ARootTableOfAnotherSignatureIsTriedTwiceThenGivenUp) {
  UseMachine(MachineDescription().Set({{"acpi", "rsdt_signature", "XSDX"}}));
  EXPECT_EQ(_HwqFindMcfgBaseAddress(0xE0000), 0u);
  EXPECT_EQ(TimesPrinted("Rsdp entry found"), 2) << "the BIOS area, then the GUID block";
  EXPECT_FALSE(Printed("max entries"));
  // The root pointer is there and only the table behind it is refused, so the status is not
  // HWQ_RSDP_TABLE_NOT_FOUND.
  EXPECT_EQ(HwqIsMcfgTablePresent(), HWQ_ACPI_TABLE_NOT_FOUND);
  EXPECT_TRUE(Printed("Mcfg table not found\n"));
}

// A damaged length: below the header, or far beyond any firmware's table. The table is not
// used, no entry is read, and the answer is "no table".
class DamagedRootTable : public FirmwareTables,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(DamagedRootTable, IsRefusedWithoutReadingItsEntries) {
  UseMachine(MachineDescription().Set({{"acpi", "rsdt_length", GetParam()}}));
  EXPECT_EQ(_HwqFindMcfgBaseAddress(0xE0000), 0u);
  EXPECT_EQ(_HwqFindAsfTable(nullptr, 0xE0000), 0u);
  EXPECT_TRUE(Printed("is not a usable table length"));
  EXPECT_FALSE(Printed("max entries"));
  EXPECT_FALSE(Printed("Entry no."));
  EXPECT_EQ(HwqIsMcfgTablePresent(), HWQ_ACPI_TABLE_NOT_FOUND);
  EXPECT_EQ(HwqIsAsfTablePresent(), HWQ_ACPI_TABLE_NOT_FOUND);
  HWQ_DEVICE_LOCATION location = {};
  // A start value that is no window address: the failing call must leave the caller's variable
  // alone.
  uint32_t address = 7;
  EXPECT_EQ(HwqGetPciExpressConfigAddress(location, &address), HWQ_ACPI_TABLE_NOT_FOUND);
  EXPECT_EQ(address, 7u);
}

// 0, 20 and 35 are below the 36-byte header, 35 by a single byte; 0x10000 and 0xFFFFFF00 are too
// long.
INSTANTIATE_TEST_SUITE_P(Lengths, DamagedRootTable,
                         ::testing::Values("0", "20", "35", "0x10000", "0xFFFFFF00"));

TEST_F(FirmwareTables, WithoutAcpiNothingIsFoundAndTheNextCallSearchesAgain) {
  UseMachine(MachineDescription().Set({{"acpi", "present", "no"}}));
  EXPECT_EQ(HwqIsMcfgTablePresent(), HWQ_RSDP_TABLE_NOT_FOUND);
  EXPECT_EQ(HwqIsAsfTablePresent(), HWQ_RSDP_TABLE_NOT_FOUND);
  HWQ_DEVICE_LOCATION location = {};
  uint32_t address = 0;
  EXPECT_EQ(HwqGetPciExpressConfigAddress(location, &address), HWQ_ACPI_TABLE_NOT_FOUND);
  // The message appears once for each of the two calls, so a failure is not cached as a success
  // is.
  EXPECT_EQ(HwqGetPciExpressConfigAddress(location, &address), HWQ_ACPI_TABLE_NOT_FOUND);
  EXPECT_EQ(TimesPrinted("Mcfg ACPI table not found\n"), 2);
}

TEST_F(FirmwareTables, SmbiosEntryPointAndStructureTable) {
  UseDefaultMachine();
  const sim::FirmwareRecord record = Record();
  EXPECT_EQ(_HwqFindSmbiosEntryPoint(), record.smbios_entry_point);

  uint8_t entry[31] = {};
  // With neither buffer nor length the call hands out just the 31-byte entry point, which carries
  // a second signature at offset 16.
  EXPECT_EQ(HwqGetSmbiosTable(entry, nullptr, nullptr), HWQ_SUCCESS);
  EXPECT_EQ(memcmp(entry, "_SM_", 4), 0);
  EXPECT_EQ(memcmp(entry + 16, "_DMI_", 5), 0);

  std::vector<uint8_t> buffer(record.smbios_length + 16, 0xEE);
  uint32_t length = 0;
  // The length goes in as the buffer's size and comes back as the table's, both when space is
  // short and on success. A length of 0 or 5 is too small whether or not there is a buffer.
  EXPECT_EQ(HwqGetSmbiosTable(entry, buffer.data(), &length), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(length, record.smbios_length);
  length = 5;
  EXPECT_EQ(HwqGetSmbiosTable(entry, nullptr, &length), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(length, record.smbios_length);

  length = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(HwqGetSmbiosTable(entry, buffer.data(), &length), HWQ_SUCCESS);
  EXPECT_EQ(length, record.smbios_length);
  EXPECT_EQ(memcmp(buffer.data(), Physical(record.smbios_table, length).data(), length), 0);
  EXPECT_EQ(buffer[length], 0xEE) << "nothing past the table";

  EXPECT_EQ(HwqGetSmbiosTable(nullptr, nullptr, nullptr), HWQ_INVALID_PARAMETER);
  EXPECT_EQ(HwqGetSmbiosTable(entry, buffer.data(), nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(FirmwareTables, WithoutSmbiosThereIsNoTable) {
  UseMachine(MachineDescription().Set({{"smbios", "present", "no"}}));
  uint8_t entry[31];
  EXPECT_EQ(_HwqFindSmbiosEntryPoint(), 0u);
  EXPECT_EQ(HwqGetSmbiosTable(entry, nullptr, nullptr), HWQ_NOT_IMPLEMENTED);
}

TEST_F(FirmwareTables, TheInterruptRoutingTable) {
  UseDefaultMachine();
  const sim::FirmwareRecord record = Record();
  const std::vector<uint8_t> header = Physical(record.pir, 32);
  // The table's size is a little-endian 16-bit value at offset 6 of its 32-byte header. The slot
  // entries follow, so a usable table is longer than 32 bytes.
  const uint32_t size = static_cast<uint32_t>(header[6] | header[7] << 8);
  ASSERT_GT(size, 32u);

  uint32_t length = 0;
  EXPECT_EQ(HwqGetPciIrqRoutingTable(nullptr, &length), HWQ_NOT_ENOUGH_SPACE);
  EXPECT_EQ(length, size);
  std::vector<uint8_t> buffer(size);
  EXPECT_EQ(HwqGetPciIrqRoutingTable(buffer.data(), &length), HWQ_SUCCESS);
  EXPECT_EQ(buffer, Physical(record.pir, size));
  // Enough length without a buffer is a caller's error, while too little length is a way to ask
  // for the size. The size is stored in both cases.
  length = size + 100;
  EXPECT_EQ(HwqGetPciIrqRoutingTable(nullptr, &length), HWQ_INVALID_PARAMETER)
      << "a length but no buffer";
  EXPECT_EQ(length, size);
  EXPECT_EQ(HwqGetPciIrqRoutingTable(buffer.data(), nullptr), HWQ_INVALID_PARAMETER);
}

TEST_F(FirmwareTables, InterruptRoutingTablesOfInvalidSizeArePassedOver) {
  struct Case {
    const char* size;
    const char* line;
  };
  // 32 is the header alone; 0xFFF0 would run past the BIOS area.
  for (const Case& c : {Case{"32", "IRQ table size of 32 bytes not valid.\n"},
                        Case{"40", "IRQ table size of 40 bytes not valid.\n"},
                        Case{"0xFFF0", "IRQ table size of 65520 bytes not valid.\n"}}) {
    // Size 40 leaves 8 bytes after the header, half of a 16-byte slot entry. A table of refused
    // size counts as no table, so the status is HWQ_NOT_IMPLEMENTED.
    ResetPlatform();
    UseMachine(MachineDescription().Set({{"pir", "table_size", c.size}}));
    uint32_t length = 4096;
    std::vector<uint8_t> buffer(length);
    EXPECT_EQ(HwqGetPciIrqRoutingTable(buffer.data(), &length), HWQ_NOT_IMPLEMENTED) << c.size;
    EXPECT_TRUE(Printed(c.line)) << c.size;
  }
}

TEST_F(FirmwareTables, TheIscsiBootTableNamesTheBootAdapters) {
  UseDefaultMachine();
  EXPECT_EQ(_HwqFindIbft(), Record().ibft);
  EXPECT_TRUE(Printed("Scanning low mem for iBFT table in 393216 byte chunks\n"));
  EXPECT_TRUE(Printed("OEM ID Matched. Returning address of the table.\n"));
  struct Case {
    uint32_t bus, device, function;
    bool boots;
  };
  // Bus 0, device 3 has the right number in the wrong field, so bus and device must be compared
  // separately.
  for (const Case& c :
       {Case{3, 0, 0, true}, Case{3, 0, 1, true}, Case{4, 0, 0, false}, Case{0, 3, 0, false}}) {
    HWQ_DEVICE_LOCATION location = {};
    location.PciAddress = HwqMakePciAddress(0, c.bus, c.device, c.function);
    ClearDebugLines();
    EXPECT_EQ(HwqIsIscsiBootAdapter(location), c.boots) << c.bus << ":" << c.device;
    EXPECT_TRUE(Printed("Testing against nic 1 @ b/d/f = 3/0/0\n"));
    // The first match ends the comparison, so nic 2 is skipped for 3/0/0 alone.
    EXPECT_EQ(Printed("Testing against nic 2 @ b/d/f = 3/0/1\n"), !(c.bus == 3 && c.function == 0));
    EXPECT_TRUE(Printed(c.boots ? "iSCSI table was Found\n" : "iSCSI table was Not Found\n"));
  }
}

TEST_F(FirmwareTables, AnIscsiTableOfAnotherMakerIsPassedOver) {
  UseMachine(MachineDescription().Set({{"ibft", "oem_id", "OTHER"}, {"ibft", "nic1", "3:0.0"}}));
  EXPECT_EQ(_HwqFindIbft(), 0u);
  EXPECT_TRUE(Printed("Found a match for the table's signature. Checking for ORVIK OEM ID\n"));
  EXPECT_TRUE(Printed("OEM ID did not match (SIMIBFT )\n")) << "the OEM table ID, blank-padded";
  HWQ_DEVICE_LOCATION location = {};
  location.PciAddress = HwqMakePciAddress(0, 3, 0, 0);
  // Adapter 3/0/0 is the one that the refused table names; it must not count as a boot adapter.
  EXPECT_FALSE(HwqIsIscsiBootAdapter(location));
  FailAllocationsAfter(0);
  EXPECT_FALSE(HwqIsIscsiBootAdapter(location));
  FailAllocationsAfter(-1);
}

TEST_F(FirmwareTables, InDriverModeTheAreasAreSearchedInACopy) {
  // The driver's mappings cannot be read in place: each area is copied into library memory.
  UseDefaultMachine();
  SetDirectAccessMode(false);
  const sim::FirmwareRecord record = Record();
  EXPECT_EQ(_HwqFindRsdp(0xE0000), record.rsdp);
  EXPECT_EQ(_HwqFindMcfgBaseAddress(0xE0000), 0xE0000000u);
  EXPECT_EQ(_HwqFindSmbiosEntryPoint(), record.smbios_entry_point);
  EXPECT_EQ(_HwqFindIbft(), record.ibft);
  const std::vector<uint8_t> header = Physical(record.pir, 32);
  const uint32_t size = static_cast<uint32_t>(header[6] | header[7] << 8);
  std::vector<uint8_t> buffer(size);
  uint32_t length = size;
  EXPECT_EQ(HwqGetPciIrqRoutingTable(buffer.data(), &length), HWQ_SUCCESS);
  EXPECT_EQ(buffer, Physical(record.pir, size));

  // No room for the copy: the routing table says so, the searches find nothing.
  FailAllocationsAfter(1);
  // This call has a status to report the failed allocation with. The two searches below return an
  // address, so their 0 stands both for a table that is not there and for an area that could not
  // be copied.
  EXPECT_EQ(HwqGetPciIrqRoutingTable(buffer.data(), &length), HWQ_RESOURCE_ALLOCATION_FAILED);
  FailAllocationsAfter(0);
  EXPECT_EQ(_HwqFindSmbiosEntryPoint(), 0u);
  EXPECT_EQ(_HwqFindIbft(), 0u);
  FailAllocationsAfter(-1);
  SetDirectAccessMode(true);
}

TEST_F(FirmwareTables, LowMemoryThatDoesNotMapHasNoIscsiTable) {
  // RAM from 1 MiB only: nothing maps below it.
  UseMachine(MachineDescription().Set({{"memory", "ranges", "0x100000:8M"},
                                       {"acpi", "present", "no"},
                                       {"smbios", "present", "no"},
                                       {"pir", "present", "no"},
                                       {"option_cards", "anchors", "none"}}));
  EXPECT_EQ(_HwqFindIbft(), 0u);
  EXPECT_TRUE(Printed("HwqMmapFailed, cannot look for iSCSI table\n"));
  // The BIOS area from 0xE0000 lies below this RAM too, so these searches must also end with 0
  // when there is nothing to map.
  EXPECT_EQ(_HwqFindRsdp(0xE0000), 0u);
  EXPECT_EQ(_HwqFindSmbiosEntryPoint(), 0u);
  uint32_t length = 0;
  // Only success is ruled out; the exact status is left open.
  EXPECT_NE(HwqGetPciIrqRoutingTable(nullptr, &length), HWQ_SUCCESS);
}

}  // namespace
