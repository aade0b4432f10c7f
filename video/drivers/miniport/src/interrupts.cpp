// The adapter's interrupt: the soft trap continues the display driver's DMA stream, the vertical
// sync runs the flip bookkeeping, registered sources get their events, and a hot-plug leaves
// interrupt level through a DPC.
#include "interrupts.h"

namespace chip = video_private::chip;

// The data port follows the index port. The index stays changed afterwards, so code that may
// interrupt another index and data pair has to restore it.
UCHAR ReadIndexedRegister(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG index_port, UCHAR index) {
  WriteRegister8(extension, index_port, index);
  return ReadRegister8(extension, index_port + 1);
}
void WriteIndexedRegister(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG index_port, UCHAR index,
                          UCHAR value) {
  WriteRegister8(extension, index_port, index);
  WriteRegister8(extension, index_port + 1, value);
}

namespace {

// Clears bits 4 and 5 of the control value, writes that, then writes it again with the armed bits,
// so the interrupt is first dropped and then allowed again. A control of 0x35 goes out as 0x05
// before arming.
void RearmVerticalInterrupt(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  // The interrupt may have hit between another routine's index and data writes; without this
  // restore that data would land in the wrong register.
  const UCHAR saved = ReadRegister8(extension, V310_CRTC_INDEX);
  const UCHAR control =
      ReadIndexedRegister(extension, V310_CRTC_INDEX, chip::kCrtcInterruptControl) & ~0x30;
  WriteIndexedRegister(extension, V310_CRTC_INDEX, chip::kCrtcInterruptControl, control);
  WriteIndexedRegister(extension, V310_CRTC_INDEX, chip::kCrtcInterruptControl,
                       control | chip::kCrtcVerticalInterruptArmed);
  WriteRegister8(extension, V310_CRTC_INDEX, saved);
}

// Answers whether the video input claimed the interrupt; `gone` when the unit reads all ones.
BOOLEAN ServeVideoInput(PVIDEO_PRIV_DEVICE_EXTENSION extension, BOOLEAN* gone) {
  const ULONG status = ReadRegister32(extension, V310_VIDEO_INPUT_STATUS);
  // All ones is what the bus returns when no device answers. HwInterrupt then gives up without
  // reading further status.
  if (status == 0xFFFFFFFF) {
    *gone = TRUE;
    return FALSE;
  }
  BOOLEAN claimed = FALSE;
  if ((status & 1) && (ReadRegister32(extension, V310_VIDEO_INPUT_ENABLE) & 1)) {
    claimed = DispatchSource(extension, 5, status);
    // Cleared after the handlers have run, using the status read before them, so an event of
    // another kind arriving meanwhile stays pending. A status of 0x13 clears 0x3.
    WriteRegister32(extension, V310_VIDEO_INPUT_CLEAR, status & 0xF);
  }
  return claimed;
}

BOOLEAN ClearPending(PVOID hw_extension) {
  auto* extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(hw_extension);
  // Both enables go off before anything is acknowledged, so no new interrupt is raised from what
  // arrives in between.
  WriteRegister32(extension, chip::kInterruptEnable, 0);
  WriteRegister32(extension, V310_VIDEO_INPUT_ENABLE, 0);
  const ULONG status = ReadRegister32(extension, chip::kStatus);
  if (status != 0xFFFFFFFF) {
    static const ULONG kAcknowledged[4] = {0, 2, 5, 9};
    for (ULONG bit : kAcknowledged)
      if (status & (1u << bit)) WriteRegister32(extension, chip::kInterruptClear, 1u << bit);
    if (status & chip::kStatusVsync) {
      // The vertical sync is dropped through the CRTC control bits instead of the clear register,
      // and is left unarmed here, unlike in RearmVerticalInterrupt.
      const UCHAR control =
          ReadIndexedRegister(extension, V310_CRTC_INDEX, chip::kCrtcInterruptControl);
      WriteIndexedRegister(extension, V310_CRTC_INDEX, chip::kCrtcInterruptControl,
                           control & ~0x30);
    }
  }
  const ULONG input = ReadRegister32(extension, V310_VIDEO_INPUT_STATUS);
  if (input != 0xFFFFFFFF)
    for (ULONG bit = 0; bit < 3; ++bit)
      if (input & (1u << bit)) WriteRegister32(extension, V310_VIDEO_INPUT_CLEAR, 1u << bit);
  return TRUE;
}

}  // namespace

void ClearPendingInterrupts(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  // With an interrupt connected, the clearing must exclude HwInterrupt, which uses the same
  // registers; without one a direct call is enough.
  if (extension->UsesInterrupt)
    VideoPortSynchronizeExecution(extension, VpMediumPriority, ClearPending, extension);
  else
    ClearPending(extension);
}

void HandleVerticalSync(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  VIDEO_PRIV_SHARED_BLOCK* shared = Block(extension);
  if (shared == nullptr) return;
  ++shared->VsyncCount;
  ++shared->VsyncsSinceFlip;
  // Bit 0 marks a waiting flip. With an interval of 2, the first sync after a flip counts to 1 and
  // returns, the second carries out the next one. The count runs on while nothing waits, so a flip
  // queued after a long pause goes out at the next sync.
  if (!(shared->FlipFlags & 1) || shared->VsyncsSinceFlip < shared->FlipInterval) return;
  shared->VsyncsSinceFlip = 0;
  SetDisplayStartNow(extension, shared->FlipAddress);
  const BOOLEAN overlay_pending =
      (shared->OverlayMode == 2 || shared->OverlayMode == 4 || shared->OverlayMode == 8) &&
      (shared->OverlayFlags & 1);
  // A pending overlay change holds back the DMA restart; its status bit then stays set.
  if (!overlay_pending) {
    const ULONG status = ReadRegister32(extension, chip::kStatus);
    if (status != 0xFFFFFFFF && (status & chip::kStatusRestartPending)) {
      WriteRegister32(extension, chip::kStatus, status & ~chip::kStatusRestartPending);
      RestartPrimaryDma(extension, shared->RestartAddress);
    }
  }
  // Cleared last, so that the flip no longer counts as waiting once the new start address is set.
  shared->FlipFlags &= ~1u;
}

BOOLEAN HwInterrupt(PVOID hw_extension) {
  auto* extension = static_cast<PVIDEO_PRIV_DEVICE_EXTENSION>(hw_extension);
  // FALSE tells the port driver the interrupt belongs to another device on a shared line; an
  // adapter not fully started must not touch its registers.
  if (extension == nullptr || !extension->UsesInterrupt || !extension->Found ||
      !extension->Initialised)
    return FALSE;
  BOOLEAN claimed = FALSE, gone = FALSE;
  if (extension->Runtime.Sources.VideoInputPresent) claimed = ServeVideoInput(extension, &gone);
  if (gone) return FALSE;
  const ULONG status = ReadRegister32(extension, chip::kStatus);
  if (status == 0xFFFFFFFF) return claimed;
  const ULONG enable = ReadRegister32(extension, chip::kInterruptEnable);
  // At most one branch of this chain runs per call, the engine event taking precedence over the
  // soft trap, the vertical sync and the line event.
  if ((status & chip::kStatusEngineEvent) && (enable & chip::kStatusEngineEvent)) {
    claimed = TRUE;
  } else if (status & chip::kStatusSoftTrap) {
    ProcessCommandRecord(extension);
    claimed = TRUE;
  } else if (status & chip::kStatusVsync) {
    ++extension->Runtime.InterruptCount;
    HandleVerticalSync(extension);
    DispatchSource(extension, 9, status);
    // Rearmed after the flip and the handlers, so the next sync interrupt is not let through
    // before this one is dealt with.
    RearmVerticalInterrupt(extension);
    claimed = TRUE;
  } else if ((status & chip::kStatusLineEvent) && (enable & chip::kStatusLineEvent) &&
             extension->Runtime.Sources.Sources[3].Registered != 0) {
    DispatchSource(extension, 3, status);
    claimed = TRUE;
  }
  // Stands outside the chain, so a hot-plug is served along with whichever event was handled
  // above.
  if (extension->Runtime.HotPlugArmed && (status & chip::kStatusHotPlug)) {
    const ULONG clear = ReadRegister32(extension, chip::kInterruptClear);
    // Acknowledged before the DPC is queued; a second plug event while the DPC waits can then
    // raise its own interrupt.
    WriteRegister32(extension, chip::kInterruptClear, clear | chip::kStatusHotPlug);
    VideoPortQueueDpc(extension, HotPlugDpc, nullptr);
    RecordEvent(extension, 8);
    claimed = TRUE;
  }
  return claimed;
}
