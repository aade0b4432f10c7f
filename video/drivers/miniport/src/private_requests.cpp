// The private requests' dispatch: each row's lengths are checked before anything is touched,
// then its handler runs on the target adapter and reports its bytes.
#include <cstring>

#include "private_requests.h"

// memcpy allows any alignment. No length is checked, so the row must guarantee at + 4 input bytes;
// the handler of a kUnchecked row has to compare InLength itself.
ULONG CallIn32(const V310_PRIVATE_CALL* call, ULONG at) {
  ULONG v;
  std::memcpy(&v, call->In + at, 4);
  return v;
}
ULONGLONG CallIn64(const V310_PRIVATE_CALL* call, ULONG at) {
  ULONGLONG v;
  std::memcpy(&v, call->In + at, 8);
  return v;
}
// Like the readers, trusts the row's output length; writing does not change Returned.
void CallOut32(V310_PRIVATE_CALL* call, ULONG at, ULONG value) {
  std::memcpy(call->Out + at, &value, 4);
}
void CallOut64(V310_PRIVATE_CALL* call, ULONG at, ULONGLONG value) {
  std::memcpy(call->Out + at, &value, 8);
}

const VIDEO_PRIV_MODE_RECORD* CurrentHeadRecord(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  // A head number above 1 falls back to head 0. The result points into the hardware layer's state
  // and is not a copy, so it follows later mode changes.
  const VIDEO_PRIV_MODE_RECORD* r =
      &extension->Hal->HeadMode[extension->CurrentHead <= 1 ? extension->CurrentHead : 0];
  return r->Width == 0 || r->Height == 0 || r->Depth == 0 ? nullptr : r;
}

namespace {

// With needed 4, a length of 8 passes kAtLeast but fails kExact. A null buffer is accepted only
// when nothing is needed, and kExact then also wants a length of 0.
BOOLEAN LengthFits(ULONG length, const void* buffer, ULONG needed, V310LengthRule rule) {
  if (rule == kUnchecked) return TRUE;
  if (rule == kExact) return length == needed && (needed == 0 || buffer != nullptr);
  return length >= needed && (needed == 0 || buffer != nullptr);
}

// Searches the groups in order and the first row with the code wins, so a code repeated in a later
// group is never reached. A new group must be added to this list to be served.
const V310_PRIVATE_ROW* FindRow(ULONG code) {
  const struct {
    const V310_PRIVATE_ROW* rows;
    ULONG count;
  } groups[] = {{kDevicePrivateRows, kDevicePrivateRowCount},
                {kMemoryPrivateRows, kMemoryPrivateRowCount},
                {kModePrivateRows, kModePrivateRowCount},
                {kModeListPrivateRows, kModeListPrivateRowCount},
                {kModeFindPrivateRows, kModeFindPrivateRowCount},
                {kModeTablePrivateRows, kModeTablePrivateRowCount},
                {kStoredPrivateRows, kStoredPrivateRowCount},
                {kSettingsPrivateRows, kSettingsPrivateRowCount},
                {kMonitorPrivateRows, kMonitorPrivateRowCount},
                {kRoutingPrivateRows, kRoutingPrivateRowCount},
                {kPowerPrivateRows, kPowerPrivateRowCount},
                {kCapturePrivateRows, kCapturePrivateRowCount},
                {kTvPrivateRows, kTvPrivateRowCount},
                {kZoomPrivateRows, kZoomPrivateRowCount}};
  for (const auto& group : groups)
    for (ULONG i = 0; i < group.count; ++i)
      if (group.rows[i].Code == code) return &group.rows[i];
  return nullptr;
}

}  // namespace

// *handled tells an unknown code from a request that was recognised but failed, which the status
// alone may not.
VP_STATUS DispatchPrivateRequest(PVIDEO_PRIV_DEVICE_EXTENSION target, PVIDEO_REQUEST_PACKET packet,
                                 BOOLEAN* handled) {
  const V310_PRIVATE_ROW* row = FindRow(packet->IoControlCode);
  *handled = row != nullptr;
  if (row == nullptr) return ERROR_INVALID_FUNCTION;
  // Cleared before the checks, so a request rejected below reports no bytes.
  packet->StatusBlock->Information = 0;
  // Lengths are checked before the target, so a short buffer answers ERROR_INSUFFICIENT_BUFFER
  // even when there is no adapter.
  if (!LengthFits(packet->InputBufferLength, packet->InputBuffer, row->In, row->InRule) ||
      !LengthFits(packet->OutputBufferLength, packet->OutputBuffer, row->Out, row->OutRule))
    return ERROR_INSUFFICIENT_BUFFER;
  if (target == nullptr) return ERROR_INVALID_PARAMETER;
  // Returned starts as the row's output size, so a fixed-size handler need not set it. For a
  // kUnchecked output it starts at 0 and the handler must set what it wrote.
  V310_PRIVATE_CALL call{target,
                         packet,
                         static_cast<PUCHAR>(packet->InputBuffer),
                         packet->InputBufferLength,
                         static_cast<PUCHAR>(packet->OutputBuffer),
                         packet->OutputBufferLength,
                         row->OutRule == kUnchecked ? 0 : row->Out};
  const VP_STATUS status = row->Handler(&call);
  // The count is passed on only on success; a handler's partial output is not reported after an
  // error.
  if (status == NO_ERROR) packet->StatusBlock->Information = call.Returned;
  return status;
}
