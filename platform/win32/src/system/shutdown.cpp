// InitiateSystemShutdownEx: a shutdown request recorded in the machine's state.
#include <windows.h>

#include "core/platform_internal.h"
#include "modules/module_names.h"
#include "security/security_internal.h"
#include "sim/machine/outputs.h"
#include "winplat/strings.h"

namespace {

// Shutdowns of the local machine only, by a caller with the shutdown privilege enabled.
bool MayShutDown(LPCWSTR machine) {
  // Null and the empty string both mean the local machine. The last error is set here, so callers
  // just return FALSE.
  if (machine != nullptr && machine[0] != u'\0') {
    SetLastError(ERROR_BAD_NETPATH);
    return false;
  }
  if (!winplat::IsPrivilegeEnabled(SE_SHUTDOWN_NAME)) {
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return false;
  }
  return true;
}

}  // namespace

BOOL InitiateSystemShutdownExW(LPWSTR lpMachineName, LPWSTR lpMessage, DWORD dwTimeout,
                               BOOL bForceAppsClosed, BOOL bRebootAfterShutdown, DWORD dwReason) {
  WINPLAT_FAULT_POINT("InitiateSystemShutdownExW", FALSE);
  if (!MayShutDown(lpMachineName)) return FALSE;
  sim::ShutdownRequest request;
  // Exactly one of EWX_REBOOT and EWX_SHUTDOWN is chosen, with EWX_FORCE added on request.
  request.flags =
      (bRebootAfterShutdown ? EWX_REBOOT : EWX_SHUTDOWN) | (bForceAppsClosed ? EWX_FORCE : 0);
  request.reason = dwReason;
  request.program = winplat::ToUtf8(winplat::ProgramWindowsPath());
  // AbortSystemShutdownW looks for this exact text, so the two must change together.
  request.kind = "InitiateSystemShutdownExW";
  request.message = lpMessage ? winplat::ToUtf8(lpMessage) : std::string();
  request.timeout = dwTimeout;
  // The request is only recorded: the timeout is stored, not waited for, and the call returns at
  // once.
  sim::RecordShutdown(request);
  return TRUE;
}

BOOL AbortSystemShutdownW(LPWSTR lpMachineName) {
  WINPLAT_FAULT_POINT("AbortSystemShutdownW", FALSE);
  if (!MayShutDown(lpMachineName)) return FALSE;
  // A shutdown counts down from its InitiateSystemShutdownEx until an abort.
  bool counting = false;
  // Replays the records, taken as oldest first, so the last matching one decides: initiate, abort,
  // initiate leaves a shutdown counting. Records of other kinds change nothing.
  for (const sim::ShutdownRequest& r : sim::ReadShutdownRequests()) {
    if (r.kind == "InitiateSystemShutdownExW") counting = true;
    if (r.kind == "AbortSystemShutdownW") counting = false;
  }
  if (!counting) {
    SetLastError(ERROR_NO_SHUTDOWN_IN_PROGRESS);
    return FALSE;
  }
  sim::ShutdownRequest request;
  request.program = winplat::ToUtf8(winplat::ProgramWindowsPath());
  request.kind = "AbortSystemShutdownW";
  // Recording the abort is what ends the countdown for later calls.
  sim::RecordShutdown(request);
  return TRUE;
}

// Makes no sound and reports success for every beep type.
BOOL MessageBeep(UINT) {
  return TRUE;
}
