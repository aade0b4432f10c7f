// Events, mutexes and semaphores. Their state is guarded by the wait lock (sim::WaitMutex()).
#pragma once
#include "core/object.h"
#include "windows.h"

namespace winplat {

class EventObject : public Object {
 public:
  EventObject(bool manual_reset, bool signaled)
      : manual_reset_(manual_reset), signaled_(signaled) {}
  const char* Kind() const override { return "Event"; }
  bool IsWaitable() const override { return true; }
  bool IsSignaled() const override { return signaled_; }
  void Acquire() override {
    if (!manual_reset_) signaled_ = false;  // an auto-reset event releases one waiter
  }
  // Machine-wide events keep their state elsewhere (global_events.h).
  virtual void Set();
  virtual void Reset();

 private:
  const bool manual_reset_;
  bool signaled_;
};

// Owned by one thread at a time, recursively. A thread that ends while it owns mutexes abandons
// them: the next wait that acquires one answers WAIT_ABANDONED_0 + i.
class MutexObject : public Object {
 public:
  const char* Kind() const override { return "Mutant"; }
  bool IsWaitable() const override { return true; }
  bool IsSignaled() const override;
  void Acquire() override;
  // Called with the wait lock held, right after Acquire: whether the mutex was abandoned.
  bool TakeAbandoned();
  // With the wait lock held: the calling thread gives up one level of ownership.
  bool ReleaseLocked();
  // Abandons every mutex the calling thread still owns (when a platform thread ends).
  static void AbandonOwnedByCurrentThread();

 private:
  DWORD owner_ = 0;
  DWORD recursion_ = 0;
  bool abandoned_ = false;
};

class SemaphoreObject : public Object {
 public:
  SemaphoreObject(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}
  const char* Kind() const override { return "Semaphore"; }
  bool IsWaitable() const override { return true; }
  bool IsSignaled() const override { return count_ > 0; }
  void Acquire() override { --count_; }
  // With the wait lock held: false (ERROR_TOO_MANY_POSTS) when the count would pass the maximum.
  bool ReleaseLocked(LONG release_count, LONG* previous);

 private:
  LONG count_;
  const LONG maximum_;
};

}  // namespace winplat
