// The service side: the dispatcher that a service program runs on its main thread, the control
// handlers it calls, and the status reports of the services.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/platform_internal.h"
#include "sim/machine/ini.h"
#include "sim/machine/machine.h"
#include "sim/machine/services.h"
#include "winplat/strings.h"

namespace {

// One row of the program's service table. Its address is what the program gets as
// SERVICE_STATUS_HANDLE, so an entry must neither move nor be freed while a service may still
// report. Either main_w or main_a is set, by the form of the table.
struct ServiceEntry {
  std::string table_name;  // as the program's table names it
  std::string scm_name;    // as the control manager knows it (set when started)
  LPSERVICE_MAIN_FUNCTIONW main_w = nullptr;
  LPSERVICE_MAIN_FUNCTIONA main_a = nullptr;

  std::mutex mutex;  // guards what follows
  LPHANDLER_FUNCTION_EX handler_ex = nullptr;
  LPHANDLER_FUNCTION handler = nullptr;
  LPVOID context = nullptr;
  bool started = false;
  // Set by SetServiceStatus once a stop report was accepted; AllStopped reads it to end the
  // dispatcher loop.
  bool stopped = false;
  bool main_returned = false;
  std::condition_variable main_done;
  std::thread thread;
};

// State of the one dispatcher run. Where both locks are held, this mutex is taken before an
// entry's, as RegisterHandler does; taking them the other way round could deadlock.
struct Dispatcher {
  std::mutex mutex;
  bool running = false;
  // Stays true once a launch was taken, which allows a single dispatcher run per process.
  bool launch_taken = false;
  sim::service_channel::Launch launch;
  std::vector<std::unique_ptr<ServiceEntry>> entries;  // never shrinks while the process runs
  // Points at a local of Dispatch and is null outside its loop; use it only under the mutex.
  sim::service_channel::Server* server = nullptr;
};

Dispatcher& TheDispatcher() {
  static Dispatcher* d = new Dispatcher;  // status handles stay valid to the end of the process
  return *d;
}

// The service a start request names: the table entry of that name, or for a table of one service
// (own process), that one.
ServiceEntry* EntryFor(Dispatcher& d, const std::string& scm_name) {
  for (auto& e : d.entries)
    if (sim::EqualsNoCase(e->table_name, scm_name)) return e.get();
  return d.entries.size() == 1 ? d.entries[0].get() : nullptr;
}

// Matches either of an entry's names. Failing that, a sole started entry answers: with one service
// started an unknown name finds it, with two it finds null. It locks each entry in turn, so a
// caller must not hold an entry's mutex.
ServiceEntry* StartedEntryFor(Dispatcher& d, const std::string& name) {
  ServiceEntry* only = nullptr;
  int started = 0;
  for (auto& e : d.entries) {
    std::lock_guard<std::mutex> lock(e->mutex);
    if (!e->started) continue;
    ++started;
    only = e.get();
    if (sim::EqualsNoCase(e->table_name, name) || sim::EqualsNoCase(e->scm_name, name))
      return e.get();
  }
  return started == 1 ? only : nullptr;  // an own-process service answers to any name
}

// False while nothing has started, which keeps the dispatcher loop waiting for the first start
// request.
bool AllStopped(Dispatcher& d) {
  bool any = false;
  for (auto& e : d.entries) {
    std::lock_guard<std::mutex> lock(e->mutex);
    if (!e->started) continue;
    any = true;
    if (!e->stopped) return false;
  }
  return any;
}

// Runs on the service's own thread. The arguments are taken by value because the service's main
// gets pointers into them, which must hold until it returns.
void RunServiceMain(ServiceEntry* e, std::vector<std::string> args) {
  if (e->main_w) {
    std::vector<std::u16string> text;
    for (const auto& a : args) text.push_back(winplat::ToUtf16(a));
    // Pointers are collected only after text is complete, since a growing vector moves its
    // strings. The closing null is not counted: two arguments give a count of 2 and three
    // pointers.
    std::vector<LPWSTR> argv;
    for (auto& t : text) argv.push_back(t.data());
    argv.push_back(nullptr);
    e->main_w(static_cast<DWORD>(text.size()), argv.data());
  } else if (e->main_a) {
    std::vector<LPSTR> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    e->main_a(static_cast<DWORD>(args.size()), argv.data());
  }
  // The flag changes under the mutex that Dispatch waits with, so the notification cannot fall
  // between its check and its sleep.
  std::lock_guard<std::mutex> lock(e->mutex);
  e->main_returned = true;
  e->main_done.notify_all();
}

// How long the dispatcher waits, once every service has stopped, for their main routines to return
// before it lets the program go on (as Windows does not wait for them at all).
std::chrono::milliseconds MainReturnGrace() {
  return std::chrono::milliseconds(5000);
}

// Serves requests on the calling thread: a start request launches the service's main on a new
// thread, any other goes to the registered handler here. It returns once every started service has
// reported a stop and its main has returned or used up its grace.
BOOL Dispatch(Dispatcher& d) {
  sim::service_channel::Server server;
  if (!server.Listen(d.launch.channel)) {
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
    return FALSE;
  }
  {
    // From here on SetServiceStatus can wake the loop.
    std::lock_guard<std::mutex> lock(d.mutex);
    d.server = &server;
  }
  sim::service_channel::Request request;
  while (!AllStopped(d)) {
    if (!server.Next(&request)) continue;  // woken by a stop report: look again
    if (request.kind == sim::service_channel::Request::kStart) {
      ServiceEntry* e = EntryFor(d, d.launch.service_name);
      if (!e) {
        server.Answer(ERROR_SERVICE_NOT_IN_EXE);
        continue;
      }
      // The service's name comes first, as a service main expects: name "Spool" with request
      // argument "-v" gives {"Spool", "-v"}.
      std::vector<std::string> args{d.launch.service_name};
      args.insert(args.end(), request.args.begin(), request.args.end());
      {
        // The new thread may register its handler at once; StartedEntryFor then waits on this
        // mutex and finds started and scm_name already set.
        std::lock_guard<std::mutex> lock(e->mutex);
        e->scm_name = d.launch.service_name;
        e->started = true;
        e->thread = std::thread(RunServiceMain, e, std::move(args));
      }
      // Success means only that the thread was launched; how the start goes on is told by the
      // service's status reports.
      server.Answer(ERROR_SUCCESS);
      continue;
    }
    ServiceEntry* e = StartedEntryFor(d, d.launch.service_name);
    LPHANDLER_FUNCTION_EX handler_ex = nullptr;
    LPHANDLER_FUNCTION handler = nullptr;
    LPVOID context = nullptr;
    if (e) {
      // The handler is copied out and called without the lock, because it usually calls
      // SetServiceStatus, which locks the same mutex.
      std::lock_guard<std::mutex> lock(e->mutex);
      handler_ex = e->handler_ex;
      handler = e->handler;
      context = e->context;
    }
    DWORD result = ERROR_SERVICE_CANNOT_ACCEPT_CTRL;  // no handler registered yet
    if (handler_ex) {
      result = handler_ex(request.control, request.event_type, nullptr, context);
    } else if (handler) {
      // The older handler form returns nothing, so the control counts as accepted.
      handler(request.control);
      result = NO_ERROR;
    }
    server.Answer(result);
  }
  {
    // Cleared under the lock before the local server is destroyed, so a late stop report finds
    // null rather than a dangling pointer.
    std::lock_guard<std::mutex> lock(d.mutex);
    d.server = nullptr;
  }
  for (auto& e : d.entries) {
    std::unique_lock<std::mutex> lock(e->mutex);
    if (!e->thread.joinable()) continue;
    // The wait releases the mutex so that RunServiceMain can set its flag. The grace applies to
    // each entry in turn: two mains that hang can hold this up for 10 seconds.
    bool returned =
        e->main_done.wait_for(lock, MainReturnGrace(), [&] { return e->main_returned; });
    // A std::thread destroyed while joinable ends the program, so it is either joined or detached.
    // A detached main may still use its entry, which outlives the run.
    std::thread t = std::move(e->thread);
    lock.unlock();
    if (returned)
      t.join();
    else
      t.detach();
  }
  return TRUE;
}

template <class Entry>
BOOL StartDispatcher(const Entry* table, bool wide) {
  // The first row must be complete; the table then runs up to the first row with a null name.
  if (!table || !table[0].lpServiceName || !table[0].lpServiceProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Dispatcher& d = TheDispatcher();
  {
    // The checks and the filling of the entries are one step under the lock, so only one of two
    // concurrent callers can claim the run.
    std::lock_guard<std::mutex> lock(d.mutex);
    if (d.running) {
      SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
      return FALSE;
    }
    if (!d.launch_taken) {
      auto launch = sim::service_channel::TakeLaunch();
      // A failed attempt leaves launch_taken false, so a later call may try again.
      if (!launch) {
        SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
        return FALSE;
      }
      d.launch = *launch;
      d.launch_taken = true;
    } else {
      SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);  // one run per start of the program
      return FALSE;
    }
    d.running = true;
    d.entries.clear();
    for (const Entry* e = table; e->lpServiceName; ++e) {
      auto entry = std::make_unique<ServiceEntry>();
      if constexpr (std::is_same_v<Entry, SERVICE_TABLE_ENTRYW>) {
        entry->table_name = winplat::ToUtf8(e->lpServiceName);
        entry->main_w = e->lpServiceProc;
      } else {
        entry->table_name = e->lpServiceName;
        entry->main_a = e->lpServiceProc;
      }
      d.entries.push_back(std::move(entry));
    }
  }
  (void)wide;
  // Runs without the dispatcher's lock, which service threads need for registering handlers and
  // reporting status.
  BOOL ok = Dispatch(d);
  std::lock_guard<std::mutex> lock(d.mutex);
  // Handlers can no longer be registered after this, but the entries stay, so a late
  // SetServiceStatus still recognises its handle.
  d.running = false;
  return ok;
}

// Works only while the dispatcher runs and after the service was started, so a program calls it
// from its service main. Registering again replaces the earlier handler and context.
SERVICE_STATUS_HANDLE RegisterHandler(const std::string& name, LPHANDLER_FUNCTION_EX handler_ex,
                                      LPHANDLER_FUNCTION handler, LPVOID context) {
  if (!handler_ex && !handler) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Dispatcher& d = TheDispatcher();
  std::lock_guard<std::mutex> lock(d.mutex);
  if (!d.running) {
    SetLastError(ERROR_SERVICE_NOT_IN_EXE);
    return nullptr;
  }
  ServiceEntry* e = StartedEntryFor(d, name);
  if (!e) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  // Taken only now, since StartedEntryFor locks and releases the same mutex itself.
  std::lock_guard<std::mutex> entry_lock(e->mutex);
  e->handler_ex = handler_ex;
  e->handler = handler;
  e->context = context;
  return reinterpret_cast<SERVICE_STATUS_HANDLE>(e);
}

}  // namespace

BOOL StartServiceCtrlDispatcherW(const SERVICE_TABLE_ENTRYW* lpServiceStartTable) {
  WINPLAT_FAULT_POINT("StartServiceCtrlDispatcherW", FALSE);
  return StartDispatcher(lpServiceStartTable, true);
}

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* lpServiceStartTable) {
  WINPLAT_FAULT_POINT("StartServiceCtrlDispatcherA", FALSE);
  return StartDispatcher(lpServiceStartTable, false);
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExW(LPCWSTR lpServiceName,
                                                    LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                    LPVOID lpContext) {
  WINPLAT_FAULT_POINT("RegisterServiceCtrlHandlerExW", nullptr);
  return RegisterHandler(winplat::ToUtf8(lpServiceName), lpHandlerProc, nullptr, lpContext);
}

// A null name becomes empty text, which still finds the service when it is the only one started.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerExA(LPCSTR lpServiceName,
                                                    LPHANDLER_FUNCTION_EX lpHandlerProc,
                                                    LPVOID lpContext) {
  WINPLAT_FAULT_POINT("RegisterServiceCtrlHandlerExA", nullptr);
  return RegisterHandler(lpServiceName ? lpServiceName : "", lpHandlerProc, nullptr, lpContext);
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerW(LPCWSTR lpServiceName,
                                                  LPHANDLER_FUNCTION lpHandlerProc) {
  WINPLAT_FAULT_POINT("RegisterServiceCtrlHandlerW", nullptr);
  return RegisterHandler(winplat::ToUtf8(lpServiceName), nullptr, lpHandlerProc, nullptr);
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR lpServiceName,
                                                  LPHANDLER_FUNCTION lpHandlerProc) {
  WINPLAT_FAULT_POINT("RegisterServiceCtrlHandlerA", nullptr);
  return RegisterHandler(lpServiceName ? lpServiceName : "", nullptr, lpHandlerProc, nullptr);
}

// Passes a service's report on to the service manager and, for an accepted stop, lets the
// dispatcher loop end.
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE hServiceStatus, LPSERVICE_STATUS lpServiceStatus) {
  WINPLAT_FAULT_POINT("SetServiceStatus", FALSE);
  Dispatcher& d = TheDispatcher();
  ServiceEntry* entry = nullptr;
  {
    std::lock_guard<std::mutex> lock(d.mutex);
    // The handle is compared with the known entries before it is used as one, so a foreign value
    // fails instead of being dereferenced.
    for (auto& e : d.entries)
      if (reinterpret_cast<SERVICE_STATUS_HANDLE>(e.get()) == hServiceStatus) entry = e.get();
  }
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!lpServiceStatus || lpServiceStatus->dwCurrentState < SERVICE_STOPPED ||
      lpServiceStatus->dwCurrentState > SERVICE_PAUSED) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  sim::ServiceStatus status;
  status.type = lpServiceStatus->dwServiceType;
  status.state = lpServiceStatus->dwCurrentState;
  status.controls_accepted = lpServiceStatus->dwControlsAccepted;
  status.win32_exit_code = lpServiceStatus->dwWin32ExitCode;
  status.service_exit_code = lpServiceStatus->dwServiceSpecificExitCode;
  status.check_point = lpServiceStatus->dwCheckPoint;
  status.wait_hint = lpServiceStatus->dwWaitHint;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(entry->mutex);
    name = entry->scm_name;
  }
  // A refused report returns here, so the service does not count as stopped for the dispatcher.
  if (uint32_t rc = sim::Machine::Current().Get<sim::ServiceManager>().ReportStatus(name, status)) {
    SetLastError(rc);
    return FALSE;
  }
  if (status.state == SERVICE_STOPPED) {
    {
      // The flag must be set before the wake-up: the loop checks AllStopped right after Next
      // returns, and would go back to waiting if it still read false.
      std::lock_guard<std::mutex> lock(entry->mutex);
      entry->stopped = true;
    }
    std::lock_guard<std::mutex> lock(d.mutex);  // the dispatcher drops its server under this lock
    if (d.server) d.server->Wake();
  }
  return TRUE;
}
