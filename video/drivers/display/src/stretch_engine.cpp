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

void StretchTakeEngine(const DvStretchParameters* p, ULONG owner, bool copies) {
  DvPdev* pdev = p->pdev;
  const DvStretchTarget& t = *p->target;
  StretchSetOwner(pdev, owner);
  if (!copies) {
    // Every pixel written by the processor: the engine's addressing stays as it is.
  } else if (owner == 2) {
    // The destination as source and destination of the row copies.
    DvWaitFifo(pdev, 4);
    DvWrite32(pdev, 0x1C8C, t.pitch);
    DvWrite32(pdev, 0x2CB4, t.origin);
    DvWrite32(pdev, 0x2CB8, t.origin);
    DvWrite32(pdev, 0x1C04, t.access);
    pdev->shared->LoadedSurface = 0xFFFFFFFF;  // no surface record of the stream's is loaded
  } else if (t.bitmap != nullptr) {
    DvWaitFifo(pdev, 1);
    DvWrite32(pdev, 0x1C8C, t.pitch | 0x8000);
  }
  if (pdev->board == 11) {
    DvWaitFifo(pdev, 8);
    for (int i = 0; i < 8; ++i) DvWrite32(pdev, 0x1C04, pdev->access_word);
  }
  DvWaitEngineIdle(pdev);
}

void StretchReleaseEngine(const DvStretchParameters* p) {
  if (!StretchLinear(p)) return;  // nothing changed the screen's pitch
  DvWaitFifo(p->pdev, 1);
  DvWrite32(p->pdev, 0x1C8C, DesktopPitchPixels(p->pdev));
}
