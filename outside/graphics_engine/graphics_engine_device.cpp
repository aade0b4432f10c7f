// The graphics engine stand-in's device life beyond the first mode: creating a device, a mode
// change from an old device to a new one (DrvResetPDEV), DirectDraw on a device, and a device's
// release in order.
#include <vector>

#include "graphics_engine.h"
#include "graphics_engine_internal.h"
#include "winplat/graphics_engine_sim.h"

namespace simeng {

namespace {

typedef DHPDEV (*GvEnablePdev)(DEVMODEW*, LPWSTR, ULONG, HSURF*, ULONG, ULONG*, ULONG, DEVINFO*,
                               HDEV, LPWSTR, HANDLE);
typedef void (*GvCompletePdev)(DHPDEV, HDEV);
typedef void (*GvDisablePdev)(DHPDEV);
typedef BOOL (*GvResetPdev)(DHPDEV, DHPDEV);
typedef void (*GvDisableSurface)(DHPDEV);
typedef void (*GvDestroyFont)(FONTOBJ*);
// The DirectDraw records are the driver's to fill: the engine hands over zeroed memory.
typedef BOOL (*GvGetDirectDrawInfo)(DHPDEV, void* halinfo, DWORD* heaps, void* heap_list,
                                    DWORD* fourccs, DWORD* fourcc_list);
typedef BOOL (*GvEnableDirectDraw)(DHPDEV, void* callbacks, void* surface_callbacks,
                                   void* palette_callbacks);
typedef void (*GvDisableDirectDraw)(DHPDEV);

template <typename F>
F GvAs(PFN f) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(f));
}

// Room for each DirectDraw record, larger than any of them; a heap entry and a code likewise.
constexpr size_t kGvRecordBytes = 1024;
constexpr size_t kGvHeapBytes = 64;
// More heaps or codes than a display has are a driver's wrong answer.
constexpr DWORD kGvMostEntries = 256;

}  // namespace

DHPDEV DisplayDriverHost::NewDevice(const DEVMODEW& mode, GDIINFO* caps, DEVINFO* info) {
  auto enable = GvAs<GvEnablePdev>(Fn(INDEX_DrvEnablePDEV));
  if (enable == nullptr) return nullptr;
  DEVMODEW request = mode;
  std::u16string name = u"DISPLAY1";
  *caps = {};
  *info = {};
  log_.push_back("DrvEnablePDEV");
  DHPDEV pdev = enable(&request, nullptr, 0, nullptr, sizeof *caps, reinterpret_cast<ULONG*>(caps),
                       sizeof *info, info, reinterpret_cast<HDEV>(this), name.data(), device_);
  if (pdev == nullptr) return nullptr;
  if (auto complete = GvAs<GvCompletePdev>(Fn(INDEX_DrvCompletePDEV))) {
    log_.push_back("DrvCompletePDEV");
    complete(pdev, reinterpret_cast<HDEV>(this));
  }
  return pdev;
}

bool DisplayDriverHost::ChangeMode(const DEVMODEW& mode) {
  if (pdev_ == nullptr || !enabled_) return false;
  GDIINFO caps{};
  DEVINFO info{};
  DHPDEV fresh = NewDevice(mode, &caps, &info);
  if (fresh == nullptr) return false;
  if (auto reset = GvAs<GvResetPdev>(Fn(INDEX_DrvResetPDEV))) {
    log_.push_back("DrvResetPDEV");
    if (!reset(pdev_, fresh)) {
      // The driver cannot carry the old device's state over: the new device goes, the old stays.
      if (auto disable = GvAs<GvDisablePdev>(Fn(INDEX_DrvDisablePDEV))) {
        log_.push_back("DrvDisablePDEV");
        disable(fresh);
      }
      return false;
    }
  }
  ReleaseDevice();
  pdev_ = fresh;
  caps_ = caps;
  info_ = info;
  TakeDevicePalette(info_.hpalDefault);
  return EnableSurface();
}

bool DisplayDriverHost::StartDirectDraw() {
  auto info = GvAs<GvGetDirectDrawInfo>(Fn(INDEX_DrvGetDirectDrawInfo));
  auto enable = GvAs<GvEnableDirectDraw>(Fn(INDEX_DrvEnableDirectDraw));
  if (pdev_ == nullptr || !enabled_) return false;
  if (direct_draw_ || info == nullptr || enable == nullptr) return true;
  // First the counts of heaps and codes, then the lists in memory of their size.
  std::vector<uint64_t> halinfo(kGvRecordBytes / 8, 0);
  DWORD heaps = 0, fourccs = 0;
  log_.push_back("DrvGetDirectDrawInfo");
  if (!info(pdev_, halinfo.data(), &heaps, nullptr, &fourccs, nullptr)) return true;
  if (heaps > kGvMostEntries || fourccs > kGvMostEntries) return false;
  std::vector<uint64_t> heap_list((heaps * kGvHeapBytes) / 8 + 1, 0);
  std::vector<DWORD> fourcc_list(fourccs + 1, 0);
  const DWORD asked_heaps = heaps, asked_fourccs = fourccs;
  log_.push_back("DrvGetDirectDrawInfo");
  if (!info(pdev_, halinfo.data(), &heaps, heap_list.data(), &fourccs, fourcc_list.data()))
    return true;
  if (heaps != asked_heaps || fourccs != asked_fourccs) return false;  // lists it did not size
  std::vector<uint64_t> callbacks(kGvRecordBytes / 8, 0), surface(kGvRecordBytes / 8, 0),
      palette(kGvRecordBytes / 8, 0);
  log_.push_back("DrvEnableDirectDraw");
  direct_draw_ = enable(pdev_, callbacks.data(), surface.data(), palette.data()) != FALSE;
  return true;
}

void DisplayDriverHost::StopDirectDraw() {
  if (!direct_draw_ || pdev_ == nullptr) return;
  direct_draw_ = false;
  if (auto disable = GvAs<GvDisableDirectDraw>(Fn(INDEX_DrvDisableDirectDraw))) {
    log_.push_back("DrvDisableDirectDraw");
    disable(pdev_);
  }
}

void DisplayDriverHost::ReleaseDevice() {
  StopDirectDraw();
  if (hsurf_ != nullptr) {
    if (surface_) EngUnlockSurface(surface_);
    surface_ = nullptr;
    if (auto disable = GvAs<GvDisableSurface>(Fn(INDEX_DrvDisableSurface))) {
      log_.push_back("DrvDisableSurface");
      disable(pdev_);
    }
    hsurf_ = nullptr;
  }
  for (FONTOBJ* font : fonts_) {
    if (font->pvConsumer != nullptr)
      if (auto destroy = GvAs<GvDestroyFont>(Fn(INDEX_DrvDestroyFont))) {
        log_.push_back("DrvDestroyFont");
        destroy(font);
      }
    winkernel::DeleteFont(font);
  }
  fonts_.clear();
  if (pdev_ != nullptr) {
    if (auto disable = GvAs<GvDisablePdev>(Fn(INDEX_DrvDisablePDEV))) {
      log_.push_back("DrvDisablePDEV");
      disable(pdev_);
    }
    pdev_ = nullptr;
  }
  ReleaseDevicePalette();
}

void DisplayDriverHost::TakeDevicePalette(HPALETTE driver_palette) {
  ReleaseDevicePalette();
  // The engine keeps its own copy: the driver's object is the driver's to delete, and the
  // engine's palette changes go to the copy before the driver hears of them.
  palette_ = driver_palette != nullptr ? winkernel::CopyPalette(driver_palette) : nullptr;
  scene_palette_ = NewScenePalette();
  if (palette_ != nullptr && scene_palette_ != nullptr)
    scene_xlate_ = winkernel::CreateXlateBetween(scene_palette_, palette_);
}

void DisplayDriverHost::ReleaseDevicePalette() {
  if (scene_xlate_ != nullptr) winkernel::DeleteXlate(scene_xlate_);
  if (scene_palette_ != nullptr) EngDeletePalette(scene_palette_);
  if (palette_ != nullptr) EngDeletePalette(palette_);
  scene_xlate_ = nullptr;
  scene_palette_ = nullptr;
  palette_ = nullptr;
}

}  // namespace simeng
