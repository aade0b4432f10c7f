// WaitForSingleObject, WaitForMultipleObjects and Sleep, on the machine clock.
#include "sync/wait.h"

#include <mutex>
#include <vector>

#include "core/object.h"
#include "core/platform_internal.h"
#include "sim/machine/clock.h"
#include "sync/objects.h"

namespace winplat {

namespace {

// What a wait on the calling process or thread sees: it runs, so it is never signalled.
class RunningSelf : public Object {
 public:
  const char* Kind() const override { return "Self"; }
  bool IsWaitable() const override { return true; }
};

std::shared_ptr<Object> ResolveWaitable(HANDLE handle) {
  if (handle == CurrentProcessPseudoHandle() || handle == CurrentThreadPseudoHandle()) {
    // Both pseudo handles lead to this one object, so a wait for all that names the two together
    // is refused as a duplicate.
    static auto* self = new std::shared_ptr<Object>(std::make_shared<RunningSelf>());
    return *self;
  }
  auto object = LookupHandle(handle);
  return object && object->IsWaitable() ? object : nullptr;
}

// With the wait lock held: acquires the object; answers whether it was an abandoned mutex. The
// type test is the cached one: every satisfied wait asks it.
bool AcquireLocked(Object& object) {
  // Acquire comes first: the abandoned flag is consumed by the wait that has just become the
  // owner.
  object.Acquire();
  auto* mutex = ObjectAs<MutexObject>(&object);
  return mutex && mutex->TakeAbandoned();
}

}  // namespace

void NotifyWaiters() {
  sim::NotifyWaiters();
}

uint64_t DeadlineAfterMilliseconds(DWORD milliseconds) {
  if (milliseconds == INFINITE) return sim::kNoDeadline;
  // Widened before multiplying: 5000 ms is 5,000,000,000 ns, which does not fit in 32 bits.
  return sim::Clock::Current().DeadlineAfter(static_cast<uint64_t>(milliseconds) * 1000000);
}

DWORD WaitForObjects(DWORD count, const HANDLE* handles, bool wait_all, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // These references keep the objects alive for the whole wait, even if another thread closes the
  // handles meanwhile.
  std::vector<std::shared_ptr<Object>> objects;
  std::vector<const void*> keys;
  objects.reserve(count);
  keys.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    auto object = ResolveWaitable(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (wait_all) {
      for (const auto& other : objects) {
        if (other == object) {  // the same object twice cannot be acquired at once
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
    keys.push_back(object->WaitKey());
    objects.push_back(std::move(object));
  }

  // Fixed once before the loop, so wake-ups that satisfy nothing do not lengthen the time-out.
  uint64_t deadline = DeadlineAfterMilliseconds(milliseconds);
  // Testing and acquiring happen under this one lock, so no other thread can take an object
  // between the two.
  std::unique_lock<std::mutex> lock(sim::WaitMutex());
  bool timed_out = false;
  for (;;) {
    if (wait_all) {
      bool all = true;
      // Nothing is acquired until all are signalled together; a wait for all holds no part of its
      // set while it blocks.
      for (const auto& object : objects) all = all && object->IsSignaled();
      if (all) {
        bool abandoned = false;
        // AcquireLocked has to stand left of the ||. The other way round, the first abandoned
        // mutex would short-circuit the rest and leave them unacquired.
        for (const auto& object : objects) abandoned = AcquireLocked(*object) || abandoned;
        return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
      }
    } else {
      // The lowest signalled index wins: if handles 1 and 3 are signalled, the answer is
      // WAIT_OBJECT_0 + 1 and object 3 is left as it was.
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->IsSignaled())
          return (AcquireLocked(*objects[i]) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
      }
    }
    // Tested after the objects, so a time-out of zero still polls once, and an object signalled
    // just as the deadline passes still satisfies the wait.
    if (timed_out || milliseconds == 0) return WAIT_TIMEOUT;
    timed_out = sim::WaitForChange(lock, deadline, keys);
  }
}

}  // namespace winplat

using namespace winplat;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  WINPLAT_FAULT_POINT("WaitForSingleObject", WAIT_FAILED);
  return WaitForObjects(1, &handle, false, milliseconds);
}

DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable) {
  WINPLAT_FAULT_POINT("WaitForSingleObjectEx", WAIT_FAILED);
  (void)alertable;  // no asynchronous procedure calls are ever queued
  return WaitForObjects(1, &handle, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all,
                             DWORD milliseconds) {
  WINPLAT_FAULT_POINT("WaitForMultipleObjects", WAIT_FAILED);
  return WaitForObjects(count, handles, wait_all != FALSE, milliseconds);
}

DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all,
                               DWORD milliseconds, BOOL alertable) {
  WINPLAT_FAULT_POINT("WaitForMultipleObjectsEx", WAIT_FAILED);
  (void)alertable;
  return WaitForObjects(count, handles, wait_all != FALSE, milliseconds);
}

void Sleep(DWORD milliseconds) {
  SleepEx(milliseconds, FALSE);
}

DWORD SleepEx(DWORD milliseconds, BOOL alertable) {
  (void)alertable;
  if (milliseconds == INFINITE) {
    std::unique_lock<std::mutex> lock(sim::WaitMutex());
    // The loop goes back to waiting after any wake-up, so an infinite sleep does not return.
    for (;;) sim::WaitForChange(lock, sim::kNoDeadline, sim::SleepKey());
  }
  // Widened first for the same reason as in DeadlineAfterMilliseconds, since large DWORD values
  // would overflow.
  sim::Clock::Current().SleepNanoseconds(static_cast<uint64_t>(milliseconds) * 1000000);
  return 0;
}
