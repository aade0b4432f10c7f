// Device bitmaps: bitmaps the graphics engine asks the driver to keep in video memory, placed in
// the heap and cleared by the drawing engine; an evicted one lives on as a system-memory bitmap
// that the engine draws itself.
#include "v310rkd.h"

namespace dvddi {

HBITMAP CreateDeviceBitmap(DHPDEV dhpdev, SIZEL size, ULONG format) {
  auto* pdev = reinterpret_cast<DvPdev*>(dhpdev);
  if (pdev == nullptr || !pdev->surface_enabled || pdev->options.device_bitmaps == 0 ||
      format != pdev->bitmap_format || size.cx <= 0 || size.cy <= 0 ||
      (size.cx <= 8 && size.cy <= 8) || (size.cx == 256 && size.cy == 16) ||
      static_cast<ULONG>(size.cx) > pdev->hw.largest_width)
    return nullptr;
  DvHeapState& h = pdev->heap;
  DvOffscreenBitmap* bitmap =
      HeapAllocateBitmap(&h.heap, static_cast<ULONG>(size.cx), static_cast<ULONG>(size.cy), 0,
                         h.allocation_flags | kHeapSystemCopy);
  if (bitmap == nullptr) return nullptr;  // the engine keeps it in system memory itself
  const BOOL cleared = ClearOffscreenBitmap(pdev, bitmap);
  auto* surface = static_cast<DvDeviceSurface*>(DvPoolTake(&h.surfaces));
  HBITMAP handle = surface != nullptr
                       ? EngCreateDeviceBitmap(reinterpret_cast<DHSURF>(surface), size, format)
                       : nullptr;
  if (handle == nullptr ||
      !EngAssociateSurface(reinterpret_cast<HSURF>(handle), pdev->hdev,
                           pdev->hooks & ~static_cast<FLONG>(HOOK_SYNCHRONIZE))) {
    if (handle != nullptr) EngDeleteSurface(reinterpret_cast<HSURF>(handle));
    DvPoolPut(&h.surfaces, surface);
    FreeOffscreenBitmap(bitmap);
    return nullptr;
  }
  surface->kind = kSurfaceVideo;
  surface->width = static_cast<ULONG>(size.cx);
  surface->height = static_cast<ULONG>(size.cy);
  surface->pdev = pdev;
  surface->hsurf = reinterpret_cast<HSURF>(handle);
  surface->bitmap = bitmap;
  bitmap->surface = surface;
  bitmap->cleared = cleared;
  h.last_created = surface;
  return handle;
}

void DeleteDeviceBitmap(DHSURF dhsurf) {
  auto* surface = reinterpret_cast<DvDeviceSurface*>(dhsurf);
  if (surface == nullptr || surface->pdev == nullptr) return;
  DvPdev* pdev = surface->pdev;
  if (surface->kind == kSurfaceEvicted) {
    SURFOBJ* system = surface->system;
    const HSURF handle = system != nullptr ? system->hsurf : nullptr;
    if (system != nullptr) EngUnlockSurface(system);
    if (handle != nullptr) EngDeleteSurface(handle);
  } else {
    FreeOffscreenBitmap(surface->bitmap);
  }
  if (pdev->heap.last_created == surface) pdev->heap.last_created = nullptr;
  surface->pdev = nullptr;
  DvPoolPut(&pdev->heap.surfaces, surface);
}

}  // namespace dvddi
