// Private requests over the mode lists: the records mode requests expand to, the refresh rates of
// the stored pair, the modes offered to a child monitor, and mode requests taken or completed.
#include <cstring>

#include "mode_record_lists.h"
#include "mode_request.h"
#include "private_requests.h"
#include "settings.h"

namespace {

#define PM_HEADER_BYTES 12u  // {flags, reserved, record count} before the records
#define PM_RECORD_BYTES static_cast<ULONG>(sizeof(VIDEO_PRIV_MODE_RECORD))
#define PM_CHILD_RECORD_BYTES 24u
#define PM_MAX_REFRESHES 255u
#define PM_REQUEST_HEADER_BYTES 32u  // a display configuration's header in a mode request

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
  const ULONG count =
      PmExpand(e, requests, n, flags,
               reinterpret_cast<VIDEO_PRIV_MODE_RECORD*>(c->Out + PM_HEADER_BYTES), room);
  FreePool(e, requests);
  // More records than the output holds: the caller asks for the count first.
  if (count > room) return ERROR_INSUFFICIENT_BUFFER;
  CallOut32(c, 0, flags);
  CallOut32(c, 4, reserved);
  CallOut32(c, 8, count);
  c->Returned = count * PM_RECORD_BYTES + PM_HEADER_BYTES;
  return NO_ERROR;
}

// The refreshes of the stored pair, on the working copy of the display configuration.
ULONG PmRefreshes(PVIDEO_PRIV_DEVICE_EXTENSION e, UCHAR* rates) {
  V310_MODE_STATE* ms = &e->ModeState;
  ms->Pending = ms->Display;
  return RefreshList(e, &ms->Pending, rates, PM_MAX_REFRESHES);
}

VP_STATUS QueryRefreshCount(V310_PRIVATE_CALL* c) {
  UCHAR rates[PM_MAX_REFRESHES];
  const ULONG count = PmRefreshes(c->Target, rates);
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
  const ULONG found = PmRefreshes(e, rates);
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

// The request's configuration header given the timing-source recipe of its kind, and marked as
// coming from a request.
void PmNormalise(PVIDEO_PRIV_DEVICE_EXTENSION e, VIDEO_PRIV_MODE_REQUEST* request) {
  DisplayConfiguration header = e->ModeState.Display;
  std::memcpy(&header, &request->Configuration, PM_REQUEST_HEADER_BYTES);
  ChooseRecipe(e, &header, request->RecipeKind);
  std::memcpy(&request->Configuration, &header, PM_REQUEST_HEADER_BYTES);
  request->ConfigFlags |= 0x2;
}

VP_STATUS CompleteModeRequest(V310_PRIVATE_CALL* c) {
  VIDEO_PRIV_MODE_REQUEST request;
  std::memcpy(&request, c->In, sizeof request);
  PmNormalise(c->Target, &request);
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
  PmNormalise(e, &request);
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
    {IOCTL_VIDEO_PRIV_QUERY_CHILD_MODES, 4, kAtLeast, 4, kAtLeast, QueryChildModes},
    {IOCTL_VIDEO_PRIV_SET_MODE_REQUEST, 56, kAtLeast, 0, kAtLeast, SetModeRequest},
    {IOCTL_VIDEO_PRIV_COMPLETE_MODE_REQUEST, 56, kAtLeast, 56, kAtLeast, CompleteModeRequest},
};
const ULONG kModeListPrivateRowCount = sizeof kModeListPrivateRows / sizeof kModeListPrivateRows[0];
