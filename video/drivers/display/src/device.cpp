// The device record: created for the chosen mode (DrvEnablePDEV), completed, handed over on a
// mode change and released.
#include <cstring>

#include "capabilities.h"
#include "stretch.h"

namespace {

// Needs inverted set beforehand. Without a usable size pair the display equals the desktop. For
// attributes with bits 23 and 24 set and index 5, pairs[10] and pairs[11] of 2560 and 1024 give a
// display of 1280 by 1024 when not rotated.
void ApplySpans(DvPdev* pdev, const VIDEO_MODE_INFORMATION& mode, BOOL have_pairs,
                const uint32_t* pairs) {
  const ULONG a = mode.DriverSpecificAttributeFlags;
  pdev->desktop_width = mode.VisScreenWidth;
  pdev->desktop_height = mode.VisScreenHeight;
  pdev->display_width = pdev->desktop_width;
  pdev->display_height = pdev->desktop_height;
  pdev->rotated = (a >> 15) & 1;
  if (pdev->rotated) pdev->inverted = 0;
  const ULONG index = (a >> 16) & 0x7F;
  // Index 0x7F stands for no pair; the 1024 bytes of the list hold 128 pairs of 8 bytes each.
  if (!have_pairs || index == 0x7F || index >= 1024 / 8) return;
  pdev->display_width = pairs[2 * index];
  pdev->display_height = pairs[2 * index + 1];
  if (pdev->rotated) {
    const ULONG t = pdev->display_width;
    pdev->display_width = pdev->display_height;
    pdev->display_height = t;
  }
  // Compared before the halving below, and used only when bit 23 is clear.
  const bool smaller = pdev->display_width < pdev->desktop_width ||
                       pdev->display_height < pdev->desktop_height;
  if (a & (1u << 23)) {
    pdev->span_panned = 1;
    if (a & (1u << 24)) {
      pdev->span_side_by_side = 1;
      if (!pdev->rotated) pdev->display_width /= 2;
      pdev->display_smaller = 1;
    }
    if (a & (1u << 25)) {
      pdev->span_stacked = 1;
      if (!pdev->rotated) pdev->display_height /= 2;
      pdev->display_smaller = 1;
    }
  } else if (smaller && !pdev->rotated && !pdev->inverted) {
    pdev->display_smaller = 1;
  }
}

// Reads the depth, pitch and spans, so it runs after they are stored. A smaller display of 1152 on
// a 1280 desktop gives 4, one of 1024 gives 2; a 1600 desktop matches no case and stays 0.
void AlignedZooms(DvPdev* pdev) {
  ULONG z = 0;
  const ULONG dw = pdev->display_width, w = pdev->desktop_width;
  if (pdev->bpp == 8 && pdev->bitmap_pitch == 1152) {
    z = 4;
  } else if (pdev->display_smaller) {
    if (w == 2048 || w == 1280)
      z = dw == 1152 ? 4 : 2;
    else if (w >= 1800)
      z = dw >= 1152 ? 4 : (dw == 640 || dw == 800) ? 2 : 0;
  }
  if (pdev->bpp == 24 && dw == 1800) z = 6;
  pdev->aligned_zooms = z;
}

}  // namespace

// Fails only when SelectMode does, before caps or info is written. The driver settings must
// already be in pdev->options, since inverted_modes and async_pointer are used here.
BOOL InitModeState(DvPdev* pdev, GDIINFO* caps, DEVINFO* info, const DEVMODEW* request) {
  VIDEO_MODE_INFORMATION mode{};
  if (!SelectMode(pdev, pdev->driver, request, &mode)) return FALSE;
  pdev->mode_index = mode.ModeIndex;
  pdev->request_width = request->dmPelsWidth;
  pdev->request_height = request->dmPelsHeight;
  pdev->request_bpp = request->dmBitsPerPel;
  pdev->request_refresh = request->dmDisplayFrequency;
  pdev->request = *request;
  ULONG list = 3;
  uint32_t pairs[256] = {};
  // A failure here does not fail the mode: ApplySpans then leaves the display size equal to the
  // desktop.
  const BOOL have_pairs = DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_MODE_LISTS, &list,
                                    sizeof list, pairs, sizeof pairs);
  pdev->inverted = pdev->options.inverted_modes != 0;
  ApplySpans(pdev, mode, have_pairs, pairs);
  pdev->red_mask = mode.RedMask;
  pdev->green_mask = mode.GreenMask;
  pdev->blue_mask = mode.BlueMask;
  pdev->bitmap_pitch = mode.VideoMemoryBitmapWidth;
  pdev->bitmap_height = mode.VideoMemoryBitmapHeight;
  pdev->bpp = mode.NumberOfPlanes * mode.BitsPerPlane;
  // Rounds up to whole bytes, so 15 bits take 2 and 24 bits take 3.
  pdev->bytes_pp = (pdev->bpp + 7) / 8;
  pdev->pitch = mode.ScreenStride;
  pdev->total_bytes = pdev->pitch * pdev->bitmap_height;
  pdev->attributes = mode.DriverSpecificAttributeFlags;
  pdev->frequency = mode.Frequency;
  pdev->dac_red = mode.NumberRedBits;
  pdev->dac_green = mode.NumberGreenBits;
  pdev->dac_blue = mode.NumberBlueBits;
  pdev->hooks = 0x39529;

  FillCapabilityTemplate(caps);
  caps->ulHorzSize = mode.XMillimeter;
  caps->ulVertSize = mode.YMillimeter;
  caps->ulHorzRes = caps->ulPanningHorzRes = pdev->desktop_width;
  caps->ulVertRes = caps->ulPanningVertRes = pdev->desktop_height;
  caps->cBitsPixel = pdev->bpp;
  caps->cPlanes = 1;
  caps->ulDACRed = mode.NumberRedBits;
  caps->ulDACGreen = mode.NumberGreenBits;
  caps->ulDACBlue = mode.NumberBlueBits;
  caps->ulVRefresh = mode.Frequency;
  caps->ulLogPixelsX = caps->ulLogPixelsY = request->dmLogPixels;
  FillDeviceTemplate(info);
  // Adding works like setting the bit, because 0x1000 is clear in the template's 0x29052C.
  if (pdev->options.async_pointer) info->flGraphicsCaps += 0x1000;

  const DvDepthValues* d = DepthValues(pdev->bpp);
  pdev->bitmap_format = d->bitmap_format;
  pdev->access_word = d->access_word;
  pdev->color_key_mask = d->color_key_mask;
  pdev->pixel_mask = d->pixel_mask;
  pdev->alpha_mask = d->alpha_mask;
  std::memcpy(pdev->pattern_constants, d->pattern_constants, sizeof d->pattern_constants);
  if (pdev->bpp == 32 && pdev->board == 17) pdev->pattern_constants[2] = 4;
  if (pdev->bpp == 8) {
    info->flGraphicsCaps2 &= ~0x10u;
    // 6 DAC bits give a shift of 2 and 8 give 0; the test keeps more than 8 from wrapping below
    // zero.
    pdev->palette_shift = mode.NumberRedBits <= 8 ? 8 - mode.NumberRedBits : 0;
  } else {
    caps->ulNumColors = 0xFFFFFFFF;
    caps->ulNumPalReg = 0;
    caps->ulHTOutputFormat = d->halftone_format;
    info->iDitherFormat = d->dither_format;
    // Together with the mask after AlignedZooms this turns the template's 0x29052C into 0x210500
    // when async_pointer is off; an 8-bit mode keeps these two bits and ends with 0x290520.
    info->flGraphicsCaps &= ~(0x80000u | 0x20u);
  }
  AlignedZooms(pdev);
  info->flGraphicsCaps &= ~0xCu;
  info->flGraphicsCaps2 |= 0xC0;
  return TRUE;
}

// Also takes a record that DvEnablePdev gave up on half way, which works because the allocation
// was zeroed: registers is null until something sets it. The memory goes last, as the steps before
// it use the record.
void DvReleasePdev(DvPdev* pdev) {
  if (pdev == nullptr) return;
  DvUnregisterDeviceEscapes(pdev);
  if (pdev->registers != nullptr) {
    ReleaseRotatedDesktop(pdev);
    ReleaseInvertedDesktop(pdev);
  }
  ReleaseAlphaTemplate(pdev);  // a surface enable that failed after building it
  DeleteDevicePalette(pdev);
  EngFreeMem(pdev);
}

DHPDEV DvEnablePdev(DEVMODEW* dm, LPWSTR, ULONG, HSURF*, ULONG caps_size, ULONG* caps_out,
                    ULONG info_size, DEVINFO* info, HDEV, LPWSTR, HANDLE driver) {
  // The sizes are checked first because the templates clear a full GDIINFO and DEVINFO in the
  // caller's buffers.
  if (caps_size < sizeof(GDIINFO) || info_size < sizeof(DEVINFO) || dm == nullptr ||
      caps_out == nullptr || info == nullptr || driver == nullptr)
    return nullptr;
  auto* pdev = static_cast<DvPdev*>(EngAllocMem(FL_ZERO_MEMORY, sizeof(DvPdev), kDvTag));
  if (pdev == nullptr) return nullptr;
  pdev->driver = driver;
  uint64_t pointers[3] = {3, 0, 0};
  ULONG all = 0xFFFFFFFF;
  uint32_t heads[3] = {};
  BOOL ok = DvRequest(driver, IOCTL_VIDEO_PRIV_GET_KERNEL_POINTERS, pointers, sizeof pointers,
                      pointers, sizeof pointers) &&
            pointers[1] != 0 && pointers[2] != 0;
  if (ok) {
    pdev->shared = reinterpret_cast<VIDEO_PRIV_SHARED_BLOCK*>(static_cast<uintptr_t>(pointers[1]));
    pdev->hal = reinterpret_cast<const VIDEO_PRIV_HAL_STATE*>(static_cast<uintptr_t>(pointers[2]));
    ok = DvRequest(driver, IOCTL_VIDEO_PRIV_GET_HEAD_INFO, nullptr, 0, heads, sizeof heads);
  }
  if (ok) {
    ReadDriverSettings(pdev);
    ok = DvRequest(driver, IOCTL_VIDEO_PRIV_CHECK_DEVICE, &all, sizeof all, nullptr, 0);
  }
  // Each step runs only if the ones before it succeeded, and the single exit below releases the
  // record for all of them.
  ok = ok && InitModeState(pdev, reinterpret_cast<GDIINFO*>(caps_out), info, dm) &&
       CreateDevicePalette(pdev, info);
  if (ok) {
    pdev->rop_copy = 0xCCCC;
    ok = GetInterlockedFunctions(driver, &pdev->interlocked);
  }
  if (!ok) {
    DvReleasePdev(pdev);
    return nullptr;
  }
  if (pdev->shared->DeviceFlag400) pdev->flags |= kDvFlagShared400;
  // Registered after the last step that can fail, so a record about to be released is not
  // registered here.
  DvRegisterDeviceEscapes(pdev);
  return reinterpret_cast<DHPDEV>(pdev);
}

namespace dvddi {

void CompletePdev(DHPDEV dhpdev, HDEV hdev) { reinterpret_cast<DvPdev*>(dhpdev)->hdev = hdev; }

void DisablePdev(DHPDEV dhpdev) { DvReleasePdev(reinterpret_cast<DvPdev*>(dhpdev)); }

// Refuses a null new device, but a null old one only skips the copying. The new device gets
// kDvFlagEngineNotOwned either way.
BOOL ResetPdev(DHPDEV old_pdev, DHPDEV new_pdev) {
  auto* to = reinterpret_cast<DvPdev*>(new_pdev);
  if (to == nullptr) return FALSE;
  // The pointer's position, size and state flags go to the new device.
  if (const auto* from = reinterpret_cast<const DvPdev*>(old_pdev)) {
    const DvPointer& a = from->pointer;
    DvPointer& b = to->pointer;
    b.x = a.x, b.y = a.y, b.previous_x = a.previous_x, b.previous_y = a.previous_y;
    b.width = a.width, b.height = a.height;
    b.flags = a.flags;
  }
  if (to->shared != nullptr) to->shared->EngineOwner = 0;
  to->flags |= kDvFlagEngineNotOwned;
  return TRUE;
}

// Only type 2 is handled, where data points to a POINTL with the new origin; other types are
// ignored.
void Notify(SURFOBJ* surface, ULONG type, PVOID data) {
  if (type != 2 || surface == nullptr || data == nullptr || surface->dhpdev == nullptr) return;
  auto* pdev = reinterpret_cast<DvPdev*>(surface->dhpdev);
  const POINTL* origin = static_cast<const POINTL*>(data);
  pdev->origin_x = origin->x;
  pdev->origin_y = origin->y;
}

}  // namespace dvddi
