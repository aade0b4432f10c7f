// The machine clock: virtual time, scaled time, driver delays and the wall clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"

namespace {

// A machine of its own in a temporary folder, opened for this process and removed afterwards.
class TestMachine : public simtest::MachineFolder {
 public:
  explicit TestMachine(const simtest::MachineDescription& d) : MachineFolder("clock-test", d) {}
  sim::Machine& machine() { return sim::Machine::Current(); }
};

double RealSecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint64_t MachineMs() {
  return GetTickCount64();
}

// With the only counted thread waiting, the virtual clock jumps straight to the deadline, both for
// a plain sleep and for a wait that times out.
TEST(VirtualClock, SixtySecondSleepAndTimeOutCostNoRealTime) {
  TestMachine m(simtest::MachineDescription().VirtualClock());
  ASSERT_TRUE(sim::Clock::Current().IsVirtual());
  auto real_start = std::chrono::steady_clock::now();

  LARGE_INTEGER frequency, before, after;
  ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
  ASSERT_TRUE(QueryPerformanceCounter(&before));
  Sleep(60000);
  ASSERT_TRUE(QueryPerformanceCounter(&after));
  // The frequency is in ticks per second, so 60 times it is exactly the minute slept, whatever the
  // frequency is.
  EXPECT_EQ(after.QuadPart - before.QuadPart, 60 * frequency.QuadPart);

  // Nothing sets this event, so the wait can end only by its time-out.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  uint64_t start = MachineMs();
  EXPECT_EQ(WaitForSingleObject(event, 60000), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(MachineMs() - start, 60000u);
  CloseHandle(event);

  EXPECT_LT(RealSecondsSince(real_start), 5.0);  // two minutes of machine time, no real waiting
}

// Virtual time may move only when every counted thread waits. The worker first spends real time
// outside any wait, then sleeps on the machine's clock, and the main thread measures both phases.
TEST(VirtualClock, StandsStillWhileAnotherThreadWorks) {
  TestMachine m(simtest::MachineDescription().VirtualClock());
  HANDLE worked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE slept = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // This lives on the test's stack and the worker reads it through a pointer, so the test has to
  // wait for the thread before returning.
  struct Events {
    HANDLE worked, slept;
  } events{worked, slept};
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* e = static_cast<Events*>(p);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // real work, outside any wait
        SetEvent(e->worked);
        Sleep(500);
        SetEvent(e->slept);
        return 0;
      },
      &events, 0, nullptr);
  ASSERT_NE(thread, nullptr);

  uint64_t start = MachineMs();
  // The 1-second time-out must not expire while the worker runs.
  EXPECT_EQ(WaitForSingleObject(worked, 1000), WAIT_OBJECT_0);
  // The 20 ms of real work cost no machine time at all.
  EXPECT_EQ(MachineMs(), start);
  // Now both wait: time moves to the worker's deadline, which comes before ours.
  EXPECT_EQ(WaitForSingleObject(slept, 1000), WAIT_OBJECT_0);
  // The worker is due at 500 ms and this thread at 1000 ms. The clock stops at 500, the worker
  // sets the event, and the wait succeeds before its own deadline.
  EXPECT_EQ(MachineMs() - start, 500u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  for (HANDLE h : {worked, slept, thread}) CloseHandle(h);
}

// A std::thread doesn't come from CreateThread, so the clock has to be told of it. Uncounted, it
// would leave the main thread as the only one, and time would jump to the 5000 ms deadline before
// the event is set.
TEST(VirtualClock, ThreadScopeCountsAThreadThePlatformDidNotMake) {
  TestMachine m(simtest::MachineDescription().VirtualClock());
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto reservation = sim::Clock::ReserveThread();  // counted from before it starts
  std::thread helper([done, r = std::move(reservation)]() mutable {
    // Takes over the reservation made before the thread started, so there is no gap in which the
    // helper goes uncounted.
    sim::Clock::ThreadScope counted(std::move(r));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    SetEvent(done);
  });
  uint64_t start = MachineMs();
  EXPECT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(MachineMs(), start);
  helper.join();
  CloseHandle(done);
}

// join is not a wait the clock knows of. Without BlockedScope the main thread would count as
// working, time would stand still, and the sleeper would never wake.
TEST(VirtualClock, BlockedScopeLetsTimeMoveWhileTheMainThreadJoins) {
  TestMachine m(simtest::MachineDescription().VirtualClock());
  uint64_t start = MachineMs();
  std::thread sleeper([] {
    sim::Clock::ThreadScope counted;
    Sleep(5000);
  });
  {
    sim::Clock::BlockedScope blocked;
    // Joining inside the braces ends the blocked state as soon as the sleeper is done, so the main
    // thread counts as working again when the time is read.
    sleeper.join();
  }
  EXPECT_EQ(MachineMs() - start, 5000u);
}

// AdvanceMicroseconds moves the time without waiting, and has to wake other threads whose
// deadlines it passes.
TEST(VirtualClock, DriverDelaysAdvanceTimeAndWakeDueWaiters) {
  TestMachine m(simtest::MachineDescription().VirtualClock());
  auto& clock = sim::Clock::Current();
  uint64_t start = clock.NowMicroseconds();
  clock.AdvanceMicroseconds(50);
  EXPECT_EQ(clock.NowMicroseconds() - start, 50u);

  // A waiter whose deadline is passed by another thread's delays wakes with its time-out.
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE waiter = CreateThread(
      nullptr, 0, [](LPVOID p) -> DWORD { return WaitForSingleObject(static_cast<HANDLE>(p), 10); },
      never, 0, nullptr);
  Sleep(1);  // returns only once the waiter waits too (its deadline is later)
  DWORD code = 0;
  GetExitCodeThread(waiter, &code);
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // The waiter began at 50 µs, so it is due at 10050 µs. This thread stands at 1050 µs after its
  // sleep, and the 90th step of 100 µs reaches the deadline.
  for (int i = 0; i < 200; ++i) clock.AdvanceMicroseconds(100);  // 20 ms, without ever waiting
  EXPECT_EQ(WaitForSingleObject(waiter, INFINITE), WAIT_OBJECT_0);
  GetExitCodeThread(waiter, &code);
  EXPECT_EQ(code, static_cast<DWORD>(WAIT_TIMEOUT));
  // The sum is exact, 21050 µs, because the wait for the finished thread adds no time.
  EXPECT_EQ(clock.NowMicroseconds() - start, 50u + 1000u + 20000u);
  CloseHandle(never);
  CloseHandle(waiter);
}

// The switch must not turn time back: the virtual clock takes over from the value the scaled one
// had reached. Afterwards a 1 ms sleep is exactly 1000000 ns, with no real time mixed in.
TEST(VirtualClock, UseVirtualContinuesFromScaledTime) {
  TestMachine m(simtest::MachineDescription().ClockSpeed("1"));
  auto& clock = sim::Clock::Current();
  EXPECT_FALSE(clock.IsVirtual());
  uint64_t before = clock.NowNanoseconds();
  sim::Clock::UseVirtual();
  EXPECT_TRUE(clock.IsVirtual());
  uint64_t at_switch = clock.NowNanoseconds();
  EXPECT_GE(at_switch, before);
  Sleep(1);
  EXPECT_EQ(clock.NowNanoseconds() - at_switch, 1000000u);
}

// Real sleeps may overrun, so machine time is checked only against lower bounds, and the real time
// of the scaled sleep against a generous upper one.
TEST(ScaledClock, RunsAtTheMachineSpeed) {
  TestMachine m(simtest::MachineDescription().ClockSpeed("1000"));
  auto& clock = sim::Clock::Current();
  EXPECT_FALSE(clock.IsVirtual());
  EXPECT_DOUBLE_EQ(clock.Speed(), 1000.0);

  uint64_t start = clock.NowMilliseconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  EXPECT_GE(clock.NowMilliseconds() - start, 3000u);  // 3 ms of real time are 3 s of machine time

  auto real_start = std::chrono::steady_clock::now();
  start = clock.NowMilliseconds();
  Sleep(2000);  // about 2 ms of real time
  EXPECT_GE(clock.NowMilliseconds() - start, 2000u);
  EXPECT_LT(RealSecondsSince(real_start), 1.0);
}

// At speed 1 real time keeps running as well, so the checks ask for at least the five seconds
// added, not for an exact figure.
TEST(ScaledClock, DriverDelaysAreSharedThroughTheMachineState) {
  TestMachine m(simtest::MachineDescription().ClockSpeed("1"));
  auto& clock = sim::Clock::Current();
  uint64_t start = clock.NowMicroseconds();
  clock.AdvanceMicroseconds(5000000);  // five seconds of polling delays, no sleeping
  EXPECT_GE(clock.NowMicroseconds() - start, 5000000u);
  // Another process of the machine (a second clock over the same state) sees the same time.
  {
    sim::Clock other(m.machine());
    EXPECT_GE(other.NowMicroseconds(), start + 5000000u);
  }
  // The second clock is gone by now; the time it shared must remain in force for the current one.
  EXPECT_GE(sim::Clock::Current().NowMicroseconds(), start + 5000000u);
}

// Text that can't be read as a speed, an offset or a mode must not stop the machine from opening:
// speed becomes 1, the offset 0, and the clock stays scaled.
TEST(ScaledClock, BadDescriptionValuesFallBackToDefaults) {
  TestMachine m(
      simtest::MachineDescription().ClockSpeed("fast").Set({{"clock", "utc_offset_minutes", "lots"},
                                                            {"clock", "start", "yesterday"},
                                                            {"clock", "mode", "sideways"}}));
  auto& clock = sim::Clock::Current();
  EXPECT_DOUBLE_EQ(clock.Speed(), 1.0);
  EXPECT_EQ(clock.UtcOffsetMinutes(), 0);
  EXPECT_FALSE(clock.IsVirtual());
}

// The described start is UTC, so GetSystemTime gives it back unchanged; the offset shows only in
// the local time.
TEST(WallClock, FollowsTheDescribedStartAndMachineTime) {
  TestMachine m(simtest::MachineDescription().VirtualClock().Set(
      {{"clock", "start", "2015-06-30 23:59:30"}, {"clock", "utc_offset_minutes", "-90"}}));
  SYSTEMTIME st;
  GetSystemTime(&st);
  EXPECT_EQ(st.wYear, 2015);
  EXPECT_EQ(st.wMonth, 6);
  EXPECT_EQ(st.wDay, 30);
  EXPECT_EQ(st.wHour, 23);
  EXPECT_EQ(st.wMinute, 59);
  EXPECT_EQ(st.wSecond, 30);
  EXPECT_EQ(st.wMilliseconds, 0);
  EXPECT_EQ(st.wDayOfWeek, 2);  // a Tuesday

  // 23:59:30 plus 45.25 s is 00:00:15.250, which carries through minute, hour, day and month in
  // one step.
  Sleep(45250);
  GetSystemTime(&st);
  EXPECT_EQ(st.wMonth, 7);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wHour, 0);
  EXPECT_EQ(st.wMinute, 0);
  EXPECT_EQ(st.wSecond, 15);
  EXPECT_EQ(st.wMilliseconds, 250);
  EXPECT_EQ(st.wDayOfWeek, 3);
  SYSTEMTIME local;
  GetLocalTime(&local);
  // 90 minutes before 00:00:15 on 1 July is 22:30:15 on 30 June, so the local date falls back a
  // day.
  EXPECT_EQ(local.wDay, 30);
  EXPECT_EQ(local.wHour, 22);
  EXPECT_EQ(local.wMinute, 30);
  EXPECT_EQ(local.wSecond, 15);

  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // FILETIME counts units of 100 ns in two 32-bit halves; the 2500000 added to the whole second is
  // the quarter second.
  uint64_t value = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  EXPECT_EQ(value, 130801824150000000ull + 2500000);  // 2015-07-01 00:00:15.250 UTC
}

// The uptime is given in seconds and the tick count in milliseconds, so 3600 becomes 3600000.
TEST(WallClock, TickCountStartsAtTheDescribedUptime) {
  TestMachine m(simtest::MachineDescription().VirtualClock().Set({{"clock", "uptime", "3600"}}));
  EXPECT_EQ(GetTickCount64(), 3600000u);
  Sleep(1500);
  EXPECT_EQ(GetTickCount64(), 3601500u);
  // The 32-bit count agrees with the 64-bit one only while the uptime is below 2^32 ms, about 49.7
  // days.
  EXPECT_EQ(GetTickCount(), 3601500u);
}

}  // namespace
