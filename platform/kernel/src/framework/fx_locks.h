// What the framework's own objects take of its spin locks and wait locks.
#pragma once
#include "wdf_internal.h"

namespace winkernel {

// The kernel spin lock behind a framework spin lock (`call` names the caller for a bad handle).
PKSPIN_LOCK FxSpinLockOf(WDFSPINLOCK lock, const char* call);
// Takes a wait lock (STATUS_TIMEOUT when `timeout` passes first) and lets it go.
NTSTATUS FxWaitLockAcquire(WDFWAITLOCK lock, PLONGLONG timeout, const char* call);
void FxWaitLockRelease(WDFWAITLOCK lock, const char* call);
// A wait lock of the framework's own, a child of `parent`.
WDFWAITLOCK FxCreateWaitLock(FxObject* parent);

}  // namespace winkernel
