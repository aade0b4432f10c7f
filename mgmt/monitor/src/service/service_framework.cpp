// The body shared by both services' entries and the control handler both register.
#include <exception>

#include "monitor_events.h"
#include "service_context.h"
#include "service_exceptions.h"
#include "wide_literal.h"

bool g_ConsoleMode = false;

namespace {

constexpr DWORD kServiceType = 0x30;  // own and shared process bits, as the manager reports it
constexpr DWORD kStartWaitHint = 20000;
constexpr DWORD kStopWaitHint = 20000;
constexpr DWORD kControlStopWaitHint = 10000;

void SetState(ServiceContext* context, DWORD state, DWORD accepted, DWORD waitHint) {
  std::lock_guard<std::mutex> guard(context->lock);
  context->status.dwServiceType = kServiceType;
  context->status.dwCurrentState = state;
  context->status.dwControlsAccepted = accepted;
  context->status.dwWin32ExitCode = 0;
  context->status.dwServiceSpecificExitCode = 0;
  context->status.dwCheckPoint = 0;
  context->status.dwWaitHint = waitHint;
  context->ReportStatus();
}

}  // namespace

SERVICE_STATUS_HANDLE ServiceContext::RegisterHandler() {
  return RegisterServiceCtrlHandlerExW(serviceName, ServiceControlHandler, this);
}

void ServiceContext::ReportStatus() {
  if (!g_ConsoleMode && statusHandle) SetServiceStatus(statusHandle, &status);
}

void ServiceMainCommon(ServiceContext* context, DWORD argc, LPWSTR* argv) {
  if (g_ConsoleMode) {
    if (!AttachConsoleSlot(context)) return;
  } else {
    context->statusHandle = context->RegisterHandler();
    if (!context->statusHandle) return;
  }
  // Manual-reset: the monitor's device records and channel objects also wait on it as their
  // cancel event, and a wait there must not consume the STOP that the run is waiting for.
  HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stopEvent) return;
  {
    std::lock_guard<std::mutex> guard(context->lock);
    context->stopEvent = stopEvent;
  }
  // A Ctrl+C that came before this service had its slot and its event.
  if (g_ConsoleMode && ConsoleStopSeen()) SetEvent(stopEvent);
  SetState(context, SERVICE_START_PENDING, 0, kStartWaitHint);

  int started = 0;
  if (!GuardServiceOperation([&] { started = context->Init(argc, argv); })) started = 0;
  if (!started) {
    ReportMonitorEvent(EVENTLOG_ERROR_TYPE, kEventInitFailed, WSTR("%s"), context->serviceName);
  } else {
    SetState(context, SERVICE_RUNNING, SERVICE_ACCEPT_STOP, 0);
    GuardServiceOperation([&] { context->Run(); });
  }
  SetState(context, SERVICE_STOP_PENDING, 0, kStopWaitHint);
  GuardServiceOperation([&] { context->Stop(); });

  {
    std::lock_guard<std::mutex> guard(context->lock);
    stopEvent = context->stopEvent;
    context->stopEvent = nullptr;
  }
  if (stopEvent) CloseHandle(stopEvent);
  SetState(context, SERVICE_STOPPED, 0, 0);
}

DWORD WINAPI ServiceControlHandler(DWORD control, DWORD eventType, LPVOID eventData,
                                   LPVOID contextPointer) {
  auto* context = static_cast<ServiceContext*>(contextPointer);
  if (!context) return kNotHandled;
  const DWORD hooked = context->Control(control, eventType, eventData);
  if (hooked != kNotHandled) return hooked;
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN: {
      std::lock_guard<std::mutex> guard(context->lock);
      context->status.dwControlsAccepted = 0;
      context->status.dwCheckPoint = 0;
      context->status.dwCurrentState = SERVICE_STOP_PENDING;
      context->status.dwWaitHint = kControlStopWaitHint;
      context->ReportStatus();
      InterlockedExchange(&context->stopRequested, 1);
      if (context->stopEvent) SetEvent(context->stopEvent);
      return 0;
    }
    case SERVICE_CONTROL_INTERROGATE: {
      std::lock_guard<std::mutex> guard(context->lock);
      context->ReportStatus();
      return 0;
    }
    default:
      return kNotHandled;
  }
}
