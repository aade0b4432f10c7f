// Time (tick count, 15-ms time increment, performance counter, system and local time, stalls)
// and the kernel's timers and DPCs, all on the machine's clock.
#include <algorithm>

#include "kernel_internal.h"

namespace winkernel {

namespace {
constexpr ULONG kTimeIncrement = 150000;  // 15 ms in 100-ns units
// One count per 100 ns, matching the unit of InterruptTime100ns, which KeQueryPerformanceCounter
// returns unscaled; the two must change together.
constexpr LONGLONG kPerformanceFrequency = 10000000;

// Days since 1601-01-01 to a civil date.
void CivilFromDays(int64_t days_since_1601, int* year, int* month, int* day) {
  // Years are counted from March so that the leap day falls at the end of a year. Day 0 gives z =
  // 584694, which is era 4 and day 306 of that era.
  int64_t z = days_since_1601 - 134774 + 719468;  // to days since 0000-03-01
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  unsigned doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = static_cast<int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Turns the day of the March-based year into a month, 0 being March. Day 306 gives mp = 10, d =
  // 1 and m = 1; January and February belong to the next civil year, so 1600 becomes 1601.
  unsigned mp = (5 * doy + 2) / 153;
  unsigned d = doy - (153 * mp + 2) / 5 + 1;
  unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(y + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}
}  // namespace

sim::Clock& MachineClock() { return sim::Clock::Current(); }

uint64_t InterruptTime100ns() { return MachineClock().NowNanoseconds() / 100; }

uint64_t DeadlineFromTimeout(const LARGE_INTEGER* timeout) {
  if (!timeout) return sim::kNoDeadline;
  sim::Clock& clock = MachineClock();
  uint64_t now = clock.NowNanoseconds();
  // Zero or negative is a span from now: -10000 gives now + 1000000 ns, or 1 ms.
  if (timeout->QuadPart <= 0) return now + static_cast<uint64_t>(-timeout->QuadPart) * 100;
  uint64_t system = clock.SystemTimeAsFileTime();
  uint64_t at = static_cast<uint64_t>(timeout->QuadPart);
  // An absolute time already reached expires at once, and testing it first keeps the unsigned
  // subtraction from wrapping. The distance is taken from the system time at this call and then
  // fixed as machine time.
  return at <= system ? now : now + (at - system) * 100;
}

}  // namespace winkernel

// Whole increments only: one second is 10000000 / 150000, so 66 ticks.
void KeQueryTickCountInternal(PLARGE_INTEGER TickCount) {
  TickCount->QuadPart =
      static_cast<LONGLONG>(winkernel::InterruptTime100ns() / winkernel::kTimeIncrement);
}

ULONG KeQueryTimeIncrement(void) { return winkernel::kTimeIncrement; }

LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER PerformanceFrequency) {
  if (PerformanceFrequency) PerformanceFrequency->QuadPart = winkernel::kPerformanceFrequency;
  LARGE_INTEGER v;
  v.QuadPart = static_cast<LONGLONG>(winkernel::InterruptTime100ns());
  return v;
}

void KeQuerySystemTimeInternal(PLARGE_INTEGER CurrentTime) {
  CurrentTime->QuadPart = static_cast<LONGLONG>(winkernel::MachineClock().SystemTimeAsFileTime());
}

ULONGLONG KeQueryInterruptTime(void) { return winkernel::InterruptTime100ns(); }

// Passes the delay to the machine's clock instead of spinning on it.
void KeStallExecutionProcessor(ULONG MicroSeconds) {
  winkernel::MachineClock().AdvanceMicroseconds(MicroSeconds);
}

// One minute is 600000000 units, so an offset of 60 adds an hour. The offset is looked up without
// regard to the date being converted; ExLocalTimeToSystemTime subtracts the same one.
void ExSystemTimeToLocalTime(PLARGE_INTEGER SystemTime, PLARGE_INTEGER LocalTime) {
  LocalTime->QuadPart =
      SystemTime->QuadPart +
      static_cast<LONGLONG>(winkernel::MachineClock().UtcOffsetMinutes()) * 600000000LL;
}

void ExLocalTimeToSystemTime(PLARGE_INTEGER LocalTime, PLARGE_INTEGER SystemTime) {
  SystemTime->QuadPart =
      LocalTime->QuadPart -
      static_cast<LONGLONG>(winkernel::MachineClock().UtcOffsetMinutes()) * 600000000LL;
}

void RtlTimeToTimeFields(PLARGE_INTEGER Time, PTIME_FIELDS TimeFields) {
  int64_t t = Time->QuadPart;
  // Splits the time into whole days and a rest within the day. This holds for times of zero or
  // more, since C++ division truncates toward zero.
  int64_t days = t / 864000000000LL;
  int64_t rest = t % 864000000000LL;
  int y, m, d;
  winkernel::CivilFromDays(days, &y, &m, &d);
  TimeFields->Year = static_cast<CSHORT>(y);
  TimeFields->Month = static_cast<CSHORT>(m);
  TimeFields->Day = static_cast<CSHORT>(d);
  // The hour needs no modulo because the rest is under a day. A rest of 452967890000 gives
  // 12:34:56 and 789 ms.
  TimeFields->Hour = static_cast<CSHORT>(rest / 36000000000LL);
  TimeFields->Minute = static_cast<CSHORT>(rest / 600000000LL % 60);
  TimeFields->Second = static_cast<CSHORT>(rest / 10000000LL % 60);
  TimeFields->Milliseconds = static_cast<CSHORT>(rest / 10000LL % 1000);
  TimeFields->Weekday = static_cast<CSHORT>((days + 1) % 7);  // 1601-01-01 was a Monday
}

// ---- DPCs -------------------------------------------------------------------------------------

namespace winkernel {
namespace {
// Set on the dispatcher thread, whose loop stays at DISPATCH_LEVEL. A DPC held back there would
// wait for a drop that the loop does not make.
thread_local bool tls_dpc_thread = false;
// The DPCs this thread queued at DISPATCH_LEVEL or above, with their kernel.
thread_local std::vector<std::pair<Kernel*, PKDPC>> tls_held_dpcs;
}  // namespace

void MarkDpcThread() { tls_dpc_thread = true; }

void ReleaseHeldDpcs() {
  // The list is the thread's own, so it can be tested without the mutex, which keeps ordinary
  // level drops cheap.
  if (tls_held_dpcs.empty()) return;
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  for (auto& [kernel, dpc] : tls_held_dpcs) {
    // The kernel is stored with each DPC because the thread may since have been bound to another
    // one. Erasing a DPC that KeRemoveQueueDpc already took out does nothing.
    kernel->held_dpcs.erase(dpc);
    sim::NotifyWaitersLocked(&kernel->dpcs);
  }
  tls_held_dpcs.clear();
}
}  // namespace winkernel

void KeInitializeDpc(PRKDPC Dpc, PKDEFERRED_ROUTINE DeferredRoutine, PVOID DeferredContext) {
  Dpc->Type = 19;
  Dpc->Importance = 1;
  Dpc->Number = 0;
  InitializeListHead(&Dpc->DpcListEntry);
  Dpc->DeferredRoutine = DeferredRoutine;
  Dpc->DeferredContext = DeferredContext;
  Dpc->SystemArgument1 = Dpc->SystemArgument2 = nullptr;
  // Null means not queued, which is what KeInsertQueueDpc tests. Initializing a DPC that is still
  // queued would let it enter the queue twice.
  Dpc->DpcData = nullptr;
}

BOOLEAN KeInsertQueueDpc(PRKDPC Dpc, PVOID SystemArgument1, PVOID SystemArgument2) {
  auto& kernel = winkernel::Kernel::Current();
  kernel.EnsureDispatcher();
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  // Already queued, by a call or by a timer: the arguments of the first request stand. The
  // dispatcher clears DpcData before it calls the routine, so a routine can queue its own DPC
  // again.
  if (Dpc->DpcData) return FALSE;
  Dpc->DpcData = Dpc;
  Dpc->SystemArgument1 = SystemArgument1;
  Dpc->SystemArgument2 = SystemArgument2;
  kernel.dpcs.push_back(Dpc);
  // The DPC is in the queue but also marked as held, so the dispatcher passes over it and may run
  // later ones first. No wake-up is needed until ReleaseHeldDpcs clears the mark.
  if (winkernel::CurrentIrql() >= DISPATCH_LEVEL && !winkernel::tls_dpc_thread) {
    kernel.held_dpcs.insert(Dpc);
    winkernel::tls_held_dpcs.emplace_back(&kernel, Dpc);
  } else {
    sim::NotifyWaitersLocked(&kernel.dpcs);
  }
  return TRUE;
}

// Finds only a DPC that is still waiting. One whose routine has started has left the queue, so
// FALSE does not mean that the routine has finished.
BOOLEAN KeRemoveQueueDpc(PRKDPC Dpc) {
  auto& kernel = winkernel::Kernel::Current();
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  auto it = std::find(kernel.dpcs.begin(), kernel.dpcs.end(), Dpc);
  if (it == kernel.dpcs.end()) return FALSE;
  kernel.dpcs.erase(it);
  // A leftover mark would hold the DPC back the next time it is queued, even from a low level.
  kernel.held_dpcs.erase(Dpc);
  Dpc->DpcData = nullptr;
  return TRUE;
}

void KeFlushQueuedDpcs(void) {
  // At PASSIVE_LEVEL the caller's own held DPCs have been released; at DISPATCH_LEVEL it would be
  // waiting for itself.
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "KeFlushQueuedDpcs");
  auto& kernel = winkernel::Kernel::Current();
  std::unique_lock<std::mutex> lock(sim::WaitMutex());
  // The running count is needed because a DPC leaves the queue before its routine is called.
  while (!kernel.dpcs.empty() || kernel.dpcs_running > 0)
    sim::WaitForChange(lock, sim::kNoDeadline);
}

// ---- Timers -----------------------------------------------------------------------------------

void KeInitializeTimer(PKTIMER Timer) { KeInitializeTimerEx(Timer, NotificationTimer); }

void KeInitializeTimerEx(PKTIMER Timer, TIMER_TYPE Type) {
  Timer->Header.Type = Type == NotificationTimer ? 8 : 9;
  Timer->Header.SignalState = 0;
  // RemoveTimerLocked relies on this flag, so a timer that is still set must be cancelled before
  // it is initialized again.
  Timer->Header.Inserted = 0;
  InitializeListHead(&Timer->Header.WaitListHead);
  InitializeListHead(&Timer->TimerListEntry);
  Timer->DueTime.QuadPart = 0;
  Timer->Dpc = nullptr;
  Timer->Period = 0;
  Timer->Processor = 0;
}

namespace winkernel {
namespace {
// The caller holds sim::WaitMutex(). The result says whether the timer was still set: false for a
// one-shot that has expired, true for a periodic one, which stays in the list.
bool RemoveTimerLocked(Kernel& kernel, PKTIMER timer) {
  if (!timer->Header.Inserted) return false;
  auto it = std::find(kernel.timers.begin(), kernel.timers.end(), timer);
  if (it != kernel.timers.end()) kernel.timers.erase(it);
  timer->Header.Inserted = 0;
  return true;
}
}  // namespace
}  // namespace winkernel

BOOLEAN KeSetTimerEx(PKTIMER Timer, LARGE_INTEGER DueTime, LONG Period, PKDPC Dpc) {
  winkernel::RequireIrqlAtMost(DISPATCH_LEVEL, "KeSetTimerEx");
  if (Period < 0) winkernel::VerifierStop(0xC4, "KeSetTimerEx: negative period");
  auto& kernel = winkernel::Kernel::Current();
  kernel.EnsureDispatcher();
  // Computed before waiting for the mutex, so a relative time counts from the call.
  uint64_t deadline_ns = winkernel::DeadlineFromTimeout(&DueTime);
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  // Taking the timer out first keeps it in the list at most once.
  bool was = winkernel::RemoveTimerLocked(kernel, Timer);
  Timer->Header.SignalState = 0;
  Timer->Header.Inserted = 1;
  // Back to 100-ns units, which the dispatcher compares. At 2000000 ns, a DueTime of -50000 gives
  // 7000000 ns and so 70000; with a Period of 10 ms the next expiry is 170000.
  Timer->DueTime.QuadPart = deadline_ns / 100;
  Timer->Period = Period;
  Timer->Dpc = Dpc;
  kernel.timers.push_back(Timer);
  sim::NotifyWaitersLocked(&kernel.dpcs);  // the DPC thread waits for the earliest timer
  return was ? TRUE : FALSE;
}

BOOLEAN KeSetTimer(PKTIMER Timer, LARGE_INTEGER DueTime, PKDPC Dpc) {
  return KeSetTimerEx(Timer, DueTime, 0, Dpc);
}

// Leaves the signal state and any DPC the timer has already queued; KeRemoveQueueDpc takes such a
// DPC back.
BOOLEAN KeCancelTimer(PKTIMER Timer) {
  auto& kernel = winkernel::Kernel::Current();
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  return winkernel::RemoveTimerLocked(kernel, Timer) ? TRUE : FALSE;
}

BOOLEAN KeReadStateTimer(PKTIMER Timer) {
  // The dispatcher sets the signal under this mutex. Reading it here does not reset it.
  std::lock_guard<std::mutex> lock(sim::WaitMutex());
  return Timer->Header.SignalState ? TRUE : FALSE;
}
