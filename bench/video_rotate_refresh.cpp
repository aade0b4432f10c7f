// The rotated desktop's refresh: one strip of 128 rows of a 480 x 640 x 32 desktop turned onto
// the scan-out image by the display driver (its refresh packet written into the auxiliary transfer
// list, played as a secondary buffer and run by the video chip's drawing engine, end to end until
// the engine is idle) against a processor's rotate-copy of the same strip between two buffers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "display_dma_settings.h"
#include "bench_kernel_service.h"
#include "double/modes_double_control.h"
#include "graphics_engine.h"
#include "miniport.h"
#include "sim/hw/models/video_chip.h"
#include "sim/testing/machine_folder.h"
#include "v310rkd.h"
#include "video_request_harness.h"
#include "winplat/video_port_sim.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 480, kHeight = 640, kStrip = 128;

struct RotatedDesktop {
  simtest::MachineFolder folder;
  ModesDoubleControl control{};
  std::unique_ptr<simeng::DisplayDriverHost> host;
  DvPdev* pdev = nullptr;
  RotatedDesktop() {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("64M");
    d.Pci("00:05.0").VideoChip("8M").Set("engine", "eager");
    d.Set({{"pnp 0000:00:05.0", "service", "V310rkm"}});
    folder.Open("bench-v310rkd-rotate", d);
    const fs::path programs(BENCH_DRIVER_DIR);
    StartBenchKernelService(folder.path(), programs / "V310rkm.sys", "V310rkm.sys", "V310rkm",
                            false);
    winkernel::VideoAdapterInfo info;
    if (!winkernel::VideoAdapterState(0, &info)) throw std::runtime_error("no adapter");
    auto* extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(info.hw_extension);
    // The DMA form of the stream, one head turned clockwise.
    displaytest::AllowDisplayDma(extension);
    extension->Settings.Value[123] = 3;
    StartBenchKernelService(folder.path(), programs / "v310rkd_modes_double.sys",
                            "v310rkd_modes_double.sys", "V310rkdModes", false);
    control.width[0] = kWidth, control.height[0] = kHeight;
    control.bitmap_width[0] = kHeight, control.attributes[0] = 1u << 15;
    const uint64_t address = reinterpret_cast<uintptr_t>(&control);
    videotest::SendVideoRequest(kModesDoubleControlCode, &address, 8, nullptr, 0, nullptr,
                                u"\\Device\\V310rkdModes");
    std::string error;
    host = simeng::DisplayDriverHost::Load((programs / "V310rkd.dll").string(),
                                           u"\\Device\\V310rkdModes", &error);
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmBitsPerPel = 32, mode.dmPelsWidth = kWidth, mode.dmPelsHeight = kHeight;
    mode.dmDisplayFrequency = 60, mode.dmLogPixels = 96;
    if (host == nullptr || !host->EnableDevice(mode) || !host->EnableSurface())
      throw std::runtime_error("no rotated desktop: " + error);
    pdev = reinterpret_cast<DvPdev*>(host->Surface()->dhpdev);
  }
  ~RotatedDesktop() {
    host->TearDown();
    host.reset();
    StopBenchKernelService("V310rkdModes");
    StopBenchKernelService("V310rkm");
  }
};

void BM_DriverRotatedRefreshStrip(benchmark::State& state) {
  RotatedDesktop desktop;
  const RECTL strip{0, 0, kWidth, kStrip};
  for (auto _ : state) {
    RefreshRotatedViews(desktop.pdev, &strip);
    DvSynchronizeForCpu(desktop.pdev);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kStrip);
}
BENCHMARK(BM_DriverRotatedRefreshStrip)->Unit(benchmark::kMicrosecond);

// The same turn by the processor: desktop (x, y) to screen (H - 1 - y, x), rows of 640 pixels.
void BM_ProcessorRotateCopyStrip(benchmark::State& state) {
  std::vector<uint32_t> desktop(size_t{kHeight} * kHeight, 0x00336699), screen(desktop.size());
  for (auto _ : state) {
    for (int y = 0; y < kStrip; ++y)
      for (int x = 0; x < kWidth; ++x)
        screen[size_t{static_cast<size_t>(x)} * kHeight + (kHeight - 1 - y)] =
            desktop[size_t{static_cast<size_t>(y)} * kHeight + x];
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kStrip);
}
BENCHMARK(BM_ProcessorRotateCopyStrip)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
