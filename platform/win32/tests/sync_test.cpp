// Events, waits, mutexes, semaphores, critical sections and interlocked operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/machine/clock.h"
#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"

namespace {

// Each test runs on a machine of its own with virtual time, so waits are deterministic.
class Sync : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("sync-test", simtest::MachineDescription().VirtualClock());
    sim::ClearFaults();
  }
  // Faults are cleared first so that none set by a test is still in force while the handles are
  // closed. The handles go before folder_, which is destroyed after this method returns.
  void TearDown() override {
    sim::ClearFaults();
    for (HANDLE h : handles_) CloseHandle(h);
  }
  // The fixture owns the returned handle and closes it in TearDown, so a test must not close it as
  // well.
  HANDLE Event(bool manual, bool initial) {
    HANDLE h = CreateEventW(nullptr, manual, initial, nullptr);
    EXPECT_NE(h, nullptr);
    handles_.push_back(h);
    return h;
  }
  // Closing the handle in TearDown does not end the thread. A test that passes the address of a
  // local must therefore wait for the thread before it returns.
  HANDLE Thread(LPTHREAD_START_ROUTINE start, void* parameter) {
    HANDLE h = CreateThread(nullptr, 0, start, parameter, 0, nullptr);
    EXPECT_NE(h, nullptr);
    handles_.push_back(h);
    return h;
  }

  simtest::MachineFolder folder_;
  std::vector<HANDLE> handles_;
};

TEST_F(Sync, ManualResetEventStaysSignalledAutoResetReleasesOneWait) {
  HANDLE manual = Event(true, true);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // An auto-reset event is consumed by the wait it satisfies, so after the two SetEvent calls the
  // first poll succeeds and the second times out.
  HANDLE automatic = Event(false, false);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(SetEvent(automatic));
  ASSERT_TRUE(SetEvent(automatic));  // setting twice does not count twice
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// Shared by the test and its two threads. It lives on the test's stack, so both threads must have
// ended before the test leaves.
struct Waiters {
  HANDLE event;
  volatile LONG released;
};

// A failed wait exits with 1 and skips the increment, so released counts successful waits and
// nothing else.
DWORD WINAPI WaitAndCount(LPVOID p) {
  auto* w = static_cast<Waiters*>(p);
  if (WaitForSingleObject(w->event, INFINITE) != WAIT_OBJECT_0) return 1;
  InterlockedIncrement(&w->released);
  return 0;
}

TEST_F(Sync, AutoResetEventReleasesOneOfTwoWaitingThreads) {
  Waiters w{Event(false, false), 0};
  HANDLE threads[2] = {Thread(WaitAndCount, &w), Thread(WaitAndCount, &w)};
  Sleep(10);  // returns once both threads wait
  EXPECT_EQ(w.released, 0);
  SetEvent(w.event);
  Sleep(10);  // returns once the released thread has ended and the other waits again
  EXPECT_EQ(w.released, 1);
  // Which of the two threads wakes is not fixed, so the ended ones are counted by polling both
  // handles with a zero timeout.
  int ended = 0;
  for (HANDLE t : threads) ended += WaitForSingleObject(t, 0) == WAIT_OBJECT_0;
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(w.event);
  // The second SetEvent frees the remaining thread. This wait also joins both, which keeps w alive
  // for as long as they use it.
  EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(w.released, 2);
}

TEST_F(Sync, WaitAnyAnswersTheLowestSignalledIndex) {
  // Events 1 and 2 start signalled and event 0 does not, so the answer is index 1, then index 2
  // once event 1 is reset. They are manual-reset, so the waits themselves leave their states
  // alone.
  HANDLE events[3] = {Event(true, false), Event(true, true), Event(true, true)};
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  ResetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  ResetEvent(events[2]);
  uint64_t start = GetTickCount64();
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 250), static_cast<DWORD>(WAIT_TIMEOUT));
  // An exact comparison works because the clock is virtual: the timeout moves it by 250 ms and
  // running code adds nothing.
  EXPECT_EQ(GetTickCount64() - start, 250u);
}

TEST_F(Sync, WaitAllTakesNothingUntilEverythingIsSignalled) {
  // Auto-reset, so a wait that consumed it would leave a trace. The manual-reset event stays
  // signalled after a successful wait and could not show this.
  HANDLE automatic = Event(false, true);
  HANDLE manual = Event(true, false);
  HANDLE both[2] = {automatic, manual};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 100), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);  // still signalled: not consumed
  // The poll above consumed the signal, so the event must be set again before the second wait for
  // all.
  SetEvent(automatic);
  SetEvent(manual);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 100), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0),
            static_cast<DWORD>(WAIT_TIMEOUT));  // consumed by the wait
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
}

TEST_F(Sync, WaitAllEndsWhenAThreadSignalsTheLastObject) {
  HANDLE first = Event(true, true);
  HANDLE second = Event(true, false);
  // The lambda captures nothing, so it converts to a thread start routine, and the event handle
  // itself travels as the parameter.
  Thread(
      [](LPVOID p) -> DWORD {
        Sleep(3000);
        SetEvent(static_cast<HANDLE>(p));
        return 0;
      },
      second);
  HANDLE both[2] = {first, second};
  uint64_t start = GetTickCount64();
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(GetTickCount64() - start, 3000u);
}

TEST_F(Sync, BadWaitsFailWithTheWindowsErrors) {
  HANDLE event = Event(true, true);
  struct Case {
    const char* what;
    std::vector<HANDLE> handles;
    BOOL wait_all;
    DWORD error;
  };
  // A token is a valid, open handle to an object without a signalled state, which sets this case
  // apart from the unknown and null handles.
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  handles_.push_back(token);
  const std::vector<Case> cases = {
      {"unknown handle",
       {reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ff0))},
       FALSE,
       ERROR_INVALID_HANDLE},
      {"null handle", {nullptr}, FALSE, ERROR_INVALID_HANDLE},
      {"object that cannot be waited on", {token}, FALSE, ERROR_INVALID_HANDLE},
      {"one bad handle among good ones", {event, nullptr}, FALSE, ERROR_INVALID_HANDLE},
      {"no handles", {}, FALSE, ERROR_INVALID_PARAMETER},
      {"more than 64 handles", std::vector<HANDLE>(65, event), FALSE, ERROR_INVALID_PARAMETER},
      {"the same object twice in a wait for all", {event, event}, TRUE, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    // Resets the code so that an error left by the previous case cannot satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(c.handles.size()), c.handles.data(),
                                     c.wait_all, 0),
              WAIT_FAILED)
        << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  // 64 is the largest count accepted, against the 65 rejected above. It also shows that repeating
  // one handle is allowed in a wait for any; the table rejects it in a wait for all.
  std::vector<HANDLE> sixty_four(64, event);
  EXPECT_EQ(WaitForMultipleObjects(64, sixty_four.data(), FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(token));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(Sync, FaultInjectionMakesCreateEventFail) {
  sim::FailCall("CreateEventW", ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(0);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  sim::ClearFaults();
  // Calls are counted from here: the creation of first is call 1 and succeeds, the next is call 2
  // and fails, and the one made through Event() further down is call 3 and succeeds again.
  sim::FailCall("CreateEventW", ERROR_ACCESS_DENIED, 2);  // only the second call fails
  HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(first);
  sim::FailCall("WaitForSingleObject", ERROR_INVALID_HANDLE);
  HANDLE event = Event(true, true);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
}

TEST_F(Sync, NamedEventsAreSharedWithinTheProcess) {
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, u"Global\\SyncTestEvent");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // Neither the ANSI call nor the missing Global prefix leads to a different object. The
  // auto-reset and signalled arguments are ignored because the event already exists, so the poll
  // below times out.
  HANDLE b = CreateEventA(nullptr, FALSE, TRUE, "SyncTestEvent");  // same space, existing object
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(b, 0),
            static_cast<DWORD>(WAIT_TIMEOUT));  // the first creation's state
  SetEvent(a);
  HANDLE c = OpenEventW(EVENT_ALL_ACCESS, FALSE, u"SyncTestEvent");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);

  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"NoSuchEvent"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // Events and mutexes share one name space, so a name held by an event cannot be used to create a
  // mutex.
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"SyncTestEvent"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The name lives until its last handle is closed. These three were not put in handles_, so they
  // are closed here and not a second time in TearDown.
  for (HANDLE h : {a, b, c}) CloseHandle(h);
  // With every handle closed the name is free again.
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"SyncTestEvent"), nullptr);
}

TEST_F(Sync, MutexIsRecursiveOwnedAndAbandonedByAnEndingThread) {
  // Creating the mutex as its owner counts as one acquisition and the wait below adds a second, so
  // two releases succeed and the third fails with ERROR_NOT_OWNER.
  HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(mutex, nullptr);
  handles_.push_back(mutex);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // the owner enters again
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

  HANDLE taker = Thread(
      [](LPVOID p) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(p), 0); }, mutex);
  // The thread must have ended before its exit code is read, since the code carries the result of
  // its own wait on the mutex.
  ASSERT_EQ(WaitForSingleObject(taker, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(taker, &code);
  EXPECT_EQ(code, WAIT_OBJECT_0);  // it took the mutex and ended without releasing it
  // WAIT_ABANDONED_0 still grants ownership, which is why the release after it succeeds.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_F(Sync, SemaphoreCountsUpToItsMaximum) {
  // The count starts at 1 with a maximum of 2. One wait takes it to 0, and releasing 2 brings it
  // to 2 and reports the previous 0. One more would make 3, so that release fails.
  HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 2, nullptr);
  ASSERT_NE(semaphore, nullptr);
  handles_.push_back(semaphore);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

struct Counter {
  CRITICAL_SECTION section;
  int value;  // plain: only the critical section protects it
};

DWORD WINAPI AddUnderTheSection(LPVOID p) {
  auto* c = static_cast<Counter*>(p);
  for (int i = 0; i < 20000; ++i) {
    EnterCriticalSection(&c->section);
    EnterCriticalSection(&c->section);  // recursive entry by the owner
    // The read and the write are separate steps, so two threads inside at once would lose
    // increments and the final total would fall short.
    int v = c->value;
    c->value = v + 1;
    LeaveCriticalSection(&c->section);
    // The section becomes free at this second leave, because each enter needs a leave of its own.
    LeaveCriticalSection(&c->section);
  }
  return 0;
}

TEST_F(Sync, CriticalSectionExcludesOtherThreads) {
  Counter counter{};
  InitializeCriticalSection(&counter.section);
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i) threads.push_back(Thread(AddUnderTheSection, &counter));
  EXPECT_EQ(WaitForMultipleObjects(4, threads.data(), TRUE, INFINITE), WAIT_OBJECT_0);
  // Four threads adding 20000 each give 80000 if no increment was lost.
  EXPECT_EQ(counter.value, 80000);

  EnterCriticalSection(&counter.section);
  // The attempt has to come from another thread, because the owner would simply enter again and
  // get TRUE.
  HANDLE other = Thread(
      [](LPVOID p) -> DWORD { return TryEnterCriticalSection(&static_cast<Counter*>(p)->section); },
      &counter);
  WaitForSingleObject(other, INFINITE);
  // Starts at 1 so that a failed GetExitCodeThread could not pass for the expected FALSE.
  DWORD entered = 1;
  GetExitCodeThread(other, &entered);
  EXPECT_EQ(entered, static_cast<DWORD>(FALSE));
  LeaveCriticalSection(&counter.section);
  DeleteCriticalSection(&counter.section);
}

TEST_F(Sync, ThreadBlockedOnACriticalSectionLetsVirtualTimeMove) {
  Counter counter{};
  InitializeCriticalSection(&counter.section);
  EnterCriticalSection(&counter.section);
  HANDLE blocked = Thread(
      [](LPVOID p) -> DWORD {
        auto* c = static_cast<Counter*>(p);
        EnterCriticalSection(&c->section);
        c->value = 1;
        LeaveCriticalSection(&c->section);
        return 0;
      },
      &counter);
  uint64_t start = GetTickCount64();
  Sleep(60000);  // the other thread waits for the section: time can move
  EXPECT_EQ(GetTickCount64() - start, 60000u);
  // Still 0 after a virtual minute, so the other thread has not got past EnterCriticalSection.
  EXPECT_EQ(counter.value, 0);
  LeaveCriticalSection(&counter.section);
  // Joins the thread before value is read and before counter goes out of scope.
  EXPECT_EQ(WaitForSingleObject(blocked, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(counter.value, 1);
}

// Increment and decrement return the new value, while the exchange, add, compare and bitwise calls
// return the old one. No fixture is needed, as nothing here uses the simulated machine's folder or
// clock.
TEST(Interlocked, AnswerTheWindowsValues) {
  volatile LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(v, 12);
  // The new value comes before the comparand: this stores 1 if v is 7. As v is 12, it stays 12 and
  // 12 is returned.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12);  // no match: unchanged
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  // From 1, or with 6 gives 7, and with 3 gives 3, and xor with 1 gives 2; each call returns the
  // value before its step.
  EXPECT_EQ(InterlockedOr(&v, 6), 1);
  EXPECT_EQ(InterlockedAnd(&v, 3), 7);
  EXPECT_EQ(InterlockedXor(&v, 1), 3);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(InterlockedDecrement(&v), 1);
  EXPECT_EQ(InterlockedDecrement(&v), 0);
  EXPECT_EQ(InterlockedDecrement(&v), -1);

  // The values need more than 32 bits, so an operation that truncated to a LONG would give a
  // different result.
  volatile LONG64 w = 0x100000000LL;
  EXPECT_EQ(InterlockedIncrement64(&w), 0x100000001LL);
  EXPECT_EQ(InterlockedExchangeAdd64(&w, 0x100000000LL), 0x100000001LL);
  EXPECT_EQ(InterlockedCompareExchange64(&w, 5, 0x200000001LL), 0x200000001LL);
  EXPECT_EQ(InterlockedExchange64(&w, 7), 5);
  EXPECT_EQ(InterlockedAnd64(&w, 3), 7);
  EXPECT_EQ(InterlockedOr64(&w, 0x1000000000LL), 3);
  // The or above turned 3 into 0x1000000003, and the decrement returns one less.
  EXPECT_EQ(InterlockedDecrement64(&w), 0x1000000002LL);

  int a = 0, b = 0;
  PVOID volatile p = &a;
  // The comparand is the last argument: p holds &a and not &b, so nothing is stored and &a comes
  // back.
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &b), &a);  // no match
  EXPECT_EQ(p, &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &a), &a);
  EXPECT_EQ(p, &b);
  EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &b);

  volatile DWORD u = 0xFFFFFFFFu;
  EXPECT_EQ(InterlockedIncrement(&u), 0u);  // unsigned wraps
}

}  // namespace
