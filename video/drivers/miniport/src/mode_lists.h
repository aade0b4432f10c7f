// The driver-wide mode lists (resolutions with their orientation flags, pixel depths) and the
// user timings stored per resolution.
#pragma once
#include "miniport.h"

typedef struct _USER_TIMING_NODE {
  ULONG Width, Height;
  USHORT Refresh, LineFrequency;
  ULONG PixelClock;
  USHORT HFrontPorch, HSyncWidth, HBackPorch, VFrontPorch, VSyncWidth, VBackPorch;
  ULONG TimingFlags;
  struct _USER_TIMING_NODE* Next;
} USER_TIMING_NODE;

typedef struct _V310_MODE_LISTS {
  BOOLEAN Built;
  PVIDEO_PRIV_DEVICE_EXTENSION Owner;  // the extension whose pool holds the arrays
  USHORT* Widths;
  USHORT* Heights;
  UCHAR* Flags;  // bit 0 width below height, bit 1 the swapped size is listed too
  UCHAR* Depths;
  BOOLEAN OwnResolutions, OwnDepths;
  ULONG ResolutionCount;
  ULONG DepthCount;
  ULONG ModeCapacity;
  USER_TIMING_NODE* UserTimings;
} V310_MODE_LISTS;

extern V310_MODE_LISTS g_ModeLists;

void BuildModeLists(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void RemovePixelDepth(UCHAR depth);
BOOLEAN UserTimingRead(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                       ULONG n);
BOOLEAN AnyUserTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension);
