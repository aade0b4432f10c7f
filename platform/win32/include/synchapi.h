// events, waits, Sleep, interlocked operations
//
// Every wait runs on the machine clock (see sim/clock.h): time-outs are machine milliseconds, and in
// virtual mode a long time-out costs no real time. Named objects are known within one process only.
#pragma once
#include "minwinbase.h"
#include "winnt.h"

typedef LONG* LPLONG;


#define INFINITE 0xFFFFFFFF
#define MAXIMUM_WAIT_OBJECTS 64
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_ABANDONED_0 0x00000080L
#define WAIT_IO_COMPLETION 0x000000C0L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
// WAIT_TIMEOUT (258) is in winerror.h.

#define EVENT_MODIFY_STATE 0x0002
#define EVENT_ALL_ACCESS 0x1F0003
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS 0x1F0001
#define SEMAPHORE_MODIFY_STATE 0x0002
#define SEMAPHORE_ALL_ACCESS 0x1F0003
#define CREATE_EVENT_MANUAL_RESET 0x00000001
#define CREATE_EVENT_INITIAL_SET 0x00000002

// ---------------------------------------------------------------------------------------------
// Events, mutexes, semaphores
// ---------------------------------------------------------------------------------------------
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state, LPCSTR name);
HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access);
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name);
HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count, LPCWSTR name);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count);

// ---------------------------------------------------------------------------------------------
// Waits and sleeps
// ---------------------------------------------------------------------------------------------
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds,
                               BOOL alertable);
void Sleep(DWORD milliseconds);
// No asynchronous procedure calls are queued on this platform, so an alertable sleep ends only
// by its time-out and returns 0.
DWORD SleepEx(DWORD milliseconds, BOOL alertable);

// ---------------------------------------------------------------------------------------------
// Critical sections (one process; recursive for the owning thread)
// ---------------------------------------------------------------------------------------------
typedef struct _RTL_CRITICAL_SECTION {
  PVOID DebugInfo;
  LONG LockCount;       // 1 while owned
  LONG RecursionCount;  // entries by the owner
  HANDLE OwningThread;  // owner's thread id
  HANDLE LockSemaphore;  // number of threads blocked in EnterCriticalSection
  ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;
static_assert(sizeof(CRITICAL_SECTION) == 40);

void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin_count);
void EnterCriticalSection(LPCRITICAL_SECTION section);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// ---------------------------------------------------------------------------------------------
// Interlocked operations: full barriers; the exchange-add, and/or/xor and compare-exchange forms
// return the value before the operation, increment/decrement the value after it.
// ---------------------------------------------------------------------------------------------
inline LONG InterlockedIncrement(LONG volatile* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* addend, LONG value) {
  return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* destination, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline LONG InterlockedAnd(LONG volatile* destination, LONG value) {
  return __atomic_fetch_and(destination, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedOr(LONG volatile* destination, LONG value) {
  return __atomic_fetch_or(destination, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedXor(LONG volatile* destination, LONG value) {
  return __atomic_fetch_xor(destination, value, __ATOMIC_SEQ_CST);
}

inline LONG64 InterlockedIncrement64(LONG64 volatile* addend) { return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG64 InterlockedDecrement64(LONG64 volatile* addend) { return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST); }
inline LONG64 InterlockedExchange64(LONG64 volatile* target, LONG64 value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedExchangeAdd64(LONG64 volatile* addend, LONG64 value) {
  return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedCompareExchange64(LONG64 volatile* destination, LONG64 exchange, LONG64 comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline LONG64 InterlockedAnd64(LONG64 volatile* destination, LONG64 value) {
  return __atomic_fetch_and(destination, value, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedOr64(LONG64 volatile* destination, LONG64 value) {
  return __atomic_fetch_or(destination, value, __ATOMIC_SEQ_CST);
}
inline LONG64 InterlockedXor64(LONG64 volatile* destination, LONG64 value) {
  return __atomic_fetch_xor(destination, value, __ATOMIC_SEQ_CST);
}

inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

// The unsigned forms that C++ code on Windows also gets.
inline DWORD InterlockedIncrement(DWORD volatile* addend) { return __atomic_add_fetch(addend, 1u, __ATOMIC_SEQ_CST); }
inline DWORD InterlockedDecrement(DWORD volatile* addend) { return __atomic_sub_fetch(addend, 1u, __ATOMIC_SEQ_CST); }
inline DWORD InterlockedExchange(DWORD volatile* target, DWORD value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline DWORD InterlockedExchangeAdd(DWORD volatile* addend, DWORD value) {
  return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
inline DWORD InterlockedCompareExchange(DWORD volatile* destination, DWORD exchange, DWORD comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline ULONG64 InterlockedIncrement64(ULONG64 volatile* addend) { return __atomic_add_fetch(addend, 1u, __ATOMIC_SEQ_CST); }
inline ULONG64 InterlockedDecrement64(ULONG64 volatile* addend) { return __atomic_sub_fetch(addend, 1u, __ATOMIC_SEQ_CST); }
inline ULONG64 InterlockedExchange64(ULONG64 volatile* target, ULONG64 value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline ULONG64 InterlockedExchangeAdd64(ULONG64 volatile* addend, ULONG64 value) {
  return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);
}
inline ULONG64 InterlockedCompareExchange64(ULONG64 volatile* destination, ULONG64 exchange, ULONG64 comparand) {
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

inline void MemoryBarrier() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
