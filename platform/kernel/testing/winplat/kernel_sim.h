// What the simulated machine and the tests ask of the kernel beyond a driver's calls: verifier
// stops, pool bookkeeping, the events that hardware and firmware raise (NMIs, bug checks), and
// Plug and Play requests that the system would send. Drivers never include this header.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ntddk.h"

namespace winkernel {

// Called with the stop code and its text before the system stops; a test's handler may throw to
// end the test case instead (the default writes the text to standard error and aborts).
using VerifierHandler = std::function<void(ULONG code, const std::string& text)>;
void SetVerifierHandler(VerifierHandler handler);

// Pool still allocated, by the module that allocated it (an image path, as the loader names
// drivers; empty: every module).
struct PoolAllocation {
  std::string module;
  ULONG tag = 0;
  POOL_TYPE type = NonPagedPool;
  size_t bytes = 0;
};
std::vector<PoolAllocation> OutstandingPool(const std::string& module = "");
// Allocations per tag of a module: "CORE" -> count.
size_t PoolCountForTag(ULONG tag, const std::string& module = "");

}  // namespace winkernel

namespace sim {
class DeviceNamespace;
}

namespace winkernel {

class Kernel;

// A kernel of its own beside the machine's (a test's): its loaded drivers, Plug and Play state,
// PSHED registration, handles and device names are its own. The calls a thread makes reach it
// while a Use of it lives on that thread; the threads it runs (timers, work items, system
// threads) are its own. Its drivers unload when it goes.
class OwnKernel {
 public:
  OwnKernel();  // for the current machine
  ~OwnKernel();
  OwnKernel(const OwnKernel&) = delete;
  OwnKernel& operator=(const OwnKernel&) = delete;
  // Where its devices' names live (the machine's namespace keeps the machine kernel's).
  sim::DeviceNamespace& Names();

  class Use {
   public:
    explicit Use(OwnKernel& kernel);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    Kernel* previous_;
  };

 private:
  Kernel* kernel_;
};

// Whether the calling thread's processor takes interrupts (_disable and cli clear the flag).
bool InterruptsEnabled();

// Kernel services of this image file name ("kmdftest.sys") load into this process's kernel when
// the service manager starts them: the image (a driver module copied into the machine's file
// system) is loaded and its DriverEntry called.
void InstallDriverImage(const std::string& image_file_name);
bool DriverLoaded(const std::string& image_file_name);

// Plug and Play requests the system sends to the devices of a service (its first device).
NTSTATUS QueryStopDevice(const std::string& service);
NTSTATUS QueryRemoveDevice(const std::string& service, bool cancel_afterwards);
NTSTATUS RemoveDevice(const std::string& service, bool surprise);
NTSTATUS SetDevicePower(const std::string& service, DEVICE_POWER_STATE state);
// The service's devices come back after their removal (AddDevice, start, interfaces enabled):
// STATUS_NO_SUCH_DEVICE when its driver is not loaded, STATUS_OBJECT_NAME_COLLISION while a
// device of it is present.
NTSTATUS ArriveDevice(const std::string& service);

}  // namespace winkernel

namespace winkernel {

// An NMI taken by `processors` processors at once: each runs the registered callbacks at
// HIGH_LEVEL; answers whether each processor's NMI was claimed.
std::vector<bool> RaiseNmi(int processors);
// A bug check with its stop code and parameters, then a crash dump: one header write, the given
// number of data writes and the completion, each offered to the crash-dump-I/O reason callbacks.
void SimulateCrashDump(ULONG code, ULONG_PTR p1, ULONG_PTR p2, ULONG_PTR p3, ULONG_PTR p4,
                       int data_writes);
// A kernel debugger enabled and attached (KdDebuggerEnabled set, KdDebuggerNotPresent clear); the
// breakpoints drivers took.
void SetKernelDebugger(bool present);
int BreakpointCount();

// The machine description's [kernel] section:
//   smbios wmi = normal | fixed-size | two-instances | absent   the raw SMBIOS WMI block's shape
//                | instance-outside | size-overrun   (damaged: the instance's offset past the answer;
//                                                     a table size past the instance)
//   smbios wmi open failures = N    the block cannot be opened the first N times
// Routines looked up by name are absent while the fault "MmGetSystemRoutineAddress:<name>" is set.

}  // namespace winkernel

namespace winkernel {

// The platform's error handling, as it asks the registered PSHED plug-in: its error sources after
// `existing` listed ones, the error information of an NMI, its injection capabilities, an
// injection. STATUS_NOT_SUPPORTED while no plug-in is registered.
bool PshedPluginRegistered();
void PshedReset();
NTSTATUS PshedGetAllErrorSources(ULONG existing,
                                 std::vector<WHEA_ERROR_SOURCE_DESCRIPTOR>* sources);
NTSTATUS PshedRetrieveNmiErrorInfo();
NTSTATUS PshedGetInjectionCapabilities(ULONG* capabilities);
NTSTATUS PshedInjectError(ULONGLONG type);

}  // namespace winkernel
