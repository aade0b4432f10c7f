// The monitor service's steps over the channel library and the health engine's host side: the
// host block, the channel objects, the callback table and the worker threads.
#include "engine_link.h"

#include "device_layer.h"
#include "health_core_interface.h"
#include "service_context.h"
#include "shutdown_request_type.h"
#include "wmi_registrar_worker.h"

#include <cstring>

#include "channel/channel_library.h"
#include "engine/controller_commands.h"
#include "engine/health_engine.h"
#include "engine/health_engine_callbacks.h"
#include "engine/health_engine_host.h"
#include "engine/health_engine_state.h"
#include "engine/message_services.h"
#include "engine/monitor_host_block.h"
#include "engine/worker_threads.h"
#include "forward/forwarded_request_server.h"
#include "wmi/events_dispatch.h"

namespace {

constexpr DWORD kWorkerStopWaitMs = 30000;

// Whether the engine's IPMI channel and callback table are in place for ROM variable calls:
// set once the init has made them, cleared when the stop begins (the host block and the
// engine's state are then released), so a call without them answers false.
volatile LONG g_romCallsReady = 0;

LPTHREAD_START_ROUTINE WorkerProcedure(int worker) {
  switch (worker) {
    case kWorkerMessagePump:
      return MessagePumpThread;
    case kWorkerMonitorLoop:
      return MonitorLoopThread;
    case kWorkerMemoryData:
      return MemoryDataThread;
    case kWorkerForwardedRequests:
      return ForwardedRequestServer;
    default:  // kWorkerWmiRegistrar
      return MonitorWmiRegistrarThread;
  }
}

void StartWorkers() {
  for (int i = 0; i < kWorkerCount; ++i) {
    MonitorWorkerThread& w = g_MonitorWorkers[i];
    if (w.thread) continue;
    w.stop = 0;
    w.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!w.wake) continue;
    // The registrar gets its record; the engine's threads find theirs by index.
    w.thread = CreateThread(nullptr, 0, WorkerProcedure(i), &w, 0, nullptr);
    if (!w.thread) {
      CloseHandle(w.wake);
      w.wake = nullptr;
    }
  }
}

void StopWorkers() {
  static const int kStopOrder[] = {kWorkerWmiRegistrar, kWorkerMonitorLoop, kWorkerMemoryData,
                                   kWorkerForwardedRequests, kWorkerMessagePump};
  for (int index : kStopOrder) {
    MonitorWorkerThread& w = g_MonitorWorkers[index];
    if (!w.thread) continue;
    InterlockedExchange(&w.stop, 1);
    if (index == kWorkerMemoryData) EngineStopMemoryData();
    SetEvent(w.wake);
    if (WaitForSingleObject(w.thread, kWorkerStopWaitMs) == WAIT_TIMEOUT)
      TerminateThread(w.thread, 1);
    HANDLE thread = InterlockedExchangePointer(&w.thread, nullptr);
    CloseHandle(thread);
    HANDLE wake = InterlockedExchangePointer(&w.wake, nullptr);
    CloseHandle(wake);
  }
}

}  // namespace

void LinkChannelLibraryStartup() {
  ChannelLibraryStartup();
}

void LinkChannelLibraryCleanup() {
  ChannelLibraryCleanup();
}

int LinkMonitorInit(ServiceContext* context, void (*requestShutdown)(ShutdownRequest*),
                    bool (*cancelShutdown)(ShutdownRequest*)) {
  MonitorHostBlock* host = &g_MonitorHost;
  std::memset(host, 0, sizeof(*host));
  host->state = 1;
  host->ipmiSequence = 1;
  host->context = context;
  context->ownerData = host;
  EngineAttachHost(host);
  if (OpenDeviceRecord(&GUID_DEVINTERFACE_HEALTH_CORE, 1, &host->coreDevice) != 0) return 0;
  host->coreDevice->cancelEvent = context->stopEvent;
  InitializeCriticalSection(&host->coreDeviceLock);
  if (ChanCreate(&host->ipmiChannel, kChannelKindIpmi) != 0) return 0;
  ChanSetCancelEvent(host->ipmiChannel, context->stopEvent);
  InitializeCriticalSection(&host->ipmiLock);
  host->ipmiAvailable = 1;
  LoadSmbiosTable();
  FillHealthEngineCallbacks(&g_HealthEngineCallbacks, requestShutdown, cancelShutdown,
                            &kHealthEventDispatch);
  InterlockedExchange(&g_romCallsReady, 1);
  host->memoryDataSequence = 1;
  if (ChanCreate(&host->memoryDataChannel, kChannelKindMemoryData) != 0) return 0;
  ChanSetCancelEvent(host->memoryDataChannel, context->stopEvent);
  InitializeCriticalSection(&host->memoryDataLock);
  EngineCreateQueueLocks();
  StartWorkers();
  return 1;
}

void LinkSetMonitorState(BYTE state) {
  g_MonitorHost.state = state;
}

void LinkMonitorStop(ServiceContext* context) {
  MonitorHostBlock* host = &g_MonitorHost;
  InterlockedExchange(&g_romCallsReady, 0);
  StopWorkers();
  // The engine's sensor lists and tables, which no thread uses any more.
  EngineReset(&g_HealthEngine);
  EngineReleaseQueues();
  FreeSmbiosTable();
  // Only what the init reached exists (a failed init stops early).
  if (host->ipmiChannel) {
    ChanClose(host->ipmiChannel);
    host->ipmiChannel = nullptr;
  }
  if (host->ipmiAvailable) DeleteCriticalSection(&host->ipmiLock);
  if (host->coreDevice) {
    CloseDeviceRecord(host->coreDevice);
    host->coreDevice = nullptr;
    DeleteCriticalSection(&host->coreDeviceLock);
  }
  if (host->memoryDataChannel) {
    ChanClose(host->memoryDataChannel);
    host->memoryDataChannel = nullptr;
    DeleteCriticalSection(&host->memoryDataLock);
  }
  EngineInvalidate();
  std::memset(host, 0xFF, sizeof(*host));
  context->ownerData = nullptr;
}

void LinkSetShutdownPending(bool pending) {
  InterlockedExchange(&g_MonitorHostFlags.shutdownPending, pending ? 1 : 0);
}

bool LinkReadRomVariable(const char* name, BYTE* value, WORD size, BYTE* status, DWORD* length) {
  *status = kRomStatusFailed;
  *length = 0;
  if (!InterlockedCompareExchange(&g_romCallsReady, 0, 0)) return false;
  return ReadRomVariable(&g_HealthEngine, name, value, size, status, length);
}

bool LinkWriteRomVariable(const char* name, const BYTE* value, WORD length, BYTE* status) {
  DWORD written = 0;
  *status = kRomStatusFailed;
  if (!InterlockedCompareExchange(&g_romCallsReady, 0, 0)) return false;
  return WriteRomVariable(&g_HealthEngine, name, value, length, status, &written);
}

void LinkReportEngineEvent(DWORD eventId) {
  ReportEngineEvent(eventId, static_cast<const char*>(nullptr));
}
