// CreateThread and the calls on thread handles.
//
// TerminateThread is cooperative (see processthreadsapi.h): it asks the thread to end through
// sim::ThreadControl; the thread's current or next platform wait, Sleep or driver delay throws
// sim::ThreadExit, which unwinds its stack to the start routine below.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/platform_internal.h"
#include "sim/machine/clock.h"
#include "sync/objects.h"
#include "sync/wait.h"
#include "threads/thread_object.h"
#include "ui/window.h"

namespace winplat {

namespace {

// True just on threads started by CreateThread; ExitThread may throw only there, because only
// those have RunThread's catch above them on the stack.
thread_local bool t_platform_thread = false;
thread_local int t_priority = THREAD_PRIORITY_NORMAL;

// Body of each new thread: waits until it is no longer suspended, runs the start routine, then
// publishes the exit code and wakes the waiters.
void RunThread(const std::shared_ptr<LocalThread>& thread, LPTHREAD_START_ROUTINE start,
               LPVOID parameter) {
  DWORD code = 0;
  try {
    {
      // The suspended wait is inside the try, so a ThreadExit thrown out of it ends the thread
      // without start ever being called.
      std::unique_lock<std::mutex> lock(sim::WaitMutex());
      while (thread->suspend_count > 0) sim::WaitForChange(lock, sim::kNoDeadline);
    }
    code = start(parameter);
  } catch (const sim::ThreadExit& exit) {
    code = exit.code;
  }
  // A termination request wins over the routine's own result: if start returns 0 after
  // TerminateThread asked for 7, the exit code is 7.
  if (thread->control->ExitRequested()) code = thread->control->ExitCode();
  // Mutexes and messages are dealt with before finished is set, so whoever wakes on the thread
  // handle finds that cleanup already done.
  MutexObject::AbandonOwnedByCurrentThread();
  ui::ForgetThreadMessages(GetCurrentThreadId());
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  // The code and the flag change under one lock, so a reader holding it never sees finished with
  // an old exit code.
  thread->exit_code = code;
  thread->finished = true;
  sim::NotifyWaitersLocked();
}

// In numbers: -2 to 2, and the outliers -15 and 15; a value such as 3 is refused.
bool ValidPriority(int priority) {
  return (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
         priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
}

}  // namespace

// Asks only; it doesn't wait for the thread to end. A finished thread keeps the exit code it has.
void LocalThread::Terminate(DWORD code) {
  {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    if (finished) return;
  }
  control->RequestExit(code);
}

// Returns the count before the call. For a thread created suspended the first call returns 1 and
// wakes it, and a further call returns 0 and changes nothing.
DWORD LocalThread::Resume() {
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  DWORD previous = suspend_count;
  if (suspend_count > 0 && --suspend_count == 0) sim::NotifyWaitersLocked();
  return previous;
}

}  // namespace winplat

using namespace winplat;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stack_size,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creation_flags,
                    LPDWORD thread_id) {
  WINPLAT_FAULT_POINT("CreateThread", nullptr);
  (void)attributes;
  (void)stack_size;  // the host's default stack is larger than any Windows default
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<LocalThread>();
  thread->suspend_count = (creation_flags & CREATE_SUSPENDED) ? 1 : 0;
  // The new thread counts for virtual time from now on, so a wait that follows cannot time out
  // before it has started.
  auto reservation = sim::Clock::ReserveThread();
  std::promise<void> started;
  std::future<void> ready = started.get_future();
  try {
    // The lambda holds its own reference to the object, so the thread can still store its result
    // after the caller has closed the handle. Nobody joins the detached thread; its end shows
    // through finished.
    std::thread([thread, start, parameter, counted = std::move(reservation),
                 started = std::move(started)]() mutable {
      sim::Clock::ThreadScope scope(std::move(counted));
      t_platform_thread = true;
      thread->id = static_cast<DWORD>(::syscall(SYS_gettid));
      thread->control = sim::CurrentThreadControl();
      // Signalled before RunThread, since a thread created suspended would otherwise keep
      // CreateThread waiting for a resume that needs the returned handle.
      started.set_value();
      RunThread(thread, start, parameter);
    }).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // After this wait id and control are set, which the thread id output, Id() and Terminate rely
  // on.
  ready.wait();
  if (thread_id) *thread_id = thread->id;
  return InsertHandle(thread);
}

void ExitThread(DWORD exit_code) {
  // Unwinds to the catch in RunThread, running destructors on the way, so code in between has to
  // let this exception pass.
  if (t_platform_thread) throw sim::ThreadExit{exit_code};
  ::pthread_exit(nullptr);  // the main thread or a thread the platform did not make
}

BOOL TerminateThread(HANDLE thread, DWORD exit_code) {
  WINPLAT_FAULT_POINT("TerminateThread", FALSE);
  if (thread == CurrentThreadPseudoHandle()) ExitThread(exit_code);
  auto object = LookupHandleAs<ThreadObject>(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A real handle may also name the calling thread; it then exits at once and this call doesn't
  // return.
  if (object->Id() == GetCurrentThreadId()) ExitThread(exit_code);
  object->Terminate(exit_code);
  return TRUE;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exit_code) {
  WINPLAT_FAULT_POINT("GetExitCodeThread", FALSE);
  if (!exit_code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (thread == CurrentThreadPseudoHandle()) {
    *exit_code = STILL_ACTIVE;
    return TRUE;
  }
  auto object = LookupHandleAs<ThreadObject>(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // ExitCodeLocked reads both finished and exit_code, so it needs the wait lock.
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  *exit_code = object->ExitCodeLocked();
  return TRUE;
}

DWORD ResumeThread(HANDLE thread) {
  WINPLAT_FAULT_POINT("ResumeThread", static_cast<DWORD>(-1));
  if (thread == CurrentThreadPseudoHandle()) return 0;
  auto object = LookupHandleAs<ThreadObject>(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return static_cast<DWORD>(-1);
  }
  return object->Resume();
}

HANDLE GetCurrentThread() {
  return CurrentThreadPseudoHandle();
}

// Asks the kernel once per thread and keeps the answer. It is the same number CreateThread stores
// in id, which makes the comparison in TerminateThread work.
DWORD GetCurrentThreadId() {
  thread_local DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
  return id;
}

DWORD GetThreadId(HANDLE thread) {
  WINPLAT_FAULT_POINT("GetThreadId", 0);
  if (thread == CurrentThreadPseudoHandle()) return GetCurrentThreadId();
  auto object = LookupHandleAs<ThreadObject>(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return object->Id();
}

// Checks and records the value; the host's scheduler is not told here.
BOOL SetThreadPriority(HANDLE thread, int priority) {
  WINPLAT_FAULT_POINT("SetThreadPriority", FALSE);
  if (!ValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (thread == CurrentThreadPseudoHandle()) {
    t_priority = priority;
    return TRUE;
  }
  auto object = LookupHandleAs<ThreadObject>(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  WINPLAT_FAULT_POINT("GetThreadPriority", THREAD_PRIORITY_ERROR_RETURN);
  if (thread == CurrentThreadPseudoHandle()) return t_priority;
  auto object = LookupHandleAs<ThreadObject>(thread);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return object->priority;
}

BOOL SwitchToThread() {
  std::this_thread::yield();
  return TRUE;
}
