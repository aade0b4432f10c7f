// Display timing arithmetic: totals, rounded division, double scan, the numbered timing
// operations, the generalized timing formula and the built-in timing table.
#pragma once
#include "miniport.h"

typedef struct _BUILT_IN_TIMING {
  ULONG Width, Height, Variant, Refresh, LineFrequency, PixelClock;
  ULONG HFrontPorch, HSyncWidth, HBackPorch, VFrontPorch, VSyncWidth, VBackPorch, TimingFlags;
} BUILT_IN_TIMING;
extern const BUILT_IN_TIMING BuiltInTimingTable[];

#define TIMING_INTERLACED 0x1u
#define TIMING_H_POSITIVE 0x4u
#define TIMING_V_POSITIVE 0x8u
#define TIMING_DOUBLE_SCAN 0x100u

ULONG RoundDiv(ULONG a, ULONG b);
uint64_t RoundDiv64(uint64_t a, uint64_t b);  // the same rule on 64 bits
ULONG TimingHTotal(const VIDEO_PRIV_MODE_RECORD* r);
ULONG TimingVTotal(const VIDEO_PRIV_MODE_RECORD* r);
ULONG DoubleScanTest(VIDEO_PRIV_MODE_RECORD* record);
void RecomputeClock(VIDEO_PRIV_MODE_RECORD* record, ULONG double_scan);
ULONG TimingOperation(PHAL state, VIDEO_PRIV_MODE_RECORD* record, ULONG code, ULONG argument);
ULONG TableTiming(PHAL state, VIDEO_PRIV_MODE_RECORD* record, ULONG n);
// The table's entry of that size and refresh (any variant), or null.
const BUILT_IN_TIMING* FindTableTiming(ULONG width, ULONG height, ULONG refresh);
void CopyTableTiming(const BUILT_IN_TIMING* t, VIDEO_PRIV_MODE_RECORD* record);
ULONG GtfTiming(PHAL state, VIDEO_PRIV_MODE_RECORD* record, ULONG refresh);
