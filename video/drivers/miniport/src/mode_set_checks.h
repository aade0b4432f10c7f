// The mode setting's checks of a head record: the TV sizes, memory and bandwidth, and the
// drawing engine's set-up for a depth.
#pragma once
#include "miniport.h"

#define MODE_TV_SIZE 0x90020112u
#define MODE_DESKTOP_KEPT_SMALL 0x50020113u
#define MODE_NO_MEMORY 0x90032020u
#define MODE_NO_BANDWIDTH 0x9001C250u
// Bytes per second a display may read.
#define MODE_BANDWIDTH_LIMIT 393216000ull

// Usable video memory of the adapter, halved in dual view.
ULONG UsableMemory(PVIDEO_PRIV_DEVICE_EXTENSION extension, BOOLEAN dual_view);
ULONG MemoryCheck(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                  BOOLEAN dual_view);
ULONG AdjustAndCheckMemory(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                           ULONG desktop_width, ULONG desktop_height, BOOLEAN dual_view);
ULONG BandwidthCheck(PHAL state, const VIDEO_PRIV_MODE_RECORD* record);
ULONG SetPixelDepth(PVIDEO_PRIV_DEVICE_EXTENSION extension, const VIDEO_PRIV_MODE_RECORD* record);
ULONG FinishDepthSetUp(PHAL state, const VIDEO_PRIV_MODE_RECORD* record);
ULONG ClearSurface(PVIDEO_PRIV_DEVICE_EXTENSION extension, const VIDEO_PRIV_MODE_RECORD* record,
                   ULONG colour);
