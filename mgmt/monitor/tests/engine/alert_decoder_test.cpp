// The alert decoder on a scripted controller: what each alert changes in the tables, what it
// reports onward, the shutdown orders and the alerts it must drop.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/alert_decoder.h"
#include "engine/health_engine.h"
#include "engine/health_engine_state.h"
#include "scripted_controller.h"

namespace {

using enginetest::Answer;
using enginetest::Bytes;
using enginetest::Extension;
using enginetest::FullRecord;
using enginetest::ScriptedController;
using enginetest::SensorSpec;

// What the decoder hands to its host.
struct Seen {
  std::vector<std::pair<uint16_t, int>> reports;  // (class, index)
  // Values passed to SignalDataChanged. The tests expect 2 after a temperature alert, 8 after a
  // fan alert, 16 after a supply alert and 64 after command 2.
  std::vector<DWORD> signals;
  // Copies, so an entry keeps the values of its own call even if the decoder changes its record
  // later.
  std::vector<ShutdownRequest> requested, cancelled;
};
// Global because the hooks are plain functions with no context argument; SetUp empties it for each
// test.
Seen g_seen;

bool RecordReport(HealthEngineState*, const BYTE* a, BYTE index) {
  // The class is stored low byte first at bytes 1 and 2, as Alert writes it.
  g_seen.reports.push_back({static_cast<uint16_t>(a[1] | a[2] << 8), index});
  return false;
}
void RecordSignal(DWORD v) {
  g_seen.signals.push_back(v);
}
void RecordRequest(ShutdownRequest* r) {
  g_seen.requested.push_back(*r);
}
bool RecordCancel(ShutdownRequest* r) {
  g_seen.cancelled.push_back(*r);
  return true;
}

// Sensor numbers, which alerts carry and which index the engine's buckets. The log texts show them
// in decimal: kFan is 16 there.
constexpr uint8_t kThermal = 0x01, kFan = 0x10, kSupply = 0x40, kContainer = 0x20, kUid = 0x80,
                  kBlade = 0x50;

// The id pairs a record with its extension in SetUp, while the number is what an alert names. The
// tests keep them different, as with fan id 2 and number 0x10.
SensorSpec Sensor(uint16_t id, uint8_t number, uint8_t type, uint8_t reading, uint8_t entity) {
  SensorSpec s;
  s.id = id;
  s.number = number;
  s.type = type;
  s.reading_type = reading;
  s.entity = entity;
  return s;
}

// A controller message of class 2, 3, 11 or 36 as the alert queue hands it to the decoder.
Bytes Alert(uint16_t cls, uint16_t code, uint16_t sensor, uint8_t severity,
            uint32_t record = 0x1234) {
  // Words are stored low byte first: class at 1, code at 3, record at 5 to 8, sensor at 9, with
  // the severity in byte 13. Bytes that only some alerts use stay 0 and are set by the tests, such
  // as the temperature in byte 19 and the supply detail in byte 18.
  Bytes a(23, 0);
  a[0] = 1;
  a[1] = static_cast<uint8_t>(cls);
  a[2] = static_cast<uint8_t>(cls >> 8);
  a[3] = static_cast<uint8_t>(code);
  a[4] = static_cast<uint8_t>(code >> 8);
  // A record of 0xA1B2C3D4 becomes D4 C3 B2 A1.
  for (int i = 0; i < 4; ++i) a[5 + i] = static_cast<uint8_t>(record >> (8 * i));
  a[9] = static_cast<uint8_t>(sensor);
  a[10] = static_cast<uint8_t>(sensor >> 8);
  a[13] = severity;
  return a;
}
// Class 36: the word at bytes 7-8 (flags, state bits or sensor number).
Bytes Command(uint16_t code, uint16_t word7, uint8_t byte9 = 0, uint16_t word11 = 0) {
  // Record and sensor are passed as 0 because class 36 uses bytes 7 to 9 for its own fields, which
  // are written over them next.
  Bytes a = Alert(36, code, 0, 0, 0);
  a[7] = static_cast<uint8_t>(word7);
  a[8] = static_cast<uint8_t>(word7 >> 8);
  a[9] = byte9;
  // Command 8 names its blade sensor here, as bytes 7 and 8 already hold the state bits.
  a[11] = static_cast<uint8_t>(word11);
  a[12] = static_cast<uint8_t>(word11 >> 8);
  return a;
}

// A repository with one sensor of each kind the alerts name, walked into the engine.
class AlertDecoder : public testing::Test {
 protected:
  void SetUp() override {
    g_seen = {};
    SensorSpec thermal = Sensor(1, kThermal, 1, 0x01, 3);
    SensorSpec fan = Sensor(2, kFan, 4, 0x03, 0x1D);
    SensorSpec supply = Sensor(3, kSupply, 8, 0x6F, 10);
    SensorSpec uid = Sensor(4, kUid, 0xC0, 0x6F, 7);
    SensorSpec container = Sensor(5, kContainer, 1, 0x0B, 0x1E);
    SensorSpec blade = Sensor(6, kBlade, 40, 0x6F, 7);
    // Extensions are matched by record id. The container, id 5, is the one sensor without an
    // extension.
    c.Repository({FullRecord(thermal), FullRecord(fan), FullRecord(supply), FullRecord(uid),
                  FullRecord(container), FullRecord(blade)},
                 {{1, Extension(1, 1)},
                  {2, Extension(4, 1)},
                  {3, Extension(8, 1, 0x01)},
                  {4, Extension(5, 0)},
                  {6, Extension(8, 0)}});
    // The 6 matches the six records scripted above.
    BYTE info[3] = {0x51, 6, 0};
    EXPECT_EQ(ParseSdrRepository(e, info), 1);
    // Hooked up after the walk, so the tests see only what decoded alerts cause. No reset hook is
    // set, which the shutdown test relies on.
    HealthEngineCallbacks& t = g_HealthEngineCallbacks;
    t.ReportAlert = RecordReport;
    t.SignalDataChanged = RecordSignal;
    t.RequestShutdown = RecordRequest;
    t.CancelShutdown = RecordCancel;
  }
  // Table position of a sensor, found through its bucket. A missing sensor fails the test but
  // returns 0, so the caller goes on with row 0 instead of following a null pointer.
  BYTE Index(uint8_t number) {
    SensorNode* n = e->buckets[number];
    EXPECT_NE(n, nullptr) << int(number);
    return n ? n->tableIndex : 0;
  }
  void Decode(const Bytes& a) { DecodeAlert(e, a.data()); }

  ScriptedController c;
  // The decoder works on the real global state, so the tests set and read table fields directly.
  HealthEngineState* e = &g_HealthEngine;
};

TEST_F(AlertDecoder, ATemperatureAlertKeepsThePreviousTemperatureAndCountsTheLogChange) {
  const BYTE i = Index(kThermal);
  // A known starting value, so that the move into previousTemperature can be seen.
  e->thermals[i].temperature = 40;
  Bytes a = Alert(2, 1, kThermal, 3, 0xA1B2C3D4);
  a[19] = 75;
  Decode(a);
  EXPECT_EQ(e->thermals[i].temperature, 75);
  EXPECT_EQ(e->thermals[i].previousTemperature, 40);
  EXPECT_EQ(e->thermals[i].previousValid, 1);
  // Severity 3 sets the flag; severity 6 clears it below, whatever the temperature.
  EXPECT_EQ(e->thermals[i].overThreshold, 1);
  EXPECT_EQ(e->logChangeCount, 1u);
  EXPECT_EQ(e->lastLogRecord, 0xA1B2C3D4u);
  EXPECT_EQ(e->lastLogSeverity, 3);
  EXPECT_EQ(e->lastAlertClass, 2);
  EXPECT_EQ(e->lastAlertCode, 1);
  ASSERT_EQ(g_seen.reports.size(), 1u);
  EXPECT_EQ(g_seen.reports[0].second, i);
  EXPECT_EQ(g_seen.signals, std::vector<DWORD>{2});

  // Cleared (severity 6): only the count rises, the last record stays.
  Bytes over = Alert(2, 1, kThermal, 6, 0x55);
  over[19] = 50;
  Decode(over);
  EXPECT_EQ(e->thermals[i].overThreshold, 0);
  EXPECT_EQ(e->thermals[i].previousTemperature, 75);
  EXPECT_EQ(e->logChangeCount, 2u);
  EXPECT_EQ(e->lastLogRecord, 0xA1B2C3D4u);
}

TEST_F(AlertDecoder, FanAlertsSetTheStatusBitsBySeverityAndCapability) {
  const BYTE i = Index(kFan);
  // Status bits in play are 0x01, 0x02 (failed) and 0x20 (degraded); capability 0x80 blocks
  // redundancy. Severity 9 turns 0x0000 into 0x0021 with 0x80 and into 0x0003 without it. Severity
  // 15 gives failed even with 0x80. Severity 6 undoes the failure, but with 0x80 a failed fan
  // passes to degraded first: 0x0002 becomes 0x0021, and 0x0023 becomes 0x0001.
  struct Case {
    const char* name;
    uint16_t code;
    uint8_t severity;
    WORD capabilities, before, after;
  } cases[] = {
      {"failing, redundancy blocked: degraded", 2, 9, 0x80, 0x0000, 0x0021},
      {"failing: failed", 2, 9, 0x00, 0x0000, 0x0003},
      {"failed clears degraded", 2, 15, 0x80, 0x0020, 0x0003},
      {"cleared, blocked, degraded: degraded cleared", 2, 6, 0x80, 0x0023, 0x0001},
      {"cleared, blocked, failed: degraded set", 2, 6, 0x80, 0x0002, 0x0021},
      {"cleared: failed cleared", 2, 6, 0x00, 0x0003, 0x0001},
      {"other severity: no change", 2, 3, 0x00, 0x0002, 0x0002},
      {"removed", 4, 0, 0x00, 0x0001, 0x0002},
      {"inserted", 5, 0, 0x00, 0x0002, 0x0003},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    e->fans[i].capabilities = k.capabilities;
    e->fans[i].header.status = k.before;
    // Taken anew for each case, because the counter keeps rising through the table.
    const DWORD count = e->logChangeCount;
    g_seen = {};
    Decode(Alert(2, k.code, kFan, k.severity));
    // The unary plus makes a plain int, so EXPECT_EQ binds no reference to the record's field.
    EXPECT_EQ(+e->fans[i].header.status, k.after);
    // The condition covers the whole && expression: only code 2 with severity 3 adds nothing, and
    // the other eight cases add 1.
    EXPECT_EQ(e->logChangeCount, count + (k.code == 2 && k.severity == 3 ? 0 : 1));
    // The signal comes even when the status and the counter stay as they were.
    EXPECT_EQ(g_seen.signals, std::vector<DWORD>{8});
    EXPECT_EQ(e->lastAlertCode, k.code);
  }
}

TEST_F(AlertDecoder, SupplyAlertsChangeTheSupplyAndTheSummary) {
  const BYTE i = Index(kSupply);
  // No check below depends on these two answer bytes.
  c.On(0x06, 0x52, [](const Bytes&) { return Answer{true, 0, {0x34, 0x12}}; });
  // Starts as a present supply delivering power, so the failure has something to clear.
  e->supplies[i].header.status = 0x0001;
  e->supplies[i].header.present = 1;
  e->supplies[i].powerMilliwatts = 500000;
  Bytes fail = Alert(11, 1, kSupply, 3, 0x01020304);
  fail[18] = 15;
  Decode(fail);
  // A reference to the live row, so the later checks see each further alert's effect.
  const PowerSupplyRecord& p = e->supplies[i];
  // The failed bit 0x02 joins 0x01: a failed supply still counts as present, but gives no power
  // and leaves the working count.
  EXPECT_EQ(+p.header.status, 0x0003);
  EXPECT_EQ(+p.powerMilliwatts, 0u);
  EXPECT_EQ(p.present, 1);
  EXPECT_EQ(+p.alertWord, 0x01020304u);
  EXPECT_EQ(p.alertSeverity, 3);
  EXPECT_EQ(p.alertDetail, 15);
  EXPECT_EQ(e->supplyHeader.working, 0);
  EXPECT_EQ(e->lastLogRecord, 0x01020304u);
  EXPECT_EQ(e->lastAlertClass, 11);

  // Cleared: the failed bit goes, the last log record stays.
  Decode(Alert(11, 1, kSupply, 6, 0x99));
  EXPECT_EQ(+p.header.status, 0x0001);
  EXPECT_EQ(e->lastLogRecord, 0x01020304u);
  EXPECT_EQ(e->logChangeCount, 2u);
  EXPECT_EQ(e->supplyHeader.working, 1);

  // Removal, code 4, clears the present bit and sets 0x02, so 0x0001 becomes 0x0002; code 5 brings
  // the present bit back.
  Decode(Alert(11, 4, kSupply, 3));
  EXPECT_EQ(+p.header.status, 0x0002);
  EXPECT_EQ(p.present, 0);
  EXPECT_EQ(e->supplyHeader.working, 0);
  Decode(Alert(11, 5, kSupply, 3));
  EXPECT_EQ(+p.header.status & 1, 1);
  EXPECT_EQ(e->lastAlertCode, 5);
  // One signal for each of the four alerts, the cleared one included.
  EXPECT_EQ(g_seen.signals, (std::vector<DWORD>{16, 16, 16, 16}));
}

TEST_F(AlertDecoder, AnAlertNamingNoSensorOfItsKindIsDropped) {
  // Covers a number too large for a byte (300), 254, a number with no sensor (0x33, logged as 51)
  // and sensors of the wrong kind. The log text also tells which path refused the alert: EVL, UID
  // or General alert.
  struct Case {
    const char* name;
    Bytes alert;
    const char* log;
  } cases[] = {
      {"sensor 300", Alert(2, 1, 300, 3), "Invalid sensor 300 in EVL message"},
      {"sensor 254", Alert(2, 2, 254, 9), "Invalid sensor 254 in EVL message"},
      {"empty bucket", Alert(2, 1, 0x33, 3), "Invalid sensor 51 in EVL message"},
      {"fan alert on a thermal sensor", Alert(2, 2, kThermal, 9),
       "Invalid sensor 1 in EVL message"},
      {"thermal alert on a fan", Alert(2, 1, kFan, 3), "Invalid sensor 16 in EVL message"},
      {"supply alert on a fan", Alert(11, 1, kFan, 3), "Invalid sensor 16 in EVL message"},
      {"redundancy alert on a fan", Alert(2, 6, kFan, 3), "Invalid sensor 16 in EVL message"},
      {"UID alert on a thermal sensor", Command(4, kThermal, 1), "Invalid sensor 1 in UID message"},
      {"UID sensor 254", Command(4, 254, 1), "Invalid sensor 254 in UID message"},
      {"blade alert on a fan", Command(8, 1, 0, kFan),
       "Invalid sensor 16 in General alert message"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    g_seen = {};
    // A full copy of the engine state, against which the tables and counters are compared after
    // the alert.
    const HealthEngineState before = *e;
    // Several cases expect the same text, "Invalid sensor 16" among them, so the check is for one
    // more line, not for a total.
    const size_t logged = c.Logged(k.log);
    Decode(k.alert);
    EXPECT_EQ(c.Logged(k.log), logged + 1);
    EXPECT_TRUE(g_seen.reports.empty());
    EXPECT_EQ(memcmp(e->thermals, before.thermals, sizeof before.thermals), 0);
    EXPECT_EQ(memcmp(e->fans, before.fans, sizeof before.fans), 0);
    EXPECT_EQ(memcmp(e->supplies, before.supplies, sizeof before.supplies), 0);
    EXPECT_EQ(e->logChangeCount, before.logChangeCount);
    EXPECT_EQ(e->lastAlertClass, before.lastAlertClass);
  }
}

TEST_F(AlertDecoder, DuringAResetEveryAlertIsDropped) {
  const BYTE temperature = e->thermals[Index(kThermal)].temperature;
  // Set by hand; both the sensor alert and the controller command below must stop at it.
  e->resetting = 1;
  Bytes a = Alert(2, 1, kThermal, 3);
  a[19] = 90;
  Decode(a);
  // Outside a reset this command would raise the log count by 2, so the count of 0 below shows it
  // was dropped.
  Decode(Command(5, 0));
  e->resetting = 0;
  EXPECT_EQ(c.Logged("Management processor is in reset."), 2u);
  EXPECT_EQ(e->thermals[Index(kThermal)].temperature, temperature);
  EXPECT_EQ(e->logChangeCount, 0u);
  EXPECT_TRUE(g_seen.reports.empty());
}

TEST_F(AlertDecoder, AShutdownOrderCountsOnlyWhenTheLastSensorAlertExplainsIt) {
  // Before any sensor alert: reported, nothing ordered or cancelled.
  Decode(Command(1, 0x02));
  // In command 1 the word 0x02 orders a shutdown, 0x08 cancels one and 0x04 orders a reset.
  Decode(Command(1, 0x08));
  EXPECT_TRUE(g_seen.requested.empty());
  EXPECT_TRUE(g_seen.cancelled.empty());
  EXPECT_EQ(g_seen.reports.size(), 2u);

  Bytes hot = Alert(2, 1, kThermal, 3);
  hot[19] = 95;
  Decode(hot);
  Decode(Alert(3, 14, 0, 3));  // a memory alert and a UID alert in between
  Decode(Command(4, kUid, 1));
  const DWORD count = e->logChangeCount;
  Decode(Command(1, 0x02));
  ASSERT_EQ(g_seen.requested.size(), 1u);
  // Points into the vector, so it must not be used after the next order is recorded, which may
  // move the elements.
  const ShutdownRequest& r = g_seen.requested[0];
  // Reason and code come from the last alert that can explain a shutdown: temperature gives 2 and
  // 0x83, supply 4 and 0x88, fan 1 and 0x82. The memory and UID alerts in between do not displace
  // the temperature.
  EXPECT_EQ(r.reason, 2u);
  EXPECT_EQ(r.alertCode, 0x83u);
  EXPECT_EQ(r.abortable, 1);
  EXPECT_EQ(r.timeoutSeconds, 60);
  EXPECT_EQ(r.reboot, 1);
  EXPECT_EQ(e->logChangeCount, count + 1);

  // A supply alert, then a cancel: the record keeps the last order's reason and code.
  Decode(Alert(11, 5, kSupply, 3));
  Decode(Command(1, 0x08));
  ASSERT_EQ(g_seen.cancelled.size(), 1u);
  // The supply alert is newer, yet the cancel still carries the temperature's values; only the
  // next order takes up 4 and 0x88.
  EXPECT_EQ(g_seen.cancelled[0].reason, 2u);
  EXPECT_EQ(g_seen.cancelled[0].alertCode, 0x83u);
  Decode(Command(1, 0x02));
  ASSERT_EQ(g_seen.requested.size(), 2u);
  EXPECT_EQ(g_seen.requested[1].reason, 4u);
  EXPECT_EQ(g_seen.requested[1].alertCode, 0x88u);

  // A fan alert explains lost cooling; a reset order goes unreported without a reset hook.
  Decode(Alert(2, 4, kFan, 3));
  // Taken after the fan alert's own report, so an unchanged size shows that the reset order added
  // none.
  const size_t reports = g_seen.reports.size();
  Decode(Command(1, 0x04));
  EXPECT_EQ(g_seen.reports.size(), reports);
  Decode(Command(1, 0x02));
  EXPECT_EQ(g_seen.requested.back().reason, 1u);
  EXPECT_EQ(g_seen.requested.back().alertCode, 0x82u);
}

TEST_F(AlertDecoder, ControllerCommandsChangeTheLogCountersLightBladeAndIdentity) {
  e->logChangeCount = 10;
  e->lastLogRecord = 7;
  Decode(Command(5, 0));
  // Command 5 adds 2 to the count and zeroes the last record; command 6 adds 1 and stores its own
  // record.
  EXPECT_EQ(e->logChangeCount, 12u);
  EXPECT_EQ(e->lastLogRecord, 0u);
  Bytes added = Command(6, 0);
  // This command carries its record at bytes 7 to 10, not at 5 to 8 as sensor alerts do. Low byte
  // first, it reads as 0x12345678.
  added[7] = 0x78, added[8] = 0x56, added[9] = 0x34, added[10] = 0x12;
  Decode(added);
  EXPECT_EQ(e->logChangeCount, 13u);
  EXPECT_EQ(e->lastLogRecord, 0x12345678u);
  EXPECT_EQ(e->lastLogSeverity, 0);

  Decode(Command(4, kUid, 2));
  EXPECT_EQ(e->uid.state, 2);

  struct Blade {
    uint16_t bits;
    BYTE state;
  } blades[] = {{0x01, 2}, {0x04, 2}, {0x02, 3}, {0x00, 1}, {0x06, 2}};
  for (const Blade& b : blades) {
    SCOPED_TRACE(b.bits);
    // Each row starts from the state the last one left, so the expected previous value is read
    // afresh.
    const BYTE before = e->blade.state;
    Decode(Command(8, b.bits, 0, kBlade));
    EXPECT_EQ(e->blade.state, b.state);
    EXPECT_EQ(e->blade.stateValid, 1);
    EXPECT_EQ(e->bladeElement.previous, before);
  }

  // Drops what the earlier commands recorded, so the checks below see command 2 alone: it signals
  // a change but reports no alert.
  g_seen = {};
  Decode(Command(2, 0));
  EXPECT_EQ(e->identity.status, 3);
  EXPECT_EQ(g_seen.signals, std::vector<DWORD>{64});
  EXPECT_TRUE(g_seen.reports.empty());

  Decode(Command(0x63, 0));
  // An unknown code is logged in hexadecimal and changes no last-alert field.
  EXPECT_EQ(c.Logged("Invalid alert code: 0x63"), 1u);
  EXPECT_EQ(e->lastAlertClass, 0) << "class 36 leaves the last sensor alert";
}

}  // namespace
