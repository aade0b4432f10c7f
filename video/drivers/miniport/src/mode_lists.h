// The driver-wide mode lists (resolutions with their orientation flags, pixel depths) and the
// user timings stored per resolution.
#pragma once
#include <cstddef>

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
// Writes `value` in decimal without leading zeros at name[*at] and ends the text.
void AppendDecimal(WCHAR* name, ULONG* at, ULONG value);

// A monitor's stored timing for one mode (44 bytes; 28 are written for modes other than TV).
#pragma pack(push, 1)
typedef struct _MONITOR_MODE_VALUE {
  uint8_t Kind;  // MONITOR_MODE_*
  uint8_t Reserved1;
  uint16_t Refresh;
  uint32_t LineFrequency, PixelClock;
  uint16_t HFrontPorch, HSyncWidth, HBackPorch, VFrontPorch, VSyncWidth, VBackPorch;
  uint32_t TimingFlags;
  uint32_t Reserved[4];
} MONITOR_MODE_VALUE;
#pragma pack(pop)
static_assert(sizeof(MONITOR_MODE_VALUE) == 44);
static_assert(offsetof(MONITOR_MODE_VALUE, LineFrequency) == 4);
static_assert(offsetof(MONITOR_MODE_VALUE, HFrontPorch) == 12);
static_assert(offsetof(MONITOR_MODE_VALUE, VBackPorch) == 22);
static_assert(offsetof(MONITOR_MODE_VALUE, TimingFlags) == 24);
#define MONITOR_MODE_FORBIDDEN 0
#define MONITOR_MODE_ONLY 1
#define MONITOR_MODE_ADD 2
#define MONITOR_MODE_KEEP 255
BOOLEAN MonitorModeRead(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                        const VIDEO_PRIV_MODE_RECORD* mode, MONITOR_MODE_VALUE* value);
BOOLEAN MonitorModeWrite(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                         const VIDEO_PRIV_MODE_RECORD* mode, const MONITOR_MODE_VALUE* value);
BOOLEAN MonitorModeDelete(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                          const VIDEO_PRIV_MODE_RECORD* mode);

// Sizes (mode_sizes.cpp).
extern const USHORT StandardSizes[7][2];
#define KNOWN_SIZE_LIMIT 127
typedef struct _V310_KNOWN_SIZES {
  ULONG Size[KNOWN_SIZE_LIMIT + 1][2];  // ended by a zero width
} V310_KNOWN_SIZES;
extern V310_KNOWN_SIZES g_KnownSizes;
BOOLEAN AddKnownSize(ULONG width, ULONG height);
ULONG KnownSizeIndex(ULONG width, ULONG height);  // KNOWN_SIZE_LIMIT when not listed
ULONG FilterSmallModes(VIDEO_PRIV_MODE_RECORD* records, ULONG byte_count, BOOLEAN enabled);
