// The service framework both services run on: the status each step reports, the events of a
// failed or throwing operation, the control handler's answers, and console mode with Ctrl+C.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "service_test_support.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"

namespace {

using monitortest::EventsOf;
using monitortest::Recording;
using monitortest::ServiceThread;
using monitortest::StatusReport;

// What a service's operations do, set by each test.
struct Script {
  // What Init returns; 0 counts as a failed init and keeps the service from running.
  int init = 1;
  bool throwInInit = false, throwInRun = false, throwInStop = false;
  bool runReturns = false;  // the run ends at once instead of waiting for a stop
  int stops = 0;
};

// Takes its behaviour from a Script it only points to, so a test can read `stops` after the
// service has ended. The script must outlive the service, which is why tests declare it first.
struct TestService : ServiceContext {
  TestService(const WCHAR* name, Script* script) : ServiceContext(name, nullptr), s(script) {}
  int Init(DWORD, LPWSTR*) override {
    if (s->throwInInit) throw std::runtime_error("init");
    return s->init;
  }
  // Without `runReturns` the base class's Run waits for the stop, so such a service stays in
  // RUNNING until a control arrives.
  void Run() override {
    if (s->throwInRun) throw std::runtime_error("run");
    if (!s->runReturns) ServiceContext::Run();
  }
  void Stop() override {
    // Counted before the throw, so a stop that throws still shows up as one stop.
    ++s->stops;
    if (s->throwInStop) throw std::runtime_error("stop");
  }
  Script* s;
};

using RecordingService = Recording<TestService>;

using monitortest::kRunning;
using monitortest::kStartPending;
using monitortest::kStopped;
using monitortest::kStopPending;

class ServiceFramework : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock();
    folder_.Open("monitor-services", d);
    // The flag is global to the process and the Ctrl+C tests turn it on, so it is cleared both
    // before and after each test.
    g_ConsoleMode = false;
  }
  void TearDown() override { g_ConsoleMode = false; }
  simtest::MachineFolder folder_;
};

TEST_F(ServiceFramework, AStartedServiceReportsEachStepThroughItsStop) {
  Script script;
  RecordingService service(u"Probe", &script);
  ServiceThread thread(&service);
  ASSERT_TRUE(thread.WaitForState([&] { return service.State(); }, kRunning));
  EXPECT_EQ(ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, &service), 0u);
  thread.Join();
  // The fields are type, state, accepted controls, check point and wait hint. The first
  // stop-pending report (10000) comes from the control handler, the second (20000) from the
  // service's own way out. STOP is accepted (1) only while running.
  const std::vector<StatusReport> expected = {{0x30, kStartPending, 0, 0, 20000},
                                              {0x30, kRunning, 1, 0, 0},
                                              {0x30, kStopPending, 0, 0, 10000},
                                              {0x30, kStopPending, 0, 0, 20000},
                                              {0x30, kStopped, 0, 0, 0}};
  EXPECT_EQ(service.Reports(), expected);
  EXPECT_EQ(service.stopRequested, 1);
  EXPECT_EQ(service.stopEvent, nullptr) << "closed when the service ends";
  EXPECT_EQ(script.stops, 1);
  EXPECT_TRUE(EventsOf("KavrelMonitor").empty());
}

TEST_F(ServiceFramework, AFailedInitGoesStraightToStoppingAndNamesTheService) {
  Script script;
  script.init = 0;
  RecordingService service(u"Probe", &script);
  // The temporary lives to the end of the statement. Join waits for the whole service life, and
  // the destructor's second Join finds no handle left.
  ServiceThread(&service).Join();
  // No RUNNING report, and no stop-pending with 10000 either, because no control ever reached the
  // handler.
  const std::vector<StatusReport> expected = {{0x30, kStartPending, 0, 0, 20000},
                                              {0x30, kStopPending, 0, 0, 20000},
                                              {0x30, kStopped, 0, 0, 0}};
  EXPECT_EQ(service.Reports(), expected);
  EXPECT_EQ(script.stops, 1) << "the stop runs after a failed init too";
  auto events = EventsOf("KavrelMonitor");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_id, 0xC1010003u);
  EXPECT_EQ(events[0].type, 1);
  EXPECT_EQ(events[0].strings, std::vector<std::string>{"Probe"});
}

TEST_F(ServiceFramework, AnExceptionIsReportedWithItsCodeAndTheServiceGoesOn) {
  struct Case {
    const char* where;
    bool init, run, stop;
    std::vector<uint32_t> events;
  } cases[] = {
      {"init", true, false, false, {0xC1010005, 0xC1010003}},
      {"run", false, true, false, {0xC1010005}},
      {"stop", false, false, true, {0xC1010005}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // A newly opened machine for each case, so the event list holds that case's events alone.
    folder_.Open("monitor-services", simtest::MachineDescription().VirtualClock());
    Script script;
    script.throwInInit = c.init;
    script.throwInRun = c.run;
    script.throwInStop = c.stop;
    // No control is sent here, so Run has to end by itself or the Join below would wait for ever.
    script.runReturns = true;
    RecordingService service(u"Probe", &script);
    ServiceThread(&service).Join();
    EXPECT_EQ(service.Reports().back().state, kStopped);
    EXPECT_EQ(script.stops, 1);
    auto events = EventsOf("KavrelMonitor");
    std::vector<uint32_t> ids;
    for (auto& e : events) ids.push_back(e.event_id);
    EXPECT_EQ(ids, c.events);
    ASSERT_FALSE(events.empty());
    // E06D7363 is the exception code that Microsoft's C++ runtime gives every thrown C++ object,
    // so it is the same for all three cases.
    EXPECT_EQ(events[0].strings, std::vector<std::string>{"E06D7363"});
  }
}

TEST_F(ServiceFramework, TheHandlerAnswersEachControl) {
  // 120 is ERROR_CALL_NOT_IMPLEMENTED; a call without a context gets the same answer as an
  // unsupported control.
  EXPECT_EQ(ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, nullptr), 120u);
  Script script;
  RecordingService service(u"Probe", &script);
  ServiceThread thread(&service);
  ASSERT_TRUE(thread.WaitForState([&] { return service.State(); }, kRunning));
  // Taken once the service is running and waiting in Run, so the one report added next can only be
  // the handler's answer.
  const size_t before = service.Reports().size();
  EXPECT_EQ(ServiceControlHandler(SERVICE_CONTROL_INTERROGATE, 0, nullptr, &service), 0u);
  EXPECT_EQ(service.Reports().size(), before + 1) << "the current status again";
  EXPECT_EQ(ServiceControlHandler(SERVICE_CONTROL_PAUSE, 0, nullptr, &service), 120u);
  // SHUTDOWN ends the service as STOP does; the Join depends on it, as no STOP follows.
  EXPECT_EQ(ServiceControlHandler(SERVICE_CONTROL_SHUTDOWN, 0, nullptr, &service), 0u);
  thread.Join();
  EXPECT_EQ(service.Reports().back().state, kStopped);
}

TEST_F(ServiceFramework, ASecondStopWhileStoppingReportsStopPendingAgain) {
  // A stop operation that waits for the second STOP before it returns.
  struct SlowStop : TestService {
    using TestService::TestService;
    // Holds the service in its stop operation until the test sets `again`. Both flags are atomic
    // because the test's thread and the service's thread share them.
    void Stop() override {
      stopping = true;
      while (!again) Sleep(10);
      TestService::Stop();
    }
    std::atomic<bool> stopping{false}, again{false};
  };
  Script script;
  Recording<SlowStop> service(u"Probe", &script);
  ServiceThread thread(&service);
  ASSERT_TRUE(thread.WaitForState([&] { return service.State(); }, kRunning));
  ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, &service);
  // Waits for the flag and not for the state: the handler already reports stop pending before the
  // service's thread gets to Stop.
  ASSERT_TRUE(monitortest::WaitUntil([&] { return service.stopping.load(); }));
  EXPECT_EQ(ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, &service), 0u);
  EXPECT_EQ(service.Reports().back(), (StatusReport{0x30, kStopPending, 0, 0, 10000}));
  // Has to come before the Join, since Stop does not return until it is set.
  service.again = true;
  thread.Join();
  EXPECT_EQ(service.Reports().back().state, kStopped);
}

// Console mode: the table's services on threads of their own; Ctrl+C stops them all.
Script g_firstScript, g_secondScript;
// Global because a service main gets only argc and argv, so each main below has to name its own
// context.
RecordingService g_first(u"First", &g_firstScript);
RecordingService g_second(u"Second", &g_secondScript);
void WINAPI FirstMain(DWORD argc, LPWSTR* argv) {
  ServiceMainCommon(&g_first, argc, argv);
}
void WINAPI SecondMain(DWORD argc, LPWSTR* argv) {
  ServiceMainCommon(&g_second, argc, argv);
}

// A service whose thread takes its slot only after Ctrl+C was pressed.
Script g_lateScript;
RecordingService g_late(u"Late", &g_lateScript);
void WINAPI LateMain(DWORD argc, LPWSTR* argv) {
  while (!ConsoleStopSeen()) Sleep(10);
  ServiceMainCommon(&g_late, argc, argv);
}

// RunServicesInConsole blocks until its services have ended, so it gets a thread of its own and
// leaves its result through the pointer. The null entry ends the table.
DWORD WINAPI RunLateConsole(LPVOID result) {
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"Late"), LateMain}, {nullptr, nullptr}};
  *static_cast<int*>(result) = RunServicesInConsole(0, nullptr, table);
  return 0;
}

// The result goes to a local variable of the test, which therefore has to wait for this thread
// before it returns.
DWORD WINAPI RunConsole(LPVOID result) {
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(u"First"), FirstMain},
                                  {const_cast<LPWSTR>(u"Second"), SecondMain},
                                  {nullptr, nullptr}};
  *static_cast<int*>(result) = RunServicesInConsole(0, nullptr, table);
  return 0;
}

TEST_F(ServiceFramework, CtrlCTakesEveryConsoleServiceThroughStopPendingToStopped) {
  g_ConsoleMode = true;
  // A value different from the expected 1, so a result that was never written is noticed.
  int result = -1;
  HANDLE runner = CreateThread(nullptr, 0, RunConsole, &result, 0, nullptr);
  // Both must be running before Ctrl+C, so that each has a full start and stop in its reports.
  ASSERT_TRUE(monitortest::WaitUntil(
      [] { return g_first.State() == kRunning && g_second.State() == kRunning; }));
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  WaitForSingleObject(runner, INFINITE);
  CloseHandle(runner);
  EXPECT_EQ(result, 1);
  for (auto* service : {&g_first, &g_second}) {
    auto reports = service->Reports();
    ASSERT_GE(reports.size(), 3u);
    // The last three reports are stop pending with 10000, stop pending with 20000 and stopped, so
    // the handler's report is third from the end.
    EXPECT_EQ(reports[reports.size() - 3], (StatusReport{0x30, kStopPending, 0, 0, 10000}));
    EXPECT_EQ(reports.back().state, kStopped);
  }
  EXPECT_TRUE(EventsOf("KavrelMonitor").empty()) << "console mode writes no event";
}

TEST_F(ServiceFramework, CtrlCBeforeAServiceTookItsSlotStillStopsIt) {
  g_ConsoleMode = true;
  int result = -1;
  HANDLE runner = CreateThread(nullptr, 0, RunLateConsole, &result, 0, nullptr);
  // The runner has installed its handler once Ctrl+C no longer ends the process.
  Sleep(100);
  ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
  // LateMain enters the framework only after the stop was seen, so this wait ends only if a
  // service that arrives late is stopped as well.
  WaitForSingleObject(runner, INFINITE);
  CloseHandle(runner);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(g_late.Reports().back().state, kStopped);
}

}  // namespace
