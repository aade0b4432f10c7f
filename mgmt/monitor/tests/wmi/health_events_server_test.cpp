// The health events on the server: the engine runs on the server's controller with the
// provider's dispatch in its callback table, the registrar keeps the provider registered, and a
// WMI client subscribed with "SELECT * FROM <class>" gets the events of the engine's start, of
// the controller's alerts and of the memory module.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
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
#include "monitor/testing/monitor_machine.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/testing/mgmt_server_fixture.h"

namespace {

namespace sensors = simtest::server_sensors;
using healthtest::EventSink;

using healthtest::kVariantTrue;

long EventNumber(IWbemClassObject* o, const char16_t* name) {
  return healthtest::PropertyNumber(o, name);
}

// Alerts go in at the machine's controller and come back out as WMI events in two sinks, so a test
// raises an alert, waits on a sink and only then reads it. The events arrive on other threads,
// hence the waiting. WMI is handed the sinks' addresses and their Release never deletes them, so
// they are members here and must stay until the subscriptions are cancelled.
class HealthEventsOnServer : public ::testing::Test {
 protected:
  // The engine's host with the provider's dispatch, the registrar, the subscriptions and the
  // provider initialised (WMI asks it for events at its first request); then the engine starts.
  void Start(std::unique_ptr<monitortest::MonitorMachine> machine) {
    machine_ = std::move(machine);
    ASSERT_NO_FATAL_FAILURE(healthtest::ConnectHealthNamespace(&services_));
    monitortest::StartHost();
    // Set as soon as the host runs, so that a later ASSERT that leaves Start early still gets the
    // workers and host stopped in TearDown; if connecting failed, both stops are skipped.
    started_ = true;
    FillHealthEngineCallbacks(&g_HealthEngineCallbacks, nullptr, nullptr, &kHealthEventDispatch);
    g_HealthEngineCallbacks.RomCall = monitortest::MachineRomCall;
    registrar_.Start(kHealthDataClasses);
    // A WQL query on a class also returns instances of the classes derived from it, which is how
    // all_ gets fan, supply, log and init events from one subscription.
    ASSERT_EQ(Subscribe(u"SELECT * FROM Kvt_HealthEvent", &all_), S_OK);
    ASSERT_EQ(Subscribe(u"SELECT * FROM Kvt_FanEvent", &fans_), S_OK);
    // The engine raises its init events while it starts and the first test expects them from
    // initiator 0 on, so the provider has to answer before the workers run.
    ASSERT_TRUE(ProviderAnswers());
    monitortest::StartWorkers();
  }
  void TearDown() override {
    // The workers stop before the registrar and the subscriptions go, so the engine is quiet while
    // they are taken down.
    if (started_) monitortest::StopWorkers();
    registrar_.Stop();
    if (services_ != nullptr) {
      services_->CancelAsyncCall(&all_);
      services_->CancelAsyncCall(&fans_);
    }
    if (started_) monitortest::StopHost();
    // The sinks are destroyed after TearDown, so their events are released here, while COM is
    // still initialised; the destructors then find empty lists.
    all_.Clear();
    fans_.Clear();
    if (services_ != nullptr) services_->Release();
    CoUninitialize();
    machine_.reset();
  }

  HRESULT Subscribe(const char16_t* query, EventSink* sink) {
    BSTR wql = SysAllocString(u"WQL"), text = SysAllocString(query);
    HRESULT hr = services_->ExecNotificationQueryAsync(wql, text, 0, nullptr, sink);
    SysFreeString(wql);
    SysFreeString(text);
    return hr;
  }
  bool ProviderAnswers() {
    BSTR wql = SysAllocString(u"WQL"), text = SysAllocString(u"SELECT * FROM FanInfo");
    HRESULT hr = E_FAIL;
    // Up to 500 tries with 10 ms after each failure, so a provider that never answers ends the
    // wait after about 5 seconds of sleeping. The rows do not matter, only that the query
    // succeeds.
    for (int i = 0; i < 500 && FAILED(hr); ++i) {
      IEnumWbemClassObject* items = nullptr;
      hr = services_->ExecQuery(wql, text, 0, nullptr, &items);
      if (SUCCEEDED(hr)) items->Release();
      if (FAILED(hr)) Sleep(10);
    }
    SysFreeString(wql);
    SysFreeString(text);
    return SUCCEEDED(hr);
  }
  bool Ready() {
    const uint64_t from = machine_->NowMs();
    while (!EngineReady(&g_HealthEngine) && machine_->NowMs() - from < 120000) Sleep(50);
    return EngineReady(&g_HealthEngine);
  }
  // A class-2 or class-11 alert for a sensor (bytes 9-10), or a class-36 one with its word at 7.
  void Raise(uint16_t cls, uint16_t code, uint16_t word7, uint16_t sensor, uint8_t severity,
             std::vector<uint8_t> data = {}) {
    sim::ControllerAlert a;
    a.alert_class = cls;
    a.code = code;
    a.log_record = 0x40;
    // Three 16-bit words from byte 7: word7 at 7-8, sensor at 9-10 and a zero at 11-12.
    a.words = {word7, sensor, 0};
    a.severity = severity;
    a.data = std::move(data);
    machine_->Controller().RaiseAlert(a);
  }
  std::vector<long> Initiators() {
    std::vector<long> codes;
    // Find counts from the first event each time, so n runs over the events in order of arrival
    // until it returns null; a code's position in the result is therefore also the n that finds
    // its event.
    for (size_t n = 0; IWbemClassObject* o = all_.Find(u"Kvt_InitCompleteEvent", n); ++n)
      codes.push_back(EventNumber(o, u"InitCompleteInitiator"));
    return codes;
  }

  std::unique_ptr<monitortest::MonitorMachine> machine_;
  bool started_ = false;
  IWbemServices* services_ = nullptr;
  healthtest::RegistrarRun registrar_;
  EventSink all_, fans_;
};

TEST_F(HealthEventsOnServer, TheEnginesStartAndTheControllersAlertsReachTheSubscribers) {
  ASSERT_NO_FATAL_FAILURE(Start(std::make_unique<monitortest::MonitorMachine>(
      "healthevt-server", monitortest::Backend::kDriver)));
  ASSERT_TRUE(Ready());
  // Codes 0 to 11 without 8 make 11 events, so the last one has position 10. The memory test below
  // also gets 8 and 12, which makes 13.
  ASSERT_TRUE(all_.WaitFor(u"Kvt_InitCompleteEvent", 11));
  EXPECT_EQ(Initiators(), (std::vector<long>{0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11}));
  IWbemClassObject* last = all_.Find(u"Kvt_InitCompleteEvent", 10);
  EXPECT_EQ(EventNumber(last, u"InitCompleteHealthNoSPD"), kVariantTrue);
  EXPECT_EQ(EventNumber(last, u"InitCompleteHealthTotal"), 0);
  EXPECT_EQ(EventNumber(last, u"InitCompleteFan"), kVariantTrue);
  EXPECT_EQ(EventNumber(all_.Find(u"Kvt_InitCompleteEvent", 0), u"InitCompleteHealthNoSPD"), 0);
  EXPECT_EQ(fans_.Count(), 0u) << "the fan subscription gets fan events only";

  // A temperature over its threshold: the sensor's event, then the log's.
  all_.Clear();
  Raise(2, 1, 0, sensors::kInletAmbient, 3, {0, 0, 0, 0, 0, 80});
  // The log's event comes last, so once it is here the sensor's event is in the sink too and the
  // whole list can be compared.
  ASSERT_TRUE(all_.WaitFor(u"Kvt_EVLUpdatedEvent"));
  EXPECT_EQ(all_.Classes(),
            (std::vector<std::u16string>{u"Kvt_TempSensorFailureEvent", u"Kvt_EVLUpdatedEvent"}));
  IWbemClassObject* t = all_.Find(u"Kvt_TempSensorFailureEvent");
  EXPECT_EQ(EventNumber(t, u"TempNumber"), 1);
  EXPECT_EQ(EventNumber(t, u"TempCelsius"), 80);
  EXPECT_EQ(EventNumber(t, u"TempOverThreshold"), kVariantTrue);
  EXPECT_EQ(EventNumber(t, u"TempEventType"), 0);
  EXPECT_EQ(healthtest::PropertyText(t, u"InstanceName"),
            u"KvtHealthWMI:Kvt_TempSensorFailureEvent");

  // A fan taken out and put back.
  Raise(2, 4, 0, sensors::kFan2, 9);
  Raise(2, 5, 0, sensors::kFan2, 9);
  ASSERT_TRUE(fans_.WaitFor(u"Kvt_FanEvent", 2));
  IWbemClassObject* removed = fans_.Find(u"Kvt_FanEvent", 0);
  IWbemClassObject* inserted = fans_.Find(u"Kvt_FanEvent", 1);
  EXPECT_EQ(EventNumber(removed, u"FanEventType"), 0);
  EXPECT_EQ(EventNumber(removed, u"FanPresent"), 0);
  EXPECT_EQ(EventNumber(removed, u"FanPhysicallyFailed"), kVariantTrue);
  EXPECT_EQ(EventNumber(removed, u"FanSpeed"), 0);
  EXPECT_EQ(EventNumber(inserted, u"FanEventType"), 1);
  EXPECT_EQ(EventNumber(inserted, u"FanPresent"), kVariantTrue);
  EXPECT_EQ(healthtest::PropertyType(inserted, u"FanType"), VT_NULL);
  EXPECT_EQ(healthtest::PropertyType(inserted, u"FanSpeed"), VT_NULL);
  EXPECT_EQ(EventNumber(inserted, u"FanIndex"), g_HealthEngine.fans[1].header.index);
  EXPECT_EQ(fans_.Count(), 2u);

  // A supply removed; the light's state as the controller reports it (0: off, shown as 2).
  Raise(11, 4, 0, sensors::kSupply2, 9);
  ASSERT_TRUE(all_.WaitFor(u"Kvt_PowerSupplyEvent"));
  IWbemClassObject* supply = all_.Find(u"Kvt_PowerSupplyEvent");
  EXPECT_EQ(EventNumber(supply, u"PowerSupplyNumber"), 2);
  EXPECT_EQ(EventNumber(supply, u"PowerSupplyEventType"), 0);
  EXPECT_EQ(EventNumber(supply, u"PowerSupplyPresent"), 0);
  Raise(36, 4, sensors::kUid, 1, 0);
  ASSERT_TRUE(all_.WaitFor(u"Kvt_UIDStateChangeEvent"));
  EXPECT_EQ(EventNumber(all_.Find(u"Kvt_UIDStateChangeEvent"), u"UIDLightState"), 2);

  // A cancelled subscription gets nothing more.
  EXPECT_EQ(services_->CancelAsyncCall(&fans_), S_OK);
  Raise(2, 4, 0, sensors::kFan1, 9);
  // all_ was last cleared before the temperature alert, so it still holds the two events of fan 2
  // and the one for fan 1 is the third. Its arrival shows that the alert was turned into an event,
  // which makes the unchanged count in fans_ meaningful.
  ASSERT_TRUE(all_.WaitFor(u"Kvt_FanEvent", 3));
  EXPECT_EQ(fans_.Count(), 2u);
}

TEST_F(HealthEventsOnServer, TheMemoryModulesEventsAndItsInitComplete) {
  ASSERT_NO_FATAL_FAILURE(Start(std::make_unique<monitortest::MonitorMachine>(
      "healthevt-memory", monitortest::Backend::kDriver,
      monitortest::MemoryServerDescription(false))));
  ASSERT_TRUE(all_.WaitFor(u"Kvt_InitCompleteEvent", 13));
  const std::vector<long> codes = Initiators();
  ASSERT_EQ(codes.size(), 13u);
  const auto at = [&](long code) { return std::find(codes.begin(), codes.end(), code); };
  ASSERT_NE(at(12), codes.end());
  // A missing 8 would give end(), which is not before at(12), so this also proves that 8 arrived.
  EXPECT_LT(at(8), at(12));
  IWbemClassObject* total = all_.Find(u"Kvt_InitCompleteEvent", at(12) - codes.begin());
  EXPECT_EQ(EventNumber(total, u"InitCompleteHealthTotal"), kVariantTrue);
  EXPECT_EQ(EventNumber(total, u"InitCompleteMemorySPD"), kVariantTrue);
  EXPECT_EQ(EventNumber(total, u"InitCompleteMemoryNoSPD"), kVariantTrue);

  // A correctable-error threshold on module 0 of board 2 (data: one pair, module, board).
  all_.Clear();
  Raise(3, 20, 0, 0, 9, {1, 0, 2});
  ASSERT_TRUE(all_.WaitFor(u"Kvt_EVLUpdatedEvent"));
  EXPECT_EQ(all_.Classes(),
            (std::vector<std::u16string>{u"Kvt_ECCThresholdEvent", u"Kvt_MemoryDIMMFailureEvent",
                                         u"Kvt_EVLUpdatedEvent"}));
  EXPECT_EQ(EventNumber(all_.Find(u"Kvt_ECCThresholdEvent"), u"ReachedWarrantyThreshold"),
            kVariantTrue);
  IWbemClassObject* dimm = all_.Find(u"Kvt_MemoryDIMMFailureEvent");
  // Bit 0x02 says whether the modules belong to processors or to memory boards; the number 2 from
  // the alert then appears in one property and the other is null.
  const bool processors = (g_HealthEngine.memoryStatus[5] & 0x02) != 0;
  EXPECT_EQ(EventNumber(dimm, processors ? u"CPUNumber" : u"MemoryBoardNumber"), 2);
  EXPECT_EQ(healthtest::PropertyType(dimm, processors ? u"MemoryBoardNumber" : u"CPUNumber"),
            VT_NULL);
  EXPECT_EQ(EventNumber(dimm, u"MemoryDataAvailable"), kVariantTrue);
  // 255 is the bank reported for a module the inventory lacks, so the check holds whether or not
  // module 0 of board 2 is listed.
  long deviceSet = 255;
  for (DWORD i = 0; i < g_HealthEngine.memory.moduleCount; ++i) {
    const DimmRecord& d = g_HealthEngine.memory.dimms[i];
    if (d.board == 2 && d.module == 0) deviceSet = d.deviceSet;
  }
  EXPECT_EQ(EventNumber(dimm, u"MemoryBankNumber"), deviceSet);
}

}  // namespace
