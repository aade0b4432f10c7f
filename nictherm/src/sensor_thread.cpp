// The sensor thread: every interval of the sensor area, one poll per sensor card.
#include "sensor_adapter.h"

namespace nictherm {

DWORD WINAPI SensorThread(LPVOID parameter) {
  SensorAdapterSet* adapters = static_cast<SensorAdapterSet*>(parameter);
  if (adapters == nullptr) return 1;
  // Read once: the first poll comes one interval after the start; a cycle's own time is not
  // taken off the next wait.
  DWORD interval = adapters->Interval();
  if (interval == 0) return 0;  // no sensor area, or no interval: nothing is ever read
  for (;;) {
    if (adapters->Events().WaitForStop(interval)) return 0;
    adapters->RunCycle();
  }
}

}  // namespace nictherm
