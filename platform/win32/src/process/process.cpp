// Process handles: exit codes, termination, the reaper, and the calling process itself.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/platform_internal.h"
#include "process/process_object.h"
#include "sim/machine/clock.h"
#include "sim/machine/outputs.h"
#include "sim/machine/processes.h"
#include "sync/wait.h"
#include "system/os_profile.h"

namespace winplat {

namespace {

// Windows reports a crashed process by its exception code.
DWORD CodeForSignal(int signal) {
  switch (signal) {
    case SIGSEGV:
    case SIGBUS:
      return 0xC0000005;  // access violation
    case SIGILL:
      return 0xC000001D;  // illegal instruction
    case SIGFPE:
      return 0xC0000094;  // integer divide by zero
    case SIGABRT:
      return 3;  // abort()
    default:
      return 0xC000013A;  // ended from outside
  }
}

}  // namespace

// The detached thread captures the shared pointer by value, so the ProcessObject stays alive until
// its result is published, even when every handle to it has been closed meanwhile.
void StartReaper(const std::shared_ptr<ProcessObject>& process) {
  std::thread([process] {
    int status = 0;
    pid_t r;
    // A signal delivered to this thread can interrupt waitpid. Without the retry, a child that is
    // still running would be recorded as ended.
    do {
      r = ::waitpid(process->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    // Read only after waitpid returns, when the child can no longer be writing the file, and
    // before the lock is taken, so the wait lock is not held during file access.
    auto recorded = sim::TakeExitCode(process->exit_code_file);
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    DWORD code = 0;
    // The order of these cases matters. A requested termination comes first, since its SIGKILL
    // would otherwise be reported as 0xC000013A. The recorded code comes before the wait status,
    // which keeps only 8 bits: after ExitProcess(0x1234) the status says 0x34 and the record
    // 0x1234. If waitpid fails and nothing was recorded, the code stays 0.
    if (process->terminated) {
      code = process->terminate_code;
    } else if (recorded) {
      code = *recorded;
    } else if (r > 0 && WIFEXITED(status)) {
      code = static_cast<DWORD>(WEXITSTATUS(status));
    } else if (r > 0 && WIFSIGNALED(status)) {
      code = CodeForSignal(WTERMSIG(status));
    }
    // The code, the flag and the wake-up share one hold of the wait lock, so a woken waiter that
    // sees exited also sees the final exit code.
    process->exit_code = code;
    process->exited = true;
    sim::NotifyWaitersLocked();
  }).detach();
}

bool TerminateChild(ProcessObject& process, DWORD exit_code) {
  {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    if (process.exited) return false;
    // The first termination decides the exit code. A later call made before the reaper has set
    // exited still returns true, but its code is dropped.
    if (!process.terminated) {
      process.terminated = true;
      process.terminate_code = exit_code;
    }
  }
  ::kill(process.pid, SIGKILL);
  return true;
}

void ChildMainThread::Terminate(DWORD exit_code) {
  TerminateChild(*process, exit_code);
}

}  // namespace winplat

using namespace winplat;

// A running child yields STILL_ACTIVE with a TRUE result, so success here does not mean that the
// process has ended.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  WINPLAT_FAULT_POINT("GetExitCodeProcess", FALSE);
  if (!exit_code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The pseudo handle is compared before the handle lookup, and the calling process is by
  // definition still running.
  if (process == CurrentProcessPseudoHandle()) {
    *exit_code = STILL_ACTIVE;
    return TRUE;
  }
  auto object = LookupHandleAs<ProcessObject>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Held so that exited and exit_code are read as a pair while the reaper may be setting them.
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  *exit_code = object->exited ? object->exit_code : STILL_ACTIVE;
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  WINPLAT_FAULT_POINT("TerminateProcess", FALSE);
  // ExitProcess ends in _exit and does not return, so the lookup below is reached only for other
  // handles.
  if (process == CurrentProcessPseudoHandle()) ExitProcess(exit_code);
  auto object = LookupHandleAs<ProcessObject>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!TerminateChild(*object, exit_code)) {
    SetLastError(ERROR_ACCESS_DENIED);  // as Windows answers for a process that has ended
    return FALSE;
  }
  return TRUE;
}

void ExitProcess(UINT exit_code) {
  // Saves the full 32-bit code first, because the exit status below carries only the low byte:
  // ExitProcess(256) leaves a status of 0.
  sim::RecordExitCode(exit_code);
  std::fflush(nullptr);
  sim::FlushDebugOutput();  // _exit runs no exit handlers
  ::_exit(static_cast<int>(exit_code & 0xFF));
}

HANDLE GetCurrentProcess() {
  return CurrentProcessPseudoHandle();
}

DWORD GetCurrentProcessId() {
  return static_cast<DWORD>(::getpid());
}

DWORD GetProcessId(HANDLE process) {
  WINPLAT_FAULT_POINT("GetProcessId", 0);
  if (process == CurrentProcessPseudoHandle()) return GetCurrentProcessId();
  auto object = LookupHandleAs<ProcessObject>(process);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return static_cast<DWORD>(object->pid);
}

BOOL GetProcessAffinityMask(HANDLE process, PDWORD_PTR process_affinity_mask,
                            PDWORD_PTR system_affinity_mask) {
  WINPLAT_FAULT_POINT("GetProcessAffinityMask", FALSE);
  if (!process_affinity_mask || !system_affinity_mask) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (process != CurrentProcessPseudoHandle() && !LookupHandleAs<ProcessObject>(process)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Both masks get the same value, so a process is reported as allowed on every processor that the
  // mask covers.
  DWORD_PTR mask = ActiveProcessorMask(ReadOsProfile().processors);
  *process_affinity_mask = mask;
  *system_affinity_mask = mask;
  return TRUE;
}
