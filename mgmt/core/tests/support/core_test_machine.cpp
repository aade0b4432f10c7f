/*
 * Installs the core driver over its channel driver on the simulated machine, and passes the tests'
 * power, removal, NMI and crash events to the simulated kernel. StartDrivers brings the channel up
 * first and StopDrivers takes it down last. No state is kept here; it lives in the current machine
 * and kernel.
 */
#include "core_test_machine.h"

#include "chif_kernel_controls.h"
#include "chif_test_machine.h"
#include "kernel_service.h"
#include "sim/machine/machine.h"
#include "sim/machine/registry_store.h"
#include "winplat/kernel_sim.h"

namespace coretest {

namespace {
constexpr char kCoreImage[] = "wnxekon3core.sys";
constexpr char kCoreService[] = "wnxekon3core";
}  // namespace

simtest::MachineDescription CoreServerDescription() {
  simtest::MachineDescription d = chiftest::ChifServerDescription();
  d.Set({{"pnp 0000:00:0b.0", "service", kCoreService}});
  return d;
}

// Returns 0 or the first step's error; later steps are then skipped and nothing already started is
// undone.
unsigned StartDrivers(int warning_nmi) {
  unsigned error = chiftest::InstallChifHere();
  if (!error) error = chiftest::StartChif();
  if (!error) error = kerneltest::InstallKernelService(kCoreImage, kCoreService);
  if (error) return error;
  auto& registry = sim::Machine::Current().Get<sim::RegistryStore>();
  const std::string parameters =
      "HKLM\\System\\CurrentControlSet\\Services\\wnxekon3core\\Parameters";
  registry.CreateKey(parameters);
  // A negative value leaves EnableWarningNmi unwritten, whereas 0 is stored explicitly. Either way
  // this precedes the service start.
  if (warning_nmi >= 0) {
    registry.SetDword(parameters, "EnableWarningNmi", static_cast<uint32_t>(warning_nmi));
  }
  return kerneltest::StartService(kCoreService);
}

void StopDrivers() {
  if (winkernel::DriverLoaded(kCoreImage)) {
    // An orderly removal first: those holding the device's interface let go of it.
    winkernel::RemoveDevice(kCoreService, false);
    kerneltest::StopService(kCoreService);
  }
  // Reached even when the core driver is not loaded, as after a start that failed halfway.
  chiftest::StopChif();
}

bool CoreLoaded() {
  return winkernel::DriverLoaded(kCoreImage);
}

// Only 0 selects D0; 1, 2 and 3 all become D3.
int32_t SetCorePower(int device_state) {
  return winkernel::SetDevicePower(kCoreService, device_state == 0 ? PowerDeviceD0 : PowerDeviceD3);
}
int32_t QueryRemoveCore(bool cancel_afterwards) {
  return winkernel::QueryRemoveDevice(kCoreService, cancel_afterwards);
}
int32_t QueryStopCore() {
  return winkernel::QueryStopDevice(kCoreService);
}

// If removal fails, its status is returned and no arrival follows.
int32_t ReplugChannel() {
  NTSTATUS removed = winkernel::RemoveDevice("chifstandin", false);
  if (!NT_SUCCESS(removed)) return removed;
  return winkernel::ArriveDevice("chifstandin");
}

std::vector<bool> RaiseNmis(int processors) {
  return winkernel::RaiseNmi(processors);
}
void CrashDump(uint32_t code, uint64_t p1, uint64_t p2, uint64_t p3, uint64_t p4, int writes) {
  winkernel::SimulateCrashDump(code, p1, p2, p3, p4, writes);
}
void SetDebugger(bool present) {
  winkernel::SetKernelDebugger(present);
}
int Breakpoints() {
  return winkernel::BreakpointCount();
}
// Counts outstanding blocks, not bytes.
size_t CorePoolBlocks() {
  return winkernel::OutstandingPool(kerneltest::ImagePath(kCoreImage)).size();
}

}  // namespace coretest
