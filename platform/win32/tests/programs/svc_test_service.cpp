// A small own-process service for the control manager's tests. It writes every status it reports
// to the event log (source "TestSvc", event 1, the state number as its text), so that a test can
// read back the whole sequence.
//
// Command line (the service's image path): testsvc.exe [nodispatch | exitnow]
//   nodispatch  never reaches the dispatcher (sleeps)      exitnow  ends before the dispatcher
// Start arguments (StartService): [stoponly | fail | wait <host file>]
//   stoponly  accepts only stop      fail  stops at once with exit codes 1066 / 42
//   wait      stays start-pending until the host file exists
// Controls: stop and shutdown stop it; pause and continue, and power events 4 (suspend) and 18
// (resume automatic) pause and continue it; user control 200 is accepted, 202 ends the process
// at once; everything else answers ERROR_CALL_NOT_IMPLEMENTED.
#include <windows.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "winplat/strings.h"

namespace {

SERVICE_STATUS_HANDLE g_handle = nullptr;
SERVICE_STATUS g_status = {SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, 0, 0, 0, 0, 0};
HANDLE g_events = nullptr;
DWORD g_accepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE | SERVICE_ACCEPT_SHUTDOWN |
                   SERVICE_ACCEPT_POWEREVENT;
std::mutex g_mutex;
std::condition_variable g_stop_cv;
bool g_stop = false;

void Report(DWORD state, DWORD accepted, DWORD exit_code = 0, DWORD specific = 0) {
  g_status.dwCurrentState = state;
  g_status.dwControlsAccepted = accepted;
  g_status.dwWin32ExitCode = exit_code;
  g_status.dwServiceSpecificExitCode = specific;
  g_status.dwCheckPoint = (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING) ? 1 : 0;
  g_status.dwWaitHint = g_status.dwCheckPoint ? 1000 : 0;
  std::u16string text = winplat::ToUtf16(std::to_string(state));
  LPCWSTR strings[1] = {text.c_str()};
  ReportEventW(g_events, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 1, 0, strings, nullptr);
  SetServiceStatus(g_handle, &g_status);
}

DWORD WINAPI Handler(DWORD control, DWORD event_type, LPVOID, LPVOID context) {
  if (context != &g_status) return ERROR_INVALID_DATA;
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
      Report(SERVICE_STOP_PENDING, 0);
      std::lock_guard<std::mutex> lock(g_mutex);
      g_stop = true;
      g_stop_cv.notify_all();
      return NO_ERROR;
    }
    case SERVICE_CONTROL_PAUSE:
      Report(SERVICE_PAUSED, g_accepted);
      return NO_ERROR;
    case SERVICE_CONTROL_CONTINUE:
      Report(SERVICE_RUNNING, g_accepted);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    case SERVICE_CONTROL_POWEREVENT:
      if (event_type == 4) {
        Report(SERVICE_PAUSED, g_accepted);
        return NO_ERROR;
      }
      if (event_type == 18) {
        Report(SERVICE_RUNNING, g_accepted);
        return NO_ERROR;
      }
      return ERROR_CALL_NOT_IMPLEMENTED;
    case 200:
      return NO_ERROR;
    case 202:
      ::_exit(3);
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

VOID WINAPI ServiceMain(DWORD argc, LPWSTR* argv) {
  g_handle = RegisterServiceCtrlHandlerExW(WSTR("TestSvc"), Handler, &g_status);
  if (!g_handle) return;
  std::string mode = argc > 1 ? winplat::ToUtf8(argv[1]) : "";
  Report(SERVICE_START_PENDING, 0);
  if (mode == "fail") {
    Report(SERVICE_STOPPED, 0, ERROR_SERVICE_SPECIFIC_ERROR, 42);
    return;
  }
  if (mode == "stoponly") g_accepted = SERVICE_ACCEPT_STOP;
  if (mode == "wait" && argc > 2) {
    std::string file = winplat::ToUtf8(argv[2]);
    while (!std::filesystem::exists(file))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  Report(SERVICE_RUNNING, g_accepted);
  std::unique_lock<std::mutex> lock(g_mutex);
  g_stop_cv.wait(lock, [] { return g_stop; });
  lock.unlock();
  Report(SERVICE_STOPPED, 0);
}

// A test that fails or is killed may leave its service running: the program ends by itself once its
// machine folder is gone.
void EndWithTheMachine() {
  const char* machine = std::getenv("SIM_MACHINE");
  if (!machine) return;
  std::string dir = machine;
  std::thread([dir] {
    while (std::filesystem::exists(dir))
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::_exit(0);
  }).detach();
}

}  // namespace

int main(int argc, char** argv) {
  EndWithTheMachine();
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "nodispatch") {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
  }
  if (mode == "exitnow") return 0;
  g_events = RegisterEventSourceW(nullptr, WSTR("TestSvc"));
  SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(WSTR("TestSvc")), ServiceMain},
                                  {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) return static_cast<int>(GetLastError());
  DeregisterEventSource(g_events);
  return 0;
}
