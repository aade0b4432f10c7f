// The service control handler: which service operation each control (and each power event)
// calls, and what the handler answers the control manager.
#pragma once
#include <windows.h>

#include "winsvc_base.h"

namespace nictherm {

enum class ControlAction { None, Stop, Pause, Continue };

struct ControlDecision {
  ControlAction action;
  DWORD result;  // NO_ERROR, or ERROR_CALL_NOT_IMPLEMENTED (120) for a control not handled
};

// Power event types (the event type of SERVICE_CONTROL_POWEREVENT).
inline constexpr DWORD kPowerQuerySuspend = 0;
inline constexpr DWORD kPowerQueryStandby = 1;
inline constexpr DWORD kPowerQuerySuspendFailed = 2;
inline constexpr DWORD kPowerQueryStandbyFailed = 3;
inline constexpr DWORD kPowerSuspend = 4;
inline constexpr DWORD kPowerStandby = 5;
inline constexpr DWORD kPowerResumeCritical = 6;
inline constexpr DWORD kPowerResumeSuspend = 7;
inline constexpr DWORD kPowerResumeStandby = 8;
inline constexpr DWORD kPowerResumeAutomatic = 18;

ControlDecision DecideControl(DWORD control, DWORD event_type);

// Calls the decided operation on the service; answers the handler's result.
DWORD HandleControl(WinSvc* service, DWORD control, DWORD event_type);

// The handler registered with the control manager; it acts on the process's service object.
DWORD WINAPI ServiceControlHandler(DWORD control, DWORD event_type, LPVOID event_data,
                                   LPVOID context);

}  // namespace nictherm
