// The two events through which the service pauses, resumes and stops its workers: the run gate
// (manual reset, signalled while running) and the stop event (manual reset). The running
// service owns them; its workers and their miniport queries see them through this object.
#pragma once
#include <windows.h>

namespace nictherm {

class ServiceEvents {
 public:
  ServiceEvents() = default;
  ~ServiceEvents();
  ServiceEvents(const ServiceEvents&) = delete;
  ServiceEvents& operator=(const ServiceEvents&) = delete;

  // Creates the stop event (not signalled), then the run gate (signalled); false when either
  // cannot be created (what was created stays until Close).
  bool Create();
  void Close();
  bool Exist() const { return run_gate_ != nullptr || stop_event_ != nullptr; }

  // True while the run gate is signalled (tested without waiting).
  bool RunGateOpen() const;
  // Waits, without a time-out, until the run gate is signalled.
  void WaitForRunGate() const;
  // Waits up to `milliseconds` for the stop event; true unless the wait timed out.
  bool WaitForStop(DWORD milliseconds) const;

  // Pause resets the run gate, Continue signals it; Stop signals the gate first, so that a
  // worker blocked on it while paused wakes and then sees the stop, and then the stop event.
  void Pause();
  void Continue();
  void Stop();
  // The stop event alone.
  void SignalStop();

 private:
  HANDLE run_gate_ = nullptr;
  HANDLE stop_event_ = nullptr;
};

}  // namespace nictherm
