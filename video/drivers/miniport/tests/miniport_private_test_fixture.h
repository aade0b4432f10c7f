// A started default adapter for the private-request, shared-block and interrupt tests, with a
// kernel client that sends requests as the display driver does.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "kernel_service.h"
#include "miniport.h"
#include "sim/hw/models/video_chip.h"
#include "sim/machine/faults.h"
#include "sim/testing/machine_folder.h"
#include "video_request_harness.h"
#include "winplat/kernel_sim.h"
#include "winplat/video_port_sim.h"

namespace miniporttest {

class StartedAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("64M");
    d.Pci("00:05.0").VideoChip("8M");
    d.Set({{"pnp 0000:00:05.0", "service", "V310rkm"}});
    folder_.Open("v310rkm-private", d);
    ASSERT_EQ(kerneltest::InstallKernelService("V310rkm.sys", "V310rkm"), 0u);
    ASSERT_EQ(kerneltest::StartService("V310rkm"), 0u);
    winkernel::VideoAdapterInfo info;
    ASSERT_TRUE(winkernel::VideoAdapterState(0, &info));
    extension_ = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(info.hw_extension);
    interrupt_connected_ = info.interrupt_connected;
    chip_ = sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
  }
  void TearDown() override {
    sim::ClearFaults();
    if (winkernel::DriverLoaded("V310rkm.sys")) kerneltest::StopService("V310rkm");
  }
  // Sends one request with buffers of the given lengths (the output buffer holds the input
  // first, as the buffered transfer does).
  NTSTATUS Send(ULONG code, const void* in, ULONG in_length, void* out, ULONG out_length,
                ULONG_PTR* returned = nullptr) {
    ULONG_PTR bytes = 0;
    const NTSTATUS status =
        videotest::SendVideoRequest(code, in, in_length, out, out_length, &bytes);
    if (returned != nullptr) *returned = bytes;
    return status;
  }
  uint8_t* SharedBlock() {
    uint64_t pointers[3] = {1, 0, 0};
    if (!NT_SUCCESS(Send(0x2321C4, pointers, 24, pointers, 24))) return nullptr;
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(pointers[1]));
  }
  template <typename T>
  static T At(const uint8_t* base, size_t offset) {
    T v;
    std::memcpy(&v, base + offset, sizeof v);
    return v;
  }
  simtest::MachineFolder folder_;
  PVIDEO_PRIV_DEVICE_EXTENSION extension_ = nullptr;
  sim::VideoChip* chip_ = nullptr;
  bool interrupt_connected_ = false;
};

}  // namespace miniporttest
