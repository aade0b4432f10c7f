// The worker threads that drive the health engine: the controller's message pump, the 5-second
// monitor loop and the memory-data fetcher. The service starts and stops them.
#pragma once
#include <windows.h>

struct MonitorWorkerThread {
  volatile LONG stop;  // set by the service's stop before it signals the wake event
  HANDLE wake;         // manual-reset
  HANDLE thread;
};

enum MonitorWorker : int {
  kWorkerMessagePump = 0,
  kWorkerMonitorLoop = 1,
  kWorkerMemoryData = 2,
  kWorkerForwardedRequests = 3,
  kWorkerWmiRegistrar = 4,
  kWorkerCount = 5,
};

extern MonitorWorkerThread g_MonitorWorkers[kWorkerCount];

// Thread procedures (the argument is not used). Exit codes: pump and loop 0; memory data 1 when
// stopped, 3 when it gave up waiting for the engine.
DWORD WINAPI MessagePumpThread(LPVOID unused);
DWORD WINAPI MonitorLoopThread(LPVOID unused);
DWORD WINAPI MemoryDataThread(LPVOID unused);
