// The run gate and the stop event.
#include "service_events.h"

namespace nictherm {

HANDLE g_RunGate = nullptr;
HANDLE g_StopEvent = nullptr;

bool RunGateOpen() { return g_RunGate != nullptr && WaitForSingleObject(g_RunGate, 0) == WAIT_OBJECT_0; }

void WaitForRunGate() {
  if (g_RunGate != nullptr) WaitForSingleObject(g_RunGate, INFINITE);
}

}  // namespace nictherm
