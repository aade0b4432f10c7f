// The scene's colours on a device. A scene gives its colours as 0x00RRGGBB, the form of a 32-bit
// bitmap; the engine hands a driver every solid brush, pen, text and key colour as a value of the
// device's format, translated through the device's palette (the nearest entry of an indexed
// palette, the bit fields of a direct one), and a 32-bit bitmap with a translation object from the
// scene's form to the device's. Also the scene's bitmaps, and the colour a screen shows for a
// colour of the scene at the desktop's depth (the reference the drawn desktop is checked against).
#include <unordered_map>

#include "graphics_engine.h"
#include "graphics_engine_internal.h"

namespace simeng {

namespace {

constexpr LONG kCoLargestImage = 256;

// Squared distance of two 0x00RRGGBB colours.
uint32_t CoDistance(uint32_t a, uint32_t b) {
  uint32_t d = 0;
  for (unsigned shift = 0; shift < 24; shift += 8) {
    const int v = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    d += static_cast<uint32_t>(v * v);
  }
  return d;
}

}  // namespace

bool ImageSizeFits(LONG width, LONG height) {
  return width >= 1 && height >= 1 && width <= kCoLargestImage && height <= kCoLargestImage;
}

HPALETTE NewScenePalette() {
  return EngCreatePalette(PAL_BITFIELDS, 0, nullptr, 0xFF0000, 0x00FF00, 0x0000FF);
}

SceneStep StepInDeviceColours(const SceneStep& step, XLATEOBJ* xlate) {
  SceneStep out = step;
  switch (step.kind) {
    case SceneStep::kText:
    case SceneStep::kStrokeAndFillPath:
      out.back = XLATEOBJ_iXlate(xlate, step.back);
      [[fallthrough]];
    case SceneStep::kFill:
    case SceneStep::kLine:
    case SceneStep::kPolyline:
    case SceneStep::kTransparent:
    case SceneStep::kFillPath:
    case SceneStep::kPaint:
      out.color = XLATEOBJ_iXlate(xlate, step.color);
      break;
    default:  // gradients take their vertices' colours as they are; the rest carry no colour
      break;
  }
  return out;
}

namespace {

SURFOBJ* CoNewImage(const SceneStep& step) {
  const LONG w = step.rect.right, h = step.rect.bottom;
  if (!ImageSizeFits(w, h)) return nullptr;
  HSURF handle =
      reinterpret_cast<HSURF>(EngCreateBitmap(SIZEL{w, h}, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
  SURFOBJ* image = handle != nullptr ? EngLockSurface(handle) : nullptr;
  if (image == nullptr) {
    if (handle != nullptr) EngDeleteSurface(handle);
    return nullptr;
  }
  // Red across, green down, blue along the diagonal: a ramp of every shade in between.
  for (LONG y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<ULONG*>(static_cast<uint8_t*>(image->pvScan0) + y * image->lDelta);
    for (LONG x = 0; x < w; ++x) {
      const ULONG r = w > 1 ? static_cast<ULONG>(x * 255 / (w - 1)) : 255;
      const ULONG g = h > 1 ? static_cast<ULONG>(y * 255 / (h - 1)) : 255;
      const ULONG b = static_cast<ULONG>((x + y) * 255 / (w + h - 1));
      row[x] = r << 16 | g << 8 | b;
    }
  }
  return image;
}

void CoDeleteImage(SURFOBJ* image) {
  if (image == nullptr) return;
  const HSURF handle = image->hsurf;
  EngUnlockSurface(image);
  EngDeleteSurface(handle);
}

}  // namespace

bool ImageStep(SURFOBJ* so, CLIPOBJ* clip, const SceneStep& step, XLATEOBJ* xlate, PFN copy_bits) {
  typedef BOOL (*CoCopyBits)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
  SURFOBJ* image = CoNewImage(step);
  if (image == nullptr) return false;
  RECTL target{step.to.x, step.to.y, step.to.x + step.rect.right, step.to.y + step.rect.bottom};
  POINTL origin{0, 0};
  auto copy = copy_bits != nullptr
                  ? reinterpret_cast<CoCopyBits>(reinterpret_cast<void (*)()>(copy_bits))
                  : EngCopyBits;
  const bool ok = copy(so, image, clip, xlate, &target, &origin) != FALSE;
  CoDeleteImage(image);
  return ok;
}

uint32_t ScreenColours::Show(uint32_t rgb) const {
  rgb &= 0xFFFFFF;
  switch (bits) {
    case 8: {
      if (palette.empty()) return rgb;
      size_t best = 0;
      for (size_t i = 1; i < palette.size(); ++i)
        if (CoDistance(palette[i], rgb) < CoDistance(palette[best], rgb)) best = i;
      return palette[best] & 0xFFFFFF;
    }
    case 15:
      return rgb & 0xF8F8F8;
    case 16:
      return rgb & 0xF8FCF8;
    default:
      return rgb;
  }
}

size_t PixelsDifferingFromScene(const uint8_t* rgb, uint32_t width, uint32_t height,
                                const Scene& scene, size_t* first, const ScreenColours& screen) {
  const size_t pixels = size_t{width} * height;
  *first = 0;
  if (width == 0 || height == 0 || width > 0x8000 || height > 0x8000) return pixels;
  const SIZEL size{static_cast<LONG>(width), static_cast<LONG>(height)};
  HSURF handle = reinterpret_cast<HSURF>(EngCreateBitmap(size, 0, BMF_32BPP, BMF_TOPDOWN, nullptr));
  SURFOBJ* reference = handle != nullptr ? EngLockSurface(handle) : nullptr;
  size_t differing = pixels;
  if (reference != nullptr && DrawSceneOnBitmap(reference, scene)) {
    differing = 0;
    std::unordered_map<uint32_t, uint32_t> shown;  // the scene's few colours, each looked up once
    for (size_t i = 0; i < pixels; ++i) {
      const auto* row =
          static_cast<const uint8_t*>(reference->pvScan0) + (i / width) * reference->lDelta;
      const uint8_t* pixel = row + 4 * (i % width);  // blue, green, red, unused
      const uint32_t drawn = uint32_t{pixel[2]} << 16 | uint32_t{pixel[1]} << 8 | pixel[0];
      auto it = shown.find(drawn);
      if (it == shown.end()) it = shown.emplace(drawn, screen.Show(drawn)).first;
      const uint32_t seen =
          uint32_t{rgb[3 * i]} << 16 | uint32_t{rgb[3 * i + 1]} << 8 | rgb[3 * i + 2];
      if (seen != it->second && differing++ == 0) *first = i;
    }
  }
  if (reference != nullptr) EngUnlockSurface(reference);
  if (handle != nullptr) EngDeleteSurface(handle);
  return differing;
}

}  // namespace simeng
