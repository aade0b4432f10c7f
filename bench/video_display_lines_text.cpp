// The display driver's lines and text on the simulated chip (DMA stream, the drawing engine on its
// own thread and its drawing waited for outside the timing, so that the time is the driver's): a
// 64-point
// integer polyline and a styled fractional path against a plain integer line stepper writing the
// same lines into memory; a string of 32 cached glyphs against pixman compositing the same masks.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "display_dma_settings.h"
#include "bench_kernel_service.h"
#include "graphics_engine.h"
#include "line_draw.h"
#include "miniport.h"
#include "sim/hw/models/video_chip.h"
#include "sim/testing/machine_folder.h"
#include "stream.h"
#include "winplat/graphics_engine_sim.h"
#include "winplat/video_port_sim.h"

namespace fs = std::filesystem;

namespace {

// Each driver benchmark builds a DisplayMachine, which starts the simulated computer, its two
// kernel services and the display driver, and then draws on the surface that it holds. Polyline
// and Glyphs make the input from fixed seeds, so a driver benchmark and its reference get the same
// work. StrokeBench is the shared body of the two path benchmarks. The driver loops time the call
// alone and then drain the stream with the timer paused. The references need no machine and draw
// into a plain 640 x 480 array.
struct DisplayMachine {
  simtest::MachineFolder folder;
  std::unique_ptr<simeng::DisplayDriverHost> host;
  // Borrowed from the surface, so it must not be used once host is reset.
  DvPdev* pdev = nullptr;
  DisplayMachine() {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("64M");
    d.Pci("00:05.0").VideoChip("8M").Set("engine", "lazy 3");
    d.Set({{"pnp 0000:00:05.0", "service", "V310rkm"}});
    folder.Open("bench-v310rkd", d);
    // This service must be running first, because the adapter queried below is the source of the
    // extension on which DMA is allowed.
    StartBenchKernelService(folder.path(), fs::path(BENCH_DRIVER_DIR) / "V310rkm.sys",
                            "V310rkm.sys", "V310rkm", false);
    winkernel::VideoAdapterInfo info;
    if (!winkernel::VideoAdapterState(0, &info)) throw std::runtime_error("no adapter");
    auto* extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(info.hw_extension);
    // A chip whose DMA works: the stream runs from a ring of buffers.
    displaytest::AllowDisplayDma(extension);
    StartBenchKernelService(folder.path(), fs::path(BENCH_DRIVER_DIR) / "v310rkd_modes_double.sys",
                            "v310rkd_modes_double.sys", "V310rkdModes", false);
    std::string error;
    host = simeng::DisplayDriverHost::Load(std::string(BENCH_DRIVER_DIR) + "/V310rkd.dll",
                                           u"\\Device\\V310rkdModes", &error);
    if (host == nullptr) throw std::runtime_error(error);
    DEVMODEW m{};
    m.dmSize = sizeof m;
    m.dmBitsPerPel = 32, m.dmPelsWidth = 640, m.dmPelsHeight = 480, m.dmDisplayFrequency = 60;
    m.dmLogPixels = 96;
    if (!host->EnableDevice(m) || !host->EnableSurface()) throw std::runtime_error("no surface");
    pdev = reinterpret_cast<DvPdev*>(host->Surface()->dhpdev);
  }
  ~DisplayMachine() {
    // The driver goes before the services it was loaded on, which then stop in the reverse of
    // their starting order. The folder, a member, outlives all three steps.
    host.reset();
    StopBenchKernelService("V310rkdModes");
    StopBenchKernelService("V310rkm");
  }
};

std::vector<POINTFIX> Polyline(bool fractional) {
  std::mt19937 random(11);
  // Coordinates are in sixteenths of a pixel, so this range is pixels 10 to 470 and fits both the
  // width and the height of the screen without clipping.
  std::uniform_int_distribution<long> c(16 * 10, 16 * 470);
  std::vector<POINTFIX> p;
  for (int i = 0; i < 64; ++i) {
    const long x = c(random), y = c(random);
    // Clearing the low four bits puts a point on a whole pixel: 1239 (77 and 7/16) becomes 1232,
    // which is 77. Both variants otherwise share the same points.
    p.push_back(
        {static_cast<FIX>(fractional ? x : x & ~15), static_cast<FIX>(fractional ? y : y & ~15)});
  }
  return p;
}

// The reference: a plain integer stepper writing each segment's pixels (the end pixel not drawn).
void Stepper(uint32_t* bits, long pitch, const std::vector<POINTFIX>& points) {
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    long x = points[i].x >> 4, y = points[i].y >> 4;
    const long x1 = points[i + 1].x >> 4, y1 = points[i + 1].y >> 4;
    const long dx = std::labs(x1 - x), dy = std::labs(y1 - y), sx = x < x1 ? 1 : -1,
               sy = y < y1 ? 1 : -1;
    // The error starts at half the longer side, negative when y leads. For dx = 5, dy = 2 it
    // starts at 2, y steps on the second and fourth pixels, and the walk ends exactly at (5, 2).
    long error = (dx > dy ? dx : -dy) / 2;
    // The pixel is written before the move, so a segment of no length writes nothing.
    for (long n = std::max(dx, dy); n > 0; --n) {
      bits[y * pitch + x] = 0x00C0FFEE;
      // Both tests need the error from before either update; a diagonal step changes it twice.
      const long e = error;
      if (e > -dx) error -= dy, x += sx;
      if (e < dy) error += dx, y += sy;
    }
  }
}

void StrokeBench(benchmark::State& state, bool fractional, bool styled) {
  DisplayMachine m;
  winkernel::PathFigure figure;
  figure.points = Polyline(fractional);
  PATHOBJ* path = winkernel::CreatePath({figure});
  BRUSHOBJ* pen = winkernel::CreateSolidBrush(0x00C0FFEE);
  FLOAT_LONG array[2];
  array[0].l = 2, array[1].l = 1;
  LINEATTRS la{};
  // Without the geometric flag the line is cosmetic, so the style lengths are read as integers,
  // the l members: a dash of 2, then a gap of 1.
  if (styled) la.fl = LA_STYLED, la.cstyle = 2, la.pstyle = array;
  for (auto _ : state) {
    if (!dvddi::StrokePath(m.host->Surface(), path, nullptr, nullptr, pen, nullptr, &la,
                           R2_COPYPEN | R2_COPYPEN << 8))
      state.SkipWithError("declined");
    state.PauseTiming();  // the engine's own time to draw is not the driver's
    // Each timed call thus starts with the previous drawing finished.
    DvStreamSynchronize(m.pdev);
    state.ResumeTiming();
  }
  winkernel::DeleteBrush(pen);
  winkernel::DeletePath(path);
}
void BM_DriverPolyline(benchmark::State& state) {
  StrokeBench(state, false, false);
}
void BM_DriverStyledFractionalPath(benchmark::State& state) {
  StrokeBench(state, true, true);
}
void BM_IntegerStepper(benchmark::State& state) {
  std::vector<uint32_t> bits(640 * 480);
  const auto points = Polyline(false);
  for (auto _ : state) {
    Stepper(bits.data(), 640, points);
    benchmark::ClobberMemory();
  }
}

// 32 glyphs of 10 x 14 with ink, cached after the first call.
std::vector<winkernel::StringGlyph> Glyphs() {
  std::mt19937 random(12);
  std::vector<winkernel::StringGlyph> glyphs;
  for (int i = 0; i < 32; ++i) {
    winkernel::StringGlyph g;
    g.handle = static_cast<HGLYPH>(0x40 + i);
    g.position = {10 + 11 * i, 100};
    // The top lies 12 above the baseline at 100, so rows 88 to 101 are covered, matching the
    // string's rectangle and the pixman target.
    g.origin = {0, -12};
    g.size = {10, 14};
    g.bits.resize(2 * 14);
    for (auto& b : g.bits) b = static_cast<uint8_t>(random());
    // A row of 10 pixels takes two bytes; this keeps pixels 8 and 9 and clears the six padding
    // bits.
    for (int r = 0; r < 14; ++r) g.bits[r * 2 + 1] &= 0xC0;
    glyphs.push_back(g);
  }
  return glyphs;
}

void BM_DriverCachedGlyphs(benchmark::State& state) {
  DisplayMachine m;
  const auto glyphs = Glyphs();
  STROBJ* string = winkernel::CreateString(glyphs, RECTL{10, 88, 400, 102}, 0, true, 0);
  FONTOBJ* font = winkernel::CreateFont(1, 10);
  BRUSHOBJ* ink = winkernel::CreateSolidBrush(0x00FF8040);
  for (auto _ : state) {
    dvddi::TextOut(m.host->Surface(), string, font, nullptr, nullptr, nullptr, ink, nullptr,
                   nullptr, R2_COPYPEN | R2_COPYPEN << 8);
    state.PauseTiming();
    DvStreamSynchronize(m.pdev);
    state.ResumeTiming();
  }
  state.counters["glyphs"] =
      benchmark::Counter(32.0 * state.iterations(), benchmark::Counter::kIsRate);
  // The driver drops what it holds for the font while the font object and the device still exist.
  dvddi::DestroyFont(font);
  winkernel::DeleteFont(font);
  winkernel::DeleteBrush(ink);
  winkernel::DeleteString(string);
}

void BM_PixmanGlyphs(benchmark::State& state) {
  std::vector<uint32_t> bits(640 * 480);
  pixman_image_t* desk = pixman_image_create_bits(PIXMAN_x8r8g8b8, 640, 480, bits.data(), 640 * 4);
  // pixman takes 16 bits per channel, so each byte of the driver's ink 0xFF8040 is doubled.
  const pixman_color_t colour{0xFFFF, 0x8080, 0x4040, 0xFFFF};
  pixman_image_t* solid = pixman_image_create_solid_fill(&colour);
  // The images point into these rows. Growing the outer vector moves the inner ones but leaves
  // their buffers in place, so the pointers stay valid.
  std::vector<std::vector<uint32_t>> masks;
  std::vector<pixman_image_t*> images;
  for (const auto& g : Glyphs()) {
    masks.emplace_back(14, 0);
    // Glyph rows have the leftmost pixel in the highest bit, while the a1 mask on a little-endian
    // host has it in the lowest. Pixel 9 is read from bit 6 of the second byte and becomes bit 9
    // of the row's word.
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 10; ++x)
        if ((g.bits[y * 2 + x / 8] >> (7 - x % 8)) & 1) masks.back()[y] |= 1u << x;
    images.push_back(pixman_image_create_bits(PIXMAN_a1, 10, 14, masks.back().data(), 4));
  }
  for (auto _ : state) {
    for (size_t i = 0; i < images.size(); ++i)
      pixman_image_composite32(PIXMAN_OP_OVER, solid, images[i], desk, 0, 0, 0, 0,
                               10 + 11 * static_cast<int>(i), 88, 10, 14);
    benchmark::ClobberMemory();
  }
  state.counters["glyphs"] =
      benchmark::Counter(32.0 * state.iterations(), benchmark::Counter::kIsRate);
  for (auto* i : images) pixman_image_unref(i);
  pixman_image_unref(solid);
  pixman_image_unref(desk);
}

}  // namespace

BENCHMARK(BM_DriverPolyline);
BENCHMARK(BM_DriverStyledFractionalPath);
BENCHMARK(BM_IntegerStepper);
BENCHMARK(BM_DriverCachedGlyphs);
BENCHMARK(BM_PixmanGlyphs);
BENCHMARK_MAIN();
