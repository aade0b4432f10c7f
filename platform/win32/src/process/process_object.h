// Child processes behind process handles, and their main threads behind thread handles.
#pragma once
#include <sys/types.h>

#include <memory>
#include <string>

#include "core/object.h"
#include "sim/machine/identity.h"
#include "threads/thread_object.h"
#include "windows.h"

namespace winplat {

class ProcessObject : public Object {
 public:
  const char* Kind() const override { return "Process"; }
  bool IsWaitable() const override { return true; }
  bool IsSignaled() const override { return exited; }

  pid_t pid = 0;
  sim::Account account = sim::Account::kUser;  // whom the child runs as
  std::string exit_code_file;                  // where the child records its 32-bit exit code
  // Guarded by the wait lock.
  bool exited = false;
  DWORD exit_code = STILL_ACTIVE;
  bool terminated = false;
  DWORD terminate_code = 0;
};

class ChildMainThread : public ThreadObject {
 public:
  explicit ChildMainThread(std::shared_ptr<ProcessObject> p) : process(std::move(p)) {}
  bool IsSignaled() const override { return process->exited; }
  DWORD Id() const override {
    return static_cast<DWORD>(process->pid);
  }  // a main thread's id is its pid
  DWORD ExitCodeLocked() const override {
    return process->exited ? process->exit_code : STILL_ACTIVE;
  }
  void Terminate(DWORD exit_code) override;

  std::shared_ptr<ProcessObject> process;
};

// Waits for the child on a thread of its own; when it has ended, records its exit code and wakes
// the waiters.
void StartReaper(const std::shared_ptr<ProcessObject>& process);
// Kills the child; false when it had already ended.
bool TerminateChild(ProcessObject& process, DWORD exit_code);

}  // namespace winplat
