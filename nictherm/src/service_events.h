// The two process-wide events through which the service pauses, resumes and stops its workers:
// the run gate (manual reset, signalled while running) and the stop event (manual reset).
#pragma once
#include <windows.h>

namespace nictherm {

extern HANDLE g_RunGate;
extern HANDLE g_StopEvent;

// True while the run gate is signalled (tested without waiting).
bool RunGateOpen();
// Waits, without a time-out, until the run gate is signalled.
void WaitForRunGate();

}  // namespace nictherm
