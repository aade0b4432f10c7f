// IRQL bookkeeping and spin locks. The IRQL is the calling thread's; raising and lowering are
// checked (raising to a lower level, lowering to a higher one), and so are spin locks: acquired
// at DISPATCH_LEVEL, released by their holder at DISPATCH_LEVEL.
#include <algorithm>

#include "kernel_internal.h"

namespace winkernel {

namespace {

// CurrentIrql reads this level and SetIrql replaces it, while tls_held_locks is changed by
// SpinAcquire and SpinRelease. Because both are thread-local, each thread stands for one
// processor, and neither needs a lock of its own. Threads meet only in the lock words, where 0
// means free and 1 held.
thread_local KIRQL tls_irql = PASSIVE_LEVEL;
// The spin locks the calling thread holds, in acquisition order.
thread_local std::vector<PKSPIN_LOCK> tls_held_locks;

void SpinAcquire(PKSPIN_LOCK lock) {
  // Must come before the loop: a thread that already holds the lock would otherwise spin forever,
  // since only its own release could clear the word.
  if (std::find(tls_held_locks.begin(), tls_held_locks.end(), lock) != tls_held_locks.end())
    VerifierStop(DRIVER_VERIFIER_DETECTED_VIOLATION,
                 "a spin lock was acquired again by the processor that holds it");
  // The exchange from 0 to 1 is what wins the lock. After a loss the inner loop only reads and
  // yields until it sees 0, and then the exchange is tried again because another waiter may have
  // got there first.
  for (;;) {
    ULONG_PTR expected = 0;
    if (__atomic_compare_exchange_n(lock, &expected, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
      break;
    while (__atomic_load_n(lock, __ATOMIC_RELAXED) != 0) std::this_thread::yield();
  }
  tls_held_locks.push_back(lock);
}

void SpinRelease(PKSPIN_LOCK lock, const char* call) {
  // A search rather than a pop from the back, so nested locks may be released in any order.
  auto it = std::find(tls_held_locks.begin(), tls_held_locks.end(), lock);
  if (it == tls_held_locks.end())
    VerifierStop(SPIN_LOCK_NOT_OWNED,
                 std::string(call) + ": the spin lock is not held by this processor");
  // Catches a thread whose level was dropped by a plain SetIrql, which does not look at held locks
  // as KeLowerIrql does.
  if (tls_irql < DISPATCH_LEVEL)
    VerifierStop(IRQL_NOT_LESS_OR_EQUAL,
                 std::string(call) + ": spin lock released at IRQL " + std::to_string(tls_irql) +
                     ", below DISPATCH_LEVEL");
  tls_held_locks.erase(it);
  // Pairs with the acquiring exchange in SpinAcquire: writes made under the lock are visible to
  // the next holder.
  __atomic_store_n(lock, 0, __ATOMIC_RELEASE);
}

}  // namespace

KIRQL CurrentIrql() { return tls_irql; }
// Sets the level with no check of direction. A drop across DISPATCH_LEVEL ends in ReleaseHeldDpcs,
// which locks sim::WaitMutex() when this thread has DPCs held back, so don't lower the level while
// holding that mutex.
void SetIrql(KIRQL irql) {
  // Worked out before the assignment, which overwrites the old level. Going from 2 to 0 counts as
  // a drop; going from 5 to 2 does not.
  const bool drops_below_dispatch = irql < DISPATCH_LEVEL && tls_irql >= DISPATCH_LEVEL;
  tls_irql = irql;
  if (drops_below_dispatch) ReleaseHeldDpcs();
}

void RequireIrqlAtMost(KIRQL max, const char* call) {
  if (tls_irql > max)
    VerifierStop(IRQL_NOT_LESS_OR_EQUAL, std::string(call) + " called at IRQL " +
                                             std::to_string(tls_irql) + ", above " +
                                             std::to_string(max));
}

}  // namespace winkernel

using winkernel::tls_held_locks;

KIRQL KeGetCurrentIrql(void) { return winkernel::CurrentIrql(); }

KIRQL KfRaiseIrql(KIRQL NewIrql) {
  KIRQL old = winkernel::CurrentIrql();
  // Raising to the current level is allowed, so nested acquires at DISPATCH_LEVEL pass and get
  // DISPATCH_LEVEL back as their old level.
  if (NewIrql < old)
    winkernel::VerifierStop(IRQL_NOT_LESS_OR_EQUAL,
                            "KeRaiseIrql to IRQL " + std::to_string(NewIrql) +
                                ", below the current " + std::to_string(old));
  winkernel::SetIrql(NewIrql);
  return old;
}

void KeLowerIrql(KIRQL NewIrql) {
  KIRQL old = winkernel::CurrentIrql();
  if (NewIrql > old)
    winkernel::VerifierStop(IRQL_NOT_LESS_OR_EQUAL,
                            "KeLowerIrql to IRQL " + std::to_string(NewIrql) +
                                ", above the current " + std::to_string(old));
  // Lowering from a higher level to DISPATCH_LEVEL itself is fine with locks held; only going
  // below it is stopped.
  if (NewIrql < DISPATCH_LEVEL && !tls_held_locks.empty())
    winkernel::VerifierStop(IRQL_NOT_LESS_OR_EQUAL,
                            "KeLowerIrql below DISPATCH_LEVEL while a spin lock is held");
  winkernel::SetIrql(NewIrql);
}

KIRQL KeRaiseIrqlToDpcLevel(void) { return KfRaiseIrql(DISPATCH_LEVEL); }

void KeInitializeSpinLock(PKSPIN_LOCK SpinLock) { *SpinLock = 0; }

void KeAcquireSpinLockInternal(PKSPIN_LOCK SpinLock, PKIRQL OldIrql) {
  // The raise comes before the acquire so that the lock is held at DISPATCH_LEVEL from the start.
  // OldIrql is written before the lock is won, so it must be the caller's own variable, not one
  // shared with other acquirers.
  winkernel::RequireIrqlAtMost(DISPATCH_LEVEL, "KeAcquireSpinLock");
  *OldIrql = KfRaiseIrql(DISPATCH_LEVEL);
  winkernel::SpinAcquire(SpinLock);
}

KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK SpinLock) {
  KIRQL old;
  KeAcquireSpinLockInternal(SpinLock, &old);
  return old;
}

void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql) {
  if (winkernel::CurrentIrql() != DISPATCH_LEVEL)
    winkernel::VerifierStop(IRQL_NOT_LESS_OR_EQUAL,
                            "KeReleaseSpinLock: spin lock released at IRQL " +
                                std::to_string(winkernel::CurrentIrql()) + ", not DISPATCH_LEVEL");
  // The lock has to leave tls_held_locks before the level drops, or KeLowerIrql would stop on it.
  // With A taken at 0 and B inside it at 2, B is released to 2 and then A to 0; releasing A to 0
  // first stops, as B is still held.
  winkernel::SpinRelease(SpinLock, "KeReleaseSpinLock");
  KeLowerIrql(NewIrql);
}

// Leaves the level alone and hands back nothing to restore, so its counterpart is
// KeReleaseSpinLockFromDpcLevel.
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock) {
  if (winkernel::CurrentIrql() < DISPATCH_LEVEL)
    winkernel::VerifierStop(IRQL_NOT_LESS_OR_EQUAL,
                            "KeAcquireSpinLockAtDpcLevel called below DISPATCH_LEVEL");
  winkernel::SpinAcquire(SpinLock);
}

void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock) {
  winkernel::SpinRelease(SpinLock, "KeReleaseSpinLockFromDpcLevel");
}

// A snapshot that takes nothing and orders no memory: the answer may be out of date by the time
// the caller reads it.
BOOLEAN KeTestSpinLock(PKSPIN_LOCK SpinLock) {
  return __atomic_load_n(SpinLock, __ATOMIC_RELAXED) == 0;
}

// Waiters form no queue here: Next stays null and the lock word is the one the plain calls use, so
// both kinds of acquire exclude each other. The handle only carries the lock and old level to the
// release, and must stay intact until then.
void KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle) {
  winkernel::RequireIrqlAtMost(DISPATCH_LEVEL, "KeAcquireInStackQueuedSpinLock");
  LockHandle->OldIrql = KfRaiseIrql(DISPATCH_LEVEL);
  LockHandle->LockQueue.Lock = SpinLock;
  LockHandle->LockQueue.Next = nullptr;
  winkernel::SpinAcquire(SpinLock);
}

void KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE LockHandle) {
  if (winkernel::CurrentIrql() < DISPATCH_LEVEL)
    winkernel::VerifierStop(
        IRQL_NOT_LESS_OR_EQUAL,
        "KeReleaseInStackQueuedSpinLock: spin lock released below DISPATCH_LEVEL");
  winkernel::SpinRelease(LockHandle->LockQueue.Lock, "KeReleaseInStackQueuedSpinLock");
  KeLowerIrql(LockHandle->OldIrql);
}

void KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock,
                                              PKLOCK_QUEUE_HANDLE LockHandle) {
  if (winkernel::CurrentIrql() < DISPATCH_LEVEL)
    winkernel::VerifierStop(IRQL_NOT_LESS_OR_EQUAL,
                            "KeAcquireInStackQueuedSpinLockAtDpcLevel called below DISPATCH_LEVEL");
  LockHandle->LockQueue.Lock = SpinLock;
  LockHandle->LockQueue.Next = nullptr;
  // Recorded for completeness of the handle; KeReleaseInStackQueuedSpinLockFromDpcLevel does not
  // lower the level.
  LockHandle->OldIrql = winkernel::CurrentIrql();
  winkernel::SpinAcquire(SpinLock);
}

void KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE LockHandle) {
  winkernel::SpinRelease(LockHandle->LockQueue.Lock, "KeReleaseInStackQueuedSpinLockFromDpcLevel");
}

PLIST_ENTRY ExInterlockedInsertHeadList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry,
                                        PKSPIN_LOCK Lock) {
  KIRQL old;
  KeAcquireSpinLockInternal(Lock, &old);
  // Read before the insertion, after which Flink would be ListEntry itself. Null tells the caller
  // that the list was empty.
  PLIST_ENTRY first = IsListEmpty(ListHead) ? nullptr : ListHead->Flink;
  InsertHeadList(ListHead, ListEntry);
  KeReleaseSpinLock(Lock, old);
  return first;
}

PLIST_ENTRY ExInterlockedInsertTailList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry,
                                        PKSPIN_LOCK Lock) {
  KIRQL old;
  KeAcquireSpinLockInternal(Lock, &old);
  PLIST_ENTRY last = IsListEmpty(ListHead) ? nullptr : ListHead->Blink;
  InsertTailList(ListHead, ListEntry);
  KeReleaseSpinLock(Lock, old);
  return last;
}

PLIST_ENTRY ExInterlockedRemoveHeadList(PLIST_ENTRY ListHead, PKSPIN_LOCK Lock) {
  KIRQL old;
  KeAcquireSpinLockInternal(Lock, &old);
  // An empty list's head points to itself, so removing without this test would hand the head back
  // as if it were an entry.
  PLIST_ENTRY entry = IsListEmpty(ListHead) ? nullptr : RemoveHeadList(ListHead);
  KeReleaseSpinLock(Lock, old);
  return entry;
}
