// The platform's waits on kernel objects, over the machine clock's one wait mechanism.
#pragma once
#include <cstdint>

#include "windows.h"

namespace winplat {

// Pseudo handles of the calling process and thread.
inline HANDLE CurrentProcessPseudoHandle() {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}
inline HANDLE CurrentThreadPseudoHandle() {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

// The machine-time deadline of a time-out in milliseconds; INFINITE has none (sim::kNoDeadline).
uint64_t DeadlineAfterMilliseconds(DWORD milliseconds);

// WaitForMultipleObjects without the fault point: WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i,
// WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
DWORD WaitForObjects(DWORD count, const HANDLE* handles, bool wait_all, DWORD milliseconds);

}  // namespace winplat
