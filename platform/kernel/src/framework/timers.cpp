// Framework timers: their callbacks run at DISPATCH_LEVEL from the timer's DPC.
#include "wdf_internal.h"

namespace winkernel {

namespace {

// A kernel timer and its DPC live inside one framework object, so a single pointer serves as
// handle and DPC context. WdfTimerCreate ties them together, WdfTimerStart arms the timer, and
// each expiry queues the DPC, where TimerDpc calls the driver's function. Stopping cancels the
// timer before any flush, so that no new expiry follows the DPCs waited for.
struct FxTimer : FxObject {
  FxTimer() : FxObject(FxType::kTimer) {}
  WDF_TIMER_CONFIG config{};
  KTIMER timer{};
  KDPC dpc{};
};

void TimerDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto* t = static_cast<FxTimer*>(context);
  t->config.EvtTimerFunc(reinterpret_cast<WDFTIMER>(t));
}

}  // namespace

void FxStopTimer(FxObject* object) {
  auto* t = static_cast<FxTimer*>(object);
  KeCancelTimer(&t->timer);
  if (CurrentIrql() == PASSIVE_LEVEL) KeFlushQueuedDpcs();
}

}  // namespace winkernel

using winkernel::FxAs;
using winkernel::FxTimer;
using winkernel::FxType;

NTSTATUS WdfTimerCreate(PWDF_TIMER_CONFIG Config, PWDF_OBJECT_ATTRIBUTES Attributes,
                        WDFTIMER* Timer) {
  NTSTATUS injected;
  if (winkernel::Injected("WdfTimerCreate", &injected)) return injected;
  if (!Attributes || !Attributes->ParentObject || !Config->EvtTimerFunc)
    return STATUS_INVALID_PARAMETER;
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
  // A negative due time is relative, in 100 ns units: -10000 is 1 ms from now. Period is in
  // milliseconds, and 0 fires once. The result is TRUE if the timer was already set.
  return KeSetTimerEx(&t->timer, due, static_cast<LONG>(t->config.Period), &t->dpc);
}

BOOLEAN WdfTimerStop(WDFTIMER Timer, BOOLEAN Wait) {
  auto* t = FxAs<FxTimer>(Timer, FxType::kTimer, "WdfTimerStop");
  BOOLEAN was = KeCancelTimer(&t->timer);
  // Without Wait, a callback already queued or running may outlast this call.
  if (Wait) {
    winkernel::RequireIrqlAtMost(PASSIVE_LEVEL, "WdfTimerStop with Wait (wait at raised IRQL)");
    KeFlushQueuedDpcs();
  }
  return was;
}

WDFOBJECT WdfTimerGetParentObject(WDFTIMER Timer) {
  return reinterpret_cast<WDFOBJECT>(
      FxAs<FxTimer>(Timer, FxType::kTimer, "WdfTimerGetParentObject")->parent);
}
