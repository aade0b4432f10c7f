// What the service tests share: services whose status reports are recorded instead of handed to
// the service manager, a thread that runs a service's body, and the machine's event log.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "service_context.h"
#include "sim/machine/eventlog.h"

namespace monitortest {

// Service states as the service manager numbers them.
inline constexpr DWORD kStopped = 1, kStartPending = 2, kStopPending = 3, kRunning = 4;

struct StatusReport {
  DWORD type, state, accepted, checkPoint, waitHint;
  bool operator==(const StatusReport&) const = default;
};

// A service of the framework with its reports recorded (under the context's lock, where the
// framework reports) and a handler registration that always succeeds.
template <class Service>
struct Recording : Service {
  using Service::Service;
  SERVICE_STATUS_HANDLE RegisterHandler() override {
    return reinterpret_cast<SERVICE_STATUS_HANDLE>(static_cast<uintptr_t>(0x5C));
  }
  void ReportStatus() override {
    const SERVICE_STATUS& s = this->status;
    reports.push_back(
        {s.dwServiceType, s.dwCurrentState, s.dwControlsAccepted, s.dwCheckPoint, s.dwWaitHint});
  }
  DWORD State() {
    std::lock_guard<std::mutex> guard(this->lock);
    return this->status.dwCurrentState;
  }
  std::vector<StatusReport> Reports() {
    std::lock_guard<std::mutex> guard(this->lock);
    return reports;
  }
  std::vector<StatusReport> reports;
};

// Runs ServiceMainCommon for the context on a thread of the machine.
class ServiceThread {
 public:
  explicit ServiceThread(ServiceContext* context);
  ~ServiceThread();
  // Waits (machine time) until the service reports this state; false when it never does.
  bool WaitForState(const std::function<DWORD()>& state, DWORD wanted);
  void Join();

 private:
  static DWORD WINAPI Body(LPVOID context);
  HANDLE thread_ = nullptr;
};

// Waits (machine time, in small steps) until the condition holds; false when it never does.
bool WaitUntil(const std::function<bool()>& condition);

// The events of one source in the machine's application log, in order.
std::vector<sim::EventRecord> EventsOf(const std::string& source);

}  // namespace monitortest
