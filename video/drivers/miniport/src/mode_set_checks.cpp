// The checks a head record passes before it is set: sizes only a TV encoder shows, the memory
// the surface needs and the bandwidth its refresh reads.
#include "mode_set_checks.h"

namespace {

bool McTvSize(ULONG width, ULONG height) {
  static const ULONG kSizes[4][2] = {{720, 480}, {720, 576}, {768, 576}, {856, 480}};
  for (const auto& size : kSizes)
    if (size[0] == width && size[1] == height) return true;
  return false;
}

}  // namespace

ULONG UsableMemory(PVIDEO_PRIV_DEVICE_EXTENSION extension, BOOLEAN dual_view) {
  const ULONG memory = extension->Hal->MemorySize + extension->Hal->SecondBankSize;
  return dual_view ? memory / 2 : memory;
}

ULONG MemoryCheck(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                  BOOLEAN dual_view) {
  PHAL state = extension->Hal;
  // The chip completes the record: its pitch and start offset.
  ChipCallSlot(state, kSlotValidateModeLayout, reinterpret_cast<uintptr_t>(record));
  if (HalFailed(state->Status)) return state->Status;
  const uint64_t rows =
      record->Height > record->DesktopHeight ? record->Height : record->DesktopHeight;
  const uint64_t needed = rows * ((record->Depth + 7) / 8) * record->Pitch + 0x5800;
  if (needed > UsableMemory(extension, dual_view)) return ChipRaise(state, MODE_NO_MEMORY);
  return state->Status;
}

ULONG AdjustAndCheckMemory(PVIDEO_PRIV_DEVICE_EXTENSION extension, VIDEO_PRIV_MODE_RECORD* record,
                           ULONG desktop_width, ULONG desktop_height, BOOLEAN dual_view) {
  PHAL state = extension->Hal;
  if (HalFailed(state->Status)) return state->Status;
  if (McTvSize(record->Width, record->Height)) return ChipRaise(state, MODE_TV_SIZE);
  // Clone scaling shows a smaller mode at the fixed output size, its own size as the desktop.
  if ((state->OutputMode & 0x2) && record->Width < state->FixedOutput[0] &&
      record->Height < state->FixedOutput[1]) {
    record->DesktopWidth = record->Width;
    record->DesktopHeight = record->Height;
    record->Width = state->FixedOutput[0];
    record->Height = state->FixedOutput[1];
  }
  if (desktop_width == 0 && desktop_height == 0) return MemoryCheck(extension, record, dual_view);
  if (record->DesktopWidth >= record->Width && record->DesktopHeight >= record->Height) {
    const VIDEO_PRIV_MODE_RECORD previous = *record;
    record->DesktopWidth = desktop_width;
    record->DesktopHeight = desktop_height;
    const ULONG kept = state->Status;
    if (HalFailed(MemoryCheck(extension, record, dual_view))) {
      *record = previous;
      state->Status = kept;
      if (HalGood(MemoryCheck(extension, record, dual_view)))
        ChipRaise(state, MODE_DESKTOP_KEPT_SMALL);
    }
    return state->Status;
  }
  return MemoryCheck(extension, record, dual_view);
}

ULONG BandwidthCheck(PHAL state, const VIDEO_PRIV_MODE_RECORD* record) {
  const uint64_t bytes =
      uint64_t{record->Depth / 8} * record->Refresh * record->Height * record->Width;
  if (bytes > MODE_BANDWIDTH_LIMIT) return ChipRaise(state, MODE_NO_BANDWIDTH);
  return state->Status;
}
