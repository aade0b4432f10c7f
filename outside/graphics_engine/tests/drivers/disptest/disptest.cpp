// A small display driver written against the graphics engine's interface alone: it lists the
// miniport's 32-bit modes, creates its device for the requested one, sets the mode and maps video
// memory for its surface, and draws every hooked call with the engine's own routines on a bitmap
// over that memory. Full screen resets the device; coming back sets the mode again.
#include <ntddk.h>
#include <ntddvdeo.h>
#include <winddi.h>

#include <cstring>

namespace {

// Gives the engine a table of Drv entry points through DrvEnableDriver, and everything else is
// reached through that table. A device starts in DtEnablePdev, receives its engine handle in
// DtCompletePdev and gets its screen in DtEnableSurface; DtDisableSurface and DtDisablePdev undo
// this in reverse. One DtDevice record carries the state between these calls and travels as the
// DHPDEV and as the screen surface's dhsurf. Drawing entries swap the screen surface for the
// locked bitmap through DtBits and pass the call to the matching Eng routine, or return FALSE to
// leave the work to the engine.
constexpr ULONG kDtTag = 0x74736444;  // "Ddst" in memory
// Each flag here needs its Drv entry in g_dt_functions, since the engine calls that entry for a
// surface associated with the flag. Add or remove the two together.
constexpr FLONG kDtHooks = HOOK_BITBLT | HOOK_COPYBITS | HOOK_LINETO | HOOK_STROKEPATH |
                           HOOK_TEXTOUT | HOOK_STRETCHBLT | HOOK_ALPHABLEND | HOOK_TRANSPARENTBLT |
                           HOOK_GRADIENTFILL | HOOK_FILLPATH | HOOK_STROKEANDFILLPATH | HOOK_PAINT |
                           HOOK_PLGBLT | HOOK_STRETCHBLTROP;

// Allocated zeroed in DtEnablePdev, so a null handle or pointer means "not acquired yet".
// DtDisableSurface relies on that to release a half-built surface.
struct DtDevice {
  HANDLE driver;
  // Null until DtCompletePdev stores it; DtEnableSurface and DtCreateDeviceBitmap both need it for
  // EngAssociateSurface.
  HDEV hdev;
  // A copy of the miniport's record, whose ModeIndex is what DtSetMode sends and DtResetPdev
  // compares.
  VIDEO_MODE_INFORMATION mode;
  // Non-null only while video memory is mapped, and the address handed back to the miniport to
  // unmap it.
  PVOID frame_buffer;
  HSURF bitmap;        // the engine's bitmap over video memory
  SURFOBJ* bits;       // locked while the surface is enabled
  HSURF surface;       // the device surface the engine sees
  HPALETTE palette;
  ULONG fonts_destroyed;
};

// The modes of the miniport in the record the engine asks for; null when there are none.
VIDEO_MODE_INFORMATION* DtQueryModes(HANDLE driver, ULONG* count) {
  // Two requests are needed: the first gives the count and record size, the second fills a buffer
  // of that size. On success the caller owns the returned array and must release it with
  // EngFreeMem; on failure count stays 0.
  VIDEO_NUM_MODES n{};
  DWORD returned = 0;
  *count = 0;
  // The record length must equal this driver's own structure, because callers index the result as
  // a plain array and a different stride would misread each record after the first.
  if (EngDeviceIoControl(driver, IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES, nullptr, 0, &n, sizeof n,
                         &returned) != NO_ERROR ||
      n.NumModes == 0 || n.ModeInformationLength != sizeof(VIDEO_MODE_INFORMATION))
    return nullptr;
  const ULONG bytes = n.NumModes * sizeof(VIDEO_MODE_INFORMATION);
  auto* modes = static_cast<VIDEO_MODE_INFORMATION*>(EngAllocMem(FL_ZERO_MEMORY, bytes, kDtTag));
  if (modes == nullptr) return nullptr;
  // A short answer counts as a failure too, so callers never walk records that the miniport did
  // not fill.
  if (EngDeviceIoControl(driver, IOCTL_VIDEO_QUERY_AVAIL_MODES, nullptr, 0, modes, bytes,
                         &returned) != NO_ERROR ||
      returned < bytes) {
    EngFreeMem(modes);
    return nullptr;
  }
  *count = n.NumModes;
  return modes;
}

// Shared by DtGetModes and DtEnablePdev, so the modes offered and the modes accepted follow the
// same test: one plane, 32 bits, graphics rather than text.
bool DtUsable(const VIDEO_MODE_INFORMATION& m) {
  return m.NumberOfPlanes == 1 && m.BitsPerPlane == 32 && (m.AttributeFlags & VIDEO_MODE_GRAPHICS);
}

// The engine's bitmap for a surface the engine hands back (the device surface is drawn through
// the bitmap over video memory).
SURFOBJ* DtBits(SURFOBJ* so) {
  // The cast relies on dhsurf being the DtDevice pointer that DtEnableSurface passes to
  // EngCreateDeviceSurface. The result is null outside the span between enabling and disabling the
  // surface, when no bitmap is locked.
  if (so != nullptr && so->iType == STYPE_DEVICE && so->dhsurf != nullptr)
    return reinterpret_cast<DtDevice*>(so->dhsurf)->bits;
  // Null passes through as null, so callers can hand over an optional source without testing it.
  return so;
}

// Works in two passes for the engine: with a null buffer it returns the bytes needed, otherwise
// the bytes written. With three usable modes the first pass returns 3 * sizeof(DEVMODEW). Zero
// means that the query failed or nothing was usable.
ULONG DtGetModes(HANDLE driver, ULONG size, DEVMODEW* out) {
  ULONG count = 0;
  VIDEO_MODE_INFORMATION* modes = DtQueryModes(driver, &count);
  if (modes == nullptr) return 0;
  ULONG written = 0;
  for (ULONG i = 0; i < count; ++i) {
    if (!DtUsable(modes[i])) continue;
    if (out == nullptr) {
      written += sizeof(DEVMODEW);
      continue;
    }
    // Written never exceeds size, so the unsigned subtraction cannot wrap. A buffer with room for
    // two and a half records receives two, and the loop stops instead of writing a partial third.
    if (size - written < sizeof(DEVMODEW)) break;
    DEVMODEW* d = reinterpret_cast<DEVMODEW*>(reinterpret_cast<BYTE*>(out) + written);
    std::memset(d, 0, sizeof *d);
    const char16_t name[] = u"disptest";
    // The size of the array includes the terminator: nine 16-bit units, 18 bytes.
    std::memcpy(d->dmDeviceName, name, sizeof name);
    d->dmSpecVersion = d->dmDriverVersion = 0x401;
    d->dmSize = sizeof(DEVMODEW);
    d->dmBitsPerPel = 32;
    d->dmPelsWidth = modes[i].VisScreenWidth;
    d->dmPelsHeight = modes[i].VisScreenHeight;
    d->dmDisplayFrequency = modes[i].Frequency;
    // Tells the reader which members hold values; the rest stay zero from the memset.
    d->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    written += sizeof(DEVMODEW);
  }
  EngFreeMem(modes);
  return written;
}

// Picks the mode, creates the palette and fills the engine's two capability records. The hardware
// is not switched here; that waits for DtEnableSurface. Every failure after the query frees what
// was already taken and returns null.
DHPDEV DtEnablePdev(DEVMODEW* dm, LPWSTR, ULONG, HSURF*, ULONG caps_size, ULONG* caps_out,
                    ULONG info_size, DEVINFO* info, HDEV, LPWSTR, HANDLE driver) {
  if (dm == nullptr || caps_size < sizeof(GDIINFO) || info_size < sizeof(DEVINFO) ||
      caps_out == nullptr || info == nullptr)
    return nullptr;
  ULONG count = 0;
  VIDEO_MODE_INFORMATION* modes = DtQueryModes(driver, &count);
  if (modes == nullptr) return nullptr;
  const VIDEO_MODE_INFORMATION* chosen = nullptr;
  // The first match in the miniport's order wins. A request for 640x480 with frequency 0 takes the
  // first usable 640x480 mode at whatever rate it has, while frequency 75 accepts only a mode
  // listed at 75.
  for (ULONG i = 0; i < count && chosen == nullptr; ++i)
    if (DtUsable(modes[i]) && modes[i].VisScreenWidth == dm->dmPelsWidth &&
        modes[i].VisScreenHeight == dm->dmPelsHeight &&
        (dm->dmDisplayFrequency == 0 || modes[i].Frequency == dm->dmDisplayFrequency))
      chosen = &modes[i];
  auto* d = chosen ? static_cast<DtDevice*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(DtDevice), kDtTag))
                   : nullptr;
  // Covers both no matching mode and a failed allocation; the mode list has to be released in
  // either case.
  if (d == nullptr) {
    EngFreeMem(modes);
    return nullptr;
  }
  d->driver = driver;
  // Copied by value before the list is freed, because chosen points into that list.
  d->mode = *chosen;
  EngFreeMem(modes);
  // The palette describes pixels by the mode's colour masks, so it has no colour table: the count
  // is 0 and the list null.
  d->palette = EngCreatePalette(PAL_BITFIELDS, 0, nullptr, d->mode.RedMask, d->mode.GreenMask,
                                d->mode.BlueMask);
  if (d->palette == nullptr) {
    EngFreeMem(d);
    return nullptr;
  }
  // The engine passes the capability buffer as ULONGs; the size test at the top makes sure a whole
  // GDIINFO fits before it is cleared and filled.
  auto* caps = reinterpret_cast<GDIINFO*>(caps_out);
  std::memset(caps, 0, sizeof *caps);
  caps->ulVersion = GDI_DRIVER_VERSION;
  caps->ulTechnology = DT_RASDISPLAY;
  caps->ulHorzRes = caps->ulPanningHorzRes = d->mode.VisScreenWidth;
  caps->ulVertRes = caps->ulPanningVertRes = d->mode.VisScreenHeight;
  caps->cBitsPixel = 32;
  caps->cPlanes = 1;
  caps->ulNumColors = 0xFFFFFFFF;
  caps->ulVRefresh = d->mode.Frequency;
  caps->ulLogPixelsX = caps->ulLogPixelsY = 96;
  std::memset(info, 0, sizeof *info);
  info->iDitherFormat = BMF_32BPP;
  // The engine uses this palette but the device still owns it, and DtDisablePdev deletes it.
  info->hpalDefault = d->palette;
  return reinterpret_cast<DHPDEV>(d);
}

// Has to run before DtEnableSurface, which associates its surface with this handle.
void DtCompletePdev(DHPDEV pdev, HDEV hdev) { reinterpret_cast<DtDevice*>(pdev)->hdev = hdev; }

// Sends only the mode's index, so it can be repeated at will: DtEnableSurface uses it for the
// first switch and DtAssertMode for the return from full screen.
bool DtSetMode(DtDevice* d) {
  VIDEO_MODE request{d->mode.ModeIndex};
  DWORD returned = 0;
  return EngDeviceIoControl(d->driver, IOCTL_VIDEO_SET_CURRENT_MODE, &request, sizeof request,
                            nullptr, 0, &returned) == NO_ERROR;
}

// Declared early because DtEnableSurface uses it as its cleanup path.
void DtDisableSurface(DHPDEV pdev);

// Sets the mode, maps video memory, lays an engine bitmap over it, then creates the device surface
// that the engine sees. Returns null on failure.
HSURF DtEnableSurface(DHPDEV pdev) {
  auto* d = reinterpret_cast<DtDevice*>(pdev);
  if (!DtSetMode(d)) return nullptr;
  VIDEO_MEMORY request{nullptr};
  VIDEO_MEMORY_INFORMATION memory{};
  DWORD returned = 0;
  // The mapping must hold every visible row, since the bitmap below writes straight into it. At
  // 640x480 with a stride of 2560 bytes that is 2560 * 480 = 1,228,800 bytes.
  if (EngDeviceIoControl(d->driver, IOCTL_VIDEO_MAP_VIDEO_MEMORY, &request, sizeof request, &memory,
                         sizeof memory, &returned) != NO_ERROR ||
      memory.FrameBufferBase == nullptr ||
      memory.FrameBufferLength < d->mode.ScreenStride * d->mode.VisScreenHeight)
    return nullptr;
  d->frame_buffer = memory.FrameBufferBase;
  const SIZEL size{static_cast<LONG>(d->mode.VisScreenWidth),
                   static_cast<LONG>(d->mode.VisScreenHeight)};
  // The miniport's stride is used rather than width * 4, as rows in video memory may be padded.
  // BMF_TOPDOWN puts row 0 at the start of the mapping, and BMF_NOZEROINIT leaves its contents
  // alone.
  d->bitmap = reinterpret_cast<HSURF>(EngCreateBitmap(size, static_cast<LONG>(d->mode.ScreenStride),
                                                      BMF_32BPP, BMF_TOPDOWN | BMF_NOZEROINIT,
                                                      d->frame_buffer));
  // The lock is held until DtDisableSurface, so drawing calls can use the pointer without locking
  // each time.
  d->bits = d->bitmap ? EngLockSurface(d->bitmap) : nullptr;
  // The device record goes in as dhsurf, which is how DtBits gets from the surface back to the
  // bitmap.
  d->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(d), size, BMF_32BPP);
  // The creation results are checked together, after all attempts, because DtDisableSurface copes
  // with any mix of made and missing pieces, including the mapping.
  if (d->bits == nullptr || d->surface == nullptr ||
      !EngAssociateSurface(d->surface, d->hdev, kDtHooks)) {
    DtDisableSurface(pdev);
    return nullptr;
  }
  return d->surface;
}

// Also cleans up for a failed DtEnableSurface, so each piece is tested before release. The order
// matters: the bitmap is unlocked before it is deleted, and deleted before the memory beneath it
// is unmapped. Clearing the members makes a second call do nothing.
void DtDisableSurface(DHPDEV pdev) {
  auto* d = reinterpret_cast<DtDevice*>(pdev);
  if (d->surface) EngDeleteSurface(d->surface);
  if (d->bits) EngUnlockSurface(d->bits);
  if (d->bitmap) EngDeleteSurface(d->bitmap);
  d->surface = d->bitmap = nullptr;
  d->bits = nullptr;
  if (d->frame_buffer) {
    VIDEO_MEMORY request{d->frame_buffer};
    DWORD returned = 0;
    EngDeviceIoControl(d->driver, IOCTL_VIDEO_UNMAP_VIDEO_MEMORY, &request, sizeof request, nullptr,
                       0, &returned);
    d->frame_buffer = nullptr;
  }
}

// Disabling only resets the hardware; the surface, bitmap and mapping stay in place, so enabling
// again needs no more than the mode set.
BOOL DtAssertMode(DHPDEV pdev, BOOL enable) {
  auto* d = reinterpret_cast<DtDevice*>(pdev);
  if (enable) return DtSetMode(d);
  DWORD returned = 0;
  return EngDeviceIoControl(d->driver, IOCTL_VIDEO_RESET_DEVICE, nullptr, 0, nullptr, 0,
                            &returned) == NO_ERROR;
}

// Frees only the palette and the record, so DtDisableSurface must have run first; afterwards the
// pointer to the surface's state would be gone.
void DtDisablePdev(DHPDEV pdev) {
  auto* d = reinterpret_cast<DtDevice*>(pdev);
  if (d == nullptr) return;
  if (d->palette) EngDeletePalette(d->palette);
  EngFreeMem(d);
}

void DtDisableDriver() {}

// The pattern of the drawing entries that forward: only source and destination go through DtBits,
// the other arguments pass unchanged, and the engine's result is returned as it is.
BOOL DtBitBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
              RECTL* rect, POINTL* from, POINTL* mask_at, BRUSHOBJ* brush, POINTL* origin,
              ROP4 rop) {
  return EngBitBlt(DtBits(dst), DtBits(src), mask, clip, xlate, rect, from, mask_at, brush, origin,
                   rop);
}

BOOL DtCopyBits(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* rect,
                POINTL* from) {
  return EngCopyBits(DtBits(dst), DtBits(src), clip, xlate, rect, from);
}

// Lines with a complex clip are left to the engine's path stroke, as a display driver may.
BOOL DtLineTo(SURFOBJ* so, CLIPOBJ* clip, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2,
              RECTL* bounds, MIX mix) {
  // FALSE tells the engine that nothing was drawn. A null clip, or one that is trivial or a single
  // rectangle, goes on to EngLineTo.
  if (clip != nullptr && clip->iDComplexity == DC_COMPLEX) return FALSE;
  return EngLineTo(DtBits(so), clip, brush, x1, y1, x2, y2, bounds, mix);
}

BOOL DtStrokePath(SURFOBJ* so, PATHOBJ* path, CLIPOBJ* clip, XFORMOBJ* xform, BRUSHOBJ* brush,
                  POINTL* origin, LINEATTRS* la, MIX mix) {
  return EngStrokePath(DtBits(so), path, clip, xform, brush, origin, la, mix);
}

BOOL DtTextOut(SURFOBJ* so, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque,
               BRUSHOBJ* fore, BRUSHOBJ* back, POINTL* origin, MIX mix) {
  // A per-font record, as a driver with a glyph cache keeps one; DrvDestroyFont frees it.
  if (font != nullptr && font->pvConsumer == nullptr)
    font->pvConsumer = EngAllocMem(FL_ZERO_MEMORY, 16, kDtTag);
  // A failed allocation does not stop the text: nothing here reads the record, and the next call
  // for this font tries again.
  return EngTextOut(DtBits(so), str, font, clip, extra, opaque, fore, back, origin, mix);
}

// Fonts that never reached DtTextOut have no record and are skipped. Clearing the pointer prevents
// a second free.
void DtDestroyFont(FONTOBJ* font) {
  if (font == nullptr || font->pvConsumer == nullptr) return;
  EngFreeMem(font->pvConsumer);
  font->pvConsumer = nullptr;
}

BOOL DtStretchBlt(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                  COLORADJUSTMENT* ca, POINTL* halftone, RECTL* to, RECTL* from, POINTL* mask_at,
                  ULONG mode) {
  return EngStretchBlt(DtBits(dst), DtBits(src), mask, clip, xlate, ca, halftone, to, from, mask_at,
                       mode);
}

BOOL DtAlphaBlend(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* to,
                  RECTL* from, BLENDOBJ* blend) {
  return EngAlphaBlend(DtBits(dst), DtBits(src), clip, xlate, to, from, blend);
}

BOOL DtTransparentBlt(SURFOBJ* dst, SURFOBJ* src, CLIPOBJ* clip, XLATEOBJ* xlate, RECTL* to,
                      RECTL* from, ULONG key, ULONG reserved) {
  return EngTransparentBlt(DtBits(dst), DtBits(src), clip, xlate, to, from, key, reserved);
}

BOOL DtGradientFill(SURFOBJ* so, CLIPOBJ* clip, XLATEOBJ* xlate, TRIVERTEX* vertices, ULONG count,
                    PVOID mesh, ULONG mesh_count, RECTL* extents, POINTL* dither, ULONG mode) {
  return EngGradientFill(DtBits(so), clip, xlate, vertices, count, mesh, mesh_count, extents,
                         dither, mode);
}

// The palette, pointer and gamma entries check what they are given and keep nothing (the
// driver's modes are not palette-driven, and it has no hardware pointer).
BOOL DtSetPalette(DHPDEV, PALOBJ* palette, FLONG, ULONG first, ULONG count) {
  ULONG colors[256];
  if (count == 0 || first + count > 256) return FALSE;
  // Succeeds only when the engine supplies as many colours as were asked for; a partial copy
  // counts as failure.
  return PALOBJ_cGetColors(palette, first, count, colors) == count;
}

ULONG DtSetPointerShape(SURFOBJ*, SURFOBJ* mask, SURFOBJ*, XLATEOBJ*, LONG, LONG, LONG, LONG,
                        RECTL*, FLONG) {
  // A monochrome pointer mask stacks the AND and XOR halves, so a 32x32 pointer arrives as 32x64.
  // A well-formed one is declined, which leaves the engine to draw the pointer in software;
  // anything else is an error.
  if (mask == nullptr || mask->sizlBitmap.cx != 32 || mask->sizlBitmap.cy != 64) return SPS_ERROR;
  return SPS_DECLINE;
}

void DtMovePointer(SURFOBJ*, LONG, LONG, RECTL*) {}

ULONG DtEscape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) {
  return 0;
}  // none supported

void DtNotify(SURFOBJ*, ULONG, PVOID) {}

void DtSynchronizeSurface(SURFOBJ*, RECTL*, FLONG) {}  // it draws synchronously

BOOL DtSetGammaRamp(DHPDEV, ULONG format, PVOID ramp) {
  return format == IGRF_RGB_256WORDS && ramp != nullptr;
}

// A device bitmap: an engine bitmap behind a device surface of the driver's own.
struct DtBitmap {
  HSURF bits;
  HSURF surface;
};

// The DtBitmap record becomes the new surface's dhsurf, and DtDeleteDeviceBitmap receives it back
// from there. The surface handle itself is returned as the HBITMAP.
HBITMAP DtCreateDeviceBitmap(DHPDEV pdev, SIZEL size, ULONG format) {
  auto* d = reinterpret_cast<DtDevice*>(pdev);
  auto* b = static_cast<DtBitmap*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(DtBitmap), kDtTag));
  if (b == nullptr) return nullptr;
  // With no pixel pointer the engine allocates the memory itself, unlike the screen bitmap, which
  // sits on the mapping.
  b->bits = reinterpret_cast<HSURF>(EngCreateBitmap(size, 0, format, BMF_TOPDOWN, nullptr));
  b->surface = EngCreateDeviceSurface(reinterpret_cast<DHSURF>(b), size, format);
  // The record was zeroed, so a handle that failed is null and only what exists is released.
  if (b->bits == nullptr || b->surface == nullptr || !EngAssociateSurface(b->surface, d->hdev, 0)) {
    if (b->surface) EngDeleteSurface(b->surface);
    if (b->bits) EngDeleteSurface(b->bits);
    EngFreeMem(b);
    return nullptr;
  }
  return reinterpret_cast<HBITMAP>(b->surface);
}

// Releases all that DtCreateDeviceBitmap made, with the record last because it holds both handles.
void DtDeleteDeviceBitmap(DHSURF dhsurf) {
  auto* b = reinterpret_cast<DtBitmap*>(dhsurf);
  if (b == nullptr) return;
  EngDeleteSurface(b->surface);
  EngDeleteSurface(b->bits);
  EngFreeMem(b);
}

// Paths and parallelograms are left to the engine, as a display driver may.
BOOL DtFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, BRUSHOBJ*, POINTL*, MIX, FLONG) {
  // HOOK_FILLPATH is set in kDtHooks, so the engine asks here first and does the fill itself on
  // FALSE.
  return FALSE;
}

BOOL DtStrokeAndFillPath(SURFOBJ*, PATHOBJ*, CLIPOBJ*, XFORMOBJ*, BRUSHOBJ*, LINEATTRS*, BRUSHOBJ*,
                         POINTL*, MIX, FLONG) {
  return FALSE;
}

BOOL DtPlgBlt(SURFOBJ*, SURFOBJ*, SURFOBJ*, CLIPOBJ*, XLATEOBJ*, COLORADJUSTMENT*, POINTL*,
              POINTFIX*, RECTL*, POINTL*, ULONG) {
  return FALSE;
}

// The region painted with the brush; only the copy pen is drawn here.
BOOL DtPaint(SURFOBJ* so, CLIPOBJ* clip, BRUSHOBJ* brush, POINTL* origin, MIX mix) {
  // A MIX holds the foreground operation in its low byte and the background one in the next.
  // R2_COPYPEN is 13, so the only value accepted is 0x0D0D.
  if (clip == nullptr || mix != (R2_COPYPEN | R2_COPYPEN << 8)) return FALSE;
  // The blit covers the clip's bounding rectangle, and the clip passed with it trims the drawing
  // to the region. PATCOPY reads only the brush, hence the null source.
  RECTL bounds = clip->rclBounds;
  return EngBitBlt(DtBits(so), nullptr, nullptr, clip, nullptr, &bounds, nullptr, nullptr, brush,
                   origin, ROP4_FROM_ROP3(R3_PATCOPY));
}

// A stretch with a raster operation: the source copy only.
BOOL DtStretchBltRop(SURFOBJ* dst, SURFOBJ* src, SURFOBJ* mask, CLIPOBJ* clip, XLATEOBJ* xlate,
                     COLORADJUSTMENT* ca, POINTL* halftone, RECTL* to, RECTL* from, POINTL* mask_at,
                     ULONG mode, BRUSHOBJ*, DWORD rop4) {
  // 0xCC is the source copy operation, and 0xCCCC asks for it in both foreground and background.
  // It uses no brush, so a plain EngStretchBlt gives the same result.
  if (rop4 != 0xCCCC) return FALSE;
  return EngStretchBlt(DtBits(dst), DtBits(src), mask, clip, xlate, ca, halftone, to, from, mask_at,
                       mode);
}

// A new device for a mode change takes over nothing but the hardware: the old device's mode must
// still run (the miniport answers it), else the change is refused. The new mode is set when the
// new surface is enabled.
BOOL DtResetPdev(DHPDEV old_pdev, DHPDEV new_pdev) {
  if (old_pdev == nullptr || new_pdev == nullptr || old_pdev == new_pdev) return FALSE;
  const auto* old_device = reinterpret_cast<DtDevice*>(old_pdev);
  VIDEO_MODE_INFORMATION current{};
  DWORD returned = 0;
  // If the old device was set to index 3 and the miniport now reports 5, or returns a short
  // record, the answer is FALSE.
  return EngDeviceIoControl(old_device->driver, IOCTL_VIDEO_QUERY_CURRENT_MODE, nullptr, 0,
                            &current, sizeof current, &returned) == NO_ERROR &&
         returned == sizeof current && current.ModeIndex == old_device->mode.ModeIndex;
}

// DirectDraw with one heap and no codes: the counts first, then the lists the engine sized.
BOOL DtGetDirectDrawInfo(DHPDEV pdev, void* halinfo, DWORD* heaps, void*, DWORD* fourccs, DWORD*) {
  if (pdev == nullptr || halinfo == nullptr || heaps == nullptr || fourccs == nullptr) return FALSE;
  *heaps = 1;
  *fourccs = 0;
  return TRUE;
}

BOOL DtEnableDirectDraw(DHPDEV pdev, void* callbacks, void* surface_callbacks, void*) {
  return pdev != nullptr && callbacks != nullptr && surface_callbacks != nullptr;
}

void DtDisableDirectDraw(DHPDEV) {}

// A routine as the function table holds it.
template <typename F>
PFN DtFn(F f) {
  // The cast drops the signature, so the compiler cannot check an entry against its index. Each
  // routine's parameters must match the engine's prototype by hand.
  return reinterpret_cast<PFN>(reinterpret_cast<void (*)()>(f));
}

// Entries are found by index, so their order is free. The table is static because the engine is
// given a pointer to it, which also leaves DtDisableDriver nothing to release.
DRVFN g_dt_functions[] = {
    {INDEX_DrvEnablePDEV, DtFn(DtEnablePdev)},
    {INDEX_DrvCompletePDEV, DtFn(DtCompletePdev)},
    {INDEX_DrvDisablePDEV, DtFn(DtDisablePdev)},
    {INDEX_DrvEnableSurface, DtFn(DtEnableSurface)},
    {INDEX_DrvDisableSurface, DtFn(DtDisableSurface)},
    {INDEX_DrvAssertMode, DtFn(DtAssertMode)},
    {INDEX_DrvDisableDriver, DtFn(DtDisableDriver)},
    {INDEX_DrvGetModes, DtFn(DtGetModes)},
    {INDEX_DrvBitBlt, DtFn(DtBitBlt)},
    {INDEX_DrvCopyBits, DtFn(DtCopyBits)},
    {INDEX_DrvLineTo, DtFn(DtLineTo)},
    {INDEX_DrvStrokePath, DtFn(DtStrokePath)},
    {INDEX_DrvTextOut, DtFn(DtTextOut)},
    {INDEX_DrvDestroyFont, DtFn(DtDestroyFont)},
    {INDEX_DrvStretchBlt, DtFn(DtStretchBlt)},
    {INDEX_DrvAlphaBlend, DtFn(DtAlphaBlend)},
    {INDEX_DrvTransparentBlt, DtFn(DtTransparentBlt)},
    {INDEX_DrvGradientFill, DtFn(DtGradientFill)},
    {INDEX_DrvSetPalette, DtFn(DtSetPalette)},
    {INDEX_DrvSetPointerShape, DtFn(DtSetPointerShape)},
    {INDEX_DrvMovePointer, DtFn(DtMovePointer)},
    {INDEX_DrvEscape, DtFn(DtEscape)},
    {INDEX_DrvNotify, DtFn(DtNotify)},
    {INDEX_DrvSynchronizeSurface, DtFn(DtSynchronizeSurface)},
    {INDEX_DrvIcmSetDeviceGammaRamp, DtFn(DtSetGammaRamp)},
    {INDEX_DrvCreateDeviceBitmap, DtFn(DtCreateDeviceBitmap)},
    {INDEX_DrvDeleteDeviceBitmap, DtFn(DtDeleteDeviceBitmap)},
    {INDEX_DrvFillPath, DtFn(DtFillPath)},
    {INDEX_DrvStrokeAndFillPath, DtFn(DtStrokeAndFillPath)},
    {INDEX_DrvPaint, DtFn(DtPaint)},
    {INDEX_DrvPlgBlt, DtFn(DtPlgBlt)},
    {INDEX_DrvStretchBltROP, DtFn(DtStretchBltRop)},
    {INDEX_DrvResetPDEV, DtFn(DtResetPdev)},
    {INDEX_DrvGetDirectDrawInfo, DtFn(DtGetDirectDrawInfo)},
    {INDEX_DrvEnableDirectDraw, DtFn(DtEnableDirectDraw)},
    {INDEX_DrvDisableDirectDraw, DtFn(DtDisableDirectDraw)},
};

}  // namespace

// Has C linkage so that it is exported under its plain name. The size is checked before any member
// is written, and the entry count comes from the table itself, so a new row needs no change here.
extern "C" BOOL DrvEnableDriver(ULONG, ULONG size, DRVENABLEDATA* data) {
  if (data == nullptr || size < sizeof(DRVENABLEDATA)) return FALSE;
  data->iDriverVersion = DDI_DRIVER_VERSION_NT5;
  data->c = sizeof g_dt_functions / sizeof g_dt_functions[0];
  data->pdrvfn = g_dt_functions;
  return TRUE;
}
