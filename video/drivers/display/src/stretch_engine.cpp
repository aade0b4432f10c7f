// The engine for stretching and blending: the owner code recorded in the shared block, and the
// workers' direct access with the desktop's addressing loaded.
#include "blt.h"
#include "stretch.h"

// The owner codes of the workers' direct register access (1 and 2): the stream is drained on
// either side of it, so that direct writes and queued packets never overlap.
void StretchSetOwner(DvPdev* pdev, ULONG owner) {
  const ULONG previous = pdev->shared->EngineOwner;
  if (previous == owner) return;
  DvSetEngineOwner(pdev, owner);
  if ((previous | owner) & 0x33) DvSynchronizeForCpu(pdev);
}

void StretchTakeEngine(DvPdev* pdev, ULONG owner) {
  StretchSetOwner(pdev, owner);
  if (owner == 2) {
    // The desktop as source and destination of the row copies.
    DvWaitFifo(pdev, 4);
    DvWrite32(pdev, 0x1C8C, DesktopPitchPixels(pdev));
    DvWrite32(pdev, 0x2CB4, pdev->desktop_start_bytes);
    DvWrite32(pdev, 0x2CB8, pdev->desktop_start_bytes);
    DvWrite32(pdev, 0x1C04, pdev->access_word);
    pdev->shared->LoadedSurface = 0xFFFFFFFF;  // no surface record of the stream's is loaded
  }
  if (pdev->board == 11) {
    DvWaitFifo(pdev, 8);
    for (int i = 0; i < 8; ++i) DvWrite32(pdev, 0x1C04, pdev->access_word);
  }
  DvWaitEngineIdle(pdev);
}
