// The primary surface: enabled over the mode's hardware with the adapter's command stream,
// disabled, switched away from and back to the desktop, and synchronised for the engine.
#include "brush.h"
#include "line_draw.h"
#include "stream.h"
#include "stretch.h"

namespace {

BOOL CreateWholeMemory(DvPdev* pdev);
void ReleaseWholeMemory(DvPdev* pdev);

bool Board1517(const DvPdev* pdev) { return pdev->board == 15 || pdev->board == 17; }

// Creates the adapter's stream in the form the device's conditions allow and opens it; a stream
// whose first open fails is destroyed.
BOOL EnsureStream(DvPdev* pdev) {
  if (DvStream(pdev) != nullptr) return TRUE;
  ULONG use = pdev->options.use_bus_mastering;
  // A setting of 2 leaves the choice to the hardware: bit 15 of dma_options set gives 0 (PIO),
  // clear gives 1 (DMA if the tests below pass). A setting of 0 or 1 is taken as it stands.
  if (use == 2) use = (pdev->hw.dma_options & (1u << 15)) ? 0 : 1;
  CommandStream* stream = nullptr;
  if (use == 1 && pdev->hw.dma_capable == 1 && pdev->hw.dma_capability_874 == 0 &&
      pdev->hw.multi_buffer == 1)
    stream = DvStreamCreate(pdev, pdev->hw.command_kind_allowed ? kFormDmaCommand : kFormDma);
  // Reached with no stream both when a DMA condition fails and when the creation of a DMA stream
  // fails, so PIO is the fallback for either. A DMA stream that is created but does not open is
  // not replaced by a PIO one.
  if (stream == nullptr) stream = DvStreamCreate(pdev, kFormPio);
  if (stream == nullptr) return FALSE;
  if (!DvStreamOpen(pdev)) {
    DvStreamDestroy(pdev, stream);
    return FALSE;
  }
  return TRUE;
}

// Waits until the stream is done and the engine idle (before a mode switch).
void Quiesce(DvPdev* pdev) {
  CommandStream* stream = DvStream(pdev);
  if (stream != nullptr && stream->current_buffer != nullptr) {
    stream->busy = 1;
    DvStreamSynchronize(pdev);
  }
  DvWaitFifo(pdev, 16);
  // The same eight writes as in StretchTakeEngine, with the FIFO wait matching their number.
  if (pdev->board == 11) {
    DvWaitFifo(pdev, 8);
    for (int i = 0; i < 8; ++i) DvWrite32(pdev, 0x1C04, pdev->access_word);
  }
  DvWaitEngineIdle(pdev);
  // A new buffer is begun only once the engine is idle, after the old one has been waited for.
  if (stream != nullptr && stream->current_buffer != nullptr) DvStreamBeginBuffer(pdev);
  pdev->previous_tag = pdev->completed_tag;
  pdev->shared->SyncWord = pdev->completed_tag;
  // No real owner matches this value, so the next StretchSetOwner cannot return early. For owner
  // 1, (0xFFFF | 1) & 0x33 is not zero, so the stream is drained as well.
  pdev->shared->EngineOwner = 0xFFFF;
  pdev->flags |= kDvFlagEngineNotOwned;
}

void SetSurfaceActive(DvPdev* pdev, ULONG active) {
  DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_SET_SURFACE_ACTIVE, &active, sizeof active, nullptr,
            0);
}

// Each pointer is tested and then cleared, so a partly built or already released set is accepted.
// It must run before the heap is released and the hardware unmapped: the desktop record goes back
// to a pool of the heap, and the whole-memory bitmap lies on the mapped frame buffer.
void ReleaseSurfaceObjects(DvPdev* pdev) {
  if (pdev->scratch != nullptr) {
    EngFreeMem(pdev->scratch);
    pdev->scratch = nullptr;
  }
  // The surface goes before the desktop record, because the record is the surface's dhsurf.
  if (pdev->surface != nullptr) {
    EngDeleteSurface(pdev->surface);
    pdev->surface = nullptr;
  }
  if (pdev->desktop != nullptr) DvPoolPut(&pdev->heap.surfaces, pdev->desktop);
  pdev->desktop = nullptr;
  ReleaseWholeMemory(pdev);
  if (pdev->clip != nullptr) {
    EngDeleteClip(pdev->clip);
    pdev->clip = nullptr;
  }
}

// The engine's bitmap over the whole video memory from where the engine draws the desktop (the
// desktop start, or a turned desktop's allocation behind its scan-out image), for its routines.
BOOL CreateWholeMemory(DvPdev* pdev) {
  const ULONG start = DvDrawStartBytes(pdev);
  // The rows skipped between the desktop start and the drawing start come off the bitmap's height,
  // so that it does not run past the end of the memory. With a pitch of 4096 and a start 3145728
  // bytes further on, that is 768 rows. A pitch of 0 counts as no rows instead of dividing by
  // zero.
  const ULONG rows_before = pdev->pitch ? (start - pdev->desktop_start_bytes) / pdev->pitch : 0;
  SIZEL whole{static_cast<LONG>(pdev->bitmap_pitch - pdev->origin_x),
              static_cast<LONG>(pdev->bitmap_height - pdev->origin_y - rows_before)};
  pdev->whole_memory = reinterpret_cast<HSURF>(
      EngCreateBitmap(whole, static_cast<LONG>(pdev->pitch), pdev->bitmap_format, BMF_TOPDOWN,
                      pdev->frame_buffer + start));
  // A failure here leaves the handle in pdev, where ReleaseWholeMemory finds it.
  if (pdev->whole_memory == nullptr || !EngAssociateSurface(pdev->whole_memory, pdev->hdev, 0))
    return FALSE;
  // The lock is held until ReleaseWholeMemory; ViewOf takes a non-null object as the sign that
  // views can be given.
  pdev->whole_memory_object = EngLockSurface(pdev->whole_memory);
  return pdev->whole_memory_object != nullptr;
}

void ReleaseWholeMemory(DvPdev* pdev) {
  if (pdev->whole_memory_object != nullptr) {
    EngUnlockSurface(pdev->whole_memory_object);
    pdev->whole_memory_object = nullptr;
  }
  if (pdev->whole_memory != nullptr) {
    EngDeleteSurface(pdev->whole_memory);
    pdev->whole_memory = nullptr;
  }
}

}  // namespace

// Null for an ordinary system-memory bitmap, which callers use to tell such surfaces from the
// device's own.
DvPdev* DvSurfaceDevice(SURFOBJ* surface) {
  if (surface == nullptr || surface->dhsurf == nullptr ||
      (surface->iType != STYPE_DEVICE && surface->iType != STYPE_DEVBITMAP))
    return nullptr;
  return reinterpret_cast<DvDeviceSurface*>(surface->dhsurf)->pdev;
}

namespace {

// Falls back to the surface itself when it is not the device's, when the whole-memory bitmap is
// absent, or when no view can be had, so the result is null only for a null surface.
SURFOBJ* ViewOf(SURFOBJ* surface, BOOL read_copy) {
  DvPdev* pdev = DvSurfaceDevice(surface);
  if (pdev == nullptr || pdev->whole_memory_object == nullptr) return surface;
  auto* device = reinterpret_cast<DvDeviceSurface*>(surface->dhsurf);
  // The engine's routine writes video memory behind the system copy's back.
  if (!read_copy && device->kind == kSurfaceVideo && device->bitmap != nullptr)
    device->bitmap->system_copy_valid = 0;
  SURFOBJ* view = DvDeviceSurfaceView(device, read_copy);
  return view != nullptr ? view : surface;
}

}  // namespace

// For a surface about to be written: a device bitmap's system copy is marked stale at once, before
// the drawing and whatever its outcome.
SURFOBJ* DvBits(SURFOBJ* surface) {
  return ViewOf(surface, FALSE);
}

// For a surface that is only read, so the system copy keeps its state.
SURFOBJ* DvSourceBits(SURFOBJ* surface) {
  return ViewOf(surface, TRUE);
}

// Queued commands are kicked off before the waits, and the engine's idle wait comes last. A null
// device is accepted, which StretchDraw relies on when neither surface is the device's.
void DvSynchronizeForCpu(DvPdev* pdev) {
  if (pdev == nullptr || DvStream(pdev) == nullptr || pdev->registers == nullptr) return;
  DvStreamKick(pdev);
  DvStreamSynchronize(pdev);
  DvWaitEngineIdle(pdev);
}

namespace dvddi {

// The order matters: the hardware is mapped first, the stream exists before its form is read, and
// the heap is set up before the desktop record is taken from its pool. A failing step returns null
// and leaves the earlier results in pdev, where DisableSurface looks for them.
HSURF EnableSurface(DHPDEV dhpdev) {
  auto* pdev = reinterpret_cast<DvPdev*>(dhpdev);
  if (pdev == nullptr || !SetUpHardwareForMode(pdev)) return nullptr;
  VIDEO_PRIV_SHARED_BLOCK* shared = pdev->shared;
  shared->RegisterWindow = reinterpret_cast<uintptr_t>(pdev->registers);
  shared->FrameBuffer = reinterpret_cast<uintptr_t>(pdev->frame_buffer);
  shared->BoardType = pdev->board;
  shared->EngineOwner = 0;
  shared->MultiBuffer = pdev->hw.multi_buffer;
  pdev->flags |= kDvFlagEngineNotOwned;
  if (!EnsureStream(pdev)) return nullptr;
  ReloadStreamOperations(pdev);
  // Bit 1 is added to the address for either DMA form: 0x12340000 is written as 0x12340002, and
  // unchanged for PIO.
  if (Board1517(pdev))
    DvWrite32(pdev, video_private::chip::kSyncAddress,
              shared->PhysicalLow | (DvStream(pdev)->form != kFormPio ? 2u : 0u));
  SelectTransferWorkers(pdev);
  if (!DvPlaceTurnedDesktop(pdev) || !InitSurfaceHeap(pdev) || !SetUpRotatedDesktop(pdev) ||
      !SetUpInvertedDesktop(pdev) || !InitPointer(pdev))
    return nullptr;
  // Without room for the pattern cache colour brushes go to the graphics engine.
  DvPatternCacheCreate(pdev);
  if (!DvGlyphCacheCreate(pdev)) return nullptr;
  // Without it image loads go through the stream.
  DvStagingCreate(pdev);
  // Without the blend's template the engine is not offered the alpha blend.
  if (!SetUpAlphaTemplate(pdev)) pdev->hooks &= ~HOOK_ALPHABLEND;

  RECTL desktop{0, 0, static_cast<LONG>(pdev->desktop_width),
                static_cast<LONG>(pdev->desktop_height)};
  pdev->clip = EngCreateClip();
  if (pdev->clip == nullptr) return nullptr;
  pdev->clip->iDComplexity = DC_RECT;
  pdev->clip->iFComplexity = FC_RECT;
  pdev->clip->rclBounds = desktop;
  if (!CreateWholeMemory(pdev)) return nullptr;
  pdev->desktop = static_cast<DvDeviceSurface*>(DvPoolTake(&pdev->heap.surfaces));
  if (pdev->desktop == nullptr) return nullptr;
  // Bit 11 of the attributes becomes the kind: 0x0800 gives 1, 0x0400 gives 0.
  pdev->desktop->kind = (pdev->attributes >> 11) & 1;
  pdev->desktop->width = pdev->desktop_width;
  pdev->desktop->height = pdev->desktop_height;
  pdev->desktop->pdev = pdev;
  pdev->desktop->bitmap = pdev->heap.desktop;
  pdev->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(pdev->desktop),
                                         SIZEL{desktop.right, desktop.bottom},
                                         pdev->bitmap_format);
  pdev->desktop->hsurf = pdev->surface;
  if (pdev->surface == nullptr) return nullptr;
  pdev->surface_enabled = 1;
  SetSurfaceActive(pdev, 1);
  // The hooks are handed over here, so changes such as dropping HOOK_ALPHABLEND must come earlier.
  // HOOK_SYNCHRONIZE makes the engine call SynchronizeSurface.
  if (!EngAssociateSurface(pdev->surface, pdev->hdev, pdev->hooks | HOOK_SYNCHRONIZE))
    return nullptr;
  // Without the zeroing flag the buffer's contents are undefined until written.
  pdev->scratch = EngAllocMem(0, 16384, kDvTag);
  if (pdev->scratch == nullptr) return nullptr;
  LoadDevicePalette(pdev);
  DvWrite32(pdev, video_private::chip::kStatus,
            DvRead32(pdev, video_private::chip::kStatus) | (1u << 29));
  return pdev->surface;
}

void DisableSurface(DHPDEV dhpdev) {
  auto* pdev = reinterpret_cast<DvPdev*>(dhpdev);
  if (pdev == nullptr) return;
  if (pdev->registers != nullptr) {
    DvWrite32(pdev, video_private::chip::kStatus,
              DvRead32(pdev, video_private::chip::kStatus) & ~(1u << 29));
    // Waits for outstanding commands before the memory and objects they may use are released.
    if (DvStream(pdev) != nullptr) DvStreamSynchronize(pdev);
  }
  if (pdev->registers != nullptr) {
    ReleaseRotatedDesktop(pdev);
    ReleaseInvertedDesktop(pdev);
  }
  DvPatternCacheRelease(pdev);
  DvGlyphCacheRelease(pdev);
  ReleaseAlphaTemplate(pdev);
  ReleaseSurfaceObjects(pdev);
  ReleasePointer(pdev);
  DvStagingRelease(pdev);
  ReleaseSurfaceHeap(pdev);
  UnmapHardware(pdev);
  if (pdev->shared != nullptr) pdev->shared->EngineOwner = 0;
  pdev->flags |= kDvFlagEngineNotOwned;
  pdev->surface_enabled = 0;
}

BOOL AssertMode(DHPDEV dhpdev, BOOL enable) {
  auto* pdev = reinterpret_cast<DvPdev*>(dhpdev);
  if (pdev == nullptr) return FALSE;
  if (!enable) {
    if (pdev->registers == nullptr) return FALSE;
    DvPointerModeSwitch(pdev, FALSE);
    Quiesce(pdev);
    DvGlyphCacheFlush(pdev);  // video memory may be lost while the device is away
    if (!PrepareHeapForModeChange(pdev, FALSE)) {
      DvPointerModeSwitch(pdev, TRUE);
      return FALSE;
    }
    // Again, because the glyph flush and the heap's preparation came after the first wait, and the
    // engine must be idle at the reset.
    Quiesce(pdev);
    DvWaitFifo(pdev, 16);
    DvWaitEngineIdle(pdev);
    if (!DvRequest(pdev->driver, IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0)) return FALSE;
    // From here StretchBlt skips its begin and end steps for this device.
    pdev->surface_enabled = 0;
    SetSurfaceActive(pdev, 0);
    return TRUE;
  }
  ReloadStreamOperations(pdev);
  ULONG all = 0xFFFFFFFF;
  VIDEO_MODE_INFORMATION mode{};
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_CHECK_DEVICE, &all, sizeof all, nullptr, 0) ||
      !SelectMode(pdev, pdev->driver, &pdev->request, &mode))
    return FALSE;
  pdev->mode_index = mode.ModeIndex;
  // The set-up maps the windows again: the earlier mappings go first, and the engine's bitmap
  // over video memory follows the new one.
  ReleaseWholeMemory(pdev);
  UnmapHardware(pdev);
  if (!SetUpHardwareForMode(pdev) || !CreateWholeMemory(pdev)) return FALSE;
  // Device bitmaps keep processor addresses into the frame buffer, which StretchTargetOf hands
  // out, and the new mapping may lie elsewhere. Hence this follows the mapping and precedes any
  // drawing.
  RebaseSurfaceHeap(pdev);
  DvGlyphCacheRebase(pdev);
  PrepareHeapForModeChange(pdev, TRUE);
  pdev->surface_enabled = 1;
  DvPatternCacheForget(pdev);
  if (pdev->shared->DeviceFlag400) pdev->flags |= kDvFlagShared400;
  SetSurfaceActive(pdev, 1);
  DvPointerModeSwitch(pdev, TRUE);
  return TRUE;
}

void SynchronizeSurface(SURFOBJ* surface, RECTL*, FLONG flags) {
  if (surface == nullptr || surface->dhpdev == nullptr) return;
  auto* pdev = reinterpret_cast<DvPdev*>(surface->dhpdev);
  CommandStream* stream = DvStream(pdev);
  if (stream == nullptr || pdev->registers == nullptr) return;
  // With either low bit set the call never waits; it kicks the stream at most. With flags of 0 it
  // goes on to the full wait, for the whole engine whatever the rectangle.
  if (flags & 3) {
    if (stream->options & streamopt::kUnaligned) DvStreamKick(pdev);
    return;
  }
  DvSynchronizeForCpu(pdev);
}

}  // namespace dvddi
