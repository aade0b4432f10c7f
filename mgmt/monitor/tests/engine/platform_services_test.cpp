// The host's platform services behind the callback table on a machine: the engine's log levels,
// the events of the source "wnxekon3" for alerts and memory events, delays and ROM calls without
// the core driver.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_state.h"
#include "engine/monitor_host_block.h"
#include "monitor/testing/monitor_machine.h"
#include "sim/machine/eventlog.h"
#include "sim/machine/machine.h"
#include <windows.h>

namespace {

// Runs the host's callback table on a simulated machine and reads back what it leaves behind:
// event-log entries, signalled engine events and elapsed time. The fixture builds the machine,
// starts the host on it and tears both down in reverse order. Tests call through Slots() as the
// engine would, then use EngineEntries() to compare ids, types and strings. Alerts and memory
// events are passed as raw byte records built by small lambdas.
struct Entry {
  uint32_t id;
  uint16_t type;
  std::vector<std::string> strings;
};

// Entries from other sources are dropped, so the indices and counts in the tests refer to the
// engine's own entries, in the order the log returns them.
std::vector<Entry> EngineEntries() {
  std::vector<Entry> out;
  for (const auto& e : sim::Machine::Current().Get<sim::EventLog>().Read())
    if (e.source == "wnxekon3") out.push_back({e.event_id, e.type, e.strings});
  return out;
}

class PlatformServices : public ::testing::Test {
 protected:
  void SetUp() override {
    // The machine must exist before the host starts, since the host runs on it.
    machine_ = std::make_unique<monitortest::MonitorMachine>("monitor-services",
                                                             monitortest::Backend::kDriver, false);
    monitortest::StartHost();
  }
  void TearDown() override {
    // The host is stopped while its machine is still there; resetting the machine first would pull
    // it from under a running host.
    monitortest::StopHost();
    machine_.reset();
  }
  const HealthEngineCallbacks& Slots() { return g_HealthEngineCallbacks; }
  std::unique_ptr<monitortest::MonitorMachine> machine_;
};

TEST_F(PlatformServices, TheTableHoldsItsSlotsInOrder) {
  // Reading the table as an array of pointers works because its members are pointer-sized, which
  // makes a slot's number its offset. Adding or removing a member in the middle would shift the
  // later slots and show up here.
  const void* const* slots = reinterpret_cast<const void* const*>(&g_HealthEngineCallbacks);
  for (int empty : {9, 13, 14, 23, 30, 33, 34, 36, 42, 48})
    EXPECT_EQ(slots[empty], nullptr) << empty;
  for (int used : {0, 1, 7, 11, 12, 15, 17, 18, 22, 31, 32, 35, 43, 46, 47, 49, 51})
    EXPECT_NE(slots[used], nullptr) << used;
}

// Of the five levels used, 0x30 becomes a warning and 0x40 an error. 0x10, 0x33 and 0x52 write
// nothing, so a level's upper digit does not decide alone: 0x30 passes and 0x33 does not.
TEST_F(PlatformServices, OnlySomeLogLevelsReachTheEventLog) {
  Slots().EngineLog(0x10, "debug %d", 1);
  Slots().EngineLog(0x33, "kind three");
  Slots().EngineLog(0x30, "line one\nline %s\n", "two");
  Slots().EngineLog(0x40, "broken");
  Slots().EngineLog(0x52, "other event");
  const std::vector<Entry> e = EngineEntries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].id, 0x81020050u);
  EXPECT_EQ(e[0].type, 2);
  // Line breaks turn into spaces, the trailing one included, and an empty string comes before the
  // text.
  EXPECT_EQ(e[0].strings, (std::vector<std::string>{"", "line one line two "}));
  EXPECT_EQ(e[1].id, 0xC1020051u);
  EXPECT_EQ(e[1].type, 1);
}

TEST_F(PlatformServices, DelaysSleepWholeMilliseconds) {
  const uint64_t t0 = machine_->NowMs();
  // 999 / 1000 is 0, so the clock does not move, yet the full request is returned. 1500 sleeps one
  // millisecond and drops the other 500 microseconds.
  EXPECT_EQ(Slots().DelayMicroseconds(999), 999u);
  EXPECT_EQ(machine_->NowMs(), t0);
  EXPECT_EQ(Slots().DelayMicroseconds(1500), 1500u);
  EXPECT_EQ(machine_->NowMs(), t0 + 1);
}

TEST_F(PlatformServices, RomCallsWithoutTheCoreDriverFailUntouched) {
  RomCallRegisters r = {0x0201, 2, 3, 4, 5, 6, 7, 0};
  // The copy shows that a failed call leaves the caller's registers as they were, so the return
  // value is the sign of failure.
  const RomCallRegisters before = r;
  EXPECT_FALSE(Slots().RomCall(&r));
  EXPECT_EQ(std::memcmp(&r, &before, sizeof r), 0);
  Slots().SignalDataChanged(0);  // nothing to signal, nothing fails
}

TEST_F(PlatformServices, SensorAlertsBecomeEvents) {
  // The indices differ from the array positions 0 and 1 on purpose: the event strings "7" and "2"
  // come from the record's header, while the last argument of ReportAlert picks the record.
  g_HealthEngine.thermals[0].header.index = 7;
  g_HealthEngine.supplies[1].header.index = 2;
  // Class and code go into the second byte of their two-byte fields, high byte first; the high
  // bytes stay 0.
  auto alert = [](uint16_t cls, uint16_t code, uint8_t state, uint8_t detail) {
    std::vector<uint8_t> m(20, 0);
    m[1] = static_cast<uint8_t>(cls);
    m[3] = static_cast<uint8_t>(code);
    m[13] = state;
    m[18] = detail;
    return m;
  };
  // The temporary vector lives until the end of the statement, so its data pointer is valid during
  // the call. The result is false even when an event is written.
  EXPECT_FALSE(Slots().ReportAlert(&g_HealthEngine, alert(2, 1, 3, 0).data(), 0));
  EXPECT_FALSE(Slots().ReportAlert(&g_HealthEngine, alert(2, 1, 6, 0).data(), 0));
  EXPECT_FALSE(Slots().ReportAlert(&g_HealthEngine, alert(11, 1, 3, 15).data(), 1));
  EXPECT_FALSE(Slots().ReportAlert(&g_HealthEngine, alert(11, 9, 3, 0).data(), 1));
  EXPECT_FALSE(Slots().ReportAlert(&g_HealthEngine, alert(11, 6, 3, 0).data(), 1));
  const std::vector<Entry> e = EngineEntries();
  ASSERT_EQ(e.size(), 4u) << "a supply code outside the table writes nothing";
  // The top two bits of an id give the severity: 0x8 is a warning, 0x4 informational and 0xC an
  // error.
  EXPECT_EQ(e[0].id, 0x81020007u);
  EXPECT_EQ(e[0].strings, (std::vector<std::string>{"", "7"}));
  EXPECT_EQ(e[1].id, 0x41020008u);
  EXPECT_EQ(e[2].id, 0x81020052u);
  EXPECT_EQ(e[2].strings, (std::vector<std::string>{"", "2"}));
  EXPECT_EQ(e[3].id, 0x81020005u);
  EXPECT_TRUE(e[3].strings.empty());
}

TEST_F(PlatformServices, MemoryEventsBecomeEvents) {
  // Unlike the alert, this record holds class and code low byte first. The detail bytes start at
  // offset 28 of 69, which leaves room for 41.
  auto record = [](uint16_t cls, uint16_t code, uint8_t state, std::vector<uint8_t> d) {
    std::vector<uint8_t> r(69, 0);
    r[7] = state;
    r[8] = static_cast<uint8_t>(cls);
    r[10] = static_cast<uint8_t>(code);
    std::copy(d.begin(), d.end(), r.begin() + 28);
    return r;
  };
  auto report = [&](const std::vector<uint8_t>& r) {
    const WORD alertWord = 0x60;
    Slots().ReportMemoryEvent(&g_HealthEngine, reinterpret_cast<const MemoryEventRecord*>(r.data()),
                              &alertWord, 3);
  };
  // Events raised while the host started would spoil the exact count below.
  monitortest::ClearEngineEvents();
  report(record(4, 3, 0, {1, 2}));           // another class: no event-log entry
  report(record(3, 3, 0, {3, 5, 6, 7, 8}));  // three pairs: the one-pair event, first pair
  report(record(3, 3, 0, {2, 1, 2, 3, 4}));
  report(record(3, 1, 0, {2, 5}));
  report(record(3, 10, 0, {0, 'B'}));
  const std::vector<Entry> e = EngineEntries();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].id, 0xC1020036u);
  // The detail bytes 3, 5, 6 are a count and a first pair (5, 6), and the pair is written second
  // value first.
  EXPECT_EQ(e[0].strings, (std::vector<std::string>{"", "6", "5"}));
  EXPECT_EQ(e[1].id, 0xC1020037u);
  EXPECT_EQ(e[1].strings, (std::vector<std::string>{"", "2", "1", "4", "3"}));
  EXPECT_EQ(e[2].id, 0x81020025u);
  // Here the detail bytes 2, 5 come out reversed as well, the 5 with a # in front.
  EXPECT_EQ(e[2].strings, (std::vector<std::string>{"", "module", "#5", "2"}));
  EXPECT_EQ(e[3].id, 0x81020026u);
  EXPECT_EQ(e[3].strings, (std::vector<std::string>{"", "bank", "B"}));
  // Each raised the memory event with its index and then the log-updated event.
  const auto events = monitortest::EngineEvents();
  // Five reports raise two events each; the class that gets no event-log entry is among them.
  ASSERT_EQ(events.size(), 10u);
  EXPECT_EQ(events[0], (monitortest::EngineEvent{5, 3}));
  EXPECT_EQ(events[1], (monitortest::EngineEvent{4, 0}));
}

}  // namespace
