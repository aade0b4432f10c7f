// The small service framework that both services of the process run on: one static context per
// service, a shared service entry body and a shared control handler. In console mode (/debug)
// the services run on threads of their own and nothing is reported to the service manager.
#pragma once
#include <windows.h>

#include <mutex>

inline constexpr DWORD kNotHandled = ERROR_CALL_NOT_IMPLEMENTED;  // 120

struct ServiceContext {
  ServiceContext(const WCHAR* name, LPSERVICE_MAIN_FUNCTIONW entry)
      : serviceName(name), serviceEntry(entry) {}
  virtual ~ServiceContext() = default;

  // Non-zero: started. Runs on the service's thread; stop runs also after a failed init.
  virtual int Init(DWORD argc, LPWSTR* argv) {
    (void)argc;
    (void)argv;
    return 1;
  }
  // Returns when the service is to stop; without one of its own, waits for the stop event.
  virtual void Run() { WaitForSingleObject(stopEvent, INFINITE); }
  virtual void Stop() {}
  // Consulted before the default handling; kNotHandled lets it follow.
  virtual DWORD Control(DWORD control, DWORD eventType, LPVOID eventData) {
    (void)control;
    (void)eventType;
    (void)eventData;
    return kNotHandled;
  }
  // Registers the control handler with the service manager (service mode).
  virtual SERVICE_STATUS_HANDLE RegisterHandler();
  // Hands the status record to the service manager (service mode only).
  virtual void ReportStatus();

  // Guards the status record and the stop event, which the control handler's thread also
  // touches.
  std::mutex lock;
  const WCHAR* serviceName;
  LPSERVICE_MAIN_FUNCTIONW serviceEntry;
  volatile LONG stopRequested = 0;  // set by the control handler on STOP or SHUTDOWN
  HANDLE stopEvent = nullptr;       // manual-reset; exists while the service body runs
  SERVICE_STATUS_HANDLE statusHandle = nullptr;
  SERVICE_STATUS status = {};
  void* ownerData = nullptr;  // the monitor's host block while it runs
};

// Whether the process runs its services in the console (set once by the process entry).
extern bool g_ConsoleMode;

void ServiceMainCommon(ServiceContext* context, DWORD argc, LPWSTR* argv);
DWORD WINAPI ServiceControlHandler(DWORD control, DWORD eventType, LPVOID eventData,
                                   LPVOID context);

// Runs the dispatcher table's services on threads of their own until all have ended; Ctrl+C
// stops them. 1 when all threads ended, 0 when an event or a thread cannot be made.
// In console mode: stores the context in the slot of the calling thread; false when the thread
// has none.
bool AttachConsoleSlot(ServiceContext* context);
// Whether Ctrl+C has been pressed in this console run (a service whose thread had not yet taken
// its slot stops as soon as it has its stop event).
bool ConsoleStopSeen();
int RunServicesInConsole(DWORD argc, LPWSTR* argv, const SERVICE_TABLE_ENTRYW* table);
BOOL WINAPI ConsoleCtrlHandler(DWORD controlType);
