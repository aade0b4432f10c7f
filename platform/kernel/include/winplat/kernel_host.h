// The machine host's kernel service: the kernel library registers it when it loads, so a program
// that links the library (the machine host) runs the machine's one kernel for every process
// (sim/machine/kernel_host.h). Calling this keeps the library linked into such a program.
#pragma once

namespace winkernel {

bool KernelHostServiceRegistered();

}  // namespace winkernel
