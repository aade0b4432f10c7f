// KavrelMonitor as the service control manager runs it: both services registered to share the
// program, started and stopped through the manager, with the events of the process's life; and
// the program run by anything else than the manager, or in the console until Ctrl+C (SIGINT).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "sim/machine/eventlog.h"
#include "sim/machine/programs.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/programs.h"
#include "winplat/strings.h"

namespace {

const char kMonitorProgram[] = "C:\\Windows\\System32\\KavrelMonitor.exe";

// A scaled clock: the program runs as processes of their own, on machine time 50 times real
// time; the manager waits up to 300 machine seconds (6 s) for a program to reach its dispatcher.
simtest::MachineDescription ManagedServer() {
  simtest::MachineDescription d;
  d.Set({{"clock", "mode", "scaled"}, {"clock", "speed", "50"}});
  d.Set({{"services", "start timeout", "300000"}});
  return d;
}

std::vector<uint32_t> MonitorEvents() {
  std::vector<uint32_t> ids;
  for (auto& e : sim::Machine::Current().Get<sim::EventLog>().Read("Application"))
    if (e.source == "KavrelMonitor") ids.push_back(e.event_id);
  return ids;
}

class ServiceManager : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("monitor-scm", ManagedServer());
    host_path_ = sim::InstallFile(KAVREL_MONITOR_PROGRAM, kMonitorProgram);
    scm_ = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm_, nullptr);
  }
  void TearDown() override {
    for (SC_HANDLE s : services_) {
      SERVICE_STATUS status;
      if (ControlService(s, SERVICE_CONTROL_STOP, &status)) WaitForState(s, SERVICE_STOPPED);
      CloseServiceHandle(s);
    }
    if (scm_) CloseServiceHandle(scm_);
  }
  SC_HANDLE Register(const char16_t* name) {
    SC_HANDLE s = CreateServiceW(scm_, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_SHARE_PROCESS,
                                 SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                 u"C:\\Windows\\System32\\KavrelMonitor.exe", nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
    if (s) services_.push_back(s);
    return s;
  }
  static bool WaitForState(SC_HANDLE service, DWORD state, SERVICE_STATUS* out = nullptr) {
    SERVICE_STATUS status = {};
    for (int i = 0; i < 5000; ++i) {
      if (!QueryServiceStatus(service, &status)) return false;
      if (status.dwCurrentState == state) {
        if (out) *out = status;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  sim::ProgramStart Start(const std::string& arguments) {
    sim::ProgramStart start;
    start.host_path = host_path_;
    start.windows_path = kMonitorProgram;
    start.command_line = std::string(kMonitorProgram) + (arguments.empty() ? "" : " " + arguments);
    return start;
  }
  simtest::MachineFolder folder_;
  std::string host_path_;
  SC_HANDLE scm_ = nullptr;
  std::vector<SC_HANDLE> services_;
};

TEST_F(ServiceManager, BothServicesRunAndStopUnderTheManager) {
  SC_HANDLE monitor = Register(u"KavrelMonitor");
  SC_HANDLE zevadiv = Register(u"zevadiv");
  ASSERT_NE(monitor, nullptr);
  ASSERT_NE(zevadiv, nullptr);
  for (SC_HANDLE s : {monitor, zevadiv}) {
    ASSERT_TRUE(StartServiceW(s, 0, nullptr)) << GetLastError();
    SERVICE_STATUS status;
    ASSERT_TRUE(WaitForState(s, SERVICE_RUNNING, &status));
    EXPECT_EQ(status.dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP));
  }
  for (SC_HANDLE s : {zevadiv, monitor}) {
    SERVICE_STATUS status;
    ASSERT_TRUE(ControlService(s, SERVICE_CONTROL_STOP, &status));
    ASSERT_TRUE(WaitForState(s, SERVICE_STOPPED, &status));
    EXPECT_EQ(status.dwWin32ExitCode, 0u);
  }
  // Each shared-process service runs in a process of its own on this manager; a process writes
  // its last event after its services have stopped.
  std::vector<uint32_t> events;
  for (int i = 0; i < 5000; ++i) {
    events = MonitorEvents();
    if (std::count(events.begin(), events.end(), 0x41010002u) >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(std::count(events.begin(), events.end(), 0x41010001u), 2);
  EXPECT_EQ(std::count(events.begin(), events.end(), 0x41010002u), 2);
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(ServiceManager, OutsideTheManagerTheProgramReportsItsDispatcherFailure) {
  for (const char* arguments : {"", "/debugx"}) {
    SCOPED_TRACE(arguments);
    folder_.Open("monitor-scm", ManagedServer());
    host_path_ = sim::InstallFile(KAVREL_MONITOR_PROGRAM, kMonitorProgram);
    EXPECT_EQ(simtest::RunProgram(Start(arguments)), 0);
    EXPECT_EQ(MonitorEvents(), (std::vector<uint32_t>{0x41010001, 0xC1010004, 0x41010002}));
  }
}

// Whether the process catches SIGINT yet (its console handler is installed).
bool CatchesCtrlC(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGINT - 1)) & 1;
  return false;
}

TEST_F(ServiceManager, DebugEndsWithNoughtOnCtrlC) {
  pid_t pid = sim::StartProgram(Start("/DEBUG"));
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 5000 && !CatchesCtrlC(pid); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The services' threads take their slots right after the handler is in place.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(MonitorEvents().empty());
}

}  // namespace
