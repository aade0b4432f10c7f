// The pointer's retrace wait: image switches and showing a hidden pointer on board 15 happen
// while the display is in vertical retrace, so that the DAC never shows half a change.
#include "v310rkd.h"

namespace {

constexpr ULONG kRetracePolls = 1000;  // polls of the retrace bit a batch
// Batches before the wait gives up where neither the retrace nor the stop conditions come (a
// display without timing): a bound of the same order as the engine waits'.
constexpr ULONG kRetraceBatches = 5000;
constexpr ULONG kRetraceBit = 1u << 3;  // status 0x1E14: inside vertical sync
constexpr UCHAR kBlanked = 1u << 5;     // CRTC extension 1: display blanked

}  // namespace

BOOL WaitRetrace(DvPdev* pdev, BOOL state) {
  if (pdev->registers == nullptr) return FALSE;
  const volatile uint32_t* counter = &pdev->shared->VsyncCount;
  const uint32_t start = *counter;
  const ULONG wanted = state ? kRetraceBit : 0;
  for (ULONG batch = 0; batch < kRetraceBatches; ++batch) {
    for (ULONG i = 0; i < kRetracePolls; ++i)
      if ((DvRead32(pdev, video_private::chip::kStatus) & kRetraceBit) == wanted) return TRUE;
    // A blanked display has no retrace; four retraces counted by the miniport mean it was missed.
    if ((DvCrtcRead(pdev, TRUE, 1) & kBlanked) || *counter - start >= 4) return FALSE;
    DvYield();
  }
  return FALSE;
}

// Three retrace edges (start, end, start): the pointer is switched on within a retrace.
void WaitRetraceEdges(DvPdev* pdev) {
  WaitRetrace(pdev, TRUE);
  WaitRetrace(pdev, FALSE);
  WaitRetrace(pdev, TRUE);
}
