// Private requests over the mode lists: the records mode requests expand to, the refresh rates of
// a mode record and the timing it is set with, the modes offered to a child monitor, and mode
// requests taken or completed.
#include <cstring>

#include "mode_lists.h"
#include "mode_record_lists.h"
#include "mode_request.h"
#include "mode_table.h"
#include "private_requests.h"
#include "settings.h"

namespace {

#define PM_HEADER_BYTES 12u  // {flags, reserved, record count} before the records
#define PM_RECORD_BYTES static_cast<ULONG>(sizeof(VIDEO_PRIV_MODE_RECORD))
#define PM_CHILD_RECORD_BYTES 24u
#define PM_MAX_REFRESHES 255u
// No setting or request flag turns the small-mode filter on: the list keeps every record.
#define PM_FILTER_SMALL_MODES FALSE
#define PM_PAIR_FLAGS 0x3u  // a pair request (bit 0) stored as the current pair (bit 1)

// The record count of {flags, reserved, n, n records}; false when the records run past the input.
bool PmRecordCount(const V310_PRIVATE_CALL* c, ULONG* n) {
  *n = CallIn32(c, 8);
  return uint64_t{*n} * PM_RECORD_BYTES + PM_HEADER_BYTES <= c->InLength;
}

// Each input record expanded in turn; `out` (room for `room` records) may be null to count.
ULONG PmExpand(PVIDEO_PRIV_DEVICE_EXTENSION e, const UCHAR* records, ULONG n, ULONG flags,
               VIDEO_PRIV_MODE_RECORD* out, ULONG room) {
  ULONG count = 0;
  for (ULONG i = 0; i < n; ++i) {
    VIDEO_PRIV_MODE_RECORD request;
    std::memcpy(&request, records + i * PM_RECORD_BYTES, PM_RECORD_BYTES);
    const ULONG before = count;
    const ULONG left = room > before ? room - before : 0;
    // The list checks its output's size even when only counting.
    ModeRecordList(e, &e->ModeState.Display, &request, out ? out + before : nullptr,
                   out ? left * PM_RECORD_BYTES : PM_RECORD_BYTES, &count, flags, FALSE);
    e->Hal->Status = 0;
  }
  return count;
}

VP_STATUS QueryModeCount(V310_PRIVATE_CALL* c) {
  ULONG n = 0;
  if (!PmRecordCount(c, &n)) return ERROR_INVALID_PARAMETER;
  const ULONG sum = PmExpand(c->Target, c->In + PM_HEADER_BYTES, n, CallIn32(c, 0), nullptr, 0);
  CallOut32(c, 0, sum);
  CallOut32(c, 4, sum * PM_RECORD_BYTES + PM_HEADER_BYTES);
  c->Returned = 8;
  return NO_ERROR;
}

VP_STATUS QueryModes(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  ULONG n = 0;
  if (!PmRecordCount(c, &n)) return ERROR_INVALID_PARAMETER;
  const ULONG flags = CallIn32(c, 0), reserved = CallIn32(c, 4);
  // The input and output share the buffer: the requests are taken out before the list is built.
  UCHAR* requests = nullptr;
  if (n != 0) {
    requests = static_cast<UCHAR*>(AllocatePool(e, TRUE, SIZE_T{n} * PM_RECORD_BYTES));
    if (requests == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(requests, c->In + PM_HEADER_BYTES, SIZE_T{n} * PM_RECORD_BYTES);
  }
  const ULONG room = (c->OutLength - PM_HEADER_BYTES) / PM_RECORD_BYTES;
  auto* records = reinterpret_cast<VIDEO_PRIV_MODE_RECORD*>(c->Out + PM_HEADER_BYTES);
  ULONG count = PmExpand(e, requests, n, flags, records, room);
  FreePool(e, requests);
  // More records than the output holds: the caller asks for the count first.
  if (count > room) return ERROR_INSUFFICIENT_BUFFER;
  count =
      FilterSmallModes(records, count * PM_RECORD_BYTES, PM_FILTER_SMALL_MODES) / PM_RECORD_BYTES;
  CallOut32(c, 0, flags);
  CallOut32(c, 4, reserved);
  CallOut32(c, 8, count);
  c->Returned = count * PM_RECORD_BYTES + PM_HEADER_BYTES;
  return NO_ERROR;
}

// The refreshes of the record at input byte 12: the working copy of the display configuration
// takes the record's desktop as its current pair (marked valid, head 0 at the record's size,
// head 1 taking head 0's).
DisplayConfiguration* PmWorkingCopy(const V310_PRIVATE_CALL* c, VIDEO_PRIV_MODE_RECORD* out) {
  V310_MODE_STATE* ms = &c->Target->ModeState;
  VIDEO_PRIV_MODE_RECORD& record = *out;
  std::memcpy(&record, c->In + PM_HEADER_BYTES, PM_RECORD_BYTES);
  ms->Pending = ms->Display;
  const ULONG pair[8] = {PM_PAIR_FLAGS,
                         record.Depth,
                         record.DesktopWidth,
                         record.DesktopHeight,
                         record.Width,
                         record.Height,
                         0,
                         0};
  std::memcpy(ms->Pending.CurrentPair, pair, sizeof pair);
  return &ms->Pending;
}

ULONG PmRefreshes(const V310_PRIVATE_CALL* c, UCHAR* rates) {
  VIDEO_PRIV_MODE_RECORD record;
  DisplayConfiguration* pending = PmWorkingCopy(c, &record);
  return RefreshList(c->Target, pending, rates, PM_MAX_REFRESHES);
}

// The timing the record's desktop is set with at the record's refresh (its pair's pipeline with
// that exact refresh, as a mode set asks for it), as {clock, width, three horizontal values,
// height, three vertical values, flag bits 1, 0, 2 and 3}.
VP_STATUS ModeTiming(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  VIDEO_PRIV_MODE_RECORD record;
  DisplayConfiguration* pending = PmWorkingCopy(c, &record);
  PAIR_LISTS* lists = static_cast<PAIR_LISTS*>(AllocatePool(e, TRUE, sizeof(PAIR_LISTS)));
  if (lists == nullptr) return ERROR_INVALID_PARAMETER;  // every failure of this request is 87
  PAIR_REQUEST pair;
  StoredPair(pending, &pair);
  if (record.Refresh != 0) {
    pending->Limits[0].ExactRefresh = pending->Limits[1].ExactRefresh = record.Refresh;
    for (UCHAR& flags : pending->StepFlags) flags |= STEP_EXACT_REFRESH;
  }
  const VIDEO_PRIV_MODE_RECORD* found = nullptr;
  if (PairTimings(e, &pair, pending, lists)) {
    const int lead = PairLeadRecord(lists);
    if (lead >= 0 && lists->Count[lead] != 0) found = &lists->Records[lead][0];
  }
  VIDEO_PRIV_MODE_TIMING timing = {};
  if (found != nullptr) {
    timing.PixelClock = found->PixelClock;
    timing.HorizontalActive = static_cast<USHORT>(found->Width);
    timing.Horizontal[0] = static_cast<USHORT>(found->HFrontPorch);
    timing.Horizontal[1] = static_cast<USHORT>(found->HSyncWidth);
    timing.Horizontal[2] = static_cast<USHORT>(found->HBackPorch);
    timing.VerticalActive = static_cast<USHORT>(found->Height);
    timing.Vertical[0] = static_cast<USHORT>(found->VFrontPorch);
    timing.Vertical[1] = static_cast<USHORT>(found->VSyncWidth);
    timing.Vertical[2] = static_cast<USHORT>(found->VBackPorch);
    for (ULONG i = 0; i < 4; ++i)
      timing.Flags[i] = (found->TimingFlags & kModeTimingFlagBits[i]) ? 1 : 0;
  }
  FreePool(e, lists);
  e->Hal->Status = 0;
  if (found == nullptr) return ERROR_INVALID_PARAMETER;
  std::memcpy(c->Out, &timing, sizeof timing);
  return NO_ERROR;
}

VP_STATUS QueryRefreshCount(V310_PRIVATE_CALL* c) {
  UCHAR rates[PM_MAX_REFRESHES];
  const ULONG count = PmRefreshes(c, rates);
  CallOut32(c, 0, count);
  CallOut32(c, 4, count * 4 + 8);
  c->Returned = 8;
  return NO_ERROR;
}

VP_STATUS QueryRefreshRates(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  ULONG current = CallIn32(c, 4);
  if (current == 0xFFFFFFFFu)
    current = e->Hal->HeadMode[e->CurrentHead <= 1 ? e->CurrentHead : 0].Refresh;
  UCHAR rates[PM_MAX_REFRESHES];
  const ULONG found = PmRefreshes(c, rates);
  const ULONG room = (c->OutLength - 8) / 4;
  const ULONG count = found < room ? found : room;
  CallOut32(c, 0, current);
  CallOut32(c, 4, count);
  for (ULONG i = 0; i < count; ++i) CallOut32(c, 8 + 4 * i, rates[i]);
  c->Returned = count * 4 + 8;
  return NO_ERROR;
}

VP_STATUS QueryChildModes(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  if (CallIn32(c, 0) == 1) return ERROR_INVALID_PARAMETER;  // no second CRTC is active
  DetectMonitors(e);
  DisplayConfiguration* configuration = &e->ModeState.Display;
  if (c->OutLength < PM_CHILD_RECORD_BYTES) {
    CallOut32(c, 0, ChildModeList(e, configuration, nullptr, 0) * PM_CHILD_RECORD_BYTES);
    c->Returned = 4;
    return NO_ERROR;
  }
  c->Returned = ChildModeList(e, configuration, c->Out, c->OutLength) * PM_CHILD_RECORD_BYTES;
  return NO_ERROR;
}

VP_STATUS CompleteModeRequest(V310_PRIVATE_CALL* c) {
  VIDEO_PRIV_MODE_REQUEST request;
  std::memcpy(&request, c->In, sizeof request);
  NormaliseRequest(c->Target, &request, TRUE);
  if (!ClosestMode(c->Target, &request)) return ERROR_INVALID_PARAMETER;
  std::memcpy(c->Out, &request, sizeof request);
  c->Returned = sizeof request;
  return NO_ERROR;
}

// Takes the request's configuration when it yields a pair; the pruning state follows the new
// configuration and the children are enumerated again when the TV child is to appear or go.
VP_STATUS SetModeRequest(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  RecordEvent(e, 39);
  VIDEO_PRIV_MODE_REQUEST request;
  std::memcpy(&request, c->In, sizeof request);
  NormaliseRequest(e, &request, TRUE);
  if (!TryRequest(e, &request)) return ERROR_INVALID_PARAMETER;
  if (e->ModeState.Display.ConfigFlags & 0x10)
    PruningSave(e);
  else
    PruningRestore(e);
  RefreshChildren(e, !IsLateChipRevision(e) && (request.Configuration & 16) && HasOutput(e, 1) &&
                         e->Runtime.Tv.Standard == 0);
  return NO_ERROR;
}

}  // namespace

const V310_PRIVATE_ROW kModeListPrivateRows[] = {
    {IOCTL_VIDEO_PRIV_QUERY_MODE_COUNT, 140, kAtLeast, 8, kAtLeast, QueryModeCount},
    {IOCTL_VIDEO_PRIV_QUERY_MODES, 140, kAtLeast, 140, kAtLeast, QueryModes},
    {IOCTL_VIDEO_PRIV_QUERY_REFRESH_COUNT, 140, kAtLeast, 8, kAtLeast, QueryRefreshCount},
    {IOCTL_VIDEO_PRIV_QUERY_REFRESH_RATES, 140, kAtLeast, 12, kAtLeast, QueryRefreshRates},
    {IOCTL_VIDEO_PRIV_GET_MODE_TIMING, 140, kAtLeast, 32, kAtLeast, ModeTiming},
    {IOCTL_VIDEO_PRIV_QUERY_CHILD_MODES, 4, kAtLeast, 4, kAtLeast, QueryChildModes},
    {IOCTL_VIDEO_PRIV_SET_MODE_REQUEST, 56, kAtLeast, 0, kAtLeast, SetModeRequest},
    {IOCTL_VIDEO_PRIV_COMPLETE_MODE_REQUEST, 56, kAtLeast, 56, kAtLeast, CompleteModeRequest},
};
const ULONG kModeListPrivateRowCount = sizeof kModeListPrivateRows / sizeof kModeListPrivateRows[0];
