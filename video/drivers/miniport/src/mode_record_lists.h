// The mode lists of the private requests: refresh rates, expanded mode records, child modes.
#pragma once
#include "mode_pipeline.h"

// The refreshes (at most `max`) of the configuration's stored pair, from its first head with any.
ULONG RefreshList(PVIDEO_PRIV_DEVICE_EXTENSION extension, DisplayConfiguration* configuration,
                  UCHAR* out, ULONG max);
// The records a request expands to under `size_flags` (bit 2 the listed sizes covering it, bit 0
// twice its width, bit 1 twice its height); `count` grows by every accepted desktop, `out` holds
// as many as fit. Answers the hardware layer's status.
ULONG ModeRecordList(PVIDEO_PRIV_DEVICE_EXTENSION extension, DisplayConfiguration* configuration,
                     const VIDEO_PRIV_MODE_RECORD* request, VIDEO_PRIV_MODE_RECORD* out,
                     ULONG out_bytes, ULONG* count, ULONG size_flags, BOOLEAN skip_timings);
// The child monitor's modes as 24-byte records {width, height, desktop width, desktop height,
// depth, refresh}; without `out` only counts. Answers the number of records.
ULONG ChildModeList(PVIDEO_PRIV_DEVICE_EXTENSION extension, DisplayConfiguration* configuration,
                    UCHAR* out, ULONG out_bytes);
