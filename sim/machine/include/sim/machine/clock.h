// The machine clock: one clock serves every delay, sleep, wait time-out, performance counter,
// tick count, system time and kernel timer of a simulated machine.
//
// Description keys ([clock]): speed (factor, default 1, fractions allowed), mode (scaled or
// virtual), uptime (seconds of machine time at the epoch, default 0), start (the wall clock at the
// epoch, "YYYY-MM-DD HH:MM:SS" UTC; default the real time when the machine first ran) and
// utc_offset_minutes (local time, default 0). Values that do not parse keep the default, with a
// warning on standard error.
//
// Machine time is counted in nanoseconds from the machine's epoch (its "boot"). Two modes:
//
//  - Scaled (default): machine time = real time x the speed factor. Every process of a machine
//    shares the epoch, kept in the machine's state folder (state/clock) from the first use on, so
//    all agree on machine time.
//
//  - Virtual (tests inside one process): switched on by Clock::UseVirtual() (time continues from
//    where it stands) or by the description (mode = virtual: time starts at the uptime exactly,
//    the wall clock at start). Time stands still while any counted thread runs; once every counted
//    thread waits, the clock jumps to the earliest deadline of the waiting threads and wakes them.
//    A 60-second Sleep costs no real time and the result does not depend on the host's speed.
//    Counted threads are: the process's main thread, threads made by CreateThread (counted from
//    the moment CreateThread is called until the thread has ended), and any thread inside a
//    Clock::ThreadScope. A thread the platform does not know (a bare std::thread) may run while
//    time jumps; give it a ThreadScope if its work must finish before time-outs expire. A counted
//    thread that blocks outside the platform's waits (joining a std::thread, reading a pipe) must
//    say so with a Clock::BlockedScope, or time cannot advance for the others. Other processes,
//    children included, run on scaled time: tests with child processes wait for them without a
//    time-out or use scaled mode with a high speed. The machine host of a virtual machine follows
//    the virtual time the machine's processes reach (FollowMachineVirtualTime): its kernel's timers
//    run when a test's time passes them.
//
// Driver delays in polling loops (AdvanceMicroseconds) never sleep in either mode: they add to an
// offset shared by the machine's processes (scaled mode) or advance virtual time, so device models
// that read NowMicroseconds() see time pass. The clock never runs backwards.
//
// Every platform wait blocks in WaitForChange() under WaitMutex(); state that waits test (signalled
// objects, kernel events and timers) changes under that mutex, followed by NotifyWaitersLocked()
// (with the changed state's key where the waits on it name it).
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "sim/machine/machine.h"

namespace sim {

constexpr uint64_t kNoDeadline = UINT64_MAX;

// Machine time in microseconds, as device models and stand-ins take it (injectable, so that a model
// runs on its own in a test).
using MicrosecondClock = std::function<uint64_t()>;

class Clock : public MachineComponent {
 public:
  explicit Clock(Machine& machine);
  ~Clock() override;
  Clock(const Clock&) = delete;
  Clock& operator=(const Clock&) = delete;

  // The clock of this process's machine.
  static Clock& Current();

  // Switches the current machine's clock to virtual time for this process; time continues from
  // where it stands. Opening another machine returns to scaled time.
  static void UseVirtual();
  // A process that serves the machine's other processes (the machine host) keeps to the virtual
  // time they reach instead of jumping on its own: its clock stands until a virtual-time process
  // of the machine moves on (its jumps and driver delays are published in state/clock), then it
  // steps through its own deadlines up to that time as its counted threads wait (within about a
  // millisecond). Its main thread stops counting (it must make no platform waits). No effect on
  // scaled time.
  static void FollowMachineVirtualTime();
  bool IsVirtual() const;
  double Speed() const { return static_cast<double>(speed_milli_) / 1000.0; }

  // Machine time since the epoch.
  uint64_t NowNanoseconds();
  uint64_t NowMicroseconds() { return NowNanoseconds() / 1000; }
  uint64_t NowMilliseconds() { return NowNanoseconds() / 1000000; }
  // The machine's wall clock: 100-ns intervals since 1601-01-01 UTC, and the local time's offset
  // from UTC ([clock] utc_offset_minutes, default 0).
  uint64_t SystemTimeAsFileTime();
  int32_t UtcOffsetMinutes() const { return utc_offset_minutes_; }

  // A driver delay: machine time moves on by `us` without sleeping. Ends the calling thread if its
  // exit was requested (cooperative TerminateThread).
  void AdvanceMicroseconds(uint64_t us);

  // Sleeps for `ns` of machine time (0 yields). Ends the calling thread if its exit was requested.
  void SleepNanoseconds(uint64_t ns);
  // The machine time `ns` from now, saturated; kNoDeadline stays kNoDeadline.
  uint64_t DeadlineAfter(uint64_t ns);

  // Counts the calling thread as a thread of the machine's process while the scope lives (nested
  // scopes count once). Use it for threads the platform did not create.
  class ThreadScope;
  // A count taken by a thread that creates another, handed to the new thread's ThreadScope, so the
  // new thread counts from the moment it was asked for. Released if never handed over.
  class Reservation;
  static Reservation ReserveThread();
  // Marks a counted thread as blocked outside the platform's waits (no deadline) while it lives.
  class BlockedScope;

 private:
  uint64_t ScaledNow();

  int64_t speed_milli_ = 1000;
  int32_t utc_offset_minutes_ = 0;
  uint64_t start_filetime_ = 0;   // wall clock at machine time 0
  uint64_t process_base_ns_ = 0;  // scaled machine time (without offset) when this process began
  int64_t mono_base_ns_ = 0;      // host monotonic time at that moment
  uint64_t* offset_ns_ =
      nullptr;  // driver-delay offset shared by the machine's processes (state/clock)
  void* mapping_ = nullptr;
  std::atomic<uint64_t> last_ns_{0};
};

class Clock::Reservation {
 public:
  Reservation(Reservation&& other) noexcept : active_(other.active_) { other.active_ = false; }
  Reservation& operator=(Reservation&&) = delete;
  ~Reservation();

 private:
  friend class Clock;
  friend class Clock::ThreadScope;
  Reservation() = default;
  bool active_ = false;
};

class Clock::ThreadScope {
 public:
  ThreadScope();
  explicit ThreadScope(Reservation&& reservation);
  ~ThreadScope();
  ThreadScope(const ThreadScope&) = delete;
  ThreadScope& operator=(const ThreadScope&) = delete;
};

class Clock::BlockedScope {
 public:
  BlockedScope();
  ~BlockedScope();
  BlockedScope(const BlockedScope&) = delete;
  BlockedScope& operator=(const BlockedScope&) = delete;

 private:
  bool counted_ = false;
};

// ---------------------------------------------------------------------------------------------
// The one wait mechanism of the process (user-mode objects, kernel objects, timers)
// ---------------------------------------------------------------------------------------------

// The lock under which waitable state changes and is tested.
std::mutex& WaitMutex();
// With `lock` held on WaitMutex(): blocks until NotifyWaiters*() is called or machine time reaches
// `deadline_ns` (kNoDeadline: none). Returns true when the deadline has passed. May return early;
// callers re-check their state in a loop. Ends the calling thread if its exit was requested.
//
// A wait may name what it waits on, its keys (the address of the state it tests; a null key is
// none): a notification with a key wakes the waits that named that key and those that named
// none; one without a key wakes every wait. A keyed wait is correct only if every change of
// its state is followed by a notification with one of its keys or without a key.
bool WaitForChange(std::unique_lock<std::mutex>& lock, uint64_t deadline_ns);
bool WaitForChange(std::unique_lock<std::mutex>& lock, uint64_t deadline_ns, const void* key);
bool WaitForChange(std::unique_lock<std::mutex>& lock, uint64_t deadline_ns,
                   std::span<const void* const> keys);
// Wakes waiting threads to re-check their state: NotifyWaitersLocked() with WaitMutex() held,
// NotifyWaiters() without it. Without a key (or with null), every waiting thread.
void NotifyWaitersLocked();
void NotifyWaitersLocked(const void* key);
void NotifyWaiters();
void NotifyWaiters(const void* key);
// Wakes one wait on `key` (and every wait without keys): for a pool of threads that wait for the
// same work, any one of which takes it and looks for more before it waits again.
void NotifyOneWaiterLocked(const void* key);
// A key no state change is notified under: a wait on it ends at its deadline, on a notification
// without a key (a thread's exit request, a change of the clock's mode) or early.
const void* SleepKey();
// Once: the calling thread's next WaitForChange() that would block first calls `hook(context)`
// without the lock and returns early. A thread that serves requests from a connection it also
// reads hands the reading to another thread this way only when what it serves waits (nullptr
// clears it).
void CallBeforeNextBlock(void (*hook)(void*), void* context);

// ---------------------------------------------------------------------------------------------
// Cooperative thread ending (TerminateThread, ExitThread)
// ---------------------------------------------------------------------------------------------

// Thrown to end a thread; the platform's thread start routine catches it. It deliberately does not
// derive from std::exception. A wait inside a noexcept function (a destructor) cannot end a thread.
struct ThreadExit {
  uint32_t code;
};

class ThreadControl {
 public:
  // The calling thread's next wait, sleep or delay (or the current one) throws ThreadExit{code}.
  void RequestExit(uint32_t code);
  bool ExitRequested() const { return requested_.load(); }
  uint32_t ExitCode() const { return code_.load(); }

 private:
  std::atomic<bool> requested_{false};
  std::atomic<uint32_t> code_{0};
};

std::shared_ptr<ThreadControl> CurrentThreadControl();
// Throws ThreadExit when the calling thread's exit was requested.
void CheckThreadExit();

}  // namespace sim
