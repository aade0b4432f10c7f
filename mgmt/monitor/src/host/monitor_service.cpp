/*
 * Runs the health monitor as a service by handing each phase to the engine link: init builds the
 * host block and starts the workers, run only waits for the stop event, and stop releases what
 * init reached.
 */
#include "monitor_service.h"

#include "engine_link.h"
#include "shutdown_requests.h"
#include "wide_literal.h"

MonitorService g_MonitorService;

MonitorService::MonitorService() : ServiceContext(WSTR("KavrelMonitor"), MonitorServiceMain) {}

void WINAPI MonitorServiceMain(DWORD argc, LPWSTR* argv) {
  ServiceMainCommon(&g_MonitorService, argc, argv);
}

int MonitorService::Init(DWORD, LPWSTR*) {
  return LinkMonitorInit(this, RequestShutdown, CancelShutdown);
}

void MonitorService::Run() {
  LinkSetMonitorState(2);
  WaitForSingleObject(stopEvent, INFINITE);
}

void MonitorService::Stop() {
  LinkSetMonitorState(3);
  LinkMonitorStop(this);
}

DWORD MonitorService::Control(DWORD, DWORD, LPVOID) {
  return kNotHandled;
}
