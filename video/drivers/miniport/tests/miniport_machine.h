// Test machines for the miniport: video chips bound to V310rkm, the driver installed as a kernel
// service of the test's own kernel, and the adapters it started.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kernel_service.h"
#include "miniport.h"
#include "sim/machine/faults.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"
#include "winplat/video_port_sim.h"

namespace miniporttest {

class MiniportMachine : public ::testing::Test {
 protected:
  // Binds each function of `locations` ("00:05.0") to the miniport, opens the machine and
  // installs the driver.
  void OpenMachine(const std::string& tag, simtest::MachineDescription& d,
                   const std::vector<std::string>& locations) {
    d.VirtualClock().MemorySize("64M");
    for (const std::string& at : locations) d.Set({{"pnp 0000:" + at, "service", "V310rkm"}});
    folder_.Open(tag, d);
    ASSERT_EQ(kerneltest::InstallKernelService("V310rkm.sys", "V310rkm"), 0u);
  }
  // The extension of a started adapter, or null.
  static PVIDEO_PRIV_DEVICE_EXTENSION Started(ULONG number = 0) {
    winkernel::VideoAdapterInfo info;
    if (!winkernel::VideoAdapterState(number, &info) || !info.initialized) return nullptr;
    return static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(info.hw_extension);
  }
  static void StopDriver() {
    if (winkernel::DriverLoaded("V310rkm.sys")) kerneltest::StopService("V310rkm");
  }
  void TearDown() override {
    sim::ClearFaults();
    StopDriver();
    winkernel::SetOlderVideoPort(false);
  }
  simtest::MachineFolder folder_;
};

// A machine with one 8 MB chip at 00:05.0 whose adapter the driver started.
class StartedMiniport : public MiniportMachine {
 protected:
  void StartOne(const std::string& tag, simtest::MachineDescription d = {}) {
    d.Pci("00:05.0").VideoChip("8M");
    OpenMachine(tag, d, {"00:05.0"});
    ASSERT_EQ(kerneltest::StartService("V310rkm"), 0u);
    extension_ = Started();
    ASSERT_NE(extension_, nullptr);
  }
  PVIDEO_PRIV_DEVICE_EXTENSION extension_ = nullptr;
};

}  // namespace miniporttest
