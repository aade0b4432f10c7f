// The server the core driver's tests run on, and what they ask of this process's kernel (kept
// apart from the tests, which see the Win32 headers only): the channel driver and the core driver
// loaded here, the controller function's power and removal, NMIs and crash dumps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sim/testing/machine_description.h"

namespace coretest {

// Virtual time, 16 MiB, the host bridge and the server's controller at 00:0b.0 bound to the core
// driver; "EnableWarningNmi" set when `warning_nmi`.
simtest::MachineDescription CoreServerDescription();
// Installs the channel driver and the core driver into this process's kernel and starts them
// (the core driver's parameter "EnableWarningNmi" first, when not negative). Answers the service
// manager's first error.
unsigned StartDrivers(int warning_nmi = -1);
void StopDrivers();
bool CoreLoaded();
// The controller function's device power (0 = D0, 3 = D3).
int32_t SetCorePower(int device_state);
int32_t QueryRemoveCore(bool cancel_afterwards);
int32_t QueryStopCore();
// The channel driver's device removed (orderly) and back again: both statuses.
int32_t ReplugChannel();
// NMIs taken by `processors` processors; each one's claim.
std::vector<bool> RaiseNmis(int processors);
void CrashDump(uint32_t code, uint64_t p1, uint64_t p2, uint64_t p3, uint64_t p4, int writes);
void SetDebugger(bool present);
int Breakpoints();
// Pool the core driver still holds, with its tag.
size_t CorePoolBlocks();

}  // namespace coretest
