// The kernel's connection of a passive-level service routine, for the driver framework's
// passive-level interrupts: the routine runs at PASSIVE_LEVEL on the line's delivery thread,
// under no spin lock (its caller serialises it with its own wait lock).
#pragma once
#include "wdm.h"

namespace winkernel {

NTSTATUS ConnectPassiveInterrupt(PKINTERRUPT* interrupt, PKSERVICE_ROUTINE routine, PVOID context,
                                 ULONG vector, KINTERRUPT_MODE mode, bool share);

}  // namespace winkernel
