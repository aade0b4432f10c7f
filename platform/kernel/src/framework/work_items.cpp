// Framework work items: they run at PASSIVE_LEVEL on a system worker thread, serialised with the
// device's other serialised work items when asked.
#include "wdf_internal.h"

namespace winkernel {

namespace {

// Each enqueue hands a system worker one run of the driver's callback, tracked by state under
// sim::WaitMutex(). The item is queued until the worker takes it, then running until the callback
// returns, and a flush waits until it is neither. Each pending run holds a reference, so the item
// outlives its last run.
struct FxWorkItem : FxObject {
  FxWorkItem() : FxObject(FxType::kWorkItem) {}
  WDF_WORKITEM_CONFIG config{};
  FxDevice* device = nullptr;
  bool queued = false;  // guarded by sim::WaitMutex()
  int running = 0;
  PVOID runner = nullptr;  // the thread running the callback
};

// Null when no ancestor is a device; such an item runs unserialised.
FxDevice* DeviceAbove(FxObject* o) {
  while (o && o->type != FxType::kDevice) o = o->parent;
  return static_cast<FxDevice*>(o);
}

}  // namespace

void FxFlushWorkItem(FxObject* object) {
  auto* w = static_cast<FxWorkItem*>(object);
  std::unique_lock<std::mutex> lock(sim::WaitMutex());
  // Waiting here would never end: running falls only after the callback returns.
  if (w->runner == CurrentThreadIdentity()) return;  // deleting itself from its callback
  while (w->queued || w->running > 0) sim::WaitForChange(lock, sim::kNoDeadline);
}

}  // namespace winkernel

using winkernel::FxAs;
using winkernel::FxType;
using winkernel::FxWorkItem;

NTSTATUS WdfWorkItemCreate(PWDF_WORKITEM_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes,
                           WDFWORKITEM* WorkItem) {
  NTSTATUS injected;
  if (winkernel::Injected("WdfWorkItemCreate", &injected)) return injected;
  if (!Attributes || !Attributes->ParentObject || !Config->EvtWorkItemFunc)
    return STATUS_INVALID_PARAMETER;
  auto* w = new FxWorkItem;
  winkernel::FxInitObject(w, Attributes, nullptr);
  w->config = *Config;
  w->device = winkernel::DeviceAbove(w->parent);
  *WorkItem = reinterpret_cast<WDFWORKITEM>(w);
  return STATUS_SUCCESS;
}

void WdfWorkItemEnqueue(WDFWORKITEM WorkItem) {
  auto* w = FxAs<FxWorkItem>(WorkItem, FxType::kWorkItem, "WdfWorkItemEnqueue");
  {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    if (w->queued) return;  // already waiting to run: it runs once
    w->queued = true;
    // Taken before the work is handed over: a count of 1 becomes 2, and the worker's decrement
    // brings it back to 1.
    w->references++;
  }
  winkernel::Kernel::Current().QueueWork([w] {
    {
      std::lock_guard<std::mutex> lock(sim::WaitMutex());
      // Cleared before the callback, so an enqueue made during it schedules another run instead of
      // being dropped.
      w->queued = false;
      w->running++;
      w->runner = winkernel::CurrentThreadIdentity();
    }
    if (w->config.AutomaticSerialization && w->device) {
      std::lock_guard<winkernel::FxLock> serial(w->device->serialization);
      w->config.EvtWorkItemFunc(reinterpret_cast<WDFWORKITEM>(w));
    } else {
      w->config.EvtWorkItemFunc(reinterpret_cast<WDFWORKITEM>(w));
    }
    bool last;
    {
      std::lock_guard<std::mutex> lock(sim::WaitMutex());
      w->running--;
      w->runner = nullptr;
      // Zero means the other references went while this run was pending, which leaves the deletion
      // to the worker. It happens after the lock is released, once waiters have been notified.
      last = --w->references == 0;
      sim::NotifyWaitersLocked();
    }
    if (last) delete w;
  });
}

void WdfWorkItemFlush(WDFWORKITEM WorkItem) {
  winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "WdfWorkItemFlush (wait at raised IRQL)");
  winkernel::FxFlushWorkItem(FxAs<FxWorkItem>(WorkItem, FxType::kWorkItem, "WdfWorkItemFlush"));
}

WDFOBJECT WdfWorkItemGetParentObject(WDFWORKITEM WorkItem) {
  return reinterpret_cast<WDFOBJECT>(
      FxAs<FxWorkItem>(WorkItem, FxType::kWorkItem, "WdfWorkItemGetParentObject")->parent);
}
