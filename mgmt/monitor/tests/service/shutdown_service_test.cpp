// The shutdown service "zevadiv" under its framework on a virtual clock: the shutdown a
// controller's order starts (reason text, time-out, restart, events of the engine's source), its
// abort by a cancel or by a STOP (not by a system shutdown), and a start without the privilege.
#include <gtest/gtest.h>

#include "service_test_support.h"
#include "shutdown_request_type.h"
#include "shutdown_requests.h"
#include "sim/machine/identity.h"
#include "sim/machine/outputs.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"
#include "zevadiv_service.h"

namespace {

namespace mt = monitortest;

// `kind` is the name of the Win32 call as the machine recorded it. The record is read anew each
// time, so a polling caller sees calls as they arrive.
std::vector<sim::ShutdownRequest> Calls(const char* kind) {
  std::vector<sim::ShutdownRequest> found;
  for (auto& r : sim::ReadShutdownRequests())
    if (r.kind == kind) found.push_back(r);
  return found;
}

std::vector<uint32_t> EngineEventIds() {
  std::vector<uint32_t> ids;
  for (auto& e : mt::EventsOf("wnxekon3")) ids.push_back(e.event_id);
  return ids;
}

class ShutdownService : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock();
    folder_.Open("monitor-zevadiv", d);
    g_ConsoleMode = false;
    // The shared state lives as long as the process; each test starts from an idle one.
    InterlockedExchange(&g_HostShutdown.requested, 0);
    // Both flags are cleared, because a test may end with a shutdown still started, for example
    // one that ends by SHUTDOWN.
    InterlockedExchange(&g_HostShutdown.started, 0);
  }
  void Start() {
    thread_ = std::make_unique<mt::ServiceThread>(&service_);
    ASSERT_TRUE(thread_->WaitForState([&] { return service_.State(); }, mt::kRunning));
  }
  // Each test that calls Start must end the service this way, because the Join waits until a
  // control has stopped it.
  void End(DWORD control = SERVICE_CONTROL_STOP) {
    ServiceControlHandler(control, 0, nullptr, &service_);
    thread_->Join();
  }
  // The defaults describe an order that can be aborted, with 60 seconds and a restart.
  static ShutdownRequest Order(DWORD reason, DWORD code, BYTE abortable = 1, WORD timeout = 60,
                               BYTE reboot = 1) {
    ShutdownRequest r = {};
    r.reason = reason;
    r.alertCode = code;
    r.abortable = abortable;
    r.timeoutSeconds = timeout;
    r.reboot = reboot;
    return r;
  }
  // Waits for exactly `count` calls, so one call too many makes it fail as well once the wait runs
  // out.
  static bool Started(size_t count = 1) {
    return mt::WaitUntil([&] { return Calls("InitiateSystemShutdownExW").size() == count; });
  }
  simtest::MachineFolder folder_;
  mt::Recording<ZevadivService> service_;
  // Declared after `service_`, so it is destroyed first and joins while the service still exists.
  std::unique_ptr<mt::ServiceThread> thread_;
};

TEST_F(ShutdownService, ATooHotOrderStartsARestartInSixtySecondsAndACancelAbortsIt) {
  Start();
  ShutdownRequest hot = Order(2, 0x83);
  RequestShutdown(&hot);
  ASSERT_TRUE(Started());
  const sim::ShutdownRequest call = Calls("InitiateSystemShutdownExW")[0];
  EXPECT_EQ(call.message, "The system is too hot.");
  EXPECT_EQ(call.timeout, 60u);
  EXPECT_EQ(call.flags, 0x2u | 0x4u) << "restart, applications forced to close";
  EXPECT_EQ(call.reason, 0x5000Cu);
  auto events = mt::EventsOf("wnxekon3");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_id, 0xC1020012u);
  EXPECT_EQ(events[0].type, 1);
  EXPECT_TRUE(events[0].strings.empty());

  EXPECT_TRUE(CancelShutdown(&hot));
  ASSERT_TRUE(mt::WaitUntil([] { return Calls("AbortSystemShutdownW").size() == 1; }));
  events = mt::EventsOf("wnxekon3");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].event_id, 0x41020013u);
  EXPECT_EQ(events[1].type, 4);
  // This STOP would abort a shutdown still counting down; after the cancel it must add no second
  // abort.
  End();
  EXPECT_EQ(Calls("AbortSystemShutdownW").size(), 1u) << "nothing left to abort at the stop";
}

TEST_F(ShutdownService, EachReasonHasItsText) {
  struct {
    DWORD reason;
    const char* text;
  } cases[] = {{1, "The system has lost cooling."},
               {2, "The system is too hot."},
               {3, "Shutdown requested."},
               {4, "The system has too few operating power supplies."}};
  Start();
  // The machine keeps the calls of all cases, so case n waits for the nth start and later the nth
  // abort; the third reason, for instance, waits for three.
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    ShutdownRequest order = Order(c.reason, 0x82, 1, 30, 0);
    RequestShutdown(&order);
    ASSERT_TRUE(Started(++n));
    auto call = Calls("InitiateSystemShutdownExW").back();
    EXPECT_EQ(call.message, c.text);
    EXPECT_EQ(call.flags, 0x1u | 0x4u) << "a shutdown without restart";
    EXPECT_EQ(call.timeout, 30u);
    EXPECT_TRUE(CancelShutdown(&order));
    // The next order may only go out after the abort, since an order during a running shutdown
    // changes nothing.
    ASSERT_TRUE(mt::WaitUntil([&] { return Calls("AbortSystemShutdownW").size() == n; }));
  }
  End();
}

TEST_F(ShutdownService, OrdersOutsideTheKnownReasonsAndCodesChangeNothing) {
  Start();
  // Sent ahead of a valid order, so the single start counted at the end shows that reason 5 caused
  // none.
  ShutdownRequest unknown = Order(5, 0x83);
  RequestShutdown(&unknown);
  ShutdownRequest hot = Order(2, 0x83);
  RequestShutdown(&hot);
  ASSERT_TRUE(Started());
  // Same reason but another code: the cancel answers false and the shutdown goes on.
  ShutdownRequest other = Order(2, 0x85);
  EXPECT_FALSE(CancelShutdown(&other));
  RequestShutdown(&hot);  // a second order while the shutdown counts down
  // Ten machine seconds give the service time to act wrongly, yet stay inside the 60-second
  // time-out.
  Sleep(10000);
  EXPECT_EQ(Calls("InitiateSystemShutdownExW").size(), 1u);
  EXPECT_TRUE(Calls("AbortSystemShutdownW").empty());
  EXPECT_EQ(EngineEventIds(), std::vector<uint32_t>{0xC1020012});
  End(SERVICE_CONTROL_SHUTDOWN);
}

TEST_F(ShutdownService, AStopAbortsAStartedShutdownAndASystemShutdownDoesNot) {
  for (DWORD control : {DWORD{SERVICE_CONTROL_STOP}, DWORD{SERVICE_CONTROL_SHUTDOWN}}) {
    SCOPED_TRACE(control);
    // A new machine drops the calls and events of the round before; `service_` itself is run a
    // second time.
    folder_.Open("monitor-zevadiv", simtest::MachineDescription().VirtualClock());
    Start();
    ShutdownRequest hot = Order(2, 0x83);
    RequestShutdown(&hot);
    ASSERT_TRUE(Started());
    End(control);
    EXPECT_EQ(service_.State(), mt::kStopped);
    EXPECT_EQ(Calls("AbortSystemShutdownW").size(), control == SERVICE_CONTROL_STOP ? 1u : 0u);
    EXPECT_EQ(EngineEventIds(), std::vector<uint32_t>{0xC1020012}) << "a stop's abort is silent";
    // SetUp does not run between the rounds, so the shared state is made idle by hand.
    InterlockedExchange(&g_HostShutdown.requested, 0);
    InterlockedExchange(&g_HostShutdown.started, 0);
  }
}

TEST_F(ShutdownService, AnOrderThatCannotBeAbortedStaysStarted) {
  Start();
  ShutdownRequest hot = Order(2, 0x83, /*abortable=*/0);
  RequestShutdown(&hot);
  ASSERT_TRUE(Started());
  // True although nothing gets aborted: the answer does not tell whether an abort follows.
  EXPECT_TRUE(CancelShutdown(&hot));
  Sleep(10000);
  // Even the STOP, which aborts an ordinary order, must leave this shutdown alone.
  End();
  EXPECT_TRUE(Calls("AbortSystemShutdownW").empty());
}

TEST_F(ShutdownService, WithoutTheShutdownPrivilegeTheServiceDoesNotStart) {
  // The account holds for the whole process, so it is set back before the checks and later tests
  // run as administrator again.
  sim::Identity::SetProcessAccount(sim::Account::kUser);
  // No wait for RUNNING, which is never reached; the service ends by itself after its failed init.
  mt::ServiceThread(&service_).Join();
  sim::Identity::SetProcessAccount(sim::Account::kAdministrator);
  EXPECT_EQ(service_.State(), mt::kStopped);
  auto events = mt::EventsOf("KavrelMonitor");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_id, 0xC1010003u);
  EXPECT_EQ(events[0].strings, std::vector<std::string>{"zevadiv"});
}

}  // namespace
