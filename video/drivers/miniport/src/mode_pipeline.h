// The timing pipeline: the display configuration, its recipe of timing sources, the timings a
// head collects for a request, and the two heads' records of a desktop.
#pragma once
#include "miniport.h"

#define PIPELINE_MAX_RECORDS 10
#define PAIR_NO_FIT 0x900291D0u

// Step flags.
#define STEP_SIZE_WINDOW 0x01u
#define STEP_REFRESH_WINDOW 0x02u
#define STEP_ASPECT 0x04u
#define STEP_EXACT_REFRESH 0x08u
#define STEP_MONITOR 0x10u
#define STEP_FORBIDDEN 0x20u
#define STEP_STOP 0x40u
#define STEP_HARDWARE 0x80u

// A desktop request of two heads.
typedef struct _PAIR_REQUEST {
  ULONG Flags, Depth, DesktopWidth, DesktopHeight;
  ULONG HeadWidth[2], HeadHeight[2];
} PAIR_REQUEST;

typedef struct _PAIR_LISTS {
  VIDEO_PRIV_MODE_RECORD Records[2][PIPELINE_MAX_RECORDS];
  ULONG Count[2];
  VIDEO_PRIV_MODE_RECORD Pair[2];  // the built records
} PAIR_LISTS;

void BuildDisplayConfiguration(PVIDEO_PRIV_DEVICE_EXTENSION extension);
void ChooseRecipe(PVIDEO_PRIV_DEVICE_EXTENSION extension, DisplayConfiguration* configuration,
                  ULONG kind);
ULONG CollectTimings(PVIDEO_PRIV_DEVICE_EXTENSION extension, const DisplayConfiguration* config,
                     ULONG head, const VIDEO_PRIV_MODE_RECORD* request,
                     VIDEO_PRIV_MODE_RECORD* out);
ULONG BuildPair(PVIDEO_PRIV_DEVICE_EXTENSION extension, const PAIR_REQUEST* request,
                const DisplayConfiguration* config, VIDEO_PRIV_MODE_RECORD* records);
// The output-mode word's scaling bits for a configuration: clone scaling for a clone, TV scaling
// in its place where a late chip drives a TV alone (clone, span or the second head's extension).
void SetOutputScaling(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG configuration);
BOOLEAN PairTimings(PVIDEO_PRIV_DEVICE_EXTENSION extension, const PAIR_REQUEST* request,
                    DisplayConfiguration* config, PAIR_LISTS* lists);
