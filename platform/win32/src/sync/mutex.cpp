// Mutexes and semaphores.
#include <algorithm>
#include <mutex>
#include <vector>

#include "core/platform_internal.h"
#include "sim/machine/clock.h"
#include "sync/named.h"
#include "sync/objects.h"
#include "winplat/strings.h"

namespace winplat {

namespace {

// The mutexes the calling thread owns, so that they can be abandoned when it ends.
std::vector<std::weak_ptr<MutexObject>>& Owned() {
  // The entries are weak, so a mutex whose handles are all closed can go while it is still listed
  // here. The list is per thread and is read without a lock.
  thread_local std::vector<std::weak_ptr<MutexObject>> owned;
  return owned;
}

}  // namespace

// A mutex also counts as signalled for the thread that owns it, so a repeated wait by the owner is
// satisfied at once instead of blocking on itself.
bool MutexObject::IsSignaled() const {
  return owner_ == 0 || owner_ == GetCurrentThreadId();
}

// Needs the wait lock and a mutex that is free or already the caller's, because the owner is not
// checked again here. Three waits by one thread leave recursion_ at 3 but a single entry in
// Owned(), and it takes three releases to free the mutex.
void MutexObject::Acquire() {
  if (owner_ == 0) {
    owner_ = GetCurrentThreadId();
    Owned().push_back(std::static_pointer_cast<MutexObject>(shared_from_this()));
  }
  ++recursion_;
}

// Reading clears the flag, so one abandonment is reported to one wait and later waits see an
// ordinary mutex.
bool MutexObject::TakeAbandoned() {
  bool abandoned = abandoned_;
  abandoned_ = false;
  return abandoned;
}

bool MutexObject::ReleaseLocked() {
  if (owner_ == 0 || owner_ != GetCurrentThreadId()) return false;
  if (--recursion_ == 0) {
    owner_ = 0;
    auto& owned = Owned();
    // Entries of mutexes that no longer exist are dropped in the same pass, which keeps the list
    // from growing with dead ones.
    owned.erase(std::remove_if(owned.begin(), owned.end(),
                               [this](const std::weak_ptr<MutexObject>& m) {
                                 auto p = m.lock();
                                 return !p || p.get() == this;
                               }),
                owned.end());
    // Waiters are woken at the last release; while recursion_ is above zero the mutex is still
    // owned and nothing has changed for them.
    sim::NotifyWaitersLocked(WaitKey());
  }
  return true;
}

void MutexObject::AbandonOwnedByCurrentThread() {
  auto& owned = Owned();
  // The list belongs to this thread, so a thread that owns nothing leaves without taking the wait
  // lock.
  if (owned.empty()) return;
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  DWORD self = GetCurrentThreadId();
  for (auto& weak : owned) {
    if (auto m = weak.lock(); m && m->owner_ == self) {
      m->owner_ = 0;
      // The next owner's Acquire counts up from here, so a leftover count would demand extra
      // releases of it.
      m->recursion_ = 0;
      m->abandoned_ = true;
    }
  }
  owned.clear();
  // One call without a key, after the loop, covers all the mutexes just freed.
  sim::NotifyWaitersLocked();
}

bool SemaphoreObject::ReleaseLocked(LONG release_count, LONG* previous) {
  // Comparing with the room left avoids the overflow that count_ + release_count could hit. With a
  // maximum of 5 and a count of 3, releasing 3 fails (3 > 2) and leaves both count_ and *previous
  // untouched.
  if (release_count > maximum_ - count_) return false;
  if (previous) *previous = count_;
  count_ += release_count;
  sim::NotifyWaitersLocked(WaitKey());
  return true;
}

namespace {

HANDLE CreateMutexCommon(BOOL initial_owner, const WCHAR* name) {
  bool existed = false;
  auto object = CreateOrOpenNamed(
      name, "Mutant", [] { return std::make_shared<MutexObject>(); }, &existed);
  // The request for initial ownership is ignored when the name already existed; the caller then
  // has to wait for the mutex like any other thread.
  if (object && initial_owner && !existed) {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    object->Acquire();
  }
  return HandleForCreated(std::move(object), existed);
}

HANDLE CreateSemaphoreCommon(LONG initial_count, LONG maximum_count, const WCHAR* name) {
  // The counts are checked even if the name turns out to exist, in which case they are otherwise
  // unused and the semaphore keeps its own.
  if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool existed = false;
  auto object = CreateOrOpenNamed(
      name, "Semaphore",
      [&] { return std::make_shared<SemaphoreObject>(initial_count, maximum_count); }, &existed);
  return HandleForCreated(std::move(object), existed);
}

}  // namespace

}  // namespace winplat

using namespace winplat;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name) {
  WINPLAT_FAULT_POINT("CreateMutexW", nullptr);
  (void)attributes;
  return CreateMutexCommon(initial_owner, name);
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name) {
  WINPLAT_FAULT_POINT("CreateMutexA", nullptr);
  (void)attributes;
  std::u16string wide = name ? ToUtf16(name) : std::u16string();
  // A null name must stay null, and `wide` has to live until the call returns because c_str()
  // points into it.
  return CreateMutexCommon(initial_owner, name ? wide.c_str() : nullptr);
}

HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name) {
  WINPLAT_FAULT_POINT("OpenMutexW", nullptr);
  (void)access;
  (void)inherit;
  auto object = OpenNamed(name, "Mutant");
  return object ? InsertHandle(std::move(object)) : nullptr;
}

BOOL ReleaseMutex(HANDLE mutex) {
  WINPLAT_FAULT_POINT("ReleaseMutex", FALSE);
  auto object = LookupHandleAs<MutexObject>(mutex);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  if (!object->ReleaseLocked()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count,
                        LPCWSTR name) {
  WINPLAT_FAULT_POINT("CreateSemaphoreW", nullptr);
  (void)attributes;
  return CreateSemaphoreCommon(initial_count, maximum_count, name);
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count,
                        LPCSTR name) {
  WINPLAT_FAULT_POINT("CreateSemaphoreA", nullptr);
  (void)attributes;
  std::u16string wide = name ? ToUtf16(name) : std::u16string();
  return CreateSemaphoreCommon(initial_count, maximum_count, name ? wide.c_str() : nullptr);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count) {
  WINPLAT_FAULT_POINT("ReleaseSemaphore", FALSE);
  auto object = LookupHandleAs<SemaphoreObject>(semaphore);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // This must come before ReleaseLocked, whose limit test would let a negative count through and
  // lower count_.
  if (release_count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  if (!object->ReleaseLocked(release_count, previous_count)) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  return TRUE;
}
