// The forwarded-request server and the WMI registrar start and end with the service and, until
// their work is built, do nothing else: each waits for its wake event until its stop flag is set.
#pragma once
#include <windows.h>

inline DWORD RunIdleWorker(volatile LONG* stop, HANDLE wake) {
  while (InterlockedCompareExchange(stop, 0, 0) == 0) WaitForSingleObject(wake, INFINITE);
  return 0;
}
