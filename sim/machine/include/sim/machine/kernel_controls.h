// Controls of the machine's kernel for what hardware, firmware and the system raise in it (NMIs,
// a bug check's crash dump, Plug and Play removal and arrival, power, the platform's hardware
// error handling), reaching the kernel host (kernel_host.h) where the machine's drivers run. A
// test process, or a tool, calls them with the machine open; each is one request to the host.
//
// Answers are the kernel's NTSTATUS values (0 success). kKernelHostUnreachable: no kernel host
// runs for the machine (no driver was ever loaded), or it went away during the request.
//
// A process that runs its own kernel instead (tests that load drivers in-process) uses the kernel
// layer's own controls (winplat/kernel_sim.h) with the same meanings.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/machine/machine.h"

namespace sim::kernel_control {

constexpr uint32_t kKernelHostUnreachable = 0xC000020C;  // STATUS_CONNECTION_DISCONNECTED

// An NMI taken by `processors` processors at once (the kernel's NMI callbacks at HIGH_LEVEL):
// whether each processor's NMI was claimed; empty when the host is unreachable.
std::vector<bool> RaiseNmi(Machine& machine, int processors);

// A bug check (stop code, four parameters), then a crash dump of one header write,
// `data_writes` data writes and the completion, offered to the crash-dump reason callbacks.
uint32_t SimulateCrashDump(Machine& machine, uint32_t code, const uint64_t (&parameters)[4],
                           int data_writes);

// Plug and Play requests to the devices of a kernel service (by service name):
//  - QueryStopDevice: query-stop (cancel-stop follows a refusal);
//  - QueryRemoveDevice: query-remove, cancel-remove when refused or `cancel_afterwards`;
//  - RemoveDevice: query-remove then remove (`surprise`: surprise removal then remove); the
//    device's interfaces go (removal notifications) and its stack is deleted;
//  - ArriveDevice: the service's devices come back (the driver's AddDevice, start, interfaces
//    enabled with arrival notifications), as hardware that reappears. STATUS_NO_SUCH_DEVICE
//    (0xC000000E) when the service's driver is not loaded (every request above answers so for a
//    service with no device), STATUS_OBJECT_NAME_COLLISION (0xC0000035) while its devices are
//    present.
//  - SetDevicePower: a device power request (1 = D0 ... 4 = D3).
uint32_t QueryStopDevice(Machine& machine, const std::string& service);
uint32_t QueryRemoveDevice(Machine& machine, const std::string& service, bool cancel_afterwards);
uint32_t RemoveDevice(Machine& machine, const std::string& service, bool surprise);
uint32_t ArriveDevice(Machine& machine, const std::string& service);
uint32_t SetDevicePower(Machine& machine, const std::string& service, int device_power_state);

// The platform's hardware error handling as it asks the registered PSHED plug-in (answers
// STATUS_NOT_SUPPORTED, 0xC00000BB, while none is registered): its error sources after
// `existing` listed ones (each a 972-byte version-10 descriptor image), the error information of
// an NMI, its injection capabilities (the capability bits), an injection of error `type`.
bool PshedPluginRegistered(Machine& machine);
uint32_t PshedGetAllErrorSources(Machine& machine, uint32_t existing,
                                 std::vector<std::string>* descriptors);
uint32_t PshedRetrieveNmiErrorInfo(Machine& machine);
uint32_t PshedGetInjectionCapabilities(Machine& machine, uint32_t* capabilities);
uint32_t PshedInjectError(Machine& machine, uint64_t type);

// A kernel debugger attached or not; the breakpoints drivers took.
uint32_t SetKernelDebugger(Machine& machine, bool present);
int BreakpointCount(Machine& machine);

// Pool the host's drivers hold: blocks with `tag` ("CORE" as four characters in memory order)
// allocated by the module whose image file name is `image` ("" any module); -1 unreachable.
int64_t PoolCountForTag(Machine& machine, uint32_t tag, const std::string& image);

// The WMI data blocks that the host's framework drivers registered, as the machine's WMI service
// reaches them: each instance with the kernel's number for it, its GUID
// ("6217AB43-9B82-4174-8F56-B49002FD796B"), its instance name, the MOF resource name its device
// was given ("" for none) and the host path of the driver's image.
struct WmiBlockInfo {
  uint32_t id = 0;
  std::string guid;
  std::string instance_name;
  std::string mof_resource;
  std::string image;
};
uint32_t ListWmiBlocks(Machine& machine, std::vector<WmiBlockInfo>* blocks);
// One instance's block for a buffer of `capacity` bytes: its bytes in `data`; a larger block
// answers STATUS_BUFFER_TOO_SMALL (0xC0000023) with the size it needs in `needed`; an instance
// that has gone (its driver stopped) STATUS_WMI_GUID_NOT_FOUND (0xC0000295).
uint32_t QueryWmiBlock(Machine& machine, uint32_t id, uint32_t capacity, std::string* data,
                       uint32_t* needed);

// The request itself: a verb and its words (as above: "nmi", "crash-dump", "query-stop",
// "query-remove", "remove", "arrive", "power", "pshed-registered", "pshed-sources", "pshed-nmi",
// "pshed-capabilities", "pshed-inject", "debugger", "breakpoints", "pool", "wmi-blocks",
// "wmi-query"); the answer's status,
// and its bytes in `data`.
uint32_t Request(Machine& machine, const std::vector<std::string>& words, std::string* data);

}  // namespace sim::kernel_control

namespace sim {

// The machine's NMI line inside the process that runs the kernel: a hardware model there (a
// management controller's diagnostic interrupt) calls RaiseKernelNmi; the kernel layer installs
// the handler when it loads (every processor takes the NMI). Answers how many processors' NMI
// callbacks claimed it; -1 when no kernel runs in this process.
using KernelNmiHandler = std::function<int(int processors)>;
void SetKernelNmiHandler(KernelNmiHandler handler);
int RaiseKernelNmi(int processors);

}  // namespace sim
