/*
 * Exercises the service control manager API against a simulated machine on which a service program
 * runs as a real host process. Each test gets its own machine folder with the test program
 * installed and a manager handle with full access, then creates services, starts them and sends
 * them controls. Results are checked through the status calls, the registry key of the service,
 * and the states the program writes to the event log. Starting and stopping go on in another
 * process, so a test has to wait for the expected state before its next step. Arguments given at
 * the start or in the image path choose how the test program behaves.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/machine/eventlog.h"
#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/machine/paths.h"
#include "sim/machine/programs.h"
#include "sim/machine/registry_store.h"
#include "sim/machine/services.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/standard_handles.h"
#include "winplat/strings.h"

namespace fs = std::filesystem;

namespace {

// Has to match the image path that CreateTestService registers. The folder names contain spaces,
// which is why the path is quoted there.
const char kProgram[] = "C:\\Program Files\\Test Service\\testsvc.exe";

class ServicesTest : public ::testing::Test {
 protected:
  // The order matters: the machine must be open before the program is installed in it and before
  // the manager is opened on it.
  void SetUp() override {
    folder_.Open("svcapi", Description());
    sim::ClearFaults();
    sim::InstallFile(std::string(TEST_PROGRAM_DIR) + "/svc_test_service", kProgram);
    scm_ = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
    // A fatal failure here skips the test body, but TearDown still runs, which is why it checks
    // scm_ before closing it.
    ASSERT_NE(scm_, nullptr);
  }
  void TearDown() override {
    // Stop whatever still runs, so that no service program outlives its machine.
    auto& manager = sim::Machine::Current().Get<sim::ServiceManager>();
    for (const auto& name : manager.ServiceNames()) {
      sim::ServiceStatus status;
      // Only a service that has a process and is not stopped needs attention; one whose status
      // cannot be read is passed over.
      if (manager.QueryStatus(name, &status) == 0 && status.state != SERVICE_STOPPED &&
          status.process_id) {
        // Works by name on the manager itself, so it does not depend on a handle that a failed
        // test may have left open or closed.
        manager.Control(name, SERVICE_CONTROL_STOP, 0, &status, false);
        // The control may return while the stop is still pending, so wait for the end before the
        // machine goes away.
        WaitForStateOf(name, SERVICE_STOPPED);
      }
    }
    if (scm_) CloseServiceHandle(scm_);
    ::unsetenv("SIM_ACCOUNT");
    sim::ClearFaults();
  }
  // SetUp calls this, so a derived fixture can change the machine, for example its clock speed,
  // before anything runs on it.
  virtual simtest::MachineDescription Description() {
    return simtest::MachineDescription().MachineName("svctest").ClockSpeed("1");
  }

  // Returns null on failure and leaves the last error for the caller to check. The caller closes
  // the handle. The service is started on demand only.
  SC_HANDLE CreateTestService(
      const std::u16string& name = WSTR("TestSvc"),
      const std::u16string& display = WSTR("Test Service"),
      const std::u16string& image = WSTR("\"C:\\Program Files\\Test Service\\testsvc.exe\"")) {
    return CreateServiceW(scm_, name.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                          SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                          image.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // Polls up to 5000 times with a 2 ms pause, so it gives up after at least 10 seconds. A failed
  // query ends the wait at once with false. It needs only a name, which lets TearDown use it
  // without a handle.
  bool WaitForStateOf(const std::string& name, DWORD state) {
    auto& manager = sim::Machine::Current().Get<sim::ServiceManager>();
    for (int i = 0; i < 5000; ++i) {
      sim::ServiceStatus status;
      if (manager.QueryStatus(name, &status) != 0) return false;
      if (status.state == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // The same wait through the public API; the handle must have the right to query the status, or
  // the answer is false at once.
  bool WaitForState(SC_HANDLE service, DWORD state) {
    for (int i = 0; i < 5000; ++i) {
      SERVICE_STATUS status;
      if (!QueryServiceStatus(service, &status)) return false;
      if (status.dwCurrentState == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Reads the state once without waiting. If the query fails, the test is marked failed and the
  // result is 0, which is no service state.
  DWORD State(SC_HANDLE service) {
    SERVICE_STATUS status = {};
    EXPECT_TRUE(QueryServiceStatus(service, &status));
    return status.dwCurrentState;
  }
  // The states the test service reported, in order, from the event log.
  std::vector<std::string> ReportedStates() {
    std::vector<std::string> states;
    // Of the log's records, only those of TestSvc with event 1 and exactly one string count as
    // state reports; others are skipped, so the list holds nothing but state numbers.
    for (const auto& r : sim::Machine::Current().Get<sim::EventLog>().Read("Application"))
      if (r.source == "TestSvc" && r.event_id == 1 && r.strings.size() == 1)
        states.push_back(r.strings[0]);
    return states;
  }

  simtest::MachineFolder folder_;
  SC_HANDLE scm_ = nullptr;
};

TEST_F(ServicesTest, CreationWritesTheServiceDatabase) {
  SC_HANDLE service = CreateTestService();
  ASSERT_NE(service, nullptr) << GetLastError();
  // The structure takes a non-const string pointer although the call only reads the text, hence
  // the cast.
  SERVICE_DESCRIPTIONW description = {const_cast<LPWSTR>(WSTR("Watches the test."))};
  ASSERT_TRUE(ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &description));
  auto& reg = sim::Machine::Current().Get<sim::RegistryStore>();
  const std::string key = "HKLM\\System\\CurrentControlSet\\Services\\TestSvc";
  // The numbers are the values of the constants passed at creation: 0x10 is an own-process
  // service, 3 a start on demand, and 1 normal error control.
  EXPECT_EQ(reg.GetDword(key, "Type"), 0x10u);
  EXPECT_EQ(reg.GetDword(key, "Start"), 3u);
  EXPECT_EQ(reg.GetDword(key, "ErrorControl"), 1u);
  EXPECT_EQ(reg.GetValue(key, "ImagePath")->type, sim::kRegExpandSz);
  EXPECT_EQ(reg.GetString(key, "ImagePath"), "\"C:\\Program Files\\Test Service\\testsvc.exe\"");
  EXPECT_EQ(reg.GetString(key, "DisplayName"), "Test Service");
  // CreateTestService passes no account name, and the default has to be written out as
  // LocalSystem.
  EXPECT_EQ(reg.GetString(key, "ObjectName"), "LocalSystem");
  EXPECT_EQ(reg.GetString(key, "Description"), "Watches the test.");
  // A service that was never started is stopped with ERROR_SERVICE_NEVER_STARTED (1077), not 0.
  SERVICE_STATUS never = {};
  ASSERT_TRUE(QueryServiceStatus(service, &never));
  EXPECT_EQ(never.dwCurrentState, 1u);
  EXPECT_EQ(never.dwWin32ExitCode, 1077u);
  EXPECT_EQ(never.dwServiceSpecificExitCode, 0u);

  // The bytes are read as structures that contain pointers, so the buffer needs their alignment.
  alignas(8) BYTE buffer[1024];
  DWORD needed = 0;
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer);
  // 16 bytes are too few even for the fixed part of the structure. The size reported must exceed
  // that part, because the strings are stored in the same buffer.
  EXPECT_FALSE(QueryServiceConfigW(service, config, 16, &needed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_GT(needed, sizeof(QUERY_SERVICE_CONFIGW));
  ASSERT_TRUE(QueryServiceConfigW(service, config, sizeof(buffer), &needed));
  EXPECT_EQ(config->dwStartType, static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(std::u16string(config->lpDisplayName), WSTR("Test Service"));
  EXPECT_EQ(std::u16string(config->lpServiceStartName), WSTR("LocalSystem"));
  // This reuses buffer, so config and the strings it points to are no longer valid from here on.
  ASSERT_TRUE(
      QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, buffer, sizeof(buffer), &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<SERVICE_DESCRIPTIONW*>(buffer)->lpDescription),
            WSTR("Watches the test."));

  // Installing again: the name exists; a display name that is another service's name or display
  // name is refused too.
  EXPECT_EQ(CreateTestService(WSTR("testsvc"), WSTR("Other")), nullptr);
  // Names are compared without regard to case, so "testsvc" collides with TestSvc.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
  EXPECT_EQ(CreateTestService(WSTR("Second"), WSTR("TESTSVC")), nullptr);
  // The new display name equals the existing service's key name; the next case is the reverse, a
  // new key name equal to the existing display name.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DUPLICATE_SERVICE_NAME));
  EXPECT_EQ(CreateTestService(WSTR("Test Service"), WSTR("Third")), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DUPLICATE_SERVICE_NAME));
  EXPECT_EQ(OpenServiceW(scm_, WSTR("NoSuchService"), SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_TRUE(CloseServiceHandle(service));
  // A closed handle must be recognised as invalid. No other handle is opened in between that could
  // take over its value.
  EXPECT_FALSE(CloseServiceHandle(service));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ServicesTest, AServiceRunsPausesContinuesSuspendsResumesAndStopsWhilePaused) {
  SC_HANDLE service = CreateTestService();
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  SERVICE_STATUS_PROCESS process = {};
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                   reinterpret_cast<BYTE*>(&process), sizeof(process), &needed));
  EXPECT_EQ(process.dwServiceType, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  // 0x47 is the sum of four accepted controls: stop (1), pause and continue (2), shutdown (4) and
  // power events (0x40).
  EXPECT_EQ(process.dwControlsAccepted, 0x47u);
  ASSERT_NE(process.dwProcessId, 0u);
  // Signal 0 delivers nothing and only checks that the process exists, so the reported id must be
  // that of a real host process.
  EXPECT_EQ(::kill(static_cast<pid_t>(process.dwProcessId), 0), 0);

  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));

  SERVICE_STATUS status = {};
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_PAUSED));
  // There is no wait here: the service must have reported its new state by the time ControlService
  // returns.
  EXPECT_EQ(State(service), static_cast<DWORD>(SERVICE_PAUSED));
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_CONTINUE, &status));
  EXPECT_EQ(State(service), static_cast<DWORD>(SERVICE_RUNNING));
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

  // Power events come from the system, not through ControlService.
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_POWEREVENT, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  sim::ServiceStatus sim_status;
  ASSERT_EQ(sim::SendServiceControl("TestSvc", SERVICE_CONTROL_POWEREVENT, 4, &sim_status),
            0u);  // suspend
  EXPECT_EQ(sim_status.state, static_cast<uint32_t>(SERVICE_PAUSED));
  EXPECT_EQ(State(service), static_cast<DWORD>(SERVICE_PAUSED));
  ASSERT_EQ(sim::SendServiceControl("TestSvc", SERVICE_CONTROL_POWEREVENT, 18),
            0u);  // resume automatic
  EXPECT_EQ(State(service), static_cast<DWORD>(SERVICE_RUNNING));

  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  // The service reports stop-pending before stopped, and which of the two the caller sees depends
  // on timing, so both are accepted.
  EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING ||
              status.dwCurrentState == SERVICE_STOPPED);
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
  ASSERT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                   reinterpret_cast<BYTE*>(&process), sizeof(process), &needed));
  EXPECT_EQ(process.dwWin32ExitCode, 0u);
  EXPECT_EQ(process.dwProcessId, 0u);
  // 2 is start-pending, 4 running, 7 paused, 3 stop-pending and 1 stopped. The three visits to 7
  // are the pause, the suspend and the second pause; the continue and the resume give the 4s
  // between them. Interrogate and the refused calls add nothing.
  EXPECT_EQ(ReportedStates(),
            (std::vector<std::string>{"2", "4", "7", "4", "7", "4", "7", "3", "1"}));

  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
  // A stopped service starts again.
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  // Wait for running again before the stop, since a service that is still start-pending cannot
  // take it.
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
  CloseServiceHandle(service);
}

TEST_F(ServicesTest, TheHandlersAnswerReachesTheCaller) {
  SC_HANDLE service = CreateTestService();
  ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  SERVICE_STATUS status = {};
  // Codes from 128 to 255 are free for a service's own use. The test program accepts 200 and
  // refuses 201, which shows both answers coming back through the same path.
  EXPECT_TRUE(ControlService(service, 200, &status));
  // Clears the last error so that the value checked below must come from this call.
  SetLastError(0);
  EXPECT_FALSE(ControlService(service, 201, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
  // The status is filled in even though the handler refused the control, and the refusal leaves
  // the service running.
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  // SendServiceControl returns the error code itself instead of setting the last error; 120 is
  // ERROR_CALL_NOT_IMPLEMENTED.
  EXPECT_EQ(sim::SendServiceControl("TestSvc", SERVICE_CONTROL_POWEREVENT, 10), 120u);
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_SHUTDOWN, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The system's shutdown reaches the handler.
  EXPECT_EQ(sim::SendServiceControl("testsvc", SERVICE_CONTROL_SHUTDOWN), 0u);
  EXPECT_TRUE(WaitForState(service, SERVICE_STOPPED));
  CloseServiceHandle(service);
}

// Goes through the reasons to refuse a control, each with its own error: the service is not
// active, it is not ready yet, it does not accept this control, or the handle lacks the right.
TEST_F(ServicesTest, ControlsAreCheckedAgainstStateAndAcceptedControls) {
  SC_HANDLE service = CreateTestService();
  SERVICE_STATUS status = {};
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));

  // Start-pending until the file appears: nothing can be sent yet.
  const std::string release = folder_.dir() + "/release";
  // These strings must stay alive until StartServiceW has been called, because args holds only
  // pointers into them.
  std::u16string mode = WSTR("wait"), file = winplat::ToUtf16(release);
  LPCWSTR args[2] = {mode.c_str(), file.c_str()};
  ASSERT_TRUE(StartServiceW(service, 2, args)) << GetLastError();
  // The program cannot move on before the release file exists, so this state is certain and not a
  // matter of timing.
  EXPECT_EQ(State(service), static_cast<DWORD>(SERVICE_START_PENDING));
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_CANNOT_ACCEPT_CTRL));
  // The temporary stream closes at the end of the statement, so the file exists with its content
  // before the wait begins.
  std::ofstream(release) << "go";
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));

  // A service that accepts only stop refuses pause.
  LPCWSTR stop_only[1] = {WSTR("stoponly")};
  ASSERT_TRUE(StartServiceW(service, 1, stop_only));
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SERVICE_CONTROL));
  // A power event sent by the system is held to the same list of accepted controls as one sent
  // through ControlService.
  EXPECT_EQ(sim::SendServiceControl("TestSvc", SERVICE_CONTROL_POWEREVENT, 4),
            static_cast<uint32_t>(ERROR_INVALID_SERVICE_CONTROL));
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));

  // A handle without the right to stop cannot stop.
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  // Rights are fixed when a handle is opened. The stop is refused on this one, yet works a few
  // lines below through the handle that has full access.
  SC_HANDLE query_only = OpenServiceW(scm_, WSTR("TestSvc"), SERVICE_QUERY_STATUS);
  EXPECT_FALSE(ControlService(query_only, SERVICE_CONTROL_STOP, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseServiceHandle(query_only);
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
  CloseServiceHandle(service);
}

TEST_F(ServicesTest, ExitCodesAndAServiceProcessThatDies) {
  SC_HANDLE service = CreateTestService();
  LPCWSTR fail[1] = {WSTR("fail")};
  ASSERT_TRUE(StartServiceW(service, 1, fail));
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
  SERVICE_STATUS status = {};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  // This general code says that the real reason is in the service-specific field, which holds the
  // program's own number, 42.
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR));
  EXPECT_EQ(status.dwServiceSpecificExitCode, 42u);

  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  // The return value is left unchecked, because the process may be gone before it can answer.
  ControlService(service, 202, &status);  // the process ends inside its handler
  ASSERT_TRUE(WaitForState(service, SERVICE_STOPPED));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  // The service never reported itself stopped, so this exit code has to come from the manager
  // noticing that the process ended.
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
  CloseServiceHandle(service);
}

TEST_F(ServicesTest, StartFailures) {
  // Missing program file, missing folder.
  SC_HANDLE missing = CreateTestService(WSTR("Missing"), WSTR("Missing"),
                                        WSTR("C:\\Program Files\\Test Service\\none.exe"));
  // SetUp installed the test program in this folder, so only the file is missing. The next case
  // has no folder either and must give the path error instead.
  EXPECT_FALSE(StartServiceW(missing, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  SC_HANDLE no_folder =
      CreateTestService(WSTR("NoFolder"), WSTR("NoFolder"), WSTR("C:\\Nowhere\\none.exe"));
  EXPECT_FALSE(StartServiceW(no_folder, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(State(no_folder), static_cast<DWORD>(SERVICE_STOPPED));

  // Disabled.
  SC_HANDLE disabled =
      CreateServiceW(scm_, WSTR("Disabled"), nullptr, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                     SERVICE_DISABLED, SERVICE_ERROR_NORMAL,
                     WSTR("\"C:\\Program Files\\Test Service\\testsvc.exe\""), nullptr, nullptr,
                     nullptr, nullptr, nullptr);
  ASSERT_NE(disabled, nullptr);
  // The image path is the working test program, so nothing but the start type can be the reason
  // for the refusal.
  EXPECT_FALSE(StartServiceW(disabled, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DISABLED));

  // A program that ends before it reaches its dispatcher (the image path carries an argument).
  SC_HANDLE quits =
      CreateTestService(WSTR("Quits"), WSTR("Quits"),
                        WSTR("\"C:\\Program Files\\Test Service\\testsvc.exe\" exitnow"));
  EXPECT_FALSE(StartServiceW(quits, 0, nullptr));
  // The error is the same as for a program that hangs, although here the process has already
  // ended.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
  EXPECT_EQ(State(quits), static_cast<DWORD>(SERVICE_STOPPED));

  // A program not started by the control manager cannot run a dispatcher.
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(WSTR("TestSvc")), [](DWORD, LPWSTR*) {}},
                                  {nullptr, nullptr}};
  // The test process itself makes this call, and no service manager started it. The table is well
  // formed and ends with an empty entry, so it is not the cause of the failure.
  EXPECT_FALSE(StartServiceCtrlDispatcherW(table));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
  EXPECT_EQ(RegisterServiceCtrlHandlerExW(
                WSTR("TestSvc"), [](DWORD, DWORD, LPVOID, LPVOID) -> DWORD { return 0; }, nullptr),
            nullptr);
  SERVICE_STATUS status = {};
  // The address of a local table serves as a handle that is not null but was never given out as a
  // status handle.
  EXPECT_FALSE(SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(table), &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  for (SC_HANDLE h : {missing, no_folder, disabled, quits}) CloseServiceHandle(h);
}

// Speeds up the machine's clock and keeps everything else of the base fixture, so a long service
// timeout can be tested quickly.
class SlowServiceTest : public ServicesTest {
  // 30 machine seconds at 100 times real time: the wait for a dispatcher ends after 0.3 s.
  simtest::MachineDescription Description() override {
    return simtest::MachineDescription().MachineName("svctest").ClockSpeed("100");
  }
};

TEST_F(SlowServiceTest, AProgramThatNeverReachesItsDispatcherTimesOut) {
  SC_HANDLE service =
      CreateTestService(WSTR("Sleeper"), WSTR("Sleeper"),
                        WSTR("\"C:\\Program Files\\Test Service\\testsvc.exe\" nodispatch"));
  ASSERT_NE(service, nullptr);
  // The call blocks until the deadline for reaching the dispatcher has passed, then fails; no
  // separate wait is needed.
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
  SERVICE_STATUS_PROCESS process = {};
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                   reinterpret_cast<BYTE*>(&process), sizeof(process), &needed));
  EXPECT_EQ(process.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  // After the timeout the service must be stopped and no longer be tied to the process that was
  // launched for it.
  EXPECT_EQ(process.dwProcessId, 0u);
  CloseServiceHandle(service);
}

TEST_F(ServicesTest, AServiceMarkedForDeleteGoesWhenStoppedAndClosed) {
  SC_HANDLE service = CreateTestService();
  // A second handle, opened under another spelling of the name, shows that the mark belongs to the
  // service and not to the handle that set it.
  SC_HANDLE second = OpenServiceW(scm_, WSTR("TESTSVC"), SERVICE_ALL_ACCESS);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(StartServiceW(service, 0, nullptr));
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  ASSERT_TRUE(DeleteService(service));
  EXPECT_FALSE(DeleteService(second));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  // The name stays taken while the marked service exists, and the error differs from the one for
  // an ordinary existing service.
  EXPECT_EQ(CreateTestService(), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  auto& reg = sim::Machine::Current().Get<sim::RegistryStore>();
  const std::string key = "HKLM\\System\\CurrentControlSet\\Services\\TestSvc";
  EXPECT_EQ(reg.GetDword(key, "DeleteFlag"), 1u);

  // Closing every handle of a running service leaves it; stopping it then removes it.
  CloseServiceHandle(second);
  CloseServiceHandle(service);
  EXPECT_TRUE(reg.KeyExists(key));
  // No handle is left and a marked service cannot simply be set up anew, so the stop is sent by
  // name from the system side.
  ASSERT_EQ(sim::SendServiceControl("TestSvc", SERVICE_CONTROL_STOP), 0u);
  for (int i = 0; i < 5000 && reg.KeyExists(key); ++i) {
    // Each round asks the manager about the service before it looks at the key again; the status
    // itself is not wanted, hence the null pointer.
    sim::Machine::Current().Get<sim::ServiceManager>().QueryStatus("TestSvc", nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_FALSE(reg.KeyExists(key));
  EXPECT_EQ(OpenServiceW(scm_, WSTR("TestSvc"), SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));

  // A stopped service goes as its last handle closes; it can then be installed again.
  service = CreateTestService();
  ASSERT_NE(service, nullptr);
  ASSERT_TRUE(DeleteService(service));
  // The handle has full access and the service is stopped, so the refusal comes from the delete
  // mark alone.
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_MARKED_FOR_DELETE));
  EXPECT_TRUE(reg.KeyExists(key));
  CloseServiceHandle(service);
  // No polling this time: with the service stopped, closing the last handle must remove the key
  // before the call returns.
  EXPECT_FALSE(reg.KeyExists(key));
  service = CreateTestService();
  EXPECT_NE(service, nullptr);
  CloseServiceHandle(service);
}

TEST_F(ServicesTest, HandlesOfAnotherProcessKeepAMarkedServiceUntilThatProcessEnds) {
  SC_HANDLE service = CreateTestService();
  const std::string release = folder_.dir() + "/release";
  sim::ProgramStart start;
  start.host_path = std::string(TEST_PROGRAM_DIR) + "/svc_child";
  start.windows_path = "C:\\child.exe";
  // The child is told to hold TestSvc open until the release file appears; it signals that it has
  // the handle by creating the same path with ".held" added.
  start.command_line = "child.exe hold TestSvc \"" + release + "\"";
  pid_t child = sim::StartProgram(start);
  ASSERT_GT(child, 0);
  // Without this wait the service could be deleted and gone before the child had opened it, and
  // the test would prove nothing.
  for (int i = 0; i < 5000 && !fs::exists(release + ".held"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(fs::exists(release + ".held"));
  ASSERT_TRUE(DeleteService(service));
  CloseServiceHandle(service);
  auto& reg = sim::Machine::Current().Get<sim::RegistryStore>();
  const std::string key = "HKLM\\System\\CurrentControlSet\\Services\\TestSvc";
  EXPECT_TRUE(reg.KeyExists(key));  // the other process still holds it open
  std::ofstream(release) << "go";
  int status = 0;
  // Waiting for the child makes sure that its process has ended before the service is looked up
  // again, and the exit code shows that its own steps succeeded.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The next look at the service finds its last holder gone, without a close.
  EXPECT_EQ(OpenServiceW(scm_, WSTR("TestSvc"), SERVICE_QUERY_STATUS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
  EXPECT_FALSE(reg.KeyExists(key));
}

// A service keeps none of the standard handles of the process that starts it, as a service that
// has no console: a pipe that the starter's caller reads to its end (`... | tee log`) ends once the
// starter's own copies close, while the service runs on; its errors go to the machine's log.
TEST_F(ServicesTest, AServiceKeepsNoneOfItsStartersStandardHandles) {
  SC_HANDLE service = CreateTestService();
  ASSERT_NE(service, nullptr);
  // Puts a pipe in place of this process's standard handles, so a service that inherited them
  // would keep the pipe open.
  simtest::PipedStandardHandles pipe;
  // The result and the last error are saved first, and checked only after Restore, so that
  // restoring cannot change the error and a failure message does not go into the pipe.
  const bool started = StartServiceW(service, 0, nullptr);
  const DWORD error = GetLastError();
  pipe.Restore();
  ASSERT_TRUE(started) << error;
  ASSERT_TRUE(WaitForState(service, SERVICE_RUNNING));
  // The service must be known to be running at this point; the pipe would also end if the service
  // had simply exited.
  EXPECT_TRUE(pipe.Ends()) << "the service holds the pipe its starter wrote to";

  SERVICE_STATUS_PROCESS process = {};
  DWORD needed = 0;
  ASSERT_TRUE(QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                   reinterpret_cast<BYTE*>(&process), sizeof(process), &needed));
  EXPECT_EQ(process.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  // On Linux these entries are symbolic links to whatever each descriptor of the service process
  // has open.
  const std::string fds = "/proc/" + std::to_string(process.dwProcessId) + "/fd/";
  // The link shows a resolved path, so the expected one is resolved as well, in case the machine
  // folder is reached through a symbolic link.
  const std::string log = fs::weakly_canonical(folder_.dir() + "/state/services.log").string();
  const struct {
    int fd;
    std::string target;
  } handles[] = {{0, "/dev/null"}, {1, "/dev/null"}, {2, log}};
  for (const auto& h : handles) {
    SCOPED_TRACE(h.fd);
    std::error_code ec;
    // With an error code passed in, an unreadable link gives an empty path and a failed
    // comparison, not an exception that ends the test.
    EXPECT_EQ(fs::read_symlink(fds + std::to_string(h.fd), ec).string(), h.target);
  }
  CloseServiceHandle(service);
}

// Records what the driver callbacks were called with and how often. Changing start_result makes
// the next start fail with that error.
struct DummyDriver {
  int starts = 0;
  int stops = 0;
  std::string image;
  uint32_t start_result = 0;
};

TEST_F(ServicesTest, AKernelDriverServiceStartsItsSimulatedDriver) {
  DummyDriver driver;
  // Both callbacks refer to the local driver object, so the registration must be removed before
  // the object goes out of scope; that happens near the end of the test.
  sim::RegisterKernelDriver("zrtw64e.sys", {[&](const std::string& image) {
                                              ++driver.starts;
                                              driver.image = image;
                                              return driver.start_result;
                                            },
                                            [&] { ++driver.stops; }});
  auto create = [&] {
    return CreateServiceA(reinterpret_cast<SC_HANDLE>(scm_), "HWQ", "Hwq Service ",
                          SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                          SERVICE_ERROR_NORMAL, "C:\\Windows\\System32\\Drivers\\zrtw64e.sys",
                          nullptr, nullptr, nullptr, nullptr, nullptr);
  };
  SC_HANDLE service = create();
  ASSERT_NE(service, nullptr) << GetLastError();
  // The driver is registered already, so this shows that the image file must exist on the machine
  // as well.
  EXPECT_FALSE(StartServiceA(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));  // no driver file yet
  auto host =
      sim::MapWindowsPath(sim::Machine::Current(), "C:\\Windows\\System32\\Drivers\\zrtw64e.sys");
  ASSERT_TRUE(host);
  fs::create_directories(fs::path(*host).parent_path());
  std::ofstream(*host) << "driver";
  ASSERT_TRUE(StartServiceA(service, 0, nullptr)) << GetLastError();
  EXPECT_EQ(driver.starts, 1);
  // The driver receives the mapped host path, not the Windows path stored with the service.
  EXPECT_EQ(driver.image, *host);
  SERVICE_STATUS status = {};
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwServiceType, static_cast<DWORD>(SERVICE_KERNEL_DRIVER));
  // Read directly after the start without a wait, as the driver's start callback has already run
  // inside the call.
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_FALSE(StartServiceA(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
  EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SERVICE_CONTROL));
  ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
  // The stop is complete when the call returns, so there is no stop-pending state to allow for as
  // there is with a service process.
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(driver.stops, 1);

  // A start that fails: the service is deleted, its handle closed, and it is registered anew.
  driver.start_result = ERROR_GEN_FAILURE;
  EXPECT_FALSE(StartServiceA(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
  ASSERT_TRUE(QueryServiceStatus(service, &status));
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  ASSERT_TRUE(DeleteService(service));
  ASSERT_TRUE(CloseServiceHandle(service));
  service = create();
  // The name is free at once, because the service was stopped and its only handle had been closed.
  ASSERT_NE(service, nullptr) << GetLastError();
  CloseServiceHandle(service);

  // An image that no simulated driver claims.
  sim::UnregisterKernelDriver("zrtw64e.sys");
  service = OpenServiceA(scm_, "hwq", SERVICE_START);
  EXPECT_FALSE(StartServiceA(service, 0, nullptr));
  // The image file written earlier is still there, so the error concerns the missing driver
  // registration and not a missing file.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
  CloseServiceHandle(service);
}

TEST_F(ServicesTest, APlainUserConnectsButDoesNotAdminister) {
  // The service is created before SIM_ACCOUNT changes, because the plain user may not create one.
  // It is opened again below with that user's rights.
  SC_HANDLE service = CreateTestService();
  CloseServiceHandle(service);
  ::setenv("SIM_ACCOUNT", "user", 1);
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  ASSERT_NE(scm, nullptr);
  // The user can connect to the manager, but a handle opened only for connecting does not allow
  // creating a service.
  EXPECT_EQ(CreateServiceW(scm, WSTR("Mine"), nullptr, SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                           WSTR("C:\\x.exe"), nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(OpenServiceW(scm, WSTR("TestSvc"), SERVICE_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The same service that was refused with full access opens when only its status is asked for, so
  // the right requested decides.
  service = OpenServiceW(scm, WSTR("TestSvc"), SERVICE_QUERY_STATUS);
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(State(service), static_cast<DWORD>(SERVICE_STOPPED));
  CloseServiceHandle(service);
  CloseServiceHandle(scm);
  // Only the local machine has a manager here; naming another computer fails as if that server
  // could not be reached.
  EXPECT_EQ(OpenSCManagerW(WSTR("\\\\elsewhere"), nullptr, SC_MANAGER_CONNECT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
}

TEST_F(ServicesTest, FaultInjectionFailsServiceCalls) {
  // The last argument limits the fault to one call, so the identical call after it must succeed.
  sim::FailCall("OpenSCManagerW", ERROR_ACCESS_DENIED, 1);
  EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  EXPECT_NE(scm, nullptr);
  CloseServiceHandle(scm);
  SC_HANDLE service = CreateTestService();
  sim::FailCall("StartServiceW", ERROR_SERVICE_LOGON_FAILED);
  EXPECT_FALSE(StartServiceW(service, 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_LOGON_FAILED));
  // The injected error must replace the start altogether: no program is launched and the state
  // stays stopped.
  EXPECT_EQ(State(service), static_cast<DWORD>(SERVICE_STOPPED));
  CloseServiceHandle(service);
}

}  // namespace
