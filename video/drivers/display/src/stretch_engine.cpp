// The engine for stretching and blending: the owner code recorded in the shared block, and the
// workers' direct access with the desktop's addressing loaded.
#include "stream.h"
#include "stretch.h"

void StretchSetOwner(DvPdev* pdev, ULONG owner) {
  VIDEO_PRIV_SHARED_BLOCK* shared = pdev->shared;
  const ULONG previous = shared->EngineOwner;
  if (previous == owner) return;
  // The other client's work is done before 2-D drawing touches the engine.
  if (previous == 256 && DvStream(pdev) != nullptr) DvEmitSyncAndWait(pdev);
  // Direct register access and the stream never overlap: the stream is drained on either side.
  if ((previous | owner) & 0x33) DvSynchronizeForCpu(pdev);
  shared->EngineOwner = owner;
  if (owner & 0xF)
    pdev->flags &= ~kDvFlagEngineNotOwned;
  else
    pdev->flags |= kDvFlagEngineNotOwned;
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
