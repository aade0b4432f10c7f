// What the mode setting keeps per adapter: the display configuration the settings and monitors
// give, the colour count of the depth set, the surface start of the head and whether a mode is
// on the screen.
#pragma once
#include "miniport_os.h"
#include "video_private_hal.h"

#define MODE_PIPELINE_STEPS 8

// A head's limits: sizes, line frequency (kHz) and refresh (Hz) windows, the exact refresh and
// the aspect classes allowed.
typedef struct _HEAD_LIMITS {
  LONG MaxWidth, MaxHeight, MinWidth, MinHeight;
  LONG MinLine, MaxLine, MinRefresh, MaxRefresh, ExactRefresh;
  LONG AspectMask;
} HEAD_LIMITS;

#pragma pack(push, 1)
typedef struct _DisplayConfiguration {
  ULONG Configuration;  // 1 single, 2 second CRTC, 4/8 spans, 16 clone, 64 TV
  UCHAR SourceIds[MODE_PIPELINE_STEPS];
  UCHAR StepFlags[MODE_PIPELINE_STEPS];
  UCHAR MergeIds[MODE_PIPELINE_STEPS];
  ULONG ConfigFlags;  // bit 0 clone from CRTC 2, bit 4 own pruning
  HEAD_LIMITS Limits[2];
  ULONG Options;  // bit 0 always, bit 2 dual view, bit 3 portrait, bit 4 landscape
  ULONG CurrentPair[8];
  ULONG Reserved;
} DisplayConfiguration;
#pragma pack(pop)
static_assert(sizeof(DisplayConfiguration) == 152);

struct _ModeTableEntry;

// What the settings decide for the chip at initialisation.
typedef struct _V310_RUN_FLAGS {
  BOOLEAN Uswc;  // write combining stays off
  BOOLEAN HeadActivity[2];
  UCHAR DriverFlags[2];
  BOOLEAN BusMaster;
  BOOLEAN Chipset1531;  // the host bridge 10B9:1531 is present
  BOOLEAN SetUp;        // the adapter's settings were applied
  BOOLEAN UserTimings;  // some listed resolution has a user timing
  ULONG PanelWidth, PanelType;
  ULONG VgaFixupTable;  // 0 none, 1 panels 1280 pixels wide, 2 other panels
} V310_RUN_FLAGS;

typedef struct _V310_MODE_STATE {
  DisplayConfiguration Display;
  DisplayConfiguration Pending;   // a mode request tried before it is taken
  struct _ModeTableEntry* Table;  // the head's mode table, ended by a desktop width of 0xFFFF
  ULONG TableCapacity;
  BOOLEAN TableBuilt;
  ULONG ModeCount;
  ULONG CurrentMode;
  BOOLEAN CurrentValid;  // a mode was set since the last reset
  VIDEO_MODE_INFORMATION CurrentInformation;
  VIDEO_PRIV_MODE_RECORD Programmed[2];
  ULONG ViewStart[2][2];
  ULONG ColorCount;
  ULONG SurfaceStart;  // in pixels
  BOOLEAN HasMode;
  UCHAR* Profile[2];  // per head: the monitor profile's records, read on first use
  BOOLEAN TvChildWanted, TvChild;
  ULONG PanOffset[2][2];  // the display starts a TV switch of two heads keeps
  V310_RUN_FLAGS Run;
} V310_MODE_STATE;
