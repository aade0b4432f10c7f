// The registrar worker keeps the health provider registered in "root\WMI" while the monitor
// service runs: the stop signals the worker's wake event, which ends the registrar's wait, and
// the registrar then withdraws the registration.
#include "wmi_registrar_worker.h"

#include "engine/worker_threads.h"
#include "health_data_classes.h"

DWORD WINAPI MonitorWmiRegistrarThread(LPVOID record) {
  auto* worker = static_cast<MonitorWorkerThread*>(record);
  WmiRegistrarContext context;
  context.wake = worker->wake;
  context.classes = kHealthDataClasses;
  context.stop = InterlockedCompareExchange(&worker->stop, 0, 0) != 0;
  return WmiRegistrarThread(&context);
}
