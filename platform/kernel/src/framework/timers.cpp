// Framework timers (their callbacks run at DISPATCH_LEVEL from the timer's DPC), work items (at
// PASSIVE_LEVEL on a system worker thread, serialised with the device's other serialised work
// items when asked) and WMI instances.
#include <algorithm>
#include <cstring>

#include "wdf_internal.h"

namespace winkernel {

namespace {

struct FxTimer : FxObject {
  FxTimer() : FxObject(FxType::kTimer) {}
  WDF_TIMER_CONFIG config{};
  KTIMER timer{};
  KDPC dpc{};
};

struct FxWorkItem : FxObject {
  FxWorkItem() : FxObject(FxType::kWorkItem) {}
  WDF_WORKITEM_CONFIG config{};
  FxDevice* device = nullptr;
  bool queued = false;  // guarded by sim::WaitMutex()
  int running = 0;
  PVOID runner = nullptr;  // the thread running the callback
};

struct FxWmi : FxObject {
  FxWmi() : FxObject(FxType::kWmi) {}
  FxDevice* device = nullptr;
  GUID guid{};
  ULONG minimum = 0;
  PFN_WDF_WMI_INSTANCE_QUERY_INSTANCE query = nullptr;
};

std::mutex& WmiMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::vector<FxWmi*>& WmiInstances() {
  static auto* list = new std::vector<FxWmi*>;
  return *list;
}

void TimerDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* t = static_cast<FxTimer*>(context);
  t->config.EvtTimerFunc(reinterpret_cast<WDFTIMER>(t));
}

FxDevice* DeviceAbove(FxObject* o) {
  while (o && o->type != FxType::kDevice) o = o->parent;
  return static_cast<FxDevice*>(o);
}

}  // namespace

void FxStopTimer(FxObject* object) {
  auto* t = static_cast<FxTimer*>(object);
  KeCancelTimer(&t->timer);
  if (CurrentIrql() == PASSIVE_LEVEL) KeFlushQueuedDpcs();
}

void FxFlushWorkItem(FxObject* object) {
  auto* w = static_cast<FxWorkItem*>(object);
  std::unique_lock<std::mutex> lock(sim::WaitMutex());
  if (w->runner == CurrentThreadIdentity()) return;  // deleting itself from its callback
  while (w->queued || w->running > 0) sim::WaitForChange(lock, sim::kNoDeadline);
}

NTSTATUS FxQueryWmi(const GUID& guid, std::vector<uint8_t>* data) {
  FxWmi* found = nullptr;
  {
    std::lock_guard<std::mutex> lock(WmiMutex());
    for (FxWmi* w : WmiInstances())
      if (w->guid == guid) found = w;
  }
  if (!found || !found->query) return STATUS_WMI_GUID_NOT_FOUND;
  data->assign(std::max<ULONG>(found->minimum, 1), 0);
  ULONG used = 0;
  NTSTATUS status = found->query(reinterpret_cast<WDFWMIINSTANCE>(found), static_cast<ULONG>(data->size()),
                                 data->data(), &used);
  if (NT_SUCCESS(status)) data->resize(std::min<size_t>(used, data->size()));
  return status;
}

}  // namespace winkernel

using winkernel::FxAs;
using winkernel::FxTimer;
using winkernel::FxType;
using winkernel::FxWorkItem;

NTSTATUS WdfTimerCreate(PWDF_TIMER_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes, WDFTIMER* Timer) {
  NTSTATUS injected;
  if (winkernel::Injected("WdfTimerCreate", &injected)) return injected;
  if (!Attributes || !Attributes->ParentObject || !Config->EvtTimerFunc) return STATUS_INVALID_PARAMETER;
  auto* t = new FxTimer;
  winkernel::FxInitObject(t, Attributes, nullptr);
  t->config = *Config;
  KeInitializeTimerEx(&t->timer, NotificationTimer);
  KeInitializeDpc(&t->dpc, winkernel::TimerDpc, t);
  *Timer = reinterpret_cast<WDFTIMER>(t);
  return STATUS_SUCCESS;
}

BOOLEAN WdfTimerStart(WDFTIMER Timer, LONGLONG DueTime) {
  auto* t = FxAs<FxTimer>(Timer, FxType::kTimer, "WdfTimerStart");
  LARGE_INTEGER due;
  due.QuadPart = DueTime;
  return KeSetTimerEx(&t->timer, due, static_cast<LONG>(t->config.Period), &t->dpc);
}

BOOLEAN WdfTimerStop(WDFTIMER Timer, BOOLEAN Wait) {
  auto* t = FxAs<FxTimer>(Timer, FxType::kTimer, "WdfTimerStop");
  BOOLEAN was = KeCancelTimer(&t->timer);
  if (Wait) {
    winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "WdfTimerStop with Wait (wait at raised IRQL)");
    KeFlushQueuedDpcs();
  }
  return was;
}

WDFOBJECT WdfTimerGetParentObject(WDFTIMER Timer) {
  return reinterpret_cast<WDFOBJECT>(FxAs<FxTimer>(Timer, FxType::kTimer, "WdfTimerGetParentObject")->parent);
}

NTSTATUS WdfWorkItemCreate(PWDF_WORKITEM_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes, WDFWORKITEM* WorkItem) {
  NTSTATUS injected;
  if (winkernel::Injected("WdfWorkItemCreate", &injected)) return injected;
  if (!Attributes || !Attributes->ParentObject || !Config->EvtWorkItemFunc) return STATUS_INVALID_PARAMETER;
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
    w->references++;
  }
  winkernel::Kernel::Current().QueueWork([w] {
    {
      std::lock_guard<std::mutex> lock(sim::WaitMutex());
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

NTSTATUS WdfWmiInstanceCreate(WDFDEVICE Device, PWDF_WMI_INSTANCE_CONFIG InstanceConfig,
                              PWDF_OBJECT_ATTRIBUTES InstanceAttributes, WDFWMIINSTANCE* Instance) {
  auto* device = FxAs<winkernel::FxDevice>(Device, FxType::kDevice, "WdfWmiInstanceCreate");
  NTSTATUS injected;
  if (winkernel::Injected("WdfWmiInstanceCreate", &injected)) return injected;
  if (!InstanceConfig->ProviderConfig) return STATUS_INVALID_PARAMETER;
  auto* w = new winkernel::FxWmi;
  winkernel::FxInitObject(w, InstanceAttributes, device);
  w->device = device;
  w->guid = InstanceConfig->ProviderConfig->Guid;
  w->minimum = InstanceConfig->ProviderConfig->MinInstanceBufferSize;
  w->query = InstanceConfig->EvtWmiInstanceQueryInstance;
  w->cleanup = [](WDFOBJECT o) {
    std::lock_guard<std::mutex> lock(winkernel::WmiMutex());
    auto& list = winkernel::WmiInstances();
    list.erase(std::remove(list.begin(), list.end(), reinterpret_cast<winkernel::FxWmi*>(o)), list.end());
  };
  if (InstanceConfig->Register) {
    std::lock_guard<std::mutex> lock(winkernel::WmiMutex());
    winkernel::WmiInstances().push_back(w);
  }
  if (Instance) *Instance = reinterpret_cast<WDFWMIINSTANCE>(w);
  return STATUS_SUCCESS;
}

WDFDEVICE WdfWmiInstanceGetDevice(WDFWMIINSTANCE WmiInstance) {
  return reinterpret_cast<WDFDEVICE>(
      FxAs<winkernel::FxWmi>(WmiInstance, FxType::kWmi, "WdfWmiInstanceGetDevice")->device);
}
