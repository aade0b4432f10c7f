// CreateThread, exit codes, suspension and the cooperative TerminateThread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/machine/faults.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"

namespace {

// Runs the Win32 thread calls on a simulated machine with a virtual clock, so sleeps and time-outs
// can be checked to the millisecond. A test hands a created thread's handle to Keep, waits for the
// thread, and then reads the result through ExitCode; TearDown closes what Keep stored. Test and
// thread share state through the address of a local passed as the thread's parameter, so a test
// has to wait for the thread's end before that local goes out of scope.
class Threads : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.Open("threads-test", simtest::MachineDescription().VirtualClock());
  }
  void TearDown() override {
    // Faults are set through a free function and not through the fixture, so they are cleared here
    // even if a test stopped before its own ClearFaults.
    sim::ClearFaults();
    for (HANDLE h : handles_) CloseHandle(h);
  }
  // A null handle is recorded as a failure but does not stop the test. The handle stays open until
  // TearDown, which is why exit codes can still be read after the thread has ended.
  HANDLE Keep(HANDLE h) {
    EXPECT_NE(h, nullptr);
    handles_.push_back(h);
    return h;
  }
  // If the call fails, the failure is recorded and 0 comes back, so a caller sees a defined value.
  static DWORD ExitCode(HANDLE thread) {
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    return code;
  }

  simtest::MachineFolder folder_;
  std::vector<HANDLE> handles_;
};

// The thread writes seen_id before it waits on go, and the test reads it after the thread has
// ended, so the field needs no lock.
struct Gate {
  HANDLE go;
  DWORD seen_id;
};

TEST_F(Threads, ExitCodeIsStillActiveUntilTheRoutineReturns) {
  Gate gate{Keep(CreateEventW(nullptr, TRUE, FALSE, nullptr)), 0};
  DWORD id = 0;
  HANDLE thread = Keep(CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* g = static_cast<Gate*>(p);
        g->seen_id = GetCurrentThreadId();
        WaitForSingleObject(g->go, INFINITE);
        return 42;
      },
      &gate, 0, &id));
  EXPECT_EQ(ExitCode(thread), static_cast<DWORD>(STILL_ACTIVE));
  // The thread cannot end while go is unset, so the full 1000 ms pass, on the virtual clock.
  EXPECT_EQ(WaitForSingleObject(thread, 1000), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(ExitCode(thread), 259u);
  SetEvent(gate.go);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(thread), 42u);
  EXPECT_EQ(gate.seen_id, id);
  EXPECT_EQ(GetThreadId(thread), id);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);  // stays signalled
}

TEST_F(Threads, SuspendedThreadStartsWhenResumed) {
  volatile LONG ran = 0;
  HANDLE thread = Keep(CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        InterlockedIncrement(static_cast<volatile LONG*>(p));
        return 0;
      },
      const_cast<LONG*>(&ran), CREATE_SUSPENDED, nullptr));
  Sleep(5000);  // a suspended thread waits: time moves
  EXPECT_EQ(ran, 0);
  // ResumeThread returns the suspend count from before the call: 1 for a thread created suspended,
  // and 0 further down, when nothing is suspended any more.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(ResumeThread(thread), 0u);
}

// The flag lives in the test's frame, not on the thread's stack. A value of 1 therefore proves
// that destructors ran when the thread was ended.
struct Unwound {
  volatile LONG* flag;
  ~Unwound() { InterlockedExchange(flag, 1); }
};

struct TerminateCase {
  const char* what;
  LPTHREAD_START_ROUTINE routine;
};

// Has no way out of its own; each Sleep is a wait at which the termination can take effect.
DWORD WINAPI SleepsForever(LPVOID p) {
  Unwound guard{static_cast<volatile LONG*>(p)};
  for (;;) Sleep(1000);
}

// Nothing sets the event, so the wait cannot finish by itself.
DWORD WINAPI WaitsForever(LPVOID p) {
  Unwound guard{static_cast<volatile LONG*>(p)};
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, INFINITE);
  return 0;
}

// Global because the routine's single parameter is already taken by the unwound flag.
CRITICAL_SECTION g_held;
// Blocks only while another thread owns g_held, so the test must initialize and enter the section
// before starting this routine.
DWORD WINAPI EntersAHeldSection(LPVOID p) {
  Unwound guard{static_cast<volatile LONG*>(p)};
  EnterCriticalSection(&g_held);
  return 0;
}

TEST_F(Threads, TerminateThreadEndsTheThreadAtItsNextWait) {
  InitializeCriticalSection(&g_held);
  EnterCriticalSection(&g_held);
  const TerminateCase cases[] = {
      {"sleeping in a loop", SleepsForever},
      {"waiting without a time-out", WaitsForever},
      {"blocked on a critical section", EntersAHeldSection},
  };
  for (const auto& c : cases) {
    volatile LONG unwound = 0;
    HANDLE thread =
        Keep(CreateThread(nullptr, 0, c.routine, const_cast<LONG*>(&unwound), 0, nullptr));
    Sleep(100);  // the thread is in its wait now
    EXPECT_EQ(ExitCode(thread), 259u) << c.what;
    // The exit code 7 differs from 259 for a running thread and from the 0 that two of the
    // routines would return. The thread's end is proved by the wait that follows, not by this
    // call's result.
    EXPECT_TRUE(TerminateThread(thread, 7)) << c.what;
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0) << c.what;
    EXPECT_EQ(ExitCode(thread), 7u) << c.what;
    EXPECT_EQ(unwound, 1) << c.what << ": the thread's stack was unwound";
  }
  // Must come before the next thread starts, or that thread and the endless wait for it would both
  // block.
  LeaveCriticalSection(&g_held);
  // The section still works for others after a waiter was ended inside EnterCriticalSection.
  HANDLE enters = Keep(CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        EnterCriticalSection(&g_held);
        LeaveCriticalSection(&g_held);
        return 3;
      },
      nullptr, 0, nullptr));
  EXPECT_EQ(WaitForSingleObject(enters, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(enters), 3u);
  DeleteCriticalSection(&g_held);
}

TEST_F(Threads, TerminateThreadAfterTheThreadEndedChangesNothing) {
  HANDLE thread = Keep(CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return 5; }, nullptr, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  // The call succeeds on an ended thread, but the first exit code, 5, stays.
  EXPECT_TRUE(TerminateThread(thread, 9));
  EXPECT_EQ(ExitCode(thread), 5u);
}

TEST_F(Threads, ExitThreadUnwindsFromDeepInside) {
  volatile LONG unwound = 0;
  HANDLE thread = Keep(CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        Unwound guard{static_cast<volatile LONG*>(p)};
        // The nested lambda puts ExitThread one call below the guard's frame. The return after it
        // is not reached, so 1234 can only come from ExitThread.
        [] { ExitThread(1234); }();
        return 0;
      },
      const_cast<LONG*>(&unwound), 0, nullptr));
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(ExitCode(thread), 1234u);
  EXPECT_EQ(unwound, 1);
}

TEST_F(Threads, WaitForAllOfManyThreads) {
  std::vector<HANDLE> threads;
  for (DWORD i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i) {
    threads.push_back(Keep(CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          // The number travels in the pointer value itself, so no per-thread storage has to
          // outlive the loop.
          DWORD n = static_cast<DWORD>(reinterpret_cast<uintptr_t>(p));
          Sleep(10 * n);
          return n;
        },
        reinterpret_cast<LPVOID>(static_cast<uintptr_t>(i)), 0, nullptr)));
  }
  // Read after all 64 threads exist. The exact 630 (thread 63 sleeps 10 * 63 ms) relies on virtual
  // time standing still while they are created.
  uint64_t start = GetTickCount64();
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, threads.data(), TRUE, INFINITE),
            WAIT_OBJECT_0);
  EXPECT_EQ(GetTickCount64() - start, 630u);  // the longest sleep
  for (DWORD i = 0; i < MAXIMUM_WAIT_OBJECTS; ++i) EXPECT_EQ(ExitCode(threads[i]), i);
}

TEST_F(Threads, PseudoHandlesPrioritiesAndBadHandles) {
  EXPECT_EQ(ExitCode(GetCurrentThread()), 259u);
  EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
  // The priority belongs to the thread that runs the tests, so it is set back to normal.
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL));
  EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), 7));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  HANDLE bogus = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x7ff4));
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(bogus, &code));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(TerminateThread(bogus, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Failure is -1 and not 0, because 0 is a valid previous suspend count.
  EXPECT_EQ(ResumeThread(bogus), static_cast<DWORD>(-1));
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Threads, FaultInjectionMakesCreateThreadFail) {
  sim::FailCall("CreateThread", ERROR_NOT_ENOUGH_MEMORY);
  // A marker value: it must still be 77 afterwards, which shows that a failed creation does not
  // write the id.
  DWORD id = 77;
  EXPECT_EQ(CreateThread(
                nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, &id),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(id, 77u);
  sim::ClearFaults();
  // A failed creation leaves no count behind: virtual time still moves.
  uint64_t start = GetTickCount64();
  Sleep(1000);
  EXPECT_EQ(GetTickCount64() - start, 1000u);
}

}  // namespace
