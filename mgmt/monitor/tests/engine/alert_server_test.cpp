// Alerts from the server's controller through the message pump and the monitor loop to the
// decoder: a temperature alert changes its record, shutdown orders reach the shutdown slots and
// a controller reset marks the identity.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_state.h"
#include "monitor/testing/monitor_machine.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/testing/mgmt_server_fixture.h"
#include <windows.h>

namespace {

namespace sensors = simtest::server_sensors;

std::mutex g_orders_mutex;
std::vector<ShutdownRequest> g_orders, g_cancels;
std::vector<std::string> g_alert_logs;

void RecordAlertLog(BYTE, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::lock_guard<std::mutex> lock(g_orders_mutex);
  g_alert_logs.push_back(text);
}

void RecordOrder(ShutdownRequest* r) {
  std::lock_guard<std::mutex> lock(g_orders_mutex);
  g_orders.push_back(*r);
}
bool RecordCancelOrder(ShutdownRequest* r) {
  std::lock_guard<std::mutex> lock(g_orders_mutex);
  g_cancels.push_back(*r);
  return true;
}

class AlertsOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<monitortest::MonitorMachine>("monitor-alerts",
                                                             monitortest::Backend::kDriver);
    monitortest::StartHost();
    g_HealthEngineCallbacks.RequestShutdown = RecordOrder;
    g_HealthEngineCallbacks.CancelShutdown = RecordCancelOrder;
    g_HealthEngineCallbacks.EngineLog = RecordAlertLog;
    g_orders.clear();
    g_cancels.clear();
    g_alert_logs.clear();
    start_ms_ = machine_->NowMs();
    monitortest::StartWorkers();
  }
  void TearDown() override {
    monitortest::StopWorkers();
    monitortest::StopHost();
    machine_.reset();
  }
  // Lets machine time pass until the condition holds (or the limit).
  template <class Condition>
  bool WaitFor(Condition done, uint64_t limit_ms) {
    const uint64_t from = machine_->NowMs();
    while (!done() && machine_->NowMs() - from < limit_ms) Sleep(20);
    return done();
  }
  size_t Orders() {
    std::lock_guard<std::mutex> lock(g_orders_mutex);
    return g_orders.size();
  }
  size_t Logged(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_orders_mutex);
    size_t n = 0;
    for (const std::string& l : g_alert_logs) n += l == text;
    return n;
  }
  size_t Cancels() {
    std::lock_guard<std::mutex> lock(g_orders_mutex);
    return g_cancels.size();
  }
  // A sensor alert of class 2 (bytes 9-10 the sensor) or a class-36 order (bytes 7-8 its word).
  void Raise(uint16_t cls, uint16_t code, uint16_t word7, uint16_t sensor, uint8_t severity,
             uint32_t record, uint8_t type = 1) {
    sim::ControllerAlert a;
    a.type = type;
    a.alert_class = cls;
    a.code = code;
    a.log_record = record;
    a.words = {word7, sensor, 0};
    a.severity = severity;
    if (cls == 2) a.data = {0, 0, 0, 0, 0, 80};  // byte 19: 80 degrees
    machine_->Controller().RaiseAlert(a);
  }
  // A value of the engine's tables, read under the lock the engine writes them under.
  template <class Read>
  auto Locked(Read read) {
    g_HealthEngineCallbacks.EnterLock(g_HealthEngine.tableLock);
    auto v = read();
    g_HealthEngineCallbacks.LeaveLock(g_HealthEngine.tableLock);
    return v;
  }
  bool Ready() {
    return WaitFor([] { return EngineReady(&g_HealthEngine); }, 9000);
  }
  std::unique_ptr<monitortest::MonitorMachine> machine_;
  uint64_t start_ms_ = 0;
};

TEST_F(AlertsOnServer, ATemperatureAlertThenAShutdownOrderAndItsCancel) {
  HealthEngineState& e = g_HealthEngine;
  ASSERT_TRUE(Ready());
  Raise(2, 1, 0, sensors::kInletAmbient, 3, 0x31);
  ASSERT_TRUE(WaitFor([&] { return Locked([&] { return e.lastLogRecord; }) == 0x31; }, 20000));
  EXPECT_EQ(Locked([&] { return e.thermals[0].overThreshold; }), 1);
  EXPECT_EQ(Locked([&] { return e.thermals[0].temperature; }), 80);

  Raise(36, 1, 0x02, 0, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return Orders() == 1; }, 20000));
  {
    std::lock_guard<std::mutex> lock(g_orders_mutex);
    EXPECT_EQ(g_orders[0].reason, 2u);
    EXPECT_EQ(g_orders[0].alertCode, 0x83u);
    EXPECT_EQ(g_orders[0].timeoutSeconds, 60);
  }
  Raise(36, 1, 0x08, 0, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return Cancels() == 1; }, 20000));

  Raise(36, 2, 0, 0, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return Locked([&] { return e.identity.status; }) == 3; }, 20000));
}

// A message of another type is refused by the loop; an alert naming a fan as a thermal sensor
// is dropped by the decoder.
TEST_F(AlertsOnServer, WrongTypesAndWrongKindsAreLoggedAndDropped) {
  ASSERT_TRUE(Ready());
  Raise(2, 1, 0, sensors::kInletAmbient, 3, 0x55, 2);
  ASSERT_TRUE(WaitFor([&] { return Logged("Invalid alert type: 0x2\n") == 1; }, 20000));
  Raise(2, 1, 0, sensors::kFan1, 3, 0x77);
  ASSERT_TRUE(WaitFor([&] { return Logged("Invalid sensor 16 in EVL message") == 1; }, 20000));
  EXPECT_EQ(Locked([] { return g_HealthEngine.logChangeCount; }), 0u);
}

}  // namespace
