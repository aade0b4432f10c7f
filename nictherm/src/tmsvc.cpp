// The service object: construction with its event source, status reports, and the three
// controls that act on the run gate and the stop event.
#include "tmsvc.h"

#include <cstdlib>
#include <cstring>

#include "service_events.h"

namespace nictherm {

TMSvc* g_Service = nullptr;
StatusSink g_StatusSink = SetServiceStatus;

TMSvc::TMSvc() {
  std::memset(service_name, 0, sizeof(service_name));
  std::memset(display_name, 0, sizeof(display_name));
  std::memset(description, 0, sizeof(description));
  std::memcpy(service_name, kServiceName, sizeof(kServiceName));
  std::memset(&status, 0, sizeof(status));
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  event_source = RegisterEventSourceW(nullptr, service_name);
}

TMSvc::~TMSvc() {
  if (event_source != nullptr) DeregisterEventSource(event_source);
  delete[] sensor_adapters;
  delete[] data_adapters;
  std::free(debug_miniports);
}

void TMSvc::ReportStatus(DWORD state, DWORD controls_accepted, DWORD wait_hint) {
  status.dwCurrentState = state;
  status.dwControlsAccepted = controls_accepted;
  status.dwWaitHint = wait_hint;
  if (g_StatusSink != nullptr) g_StatusSink(status_handle, &status);
}

void TMSvc::Stop() {
  if (service_mode) {
    ++status.dwCheckPoint;
    ReportStatus(SERVICE_STOP_PENDING, 0, kPendingWaitHint);
  }
  // The gate first, so that a worker blocked on it while paused wakes and then sees the stop.
  if (g_RunGate != nullptr) SetEvent(g_RunGate);
  if (g_StopEvent != nullptr) SetEvent(g_StopEvent);
}

void TMSvc::Pause() {
  if (service_mode) {
    ++status.dwCheckPoint;
    ReportStatus(SERVICE_PAUSED, kControlsAccepted, 0);
  }
  if (g_RunGate != nullptr) ResetEvent(g_RunGate);
}

void TMSvc::Continue() {
  if (service_mode) {
    status.dwCheckPoint = 0;
    ReportStatus(SERVICE_RUNNING, kControlsAccepted, 0);
  }
  if (g_RunGate != nullptr) SetEvent(g_RunGate);
}

}  // namespace nictherm
