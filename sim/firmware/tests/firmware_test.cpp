// The firmware tables of a simulated machine, read the way firmware-table readers read them:
// SMBIOS entry point and structures, the raw SMBIOS view of GetSystemFirmwareTable with the
// option-card anchors, ACPI root pointer and tables, $PIR and iBFT, and the description switches
// that damage or leave out tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "sim/firmware/tables.h"
#include "sim/hw/physmem.h"
#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"
#include "windows.h"

namespace {

// Builds small machines from a description and checks their firmware tables twice: as bytes in
// physical memory, the way a reader scanning for signatures finds them, and through
// GetSystemFirmwareTable. Each test starts with Open, which lays its own description lines over a
// common base machine and points memory_ at the new machine's RAM; the reading helpers need that
// first. Small helpers scan, decode little-endian numbers and add up checksums. Later tests switch
// on damage or leave tables out and check that just the intended part changes.
constexpr DWORD kRsmb = 0x52534D42;
constexpr DWORD kAcpi = 0x41435049;

// 4 MB of RAM, the ECAM window at 0xC0000000, two option cards and an iSCSI boot NIC.
simtest::MachineDescription FirmwareMachine() {
  simtest::MachineDescription d;
  d.MemorySize("4M");
  d.PciSpace().Set("ecam_base", "0xC0000000");
  // Other tests count on these values: the cards' places reappear in $PIR, the interval in the
  // sensor area, and nic1 as bus 3, device 0, function 1 in iBFT.
  d.Set({{"smbios", "manufacturer", "Test Maker"},
         {"option_cards", "sensor_interval", "30"},
         {"option card a", "bus", "3"},
         {"option card a", "device", "0"},
         {"option card b", "bus", "4"},
         {"option card b", "device", "2"},
         {"ibft", "nic1", "3:0.1"}});
  return d;
}

class FirmwareTest : public ::testing::Test {
 protected:
  // The base machine with the test's own lines, which win over the base machine's.
  sim::Machine& Open(const simtest::DescriptionLines& changes = {}) {
    simtest::MachineDescription d = FirmwareMachine();
    d.Set(changes);
    sim::Machine& m = folder_.Open("firmware-test", d);
    // Set again on every Open, because several tests open one machine after another and the old
    // pointer would belong to the previous one.
    memory_ = &m.Get<sim::PhysicalMemory>();
    return m;
  }
  // Injected faults are not part of the machine folder, so they are cleared here, or a leftover
  // one could fail a call in the next test.
  void TearDown() override { sim::ClearFaults(); }
  std::vector<uint8_t> Bytes(uint64_t address, size_t length) {
    std::vector<uint8_t> out(length);
    // EXPECT rather than ASSERT, since the fatal form cannot be used in a function that returns a
    // value. A failed read is reported and the test goes on with zeros.
    EXPECT_TRUE(memory_->Read(address, out.data(), length));
    return out;
  }
  uint32_t U32(uint64_t address) {
    uint64_t v = 0;
    EXPECT_TRUE(memory_->ReadValue(address, 4, &v));
    return static_cast<uint32_t>(v);
  }
  // First 16-byte boundary in [from, to) where `text` stands; 0 when none.
  uint64_t Scan(uint64_t from, uint64_t to, const char* text, uint64_t step = 16) {
    size_t n = std::strlen(text);
    // The range is read in one piece, so all of it must be readable. Because 0 means not found,
    // callers check the result before using it as an address.
    auto area = Bytes(from, to - from);
    for (size_t at = 0; at + n <= area.size(); at += step)
      if (std::memcmp(&area[at], text, n) == 0) return from + at;
    return 0;
  }
  std::vector<uint8_t> Rsmb() {
    // The first call, without a buffer, only asks for the size; the second must return that same
    // size to show that everything was copied.
    UINT size = GetSystemFirmwareTable(kRsmb, 0, nullptr, 0);
    std::vector<uint8_t> out(size);
    EXPECT_EQ(GetSystemFirmwareTable(kRsmb, 0, out.data(), size), size);
    return out;
  }
  simtest::MachineFolder folder_;
  sim::PhysicalMemory* memory_ = nullptr;
};

// Reads n bytes with the lowest first: 00 00 0F 00 gives 0xF0000. n may be at most 8.
uint64_t Le(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// Adds the bytes modulo 256, which is how these tables are checksummed: one byte in each is chosen
// to bring the sum to 0. The range must lie inside the vector.
bool SumsToZero(const std::vector<uint8_t>& bytes, size_t from, size_t length) {
  uint8_t sum = 0;
  for (size_t i = from; i < from + length; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
  return sum == 0;
}

// The positions of a four-character anchor that a correct reader takes: with its 8-byte address
// inside the buffer.
std::vector<size_t> Anchors(const std::vector<uint8_t>& raw, const char* anchor, bool need_room) {
  std::vector<size_t> out;
  // Steps by single bytes, because an anchor may stand at any position within a structure. With
  // need_room, 4 bytes of anchor and 8 of address must fit: in 40 bytes the last accepted position
  // is 28.
  for (size_t i = 0; i + 4 <= raw.size(); ++i)
    if (std::memcmp(&raw[i], anchor, 4) == 0 && (!need_room || i + 12 <= raw.size()))
      out.push_back(i);
  return out;
}

TEST_F(FirmwareTest, SmbiosEntryPointIsValidAndLeadsToTheStructures) {
  sim::Machine& m = Open();
  uint64_t ep_at = Scan(0xF0000, 0x100000, "_SM_");
  ASSERT_NE(ep_at, 0u);
  auto ep = Bytes(ep_at, 31);
  EXPECT_EQ(ep[5], 0x1F);
  EXPECT_TRUE(SumsToZero(ep, 0, 31));
  EXPECT_EQ(std::memcmp(&ep[16], "_DMI_", 5), 0);
  // The inner part starting at "_DMI_" has a checksum of its own over 15 bytes, besides the one
  // over all 31.
  EXPECT_TRUE(SumsToZero(ep, 16, 15));
  EXPECT_EQ(ep[6], 2);
  EXPECT_EQ(ep[7], 7);
  uint16_t length = static_cast<uint16_t>(Le(&ep[22], 2));
  uint32_t address = static_cast<uint32_t>(Le(&ep[24], 4));
  uint16_t count = static_cast<uint16_t>(Le(&ep[28], 2));

  // Walk the structures: formatted part, then strings up to the double zero.
  auto table = Bytes(address, length);
  std::vector<int> types;
  size_t largest = 0, at = 0;
  std::string manufacturer;
  while (at + 4 <= table.size()) {
    size_t start = at;
    types.push_back(table[at]);
    // The second byte of a structure is the length of its formatted part, so the strings start
    // right behind that.
    size_t strings = at + table[at + 1];
    if (table[at] == 1) manufacturer = reinterpret_cast<const char*>(&table[strings]);
    at = strings;
    while (at + 1 < table.size() && !(table[at] == 0 && table[at + 1] == 0)) ++at;
    at += 2;
    // Measured with strings and closing zeros, since the entry point's largest-structure field is
    // compared with this value below.
    largest = std::max(largest, at - start);
    if (types.back() == 127) break;
  }
  // Type 127 ends the table, so the walk must stop exactly at the stated length. Bytes left over,
  // or a walk beyond the end, both fail here.
  EXPECT_EQ(at, table.size());
  EXPECT_EQ(types, (std::vector<int>{0, 1, 224, 127}));
  EXPECT_EQ(types.size(), count);
  EXPECT_EQ(Le(&ep[8], 2), largest);
  EXPECT_EQ(manufacturer, "Test Maker");
  EXPECT_EQ(table[1],
            0x18);  // BIOS information long enough for the characteristics extension bytes

  // The firmware's own record must name the addresses found by scanning, so that code using the
  // record and code searching memory see the same table.
  sim::FirmwareRecord record;
  ASSERT_TRUE(sim::LoadFirmwareRecord(m, &record));
  EXPECT_EQ(record.smbios_entry_point, ep_at);
  EXPECT_EQ(record.smbios_table, address);
  EXPECT_EQ(record.smbios_length, length);
}

TEST_F(FirmwareTest, RawSmbiosFollowsTheSizeProtocol) {
  Open();
  // Cleared first, so that the error checked below comes from this call and not from an earlier
  // one.
  SetLastError(0);
  UINT size = GetSystemFirmwareTable(kRsmb, 0, nullptr, 0);
  ASSERT_GT(size, 8u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  // One byte too small is the boundary case: the call returns the needed size, and the 0xCC
  // filling shows that it wrote nothing at the start.
  std::vector<uint8_t> small(size - 1, 0xCC);
  EXPECT_EQ(GetSystemFirmwareTable(kRsmb, 0, small.data(), size - 1), size);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(small[0], 0xCC);  // nothing copied

  // A buffer with room to spare must get exactly size bytes; the 0xCC right behind them has to
  // survive.
  std::vector<uint8_t> raw(size + 16, 0xCC);
  EXPECT_EQ(GetSystemFirmwareTable(kRsmb, 0, raw.data(), size + 16), size);
  EXPECT_EQ(raw[size], 0xCC);
  EXPECT_EQ(raw[0], 0);  // Used20CallingMethod
  EXPECT_EQ(raw[1], 2);  // SMBIOSMajorVersion
  EXPECT_EQ(raw[2], 7);  // SMBIOSMinorVersion
  uint32_t length = static_cast<uint32_t>(Le(&raw[4], 4));
  // The raw view puts 8 bytes in front of the table: calling method, versions and a 4-byte length
  // that does not count them.
  EXPECT_EQ(length + 8, size);
  uint64_t ep = Scan(0xF0000, 0x100000, "_SM_");
  auto table = Bytes(U32(ep + 24), length);
  // Behind those 8 bytes stands the same table that the entry point, at its offset 24, gives the
  // address of.
  EXPECT_TRUE(std::equal(table.begin(), table.end(), raw.begin() + 8));
}

TEST_F(FirmwareTest, RawSmbiosHoldsTheOptionCardAnchorsWithTheAreaAddresses) {
  sim::Machine& m = Open();
  sim::FirmwareRecord record;
  ASSERT_TRUE(sim::LoadFirmwareRecord(m, &record));
  auto raw = Rsmb();
  // Exactly one match is required below, because a second "$OCS" by chance would leave a reader
  // unsure which address to take.
  auto ocs = Anchors(raw, "$OCS", true);
  auto ocb = Anchors(raw, "$OCB", true);
  ASSERT_EQ(ocs.size(), 1u);
  ASSERT_EQ(ocb.size(), 1u);
  uint64_t sensor = Le(&raw[ocs[0] + 4], 8);
  uint64_t data = Le(&raw[ocb[0] + 4], 8);
  EXPECT_EQ(sensor, record.sensor_area);
  EXPECT_EQ(data, record.data_area);
  EXPECT_NE(sensor, 0u);
  EXPECT_NE(data, 0u);
  EXPECT_EQ(U32(sensor + 0x20), 30u);  // the sensor area's interval word
  EXPECT_EQ(U32(sensor + 0x38), 2u);   // its card count
  EXPECT_EQ(U32(data + 0x38), 2u);
}

TEST_F(FirmwareTest, AnchorSwitchesPlaceOrLeaveOutTheAnchors) {
  {
    // Here anchors leaves only the data anchor in its normal place, and anchor_at_end adds the
    // sensor anchor as the very end of the table.
    Open({{"option_cards", "anchors", "data"}, {"option_cards", "anchor_at_end", "sensor"}});
    auto raw = Rsmb();
    auto loose = Anchors(raw, "$OCS", false);
    ASSERT_EQ(loose.size(), 1u);
    // The 4-byte anchor leaves 7 bytes for an address of 8. A reader that does not check the room
    // would read one byte past the buffer, and the next line shows that a careful one finds
    // nothing.
    EXPECT_EQ(loose[0], raw.size() - 11);  // in the last 11 bytes: its address does not fit
    EXPECT_TRUE(Anchors(raw, "$OCS", true).empty());
    EXPECT_EQ(Anchors(raw, "$OCB", true).size(), 1u);
  }
  {
    Open({{"option_cards", "anchors", "none"}});
    auto raw = Rsmb();
    EXPECT_TRUE(Anchors(raw, "$OCS", false).empty());
    EXPECT_TRUE(Anchors(raw, "$OCB", false).empty());
    // Counts the value anywhere in the raw data, not only as a structure type, so it would also
    // fail if another field of the base machine held 224.
    EXPECT_EQ(std::count(raw.begin(), raw.end(), 224), 0);
  }
}

TEST_F(FirmwareTest, AcpiTablesAreFoundByAPlainReader) {
  sim::Machine& m = Open();
  uint64_t rsdp_at = Scan(0xE0000, 0x100000, "RSD PTR ");
  ASSERT_NE(rsdp_at, 0u);
  auto rsdp = Bytes(rsdp_at, 36);
  // Two checksums are tested: the first 20 bytes are the ACPI 1.0 part with its own sum, and all
  // 36 have the extended one.
  EXPECT_TRUE(SumsToZero(rsdp, 0, 20));
  EXPECT_EQ(rsdp[15], 2);
  EXPECT_TRUE(SumsToZero(rsdp, 0, 36));
  uint32_t rsdt_at = static_cast<uint32_t>(Le(&rsdp[16], 4));
  auto header = Bytes(rsdt_at, 36);
  ASSERT_EQ(std::memcmp(header.data(), "RSDT", 4), 0);
  uint32_t length = static_cast<uint32_t>(Le(&header[4], 4));
  // Fatal on purpose: the loop below computes length - 36 without a sign, and a shorter table
  // would make that a huge count.
  ASSERT_GE(length, 36u);
  auto rsdt = Bytes(rsdt_at, length);
  EXPECT_TRUE(SumsToZero(rsdt, 0, length));

  uint64_t mcfg = 0, asf = 0;
  std::vector<uint64_t> entries;
  // The entries behind the 36-byte header are 4-byte addresses; a length of 44 would mean two
  // tables.
  for (size_t i = 0; i < (length - 36) / 4; ++i) {
    uint32_t entry = static_cast<uint32_t>(Le(&rsdt[36 + 4 * i], 4));
    entries.push_back(entry);
    // The first 8 bytes hold signature and length, so the table's size is known before the whole
    // of it is read and summed.
    auto sig = Bytes(entry, 8);
    auto table = Bytes(entry, static_cast<size_t>(Le(&sig[4], 4)));
    EXPECT_TRUE(SumsToZero(table, 0, table.size()));
    if (std::memcmp(sig.data(), "MCFG", 4) == 0) mcfg = entry;
    if (std::memcmp(sig.data(), "ASF!", 4) == 0) asf = entry;
  }
  ASSERT_NE(mcfg, 0u);
  ASSERT_NE(asf, 0u);
  auto mcfg_bytes = Bytes(mcfg, 60);
  EXPECT_EQ(Le(&mcfg_bytes[4], 4), 60u);
  // Offset 44 is the 36-byte header plus 8 reserved bytes; the first window's base address starts
  // there, followed by segment, first bus and last bus.
  EXPECT_EQ(Le(&mcfg_bytes[44], 4), 0xC0000000u);  // from [pci] ecam_base
  EXPECT_EQ(Le(&mcfg_bytes[52], 2), 0u);           // segment
  EXPECT_EQ(mcfg_bytes[54], 0);
  EXPECT_EQ(mcfg_bytes[55], 255);

  // The XSDT lists the same tables with 64-bit addresses.
  auto xsdt = Bytes(Le(&rsdp[24], 8), 36 + 8 * entries.size());
  EXPECT_EQ(std::memcmp(xsdt.data(), "XSDT", 4), 0);
  for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(Le(&xsdt[36 + 8 * i], 8), entries[i]);

  // The ACPI 2.0 GUID block in low memory names the same root pointer.
  auto low = Bytes(0, 0xA0000);
  uint64_t named = 0;
  // The block is a 16-byte GUID followed by an 8-byte address, hence 24 bytes of room. It may
  // stand on 8-byte boundaries, which a scan in steps of 16 could miss.
  for (size_t at = 0; at + 24 <= low.size(); at += 8)
    if (std::memcmp(&low[at], sim::kAcpi20TableGuid, 16) == 0) {
      named = Le(&low[at + 16], 8);
      break;
    }
  EXPECT_EQ(named, rsdp_at);
  // Written out a second time on purpose: the search above uses the firmware's own constant, so
  // only this comparison would notice a wrong byte in it.
  const uint8_t guid[16] = {0x71, 0xE8, 0x68, 0x88, 0xF1, 0xE4, 0xD3, 0x11,
                            0xBC, 0x22, 0x00, 0x80, 0xC7, 0x3C, 0x88, 0x81};
  EXPECT_EQ(std::memcmp(guid, sim::kAcpi20TableGuid, 16), 0);

  // The OS view of one table.
  std::vector<uint8_t> os(60);
  // The table's name is its four signature bytes read as a little-endian number, which is why
  // "MCFG" seems to stand backwards.
  EXPECT_EQ(GetSystemFirmwareTable(kAcpi, 0x4746434D /* "MCFG" */, os.data(), 60), 60u);
  EXPECT_TRUE(std::equal(os.begin(), os.end(), mcfg_bytes.begin()));
  std::vector<uint8_t> asf_table;
  EXPECT_TRUE(sim::ReadAcpiTable(m, "ASF!", &asf_table));
}

TEST_F(FirmwareTest, AcpiSwitchesDamageOrLeaveOutTables) {
  struct Case {
    const char* key;  // of [acpi]
    const char* value;
    uint32_t rsdt_length;   // stated, 0: not checked
    const char* signature;  // of the root table
    bool mcfg;              // MCFG listed
  };
  const Case cases[] = {
      {"rsdt_length", "20", 20, "RSDT", true},
      {"rsdt_length", "0x7FFFFFF0", 0x7FFFFFF0, "RSDT", true},
      {"rsdt_signature", "XSDX", 0, "XSDX", true},
      {"tables", "APIC, ASF!", 0, "RSDT", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    // Each case opens a fresh machine with a single change, so the effects of two switches never
    // mix.
    Open({{"acpi", c.key, c.value}});
    uint64_t rsdp = Scan(0xE0000, 0x100000, "RSD PTR ");
    ASSERT_NE(rsdp, 0u);
    // The root table is reached through the root pointer and not by its signature, because one
    // case changes that signature.
    uint32_t rsdt = U32(rsdp + 16);
    auto header = Bytes(rsdt, 36);
    EXPECT_EQ(std::string(header.begin(), header.begin() + 4), c.signature);
    if (c.rsdt_length) {
      EXPECT_EQ(Le(&header[4], 4), c.rsdt_length);
    }
    bool mcfg = false;
    // Goes through three entries instead of trusting the stated length, which is false in two
    // cases: 20 is less than the header itself, and 0x7FFFFFF0 reaches far beyond the 4 MB of RAM.
    for (uint64_t at = rsdt + 36; at + 4 <= rsdt + 36 + 4 * 3; at += 4) {
      uint32_t entry = U32(at);
      // When fewer than three tables are listed, the words behind them need not be addresses. Zero
      // and anything from 1 MB up is passed over before memory is read.
      if (entry && entry < 0x100000 && std::memcmp(Bytes(entry, 4).data(), "MCFG", 4) == 0)
        mcfg = true;
    }
    EXPECT_EQ(mcfg, c.mcfg);
  }

  // Without a root pointer in the BIOS area only the GUID block leads to the tables.
  Open({{"acpi", "rsdp_address", "none"}});
  EXPECT_EQ(Scan(0xE0000, 0x100000, "RSD PTR "), 0u);
  // Looks for the first four bytes of the GUID, none of them zero, so strlen in Scan sees all
  // four.
  uint64_t block = Scan(0, 0xA0000, "\x71\xE8\x68\x88", 8);
  ASSERT_NE(block, 0u);
  uint64_t target = Le(Bytes(block + 16, 8).data(), 8);
  auto rsdp = Bytes(target, 36);
  EXPECT_EQ(std::memcmp(rsdp.data(), "RSD PTR ", 8), 0);
  EXPECT_TRUE(SumsToZero(rsdp, 0, 36));
}

TEST_F(FirmwareTest, SmbiosSwitchesDamageOrLeaveOutTheTable) {
  Open({{"smbios", "corrupt", "checksum"}});
  auto ep = Bytes(Scan(0xF0000, 0x100000, "_SM_"), 31);
  EXPECT_FALSE(SumsToZero(ep, 0, 31));
  EXPECT_TRUE(SumsToZero(ep, 16, 15));
  Open({{"smbios", "corrupt", "dmi_checksum"}});
  ep = Bytes(Scan(0xF0000, 0x100000, "_SM_"), 31);
  // The outer sum covers the inner 15 bytes too, so it can only come out right if it was computed
  // with the damaged inner checksum in place.
  EXPECT_TRUE(SumsToZero(ep, 0, 31));
  EXPECT_FALSE(SumsToZero(ep, 16, 15));

  Open({{"smbios", "present", "no"}});
  EXPECT_EQ(Scan(0xF0000, 0x100000, "_SM_"), 0u);
  SetLastError(0);
  // A missing table gives size 0 and a not-found error, unlike the size question above, which
  // reports a buffer that is too small.
  EXPECT_EQ(GetSystemFirmwareTable(kRsmb, 0, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
}

TEST_F(FirmwareTest, DescribedStructuresJoinTheTable) {
  Open({{"smbios structure rom services", "type", "212"},
        {"smbios structure rom services", "data",
         "24 43 52 55 00 00 0F 00 00 00 00 00 00 00 01 00 00 10 00 00"},
        {"smbios structure rom services", "strings", "first|second"}});
  auto raw = Rsmb();
  auto at = Anchors(raw, "$CRU", false);
  ASSERT_EQ(at.size(), 1u);
  // The described data starts right behind the 4-byte structure header, so the structure itself
  // begins 4 bytes before the text.
  size_t s = at[0] - 4;
  EXPECT_EQ(raw[s], 212);
  // The builder works out the length: 4 bytes of header and 20 of data.
  EXPECT_EQ(raw[s + 1], 24);
  EXPECT_EQ(Le(&raw[s + 8], 4), 0x000F0000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&raw[s + 24])), "first");
  // "first" and its zero take 6 bytes from offset 24, which puts the second string at 30.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&raw[s + 30])), "second");
}

TEST_F(FirmwareTest, PirAndIbftAreValid) {
  Open();
  uint64_t pir_at = Scan(0xE0000, 0x100000, "$PIR");
  ASSERT_NE(pir_at, 0u);
  uint16_t size = static_cast<uint16_t>(Le(Bytes(pir_at + 6, 2).data(), 2));
  // 32 bytes of header and three entries of 16 make 80, the number the checksum test below uses.
  EXPECT_EQ(size, 32 + 16 * 3);  // the router and the two cards
  auto pir = Bytes(pir_at, size);
  EXPECT_TRUE(SumsToZero(pir, 0, size));
  // The device number stands in the upper five bits and the function in the lower three: 31 << 3
  // is 0xF8.
  EXPECT_EQ(pir[32 + 1], 31 << 3);  // the router's own entry comes first
  EXPECT_EQ(pir[64], 4);            // then the cards: the second on bus 4
  EXPECT_EQ(pir[65], 2 << 3);       // device 2

  uint64_t ibft_at = Scan(0xA0000, 0x100000, "iBFT");
  ASSERT_NE(ibft_at, 0u);
  auto header = Bytes(ibft_at, 48);
  EXPECT_EQ(std::string(header.begin() + 10, header.begin() + 15), "ORVIK");
  auto ibft = Bytes(ibft_at, static_cast<size_t>(Le(&header[4], 4)));
  EXPECT_GE(ibft.size(), sim::kIbftFixedSize);
  EXPECT_TRUE(SumsToZero(ibft, 0, ibft.size()));
  // Bus, device and function are packed into 16 bits, so 3:0.1 becomes 0x0301.
  EXPECT_EQ(Le(&ibft[0xF8], 2), (3u << 8) | (0u << 3) | 1u);
  EXPECT_EQ(Le(&ibft[0x198], 2), 0u);  // no second NIC

  Open({{"pir", "table_size", "32"}, {"pir", "bad_checksum", "yes"}, {"ibft", "present", "no"}});
  pir_at = Scan(0xE0000, 0x100000, "$PIR");
  EXPECT_EQ(Le(Bytes(pir_at + 6, 2).data(), 2), 32u);
  // Sums the 80 bytes really written, not the 32 now stated, since the false size must not decide
  // what is checked.
  EXPECT_FALSE(SumsToZero(Bytes(pir_at, 80), 0, 80));
  EXPECT_EQ(Scan(0xA0000, 0x100000, "iBFT"), 0u);
}

TEST_F(FirmwareTest, FirmwareTableCallFailsCleanly) {
  Open();
  SetLastError(0);
  EXPECT_EQ(GetSystemFirmwareTable(0x58585858, 0, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(GetSystemFirmwareTable(kAcpi, 0x54534146 /* "FAST" */, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
  // The last argument limits the fault to one call: the next call fails with the injected error,
  // and the one after it succeeds again.
  sim::FailCall("GetSystemFirmwareTable", ERROR_ACCESS_DENIED, 1);
  EXPECT_EQ(GetSystemFirmwareTable(kRsmb, 0, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_GT(GetSystemFirmwareTable(kRsmb, 0, nullptr, 0), 0u);
}

TEST_F(FirmwareTest, DescriptionsThatCannotBeBuiltAreRefusedWithAClearError) {
  const struct {
    simtest::DescriptionLines changes;
    const char* message;
  } cases[] = {
      {{{"option_cards", "sensor_area", "0xF0000"}}, "overlaps"},
      {{{"option_cards", "data_area", "0x380000"}}, "DMA pool"},
      {{{"option_cards", "sensor_area", "0x500000"}}, "does not lie in RAM"},
      {{{"option_cards", "anchors", "some"}},
       "anchors = \"some\" is not one of both, sensor, data, none"},
      {{{"option_cards", "smbios_type", "5"}}, "OEM type"},
      {{{"option_cards", "data_stride", "16"}}, "data_stride"},
      {{{"option card c", "device", "1"}}, "needs bus"},
      {{{"option card c", "bus", "3"}, {"option card c", "device", "40"}}, "largest value 31"},
      {{{"acpi", "tables", "APIC, DSDT"}}, "DSDT"},
      {{{"smbios", "version", "3.0"}}, "2.x"},
      {{{"smbios", "uefi", "maybe"}}, "not yes or no"},
      {{{"ibft", "address", "0x90000"}}, "[ibft] address"},
      {{{"ibft", "nic1", "3-0"}}, "bus:device.function"},
      {{{"smbios structure x", "type", "200"}, {"smbios structure x", "data", "0G"}},
       "not hexadecimal"},
  };
  for (const auto& c : cases) {
    try {
      Open(c.changes);
      // Reached only when Open did not throw. It records the failure without ending the loop, so
      // the other descriptions are still tried.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const std::runtime_error& e) {
      // Only part of the message is compared, which leaves the wording around it free to change;
      // the full text is printed when the part is missing.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
