// The monitor service and the process entry on a virtual clock: the monitor without the
// notification window fails its init while zevadiv runs on; without the core driver's device it
// starts all the same; the process under no service manager reports its dispatcher's failure,
// and "/debug" runs both services until Ctrl+C without an event of its own source.
#include <gtest/gtest.h>

#include "device_layer.h"
#include "engine_link.h"
#include "monitor_service.h"
#include "process_entry.h"
#include "service_test_support.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"
#include "zevadiv_service.h"

namespace {

namespace mtp = monitortest;

// Gives the ids in the order EventsOf returns them, for the monitor's source only, so the tests
// can check both which events were written and their sequence.
std::vector<uint32_t> MonitorEventIds() {
  std::vector<uint32_t> ids;
  for (auto& e : mtp::EventsOf("KavrelMonitor")) ids.push_back(e.event_id);
  return ids;
}

class MonitorProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock();
    folder_.Open("monitor-process", d);
    // The flag is global to the process, so it is reset before and after each test to keep one
    // test's mode out of the next.
    g_ConsoleMode = false;
  }
  void TearDown() override { g_ConsoleMode = false; }
  simtest::MachineFolder folder_;
};

TEST_F(MonitorProcess, WithoutTheNotificationWindowTheMonitorFailsAndZevadivRunsOn) {
  StartDeviceAccess();  // no window
  mtp::Recording<ZevadivService> zevadiv;
  mtp::ServiceThread shutdownThread(&zevadiv);
  ASSERT_TRUE(shutdownThread.WaitForState([&] { return zevadiv.State(); }, mtp::kRunning));
  mtp::Recording<MonitorService> monitor;
  // Joining at once is enough, since the failed init ends the service without a stop request.
  mtp::ServiceThread(&monitor).Join();
  // The running state is absent: the service goes from start pending straight to stop pending and
  // then stopped.
  const std::vector<mtp::StatusReport> expected = {{0x30, mtp::kStartPending, 0, 0, 20000},
                                                   {0x30, mtp::kStopPending, 0, 0, 20000},
                                                   {0x30, mtp::kStopped, 0, 0, 0}};
  EXPECT_EQ(monitor.Reports(), expected);
  auto events = mtp::EventsOf("KavrelMonitor");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event_id, 0xC1010003u);
  EXPECT_EQ(events[0].strings, std::vector<std::string>{"KavrelMonitor"});
  EXPECT_EQ(zevadiv.State(), mtp::kRunning);
  // Zevadiv is stopped only after its state was checked, and its thread is joined before the layer
  // goes away.
  ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, &zevadiv);
  shutdownThread.Join();
  StopDeviceAccess();
}

TEST_F(MonitorProcess, WithoutTheCoreDeviceTheMonitorStartsAndStops) {
  StartDeviceAccess();
  ASSERT_TRUE(StartDeviceNotificationWindow());
  LinkChannelLibraryStartup();  // as the process entry does
  mtp::Recording<MonitorService> monitor;
  mtp::ServiceThread thread(&monitor);
  ASSERT_TRUE(thread.WaitForState([&] { return monitor.State(); }, mtp::kRunning));
  EXPECT_NE(monitor.ownerData, nullptr) << "its host block while it runs";
  ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, &monitor);
  thread.Join();
  EXPECT_EQ(monitor.State(), mtp::kStopped);
  EXPECT_EQ(monitor.ownerData, nullptr);
  EXPECT_TRUE(MonitorEventIds().empty());
  LinkChannelLibraryCleanup();
  // Checked before StopDeviceAccess, so an empty list shows that the monitor and the library
  // cleanup closed the record, not the layer's own shutdown.
  EXPECT_EQ(g_DeviceAccess.records, nullptr) << "the core device's record is closed";
  StopDeviceAccess();
}

// Owns the argument texts that argv points into, so it must live until the entry returns. The
// result starts at -1, which tells an entry that never returned from one that gave 0.
struct Arguments {
  std::vector<std::u16string> texts;
  int result = -1;
};

// Has the signature of a thread procedure, so one test can call it directly and another can run it
// on a thread. The entry's result travels in the structure; the thread's exit code is 0 whatever
// happens.
DWORD WINAPI RunProcessEntry(LPVOID parameter) {
  auto* a = static_cast<Arguments*>(parameter);
  std::vector<WCHAR*> argv;
  for (auto& t : a->texts) argv.push_back(t.data());
  a->result = KavrelMonitorMain(static_cast<int>(argv.size()), argv.data());
  return 0;
}

TEST_F(MonitorProcess, OutsideTheServiceManagerTheDispatcherFails) {
  for (std::vector<std::u16string> texts :
       {std::vector<std::u16string>{u"KavrelMonitor.exe"},
        std::vector<std::u16string>{u"KavrelMonitor.exe", u"/debugx"}}) {
    SCOPED_TRACE(texts.size());
    // A freshly opened machine in each round keeps the first round's events out of the exact list
    // compared below.
    folder_.Open("monitor-process", simtest::MachineDescription().VirtualClock());
    Arguments a{texts};
    RunProcessEntry(&a);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(MonitorEventIds(), (std::vector<uint32_t>{0x41010001, 0xC1010004, 0x41010002}));
  }
}

TEST_F(MonitorProcess, DebugRunsBothServicesUntilCtrlC) {
  // Both spellings must work, so the option is matched without regard to case.
  for (const char16_t* option : {u"/debug", u"/DEBUG"}) {
    folder_.Open("monitor-process", simtest::MachineDescription().VirtualClock());
    Arguments a{{u"KavrelMonitor.exe", option}};
    // The entry blocks until Ctrl+C, so it needs its own thread while this one watches the
    // services.
    HANDLE thread = CreateThread(nullptr, 0, RunProcessEntry, &a, 0, nullptr);
    // The service's own threads change the status, so it is read under the service's lock.
    auto state = [](ServiceContext& s) {
      std::lock_guard<std::mutex> guard(s.lock);
      return s.status.dwCurrentState;
    };
    // Ctrl+C is sent only when both services run, so the test covers a stop from the running state
    // and not one during start-up.
    ASSERT_TRUE(mtp::WaitUntil([&] {
      return state(g_MonitorService) == mtp::kRunning && state(g_ZevadivService) == mtp::kRunning;
    }));
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    // The thread writes into the local Arguments, so it must have ended before the result is read
    // and the structure goes out of scope.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(state(g_MonitorService), mtp::kStopped);
    EXPECT_EQ(state(g_ZevadivService), mtp::kStopped);
    EXPECT_TRUE(MonitorEventIds().empty());
    EXPECT_EQ(g_DeviceAccess.references, 0) << "the layer was released";
  }
}

}  // namespace
