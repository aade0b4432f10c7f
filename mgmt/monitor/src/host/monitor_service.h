// The monitor service "KavrelMonitor": hosts the health engine, its worker threads and (later)
// the WMI provider. Its init, run, stop and control hook.
#pragma once
#include <windows.h>

#include "service_context.h"

struct MonitorService : ServiceContext {
  MonitorService();
  int Init(DWORD argc, LPWSTR* argv) override;
  void Run() override;
  void Stop() override;
  DWORD Control(DWORD control, DWORD eventType, LPVOID eventData) override;
};

extern MonitorService g_MonitorService;
void WINAPI MonitorServiceMain(DWORD argc, LPWSTR* argv);
