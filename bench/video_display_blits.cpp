// The display driver's solid fills, screen-to-screen copies and image loads on the simulated
// chip's drawing engine, each against its reference in the same run. The driver's own processor
// time is measured with the engine on its own thread (its work not counted; the engine is awaited
// outside the timing every 256 calls) against memset and memcpy of the same area (goal: from
// 256 x 256 at least 10 times cheaper); end to end, with the engine running each call at once and
// the call awaited, against pixman's fill and blit of the area (goal: within 2 times). The image
// load of 256 x 256 x 32 through the command stream against memcpy of its bytes (goal: half its
// speed or more). Areas: 64 x 64, 256 x 256 and the whole 1024 x 768 x 32 desktop.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "display_dma_settings.h"
#include "bench_kernel_service.h"
#include "blt.h"
#include "graphics_engine.h"
#include "miniport.h"
#include "sim/hw/models/video_chip.h"
#include "sim/testing/machine_folder.h"
#include "winplat/graphics_engine_sim.h"
#include "winplat/video_port_sim.h"

namespace fs = std::filesystem;

namespace {

constexpr LONG kSizes[3][2] = {{64, 64}, {256, 256}, {1024, 768}};
constexpr int kAwaitEvery = 256;

// The default machine's chip with the miniport, the tests' stand-in for its standard requests
// and the display driver on a 1024 x 768 x 32 desktop in the DMA form of the stream.
struct DisplayMachine {
  simtest::MachineFolder folder;
  std::unique_ptr<simeng::DisplayDriverHost> host;
  DvPdev* pdev = nullptr;
  SURFOBJ* desk = nullptr;
  explicit DisplayMachine(const char* schedule) {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("64M");
    d.Pci("00:05.0").VideoChip("8M").Set("engine", schedule);
    d.Set({{"pnp 0000:00:05.0", "service", "V310rkm"}});
    folder.Open("bench-v310rkd", d);
    StartBenchKernelService(folder.path(), fs::path(BENCH_DRIVER_DIR) / "V310rkm.sys",
                            "V310rkm.sys", "V310rkm", false);
    winkernel::VideoAdapterInfo info;
    if (!winkernel::VideoAdapterState(0, &info)) throw std::runtime_error("no adapter");
    auto* extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(info.hw_extension);
    // The engine model's checks of every dword handed over cost its caller, the driver's thread.
    sim::FindVideoChipModels(sim::Machine::Current())
        ->Find(sim::PciLocation{0, 0, 5, 0})
        ->SetStrict(false);
    displaytest::AllowDisplayDma(extension);
    StartBenchKernelService(folder.path(), fs::path(BENCH_DRIVER_DIR) / "v310rkd_modes_double.sys",
                            "v310rkd_modes_double.sys", "V310rkdModes", false);
    std::string error;
    host = simeng::DisplayDriverHost::Load(std::string(BENCH_DRIVER_DIR) + "/V310rkd.dll",
                                           u"\\Device\\V310rkdModes", &error);
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmBitsPerPel = 32, mode.dmPelsWidth = 1024, mode.dmPelsHeight = 768;
    mode.dmDisplayFrequency = 60, mode.dmLogPixels = 96;
    if (host == nullptr || !host->EnableDevice(mode) || !host->EnableSurface())
      throw std::runtime_error("no display: " + error);
    desk = host->Surface();
    pdev = reinterpret_cast<DvPdev*>(desk->dhpdev);
  }
  ~DisplayMachine() {
    host.reset();
    StopBenchKernelService("V310rkdModes");
    StopBenchKernelService("V310rkm");
  }
};

RECTL Area(const benchmark::State& state) {
  const auto* s = kSizes[state.range(0)];
  return RECTL{0, 0, s[0], s[1]};
}
void Label(benchmark::State& state) {
  const auto* s = kSizes[state.range(0)];
  state.SetLabel(std::to_string(s[0]) + "x" + std::to_string(s[1]));
  state.SetBytesProcessed(state.iterations() * s[0] * s[1] * 4);
}

// The driver's processor time: the engine's thread does the drawing.
template <typename Call>
void DriverOnly(benchmark::State& state, Call call) {
  DisplayMachine m("lazy 7");
  int n = 0;
  for (auto _ : state) {
    call(m);
    if (++n % kAwaitEvery == 0) {
      state.PauseTiming();
      DvWaitSurfaceIdle(m.pdev);
      state.ResumeTiming();
    }
  }
  DvWaitSurfaceIdle(m.pdev);
  Label(state);
}

// Each call drawn by the engine at once and awaited.
template <typename Call>
void EndToEnd(benchmark::State& state, Call call) {
  DisplayMachine m("eager");
  for (auto _ : state) {
    call(m);
    DvWaitSurfaceIdle(m.pdev);
  }
  Label(state);
}

void Fill(DisplayMachine& m, RECTL area, BRUSHOBJ* brush) {
  dvddi::BitBlt(m.desk, nullptr, nullptr, nullptr, nullptr, &area, nullptr, nullptr, brush, nullptr,
                0xF0F0);
}
// The area copied from 300 rows below; the whole desktop scrolled up by 16 rows.
void Copy(DisplayMachine& m, RECTL area) {
  POINTL from{0, 300};
  if (area.bottom == 768) area.bottom = 752, from.y = 16;
  dvddi::CopyBits(m.desk, m.desk, nullptr, nullptr, &area, &from);
}

void BM_DriverSolidFill(benchmark::State& state) {
  BRUSHOBJ* brush = winkernel::CreateSolidBrush(0x00336699);
  DriverOnly(state, [&](DisplayMachine& m) { Fill(m, Area(state), brush); });
  winkernel::DeleteBrush(brush);
}
BENCHMARK(BM_DriverSolidFill)->DenseRange(0, 2);

void BM_MemsetArea(benchmark::State& state) {
  std::vector<uint32_t> bits(1024 * 768);
  const RECTL a = Area(state);
  for (auto _ : state) {
    for (LONG y = a.top; y < a.bottom; ++y)
      std::memset(&bits[static_cast<size_t>(y) * 1024], 0x5A, 4 * static_cast<size_t>(a.right));
    benchmark::ClobberMemory();
  }
  Label(state);
}
BENCHMARK(BM_MemsetArea)->DenseRange(0, 2);

void BM_DriverScreenCopy(benchmark::State& state) {
  DriverOnly(state, [&](DisplayMachine& m) { Copy(m, Area(state)); });
}
BENCHMARK(BM_DriverScreenCopy)->DenseRange(0, 2);

void BM_MemcpyArea(benchmark::State& state) {
  std::vector<uint32_t> from(1024 * 768, 7), to(1024 * 768);
  const RECTL a = Area(state);
  for (auto _ : state) {
    for (LONG y = a.top; y < a.bottom; ++y)
      std::memcpy(&to[static_cast<size_t>(y) * 1024], &from[static_cast<size_t>(y) * 1024],
                  4 * static_cast<size_t>(a.right));
    benchmark::ClobberMemory();
  }
  Label(state);
}
BENCHMARK(BM_MemcpyArea)->DenseRange(0, 2);

void BM_EndToEndSolidFill(benchmark::State& state) {
  BRUSHOBJ* brush = winkernel::CreateSolidBrush(0x00336699);
  EndToEnd(state, [&](DisplayMachine& m) { Fill(m, Area(state), brush); });
  winkernel::DeleteBrush(brush);
}
BENCHMARK(BM_EndToEndSolidFill)->DenseRange(0, 2);

void BM_PixmanFill(benchmark::State& state) {
  std::vector<uint32_t> bits(1024 * 768);
  const RECTL a = Area(state);
  for (auto _ : state) {
    pixman_fill(bits.data(), 1024, 32, 0, 0, a.right, a.bottom, 0x00336699u);
    benchmark::ClobberMemory();
  }
  Label(state);
}
BENCHMARK(BM_PixmanFill)->DenseRange(0, 2);

void BM_EndToEndScreenCopy(benchmark::State& state) {
  EndToEnd(state, [&](DisplayMachine& m) { Copy(m, Area(state)); });
}
BENCHMARK(BM_EndToEndScreenCopy)->DenseRange(0, 2);

void BM_PixmanBlit(benchmark::State& state) {
  std::vector<uint32_t> from(1024 * 768, 7), to(1024 * 768);
  const RECTL a = Area(state);
  for (auto _ : state) {
    pixman_blt(from.data(), to.data(), 1024, 1024, 32, 32, 0, 0, 0, 0, a.right, a.bottom);
    benchmark::ClobberMemory();
  }
  Label(state);
}
BENCHMARK(BM_PixmanBlit)->DenseRange(0, 2);

// 256 x 256 x 32 from system memory through the stream: with the engine on its own thread (the
// driver's time, which includes waiting for buffers the engine has not finished), and with the
// engine running each load at once.
void ImageLoad(benchmark::State& state, const char* schedule) {
  DisplayMachine m(schedule);
  HSURF handle =
      reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{256, 256}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
  SURFOBJ* image = EngLockSurface(handle);
  std::memset(image->pvScan0, 0x3C, image->cjBits);
  RECTL to{100, 100, 356, 356};
  POINTL from{0, 0};
  int n = 0;
  for (auto _ : state) {
    dvddi::CopyBits(m.desk, image, nullptr, nullptr, &to, &from);
    if (++n % 16 == 0) {
      state.PauseTiming();
      DvWaitSurfaceIdle(m.pdev);
      state.ResumeTiming();
    }
  }
  DvWaitSurfaceIdle(m.pdev);
  state.SetLabel("256x256");
  state.SetBytesProcessed(state.iterations() * 256 * 256 * 4);
  EngUnlockSurface(image);
  EngDeleteSurface(handle);
}
void BM_DriverImageLoad(benchmark::State& state) {
  ImageLoad(state, "lazy 7");
}
BENCHMARK(BM_DriverImageLoad);
void BM_EndToEndImageLoad(benchmark::State& state) {
  ImageLoad(state, "eager");
}
BENCHMARK(BM_EndToEndImageLoad);

void BM_MemcpyImage(benchmark::State& state) {
  std::vector<uint32_t> from(256 * 256, 7), to(256 * 256);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), 256 * 256 * 4);
    benchmark::ClobberMemory();
  }
  state.SetLabel("256x256");
  state.SetBytesProcessed(state.iterations() * 256 * 256 * 4);
}
BENCHMARK(BM_MemcpyImage);

}  // namespace

BENCHMARK_MAIN();
