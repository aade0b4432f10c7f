// Damaged firmware input to the ROM and SMBIOS discovery: a "$CRU" record whose entry lies past
// its area, WMI answers of the wrong shape, a structure table that breaks off. Each leaves the
// driver without what it could not trust, answering as it does without it; nothing crashes.
#include <cstring>

#include "core_fixture.h"
#include "sim/firmware/rom_service.h"
#include "sim/firmware/tables.h"
#include "sim/hw/physmem.h"

namespace coretest {
namespace {

class CoreFirmwareInput : public CoreDriverTest {
 protected:
  // The machine opened, its firmware changed by `damage`, then the drivers started (the
  // discovery runs after the core device's first entry to D0).
  template <typename Damage>
  void BootDamaged(const std::string& tag, simtest::MachineDescription d, Damage damage) {
    d.Set({{"rom service", "address", "0xFC000"},
           {"rom service", "length", "0x400"},
           {"rom service", "entry", "0x100"}});
    folder_.Open(tag, d);
    damage();
    ASSERT_EQ(StartDrivers(), 0u);
    ASSERT_TRUE(CoreLoaded());
  }
  // Ends one machine's drivers before the next case boots another.
  void Shutdown() {
    for (HANDLE h : handles_) CloseHandle(h);
    handles_.clear();
    device_ = INVALID_HANDLE_VALUE;
    StopDrivers();
  }
  // The structure table as the firmware placed it in memory.
  static uint64_t TableAddress(uint32_t* length) {
    sim::FirmwareRecord record;
    std::string error;
    EXPECT_TRUE(sim::LoadFirmwareRecord(sim::Machine::Current(), &record, &error)) << error;
    *length = record.smbios_length;
    return record.smbios_table;
  }
  static sim::PhysicalMemory& Memory() {
    return sim::Machine::Current().Get<sim::PhysicalMemory>();
  }
  // The physical address of the type-212 structure that reads "$CRU" (its signature at 4).
  static uint64_t CruRecord() {
    uint32_t length = 0;
    const uint64_t table = TableAddress(&length);
    std::vector<uint8_t> bytes(length);
    EXPECT_TRUE(Memory().Read(table, bytes.data(), bytes.size()));
    for (size_t at = 0; at + 8 <= bytes.size(); ++at)
      if (bytes[at] == 212 && std::memcmp(&bytes[at + 4], "$CRU", 4) == 0) return table + at;
    ADD_FAILURE() << "no $CRU record";
    return 0;
  }
  static void Put32At(uint64_t address, uint32_t value) {
    Bytes b(4);
    Put32(b, 0, value);
    ASSERT_TRUE(Memory().Write(address, b.data(), b.size()));
  }
  static sim::RomService& Rom() { return sim::Machine::Current().Get<sim::RomService>(); }
  // A permitted ROM call (function 2, sub-function 3): whether it reached the ROM.
  bool RomCalled() {
    Rom().ClearCalls();
    Bytes in(32, 0);
    Put32(in, 0, 0x0203);
    Answer a = Call(0x222EEC, in, 32);
    EXPECT_EQ(a.status, kSuccess);
    EXPECT_EQ(a.bytes, 32u);
    if (Rom().Calls().empty()) {
      EXPECT_EQ(a.output[1], 1) << "AH 1";
      EXPECT_EQ(U32(a.output, 28) & 1, 1u) << "carry";
    }
    return !Rom().Calls().empty();
  }
};

// The entry at or past the end of its area (length 0x400 at 0xFC000), or an area larger than any
// ROM's: no ROM service. The unchanged record is called.
TEST_F(CoreFirmwareInput, ACruEntryPastItsAreaLeavesNoRomService) {
  struct Case {
    const char* what;
    uint32_t length, offset;
    bool called;
  } cases[] = {{"as described", 0x400, 0x100, true},
               {"entry at the area's end", 0x400, 0x400, false},
               {"entry far past it", 0x400, 0xFFFFFFF0, false},
               {"area of 1 GiB", 0x40000000, 0x100, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BootDamaged("core-cru", CoreServerDescription(), [&] {
      const uint64_t record = CruRecord();
      Put32At(record + 16, c.length);
      Put32At(record + 20, c.offset);
    });
    EXPECT_EQ(RomCalled(), c.called);
    Shutdown();
  }
}

// WMI answers of the wrong shape leave the table unknown: the table requests answer
// STATUS_INVALID_DEVICE_REQUEST, no "$CRU" record is found, a physical read still answers.
TEST_F(CoreFirmwareInput, AMalformedWmiAnswerLeavesTheTableUnknown) {
  for (const char* shape : {"two-instances", "fixed-size", "instance-outside", "size-overrun"}) {
    SCOPED_TRACE(shape);
    simtest::MachineDescription d = CoreServerDescription();
    d.Set({{"kernel", "smbios wmi", shape}});
    BootDamaged("core-wmi", d, [] {});
    EXPECT_FALSE(RomCalled());  // which waits for the discovery to finish
    EXPECT_EQ(Call(0x222EF4, {}, 8).status, kInvalidDeviceRequest);
    EXPECT_EQ(Call(0x222EF8, {}, 4096).status, kInvalidDeviceRequest);
    Answer bios = Call(0x72154, Bytes({0x00, 0x00, 0x0F, 0x00}), 16);
    EXPECT_EQ(bios.status, kSuccess);
    EXPECT_EQ(bios.bytes, 16u);
    Shutdown();
  }
}

// A structure table that breaks off: the driver serves it as the firmware gave it, but its walk
// stops where a structure is shorter than its header or its strings run past the table.
TEST_F(CoreFirmwareInput, AMalformedSmbiosTableEndsTheWalk) {
  struct Case {
    const char* what;
    uint8_t first_length;  // the first structure's formatted length; 0: unchanged
    bool strings_run_out;  // the table's last bytes no longer close a string set
    bool called;
  } cases[] = {{"a structure shorter than its header", 2, false, false},
               {"strings running past the table", 0, true, true},
               {"both", 3, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BootDamaged("core-smbios", CoreServerDescription(), [&] {
      uint32_t length = 0;
      const uint64_t table = TableAddress(&length);
      if (c.first_length) ASSERT_TRUE(Memory().Write(table + 1, &c.first_length, 1));
      if (c.strings_run_out) {
        const uint8_t text[2] = {'x', 'x'};
        ASSERT_TRUE(Memory().Write(table + length - 2, text, 2));
      }
    });
    // "$CRU" lies before the table's end structure: the walk reaches it unless it stopped first.
    // (The ROM call waits for the discovery to finish.)
    EXPECT_EQ(RomCalled(), c.called);
    Answer size = Call(0x222EF4, {}, 8);
    ASSERT_EQ(size.status, kSuccess);
    uint32_t length = 0;
    TableAddress(&length);
    EXPECT_EQ(U32(size.output, 0), length);
    Shutdown();
  }
}

}  // namespace
}  // namespace coretest
