// The simulated kernel's own state, shared by its source files: one kernel per machine (a
// component of the machine), its dispatcher thread (timers and DPCs) and system worker threads,
// and the helpers every call uses (verifier stops, fault injection, IRQL checks).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ntddk.h"
#include "sim/machine/clock.h"
#include "sim/machine/devices.h"
#include "sim/machine/faults.h"
#include "sim/machine/machine.h"

namespace winkernel {

// ---- Verifier and bug checks --------------------------------------------------------------
// Stops the system: a rule was broken (message names it). Never returns.
[[noreturn]] void VerifierStop(ULONG code, const std::string& message);

// Fault injection: the injected error (as an NTSTATUS) for a call, when a test armed one.
inline bool Injected(const char* api, NTSTATUS* status) {
  auto fault = sim::CheckFault(api);
  if (!fault) return false;
  if (status) *status = static_cast<NTSTATUS>(*fault);
  return true;
}

// ---- IRQL ---------------------------------------------------------------------------------
KIRQL CurrentIrql();
// An identity of the calling thread (what PKTHREAD and mutex owners hold).
PVOID CurrentThreadIdentity();
void SetIrql(KIRQL irql);
// A DPC queued at DISPATCH_LEVEL or above targets the queuing processor: it runs once the
// queuing thread drops below DISPATCH_LEVEL (SetIrql releases it), not before. The thread that
// runs DPCs queues for itself and holds nothing back.
void ReleaseHeldDpcs();
void MarkDpcThread();
// Runs `fn` at `irql` on the calling thread (a DPC, a timer, an NMI), restoring the old level.
class IrqlScope {
 public:
  explicit IrqlScope(KIRQL irql) : old_(CurrentIrql()) { SetIrql(irql); }
  ~IrqlScope() { SetIrql(old_); }

 private:
  KIRQL old_;
};
void RequireIrqlAtMost(KIRQL max, const char* call);

// ---- The requesting thread ----------------------------------------------------------------
// While the kernel host serves a request of another process on this thread, the ids of that
// process and of its thread that made the request (0: the calling thread's own).
struct RequestorIds {
  uint32_t process = 0;
  uint32_t thread = 0;
};
class RequestorScope {
 public:
  explicit RequestorScope(RequestorIds ids);
  ~RequestorScope();
  RequestorScope(const RequestorScope&) = delete;
  RequestorScope& operator=(const RequestorScope&) = delete;

 private:
  RequestorIds previous_;
};
// The thread a request made now comes from, as PsGetCurrentThreadId answers it.
uint32_t RequestingThreadId();

// ---- Time ---------------------------------------------------------------------------------
sim::Clock& MachineClock();
// Machine time in 100-ns units since boot (interrupt time).
uint64_t InterruptTime100ns();
// A kernel time-out (negative: relative 100-ns units; positive: absolute system time) as a
// machine deadline in nanoseconds; null means none.
uint64_t DeadlineFromTimeout(const LARGE_INTEGER* timeout);

// ---- The kernel of a machine ----------------------------------------------------------------
struct WorkEntry {
  std::function<void()> run;
};

// The state one part of the kernel keeps (its loaded drivers, its Plug and Play manager, its
// handle table ...): created on first use and dropped with its kernel.
struct KernelPart {
  virtual ~KernelPart() = default;
};

// A kernel and everything it holds. The machine's kernel is a component of the machine; another
// kernel (a test's own, beside the machine's) keeps a device namespace of its own. The calls a
// thread makes reach the kernel it is bound to (KernelScope; the kernel's own threads are bound
// to it), else the machine's.
class Kernel : public sim::MachineComponent {
 public:
  explicit Kernel(sim::Machine& machine);
  struct Separate {};
  Kernel(sim::Machine& machine, Separate);
  ~Kernel() override;
  static Kernel& Current();

  sim::Machine& machine() { return machine_; }
  // Where its named devices and links live: the machine's namespace, or the kernel's own.
  sim::DeviceNamespace& names() { return *names_; }

  template <class T>
  T& Part() {
    static const size_t slot = NextPartSlot();
    if (KernelPart* p = parts_[slot].load(std::memory_order_acquire)) return static_cast<T&>(*p);
    std::lock_guard<std::mutex> lock(parts_mutex_);
    KernelPart* p = parts_[slot].load(std::memory_order_relaxed);
    if (!p) {
      owned_parts_.push_back(std::make_unique<T>());
      p = owned_parts_.back().get();
      parts_[slot].store(p, std::memory_order_release);
    }
    return static_cast<T&>(*p);
  }

  // Timers and DPCs: guarded by sim::WaitMutex().
  std::vector<PKTIMER> timers;
  std::deque<PKDPC> dpcs;
  std::set<PKDPC> held_dpcs;  // queued, but their processor has not dropped below DISPATCH_LEVEL
  int dpcs_running = 0;
  // System worker threads (passive level), guarded by sim::WaitMutex().
  std::deque<WorkEntry> work;
  int idle_workers = 0;
  int workers_running = 0;

  void QueueWork(std::function<void()> run);
  void EnsureDispatcher();
  // Its drivers unload (devices removed, pool they left reported), the PSHED plug-in's
  // registration is forgotten and its threads end: before the machine's components go.
  void Shutdown();
  // Ends the kernel's threads.
  void StopThreads();

 private:
  void DispatcherLoop();
  void WorkerLoop();
  static constexpr size_t kParts = 24;
  static size_t NextPartSlot();

  sim::Machine& machine_;
  sim::Clock* clock_;  // taken at construction: the kernel's threads never look the clock up
  std::unique_ptr<sim::DeviceNamespace> own_names_;
  sim::DeviceNamespace* names_;
  bool stopping_ = false;  // guarded by sim::WaitMutex()
  bool shut_down_ = false;
  std::thread dispatcher_;
  std::vector<std::thread> worker_threads_;
  std::mutex threads_mutex_;
  std::mutex parts_mutex_;
  std::vector<std::unique_ptr<KernelPart>> owned_parts_;  // in creation order
  std::atomic<KernelPart*> parts_[kParts] = {};
};

// Binds the calling thread to a kernel for its lifetime (null: the machine's).
class KernelScope {
 public:
  explicit KernelScope(Kernel* kernel);
  ~KernelScope();
  KernelScope(const KernelScope&) = delete;
  KernelScope& operator=(const KernelScope&) = delete;

 private:
  Kernel* previous_;
};
// The kernel the calling thread is bound to, or null.
Kernel* BoundKernel();

// ---- Pool and ROM call gates --------------------------------------------------------------
// Whether [p, p + bytes) lies inside one live non-paged pool block.
bool InNonPagedPool(const void* p, size_t bytes);
// Takes the faults of calls into ROM call gates copied into pool (sim/machine/rom_gate.h) from
// now on; once per process.
void EnsureRomGates();
// The calling processor's interrupt flag (_disable, _enable, a driver's cli and sti).
bool InterruptsEnabled();
void SetInterruptsEnabled(bool enabled);

// ---- Helpers ------------------------------------------------------------------------------
std::u16string ToU16(const UNICODE_STRING* s);
std::string ToUtf8(const std::u16string& s);
std::string ToUtf8(const UNICODE_STRING* s);
std::u16string FromUtf8(const std::string& s);
std::string TagText(ULONG tag);
// The file of the module that holds `address` (a driver image, the test program, the kernel).
std::string ModuleOf(const void* address);

}  // namespace winkernel
