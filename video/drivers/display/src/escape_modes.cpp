// The escapes about modes: refresh rates and timings of a mode a tool describes, its validation,
// and the count and list of the miniport's modes for the display records this driver offers.
#include "escape.h"

#include "v310rkd.h"

namespace {

// {first dword, selector or value, count, records}: the miniport's mode request.
struct ModeRequestHead {
  uint32_t first, value, count;
};
static_assert(sizeof(ModeRequestHead) == 12);
struct OneModeRequest {
  ModeRequestHead head;
  uint32_t record[32];
};
static_assert(sizeof(OneModeRequest) == 140);

constexpr ULONG kModeAllHeads = 0xFFFFFFFF;
constexpr ULONG kModeHeadBits = 0x97;
constexpr ULONG kModeEntryBytes = 40;
constexpr ULONG kModeRecordBytes = 128;

bool ModeHeadSelection(ULONG selector) {
  return selector == kModeAllHeads || (selector & kModeHeadBits);
}

// The request of the refresh and timing escapes: input dword 2, count 1, a record of input
// dwords 3 to 7.
OneModeRequest ModeRequestFromInput(const DvEscapeCall* call) {
  OneModeRequest r{};
  r.head = {0, DvIn32(call, 2), 1};
  for (ULONG i = 0; i < 5; ++i) r.record[i] = DvIn32(call, 3 + i);
  return r;
}

// The count (no output) or the records of the request's modes the miniport knows; 0 when the
// selector's device cannot be checked or the request fails.
ULONG QueryMiniportModes(DvPdev* pdev, ULONG selector, void* request, ULONG request_size, void* out,
                         ULONG out_size) {
  if (out != nullptr && out_size < sizeof(OneModeRequest)) return 0;
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_CHECK_DEVICE, &selector, 4, nullptr, 0)) return 0;
  if (out == nullptr) {
    uint32_t answer[2] = {};
    if (!DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_QUERY_MODE_COUNT, request, request_size, answer,
                   sizeof answer))
      return 0;
    return answer[0];
  }
  if (!DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_QUERY_MODES, request, request_size, out, out_size))
    return 0;
  ModeRequestHead head;
  std::memcpy(&head, out, sizeof head);
  return head.count;
}

// The display records offered for the selector, as mode records behind a request head.
struct EscapeModeList {
  UCHAR* request = nullptr;  // head, then `count` records
  ULONG count = 0;
  ULONG bytes = 0;
};

// The request holds the records offered and no more: its size never follows the caller's output.
bool BuildModeRequest(DvPdev* pdev, ULONG selector, ULONG value, EscapeModeList* list) {
  DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_CHECK_DEVICE, &selector, 4, nullptr, 0);
  const ULONG size = BuildDevmodeList(pdev->driver, 0, nullptr);
  const ULONG record = sizeof(DEVMODEW) + 16;
  const ULONG count = size / record;
  auto* modes = static_cast<UCHAR*>(EngAllocMem(FL_ZERO_MEMORY, size ? size : 1, kDvTag));
  if (modes == nullptr) return false;
  const ULONG written = BuildDevmodeList(pdev->driver, size, reinterpret_cast<DEVMODEW*>(modes));
  const ULONG n = written / record < count ? written / record : count;
  const uint64_t bytes = sizeof(ModeRequestHead) + uint64_t{n} * kModeRecordBytes;
  list->request =
      bytes <= 0x7FFFFFFF
          ? static_cast<UCHAR*>(EngAllocMem(FL_ZERO_MEMORY, static_cast<ULONG>(bytes), kDvTag))
          : nullptr;
  if (list->request == nullptr) {
    EngFreeMem(modes);
    return false;
  }
  const ModeRequestHead head{value, 0, n};
  std::memcpy(list->request, &head, sizeof head);
  for (ULONG i = 0; i < n; ++i) {
    DEVMODEW dm;
    std::memcpy(&dm, modes + i * record, sizeof dm);
    ULONG driver_data;
    std::memcpy(&driver_data, modes + i * record + sizeof(DEVMODEW), 4);
    const uint32_t words[8] = {dm.dmPelsWidth,
                               dm.dmPelsHeight,
                               dm.dmPelsWidth,
                               dm.dmPelsHeight,
                               dm.dmBitsPerPel,
                               driver_data & 0xF,
                               0,
                               dm.dmDisplayFrequency};
    std::memcpy(list->request + sizeof head + i * kModeRecordBytes, words, sizeof words);
  }
  list->count = n;
  list->bytes = static_cast<ULONG>(bytes);
  EngFreeMem(modes);
  return true;
}

// Selector and value from the input: input dwords 1 and 2; a shorter input selector 0 (answers 0);
// none: every head and value 0.
bool ModeSelectorOf(const DvEscapeCall* call, ULONG* selector, ULONG* value) {
  *selector = kModeAllHeads;
  *value = 0;
  if (call->in_size != 0) {
    *selector = call->in_size >= 12 ? DvIn32(call, 1) : 0;
    *value = call->in_size >= 12 ? DvIn32(call, 2) : 0;
  }
  return ModeHeadSelection(*selector);
}

}  // namespace

ULONG DvEscapeRefresh(DvPdev* pdev, const DvEscapeCall* call) {
  OneModeRequest r = ModeRequestFromInput(call);
  r.record[7] = 1;
  const ULONG code = call->code == 0x504C4D72 ? IOCTL_VIDEO_PRIV_QUERY_REFRESH_COUNT
                                              : IOCTL_VIDEO_PRIV_QUERY_REFRESH_RATES;
  return DvRequest(pdev->driver, code, &r, sizeof r, call->out, call->out_size) ? 1 : 0;
}

ULONG DvEscapeModeTiming(DvPdev* pdev, const DvEscapeCall* call) {
  OneModeRequest r = ModeRequestFromInput(call);
  r.record[6] = DvIn32(call, 9);
  r.record[7] = DvIn32(call, 12);
  return DvRequest(pdev->driver, IOCTL_VIDEO_PRIV_GET_MODE_TIMING, &r, sizeof r, call->out, 32) ? 1
                                                                                                : 0;
}

ULONG DvEscapeValidateMode(DvPdev* pdev, const DvEscapeCall* call) {
  DvPut32(call->out, 0, 0);
  const ULONG selector = DvIn32(call, 2);
  if (!ModeHeadSelection(selector)) return 0;
  OneModeRequest r{};
  r.head = {DvIn32(call, 1), selector, 1};
  for (ULONG i = 0; i < 5; ++i) r.record[i] = DvIn32(call, 3 + i);
  r.record[5] = DvIn32(call, 8) & 0xF;
  r.record[6] = DvIn32(call, 9);
  int16_t refresh;
  std::memcpy(&refresh, static_cast<const UCHAR*>(call->in) + 48, 2);
  r.record[7] = static_cast<uint32_t>(static_cast<int32_t>(refresh));
  if (pdev->hw.cursor_bus != 0 &&
      (DvIn32(call, 3) != DvIn32(call, 5) || DvIn32(call, 4) != DvIn32(call, 6)))
    return 0;
  if (QueryMiniportModes(pdev, selector, &r, sizeof r, nullptr, 0) != 0) DvPut32(call->out, 0, 1);
  return 1;
}

ULONG DvEscapeModeCount(DvPdev* pdev, const DvEscapeCall* call) {
  ULONG selector, value;
  if (!ModeSelectorOf(call, &selector, &value)) return 0;
  EscapeModeList list;
  if (!BuildModeRequest(pdev, selector, value, &list)) return 0;
  const ULONG count = QueryMiniportModes(pdev, selector, list.request, list.bytes, nullptr, 0);
  EngFreeMem(list.request);
  DvPut32(call->out, 0, count);
  return count;
}

// The caller's output decides how many entries it takes.
ULONG DvEscapeModeList(DvPdev* pdev, const DvEscapeCall* call) {
  ULONG selector, value;
  if (!ModeSelectorOf(call, &selector, &value)) return 0;
  EscapeModeList list;
  if (!BuildModeRequest(pdev, selector, value, &list)) return 0;
  const ULONG n = call->out_size / kModeEntryBytes;
  const ULONG returned =
      QueryMiniportModes(pdev, selector, list.request, list.bytes, list.request, list.bytes);
  ULONG written = 0;
  const ULONG limit = returned < list.count ? returned : list.count;
  for (; written < limit && written < n; ++written) {
    uint32_t r[8];
    std::memcpy(r, list.request + sizeof(ModeRequestHead) + written * kModeRecordBytes, sizeof r);
    const uint32_t entry[10] = {
        r[0], r[1], r[2], r[3], r[4], r[5], r[6], 0xFFFFFFFF, (r[5] >> 18) & 2, r[7]};
    DvPut(call->out, written * kModeEntryBytes, entry, sizeof entry);
  }
  EngFreeMem(list.request);
  return written;
}
