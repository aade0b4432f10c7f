// The option-card library over a simulated server: the SMBIOS anchors, both areas with their
// nodes and keys, the sensor block rewrite, the data card's write cycle with its ready word, and
// the firmware's damaged or hostile headers. What the service writes is read back by the
// firmware's side (sim::OptionCardAgent).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "hwq.h"
#include "nictherm_test_support.h"
#include "records.h"
#include "sim/firmware/optioncards.h"
#include "sim/firmware/tables.h"
#include "sim/hw/physmem.h"

namespace {

using namespace nictherm;
using namespace nicthermtest;

// Card a: 10 GbE one-port subsystem; b: gigabit; c: a device the service does not support.
MachineDescription Cards() {
  MachineDescription d = Server();
  NetworkFunction(d, "0000:03:00.0", 0x10FB, 0x211B);
  NetworkFunction(d, "0000:04:00.0", 0x1521, 0x2003);
  NetworkFunction(d, "0000:05:00.0", 0x1234);
  OptionCard(d, "a", 3, 0);
  OptionCard(d, "b", 4, 0);
  OptionCard(d, "c", 5, 0);
  return d;
}

class CommonTest : public ::testing::Test {
 protected:
  void Start(const simtest::DescriptionLines& option_cards =
                 OptionCardAreas({{"sensor_interval", "10"}, {"data_stride", "0x1000"}})) {
    machine_ = std::make_unique<nicthermtest::TestMachine>(Cards().Set(option_cards));
    memory_ = &machine_->machine().Get<sim::PhysicalMemory>();
    cards_.SetReporter(&reports_);
    reports_.texts.clear();
  }
  void TearDown() override {
    if (cards_.ContextValid()) cards_.ReleaseCommon();
    cards_.SetReporter(nullptr);
  }
  // The skipped cards the library reports.
  struct Reports : SkippedCardReporter {
    void ReportSkippedCard(const char* text) override { texts.push_back(text); }
    std::vector<std::string> texts;
  };
  const std::vector<std::string>& Reported() const { return reports_.texts; }
  sim::OptionCardView View() { return sim::OptionCardAgent(machine_->machine()).Read(); }
  sim::FirmwareRecord Record() {
    sim::FirmwareRecord r;
    EXPECT_TRUE(sim::LoadFirmwareRecord(machine_->machine(), &r));
    return r;
  }
  // Rewrites the address behind an anchor in the SMBIOS table in memory.
  void PatchAnchor(const char* anchor, uint64_t address) {
    sim::FirmwareRecord r = Record();
    std::vector<uint8_t> table(r.smbios_length);
    ASSERT_TRUE(memory_->Read(r.smbios_table, table.data(), table.size()));
    for (size_t i = 0; i + 12 <= table.size(); ++i) {
      if (std::memcmp(&table[i], anchor, 4) == 0) {
        ASSERT_TRUE(memory_->WriteValue(r.smbios_table + i + 4, 8, address));
        return;
      }
    }
    FAIL() << "no anchor " << anchor;
  }

  std::unique_ptr<nicthermtest::TestMachine> machine_;
  sim::PhysicalMemory* memory_ = nullptr;
  Reports reports_;
  OptionCardLibrary cards_;
};

TEST_F(CommonTest, ReadsBothAreasIntoNodesAndKeys) {
  Start();
  ASSERT_TRUE(cards_.InitializeCommon()) << cards_.GetCommonErrorText();
  ASSERT_TRUE(cards_.ContextValid());
  ASSERT_EQ(cards_.Context()->SensorNodeCount, 2u);
  ASSERT_EQ(cards_.Context()->DataNodeCount, 2u);
  EXPECT_EQ(cards_.Context()->SensorKeys[0].Key, 0x1000);
  EXPECT_EQ(cards_.Context()->SensorKeys[1].Key, 0x1001);
  EXPECT_EQ(cards_.Context()->SensorKeys[1].Bus, 4);
  EXPECT_EQ(cards_.Context()->DataKeys[0].Key, 0x100);
  EXPECT_EQ(cards_.Context()->DataKeys[1].Key, 0x101);
  EXPECT_EQ(cards_.Context()->DataStride, 0x1000u);
  EXPECT_EQ(cards_.GetSensorInterval(), 10000u);
  // The one-port row for subsystem 0x211B, the two-port row for 0x1521/0x2003.
  EXPECT_EQ(cards_.FindDataNode(0x100)->Row->PortCount, 1);
  EXPECT_EQ(cards_.FindDataNode(0x101)->Row->PortCount, 2);
  // A key of the other kind is refused.
  EXPECT_EQ(cards_.FindDataNode(0x1000), nullptr);
  EXPECT_EQ(cards_.FindSensorNode(0x100), nullptr);
  EXPECT_TRUE(cards_.ReleaseCommon());
  EXPECT_FALSE(cards_.ReleaseCommon());
  EXPECT_EQ(cards_.GetSensorInterval(), 0u);
}

TEST_F(CommonTest, SensorBlocksAreRewrittenWithTheirCheckWords) {
  Start();
  ASSERT_TRUE(cards_.InitializeCommon());
  HWQ_THERMAL_DATA thermal = {{{1, 45, 80, 90}, {2, 50, 100, 110}, {0, 0, 0, 0}}};
  ASSERT_TRUE(cards_.UpdateSensorRecord(0x1001, thermal));
  EXPECT_FALSE(cards_.UpdateSensorRecord(0x1005, thermal));
  EXPECT_FALSE(cards_.UpdateSensorRecord(0x101, thermal));
  auto view = View();
  ASSERT_EQ(view.sensor_cards.size(), 3u);
  EXPECT_TRUE(view.sensor_cards[0].sensors[0].untouched);
  const auto& e = view.sensor_cards[1].sensors[0];
  EXPECT_EQ(e.caution, 75u);
  EXPECT_TRUE(e.check_ok);
  EXPECT_TRUE(view.sensor_cards[1].sensors[1].answering());
  EXPECT_TRUE(view.sensor_cards[1].sensors[2].untouched);
}

TEST_F(CommonTest, IdentityTemplatesAndDescriptor) {
  Start();
  ASSERT_TRUE(cards_.InitializeCommon());
  ASSERT_TRUE(cards_.LockOcbbCard(0x101));
  optioncard::BtcdRecord identity;
  std::memset(&identity, 0, sizeof(identity));
  std::memcpy(identity.prodname, "Gigabit card", 12);
  ASSERT_TRUE(cards_.WriteBtcdRecord(0x101, &identity));
  ASSERT_TRUE(cards_.UnlockOcbbCard(0x101));
  auto view = View();
  const auto& card = view.data_cards[1];
  EXPECT_TRUE(card.descriptor_written);
  EXPECT_TRUE(card.descriptor_problems.empty()) << card.descriptor_problems.front();
  EXPECT_EQ(card.descriptor.status, 4);
  EXPECT_EQ(card.descriptor.interval_seconds, 60);
  EXPECT_TRUE(card.identity_template.problems.empty());
  EXPECT_EQ(card.port_template.record_count, 2);
  EXPECT_EQ(card.function_template.record_count, 2);
  EXPECT_EQ(card.identity.Text("PRODNAME"), "Gigabit card");
  EXPECT_EQ(card.identity.Number("NUMEPORT"), 2u);
  EXPECT_EQ(card.identity.Number("SRIOVCAP"), 1u);
  EXPECT_EQ(card.identity.Number("NUMMXVF"), 0x0707u);
  EXPECT_EQ(card.identity.Number("PCIEBNBR"), 4u);
  EXPECT_EQ(card.ready, 0xFFFFFFFFu);
  // Nothing of the other cards was touched.
  EXPECT_FALSE(view.data_cards[0].descriptor_written);
}

TEST_F(CommonTest, RecordsArePlacedOneAfterTheOther) {
  Start();
  ASSERT_TRUE(cards_.InitializeCommon());
  DataNode* node = cards_.FindDataNode(0x101);
  ASSERT_NE(node, nullptr);
  ASSERT_TRUE(cards_.LockOcbbCard(0x101));
  optioncard::BtcdRecord identity{};
  ASSERT_TRUE(cards_.WriteBtcdRecord(0x101, &identity));
  optioncard::LopdPowerRecord power{};
  power.pwrstate = 2;
  optioncard::LopdPortRecord port{};
  optioncard::LopdFunctionRecord function{};
  ASSERT_TRUE(cards_.EntryHoldsRecords(0x101, 2, 2));
  ASSERT_TRUE(cards_.WriteLopdPowerRecord(0x101, &power));
  ASSERT_TRUE(cards_.WriteLopdPortRecord(0x101, &port));
  ASSERT_TRUE(cards_.WriteLopdPortRecord(0x101, &port));
  ASSERT_TRUE(cards_.WriteLopdFunctionRecord(0x101, &function));
  ASSERT_TRUE(cards_.WriteLopdFunctionRecord(0x101, &function));
  ASSERT_TRUE(cards_.UnlockOcbbCard(0x101));
  auto view = View();
  const auto& card = view.data_cards[1];
  EXPECT_EQ(card.descriptor.status, 6);
  ASSERT_EQ(card.ports.size(), 2u);
  ASSERT_EQ(card.functions.size(), 2u);
  EXPECT_EQ(card.power.address, card.address + 0x4E0);
  EXPECT_EQ(card.ports[0].address, card.address + 0x4EB);
  EXPECT_EQ(card.ports[1].address, card.address + 0x55D);
  EXPECT_EQ(card.functions[0].address, card.address + 0x5CF);
  EXPECT_EQ(card.functions[1].address, card.address + 0x650);
  EXPECT_EQ(card.ports[1].instance, 1);
  EXPECT_EQ(card.functions[1].instance, 1);
  EXPECT_EQ(card.functions[1].type, 5);
  EXPECT_TRUE(card.power.problems.empty());
  EXPECT_EQ(card.power.Number("PWRSTATE"), 2u);
}

TEST_F(CommonTest, ABusyCardIsNotWritten) {
  Start();
  ASSERT_TRUE(cards_.InitializeCommon());
  sim::OptionCardAgent agent(machine_->machine());
  ASSERT_TRUE(agent.HoldBusy(0));
  EXPECT_FALSE(cards_.LockOcbbCard(0x100));
  agent.HoldBusy(0, false);
  agent.StartCycle();
  EXPECT_TRUE(cards_.LockOcbbCard(0x100));
  // A cycle without records leaves the status as it was and marks the card done.
  EXPECT_TRUE(cards_.UnlockOcbbCard(0x100));
  uint32_t ready = 0;
  ASSERT_TRUE(agent.ReadyWord(0, &ready));
  EXPECT_EQ(ready, 0xFFFFFFFFu);
  EXPECT_FALSE(View().data_cards[0].descriptor_written);
}

TEST_F(CommonTest, OnlyAReadyWordOfZeroLetsTheServiceWrite) {
  Start();
  ASSERT_TRUE(cards_.InitializeCommon());
  uint64_t entry = 0;  // the first card's entry
  ASSERT_TRUE(memory_->ReadValue(Record().data_area + 0x10, 8, &entry));
  // The ready word sits at offset 0x10 of the card's entry.
  for (uint32_t word : {1u, 0x100u, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
    ASSERT_TRUE(memory_->WriteValue(entry + 0x10, 4, word));
    EXPECT_FALSE(cards_.LockOcbbCard(0x100)) << std::hex << word;
  }
  ASSERT_TRUE(memory_->WriteValue(entry + 0x10, 4, 0));
  EXPECT_TRUE(cards_.LockOcbbCard(0x100));
}

TEST_F(CommonTest, MissingAndMisplacedAnchors) {
  struct Case {
    const char* what;
    simtest::DescriptionLines option_cards;
    bool sensor;
    bool data;
  };
  const Case cases[] = {
      {"no $OCS", OptionCardAreas({{"anchors", "data"}}), false, true},
      {"no $OCB", OptionCardAreas({{"anchors", "sensor"}}), true, false},
      {"$OCS only in the table's last bytes",
       OptionCardAreas({{"anchors", "data"}, {"anchor_at_end", "sensor"}}), false, true},
      {"$OCB first in the last bytes, then in place", OptionCardAreas({{"anchor_at_end", "data"}}),
       true, true},
      {"no anchors", OptionCardAreas({{"anchors", "none"}}), false, false},
  };
  for (const auto& c : cases) {
    Start(c.option_cards);
    ASSERT_TRUE(cards_.InitializeCommon()) << c.what << ": " << cards_.GetCommonErrorText();
    EXPECT_EQ(cards_.Context()->SensorNodeCount, c.sensor ? 2u : 0u) << c.what;
    EXPECT_EQ(cards_.Context()->DataNodeCount, c.data ? 2u : 0u) << c.what;
    EXPECT_EQ(cards_.GetSensorInterval() != 0, c.sensor) << c.what;
    cards_.ReleaseCommon();
  }
}

TEST_F(CommonTest, UnreadableHeadersAndCards) {
  // A sensor area header outside memory is tolerated; so is a data area header.
  Start();
  PatchAnchor("$OCS", 0x7FFFFF00);
  ASSERT_TRUE(cards_.InitializeCommon()) << cards_.GetCommonErrorText();
  EXPECT_EQ(cards_.Context()->SensorNodeCount, 0u);
  EXPECT_EQ(cards_.GetSensorInterval(), 0u);
  EXPECT_EQ(cards_.Context()->DataNodeCount, 2u);
  cards_.ReleaseCommon();

  Start();
  PatchAnchor("$OCB", 0x7FFFFF00);
  ASSERT_TRUE(cards_.InitializeCommon());
  EXPECT_EQ(cards_.Context()->DataNodeCount, 0u);
  cards_.ReleaseCommon();

  // A card array that cannot be read stops the start.
  Start();
  sim::FirmwareRecord r = Record();
  ASSERT_TRUE(memory_->WriteValue(r.sensor_area + 0x10, 8, 0x7FFFF000));
  EXPECT_FALSE(cards_.InitializeCommon());
  EXPECT_STREQ(cards_.GetCommonErrorText(), "Cannot read OCSD Option Card structure");
  EXPECT_FALSE(cards_.ContextValid());

  Start();
  r = Record();
  ASSERT_TRUE(memory_->WriteValue(r.data_area + 0x10, 8, 0x7FFFF000));
  EXPECT_FALSE(cards_.InitializeCommon());
  EXPECT_STREQ(cards_.GetCommonErrorText(), "Cannot read OCBB Option Card structure");
}

TEST_F(CommonTest, HostileCountsAndStrides) {
  // A count far beyond the cards: only the first 256 entries are examined.
  Start(OptionCardAreas(
      {{"sensor_count", "1000"}, {"data_count", "300"}, {"data_area", "0x200000"}}));
  {
    // Supported cards beyond the first 256: never examined.
    sim::FirmwareRecord r = Record();
    uint64_t cards = 0, entries = 0;
    ASSERT_TRUE(memory_->ReadValue(r.sensor_area + 0x10, 8, &cards));
    ASSERT_TRUE(memory_->ReadValue(r.data_area + 0x10, 8, &entries));
    ASSERT_TRUE(memory_->WriteValue(cards + 260 * 160 + 4, 2, 3));
    ASSERT_TRUE(memory_->WriteValue(entries + 280 * 0x1000 + 5, 1, 3));
  }
  ASSERT_TRUE(cards_.InitializeCommon()) << cards_.GetCommonErrorText();
  EXPECT_EQ(cards_.Context()->SensorNodeCount, 2u);
  EXPECT_EQ(cards_.Context()->DataNodeCount, 2u);
  cards_.ReleaseCommon();

  // Stride 0: no cards.
  Start();
  sim::FirmwareRecord r = Record();
  ASSERT_TRUE(memory_->WriteValue(r.data_area + 0x0C, 4, 0));
  ASSERT_TRUE(cards_.InitializeCommon());
  EXPECT_EQ(cards_.Context()->DataNodeCount, 0u);
  cards_.ReleaseCommon();

  // Damaged data area headers: a stride no entry needs (with 256 entries it would span almost
  // 4 GB), or an entry array that would wrap around the address space. Each is taken as an
  // unreadable header: no data cards, nothing read or written behind it, and the sensor cards
  // are published as before.
  struct Damage {
    const char* what;
    uint32_t offset;
    unsigned width;
    uint64_t value;
    uint32_t count;
  };
  const Damage damages[] = {
      {"stride 0x00FFFFFF, 256 entries", 0x0C, 4, 0x00FFFFFF, 256},
      {"stride 0x01000000, 256 entries", 0x0C, 4, 0x01000000, 256},
      {"stride 0xFFFFFFFF, 3 entries", 0x0C, 4, 0xFFFFFFFF, 3},
      {"array at 0xFFFFFFFFFFFFF000", 0x10, 8, 0xFFFFFFFFFFFFF000ull, 3},
  };
  for (const Damage& d : damages) {
    Start();
    r = Record();
    ASSERT_TRUE(memory_->WriteValue(r.data_area + d.offset, d.width, d.value));
    ASSERT_TRUE(memory_->WriteValue(r.data_area + 0x38, 4, d.count));
    ASSERT_TRUE(cards_.InitializeCommon()) << d.what << ": " << cards_.GetCommonErrorText();
    EXPECT_STREQ(cards_.GetCommonErrorText(), "Cannot read OCBB Header") << d.what;
    EXPECT_EQ(cards_.Context()->DataNodeCount, 0u) << d.what;
    EXPECT_EQ(cards_.Context()->DataKeys, nullptr) << d.what;
    ASSERT_EQ(cards_.Context()->SensorNodeCount, 2u) << d.what;
    EXPECT_EQ(cards_.GetSensorInterval(), 10000u) << d.what;
    HWQ_THERMAL_DATA thermal = {{{1, 45, 80, 90}}};
    EXPECT_TRUE(cards_.UpdateSensorRecord(0x1000, thermal)) << d.what;
    EXPECT_TRUE(View().sensor_cards[0].sensors[0].check_ok) << d.what;
    cards_.ReleaseCommon();
  }
}

TEST_F(CommonTest, ALargeButPlausibleStrideStillFindsItsCards) {
  // Entries 512 KiB apart: each card is found at its place in the array.
  Start(OptionCardAreas({{"sensor_interval", "10"}, {"data_stride", "0x80000"}}));
  ASSERT_TRUE(cards_.InitializeCommon()) << cards_.GetCommonErrorText();
  EXPECT_EQ(cards_.Context()->DataStride, 0x80000u);
  ASSERT_EQ(cards_.Context()->DataNodeCount, 2u);
  uint64_t entries = 0;
  ASSERT_TRUE(memory_->ReadValue(Record().data_area + 0x10, 8, &entries));
  EXPECT_EQ(cards_.FindDataNode(0x101)->EntryAddress, entries + 0x80000);
  EXPECT_EQ(cards_.FindDataNode(0x101)->Bus, 4);
  EXPECT_TRUE(cards_.LockOcbbCard(0x101));
  optioncard::BtcdRecord identity{};
  EXPECT_TRUE(cards_.WriteBtcdRecord(0x101, &identity));
  EXPECT_TRUE(cards_.UnlockOcbbCard(0x101));
  EXPECT_EQ(View().data_cards[1].descriptor.status, 4);
}

TEST_F(CommonTest, AreasWhoseCardsAreAllUnsupported) {
  Start();
  // Every card of both areas moves to the bus of the device the service does not support.
  sim::FirmwareRecord r = Record();
  uint64_t cards = 0, entries = 0;
  ASSERT_TRUE(memory_->ReadValue(r.sensor_area + 0x10, 8, &cards));
  ASSERT_TRUE(memory_->ReadValue(r.data_area + 0x10, 8, &entries));
  for (uint64_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(memory_->WriteValue(cards + i * 160 + 4, 2, 5));
    ASSERT_TRUE(memory_->WriteValue(entries + i * 0x1000 + 5, 1, 5));
  }
  ASSERT_TRUE(cards_.InitializeCommon()) << cards_.GetCommonErrorText();
  EXPECT_EQ(cards_.Context()->SensorNodeCount, 0u);
  EXPECT_EQ(cards_.Context()->DataNodeCount, 0u);
  EXPECT_EQ(cards_.Context()->SensorKeys, nullptr);
  EXPECT_EQ(cards_.GetSensorInterval(), 10000u);  // the sensor area itself is there
  EXPECT_FALSE(cards_.LockOcbbCard(0x100));
  HWQ_THERMAL_DATA thermal = {{{2, 40, 90, 100}}};
  EXPECT_FALSE(cards_.UpdateSensorRecord(0x1000, thermal));
  for (const auto& c : View().sensor_cards) EXPECT_TRUE(c.sensors[0].untouched);
}

TEST_F(CommonTest, AStrideTooSmallForTheRecordsKeepsEveryWriteInsideTheEntry) {
  Start();
  sim::FirmwareRecord r = Record();
  // Entries of 0x100 bytes: the cards' bus and device move, so place them where the new stride
  // puts the second entry.
  uint64_t entries = 0;
  ASSERT_TRUE(memory_->ReadValue(r.data_area + 0x10, 8, &entries));
  ASSERT_TRUE(memory_->WriteValue(r.data_area + 0x0C, 4, 0x100));
  ASSERT_TRUE(memory_->WriteValue(entries + 0x100 + 5, 1, 4));
  ASSERT_TRUE(memory_->WriteValue(entries + 0x100 + 6, 1, 0));
  std::vector<uint8_t> before(0x3000);
  ASSERT_TRUE(memory_->Read(entries, before.data(), before.size()));

  ASSERT_TRUE(cards_.InitializeCommon());
  ASSERT_EQ(cards_.Context()->DataNodeCount, 2u);
  EXPECT_TRUE(cards_.LockOcbbCard(0x100));
  ASSERT_TRUE(memory_->WriteValue(entries + 0x6C, 1, 0xEE));
  optioncard::BtcdRecord identity{};
  EXPECT_FALSE(cards_.WriteBtcdRecord(0x100, &identity));
  EXPECT_FALSE(cards_.EntryHoldsRecords(0x100, 1, 1));
  optioncard::LopdPowerRecord power{};
  EXPECT_FALSE(cards_.WriteLopdPowerRecord(0x100, &power));
  EXPECT_TRUE(cards_.UnlockOcbbCard(0x100));  // the ready word lies inside the entry
  // The identity template did not fit: the card's status byte (entry offset 0x40 + 0x2C) says
  // so with 0.
  uint64_t status = 0xEE;
  ASSERT_TRUE(memory_->ReadValue(entries + 0x6C, 1, &status));
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(Reported().size(), 1u);  // reported once
  EXPECT_NE(Reported()[0].find("0100"), std::string::npos);

  std::vector<uint8_t> after(before.size());
  ASSERT_TRUE(memory_->Read(entries, after.data(), after.size()));
  for (size_t i = 0; i < after.size(); ++i) {
    if (i >= 0x10 && i < 0x14) continue;  // the first card's ready word
    if (i >= 0x40 && i < 0x70) continue;  // its descriptor (inside the entry)
    ASSERT_EQ(after[i], before[i]) << "byte " << std::hex << i << " changed";
  }
}

TEST_F(CommonTest, DebugCardsLiveInProcessMemory) {
  Start();
  ASSERT_EQ(HwqInitializeLibrary(), HWQ_SUCCESS);  // released with the context
  ASSERT_TRUE(cards_.CreateDebugContext());
  ASSERT_TRUE(cards_.Context()->InMemory);
  const uint16_t buses[9] = {3, 4, 5, 3, 3, 3, 3, 3, 3};
  const uint16_t devices[9] = {};
  EXPECT_FALSE(cards_.CreateDebugOptionCards(buses, devices, 9));
  EXPECT_EQ(cards_.Context()->SensorNodeCount, 0u);
  EXPECT_TRUE(cards_.CreateDebugOptionCards(buses, devices, 0));
  EXPECT_FALSE(cards_.CreateDebugOptionCards(nullptr, devices, 1));
  ASSERT_TRUE(cards_.CreateDebugOptionCards(buses, devices, 3));
  EXPECT_EQ(cards_.Context()->SensorNodeCount, 2u);  // bus 5 is not supported
  EXPECT_EQ(cards_.Context()->DataKeys[1].Key, 0x101);
  EXPECT_EQ(cards_.GetSensorInterval(), 60000u);
  HWQ_THERMAL_DATA thermal = {{{2, 40, 90, 100}}};
  EXPECT_TRUE(cards_.UpdateSensorRecord(0x1000, thermal));
  EXPECT_TRUE(cards_.LockOcbbCard(0x101));
  optioncard::BtcdRecord identity{};
  EXPECT_TRUE(cards_.WriteBtcdRecord(0x101, &identity));
  EXPECT_TRUE(cards_.UnlockOcbbCard(0x101));
  // The firmware's areas are untouched.
  auto view = View();
  for (const auto& c : view.data_cards) EXPECT_FALSE(c.descriptor_written);
  for (const auto& c : view.sensor_cards) EXPECT_TRUE(c.sensors[0].untouched);
}

}  // namespace
