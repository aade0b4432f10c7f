// The graphics engine stand-in's life of a display driver: load and DrvEnableDriver, the device's
// modes, DrvEnablePDEV and DrvCompletePDEV, the primary surface, drawing through the driver's
// hooks, full screen and back, and the tear-down in reverse order.
#include <dlfcn.h>

#include <algorithm>
#include <cstring>

#include "graphics_engine.h"
#include "graphics_engine_internal.h"
#include "ntddk.h"
#include "winplat/graphics_engine_sim.h"

namespace simeng {

namespace {

constexpr ULONG kGhEngineVersion = 0x00030100;  // the engine's DDI version for this generation

typedef BOOL (*GhEnableDriver)(ULONG, ULONG, DRVENABLEDATA*);
typedef ULONG (*GhGetModes)(HANDLE, ULONG, DEVMODEW*);
typedef HSURF (*GhEnableSurface)(DHPDEV);
typedef BOOL (*GhAssertMode)(DHPDEV, BOOL);
typedef void (*GhDisableDriver)();
typedef BOOL (*GhBitBlt)(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*,
                         POINTL*, BRUSHOBJ*, POINTL*, ROP4);
typedef BOOL (*GhCopyBits)(SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, RECTL*, POINTL*);
typedef BOOL (*GhLineTo)(SURFOBJ*, CLIPOBJ*, BRUSHOBJ*, LONG, LONG, LONG, LONG, RECTL*, MIX);
typedef BOOL (*GhStrokePath)(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, POINTL*,
                             LINEATTRS*, MIX);
typedef BOOL (*GhTextOut)(SURFOBJ*, STROBJ*, FONTOBJ*, CLIPOBJ*, RECTL*, RECTL*, BRUSHOBJ*,
                          BRUSHOBJ*, POINTL*, MIX);

// A null PFN stays null through both casts, so callers can test the result for a missing entry
// point. The step through void (*)() is the form compilers accept between unrelated function types
// without a warning.
template <typename F>
F GhAs(PFN f) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(f));
}

// The low byte is the mix for foreground pixels and the next byte the one for background pixels;
// R2_COPYPEN is 13, so the value is 0x0D0D.
constexpr MIX kGhCopyPen = R2_COPYPEN | R2_COPYPEN << 8;

}  // namespace

// A failure at any stage destroys the half-built host, whose destructor runs TearDown. That closes
// the module, and calls DrvDisableDriver when the table already holds it. The error text is
// written only if the caller gave a place for it.
std::unique_ptr<DisplayDriverHost> DisplayDriverHost::Load(const std::string& image,
                                                           const std::u16string& device,
                                                           std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return nullptr;
  };
  std::unique_ptr<DisplayDriverHost> host(new DisplayDriverHost);
  host->device_name_ = device;
  // RTLD_NOW makes an unresolved symbol fail here instead of at the first call into the driver;
  // RTLD_LOCAL keeps the driver's symbols from satisfying lookups of images loaded later.
  host->module_ = ::dlopen(image.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (host->module_ == nullptr) return fail("the display driver image cannot be loaded: " + image);
  auto enable = reinterpret_cast<GhEnableDriver>(::dlsym(host->module_, "DrvEnableDriver"));
  if (enable == nullptr) return fail("the display driver image has no DrvEnableDriver");
  DRVENABLEDATA data{};
  if (!enable(kGhEngineVersion, sizeof data, &data)) return fail("DrvEnableDriver refused");
  host->log_.push_back("DrvEnableDriver");
  // The count comes from the driver, so it is bounded before the table is walked.
  if (data.pdrvfn == nullptr || data.c == 0 || data.c > 1024)
    return fail("DrvEnableDriver gave no function table");
  // The table is a list of index and pointer pairs in the driver's own order. It is spread into
  // slots by index; an index past the last slot is ignored, and of two entries with the same index
  // the later one wins.
  for (ULONG i = 0; i < data.c; ++i)
    if (data.pdrvfn[i].iFunc < host->functions_.size())
      host->functions_[data.pdrvfn[i].iFunc] = data.pdrvfn[i].pfn;
  // These three are needed before anything can be drawn. Other entry points are optional and are
  // tested where they are used.
  if (!host->Fn(INDEX_DrvEnablePDEV) || !host->Fn(INDEX_DrvEnableSurface) ||
      !host->Fn(INDEX_DrvGetModes))
    return fail("the display driver lacks DrvEnablePDEV, DrvEnableSurface or DrvGetModes");
  // The display's device, opened as the engine opens it (a kernel component).
  std::u16string name = device;
  // The lengths are in bytes, two for a UTF-16 unit and without a terminator: a name of 12 units
  // gives 24. The name is copied because the string wants a writable buffer.
  UNICODE_STRING u{static_cast<USHORT>(name.size() * 2), static_cast<USHORT>(name.size() * 2),
                   name.data()};
  PFILE_OBJECT file = nullptr;
  PDEVICE_OBJECT object = nullptr;
  // The reference obtained here is on the file object, which in turn keeps the device object.
  // TearDown therefore drops file_ and merely forgets device_.
  if (!NT_SUCCESS(IoGetDeviceObjectPointer(&u, 0, &file, &object)))
    return fail("the display's device cannot be opened");
  host->file_ = file;
  host->device_ = object;
  return host;
}

DisplayDriverHost::~DisplayDriverHost() { TearDown(); }

// Asks the driver twice: with no buffer for the size in bytes, then with a buffer of that size.
// The result is empty when the device is not open or the driver reports no size or one above 16
// MiB.
std::vector<DEVMODEW> DisplayDriverHost::Modes() {
  std::vector<DEVMODEW> modes;
  auto get = GhAs<GhGetModes>(Fn(INDEX_DrvGetModes));
  if (get == nullptr || device_ == nullptr) return modes;
  log_.push_back("DrvGetModes");
  const ULONG bytes = get(device_, 0, nullptr);
  if (bytes == 0 || bytes > (1u << 24)) return modes;
  std::vector<uint8_t> buffer(bytes, 0);
  const ULONG written = get(device_, bytes, reinterpret_cast<DEVMODEW*>(buffer.data()));
  // Records of the size each gives itself (the display record and the driver's own data).
  for (size_t at = 0; at + sizeof(DEVMODEW) <= std::min<size_t>(written, bytes);) {
    DEVMODEW m;
    // Copied out because a record that follows private data of odd length need not be aligned. The
    // private data itself is not kept in the result.
    std::memcpy(&m, buffer.data() + at, sizeof m);
    const size_t size = size_t{m.dmSize} + m.dmDriverExtra;
    // A record that claims less than the structure ends the walk, which also ensures that the
    // offset grows. With dmSize 220 and dmDriverExtra 4 the next record starts 224 bytes on.
    if (m.dmSize < sizeof(DEVMODEW) || size == 0) break;
    modes.push_back(m);
    at += size;
  }
  return modes;
}

// A host holds one device at a time, so a second call fails while pdev_ is set. NewDevice fills
// info_, so its default palette can be taken only afterwards.
bool DisplayDriverHost::EnableDevice(const DEVMODEW& mode) {
  if (pdev_ != nullptr) return false;
  pdev_ = NewDevice(mode, &caps_, &info_);
  if (pdev_ != nullptr) TakeDevicePalette(info_.hpalDefault);
  return pdev_ != nullptr;
}

// Needs EnableDevice first and refuses a second surface. hsurf_ and surface_ end up both set or
// both null.
bool DisplayDriverHost::EnableSurface() {
  auto enable = GhAs<GhEnableSurface>(Fn(INDEX_DrvEnableSurface));
  if (pdev_ == nullptr || hsurf_ != nullptr || enable == nullptr) return false;
  log_.push_back("DrvEnableSurface");
  hsurf_ = enable(pdev_);
  if (hsurf_ == nullptr) return false;
  surface_ = EngLockSurface(hsurf_);
  if (surface_ == nullptr) {
    hsurf_ = nullptr;  // a handle the engine does not know: nothing to lock or delete
    return false;
  }
  // The driver's drawing hooks receive just the SURFOBJ and find their own device state through
  // this field.
  surface_->dhpdev = pdev_;
  return true;
}

FLONG DisplayDriverHost::Hooks() const {
  // The hooks the driver associated with its surface are the engine's record of it.
  return surface_ != nullptr ? winkernel::SurfaceHooks(surface_) : 0;
}

// The caller must have checked surface_, as Draw does, since it is dereferenced here. The clip and
// brush made for the step are freed at the end, so a case must leave by break and not by return.
bool DisplayDriverHost::Step(const SceneStep& scene_step) {
  // Translated step by step: a palette step changes what the colours after it become.
  const SceneStep step = StepInDeviceColours(scene_step, scene_xlate_);
  const FLONG hooks = Hooks();
  SURFOBJ* so = surface_;
  CLIPOBJ* clip = winkernel::CreateClipRegion({{0, 0, so->sizlBitmap.cx, so->sizlBitmap.cy}});
  BRUSHOBJ* brush = winkernel::CreateSolidBrush(step.color);
  bool ok = false;
  switch (step.kind) {
    case SceneStep::kFill: {
      RECTL r = step.rect;
      // The driver is called when the surface hooks the operation and the table has the function;
      // if either is missing the engine's routine draws instead. The other cases choose the same
      // way.
      auto blt = (hooks & HOOK_BITBLT) ? GhAs<GhBitBlt>(Fn(INDEX_DrvBitBlt)) : nullptr;
      ok = (blt ? blt : EngBitBlt)(so, nullptr, nullptr, clip, nullptr, &r, nullptr, nullptr, brush,
                                   nullptr, ROP4_FROM_ROP3(R3_PATCOPY));
      break;
    }
    case SceneStep::kCopy: {
      // The target has the source's size moved to the new corner: copying 20 20 220 140 to 240 20
      // gives 240 20 440 140.
      RECTL target{step.to.x, step.to.y, step.to.x + step.rect.right - step.rect.left,
                   step.to.y + step.rect.bottom - step.rect.top};
      POINTL from{step.rect.left, step.rect.top};
      auto copy = (hooks & HOOK_COPYBITS) ? GhAs<GhCopyBits>(Fn(INDEX_DrvCopyBits)) : nullptr;
      ok = (copy ? copy : EngCopyBits)(so, so, clip, nullptr, &target, &from);
      break;
    }
    case SceneStep::kImage:
      ok = ImageStep(so, clip, step, scene_xlate_,
                     (hooks & HOOK_COPYBITS) ? Fn(INDEX_DrvCopyBits) : nullptr);
      break;
    case SceneStep::kLine: {
      const POINTL a = step.points[0], b = step.points[1];
      // The right and bottom edges are exclusive, hence the added one: a line from 320 300 to 220
      // 280 has the bounds 220 280 321 301.
      RECTL bounds{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x) + 1,
                   std::max(a.y, b.y) + 1};
      auto line = (hooks & HOOK_LINETO) ? GhAs<GhLineTo>(Fn(INDEX_DrvLineTo)) : nullptr;
      ok = line ? line(so, clip, brush, a.x, a.y, b.x, b.y, &bounds, kGhCopyPen) != FALSE : false;
      if (!ok) {
        // A line the driver does not draw is stroked as a path of one segment.
        SceneStep as_path = step;
        as_path.kind = SceneStep::kPolyline;
        PATHOBJ* path = ScenePath(as_path);
        LINEATTRS la{};
        auto stroke =
            (hooks & HOOK_STROKEPATH) ? GhAs<GhStrokePath>(Fn(INDEX_DrvStrokePath)) : nullptr;
        ok = (stroke ? stroke : EngStrokePath)(so, path, clip, nullptr, brush, nullptr, &la,
                                               kGhCopyPen);
        winkernel::DeletePath(path);
      }
      break;
    }
    case SceneStep::kPolyline: {
      PATHOBJ* path = ScenePath(step);
      LINEATTRS la{};
      auto stroke =
          (hooks & HOOK_STROKEPATH) ? GhAs<GhStrokePath>(Fn(INDEX_DrvStrokePath)) : nullptr;
      ok = (stroke ? stroke : EngStrokePath)(so, path, clip, nullptr, brush, nullptr, &la,
                                             kGhCopyPen);
      winkernel::DeletePath(path);
      break;
    }
    case SceneStep::kText: {
      // The font is made at the first text step and kept for the later ones.
      if (fonts_.empty()) fonts_.push_back(winkernel::CreateFont(1, 8));
      STROBJ* str = winkernel::CreateString(TestFontGlyphs(step), TextBackground(step), 0, true, 0);
      BRUSHOBJ* back = winkernel::CreateSolidBrush(step.back);
      RECTL opaque = TextBackground(step);
      auto text = (hooks & HOOK_TEXTOUT) ? GhAs<GhTextOut>(Fn(INDEX_DrvTextOut)) : nullptr;
      ok = (text ? text : EngTextOut)(so, str, fonts_[0], clip, nullptr,
                                      step.opaque ? &opaque : nullptr, brush, back, nullptr,
                                      kGhCopyPen);
      winkernel::DeleteBrush(back);
      winkernel::DeleteString(str);
      break;
    }
    default:
      ok = EntryStep(step, clip);
      break;
  }
  winkernel::DeleteBrush(brush);
  EngDeleteClip(clip);
  return ok;
}

// Refused while the screen is given up to full screen. Drawing stops at the first step that fails,
// and the steps before it stay on the surface.
bool DisplayDriverHost::Draw(const Scene& scene) {
  if (surface_ == nullptr || !enabled_) return false;
  log_.push_back("draw");
  for (const SceneStep& step : scene)
    if (!Step(step)) return false;
  return true;
}

// DrvAssertMode(FALSE) makes the driver let go of the display. enabled_ changes only once the
// driver has agreed, so after a refusal drawing goes on as before.
bool DisplayDriverHost::FullScreen() {
  auto assert_mode = GhAs<GhAssertMode>(Fn(INDEX_DrvAssertMode));
  if (pdev_ == nullptr || assert_mode == nullptr || !enabled_) return false;
  log_.push_back("DrvAssertMode(FALSE)");
  if (!assert_mode(pdev_, FALSE)) return false;
  enabled_ = false;
  return true;
}

// Valid only after FullScreen succeeded. If the driver refuses, enabled_ stays false and the call
// can be repeated.
bool DisplayDriverHost::BackFromFullScreen() {
  auto assert_mode = GhAs<GhAssertMode>(Fn(INDEX_DrvAssertMode));
  if (pdev_ == nullptr || assert_mode == nullptr || enabled_) return false;
  log_.push_back("DrvAssertMode(TRUE)");
  if (!assert_mode(pdev_, TRUE)) return false;
  enabled_ = true;
  return true;
}

// The order matters: surfaces and device go while the driver's code is still loaded, the module
// last. The members released here are nulled as they go, so the destructor may run this again
// after an explicit call.
void DisplayDriverHost::TearDown() {
  if (pointer_mask_ != nullptr) {
    // The handle is read first because the SURFOBJ must not be touched once it is unlocked.
    const HSURF mask = pointer_mask_->hsurf;
    EngUnlockSurface(pointer_mask_);
    EngDeleteSurface(mask);
    pointer_mask_ = nullptr;
  }
  ReleaseDevice();
  if (file_ != nullptr) {
    ObDereferenceObject(static_cast<PFILE_OBJECT>(file_));
    file_ = nullptr;
    device_ = nullptr;
  }
  if (module_ != nullptr) {
    // Must come before dlclose, since the function lives in the module.
    if (auto disable = GhAs<GhDisableDriver>(Fn(INDEX_DrvDisableDriver))) {
      log_.push_back("DrvDisableDriver");
      disable();
    }
    // The pointers lead into the image about to be unmapped, so none may remain for Fn to hand
    // out.
    std::fill(functions_.begin(), functions_.end(), nullptr);
    ::dlclose(module_);
    module_ = nullptr;
  }
}

}  // namespace simeng
