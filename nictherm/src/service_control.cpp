// The control handler's table: stop and shutdown stop; pause and the suspend and standby power
// events pause; continue, failed suspend queries and the resume events continue; interrogate is
// answered; everything else is not implemented.
#include "service_control.h"

namespace nictherm {

ControlDecision DecideControl(DWORD control, DWORD event_type) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      return {ControlAction::Stop, NO_ERROR};
    case SERVICE_CONTROL_PAUSE:
      return {ControlAction::Pause, NO_ERROR};
    case SERVICE_CONTROL_CONTINUE:
      return {ControlAction::Continue, NO_ERROR};
    case SERVICE_CONTROL_INTERROGATE:
      return {ControlAction::None, NO_ERROR};
    case SERVICE_CONTROL_POWEREVENT:
      switch (event_type) {
        case kPowerQuerySuspend:
        case kPowerQueryStandby:
        case kPowerSuspend:
        case kPowerStandby:
          return {ControlAction::Pause, NO_ERROR};
        case kPowerQuerySuspendFailed:
        case kPowerQueryStandbyFailed:
        case kPowerResumeCritical:
        case kPowerResumeSuspend:
        case kPowerResumeStandby:
        case kPowerResumeAutomatic:
          return {ControlAction::Continue, NO_ERROR};
        default:
          return {ControlAction::None, ERROR_CALL_NOT_IMPLEMENTED};
      }
    default:
      return {ControlAction::None, ERROR_CALL_NOT_IMPLEMENTED};
  }
}

DWORD HandleControl(WinSvc* service, DWORD control, DWORD event_type) {
  ControlDecision d = DecideControl(control, event_type);
  if (service != nullptr) {
    switch (d.action) {
      case ControlAction::Stop:
        service->Stop();
        break;
      case ControlAction::Pause:
        service->Pause();
        break;
      case ControlAction::Continue:
        service->Continue();
        break;
      case ControlAction::None:
        break;
    }
  }
  return d.result;
}

}  // namespace nictherm
