// The forwarded-request server: the monitor's end of the core driver's inverted call. One worker
// thread fetches one forwarded packet at a time, answers it from the health engine's state and
// hands it back to the driver.
#pragma once
#include <windows.h>

struct DeviceRecord;
struct HealthEngineState;

// The service's worker thread (its record is the service's forwarded-request worker): 0.
DWORD WINAPI ForwardedRequestServer(LPVOID unused);

// The loop over an open record until *stop is set: fetch, answer, complete. `deviceOpen` is
// signalled while the record has its device; `wake` ends every wait (the record's cancel event).
void RunForwardedRequests(HealthEngineState* engine, DeviceRecord* record, volatile LONG* stop,
                          HANDLE wake, HANDLE deviceOpen);
