// Panning and zoom: the window of the desktop the display shows when it is smaller than the
// desktop or zoomed in, following the pointer; zoom levels through the miniport's mode selector.
// The zoom level and the pan origin themselves are the device's zoom_level, pan_x and pan_y.
#pragma once
#include "display_os.h"

struct DvPdev;

inline constexpr ULONG kDvZoomLevels = 3;

struct DvPanState {
  ULONG requested_zoom;
  LONG right, bottom;  // pan origin + display size >> zoom level
  ULONG mask_x[kDvZoomLevels], mask_y[kDvZoomLevels];
  ULONG limit_width, limit_height;  // the desktop extent the display start may reach
  ULONG zoom_in_progress;
  LONG pending_x, pending_y;
  ULONG pending;
};

// At every hardware set-up: level 0 selected, origin 0, the window and its alignment masks.
void DvResetPan(DvPdev* pdev);
BOOL SelectZoomLevel(DvPdev* pdev, ULONG level);
void SetZoomLevel(DvPdev* pdev, ULONG level, LONG x, LONG y);
BOOL ClampPan(DvPdev* pdev);
BOOL RequestDisplayStart(DvPdev* pdev, LONG x, LONG y);
void PanToPointer(DvPdev* pdev, LONG x, LONG y);
// Whether pointer moves move the window: the display is smaller than the desktop or zoomed.
BOOL DvPanFollowsPointer(const DvPdev* pdev);
// The escapes 0x504C4DE8 (move the display start) and 0x504C4DE9 (zoom level 0 to 4).
void DvPanEscape(DvPdev* pdev, LONG x, LONG y);
ULONG DvZoomEscape(DvPdev* pdev, ULONG level);
