// Device register windows that MmMapIoSpace hands out: address space that faults on every plain
// access, whose accesses the register calls and the fault handler pass to the device models.
#pragma once
#include <cstdint>

namespace winkernel {

// One access of `size` bytes at `address` inside a register window, passed to its device model
// (a read stores the value). False when the bytes do not lie inside one window.
bool RegisterWindowAccess(uintptr_t address, unsigned size, bool write, uint64_t* value);

// Whether [address, address + size) lies inside one register window (a lookup, no access).
bool InRegisterWindow(uintptr_t address, unsigned size);

// Installs (once per process) the fault handler that emulates a plain load or store that faults
// in a register window; every other fault goes on to the handler installed before it.
void EnsureRegisterWindowTrap();

}  // namespace winkernel
