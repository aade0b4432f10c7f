// The engine on the server's controller through both of the channel driver's interfaces, driven
// by the worker threads: the start sequence and its events, the records it builds, the full
// poll's rhythm and the message pump's waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "engine/engine_calls.h"
#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_state.h"
#include "engine/monitor_host_block.h"
#include "monitor/testing/monitor_machine.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/testing/mgmt_server_fixture.h"
#include "sim/machine/eventlog.h"
#include "sim/machine/machine.h"
#include <windows.h>

namespace {

using monitortest::Backend;
using monitortest::EngineEvent;
using Bytes = std::vector<uint8_t>;
namespace sensors = simtest::server_sensors;

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The 29-byte head every table record starts with, as the record layouts give it.
Bytes RecordHead(uint16_t status, uint16_t control, uint8_t index, uint8_t kind, uint16_t location,
                 uint16_t redundancy, uint16_t policy, const char* id) {
  Bytes b(29, 0);
  b[0] = 1;
  Put16(b, 1, status);
  Put16(b, 3, control);
  b[5] = index;
  b[6] = kind;
  Put16(b, 7, location);
  Put16(b, 9, redundancy);
  Put16(b, 11, policy);
  if (id) std::memcpy(&b[13], id, std::min<size_t>(16, std::strlen(id)));
  return b;
}

// Records as hexadecimal text, so that a difference shows its offset.
std::string Hex(const Bytes& b) {
  std::string s;
  char t[8];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(t, sizeof t, "%s%02X", i % 8 ? " " : (i ? " | " : ""), b[i]);
    s += t;
  }
  return s;
}
// Holds the engine's table lock while a test reads records the polling thread rewrites.
struct TableLockScope {
  TableLockScope() { EngineEnter(g_HealthEngine.tableLock); }
  ~TableLockScope() { EngineLeave(g_HealthEngine.tableLock); }
};

std::string Image(const void* record, size_t size) {
  const auto* p = static_cast<const uint8_t*>(record);
  return Hex(Bytes(p, p + size));
}

// The time of every Get Message Flags the pump sends.
std::mutex g_flags_mutex;
std::vector<uint64_t> g_flags_times;
std::vector<uint64_t> g_inlet_times;  // Get Sensor Reading of the inlet sensor
bool (*g_real_send)(HealthEngineState*, EngineIpmiRequest*) = nullptr;
monitortest::MonitorMachine* g_machine = nullptr;

bool RecordingSend(HealthEngineState* e, EngineIpmiRequest* r) {
  if (r->netFn == 0x06 && r->command == 0x31) {
    std::lock_guard<std::mutex> lock(g_flags_mutex);
    g_flags_times.push_back(g_machine->NowMs());
  }
  if (r->netFn == 0x04 && r->command == 0x2D && r->dataLength == 1 &&
      static_cast<const uint8_t*>(r->data)[0] == sensors::kInletAmbient) {
    std::lock_guard<std::mutex> lock(g_flags_mutex);
    g_inlet_times.push_back(g_machine->NowMs());
  }
  return g_real_send(e, r);
}

class EngineOnServer : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<monitortest::MonitorMachine>("monitor-engine", GetParam());
    g_machine = machine_.get();
    monitortest::StartHost();
    g_real_send = g_HealthEngineCallbacks.SendIpmiRequest;
    g_HealthEngineCallbacks.SendIpmiRequest = RecordingSend;
    {
      std::lock_guard<std::mutex> lock(g_flags_mutex);
      g_flags_times.clear();
      g_inlet_times.clear();
    }
    start_ms_ = machine_->NowMs();
    monitortest::StartWorkers();
  }
  void TearDown() override {
    monitortest::StopWorkers();
    monitortest::StopHost();
    g_machine = nullptr;
    machine_.reset();
  }
  // Lets machine time pass until the engine is ready (or the limit).
  bool WaitReady(uint64_t limit_ms) {
    while (!EngineReady(&g_HealthEngine) && machine_->NowMs() - start_ms_ < limit_ms) Sleep(100);
    return EngineReady(&g_HealthEngine);
  }
  void SleepUntil(uint64_t since_start_ms) {
    while (machine_->NowMs() - start_ms_ < since_start_ms) Sleep(100);
  }
  size_t Count(uint8_t netfn, uint8_t command) {
    size_t n = 0;
    for (const auto& x : machine_->Controller().Exchanges())
      if (x.netfn == netfn && x.command == command) ++n;
    return n;
  }
  size_t Readings(uint8_t sensor) {
    size_t n = 0;
    for (const auto& x : machine_->Controller().Exchanges())
      if (x.netfn == 0x04 && x.command == 0x2D && !x.request.empty() && x.request[0] == sensor) ++n;
    return n;
  }
  std::unique_ptr<monitortest::MonitorMachine> machine_;
  uint64_t start_ms_ = 0;
};

TEST_P(EngineOnServer, TheEngineIsReadyInTheFirstCycleAndAnnouncesEachStep) {
  // The bridged sensor's answer waits for the message pump's next poll (5 seconds after its
  // first): the first cycle ends after it, with the engine ready.
  ASSERT_TRUE(WaitReady(9000));
  EXPECT_EQ(Count(0x0A, 0x20), 1u) << "one start: the repository was asked for once";
  EXPECT_EQ(Count(0x06, 0x01), 1u);
  const std::vector<EngineEvent> expected = {{8, 0}, {8, 1}, {8, 2}, {8, 3},  {8, 4}, {8, 5},
                                             {8, 6}, {8, 7}, {8, 9}, {8, 10}, {8, 11}};
  EXPECT_EQ(monitortest::EngineEvents(), expected);
  const HealthEngineState& e = g_HealthEngine;
  EXPECT_EQ(e.engineStatus, 2);
  EXPECT_EQ(e.thermalHeader.count, 4) << "class 16 is not kept";
  EXPECT_EQ(e.fanHeader.count, 2);
  EXPECT_EQ(e.supplyHeader.count, 2);
  EXPECT_EQ(e.powerMeterHeader.count, 1);
  EXPECT_EQ(e.uidHeader.count, 1);
  EXPECT_EQ(e.blade.count, 1);
  EXPECT_EQ(e.containerCount, 2);
  EXPECT_EQ(e.identity.valid, 1);
  EXPECT_EQ(e.oemInfo.valid, 1);
  EXPECT_STREQ(e.oemInfo.text, "Simulated Server Gen1");
  // The recovery timer as the host presets it, with the ROM variables' time-out and enable.
  std::string wdr;
  {
    const TableLockScope lock;
    wdr = Image(&e.wdr, 31);
  }
  Bytes want = RecordHead(0x0001, 0x0007, 1, 2, 0, 0, 0, nullptr);
  want.push_back(1);
  want.push_back(10);
  EXPECT_EQ(wdr, Hex(want));
}

TEST_P(EngineOnServer, RecordsMatchTheirLayouts) {
  ASSERT_TRUE(WaitReady(9000));
  const TableLockScope lock;
  const HealthEngineState& e = g_HealthEngine;
  // Inlet ambient: entity 0x37 (location 8), 22 degrees against 42; read at the start and by
  // the first full poll, so the previous reading is 22 as well.
  Bytes inlet = RecordHead(0x0001, 0x0007, 1, 1, 8, 0, 0x0002, "01-Inlet Ambient");
  inlet.insert(inlet.end(), {1, 0, 0, 0, 1, 1, 22, 1, 42, 1, 22});
  EXPECT_EQ(Image(&e.thermals[0], 40), Hex(inlet));
  // CPU 1: (5 x 92 - 20 x 10) / 10 = 26; entity 3 (location 3) with OEM byte 3; its threshold
  // byte 0xAA compares as -86, so 26 is over it.
  Bytes cpu = RecordHead(0x0001, 0x0007, 2, 1, 3 | 3 << 5, 0, 0x0022, "02-CPU 1");
  cpu.insert(cpu.end(), {1, 0, 0, 1, 1, 1, 26, 1, 0xAA, 1, 26});
  EXPECT_EQ(Image(&e.thermals[1], 40), Hex(cpu));
  // The virtual board: entity 7 named "Virtual..." (location 15), no event masks.
  Bytes board = RecordHead(0x0011, 0x0007, 3, 1, 15, 0, 0, "Virtual Board");
  board.insert(board.end(), {1, 0, 0, 0, 1, 1, 35, 1, 70, 1, 35});
  EXPECT_EQ(Image(&e.thermals[2], 40), Hex(board));
  // Fan 1 in a redundant container: the redundant policy word and control bit 2; no maximum
  // reading, so no speed.
  Bytes fan = RecordHead(0x0001, 0x0007, 1, 1, 0, 0x0845, 0x0004, nullptr);
  fan.insert(fan.end(), {1, 1, 0, 1, 2, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(Image(&e.fans[0], 40), Hex(fan));
  // Supply 1 (hot-pluggable, power reading): present, redundant container.
  Bytes supply(172, 0);
  Bytes head = RecordHead(0x0001, 0x0007, 1, 1, 7, 0x0845, 0x0004, nullptr);
  std::copy(head.begin(), head.end(), supply.begin());
  supply[29] = 1;
  Put16(supply, 30, 0x0003);
  supply[36] = 1;
  supply[54] = 1;
  supply[57] = 1;
  EXPECT_EQ(Image(&e.supplies[0], 172), Hex(supply));
  // The power meter: 2 x 95 W.
  Bytes meter = RecordHead(0x0001, 0x0006, 0, 1, 0, 0, 0, nullptr);
  meter[3] = 0x07;  // configured, monitored, qualified
  meter.push_back(1);
  meter.insert(meter.end(), {190, 0, 0, 0, 0, 0, 0, 0});
  meter.resize(38, 0);
  EXPECT_EQ(Image(&e.powerMeter, 38), Hex(meter));
  // Identity: Get Device ID's 15 bytes after valid, started and status.
  EXPECT_EQ(e.identity.valid, 1);
  EXPECT_EQ(e.identity.started, 1);
  EXPECT_EQ(e.identity.status, 1);
  const uint8_t address[4] = {192, 168, 0, 120};
  EXPECT_EQ(std::memcmp(e.identity.ipv4, address, 4), 0);
}

// The start reads every sensor once and the first cycle polls them all; the next full poll comes
// twelve 5-second cycles later (a cycle also lasts as long as its work: the bridged sensor's
// answer waits for the message pump).
TEST_P(EngineOnServer, TheFullPollRunsInTheFirstCycleAndEveryTwelfth) {
  ASSERT_TRUE(WaitReady(9000));
  SleepUntil(140000);
  std::vector<uint64_t> t;
  {
    std::lock_guard<std::mutex> lock(g_flags_mutex);
    t = g_inlet_times;
  }
  ASSERT_EQ(t.size(), 4u);
  EXPECT_LT(t[1] - t[0], 5500u) << "the start's reading, then the first cycle's poll";
  for (int k = 2; k < 4; ++k) {
    EXPECT_GE(t[k] - t[k - 1], 60000u) << k;
    EXPECT_LT(t[k] - t[k - 1], 66000u) << k;
  }
  EXPECT_EQ(Readings(sensors::kUid), 0u) << "the light is read through its bucket only";
}

TEST_P(EngineOnServer, ThePumpWaitsGrowByASecondAfterAMessageUpToFive) {
  ASSERT_TRUE(WaitReady(9000));
  SleepUntil(12000);
  sim::ControllerAlert alert;
  alert.alert_class = 2;
  alert.code = 1;
  machine_->Controller().RaiseAlert(alert);
  SleepUntil(40000);
  std::vector<uint64_t> times;
  {
    std::lock_guard<std::mutex> lock(g_flags_mutex);
    times = g_flags_times;
  }
  // The poll that took the message is the first one after 12 seconds.
  auto first =
      std::find_if(times.begin(), times.end(), [&](uint64_t t) { return t - start_ms_ >= 12000; });
  ASSERT_NE(first, times.end());
  std::vector<uint64_t> gaps;
  for (auto it = first; it + 1 != times.end() && gaps.size() < 7; ++it)
    gaps.push_back(it[1] - it[0]);
  const std::vector<uint64_t> expected = {100, 1100, 2100, 3100, 4100, 5000, 5000};
  EXPECT_EQ(gaps, expected);
}

// A channel that breaks (five stale replies) is reconnected by the monitor loop, which then
// starts the engine again.
TEST_P(EngineOnServer, ABrokenChannelIsReconnectedAndTheEngineStartedAgain) {
  ASSERT_TRUE(WaitReady(9000));
  EXPECT_EQ(Count(0x0A, 0x20), 1u);
  sim::IpmiCommandSwitch stale;
  stale.framing.stale_replies = 5;
  machine_->Controller().SetSwitch(0x06, 0x31, stale);  // the pump's next poll breaks it
  SleepUntil(machine_->NowMs() - start_ms_ + 6000);
  machine_->Controller().ClearSwitches();
  SleepUntil(machine_->NowMs() - start_ms_ + 20000);
  EXPECT_EQ(Count(0x0A, 0x20), 2u) << "started once more";
  EXPECT_TRUE(EngineReady(&g_HealthEngine));
  const auto events = monitortest::EngineEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), EngineEvent{8, 0}), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), EngineEvent{8, 11}), 2);
  EXPECT_EQ(events.back(), (EngineEvent{8, 11}));
}

// The channel device's removal, as the device layer's window sees it, breaks the channel; once
// the device is back the exchanges reconnect and the engine starts again and polls on.
TEST_P(EngineOnServer, ARemovedChannelDeviceLeadsToReconnectionAndANewStart) {
  if (GetParam() != Backend::kDriver) GTEST_SKIP() << "the legacy server has no channel device";
  ASSERT_TRUE(machine_->Window());
  ASSERT_TRUE(WaitReady(9000));
  EXPECT_EQ(Count(0x0A, 0x20), 1u);
  ASSERT_TRUE(machine_->RemoveChannelDevice());
  SleepUntil(machine_->NowMs() - start_ms_ + 6000);
  ASSERT_TRUE(machine_->RestoreChannelDevice());
  SleepUntil(machine_->NowMs() - start_ms_ + 30000);
  // A start tried while the device is away may break off; one after its return completes.
  EXPECT_GE(Count(0x0A, 0x20), 2u) << "started once more";
  EXPECT_TRUE(EngineReady(&g_HealthEngine));
  const size_t polls = Readings(sensors::kInletAmbient);
  SleepUntil(machine_->NowMs() - start_ms_ + 140000);
  EXPECT_GT(Readings(sensors::kInletAmbient), polls) << "still polling";
  EXPECT_TRUE(EngineReady(&g_HealthEngine));
  const auto events = monitortest::EngineEvents();
  EXPECT_GE(std::count(events.begin(), events.end(), EngineEvent{8, 11}), 2)
      << "the start after the return completed";
}

// A pending shutdown keeps the full poll from running; the alerts are still taken.
TEST_P(EngineOnServer, APendingShutdownSuppressesTheFullPoll) {
  ASSERT_TRUE(WaitReady(9000));
  g_MonitorHostFlags.shutdownPending = 1;
  const size_t before = Readings(sensors::kInletAmbient);
  SleepUntil(140000);
  EXPECT_EQ(Readings(sensors::kInletAmbient), before);
  g_MonitorHostFlags.shutdownPending = 0;
  SleepUntil(200000);
  EXPECT_GT(Readings(sensors::kInletAmbient), before);
}

// A memory-data request once the engine is ready: the SPD pass completes with init-complete
// codes 8 and 12 (without the memory-protection module there are no modules to read).
TEST_P(EngineOnServer, AMemoryDataRequestCompletesOnceTheEngineIsReady) {
  ASSERT_TRUE(WaitReady(9000));
  monitortest::ClearEngineEvents();
  EXPECT_TRUE(g_HealthEngineCallbacks.StartMemoryData());
  SleepUntil(machine_->NowMs() - start_ms_ + 4000);
  const std::vector<EngineEvent> expected = {{8, 8}, {8, 12}};
  EXPECT_EQ(monitortest::EngineEvents(), expected);
  EXPECT_EQ(g_HealthEngine.spdComplete[0], 1);
  EXPECT_EQ(g_MonitorHostFlags.memoryDataRequest, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, EngineOnServer,
                         ::testing::Values(Backend::kDriver, Backend::kLegacy),
                         [](const auto& info) { return monitortest::BackendName(info.param); });

}  // namespace
