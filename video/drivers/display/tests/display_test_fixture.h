// A started V310rkm adapter on the simulated chip and the display driver loaded by the graphics
// engine's stand-in on the miniport's device as the engine loads it (its own image each time: not
// installed).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "display_dma_settings.h"
#include "graphics_engine.h"
#include "kernel_service.h"
#include "miniport.h"
#include "sim/hw/models/video_chip.h"
#include "sim/machine/faults.h"
#include "sim/testing/machine_folder.h"
#include "double/modes_double_control.h"
#include "video_private_requests.h"
#include "video_request_harness.h"
#include "winplat/kernel_sim.h"
#include "winplat/video_port_sim.h"

namespace displaytest {

inline const std::string kDisplayDriver = std::string(TEST_PROGRAM_DIR) + "/V310rkd.dll";

class DisplayDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    if (ScaledClock() != nullptr)
      d.ClockSpeed(ScaledClock());
    else
      d.VirtualClock();
    d.MemorySize("64M");
    d.Pci("00:05.0").VideoChip(VideoMemory()).Set("engine", EngineSchedule());
    d.Set({{"pnp 0000:00:05.0", "service", "V310rkm"}});
    folder_.Open("v310rkd", d);
    ASSERT_EQ(kerneltest::InstallKernelService("V310rkm.sys", "V310rkm"), 0u);
    ASSERT_EQ(kerneltest::StartService("V310rkm"), 0u);
    winkernel::VideoAdapterInfo info;
    ASSERT_TRUE(winkernel::VideoAdapterState(0, &info));
    extension_ = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(info.hw_extension);
    if (UsesModesDouble()) {
      ASSERT_EQ(kerneltest::InstallKernelService("v310rkd_modes_double.sys", "V310rkdModes"), 0u);
      ASSERT_EQ(kerneltest::StartService("V310rkdModes"), 0u);
    }
    chip_ = sim::FindVideoChipModels(sim::Machine::Current())->Find(sim::PciLocation{0, 0, 5, 0});
  }
  void TearDown() override {
    sim::ClearFaults();
    host_.reset();
    if (winkernel::DriverLoaded("v310rkd_modes_double.sys"))
      kerneltest::StopService("V310rkdModes");
    if (winkernel::DriverLoaded("V310rkm.sys")) kerneltest::StopService("V310rkm");
  }
  // Null: virtual time. Otherwise the machine's speed factor: the miniport's mode sets wait for a
  // vertical retrace by polling, which only passing time brings.
  virtual const char* ScaledClock() const { return nullptr; }
  virtual const char* VideoMemory() const { return "8M"; }
  // True: the driver reaches the miniport through the tests' modes stand-in, which offers the
  // turned, two-head and panned modes a test hands it (ControlModes).
  virtual bool UsesModesDouble() const { return false; }
  // How the chip's drawing engine runs what DMA gives it: at once, or lazily on its own thread.
  virtual const char* EngineSchedule() const { return "eager"; }
  simeng::DisplayDriverHost* Load() {
    std::string error;
    const char16_t* device = UsesModesDouble() ? u"\\Device\\V310rkdModes" : u"\\Device\\Video0";
    host_ = simeng::DisplayDriverHost::Load(kDisplayDriver, device, &error);
    EXPECT_NE(host_, nullptr) << error;
    return host_.get();
  }
  static DEVMODEW Mode(ULONG width, ULONG height, ULONG bpp, ULONG frequency) {
    DEVMODEW m{};
    m.dmSize = sizeof m;
    m.dmBitsPerPel = bpp;
    m.dmPelsWidth = width;
    m.dmPelsHeight = height;
    m.dmDisplayFrequency = frequency;
    m.dmLogPixels = 96;
    return m;
  }
  // Draws a scene script on the loaded driver's surface.
  bool Draw(const char* script) {
    simeng::Scene scene;
    std::string error;
    EXPECT_TRUE(simeng::ParseScene(script, &scene, &error)) << error;
    return host_->Draw(scene);
  }
  // A chip whose DMA works (display_dma_settings.h).
  void AllowDma() { AllowDisplayDma(extension_); }
  // Hands the modes stand-in a control block of the test (it must outlive the stand-in's use).
  void ControlModes(ModesDoubleControl* control) {
    const uint64_t address = reinterpret_cast<uintptr_t>(control);
    ASSERT_EQ(videotest::SendVideoRequest(kModesDoubleControlCode, &address, 8, nullptr, 0,
                                          nullptr, u"\\Device\\V310rkdModes"),
              STATUS_SUCCESS);
  }
  VIDEO_PRIV_SHARED_BLOCK* Shared() {
    return reinterpret_cast<VIDEO_PRIV_SHARED_BLOCK*>(extension_->SharedBlock);
  }
  simtest::MachineFolder folder_;
  PVIDEO_PRIV_DEVICE_EXTENSION extension_ = nullptr;
  sim::VideoChip* chip_ = nullptr;
  std::unique_ptr<simeng::DisplayDriverHost> host_;
};

}  // namespace displaytest
