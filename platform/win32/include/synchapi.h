// events, waits, Sleep, interlocked operations
//
// Every wait runs on the machine clock (see sim/machine/clock.h): time-outs are machine
// milliseconds, and in virtual mode a long time-out costs no real time. Named objects are known
// within one process only.
#pragma once
#include <type_traits>

#include "minwinbase.h"
#include "winnt.h"

// Gives threads their ways to wait for one another and to change shared values. Events, mutexes
// and semaphores are reached through handles: a create or open call yields the handle, the wait
// calls block on it, and the set or release calls let waiters go on. Critical sections work
// instead on a caller-owned record that must be initialised before it is entered and deleted after
// its last use. The interlocked calls need neither; they are templates defined here over the
// compiler's atomic builtins, and the macro that generates them is undefined again once both
// integer widths exist.
typedef LONG* LPLONG;

#define INFINITE 0xFFFFFFFF
// Upper limit for the count passed to the multiple-object waits. It also keeps the result ranges
// apart: indexes 0 to 63 give 0x00 to 0x3F for signalled objects and 0x80 to 0xBF for abandoned
// mutexes, just below WAIT_IO_COMPLETION at 0xC0.
#define MAXIMUM_WAIT_OBJECTS 64
#define WAIT_OBJECT_0 ((DWORD)0x00000000)
#define WAIT_ABANDONED 0x00000080
#define WAIT_ABANDONED_0 0x00000080
#define WAIT_IO_COMPLETION 0x000000C0
// Same bit pattern as INFINITE, but this one is a wait's result and INFINITE is a time-out
// argument. Test for it before subtracting WAIT_OBJECT_0 to get an index.
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
// WAIT_TIMEOUT (258) is in winerror.h.

#define EVENT_MODIFY_STATE 0x0002
// Contains the modify bit: 0x1F0003 includes 0x0002, so a handle asked for with all access may
// also set and reset the event.
#define EVENT_ALL_ACCESS 0x1F0003
#define MUTEX_MODIFY_STATE 0x0001
#define MUTEX_ALL_ACCESS 0x1F0001
#define SEMAPHORE_MODIFY_STATE 0x0002
#define SEMAPHORE_ALL_ACCESS 0x1F0003
// Flags for CreateEventExW, which replace the two BOOL arguments of CreateEventW. With neither bit
// the event is auto-reset and starts unsignalled; both together (0x3) make a manual-reset event
// that starts signalled.
#define CREATE_EVENT_MANUAL_RESET 0x00000001
#define CREATE_EVENT_INITIAL_SET 0x00000002

// ---------------------------------------------------------------------------------------------
// Events, mutexes, semaphores
// ---------------------------------------------------------------------------------------------
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                    LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manual_reset, BOOL initial_state,
                    LPCSTR name);
HANDLE CreateEventExW(LPSECURITY_ATTRIBUTES attributes, LPCWSTR name, DWORD flags, DWORD access);
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
// On a manual-reset event the signal stays until ResetEvent, letting all waiters through; on an
// auto-reset event one satisfied wait consumes it.
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCWSTR name);
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initial_owner, LPCSTR name);
HANDLE OpenMutexW(DWORD access, BOOL inherit, LPCWSTR name);
// Must be called by the owning thread, once for every wait that gave it the mutex, because
// ownership nests.
BOOL ReleaseMutex(HANDLE mutex);

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count,
                        LPCWSTR name);
HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initial_count, LONG maximum_count,
                        LPCSTR name);
// The count may not pass the maximum given at creation; a release that would exceed it fails and
// leaves the count as it was.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count);

// ---------------------------------------------------------------------------------------------
// Waits and sleeps
// ---------------------------------------------------------------------------------------------
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL alertable);
// With wait_all FALSE the result is WAIT_OBJECT_0 plus the index of the object that ended the
// wait, the lowest one if several are signalled, so the order of the array sets the priority.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL wait_all, DWORD milliseconds);
DWORD WaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, BOOL wait_all,
                               DWORD milliseconds, BOOL alertable);
void Sleep(DWORD milliseconds);
// No asynchronous procedure calls are queued on this platform, so an alertable sleep ends only
// by its time-out and returns 0.
DWORD SleepEx(DWORD milliseconds, BOOL alertable);

// ---------------------------------------------------------------------------------------------
// Critical sections (one process; recursive for the owning thread)
// ---------------------------------------------------------------------------------------------
typedef struct _RTL_CRITICAL_SECTION {
  PVOID DebugInfo;
  LONG LockCount;        // 1 while owned
  LONG RecursionCount;   // entries by the owner
  // Declared as a HANDLE but carries an id, so it must not be waited on or closed.
  HANDLE OwningThread;   // owner's thread id
  HANDLE LockSemaphore;  // number of threads blocked in EnterCriticalSection
  ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;
// Holds with 8-byte pointers: 8 + 4 + 4 + 8 + 8 + 8 = 40, with no padding. Adding or resizing a
// field stops the build here.
static_assert(sizeof(CRITICAL_SECTION) == 40);

void InitializeCriticalSection(LPCRITICAL_SECTION section);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spin_count);
void EnterCriticalSection(LPCRITICAL_SECTION section);
// Returns FALSE at once when another thread owns the section. A TRUE result counts as an entry and
// needs its own LeaveCriticalSection.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

// ---------------------------------------------------------------------------------------------
// Interlocked operations: full barriers; the exchange-add, and/or/xor and compare-exchange forms
// return the value before the operation, increment/decrement the value after it.
// ---------------------------------------------------------------------------------------------
// The plain names (InterlockedIncrement, ...Decrement, ...Exchange, ...ExchangeAdd,
// ...CompareExchange, ...And, ...Or, ...Xor) take a 32-bit integer: LONG, or the DWORD that C++
// code on Windows also passes. The 64 names (InterlockedIncrement64, ...) take LONG64 or ULONG64.
namespace winplat {
// The size test keeps this set apart from Interlocked64, and the integral test shuts out pointers,
// which have their own functions below.
template <class T>
concept Interlocked32 = std::is_integral_v<T> && sizeof(T) == 4;
template <class T>
concept Interlocked64 = std::is_integral_v<T> && sizeof(T) == 8;

// Returns the value found in the destination, whether or not the exchange took place. With 5
// stored and comparand 5, exchange 9 is written and 5 returned; with 7 stored, the builtin copies
// 7 into the local comparand, nothing is written and 7 is returned. Callers detect success by
// comparing the result with the comparand they passed.
template <class T>
T AtomicCompareExchange(T volatile* destination, T exchange, T comparand) {
  // The false argument asks for the strong form. A weak exchange may fail though the values match,
  // and the returned comparand would then look like success.
  __atomic_compare_exchange_n(destination, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  return comparand;
}
}  // namespace winplat

// The integer parameter is the concept that constrains T, and suffix is pasted onto the function
// names. Wrapping the value parameters in type_identity_t leaves T to be deduced from the pointer
// alone, so exchanging a literal 0 into a DWORD compiles instead of deducing both int and DWORD.
#define WINPLAT_INTERLOCKED_FAMILY(integer, suffix)                                               \
  template <integer T>                                                                            \
  T InterlockedIncrement##suffix(T volatile* addend) {                                            \
    return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);                                       \
  }                                                                                               \
  template <integer T>                                                                            \
  T InterlockedDecrement##suffix(T volatile* addend) {                                            \
    return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);                                       \
  }                                                                                               \
  template <integer T>                                                                            \
  T InterlockedExchange##suffix(T volatile* target, std::type_identity_t<T> value) {              \
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);                                  \
  }                                                                                               \
  template <integer T>                                                                            \
  T InterlockedExchangeAdd##suffix(T volatile* addend, std::type_identity_t<T> value) {           \
    return __atomic_fetch_add(addend, value, __ATOMIC_SEQ_CST);                                   \
  }                                                                                               \
  template <integer T>                                                                            \
  T InterlockedCompareExchange##suffix(T volatile* destination, std::type_identity_t<T> exchange, \
                                       std::type_identity_t<T> comparand) {                       \
    return winplat::AtomicCompareExchange(destination, exchange, comparand);                      \
  }                                                                                               \
  template <integer T>                                                                            \
  T InterlockedAnd##suffix(T volatile* destination, std::type_identity_t<T> value) {              \
    return __atomic_fetch_and(destination, value, __ATOMIC_SEQ_CST);                              \
  }                                                                                               \
  template <integer T>                                                                            \
  T InterlockedOr##suffix(T volatile* destination, std::type_identity_t<T> value) {               \
    return __atomic_fetch_or(destination, value, __ATOMIC_SEQ_CST);                               \
  }                                                                                               \
  template <integer T>                                                                            \
  T InterlockedXor##suffix(T volatile* destination, std::type_identity_t<T> value) {              \
    return __atomic_fetch_xor(destination, value, __ATOMIC_SEQ_CST);                              \
  }
// The empty second argument pastes nothing, which yields the plain names.
WINPLAT_INTERLOCKED_FAMILY(winplat::Interlocked32, )
WINPLAT_INTERLOCKED_FAMILY(winplat::Interlocked64, 64)
#undef WINPLAT_INTERLOCKED_FAMILY

inline PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* destination, PVOID exchange,
                                               PVOID comparand) {
  // T is deduced as PVOID, which the helper accepts because its template has no integer
  // constraint.
  return winplat::AtomicCompareExchange(destination, exchange, comparand);
}

inline void MemoryBarrier() {
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
}
