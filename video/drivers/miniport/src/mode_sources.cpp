// Timings by a head's source code: one timing of a source for a record, a timing checked against
// memory and the chip, the best a source offers, and the generalized timing formula at the
// highest refresh a head's limits allow.
#include <cstring>

#include "crtc.h"
#include "edid.h"
#include "mode_lists.h"
#include "mode_set_checks.h"
#include "mode_sources.h"
#include "mode_timing.h"

namespace {

// The table source does not time sizes above this in both dimensions.
#define MS_TABLE_MAX_WIDTH 1600u
#define MS_TABLE_MAX_HEIGHT 1200u
// The most timings any source gives a record (the table holds fewer per size).
#define MS_MAX_TIMINGS 64u

// The head's profile buffer, read from the registry or the information file on first use.
UCHAR* MsHeadProfile(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, ULONG* records) {
  V310_MODE_STATE* ms = &extension->ModeState;
  // The lists come first because their ModeCapacity gives the size of the buffer allocated below.
  BuildModeLists(extension);
  const ULONG capacity = g_ModeLists.ModeCapacity == 0 ? 1 : g_ModeLists.ModeCapacity;
  const ULONG bytes = PROFILE_RECORDS_AT + capacity * sizeof(VIDEO_PRIV_MODE_RECORD);
  // The buffer is kept in ModeState and filled once; FreeModeTable frees it and clears the
  // pointer, so the next call loads the profile again.
  if (ms->Profile[head] == nullptr) {
    ms->Profile[head] = static_cast<UCHAR*>(AllocateAdapterBlock(extension, TRUE, bytes));
    if (ms->Profile[head] == nullptr) return nullptr;
    std::memset(ms->Profile[head], 0, bytes);
    const ULONG empty = 0xFFFFFFFFu;  // no record loaded yet
    std::memcpy(ms->Profile[head] + PROFILE_RECORDS_AT, &empty, 4);
    LoadHeadProfile(extension, head, ms->Profile[head], bytes);
  }
  *records = capacity;
  return ms->Profile[head];
}

ULONG MsProfileTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                      ULONG n) {
  PHAL state = extension->Hal;
  const ULONG head = (record->ModeFlags & MODE_SECOND_CRTC) ? 1 : 0;
  ULONG records = 0;
  // A profile gives at most one timing, so an index above 0 skips the lookup and ends as
  // SOURCE_NO_MORE, which stops a caller that counts upwards.
  const UCHAR* profile = n == 0 ? MsHeadProfile(extension, head, &records) : nullptr;
  state->Status = 0;
  if (profile == nullptr || HalFailed(ProfileFindTiming(state, profile, records, record))) {
    state->Status = 0;
    return ChipRaise(state, SOURCE_NO_MORE);
  }
  return state->Status;
}

// The table's first timing of the size at 60 Hz.
ULONG MsTable60(PHAL state, VIDEO_PRIV_MODE_RECORD* record) {
  for (ULONG i = 0;; ++i) {
    // Each try starts from the caller's record, which stays unchanged unless a 60 Hz timing is
    // found. The loop has no bound of its own: it ends when TableTiming fails for an index.
    VIDEO_PRIV_MODE_RECORD candidate = *record;
    if (HalFailed(TableTiming(state, &candidate, i))) return state->Status;
    if (candidate.Refresh == 60) {
      *record = candidate;
      return state->Status;
    }
  }
}

}  // namespace

ULONG HeadTimingSource(PHAL state, ULONG head) {
  ULONG source = 0;
  // Reads the code by raw offset into the hardware layer's state: head 0 at byte 2120, head 1 at
  // 2136. A change to that structure's layout must keep HEAD_SOURCE_AT in step.
  std::memcpy(&source, reinterpret_cast<const UCHAR*>(state) + HEAD_SOURCE_AT + 16 * (head & 1), 4);
  return source;
}

ULONG SourceTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                   LONG source, ULONG n) {
  PHAL state = extension->Hal;
  if (HalFailed(state->Status)) return state->Status;
  const ULONG head = (record->ModeFlags & MODE_SECOND_CRTC) ? 1 : 0;
  if (source == -1) source = static_cast<LONG>(HeadTimingSource(state, head));
  // These two cases override even a source the caller named. A 512 x 384 record on a head with
  // SOURCE_EDID is timed from the table.
  if (record->ModeFlags & MODE_TV)
    source = SOURCE_TABLE_60;
  else if (record->Width < 640 || record->Height < 480)
    source = SOURCE_TABLE;
  switch (source) {
    case SOURCE_TABLE_60:
      // A source with a single timing must refuse index 1, or the counting loop in BestTiming
      // would take the same timing again and again.
      if (n != 0) return ChipRaise(state, SOURCE_NO_MORE);
      if (record->ModeFlags & MODE_TV)
        return ChipTvOperation(state, kSlotTvAdjustMode, reinterpret_cast<uintptr_t>(record));
      return MsTable60(state, record);
    case SOURCE_GTF_60:
      if (n != 0) return ChipRaise(state, SOURCE_NO_MORE);
      return GtfTiming(state, record, 60);
    case SOURCE_TABLE:
      // Both sizes must exceed the limit: 1920 x 1200 still goes to the table, 1920 x 1440 is
      // refused.
      if (record->Width > MS_TABLE_MAX_WIDTH && record->Height > MS_TABLE_MAX_HEIGHT)
        return ChipRaise(state, SOURCE_TABLE_TOO_LARGE);
      return TableTiming(state, record, n);
    case SOURCE_PROFILE:
      return MsProfileTiming(extension, record, n);
    case SOURCE_EDID:
      return EdidTiming(state, record, n);
    default:
      return ChipRaise(state, SOURCE_UNKNOWN);
  }
}

ULONG CheckedTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                    LONG source, ULONG n) {
  PHAL state = extension->Hal;
  const BOOLEAN dual_view = (extension->ModeState.Display.Options & 0x4) != 0;
  // Memory is checked before timing, and a failure returns with the record possibly changed
  // already, so callers that try several timings pass a copy.
  if (HalFailed(AdjustAndCheckMemory(extension, record, 0, 0, dual_view))) return state->Status;
  if (HalFailed(SourceTiming(extension, record, source, n))) return state->Status;
  const ULONG kept = state->Status;
  // The clock check gets a copy, so nothing it changes reaches the caller's record.
  VIDEO_PRIV_MODE_RECORD copy = *record;
  if (HalGood(ChipValidateModeClock(state, &copy))) return ChipMergeStatus(kept, state->Status);
  // A second head shown from the first head's memory may run an interlaced timing the chip
  // would refuse for a head of its own.
  if ((record->ModeFlags & MODE_SLAVED) && (record->TimingFlags & TIMING_INTERLACED)) {
    state->Status = kept;
    return ChipRaise(state, SOURCE_INTERLACED_SHARED);
  }
  return state->Status;
}

// Tries the source's timings by index, remembers only their refresh rates, and times the chosen
// index once more into the caller's record.
ULONG BestTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                 LONG source, ULONG max_refresh) {
  PHAL state = extension->Hal;
  if (HalFailed(state->Status)) return state->Status;
  const VIDEO_PRIV_MODE_RECORD request = *record;
  if (source == -1)
    source = static_cast<LONG>(
        HeadTimingSource(extension->Hal, (request.ModeFlags & MODE_SECOND_CRTC) ? 1 : 0));
  ULONG refresh[MS_MAX_TIMINGS] = {};  // 0: refused
  ULONG count = 0;
  LONG best = -1;
  for (; count < MS_MAX_TIMINGS; ++count) {
    VIDEO_PRIV_MODE_RECORD candidate = request;
    state->Status = 0;
    // This first unchecked call only finds the end of the list. A timing that exists but fails
    // CheckedTiming below is skipped with its rate left at 0, and the search goes on.
    if (HalFailed(SourceTiming(extension, &candidate, source, count))) break;
    candidate = request;
    state->Status = 0;
    if (HalFailed(CheckedTiming(extension, &candidate, source, count))) continue;
    refresh[count] = candidate.Refresh;
    // The strict comparison keeps the earliest index among timings of equal refresh.
    if (best < 0 || candidate.Refresh > refresh[best]) best = static_cast<LONG>(count);
  }
  const bool table = source == SOURCE_TABLE;
  // Only the table source obeys the ceiling. With rates 60, 75, 85 and 100 and a ceiling of 80,
  // below ends at 75 and above at 85, so 75 wins; with a ceiling of 50 nothing is below and 60 is
  // taken.
  if (table && best >= 0 && refresh[best] >= max_refresh) {
    // The highest refresh not above the ceiling, else the one closest above it.
    LONG below = -1, above = -1;
    for (ULONG i = 0; i < count; ++i) {
      if (refresh[i] == 0) continue;
      if (refresh[i] <= max_refresh && (below < 0 || refresh[i] > refresh[below]))
        below = static_cast<LONG>(i);
      if (refresh[i] > max_refresh && (above < 0 || refresh[i] < refresh[above]))
        above = static_cast<LONG>(i);
    }
    best = below >= 0 ? below : above;
  }
  state->Status = 0;
  if (best < 0) return ChipRaise(state, SOURCE_NO_MORE);
  *record = request;
  // The candidates were thrown away, so the winner is timed and checked again from the original
  // request.
  return CheckedTiming(extension, record, source, static_cast<ULONG>(best));
}

// Counts down one hertz at a time and keeps the first refresh that passes, which is therefore the
// highest one.
ULONG GtfSourceTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, const HEAD_LIMITS* limits,
                      VIDEO_PRIV_MODE_RECORD* record) {
  PHAL state = extension->Hal;
  const ULONG head = (record->ModeFlags & MODE_SECOND_CRTC) ? 1 : 0;
  const MonitorRecord* monitor = HeadMonitor(state, head);
  ULONG top = monitor->MaxVertical;
  // A limit of 0 means no limit. A monitor of 50 to 120 Hz with limits of 60 to 85 gives a search
  // from 85 down to 60.
  if (limits->MaxRefresh > 0 && ULONG(limits->MaxRefresh) < top) top = limits->MaxRefresh;
  ULONG floor = monitor->MinVertical;
  if (limits->MinRefresh > 0 && ULONG(limits->MinRefresh) > floor) floor = limits->MinRefresh;
  // The counter is unsigned and would wrap below 0, so the search never goes under 1 Hz.
  if (floor == 0) floor = 1;
  for (ULONG refresh = top; refresh >= floor && refresh > 0; --refresh) {
    VIDEO_PRIV_MODE_RECORD candidate = *record;
    // Clears the refusal of the previous refresh so that it does not count against this one.
    state->Status = 0;
    if (HalFailed(GtfTiming(state, &candidate, refresh))) continue;
    if (HalFailed(ChipValidateModeLayout(state, &candidate))) continue;
    // The monitor's ranges are tested on the finished candidate, not on the refresh asked for. A
    // MaxPixelClock of 0 means the monitor states no limit.
    if (candidate.Refresh < monitor->MinVertical || candidate.Refresh > monitor->MaxVertical ||
        candidate.LineFrequency < monitor->MinHorizontal ||
        candidate.LineFrequency > monitor->MaxHorizontal ||
        (monitor->MaxPixelClock != 0 && candidate.PixelClock > monitor->MaxPixelClock))
      continue;
    if (HalFailed(ChipValidateModeClock(state, &candidate))) continue;
    *record = candidate;
    state->Status = 0;
    return state->Status;
  }
  state->Status = 0;
  return ChipRaise(state, SOURCE_NO_MORE);
}
