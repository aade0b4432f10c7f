// Setting a mode-table entry: both heads' records timed at the chosen refresh, programmed, their
// surfaces set up, palettes, the user's gamma ramp and cursor colours loaded and the new surface
// cleared.
#include "crtc.h"
#include "mode_set_checks.h"
#include "mode_table.h"

// Programs a display mode one head at a time and stops at the first failure held in the shared
// state->Status. SetModePair times the table entry, then goes from head 1 down to head 0, handing
// a used record to ProgramUsedHead. ProgramUsedHead must set the chip before the surface, display
// start and colours, and it leaves the record and start in ModeState for later calls.
ULONG ProgramUsedHead(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                      ULONG index, BOOLEAN split, ULONG x, ULONG y) {
  PHAL state = extension->Hal;
  V310_MODE_STATE* ms = &extension->ModeState;
  const ULONG bytes = DepthBytes(record->Depth) == 0 ? 1 : DepthBytes(record->Depth);
  if (HalGood(state->Status)) ChipSetMode(state, record);
  if (HalFailed(state->Status)) return state->Status;
  ms->SurfaceStart = record->Origin;
  // Moves the start back by half the usable memory, in pixels, for head 1 only: with 32 MB usable
  // and 4 bytes per pixel that is 4194304 pixels.
  if (split) ms->SurfaceStart -= index * (UsableMemory(extension, FALSE) / 2) / bytes;
  SetPixelDepth(extension, record);
  if (HalFailed(state->Status)) return state->Status;
  ChipSetDisplayStart(state, x, y);
  ms->ViewStart[index][0] = x;
  ms->ViewStart[index][1] = y;
  ms->Programmed[index] = *record;
  if (HalFailed(state->Status) || (record->ModeFlags & MODE_SLAVED)) return state->Status;
  state->Status = 0;
  if (record->Depth > 8) LoadDefaultPalette(state, record->Depth);
  if (HalGood(state->Status)) SetCursorColors(state, 0xFFFFFF, 0);
  // The user's ramp goes over the default palette, never under it.
  if (HalGood(state->Status)) ApplyRegistryGamma(extension);
  return state->Status;
}

void SwitchHeadOff(PHAL state, const VIDEO_PRIV_MODE_RECORD* record) {
  VIDEO_PRIV_MODE_RECORD off = *record;
  // Only these two bits survive, so the caller must pass a record that already has MODE_OUTPUT_OFF
  // set.
  off.ModeFlags &= MODE_SLAVED | MODE_OUTPUT_OFF;
  ChipSetMode(state, &off);
}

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
  // Head 0 comes last, so the shared SurfaceStart ends with its value when both heads are used.
  for (int r = 1; r >= 0 && HalGood(state->Status); --r) {
    VIDEO_PRIV_MODE_RECORD record = lists->Records[r][0];
    if (lists->Pair[r].ModeFlags & MODE_OUTPUT_OFF) {
      if (state->DualViewByte != 0 && !dual_view) SwitchHeadOff(state, &lists->Pair[r]);
      continue;
    }
    // With this state bit, head 1 is switched off before its new mode is set; a failure here makes
    // ProgramUsedHead return at once.
    if (r == 1 && (state->StateBits & 0x100)) {
      VIDEO_PRIV_MODE_RECORD off = record;
      off.ModeFlags = MODE_OUTPUT_OFF;
      ChipSetMode(state, &off);
    }
    ProgramUsedHead(extension, &record, static_cast<ULONG>(r), dual_view, record.ViewX,
                    record.ViewY);
    if (HalGood(state->Status) && !(record.ModeFlags & MODE_SLAVED))
      ClearSurface(extension, &record, 0);
  }
  FreePool(extension, lists);
  return state->Status;
}
