// The surfaces drawing calls address, the addressing and clip-window packets, the engine's owner
// with its default drawing state, and the entry and closing steps of every accelerated call.
#include "blt.h"

namespace {

using LockExchange = LONG (*)(LONG volatile*, LONG);

// The last pixel the engine may address: the row clip compares row x pitch against it.
ULONG LastAddressablePixel(const DvPdev* pdev) {
  if (pdev->hw.video_memory == 0 || pdev->bytes_pp == 0) return 0xFFFFFF;
  return (pdev->hw.video_memory - 1) / pdev->bytes_pp - 1;
}

// The clip window's last column: the largest bitmap width less one, or the bitmap pitch's where
// the hardware state gives no largest width (a window of width 0 would hide everything).
ULONG ClipRightColumn(const DvPdev* pdev) {
  if (pdev->hw.largest_width != 0) return pdev->clip_width_less_one;
  return pdev->bitmap_pitch != 0 ? pdev->bitmap_pitch - 1 : 0xFFFF;
}

BOOL Overlaps(const RECTL& a, LONG left, LONG top, LONG right, LONG bottom) {
  return a.left < right && left < a.right && a.top < bottom && top < a.bottom;
}

// The two heads of one chip share the engine: its lock serialises them.
BOOL EngineLockEnabled(const DvPdev* pdev) {
  return pdev->hw.device_count > 1 && pdev->interlocked.valid == 1 &&
         pdev->interlocked.exchange != nullptr;
}

// The state the engine needs when 2-D drawing takes it back.
void EmitDefaultState(DvPdev* pdev) {
  const ULONG origin = pdev->desktop_start_bytes, pitch = pdev->pitch / pdev->bytes_pp;
  if (pdev->shared->BoardType == 15)
    DvEmitPacket(pdev, 0xAEAD2325, 0, pitch, 0, origin);
  else
    DvEmitPacket(pdev, 0xAEAD2315, 0, pitch, 0, origin);
  DvEmitPacket(pdev, 0x27262001, pdev->access_word, ClipRightColumn(pdev) << 16, 0,
               LastAddressablePixel(pdev));
  if (pdev->board == 10)
    DvEmitPacket(pdev, 0x15151516, 0, 0, 0, 0);
  else if (pdev->board == 15 || pdev->board == 17)
    DvEmitPacket(pdev, 0x1507169F, 1, 0, 0xFFFFFFFF, 0);
  else
    DvEmitPacket(pdev, 0x1515169F, 1, 0, 0, 0);
  pdev->shared->LoadedSurface = 0xFFFFFFFF;
}

}  // namespace

BOOL DvDeviceSurfaceOf(SURFOBJ* surface, DvSurface* out) {
  if (surface == nullptr || surface->dhsurf == nullptr ||
      (surface->iType != STYPE_DEVICE && surface->iType != STYPE_DEVBITMAP))
    return FALSE;
  auto* device = reinterpret_cast<DvDeviceSurface*>(surface->dhsurf);
  DvPdev* pdev = device->pdev;
  // A turned desktop is drawn by the graphics engine's routines, which refresh its scan-out image.
  if (pdev == nullptr || pdev->frame_buffer == nullptr || DvStream(pdev) == nullptr ||
      !pdev->surface_enabled || (pdev->flags & (kDvFlagRotatedRefresh | kDvFlagInvertedRefresh)))
    return FALSE;
  out->pdev = pdev;
  out->width = device->width;
  out->height = device->height;
  if (device == pdev->desktop) {
    out->bits = pdev->frame_buffer + pdev->desktop_start_bytes;
    out->stride = static_cast<LONG>(pdev->pitch);
    out->pitch = pdev->pitch / pdev->bytes_pp;
    out->origin = pdev->desktop_start_bytes;
    out->access = pdev->access_word;
    out->identifier = kDvDesktopIdentifier;
    out->masks[0] = out->masks[1] = 0xFFFFFFBF;  // no block writes on the desktop
    out->primary = TRUE;
    out->bitmap = nullptr;
    return TRUE;
  }
  // A device bitmap in video memory (an evicted one is drawn in system memory).
  DvOffscreenBitmap* bitmap = device->bitmap;
  if (device->kind != kSurfaceVideo || bitmap == nullptr || bitmap->block == nullptr) return FALSE;
  out->bits = bitmap->kernel;
  out->stride = static_cast<LONG>(bitmap->pitch_bytes);
  out->pitch = bitmap->pitch;
  out->origin = bitmap->byte_offset;
  out->access = bitmap->access_word;
  out->identifier = bitmap->block->id;
  out->masks[0] = bitmap->control_mask;
  out->masks[1] = bitmap->control_mask2;
  out->primary = FALSE;
  out->bitmap = bitmap;
  return TRUE;
}

SURFOBJ* DvSystemSurfaceOf(SURFOBJ* surface) {
  if (surface == nullptr || surface->iType != STYPE_DEVBITMAP || surface->dhsurf == nullptr)
    return surface;
  auto* device = reinterpret_cast<DvDeviceSurface*>(surface->dhsurf);
  return device->pdev != nullptr && device->kind == kSurfaceEvicted && device->system != nullptr
             ? device->system
             : surface;
}

void DvEmitPacket(DvPdev* pdev, uint32_t header, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t packet[5] = {header, a, b, c, d};
  DvStreamEmit(pdev, packet, 5);
}

uint32_t DvNextSyncTag(DvPdev* pdev) {
  pdev->shared->SyncCounter += 4;
  if (pdev->shared->SyncCounter == 0) {
    // The counter wrapped: the engine's word goes back to 0 before tags start again at 4.
    DvEmitPacket(pdev, 0x15159315, 0, 0, 0, 0);
    DvStreamKick(pdev);
    DvStreamSynchronize(pdev);
    pdev->shared->SyncCounter = 4;
    DvStagingReset(pdev);
  }
  return pdev->shared->SyncCounter;
}

void DvLoadAddressing(DvPdev* pdev, const DvSurface& destination, const DvSurface* source) {
  VIDEO_PRIV_SHARED_BLOCK* shared = pdev->shared;
  // The bitmap's copy in system memory no longer matches once the engine draws into it.
  if (destination.bitmap != nullptr) destination.bitmap->system_copy_valid = 0;
  if (source == nullptr && shared->LoadedSurface == static_cast<uint32_t>(destination.identifier))
    return;
  DvEmitPacket(pdev, 0x9301AE23, destination.pitch, destination.origin, destination.access,
               DvNextSyncTag(pdev));
  shared->LoadedSurface = static_cast<uint32_t>(destination.identifier);
}

void DvEmitClipReset(DvPdev* pdev) {
  DvEmitPacket(pdev, 0x15272620, ClipRightColumn(pdev) << 16, 0, LastAddressablePixel(pdev), 0);
}

void DvCountWork(DvPdev* pdev, LONG width, LONG height) {
  CommandStream* stream = DvStream(pdev);
  if (static_cast<int64_t>(width) * height > 127)
    stream->work_counter += static_cast<uint32_t>(width * height);
  else
    stream->work_counter = 0;
}

void DvSetEngineOwner(DvPdev* pdev, ULONG owner) {
  VIDEO_PRIV_SHARED_BLOCK* shared = pdev->shared;
  const ULONG old = shared->EngineOwner;
  if (old == 256 && owner != 256) DvEmitSyncAndWait(pdev);
  shared->EngineOwner = owner;
  if (owner & 0xF)
    pdev->flags &= ~kDvFlagEngineNotOwned;
  else
    pdev->flags |= kDvFlagEngineNotOwned;
  if (owner == 8 && old != 8) EmitDefaultState(pdev);
}

void DvWaitSurfaceIdle(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  if (stream == nullptr || pdev->registers == nullptr) return;
  if (stream->form != kFormPio && pdev->shared->EngineOwner == 8) {
    DvEmitSyncAndWait(pdev);
  } else {
    DvStreamKick(pdev);
    DvStreamSynchronize(pdev);
    if (pdev->board == 11) {
      DvWaitFifo(pdev, 8);
      DvWrite32(pdev, 0x1C04, pdev->access_word);
    }
    DvWaitEngineIdle(pdev);
  }
  DvWrite8(pdev, 0x1FFF, 0);
}

void DvBeginDrawing(DvPdev* pdev, const RECTL* affected, DvDrawing* drawing, const DvDirty* dirty) {
  drawing->pdev = pdev;
  drawing->locked = drawing->pointer_hidden = FALSE;
  if (!(pdev->flags & kDvFlagsEntry)) return;
  if (EngineLockEnabled(pdev)) {
    auto exchange = reinterpret_cast<LockExchange>(pdev->interlocked.exchange);
    auto* lock = reinterpret_cast<LONG volatile*>(&pdev->shared->EngineLock);
    while (exchange(lock, 1) != 0) DvYield();
    drawing->locked = TRUE;
  }
  if (pdev->shared->EngineOwner != 8) DvSetEngineOwner(pdev, 8);
  const DvPointer& p = pdev->pointer;
  if ((pdev->flags & kDvFlagPointerExclusion) && affected != nullptr &&
      !(p.flags & kDvPointerHidden) &&
      Overlaps(*affected, p.x - p.hot_x, p.y - p.hot_y, p.x - p.hot_x + 64, p.y - p.hot_y + 64)) {
    DvPointerHide(pdev);
    drawing->pointer_hidden = TRUE;
  }
  if (pdev->flags & (kDvFlagRotatedRefresh | kDvFlagInvertedRefresh)) {
    if (dirty != nullptr)
      RecordDirtyRect(dirty->destination, pdev, dirty->clip, dirty->rect);
    else
      pdev->rotation.refresh_flags &= ~1u;
  }
}

void DvEndDrawing(DvDrawing* drawing) {
  DvPdev* pdev = drawing->pdev;
  if (!(pdev->flags & kDvFlagsClosing) && !drawing->locked) return;
  RefreshRotatedDirty(pdev);
  RefreshInvertedDirty(pdev);
  if (drawing->pointer_hidden) {
    // Shown where the engine last put it; the move turns a hidden pointer's image on again.
    DvPointerMove(pdev, pdev->pointer.x - pdev->origin_x, pdev->pointer.y - pdev->origin_y);
    pdev->pointer.flags &= ~kDvPointerHidden;
  }
  if (drawing->locked) {
    auto exchange = reinterpret_cast<LockExchange>(pdev->interlocked.exchange);
    exchange(reinterpret_cast<LONG volatile*>(&pdev->shared->EngineLock), 0);
  }
}
