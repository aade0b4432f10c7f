// Consoles (wincon.h) and page locking (memoryapi.h).
#include <mutex>

#include "core/platform_internal.h"
#include "memoryapi.h"
#include "wincon.h"

namespace {

// Guards both the console flag and the buffer size.
std::mutex g_console_mutex;
bool g_console = false;
COORD g_size = {80, 300};

}  // namespace

BOOL AllocConsole() {
  WINPLAT_FAULT_POINT("AllocConsole", FALSE);
  std::lock_guard<std::mutex> lock(g_console_mutex);
  // A process has at most one console, so a second call fails until FreeConsole clears the flag.
  if (g_console) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  g_console = true;
  return TRUE;
}

// Succeeds without a console too. The buffer size is kept, so a later AllocConsole finds the last
// one set.
BOOL FreeConsole() {
  std::lock_guard<std::mutex> lock(g_console_mutex);
  g_console = false;
  return TRUE;
}

BOOL GetConsoleScreenBufferInfo(HANDLE hConsoleOutput, PCONSOLE_SCREEN_BUFFER_INFO info) {
  WINPLAT_FAULT_POINT("GetConsoleScreenBufferInfo", FALSE);
  if (hConsoleOutput != GetStdHandle(STD_OUTPUT_HANDLE) &&
      hConsoleOutput != GetStdHandle(STD_ERROR_HANDLE)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (info == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_console_mutex);
  *info = {};
  info->dwSize = g_size;
  info->wAttributes = 0x07;
  // The window's edges are inclusive: a buffer 80 wide gives columns 0 to 79 and rows 0 to 24,
  // which matches the maximum of 80 by 25 below.
  info->srWindow = {0, 0, static_cast<SHORT>(g_size.X - 1), 24};
  info->dwMaximumWindowSize = {g_size.X, 25};
  return TRUE;
}

BOOL SetConsoleScreenBufferSize(HANDLE hConsoleOutput, COORD dwSize) {
  WINPLAT_FAULT_POINT("SetConsoleScreenBufferSize", FALSE);
  if (hConsoleOutput != GetStdHandle(STD_OUTPUT_HANDLE) &&
      hConsoleOutput != GetStdHandle(STD_ERROR_HANDLE)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // COORD's fields are signed, so this refuses negative sizes as well as zero.
  if (dwSize.X < 1 || dwSize.Y < 1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_console_mutex);
  g_size = dwSize;
  return TRUE;
}

// Checks its arguments and reports success; no page is pinned and no record is kept.
BOOL VirtualLock(LPVOID lpAddress, SIZE_T dwSize) {
  WINPLAT_FAULT_POINT("VirtualLock", FALSE);
  if (lpAddress == nullptr || dwSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL VirtualUnlock(LPVOID lpAddress, SIZE_T dwSize) {
  WINPLAT_FAULT_POINT("VirtualUnlock", FALSE);
  if (lpAddress == nullptr || dwSize == 0) {
    // The arguments VirtualLock refuses as invalid are reported here as a range that is not
    // locked.
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  return TRUE;
}
