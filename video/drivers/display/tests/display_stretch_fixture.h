// A desktop enabled on the driver for the stretch and blend tests: the driver's own DDI entries
// (the surface's hooks leave stretching out, so the tests call the table's entries as the engine
// would), the desktop's pixels in video memory, source bitmaps, and pixman over copies of both for
// the reference pictures.
#pragma once
#include <dlfcn.h>
#include <pixman.h>

#include <cstring>
#include <vector>

#include "display_test_fixture.h"
#include "v310rkd.h"
#include "winplat/graphics_engine_sim.h"

namespace displaytest {

using StretchBltFn = BOOL (*)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                              POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
using AlphaBlendFn = BOOL (*)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*);

// A bitmap of the engine's, locked.
struct EngBitmap {
  HSURF handle = nullptr;
  SURFOBJ* so = nullptr;
  EngBitmap(LONG width, LONG height, ULONG format) {
    handle = reinterpret_cast<HSURF>(
        EngCreateBitmap(SIZEL{width, height}, 0, format, BMF_TOPDOWN, nullptr));
    if (handle != nullptr) so = EngLockSurface(handle);
  }
  ~EngBitmap() {
    if (so != nullptr) EngUnlockSurface(so);
    if (handle != nullptr) EngDeleteSurface(handle);
  }
  EngBitmap(const EngBitmap&) = delete;
  EngBitmap& operator=(const EngBitmap&) = delete;
  uint8_t* Row(LONG y) { return static_cast<uint8_t*>(so->pvScan0) + so->lDelta * y; }
};

class DisplayStretchTest : public DisplayDriverTest {
 protected:
  void TearDown() override {
    if (module_ != nullptr) dlclose(module_);
    module_ = nullptr;
    DisplayDriverTest::TearDown();
  }
  // The driver loaded and its desktop enabled in the mode; the DDI entries found.
  bool Enable(ULONG width, ULONG height, ULONG bpp) {
    if (Load() == nullptr || !host_->EnableDevice(Mode(width, height, bpp, 60)) ||
        !host_->EnableSurface())
      return false;
    if (module_ != nullptr) dlclose(module_);
    module_ = dlopen(kDisplayDriver.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module_ == nullptr) return false;
    auto enable =
        reinterpret_cast<BOOL (*)(ULONG, ULONG, DRVENABLEDATA*)>(dlsym(module_, "DrvEnableDriver"));
    DRVENABLEDATA data{};
    if (enable == nullptr || !enable(0x20000, sizeof data, &data)) return false;
    for (ULONG i = 0; i < data.c; ++i) {
      if (data.pdrvfn[i].iFunc == INDEX_DrvStretchBlt)
        stretch_ = reinterpret_cast<StretchBltFn>(reinterpret_cast<void (*)()>(data.pdrvfn[i].pfn));
      if (data.pdrvfn[i].iFunc == INDEX_DrvAlphaBlend)
        alpha_ = reinterpret_cast<AlphaBlendFn>(reinterpret_cast<void (*)()>(data.pdrvfn[i].pfn));
    }
    bytes_ = (bpp + 7) / 8;
    width_ = static_cast<LONG>(width);
    height_ = static_cast<LONG>(height);
    format_ = bpp == 32 ? BMF_32BPP : bpp == 16 ? BMF_16BPP : bpp == 8 ? BMF_8BPP : BMF_24BPP;
    return stretch_ != nullptr && alpha_ != nullptr;
  }
  SURFOBJ* Desktop() { return host_->Surface(); }
  DvPdev* Pdev() { return reinterpret_cast<DvPdev*>(Desktop()->dhpdev); }
  // The desktop in video memory: the mode's origin, rows of the mode's width.
  uint8_t* Screen() { return chip_->Memory() + extension_->Hal->HeadMode[0].Origin * bytes_; }
  size_t Stride() const { return static_cast<size_t>(width_) * bytes_; }
  std::vector<uint8_t> ScreenCopy() {
    return std::vector<uint8_t>(Screen(), Screen() + Stride() * static_cast<size_t>(height_));
  }
  // Every desktop pixel in a pattern of its own.
  void PaintScreen(uint32_t seed) {
    uint8_t* s = Screen();
    for (size_t i = 0; i < Stride() * static_cast<size_t>(height_); ++i)
      s[i] = static_cast<uint8_t>((i * 0x9E3779B1u + seed) >> 11);
  }
  // A bitmap of the desktop's format, each pixel its own.
  static void PaintBitmap(EngBitmap& b, uint32_t seed) {
    const size_t row = static_cast<size_t>(std::abs(b.so->lDelta));
    for (LONG y = 0; y < b.so->sizlBitmap.cy; ++y)
      for (size_t i = 0; i < row; ++i)
        b.Row(y)[i] = static_cast<uint8_t>(((y * 977 + i) * 0x85EBCA6Bu + seed) >> 13);
  }
  pixman_format_code_t PixmanFormat() const {
    static const pixman_format_code_t kFormats[] = {PIXMAN_a8, PIXMAN_r5g6b5, PIXMAN_r8g8b8,
                                                    PIXMAN_x8r8g8b8};
    return kFormats[bytes_ - 1];
  }
  // The number of desktop pixels that differ from `want` (at 32 bits in the colour bytes only).
  size_t Differences(const std::vector<uint8_t>& want) {
    const uint8_t* s = Screen();
    size_t differ = 0;
    for (size_t i = 0; i < want.size(); i += bytes_) {
      size_t compared = bytes_ == 4 ? 3 : bytes_;
      if (std::memcmp(s + i, want.data() + i, compared) != 0) ++differ;
    }
    return differ;
  }
  void* module_ = nullptr;
  StretchBltFn stretch_ = nullptr;
  AlphaBlendFn alpha_ = nullptr;
  unsigned bytes_ = 4;
  LONG width_ = 0, height_ = 0;
  ULONG format_ = BMF_32BPP;
};

}  // namespace displaytest
