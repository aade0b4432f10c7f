// The system ROM service as the core driver finds and calls it: the type-212 "$CRU" record with
// the service area's base, length and entry offset, the area itself in physical memory, and the
// answers of functions 2 and 0x0D with the log of every call; beside it the SMBIOS records the
// health engine reads about memory (types 17, 202 and 219) in their long and short forms, the
// BIOS record's UEFI bit, and a table whose announced length cuts its last structure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/firmware/rom_service.h"
#include "sim/firmware/tables.h"
#include "sim/hw/physmem.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"

namespace {

using RomBytes = std::vector<uint8_t>;

// One SMBIOS structure as the walk finds it: `formatted` holds the 4-byte header and the fixed
// fields, so the offsets used in the tests count from the structure's type byte. The strings that
// follow it are not kept.
struct RomStructure {
  uint8_t type;
  RomBytes formatted;
};

// Reads a little-endian dword. The top byte is widened before its shift, so a value of 0x80 or
// more never lands in the sign bit of an int. `at` throws when the record is too short, instead of
// reading past it.
uint32_t RomLe32(const RomBytes& b, size_t at) {
  return static_cast<uint32_t>(b.at(at) | b.at(at + 1) << 8 | b.at(at + 2) << 16) |
         static_cast<uint32_t>(b.at(at + 3)) << 24;
}

class RomServiceTest : public ::testing::Test {
 protected:
  // Also points `memory_` at the new machine. `Bytes` and `Structures` therefore read the machine
  // opened last, and a test must finish walking one machine before it opens the next.
  sim::Machine& Open(const simtest::DescriptionLines& lines) {
    simtest::MachineDescription d;
    d.MemorySize("4M");
    d.Set(lines);
    sim::Machine& m = folder_.Open("rom-service-test", d);
    memory_ = &m.Get<sim::PhysicalMemory>();
    return m;
  }
  RomBytes Bytes(uint64_t address, size_t length) {
    RomBytes out(length);
    // A failed read marks the test as failed but does not stop it, because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(memory_->Read(address, out.data(), length));
    return out;
  }
  // The structures as a reader walks them, within the length the entry point gives.
  std::vector<RomStructure> Structures(sim::Machine& m, size_t* walked_beyond = nullptr) {
    sim::FirmwareRecord record;
    EXPECT_TRUE(sim::LoadFirmwareRecord(m, &record));
    const RomBytes ep = Bytes(record.smbios_entry_point, 31);
    // Bytes 22-23 of the entry point hold the table's length, low byte first.
    const size_t length = ep[22] | ep[23] << 8;
    // The 64 extra bytes let the walk follow a last structure past the announced length to its
    // terminator. Indexing below is unchecked, so that terminator has to lie within them.
    const RomBytes table = Bytes(record.smbios_table, length + 64);
    std::vector<RomStructure> out;
    size_t at = 0;
    // Only the header must fit within the length. The body may run over the end, which is what
    // `walked_beyond` measures.
    while (at + 4 <= length) {
      const uint8_t type = table[at], formatted = table[at + 1];
      out.push_back({type, RomBytes(table.begin() + static_cast<long>(at),
                                    table.begin() + static_cast<long>(at + formatted))});
      // Strings follow the formatted area and end with two zero bytes; a structure without strings
      // has just the two zeros. With 24 formatted bytes at offset 0 and no strings, the scan stops
      // at 24 and the next structure starts at 26.
      at += formatted;
      while (!(table[at] == 0 && table[at + 1] == 0)) ++at;
      at += 2;
      // Type 127 is the end-of-table structure; anything after it is not part of the table.
      if (type == 127) break;
    }
    // The comparison keeps the unsigned subtraction from wrapping when the walk stops inside the
    // table. A walk ending at 108 in a table of 100 bytes reports 8.
    if (walked_beyond) *walked_beyond = at > length ? at - length : 0;
    return out;
  }
  // Keeps table order, which the tests rely on when they match records by index.
  std::vector<RomStructure> OfType(const std::vector<RomStructure>& all, uint8_t type) {
    std::vector<RomStructure> out;
    for (const auto& s : all)
      if (s.type == type) out.push_back(s);
    return out;
  }
  simtest::MachineFolder folder_;
  // Null until a machine is opened; a test that bypasses `Open` has to set it before reading
  // memory.
  sim::PhysicalMemory* memory_ = nullptr;
};

TEST_F(RomServiceTest, CruRecordAnnouncesTheAreaAndItsEntryPoint) {
  sim::Machine& m = Open({{"rom service", "address", "0xF8000"},
                          {"rom service", "length", "0x200"},
                          {"rom service", "entry", "0x40"}});
  const auto records = OfType(Structures(m), 212);
  ASSERT_EQ(records.size(), 1u);
  const RomBytes& r = records[0].formatted;
  // The last field read below starts at byte 20 and takes four bytes, hence 24.
  ASSERT_GE(r.size(), 24u);
  EXPECT_EQ(std::string(r.begin() + 4, r.begin() + 8), "$CRU");
  EXPECT_EQ(RomLe32(r, 8), 0xF8000u);  // base, low half
  EXPECT_EQ(RomLe32(r, 12), 0u);       // high half
  EXPECT_EQ(RomLe32(r, 16), 0x200u);   // length
  EXPECT_EQ(RomLe32(r, 20), 0x40u);    // entry offset
  // A call gate numbered "$CRU" (0x55524324) at the entry.
  EXPECT_EQ(Bytes(0xF8000 + 0x40, 8), (RomBytes{0x0F, 0x0B, 'R', 'G', 0x24, 0x43, 0x52, 0x55}));
  EXPECT_TRUE(m.Get<sim::RomService>().Present());
}

TEST_F(RomServiceTest, OtherTypeTwelveRecordsAndMissingService) {
  // Puts a second type-212 record ahead of the service's, so the type alone does not identify it;
  // a reader has to compare the signature as well.
  sim::Machine& m = Open({{"rom service", "other_record_first", "yes"}});
  auto records = OfType(Structures(m), 212);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_NE(std::string(records[0].formatted.begin() + 4, records[0].formatted.begin() + 8),
            "$CRU");
  EXPECT_EQ(std::string(records[1].formatted.begin() + 4, records[1].formatted.begin() + 8),
            "$CRU");

  // Here the record is still in the table, but its signature no longer matches.
  sim::Machine& other = Open({{"rom service", "signature", "$XYZ"}});
  records = OfType(Structures(other), 212);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(std::string(records[0].formatted.begin() + 4, records[0].formatted.begin() + 8),
            "$CRU");

  sim::Machine& none = Open({{"smbios", "manufacturer", "No Service"}});
  EXPECT_TRUE(OfType(Structures(none), 212).empty());
  EXPECT_FALSE(none.Get<sim::RomService>().Present());
}

TEST_F(RomServiceTest, FunctionTwoAndNmiCallsAnswerAndAreLogged) {
  sim::Machine& m = Open({{"rom service", "supported_modes", "0xC1"},
                          {"rom service", "configured_mode", "5"},
                          {"rom service", "setup_mode", "7"},
                          {"rom service", "subsystem_status", "2"},
                          {"rom service", "board_groups", "0x00000102"},
                          {"rom service", "boards", "1:4:0x02, 2:0:0"},
                          {"rom service", "modules", "1:0:0x03:0x11:0x22"},
                          {"rom service", "nmi_source", "0x2A"}});
  sim::RomService& rom = m.Get<sim::RomService>();
  // Sets only EAX and EBX; the other registers keep their defaults.
  auto call = [&rom](uint32_t eax, uint32_t ebx = 0) {
    sim::RomRegisters in;
    in.eax = eax;
    in.ebx = ebx;
    return rom.Call(in);
  };
  EXPECT_EQ(call(0x0209).eax & 0xFF, 0xC1u);  // supported modes in AL
  EXPECT_EQ(call(0x0201).eax, 5u);
  EXPECT_EQ(call(0x0215).eax, 7u);
  EXPECT_EQ(call(0x0203).eax, 2u);
  EXPECT_EQ(call(0x0214).eax, 0x102u);
  // EBX selects the board. The description's "1:4:0x02" comes back as 4 in EAX and 0x02 in BL.
  auto board = call(0x0204, 0x01);
  EXPECT_FALSE(board.carry);
  EXPECT_EQ(board.eax, 4u);
  EXPECT_EQ(board.ebx & 0xFF, 0x02u);
  auto module = call(0x0216, 0x0001);  // BL board 1, BH module 0
  EXPECT_FALSE(module.carry);
  EXPECT_EQ(module.eax & 0xFF, 0x03u);
  // The last two fields of "1:0:0x03:0x11:0x22" return in BL and BH: 0x22 << 8 | 0x11 is 0x2211.
  EXPECT_EQ(module.ebx & 0xFFFF, 0x2211u);
  auto nmi = call(0x0D02);
  EXPECT_FALSE(nmi.carry);
  EXPECT_EQ(nmi.eax & 0xFF, 0x2Au);
  EXPECT_FALSE(call(0x0D01).carry);

  // What the service does not know: carry set, AH 0x86.
  for (uint32_t eax : {0x0233u, 0x0D03u, 0x0101u, 0x0204u}) {
    SCOPED_TRACE(eax);
    // 0x0204 is a known function, but board 9 is not described, and that fails in the same way as
    // an unknown function.
    auto out = call(eax, eax == 0x0204u ? 9 : 0);
    EXPECT_TRUE(out.carry);
    EXPECT_EQ((out.eax >> 8) & 0xFF, 0x86u);
  }
  const auto calls = rom.Calls();
  // Nine answered calls and four failed ones: failures are logged too. Index 8 is the last call
  // before the failing loop.
  ASSERT_EQ(calls.size(), 13u);
  EXPECT_EQ(calls[0].in.eax, 0x0209u);
  EXPECT_EQ(calls[8].in.eax, 0x0D01u);
  // The new status replaces the described 2 from the next call on.
  rom.SetSubsystemStatus(3);
  EXPECT_EQ(call(0x0203).eax, 3u);
  rom.ClearCalls();
  EXPECT_TRUE(rom.Calls().empty());
}

TEST_F(RomServiceTest, MemoryRecordsInLongAndShortForms) {
  sim::Machine& m = Open({{"smbios", "memory_modules", "1:0:8192, 1:1:65536, 2:0:4096"},
                          {"smbios", "memory_channel", "yes"}});
  auto all = Structures(m);
  auto devices = OfType(all, 17), modules = OfType(all, 202), channel = OfType(all, 219);
  ASSERT_EQ(devices.size(), 3u);
  ASSERT_EQ(modules.size(), 3u);
  ASSERT_EQ(channel.size(), 1u);
  // Byte 1 is the structure's own length; 20 covers the bytes from offset 16 to 19, where the flag
  // tested next lies.
  EXPECT_GE(channel[0].formatted[1], 20);
  EXPECT_EQ(channel[0].formatted[16] & 1, 1);
  // The long form: rank at 27, the extended size at 28-31 when bytes 12-13 say 0x7FFF.
  EXPECT_EQ(devices[0].formatted.size(), 0x28u);
  EXPECT_EQ(devices[0].formatted[12] | devices[0].formatted[13] << 8, 8192);
  // 65536 does not fit the 16-bit size field, so the field holds the 0x7FFF marker and the size
  // moves to the extended field.
  EXPECT_EQ(devices[1].formatted[12] | devices[1].formatted[13] << 8, 0x7FFF);
  EXPECT_EQ(RomLe32(devices[1].formatted, 28), 65536u);
  EXPECT_EQ(devices[0].formatted[18], 0x18);  // DDR3
  // Each module record: the device's handle, board, module; memory boards, no processor.
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(modules[i].formatted[4] | modules[i].formatted[5] << 8,
              devices[i].formatted[2] | devices[i].formatted[3] << 8);
  }
  EXPECT_EQ(modules[1].formatted[6], 1);
  EXPECT_EQ(modules[1].formatted[7], 1);
  EXPECT_EQ(modules[2].formatted[6], 2);
  EXPECT_EQ(modules[2].formatted[8], 0);

  sim::Machine& p = Open({{"smbios", "memory_modules", "1:0:8192"},
                          {"smbios", "memory_boards", "processors"},
                          {"smbios", "memory_form", "short"},
                          {"smbios", "memory_channel", "short"},
                          {"smbios", "bios_form", "short"}});
  all = Structures(p);
  // 0x1B is 27 bytes, so the record ends just before the rank at 27 and has no extended size.
  EXPECT_EQ(OfType(all, 17).at(0).formatted.size(), 0x1Bu);
  // With processor boards the board byte is 0xFF and byte 8 carries the processor number, the
  // reverse of the memory-board records above.
  EXPECT_EQ(OfType(all, 202).at(0).formatted[6], 0xFF);
  EXPECT_EQ(OfType(all, 202).at(0).formatted[8], 1);
  EXPECT_LT(OfType(all, 219).at(0).formatted[1], 20);
  // At 0x12 bytes the record stops before byte 0x13, where the UEFI bit is read in the next
  // machine.
  EXPECT_EQ(OfType(all, 0).at(0).formatted.size(), 0x12u);

  sim::Machine& n = Open({{"smbios", "memory_channel", "no"}, {"smbios", "uefi", "yes"}});
  all = Structures(n);
  EXPECT_EQ(OfType(all, 219).at(0).formatted[16] & 1, 0);
  EXPECT_EQ(OfType(all, 0).at(0).formatted[0x13] & 0x08, 0x08);
  // Without `memory_modules` there are no device records, though the type-219 record is still
  // present.
  EXPECT_TRUE(OfType(all, 17).empty());
}

TEST_F(RomServiceTest, DefaultServerHasTheServiceAndProcessorOnesModules) {
  sim::Machine& m = folder_.OpenDefault("rom-service-default");
  // `OpenDefault` is called on the folder directly, so `memory_` has to be set here before
  // `Structures` reads through it.
  memory_ = &m.Get<sim::PhysicalMemory>();
  const auto all = Structures(m);
  const auto cru = OfType(all, 212);
  ASSERT_EQ(cru.size(), 1u);
  EXPECT_EQ(std::string(cru[0].formatted.begin() + 4, cru[0].formatted.begin() + 8), "$CRU");
  const uint32_t base = RomLe32(cru[0].formatted, 8), entry = RomLe32(cru[0].formatted, 20);
  EXPECT_EQ(Bytes(base + entry, 8), (RomBytes{0x0F, 0x0B, 'R', 'G', 0x24, 0x43, 0x52, 0x55}));
  const auto modules = OfType(all, 202);
  ASSERT_EQ(modules.size(), 2u);
  EXPECT_EQ(modules[0].formatted[6], 0xFF);  // processor boards
  EXPECT_EQ(modules[0].formatted[8], 1);
  EXPECT_EQ(OfType(all, 219).at(0).formatted[16] & 1, 0);
  sim::RomRegisters in;
  in.eax = 0x0216;
  in.ebx = 0x0001;  // processor 1, module 0
  EXPECT_EQ(m.Get<sim::RomService>().Call(in).eax & 1, 1u);  // present
}

// The gate at the entry reaches the current machine's service (as a driver's call into its copy
// of the area does through the kernel layer), logged like a direct call; a machine without a
// service fails the call as an unknown function.
TEST_F(RomServiceTest, TheEntrysGateReachesTheService) {
  sim::Machine& m = Open({{"rom service", "subsystem_status", "3"}});
  const auto cru = OfType(Structures(m), 212);
  ASSERT_EQ(cru.size(), 1u);
  uint32_t number = 0;
  RomBytes gate =
      Bytes(RomLe32(cru[0].formatted, 8) + RomLe32(cru[0].formatted, 20), sim::kRomGateSize);
  ASSERT_TRUE(sim::ReadRomGate(gate.data(), &number));
  sim::RomRegisters r;
  r.eax = 0x0203;
  // The registers go in and come back in `r`; no machine is named, only the gate's number.
  ASSERT_TRUE(sim::CallRomGate(number, r));
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.eax, 3u);
  ASSERT_EQ(m.Get<sim::RomService>().Calls().size(), 1u);
  // The log holds the same registers the caller got back.
  EXPECT_EQ(m.Get<sim::RomService>().Calls()[0].out, r);

  simtest::MachineFolder plain;
  simtest::MachineDescription d;
  d.MemorySize("4M");
  plain.Open("rom-service-none", d);
  sim::RomRegisters none;
  none.eax = 0x0203;
  // The call itself still returns true; the missing service shows only in the carry flag and AH.
  ASSERT_TRUE(sim::CallRomGate(number, none));
  EXPECT_TRUE(none.carry);
  EXPECT_EQ((none.eax >> 8) & 0xFF, 0x86u);
}

TEST_F(RomServiceTest, OverrunTableCutsItsLastStructure) {
  sim::Machine& m = Open({{"smbios", "corrupt", "overrun"}});
  size_t beyond = 0;
  Structures(m, &beyond);
  // The announced length ends inside the last structure, so the walk finishes past it.
  EXPECT_GT(beyond, 0u);
}

TEST_F(RomServiceTest, MalformedDescriptionsAreRefusedNamingTheKey) {
  // Each case pairs a bad description with text the error must contain. "1:2", for instance, has
  // two of the three fields a board needs, and 0x100 is too large for a byte.
  const struct {
    simtest::DescriptionLines lines;
    const char* message;
  } cases[] = {
      {{{"rom service", "signature", "$CR"}}, "signature"},
      {{{"rom service", "entry", "0x400"}}, "entry point"},
      {{{"rom service", "boards", "1:2"}}, "boards"},
      {{{"rom service", "modules", "1:0:3:4:0x100"}}, "modules"},
      {{{"smbios", "memory_modules", "1:0"}}, "memory_modules"},
      {{{"smbios", "memory_channel", "maybe"}}, "memory_channel"},
  };
  for (const auto& c : cases) {
    try {
      sim::Machine& m = Open(c.lines);
      // Kept inside the try with `Open`, so a refusal counts whether it comes on opening or on
      // fetching the service.
      m.Get<sim::RomService>();
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
