// The display driver's stretch and constant-alpha blend on the drawing engine, end to end (the
// driver's call on a 640 x 480 x 32 desktop of the DMA stream, the chip model drawing as it is
// handed the work), each against pixman doing the same into a buffer of the desktop's size
// (goal: within 2 times pixman's time): 128 x 128 stretched by 2 and 85 x 85 by 3 to about
// 256 x 256 (nearest scaling), and 256 x 256 blended at constant alpha (OVER with a solid mask).
// Beside them the x 2 stretch that the driver leaves to the engine's routine on its view of
// video memory. The tests' stand-in maps video memory as a device window, so every processor
// access to it is trapped and emulated: the driver's times are mostly those of the simulation.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <pixman.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench_kernel_service.h"
#include "display_dma_settings.h"
#include "graphics_engine.h"
#include "miniport.h"
#include "sim/hw/models/video_chip.h"
#include "sim/testing/machine_folder.h"
#include "winplat/video_port_sim.h"

namespace fs = std::filesystem;

namespace {

constexpr LONG kWidth = 640, kHeight = 480;

using StretchBltFn = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                              POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
using AlphaBlendFn = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*);

// The miniport, the tests' stand-in for its standard requests and the display driver with its
// desktop enabled over the DMA stream.
struct DisplayMachine {
  simtest::MachineFolder folder;
  std::unique_ptr<simeng::DisplayDriverHost> host;
  void* module = nullptr;
  StretchBltFn stretch = nullptr;
  AlphaBlendFn alpha = nullptr;
  DisplayMachine() {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("64M");
    d.Pci("00:05.0").VideoChip("8M");
    d.Set({{"pnp 0000:00:05.0", "service", "V310rkm"}});
    folder.Open("bench-v310rkd", d);
    const fs::path programs = BENCH_DRIVER_DIR;
    StartBenchKernelService(folder.path(), programs / "V310rkm.sys", "V310rkm.sys", "V310rkm",
                            false);
    winkernel::VideoAdapterInfo info;
    if (!winkernel::VideoAdapterState(0, &info)) throw std::runtime_error("no adapter");
    auto* extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(info.hw_extension);
    displaytest::AllowDisplayDma(extension);
    StartBenchKernelService(folder.path(), programs / "v310rkd_modes_double.sys",
                            "v310rkd_modes_double.sys", "V310rkdModes", false);
    const std::string image = (programs / "V310rkd.dll").string();
    std::string error;
    host = simeng::DisplayDriverHost::Load(image, u"\\Device\\V310rkdModes", &error);
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmBitsPerPel = 32;
    mode.dmPelsWidth = kWidth;
    mode.dmPelsHeight = kHeight;
    mode.dmDisplayFrequency = 60;
    mode.dmLogPixels = 96;
    if (host == nullptr || !host->EnableDevice(mode) || !host->EnableSurface())
      throw std::runtime_error("no desktop: " + error);
    module = dlopen(image.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto enable = module != nullptr ? reinterpret_cast<BOOL (*)(ULONG, ULONG, DRVENABLEDATA*)>(
                                          dlsym(module, "DrvEnableDriver"))
                                    : nullptr;
    DRVENABLEDATA data{};
    if (enable == nullptr || !enable(0x20000, sizeof data, &data))
      throw std::runtime_error("no DDI table");
    for (ULONG i = 0; i < data.c; ++i) {
      if (data.pdrvfn[i].iFunc == INDEX_DrvStretchBlt)
        stretch = reinterpret_cast<StretchBltFn>(reinterpret_cast<void (*)()>(data.pdrvfn[i].pfn));
      if (data.pdrvfn[i].iFunc == INDEX_DrvAlphaBlend)
        alpha = reinterpret_cast<AlphaBlendFn>(reinterpret_cast<void (*)()>(data.pdrvfn[i].pfn));
    }
  }
  ~DisplayMachine() {
    host.reset();
    if (module != nullptr) dlclose(module);
    StopBenchKernelService("V310rkdModes");
    StopBenchKernelService("V310rkm");
  }
};

struct Source {
  HSURF handle;
  SURFOBJ* so;
  explicit Source(LONG side) {
    handle = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{side, side}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
    so = EngLockSurface(handle);
    auto* bits = static_cast<uint32_t*>(so->pvScan0);
    for (LONG i = 0; i < side * side; ++i) bits[i] = static_cast<uint32_t>(i) * 0x9E3779B1u >> 8;
  }
  ~Source() {
    EngUnlockSurface(so);
    EngDeleteSurface(handle);
  }
};

// `mirrored`: the source rectangle upside down, which the driver leaves to the engine's routine
// on its view of video memory.
void DriverStretch(benchmark::State& state, LONG side, LONG factor, bool mirrored = false) {
  DisplayMachine m;
  Source source(side);
  RECTL from{0, mirrored ? side : 0, side, mirrored ? 0 : side};
  RECTL to{10, 10, 10 + side * factor, 10 + side * factor};
  for (auto _ : state)
    if (!m.stretch(m.host->Surface(), source.so, nullptr, nullptr, nullptr, nullptr, nullptr, &to,
                   &from, nullptr, COLORONCOLOR))
      state.SkipWithError("refused");
  state.SetItemsProcessed(state.iterations() * (side * factor) * (side * factor));
}

void PixmanStretch(benchmark::State& state, LONG side, LONG factor) {
  Source source(side);
  std::vector<uint32_t> screen(size_t{kWidth} * kHeight);
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screen.data(), kWidth * 4);
  pixman_image_t* src = pixman_image_create_bits(
      PIXMAN_x8r8g8b8, side, side, static_cast<uint32_t*>(source.so->pvScan0), source.so->lDelta);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(1.0 / factor),
                              pixman_double_to_fixed(1.0 / factor));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 10, 10, side * factor,
                             side * factor);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * (side * factor) * (side * factor));
}

void BM_DriverStretchX2(benchmark::State& state) {
  DriverStretch(state, 128, 2);
}
void BM_PixmanStretchX2(benchmark::State& state) {
  PixmanStretch(state, 128, 2);
}
void BM_EngineViewStretchX2(benchmark::State& state) {
  DriverStretch(state, 128, 2, true);
}
void BM_DriverStretchX3(benchmark::State& state) {
  DriverStretch(state, 85, 3);
}
void BM_PixmanStretchX3(benchmark::State& state) {
  PixmanStretch(state, 85, 3);
}

void BM_DriverAlphaBlend(benchmark::State& state) {
  DisplayMachine m;
  RECTL from{0, 0, 256, 256}, to{300, 200, 556, 456};
  BLENDOBJ blend{{AC_SRC_OVER, 0, 0x80, 0}};
  for (auto _ : state)
    if (!m.alpha(m.host->Surface(), m.host->Surface(), nullptr, nullptr, &to, &from, &blend))
      state.SkipWithError("refused");
  state.SetItemsProcessed(state.iterations() * 256 * 256);
}

void BM_PixmanAlphaBlend(benchmark::State& state) {
  std::vector<uint32_t> screen(size_t{kWidth} * kHeight, 0x00336699);
  pixman_image_t* image =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, screen.data(), kWidth * 4);
  const pixman_color_t colour = {0, 0, 0, 0x8080};
  pixman_image_t* mask = pixman_image_create_solid_fill(&colour);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, image, mask, image, 0, 0, 0, 0, 300, 200, 256, 256);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(mask);
  pixman_image_unref(image);
  state.SetItemsProcessed(state.iterations() * 256 * 256);
}

}  // namespace

BENCHMARK(BM_DriverStretchX2);
BENCHMARK(BM_PixmanStretchX2);
BENCHMARK(BM_EngineViewStretchX2);
BENCHMARK(BM_DriverStretchX3);
BENCHMARK(BM_PixmanStretchX3);
BENCHMARK(BM_DriverAlphaBlend);
BENCHMARK(BM_PixmanAlphaBlend);
BENCHMARK_MAIN();
