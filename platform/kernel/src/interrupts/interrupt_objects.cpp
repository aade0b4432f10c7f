// Interrupt objects: a driver's service routine connected to a device's interrupt line. Each
// connected line has one delivery thread, woken by the line's model; it runs the routines of the
// line at their synchronize IRQL under their spin locks, in connection order. A level-sensitive
// line is delivered again while a routine claims it and the device still holds it; a latched
// (edge) line once per edge, to every routine on it. A passive-level routine runs on the same
// thread at PASSIVE_LEVEL under no spin lock.
#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "interrupt_connect.h"
#include "kernel_internal.h"
#include "sim/hw/interrupt_lines.h"

// Connects service routines to simulated interrupt lines and runs them on one thread per line. A
// connect call builds the object, then either joins the chain of a line already in the table or
// creates its LineDelivery, starts the thread and registers a callback with the line model. That
// callback just counts a signal and wakes the thread, which calls the chained routines. Locks nest
// as table mutex, then a line's run mutex; wake_mutex guards signals and stop. Disconnecting the
// last object on a line stops and joins its thread.
struct _KINTERRUPT {
  PKSERVICE_ROUTINE routine;
  PVOID context;
  KSPIN_LOCK own_lock;
  // Points at the driver's own lock, or at own_lock when none was given; filled in once the object
  // has an address.
  PKSPIN_LOCK lock;
  KIRQL irql;
  KIRQL synchronize_irql;
  KINTERRUPT_MODE mode;
  bool shared;
  uint32_t line;
  bool passive;
};

namespace winkernel {

namespace {

struct LineDelivery {
  explicit LineDelivery(sim::InterruptLines& l) : lines(l) {}
  sim::InterruptLines& lines;
  uint32_t line = 0;
  // Set by the first connection; later ones on the line must match it.
  KINTERRUPT_MODE mode = LevelSensitive;
  std::mutex run;                  // held while routines run, and to change the chain
  std::vector<PKINTERRUPT> chain;  // in connection order
  std::mutex wake_mutex;
  std::condition_variable wake;
  // Signals not yet handled, under wake_mutex: a count of edges for a latched line, just zero or
  // not for a level one.
  uint64_t signals = 0;
  bool stop = false;
  std::thread thread;
};

struct InterruptTable {
  std::mutex mutex;
  std::map<uint32_t, std::unique_ptr<LineDelivery>> lines;
};

// The table is never destroyed, as destroying a LineDelivery whose thread is still joinable would
// call std::terminate.
InterruptTable& Interrupts() {
  static auto* table = new InterruptTable;
  return *table;
}

// Runs the line's routines; true when one claimed the interrupt. A level line stops at the first
// routine that claims it, as the line is delivered again while it stays asserted.
bool RunServiceRoutines(LineDelivery& d) {
  // Held for the whole pass, so the chain cannot change under the loop and a disconnect waits for
  // a running routine to return.
  std::lock_guard<std::mutex> run(d.run);
  bool claimed = false;
  for (PKINTERRUPT i : d.chain) {
    bool mine;
    if (i->passive) {
      mine = i->routine(i, i->context) != FALSE;
    } else {
      // The IRQL is raised first because the DPC-level acquire does not raise it; the scope
      // restores it after the lock is released.
      IrqlScope irql(i->synchronize_irql);
      KeAcquireSpinLockAtDpcLevel(i->lock);
      mine = i->routine(i, i->context) != FALSE;
      KeReleaseSpinLockFromDpcLevel(i->lock);
    }
    claimed = claimed || mine;
    // With A and B on a level line, B is reached in the pass where A returns FALSE.
    if (mine && d.mode == LevelSensitive) break;
  }
  return claimed;
}

void DeliverLine(LineDelivery* d) {
  for (;;) {
    {
      std::unique_lock<std::mutex> wait(d->wake_mutex);
      d->wake.wait(wait, [d] { return d->signals != 0 || d->stop; });
      // Stop wins over signals still pending, which are dropped.
      if (d->stop) return;
      // Three signals before a wake give one round on a level line, which is polled below, but
      // three passes on a latched one.
      if (d->mode == LevelSensitive)
        d->signals = 0;
      else
        --d->signals;
    }
    if (d->mode != LevelSensitive) {
      RunServiceRoutines(*d);
      continue;
    }
    // An unclaimed level line ends the loop even while asserted, so the thread waits for the next
    // signal instead of spinning.
    while (RunServiceRoutines(*d) && d->lines.Asserted(d->line)) {
      // Checked between passes, so a line that stays asserted cannot keep a disconnect waiting in
      // join.
      std::lock_guard<std::mutex> wait(d->wake_mutex);
      if (d->stop) return;
    }
  }
}

}  // namespace

}  // namespace winkernel

using winkernel::Interrupts;

namespace winkernel {

namespace {

// Links a new interrupt object into its line's chain, starting the line's delivery.
NTSTATUS ConnectInterruptObject(PKINTERRUPT interrupt, PKINTERRUPT* InterruptObject) {
  const KINTERRUPT_MODE InterruptMode = interrupt->mode;
  auto& table = Interrupts();
  // Held throughout, so two first connections to one line cannot each create a delivery record.
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.lines.find(interrupt->line);
  if (it != table.lines.end()) {
    winkernel::LineDelivery& d = *it->second;
    std::lock_guard<std::mutex> run(d.run);
    bool shareable = interrupt->shared && d.mode == InterruptMode;
    // One unshared object on the line refuses every newcomer, whatever the newcomer asks for.
    for (PKINTERRUPT other : d.chain) shareable = shareable && other->shared;
    if (!shareable) {
      delete interrupt;
      return STATUS_INVALID_PARAMETER;
    }
    d.chain.push_back(interrupt);
    *InterruptObject = interrupt;
    return STATUS_SUCCESS;
  }
  auto d =
      std::make_unique<winkernel::LineDelivery>(sim::Machine::Current().Get<sim::InterruptLines>());
  d->line = interrupt->line;
  d->mode = InterruptMode;
  // The chain is filled before the thread and the callback exist, so the first signal already
  // finds its routine.
  d->chain.push_back(interrupt);
  winkernel::LineDelivery* raw = d.get();
  raw->thread = std::thread(winkernel::DeliverLine, raw);
  // The raw pointer stays good when d moves into the table, since moving a unique_ptr leaves the
  // record where it is.
  const bool connected = raw->lines.Connect(raw->line, [raw] {
    std::lock_guard<std::mutex> wake(raw->wake_mutex);
    ++raw->signals;
    raw->wake.notify_one();
  });
  if (!connected) {
    {
      std::lock_guard<std::mutex> wake(raw->wake_mutex);
      // Set under wake_mutex so the thread cannot miss it between testing its condition and going
      // to sleep.
      raw->stop = true;
    }
    raw->wake.notify_one();
    raw->thread.join();
    delete interrupt;
    return STATUS_INSUFFICIENT_RESOURCES;
  }
  table.lines[raw->line] = std::move(d);
  *InterruptObject = interrupt;
  return STATUS_SUCCESS;
}

}  // namespace

NTSTATUS ConnectPassiveInterrupt(PKINTERRUPT* interrupt, PKSERVICE_ROUTINE routine, PVOID context,
                                 ULONG vector, KINTERRUPT_MODE mode, bool share) {
  RequireIrqlAtMost(PASSIVE_LEVEL, "IoConnectInterrupt");
  if (interrupt == nullptr || routine == nullptr) return STATUS_INVALID_PARAMETER;
  NTSTATUS injected;
  if (Injected("IoConnectInterrupt", &injected)) return injected;
  auto* object = new KINTERRUPT{routine, context,       0,
                                nullptr, PASSIVE_LEVEL, PASSIVE_LEVEL,
                                mode,    share,         sim::InterruptLineOfVector(vector),
                                true};
  object->lock = &object->own_lock;
  return ConnectInterruptObject(object, interrupt);
}

}  // namespace winkernel

NTSTATUS IoConnectInterrupt(PKINTERRUPT* InterruptObject, PKSERVICE_ROUTINE ServiceRoutine,
                            PVOID ServiceContext, PKSPIN_LOCK SpinLock, ULONG Vector, KIRQL Irql,
                            KIRQL SynchronizeIrql, KINTERRUPT_MODE InterruptMode,
                            BOOLEAN ShareVector, KAFFINITY, BOOLEAN) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "IoConnectInterrupt");
  // Accepts DISPATCH_LEVEL < Irql <= SynchronizeIrql <= HIGH_LEVEL.
  if (InterruptObject == nullptr || ServiceRoutine == nullptr || SynchronizeIrql < Irql ||
      Irql <= DISPATCH_LEVEL || SynchronizeIrql > HIGH_LEVEL)
    return STATUS_INVALID_PARAMETER;
  NTSTATUS injected;
  if (winkernel::Injected("IoConnectInterrupt", &injected)) return injected;
  auto* interrupt = new KINTERRUPT{ServiceRoutine,
                                   ServiceContext,
                                   0,
                                   nullptr,
                                   Irql,
                                   SynchronizeIrql,
                                   InterruptMode,
                                   ShareVector != FALSE,
                                   sim::InterruptLineOfVector(Vector),
                                   false};
  // Objects given the same SpinLock exclude each other's routines, even on different lines.
  interrupt->lock = SpinLock ? SpinLock : &interrupt->own_lock;
  return winkernel::ConnectInterruptObject(interrupt, InterruptObject);
}

void IoDisconnectInterrupt(PKINTERRUPT InterruptObject) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "IoDisconnectInterrupt");
  if (InterruptObject == nullptr) return;
  // Carries the record out of the table lock, so the join below does not block other connects and
  // disconnects.
  std::unique_ptr<winkernel::LineDelivery> gone;
  {
    auto& table = Interrupts();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.lines.find(InterruptObject->line);
    if (it == table.lines.end())
      winkernel::VerifierStop(0xC4, "IoDisconnectInterrupt: the interrupt is not connected");
    winkernel::LineDelivery& d = *it->second;
    {
      std::lock_guard<std::mutex> run(d.run);  // no routine of it runs from here on
      auto at = std::find(d.chain.begin(), d.chain.end(), InterruptObject);
      if (at == d.chain.end())
        winkernel::VerifierStop(0xC4, "IoDisconnectInterrupt: the interrupt is not connected");
      d.chain.erase(at);
      if (!d.chain.empty()) {
        delete InterruptObject;
        return;
      }
    }
    gone = std::move(it->second);
    table.lines.erase(it);
  }
  // The callback holds a raw pointer to this record, so it is unregistered before the record is
  // destroyed.
  gone->lines.Disconnect(gone->line);
  {
    std::lock_guard<std::mutex> wake(gone->wake_mutex);
    gone->stop = true;
  }
  gone->wake.notify_one();
  gone->thread.join();
  delete InterruptObject;
}

// Takes the same lock at the same IRQL as the service routine, so the two cannot overlap.
BOOLEAN KeSynchronizeExecution(PKINTERRUPT Interrupt, PKSYNCHRONIZE_ROUTINE SynchronizeRoutine,
                               PVOID SynchronizeContext) {
  const KIRQL old = KeAcquireInterruptSpinLock(Interrupt);
  const BOOLEAN result = SynchronizeRoutine(SynchronizeContext);
  KeReleaseInterruptSpinLock(Interrupt, old);
  return result;
}

KIRQL KeAcquireInterruptSpinLock(PKINTERRUPT Interrupt) {
  if (Interrupt->passive)
    winkernel::VerifierStop(0xC4, "KeAcquireInterruptSpinLock: a passive-level interrupt");
  winkernel::RequireIrqlAtMost(Interrupt->synchronize_irql, "KeAcquireInterruptSpinLock");
  const KIRQL old = KfRaiseIrql(Interrupt->synchronize_irql);
  KeAcquireSpinLockAtDpcLevel(Interrupt->lock);
  return old;
}

void KeReleaseInterruptSpinLock(PKINTERRUPT Interrupt, KIRQL OldIrql) {
  // Released before the IRQL drops, so the lock is not held below the synchronize IRQL.
  KeReleaseSpinLockFromDpcLevel(Interrupt->lock);
  KeLowerIrql(OldIrql);
}
