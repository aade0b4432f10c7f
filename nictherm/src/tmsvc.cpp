// The service object: construction with its event source, status reports, and the three
// controls that act on the run gate and the stop event.
#include "tmsvc.h"

#include <cstdlib>
#include <cstring>

namespace nictherm {

// Sets up the service object and carries out its controls. In service mode a control first reports
// the new state through the shared status_, then changes the events the workers wait on; in
// console mode only the events change.
TMSvc* g_Service = nullptr;

TMSvc::TMSvc() {
  std::memset(service_name_, 0, sizeof(service_name_));
  std::memset(display_name_, 0, sizeof(display_name_));
  std::memset(description_, 0, sizeof(description_));
  std::memcpy(service_name_, kServiceName, sizeof(kServiceName));
  std::memset(&status_, 0, sizeof(status_));
  status_.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  // The name must already be in service_name_, as it selects the event source.
  event_source_ = RegisterEventSourceW(nullptr, service_name_);
}

TMSvc::~TMSvc() {
  if (event_source_ != nullptr) DeregisterEventSource(event_source_);
  // Still null when no debug list was made, which free accepts.
  std::free(debug_miniports_);
}

BOOL TMSvc::SetStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  return SetServiceStatus(handle, status);
}

void TMSvc::ReportStatus(DWORD state, DWORD controls_accepted, DWORD wait_hint) {
  status_.dwCurrentState = state;
  status_.dwControlsAccepted = controls_accepted;
  status_.dwWaitHint = wait_hint;
  SetStatus(status_handle_, &status_);
}

void TMSvc::Stop() {
  if (service_mode_) {
    ++status_.dwCheckPoint;
    // Accepts no further controls while stopping, and gives 1000 ms as the wait hint.
    ReportStatus(SERVICE_STOP_PENDING, 0, kPendingWaitHint);
  }
  events_.Stop();
}

void TMSvc::Pause() {
  if (service_mode_) {
    ++status_.dwCheckPoint;
    ReportStatus(SERVICE_PAUSED, kControlsAccepted, 0);
  }
  events_.Pause();
}

void TMSvc::Continue() {
  if (service_mode_) {
    status_.dwCheckPoint = 0;
    ReportStatus(SERVICE_RUNNING, kControlsAccepted, 0);
  }
  events_.Continue();
}

}  // namespace nictherm
