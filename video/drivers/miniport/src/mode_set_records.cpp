// Head records set outside the mode table: the records of a TV switch, and a record programmed
// again with a timing of its own.
#include "crtc.h"
#include "mode_set_checks.h"
#include "mode_table.h"

// Programs records handed in by the caller instead of timing a table entry. SetModeRecords sends
// them through ProgramUsedHead, last record first, and ApplyTiming sets one record again while
// keeping its surface and display start. Both clear state->Status first and return it.
#define SR_MODE_SPLIT 0x400000u  // each head in its own half of memory

ULONG SetModeRecords(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* records,
                     ULONG count, ULONG mode) {
  PHAL state = extension->Hal;
  V310_MODE_STATE* ms = &extension->ModeState;
  state->Status = 0;
  if (records == nullptr || count == 0) return state->Status;
  ULONG used = 0;
  for (ULONG i = 0; i < count; ++i)
    if (!(records[i].ModeFlags & MODE_OUTPUT_OFF)) ++used;
  // The kept pan offsets count only when exactly two heads are in use; otherwise the display
  // starts at 0, 0.
  const bool panned = used == 2 && (mode == 0x100000 || mode == 0x200000);
  for (ULONG i = count; i-- > 0 && HalGood(state->Status);) {
    VIDEO_PRIV_MODE_RECORD* record = &records[i];
    if (record->ModeFlags & MODE_OUTPUT_OFF) {
      if (state->DualViewByte != 0 && mode != SR_MODE_SPLIT) SwitchHeadOff(state, record);
      continue;
    }
    const ULONG head = i & 1;
    ProgramUsedHead(extension, record, head, mode == SR_MODE_SPLIT,
                    panned ? ms->PanOffset[head][0] : 0, panned ? ms->PanOffset[head][1] : 0);
  }
  // The mode word changes only after the whole loop succeeded, so a failed switch leaves the old
  // value.
  if (HalGood(state->Status)) state->FullMemoryWord = mode;
  return state->Status;
}

ULONG ApplyTiming(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record) {
  PHAL state = extension->Hal;
  state->Status = 0;
  if (record->ModeFlags & MODE_OUTPUT_OFF) return state->Status;
  ChipSetMode(state, record);
  if (HalGood(state->Status)) ApplyRegistryGamma(extension);
  const ULONG head = (record->ModeFlags & MODE_SLAVED) ? 1 : 0;
  const ULONG* start = extension->ModeState.ViewStart[head];
  // Setting the mode comes first, then the start that ProgramUsedHead stored for this head is put
  // back.
  if (HalGood(state->Status)) ChipSetDisplayStart(state, start[0], start[1]);
  return state->Status;
}
