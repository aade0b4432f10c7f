// The graphics engine's surfaces: bitmaps in engine memory or in the caller's, device surfaces a
// driver manages, their handles, locks and association with a device.
#include <cstring>
#include <map>
#include <memory>

#include "eng_internal.h"
#include "kernel_internal.h"

namespace wineng {

namespace {

struct SurfaceTable {
  std::mutex mutex;
  std::map<uintptr_t, std::unique_ptr<Surface>> surfaces;
  uintptr_t next = 0x1000;
};

SurfaceTable& Surfaces() {
  static SurfaceTable* table = new SurfaceTable;
  return *table;
}

HSURF AddSurface(std::unique_ptr<Surface> surface) {
  auto& t = Surfaces();
  std::lock_guard<std::mutex> lock(t.mutex);
  const uintptr_t handle = t.next;
  t.next += 4;
  surface->so.hsurf = reinterpret_cast<HSURF>(handle);
  surface->so.iUniq = 1;
  t.surfaces[handle] = std::move(surface);
  return reinterpret_cast<HSURF>(handle);
}

}  // namespace

Surface* FindSurface(HSURF handle) {
  auto& t = Surfaces();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.surfaces.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.surfaces.end() ? nullptr : it->second.get();
}

unsigned FormatBits(ULONG format) {
  switch (format) {
    case BMF_1BPP: return 1;
    case BMF_4BPP: return 4;
    case BMF_8BPP: return 8;
    case BMF_16BPP: return 16;
    case BMF_24BPP: return 24;
    case BMF_32BPP: return 32;
    default: return 0;
  }
}

}  // namespace wineng

using wineng::Surface;

extern "C" HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  if (winkernel::Injected("EngCreateBitmap", nullptr)) return nullptr;
  const unsigned bits = wineng::FormatBits(iFormat);
  if (bits == 0 || sizl.cx <= 0 || sizl.cy <= 0 || sizl.cx > 0x8000 || sizl.cy > 0x8000)
    return nullptr;
  // A row holds whole pixels; with no stride given the engine rounds it up to whole dwords.
  const uint64_t min_stride = (uint64_t{static_cast<ULONG>(sizl.cx)} * bits + 7) / 8;
  uint64_t stride = lWidth != 0 ? static_cast<uint64_t>(lWidth < 0 ? -int64_t{lWidth} : lWidth)
                                : (min_stride + 3) & ~uint64_t{3};
  if (stride < min_stride) return nullptr;
  const uint64_t size = stride * static_cast<uint64_t>(sizl.cy);
  if (size > 0x40000000) return nullptr;
  auto s = std::make_unique<Surface>();
  uint8_t* base = static_cast<uint8_t*>(pvBits);
  if (base == nullptr) {
    s->storage.assign(size, 0);  // zero-filled unless asked not to; zero either way here
    base = s->storage.data();
  }
  s->so.sizlBitmap = sizl;
  s->so.cjBits = static_cast<ULONG>(size);
  s->so.pvBits = base;
  // Bottom-up unless BMF_TOPDOWN: the first scan line is the last row in memory.
  if (fl & BMF_TOPDOWN) {
    s->so.pvScan0 = base;
    s->so.lDelta = static_cast<LONG>(stride);
  } else {
    s->so.pvScan0 = base + stride * (sizl.cy - 1);
    s->so.lDelta = -static_cast<LONG>(stride);
  }
  s->so.iBitmapFormat = iFormat;
  s->so.iType = STYPE_BITMAP;
  s->so.fjBitmap =
      static_cast<USHORT>(fl & (BMF_TOPDOWN | BMF_USERMEM | BMF_NOTSYSMEM | BMF_KMSECTION));
  return reinterpret_cast<HBITMAP>(wineng::AddSurface(std::move(s)));
}

namespace {

// A surface whose pixels the driver keeps: the desktop (STYPE_DEVICE) or a device bitmap.
HSURF NewDriverSurface(DHSURF dhsurf, SIZEL sizl, ULONG format, ULONG type) {
  if (wineng::FormatBits(format) == 0 || sizl.cx <= 0 || sizl.cy <= 0) return nullptr;
  auto s = std::make_unique<Surface>();
  s->so.dhsurf = dhsurf;
  s->so.sizlBitmap = sizl;
  s->so.iBitmapFormat = format;
  s->so.iType = static_cast<USHORT>(type);
  return wineng::AddSurface(std::move(s));
}

}  // namespace

extern "C" HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (winkernel::Injected("EngCreateDeviceSurface", nullptr)) return nullptr;
  return NewDriverSurface(dhsurf, sizl, iFormatCompat, STYPE_DEVICE);
}

// A bitmap the driver keeps (in its video memory); the engine draws it through the driver's hooks.
extern "C" HBITMAP EngCreateDeviceBitmap(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat) {
  if (winkernel::Injected("EngCreateDeviceBitmap", nullptr)) return nullptr;
  return reinterpret_cast<HBITMAP>(NewDriverSurface(dhsurf, sizl, iFormatCompat, STYPE_DEVBITMAP));
}

extern "C" BOOL EngDeleteSurface(HSURF hsurf) {
  auto& t = wineng::Surfaces();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.surfaces.find(reinterpret_cast<uintptr_t>(hsurf));
  if (it == t.surfaces.end()) return FALSE;
  if (it->second->locks != 0)
    winkernel::VerifierStop(0xC4, "EngDeleteSurface: the surface is still locked");
  t.surfaces.erase(it);
  return TRUE;
}

extern "C" SURFOBJ* EngLockSurface(HSURF hsurf) {
  Surface* s = wineng::FindSurface(hsurf);
  if (s == nullptr) return nullptr;
  ++s->locks;
  return &s->so;
}

extern "C" void EngUnlockSurface(SURFOBJ* pso) {
  if (pso == nullptr) return;
  Surface* s = wineng::FindSurface(pso->hsurf);
  if (s == nullptr || &s->so != pso || s->locks == 0)
    winkernel::VerifierStop(0xC4, "EngUnlockSurface: the surface is not locked");
  --s->locks;
}

extern "C" BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  if (winkernel::Injected("EngAssociateSurface", nullptr)) return FALSE;
  Surface* s = wineng::FindSurface(hsurf);
  if (s == nullptr || (flHooks & ~HOOK_FLAGS) != 0) return FALSE;
  s->so.hdev = hdev;
  s->hooks = flHooks;
  return TRUE;
}

namespace winkernel {

FLONG SurfaceHooks(const SURFOBJ* so) {
  if (so == nullptr) return 0;
  const Surface* s = wineng::FindSurface(so->hsurf);
  return s != nullptr && &s->so == so ? s->hooks : 0;
}

}  // namespace winkernel
