/*
 * Chains signal handlers through sigaction: installing one saves the action it displaces, and
 * passing a fault on calls that saved action in the form its flags ask for.
 */
#include "fault_chain.h"

namespace winkernel {

void PassFaultOn(struct sigaction& previous, int signal, siginfo_t* info, void* context) {
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    ::sigaction(signal, &previous, nullptr);
    return;
  }
  previous.sa_handler(signal);
}

void InstallFaultHandler(int signal, void (*handler)(int, siginfo_t*, void*),
                         struct sigaction* previous) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_SIGINFO;
  // The empty mask blocks no further signals while the handler runs.
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, previous);
}

}  // namespace winkernel
