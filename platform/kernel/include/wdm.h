// The kernel's driver interface: IRQL, locks, dispatcher objects and waits, DPCs, timers, work
// items, time, pool, physical memory and register access, MDLs, objects, I/O requests, Plug and
// Play and power, registry, device interfaces and notifications.
//
// Each call is a small model of the kernel's own with its name, argument order and NTSTATUS
// results; misuse that a driver verifier catches (a wait at raised IRQL, paged pool at DISPATCH
// level, a request completed twice, pool freed twice or with another tag, a spin lock released at
// the wrong IRQL) stops the system with a message that names the rule.
#pragma once
#include "ntdef.h"

// ---- IRQL ----------------------------------------------------------------------------------
#define PASSIVE_LEVEL 0
#define LOW_LEVEL 0
#define APC_LEVEL 1
#define DISPATCH_LEVEL 2
#define CMCI_LEVEL 5
#define CLOCK_LEVEL 13
#define IPI_LEVEL 14
#define POWER_LEVEL 14
#define PROFILE_LEVEL 15
#define HIGH_LEVEL 15

KIRQL KeGetCurrentIrql(void);
KIRQL KfRaiseIrql(KIRQL NewIrql);
void KeLowerIrql(KIRQL NewIrql);
KIRQL KeRaiseIrqlToDpcLevel(void);
// The old level comes back from KfRaiseIrql and is stored through b, so b must point at a KIRQL
// that lives until the matching KeLowerIrql. Raises nest, and each lower must restore the level
// saved by its own raise.
#define KeRaiseIrql(a, b) (*(b) = KfRaiseIrql(a))
// The processor's interrupt flag, cleared and set (the compiler's intrinsics on Windows).
void _disable(void);
void _enable(void);

// ---- Interlocked operations ----------------------------------------------------------------
inline LONG InterlockedIncrement(LONG volatile* p) {
  // Yields the value after the addition, so a count going from 1 to 2 returns 2.
  return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* p) {
  // Yields the value after the subtraction. When several threads drop references, the one that
  // takes the count from 1 to 0 gets 0 back, so it alone can do the cleanup. Rereading *p
  // afterwards would lose that guarantee.
  return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* p, LONG v) {
  // Yields the value that was replaced, which lets a caller claim a flag: exchanging in 1 and
  // getting 0 back means this caller set it first.
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) {
  // Unlike InterlockedIncrement, this returns the value before the addition: with 5 in *p and v of
  // 3 it returns 5 and leaves 8.
  return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedOr(LONG volatile* p, LONG v) {
  // Returns the bits as they were before the OR, so a caller can tell whether it was the one to
  // set a bit.
  return __atomic_fetch_or(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedAnd(LONG volatile* p, LONG v) {
  return __atomic_fetch_and(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
  // On a mismatch the builtin writes the value it found into the local comparand; on a match
  // comparand already equals the old value. Either way it ends up holding the prior contents. With
  // 7 in *p and a comparand of 5 nothing is stored and 7 is returned. The false asks for the
  // strong form: a spurious failure would return a value equal to the comparand and look like
  // success to the caller.
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline LONG64 InterlockedIncrement64(LONG64 volatile* p) {
  return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedDecrement64(LONG64 volatile* p) {
  return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedExchange64(LONG64 volatile* p, LONG64 v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedCompareExchange64(LONG64 volatile* p, LONG64 exchange, LONG64 comparand) {
  // Same contract as the 32-bit form: the return value is what memory held before, and the
  // exchange took place only if that equals the comparand the caller passed.
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
  // A null comparand makes this a one-time publish: the caller that gets null back has installed
  // its pointer, while others receive the pointer already there and must dispose of their own.
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
// A full fence: loads and stores before it are ordered ahead of those after it, for both the
// compiler and the processor.
inline void KeMemoryBarrier(void) { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
#define MemoryBarrier() KeMemoryBarrier()
// A spin-wait hint that does not give up the thread, so a loop using it still needs another
// processor or thread to change the condition.
#define YieldProcessor() __builtin_ia32_pause()

// ---- Spin locks ----------------------------------------------------------------------------
typedef ULONG_PTR KSPIN_LOCK;
typedef KSPIN_LOCK* PKSPIN_LOCK;
typedef struct _KSPIN_LOCK_QUEUE {
  struct _KSPIN_LOCK_QUEUE* volatile Next;
  PKSPIN_LOCK volatile Lock;
} KSPIN_LOCK_QUEUE, *PKSPIN_LOCK_QUEUE;
// The caller supplies this record, usually on its stack, and the lock queues waiters through it.
// It must stay in place and unshared from acquire to release, and the release call needs nothing
// else because the lock and the previous IRQL are kept here.
typedef struct _KLOCK_QUEUE_HANDLE {
  KSPIN_LOCK_QUEUE LockQueue;
  KIRQL OldIrql;
} KLOCK_QUEUE_HANDLE, *PKLOCK_QUEUE_HANDLE;

void KeInitializeSpinLock(PKSPIN_LOCK SpinLock);
// Stores the previous IRQL through OldIrql, while KeAcquireSpinLockRaiseToDpc returns it. Both
// pair with KeReleaseSpinLock, which must be given that same value.
void KeAcquireSpinLockInternal(PKSPIN_LOCK SpinLock, PKIRQL OldIrql);
#define KeAcquireSpinLock(a, b) KeAcquireSpinLockInternal(a, b)
KIRQL KeAcquireSpinLockRaiseToDpc(PKSPIN_LOCK SpinLock);
void KeReleaseSpinLock(PKSPIN_LOCK SpinLock, KIRQL NewIrql);
// For callers already at DISPATCH_LEVEL, such as DPC routines: the IRQL is neither saved nor
// changed, so the partner is KeReleaseSpinLockFromDpcLevel and not KeReleaseSpinLock.
void KeAcquireSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock);
void KeReleaseSpinLockFromDpcLevel(PKSPIN_LOCK SpinLock);
BOOLEAN KeTestSpinLock(PKSPIN_LOCK SpinLock);
void KeAcquireInStackQueuedSpinLock(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle);
void KeReleaseInStackQueuedSpinLock(PKLOCK_QUEUE_HANDLE LockHandle);
void KeAcquireInStackQueuedSpinLockAtDpcLevel(PKSPIN_LOCK SpinLock, PKLOCK_QUEUE_HANDLE LockHandle);
void KeReleaseInStackQueuedSpinLockFromDpcLevel(PKLOCK_QUEUE_HANDLE LockHandle);

// Returns the entry that was first before the insert, or null if the list was empty, which tells a
// producer that it has just made the list non-empty. The list is protected only if other users of
// it take the same lock.
PLIST_ENTRY ExInterlockedInsertHeadList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry,
                                        PKSPIN_LOCK Lock);
PLIST_ENTRY ExInterlockedInsertTailList(PLIST_ENTRY ListHead, PLIST_ENTRY ListEntry,
                                        PKSPIN_LOCK Lock);
// Returns null on an empty list, so the result must be tested before CONTAINING_RECORD is applied
// to it.
PLIST_ENTRY ExInterlockedRemoveHeadList(PLIST_ENTRY ListHead, PKSPIN_LOCK Lock);

// ---- Dispatcher objects and waits ----------------------------------------------------------
typedef struct _DISPATCHER_HEADER {
  UCHAR Type;
  UCHAR Absolute;
  UCHAR Size;
  UCHAR Inserted;
  // The meaning depends on the object: for an event it is zero or nonzero, for a semaphore the
  // remaining count, and for a mutex 1 when free and lower when held.
  LONG SignalState;
  LIST_ENTRY WaitListHead;
} DISPATCHER_HEADER;

// A NotificationEvent stays signaled and releases its waiters until it is reset; a
// SynchronizationEvent releases one waiter and clears itself. Choosing the wrong one either lets
// later waits fall straight through or leaves waiters blocked.
typedef enum _EVENT_TYPE { NotificationEvent, SynchronizationEvent } EVENT_TYPE;
typedef enum _TIMER_TYPE { NotificationTimer, SynchronizationTimer } TIMER_TYPE;
typedef enum _WAIT_TYPE { WaitAll, WaitAny } WAIT_TYPE;
typedef enum _KWAIT_REASON { Executive = 0, UserRequest = 6, WrExecutive = 7 } KWAIT_REASON;
#define IO_NO_INCREMENT 0
#define EVENT_INCREMENT 1
#define SEMAPHORE_INCREMENT 1
#define MUTANT_INCREMENT 1
// A multiple wait on up to this many objects can pass a null WaitBlockArray. Beyond that, up to
// MAXIMUM_WAIT_OBJECTS, the caller must provide one KWAIT_BLOCK per object and keep the array
// alive for the whole wait.
#define THREAD_WAIT_OBJECTS 3
#define MAXIMUM_WAIT_OBJECTS 64

// The header sits at offset zero, as it does in the mutex, semaphore and timer, so the wait calls
// can take any of them as a plain PVOID. Moving it would break waits on the type.
typedef struct _KEVENT {
  DISPATCHER_HEADER Header;
} KEVENT, *PKEVENT, *PRKEVENT;
// KMUTEX and KMUTANT name the same structure. Ownership is per thread and recursive, so the owner
// must release as many times as it acquired.
typedef struct _KMUTANT {
  DISPATCHER_HEADER Header;
  LIST_ENTRY MutantListEntry;
  PVOID OwnerThread;
  BOOLEAN Abandoned;
  UCHAR ApcDisable;
} KMUTANT, KMUTEX, *PKMUTANT, *PKMUTEX, *PRKMUTEX;
typedef struct _KSEMAPHORE {
  DISPATCHER_HEADER Header;
  LONG Limit;
} KSEMAPHORE, *PKSEMAPHORE, *PRKSEMAPHORE;
typedef struct _KWAIT_BLOCK {
  PVOID Reserved[6];
} KWAIT_BLOCK, *PKWAIT_BLOCK;

void KeInitializeEvent(PRKEVENT Event, EVENT_TYPE Type, BOOLEAN State);
// Returns the previous signal state. A waiter may run and free the memory holding the event as
// soon as it is signaled, so the setter should not touch the event afterwards unless something
// else keeps it alive.
LONG KeSetEvent(PRKEVENT Event, KPRIORITY Increment, BOOLEAN Wait);
// Differs from KeClearEvent only in reporting the state that was there before; use the other when
// the result is not needed.
LONG KeResetEvent(PRKEVENT Event);
void KeClearEvent(PRKEVENT Event);
LONG KeReadStateEvent(PRKEVENT Event);
void KeInitializeMutex(PRKMUTEX Mutex, ULONG Level);
LONG KeReleaseMutex(PRKMUTEX Mutex, BOOLEAN Wait);
LONG KeReadStateMutex(PRKMUTEX Mutex);
void KeInitializeSemaphore(PRKSEMAPHORE Semaphore, LONG Count, LONG Limit);
LONG KeReleaseSemaphore(PRKSEMAPHORE Semaphore, KPRIORITY Increment, LONG Adjustment, BOOLEAN Wait);
// A null Timeout waits without limit, zero polls, a negative value is relative and a positive one
// is an absolute system time, in 100 ns units: -10000 means 1 ms from now. STATUS_TIMEOUT passes
// NT_SUCCESS, so compare with it explicitly when a timeout matters.
NTSTATUS KeWaitForSingleObject(PVOID Object, KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                               BOOLEAN Alertable, PLARGE_INTEGER Timeout);
// With WaitAny the status gives the index of the satisfied object as an offset from STATUS_WAIT_0;
// with WaitAll the objects are acquired together once all of them are signaled.
NTSTATUS KeWaitForMultipleObjects(ULONG Count, PVOID Object[], WAIT_TYPE WaitType,
                                  KWAIT_REASON WaitReason, KPROCESSOR_MODE WaitMode,
                                  BOOLEAN Alertable, PLARGE_INTEGER Timeout,
                                  PKWAIT_BLOCK WaitBlockArray);
#define KeWaitForMutexObject KeWaitForSingleObject
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE WaitMode, BOOLEAN Alertable,
                                PLARGE_INTEGER Interval);

// A fast mutex: acquired at APC level, not recursive.
typedef struct _FAST_MUTEX {
  LONG Count;
  PVOID Owner;
  ULONG Contention;
  KEVENT Event;
  ULONG OldIrql;
} FAST_MUTEX, *PFAST_MUTEX;
void ExInitializeFastMutex(PFAST_MUTEX FastMutex);
void ExAcquireFastMutex(PFAST_MUTEX FastMutex);
void ExReleaseFastMutex(PFAST_MUTEX FastMutex);
// Does not block: FALSE means the mutex is held elsewhere, and in that case ExReleaseFastMutex
// must not be called.
BOOLEAN ExTryToAcquireFastMutex(PFAST_MUTEX FastMutex);

// ---- Threads and processes -----------------------------------------------------------------
typedef struct _KTHREAD* PKTHREAD;
// PKTHREAD and PETHREAD point to the same incomplete type, so they convert without a cast and code
// using this header cannot look inside. The two process pointers are paired the same way.
typedef struct _KTHREAD* PETHREAD;
typedef struct _KPROCESS* PEPROCESS;
typedef struct _KPROCESS* PKPROCESS;
PKTHREAD KeGetCurrentThread(void);
#define PsGetCurrentThread() KeGetCurrentThread()
HANDLE PsGetCurrentProcessId(void);
HANDLE PsGetCurrentThreadId(void);
ULONG KeGetCurrentProcessorNumber(void);
ULONG KeQueryActiveProcessorCount(PKAFFINITY ActiveProcessors);
// The argument p is dropped when the macro expands: it is not evaluated and nothing is written
// through it, so callers should rely only on the returned number.
#define KeGetCurrentProcessorNumberEx(p) KeGetCurrentProcessorNumber()

typedef void (*PKSTART_ROUTINE)(PVOID StartContext);
// On success the caller owns the returned handle and must close it. Closing does not stop the
// thread; a driver that has to wait for its end takes an object reference through the handle
// first.
NTSTATUS PsCreateSystemThread(PHANDLE ThreadHandle, ULONG DesiredAccess,
                              POBJECT_ATTRIBUTES ObjectAttributes, HANDLE ProcessHandle,
                              PVOID ClientId, PKSTART_ROUTINE StartRoutine, PVOID StartContext);
NTSTATUS PsTerminateSystemThread(NTSTATUS ExitStatus);

// ---- DPCs and timers -----------------------------------------------------------------------
typedef struct _KDPC* PKDPC;
typedef void KDEFERRED_ROUTINE(struct _KDPC* Dpc, PVOID DeferredContext, PVOID SystemArgument1,
                               PVOID SystemArgument2);
typedef KDEFERRED_ROUTINE* PKDEFERRED_ROUTINE;
// The record itself is linked into the queue, so it must stay in nonpaged memory until its routine
// has started or it has been removed.
typedef struct _KDPC {
  UCHAR Type;
  UCHAR Importance;
  USHORT Number;
  LIST_ENTRY DpcListEntry;
  PKDEFERRED_ROUTINE DeferredRoutine;
  PVOID DeferredContext;
  PVOID SystemArgument1;
  PVOID SystemArgument2;
  PVOID volatile DpcData;  // non-null while queued
} KDPC, *PRKDPC;

typedef struct _KTIMER {
  DISPATCHER_HEADER Header;
  ULARGE_INTEGER DueTime;  // machine time in 100 ns units while inserted
  LIST_ENTRY TimerListEntry;
  struct _KDPC* Dpc;
  ULONG Processor;
  LONG Period;  // milliseconds
} KTIMER, *PKTIMER, *PRKTIMER;

void KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext);
// Returns FALSE if the DPC is already queued, and then the new system arguments are discarded. One
// run may therefore stand for several requests, so the routine should drain all pending work
// instead of assuming one item per call.
BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2);
// TRUE means the DPC was taken out before it ran. FALSE also covers a routine still running on
// another processor, so it is not enough on its own to free the context; KeFlushQueuedDpcs covers
// that case.
BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc);
void KeFlushQueuedDpcs(void);
void KeInitializeTimer(PKTIMER Timer);
void KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type);
BOOLEAN KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc);
// The two times use different units: DueTime is in 100 ns steps, negative for relative, while
// Period is in milliseconds. A DueTime of -10000000 with a Period of 500 fires after one second
// and then every half second. A Period of zero gives a single expiry. TRUE means the timer was
// already set and has been rearmed.
BOOLEAN KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc);
// Reports whether the timer was still queued. A DPC queued by an earlier expiry may still be
// pending or running, so teardown cancels first, then flushes DPCs, then frees.
BOOLEAN KeCancelTimer(PKTIMER Timer);
BOOLEAN KeReadStateTimer(PKTIMER Timer);

// ---- Interrupts ----------------------------------------------------------------------------
// A service routine runs at the interrupt's synchronize IRQL under its spin lock, on the line's
// own delivery thread; KeSynchronizeExecution runs a routine under the same lock and level.
typedef enum _KINTERRUPT_MODE { LevelSensitive, Latched } KINTERRUPT_MODE;
typedef struct _KINTERRUPT KINTERRUPT, *PKINTERRUPT;
// Returns TRUE only if its own device raised the interrupt; on a shared line FALSE lets the other
// routines be tried.
typedef BOOLEAN KSERVICE_ROUTINE(struct _KINTERRUPT* Interrupt, PVOID ServiceContext);
typedef KSERVICE_ROUTINE* PKSERVICE_ROUTINE;
typedef BOOLEAN KSYNCHRONIZE_ROUTINE(PVOID SynchronizeContext);
typedef KSYNCHRONIZE_ROUTINE* PKSYNCHRONIZE_ROUTINE;
// The service routine can run before this call returns, so ServiceContext and the device state it
// reads must be ready beforehand. SynchronizeIrql must be at least Irql. A null SpinLock makes the
// interrupt object use its own lock.
NTSTATUS IoConnectInterrupt(PKINTERRUPT* InterruptObject, PKSERVICE_ROUTINE ServiceRoutine,
                            PVOID ServiceContext, PKSPIN_LOCK SpinLock, ULONG Vector, KIRQL Irql,
                            KIRQL SynchronizeIrql, KINTERRUPT_MODE InterruptMode,
                            BOOLEAN ShareVector, KAFFINITY ProcessorEnableMask,
                            BOOLEAN FloatingSave);
void IoDisconnectInterrupt(PKINTERRUPT InterruptObject);
// Returns whatever the routine returned. The routine runs at device level, so it must be short and
// may touch only nonpaged data.
BOOLEAN KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                               PVOID SynchronizeContext);
KIRQL KeAcquireInterruptSpinLock(PKINTERRUPT Interrupt);
void KeReleaseInterruptSpinLock(PKINTERRUPT Interrupt, KIRQL OldIrql);

// ---- Time ----------------------------------------------------------------------------------
void KeQueryTickCountInternal(PLARGE_INTEGER TickCount);
#define KeQueryTickCount(CurrentCount) KeQueryTickCountInternal(CurrentCount)
// The length of one tick in 100 ns units, used to turn tick counts into time: with an increment of
// 156250, 64 ticks come to 10000000 units, or one second.
ULONG KeQueryTimeIncrement(void);
// The counter is meaningful only together with the frequency, in counts per second, which is
// stored through the pointer if it is not null. Multiplying a large count before dividing can
// overflow 64 bits.
LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency);
void KeQuerySystemTimeInternal(PLARGE_INTEGER CurrentTime);
#define KeQuerySystemTime(CurrentTime) KeQuerySystemTimeInternal(CurrentTime)
ULONGLONG KeQueryInterruptTime(void);
// Spins for the whole delay and keeps the processor busy, so it suits waits of a few microseconds;
// longer waits at PASSIVE_LEVEL belong in KeDelayExecutionThread.
void KeStallExecutionProcessor(ULONG MicroSeconds);
void ExSystemTimeToLocalTime(PLARGE_INTEGER SystemTime, PLARGE_INTEGER LocalTime);
void ExLocalTimeToSystemTime(PLARGE_INTEGER LocalTime, PLARGE_INTEGER SystemTime);
typedef struct _TIME_FIELDS {
  CSHORT Year;
  CSHORT Month;
  CSHORT Day;
  CSHORT Hour;
  CSHORT Minute;
  CSHORT Second;
  CSHORT Milliseconds;
  CSHORT Weekday;
} TIME_FIELDS, *PTIME_FIELDS;
// Splits the value as given, with no time zone adjustment. For local fields, pass the time through
// ExSystemTimeToLocalTime first.
void RtlTimeToTimeFields(PLARGE_INTEGER Time, PTIME_FIELDS TimeFields);

// ---- Pool ----------------------------------------------------------------------------------
typedef enum _POOL_TYPE {
  // Bit 0 separates paged from nonpaged types and 4 adds cache alignment: PagedPoolCacheAligned is
  // 1 + 4 = 5, while NonPagedPoolNx, 512, has bit 0 clear and is nonpaged. NonPagedPoolExecute
  // shares the value 0, so the two cannot be told apart.
  NonPagedPool = 0,
  NonPagedPoolExecute = 0,
  PagedPool = 1,
  NonPagedPoolMustSucceed = 2,
  NonPagedPoolCacheAligned = 4,
  PagedPoolCacheAligned = 5,
  NonPagedPoolNx = 512,
} POOL_TYPE;
// Returns null when memory runs out, and the contents are not zeroed. The tag is needed again by
// ExFreePoolWithTag, so the two calls should share one constant.
PVOID ExAllocatePoolWithTag(POOL_TYPE PoolType, SIZE_T NumberOfBytes, ULONG Tag);
PVOID ExAllocatePool(POOL_TYPE PoolType, SIZE_T NumberOfBytes);
void ExFreePoolWithTag(PVOID P, ULONG Tag);
void ExFreePool(PVOID P);

// ---- Physical memory, register access, MDLs ------------------------------------------------
typedef enum _MEMORY_CACHING_TYPE_ORIG { MmFrameBufferCached = 2 } MEMORY_CACHING_TYPE_ORIG;
typedef enum _MEMORY_CACHING_TYPE {
  MmNonCached = 0,
  MmCached = 1,
  // Takes the value 2 from the older enum, so the names after it count on from there:
  // MmHardwareCoherentCached is 3 and MmMaximumCacheType is 6. Inserting a name here would shift
  // them.
  MmWriteCombined = MmFrameBufferCached,
  MmHardwareCoherentCached,
  MmNonCachedUnordered,
  MmUSWCCached,
  MmMaximumCacheType,
  MmNotMapped = -1
} MEMORY_CACHING_TYPE;
PVOID MmAllocateContiguousMemory(SIZE_T NumberOfBytes, PHYSICAL_ADDRESS HighestAcceptableAddress);
// A nonzero BoundaryAddressMultiple keeps the block from crossing a multiple of that address: with
// 0x10000 it lies within one 64 KB window. Zero means no such limit. Null is returned when no
// suitable range is found.
PVOID MmAllocateContiguousMemorySpecifyCache(SIZE_T NumberOfBytes,
                                             PHYSICAL_ADDRESS LowestAcceptableAddress,
                                             PHYSICAL_ADDRESS HighestAcceptableAddress,
                                             PHYSICAL_ADDRESS BoundaryAddressMultiple,
                                             MEMORY_CACHING_TYPE CacheType);
void MmFreeContiguousMemory(PVOID BaseAddress);
// Translates one address. Neighbouring virtual pages need not be neighbours in physical memory, so
// a buffer that was not allocated as contiguous must be translated page by page.
PHYSICAL_ADDRESS MmGetPhysicalAddress(PVOID BaseAddress);
PVOID MmMapIoSpace(PHYSICAL_ADDRESS PhysicalAddress, SIZE_T NumberOfBytes,
                   MEMORY_CACHING_TYPE CacheType);
// NumberOfBytes must match the size given to MmMapIoSpace, so the driver has to keep it together
// with the mapped address.
void MmUnmapIoSpace(PVOID BaseAddress, SIZE_T NumberOfBytes);

// Each width has its own routine because a device can react to the size of an access; a 32-bit
// register should be read with the ULONG form and not as four bytes.
UCHAR READ_REGISTER_UCHAR(volatile UCHAR* Register);
USHORT READ_REGISTER_USHORT(volatile USHORT* Register);
ULONG READ_REGISTER_ULONG(volatile ULONG* Register);
void WRITE_REGISTER_UCHAR(volatile UCHAR* Register, UCHAR Value);
void WRITE_REGISTER_USHORT(volatile USHORT* Register, USHORT Value);
void WRITE_REGISTER_ULONG(volatile ULONG* Register, ULONG Value);
void READ_REGISTER_BUFFER_UCHAR(volatile UCHAR* Register, PUCHAR Buffer, ULONG Count);
void WRITE_REGISTER_BUFFER_UCHAR(volatile UCHAR* Register, PUCHAR Buffer, ULONG Count);

// Describes a buffer by page: StartVa is the page-aligned start and ByteOffset the distance into
// that first page. A buffer at an address ending in 0x1234 has a StartVa ending in 0x1000 and a
// ByteOffset of 0x234.
typedef struct _MDL {
  struct _MDL* Next;
  CSHORT Size;
  CSHORT MdlFlags;
  PEPROCESS Process;
  // Meaningful only once the flags say that the buffer has a system address, through
  // MDL_MAPPED_TO_SYSTEM_VA or MDL_SOURCE_IS_NONPAGED_POOL.
  PVOID MappedSystemVa;
  PVOID StartVa;
  ULONG ByteCount;
  ULONG ByteOffset;
} MDL, *PMDL;
#define MDL_MAPPED_TO_SYSTEM_VA 0x0001
#define MDL_PAGES_LOCKED 0x0002
#define MDL_SOURCE_IS_NONPAGED_POOL 0x0004
typedef enum _LOCK_OPERATION { IoReadAccess, IoWriteAccess, IoModifyAccess } LOCK_OPERATION;
typedef enum _MM_PAGE_PRIORITY {
  LowPagePriority,
  NormalPagePriority = 16,
  HighPagePriority = 32
} MM_PAGE_PRIORITY;
// Combined by OR into the Priority argument of the mapping calls; its bit lies clear of the
// priorities 0, 16 and 32.
#define MdlMappingNoExecute 0x40000000
// Only describes the range. Before the MDL is used for a transfer, its pages must be filled in by
// MmBuildMdlForNonPagedPool for nonpaged pool or by MmProbeAndLockPages for other memory, and
// pages locked that way must be unlocked before IoFreeMdl.
PMDL IoAllocateMdl(PVOID VirtualAddress, ULONG Length, BOOLEAN SecondaryBuffer, BOOLEAN ChargeQuota,
                   struct _IRP* Irp);
void IoFreeMdl(PMDL Mdl);
void MmBuildMdlForNonPagedPool(PMDL Mdl);
void MmProbeAndLockPages(PMDL Mdl, KPROCESSOR_MODE AccessMode, LOCK_OPERATION Operation);
void MmUnlockPages(PMDL Mdl);
// Can return null when no mapping is available, so the result needs a test before use. An existing
// system mapping is reused.
PVOID MmGetSystemAddressForMdlSafe(PMDL Mdl, ULONG Priority);
// Pages for sharing with user mode: mapped for the kernel (KernelMode) and into the requesting
// process (UserMode), unmapped before the pages are freed; the MDL is then freed with ExFreePool.
PMDL MmAllocatePagesForMdl(PHYSICAL_ADDRESS LowAddress, PHYSICAL_ADDRESS HighAddress,
                           PHYSICAL_ADDRESS SkipBytes, SIZE_T TotalBytes);
// May deliver fewer bytes than TotalBytes, so a non-null result still has to be checked with
// MmGetMdlByteCount.
PMDL MmAllocatePagesForMdlEx(PHYSICAL_ADDRESS LowAddress, PHYSICAL_ADDRESS HighAddress,
                             PHYSICAL_ADDRESS SkipBytes, SIZE_T TotalBytes,
                             MEMORY_CACHING_TYPE CacheType, ULONG Flags);
void MmFreePagesFromMdl(PMDL MemoryDescriptorList);
PVOID MmMapLockedPagesSpecifyCache(PMDL MemoryDescriptorList, KPROCESSOR_MODE AccessMode,
                                   MEMORY_CACHING_TYPE CacheType, PVOID RequestedAddress,
                                   ULONG BugCheckOnFailure, ULONG Priority);
// BaseAddress is the address that the mapping call returned. A user mapping exists only in the
// process it was made in, so it has to be unmapped in that process's context.
void MmUnmapLockedPages(PVOID BaseAddress, PMDL MemoryDescriptorList);
inline ULONG MmGetMdlByteCount(PMDL Mdl) { return Mdl->ByteCount; }
// Rebuilds the address that the MDL was made for. It may belong to a user process, so kernel code
// that needs the data from another context uses MmGetSystemAddressForMdlSafe instead.
inline PVOID MmGetMdlVirtualAddress(PMDL Mdl) { return (PCHAR)Mdl->StartVa + Mdl->ByteOffset; }

// ---- Objects -------------------------------------------------------------------------------
typedef struct _OBJECT_TYPE* POBJECT_TYPE;
// A pointer to the type pointer: callers pass *IoFileObjectType, not the variable itself, to the
// reference calls.
extern POBJECT_TYPE* IoFileObjectType;
extern POBJECT_TYPE* ExEventObjectType;
LONG_PTR ObfReferenceObject(PVOID Object);
LONG_PTR ObfDereferenceObject(PVOID Object);
#define ObReferenceObject(o) ObfReferenceObject(o)
#define ObDereferenceObject(o) ObfDereferenceObject(o)
NTSTATUS ObReferenceObjectByPointer(PVOID Object, ACCESS_MASK DesiredAccess,
                                    POBJECT_TYPE ObjectType, KPROCESSOR_MODE AccessMode);
// On success the object carries a reference that the caller must drop with ObDereferenceObject; it
// stays valid after the handle is closed. User handles must be resolved in the owning process,
// with UserMode so that access is checked.
NTSTATUS ObReferenceObjectByHandle(HANDLE Handle, ACCESS_MASK DesiredAccess,
                                   POBJECT_TYPE ObjectType, KPROCESSOR_MODE AccessMode,
                                   PVOID* Object, PVOID HandleInformation);
NTSTATUS ZwClose(HANDLE Handle);
// The mode argument is dropped, so the expansion is the same ZwClose call for either mode.
#define ObCloseHandle(h, mode) ZwClose(h)

// ---- Text ----------------------------------------------------------------------------------
void RtlInitUnicodeString(PUNICODE_STRING DestinationString, PCWSTR SourceString);
// Like RtlInitUnicodeString, this points the descriptor at the caller's characters without copying
// them, so the source must outlive it.
void RtlInitAnsiString(PANSI_STRING DestinationString, PCSTR SourceString);
// Copies no more than the destination's MaximumLength and gives no status, so a string that is too
// long is cut short. The destination's Buffer must already be set up.
void RtlCopyUnicodeString(PUNICODE_STRING DestinationString, PCUNICODE_STRING SourceString);
BOOLEAN RtlEqualUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2,
                              BOOLEAN CaseInSensitive);
LONG RtlCompareUnicodeString(PCUNICODE_STRING String1, PCUNICODE_STRING String2,
                             BOOLEAN CaseInSensitive);
// With AllocateDestinationString TRUE the buffer is allocated here and the caller must release it
// with RtlFreeUnicodeString; with FALSE the destination must already have room.
NTSTATUS RtlAnsiStringToUnicodeString(PUNICODE_STRING DestinationString, PCANSI_STRING SourceString,
                                      BOOLEAN AllocateDestinationString);
void RtlFreeUnicodeString(PUNICODE_STRING UnicodeString);
NTSTATUS RtlStringFromGUID(const GUID& Guid, PUNICODE_STRING GuidString);
#define RtlZeroMemory(d, n) __builtin_memset((d), 0, (n))
// The length comes before the fill byte, the reverse of memset, so the macro swaps them. Code
// converted from memset must swap its arguments too.
#define RtlFillMemory(d, n, f) __builtin_memset((d), (f), (n))
// The ranges must not overlap; shifting data within one buffer needs RtlMoveMemory.
#define RtlCopyMemory(d, s, n) __builtin_memcpy((d), (s), (n))
#define RtlMoveMemory(d, s, n) __builtin_memmove((d), (s), (n))
#define RtlEqualMemory(a, b, n) (__builtin_memcmp((a), (b), (n)) == 0)
// Returns how many leading bytes match, not a sign or a flag. Equal buffers give Length, so a
// memcmp-style test against zero would be wrong.
SIZE_T RtlCompareMemory(const void* Source1, const void* Source2, SIZE_T Length);

// ---- Security ------------------------------------------------------------------------------
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x1FF)
#define FILE_GENERIC_READ (STANDARD_RIGHTS_READ | FILE_READ_DATA | 0x0080 | 0x0008 | SYNCHRONIZE)
#define FILE_GENERIC_WRITE \
  (STANDARD_RIGHTS_WRITE | FILE_WRITE_DATA | 0x0100 | 0x0010 | 0x0004 | SYNCHRONIZE)

// ---- I/O control codes ---------------------------------------------------------------------
#ifndef CTL_CODE
#define CTL_CODE(DeviceType, Function, Method, Access)                                \
  (((ULONG)(DeviceType) << 16) | ((ULONG)(Access) << 14) | ((ULONG)(Function) << 2) | \
   (ULONG)(Method))
// These names share the guard of CTL_CODE, so an earlier header that defines that macro must
// supply them as well.
#define METHOD_BUFFERED 0
#define METHOD_IN_DIRECT 1
#define METHOD_OUT_DIRECT 2
#define METHOD_NEITHER 3
#define FILE_ANY_ACCESS 0
#define FILE_READ_ACCESS 0x0001
#define FILE_WRITE_ACCESS 0x0002
#define FILE_DEVICE_UNKNOWN 0x00000022
#endif
// The transfer method is in the low two bits. CTL_CODE(0x22, 0x800, METHOD_NEITHER,
// FILE_ANY_ACCESS) is 0x220000 + 0x2000 + 3 = 0x222003, and masking with 3 gives back
// METHOD_NEITHER.
#define METHOD_FROM_CTL_CODE(c) ((ULONG)((c) & 3))
typedef ULONG DEVICE_TYPE;
#define FILE_DEVICE_SECURE_OPEN 0x00000100
#define FILE_AUTOGENERATED_DEVICE_NAME 0x00000080

// ---- Driver, device and file objects -------------------------------------------------------
struct _IRP;
struct _DEVICE_OBJECT;
struct _DRIVER_OBJECT;
typedef NTSTATUS DRIVER_INITIALIZE(struct _DRIVER_OBJECT* DriverObject,
                                   PUNICODE_STRING RegistryPath);
typedef DRIVER_INITIALIZE* PDRIVER_INITIALIZE;
typedef NTSTATUS DRIVER_ADD_DEVICE(struct _DRIVER_OBJECT* DriverObject,
                                   struct _DEVICE_OBJECT* PhysicalDeviceObject);
typedef DRIVER_ADD_DEVICE* PDRIVER_ADD_DEVICE;
typedef void DRIVER_UNLOAD(struct _DRIVER_OBJECT* DriverObject);
typedef DRIVER_UNLOAD* PDRIVER_UNLOAD;
typedef NTSTATUS DRIVER_DISPATCH(struct _DEVICE_OBJECT* DeviceObject, struct _IRP* Irp);
typedef DRIVER_DISPATCH* PDRIVER_DISPATCH;
// Entered with the cancel spin lock held. The routine must release it with
// IoReleaseCancelSpinLock, passing the request's CancelIrql, before it completes the request.
typedef void DRIVER_CANCEL(struct _DEVICE_OBJECT* DeviceObject, struct _IRP* Irp);
typedef DRIVER_CANCEL* PDRIVER_CANCEL;
// Returning STATUS_MORE_PROCESSING_REQUIRED stops completion at this driver, which then owns the
// request again and must complete or free it later. Other values let completion continue upward.
typedef NTSTATUS IO_COMPLETION_ROUTINE(struct _DEVICE_OBJECT* DeviceObject, struct _IRP* Irp,
                                       PVOID Context);
typedef IO_COMPLETION_ROUTINE* PIO_COMPLETION_ROUTINE;

#define IRP_MJ_CREATE 0x00
#define IRP_MJ_CLOSE 0x02
#define IRP_MJ_READ 0x03
#define IRP_MJ_WRITE 0x04
#define IRP_MJ_DEVICE_CONTROL 0x0e
#define IRP_MJ_INTERNAL_DEVICE_CONTROL 0x0f
#define IRP_MJ_SHUTDOWN 0x10
#define IRP_MJ_CLEANUP 0x12
#define IRP_MJ_POWER 0x16
#define IRP_MJ_SYSTEM_CONTROL 0x17
#define IRP_MJ_PNP 0x1b
#define IRP_MJ_MAXIMUM_FUNCTION 0x1b

// Minor codes mean something only beside their major code: 0x00 is IRP_MN_START_DEVICE under PNP
// but IRP_MN_WAIT_WAKE under POWER, and 0x02 is a removal in one and IRP_MN_SET_POWER in the
// other.
#define IRP_MN_START_DEVICE 0x00
#define IRP_MN_QUERY_REMOVE_DEVICE 0x01
#define IRP_MN_REMOVE_DEVICE 0x02
#define IRP_MN_CANCEL_REMOVE_DEVICE 0x03
#define IRP_MN_STOP_DEVICE 0x04
#define IRP_MN_QUERY_STOP_DEVICE 0x05
#define IRP_MN_CANCEL_STOP_DEVICE 0x06
#define IRP_MN_QUERY_INTERFACE 0x08
#define IRP_MN_QUERY_CAPABILITIES 0x09
#define IRP_MN_SURPRISE_REMOVAL 0x17
#define IRP_MN_WAIT_WAKE 0x00
#define IRP_MN_SET_POWER 0x02
#define IRP_MN_QUERY_POWER 0x03

// Selects how reads and writes carry their data: with this flag through SystemBuffer, with
// DO_DIRECT_IO through MdlAddress. Device control requests ignore both and follow the method in
// their control code.
#define DO_BUFFERED_IO 0x00000004
#define DO_EXCLUSIVE 0x00000008
#define DO_DIRECT_IO 0x00000010
#define DO_DEVICE_INITIALIZING 0x00000080
#define DO_POWER_PAGABLE 0x00002000

typedef struct _DRIVER_EXTENSION {
  struct _DRIVER_OBJECT* DriverObject;
  PDRIVER_ADD_DEVICE AddDevice;
  ULONG Count;
  UNICODE_STRING ServiceKeyName;
} DRIVER_EXTENSION, *PDRIVER_EXTENSION;

typedef struct _DRIVER_OBJECT {
  CSHORT Type;
  CSHORT Size;
  struct _DEVICE_OBJECT* DeviceObject;
  ULONG Flags;
  PVOID DriverStart;
  ULONG DriverSize;
  PVOID DriverSection;
  PDRIVER_EXTENSION DriverExtension;
  UNICODE_STRING DriverName;
  PUNICODE_STRING HardwareDatabase;
  PVOID FastIoDispatch;
  PDRIVER_INITIALIZE DriverInit;
  PVOID DriverStartIo;
  PDRIVER_UNLOAD DriverUnload;
  // Indexed directly by the major code. The highest code is 0x1b, so the array needs one more, 28
  // entries.
  PDRIVER_DISPATCH MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
} DRIVER_OBJECT, *PDRIVER_OBJECT;

// The device queue records that a device object embeds; this kernel queues requests itself and
// leaves them unused.
typedef struct _KDEVICE_QUEUE_ENTRY {
  LIST_ENTRY DeviceListEntry;
  ULONG SortKey;
  BOOLEAN Inserted;
} KDEVICE_QUEUE_ENTRY, *PKDEVICE_QUEUE_ENTRY;
typedef struct _KDEVICE_QUEUE {
  CSHORT Type;
  CSHORT Size;
  LIST_ENTRY DeviceListHead;
  KSPIN_LOCK Lock;
  BOOLEAN Busy;
} KDEVICE_QUEUE, *PKDEVICE_QUEUE;
typedef struct _WAIT_CONTEXT_BLOCK {
  KDEVICE_QUEUE_ENTRY WaitQueueEntry;
  PVOID DeviceRoutine;
  PVOID DeviceContext;
  ULONG NumberOfMapRegisters;
  PVOID DeviceObject;
  PVOID CurrentIrp;
  PKDPC BufferChainingDpc;
} WAIT_CONTEXT_BLOCK, *PWAIT_CONTEXT_BLOCK;

typedef struct _DEVICE_OBJECT {
  CSHORT Type;
  USHORT Size;
  LONG ReferenceCount;
  struct _DRIVER_OBJECT* DriverObject;
  // Links the devices of one driver, starting at the driver object's DeviceObject. Stacking is a
  // separate chain: AttachedDevice leads to the device layered on top of this one.
  struct _DEVICE_OBJECT* NextDevice;
  struct _DEVICE_OBJECT* AttachedDevice;
  struct _IRP* CurrentIrp;
  struct _IO_TIMER* Timer;
  ULONG Flags;
  ULONG Characteristics;
  struct _VPB* Vpb;
  PVOID DeviceExtension;
  DEVICE_TYPE DeviceType;
  // The number of stack locations a request sent to this device needs. It grows when the device is
  // attached above another, so it should be read when the request is allocated.
  CCHAR StackSize;
  union {
    LIST_ENTRY ListEntry;
    WAIT_CONTEXT_BLOCK Wcb;
  } Queue;
  ULONG AlignmentRequirement;
  KDEVICE_QUEUE DeviceQueue;
  KDPC Dpc;
  ULONG ActiveThreadCount;
  PVOID SecurityDescriptor;
  KEVENT DeviceLock;
  USHORT SectorSize;
  USHORT Spare1;
  PVOID DeviceObjectExtension;  // the kernel's own record of the device
  PVOID Reserved;
} DEVICE_OBJECT, *PDEVICE_OBJECT;
// Drivers reach these fields by offset, so the size is pinned: adding, removing or resizing a
// field stops the build here.
static_assert(sizeof(DEVICE_OBJECT) == 328);

typedef struct _FILE_OBJECT {
  CSHORT Type;
  CSHORT Size;
  PDEVICE_OBJECT DeviceObject;
  struct _VPB* Vpb;
  // FsContext and FsContext2 are free for the driver that handles the open; state stored at create
  // time is found here again on later requests for the same open.
  PVOID FsContext;
  PVOID FsContext2;
  PVOID SectionObjectPointer;
  PVOID PrivateCacheMap;
  NTSTATUS FinalStatus;
  struct _FILE_OBJECT* RelatedFileObject;
  BOOLEAN LockOperation;
  BOOLEAN DeletePending;
  BOOLEAN ReadAccess;
  BOOLEAN WriteAccess;
  BOOLEAN DeleteAccess;
  BOOLEAN SharedRead;
  BOOLEAN SharedWrite;
  BOOLEAN SharedDelete;
  ULONG Flags;
  UNICODE_STRING FileName;
  LARGE_INTEGER CurrentByteOffset;
  ULONG volatile Waiters;
  ULONG volatile Busy;
  PVOID LastLock;
  KEVENT Lock;
  KEVENT Event;
  PVOID CompletionContext;
  KSPIN_LOCK IrpListLock;
  LIST_ENTRY IrpList;
  PVOID KernelRecord;  // the kernel's own record of the open instance, in its extension's place
} FILE_OBJECT, *PFILE_OBJECT;
static_assert(sizeof(FILE_OBJECT) == 216);

// Status and Pointer share storage, so on a 64-bit build Information begins at offset 8 although
// Status takes only four bytes.
typedef struct _IO_STATUS_BLOCK {
  union {
    NTSTATUS Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
} IO_STATUS_BLOCK, *PIO_STATUS_BLOCK;
typedef void (*PIO_APC_ROUTINE)(PVOID ApcContext, PIO_STATUS_BLOCK IoStatusBlock, ULONG Reserved);

// ---- Sections --------------------------------------------------------------------------------
// "\Device\PhysicalMemory" is the one section: views of machine memory, RAM as memory and
// device registers as register windows.
typedef enum _SECTION_INHERIT { ViewShare = 1, ViewUnmap = 2 } SECTION_INHERIT;
#define SECTION_QUERY 0x0001
#define SECTION_MAP_WRITE 0x0002
#define SECTION_MAP_READ 0x0004
#define SECTION_MAP_EXECUTE 0x0008
#define SECTION_EXTEND_SIZE 0x0010
// The low part, 0x1F, is the sum of the five section rights above: 1 + 2 + 4 + 8 + 0x10.
#define SECTION_ALL_ACCESS 0x000F001F
#define PAGE_READONLY 0x02
#define PAGE_READWRITE 0x04
// A modifier, not a protection by itself: it is combined with one, as in PAGE_READWRITE |
// PAGE_NOCACHE, which is 0x204.
#define PAGE_NOCACHE 0x200
#define PAGE_WRITECOMBINE 0x400
#define NtCurrentProcess() ((HANDLE)(LONG_PTR)-1)
#define ZwCurrentProcess() NtCurrentProcess()
NTSTATUS ZwOpenSection(PHANDLE SectionHandle, ACCESS_MASK DesiredAccess,
                       POBJECT_ATTRIBUTES ObjectAttributes);
// BaseAddress, SectionOffset and ViewSize are both read and written. The offset may be rounded
// down to the mapping granularity, so the caller must use the returned offset to find its bytes
// within the view.
NTSTATUS ZwMapViewOfSection(HANDLE SectionHandle, HANDLE ProcessHandle, PVOID* BaseAddress,
                            ULONG_PTR ZeroBits, SIZE_T CommitSize, PLARGE_INTEGER SectionOffset,
                            PSIZE_T ViewSize, SECTION_INHERIT InheritDisposition,
                            ULONG AllocationType, ULONG Win32Protection);
NTSTATUS ZwUnmapViewOfSection(HANDLE ProcessHandle, PVOID BaseAddress);

// ---- Plug and Play resources and interfaces ------------------------------------------------
typedef enum _INTERFACE_TYPE {
  InterfaceTypeUndefined = -1,
  Internal = 0,
  Isa = 1,
  PCIBus = 5
} INTERFACE_TYPE;
#define CmResourceTypeNull 0
#define CmResourceTypePort 1
#define CmResourceTypeInterrupt 2
#define CmResourceTypeMemory 3
#define CmResourceTypeDma 4
#define CmResourceTypeDeviceSpecific 5
#define CmResourceTypeBusNumber 6
typedef enum _CM_SHARE_DISPOSITION {
  CmResourceShareUndetermined = 0,
  CmResourceShareDeviceExclusive,
  CmResourceShareDriverExclusive,
  CmResourceShareShared
} CM_SHARE_DISPOSITION;
#define CM_RESOURCE_INTERRUPT_LEVEL_SENSITIVE 0
#define CM_RESOURCE_INTERRUPT_LATCHED 1
#pragma pack(push, 4)
// Type selects the member of u that is valid. The 4-byte packing matters: the 4-byte head plus the
// 16-byte interrupt member makes 20, whereas natural alignment of the 8-byte fields would pad it
// to 24.
typedef struct _CM_PARTIAL_RESOURCE_DESCRIPTOR {
  UCHAR Type;
  UCHAR ShareDisposition;
  USHORT Flags;
  union {
    struct {
      PHYSICAL_ADDRESS Start;
      ULONG Length;
    } Generic, Port, Memory;
    struct {
      ULONG Level;
      ULONG Vector;
      KAFFINITY Affinity;
    } Interrupt;
    struct {
      ULONG Data[3];
    } DeviceSpecificData;
  } u;
} CM_PARTIAL_RESOURCE_DESCRIPTOR, *PCM_PARTIAL_RESOURCE_DESCRIPTOR;
typedef struct _CM_PARTIAL_RESOURCE_LIST {
  USHORT Version;
  USHORT Revision;
  ULONG Count;
  // Declared with one element but followed by Count of them. A resource list holding one full
  // descriptor with three partial ones takes 40 + 2 * 20 = 80 bytes.
  CM_PARTIAL_RESOURCE_DESCRIPTOR PartialDescriptors[1];
} CM_PARTIAL_RESOURCE_LIST, *PCM_PARTIAL_RESOURCE_LIST;
typedef struct _CM_FULL_RESOURCE_DESCRIPTOR {
  INTERFACE_TYPE InterfaceType;
  ULONG BusNumber;
  CM_PARTIAL_RESOURCE_LIST PartialResourceList;
} CM_FULL_RESOURCE_DESCRIPTOR, *PCM_FULL_RESOURCE_DESCRIPTOR;
typedef struct _CM_RESOURCE_LIST {
  ULONG Count;
  // Indexing works only for the first element once a descriptor holds more than one partial
  // resource: with two it takes 56 bytes, while List[1] would look 36 bytes on. Later ones must be
  // reached by walking.
  CM_FULL_RESOURCE_DESCRIPTOR List[1];
} CM_RESOURCE_LIST, *PCM_RESOURCE_LIST;
#pragma pack(pop)
static_assert(sizeof(CM_PARTIAL_RESOURCE_DESCRIPTOR) == 20);
static_assert(sizeof(CM_FULL_RESOURCE_DESCRIPTOR) == 36);
static_assert(sizeof(CM_RESOURCE_LIST) == 40);

typedef void (*PINTERFACE_REFERENCE)(PVOID Context);
typedef void (*PINTERFACE_DEREFERENCE)(PVOID Context);
// The common head of a queried interface; specific interfaces place their function pointers after
// it. The holder must call InterfaceDereference with Context when it is done.
typedef struct _INTERFACE {
  USHORT Size;
  USHORT Version;
  PVOID Context;
  PINTERFACE_REFERENCE InterfaceReference;
  PINTERFACE_DEREFERENCE InterfaceDereference;
} INTERFACE, *PINTERFACE;

typedef enum _DEVICE_POWER_STATE {
  PowerDeviceUnspecified = 0,
  // The values run one ahead of the state's number: D0 is 1 and D3 is 4. A larger value means less
  // power, so states can be compared, provided PowerDeviceUnspecified is ruled out first.
  PowerDeviceD0,
  PowerDeviceD1,
  PowerDeviceD2,
  PowerDeviceD3,
  PowerDeviceMaximum
} DEVICE_POWER_STATE;
typedef enum _SYSTEM_POWER_STATE {
  PowerSystemUnspecified = 0,
  PowerSystemWorking = 1
} SYSTEM_POWER_STATE;
typedef enum _POWER_STATE_TYPE { SystemPowerState = 0, DevicePowerState } POWER_STATE_TYPE;
// Nothing in the union says which member is valid; the POWER_STATE_TYPE passed beside it decides.
typedef union _POWER_STATE {
  SYSTEM_POWER_STATE SystemState;
  DEVICE_POWER_STATE DeviceState;
} POWER_STATE;

// ---- I/O requests --------------------------------------------------------------------------
typedef struct _IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  UCHAR Flags;
  UCHAR Control;
  union {
    struct {
      PVOID SecurityContext;
      ULONG Options;
      USHORT FileAttributes;
      USHORT ShareAccess;
      ULONG EaLength;
    } Create;
    struct {
      ULONG Length;
      // The alignment widens the slot to pointer size, placing Key at offset 8 and ByteOffset at
      // 16 on a 64-bit build, as drivers expect.
      ULONG POINTER_ALIGNMENT Key;
      LARGE_INTEGER ByteOffset;
    } Read, Write;
    struct {
      ULONG OutputBufferLength;
      ULONG POINTER_ALIGNMENT InputBufferLength;
      ULONG POINTER_ALIGNMENT IoControlCode;
      // The requestor's own input pointer for METHOD_NEITHER. It is usable only in that process's
      // context and must be probed and guarded before it is read.
      PVOID Type3InputBuffer;
    } DeviceIoControl;
    struct {
      const GUID* InterfaceType;
      USHORT Size;
      USHORT Version;
      PINTERFACE Interface;
      PVOID InterfaceSpecificData;
    } QueryInterface;
    struct {
      // The two lists describe the same resources in the same order: the first in bus terms, the
      // second in the form used for mapping registers and connecting interrupts.
      PCM_RESOURCE_LIST AllocatedResources;
      PCM_RESOURCE_LIST AllocatedResourcesTranslated;
    } StartDevice;
    struct {
      ULONG SystemContext;
      POWER_STATE_TYPE POINTER_ALIGNMENT Type;
      POWER_STATE POINTER_ALIGNMENT State;
      ULONG POINTER_ALIGNMENT ShutdownType;
    } Power;
    struct {
      PVOID Argument1;
      PVOID Argument2;
      PVOID Argument3;
      PVOID Argument4;
    } Others;
  } Parameters;
  PDEVICE_OBJECT DeviceObject;
  PFILE_OBJECT FileObject;
  // This routine belongs to the driver above the location's owner. It and Context come last so
  // that copying a location can stop just short of them.
  PIO_COMPLETION_ROUTINE CompletionRoutine;
  PVOID Context;
} IO_STACK_LOCATION, *PIO_STACK_LOCATION;
#define SL_PENDING_RETURNED 0x01
#define SL_INVOKE_ON_CANCEL 0x20
#define SL_INVOKE_ON_SUCCESS 0x40
#define SL_INVOKE_ON_ERROR 0x80

typedef struct _IRP {
  CSHORT Type;
  USHORT Size;
  PMDL MdlAddress;
  ULONG Flags;
  union {
    struct _IRP* MasterIrp;
    LONG IrpCount;
    PVOID SystemBuffer;
  } AssociatedIrp;
  LIST_ENTRY ThreadListEntry;
  IO_STATUS_BLOCK IoStatus;
  KPROCESSOR_MODE RequestorMode;
  BOOLEAN PendingReturned;
  CHAR StackCount;
  // Moves together with CurrentStackLocation: both go down when the request is passed on and up as
  // it is completed, so any code adjusting one must adjust the other.
  CHAR CurrentLocation;
  BOOLEAN volatile Cancel;
  KIRQL CancelIrql;
  CCHAR ApcEnvironment;
  UCHAR AllocationFlags;
  PIO_STATUS_BLOCK UserIosb;
  PKEVENT UserEvent;
  union {
    struct {
      PIO_APC_ROUTINE UserApcRoutine;
      PVOID UserApcContext;
    } AsynchronousParameters;
    LARGE_INTEGER AllocationSize;
  } Overlay;
  PDRIVER_CANCEL volatile CancelRoutine;
  PVOID UserBuffer;
  union {
    struct {
      PVOID DriverContext[4];
      PETHREAD Thread;
      PCHAR AuxiliaryBuffer;
      // Queues the request while a driver owns it; CONTAINING_RECORD leads from the entry back to
      // the request. It must be unlinked before the request is passed on or completed.
      LIST_ENTRY ListEntry;
      PIO_STACK_LOCATION CurrentStackLocation;
      PFILE_OBJECT OriginalFileObject;
    } Overlay;
  } Tail;
  // The kernel's own bookkeeping of the request, where the kernel keeps its asynchronous-call
  // record: the record keeps the driver-visible layout and size.
  PVOID KernelRecord;
} IRP, *PIRP;
static_assert(sizeof(IRP) == 208);

inline PIO_STACK_LOCATION IoGetCurrentIrpStackLocation(PIRP Irp) {
  return Irp->Tail.Overlay.CurrentStackLocation;
}
inline PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP Irp) {
  // Locations are used from high addresses to low, so the next lower driver's is one before the
  // current. The lowest driver has none, and must not call this or the helpers built on it.
  return Irp->Tail.Overlay.CurrentStackLocation - 1;
}
inline void IoSkipCurrentIrpStackLocation(PIRP Irp) {
  // Undoes in advance the step down that IoCallDriver makes: from location 3 this goes to 4 and
  // the call returns to 3, so the next driver sees the same location. Setting a completion routine
  // after skipping would overwrite the one stored by the driver above.
  Irp->CurrentLocation++;
  Irp->Tail.Overlay.CurrentStackLocation++;
}
inline void IoCopyCurrentIrpStackLocationToNext(PIRP Irp) {
  PIO_STACK_LOCATION current = IoGetCurrentIrpStackLocation(Irp);
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
  // Stops before CompletionRoutine and Context: copying them would make the upper driver's routine
  // run a second time, for the lower location.
  __builtin_memcpy(next, current, offsetof(IO_STACK_LOCATION, CompletionRoutine));
  // Drops the pending mark and invoke bits that came with the copy. It also wipes bits set
  // earlier, so IoSetCompletionRoutine has to come after this call.
  next->Control = 0;
}
inline void IoMarkIrpPending(PIRP Irp) {
  // OR keeps the invoke bits that the driver above put in the same byte. Mark the request before
  // queueing it, since another thread may complete it at once, and then return STATUS_PENDING from
  // the dispatch routine.
  IoGetCurrentIrpStackLocation(Irp)->Control |= SL_PENDING_RETURNED;
}
inline void IoSetCompletionRoutine(PIRP Irp, PIO_COMPLETION_ROUTINE Routine, PVOID Context,
                                   BOOLEAN InvokeOnSuccess, BOOLEAN InvokeOnError,
                                   BOOLEAN InvokeOnCancel) {
  PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(Irp);
  next->CompletionRoutine = Routine;
  next->Context = Context;
  // Clears earlier choices so that a repeated call replaces them. With all three flags TRUE the
  // byte ends as 0x40 + 0x80 + 0x20 = 0xE0; with all three FALSE the stored routine is not
  // invoked.
  next->Control = 0;
  if (InvokeOnSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
  if (InvokeOnError) next->Control |= SL_INVOKE_ON_ERROR;
  if (InvokeOnCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}
inline PDRIVER_CANCEL IoSetCancelRoutine(PIRP Irp, PDRIVER_CANCEL Routine) {
  // The exchange settles the race between cancelling and completing. A driver that passes null and
  // gets its routine back owns the request; getting null back means cancellation has already taken
  // the routine, and the driver must leave completion to it.
  return (PDRIVER_CANCEL)__atomic_exchange_n(&Irp->CancelRoutine, Routine, __ATOMIC_SEQ_CST);
}

void IoAcquireCancelSpinLock(PKIRQL Irql);
void IoReleaseCancelSpinLock(KIRQL Irql);
// StackSize should come from the target device's StackSize, plus one if the caller wants a
// location for itself. The result may be null.
PIRP IoAllocateIrp(CCHAR StackSize, BOOLEAN ChargeQuota);
void IoFreeIrp(PIRP Irp);
void IoReuseIrp(PIRP Irp, NTSTATUS Status);
// Gives the request to the lower driver. It may be completed and freed before the call returns, so
// the caller must use the returned status and not read the request, unless its completion routine
// kept it.
NTSTATUS IofCallDriver(PDEVICE_OBJECT DeviceObject, PIRP Irp);
#define IoCallDriver(a, b) IofCallDriver(a, b)
// IoStatus must be filled in first. Afterwards the request no longer belongs to the driver, and
// neither it nor its buffers may be touched. Spin locks should be released before the call because
// completion routines run inside it.
void IofCompleteRequest(PIRP Irp, CCHAR PriorityBoost);
#define IoCompleteRequest(a, b) IofCompleteRequest(a, b)
// TRUE means that a cancel routine was found and called. FALSE still leaves Cancel set, so a
// driver about to queue a request must check that flag after installing its routine.
BOOLEAN IoCancelIrp(PIRP Irp);
// Event and IoStatusBlock must stay valid until the request completes, so after STATUS_PENDING the
// caller waits on the event before leaving the function that holds them. The request is freed by
// its completion, not with IoFreeIrp. InternalDeviceIoControl picks the internal major code.
PIRP IoBuildDeviceIoControlRequest(ULONG IoControlCode, PDEVICE_OBJECT DeviceObject,
                                   PVOID InputBuffer, ULONG InputBufferLength, PVOID OutputBuffer,
                                   ULONG OutputBufferLength, BOOLEAN InternalDeviceIoControl,
                                   PKEVENT Event, PIO_STATUS_BLOCK IoStatusBlock);
PIRP IoBuildSynchronousFsdRequest(ULONG MajorFunction, PDEVICE_OBJECT DeviceObject, PVOID Buffer,
                                  ULONG Length, PLARGE_INTEGER StartingOffset, PKEVENT Event,
                                  PIO_STATUS_BLOCK IoStatusBlock);
PEPROCESS IoGetRequestorProcess(PIRP Irp);
ULONG IoGetRequestorProcessId(PIRP Irp);

NTSTATUS IoCreateDevice(PDRIVER_OBJECT DriverObject, ULONG DeviceExtensionSize,
                        PUNICODE_STRING DeviceName, DEVICE_TYPE DeviceType,
                        ULONG DeviceCharacteristics, BOOLEAN Exclusive,
                        PDEVICE_OBJECT* DeviceObject);
void IoDeleteDevice(PDEVICE_OBJECT DeviceObject);
NTSTATUS IoCreateSymbolicLink(PUNICODE_STRING SymbolicLinkName, PUNICODE_STRING DeviceName);
NTSTATUS IoDeleteSymbolicLink(PUNICODE_STRING SymbolicLinkName);
// Returns the device that was on top of the stack before, which can differ from TargetDevice. That
// is the one to forward requests to and later hand to IoDetachDevice; null means the attach
// failed.
PDEVICE_OBJECT IoAttachDeviceToDeviceStack(PDEVICE_OBJECT SourceDevice,
                                           PDEVICE_OBJECT TargetDevice);
void IoDetachDevice(PDEVICE_OBJECT TargetDevice);
// The reference is taken on the file object, which in turn keeps the device. The caller drops it
// with ObDereferenceObject on FileObject, not on DeviceObject.
NTSTATUS IoGetDeviceObjectPointer(PUNICODE_STRING ObjectName, ACCESS_MASK DesiredAccess,
                                  PFILE_OBJECT* FileObject, PDEVICE_OBJECT* DeviceObject);
// Returns the top of the stack with a reference that the caller must drop;
// IoGetRelatedDeviceObject adds none.
PDEVICE_OBJECT IoGetAttachedDeviceReference(PDEVICE_OBJECT DeviceObject);
PDEVICE_OBJECT IoGetRelatedDeviceObject(PFILE_OBJECT FileObject);

// The buffer of SymbolicLinkName is allocated for the caller, who frees it with
// RtlFreeUnicodeString. The interface stays disabled until IoSetDeviceInterfaceState enables it.
NTSTATUS IoRegisterDeviceInterface(PDEVICE_OBJECT PhysicalDeviceObject,
                                   const GUID* InterfaceClassGuid, PUNICODE_STRING ReferenceString,
                                   PUNICODE_STRING SymbolicLinkName);
NTSTATUS IoSetDeviceInterfaceState(PUNICODE_STRING SymbolicLinkName, BOOLEAN Enable);

typedef struct _IO_WORKITEM* PIO_WORKITEM;
typedef void IO_WORKITEM_ROUTINE(PDEVICE_OBJECT DeviceObject, PVOID Context);
typedef IO_WORKITEM_ROUTINE* PIO_WORKITEM_ROUTINE;
typedef enum _WORK_QUEUE_TYPE {
  CriticalWorkQueue,
  DelayedWorkQueue,
  HyperCriticalWorkQueue
} WORK_QUEUE_TYPE;
PIO_WORKITEM IoAllocateWorkItem(PDEVICE_OBJECT DeviceObject);
void IoFreeWorkItem(PIO_WORKITEM IoWorkItem);
// Moves work from raised IRQL to a system thread at PASSIVE_LEVEL. An item already queued must not
// be queued again or freed until its routine has been entered.
void IoQueueWorkItem(PIO_WORKITEM IoWorkItem, PIO_WORKITEM_ROUTINE WorkerRoutine,
                     WORK_QUEUE_TYPE QueueType, PVOID Context);

// ---- Plug and Play notifications -----------------------------------------------------------
typedef enum _IO_NOTIFICATION_EVENT_CATEGORY {
  EventCategoryReserved,
  EventCategoryHardwareProfileChange,
  EventCategoryDeviceInterfaceChange,
  EventCategoryTargetDeviceChange
} IO_NOTIFICATION_EVENT_CATEGORY;
#define PNPNOTIFY_DEVICE_INTERFACE_INCLUDE_EXISTING_INTERFACES 0x00000001
typedef NTSTATUS DRIVER_NOTIFICATION_CALLBACK_ROUTINE(PVOID NotificationStructure, PVOID Context);
typedef DRIVER_NOTIFICATION_CALLBACK_ROUTINE* PDRIVER_NOTIFICATION_CALLBACK_ROUTINE;
typedef struct _DEVICE_INTERFACE_CHANGE_NOTIFICATION {
  USHORT Version;
  USHORT Size;
  GUID Event;
  GUID InterfaceClassGuid;
  PUNICODE_STRING SymbolicLinkName;
} DEVICE_INTERFACE_CHANGE_NOTIFICATION, *PDEVICE_INTERFACE_CHANGE_NOTIFICATION;
typedef struct _TARGET_DEVICE_REMOVAL_NOTIFICATION {
  USHORT Version;
  USHORT Size;
  GUID Event;
  PFILE_OBJECT FileObject;
} TARGET_DEVICE_REMOVAL_NOTIFICATION, *PTARGET_DEVICE_REMOVAL_NOTIFICATION;
// The notification structures start with these same three fields, so a callback can read Event
// through this type first and cast to the full one once it knows which it has.
typedef struct _PLUGPLAY_NOTIFICATION_HEADER {
  USHORT Version;
  USHORT Size;
  GUID Event;
} PLUGPLAY_NOTIFICATION_HEADER, *PPLUGPLAY_NOTIFICATION_HEADER;
NTSTATUS IoRegisterPlugPlayNotification(IO_NOTIFICATION_EVENT_CATEGORY EventCategory,
                                        ULONG EventCategoryFlags, PVOID EventCategoryData,
                                        PDRIVER_OBJECT DriverObject,
                                        PDRIVER_NOTIFICATION_CALLBACK_ROUTINE CallbackRoutine,
                                        PVOID Context, PVOID* NotificationEntry);
NTSTATUS IoUnregisterPlugPlayNotification(PVOID NotificationEntry);
NTSTATUS IoUnregisterPlugPlayNotificationEx(PVOID NotificationEntry);
// The events' GUIDs (as wdmguid.h gives them).
extern "C" const GUID GUID_DEVICE_INTERFACE_ARRIVAL;
extern "C" const GUID GUID_DEVICE_INTERFACE_REMOVAL;
// A query is followed by either the cancelled or the complete event. A driver that closes its file
// object on the query must be ready to reopen it if the removal is cancelled.
extern "C" const GUID GUID_TARGET_DEVICE_QUERY_REMOVE;
extern "C" const GUID GUID_TARGET_DEVICE_REMOVE_CANCELLED;
extern "C" const GUID GUID_TARGET_DEVICE_REMOVE_COMPLETE;

// ---- Registry ------------------------------------------------------------------------------
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_READ 0x20019
// The low part is KEY_SET_VALUE + KEY_CREATE_SUB_KEY, 2 + 4, so this does not include
// KEY_QUERY_VALUE; code that also reads needs KEY_READ as well.
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F
#define REG_OPTION_NON_VOLATILE 0
#define REG_CREATED_NEW_KEY 1
#define REG_OPENED_EXISTING_KEY 2
#define RTL_REGISTRY_ABSOLUTE 0
#define RTL_REGISTRY_SERVICES 1
#define RTL_REGISTRY_CONTROL 2
#define RTL_REGISTRY_WINDOWS_NT 3
#define RTL_REGISTRY_DEVICEMAP 4
#define RTL_REGISTRY_HANDLE 0x40000000
#define RTL_REGISTRY_OPTIONAL 0x80000000
#define RTL_QUERY_REGISTRY_SUBKEY 0x00000001
#define RTL_QUERY_REGISTRY_TOPKEY 0x00000002
#define RTL_QUERY_REGISTRY_REQUIRED 0x00000004
#define RTL_QUERY_REGISTRY_NOVALUE 0x00000008
#define RTL_QUERY_REGISTRY_NOEXPAND 0x00000010
#define RTL_QUERY_REGISTRY_DIRECT 0x00000020
#define RTL_QUERY_REGISTRY_DELETE 0x00000040
#define RTL_QUERY_REGISTRY_TYPECHECK 0x00000100
// The expected type goes in the top byte of DefaultType: REG_DWORD gives 4 << 24 = 0x04000000.
// With a direct query this stops a value of another type from being written into a variable too
// small for it.
#define RTL_QUERY_REGISTRY_TYPECHECK_SHIFT 24
typedef NTSTATUS RTL_QUERY_REGISTRY_ROUTINE(PWSTR ValueName, ULONG ValueType, PVOID ValueData,
                                            ULONG ValueLength, PVOID Context,
                                            PVOID EntryContext);
typedef RTL_QUERY_REGISTRY_ROUTINE* PRTL_QUERY_REGISTRY_ROUTINE;
typedef struct _RTL_QUERY_REGISTRY_TABLE {
  PRTL_QUERY_REGISTRY_ROUTINE QueryRoutine;
  ULONG Flags;
  PWSTR Name;
  PVOID EntryContext;
  ULONG DefaultType;
  PVOID DefaultData;
  ULONG DefaultLength;
} RTL_QUERY_REGISTRY_TABLE, *PRTL_QUERY_REGISTRY_TABLE;
// Reads the values a table names under a key (the table ends with an entry whose routine and
// name are both null): each to its routine, or (DIRECT) into the entry's context.
NTSTATUS RtlQueryRegistryValues(ULONG RelativeTo, PCWSTR Path,
                                PRTL_QUERY_REGISTRY_TABLE QueryTable, PVOID Context,
                                PVOID Environment);
typedef enum _KEY_VALUE_INFORMATION_CLASS {
  KeyValueBasicInformation,
  KeyValueFullInformation,
  KeyValuePartialInformation
} KEY_VALUE_INFORMATION_CLASS;
typedef struct _KEY_VALUE_PARTIAL_INFORMATION {
  ULONG TitleIndex;
  ULONG Type;
  ULONG DataLength;
  // The value's bytes start at offset 12, so a buffer needs 12 + DataLength bytes: 16 for a
  // REG_DWORD.
  UCHAR Data[1];
} KEY_VALUE_PARTIAL_INFORMATION, *PKEY_VALUE_PARTIAL_INFORMATION;
NTSTATUS ZwOpenKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess,
                   POBJECT_ATTRIBUTES ObjectAttributes);
NTSTATUS ZwCreateKey(PHANDLE KeyHandle, ACCESS_MASK DesiredAccess,
                     POBJECT_ATTRIBUTES ObjectAttributes, ULONG TitleIndex, PUNICODE_STRING Class,
                     ULONG CreateOptions, PULONG Disposition);
// When the buffer is too small, ResultLength gives the size needed, which allows a first call for
// the size and a second for the data. The value can change in between, so the second status needs
// checking too.
NTSTATUS ZwQueryValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName,
                         KEY_VALUE_INFORMATION_CLASS KeyValueInformationClass,
                         PVOID KeyValueInformation, ULONG Length, PULONG ResultLength);
// DataSize is in bytes, and for strings it includes the terminating null: the text "ab" takes 6.
NTSTATUS ZwSetValueKey(HANDLE KeyHandle, PUNICODE_STRING ValueName, ULONG TitleIndex, ULONG Type,
                       PVOID Data, ULONG DataSize);
NTSTATUS RtlCheckRegistryKey(ULONG RelativeTo, PWSTR Path);
NTSTATUS RtlCreateRegistryKey(ULONG RelativeTo, PWSTR Path);
NTSTATUS RtlWriteRegistryValue(ULONG RelativeTo, PCWSTR Path, PCWSTR ValueName, ULONG ValueType,
                               PVOID ValueData, ULONG ValueLength);

// ---- Kernel file I/O -----------------------------------------------------------------------
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_OPEN 0x00000001
#define FILE_NON_DIRECTORY_FILE 0x00000040
// Makes reads and writes on the handle wait for completion and keep a file position. It requires
// SYNCHRONIZE in DesiredAccess.
#define FILE_SYNCHRONOUS_IO_NONALERT 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
NTSTATUS ZwCreateFile(PHANDLE FileHandle, ACCESS_MASK DesiredAccess,
                      POBJECT_ATTRIBUTES ObjectAttributes, PIO_STATUS_BLOCK IoStatusBlock,
                      PLARGE_INTEGER AllocationSize, ULONG FileAttributes, ULONG ShareAccess,
                      ULONG CreateDisposition, ULONG CreateOptions, PVOID EaBuffer, ULONG EaLength);
NTSTATUS ZwReadFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                    PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length,
                    PLARGE_INTEGER ByteOffset, PULONG Key);
NTSTATUS ZwWriteFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine, PVOID ApcContext,
                     PIO_STATUS_BLOCK IoStatusBlock, PVOID Buffer, ULONG Length,
                     PLARGE_INTEGER ByteOffset, PULONG Key);
NTSTATUS ZwDeviceIoControlFile(HANDLE FileHandle, HANDLE Event, PIO_APC_ROUTINE ApcRoutine,
                               PVOID ApcContext, PIO_STATUS_BLOCK IoStatusBlock,
                               ULONG IoControlCode, PVOID InputBuffer, ULONG InputBufferLength,
                               PVOID OutputBuffer, ULONG OutputBufferLength);
NTSTATUS ZwCreateEvent(PHANDLE EventHandle, ACCESS_MASK DesiredAccess,
                       POBJECT_ATTRIBUTES ObjectAttributes, EVENT_TYPE EventType,
                       BOOLEAN InitialState);
NTSTATUS ZwWaitForSingleObject(HANDLE Handle, BOOLEAN Alertable, PLARGE_INTEGER Timeout);
NTSTATUS ZwClearEvent(HANDLE EventHandle);
NTSTATUS IoCancelFileIo(PFILE_OBJECT FileObject);

// ---- System routines looked up by name -----------------------------------------------------
PVOID MmGetSystemRoutineAddress(PUNICODE_STRING SystemRoutineName);

// ---- Bug checks ----------------------------------------------------------------------------
[[noreturn]] void KeBugCheckEx(ULONG BugCheckCode, ULONG_PTR P1, ULONG_PTR P2, ULONG_PTR P3,
                               ULONG_PTR P4);
#define DRIVER_VERIFIER_DETECTED_VIOLATION ((ULONG)0x000000C4)
#define IRQL_NOT_LESS_OR_EQUAL ((ULONG)0x0000000A)
#define MULTIPLE_IRP_COMPLETE_REQUESTS ((ULONG)0x00000044)
#define BAD_POOL_CALLER ((ULONG)0x000000C2)
#define SPIN_LOCK_NOT_OWNED ((ULONG)0x00000010)
#define DRIVER_LEFT_LOCKED_PAGES_IN_PROCESS ((ULONG)0x000000CB)
// The expression is discarded unevaluated, so it must not contain work that the code depends on;
// NT_ASSERT behaves the same way.
#define ASSERT(e) ((void)0)
#define NT_ASSERT(e) ((void)0)
#define PAGED_CODE() ((void)0)
