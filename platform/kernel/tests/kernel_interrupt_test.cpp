// Interrupt objects on the machine's interrupt lines: a device model's line (level or edge,
// masked and acknowledged at the device) reaches the connected service routine at its device
// IRQL under its spin lock; KeSynchronizeExecution excludes the routine; lines are shared by
// routines that all ask to share; a disconnected routine is never called again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "ntddk.h"
#include "sim/hw/interrupt_lines.h"
#include "sim/testing/machine_folder.h"

namespace {

// A device with one interrupt cause: `Raise` sets it and, unless masked, asserts the line; the
// routine acknowledges it by clearing the cause.
struct TestDevice {
  // Guards cause and masked, which the test thread changes while the line's source callback and
  // the service routine read them. The lines and line fields are filled in by Attach before any
  // signal is sent.
  std::mutex mutex;
  bool cause = false, masked = false;
  sim::InterruptLines* lines = nullptr;
  uint32_t line = 0;
  // The level the line samples through the callback given to AttachSource: a cause that is set but
  // masked reads as not asserted.
  bool Asserted() {
    std::lock_guard<std::mutex> lock(mutex);
    return cause && !masked;
  }
  // A cause raised while masked is kept, not dropped, so that Unmask can deliver it later. Two
  // raises before an acknowledgement merge into one cause.
  void Raise() {
    std::lock_guard<std::mutex> lock(mutex);
    cause = true;
    if (!masked) lines->Signal(line);
  }
  void Unmask() {
    std::lock_guard<std::mutex> lock(mutex);
    masked = false;
    if (cause) lines->Signal(line);
  }
  bool Acknowledge() {
    std::lock_guard<std::mutex> lock(mutex);
    // Taken before the clear, because this result decides whether the routine claims the
    // interrupt. Clearing the cause makes Asserted false, which lets a level line drop.
    const bool was = cause && !masked;
    cause = false;
    return was;
  }
};

// The context of one connected service routine. Every entry counts in calls, but only an entry
// that acknowledged the device counts in claimed. The fields are atomic because tests read them
// while the routine may be running.
struct Routine {
  TestDevice* device = nullptr;
  std::atomic<int> calls{0}, claimed{0};
  std::atomic<KIRQL> irql{0};
  std::atomic<bool> inside{false}, overlapped{false};
  bool claims = true;
  static BOOLEAN Service(PKINTERRUPT, PVOID context) {
    auto* r = static_cast<Routine*>(context);
    // The exchange returns the earlier value, so true means another call had entered and not yet
    // left. The overlapped flag is never reset, so one collision is enough to fail a test.
    if (r->inside.exchange(true)) r->overlapped = true;
    r->irql = KeGetCurrentIrql();
    ++r->calls;
    // Keeps the routine inside long enough for an overlapping call or synchronised routine to be
    // noticed.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    // With claims false the device is not touched, so its cause stays pending for the next routine
    // on a shared line.
    const bool mine = r->claims && r->device->Acknowledge();
    if (mine) ++r->claimed;
    r->inside = false;
    return mine ? TRUE : FALSE;
  }
};

// Polls in real time, for about two seconds at most (1000 waits of 2 ms), and checks once more at
// the end.
bool LineEventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return done();
}

class KernelInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    folder_.Open("kernel-interrupt", d);
    lines_ = &sim::Machine::Current().Get<sim::InterruptLines>();
  }
  void Attach(TestDevice& device, uint32_t line, sim::InterruptTrigger trigger) {
    device.lines = lines_;
    device.line = line;
    // The callback holds a reference to the device, so the device must outlive the source; the
    // tests detach the line before their device goes out of scope.
    lines_->AttachSource(line, trigger, [&device] { return device.Asserted(); });
  }
  simtest::MachineFolder folder_;
  sim::InterruptLines* lines_ = nullptr;
};

// Above DISPATCH_LEVEL, as a device IRQL has to be: BadConnectionsAreRefused shows DISPATCH_LEVEL
// itself being turned down.
constexpr KIRQL kDeviceIrql = 7;

TEST_F(KernelInterrupt, ALevelLineRunsTheRoutineAtDeviceIrqlUntilTheDeviceLetsGo) {
  TestDevice device;
  Attach(device, 11, sim::InterruptTrigger::kLevel);
  device.masked = true;
  device.cause = true;  // pending but masked before the routine is connected
  Routine r;
  r.device = &device;
  PKINTERRUPT interrupt = nullptr;
  // The translated vector of line 11 (0x50 + line) and the raw line reach the same line.
  ASSERT_EQ(IoConnectInterrupt(&interrupt, Routine::Service, &r, nullptr, 0x50 + 11, kDeviceIrql,
                               kDeviceIrql, LevelSensitive, FALSE, 1, FALSE),
            STATUS_SUCCESS);
  // That something does not happen cannot be polled for, so a wrong interrupt is given time to
  // show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(r.calls, 0) << "a masked cause does not interrupt";
  device.Unmask();
  ASSERT_TRUE(LineEventually([&] { return r.claimed == 1; }));
  EXPECT_EQ(r.irql, kDeviceIrql);
  for (int i = 0; i < 5; ++i) {
    device.Raise();
    // Unmasking already gave one claim, so raise 0 brings the count to 2 and raise 4 to 6. Waiting
    // in each round keeps the raises from merging into one cause.
    ASSERT_TRUE(LineEventually([&, i] { return r.claimed == i + 2; }));
  }
  EXPECT_FALSE(r.overlapped);
  IoDisconnectInterrupt(interrupt);
  // Read after the disconnect, so calls made before it cannot be mistaken for late ones.
  const int before = r.calls;
  device.Raise();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(r.calls, before) << "a disconnected routine is not called";
  lines_->DetachSource(11);
}

TEST_F(KernelInterrupt, AnEdgeLineInterruptsOncePerEdge) {
  TestDevice device;
  Attach(device, 4, sim::InterruptTrigger::kEdge);
  Routine r;
  r.device = &device;
  PKINTERRUPT interrupt = nullptr;
  ASSERT_EQ(IoConnectInterrupt(&interrupt, Routine::Service, &r, nullptr, 4, kDeviceIrql,
                               kDeviceIrql, Latched, FALSE, 1, FALSE),
            STATUS_SUCCESS);
  // Signals the line directly and leaves the cause unset, so the routine claims nothing and the
  // test counts calls instead. The routine takes at least 200 microseconds, so edges that arrive
  // while it runs must be kept, not merged.
  for (int i = 0; i < 3; ++i) lines_->Signal(4);
  ASSERT_TRUE(LineEventually([&] { return r.calls == 3; }));
  // Leaves time for a fourth, unwanted call before the count is checked again.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(r.calls, 3);
  IoDisconnectInterrupt(interrupt);
  lines_->DetachSource(4);
}

struct Shared {
  PKINTERRUPT interrupt = nullptr;
  Routine* routine = nullptr;
  std::atomic<int> runs{0};
  std::atomic<bool> overlapped{false};
  std::atomic<KIRQL> irql{0};
  static BOOLEAN Run(PVOID context) {
    auto* s = static_cast<Shared*>(context);
    // The service routine sets inside for its whole run, so seeing it set here means the two were
    // not kept apart.
    if (s->routine->inside) s->overlapped = true;
    s->irql = KeGetCurrentIrql();
    ++s->runs;
    return TRUE;
  }
};

TEST_F(KernelInterrupt, SynchronizedRoutinesNeverOverlapTheServiceRoutine) {
  TestDevice device;
  Attach(device, 9, sim::InterruptTrigger::kLevel);
  Routine r;
  r.device = &device;
  Shared s;
  s.routine = &r;
  ASSERT_EQ(IoConnectInterrupt(&s.interrupt, Routine::Service, &r, nullptr, 9, kDeviceIrql,
                               kDeviceIrql, LevelSensitive, FALSE, 1, FALSE),
            STATUS_SUCCESS);
  // Interrupts from a second thread while the main thread synchronises. Claims are not counted,
  // since raises that come close together may merge.
  std::thread raiser([&] {
    for (int i = 0; i < 50; ++i) {
      device.Raise();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  // The call hands back what Run returns, which is TRUE.
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(KeSynchronizeExecution(s.interrupt, Shared::Run, &s));
  raiser.join();
  EXPECT_EQ(s.runs, 200);
  EXPECT_FALSE(s.overlapped);
  EXPECT_EQ(s.irql, kDeviceIrql);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  // Holding the lock directly also raises the IRQL to the device's level; the old level returned
  // here must go back to the release call to restore it.
  const KIRQL old = KeAcquireInterruptSpinLock(s.interrupt);
  EXPECT_EQ(KeGetCurrentIrql(), kDeviceIrql);
  KeReleaseInterruptSpinLock(s.interrupt, old);
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  IoDisconnectInterrupt(s.interrupt);
  lines_->DetachSource(9);
}

TEST_F(KernelInterrupt, ALineIsSharedOnlyByRoutinesThatAllShare) {
  TestDevice device;
  Attach(device, 5, sim::InterruptTrigger::kLevel);
  Routine other, mine;
  // Both routines look at the same device, but only mine acknowledges it, so the line stays
  // asserted until mine has been asked.
  other.device = mine.device = &device;
  other.claims = false;  // the first routine on the line is another device's
  PKINTERRUPT first = nullptr, second = nullptr, refused = nullptr;
  ASSERT_EQ(IoConnectInterrupt(&first, Routine::Service, &other, nullptr, 5, kDeviceIrql,
                               kDeviceIrql, LevelSensitive, TRUE, 1, FALSE),
            STATUS_SUCCESS);
  ASSERT_EQ(IoConnectInterrupt(&second, Routine::Service, &mine, nullptr, 5, kDeviceIrql,
                               kDeviceIrql, LevelSensitive, TRUE, 1, FALSE),
            STATUS_SUCCESS);
  // Refused although both existing routines share, because this one asks for the line exclusively.
  EXPECT_EQ(IoConnectInterrupt(&refused, Routine::Service, &mine, nullptr, 5, kDeviceIrql,
                               kDeviceIrql, LevelSensitive, FALSE, 1, FALSE),
            STATUS_INVALID_PARAMETER);
  device.Raise();
  ASSERT_TRUE(LineEventually([&] { return mine.claimed == 1; }));
  EXPECT_GE(other.calls, 1) << "the routines are asked in connection order";
  // Removing one sharer must leave the other connected, so the next raise still brings mine to a
  // second claim.
  IoDisconnectInterrupt(first);
  device.Raise();
  ASSERT_TRUE(LineEventually([&] { return mine.claimed == 2; }));
  IoDisconnectInterrupt(second);
  lines_->DetachSource(5);
}

TEST_F(KernelInterrupt, BadConnectionsAreRefused) {
  Routine r;
  PKINTERRUPT interrupt = nullptr;
  struct Case {
    const char* name;
    PKSERVICE_ROUTINE routine;
    KIRQL irql, synchronize_irql;
  };
  // Each row breaks one rule and keeps the other arguments valid. In the last row both levels are
  // equal, so only the device IRQL itself can be the reason for the refusal.
  const Case cases[] = {
      {"no routine", nullptr, kDeviceIrql, kDeviceIrql},
      {"synchronize IRQL below the device's", Routine::Service, kDeviceIrql, kDeviceIrql - 1},
      {"device IRQL at DISPATCH_LEVEL", Routine::Service, DISPATCH_LEVEL, DISPATCH_LEVEL},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IoConnectInterrupt(&interrupt, c.routine, &r, nullptr, 3, c.irql, c.synchronize_irql,
                                 LevelSensitive, FALSE, 1, FALSE),
              STATUS_INVALID_PARAMETER)
        << c.name;
}

}  // namespace
