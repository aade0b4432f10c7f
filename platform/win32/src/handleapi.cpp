/*
 * Keeps the last error per thread, and closes or duplicates handles through winplat's handle
 * functions. Both handle calls report failure as FALSE with the last error set.
 */
#include "core/object.h"
#include "core/platform_internal.h"

static thread_local DWORD g_last_error = 0;

DWORD GetLastError() {
  return g_last_error;
}
void SetLastError(DWORD error) {
  g_last_error = error;
}

BOOL CloseHandle(HANDLE handle) {
  WINPLAT_FAULT_POINT("CloseHandle", FALSE);
  if (!winplat::RemoveHandle(handle)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

BOOL DuplicateHandle(HANDLE source_process, HANDLE source, HANDLE target_process, LPHANDLE target,
                     DWORD access, BOOL inherit, DWORD options) {
  (void)source_process;
  (void)target_process;
  (void)access;
  (void)inherit;
  (void)options;
  // Checked before the copy is made, so a call without a target leaves no extra handle behind.
  if (!target) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HANDLE copy = winplat::DuplicateHandleEntry(source);
  if (!copy) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *target = copy;
  return TRUE;
}
