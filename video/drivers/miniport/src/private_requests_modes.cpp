// Private requests about the monitor and the mode on the screen: the mode's format, a user timing
// for the current mode, the display start, the heads synchronised and the EDID of an adapter's
// monitor.
#include <cstring>

#include "crtc.h"
#include "private_requests.h"

namespace {

#define V310_MONITOR_EDID 12               // the EDID block's offset in a monitor record
#define PM_HEADS_SYNCHRONISED 0x80000000u  // hardware-layer state bits

VP_STATUS SetModeTiming(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  VIDEO_PRIV_HAL_STATE* hal = e->Hal;
  const VIDEO_PRIV_MODE_RECORD* current = CurrentHeadRecord(e);
  if (current == nullptr) return ERROR_INVALID_PARAMETER;
  VIDEO_PRIV_MODE_TIMING timing;
  std::memcpy(&timing, c->In, sizeof timing);
  const ULONG refresh = ModeTimingRefresh(&timing);
  if (refresh == 0) return ERROR_INVALID_PARAMETER;
  VIDEO_PRIV_MODE_RECORD mode = *current;
  mode.PixelClock = timing.PixelClock;
  mode.Width = timing.HorizontalActive;
  mode.HFrontPorch = timing.Horizontal[0];
  mode.HSyncWidth = timing.Horizontal[1];
  mode.HBackPorch = timing.Horizontal[2];
  mode.Height = timing.VerticalActive;
  mode.VFrontPorch = timing.Vertical[0];
  mode.VSyncWidth = timing.Vertical[1];
  mode.VBackPorch = timing.Vertical[2];
  for (ULONG i = 0; i < 4; ++i)
    mode.TimingFlags = timing.Flags[i] ? mode.TimingFlags | kModeTimingFlagBits[i]
                                       : mode.TimingFlags & ~kModeTimingFlagBits[i];
  mode.Refresh = refresh;
  hal->Status = 0;
  if (HalFailed(ChipValidateModeLayout(hal, &mode)) ||
      HalFailed(ChipValidateModeClock(hal, &mode)) || HalFailed(ChipSetMode(hal, &mode)))
    return ERROR_INVALID_PARAMETER;
  MultiDesktopPriority(hal, mode.Depth);
  return NO_ERROR;
}

VP_STATUS Edid(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = nullptr;
  if (g_V310.MultiDesktop != 0) {
    e = g_V310.CurrentExtension;
  } else {
    const ULONG number = c->In != nullptr && c->InLength >= 4 ? CallIn32(c, 0) : 0;
    e = FindAdapterByNumber(number);
    if (e != nullptr) g_V310.CurrentExtension = e;
  }
  if (e == nullptr) return ERROR_INVALID_PARAMETER;
  if (c->Out == nullptr) return ERROR_INSUFFICIENT_BUFFER;
  if (c->OutLength == 4) {
    CallOut32(c, 0, 128);
    c->Returned = 4;
    return NO_ERROR;
  }
  if (c->OutLength < 128) return ERROR_INSUFFICIENT_BUFFER;
  const ULONG head = (e->Hal->Monitor[1].Flags & 8) ? 1 : 0;
  std::memcpy(c->Out, reinterpret_cast<const UCHAR*>(&e->Hal->Monitor[head]) + V310_MONITOR_EDID,
              128);
  c->Returned = 128;
  return NO_ERROR;
}

// Input {value, x, y, head}: a non-zero value becomes the head's surface origin; the display
// start moves to (x, y).
VP_STATUS SetDisplayStart(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION e = c->Target;
  RecordEvent(e, 54);
  const ULONG value = CallIn32(c, 0), head = CallIn32(c, 12);
  if (head > 1) return ERROR_INVALID_PARAMETER;
  if (value != 0) e->Hal->HeadMode[head].Origin = value;
  return HalGood(ChipSetDisplayStart(e->Hal, CallIn32(c, 4), CallIn32(c, 8)))
             ? NO_ERROR
             : ERROR_INVALID_PARAMETER;
}

// Unless the first adapter's heads are synchronised already: this adapter's current mode on
// every listed adapter, each marked synchronised with CRTC extension 1 bits 0x88 set, then
// each adapter's DAC line 6 pulsed.
VP_STATUS SyncAllHeads(V310_PRIVATE_CALL* c) {
  PVIDEO_PRIV_DEVICE_EXTENSION first = g_V310.FirstExtension;
  if (first != nullptr && (first->Hal->StateBits & PM_HEADS_SYNCHRONISED)) return NO_ERROR;
  PHAL own = c->Target->Hal;
  const VIDEO_PRIV_MODE_RECORD mode = own->HeadMode[own->HeadIndex <= 1 ? own->HeadIndex : 0];
  for (V310_ADAPTER_NODE* node = g_V310.First; node != nullptr; node = node->Next) {
    if (node->Extension == nullptr) continue;  // a free node
    PHAL state = node->Extension->Hal;
    VIDEO_PRIV_MODE_RECORD copy = mode;
    ChipSetMode(state, &copy);
    state->StateBits |= PM_HEADS_SYNCHRONISED;
    state->Status = 0;
    SetIndexedBits(state, CRTC_EXT, 1, 0, 0x88);
  }
  for (V310_ADAPTER_NODE* node = g_V310.First; node != nullptr; node = node->Next) {
    if (node->Extension == nullptr) continue;
    node->Extension->Hal->Status = 0;
    PulseDacLine6(node->Extension->Hal);
  }
  return NO_ERROR;
}

// The current head's mode as the hardware layer describes it.
VP_STATUS ModeFormat(V310_PRIVATE_CALL* c) {
  GetModeFormat(c->Target->Hal, c->Out);
  return NO_ERROR;
}

}  // namespace

const ULONG kModeTimingFlagBits[4] = {1u << 1, 1u << 0, 1u << 2, 1u << 3};

// Pixel clock x 1000 / (horizontal total x vertical total), in 64 bits; 0 for a zero total.
ULONG ModeTimingRefresh(const VIDEO_PRIV_MODE_TIMING* timing) {
  const ULONGLONG h = ULONGLONG{timing->HorizontalActive} + timing->Horizontal[0] +
                      timing->Horizontal[1] + timing->Horizontal[2];
  const ULONGLONG v = ULONGLONG{timing->VerticalActive} + timing->Vertical[0] +
                      timing->Vertical[1] + timing->Vertical[2];
  if (h == 0 || v == 0) return 0;
  const ULONGLONG refresh = ULONGLONG{timing->PixelClock} * 1000 / (h * v);
  return refresh > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(refresh);
}

const V310_PRIVATE_ROW kModePrivateRows[] = {
    {IOCTL_VIDEO_PRIV_GET_MODE_FORMAT, 0, kAtLeast, MODE_FORMAT_BYTES, kAtLeast, ModeFormat},
    {IOCTL_VIDEO_PRIV_SET_MODE_TIMING, 32, kAtLeast, 0, kAtLeast, SetModeTiming},
    {IOCTL_VIDEO_PRIV_GET_EDID, 0, kUnchecked, 0, kUnchecked, Edid},
    {IOCTL_VIDEO_PRIV_SET_DISPLAY_START, 16, kAtLeast, 0, kAtLeast, SetDisplayStart},
    {IOCTL_VIDEO_PRIV_SYNC_ALL_HEADS, 0, kAtLeast, 0, kAtLeast, SyncAllHeads},
};
const ULONG kModePrivateRowCount = sizeof kModePrivateRows / sizeof kModePrivateRows[0];
