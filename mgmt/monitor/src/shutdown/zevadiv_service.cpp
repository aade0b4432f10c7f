/*
 * Turns the shared shutdown orders into Windows system shutdowns. Init makes the request event and
 * enables the shutdown privilege. Run then waits for a stop or a request and compares two words at
 * each request: requested but not started begins a shutdown, while started but no longer requested
 * aborts it if it is abortable. A STOP control that ends the service also aborts an abortable
 * shutdown.
 */
#include "zevadiv_service.h"

#include "engine_link.h"
#include "shutdown_requests.h"
#include "wide_literal.h"

ZevadivService g_ZevadivService;

namespace {

constexpr DWORD kSettleAfterStartMs = 2500;

void AbortStartedShutdown() {
  AbortSystemShutdownW(nullptr);  // a failure is ignored
  InterlockedExchange(&g_HostShutdown.started, 0);
}

}  // namespace

ZevadivService::ZevadivService() : ServiceContext(WSTR("zevadiv"), ZevadivServiceMain) {}

void WINAPI ZevadivServiceMain(DWORD argc, LPWSTR* argv) {
  ServiceMainCommon(&g_ZevadivService, argc, argv);
}

// The default text serves kReasonRequested and also the zero that stands before a first order.
const WCHAR* ShutdownReasonText(DWORD reason) {
  switch (reason) {
    case kReasonTooHot:
      return WSTR("The system is too hot.");
    case kReasonLostCooling:
      return WSTR("The system has lost cooling.");
    case kReasonTooFewSupplies:
      return WSTR("The system has too few operating power supplies.");
    default:
      return WSTR("Shutdown requested.");
  }
}

int ZevadivService::Init(DWORD, LPWSTR*) {
  // Signalled at once, so that the run wakes once at its start and finds nothing to do.
  SetShutdownRequestEvent(CreateEventW(nullptr, FALSE, TRUE, nullptr), nullptr);
  InterlockedExchange(&g_HostShutdown.stoppedByStop, 0);
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return 0;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  LookupPrivilegeValueW(nullptr, WSTR("SeShutdownPrivilege"), &privileges.Privileges[0].Luid);
  AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  // A privilege the account does not hold leaves ERROR_NOT_ALL_ASSIGNED behind.
  const DWORD error = GetLastError();
  // Closed after the error is read, since a later call may overwrite the last error.
  CloseHandle(token);
  return error == 0 ? 1 : 0;
}

void ZevadivService::Run() {
  // Read once: the handle stays valid for the whole run because Stop closes it only afterwards. If
  // it is null, the loop waits for the stop event alone.
  HANDLE requestEvent = ShutdownRequestEvent();
  for (;;) {
    // When both are signalled the lower index is returned, so a stop wins over a request.
    HANDLE waits[2] = {stopEvent, requestEvent};
    const DWORD wait = WaitForMultipleObjects(requestEvent ? 2 : 1, waits, FALSE, INFINITE);
    if (wait == WAIT_OBJECT_0) break;
    if (ReadShared(g_HostShutdown.requested)) {
      // A further order while one is started does not begin a second shutdown.
      if (ReadShared(g_HostShutdown.started)) continue;
      LinkReportEngineEvent(kEventShutdownStarted);
      MessageBeep(0);
      const DWORD reason = static_cast<DWORD>(ReadShared(g_HostShutdown.reason));
      InitiateSystemShutdownExW(nullptr, const_cast<LPWSTR>(ShutdownReasonText(reason)),
                                static_cast<DWORD>(ReadShared(g_HostShutdown.timeoutSeconds)), TRUE,
                                ReadShared(g_HostShutdown.reboot) != 0, kShutdownReasonCode);
      // Not reported when it fails: a later cancel still aborts, and that failure is ignored.
      InterlockedExchange(&g_HostShutdown.started, 1);
      // A cancel during this pause is not lost: the auto-reset event stays signalled until the
      // next wait. A stop is likewise noticed only after the pause.
      Sleep(kSettleAfterStartMs);
    } else if (ReadShared(g_HostShutdown.started) && ReadShared(g_HostShutdown.abortable)) {
      // Reached after a cancel has cleared the requested word.
      LinkReportEngineEvent(kEventShutdownAborted);
      AbortStartedShutdown();
    }
  }
  if (ReadShared(g_HostShutdown.stoppedByStop) && ReadShared(g_HostShutdown.started) &&
      ReadShared(g_HostShutdown.abortable))
    AbortStartedShutdown();
}

void ZevadivService::Stop() {
  HANDLE requestEvent = nullptr;
  // Emptied before the handle is closed, so that a monitor thread signalling late finds null
  // instead of a closed handle.
  SetShutdownRequestEvent(nullptr, &requestEvent);
  if (requestEvent) CloseHandle(requestEvent);
}

DWORD ZevadivService::Control(DWORD control, DWORD, LPVOID) {
  // Runs before the default handling sets the stop event, so the flag is in place when Run wakes
  // and decides about the abort.
  InterlockedExchange(&g_HostShutdown.stoppedByStop, control == SERVICE_CONTROL_STOP ? 1 : 0);
  return kNotHandled;
}
