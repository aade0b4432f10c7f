// Monitors: the per-head monitor record with its EDID, the EDID read with its retries, the
// EDID's timings, the derived sizes and limits, and the per-board monitor profiles.
#pragma once
#include <cstddef>

#include "miniport.h"

#pragma pack(push, 1)
typedef struct _MonitorRecord {
  uint32_t Flags;  // MONITOR_* bits
  uint32_t EdidVersion;
  uint32_t MonitorIdentification;
  uint8_t Edid[128];
  uint8_t ChipReserved[128];
  uint32_t MinVertical, MaxVertical, MinHorizontal, MaxHorizontal, MaxPixelClock;
  uint32_t ImageWidthMm, ImageHeightMm;
  uint32_t PreferredWidth, PreferredHeight;
  uint32_t SmallestWidth, SmallestHeight;
  uint32_t LargestWidth, LargestHeight;
  uint32_t AspectMask;
} MonitorRecord;
#pragma pack(pop)
static_assert(sizeof(MonitorRecord) == sizeof(VIDEO_PRIV_MONITOR_RECORD));
static_assert(offsetof(MonitorRecord, Edid) == 12);
static_assert(offsetof(MonitorRecord, MinVertical) == 268);
static_assert(offsetof(MonitorRecord, MaxPixelClock) == 284);
static_assert(offsetof(MonitorRecord, PreferredWidth) == 296);
static_assert(offsetof(MonitorRecord, AspectMask) == 320);

#define MONITOR_PRESENT 0x1u
#define MONITOR_EDID_VALID 0x2u
#define MONITOR_FEATURE0 0x4u
#define MONITOR_DIGITAL 0x8u
#define MONITOR_TV 0x10u
#define MONITOR_TV_NO_MONITOR 0x20u

inline MonitorRecord* HeadMonitor(PHAL state, ULONG head) {
  return reinterpret_cast<MonitorRecord*>(&state->Monitor[head == 1 ? 1 : 0]);
}

// EDID block checks.
BOOLEAN EdidHasHeader(const UCHAR* block);
BOOLEAN EdidSumIsZero(const UCHAR* block);
ULONG EdidVersionOf(const UCHAR* block);  // 0x10-0x1F for EDID version 1

// Reading (edid_read.cpp).
ULONG ReadEdidWithRetries(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, ULONG port,
                          UCHAR device_address, ULONG tries, ULONG delay_us);
ULONG ReadEdidBlock(PHAL state, ULONG block, UCHAR* buffer);
BOOLEAN ReadEdidOverride(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, UCHAR* buffer);
// The chip's EDID reading for head 0: three tries, then sixteen with the syncs off when no
// display timing runs.
void ReadHeadZeroEdid(PVIDEO_PRIV_DEVICE_EXTENSION extension);

// Timings (edid_timings.cpp). `EdidTiming` counts established, standard and detailed timings
// of the record's size in that order.
ULONG AspectClass(ULONG width, ULONG height);
ULONG EdidTiming(PHAL state, VIDEO_PRIV_MODE_RECORD* record, ULONG n);
// Calls `visit` with each EDID size (standard timings with `small_ok` set when their first byte
// is above 48); returns the count.
typedef void (*EDID_SIZE_VISITOR)(void* context, ULONG width, ULONG height, BOOLEAN small_ok);
ULONG EdidForEachSize(const UCHAR* edid, EDID_SIZE_VISITOR visit, void* context);
// One detailed-timing descriptor decoded; FALSE for a descriptor that is no usable timing.
BOOLEAN EdidDecodeDetailed(const UCHAR* d, VIDEO_PRIV_MODE_RECORD* record);

// The monitor record (edid_monitor.cpp).
void EdidDeriveMonitor(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head);
ULONG DetectMonitor(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head);

// Profiles (edid_profile.cpp).
#define PROFILE_HEADER_BYTES 48
#define PROFILE_SECTION_BYTES 108
#define PROFILE_ENTRY_BYTES 48
#define PROFILE_RECORDS_AT 156
// Writes the matched section into `out` (`out_bytes`); the status of the hardware layer.
ULONG ProfileMatch(PVIDEO_PRIV_DEVICE_EXTENSION extension, const UCHAR* file, ULONG file_bytes,
                   ULONG head, UCHAR* out, ULONG out_bytes);
// Converts a matched profile into mode records; `records` is how many fit in `head_buffer`.
void ProfileToModes(const UCHAR* profile, ULONG profile_bytes, UCHAR* head_buffer,
                    ULONG records);
ULONG ProfileFindTiming(PHAL state, const UCHAR* head_buffer, ULONG records,
                        VIDEO_PRIV_MODE_RECORD* record);
// Fills a head's profile buffer (`bytes`: 284 plus 128 per mode) on first use.
ULONG LoadHeadProfile(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, UCHAR* buffer,
                      ULONG bytes);
