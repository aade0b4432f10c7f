// Critical sections: an atomic lock word; a thread that finds it taken waits on the machine clock's
// wait mechanism (so it counts as waiting for virtual time and TerminateThread can end it there).
#include <mutex>

#include "core/platform_internal.h"
#include "sim/machine/clock.h"

namespace {

// Fields: LockCount is the lock word (1 owned), OwningThread the owner's thread id, SpinCount the
// number of threads blocked in EnterCriticalSection (so Leave wakes only when someone waits).
bool TryLock(LPCRITICAL_SECTION section) {
  LONG expected = 0;
  return __atomic_compare_exchange_n(&section->LockCount, &expected, 1, false, __ATOMIC_SEQ_CST,
                                     __ATOMIC_SEQ_CST);
}

DWORD Owner(LPCRITICAL_SECTION section) {
  return static_cast<DWORD>(
      reinterpret_cast<uintptr_t>(__atomic_load_n(&section->OwningThread, __ATOMIC_RELAXED)));
}

void SetOwner(LPCRITICAL_SECTION section, DWORD owner) {
  __atomic_store_n(&section->OwningThread, reinterpret_cast<HANDLE>(static_cast<uintptr_t>(owner)),
                   __ATOMIC_RELAXED);
}

struct BlockedCount {
  explicit BlockedCount(LPCRITICAL_SECTION s) : section(s) {
    __atomic_add_fetch(&section->SpinCount, 1, __ATOMIC_SEQ_CST);
  }
  ~BlockedCount() { __atomic_sub_fetch(&section->SpinCount, 1, __ATOMIC_SEQ_CST); }
  LPCRITICAL_SECTION section;
};

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  *section = CRITICAL_SECTION{};
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin_count) {
  WINPLAT_FAULT_POINT("InitializeCriticalSectionAndSpinCount", FALSE);
  (void)spin_count;  // waiting threads block at once
  *section = CRITICAL_SECTION{};
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  DWORD self = GetCurrentThreadId();
  if (Owner(section) == self) {
    ++section->RecursionCount;
    return;
  }
  if (!TryLock(section)) {
    std::unique_lock<std::mutex> lock(sim::WaitMutex());
    BlockedCount blocked(section);
    while (!TryLock(section)) sim::WaitForChange(lock, sim::kNoDeadline, section);
  }
  SetOwner(section, self);
  section->RecursionCount = 1;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  DWORD self = GetCurrentThreadId();
  if (Owner(section) == self) {
    ++section->RecursionCount;
    return TRUE;
  }
  if (!TryLock(section)) return FALSE;
  SetOwner(section, self);
  section->RecursionCount = 1;
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (Owner(section) != GetCurrentThreadId()) return;  // not the owner: nothing to leave
  if (--section->RecursionCount > 0) return;
  SetOwner(section, 0);
  __atomic_store_n(&section->LockCount, 0, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&section->SpinCount, __ATOMIC_SEQ_CST) > 0) sim::NotifyWaiters(section);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  *section = CRITICAL_SECTION{};
}
