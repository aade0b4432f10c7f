// Timings by a head's source code (the code `DetectOutputs` keeps per head), checked or best of a
// source, and the generalized timing formula within a head's limits.
#pragma once
#include "mode_pipeline.h"

// Per-head source codes.
#define SOURCE_TABLE_60 1  // the table's 60 Hz timing (a TV mode: the encoder's)
#define SOURCE_TABLE 2     // every timing of the built-in table
#define SOURCE_PROFILE 4   // the head's monitor profile
#define SOURCE_EDID 16     // the monitor's EDID timings
#define SOURCE_GTF_60 128  // the formula at 60 Hz

#define SOURCE_NO_MORE 0x90021040u
#define SOURCE_UNKNOWN 0x90021070u
#define SOURCE_TABLE_TOO_LARGE 0x90021112u
#define SOURCE_INTERLACED_SHARED 0x5002230Fu

// The hardware layer's source code of a head, chosen with the outputs (a word at this offset,
// 16 bytes per head).
#define HEAD_SOURCE_AT 2120u
ULONG HeadTimingSource(PHAL state, ULONG head);

// The n-th timing of `source` (-1: the head's own) for the record's size.
ULONG SourceTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                   LONG source, ULONG n);
// The memory check, then the n-th timing, then the chip's timing check.
ULONG CheckedTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                    LONG source, ULONG n);
// The highest-refresh checked timing of a source (the table's nearest to `max_refresh`).
ULONG BestTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                 LONG source, ULONG max_refresh);
// The formula's timing at the highest refresh the limits and the head's monitor accept.
ULONG GtfSourceTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, const HEAD_LIMITS* limits,
                      VIDEO_PRIV_MODE_RECORD* record);
