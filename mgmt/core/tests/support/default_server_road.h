// The legacy health road on a copy of the default server, each part in its own process as on a
// server: the machine's kernel (the machine host) runs the channel driver, the core driver and the
// error plug-in, which the default server installs; KavrelMonitor runs under the service control
// manager once started. For tests and benchmarks (Win32 headers only).
#pragma once
#include <chrono>
#include <string>
#include <thread>

#include "sim/machine/programs.h"
#include "sim/testing/machine_folder.h"
#include <windows.h>

namespace coretest {

class DefaultServerRoad {
 public:
  // The server opened with the monitor's program in its system folder; the manager's handle.
  explicit DefaultServerRoad(const std::string& tag, const std::string& monitor_program) {
    folder_.OpenDefault(tag);
    sim::InstallFile(monitor_program, "C:\\Windows\\System32\\KavrelMonitor.exe");
    scm_ = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_ALL_ACCESS);
  }
  ~DefaultServerRoad() {
    StopMonitor();
    if (monitor_) CloseServiceHandle(monitor_);
    if (scm_) CloseServiceHandle(scm_);
  }
  DefaultServerRoad(const DefaultServerRoad&) = delete;
  DefaultServerRoad& operator=(const DefaultServerRoad&) = delete;

  SC_HANDLE Manager() const { return scm_; }
  SC_HANDLE Monitor() const { return monitor_; }

  // Whether the kernel service runs (the machine's kernel starts it once it is up).
  bool DriverRuns(const char16_t* service) {
    SC_HANDLE s = scm_ ? OpenServiceW(scm_, service, SERVICE_QUERY_STATUS) : nullptr;
    const bool running = s && WaitForState(s, SERVICE_RUNNING);
    if (s) CloseServiceHandle(s);
    return running;
  }
  // Registers the monitor as the outside installer does and starts it: whether it runs.
  bool StartMonitor() {
    if (!scm_) return false;
    monitor_ = CreateServiceW(scm_, u"KavrelMonitor", u"Management Controller Monitor",
                              SERVICE_ALL_ACCESS, SERVICE_WIN32_SHARE_PROCESS, SERVICE_DEMAND_START,
                              SERVICE_ERROR_NORMAL, u"C:\\Windows\\System32\\KavrelMonitor.exe",
                              nullptr, nullptr, nullptr, nullptr, nullptr);
    return monitor_ && StartServiceW(monitor_, 0, nullptr) &&
           WaitForState(monitor_, SERVICE_RUNNING);
  }
  // Stops the monitor: whether it reached the stopped state.
  bool StopMonitor() {
    SERVICE_STATUS status;
    return monitor_ && ControlService(monitor_, SERVICE_CONTROL_STOP, &status) &&
           WaitForState(monitor_, SERVICE_STOPPED);
  }
  // Up to 30 seconds.
  static bool WaitForState(SC_HANDLE service, DWORD state) {
    SERVICE_STATUS status{};
    for (int i = 0; i < 3000; ++i) {
      if (!QueryServiceStatus(service, &status)) return false;
      if (status.dwCurrentState == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  simtest::MachineFolder folder_;
  SC_HANDLE scm_ = nullptr;
  SC_HANDLE monitor_ = nullptr;
};

}  // namespace coretest
