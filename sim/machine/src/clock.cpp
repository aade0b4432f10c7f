#include "sim/machine/clock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <thread>
#include <utility>
#include <vector>

namespace sim {

namespace {

constexpr uint64_t kFileTimeOf1970 = 116444736000000000ull;  // 100-ns units from 1601 to 1970
constexpr uint64_t kSharedMagic = 0x31304b434f4c434dull;     // "MCLOCK01"

// state/clock: shared by every process of the machine.
struct SharedClockState {
  uint64_t magic;
  int64_t epoch_realtime_ns;  // host real time at machine time 0
  uint64_t offset_ns;         // driver delays added by all processes (scaled mode)
  uint64_t virtual_ns;        // the furthest virtual time a process of the machine has reached
  uint64_t reserved[4];
};
static_assert(sizeof(SharedClockState) == 64);

// A blocked thread. Each has its own condition variable, so that a notification wakes only the
// threads it concerns rather than every thread of the process.
struct Waiter {
  uint64_t deadline;
  bool counted;
  bool waiting;  // cleared when the waiter is woken; it then counts as running until it waits again
  std::span<const void* const> keys;  // what it waits on; none: woken by every notification
  std::condition_variable cv;

  bool Concerns(const void* key) const {
    return keys.empty() || std::find(keys.begin(), keys.end(), key) != keys.end();
  }
};

// Process-wide: the wait lock, the waiting threads and the counted threads (virtual time).
struct Hub {
  std::mutex mutex;
  std::vector<Waiter*> waiters;
  int counted_total = 1;  // the main thread always counts
  int counted_waiting = 0;
  std::atomic<int> deadline_waiters{0};
  std::atomic<bool> virtual_mode{false};
  std::atomic<uint64_t> virtual_now{0};
  std::atomic<Clock*> current{nullptr};
  // The machine's published virtual time (state/clock), guarded by `mutex`; null when unshared.
  uint64_t* shared_virtual = nullptr;
  // This process follows the published virtual time instead of jumping on its own.
  std::atomic<bool> following{false};
};

Hub& H() {
  static Hub* hub = new Hub;  // outlives every static destructor and leaked thread
  return *hub;
}

bool IsMainThread() {
  return ::syscall(SYS_gettid) == ::getpid();
}

struct ThreadState {
  int counted_depth = IsMainThread() ? 1 : 0;
  std::shared_ptr<ThreadControl> control;
};

ThreadState& Self() {
  thread_local ThreadState state;
  return state;
}

int64_t HostNanoseconds(clockid_t id) {
  timespec ts{};
  ::clock_gettime(id, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void Warn(const std::string& text) {
  std::fprintf(stderr, "sim clock: %s\n", text.c_str());
}

// With the hub's lock held, so the waiter (on its thread's stack) is still there.
void WakeLocked(Hub& h, Waiter& w) {
  w.waiting = false;
  if (w.counted) h.counted_waiting--;
  w.cv.notify_one();
}

void WakeDueLocked(Hub& h, uint64_t now) {
  for (Waiter* w : h.waiters)
    if (w->waiting && w->deadline <= now) WakeLocked(h, *w);
}

// Virtual time reached by this process, for processes that follow it.
void PublishVirtualLocked(Hub& h) {
  if (!h.shared_virtual || h.following.load()) return;
  std::atomic_ref<uint64_t> shared(*h.shared_virtual);
  uint64_t now = h.virtual_now.load(), seen = shared.load();
  while (now > seen && !shared.compare_exchange_weak(seen, now)) {
  }
}

// Virtual time: once every counted thread waits, jump to the earliest deadline and wake its owner.
// A follower goes no further than the published time: step by step up to it, so that periodic
// timers run once per period as they would had the time passed here.
void MaybeAdvanceLocked(Hub& h) {
  if (!h.virtual_mode.load()) return;
  if (h.counted_waiting < h.counted_total) return;
  uint64_t earliest = kNoDeadline;
  for (Waiter* w : h.waiters)
    if (w->waiting && w->deadline < earliest) earliest = w->deadline;
  if (h.following.load()) {
    if (!h.shared_virtual) return;
    earliest = std::min(earliest, std::atomic_ref<uint64_t>(*h.shared_virtual).load());
  }
  if (earliest == kNoDeadline) return;
  if (earliest > h.virtual_now.load()) h.virtual_now.store(earliest);
  PublishVirtualLocked(h);
  WakeDueLocked(h, h.virtual_now.load());
}

uint64_t NowLocked(Hub& h) {
  if (h.virtual_mode.load()) return h.virtual_now.load();
  Clock* c = h.current.load();
  return c ? c->NowNanoseconds() : 0;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// "YYYY-MM-DD HH:MM:SS" (or with 'T'), UTC, as a FILETIME value.
bool ParseStart(const std::string& text, uint64_t* filetime) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  char sep = ' ';
  int n = std::sscanf(text.c_str(), "%d-%d-%d%c%d:%d:%d", &y, &mo, &d, &sep, &h, &mi, &s);
  if (n != 3 && n != 7) return false;
  if (y < 1601 || y > 30827 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 59)
    return false;
  int64_t seconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
  *filetime = static_cast<uint64_t>(seconds * 10000000 + static_cast<int64_t>(kFileTimeOf1970));
  return true;
}

bool ParseSigned(const std::string& text, int64_t* value) {
  if (text.empty()) return false;
  bool negative = text[0] == '-';
  std::string digits = (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
  auto n = ParseNumber(digits);
  if (!n || *n > 0x7fffffff) return false;
  *value = negative ? -static_cast<int64_t>(*n) : static_cast<int64_t>(*n);
  return true;
}

SharedClockState* MapSharedState(Machine& machine, void** mapping) {
  try {
    FileLock lock(machine.StatePath("clock.lock"), true);
    int fd = ::open(machine.StatePath("clock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (st.st_size < static_cast<off_t>(sizeof(SharedClockState)) &&
                                  ::ftruncate(fd, sizeof(SharedClockState)) != 0)) {
      ::close(fd);
      return nullptr;
    }
    void* p = ::mmap(nullptr, sizeof(SharedClockState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return nullptr;
    auto* state = static_cast<SharedClockState*>(p);
    if (state->magic != kSharedMagic) {  // new, or not ours: start the machine's time now
      state->epoch_realtime_ns = HostNanoseconds(CLOCK_REALTIME);
      state->offset_ns = 0;
      state->magic = kSharedMagic;
    }
    *mapping = p;
    return state;
  } catch (const std::exception&) {
    return nullptr;
  }
}

const bool g_clock_close_hook = RegisterMachineCloseHook([] {
  Hub& h = H();
  std::lock_guard<std::mutex> lock(h.mutex);
  if (h.following.exchange(false)) h.counted_total++;  // the main thread counts again
  h.shared_virtual = nullptr;
  h.virtual_mode.store(false);
  h.current.store(nullptr);
  NotifyWaitersLocked();
});

}  // namespace

// ---------------------------------------------------------------------------------------------
// Clock
// ---------------------------------------------------------------------------------------------

Clock::Clock(Machine& machine) {
  const Ini& d = machine.Description();
  std::string speed_text = d.Get("clock", "speed", "1");
  char* end = nullptr;
  double speed = std::strtod(speed_text.c_str(), &end);
  if (end == speed_text.c_str() || *end != '\0' || !std::isfinite(speed) || speed <= 0 ||
      speed > 1e9) {
    Warn("[clock] speed \"" + speed_text + "\" is not a positive number; using 1");
    speed = 1;
  }
  speed_milli_ = std::max<int64_t>(1, std::llround(speed * 1000));

  int64_t offset = 0;
  std::string offset_text = d.Get("clock", "utc_offset_minutes", "0");
  if (!ParseSigned(offset_text, &offset) || offset < -24 * 60 || offset > 24 * 60) {
    Warn("[clock] utc_offset_minutes \"" + offset_text + "\" is not a number of minutes; using 0");
    offset = 0;
  }
  utc_offset_minutes_ = static_cast<int32_t>(offset);

  auto* shared = MapSharedState(machine, &mapping_);
  if (!shared) {
    Warn("cannot share the clock state in " + machine.StatePath("clock") +
         "; this process keeps its own");
    mapping_ = nullptr;
    shared = new SharedClockState{kSharedMagic, HostNanoseconds(CLOCK_REALTIME), 0, 0, {}};
  }
  offset_ns_ = &shared->offset_ns;

  uint64_t uptime_ns = d.GetNumber("clock", "uptime", 0) * 1000000000ull;
  int64_t real_now = HostNanoseconds(CLOCK_REALTIME);
  mono_base_ns_ = HostNanoseconds(CLOCK_MONOTONIC);
  int64_t since_epoch = std::max<int64_t>(0, real_now - shared->epoch_realtime_ns);
  process_base_ns_ =
      uptime_ns + static_cast<uint64_t>(static_cast<__int128>(since_epoch) * speed_milli_ / 1000);

  std::string start = d.Get("clock", "start");
  if (start.empty() || !ParseStart(start, &start_filetime_)) {
    if (!start.empty())
      Warn("[clock] start \"" + start + "\" is not YYYY-MM-DD HH:MM:SS; using the real time");
    start_filetime_ = static_cast<uint64_t>(shared->epoch_realtime_ns / 100) + kFileTimeOf1970;
  }
  // The wall clock reads start + (machine time - uptime).
  start_filetime_ -= std::min(start_filetime_, uptime_ns / 100);

  Hub& h = H();
  h.current.store(this);
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    h.shared_virtual = &shared->virtual_ns;
  }
  std::string mode = d.Get("clock", "mode", "scaled");
  if (EqualsNoCase(mode, "virtual")) {
    // A machine described as virtual starts at its uptime exactly, so tests see exact times.
    h.virtual_now.store(uptime_ns);
    h.virtual_mode.store(true);
    if (mapping_) {
      std::lock_guard<std::mutex> lock(h.mutex);
      // The first process of a virtual machine starts its shared time at the uptime.
      std::atomic_ref<uint64_t> published(shared->virtual_ns);
      uint64_t seen = published.load();
      while (seen < uptime_ns && !published.compare_exchange_weak(seen, uptime_ns)) {
      }
    }
  } else if (!EqualsNoCase(mode, "scaled")) {
    Warn("[clock] mode \"" + mode + "\" is neither scaled nor virtual; using scaled");
  }
}

Clock::~Clock() {
  Clock* self = this;
  H().current.compare_exchange_strong(self, nullptr);
  {
    std::lock_guard<std::mutex> lock(H().mutex);
    if (H().shared_virtual ==
        reinterpret_cast<uint64_t*>(reinterpret_cast<char*>(offset_ns_) + sizeof(uint64_t)))
      H().shared_virtual = nullptr;
    if (!H().shared_virtual && H().following.exchange(false)) H().counted_total++;
  }
  if (mapping_) {
    ::munmap(mapping_, sizeof(SharedClockState));
  } else if (offset_ns_) {
    delete reinterpret_cast<SharedClockState*>(reinterpret_cast<char*>(offset_ns_) -
                                               offsetof(SharedClockState, offset_ns));
  }
}

Clock& Clock::Current() {
  if (Clock* c = H().current.load()) return *c;
  Clock& c = Machine::Current().Get<Clock>();
  H().current.store(&c);
  return c;
}

void Clock::UseVirtual() {
  Clock& c = Current();
  uint64_t now = c.ScaledNow();
  Hub& h = H();
  std::lock_guard<std::mutex> lock(h.mutex);
  if (h.virtual_mode.load()) return;
  h.virtual_now.store(now);
  h.virtual_mode.store(true);
  PublishVirtualLocked(h);
  NotifyWaitersLocked();  // scaled waiters re-register on virtual time
}

void Clock::FollowMachineVirtualTime() {
  Current();
  Hub& h = H();
  {
    std::lock_guard<std::mutex> lock(h.mutex);
    if (!h.virtual_mode.load() || !h.shared_virtual || h.following.load()) return;
    h.following.store(true);
    // The serving process's main thread only watches over it (no platform waits): time moves
    // when the threads that do the machine's work wait.
    h.counted_total--;
    MaybeAdvanceLocked(h);
  }
  // The published time is polled: the leading process does not know its followers.
  std::thread([] {
    Hub& hub = H();
    while (hub.following.load()) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      std::lock_guard<std::mutex> lock(hub.mutex);
      MaybeAdvanceLocked(hub);
    }
  }).detach();
}

bool Clock::IsVirtual() const {
  return H().virtual_mode.load();
}

uint64_t Clock::ScaledNow() {
  int64_t delta = std::max<int64_t>(0, HostNanoseconds(CLOCK_MONOTONIC) - mono_base_ns_);
  uint64_t now = process_base_ns_ +
                 static_cast<uint64_t>(static_cast<__int128>(delta) * speed_milli_ / 1000) +
                 std::atomic_ref<uint64_t>(*offset_ns_).load();
  uint64_t last = last_ns_.load();
  while (now > last && !last_ns_.compare_exchange_weak(last, now)) {
  }
  return std::max(now, last);
}

uint64_t Clock::NowNanoseconds() {
  Hub& h = H();
  if (h.virtual_mode.load()) return h.virtual_now.load();
  return ScaledNow();
}

uint64_t Clock::SystemTimeAsFileTime() {
  return start_filetime_ + NowNanoseconds() / 100;
}

uint64_t Clock::DeadlineAfter(uint64_t ns) {
  if (ns == kNoDeadline) return kNoDeadline;
  uint64_t now = NowNanoseconds();
  return ns >= kNoDeadline - 1 - now ? kNoDeadline - 1 : now + ns;
}

void Clock::AdvanceMicroseconds(uint64_t us) {
  CheckThreadExit();
  if (us == 0) return;
  uint64_t ns = us > kNoDeadline / 1000 ? kNoDeadline / 1000 : us * 1000;
  Hub& h = H();
  if (h.virtual_mode.load()) {
    std::lock_guard<std::mutex> lock(h.mutex);
    h.virtual_now.fetch_add(ns);
    PublishVirtualLocked(h);
    WakeDueLocked(h, h.virtual_now.load());
    return;
  }
  std::atomic_ref<uint64_t>(*offset_ns_).fetch_add(ns);
  if (h.deadline_waiters.load() > 0) {
    uint64_t now = NowNanoseconds();
    std::lock_guard<std::mutex> lock(h.mutex);
    WakeDueLocked(h, now);
  }
}

void Clock::SleepNanoseconds(uint64_t ns) {
  CheckThreadExit();
  if (ns == 0) {
    std::this_thread::yield();
    return;
  }
  uint64_t deadline = DeadlineAfter(ns);
  std::unique_lock<std::mutex> lock(WaitMutex());
  while (!WaitForChange(lock, deadline, SleepKey())) {
  }
}

// ---------------------------------------------------------------------------------------------
// Thread accounting
// ---------------------------------------------------------------------------------------------

Clock::Reservation Clock::ReserveThread() {
  Hub& h = H();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.counted_total++;
  Reservation r;
  r.active_ = true;
  return r;
}

Clock::Reservation::~Reservation() {
  if (!active_) return;
  Hub& h = H();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.counted_total--;
  MaybeAdvanceLocked(h);
}

Clock::ThreadScope::ThreadScope() {
  if (Self().counted_depth++ > 0) return;
  Hub& h = H();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.counted_total++;
}

Clock::ThreadScope::ThreadScope(Reservation&& reservation) {
  if (Self().counted_depth++ > 0) {
    Reservation released(std::move(reservation));  // already counted: give the extra count back
    return;
  }
  reservation.active_ = false;
}

Clock::ThreadScope::~ThreadScope() {
  if (--Self().counted_depth > 0) return;
  Hub& h = H();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.counted_total--;
  MaybeAdvanceLocked(h);
}

Clock::BlockedScope::BlockedScope() {
  if (Self().counted_depth == 0) return;
  counted_ = true;
  Hub& h = H();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.counted_waiting++;
  MaybeAdvanceLocked(h);
}

Clock::BlockedScope::~BlockedScope() {
  if (!counted_) return;
  Hub& h = H();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.counted_waiting--;
}

// ---------------------------------------------------------------------------------------------
// Waits
// ---------------------------------------------------------------------------------------------

std::mutex& WaitMutex() {
  return H().mutex;
}

const void* SleepKey() {
  static const char sleeping = 0;
  return &sleeping;
}

namespace {
struct BeforeBlock {
  void (*hook)(void*) = nullptr;
  void* context = nullptr;
};
thread_local BeforeBlock t_before_block;
}  // namespace

void CallBeforeNextBlock(void (*hook)(void*), void* context) {
  t_before_block = {hook, context};
}

bool WaitForChange(std::unique_lock<std::mutex>& lock, uint64_t deadline_ns) {
  return WaitForChange(lock, deadline_ns, std::span<const void* const>());
}

bool WaitForChange(std::unique_lock<std::mutex>& lock, uint64_t deadline_ns, const void* key) {
  if (!key) return WaitForChange(lock, deadline_ns);
  return WaitForChange(lock, deadline_ns, std::span<const void* const>(&key, 1));
}

bool WaitForChange(std::unique_lock<std::mutex>& lock, uint64_t deadline_ns,
                   std::span<const void* const> keys) {
  CheckThreadExit();
  Hub& h = H();
  if (deadline_ns != kNoDeadline && !h.virtual_mode.load() && !h.current.load()) {
    lock.unlock();  // the machine's clock is opened outside the wait lock
    Clock::Current();
    lock.lock();
    return false;
  }
  if (deadline_ns != kNoDeadline && NowLocked(h) >= deadline_ns) return true;
  if (t_before_block.hook) {  // outside the wait lock: the hook takes locks of its own
    const BeforeBlock call = std::exchange(t_before_block, BeforeBlock{});
    lock.unlock();
    call.hook(call.context);
    lock.lock();
    return false;
  }

  Waiter w{deadline_ns, Self().counted_depth > 0, true, keys, {}};
  h.waiters.push_back(&w);
  if (w.counted) h.counted_waiting++;
  if (deadline_ns != kNoDeadline) h.deadline_waiters++;

  if (h.virtual_mode.load()) {
    MaybeAdvanceLocked(h);
    while (w.waiting && h.virtual_mode.load()) w.cv.wait(lock);
  } else if (deadline_ns == kNoDeadline) {
    while (w.waiting) w.cv.wait(lock);
  } else {
    Clock* c = h.current.load();
    uint64_t now = c ? c->NowNanoseconds() : deadline_ns;
    if (now < deadline_ns) {
      // Real time left at the machine's speed, rounded up; at most a second at a time so that
      // driver delays of other processes and a change of mode are noticed.
      uint64_t left = deadline_ns - now;
      int64_t speed = static_cast<int64_t>(std::llround(c->Speed() * 1000));
      uint64_t real_ns =
          static_cast<uint64_t>((static_cast<__int128>(left) * 1000 + speed - 1) / speed);
      real_ns = std::min<uint64_t>(real_ns, 1000000000ull);
      auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(real_ns);
      while (w.waiting) {
        if (w.cv.wait_until(lock, until) == std::cv_status::timeout) break;
      }
    }
  }

  h.waiters.erase(std::find(h.waiters.begin(), h.waiters.end(), &w));
  if (w.waiting && w.counted) h.counted_waiting--;
  if (deadline_ns != kNoDeadline) h.deadline_waiters--;
  CheckThreadExit();
  return deadline_ns != kNoDeadline && NowLocked(h) >= deadline_ns;
}

void NotifyWaitersLocked() {
  Hub& h = H();
  for (Waiter* w : h.waiters)
    if (w->waiting) WakeLocked(h, *w);
}

void NotifyWaitersLocked(const void* key) {
  if (!key) return NotifyWaitersLocked();
  Hub& h = H();
  for (Waiter* w : h.waiters)
    if (w->waiting && w->Concerns(key)) WakeLocked(h, *w);
}

void NotifyOneWaiterLocked(const void* key) {
  if (!key) return NotifyWaitersLocked();
  Hub& h = H();
  bool one = false;
  for (Waiter* w : h.waiters) {
    if (!w->waiting) continue;
    if (w->keys.empty()) {
      WakeLocked(h, *w);
    } else if (!one && w->Concerns(key)) {
      WakeLocked(h, *w);
      one = true;
    }
  }
}

void NotifyWaiters() {
  std::lock_guard<std::mutex> lock(H().mutex);
  NotifyWaitersLocked();
}

void NotifyWaiters(const void* key) {
  std::lock_guard<std::mutex> lock(H().mutex);
  NotifyWaitersLocked(key);
}

// ---------------------------------------------------------------------------------------------
// Cooperative thread ending
// ---------------------------------------------------------------------------------------------

void ThreadControl::RequestExit(uint32_t code) {
  code_.store(code);
  requested_.store(true);
  NotifyWaiters();
}

std::shared_ptr<ThreadControl> CurrentThreadControl() {
  auto& self = Self();
  if (!self.control) self.control = std::make_shared<ThreadControl>();
  return self.control;
}

void CheckThreadExit() {
  auto& control = Self().control;
  if (control && control->ExitRequested()) throw ThreadExit{control->ExitCode()};
}

}  // namespace sim
