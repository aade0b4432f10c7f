// Which waits a notification wakes: a keyed notification only the waits on its key (and those
// without one), a notification without a key every wait.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "sim/machine/clock.h"

namespace {

using Keys = std::vector<const void*>;

// Threads that each wait without a deadline on their keys and count how often they are woken.
class Waiters {
 public:
  explicit Waiters(const std::vector<Keys>& keys) : waiters_(keys.size()) {
    for (size_t i = 0; i < keys.size(); ++i) {
      waiters_[i].keys = keys[i];
      waiters_[i].thread = std::thread([this, i] { Run(waiters_[i]); });
    }
  }
  ~Waiters() {
    {
      std::lock_guard<std::mutex> lock(sim::WaitMutex());
      stop_ = true;
      sim::NotifyWaitersLocked();
    }
    for (auto& w : waiters_) w.thread.join();
  }

  // How often each thread was woken by `notify`, called with the wait lock held once every
  // thread waits. A thread woken in error would count within the grace period.
  template <class Notify>
  std::vector<int> WakesBy(Notify notify) {
    UntilAllWait();
    std::vector<int> before;
    {
      std::lock_guard<std::mutex> lock(sim::WaitMutex());
      for (auto& w : waiters_) before.push_back(w.wakes);
      notify();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    UntilAllWait();
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    std::vector<int> woken;
    for (size_t i = 0; i < waiters_.size(); ++i) woken.push_back(waiters_[i].wakes - before[i]);
    return woken;
  }

 private:
  struct Waiter {
    Keys keys;
    int wakes = 0;         // guarded by the wait lock
    bool waiting = false;  // set under the wait lock, which stays held until the wait blocks
    std::thread thread;
  };

  void Run(Waiter& w) {
    std::unique_lock<std::mutex> lock(sim::WaitMutex());
    while (!stop_) {
      w.waiting = true;
      sim::WaitForChange(lock, sim::kNoDeadline, std::span<const void* const>(w.keys));
      w.waiting = false;
      if (!stop_) ++w.wakes;
    }
  }

  void UntilAllWait() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(sim::WaitMutex());
        bool all = true;
        for (auto& w : waiters_) all = all && w.waiting;
        if (all) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::vector<Waiter> waiters_;
  bool stop_ = false;  // guarded by the wait lock
};

TEST(KeyedWaits, ANotificationWakesTheWaitsOfItsKeyAndThoseWithoutOne) {
  int a = 0, b = 0, c = 0, unused = 0;
  // One wait on a, one on b, one on a and c, one without keys.
  Waiters waiters({{&a}, {&b}, {&a, &c}, {}});
  struct Case {
    const void* key;
    std::vector<int> woken;
  } cases[] = {
      {&a, {1, 0, 1, 1}},
      {&b, {0, 1, 0, 1}},
      {&c, {0, 0, 1, 1}},
      {&unused, {0, 0, 0, 1}},
      {nullptr, {1, 1, 1, 1}},  // a null key is no key: every wait
  };
  for (const Case& t : cases) {
    EXPECT_EQ(waiters.WakesBy([&] { sim::NotifyWaitersLocked(t.key); }), t.woken)
        << "key " << t.key;
  }
  EXPECT_EQ(waiters.WakesBy([] { sim::NotifyWaitersLocked(); }), (std::vector<int>{1, 1, 1, 1}));
}

TEST(KeyedWaits, OneWaiterNotificationWakesOneWaitOfItsKeyAndThoseWithoutOne) {
  int a = 0, b = 0;
  Waiters waiters({{&a}, {&a}, {&b}, {}});
  for (int round = 0; round < 3; ++round) {
    std::vector<int> woken = waiters.WakesBy([&] { sim::NotifyOneWaiterLocked(&a); });
    EXPECT_EQ(woken[0] + woken[1], 1) << "round " << round;
    EXPECT_EQ(woken[2], 0);
    EXPECT_EQ(woken[3], 1);
  }
  EXPECT_EQ(waiters.WakesBy([] { sim::NotifyOneWaiterLocked(nullptr); }),
            (std::vector<int>{1, 1, 1, 1}));
}

TEST(KeyedWaits, ASleepIsWokenOnlyByANotificationWithoutKey) {
  int a = 0;
  Waiters waiters({{sim::SleepKey()}, {&a}});
  EXPECT_EQ(waiters.WakesBy([&] { sim::NotifyWaitersLocked(&a); }), (std::vector<int>{0, 1}));
  EXPECT_EQ(waiters.WakesBy([] { sim::NotifyWaitersLocked(); }), (std::vector<int>{1, 1}));
}

TEST(KeyedWaits, AnExitRequestEndsAKeyedWait) {
  int a = 0;
  std::shared_ptr<sim::ThreadControl> control;
  bool ready = false;  // guarded by the wait lock
  uint32_t code = 0;
  std::thread waiter([&] {
    try {
      std::unique_lock<std::mutex> lock(sim::WaitMutex());
      control = sim::CurrentThreadControl();
      ready = true;
      for (;;) sim::WaitForChange(lock, sim::kNoDeadline, &a);
    } catch (const sim::ThreadExit& exit) {
      code = exit.code;
    }
  });
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(sim::WaitMutex());
      if (ready) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  control->RequestExit(7);
  waiter.join();
  EXPECT_EQ(code, 7u);
}

}  // namespace
