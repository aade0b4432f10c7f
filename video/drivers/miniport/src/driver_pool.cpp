// Pool the driver keeps until it unloads. The port driver deletes each adapter's extension
// before the driver's unload routine runs, so an adapter's long-lived blocks are also listed
// driver-wide, and the unload frees them with the driver-wide mode lists.
#include "miniport.h"

PVOID AllocateAdapterBlock(PVIDEO_PRIV_DEVICE_EXTENSION extension, BOOLEAN paged, SIZE_T bytes) {
  PVOID block = AllocatePool(extension, paged, bytes);
  // Sixteen adapters fill the list at most; a block beyond it is the adapter's alone to free.
  for (PVOID& held : g_V310.HeldBlocks)
    if (held == nullptr) {
      held = block;
      break;
    }
  return block;
}

void FreeAdapterBlock(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVOID block) {
  if (block == nullptr) return;
  for (PVOID& held : g_V310.HeldBlocks)
    if (held == block) held = nullptr;
  FreePool(extension, block);
}

void FreeDriverPool(PVOID block) {
  if (block == nullptr) return;
  if (g_V310.PoolFree != nullptr)
    g_V310.PoolFree(nullptr, block);
  else
    ExFreePool(block);
}

void ReleaseDriverPool(void) {
  FreeDriverModeLists();
  for (PVOID& held : g_V310.HeldBlocks) {
    FreeDriverPool(held);
    held = nullptr;
  }
}
