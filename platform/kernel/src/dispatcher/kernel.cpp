// The kernel of a machine: its dispatcher thread (timers, then DPCs, at DISPATCH_LEVEL) and its
// system worker threads (work items at PASSIVE_LEVEL). All of them count as threads of the
// machine's process, so virtual time waits for a timer's DPC or a work item to finish.
#include <dlfcn.h>

#include <algorithm>

#include "io_internal.h"
#include "kernel_internal.h"
#include "winplat/kernel_sim.h"

namespace winkernel {

namespace {
constexpr int kMaxWorkers = 16;

std::atomic<Kernel*> g_kernel{nullptr};

// A machine's kernel state goes with the machine: the drivers still loaded into this process
// unload (their devices removed, pool they left reported), the PSHED plug-in's registration is
// forgotten, and the kernel's threads end, all before any component of the machine goes (the
// clock among them). The next machine the process opens starts with a kernel of its own.
const bool g_close_hook = sim::RegisterMachineCloseHook([] {
  for (const std::string& image : LoadedDriverImages()) StopDriverImage(image);
  PshedReset();
  if (Kernel* k = g_kernel.load()) k->StopThreads();
});
}  // namespace

Kernel::Kernel(sim::Machine& machine) : machine_(machine), clock_(&machine.Get<sim::Clock>()) {
  (void)g_close_hook;
  g_kernel.store(this);
}

Kernel::~Kernel() {
  StopThreads();
  Kernel* self = this;
  g_kernel.compare_exchange_strong(self, nullptr);
}

void Kernel::StopThreads() {
  {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    stopping_ = true;
    sim::NotifyWaitersLocked();
  }
  std::lock_guard<std::mutex> lock(threads_mutex_);
  if (dispatcher_.joinable()) dispatcher_.join();
  for (auto& t : worker_threads_)
    if (t.joinable()) t.join();
}

Kernel& Kernel::Current() {
  return sim::Machine::Current().Get<Kernel>();
}

void Kernel::EnsureDispatcher() {
  std::lock_guard<std::mutex> lock(threads_mutex_);
  if (dispatcher_.joinable()) return;
  auto reservation = sim::Clock::ReserveThread();
  dispatcher_ = std::thread([this, r = std::move(reservation)]() mutable {
    sim::Clock::ThreadScope scope(std::move(r));
    DispatcherLoop();
  });
}

void Kernel::DispatcherLoop() {
  MarkDpcThread();
  SetIrql(DISPATCH_LEVEL);
  sim::Clock& clock = *clock_;
  std::unique_lock<std::mutex> lock(sim::WaitMutex());
  while (!stopping_) {
    // Expired timers: signalled, their DPC queued, periodic ones set again.
    uint64_t now = clock.NowNanoseconds() / 100;
    uint64_t next = sim::kNoDeadline;
    bool fired = false;
    for (size_t i = 0; i < timers.size();) {
      PKTIMER t = timers[i];
      if (t->DueTime.QuadPart <= now) {
        t->Header.SignalState = 1;
        fired = true;
        if (t->Dpc && !t->Dpc->DpcData) {
          t->Dpc->DpcData = t;
          t->Dpc->SystemArgument1 = nullptr;
          t->Dpc->SystemArgument2 = nullptr;
          dpcs.push_back(t->Dpc);
        }
        if (t->Period > 0) {
          t->DueTime.QuadPart += static_cast<uint64_t>(t->Period) * 10000;
          if (t->DueTime.QuadPart <= now) t->DueTime.QuadPart = now + 1;
        } else {
          t->Header.Inserted = 0;
          timers.erase(timers.begin() + static_cast<long>(i));
          continue;
        }
      }
      next = std::min<uint64_t>(next, t->DueTime.QuadPart);
      ++i;
    }
    if (fired) sim::NotifyWaitersLocked();
    // The first queued DPC whose processor is below DISPATCH_LEVEL.
    auto runnable =
        held_dpcs.empty() ? dpcs.begin() : std::find_if(dpcs.begin(), dpcs.end(), [this](PKDPC d) {
          return held_dpcs.count(d) == 0;
        });
    if (runnable != dpcs.end()) {
      PKDPC dpc = *runnable;
      dpcs.erase(runnable);
      dpc->DpcData = nullptr;
      dpcs_running++;
      PKDEFERRED_ROUTINE routine = dpc->DeferredRoutine;
      PVOID context = dpc->DeferredContext, a1 = dpc->SystemArgument1, a2 = dpc->SystemArgument2;
      lock.unlock();
      routine(dpc, context, a1, a2);
      if (CurrentIrql() != DISPATCH_LEVEL)
        VerifierStop(IRQL_NOT_LESS_OR_EQUAL,
                     "a DPC routine returned at another IRQL than DISPATCH_LEVEL");
      lock.lock();
      dpcs_running--;
      sim::NotifyWaitersLocked();
      continue;
    }
    sim::WaitForChange(lock, next == sim::kNoDeadline ? sim::kNoDeadline : next * 100);
  }
}

void Kernel::QueueWork(std::function<void()> run) {
  bool spawn = false;
  {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    work.push_back({std::move(run)});
    if (idle_workers == 0 && workers_running < kMaxWorkers) {
      workers_running++;
      spawn = true;
    }
    sim::NotifyWaitersLocked();
  }
  if (!spawn) return;
  std::lock_guard<std::mutex> lock(threads_mutex_);
  auto reservation = sim::Clock::ReserveThread();
  worker_threads_.emplace_back([this, r = std::move(reservation)]() mutable {
    sim::Clock::ThreadScope scope(std::move(r));
    WorkerLoop();
  });
}

void Kernel::WorkerLoop() {
  std::unique_lock<std::mutex> lock(sim::WaitMutex());
  // Work queued before the kernel stops still runs: a deferred queue delivery frees its queue
  // when it has run, and the drivers' own work items have kept their drivers loaded until now.
  for (;;) {
    if (work.empty()) {
      if (stopping_) break;
      idle_workers++;
      sim::WaitForChange(lock, sim::kNoDeadline);
      idle_workers--;
      continue;
    }
    WorkEntry entry = std::move(work.front());
    work.pop_front();
    lock.unlock();
    entry.run();
    if (CurrentIrql() != PASSIVE_LEVEL)
      VerifierStop(IRQL_NOT_LESS_OR_EQUAL, "a work item returned at raised IRQL");
    lock.lock();
  }
}

std::string ModuleOf(const void* address) {
  Dl_info info{};
  if (address && ::dladdr(address, &info) && info.dli_fname) return info.dli_fname;
  return "";
}

std::string TagText(ULONG tag) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '.';
  }
  return s;
}

}  // namespace winkernel
