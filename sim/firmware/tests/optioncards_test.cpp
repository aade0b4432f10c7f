// The option-card areas as the firmware lays them out, and the firmware agent: the ready-word
// protocol and the decoding of sensor blocks, templates and records written by hand at the
// offsets of the area format.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "sim/firmware/optioncards.h"
#include "sim/firmware/tables.h"
#include "sim/hw/physmem.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"

namespace {

// 4 MB of RAM and three option cards: one with both areas, one with data only, one with sensors
// only.
simtest::MachineDescription OptionCardsMachine() {
  simtest::MachineDescription d;
  d.MemorySize("4M");
  // Card a has both areas, so indices differ by area: sensor card 0 is a and 1 is c, while data
  // card 0 is a and 1 is b. Adding or reordering cards here shifts the indices and counts the
  // tests use.
  d.Set({{"option_cards", "sensor_interval", "20"},
         {"option_cards", "data_stride", "0x800"},
         {"option card a", "slot", "4"},
         {"option card a", "bus", "3"},
         {"option card a", "device", "0"},
         {"option card a", "kind", "10 GbE 2-port"},
         {"option card b", "bus", "4"},
         {"option card b", "device", "0"},
         {"option card b", "areas", "data"},
         {"option card c", "bus", "5"},
         {"option card c", "device", "0"},
         {"option card c", "areas", "sensor"}});
  return d;
}

// Fixture for tests that poke the areas by hand. Open must run first, because the helpers go
// through memory_ and record_, which are unset until then. The two pointers own nothing.
class OptionCardsTest : public ::testing::Test {
 protected:
  // The base machine with the test's own lines, which win over the base machine's.
  void Open(const simtest::DescriptionLines& changes = {}) {
    // The base lines go in before the changes, because a later Set wins: data_count 0 from a test,
    // for example, then takes effect.
    simtest::MachineDescription d = OptionCardsMachine();
    d.Set(changes);
    machine_ = &folder_.Open("optioncards-test", d);
    // A second Open in one test points memory_ and record_ at the newer machine, so the helpers no
    // longer address the earlier one and a new agent is needed.
    memory_ = &machine_->Get<sim::PhysicalMemory>();
    // ASSERT in a helper leaves only the helper, so the test body goes on after a failure here.
    ASSERT_TRUE(sim::LoadFirmwareRecord(*machine_, &record_));
  }
  uint64_t Get(uint64_t address, unsigned size) {
    uint64_t v = 0;
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(memory_->ReadValue(address, size, &v));
    return v;
  }
  void Put(uint64_t address, unsigned size, uint64_t value) {
    ASSERT_TRUE(memory_->WriteValue(address, size, value));
  }
  void PutBytes(uint64_t address, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(memory_->Write(address, bytes.data(), bytes.size()));
  }
  void PutText(uint64_t address, const std::string& text, size_t width, char pad) {
    // The field is filled with the pad first and the text laid over it, cut at the width: "1.2.3"
    // in a 12-byte field gives five characters and seven pads, with no terminator added.
    std::vector<uint8_t> bytes(width, static_cast<uint8_t>(pad));
    std::memcpy(bytes.data(), text.data(), std::min(width, text.size()));
    PutBytes(address, bytes);
  }
  // Base and stride are read from the area header on each call, not from the description. With the
  // array at area + 64 and stride 0x800, entry 1 lies at area + 0x840. A test that damages the
  // header moves what this returns.
  uint64_t DataEntry(int i) {
    return Get(record_.data_area + 0x10, 8) + i * Get(record_.data_area + 0x0C, 4);
  }
  // A sensor card takes 160 bytes: 64 of its own and three 32-byte sensor entries from offset
  // 0x40.
  uint64_t SensorCard(int i) { return Get(record_.sensor_area + 0x10, 8) + i * 160; }

  simtest::MachineFolder folder_;
  sim::Machine* machine_ = nullptr;
  sim::PhysicalMemory* memory_ = nullptr;
  sim::FirmwareRecord record_;
};

TEST_F(OptionCardsTest, AreasLieAtTheOffsetsOfTheFormat) {
  Open();
  uint64_t s = record_.sensor_area;
  ASSERT_NE(s, 0u);
  EXPECT_EQ(Get(s + 0x10, 8), s + 64);  // card array right after the 64-byte header
  EXPECT_EQ(Get(s + 0x20, 4), 20u);     // interval
  EXPECT_EQ(Get(s + 0x38, 4), 2u);      // cards a and c
  // In a sensor card the bus is the 16-bit word at offset 4 and the device the one at 6. Index 1
  // has bus 5, which shows that card b was left out and not kept as a gap.
  EXPECT_EQ(Get(SensorCard(0) + 4, 2), 3u);
  EXPECT_EQ(Get(SensorCard(0) + 6, 2), 0u);
  EXPECT_EQ(Get(SensorCard(1) + 4, 2), 5u);
  for (int e = 0; e < 96; e += 8)
    EXPECT_EQ(Get(SensorCard(0) + 0x40 + e, 8), 0u);  // blocks start untouched

  uint64_t d = record_.data_area;
  ASSERT_NE(d, 0u);
  EXPECT_EQ(Get(d + 0x0C, 4), 0x800u);
  EXPECT_EQ(Get(d + 0x10, 8), d + 64);
  EXPECT_EQ(Get(d + 0x38, 4), 2u);  // cards a and b
  // Data entries hold bus and device as single bytes at offsets 5 and 6, unlike the 16-bit words
  // of the sensor cards.
  EXPECT_EQ(Get(DataEntry(0) + 5, 1), 3u);
  EXPECT_EQ(Get(DataEntry(1) + 5, 1), 4u);
  EXPECT_EQ(Get(DataEntry(1) + 6, 1), 0u);
  EXPECT_EQ(Get(DataEntry(0) + 0x10, 4), 0u);  // the service may write
  EXPECT_EQ(Get(DataEntry(1) + 0x10, 4), 0u);
}

TEST_F(OptionCardsTest, StatedCountsMayDifferFromTheCardsDescribed) {
  // The description has two cards for each area, so both counts differ from it: one is higher than
  // the cards present, the other is zero.
  Open({{"option_cards", "sensor_count", "5"}, {"option_cards", "data_count", "0"}});
  EXPECT_EQ(Get(record_.sensor_area + 0x38, 4), 5u);
  // The fifth sensor card starts 64 + 4 * 160 = 704 bytes into the area. Reading four bytes at
  // offset 4 covers bus and device together.
  EXPECT_EQ(Get(SensorCard(4) + 4, 4), 0u);  // room for the stated cards, zero
  EXPECT_EQ(Get(record_.data_area + 0x38, 4), 0u);
}

TEST_F(OptionCardsTest, TemplatesAndDictionariesFollowTheRecordFormat) {
  // The template sizes fit an 8-byte header, 14 bytes per key and 6 closing bytes: the port
  // template with 21 keys takes 8 + 294 + 6 = 308, the power template with three takes 56.
  struct Sizes {
    const sim::RecordDictionary& d;
    size_t record, templ;
  } sizes[] = {{sim::IdentityDictionary(), 159, 210},
               {sim::PowerDictionary(), 11, 56},
               {sim::PortDictionary(), 114, 308},
               {sim::FunctionDictionary(), 129, 392}};
  for (const auto& s : sizes) {
    EXPECT_EQ(s.d.record_size, s.record) << s.d.tag << int(s.d.type);
    EXPECT_EQ(sim::EncodeTemplate(s.d, 1).size(), s.templ) << s.d.tag << int(s.d.type);
  }
  // Key names are eight characters wide, padded with spaces, so the name must be passed with its
  // pad ("BUSTXUT "). A key that is not found gives -1, which matches no expected offset.
  auto offset = [](const sim::RecordDictionary& d, const char* name) {
    for (const auto& k : d.keys)
      if (std::strncmp(k.name, name, 8) == 0) return int(k.offset);
    return -1;
  };
  EXPECT_EQ(offset(sim::IdentityDictionary(), "FWBANNER"), 66);
  EXPECT_EQ(offset(sim::IdentityDictionary(), "PCIEBNBR"), 157);
  EXPECT_EQ(offset(sim::PowerDictionary(), "BUSTXUT "), 10);
  EXPECT_EQ(offset(sim::PortDictionary(), "TXBYTES "), 105);
  EXPECT_EQ(offset(sim::PortDictionary(), "LINKSTAT"), 113);
  EXPECT_EQ(offset(sim::FunctionDictionary(), "MACBURN "), 22);
  EXPECT_EQ(offset(sim::FunctionDictionary(), "PERRARCR"), 125);

  auto t = sim::EncodeTemplate(sim::IdentityDictionary(), 1);
  // Header: tag, record type 1, record count 1, key count 14. The first key then follows with its
  // index in bytes 2 and 3, its field length 40 in byte 5 and its name in the last eight bytes.
  const uint8_t head[] = {'B', 'T',  'C', 'D', 1,   1,   14,  0,   0x83, 'b', 0,
                          0,   0x10, 40,  'P', 'R', 'O', 'D', 'N', 'A',  'M', 'E'};
  EXPECT_EQ(std::memcmp(t.data(), head, sizeof(head)), 0);
  // Key 13 is the last of the 14. Its index is 19, so indices have gaps and do not equal the
  // position. The six zeros after the name are the end of the 210-byte template: 190 + 14 + 6.
  const uint8_t last_key[] = {0x83, 'b', 0,   19,  0x20, 2, 'P', 'C', 'I', 'E',
                              'B',  'N', 'B', 'R', 0,    0, 0,   0,   0,   0};
  EXPECT_EQ(std::memcmp(t.data() + 8 + 13 * 14, last_key, sizeof(last_key)), 0);
  auto port = sim::EncodeTemplate(sim::PortDictionary(), 2);
  EXPECT_EQ(port[5], 2);  // record count
  EXPECT_EQ(port[6], 21);
  EXPECT_EQ(port[8 + 20 * 14 + 3], 22);  // LINKSTAT's big-endian index
}

TEST_F(OptionCardsTest, AgentDecodesSensorBlocksAndVerifiesCheckWords) {
  Open();
  // Card c (bus 5, device 0): entry 0 answering with the values a service writes for sensor
  // {location 1, 45 C, caution 80, maximum 90}; entry 1 lost, with a wrong check word.
  uint64_t block = SensorCard(1) + 0x40;
  const uint32_t answering[7] = {1, 1, 75, 85, 0x000B0002, 45, 1};
  // The sum starts with the card's location, so the same seven words on another bus need a
  // different check word.
  uint32_t sum = 5;  // location word: device 0 << 16 | bus 5
  for (int i = 0; i < 7; ++i) {
    Put(block + 4 * i, 4, answering[i]);
    sum += answering[i];
  }
  // The check word makes location and entry add up to zero modulo 2^32. Here the sum is
  // 0x000B00D7, so the word is 0xFFF4FF29.
  Put(block + 0x1C, 4, 0u - sum);
  const uint32_t lost[8] = {1, 2, 100, 110, 0x00080002, 0, 2, 0x12345678};
  // Entry 1 starts 32 bytes on. All eight words are written as they stand, the last being the
  // deliberately wrong check word.
  for (int i = 0; i < 8; ++i) Put(block + 32 + 4 * i, 4, lost[i]);

  sim::OcsdSensorEntry entry;
  ASSERT_TRUE(memory_->Read(block, &entry, sizeof(entry)));
  // The check word is computed from the entry's bytes plus bus and device, as these are passed in
  // separately.
  EXPECT_EQ(sim::SensorCheckWord(entry, 5, 0), 0u - sum);

  sim::OptionCardAgent agent(*machine_);
  auto view = agent.Read();
  ASSERT_EQ(view.sensor_cards.size(), 2u);
  EXPECT_EQ(view.sensor_interval, 20u);
  const auto& c = view.sensor_cards[1];
  EXPECT_EQ(c.key, 0x1001);
  EXPECT_EQ(c.bus, 5);
  const auto& s0 = c.sensors[0];
  EXPECT_TRUE(s0.check_ok);
  EXPECT_TRUE(s0.answering());
  EXPECT_EQ(s0.temperature, 45u);
  EXPECT_EQ(s0.caution, 75u);
  // A wrong check word is flagged but does not stop the decoding: the entry's state still reads as
  // lost.
  EXPECT_FALSE(c.sensors[1].check_ok);
  EXPECT_TRUE(c.sensors[1].lost());
  EXPECT_TRUE(c.sensors[2].untouched);
  EXPECT_EQ(view.sensor_cards[0].label, "10 GbE 2-port");
  EXPECT_EQ(view.sensor_cards[0].slot, 4);

  std::string text = sim::FormatOptionCards(view);
  EXPECT_NE(text.find("45 C (caution 75, maximum 85), status 0x000B0002 answering"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("check word WRONG"), std::string::npos) << text;
}

TEST_F(OptionCardsTest, AgentDecodesRecordsWrittenByHand) {
  Open();
  uint64_t e = DataEntry(0);
  // Descriptor with the values of the format and status 6.
  const uint32_t words[8] = {0x30, 0, 0, 0x1A8, 0x108, 0, 0, 0x4A0};
  for (int i = 0; i < 8; ++i) Put(e + 0x40 + 4 * i, 4, words[i]);
  Put(e + 0x60, 1, 0xFF);
  Put(e + 0x63, 1, 60);
  for (int at : {0x64, 0x65, 0x68, 0x69}) Put(e + at, 1, 5);
  Put(e + 0x6C, 1, 6);
  // Templates: identity, then port power, port and function, two ports of one function each.
  PutBytes(e + 0x70, sim::EncodeTemplate(sim::IdentityDictionary(), 1));
  PutBytes(e + 0x1E8, sim::EncodeTemplate(sim::PowerDictionary(), 1));
  PutBytes(e + 0x220, sim::EncodeTemplate(sim::PortDictionary(), 2));
  PutBytes(e + 0x354, sim::EncodeTemplate(sim::FunctionDictionary(), 2));
  // Identity record.
  uint64_t id = e + 0x148;
  PutBytes(id, {'B', 'T', 'C', 'D', 1, 0, 0, 0});
  // Fields follow the 8-byte record header without gaps: 8 + 40 = 48 for the serial number, and 48
  // + 10 = 58 for the first PCI number.
  PutText(id + 8, "Dual Port Server Adapter", 40, ' ');
  PutText(id + 48, "AB12345678", 10, ' ');
  Put(id + 58, 2, 0x8086);
  Put(id + 60, 2, 0x10FB);
  Put(id + 64, 2, 0x000C);
  // This field is padded with zero bytes while the other texts use spaces. The expected strings
  // below have neither, so Text must drop both kinds of padding.
  PutText(id + 66, "1.515.4", 80, '\0');
  Put(id + 146, 2, 2);
  Put(id + 151, 2, 0x3F3F);
  Put(id + 157, 2, 3);
  // Data records: port power at 0x4E0, ports at 0x4EB and 0x55D, functions at 0x5CF and 0x650.
  PutBytes(e + 0x4E0, {'L', 'O', 'P', 'D', 3, 0, 0, 0, 2, 5, 7});
  for (int p = 0; p < 2; ++p) {
    uint64_t r = e + (p == 0 ? 0x4EB : 0x55D);
    PutBytes(r, {'L', 'O', 'P', 'D', 4, static_cast<uint8_t>(p), 0, 0, 1, static_cast<uint8_t>(p)});
    Put(r + 10, 4, p == 0 ? 100 : 0);
    // Eight different bytes show a wrong byte order or a short read at once. Adding p tells the
    // ports apart: port 1 ends in 09.
    Put(r + 97, 8, 0x0102030405060708ull + p);
    Put(r + 113, 1, p == 0 ? 7 : 1);
  }
  for (int f = 0; f < 2; ++f) {
    uint64_t r = e + (f == 0 ? 0x5CF : 0x650);
    PutBytes(r, {'L', 'O', 'P', 'D', 5, static_cast<uint8_t>(f), 0, 0, 1, static_cast<uint8_t>(f)});
    PutText(r + 10, "1.2.3", 12, ' ');
    // The address field is eight bytes wide, so the six address bytes come after two zeros. The
    // last byte is 0xC0 or 0xC1 by function.
    PutBytes(r + 22, {0, 0, 0x00, 0x1B, 0x21, 0xAA, 0xBB, static_cast<uint8_t>(0xC0 + f)});
    Put(r + 54, 2, 1514);
    Put(r + 125, 4, 0xDEADBEEF);
  }
  Put(e + 0x10, 4, 0xFFFFFFFF);

  sim::OptionCardAgent agent(*machine_);
  auto view = agent.Read();
  ASSERT_EQ(view.data_cards.size(), 2u);
  const auto& c = view.data_cards[0];
  EXPECT_EQ(c.key, 0x100);
  EXPECT_EQ(c.ready, 0xFFFFFFFFu);
  EXPECT_TRUE(c.descriptor_written);
  // The streamed problems[0] is evaluated only if the check fails, that is, when the list has an
  // element. The same holds for the other checks of this form.
  EXPECT_TRUE(c.descriptor_problems.empty()) << c.descriptor_problems[0];
  EXPECT_EQ(c.descriptor.status, sim::kOcbbStatusRecordsWritten);
  EXPECT_EQ(c.descriptor.interval_seconds, 60);
  for (const auto* t :
       {&c.identity_template, &c.power_template, &c.port_template, &c.function_template}) {
    EXPECT_TRUE(t->present);
    EXPECT_TRUE(t->problems.empty()) << t->tag << ": " << t->problems[0];
  }
  EXPECT_EQ(c.identity.Text("PRODNAME"), "Dual Port Server Adapter");
  // SERLNUM is shorter than the eight-character key name, so this also checks that a lookup works
  // without the pad space.
  EXPECT_EQ(c.identity.Text("SERLNUM"), "AB12345678");
  EXPECT_EQ(c.identity.Number("PCIID"), 0x8086u);
  EXPECT_EQ(c.identity.Number("PCIDID"), 0x10FBu);
  EXPECT_EQ(c.identity.Number("PCISSDID"), 0x000Cu);
  EXPECT_EQ(c.identity.Text("FWBANNER"), "1.515.4");
  EXPECT_EQ(c.identity.Number("NUMEPORT"), 2u);
  EXPECT_EQ(c.identity.Number("NUMMXVF"), 0x3F3Fu);
  EXPECT_EQ(c.identity.Number("PCIEBNBR"), 3u);
  EXPECT_EQ(c.power.Number("PWRSTATE"), 2u);
  EXPECT_EQ(c.power.Number("BUSRXUT"), 5u);
  EXPECT_EQ(c.power.Number("BUSTXUT"), 7u);
  ASSERT_EQ(c.ports.size(), 2u);
  ASSERT_EQ(c.functions.size(), 2u);
  EXPECT_EQ(c.ports[0].address, e + 0x4EB);
  EXPECT_EQ(c.ports[1].address, e + 0x55D);
  EXPECT_EQ(c.functions[0].address, e + 0x5CF);
  EXPECT_EQ(c.functions[1].address, e + 0x650);
  EXPECT_EQ(c.ports[0].Number("PORTSPED"), 100u);
  EXPECT_EQ(c.ports[0].Number("LINKSTAT"), 7u);
  EXPECT_EQ(c.ports[1].instance, 1);
  EXPECT_EQ(c.ports[1].Number("PORTID"), 1u);
  EXPECT_EQ(c.ports[1].Number("TXFRAMES"), 0x0102030405060709ull);
  EXPECT_EQ(c.functions[1].Text("FUNCVERS"), "1.2.3");
  const sim::DecodedField* mac = c.functions[1].Find("MACBURN ");
  ASSERT_NE(mac, nullptr);
  EXPECT_EQ(mac->bytes, (std::vector<uint8_t>{0, 0, 0x00, 0x1B, 0x21, 0xAA, 0xBB, 0xC1}));
  EXPECT_EQ(c.functions[1].Number("MTU SIZE"), 1514u);
  EXPECT_EQ(c.functions[1].Number("PERRARCR"), 0xDEADBEEFu);
  for (const auto& r : c.ports) EXPECT_TRUE(r.problems.empty());

  std::string text = sim::FormatOptionCards(view);
  EXPECT_NE(text.find("card status 6 (data records written)"), std::string::npos) << text;
  EXPECT_NE(text.find("MACBURN=00:00:00:1B:21:AA:BB:C1"), std::string::npos) << text;
  EXPECT_NE(text.find("PCIID=0x8086  PCIDID=0x10FB"), std::string::npos) << text;
  EXPECT_NE(text.find("PRODNAME=\"Dual Port Server Adapter\""), std::string::npos) << text;
}

TEST_F(OptionCardsTest, AgentReportsTemplatesAndDescriptorsThatDifferFromTheFormat) {
  Open();
  uint64_t e = DataEntry(1);
  auto port = sim::EncodeTemplate(sim::PortDictionary(), 4);
  // Byte 41 of the template is the length of key 2: 8 for the header, 2 * 14 for the keys before
  // it, then 5. The field normally takes four bytes.
  port[8 + 2 * 14 + 5] = 2;  // PORTSPED stated as 2 bytes
  PutBytes(e + 0x220, port);
  auto power = sim::EncodeTemplate(sim::PowerDictionary(), 1);
  power[4] = 7;
  PutBytes(e + 0x1E8, power);
  // The data records offset is the last descriptor word. 0x4A4 is 1188, four more than the 1184 of
  // the format.
  Put(e + 0x40 + 0x1C, 4, 0x4A4);
  Put(e + 0x6C, 1, 9);

  sim::OptionCardAgent agent(*machine_);
  auto view = agent.Read();
  const auto& c = view.data_cards[1];
  ASSERT_FALSE(c.port_template.problems.empty());
  EXPECT_NE(c.port_template.problems[0].find("key 2 is \"PORTSPED\""), std::string::npos)
      << c.port_template.problems[0];
  // Two bytes less for PORTSPED turn 114 into 112: the size comes from the template in memory, not
  // from the built-in dictionary.
  EXPECT_EQ(c.port_template.record_size, 112u);
  ASSERT_FALSE(c.power_template.problems.empty());
  EXPECT_NE(c.power_template.problems[0].find("LOPD type 7"), std::string::npos);
  ASSERT_EQ(c.ports.size(), 4u);  // read by the template as stated
  ASSERT_GE(c.descriptor_problems.size(), 2u);
  // The other descriptor fields are still zero and may add problems of their own, so the texts are
  // joined and searched instead of compared by position.
  std::string all;
  for (const auto& p : c.descriptor_problems) all += p + "\n";
  EXPECT_NE(all.find("data records offset is 1188; expected 1184"), std::string::npos) << all;
  EXPECT_NE(all.find("status 9"), std::string::npos) << all;
}

// A card whose family cannot open it gets its data records and the status byte, nothing else:
// the view says so instead of listing every descriptor field as wrong.
TEST_F(OptionCardsTest, CardWithStatusAloneIsExplainedNotListedAsFaults) {
  Open();
  uint64_t e = DataEntry(0);
  Put(e + 0x6C, 1, 6);
  // The descriptor's offset word stays zero, yet the record must be found, so the view has to fall
  // back on the format's own place for it.
  PutBytes(e + 0x4E0, {'L', 'O', 'P', 'D', 3, 0, 0, 0, 2, 5, 7});
  Put(e + 0x10, 4, 0xFFFFFFFF);

  sim::OptionCardAgent agent(*machine_);
  auto view = agent.Read();
  const auto& c = view.data_cards[0];
  EXPECT_TRUE(c.descriptor_written);
  EXPECT_TRUE(c.status_only);
  EXPECT_TRUE(c.descriptor_problems.empty()) << c.descriptor_problems[0];
  EXPECT_TRUE(c.power.present);
  std::string text = sim::FormatOptionCards(view);
  EXPECT_NE(text.find("card status 6 (data records written), without identity or templates"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("the card's family cannot open it"), std::string::npos) << text;
  EXPECT_EQ(text.find("offset is 0"), std::string::npos) << text;
  EXPECT_EQ(text.find("template: not written"), std::string::npos) << text;

  // One descriptor field besides the status: a damaged descriptor, listed as before.
  Put(e + 0x40, 4, 0x30);
  view = agent.Read();
  EXPECT_FALSE(view.data_cards[0].status_only);
  EXPECT_FALSE(view.data_cards[0].descriptor_problems.empty());
  EXPECT_NE(sim::FormatOptionCards(view).find("identity template: not written"), std::string::npos);
}

TEST_F(OptionCardsTest, ReadyWordProtocolWithACardHeldBusy) {
  Open();
  sim::OptionCardAgent agent(*machine_);
  // Starts at 1 so that the 0 checked below must come from the call.
  uint32_t ready = 1;
  ASSERT_TRUE(agent.ReadyWord(0, &ready));
  EXPECT_EQ(ready, 0u);
  // The service has written both cards.
  Put(DataEntry(0) + 0x10, 4, 0xFFFFFFFF);
  Put(DataEntry(1) + 0x10, 4, 0xFFFFFFFF);
  // Holding is per card: the cycle that follows clears the word of card 0 and leaves that of card
  // 1.
  ASSERT_TRUE(agent.HoldBusy(1));
  agent.StartCycle();
  EXPECT_EQ(Get(DataEntry(0) + 0x10, 4), 0u);
  EXPECT_EQ(Get(DataEntry(1) + 0x10, 4), 0xFFFFFFFFu);
  // A held card reads busy even when something cleared it in between.
  Put(DataEntry(1) + 0x10, 4, 0);
  ASSERT_TRUE(agent.HoldBusy(1));
  agent.StartCycle();
  EXPECT_EQ(Get(DataEntry(1) + 0x10, 4), 0xFFFFFFFFu);
  // Letting go does not clear the word by itself. It stays all ones until the next cycle releases
  // the card.
  ASSERT_TRUE(agent.HoldBusy(1, false));
  agent.StartCycle();
  EXPECT_EQ(Get(DataEntry(1) + 0x10, 4), 0u);
  // Indices count data entries, and only cards a and b have one. Card c is no third entry, so both
  // calls must refuse index 2.
  EXPECT_FALSE(agent.HoldBusy(2));
  EXPECT_FALSE(agent.ReadyWord(2, &ready));
}

TEST_F(OptionCardsTest, EmptyAndMissingAreasReadAsSuch) {
  Open();
  sim::OptionCardAgent agent(*machine_);
  auto view = agent.Read();
  EXPECT_TRUE(view.problems.empty());
  std::string text = sim::FormatOptionCards(view);
  size_t count = 0;
  for (size_t at = text.find("no readings yet"); at != std::string::npos;
       at = text.find("no readings yet", at + 1))
    ++count;
  // Four matches the two sensor cards and the two data cards, none of them filled.
  EXPECT_EQ(count, 4u) << text;
  EXPECT_EQ(view.data_cards[1].ports.size(), 0u);
  EXPECT_FALSE(view.data_cards[1].power.present);

  Open({{"option_cards", "data_area", "none"}});
  sim::OptionCardAgent without(*machine_);
  view = without.Read();
  EXPECT_FALSE(view.data_area);
  EXPECT_NE(sim::FormatOptionCards(view).find("Option-card data area: none"), std::string::npos);
  without.StartCycle();  // nothing to do
}

TEST_F(OptionCardsTest, DamagedHeadersAreReportedNotFollowed) {
  Open();
  // A count of all ones must not drive the loop or the size of the list. It stays in place for the
  // rest of the test, so the stride cases below run with it too.
  Put(record_.data_area + 0x38, 4, 0xFFFFFFFF);
  // This address is far beyond the 4 MB of RAM, so reading the first sensor card fails and the
  // list stays empty.
  Put(record_.sensor_area + 0x10, 8, 0x7FFFFFFF0000ull);
  sim::OptionCardAgent agent(*machine_);
  auto view = agent.Read();
  EXPECT_TRUE(view.sensor_cards.empty());
  EXPECT_LE(view.data_cards.size(), 1024u);
  std::string all;
  for (const auto& p : view.problems) all += p + "\n";
  EXPECT_NE(all.find("sensor card 0 cannot be read"), std::string::npos) << all;
  EXPECT_NE(all.find("states 4294967295 cards"), std::string::npos) << all;

  // A stride of 16 would end an entry right before its ready word at offset 0x10, so no card is
  // listed.
  Put(record_.data_area + 0x0C, 4, 16);
  view = agent.Read();
  EXPECT_TRUE(view.data_cards.empty());
  EXPECT_NE(view.problems.back().find("stride 16"), std::string::npos);

  // A stride past 1 MiB is reported, not allocated.
  Put(record_.data_area + 0x0C, 4, 0x9A9A9A9A);
  view = agent.Read();
  EXPECT_TRUE(view.data_cards.empty());
  EXPECT_NE(view.problems.back().find("stride 2593823386"), std::string::npos)
      << view.problems.back();
  // Exactly 1 MiB is still accepted. Entry 0 does not depend on the stride, so at least that card
  // is read.
  Put(record_.data_area + 0x0C, 4, 0x100000);
  view = agent.Read();
  EXPECT_FALSE(view.data_cards.empty());
  agent.StartCycle();  // must not write outside the area
}

}  // namespace
