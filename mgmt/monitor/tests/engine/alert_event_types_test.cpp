// The health provider's events that the host's ReportAlert and ReportMemoryEvent raise: for each
// alert class and code the event types, in order, with the table index or the light's state, and
// the memory event and the log-updated event after a memory event.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_state.h"
#include "engine/memory_protection_state.h"
#include "monitor/testing/monitor_machine.h"
#include <windows.h>

namespace {

using Raised = std::vector<std::pair<DWORD, DWORD>>;  // (event type, value)

std::mutex g_raised_mutex;
Raised g_raised;
// The light's state the controller answers, or -1: the query fails.
int g_uid_state = 0;

LONG RecordAlertEvent(HealthEngineState*, const BYTE*, DWORD value, DWORD type) {
  std::lock_guard<std::mutex> lock(g_raised_mutex);
  g_raised.emplace_back(type, value);
  return S_OK;
}

DWORD RecordEngineEvent(HealthEngineState*, const void*, DWORD value, DWORD type) {
  std::lock_guard<std::mutex> lock(g_raised_mutex);
  g_raised.emplace_back(type, value);
  return 0;
}

// Whether a provider takes events.
bool g_takes_events = true;
bool TakesEvents() {
  return g_takes_events;
}

const HealthEventDispatch kRecordingDispatch = {RecordEngineEvent, RecordAlertEvent, TakesEvents};

int g_uid_queries = 0;

// The controller's answer to the light's state query: {0, status 0, state, 0, second value}.
bool AnswerUidQuery(HealthEngineState*, EngineIpmiRequest* request) {
  ++g_uid_queries;
  if (g_uid_state < 0) return false;
  const uint8_t reply[5] = {0, 0, static_cast<uint8_t>(g_uid_state), 0, 0};
  return monitortest::AnswerRequest(request, 0, reply, sizeof reply);
}

class AlertEventTypes : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = std::make_unique<monitortest::MonitorMachine>("monitor-alert-events",
                                                             monitortest::Backend::kDriver, false);
    monitortest::StartHost();
    FillHealthEngineCallbacks(&g_HealthEngineCallbacks, nullptr, nullptr, &kRecordingDispatch);
    g_HealthEngineCallbacks.SendIpmiRequest = AnswerUidQuery;
  }
  void TearDown() override {
    monitortest::StopHost();
    machine_.reset();
  }
  // What one alert (class, code, severity) raised, the table index being 3.
  Raised Report(WORD cls, WORD code, bool withMessage = true) {
    BYTE alert[32] = {1, static_cast<BYTE>(cls), static_cast<BYTE>(cls >> 8),
                      static_cast<BYTE>(code), static_cast<BYTE>(code >> 8)};
    alert[13] = 9;
    g_raised.clear();
    EXPECT_FALSE(
        g_HealthEngineCallbacks.ReportAlert(&g_HealthEngine, withMessage ? alert : nullptr, 3));
    return g_raised;
  }
  std::unique_ptr<monitortest::MonitorMachine> machine_;
};

TEST_F(AlertEventTypes, EachClassAndCodeRaisesItsEventsThenTheLogs) {
  struct Case {
    WORD cls, code;
    Raised raised;
  } cases[] = {
      {2, 1, {{3, 3}, {4, 0}}},
      {2, 2, {{1, 3}, {4, 0}}},
      {2, 4, {{1, 3}, {4, 0}}},
      {2, 5, {{1, 3}, {4, 0}}},
      {2, 6, {{1, 3}, {4, 0}}},
      {2, 3, {{4, 0}}},
      {11, 1, {{2, 3}, {4, 0}}},
      {11, 4, {{2, 3}, {4, 0}}},
      {11, 6, {{2, 3}, {4, 0}}},
      {11, 2, {{2, 3}, {4, 0}}},
      {36, 5, {{4, 0}}},
      {36, 6, {{4, 0}}},
      {36, 7, {{4, 0}}},
      {36, 1, {}},
      {36, 8, {}},
      {3, 20, {{4, 0}}},
      {7, 1, {{4, 0}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Report(c.cls, c.code), c.raised) << "class " << c.cls << " code " << c.code;
  EXPECT_EQ(Report(2, 1, false), (Raised{{4, 0}})) << "no message";
}

TEST_F(AlertEventTypes, TheLightsEventCarriesItsStateAsTheControllerReportsIt) {
  // Off, on and blinking become 2, 1 and 4; anything else 255; without an answer the index.
  const std::pair<int, DWORD> states[] = {{0, 2}, {1, 1}, {2, 4}, {3, 255}, {-1, 3}};
  for (const auto& [state, value] : states) {
    g_uid_state = state;
    EXPECT_EQ(Report(36, 4), (Raised{{7, value}})) << "state " << state;
  }
  g_uid_state = 0;
  // No consumer: nothing raised, and the controller is not asked.
  g_takes_events = false;
  g_uid_queries = 0;
  EXPECT_TRUE(Report(36, 4).empty());
  EXPECT_TRUE(Report(2, 1).empty());
  EXPECT_EQ(g_uid_queries, 0);
  g_takes_events = true;
}

TEST_F(AlertEventTypes, AMemoryEventRaisesTheMemoryEventOnlyForTheMemoryAlertWord) {
  MemoryEventRecord record = {};
  record.eventClass = 3;
  record.code = 20;
  const WORD memoryAlert = 0x60, other = 0x61;
  g_raised.clear();
  g_HealthEngineCallbacks.ReportMemoryEvent(&g_HealthEngine, &record, &memoryAlert, 2);
  EXPECT_EQ(g_raised, (Raised{{5, 2}, {4, 0}}));
  g_raised.clear();
  record.eventClass = 4;  // writes no event-log entry, still tells of the log
  g_HealthEngineCallbacks.ReportMemoryEvent(&g_HealthEngine, &record, &other, 2);
  EXPECT_EQ(g_raised, (Raised{{4, 0}}));
  g_raised.clear();
  g_HealthEngineCallbacks.ReportMemoryEvent(&g_HealthEngine, &record, nullptr, 2);
  EXPECT_TRUE(g_raised.empty());
}

}  // namespace
