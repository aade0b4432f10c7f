// Private requests that check a mode or find its timing without setting it: a mode request
// validated against the lists, a record checked by the chip, a record given its best refresh,
// the n-th timing of a request's desktop, and a record's timing adjusted by one numbered step.
#include <cstring>

#include "hal.h"
#include "mode_request.h"
#include "mode_sources.h"
#include "mode_timing.h"
#include "private_requests.h"

namespace {

#define PF_RECORD_BYTES static_cast<ULONG>(sizeof(VIDEO_PRIV_MODE_RECORD))
#define PF_REQUEST_BYTES static_cast<ULONG>(sizeof(VIDEO_PRIV_MODE_REQUEST))
#define PF_TV_RECORD 0x800000u                 // completed by the TV encoder's slot
#define PF_BEST_REFRESH 0x8000000u             // given the best refresh of its head's source
#define PF_REFRESH_CEILING 85u                 // Hz
#define PF_INTERLACED 0x1u                     // timing flags
#define PF_ADJUST_BYTES (PF_RECORD_BYTES + 8)  // a record, an operation and its argument

VP_STATUS ValidateMode(V310_PRIVATE_CALL* c) {
  VIDEO_PRIV_MODE_REQUEST request;
  std::memcpy(&request, c->In, PF_REQUEST_BYTES);
  NormaliseRequest(c->Target, &request, TRUE);
  return ValidateRequest(c->Target, &request) ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

VP_STATUS CheckModeRecord(V310_PRIVATE_CALL* c) {
  VIDEO_PRIV_MODE_RECORD record;
  std::memcpy(&record, c->In, PF_RECORD_BYTES);
  return HalFailed(ChipCheckModeRecord(c->Target->Hal, &record)) ? ERROR_INVALID_PARAMETER
                                                                 : NO_ERROR;
}

// A record checked by the chip, then completed: a TV record by the encoder, a record asking for
// the best refresh by its head's timing source (the highest rate not above 85 Hz, the caller's
// desktop and flags kept); the result is checked again.
VP_STATUS FindMode(V310_PRIVATE_CALL* c) {
  // The buffers share one system buffer: a zero length is a missing buffer.
  if (c->In == nullptr || c->InLength == 0 || c->Out == nullptr || c->OutLength == 0)
    return ERROR_INVALID_PARAMETER;
  if (c->InLength < PF_RECORD_BYTES || c->OutLength < PF_RECORD_BYTES)
    return ERROR_INSUFFICIENT_BUFFER;
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  PHAL state = e->Hal;
  VIDEO_PRIV_MODE_RECORD input, record;
  std::memcpy(&input, c->In, PF_RECORD_BYTES);
  record = input;
  if (HalFailed(ChipCheckModeRecord(state, &record))) return ERROR_INVALID_PARAMETER;
  if (record.ModeFlags & PF_TV_RECORD) {
    if (HalFailed(ChipTvOperation(state, kSlotTvAdjustMode, reinterpret_cast<uintptr_t>(&record))))
      return ERROR_INVALID_PARAMETER;
  } else if (record.ModeFlags & PF_BEST_REFRESH) {
    state->Status = 0;
    // No candidate of the source leaves the result without a clock.
    if (HalFailed(BestTiming(e, &record, -1, PF_REFRESH_CEILING))) record.PixelClock = 0;
    state->Status = 0;
    record.DesktopWidth = input.DesktopWidth;
    record.DesktopHeight = input.DesktopHeight;
    record.ModeFlags = input.ModeFlags;
    if (record.PixelClock == 0) return ERROR_INVALID_PARAMETER;
  }
  if (HalFailed(ChipCheckModeRecord(state, &record))) return ERROR_INVALID_PARAMETER;
  std::memcpy(c->Out, &record, PF_RECORD_BYTES);
  c->Returned = PF_RECORD_BYTES;
  return NO_ERROR;
}

// Input {`VIDEO_PRIV_MODE_REQUEST`, u32 index}: the request's timings in the order progressive
// ones first, then interlaced ones; the record at the index.
VP_STATUS NthMode(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  VIDEO_PRIV_MODE_REQUEST request;
  std::memcpy(&request, c->In, PF_REQUEST_BYTES);
  const ULONG index = CallIn32(c, PF_REQUEST_BYTES);
  NormaliseRequest(e, &request, FALSE);
  PAIR_LISTS* lists = static_cast<PAIR_LISTS*>(AllocatePool(e, TRUE, sizeof(PAIR_LISTS)));
  if (lists == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  ULONG list = 0;
  const ULONG count = RequestTimingList(e, &request, lists, &list);
  const VIDEO_PRIV_MODE_RECORD* found = nullptr;
  ULONG position = 0;
  for (ULONG interlaced = 0; interlaced <= PF_INTERLACED && found == nullptr; ++interlaced)
    for (ULONG i = 0; i < count && found == nullptr; ++i) {
      const VIDEO_PRIV_MODE_RECORD& r = lists->Records[list][i];
      if ((r.TimingFlags & PF_INTERLACED) == interlaced && position++ == index) found = &r;
    }
  if (found != nullptr) {
    std::memcpy(c->Out, found, PF_RECORD_BYTES);
    c->Returned = PF_RECORD_BYTES;
  }
  FreePool(e, lists);
  return found != nullptr ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

// Input {record, u32 operation, u32 argument}: the numbered timing operation on the record. The
// 136 bytes go back also when the operation fails, so that the caller sees how far it got.
VP_STATUS AdjustMode(V310_PRIVATE_CALL* c) {
  VIDEO_PRIV_MODE_RECORD record;
  std::memcpy(&record, c->In, PF_RECORD_BYTES);
  const ULONG operation = CallIn32(c, PF_RECORD_BYTES), argument = CallIn32(c, PF_RECORD_BYTES + 4);
  const ULONG status = TimingOperation(c->Target->Hal, &record, operation, argument);
  c->Target->Hal->Status = 0;
  std::memcpy(c->Out, &record, PF_RECORD_BYTES);
  CallOut32(c, PF_RECORD_BYTES, operation);
  CallOut32(c, PF_RECORD_BYTES + 4, argument);
  c->Returned = PF_ADJUST_BYTES;
  if (HalGood(status)) return NO_ERROR;
  c->Packet->StatusBlock->Information = PF_ADJUST_BYTES;
  return ERROR_INVALID_PARAMETER;
}

}  // namespace

const V310_PRIVATE_ROW kModeFindPrivateRows[] = {
    {IOCTL_VIDEO_PRIV_VALIDATE_MODE, 56, kAtLeast, 0, kAtLeast, ValidateMode},
    {IOCTL_VIDEO_PRIV_CHECK_MODE_RECORD, 128, kAtLeast, 0, kAtLeast, CheckModeRecord},
    {IOCTL_VIDEO_PRIV_FIND_MODE, 128, kUnchecked, 128, kUnchecked, FindMode},
    {IOCTL_VIDEO_PRIV_GET_NTH_MODE, 60, kAtLeast, 128, kAtLeast, NthMode},
    {IOCTL_VIDEO_PRIV_ADJUST_MODE, PF_ADJUST_BYTES, kAtLeast, PF_ADJUST_BYTES, kAtLeast,
     AdjustMode},
};
const ULONG kModeFindPrivateRowCount = sizeof kModeFindPrivateRows / sizeof kModeFindPrivateRows[0];
