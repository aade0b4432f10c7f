// Framework spin locks and wait locks: a spin lock over the kernel's (which interrupts may take as
// their lock), a wait lock over a synchronisation event (so that waiters wait on the machine's
// clock and a time-out counts in its time).
#include "fx_locks.h"

namespace winkernel {

namespace {

struct FxSpinLock : FxObject {
  FxSpinLock() : FxObject(FxType::kSpinLock) {}
  KSPIN_LOCK lock = 0;
  KIRQL old_irql = PASSIVE_LEVEL;
};

struct FxWaitLock : FxObject {
  FxWaitLock() : FxObject(FxType::kWaitLock) {
    KeInitializeEvent(&free, SynchronizationEvent, TRUE);
  }
  KEVENT free{};
};

}  // namespace

PKSPIN_LOCK FxSpinLockOf(WDFSPINLOCK lock, const char* call) {
  return &FxAs<FxSpinLock>(lock, FxType::kSpinLock, call)->lock;
}

NTSTATUS FxWaitLockAcquire(WDFWAITLOCK lock, PLONGLONG timeout, const char* call) {
  auto* l = FxAs<FxWaitLock>(lock, FxType::kWaitLock, call);
  LARGE_INTEGER due{};
  if (timeout) due.QuadPart = *timeout;
  // A zero time-out only tries; any other waits, which only PASSIVE_LEVEL may do.
  if (!timeout || *timeout != 0) RequireIrqlAtMost(PASSIVE_LEVEL, call);
  return KeWaitForSingleObject(&l->free, Executive, KernelMode, FALSE, timeout ? &due : nullptr);
}

void FxWaitLockRelease(WDFWAITLOCK lock, const char* call) {
  KeSetEvent(&FxAs<FxWaitLock>(lock, FxType::kWaitLock, call)->free, 0, FALSE);
}

WDFWAITLOCK FxCreateWaitLock(FxObject* parent) {
  auto* l = new FxWaitLock;
  FxInitObject(l, nullptr, parent);
  return reinterpret_cast<WDFWAITLOCK>(l);
}

}  // namespace winkernel

using winkernel::FxAs;
using winkernel::FxType;

NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES SpinLockAttributes, WDFSPINLOCK* SpinLock) {
  NTSTATUS injected;
  if (winkernel::Injected("WdfSpinLockCreate", &injected)) return injected;
  if (SpinLock == nullptr) return STATUS_INVALID_PARAMETER;
  auto* l = new winkernel::FxSpinLock;
  winkernel::FxInitObject(l, SpinLockAttributes, nullptr);
  KeInitializeSpinLock(&l->lock);
  *SpinLock = reinterpret_cast<WDFSPINLOCK>(l);
  return STATUS_SUCCESS;
}

void WdfSpinLockAcquire(WDFSPINLOCK SpinLock) {
  auto* l = FxAs<winkernel::FxSpinLock>(SpinLock, FxType::kSpinLock, "WdfSpinLockAcquire");
  KIRQL old;
  KeAcquireSpinLock(&l->lock, &old);
  l->old_irql = old;  // the holder's alone until the release
}

void WdfSpinLockRelease(WDFSPINLOCK SpinLock) {
  auto* l = FxAs<winkernel::FxSpinLock>(SpinLock, FxType::kSpinLock, "WdfSpinLockRelease");
  KeReleaseSpinLock(&l->lock, l->old_irql);
}

NTSTATUS WdfWaitLockCreate(PWDF_OBJECT_ATTRIBUTES LockAttributes, WDFWAITLOCK* Lock) {
  NTSTATUS injected;
  if (winkernel::Injected("WdfWaitLockCreate", &injected)) return injected;
  if (Lock == nullptr) return STATUS_INVALID_PARAMETER;
  auto* l = new winkernel::FxWaitLock;
  winkernel::FxInitObject(l, LockAttributes, nullptr);
  *Lock = reinterpret_cast<WDFWAITLOCK>(l);
  return STATUS_SUCCESS;
}

NTSTATUS WdfWaitLockAcquire(WDFWAITLOCK Lock, PLONGLONG Timeout) {
  return winkernel::FxWaitLockAcquire(Lock, Timeout, "WdfWaitLockAcquire");
}

void WdfWaitLockRelease(WDFWAITLOCK Lock) {
  winkernel::FxWaitLockRelease(Lock, "WdfWaitLockRelease");
}
