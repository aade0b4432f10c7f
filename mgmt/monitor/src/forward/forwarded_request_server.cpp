// The server thread: its own record of the core driver's device (reopened on arrival), an event
// that tells whether the device is there, and one packet buffer for fetch and completion.
#include "forwarded_request_server.h"

#include <cstring>

#include "device/device_access.h"
#include "engine/health_engine_host.h"
#include "engine/health_engine_state.h"
#include "engine/worker_threads.h"
#include "forwarded_answers.h"
#include "host/health_core_interface.h"

namespace {

using health_core::ForwardedRequestPacket;

// The device-open event while the server runs; the record's callbacks reach it here.
PVOID volatile g_DeviceOpenEvent = nullptr;

void OnDeviceOpened(DeviceRecord*, void*) {
  if (HANDLE event = g_DeviceOpenEvent) SetEvent(event);
}

void OnDeviceClosed(DeviceRecord*, void*) {
  if (HANDLE event = g_DeviceOpenEvent) ResetEvent(event);
}

bool Stopping(volatile LONG* stop) {
  return InterlockedCompareExchange(stop, 0, 0) != 0;
}

}  // namespace

void RunForwardedRequests(HealthEngineState* engine, DeviceRecord* record, volatile LONG* stop,
                          HANDLE wake, HANDLE deviceOpen) {
  // One buffer for every packet; each fetch overwrites only what the driver reports.
  ForwardedRequestPacket packet = {};
  while (!Stopping(stop)) {
    // Without the device (absent, or its open fails) sleep until it opens or the wake.
    HANDLE handle = nullptr;
    if (DeviceRecordAcquire(record, &handle) != 0) {
      HANDLE events[2] = {wake, deviceOpen};
      WaitForMultipleObjects(2, events, FALSE, INFINITE);
      continue;
    }
    LeaveCriticalSection(&record->lock);
    DWORD fetched = 0;
    if (DeviceRecordIoControl(record, health_core::kIoctlCoreGetForwardedRequest, nullptr, 0,
                              &packet, sizeof packet, &fetched) != 0)
      continue;
    if (fetched < health_core::kPacketHeaderSize) continue;
    PrepareForwardedPacket(&packet, fetched);
    AnswerForwardedPacket(engine, &packet);
    DWORD ignored = 0;
    DeviceRecordIoControl(record, health_core::kIoctlCoreCompleteForwardedRequest, &packet,
                          sizeof packet, nullptr, 0, &ignored);
  }
}

DWORD WINAPI ForwardedRequestServer(LPVOID) {
  MonitorWorkerThread& self = g_MonitorWorkers[kWorkerForwardedRequests];
  DeviceRecord* record = nullptr;
  if (OpenDeviceRecord(&GUID_DEVINTERFACE_HEALTH_CORE, 1, &record) != 0) return 0;
  record->cancelEvent = self.wake;
  HANDLE deviceOpen = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (deviceOpen) {
    InterlockedExchangePointer(&g_DeviceOpenEvent, deviceOpen);
    EnterCriticalSection(&record->lock);
    record->openCallback = OnDeviceOpened;
    record->closeCallback = OnDeviceClosed;
    if (record->handle) SetEvent(deviceOpen);
    LeaveCriticalSection(&record->lock);
    RunForwardedRequests(&g_HealthEngine, record, &self.stop, self.wake, deviceOpen);
  }
  CloseDeviceRecord(record);
  HANDLE event = InterlockedExchangePointer(&g_DeviceOpenEvent, nullptr);
  if (event) CloseHandle(event);
  return 0;
}
