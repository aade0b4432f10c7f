// Framework interrupt objects over the kernel's interrupt objects: created with the device,
// connected to its translated interrupt resources while it is in D0.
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
};

WDFINTERRUPT FxHandle(FxInterrupt* i) {
  return reinterpret_cast<WDFINTERRUPT>(i);
}

BOOLEAN FxServiceInterrupt(PKINTERRUPT, PVOID context) {
  auto* i = static_cast<FxInterrupt*>(context);
  return i->config.EvtInterruptIsr(FxHandle(i), 0);
}

void FxInterruptDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* i = static_cast<FxInterrupt*>(context);
  if (i->config.EvtInterruptDpc)
    i->config.EvtInterruptDpc(FxHandle(i), reinterpret_cast<WDFOBJECT>(i->device));
}

std::vector<FxInterrupt*> FxInterruptsOf(FxDevice* device) {
  std::vector<FxInterrupt*> found;
  std::lock_guard<std::recursive_mutex> lock(FxQueueLock());
  for (FxObject* child : device->children)
    if (child->type == FxType::kInterrupt) found.push_back(static_cast<FxInterrupt*>(child));
  return found;
}

struct FxEnableCall {
  FxInterrupt* interrupt;
  bool enable;
};

BOOLEAN FxRunEnable(PVOID context) {
  auto* c = static_cast<FxEnableCall*>(context);
  FxInterrupt* i = c->interrupt;
  const auto call = c->enable ? i->config.EvtInterruptEnable : i->config.EvtInterruptDisable;
  if (call) call(FxHandle(i), reinterpret_cast<WDFDEVICE>(i->device));
  return TRUE;
}

}  // namespace

void FxConnectInterrupts(FxDevice* device) {
  std::vector<const CM_PARTIAL_RESOURCE_DESCRIPTOR*> lines;
  for (const auto& d : device->translated.descriptors)
    if (d.Type == CmResourceTypeInterrupt) lines.push_back(&d);
  size_t next = 0;
  for (FxInterrupt* i : FxInterruptsOf(device)) {
    if (next == lines.size()) break;  // more objects than interrupt resources
    const CM_PARTIAL_RESOURCE_DESCRIPTOR& r = *lines[next++];
    const KIRQL irql = static_cast<KIRQL>(r.u.Interrupt.Level);
    const bool share = i->config.ShareVector == WdfUseDefault
                           ? r.ShareDisposition == CmResourceShareShared
                           : i->config.ShareVector == WdfTrue;
    const KINTERRUPT_MODE mode =
        (r.Flags & CM_RESOURCE_INTERRUPT_LATCHED) ? Latched : LevelSensitive;
    if (!NT_SUCCESS(IoConnectInterrupt(&i->connected, FxServiceInterrupt, i, nullptr,
                                       r.u.Interrupt.Vector, irql, irql, mode, share,
                                       r.u.Interrupt.Affinity, i->config.FloatingSave)))
      continue;
    FxEnableCall enable{i, true};
    KeSynchronizeExecution(i->connected, FxRunEnable, &enable);
  }
}

void FxDisconnectInterrupts(FxDevice* device) {
  for (FxInterrupt* i : FxInterruptsOf(device)) {
    if (i->connected == nullptr) continue;
    FxEnableCall disable{i, false};
    KeSynchronizeExecution(i->connected, FxRunEnable, &disable);
    IoDisconnectInterrupt(i->connected);
    i->connected = nullptr;
    KeRemoveQueueDpc(&i->dpc);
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
      Configuration->EvtInterruptIsr == nullptr || Configuration->SpinLock != nullptr)
    return STATUS_INVALID_PARAMETER;
  auto* i = new FxInterrupt;
  winkernel::FxInitObject(i, Attributes, device);  // a child of its device
  i->device = device;
  i->config = *Configuration;
  KeInitializeDpc(&i->dpc, winkernel::FxInterruptDpc, i);
  *Interrupt = reinterpret_cast<WDFINTERRUPT>(i);
  return STATUS_SUCCESS;
}

BOOLEAN WdfInterruptQueueDpcForIsr(WDFINTERRUPT Interrupt) {
  auto* i = FxAs<FxInterrupt>(Interrupt, FxType::kInterrupt, "WdfInterruptQueueDpcForIsr");
  return KeInsertQueueDpc(&i->dpc, nullptr, nullptr);
}

BOOLEAN WdfInterruptSynchronize(WDFINTERRUPT Interrupt, PFN_WDF_INTERRUPT_SYNCHRONIZE Callback,
                                WDFCONTEXT Context) {
  auto* i = FxAs<FxInterrupt>(Interrupt, FxType::kInterrupt, "WdfInterruptSynchronize");
  WdfInterruptAcquireLock(Interrupt);
  const BOOLEAN result = Callback(Interrupt, Context);
  WdfInterruptReleaseLock(Interrupt);
  (void)i;
  return result;
}

void WdfInterruptAcquireLock(WDFINTERRUPT Interrupt) {
  auto* i = FxAs<FxInterrupt>(Interrupt, FxType::kInterrupt, "WdfInterruptAcquireLock");
  if (i->connected == nullptr)
    winkernel::VerifierStop(0x10D, "WdfInterruptAcquireLock: the interrupt is not connected");
  i->lock_irql = KeAcquireInterruptSpinLock(i->connected);
}

void WdfInterruptReleaseLock(WDFINTERRUPT Interrupt) {
  auto* i = FxAs<FxInterrupt>(Interrupt, FxType::kInterrupt, "WdfInterruptReleaseLock");
  KeReleaseInterruptSpinLock(i->connected, i->lock_irql);
}

WDFDEVICE WdfInterruptGetDevice(WDFINTERRUPT Interrupt) {
  return reinterpret_cast<WDFDEVICE>(
      FxAs<FxInterrupt>(Interrupt, FxType::kInterrupt, "WdfInterruptGetDevice")->device);
}
