/*
 * Starts and stops the channel driver and drives its device through query-remove, removal and
 * arrival in the simulated kernel, turning each NTSTATUS into a bool.
 */
#include "monitor/testing/monitor_device_controls.h"

#include "chif_kernel_controls.h"
#include "winplat/kernel_sim.h"

namespace monitortest {

namespace {

constexpr char kChannelService[] = "chifstandin";

}  // namespace

unsigned StartChannelDriver() {
  // A failed install returns its own code and the start is not tried.
  if (unsigned rc = chiftest::InstallChifHere()) return rc;
  return chiftest::StartChif();
}

unsigned StopChannelDriver() {
  return chiftest::StopChif();
}

bool QueryRemoveChannelDevice(bool fail) {
  return NT_SUCCESS(winkernel::QueryRemoveDevice(kChannelService, fail));
}

bool RemoveChannelDevice(bool surprise) {
  return NT_SUCCESS(winkernel::RemoveDevice(kChannelService, surprise));
}

bool ArriveChannelDevice() {
  return NT_SUCCESS(winkernel::ArriveDevice(kChannelService));
}

}  // namespace monitortest
