// The kernel of a machine: its dispatcher thread (timers, then DPCs, at DISPATCH_LEVEL) and its
// system worker threads (work items at PASSIVE_LEVEL). All of them count as threads of the
// machine's process, so virtual time waits for a timer's DPC or a work item to finish.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>

#include "io_internal.h"
#include "kernel_internal.h"
#include "winplat/kernel_sim.h"

namespace winkernel {

namespace {
constexpr int kMaxWorkers = 16;

// The machine's kernel, while it exists: what the machine's close hook shuts down.
std::atomic<Kernel*> g_machine_kernel{nullptr};
thread_local Kernel* tls_kernel = nullptr;

// A machine's kernel goes with the machine, shut down before any component of the machine goes
// (the clock among them). The next machine the process opens starts with a kernel of its own.
const bool g_close_hook = sim::RegisterMachineCloseHook([] {
  if (Kernel* k = g_machine_kernel.load()) k->Shutdown();
});
}  // namespace

Kernel::Kernel(sim::Machine& machine)
    : machine_(machine),
      clock_(&machine.Get<sim::Clock>()),
      names_(&machine.Get<sim::DeviceNamespace>()) {
  (void)g_close_hook;
  g_machine_kernel.store(this);
}

Kernel::Kernel(sim::Machine& machine, Separate)
    : machine_(machine),
      clock_(&machine.Get<sim::Clock>()),
      own_names_(std::make_unique<sim::DeviceNamespace>(machine)),
      names_(own_names_.get()) {}

Kernel::~Kernel() {
  if (own_names_) Shutdown();
  StopThreads();
  Kernel* self = this;
  g_machine_kernel.compare_exchange_strong(self, nullptr);
  // A kernel never shut down goes with the process (static destruction): its state stays for
  // threads that may still run. Else its parts go in the reverse order of their creation.
  if (!shut_down_) {
    static auto* kept = new std::vector<std::unique_ptr<KernelPart>>;
    for (auto& part : owned_parts_) kept->push_back(std::move(part));
    return;
  }
  while (!owned_parts_.empty()) owned_parts_.pop_back();
}

size_t Kernel::NextPartSlot() {
  static std::atomic<size_t> next{0};
  size_t slot = next++;
  if (slot >= kParts) std::abort();  // raise kParts
  return slot;
}

void Kernel::Shutdown() {
  shut_down_ = true;
  KernelScope bound(this);
  for (const std::string& image : LoadedDriverImages()) StopDriverImage(image);
  PshedReset();
  StopThreads();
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
  if (tls_kernel) return *tls_kernel;
  return sim::Machine::Current().Get<Kernel>();
}

KernelScope::KernelScope(Kernel* kernel) : previous_(tls_kernel) { tls_kernel = kernel; }
KernelScope::~KernelScope() { tls_kernel = previous_; }
Kernel* BoundKernel() { return tls_kernel; }

OwnKernel::OwnKernel() : kernel_(new Kernel(sim::Machine::Current(), Kernel::Separate{})) {}
OwnKernel::~OwnKernel() { delete kernel_; }
sim::DeviceNamespace& OwnKernel::Names() { return kernel_->names(); }
OwnKernel::Use::Use(OwnKernel& kernel) : previous_(tls_kernel) { tls_kernel = kernel.kernel_; }
OwnKernel::Use::~Use() { tls_kernel = previous_; }

void Kernel::EnsureDispatcher() {
  std::lock_guard<std::mutex> lock(threads_mutex_);
  if (dispatcher_.joinable()) return;
  auto reservation = sim::Clock::ReserveThread();
  dispatcher_ = std::thread([this, r = std::move(reservation)]() mutable {
    sim::Clock::ThreadScope scope(std::move(r));
    KernelScope bound(this);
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
      sim::NotifyWaitersLocked(&dpcs);
      continue;
    }
    sim::WaitForChange(lock, next == sim::kNoDeadline ? sim::kNoDeadline : next * 100, &dpcs);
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
    sim::NotifyOneWaiterLocked(&work);  // an idle worker takes it
  }
  if (!spawn) return;
  std::lock_guard<std::mutex> lock(threads_mutex_);
  auto reservation = sim::Clock::ReserveThread();
  worker_threads_.emplace_back([this, r = std::move(reservation)]() mutable {
    sim::Clock::ThreadScope scope(std::move(r));
    KernelScope bound(this);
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
      sim::WaitForChange(lock, sim::kNoDeadline, &work);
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
