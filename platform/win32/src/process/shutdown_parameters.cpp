// The process's shutdown level and error mode: kept, since nothing here acts on them.
#include <atomic>

#include <windows.h>

#include "core/platform_internal.h"

namespace {
// Holds three process-wide settings in atomics, so that threads can set and read them without a
// lock.
std::atomic<DWORD> shutdown_level{0x280};
std::atomic<DWORD> shutdown_flags{0};
std::atomic<UINT> error_mode{0};
}  // namespace

BOOL SetProcessShutdownParameters(DWORD dwLevel, DWORD dwFlags) {
  WINPLAT_FAULT_POINT("SetProcessShutdownParameters", FALSE);
  // Levels up to and including 0x4FF pass, and SHUTDOWN_NORETRY is the only flag bit accepted. A
  // refused call changes neither setting.
  if (dwLevel > 0x4FF || (dwFlags & ~static_cast<DWORD>(SHUTDOWN_NORETRY))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  shutdown_level = dwLevel;
  shutdown_flags = dwFlags;
  return TRUE;
}

BOOL GetProcessShutdownParameters(LPDWORD lpdwLevel, LPDWORD lpdwFlags) {
  if (lpdwLevel == nullptr || lpdwFlags == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *lpdwLevel = shutdown_level;
  *lpdwFlags = shutdown_flags;
  return TRUE;
}

UINT SetErrorMode(UINT uMode) {
  // Stores the new mode and returns the previous one in a single atomic step, so callers can
  // restore it later.
  return error_mode.exchange(uMode);
}
