// Console mode (/debug): each service of the dispatcher table on a thread of its own, stopped
// by Ctrl+C.
#include <cstring>
#include <mutex>

#include "service_context.h"

namespace {

// Equal to MAXIMUM_WAIT_OBJECTS, the most handles one WaitForMultipleObjects call takes, so a
// single wait can cover a full table.
constexpr int kConsoleSlots = 64;

struct ConsoleServiceSlot {
  HANDLE thread;
  DWORD threadId;
  DWORD argc;
  LPWSTR* argv;
  LPSERVICE_MAIN_FUNCTIONW serviceEntry;
  ServiceContext* context;  // filled by the service's own thread
};

ConsoleServiceSlot g_slots[kConsoleSlots];
// The runner clears a slot's thread while the console's handler thread reads the slots.
std::mutex g_slotLock;
// Raised only after a slot's thread exists, so the slots below this count are filled in.
volatile LONG g_slotsInUse = 0;
HANDLE g_consoleEvent = nullptr;

DWORD WINAPI ConsoleServiceThread(LPVOID parameter) {
  auto* slot = static_cast<ConsoleServiceSlot*>(parameter);
  slot->serviceEntry(slot->argc, slot->argv);
  return 0;
}

}  // namespace

// The service body knows only its context, so the slot is found by the calling thread's id.
bool AttachConsoleSlot(ServiceContext* context) {
  const DWORD self = GetCurrentThreadId();
  std::lock_guard<std::mutex> guard(g_slotLock);
  for (LONG i = 0; i < g_slotsInUse; ++i)
    if (g_slots[i].threadId == self) {
      g_slots[i].context = context;
      return true;
    }
  return false;
}

int RunServicesInConsole(DWORD argc, LPWSTR* argv, const SERVICE_TABLE_ENTRYW* table) {
  std::memset(g_slots, 0, sizeof(g_slots));
  g_slotsInUse = 0;
  HANDLE consoleEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!consoleEvent) return 0;
  {
    std::lock_guard<std::mutex> guard(g_slotLock);
    g_consoleEvent = consoleEvent;
  }
  // Installed before a service thread runs. A Ctrl+C that finds no context in a slot still sets
  // the console event, which the service checks through ConsoleStopSeen.
  SetConsoleCtrlHandler(ConsoleCtrlHandler, TRUE);
  for (const SERVICE_TABLE_ENTRYW* entry = table;
       entry->lpServiceName && g_slotsInUse < kConsoleSlots; ++entry) {
    std::lock_guard<std::mutex> guard(g_slotLock);
    ConsoleServiceSlot& slot = g_slots[g_slotsInUse];
    slot.argc = argc;
    slot.argv = argv;
    slot.serviceEntry = entry->lpServiceProc;
    // Created suspended, so that the thread id and the slot count are stored before the thread
    // looks for its slot.
    slot.thread =
        CreateThread(nullptr, 0, ConsoleServiceThread, &slot, CREATE_SUSPENDED, &slot.threadId);
    if (!slot.thread) return 0;
    InterlockedIncrement(&g_slotsInUse);
  }
  for (LONG i = 0; i < g_slotsInUse; ++i) ResumeThread(g_slots[i].thread);
  for (;;) {
    // The handles are copied under the lock and waited on without it, so that services can attach
    // and Ctrl+C can be handled meanwhile. The index array leads back to the slot: once slot 0 has
    // ended, running[0] belongs to slot 1 and index[0] is 1.
    HANDLE running[kConsoleSlots];
    int index[kConsoleSlots];
    DWORD count = 0;
    {
      std::lock_guard<std::mutex> guard(g_slotLock);
      for (LONG i = 0; i < g_slotsInUse; ++i)
        if (g_slots[i].thread) {
          running[count] = g_slots[i].thread;
          index[count++] = i;
        }
    }
    if (count == 0) break;
    const DWORD ended = WaitForMultipleObjects(count, running, FALSE, INFINITE);
    // WAIT_FAILED is the largest DWORD, so a failed wait also leaves the loop here.
    if (ended >= WAIT_OBJECT_0 + count) break;
    std::lock_guard<std::mutex> guard(g_slotLock);
    ConsoleServiceSlot& slot = g_slots[index[ended - WAIT_OBJECT_0]];
    CloseHandle(slot.thread);
    slot.thread = nullptr;
    // Windows can reuse the id of an ended thread, so a stale one could match the wrong slot.
    slot.threadId = 0;
  }
  for (LONG i = 0; i < g_slotsInUse; ++i)
    if (g_slots[i].thread) {
      CloseHandle(g_slots[i].thread);
      g_slots[i].thread = nullptr;
    }
  {
    std::lock_guard<std::mutex> guard(g_slotLock);
    CloseHandle(g_consoleEvent);
    g_consoleEvent = nullptr;
  }
  SetConsoleCtrlHandler(ConsoleCtrlHandler, FALSE);
  return 1;
}

bool ConsoleStopSeen() {
  std::lock_guard<std::mutex> guard(g_slotLock);
  // The event is manual-reset, so this zero-length wait tests it without consuming the stop.
  return g_consoleEvent && WaitForSingleObject(g_consoleEvent, 0) == WAIT_OBJECT_0;
}

BOOL WINAPI ConsoleCtrlHandler(DWORD) {
  std::lock_guard<std::mutex> guard(g_slotLock);
  // Signalled first, so that a service that takes its slot meanwhile still sees the stop.
  if (g_consoleEvent) SetEvent(g_consoleEvent);
  for (LONG i = 0; i < g_slotsInUse; ++i) {
    ServiceContext* context = g_slots[i].context;
    // The handler takes the context's lock while the slot lock is held, so code that holds a
    // context's lock must not ask for the slot lock.
    if (g_slots[i].thread && context)
      ServiceControlHandler(SERVICE_CONTROL_STOP, 0, nullptr, context);
  }
  // Marks Ctrl+C as handled; the default handler would end the process before the services have
  // stopped.
  return TRUE;
}
