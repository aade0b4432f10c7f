// Framework interrupt objects over the kernel's interrupt objects: created with the device,
// connected to its translated interrupt resources while it is in D0. A service routine runs at
// the device's IRQL under the object's spin lock (its own or the configured one, shared by every
// object configured with it at the highest of their levels), or, for a passive-level object, at
// PASSIVE_LEVEL under its wait lock. Its DPC or work item runs under the device's serialisation
// lock when the object asks for automatic serialisation.
#include <algorithm>

#include "fx_locks.h"
#include "interrupt_connect.h"
#include "wdf_internal.h"

namespace winkernel {

namespace {

struct FxInterrupt : FxObject {
  FxInterrupt() : FxObject(FxType::kInterrupt) {}
  FxDevice* device = nullptr;
  WDF_INTERRUPT_CONFIG config{};
  PKINTERRUPT connected = nullptr;
  KDPC dpc{};
  KIRQL lock_irql = PASSIVE_LEVEL;  // the level WdfInterruptAcquireLock raised from
  WDFWAITLOCK wait_lock = nullptr;  // a passive-level object's: configured or its own
  bool work_queued = false;         // guarded by sim::WaitMutex()
  int work_running = 0;
};

WDFINTERRUPT FxHandle(FxInterrupt* i) {
  return reinterpret_cast<WDFINTERRUPT>(i);
}

bool FxPassive(const FxInterrupt* i) {
  return i->config.PassiveHandling != FALSE;
}

BOOLEAN FxServiceInterrupt(PKINTERRUPT, PVOID context) {
  auto* i = static_cast<FxInterrupt*>(context);
  if (!FxPassive(i)) return i->config.EvtInterruptIsr(FxHandle(i), 0);
  FxWaitLockAcquire(i->wait_lock, nullptr, "the interrupt's wait lock");
  const BOOLEAN mine = i->config.EvtInterruptIsr(FxHandle(i), 0);
  FxWaitLockRelease(i->wait_lock, "the interrupt's wait lock");
  return mine;
}

// Runs a DPC or work item callback, under the device's serialisation lock when configured.
void FxRunDeferred(FxInterrupt* i, PFN_WDF_INTERRUPT_DPC callback) {
  const auto device = reinterpret_cast<WDFOBJECT>(i->device);
  if (i->config.AutomaticSerialization) {
    std::lock_guard<FxLock> serial(i->device->serialization);
    callback(FxHandle(i), device);
  } else {
    callback(FxHandle(i), device);
  }
}

void FxInterruptDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* i = static_cast<FxInterrupt*>(context);
  if (i->config.EvtInterruptDpc) FxRunDeferred(i, i->config.EvtInterruptDpc);
}

std::vector<FxInterrupt*> FxInterruptsOf(FxDevice* device) {
  std::vector<FxInterrupt*> found;
  std::lock_guard<std::recursive_mutex> lock(FxQueueLock());
  for (FxObject* child : device->children)
    if (child->type == FxType::kInterrupt) found.push_back(static_cast<FxInterrupt*>(child));
  return found;
}

void FxAcquireInterruptLock(FxInterrupt* i, const char* call) {
  if (i->connected == nullptr)
    VerifierStop(0x10D, std::string(call) + ": the interrupt is not connected");
  if (FxPassive(i))
    FxWaitLockAcquire(i->wait_lock, nullptr, call);
  else
    i->lock_irql = KeAcquireInterruptSpinLock(i->connected);
}

void FxReleaseInterruptLock(FxInterrupt* i, const char* call) {
  if (FxPassive(i))
    FxWaitLockRelease(i->wait_lock, call);
  else
    KeReleaseInterruptSpinLock(i->connected, i->lock_irql);
}

void FxRunEnable(FxInterrupt* i, bool enable) {
  const auto call = enable ? i->config.EvtInterruptEnable : i->config.EvtInterruptDisable;
  if (call == nullptr) return;
  FxAcquireInterruptLock(i, "the interrupt's enable and disable");
  call(FxHandle(i), reinterpret_cast<WDFDEVICE>(i->device));
  FxReleaseInterruptLock(i, "the interrupt's enable and disable");
}

// The level an object's lock is taken at: the highest device level of every object of the
// device that shares its configured spin lock.
KIRQL FxSynchronizeIrql(FxInterrupt* of, const std::vector<FxInterrupt*>& interrupts,
                        const std::vector<const CM_PARTIAL_RESOURCE_DESCRIPTOR*>& lines) {
  KIRQL highest = PASSIVE_LEVEL;
  for (size_t n = 0; n < interrupts.size() && n < lines.size(); ++n) {
    const FxInterrupt* other = interrupts[n];
    if (other == of || (of->config.SpinLock && other->config.SpinLock == of->config.SpinLock))
      highest = std::max(highest, static_cast<KIRQL>(lines[n]->u.Interrupt.Level));
  }
  return highest;
}

}  // namespace

void FxConnectInterrupts(FxDevice* device) {
  std::vector<const CM_PARTIAL_RESOURCE_DESCRIPTOR*> lines;
  for (const auto& d : device->translated.descriptors)
    if (d.Type == CmResourceTypeInterrupt) lines.push_back(&d);
  const std::vector<FxInterrupt*> interrupts = FxInterruptsOf(device);
  for (size_t n = 0; n < interrupts.size() && n < lines.size(); ++n) {
    FxInterrupt* i = interrupts[n];
    const CM_PARTIAL_RESOURCE_DESCRIPTOR& r = *lines[n];
    const KIRQL irql = static_cast<KIRQL>(r.u.Interrupt.Level);
    const bool share = i->config.ShareVector == WdfUseDefault
                           ? r.ShareDisposition == CmResourceShareShared
                           : i->config.ShareVector == WdfTrue;
    const KINTERRUPT_MODE mode =
        (r.Flags & CM_RESOURCE_INTERRUPT_LATCHED) ? Latched : LevelSensitive;
    NTSTATUS status;
    if (FxPassive(i)) {
      status = ConnectPassiveInterrupt(&i->connected, FxServiceInterrupt, i, r.u.Interrupt.Vector,
                                       mode, share);
    } else {
      PKSPIN_LOCK lock =
          i->config.SpinLock ? FxSpinLockOf(i->config.SpinLock, "WdfInterruptCreate") : nullptr;
      status = IoConnectInterrupt(&i->connected, FxServiceInterrupt, i, lock, r.u.Interrupt.Vector,
                                  irql, FxSynchronizeIrql(i, interrupts, lines), mode, share,
                                  r.u.Interrupt.Affinity, i->config.FloatingSave);
    }
    if (NT_SUCCESS(status)) FxRunEnable(i, true);
  }
}

void FxDisconnectInterrupts(FxDevice* device) {
  for (FxInterrupt* i : FxInterruptsOf(device)) {
    if (i->connected == nullptr) continue;
    FxRunEnable(i, false);
    IoDisconnectInterrupt(i->connected);
    i->connected = nullptr;
    KeRemoveQueueDpc(&i->dpc);
    // A work item the routine queued runs to its end before the device goes on.
    std::unique_lock<std::mutex> lock(sim::WaitMutex());
    while (i->work_queued || i->work_running > 0) sim::WaitForChange(lock, sim::kNoDeadline);
  }
  if (CurrentIrql() == PASSIVE_LEVEL) KeFlushQueuedDpcs();
}

}  // namespace winkernel

using winkernel::FxAs;
using winkernel::FxInterrupt;
using winkernel::FxType;

NTSTATUS WdfInterruptCreate(WDFDEVICE Device, PWDF_INTERRUPT_CONFIG Configuration,
                            PWDF_OBJECT_ATTRIBUTES Attributes, WDFINTERRUPT* Interrupt) {
  auto* device = FxAs<winkernel::FxDevice>(Device, FxType::kDevice, "WdfInterruptCreate");
  NTSTATUS injected;
  if (winkernel::Injected("WdfInterruptCreate", &injected)) return injected;
  if (Configuration == nullptr || Interrupt == nullptr ||
      Configuration->Size != sizeof(WDF_INTERRUPT_CONFIG) ||
      Configuration->EvtInterruptIsr == nullptr)
    return STATUS_INVALID_PARAMETER;
  const WDF_INTERRUPT_CONFIG& c = *Configuration;
  // A DPC or a work item, not both; a passive-level routine has a wait lock, never a spin lock,
  // and one at the device's level a spin lock, never a wait lock.
  if ((c.EvtInterruptDpc && c.EvtInterruptWorkItem) ||
      (c.PassiveHandling ? c.SpinLock != nullptr : c.WaitLock != nullptr))
    return STATUS_INVALID_PARAMETER;
  if (c.SpinLock) FxAs<winkernel::FxObject>(c.SpinLock, FxType::kSpinLock, "WdfInterruptCreate");
  if (c.WaitLock) FxAs<winkernel::FxObject>(c.WaitLock, FxType::kWaitLock, "WdfInterruptCreate");
  // A DPC cannot take the lock of a device whose callbacks run at PASSIVE_LEVEL (they may wait
  // while they hold it).
  if (c.AutomaticSerialization && c.EvtInterruptDpc && device->passive)
    return STATUS_INVALID_PARAMETER;
  auto* i = new FxInterrupt;
  winkernel::FxInitObject(i, Attributes, device);  // a child of its device
  i->device = device;
  i->config = c;
  if (c.PassiveHandling) i->wait_lock = c.WaitLock ? c.WaitLock : winkernel::FxCreateWaitLock(i);
  KeInitializeDpc(&i->dpc, winkernel::FxInterruptDpc, i);
  *Interrupt = reinterpret_cast<WDFINTERRUPT>(i);
  return STATUS_SUCCESS;
}

BOOLEAN WdfInterruptQueueDpcForIsr(WDFINTERRUPT Interrupt) {
  auto* i = FxAs<FxInterrupt>(Interrupt, FxType::kInterrupt, "WdfInterruptQueueDpcForIsr");
  return KeInsertQueueDpc(&i->dpc, nullptr, nullptr);
}

BOOLEAN WdfInterruptQueueWorkItemForIsr(WDFINTERRUPT Interrupt) {
  auto* i = FxAs<FxInterrupt>(Interrupt, FxType::kInterrupt, "WdfInterruptQueueWorkItemForIsr");
  if (i->config.EvtInterruptWorkItem == nullptr)
    winkernel::VerifierStop(0x10D, "WdfInterruptQueueWorkItemForIsr: no EvtInterruptWorkItem");
  {
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    if (i->work_queued) return FALSE;  // already waiting to run: it runs once
    i->work_queued = true;
  }
  winkernel::Kernel::Current().QueueWork([i] {
    {
      std::lock_guard<std::mutex> lock(sim::WaitMutex());
      i->work_queued = false;
      i->work_running++;
    }
    winkernel::FxRunDeferred(i, i->config.EvtInterruptWorkItem);
    std::lock_guard<std::mutex> lock(sim::WaitMutex());
    i->work_running--;
    sim::NotifyWaitersLocked();
  });
  return TRUE;
}

BOOLEAN WdfInterruptSynchronize(WDFINTERRUPT Interrupt, PFN_WDF_INTERRUPT_SYNCHRONIZE Callback,
                                WDFCONTEXT Context) {
  auto* i = FxAs<FxInterrupt>(Interrupt, FxType::kInterrupt, "WdfInterruptSynchronize");
  winkernel::FxAcquireInterruptLock(i, "WdfInterruptSynchronize");
  const BOOLEAN result = Callback(Interrupt, Context);
  winkernel::FxReleaseInterruptLock(i, "WdfInterruptSynchronize");
  return result;
}

void WdfInterruptAcquireLock(WDFINTERRUPT Interrupt) {
  winkernel::FxAcquireInterruptLock(
      FxAs<FxInterrupt>(Interrupt, FxType::kInterrupt, "WdfInterruptAcquireLock"),
      "WdfInterruptAcquireLock");
}

void WdfInterruptReleaseLock(WDFINTERRUPT Interrupt) {
  winkernel::FxReleaseInterruptLock(
      FxAs<FxInterrupt>(Interrupt, FxType::kInterrupt, "WdfInterruptReleaseLock"),
      "WdfInterruptReleaseLock");
}

WDFDEVICE WdfInterruptGetDevice(WDFINTERRUPT Interrupt) {
  return reinterpret_cast<WDFDEVICE>(
      FxAs<FxInterrupt>(Interrupt, FxType::kInterrupt, "WdfInterruptGetDevice")->device);
}
