/*
 * Starts device access and the channel library, runs both services from one table, and then takes
 * the shared parts down in the opposite order. The dispatcher or the console runner normally
 * blocks until the services have ended, so the cleanup follows their own stop steps.
 */
#include "process_entry.h"

#include "device_layer.h"
#include "engine_link.h"
#include "monitor_events.h"
#include "monitor_service.h"
#include "service_context.h"
#include "wide_literal.h"
#include "zevadiv_service.h"

int KavrelMonitorMain(int argc, WCHAR** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Set before the first event and before a service starts, since both depend on the mode.
  g_ConsoleMode = argc >= 2 && lstrcmpiW(argv[1], WSTR("/debug")) == 0;
  if (!g_ConsoleMode) ReportMonitorEvent(EVENTLOG_INFORMATION_TYPE, kEventProcessStarted, nullptr);

  StartDeviceAccess();
  StartDeviceNotificationWindow();
  LinkChannelLibraryStartup();

  SERVICE_TABLE_ENTRYW table[] = {
      {const_cast<LPWSTR>(WSTR("KavrelMonitor")), MonitorServiceMain},
      {const_cast<LPWSTR>(WSTR("zevadiv")), ZevadivServiceMain},
      {nullptr, nullptr},
  };
  if (g_ConsoleMode) {
    RunServicesInConsole(static_cast<DWORD>(argc), argv, table);
  } else if (!StartServiceCtrlDispatcherW(table)) {
    ReportMonitorEvent(EVENTLOG_ERROR_TYPE, kEventDispatcherFailed, nullptr);
  }

  LinkChannelLibraryCleanup();
  StopDeviceAccess();
  ReportMonitorEvent(EVENTLOG_INFORMATION_TYPE, kEventProcessEnded, nullptr);
  return 0;
}
