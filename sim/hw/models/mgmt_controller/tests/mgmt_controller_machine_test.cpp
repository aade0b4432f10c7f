// The management controller in a machine: the function a description names it on, the identity,
// records and readings the description gives it, and the description faults it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/hw/models/mgmt_controller.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/pci_machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Must name the same place as the "00:06.0" in McFunction, because the tests look the model up by
// this value.
const sim::PciLocation kMcAt{0, 0, 6, 0};

// Returns a reference into d, so callers can chain more settings or break one of these. The I/O
// range at BAR 0 and the memory ranges at BARs 1 and 2 matter: the fault cases below overwrite BAR
// 0 or BAR 2 to get a layout the model refuses.
simtest::PciFunction& McFunction(simtest::MachineDescription& d) {
  return d.Pci("00:06.0")
      .Vendor(0x1234)
      .Device(0x5678)
      .Class(0x0C0700)
      .Bar(0, "io 256 io")
      .Bar(1, "mem32 4K registers")
      .Bar(2, "mem32 4K memory")
      .Model("mgmt-controller");
}

TEST(MgmtMachine, DescribedIdentityRecordsAndReadingsAnswer) {
  simtest::MachineDescription d = simtest::pci::TestDescription();
  const Bytes identity = {0x20, 0x01, 0x02, 0x05, 0x02, 0x3F, 0x01, 0x02,
                          0x03, 0x04, 0x05, 0x00, 0x00, 0x00, 0x00};
  // The two records differ in id, type, length and filler, so an answer built from the wrong one
  // cannot match.
  const Bytes first = simtest::SdrRecord(0x0010, 0x01, Bytes(43, 0x5A));
  const Bytes second = simtest::SdrRecord(0x0011, 0x02, Bytes(27, 0xA5));
  McFunction(d)
      .ControllerIdentity(identity)
      .ControllerSdr({first, second})
      .ControllerReadings({{0x30, 0x41, 0x00}, {0x31, 0x00, 0x02}})
      .ControllerLanAddress("10.0.3.7");
  simtest::pci::TestMachine m("mgmt-described", d);
  auto* models = sim::FindMgmtControllerModels(m.machine());
  ASSERT_NE(models, nullptr);
  EXPECT_TRUE(models->Attach());
  sim::MgmtController* mc = models->Find(kMcAt);
  ASSERT_NE(mc, nullptr);
  // A function without this model gives null, so callers have to check the lookup.
  EXPECT_EQ(models->Find(simtest::pci::kAdapter), nullptr);

  EXPECT_EQ(mc->Execute(0x06, 0x01, {}).data, identity);
  // Byte 0 is the SDR version; the record count starts at byte 1, low byte first.
  EXPECT_EQ(mc->Execute(0x0A, 0x20, {}).data.at(1), 2);
  // Get SDR: reservation 0, record id 0x0010 low byte first, offset 0, and 0xFF to ask for the
  // whole record.
  auto a = mc->Execute(0x0A, 0x23, {0, 0, 0x10, 0, 0, 0xFF});
  ASSERT_EQ(a.completion, 0);
  // The id of the following record, 0x0011, comes before the record's own bytes.
  Bytes expected = {0x11, 0x00};
  expected.insert(expected.end(), first.begin(), first.end());
  EXPECT_EQ(a.data, expected);
  // The 16-bit state is split low byte first, and the top bit of the last byte is set: 0x0002
  // becomes 0x02, 0x80. That leaves 15 bits for states.
  EXPECT_EQ(mc->Execute(0x04, 0x2D, {0x31}).data, (Bytes{0x00, 0xC0, 0x02, 0x80}));
  // LAN parameter 3 is the IP address; the answer puts the parameter revision, 0x11, ahead of the
  // four address bytes.
  EXPECT_EQ(mc->Execute(0x0C, 0x02, {0x01, 3, 0, 0}).data, (Bytes{0x11, 10, 0, 3, 7}));
}

TEST(MgmtMachine, TypedSettersReachEveryPartOfTheController) {
  simtest::MachineDescription d = simtest::pci::TestDescription();
  Bytes extension(64);
  for (size_t i = 0; i < extension.size(); ++i) extension[i] = static_cast<uint8_t>(i);
  // Bytes 0-1 are the entry's own length, low byte first, and must agree with its size of 10. The
  // filler also covers the record number at bytes 2-5, so the check on byte 2 shows that the
  // controller overwrites it.
  Bytes entry(10, 0xEE);
  entry[0] = 10;
  entry[1] = 0;
  McFunction(d)
      .ControllerReadings({{0x30, 0x41, 0x0102}})
      .ControllerReadingSteps({{7000, {0x30, 0x42, 0x0000}}})
      .ControllerExtensions({{0x0010, extension}})
      .ControllerSatellites({{0, 0x2C, {{0x31, 0x10, 0x0001}}}, {0, 0x2E, {}}})
      .ControllerSupplyRegisters({{1, 0xB0, 0x8B, 0xBEEF}})
      .ControllerRomVariables({{"ZKHSTS", {'1'}}, {"ZKHCPR", {1, 0, 10, 0, 0, 0, 0, 0}}})
      .ControllerLog({entry})
      .ControllerSpd({{0, 2, {0x92, 0x10, 0x0B}}})
      .ControllerLoadReply(0x00000000);
  simtest::pci::TestMachine m("mgmt-extras", d);
  sim::MgmtController* mc = sim::FindMgmtControllerModels(m.machine())->Find(kMcAt);
  ASSERT_NE(mc, nullptr);

  // Still the first reading, 0x41, as the step at 7000 has not taken effect. State 0x0102 becomes
  // 0x02 and 0x01 | 0x80 = 0x81.
  EXPECT_EQ(mc->Execute(0x04, 0x2D, {0x30}).data, (Bytes{0x41, 0xC0, 0x02, 0x81}));
  EXPECT_EQ(mc->Execute(0x36, 0x05, {2, 0x10, 0x00}).data, extension);
  EXPECT_EQ(mc->Execute(0x36, 0x03, {1, 0, 0, 0, 0x80, 0, 0, 0, 0}).data, (Bytes{0, 0, 0, 0}));
  // The setter's bus 1 is byte 0x03 in the command: the number shifted left once, with bit 0
  // marking a private bus. The request checksum is -(0xB0 + 0x8B) = 0xC5.
  EXPECT_EQ(mc->Execute(0x06, 0x52, {0x03, 0xB0, 3, 0x8B, static_cast<uint8_t>(-(0xB0 + 0x8B))})
                .data,
            (Bytes{0xEF, 0xBE, static_cast<uint8_t>(-(0xEF + 0xBE))}));
  EXPECT_EQ(mc->RomVariables().at("ZKHCPR").at(2), 10);
  ASSERT_EQ(mc->LogEntries().size(), 1u);
  EXPECT_EQ(mc->LogEntries()[0][2], 1);  // numbered by the controller
  auto spd = mc->Execute(0x36, 0x07, {1, 0, 2, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0});
  // After the leading 0 come the three described bytes; the rest of the eight read as 0.
  EXPECT_EQ(spd.data, (Bytes{0, 0x92, 0x10, 0x0B, 0, 0, 0, 0, 0}));
  // The satellites: 0x2C answers its reading, 0x2E is there (it answers) without readings.
  mc->Execute(0x06, 0x32, {0, 1});
  // Channel 0's receive has to be enabled first, or the answer is never queued. The checksums are
  // -(0x2C + 0x10) = 0xC4 and -(0x20 + 0x06 + 0x2D + 0x31) = 0x7C.
  const Bytes frame = {0x00, 0x2C, 0x10, 0xC4, 0x20, 0x06, 0x2D, 0x31, 0x7C};
  EXPECT_EQ(mc->Execute(0x06, 0x34, frame).completion, 0);
  auto message = mc->Execute(0x06, 0x33, {});
  ASSERT_EQ(message.completion, 0);
  // Drops the seven bytes up to the completion code and the closing checksum, leaving the sensor
  // answer.
  EXPECT_EQ(Bytes(message.data.begin() + 7, message.data.end() - 1),
            (Bytes{0x10, 0xC0, 0x01, 0x80}));
  // Only the first checksum changes with the address, to 0xC2; the second starts at 0x20.
  const Bytes other = {0x00, 0x2E, 0x10, 0xC2, 0x20, 0x06, 0x2D, 0x31, 0x7C};
  EXPECT_EQ(mc->Execute(0x06, 0x34, other).completion, 0);
}

TEST(MgmtMachine, DefaultIdentityWhenTheDescriptionGivesNone) {
  simtest::MachineDescription d = simtest::pci::TestDescription();
  McFunction(d);
  simtest::pci::TestMachine m("mgmt-default", d);
  auto* models = sim::FindMgmtControllerModels(m.machine());
  ASSERT_NE(models, nullptr);
  auto a = models->Find(kMcAt)->Execute(0x06, 0x01, {});
  ASSERT_EQ(a.data.size(), 15u);
  EXPECT_EQ(a.data[4], 0x02);  // IPMI 2.0
  EXPECT_EQ(models->Find(kMcAt)->Execute(0x0A, 0x20, {}).data.at(1), 0);
}

TEST(MgmtMachine, DescriptionFaultsNameTheKey) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*change)(simtest::PciFunction&);
    // Faults in the BAR layout are reported under "model", since that key sets the requirement.
    const char* key;
  } cases[] = {
      {"memory first", [](simtest::PciFunction& f) { f.Bar(0, "mem32 4K registers"); }, "model"},
      {"one memory range", [](simtest::PciFunction& f) { f.Bar(2, "io 16 io"); }, "model"},
      {"identity too short",
       [](simtest::PciFunction& f) {
         f.ControllerIdentity({0x20, 0x01});
       },
       "device_id"},
      {"not hexadecimal", [](simtest::PciFunction& f) { f.Set("device_id", "zz"); }, "device_id"},
      {"record length byte wrong",
       [](simtest::PciFunction& f) {
         // The length byte claims 9 bytes after the five-byte header, but only one follows.
         f.ControllerSdr({{0x01, 0x00, 0x51, 0x01, 0x09, 0x00}});
       },
       "sdr"},
      {"reserved record id",
       [](simtest::PciFunction& f) { f.ControllerSdr({simtest::SdrRecord(0xFFFF, 1, {1})}); },
       "sdr"},
      {"repeated record id",
       [](simtest::PciFunction& f) {
         // Type and body differ, so the shared id 3 alone causes the refusal.
         f.ControllerSdr({simtest::SdrRecord(3, 1, {1}), simtest::SdrRecord(3, 2, {2})});
       },
       "sdr"},
      {"address not IPv4", [](simtest::PciFunction& f) { f.ControllerLanAddress("10.0.300.1"); },
       "lan_address"},
      {"reading without state", [](simtest::PciFunction& f) { f.Set("readings", "30:41"); },
       "readings"},
      {"state beyond 15 bits", [](simtest::PciFunction& f) { f.Set("readings", "30:41:8000"); },
       "readings"},
      {"step without time", [](simtest::PciFunction& f) { f.Set("reading_steps", "30:41:0"); },
       "reading_steps"},
      {"extension too short", [](simtest::PciFunction& f) { f.Set("extensions", "0010: 01 02"); },
       "extensions"},
      {"satellite channel", [](simtest::PciFunction& f) { f.Set("satellites", "10:2C"); },
       "satellites"},
      {"supply value too wide",
       [](simtest::PciFunction& f) { f.Set("supply_registers", "03:B0:8B:12345"); },
       "supply_registers"},
      {"variable without bytes", [](simtest::PciFunction& f) { f.Set("rom_variables", "ZKHSTS"); },
       "rom_variables"},
      {"log entry length", [](simtest::PciFunction& f) { f.Set("log", "09 00 00 00 00 00 00 00"); },
       "log"},
      {"spd too long",
       [](simtest::PciFunction& f) {
         // One byte more than the 256 that SPD reads can address with their one-byte offset.
         f.ControllerSpd({{0, 1, Bytes(257, 0)}});
       },
       "spd"},
      {"load reply not a number", [](simtest::PciFunction& f) { f.Set("load_reply", "lots"); },
       "load_reply"},
      {"log read length", [](simtest::PciFunction& f) { f.Set("log_read_length", "entries"); },
       "log_read_length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh valid description, so its change is the only fault.
    simtest::MachineDescription d = simtest::pci::TestDescription();
    c.change(McFunction(d));
    const std::string fault = simtest::pci::DescriptionFault(d);
    EXPECT_NE(fault.find("00:06.0"), std::string::npos) << fault;
    EXPECT_NE(fault.find(c.key), std::string::npos) << fault;
  }
}

}  // namespace
