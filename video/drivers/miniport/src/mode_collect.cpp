// The timings a head collects for a request: each step of the configuration's recipe asks its
// source, filters by the head's limits and the chip, and adds the refreshes not yet found.
#include <cstring>

#include "edid.h"
#include "mode_lists.h"
#include "mode_pipeline.h"
#include "mode_set_checks.h"
#include "mode_sources.h"
#include "mode_timing.h"

namespace {

// Step source ids.
enum {
  // A configuration names the source of each step by these ids, with 0 for an unused step.
  // kSourceTv yields no records, as McAsk has no case for it.
  kSourceMonitorValue = 1,
  kSourceGtf = 2,
  kSourceEdid = 3,
  kSourceTable = 4,
  kSourceUser = 5,
  kSourceTable60 = 6,
  kSourceTv = 7
};

// One pool buffer of this type serves all the steps of a request: McAskSource resets it and the
// filters shrink it in place. ExtraFlags holds step flags that a monitor value adds to the
// configured ones.
typedef struct _MC_RESULT {
  VIDEO_PRIV_MODE_RECORD Records[PIPELINE_MAX_RECORDS];
  ULONG Count;
  UCHAR ExtraFlags;
} MC_RESULT;

// A source's n-th record for the request; FALSE when it has no more.
bool McAsk(PVIDEO_PRIV_DEVICE_EXTENSION extension, const HEAD_LIMITS* limits, ULONG source,
           ULONG n, VIDEO_PRIV_MODE_RECORD* record) {
  PHAL state = extension->Hal;
  state->Status = 0;
  switch (source) {
    case kSourceGtf:
      return n == 0 && HalGood(GtfSourceTiming(extension, limits, record));
    case kSourceEdid:
      return HalGood(EdidTiming(state, record, n));
    case kSourceUser:
      return UserTimingRead(extension, record, n) != FALSE;
    case kSourceTable:
      return HalGood(TableTiming(state, record, n));
    case kSourceTable60: {
      if (n != 0) return false;
      const BUILT_IN_TIMING* t = FindTableTiming(record->Width, record->Height, 60);
      if (t == nullptr) return false;
      CopyTableTiming(t, record);
      return true;
    }
    default:
      return false;  // no TV encoder gives a timing here
  }
}

void McAskSource(PVIDEO_PRIV_DEVICE_EXTENSION extension, const HEAD_LIMITS* limits, ULONG source,
                 const VIDEO_PRIV_MODE_RECORD* request, MC_RESULT* result) {
  result->Count = 0;
  result->ExtraFlags = 0;
  if (source == kSourceMonitorValue) {
    if (extension->Settings.Value[100] == 0) return;
    MONITOR_MODE_VALUE value = {};
    if (!MonitorModeRead(extension, request, &value)) return;
    // A forbidden value sets its flag and gives no record, MONITOR_MODE_ADD gives a record, and
    // MONITOR_MODE_ONLY gives a record and also ends the recipe through STEP_STOP.
    if (value.Kind == MONITOR_MODE_FORBIDDEN) result->ExtraFlags = STEP_FORBIDDEN;
    if (value.Kind == MONITOR_MODE_ONLY) result->ExtraFlags = STEP_STOP;
    if (value.Kind != MONITOR_MODE_ONLY && value.Kind != MONITOR_MODE_ADD) return;
    VIDEO_PRIV_MODE_RECORD* r = &result->Records[result->Count++];
    *r = *request;
    r->Refresh = value.Refresh, r->LineFrequency = value.LineFrequency;
    r->PixelClock = value.PixelClock;
    r->HFrontPorch = value.HFrontPorch, r->HSyncWidth = value.HSyncWidth;
    r->HBackPorch = value.HBackPorch, r->VFrontPorch = value.VFrontPorch;
    r->VSyncWidth = value.VSyncWidth, r->VBackPorch = value.VBackPorch;
    r->TimingFlags = value.TimingFlags;
    return;
  }
  // A skipped record uses up an index without raising Count, so the cap of 64 bounds the asks when
  // many are skipped.
  for (ULONG n = 0; result->Count < PIPELINE_MAX_RECORDS && n < 64; ++n) {
    VIDEO_PRIV_MODE_RECORD r = *request;
    if (!McAsk(extension, limits, source, n, &r)) break;
    // The built-in table's 56 Hz 800 x 600 is never offered.
    if (source == kSourceTable && r.Width == 800 && r.Height == 600 && r.Refresh == 56) continue;
    if (source == kSourceUser && (r.ModeFlags & 0x400000) && !(r.TimingFlags & 0x2000)) continue;
    result->Records[result->Count++] = r;
  }
  extension->Hal->Status = 0;
}

// Tests a record against the monitor's limits, where zero means not given. The total lines are
// estimated in hundredths, as 1.05 or 1.08 times the height, plus one more height for double scan.
// At 1024 x 768 with MaxLine 70, lines is 108 * 768 = 82944 and 7000000 / 82944 gives a ceiling of
// 84, so 85 Hz fails even with MaxRefresh 100.
bool McMonitorCheck(const HEAD_LIMITS* limits, const VIDEO_PRIV_MODE_RECORD* r) {
  const bool double_scan = (r->TimingFlags & TIMING_DOUBLE_SCAN) != 0;
  uint64_t v = (r->Width > 800 || r->Height > 600) ? 108 : 105;
  if (double_scan) v += 100;
  // A zero height counts as 1 to keep the divisions below from dividing by zero.
  const uint64_t lines = v * (r->Height == 0 ? 1 : r->Height);
  // A double-scanned record skips this ceiling, line limit included, when MaxRefresh is 84 or
  // less.
  if (limits->MaxRefresh > 0 && (!double_scan || limits->MaxRefresh > 84)) {
    uint64_t ceiling = static_cast<ULONG>(limits->MaxRefresh);
    if (limits->MaxLine > 0) {
      const uint64_t by_line = uint64_t(limits->MaxLine) * 100000 / lines;
      if (by_line < ceiling) ceiling = by_line;
    }
    if (r->Refresh > ceiling) return false;
  }
  if (limits->MinRefresh > 0) {
    uint64_t floor = static_cast<ULONG>(limits->MinRefresh);
    if (limits->MinLine > 0) {
      const uint64_t by_line = uint64_t(limits->MinLine) * 100000 / lines;
      if (by_line > floor) floor = by_line;
    }
    if (r->Refresh < floor) return false;
  }
  if (limits->MaxWidth > 0 && limits->MaxHeight > 0 &&
      (limits->MaxLine > 0 || limits->MaxRefresh > 0) &&
      (r->Width > ULONG(limits->MaxWidth) || r->Height > ULONG(limits->MaxHeight)))
    return false;
  return true;
}

// Whether the request passes the step's size window and aspect classes. Limits the monitor did
// not give (zero) leave the request alone.
bool McRequestPasses(const HEAD_LIMITS* limits, UCHAR flags, const VIDEO_PRIV_MODE_RECORD* r) {
  if ((flags & STEP_SIZE_WINDOW) && limits->MaxWidth > 0 && limits->MaxHeight > 0 &&
      (r->Width > ULONG(limits->MaxWidth) || r->Height > ULONG(limits->MaxHeight) ||
       r->Width < ULONG(limits->MinWidth) || r->Height < ULONG(limits->MinHeight)))
    return false;
  // Class bit 16 is masked out, so a size that falls in that class alone fails whenever the
  // monitor gives an aspect mask.
  if ((flags & STEP_ASPECT) && limits->AspectMask != 0 &&
      !(AspectClass(r->Width, r->Height) & ~16u & ULONG(limits->AspectMask)))
    return false;
  return true;
}

// The slot gets the address of a copy, so its changes do not reach the caller's record. The
// verdict comes through Status, which is cleared before and after so that neither an old failure
// nor this rejection is mistaken for another call's.
bool McChipAccepts(PHAL state, const VIDEO_PRIV_MODE_RECORD* r, ULONG slot) {
  VIDEO_PRIV_MODE_RECORD copy = *r;
  state->Status = 0;
  ChipCallSlot(state, slot, reinterpret_cast<uintptr_t>(&copy));
  const bool good = HalGood(state->Status);
  state->Status = 0;
  return good;
}

// Keeps the records for which `keep` holds; answers how many are left.
template <typename Keep>
ULONG McFilter(MC_RESULT* result, Keep keep) {
  // The kept count never passes i, so no record still to be tested is overwritten, and the order
  // is preserved.
  ULONG kept = 0;
  for (ULONG i = 0; i < result->Count; ++i)
    if (keep(result->Records[i])) result->Records[kept++] = result->Records[i];
  return result->Count = kept;
}

}  // namespace

// The caller's array must have room for PIPELINE_MAX_RECORDS. An answer of 0 covers no timing
// found, a forbidden mode and a failed allocation alike.
ULONG CollectTimings(PVIDEO_PRIV_DEVICE_EXTENSION extension, const DisplayConfiguration* config,
                     ULONG head, const VIDEO_PRIV_MODE_RECORD* request,
                     VIDEO_PRIV_MODE_RECORD* out) {
  PHAL state = extension->Hal;
  const HEAD_LIMITS* limits = &config->Limits[head == 1 ? 1 : 0];
  const bool tv_scaled_head1 = (request->ModeFlags & 0x400000) && (state->OutputMode & 0x8);
  MC_RESULT* result = static_cast<MC_RESULT*>(AllocatePool(extension, TRUE, sizeof(MC_RESULT)));
  if (result == nullptr) return 0;
  ULONG count = 0;
  for (ULONG step = 0; step < MODE_PIPELINE_STEPS; ++step) {
    const ULONG source = config->SourceIds[step];
    if (source == 0) continue;
    UCHAR flags = config->StepFlags[step];
    if (!McRequestPasses(limits, flags, request)) continue;
    McAskSource(extension, limits, source, request, result);
    flags |= result->ExtraFlags;
    // A forbidden mode also discards what earlier steps collected.
    if (flags & STEP_FORBIDDEN) {
      count = 0;
      break;
    }
    if (flags & STEP_EXACT_REFRESH)
      McFilter(result, [&](const VIDEO_PRIV_MODE_RECORD& r) {
        return r.Refresh == ULONG(limits->ExactRefresh);
      });
    if (flags & STEP_REFRESH_WINDOW)
      McFilter(result, [&](const VIDEO_PRIV_MODE_RECORD& r) {
        return r.Refresh >= ULONG(limits->MinRefresh) && r.Refresh <= ULONG(limits->MaxRefresh);
      });
    if (flags & STEP_MONITOR)
      McFilter(result, [&](const VIDEO_PRIV_MODE_RECORD& r) { return McMonitorCheck(limits, &r); });
    if (flags & STEP_HARDWARE)
      McFilter(result, [&](const VIDEO_PRIV_MODE_RECORD& r) {
        return McChipAccepts(state, &r, kSlotValidateModeLayout);
      });
    if (result->Count == 0) continue;
    // The first record's desktop size decides for the whole step; configuration 16 and the scaled
    // TV case are exempt.
    if (config->Configuration != 16 && !tv_scaled_head1 &&
        (result->Records[0].DesktopWidth < request->Width ||
         result->Records[0].DesktopHeight < request->Height))
      continue;
    // The layout check above depends on the step's flags, but clock and bandwidth are checked for
    // each step that gets here.
    McFilter(result, [&](const VIDEO_PRIV_MODE_RECORD& r) {
      if (!McChipAccepts(state, &r, kSlotValidateModeClock)) return false;
      state->Status = 0;
      const bool fits = HalGood(BandwidthCheck(state, &r));
      state->Status = 0;
      return fits;
    });
    for (ULONG i = 0; i < result->Count && count < PIPELINE_MAX_RECORDS; ++i) {
      bool known = false;
      // Refresh alone identifies a duplicate, so the earlier step wins: if one step gave 60 and 75
      // Hz, a later step's 60 Hz timing is dropped even when its other values differ.
      for (ULONG j = 0; j < count; ++j)
        known = known || out[j].Refresh == result->Records[i].Refresh;
      if (!known) out[count++] = result->Records[i];
    }
    // Count is what survived the filters, so a MONITOR_MODE_ONLY value that the chip rejects does
    // not stop the later steps from offering theirs.
    if ((flags & STEP_STOP) && result->Count != 0) break;
  }
  FreePool(extension, result);
  // Ascending refresh.
  for (ULONG i = 1; i < count; ++i)
    for (ULONG j = i; j > 0 && out[j - 1].Refresh > out[j].Refresh; --j) {
      // Neighbours are swapped until the order holds: 85, 60, 75 becomes 60, 85, 75 and then 60,
      // 75, 85.
      const VIDEO_PRIV_MODE_RECORD t = out[j];
      out[j] = out[j - 1];
      out[j - 1] = t;
    }
  state->Status = 0;
  return count;
}
