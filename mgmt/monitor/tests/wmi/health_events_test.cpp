// The health provider's event classes raised through the engine's two dispatch functions over
// set engine tables: each class's values by alert code and severity, the memory events by event
// code, and nothing indicated without a consumer.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <windows.h>
#include <oleauto.h>
#include <wbemcli.h>

#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_state.h"
#include "events_dispatch.h"
#include "health_data_classes.h"
#include "health_event_sink.h"
#include "health_wmi_session.h"
#include "memory_protection_state.h"
#include "sim/testing/machine_folder.h"

namespace {

using healthtest::EventSink;

using healthtest::kVariantTrue;
// Cannot be mistaken for a value: the numbers checked here are 0 or more, or VARIANT_TRUE, which
// is -1.
constexpr long kNotPut = -2;  // the property was not put

// An init sink that only keeps the status.
class InitSink final : public IWbemProviderInitSink {
 public:
  HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT SetStatus(LONG status, LONG) override {
    this->status = status;
    return S_OK;
  }
  HRESULT status = 12345;
};

// The controller's alert message: class, code and severity (byte 13).
struct Alert {
  // Zeroed, so bytes the constructor does not set reach the dispatch as 0. Class and code are
  // stored low byte first: class 36 (0x24) gives bytes[1] = 0x24 and bytes[2] = 0.
  BYTE bytes[32] = {};
  Alert(WORD cls, WORD code, BYTE severity) {
    bytes[0] = 1;
    bytes[1] = static_cast<BYTE>(cls);
    bytes[2] = static_cast<BYTE>(cls >> 8);
    bytes[3] = static_cast<BYTE>(code);
    bytes[4] = static_cast<BYTE>(code >> 8);
    bytes[13] = severity;
  }
};

// A redundancy word: bit 0 capable, 1-5 minimum for redundancy, 6-10 group, 11-15 minimum to run.
WORD Redundancy(int capable, int forRedundancy, int group, int toRun) {
  // The arguments are not masked, so each of the last three must stay within 0 to 31 or it spills
  // out of its field. Redundancy(1, 2, 3, 1) is 1 + 4 + 192 + 2048 = 2245 (0x08C5).
  return static_cast<WORD>(capable | forRedundancy << 1 | group << 6 | toRun << 11);
}

long Value(IWbemClassObject* o, const char16_t* name) {
  if (healthtest::PropertyType(o, name) == VT_NULL) return kNotPut;
  return healthtest::PropertyNumber(o, name);
}

using Expected = std::vector<std::pair<const char16_t*, long>>;

std::string Narrow(const char16_t* text) {
  std::string s;
  for (; *text != 0; ++text) s += static_cast<char>(*text);
  return s;
}

// Checks only the properties listed, so a case may name just those it is about. A null object ends
// this function but not the calling test, unless the caller wraps the call in
// ASSERT_NO_FATAL_FAILURE.
void ExpectValues(IWbemClassObject* o, const Expected& expected, const std::string& what) {
  ASSERT_NE(o, nullptr) << what;
  for (const auto& [name, value] : expected)
    EXPECT_EQ(Value(o, name), value) << what << ": " << Narrow(name);
}

// Calls the dispatch functions directly with no controller, workers or subscription: a test fills
// g_HealthEngine, raises an alert or engine event, and reads sink_ right after the call returns.
// Both the engine state and the callback table are globals, so SetUp and TearDown have to bring
// them back to a known state around each test.
class HealthEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("healthevt", simtest::MachineDescription());
    ASSERT_NO_FATAL_FAILURE(healthtest::ConnectHealthNamespace(&services_));
    // The tables are global and would keep the last test's records; the zeros also serve as
    // expected values wherever a test sets nothing.
    std::memset(&g_HealthEngine, 0, sizeof g_HealthEngine);
    FillHealthEngineCallbacks(&g_HealthEngineCallbacks, nullptr, nullptr, &kHealthEventDispatch);
    provider_ = new KvtHealthWmiProvider(kHealthDataClasses);
    provider_->AddRef();
    SetRegistrarProvider(provider_);
    InitSink init;
    ASSERT_EQ(provider_->Initialize(nullptr, 0, nullptr, nullptr, services_, nullptr, &init), S_OK);
  }
  void TearDown() override {
    if (provider_ != nullptr) provider_->Release();  // the last reference clears both pointers
    std::memset(&g_HealthEngineCallbacks, 0, sizeof g_HealthEngineCallbacks);
    if (services_ != nullptr) services_->Release();
    CoUninitialize();
  }
  void ProvideEvents() { ASSERT_EQ(provider_->ProvideEvents(&sink_, 0), S_OK); }
  // The one event an alert raised.
  IWbemClassObject* RaiseAlert(const Alert& alert, DWORD index, DWORD type, HRESULT expected) {
    sink_.Clear();
    EXPECT_EQ(RaiseAlertEvent(&g_HealthEngine, alert.bytes, index, type), expected);
    EXPECT_LE(sink_.Count(), 1u);
    // The class is read from the event itself, so the caller need not name it. The pointer belongs
    // to sink_ and must not be used after the next RaiseAlert, which clears the sink; null means
    // that nothing was indicated.
    return sink_.Count() == 1 ? sink_.Find(sink_.Classes()[0].c_str()) : nullptr;
  }

  simtest::MachineFolder folder_;
  IWbemServices* services_ = nullptr;
  KvtHealthWmiProvider* provider_ = nullptr;
  EventSink sink_;
};

TEST_F(HealthEventsTest, WithoutAConsumerNothingIsIndicated) {
  Alert fan(2, 2, 9);
  // The provider is registered but WMI never asked it for events: no sink.
  EXPECT_FALSE(HealthProviderTakesEvents());
  EXPECT_EQ(RaiseEngineEvent(&g_HealthEngine, nullptr, 0, 4), 0xC0000001u);
  EXPECT_EQ(RaiseAlertEvent(&g_HealthEngine, fan.bytes, 0, 1), WBEM_E_FAILED);
  // No provider registered at all: the engine's events answer 0.
  SetRegistrarProvider(nullptr);
  // Having no provider counts as success with nothing sent, unlike a provider without a sink,
  // which is a failure above.
  EXPECT_EQ(RaiseEngineEvent(&g_HealthEngine, nullptr, 11, 8), 0u);
  SetRegistrarProvider(provider_);
  // Shut down after ProvideEvents: nothing reaches the sink any more.
  ProvideEvents();
  EXPECT_TRUE(HealthProviderTakesEvents());
  EXPECT_EQ(RaiseEngineEvent(&g_HealthEngine, nullptr, 0, 4), 0u);
  EXPECT_EQ(sink_.Count(), 1u);
  EXPECT_EQ(provider_->Shutdown(0, 0, nullptr), S_OK);
  EXPECT_FALSE(HealthProviderTakesEvents());
  EXPECT_EQ(RaiseEngineEvent(&g_HealthEngine, nullptr, 0, 4), 0xC0000001u);
  EXPECT_EQ(RaiseAlertEvent(&g_HealthEngine, fan.bytes, 0, 1), WBEM_E_FAILED);
  EXPECT_EQ(sink_.Count(), 1u);
}

TEST_F(HealthEventsTest, UnknownTypesAndFailingIndicationsAreFailures) {
  ProvideEvents();
  Alert fan(2, 2, 9);
  // Within 0 to 9 these are the types left over: the engine's function takes 4, 5, 6 and 8, the
  // alert function 1, 2, 3, 4, 6 and 7. A type good for one can thus be unknown to the other, such
  // as 1 for a fan or 8 for init complete.
  for (DWORD type : {0u, 1u, 2u, 3u, 7u, 9u})
    EXPECT_EQ(RaiseEngineEvent(&g_HealthEngine, nullptr, 0, type), 0xC0000001u) << type;
  for (DWORD type : {0u, 5u, 8u, 9u})
    EXPECT_EQ(RaiseAlertEvent(&g_HealthEngine, fan.bytes, 0, type), WBEM_E_FAILED) << type;
  EXPECT_EQ(sink_.Count(), 0u);
  // Set after the count check, because the sink keeps an event even when it answers with a
  // failure. The alert function passes that answer on unchanged, the engine's function turns it
  // into 0xC0000001.
  sink_.indicateResult = WBEM_E_OUT_OF_MEMORY;
  EXPECT_EQ(RaiseAlertEvent(&g_HealthEngine, fan.bytes, 0, 1), WBEM_E_OUT_OF_MEMORY);
  EXPECT_EQ(RaiseEngineEvent(&g_HealthEngine, nullptr, 0, 4), 0xC0000001u);
}

TEST_F(HealthEventsTest, FanEventsByCodeAndSeverity) {
  ProvideEvents();
  FanRecord& fan = g_HealthEngine.fans[2];
  fan.header.index = 3;
  fan.header.location = 0x25;  // location code 5 and an OEM bit
  fan.header.kind = 1;
  // 0x27 = 0x20 + 4 + 2 + 1: bit 0 present, bit 1 failed, bit 2 redundant, 0x20 degraded, each
  // seen as a true flag in the list below.
  fan.header.status = 0x27;  // present, failed, redundant, degraded
  fan.header.redundancy = Redundancy(1, 2, 3, 1);
  fan.sharedRedundancy = Redundancy(0, 4, 5, 2);
  fan.capabilities = 0x84;  // hot-plug, redundancy blocked
  fan.speedLevel = 2;

  const Expected record = {{u"FanChassis", 0},
                           {u"FanIndex", 3},
                           {u"FanLocale", 5},
                           {u"FanPresent", kVariantTrue},
                           {u"FanType", 1},
                           {u"FanSpeed", 2},
                           {u"FanRedundant", kVariantTrue},
                           {u"FanPhysicallyFailed", kVariantTrue},
                           {u"FanHotPlug", kVariantTrue},
                           {u"FanRedCapable", kVariantTrue},
                           {u"FanRedGroupId", 3},
                           {u"FanMinReqForRedundancy", 2},
                           {u"FanMinReqToRun", 1},
                           {u"FanSharedGroupingCapable", 0},
                           {u"FanSharedRedGroupId", 5},
                           {u"FanSharedMinReqForRedundancy", 4},
                           {u"FanSharedMinReqToRun", 2},
                           {u"FanBlockRedundancy", kVariantTrue},
                           {u"FanBlockPhysicallyDegraded", kVariantTrue},
                           {u"Active", kVariantTrue}};
  IWbemClassObject* e = RaiseAlert(Alert(2, 2, 9), 2, 1, S_OK);
  ASSERT_NO_FATAL_FAILURE(ExpectValues(e, record, "failed fan"));
  EXPECT_EQ(healthtest::PropertyText(e, u"InstanceName"), u"KvtHealthWMI:Kvt_FanEvent");
  EXPECT_EQ(Value(e, u"FanEventType"), 2);

  // Code and severity together pick the event type: code 2 gives 2 or 3, code 4 gives 0, code 5
  // gives 1, and code 6 gives 5 at severity 6 but 4 at severity 3. Index 32 has no record set up
  // here, so the speed, location and block flag are 0 while present is still true.
  struct Case {
    WORD code;
    BYTE severity;
    DWORD index;
    Expected values;
  } cases[] = {
      {2, 6, 2, {{u"FanEventType", 3}, {u"FanSpeed", 2}}},
      {4, 9, 2, {{u"FanEventType", 0}, {u"FanSpeed", 0}, {u"FanType", 1}, {u"FanIndex", 3}}},
      {5, 9, 2, {{u"FanEventType", 1}, {u"FanType", kNotPut}, {u"FanSpeed", kNotPut}}},
      // Redundancy restored: the container's values as far as a fan record gives them.
      {6,
       6,
       2,
       {{u"FanEventType", 5},
        {u"FanIndex", 0},
        {u"FanHotPlug", 0},
        {u"FanPresent", kVariantTrue},
        {u"FanRedundant", kVariantTrue},
        {u"FanRedCapable", kVariantTrue},
        {u"FanPhysicallyFailed", 0},
        {u"FanSpeed", 2},
        {u"FanLocale", 5}}},
      {6,
       6,
       32,
       {{u"FanEventType", 5},
        {u"FanPresent", kVariantTrue},
        {u"FanSpeed", 0},
        {u"FanLocale", 0},
        {u"FanBlockRedundancy", 0}}},
      // Redundancy lost: only the two block flags.
      {6,
       3,
       2,
       {{u"FanEventType", 4},
        {u"FanIndex", 0},
        {u"FanPresent", 0},
        {u"FanSpeed", 0},
        {u"FanType", 0},
        {u"FanRedGroupId", 0},
        {u"FanSharedRedGroupId", 0},
        {u"FanBlockRedundancy", kVariantTrue},
        {u"FanBlockPhysicallyDegraded", kVariantTrue}}},
  };
  for (const Case& c : cases) {
    const std::string what = "code " + std::to_string(c.code) + " severity " +
                             std::to_string(c.severity) + " index " + std::to_string(c.index);
    ExpectValues(RaiseAlert(Alert(2, c.code, c.severity), c.index, 1, S_OK), c.values, what);
  }
  // A code that no fan event covers.
  EXPECT_EQ(RaiseAlert(Alert(2, 3, 9), 2, 1, S_OK), nullptr);
}

TEST_F(HealthEventsTest, PowerSupplyEventsByCodeAndSeverity) {
  ProvideEvents();
  HealthEngineState& e = g_HealthEngine;
  e.supplyHeader.count = 2;
  e.supplyHeader.highestIndex = 2;
  // Supply numbers count from 1: record 1, raised with index 1, is reported as number 2.
  PowerSupplyRecord& s = e.supplies[1];
  s.header.status = 0x05;  // present, redundant
  s.capabilities = 0x01;   // hot-plug
  s.header.redundancy = Redundancy(1, 2, 3, 1);
  // With code 1 and severity 3 the detail decides the type: 15 gives 6 here and 0 gives 2 in the
  // cases below. At severity 6 the same 15 gives 3.
  s.alertDetail = 15;
  ExpectValues(RaiseAlert(Alert(11, 1, 3), 1, 2, S_OK),
               {{u"PowerSupplyNumber", 2},
                {u"NumPowerSuppliesSupportedByChassis", 2},
                {u"PowerSupplyPresent", kVariantTrue},
                {u"PowerSupplyIsRedundant", kVariantTrue},
                {u"MaximumPowerSupplyID", 2},
                {u"PowerSupplyIsHotPlug", kVariantTrue},
                {u"PowerSupplyEventType", 6},
                {u"PowerSupplyRedCapable", kVariantTrue},
                {u"PowerSupplyRedGroupId", 3},
                {u"PowerSupplyMinReqForRedundancy", 2},
                {u"PowerSupplyMinReqToRun", 1}},
               "detail 15");
  struct Case {
    WORD code;
    BYTE severity, detail;
    long eventType, number;
  } cases[] = {{1, 6, 15, 3, 2}, {1, 3, 0, 2, 2}, {4, 3, 0, 0, 2},
               {5, 3, 0, 1, 2},  {6, 6, 0, 5, 0}, {6, 3, 0, 4, 0}};
  for (const Case& c : cases) {
    s.alertDetail = c.detail;
    const std::string what =
        "code " + std::to_string(c.code) + " severity " + std::to_string(c.severity);
    // Code 6 carries no single supply: number, presence and group are 0 although the record is
    // filled in. The other codes report record 1.
    ExpectValues(RaiseAlert(Alert(11, c.code, c.severity), 1, 2, S_OK),
                 {{u"PowerSupplyEventType", c.eventType},
                  {u"PowerSupplyNumber", c.number},
                  {u"PowerSupplyPresent", c.code == 6 ? 0 : kVariantTrue},
                  {u"PowerSupplyRedGroupId", c.code == 6 ? 0 : 3}},
                 what);
  }
  EXPECT_EQ(RaiseAlert(Alert(11, 2, 3), 1, 2, S_OK), nullptr);
}

TEST_F(HealthEventsTest, TemperatureEventFromTheThermalRecord) {
  ProvideEvents();
  ThermalSensorRecord& t = g_HealthEngine.thermals[4];
  t.header.location = 0x43;  // location code 3
  t.header.status = 0x03;    // present, failed
  t.header.policy = 0x26;    // graceful shutdown, blowout, immediate power off
  t.temperature = 80;
  t.threshold = 70;
  t.overThreshold = 1;
  const Expected values = {{u"TempChassis", 0},
                           {u"TempNumber", 5},
                           {u"TempLocale", 3},
                           {u"TempCelsius", 80},
                           {u"TempThreshold", 70},
                           {u"TempOverThreshold", kVariantTrue},
                           {u"TempPhysicallyFailed", kVariantTrue},
                           {u"TempShutdownGracefully", kVariantTrue},
                           {u"TempBlowout", kVariantTrue},
                           {u"TempImmediatePowerOff", kVariantTrue},
                           {u"TempEventType", 0}};
  // The record stays the same for both calls, so the severity alone makes the difference: 3 gives
  // type 0 and 6 gives type 1, even with overThreshold still set.
  ExpectValues(RaiseAlert(Alert(2, 1, 3), 4, 3, S_OK), values, "over");
  ExpectValues(RaiseAlert(Alert(2, 1, 6), 4, 3, S_OK), {{u"TempEventType", 1}}, "cleared");
}

TEST_F(HealthEventsTest, LogTimerLightAndInitCompleteEvents) {
  ProvideEvents();
  HealthEngineState& e = g_HealthEngine;
  e.wdr.timeoutMinutes = 10;
  e.wdr.header.control = 0x07;
  // One alert serves three events, since the type argument and not the alert's class picks the
  // event: 4 the log, 7 the light, 6 the timer.
  Alert none(36, 5, 0);
  ExpectValues(RaiseAlert(none, 0, 4, S_OK),
               {{u"EVLUpdated", kVariantTrue}, {u"Active", kVariantTrue}}, "log");
  // For the light the index argument is the state itself, so 4 comes out as UIDLightState 4.
  ExpectValues(RaiseAlert(none, 4, 7, S_OK), {{u"UIDLightState", 4}}, "light");
  ExpectValues(RaiseAlert(none, 0, 6, S_OK), {{u"WDRTimeOut", 10}, {u"WDRIsEnabled", kVariantTrue}},
               "timer");
  EXPECT_EQ(healthtest::PropertyType(sink_.Find(u"Kvt_WDRStateChangeEvent"), u"WDRTimeOut"), VT_I4);
  // RaiseEngineEvent does not go through the helper that empties the sink, and Find would return
  // the older timer event first.
  sink_.Clear();
  // 0x07 without bit 0x04 is 0x03, and clearing that bit alone turns WDRIsEnabled off.
  e.wdr.header.control = 0x03;
  EXPECT_EQ(RaiseEngineEvent(&e, nullptr, 0, 6), 0u);
  ExpectValues(sink_.Find(u"Kvt_WDRStateChangeEvent"), {{u"WDRIsEnabled", 0}}, "disabled");

  // Six marks are set here and six flags are expected true below. The wdr fields filled above do
  // not count as InitCompleteWDR, which stays 0.
  e.logValid = 1;
  e.thermalHeader.valid = 1;
  e.supplyHeader.valid = 1;
  e.identity.started = 1;
  e.memoryStatus[memstatus::kSpdComplete] = 1;
  e.engineReady = 1;
  sink_.Clear();
  // Both events see the same state, so the true InitCompleteHealthTotal of the second comes from
  // code 12 itself.
  for (DWORD code : {11u, 12u}) EXPECT_EQ(RaiseEngineEvent(&e, nullptr, code, 8), 0u);
  const Expected common = {{u"InitCompleteEVL", kVariantTrue},
                           {u"InitCompleteTempSensor", kVariantTrue},
                           {u"InitCompletePower", kVariantTrue},
                           {u"InitCompleteFan", 0},
                           {u"InitCompletePowerMeter", 0},
                           {u"InitCompleteUID", 0},
                           {u"InitCompleteBlade", 0},
                           {u"InitCompleteMemoryNoSPD", 0},
                           {u"InitCompleteWDR", 0},
                           {u"InitCompleteBMC", kVariantTrue},
                           {u"InitCompleteMemorySPD", kVariantTrue},
                           {u"InitCompleteHealthNoSPD", kVariantTrue}};
  IWbemClassObject* eleven = sink_.Find(u"Kvt_InitCompleteEvent", 0);
  IWbemClassObject* twelve = sink_.Find(u"Kvt_InitCompleteEvent", 1);
  ExpectValues(eleven, common, "11");
  ExpectValues(twelve, common, "12");
  ExpectValues(eleven, {{u"InitCompleteInitiator", 11}, {u"InitCompleteHealthTotal", 0}}, "11");
  ExpectValues(twelve, {{u"InitCompleteInitiator", 12}, {u"InitCompleteHealthTotal", kVariantTrue}},
               "12");
}

// A memory event record as the memory module hands it to ReportMemoryEvent.
MemoryEventRecord MemoryEvent(WORD code, std::initializer_list<BYTE> data) {
  MemoryEventRecord r = {};
  r.eventClass = 3;
  r.code = code;
  int i = 0;
  // There is no bound check, so the list must fit r.data; bytes not given stay 0.
  for (BYTE b : data) r.data[i++] = b;
  return r;
}

TEST_F(HealthEventsTest, MemoryEventsByCodeOnBoardsAndProcessors) {
  ProvideEvents();
  HealthEngineState& e = g_HealthEngine;
  e.memoryStatus[memstatus::kAvailable] = 1;
  e.memory.moduleCount = 1;
  e.memory.dimms[0].board = 2;
  e.memory.dimms[0].module = 1;
  e.memory.dimms[0].deviceSet = 7;
  // The data layout depends on the code: 20 and 3 take a pair count, then module and board, so {1,
  // 1, 2} is module 1 on board 2, while 1 takes board and module, so {3, 5} is board 3, module 5.
  // Only the event of the last class has its values checked.
  struct Case {
    bool processors;
    WORD code;
    std::initializer_list<BYTE> data;
    std::vector<std::u16string> classes;
    Expected last;
  } cases[] = {
      // ECC threshold on a processor board: the module's processor and bank, no board.
      {true,
       20,
       {1, 1, 2},
       {u"Kvt_ECCThresholdEvent", u"Kvt_MemoryDIMMFailureEvent"},
       {{u"CPUNumber", 2},
        {u"MemoryBoardNumber", kNotPut},
        {u"MemoryBankNumber", 7},
        {u"MemoryDIMMNumber", kNotPut},
        {u"MemoryDataAvailable", kVariantTrue}}},
      {false,
       1,
       {3, 5},
       {u"Kvt_ECCThresholdEvent", u"Kvt_MemoryDIMMFailureEvent"},
       {{u"MemoryBoardNumber", 3},
        {u"MemoryDIMMNumber", 5},
        {u"MemoryBankNumber", kNotPut},
        {u"CPUNumber", kNotPut}}},
      // A module the inventory lacks has bank 255.
      {false,
       3,
       {1, 4, 5},
       {u"Kvt_MemoryDIMMFailureEvent"},
       {{u"MemoryBoardNumber", 5}, {u"MemoryBankNumber", 255}}},
      // Nothing named and memory data available: board, bank and module 255.
      {false,
       23,
       {0, 0, 0},
       {u"Kvt_MemoryDIMMFailureEvent"},
       {{u"MemoryBoardNumber", 255},
        {u"MemoryBankNumber", 255},
        {u"MemoryDIMMNumber", 255},
        {u"CPUNumber", kNotPut}}},
      {false,
       8,
       {4, 2},
       {u"Kvt_MemoryBoardEvent"},
       {{u"MemoryBoardNumber", 4}, {u"MemoryBoardEventType", 3}, {u"CPUNumber", kNotPut}}},
      {true,
       22,
       {2, 2},
       {u"Kvt_MemoryBoardEvent"},
       {{u"MemoryBoardNumber", kNotPut}, {u"MemoryBoardEventType", 4}, {u"CPUNumber", 2}}},
      {false, 14, {1}, {}, {}},
      {false, 16, {1}, {}, {}},
  };
  for (const Case& c : cases) {
    // Bit 0x02 switches between processors and boards, so the same number from the data lands in
    // CPUNumber or in MemoryBoardNumber.
    e.memoryStatus[memstatus::kFlags] = c.processors ? 0x03 : 0x01;
    sink_.Clear();
    const MemoryEventRecord record = MemoryEvent(c.code, c.data);
    const std::string what = "code " + std::to_string(c.code);
    EXPECT_EQ(RaiseEngineEvent(&e, &record, 0, 5), 0u) << what;
    EXPECT_EQ(sink_.Classes(), c.classes) << what;
    // Codes 14 and 16 raise nothing, and back() must not be called on their empty lists.
    if (!c.classes.empty()) ExpectValues(sink_.Find(c.classes.back().c_str()), c.last, what);
  }
  ExpectValues(RaiseAlert(Alert(3, 0, 0), 0, 4, S_OK), {{u"EVLUpdated", kVariantTrue}}, "log");
}

}  // namespace
