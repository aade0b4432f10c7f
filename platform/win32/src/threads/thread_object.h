// Thread objects behind thread handles: threads of this process made by CreateThread, and the
// main thread of a child process (src/process).
#pragma once
#include <atomic>
#include <memory>

#include "core/object.h"
#include "sim/machine/clock.h"
#include "windows.h"

namespace winplat {

class ThreadObject : public Object {
 public:
  const char* Kind() const override { return "Thread"; }
  bool IsWaitable() const override { return true; }
  virtual DWORD Id() const = 0;
  // With the wait lock held: the exit code, STILL_ACTIVE while the thread runs.
  virtual DWORD ExitCodeLocked() const = 0;
  // TerminateThread of another thread.
  virtual void Terminate(DWORD exit_code) = 0;
  // ResumeThread: the previous suspend count.
  virtual DWORD Resume() { return 0; }

  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
};

class LocalThread : public ThreadObject {
 public:
  bool IsSignaled() const override { return finished; }
  DWORD Id() const override { return id; }
  DWORD ExitCodeLocked() const override { return finished ? exit_code : STILL_ACTIVE; }
  void Terminate(DWORD exit_code) override;
  DWORD Resume() override;

  DWORD id = 0;                                 // set before CreateThread returns
  std::shared_ptr<sim::ThreadControl> control;  // set before CreateThread returns
  // Guarded by the wait lock.
  bool finished = false;
  DWORD exit_code = STILL_ACTIVE;
  DWORD suspend_count = 0;
};

}  // namespace winplat
