// A simulated server with one video chip bound to the miniport, started under the video port
// driver, and its registry key; shared by the monitor and settings tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel_service.h"
#include "miniport.h"
#include "video_private_mode_request.h"
#include "sim/hw/models/video_chip.h"
#include "sim/machine/faults.h"
#include "sim/machine/registry_store.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"
#include "winplat/video_port_sim.h"

class V310Machine : public ::testing::Test {
 protected:
  static constexpr const char* kKey = "HKLM\\System\\CurrentControlSet\\Services\\V310rkm\\Device0";

  // `edid`: the monitor's answer; `bridge`: the host bridge's device id (vendor 0x8086);
  // `values`: binary values of the adapter's key before the start; `memory`: the chip's memory.
  void Open(const std::string& edid = "1.3", uint16_t bridge = 0x0E00,
            const std::vector<std::pair<std::string, std::vector<uint8_t>>>& values = {},
            const std::string& memory = "8M") {
    simtest::MachineDescription d;
    if (virtual_clock_) d.VirtualClock();
    d.MemorySize("64M");
    d.Pci("00:00.0").Vendor(0x8086).Device(bridge).Class(0x060000);
    d.Pci("00:05.0").VideoChip(memory).Set("edid", edid);
    d.Set({{"pnp 0000:00:05.0", "service", "V310rkm"}});
    folder_.Open("v310rkm", d);
    for (const auto& v : values) Registry().SetValue(kKey, v.first, sim::kRegBinary, v.second);
    ASSERT_EQ(kerneltest::InstallKernelService("V310rkm.sys", "V310rkm"), 0u);
    ASSERT_EQ(kerneltest::StartService("V310rkm"), 0u);
    winkernel::VideoAdapterInfo info;
    ASSERT_TRUE(winkernel::VideoAdapterState(0, &info));
    extension_ = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(info.hw_extension);
    ASSERT_NE(extension_, nullptr);
  }
  void TearDown() override {
    sim::ClearFaults();
    if (winkernel::DriverLoaded("V310rkm.sys")) kerneltest::StopService("V310rkm");
  }
  static sim::RegistryStore& Registry() {
    return sim::Machine::Current().Get<sim::RegistryStore>();
  }
  static std::vector<uint8_t> Dword(int32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
  }
  static void SetDword(const std::string& name, int32_t v) {
    Registry().SetValue(kKey, name, sim::kRegDword, Dword(v));
  }
  // The value's 32-bit contents, or nullopt when absent.
  static std::optional<int32_t> GetDword(const std::string& name) {
    auto v = Registry().GetValue(kKey, name);
    if (!v || v->data.size() != 4) return std::nullopt;
    return static_cast<int32_t>(v->data[0] | v->data[1] << 8 | v->data[2] << 16 |
                                static_cast<uint32_t>(v->data[3]) << 24);
  }
  // A standard request straight to the dispatcher; `status_` holds its status block.
  VP_STATUS Send(ULONG code, void* in, ULONG in_bytes, void* out, ULONG out_bytes) {
    status_ = {};
    VIDEO_REQUEST_PACKET p = {code, &status_, in, in_bytes, out, out_bytes};
    BOOLEAN handled = FALSE;
    const VP_STATUS result = DispatchStandardRequest(extension_, &p, &handled);
    EXPECT_TRUE(handled) << std::hex << code;
    return result;
  }
  // A mode request for a head size and depth with the adapter's own configuration header.
  VIDEO_PRIV_MODE_REQUEST ModeRequest(ULONG width, ULONG height, ULONG depth) const {
    VIDEO_PRIV_MODE_REQUEST r = {};
    r.Width = r.HeadWidth = width;
    r.Height = r.HeadHeight = height;
    r.Depth = depth;
    std::memcpy(&r.Configuration, &extension_->ModeState.Display, 32);
    return r;
  }
  // The adapter's chip model.
  static sim::VideoChip* Chip() {
    return sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
  }
  simtest::MachineFolder folder_;
  // Off for a test whose driver polls the chip's timing without waiting: on the virtual clock
  // no frame passes while a thread only reads registers.
  bool virtual_clock_ = true;
  PVIDEO_PRIV_DEVICE_EXTENSION extension_ = nullptr;
  STATUS_BLOCK status_ = {};
};
