// The video road's drawing costs, each against its reference in the same run: the graphics
// engine's solid fill and screen-to-screen copy of a 1024 x 768 x 32 bitmap against a plain fill
// and row copies of the same memory (the floor any implementation meets) and against pixman's
// fill, blit and scroll within one buffer (goal: within 1.5 times their time), a pattern
// operation (goal: within 3 times the engine's solid fill), the video chip's memory written
// through its frame-buffer window and filled, scrolled (within one buffer, as pixman's scroll
// beside it), pattern-filled and image-loaded by its drawing engine against pixman doing the
// same, and a picture of a 1280 x 1024 x 32 screen (PNG encoding apart; identity and inverting
// palettes) against a memcpy of its frame.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/hw/models/video_chip.h"
#include "winddi.h"
#include "winplat/graphics_engine_sim.h"

namespace {

constexpr LONG kWidth = 1024, kHeight = 768;

struct BenchBitmap {
  HSURF handle;
  SURFOBJ* so;
  BenchBitmap(LONG cx, LONG cy) {
    handle = reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{cx, cy}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
    so = EngLockSurface(handle);
  }
  ~BenchBitmap() {
    EngUnlockSurface(so);
    EngDeleteSurface(handle);
  }
};

void BM_EngBitBltSolidFill(benchmark::State& state) {
  BenchBitmap bmp(kWidth, kHeight);
  BRUSHOBJ* brush = winkernel::CreateSolidBrush(0x00336699);
  RECTL all{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    EngBitBlt(bmp.so, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, brush, nullptr,
              ROP4_FROM_ROP3(R3_PATCOPY));
    benchmark::ClobberMemory();
  }
  winkernel::DeleteBrush(brush);
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_EngBitBltSolidFill);

void BM_ReferenceSolidFill(benchmark::State& state) {
  std::vector<uint32_t> bits(size_t{kWidth} * kHeight);
  for (auto _ : state) {
    std::fill(bits.begin(), bits.end(), 0x00336699u);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_ReferenceSolidFill);

// A scroll by 16 lines within one bitmap (source and target overlap).
void BM_EngBitBltScreenToScreen(benchmark::State& state) {
  BenchBitmap bmp(kWidth, kHeight + 16);
  RECTL target{0, 0, kWidth, kHeight};
  POINTL from{0, 16};
  for (auto _ : state) {
    EngCopyBits(bmp.so, bmp.so, nullptr, nullptr, &target, &from);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_EngBitBltScreenToScreen);

void BM_ReferenceScreenToScreen(benchmark::State& state) {
  std::vector<uint32_t> bits(size_t{kWidth} * (kHeight + 16));
  for (auto _ : state) {
    for (LONG y = 0; y < kHeight; ++y)
      std::memmove(&bits[static_cast<size_t>(y) * kWidth], &bits[static_cast<size_t>(y + 16) * kWidth], kWidth * 4);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_ReferenceScreenToScreen);

// pixman's fill and blit of the same size: the independent references.
void BM_PixmanSolidFill(benchmark::State& state) {
  std::vector<uint32_t> bits(size_t{kWidth} * kHeight);
  for (auto _ : state) {
    pixman_fill(bits.data(), kWidth, 32, 0, 0, kWidth, kHeight, 0x00336699u);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_PixmanSolidFill);

void BM_PixmanBlit(benchmark::State& state) {
  std::vector<uint32_t> from(size_t{kWidth} * kHeight, 7), to(size_t{kWidth} * kHeight);
  for (auto _ : state) {
    pixman_blt(from.data(), to.data(), kWidth, kWidth, 32, 32, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_PixmanBlit);

// pixman's scroll by 16 lines within one buffer: the like-for-like reference of the engine's.
void BM_PixmanScreenToScreen(benchmark::State& state) {
  std::vector<uint32_t> bits(size_t{kWidth} * (kHeight + 16), 7);
  for (auto _ : state) {
    if (!pixman_blt(bits.data(), bits.data(), kWidth, kWidth, 32, 32, 0, 16, 0, 0, kWidth,
                    kHeight)) {
      state.SkipWithError("pixman_blt refused the scroll");
      break;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_PixmanScreenToScreen);

// A pattern-inverting operation of every pixel with a solid brush (goal: within 3 times the
// solid fill, since a display driver hands the engine every brush it does not draw itself).
void BM_EngBitBltPatternXor(benchmark::State& state) {
  BenchBitmap bmp(kWidth, kHeight);
  BRUSHOBJ* brush = winkernel::CreateSolidBrush(0x00FF00FF);
  RECTL all{0, 0, kWidth, kHeight};
  for (auto _ : state) {
    EngBitBlt(bmp.so, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, brush, nullptr,
              ROP4_FROM_ROP3(R3_PATINVERT));
    benchmark::ClobberMemory();
  }
  winkernel::DeleteBrush(brush);
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_EngBitBltPatternXor);

// The same with an 8 x 8 pattern brush from a brush origin that is not the bitmap's.
void BM_EngBitBltPatternBrushXor(benchmark::State& state) {
  BenchBitmap bmp(kWidth, kHeight), pattern(8, 8);
  for (LONG y = 0; y < 8; ++y)
    for (LONG x = 0; x < 8; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pattern.so->pvScan0) +
                                  y * pattern.so->lDelta)[x] = 0x00010203u * (y * 8 + x);
  BRUSHOBJ* brush = winkernel::CreatePatternBrush(pattern.so);
  RECTL all{0, 0, kWidth, kHeight};
  POINTL origin{3, 5};
  for (auto _ : state) {
    EngBitBlt(bmp.so, nullptr, nullptr, nullptr, nullptr, &all, nullptr, nullptr, brush, &origin,
              ROP4_FROM_ROP3(R3_PATINVERT));
    benchmark::ClobberMemory();
  }
  winkernel::DeleteBrush(brush);
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_EngBitBltPatternBrushXor);

// The chip over a block of memory with a still clock.
struct BenchChip {
  std::vector<uint8_t> block;
  std::unique_ptr<sim::VideoChip> chip;
  BenchChip() {
    sim::VideoChipSettings s;
    s.memory_bytes = 16u << 20;
    block.assign(sim::VideoChip::kStateBytes + s.memory_bytes, 0);
    chip = std::make_unique<sim::VideoChip>(block.data(), s, [] { return uint64_t{0}; }, true);
  }
  void W8(uint32_t at, uint8_t v) { chip->Registers().Write(at, 1, v); }
  void Crtc(uint8_t i, uint8_t v) { W8(0x1FD4, i), W8(0x1FD5, v); }
  void Ext(uint8_t i, uint8_t v) { W8(0x1FDE, i), W8(0x1FDF, v); }
  void Dac(uint8_t i, uint8_t v) { W8(0x3C00, i), W8(0x3C0A, v); }
  // 1280 x 1024 at 32 bits per pixel: horizontal 1280 + 48 + 112 + 248, vertical 1024 + 1 + 3 + 38.
  void Mode1280x1024() {
    Crtc(0x11, 0);
    Crtc(0, (1688 / 8 - 5) & 0xFF);
    Ext(1, 0x88 | (((1688 / 8 - 5) >> 8) & 1));
    Crtc(1, 1280 / 8 - 1);
    const unsigned vt = 1066 - 2, vd = 1023, vs = 1025;
    Crtc(6, vt & 0xFF);
    Crtc(7, ((vt >> 8) & 1) | ((vd >> 8) & 1) << 1 | ((vs >> 8) & 1) << 2 | ((vt >> 9) & 1) << 5 | ((vd >> 9) & 1) << 6 |
                ((vs >> 9) & 1) << 7);
    Crtc(0x10, vs & 0xFF);
    Crtc(0x11, (vs + 3) & 0x0F);
    Crtc(0x12, vd & 0xFF);
    const unsigned offset = 1280 * 32 / 128;
    Crtc(0x13, offset & 0xFF);
    Ext(0, static_cast<uint8_t>((offset >> 8) << 4));
    Ext(2, static_cast<uint8_t>(((vt >> 10) & 3) | ((vd >> 10) & 1) << 2));
    Ext(3, 0x83);
    Dac(0x19, 7);
    Dac(0xB7, 0x80), Dac(0xB6, 0x07), Dac(0xB8, 0x01);
    W8(0x1FC2, 0x0F);
    Dac(0x1A, 0);
    W8(0x1FC4, 1), W8(0x1FC5, 0);
    W8(0x3C00, 0);
    for (int i = 0; i < 256; ++i) W8(0x3C01, uint8_t(i)), W8(0x3C01, uint8_t(i)), W8(0x3C01, uint8_t(i));
  }
};

void BM_ChipWindowFill(benchmark::State& state) {
  BenchChip c;
  for (auto _ : state) {
    for (uint64_t at = 0; at < uint64_t{kWidth} * kHeight * 4; at += 8) c.chip->FrameBuffer().Write(at, 8, 0x0033669900336699ull);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_ChipWindowFill);

// The drawing engine's solid fill of 1024 x 768 at 32 bits, started through its registers.
void BM_ChipEngineSolidFill(benchmark::State& state) {
  BenchChip c;
  auto w = [&](uint32_t at, uint32_t v) { c.chip->Registers().Write(at, 4, v); };
  w(0x1C8C, kWidth), w(0x2CB8, 0), w(0x1C04, 2), w(0x1C24, 0x00336699);
  for (auto _ : state) {
    w(0x1C00, 0x800C7804);
    w(0x1C84, static_cast<uint32_t>(kWidth) << 16);
    w(0x1D88, static_cast<uint32_t>(kHeight));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_ChipEngineSolidFill);

// The drawing engine's scroll of a 1024 x 768 x 32 screen up by 16 lines within its own memory
// (rows 16 .. 767 to 0 .. 751), started through its registers as a display driver programs a
// screen-to-screen copy; pixman's blit of the same rows within one buffer beside it.
constexpr LONG kScroll = 16;

void BM_ChipEngineScreenToScreen(benchmark::State& state) {
  BenchChip c;
  auto w = [&](uint32_t at, uint32_t v) { c.chip->Registers().Write(at, 4, v); };
  w(0x1C8C, kWidth), w(0x2CB8, 0), w(0x2CB4, 0), w(0x1C04, 2);
  w(0x1CA0, 0), w(0x1CA4, 0xFFFF), w(0x1C98, 0), w(0x1C9C, 0xFFFFFF);
  const uint32_t start = static_cast<uint32_t>(kScroll) * kWidth;
  for (auto _ : state) {
    w(0x1C74, static_cast<uint32_t>(kWidth)), w(0x1C58, 0), w(0x1C00, 0x840C4008);
    w(0x1C84, static_cast<uint32_t>(kWidth - 1) << 16);
    w(0x1C88, static_cast<uint32_t>(kHeight - kScroll)), w(0x1C6C, start);
    w(0x1D60, start + kWidth - 1);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * (kHeight - kScroll) * 4);
}
BENCHMARK(BM_ChipEngineScreenToScreen);

void BM_PixmanScrollInOneBuffer(benchmark::State& state) {
  std::vector<uint32_t> bits(size_t{kWidth} * kHeight, 7);
  for (auto _ : state) {
    pixman_blt(bits.data(), bits.data(), kWidth, kWidth, 32, 32, 0, kScroll, 0, 0, kWidth,
               kHeight - kScroll);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * (kHeight - kScroll) * 4);
}
BENCHMARK(BM_PixmanScrollInOneBuffer);

// A monochrome 8 x 8 pattern in two colours over 1024 x 768 x 32 by the drawing engine, against
// pixman repeating the same pattern as an 8 x 8 tile.
constexpr uint32_t kPatternRows = 0x0FF00FF0u;

void BM_ChipEnginePatternFill(benchmark::State& state) {
  BenchChip c;
  auto w = [&](uint32_t at, uint32_t v) { c.chip->Registers().Write(at, 4, v); };
  w(0x1C8C, kWidth), w(0x2CB8, 0), w(0x1C04, 2);
  w(0x1C20, 0x00112233), w(0x1C24, 0x00445566), w(0x1C10, kPatternRows), w(0x1C14, kPatternRows);
  for (auto _ : state) {
    w(0x1C00, 0x800C7004);
    w(0x1C84, static_cast<uint32_t>(kWidth) << 16);
    w(0x1D88, static_cast<uint32_t>(kHeight));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_ChipEnginePatternFill);

void BM_PixmanTiledPattern(benchmark::State& state) {
  std::vector<uint32_t> tile(64), bits(size_t{kWidth} * kHeight);
  for (unsigned y = 0; y < 8; ++y)
    for (unsigned x = 0; x < 8; ++x)
      tile[y * 8 + x] = ((kPatternRows >> (8 * (y & 3))) >> (7 - x)) & 1 ? 0x00445566 : 0x00112233;
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_x8r8g8b8, 8, 8, tile.data(), 32);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, bits.data(), kWidth * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_PixmanTiledPattern);

// An image load of 1024 x 768 x 32 from the host: every dword through the engine's data
// registers 0x1C30-0x1C3C, against pixman copying the same pixels from a host buffer.
void BM_ChipEngineImageLoad(benchmark::State& state) {
  BenchChip c;
  auto w = [&](uint32_t at, uint32_t v) { c.chip->Registers().Write(at, 4, v); };
  w(0x1C8C, kWidth), w(0x2CB8, 0), w(0x1C04, 2);
  std::vector<uint32_t> host(size_t{kWidth} * kHeight, 0x00336699);
  for (auto _ : state) {
    w(0x1C00, 0x040C6009), w(0x1C74, 0), w(0x1C6C, 0), w(0x1C60, kWidth - 1);
    w(0x1C84, static_cast<uint32_t>(kWidth - 1) << 16);
    w(0x1D88, static_cast<uint32_t>(kHeight));
    for (size_t i = 0; i < host.size(); ++i) w(0x1C30 + 4 * (i & 3), host[i]);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kWidth * kHeight * 4);
}
BENCHMARK(BM_ChipEngineImageLoad);


void BM_ChipCapture1280x1024(benchmark::State& state) {
  BenchChip c;
  c.Mode1280x1024();
  sim::ScreenPicture p;
  for (auto _ : state) {
    c.chip->Capture(p);
    benchmark::DoNotOptimize(p.rgb.data());
  }
  state.SetBytesProcessed(state.iterations() * 1280 * 1024 * 4);
}
BENCHMARK(BM_ChipCapture1280x1024);

// The same through a palette that is not the identity (each channel through its table).
void BM_ChipCapture1280x1024Gamma(benchmark::State& state) {
  BenchChip c;
  c.Mode1280x1024();
  c.W8(0x3C00, 0);
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) c.W8(0x3C01, static_cast<uint8_t>(255 - i));
  sim::ScreenPicture p;
  for (auto _ : state) {
    c.chip->Capture(p);
    benchmark::DoNotOptimize(p.rgb.data());
  }
  state.SetBytesProcessed(state.iterations() * 1280 * 1024 * 4);
}
BENCHMARK(BM_ChipCapture1280x1024Gamma);

void BM_ReferenceFrameCopy1280x1024(benchmark::State& state) {
  std::vector<uint8_t> from(1280 * 1024 * 4, 1), to(1280 * 1024 * 4);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 1280 * 1024 * 4);
}
BENCHMARK(BM_ReferenceFrameCopy1280x1024);

}  // namespace

BENCHMARK_MAIN();
