// The machine host: one process per machine that runs what belongs to the machine itself rather
// than to a program, on the machine's clock, for as long as any process has the machine open.
// It runs the firmware's option-card agent and the machine's kernel (kernel_host.h), each a
// service of the host.
//
// A part of the simulation registers a host service (a static initializer in its own source
// file): a name, whether a machine wants it (from its description) and its body, which runs on a
// thread of the host until asked to stop. When a process opens a machine that wants a service and
// no host runs for it, the process starts the host program (simhost, beside the tools in the
// build folder) and goes on; the host takes state/serve.lock (so one serves per machine) and
// state/host.lock (held until its process ends), runs every wanted service and ends once no other
// process holds state/users.lock, which every process that has the machine open holds shared. It
// keeps that lock while its services stop and lets go of serve.lock before it: a process that
// opens the machine meanwhile waits, then starts the next host, which takes over once the last
// one's process has ended. Its standard error goes to state/machine-host.log.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "sim/machine/machine.h"

namespace sim {

struct MachineHostService {
  std::string name;
  // Whether the machine runs the service (its description says so).
  std::function<bool(Machine& machine)> wanted;
  // The service's body: runs until `stop` is set, looking at it at least once a real second.
  std::function<void(Machine& machine, const std::atomic<bool>& stop)> run;
};

// Registers a service; returns true, for use in a static initializer.
bool RegisterMachineHostService(MachineHostService service);

// Whether this machine wants any registered service.
bool MachineWantsHost(Machine& machine);

// Starts the machine's host unless it runs already or the machine wants none; false when it
// should run and could not be started (the reason on standard error). Run when a machine opens.
bool EnsureMachineHost(Machine& machine);
// Starts the machine's host unless it runs already, whether or not this process knows a service
// the machine wants (a kernel service's start needs the host's kernel); false when it could not.
bool StartMachineHost(Machine& machine);

// Whether this process is a machine host (it does not count as a user of its machine).
bool IsMachineHostProcess();
void MarkMachineHostProcess();

// The host's body (the program simhost): opens the machine in `dir` and runs its wanted services
// until no other process has it open. Returns the exit code: 0, also when another host runs
// already. Throws std::runtime_error when the machine cannot be opened.
int RunMachineHost(const std::string& dir);

// Ends the host of the machine in `dir`, if one runs, and waits (up to five seconds) until it has
// gone: for whoever removes a machine's folder.
void StopMachineHost(const std::string& dir);

}  // namespace sim
