// The reset request: the mode on the screen programmed once more and switched off, the TV encoder
// set up again, the chip back to VGA text with bit 1 of the byte register at 0x3DFF set for the
// while, and, in multi-desktop mode, the requests given back to the adapter that decodes VGA.
#include "crtc.h"
#include "settings.h"

namespace {

#define RD_RESET_LATCH 0x3DFFu
#define RD_KEEP_SLAVED 0x80000u

void RdProgramAndSwitchOff(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  const VIDEO_PRIV_MODE_RECORD& head = state->HeadMode[extension->CurrentHead == 1 ? 1 : 0];
  if (head.Width == 0 || head.Height == 0 || head.Depth == 0) return;
  VIDEO_PRIV_MODE_RECORD mode = head;
  BlankDisplay(extension);
  ChipSetMode(state, &mode);
  mode.ModeFlags = (mode.ModeFlags & RD_KEEP_SLAVED) | MODE_OUTPUT_OFF;
  ChipSetMode(state, &mode);
}

void RdSetUpTv(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  PHAL state = extension->Hal;
  if (!(state->Features & 0x8)) return;
  ChipTvOperation(state, kSlotTvSetStandard, extension->Runtime.Tv.Standard);
  ChipTvOperation(state, kSlotTvSetCable, extension->Runtime.Tv.CableType);
}

// The listed adapter whose function decodes the legacy VGA ranges, else the first listed one.
PVIDEO_PRIV_DEVICE_EXTENSION RdVgaAdapter() {
  PVIDEO_PRIV_DEVICE_EXTENSION first = nullptr;
  ULONG guard = 0;
  for (V310_ADAPTER_NODE* node = g_V310.First; node != nullptr && guard < V310_MAX_ADAPTERS;
       node = node->Next, ++guard) {
    PVIDEO_PRIV_DEVICE_EXTENSION e = node->Extension;
    if (e == nullptr) continue;
    if (first == nullptr) first = e;
    if (e->Hal != nullptr && (e->Hal->StateBits & HAL_STATE_VGA_FUNCTION)) return e;
  }
  return first;
}

}  // namespace

VP_STATUS VgaResetDevice(PV310_VGA_EXTENSION extension) {
  if (extension == nullptr || extension->Hal == nullptr) return ERROR_INVALID_PARAMETER;
  PHAL state = extension->Hal;
  UCHAR old = 0;
  ChipRawReadReg8(state, RD_RESET_LATCH, &old);
  ChipRawWriteReg8(state, RD_RESET_LATCH, static_cast<UCHAR>(old | 0x02));
  RdProgramAndSwitchOff(extension);
  RdSetUpTv(extension);
  const ULONG status = ReturnVgaToText(extension);
  ChipRawWriteReg8(state, RD_RESET_LATCH, static_cast<UCHAR>(old & ~0x02));
  if (g_V310.MultiDesktop != 0 && extension->Settings.Value[kRowVgaCompatible] != 0) {
    PVIDEO_PRIV_DEVICE_EXTENSION vga = RdVgaAdapter();
    if (vga != nullptr) g_V310.CurrentExtension = vga;
  }
  extension->ModeSetSinceReset = FALSE;
  return HalFailed(status) ? ERROR_INVALID_PARAMETER : NO_ERROR;
}
