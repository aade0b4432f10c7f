// The rotated and inverted desktop: the engine draws into the desktop allocation in the
// desktop's own orientation, and the driver copies what changed into the scan-out image, turned a
// quarter (rotated) or a half (inverted), with the drawing engine's texture-mapped copy.
#pragma once
#include "display_os.h"

#include <cstdint>

struct DvPdev;

// Device flags set by a successful set-up, for the life of the device.
inline constexpr ULONG kDvFlagRotatedRefresh = 0x200;
inline constexpr ULONG kDvFlagInvertedRefresh = 0x800;

inline constexpr ULONG kDvViewEnd = 0xFFFFFFFF;  // an origin that ends a view list

// One side of a view, its fields in order.
struct DvViewRecord {
  uint32_t origin;  // byte offset of the first pixel in video memory
  uint32_t width, height;
  uint32_t pitch;  // pixels
  uint32_t bpp;
  uint32_t pixel_code;  // 1 8 bits, 2 15, 3 16, 6 32
  RECTL rects[2];
};
static_assert(sizeof(DvViewRecord) == 56);

struct DvView {
  RECTL desktop;  // the part of the desktop the view shows
  DvViewRecord desktop_record;
  RECTL screen;  // where its turned copy lies in the scan-out image
  DvViewRecord screen_record;
  ULONG direction;  // set: the view turns the other way
};

struct DvRotateState {
  ULONG layout;  // 1, 2, 4 or 8 plus the direction bits 0x10 / 0x20 of each head
  DvView views[2];
  DvView inverted;
  ULONG direction_count, clockwise;
  RECTL dirty;
  ULONG refresh_flags;  // bit 0: the dirty rectangle is to be refreshed
  ULONG expansion_pending;
  ULONG list_held;                       // this device holds the auxiliary list open
  ULONG desktop_offset, scanout_offset;  // bytes: the desktop allocation (D), the scan-out (S)
};

// The byte offsets of the desktop allocation and of the scan-out image, and the layout word;
// set before the desktops are set up.
void DvSetRotationLayout(DvPdev* pdev, ULONG desktop_offset, ULONG scanout_offset);
// Places the scan-out image and the desktop allocation of a turned desktop (FALSE: no room);
// without one both are the desktop start.
BOOL DvPlaceTurnedDesktop(DvPdev* pdev);
// Where the engine draws the desktop: the desktop allocation of a turned desktop.
ULONG DvDrawStartBytes(const DvPdev* pdev);
BOOL SetUpRotatedDesktop(DvPdev* pdev);
BOOL SetUpInvertedDesktop(DvPdev* pdev);
// Also run when the device goes: a surface enable that failed after the set-up is never
// disabled, and the list it holds open must not outlive it.
void ReleaseRotatedDesktop(DvPdev* pdev);
void ReleaseInvertedDesktop(DvPdev* pdev);
void RecordDirtyRect(SURFOBJ* destination, DvPdev* pdev, CLIPOBJ* clip, const RECTL* rect);
// After the graphics engine's routine drew on a turned desktop: the scan-out image takes what
// it drew. Answers what the drawing answered.
BOOL DvRefreshTurnedViews(BOOL drawn, SURFOBJ* dst, CLIPOBJ* clip, const RECTL* rect);
void RefreshRotatedDirty(DvPdev* pdev);
void RefreshInvertedDirty(DvPdev* pdev);
void RefreshRotatedViews(DvPdev* pdev, const RECTL* rect);
void RefreshInvertedView(DvPdev* pdev, const RECTL* rect);
// One refresh packet; the number of dwords written (35, or 0 when nothing was emitted).
struct DvRefreshCopy {
  ULONG source_origin, source_pitch, source_bpp;
  RECTL source;
  ULONG destination_origin, destination_pitch, destination_bpp;
  RECTL destination;
};
ULONG EmitRotatedRefresh(DvPdev* pdev, DvRefreshCopy copy, ULONG direction);
ULONG EmitInvertedRefresh(DvPdev* pdev, DvRefreshCopy copy);
void LoadExpansionTable(DvPdev* pdev);
// The engine's code of a pixel size (views and texels alike): 1 8 bits, 2 15, 3 16, 6 32.
ULONG DvPixelCode(ULONG bpp);
// Where a desktop point of a view lies in its screen rectangle (both relative to the rectangles'
// corners).
POINTL DvRotatedPoint(const DvView& view, POINTL p);
POINTL DvInvertedPoint(const DvView& view, POINTL p);
// The views of the scan-out image that drawing calls draw into themselves: the rotated views (one
// or two) or the inverted one; none on a desktop that is not turned.
ULONG DvTurnedViews(const DvPdev* pdev, const DvView* views[2]);
// Where a desktop point (or a rectangle within the view's desktop rectangle) lies, relative to
// the view's screen rectangle, whose corner is the screen record's origin.
POINTL DvViewPoint(const DvPdev* pdev, const DvView& view, POINTL desktop);
RECTL DvViewRect(const DvPdev* pdev, const DvView& view, const RECTL& desktop);
