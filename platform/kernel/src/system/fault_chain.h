// The kernel's fault handlers (firmware gates, register windows) each claim only their own faults
// and hand any other one to the handler that was installed before them.
#pragma once
#include <signal.h>

namespace winkernel {

// Runs `previous` for a fault that is not ours. When it is the default action (or ignore), it is
// reinstated, so that the fault repeats on return and ends the process as it would have.
void PassFaultOn(struct sigaction& previous, int signal, siginfo_t* info, void* context);
// Installs `handler` (given the fault's information and context) for `signal`, keeping the
// handler installed before it in `previous`.
void InstallFaultHandler(int signal, void (*handler)(int, siginfo_t*, void*),
                         struct sigaction* previous);

}  // namespace winkernel
