// The graphics engine stand-in's calls of a display driver's other entries, each from a scene
// step: stretching, blending, transparent copies, gradients, filled paths, painting and
// parallelograms (the driver's hooked call, else the engine's routine), the palette, the pointer,
// escapes, notifications, synchronisation, the gamma ramp and device bitmaps (the driver's entry
// when it has one), mode changes and DirectDraw.
#include <cstring>
#include <vector>

#include "graphics_engine.h"
#include "graphics_engine_internal.h"

namespace simeng {

namespace {

typedef BOOL (*GeStretchBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*,
                             POINTL*, RECTL*, RECTL*, POINTL*, ULONG);
typedef BOOL (*GeAlphaBlend)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, BLENDOBJ*);
typedef BOOL (*GeTransparentBlt)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, RECTL*, ULONG,
                                 ULONG);
typedef BOOL (*GeGradientFill)(SURFOBJ*, CLIPOBJ*, XLATEOBJ*, TRIVERTEX*, ULONG, PVOID, ULONG,
                               RECTL*, POINTL*, ULONG);
typedef BOOL (*GeSetPalette)(DHPDEV, PALOBJ*, FLONG, ULONG, ULONG);
typedef BOOL (*GeCopyBits)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
typedef ULONG (*GeSetPointerShape)(SURFOBJ*, SURFOBJ*, SURFOBJ*, XLATEOBJ*, LONG, LONG, LONG, LONG,
                                   RECTL*, FLONG);
typedef void (*GeMovePointer)(SURFOBJ*, LONG, LONG, RECTL*);
typedef ULONG (*GeEscape)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
typedef void (*GeNotify)(SURFOBJ*, ULONG, PVOID);
typedef void (*GeSynchronizeSurface)(SURFOBJ*, RECTL*, FLONG);
typedef BOOL (*GeSetGammaRamp)(DHPDEV, ULONG, PVOID);
typedef HBITMAP (*GeCreateDeviceBitmap)(DHPDEV, SIZEL, ULONG);
typedef void (*GeDeleteDeviceBitmap)(DHSURF);

template <typename F>
F GeAs(PFN f) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(f));
}

RECTL GeTarget(const SceneStep& step) {
  return {step.to.x, step.to.y, step.to.x + step.rect.right - step.rect.left,
          step.to.y + step.rect.bottom - step.rect.top};
}

// A colour of the scene (0x00RRGGBB) as a vertex of 16-bit channels: the engine takes vertices'
// colours as they are, whatever the device's format.
TRIVERTEX GeVertex(LONG x, LONG y, ULONG color) {
  return {x,
          y,
          static_cast<COLOR16>(((color >> 16) & 0xFF) << 8),
          static_cast<COLOR16>(((color >> 8) & 0xFF) << 8),
          static_cast<COLOR16>((color & 0xFF) << 8),
          0};
}

// The drawing steps through the driver's call (when given) or the engine's routine.
bool GeDraw(SURFOBJ* so, CLIPOBJ* clip, const SceneStep& step, PFN driver,
            const HookedCalls& hooked) {
  RECTL source = step.rect;
  switch (step.kind) {
    case SceneStep::kStretch: {
      RECTL target = step.target;
      auto call = driver ? GeAs<GeStretchBlt>(driver) : EngStretchBlt;
      return call(so, so, nullptr, clip, nullptr, nullptr, nullptr, &target, &source, nullptr,
                  COLORONCOLOR) != FALSE;
    }
    case SceneStep::kAlpha: {
      RECTL target = GeTarget(step);
      BLENDOBJ blend{{AC_SRC_OVER, 0, static_cast<BYTE>(step.color), 0}};
      auto call = driver ? GeAs<GeAlphaBlend>(driver) : EngAlphaBlend;
      return call(so, so, clip, nullptr, &target, &source, &blend) != FALSE;
    }
    case SceneStep::kTransparent: {
      RECTL target = GeTarget(step);
      auto call = driver ? GeAs<GeTransparentBlt>(driver) : EngTransparentBlt;
      return call(so, so, clip, nullptr, &target, &source, step.color, 0) != FALSE;
    }
    case SceneStep::kGradient: {
      TRIVERTEX v[2] = {GeVertex(source.left, source.top, step.color),
                        GeVertex(source.right, source.bottom, step.back)};
      GRADIENT_RECT mesh{0, 1};
      POINTL dither{0, 0};
      auto call = driver ? GeAs<GeGradientFill>(driver) : EngGradientFill;
      return call(so, clip, nullptr, v, 2, &mesh, 1, &source, &dither, GRADIENT_FILL_RECT_H) !=
             FALSE;
    }
    default:
      return PathDrawStep(so, clip, step, driver, hooked);
  }
}

}  // namespace

bool EngineDrawStep(SURFOBJ* so, CLIPOBJ* clip, const SceneStep& step) {
  return GeDraw(so, clip, step, nullptr, HookedCalls{});
}

// What a driver leaves unhooked on its device-managed surface the engine draws on a bitmap copy
// of the surface: the driver's DrvCopyBits reads the surface into it and writes it back.
bool DisplayDriverHost::DrawThroughCopy(const SceneStep& step, CLIPOBJ* clip) {
  SURFOBJ* so = surface_;
  auto copy = GeAs<GeCopyBits>(Fn(INDEX_DrvCopyBits));
  if (copy == nullptr) return false;
  HSURF handle = reinterpret_cast<HSURF>(
      EngCreateBitmap(so->sizlBitmap, 0, so->iBitmapFormat, BMF_TOPDOWN, nullptr));
  SURFOBJ* bitmap = handle != nullptr ? EngLockSurface(handle) : nullptr;
  bool ok = false;
  if (bitmap != nullptr) {
    RECTL all{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
    POINTL origin{0, 0};
    log_.push_back("DrvCopyBits");
    ok = copy(bitmap, so, nullptr, nullptr, &all, &origin) != FALSE &&
         GeDraw(bitmap, clip, step, nullptr, HookedCalls{}) &&
         copy(so, bitmap, nullptr, nullptr, &all, &origin) != FALSE;
    EngUnlockSurface(bitmap);
  }
  if (handle != nullptr) EngDeleteSurface(handle);
  return ok;
}

bool DisplayDriverHost::EntryStep(const SceneStep& step, CLIPOBJ* clip) {
  SURFOBJ* so = surface_;
  const FLONG hooks = Hooks();
  struct Drawing {
    SceneStep::Kind kind;
    FLONG hook;
    ULONG index;
    const char* name;
  };
  static const Drawing kDrawing[] = {
      {SceneStep::kStretch, HOOK_STRETCHBLT, INDEX_DrvStretchBlt, "DrvStretchBlt"},
      {SceneStep::kAlpha, HOOK_ALPHABLEND, INDEX_DrvAlphaBlend, "DrvAlphaBlend"},
      {SceneStep::kTransparent, HOOK_TRANSPARENTBLT, INDEX_DrvTransparentBlt, "DrvTransparentBlt"},
      {SceneStep::kGradient, HOOK_GRADIENTFILL, INDEX_DrvGradientFill, "DrvGradientFill"},
      {SceneStep::kFillPath, HOOK_FILLPATH, INDEX_DrvFillPath, "DrvFillPath"},
      {SceneStep::kStrokeAndFillPath, HOOK_STROKEANDFILLPATH, INDEX_DrvStrokeAndFillPath,
       "DrvStrokeAndFillPath"},
      {SceneStep::kPaint, HOOK_PAINT, INDEX_DrvPaint, "DrvPaint"},
      {SceneStep::kPlgBlt, HOOK_PLGBLT, INDEX_DrvPlgBlt, "DrvPlgBlt"},
      {SceneStep::kStretchRop, HOOK_STRETCHBLTROP, INDEX_DrvStretchBltROP, "DrvStretchBltROP"},
  };
  for (const Drawing& d : kDrawing) {
    if (step.kind != d.kind) continue;
    PFN driver = (hooks & d.hook) ? Fn(d.index) : nullptr;
    HookedCalls hooked;
    hooked.bit_blt = (hooks & HOOK_BITBLT) ? Fn(INDEX_DrvBitBlt) : nullptr;
    hooked.stretch_blt = (hooks & HOOK_STRETCHBLT) ? Fn(INDEX_DrvStretchBlt) : nullptr;
    hooked.stroke_path = (hooks & HOOK_STROKEPATH) ? Fn(INDEX_DrvStrokePath) : nullptr;
    if (driver == nullptr && so->iType == STYPE_DEVICE && so->pvScan0 == nullptr)
      return DrawThroughCopy(step, clip);
    if (driver) log_.push_back(d.name);
    // A hooked call the driver refuses is drawn by the engine, as a driver may punt.
    return GeDraw(so, clip, step, driver, hooked) ||
           (driver && GeDraw(so, clip, step, nullptr, hooked));
  }
  switch (step.kind) {
    case SceneStep::kPalette:
      return SetPaletteStep(step);
    case SceneStep::kPointer: {
      auto shape = GeAs<GeSetPointerShape>(Fn(INDEX_DrvSetPointerShape));
      if (shape == nullptr) return true;
      if (pointer_mask_ == nullptr) {
        // A 32 x 32 arrow: the AND mask above the XOR mask, one bit a pixel.
        HSURF mask = reinterpret_cast<HSURF>(
            EngCreateBitmap(SIZEL{32, 64}, 4, BMF_1BPP, BMF_TOPDOWN, nullptr));
        pointer_mask_ = mask ? EngLockSurface(mask) : nullptr;
        if (pointer_mask_ == nullptr) return false;
        auto* bits = static_cast<uint8_t*>(pointer_mask_->pvBits);
        for (LONG y = 0; y < 32; ++y)
          for (LONG x = 0; x < 32; ++x) {
            const bool ink = x <= y / 2;
            uint8_t* and_byte = bits + y * 4 + x / 8;
            uint8_t* xor_byte = bits + (32 + y) * 4 + x / 8;
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
            if (!ink) *and_byte |= bit;
            if (ink && (x == 0 || x == y / 2)) *xor_byte |= bit;
          }
      }
      log_.push_back("DrvSetPointerShape");
      return shape(so, pointer_mask_, nullptr, nullptr, 0, 0, step.to.x, step.to.y, nullptr,
                   SPS_CHANGE) != SPS_ERROR;
    }
    case SceneStep::kMovePointer: {
      auto move = GeAs<GeMovePointer>(Fn(INDEX_DrvMovePointer));
      if (move == nullptr) return true;
      log_.push_back("DrvMovePointer");
      move(so, step.to.x, step.to.y, nullptr);
      return true;
    }
    case SceneStep::kEscape: {
      auto escape = GeAs<GeEscape>(Fn(INDEX_DrvEscape));
      if (escape == nullptr) return true;
      log_.push_back("DrvEscape");
      escape(so, step.color, 0, nullptr, 0, nullptr);  // any answer is the driver's to give
      return true;
    }
    case SceneStep::kNotify: {
      auto notify = GeAs<GeNotify>(Fn(INDEX_DrvNotify));
      if (notify == nullptr) return true;
      log_.push_back("DrvNotify");
      notify(so, step.color, nullptr);
      return true;
    }
    case SceneStep::kSynchronize: {
      auto sync = GeAs<GeSynchronizeSurface>(Fn(INDEX_DrvSynchronizeSurface));
      if (sync == nullptr) return true;
      log_.push_back("DrvSynchronizeSurface");
      RECTL all{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy};
      sync(so, &all, DSS_FLUSH_EVENT);
      return true;
    }
    case SceneStep::kGammaRamp: {
      auto gamma = GeAs<GeSetGammaRamp>(Fn(INDEX_DrvIcmSetDeviceGammaRamp));
      if (gamma == nullptr) return true;
      std::vector<USHORT> ramp(3 * 256);
      for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<USHORT>((i % 256) << 8);
      log_.push_back("DrvIcmSetDeviceGammaRamp");
      return gamma(pdev_, IGRF_RGB_256WORDS, ramp.data()) != FALSE;
    }
    case SceneStep::kMode: {
      DEVMODEW mode{};
      mode.dmSize = sizeof mode;
      mode.dmBitsPerPel = 32;
      mode.dmPelsWidth = static_cast<ULONG>(step.to.x);
      mode.dmPelsHeight = static_cast<ULONG>(step.to.y);
      mode.dmDisplayFrequency = step.color;
      mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
      return ChangeMode(mode);
    }
    case SceneStep::kDirectDraw:
      if (step.opaque) return StartDirectDraw();
      StopDirectDraw();
      return true;
    case SceneStep::kDeviceBitmap: {
      auto create = GeAs<GeCreateDeviceBitmap>(Fn(INDEX_DrvCreateDeviceBitmap));
      auto remove = GeAs<GeDeleteDeviceBitmap>(Fn(INDEX_DrvDeleteDeviceBitmap));
      if (create == nullptr) return true;
      log_.push_back("DrvCreateDeviceBitmap");
      HBITMAP bitmap = create(pdev_, SIZEL{step.to.x, step.to.y}, BMF_32BPP);
      if (bitmap == nullptr) return true;  // declined: the engine keeps such bitmaps itself
      SURFOBJ* surface = EngLockSurface(reinterpret_cast<HSURF>(bitmap));
      if (surface == nullptr) return false;
      const DHSURF dhsurf = surface->dhsurf;
      EngUnlockSurface(surface);
      if (remove == nullptr) return false;  // a device bitmap the driver cannot delete
      log_.push_back("DrvDeleteDeviceBitmap");
      remove(dhsurf);
      return true;
    }
    default:
      return false;
  }
}

// Entry i of the range becomes the grey i, in the engine's palette of the device first (so that
// colours translated after the step find the entries the DAC shows), then through the driver.
// A device without an indexed palette is handed a grey palette of its own. Entries the driver
// refuses are set back.
bool DisplayDriverHost::SetPaletteStep(const SceneStep& step) {
  auto set = GeAs<GeSetPalette>(Fn(INDEX_DrvSetPalette));
  if (set == nullptr) return true;
  const ULONG first = static_cast<ULONG>(step.to.x), count = static_cast<ULONG>(step.to.y);
  std::vector<ULONG> greys(count), before(count);
  for (ULONG i = 0; i < count; ++i) greys[i] = (first + i) * 0x010101u;
  HPALETTE palette = palette_;
  if (palette != nullptr &&
      PALOBJ_cGetColors(reinterpret_cast<PALOBJ*>(palette), first, count, before.data()) != count)
    palette = nullptr;
  if (palette == nullptr || !winkernel::SetPaletteColors(palette, first, greys)) {
    std::vector<ULONG> colors(256);
    for (ULONG i = 0; i < 256; ++i) colors[i] = i * 0x010101u;
    palette = EngCreatePalette(PAL_INDEXED, 256, colors.data(), 0, 0, 0);
    if (palette == nullptr) return false;
  }
  log_.push_back("DrvSetPalette");
  const bool ok = set(pdev_, reinterpret_cast<PALOBJ*>(palette), 0, first, count) != FALSE;
  if (palette != palette_)
    EngDeletePalette(palette);
  else if (!ok)
    winkernel::SetPaletteColors(palette_, first, before);
  return ok;
}

ULONG DisplayDriverHost::ExtEscape(ULONG code, ULONG in_size, const void* in, ULONG out_size,
                                   void* out) {
  auto escape = GeAs<GeEscape>(Fn(INDEX_DrvEscape));
  if (pdev_ == nullptr || escape == nullptr) return 0;
  SURFOBJ device{};
  device.dhpdev = pdev_;
  SURFOBJ* so = surface_ != nullptr ? surface_ : &device;
  log_.push_back("DrvEscape");
  return escape(so, code, in_size, const_cast<void*>(in), out_size, out);
}

}  // namespace simeng
