// Dispatcher objects (events, mutexes, semaphores, timers) and waits. Their state changes under
// the machine's one wait lock and wakes the waits on the object to re-check, so waits follow the
// machine's clock (virtual time in tests). A wait above APC_LEVEL with a time-out other than zero
// stops the system, as the verifier would.
#include <unistd.h>
#include <sys/syscall.h>

#include "io_internal.h"
#include "kernel_internal.h"

namespace winkernel {

namespace {

// Keeps the state of events, mutexes, semaphores and fast mutexes under one lock,
// sim::WaitMutex(), and builds the waits on it. A wait checks the IRQL, fixes its deadline, then
// loops: test the objects, take them if they are ready, else sleep in sim::WaitForChange. A call
// that signals an object changes the state and notifies while it holds the lock, so no wake-up
// falls between a waiter's test and its sleep. Initialisers do not take the lock and must finish
// before the object is shared. Ownership compares a per-thread address, while process and thread
// ids come from the requestor scope.
enum : UCHAR {
  kTypeNotificationEvent = 0,
  kTypeSynchronizationEvent = 1,
  kTypeMutant = 2,
  kTypeSemaphore = 5,
  kTypeNotificationTimer = 8,
  kTypeSynchronizationTimer = 9
};

// Its address, not its value, identifies the thread: each live thread has its own copy.
thread_local char tls_thread_marker;

PVOID SelfThread() { return &tls_thread_marker; }

DISPATCHER_HEADER* HeaderOf(PVOID object) { return static_cast<DISPATCHER_HEADER*>(object); }

// The caller holds the wait lock. A mutex also counts as signalled for the thread that owns it,
// which makes recursive acquisition work instead of blocking.
bool SignalledLocked(PVOID object) {
  DISPATCHER_HEADER* h = HeaderOf(object);
  if (h->Type == kTypeMutant) {
    auto* m = static_cast<PKMUTEX>(object);
    return h->SignalState > 0 || m->OwnerThread == SelfThread();
  }
  return h->SignalState > 0;
}

// The side effect of a satisfied wait.
void AcquireLocked(PVOID object) {
  DISPATCHER_HEADER* h = HeaderOf(object);
  switch (h->Type) {
    case kTypeSynchronizationEvent:
    case kTypeSynchronizationTimer:
      h->SignalState = 0;
      break;
    case kTypeSemaphore:
      h->SignalState--;
      break;
    case kTypeMutant: {
      auto* m = static_cast<PKMUTEX>(object);
      // Goes below zero on recursion: 1 becomes 0 at the first acquisition and -1 at the second,
      // so the count records how many releases are due.
      h->SignalState--;
      m->OwnerThread = SelfThread();
      break;
    }
    // Notification events and timers stay signalled, so one signal lets every waiter through.
    default:
      break;
  }
}

void CheckWaitIrql(const LARGE_INTEGER* timeout, const char* call) {
  KIRQL irql = CurrentIrql();
  // A null time-out means no limit, so it is not a poll and is refused at DISPATCH_LEVEL.
  bool zero = timeout && timeout->QuadPart == 0;
  if (irql > DISPATCH_LEVEL || (irql == DISPATCH_LEVEL && !zero))
    VerifierStop(IRQL_NOT_LESS_OR_EQUAL,
                 std::string(call) + ": wait at raised IRQL " + std::to_string(irql) +
                     " (only a zero time-out is allowed at DISPATCH_LEVEL)");
}

NTSTATUS WaitObjects(ULONG count, PVOID* objects, WAIT_TYPE type, PLARGE_INTEGER timeout,
                     const char* call) {
  CheckWaitIrql(timeout, call);
  // Computed once, before the loop, so that wake-ups which do not satisfy the wait cannot extend
  // it.
  uint64_t deadline = DeadlineFromTimeout(timeout);
  std::unique_lock<std::mutex> lock(sim::WaitMutex());
  bool timed_out = false;
  for (;;) {
    // Checked once more after the time ran out: the object may have been signalled just then.
    if (type == WaitAny) {
      // The lowest index wins: if objects 1 and 3 are both signalled, object 1 is taken and the
      // answer is STATUS_WAIT_0 + 1. Object 3 stays untouched.
      for (ULONG i = 0; i < count; ++i) {
        if (SignalledLocked(objects[i])) {
          AcquireLocked(objects[i]);
          return STATUS_WAIT_0 + static_cast<NTSTATUS>(i);
        }
      }
    } else {
      // Tests all the objects before it takes the first, so a wait that has to go on sleeping
      // holds none of them.
      bool all = true;
      for (ULONG i = 0; i < count && all; ++i) all = SignalledLocked(objects[i]);
      if (all) {
        for (ULONG i = 0; i < count; ++i) AcquireLocked(objects[i]);
        return STATUS_SUCCESS;
      }
    }
    if (timed_out || (timeout && timeout->QuadPart == 0)) return STATUS_TIMEOUT;
    timed_out = sim::WaitForChange(lock, deadline, std::span<const void* const>(objects, count));
  }
}

}  // namespace

PVOID CurrentThreadIdentity() { return SelfThread(); }

}  // namespace winkernel

using winkernel::kTypeMutant;

void KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State) {
  Event->Header.Type = Type == NotificationEvent ? winkernel::kTypeNotificationEvent
                                                 : winkernel::kTypeSynchronizationEvent;
  // Must be cleared: KeSetEvent compares this byte with kUserEventMark, and a leftover value could
  // make an ordinary event pass for a user process's.
  Event->Header.Absolute = 0;
  Event->Header.SignalState = State ? 1 : 0;
  InitializeListHead(&Event->Header.WaitListHead);
}

LONG KeSetEvent(PRKEVENT Event, KPRIORITY, BOOLEAN) {
  winkernel::RequireIrqlAtMost(DISPATCH_LEVEL, "KeSetEvent");
  LONG previous;
  {
    // The inner block ends the lock before SignalUserEvent is called below.
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    previous = Event->Header.SignalState;
    // Set, not counted: two calls before a wait release a synchronization event's waiters just
    // once.
    Event->Header.SignalState = 1;
    sim::NotifyWaitersLocked(Event);
  }
  // A user process's event that a driver referenced by handle is set in that process too.
  if (Event->Header.Absolute == winkernel::kUserEventMark) winkernel::SignalUserEvent(Event);
  return previous;
}

LONG KeResetEvent(PRKEVENT Event) {
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  LONG previous = Event->Header.SignalState;
  // Nobody is notified, since clearing an event cannot satisfy a wait.
  Event->Header.SignalState = 0;
  return previous;
}

void KeClearEvent(PRKEVENT Event) { KeResetEvent(Event); }

LONG KeReadStateEvent(PRKEVENT Event) {
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  return Event->Header.SignalState;
}

void KeInitializeMutex(PRKMUTEX Mutex, ULONG) {
  Mutex->Header.Type = kTypeMutant;
  Mutex->Header.SignalState = 1;
  InitializeListHead(&Mutex->Header.WaitListHead);
  Mutex->OwnerThread = nullptr;
  Mutex->Abandoned = FALSE;
  Mutex->ApcDisable = 1;
}

LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN) {
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  if (Mutex->OwnerThread != winkernel::CurrentThreadIdentity())
    winkernel::VerifierStop(0x40 /* MUTANT_NOT_OWNED */,
                            "KeReleaseMutex: the mutex is not owned by the calling thread");
  LONG previous = Mutex->Header.SignalState;
  // Only the release that brings the count back to 1 frees the mutex. After two acquisitions the
  // count is -1: the first release makes it 0 and keeps the owner, the second makes it 1, clears
  // the owner and wakes the waiters.
  if (++Mutex->Header.SignalState > 0) {
    Mutex->Header.SignalState = 1;
    Mutex->OwnerThread = nullptr;
    sim::NotifyWaitersLocked(Mutex);
  }
  return previous;
}

LONG KeReadStateMutex(PRKMUTEX Mutex) {
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  return Mutex->Header.SignalState;
}

void KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit) {
  Semaphore->Header.Type = winkernel::kTypeSemaphore;
  Semaphore->Header.SignalState = Count;
  InitializeListHead(&Semaphore->Header.WaitListHead);
  Semaphore->Limit = Limit;
}

LONG KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY, LONG Adjustment, BOOLEAN) {
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  LONG previous = Semaphore->Header.SignalState;
  // Tested before the count changes: with a count of 3 and a limit of 5, releasing 3 stops the
  // system.
  if (Adjustment <= 0 || previous + Adjustment > Semaphore->Limit)
    winkernel::VerifierStop(0x13 /* SEMAPHORE_LIMIT_EXCEEDED */,
                            "KeReleaseSemaphore: the semaphore's limit is exceeded");
  Semaphore->Header.SignalState += Adjustment;
  sim::NotifyWaitersLocked(Semaphore);
  return previous;
}

NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON, KPROCESSOR_MODE, BOOLEAN,
                               PLARGE_INTEGER Timeout) {
  PVOID objects[1] = {Object};
  // With one object, WaitAny answers STATUS_WAIT_0 + 0, which equals STATUS_SUCCESS.
  return winkernel::WaitObjects(1, objects, WaitAny, Timeout, "KeWaitForSingleObject");
}

NTSTATUS KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType, KWAIT_REASON,
                                  KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Timeout, PKWAIT_BLOCK) {
  if (Count == 0 || Count > MAXIMUM_WAIT_OBJECTS)
    winkernel::VerifierStop(0xC /* MAXIMUM_WAIT_OBJECTS_EXCEEDED */,
                            "KeWaitForMultipleObjects: bad object count");
  return winkernel::WaitObjects(Count, Object, WaitType, Timeout, "KeWaitForMultipleObjects");
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE, BOOLEAN, PLARGE_INTEGER Interval) {
  // Stricter than the object waits: even a zero interval is refused at DISPATCH_LEVEL.
  winkernel::RequireIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread (wait at raised IRQL)");
  uint64_t deadline = winkernel::DeadlineFromTimeout(Interval);
  if (Interval && Interval->QuadPart == 0) {
    std::this_thread::yield();
    return STATUS_SUCCESS;
  }
  std::unique_lock<std::mutex> lock(sim::WaitMutex());
  // An earlier return from WaitForChange does not end the delay; the loop goes on until the
  // deadline is reported.
  while (!sim::WaitForChange(lock, deadline, sim::SleepKey())) {
  }
  return STATUS_SUCCESS;
}

void ExInitializeFastMutex(PFAST_MUTEX FastMutex) {
  // 1 is free and 0 is held.
  FastMutex->Count = 1;
  FastMutex->Owner = nullptr;
  FastMutex->Contention = 0;
  KeInitializeEvent(&FastMutex->Event, SynchronizationEvent, FALSE);
  FastMutex->OldIrql = 0;
}

void ExAcquireFastMutex(PFAST_MUTEX FastMutex) {
  winkernel::RequireIrqlAtMost(APC_LEVEL, "ExAcquireFastMutex (wait at raised IRQL)");
  // The old IRQL stays in a local until the mutex is owned, because OldIrql belongs to the current
  // holder, who still needs it for the release.
  KIRQL old = KfRaiseIrql(APC_LEVEL);
  std::unique_lock<std::mutex> lock(sim::WaitMutex());
  if (FastMutex->Owner == winkernel::CurrentThreadIdentity())
    winkernel::VerifierStop(0xC4, "ExAcquireFastMutex: the fast mutex is acquired recursively");
  while (FastMutex->Count <= 0) sim::WaitForChange(lock, sim::kNoDeadline, FastMutex);
  FastMutex->Count--;
  FastMutex->Owner = winkernel::CurrentThreadIdentity();
  FastMutex->OldIrql = old;
}

BOOLEAN ExTryToAcquireFastMutex(PFAST_MUTEX FastMutex) {
  KIRQL old = KfRaiseIrql(APC_LEVEL);
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  // A second try by the owner also fails here, as the count is 0; it does not stop the system. The
  // IRQL goes back to what it was, so a failed call leaves no trace.
  if (FastMutex->Count <= 0) {
    winkernel::SetIrql(old);
    return FALSE;
  }
  FastMutex->Count--;
  FastMutex->Owner = winkernel::CurrentThreadIdentity();
  FastMutex->OldIrql = old;
  return TRUE;
}

void ExReleaseFastMutex(PFAST_MUTEX FastMutex) {
  KIRQL old;
  {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    if (FastMutex->Owner != winkernel::CurrentThreadIdentity())
      winkernel::VerifierStop(0xC4,
                              "ExReleaseFastMutex: the fast mutex is not owned by the caller");
    FastMutex->Owner = nullptr;
    FastMutex->Count++;
    // Read before the lock is dropped, since the next owner overwrites OldIrql with its own.
    old = static_cast<KIRQL>(FastMutex->OldIrql);
    sim::NotifyWaitersLocked(FastMutex);
  }
  KeLowerIrql(old);
}

PKTHREAD KeGetCurrentThread(void) {
  // An identity for comparison: it points at a one-byte marker, not at a thread record, so its
  // fields must not be read.
  return static_cast<PKTHREAD>(winkernel::CurrentThreadIdentity());
}

namespace winkernel {
namespace {
thread_local RequestorIds tls_requestor;
}  // namespace

// Saves the ids in force and restores them at the end, so scopes may nest on a thread, the inner
// one ending first.
RequestorScope::RequestorScope(RequestorIds ids) : previous_(tls_requestor) {
  tls_requestor = ids;
}
RequestorScope::~RequestorScope() { tls_requestor = previous_; }

uint32_t RequestingThreadId() {
  // Zero means that no requestor is set; the host's own thread id is used then.
  return tls_requestor.thread ? tls_requestor.thread
                              : static_cast<uint32_t>(::syscall(SYS_gettid));
}
}  // namespace winkernel

// A dispatch routine runs in the context of the thread that made the request.
HANDLE PsGetCurrentProcessId(void) {
  uint32_t process = winkernel::tls_requestor.process;
  return reinterpret_cast<HANDLE>(
      static_cast<ULONG_PTR>(process ? process : static_cast<uint32_t>(::getpid())));
}

HANDLE PsGetCurrentThreadId(void) {
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(winkernel::RequestingThreadId()));
}

ULONG KeGetCurrentProcessorNumber(void) { return 0; }

ULONG KeQueryActiveProcessorCount(PKAFFINITY ActiveProcessors) {
  // The mask's four set bits must agree with the count returned below.
  if (ActiveProcessors) *ActiveProcessors = 0xF;
  return 4;
}
