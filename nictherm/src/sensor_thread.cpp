// The sensor thread: every interval of the sensor area, one poll per sensor card.
#include "common.h"
#include "sensor_adapter.h"
#include "service_events.h"
#include "tmsvc.h"

namespace nictherm {

void RunSensorCycle(TMSvc* service) {
  for (uint32_t i = 0; i < service->sensor_count; ++i) {
    WaitForRunGate();
    service->sensor_adapters[i].Poll();
  }
}

DWORD WINAPI SensorThread(LPVOID parameter) {
  TMSvc* service = static_cast<TMSvc*>(parameter);
  if (service == nullptr) return 1;
  // Read once: the first poll comes one interval after the start; a cycle's own time is not
  // taken off the next wait.
  DWORD interval = GetSensorInterval();
  if (interval == 0) return 0;  // no sensor area, or no interval: nothing is ever read
  for (;;) {
    if (WaitForSingleObject(g_StopEvent, interval) != WAIT_TIMEOUT) return 0;
    RunSensorCycle(service);
  }
}

}  // namespace nictherm
