// The machine host's kernel service: the kernel library registers it when it loads, so a program
// that links the library (the machine host) runs the machine's one kernel for every process
// (sim/machine/kernel_host.h). Calling this keeps the library linked into such a program.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "sim/machine/machine.h"

namespace winkernel {

bool KernelHostServiceRegistered();

// A kernel-mode component that lives in the kernel host beside the drivers it uses (the graphics
// engine with its display driver): its body runs on a thread of its own once the host's kernel
// listens, until `stop` is set, and ends before the host unloads any driver. A body for a machine
// that does not use the component returns at once. Returns true, for a static initializer.
using KernelHostComponent =
    std::function<void(sim::Machine& machine, const std::atomic<bool>& stop)>;
bool RegisterKernelHostComponent(const std::string& name, KernelHostComponent body);

}  // namespace winkernel
