// Setting a mode-table entry: both heads' records timed at the chosen refresh, programmed, their
// surfaces set up, palettes and cursor colours loaded and the new surface cleared.
#include "crtc.h"
#include "mode_set_checks.h"
#include "mode_table.h"

namespace {

void MpProgramHead(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                   ULONG index) {
  PHAL state = extension->Hal;
  V310_MODE_STATE* ms = &extension->ModeState;
  const bool dual_view = (ms->Display.Options & 0x4) != 0;
  const ULONG bytes = DepthBytes(record->Depth) == 0 ? 1 : DepthBytes(record->Depth);
  if (index == 1 && (state->StateBits & 0x100)) {
    VIDEO_PRIV_MODE_RECORD off = *record;
    off.ModeFlags = 0x100000;
    if (HalGood(state->Status)) ChipSetMode(state, &off);
  }
  if (HalGood(state->Status)) ChipSetMode(state, record);
  if (HalFailed(state->Status)) return;
  ms->SurfaceStart = record->Origin;
  if (dual_view) ms->SurfaceStart -= index * (UsableMemory(extension, FALSE) / 2) / bytes;
  SetPixelDepth(extension, record);
  if (HalFailed(state->Status)) return;
  ChipSetDisplayStart(state, record->ViewX, record->ViewY);
  ms->ViewStart[index][0] = record->ViewX;
  ms->ViewStart[index][1] = record->ViewY;
  ms->Programmed[index] = *record;
  if (HalFailed(state->Status) || (record->ModeFlags & 0x80000)) return;
  state->Status = 0;
  if (record->Depth > 8) LoadDefaultPalette(state, record->Depth);
  if (HalGood(state->Status)) SetCursorColors(state, 0xFFFFFF, 0);
  if (HalGood(state->Status)) ClearSurface(extension, record, 0);
}

}  // namespace

ULONG SetModePair(PVIDEO_PRIV_DEVICE_EXTENSION extension, const ModeTableEntry* entry) {
  PHAL state = extension->Hal;
  PAIR_LISTS* lists = static_cast<PAIR_LISTS*>(AllocatePool(extension, TRUE, sizeof(PAIR_LISTS)));
  if (lists == nullptr) return ChipRaise(state, PAIR_NO_FIT);
  state->Status = 0;
  if (!EntryTimings(extension, entry, lists)) {
    FreePool(extension, lists);
    return ChipRaise(state, PAIR_NO_FIT);
  }
  const bool dual_view = (extension->ModeState.Display.Options & 0x4) != 0;
  for (int r = 1; r >= 0 && HalGood(state->Status); --r) {
    VIDEO_PRIV_MODE_RECORD record = lists->Records[r][0];
    if (lists->Pair[r].ModeFlags & 0x100000) {
      if (state->DualViewByte != 0 && !dual_view) {
        record = lists->Pair[r];
        record.ModeFlags &= 0x180000;
        ChipSetMode(state, &record);
      }
      continue;
    }
    MpProgramHead(extension, &record, static_cast<ULONG>(r));
  }
  FreePool(extension, lists);
  return state->Status;
}
