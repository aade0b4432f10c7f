// The standard mode requests: the number of modes and their information from the head's mode
// table, the current mode, and setting a mode by its index.
#include <cstring>

#include "crtc.h"
#include "mode_table.h"

namespace {

// Serves the mode requests from a table whose entries each expand into one or more modes. The
// count request builds the table and must come first, because listing and setting modes are
// refused until it exists. A mode's index is its position in the expansion of all entries in
// order; setting a mode walks the same expansion back to the entry. A successful set stores the
// mode's information, which the current-mode request then copies out.
#define RM_INDEX_FLAGS_HIGH 0xC0000000u
#define RM_INDEX_FLAG_30 0x40000000u

// The entry holding mode `index` and the mode's position within it.
const ModeTableEntry* RmResolve(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG index,
                                ULONG* position) {
  const ModeTableEntry* e = extension->ModeState.Table;
  for (; e != nullptr && e->EntryWidth != MODE_TABLE_END; ++e) {
    // Null output pointers make the call count the entry's modes without writing any. The selector
    // must be the one RmAvailModes uses, or the indices would no longer agree.
    const ULONG count = EntryToModeInformation(extension, e, nullptr, nullptr, MODE_INFO_ALL);
    if (index < count) {
      *position = index;
      return e;
    }
    // The index becomes relative to the next entry. With entries of 3 and 4 modes, index 5 passes
    // the first, becomes 2, and resolves to position 2 of the second.
    index -= count;
  }
  return nullptr;
}

VP_STATUS RmNumModes(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVIDEO_REQUEST_PACKET packet) {
  if (packet->OutputBufferLength < sizeof(VIDEO_NUM_MODES)) return ERROR_INSUFFICIENT_BUFFER;
  V310_MODE_STATE* ms = &extension->ModeState;
  // Each count request builds the table anew, so a caller should list the modes again after it and
  // not rely on older indices.
  ms->ModeCount = BuildModeTable(extension);
  ms->TableBuilt = ms->Table != nullptr;
  extension->Hal->Status = 0;
  VIDEO_NUM_MODES* out = static_cast<VIDEO_NUM_MODES*>(packet->OutputBuffer);
  out->NumModes = ms->ModeCount;
  out->ModeInformationLength = sizeof(VIDEO_MODE_INFORMATION);
  packet->StatusBlock->Information = sizeof(VIDEO_NUM_MODES);
  return NO_ERROR;
}

VP_STATUS RmAvailModes(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVIDEO_REQUEST_PACKET packet) {
  V310_MODE_STATE* ms = &extension->ModeState;
  if (!ms->TableBuilt || ms->ModeCount == 0) return ERROR_INVALID_PARAMETER;
  // The product is formed in 64 bits so that a large count cannot wrap and pass the length check.
  const uint64_t needed = uint64_t{ms->ModeCount} * sizeof(VIDEO_MODE_INFORMATION);
  if (packet->OutputBufferLength < needed) return ERROR_INSUFFICIENT_BUFFER;
  VIDEO_MODE_INFORMATION* out = static_cast<VIDEO_MODE_INFORMATION*>(packet->OutputBuffer);
  ULONG remaining = ms->ModeCount, written = 0;
  for (const ModeTableEntry* e = ms->Table; e->EntryWidth != MODE_TABLE_END && remaining; ++e)
    written += EntryToModeInformation(extension, e, out + written, &remaining, MODE_INFO_ALL);
  // The number of modes is held to the count promised earlier, which is also the amount the buffer
  // was checked for.
  if (written > ms->ModeCount) written = ms->ModeCount;
  // Indices are renumbered over the whole list, since RmSetMode expects a position in the list and
  // not one within an entry.
  for (ULONG i = 0; i < written; ++i) out[i].ModeIndex = i;
  extension->Hal->Status = 0;
  packet->StatusBlock->Information = written * sizeof(VIDEO_MODE_INFORMATION);
  return NO_ERROR;
}

VP_STATUS RmCurrentMode(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVIDEO_REQUEST_PACKET packet) {
  if (!extension->ModeState.CurrentValid) return ERROR_INVALID_PARAMETER;
  if (packet->OutputBufferLength < sizeof(VIDEO_MODE_INFORMATION)) return ERROR_INSUFFICIENT_BUFFER;
  std::memcpy(packet->OutputBuffer, &extension->ModeState.CurrentInformation,
              sizeof(VIDEO_MODE_INFORMATION));
  packet->StatusBlock->Information = sizeof(VIDEO_MODE_INFORMATION);
  return NO_ERROR;
}

VP_STATUS RmSetMode(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVIDEO_REQUEST_PACKET packet) {
  if (packet->InputBufferLength < sizeof(VIDEO_MODE)) return ERROR_INSUFFICIENT_BUFFER;
  V310_MODE_STATE* ms = &extension->ModeState;
  ULONG index = static_cast<const VIDEO_MODE*>(packet->InputBuffer)->RequestedMode;
  // The port's flag bits: bit 31 comes with bit 30; bit 30 alone is the other flag.
  index &= (index & 0x80000000u) ? ~RM_INDEX_FLAGS_HIGH : ~RM_INDEX_FLAG_30;
  if (!ms->TableBuilt || index >= ms->ModeCount) return ERROR_INVALID_PARAMETER;
  ULONG position = 0;
  const ModeTableEntry* e = RmResolve(extension, index, &position);
  if (e == nullptr) return ERROR_INVALID_PARAMETER;
  VIDEO_MODE_INFORMATION info = {};
  // Given a position instead of the all-modes selector, the call describes that one mode. The
  // returned count must be greater than the position: position 2 needs at least 3.
  if (EntryToModeInformation(extension, e, &info, nullptr, position) <= position)
    return ERROR_INVALID_PARAMETER;
  // A copy is narrowed to the chosen refresh rate, so the shared table keeps its full lists for
  // later requests. A head whose first refresh byte is 0 is left alone.
  ModeTableEntry chosen = *e;
  for (ULONG h = 0; h < 2; ++h)
    if (chosen.Refresh[h][0] != 0)
      chosen.Refresh[h][0] = 1, chosen.Refresh[h][1] = static_cast<UCHAR>(info.Frequency);
  DisplayConfiguration* c = &ms->Display;
  const ULONG configuration = c->Configuration;
  // The entry's configuration, cut to its low seven bits, stands in for the display configuration
  // only while the mode is set. It is put back before the status is tested, so a failed set does
  // not leave it behind.
  c->Configuration = e->EntryConfiguration & 0x7F;
  const ULONG status = SetModePair(extension, &chosen);
  c->Configuration = configuration;
  extension->Hal->Status = 0;
  if (HalFailed(status)) return ERROR_INVALID_PARAMETER;
  // The current mode is recorded only after the set has succeeded; after a failure the previous
  // record still answers queries.
  info.ModeIndex = index;
  ms->CurrentMode = index;
  ms->CurrentInformation = info;
  ms->CurrentValid = TRUE;
  extension->ModeSetSinceReset = TRUE;
  extension->SkipMonitorRefresh = FALSE;
  MultiDesktopPriority(extension->Hal, e->EntryDepth);
  return NO_ERROR;
}

}  // namespace

// The returned length starts at 0, so a refused request reports no data. The helpers use the
// extension without testing it, which makes the null checks here necessary.
VP_STATUS ModeRequest(PVIDEO_PRIV_DEVICE_EXTENSION extension, PVIDEO_REQUEST_PACKET packet) {
  packet->StatusBlock->Information = 0;
  switch (packet->IoControlCode) {
    case IOCTL_VIDEO_QUERY_NUM_AVAIL_MODES:
      if (packet->OutputBufferLength < sizeof(VIDEO_NUM_MODES)) return ERROR_INSUFFICIENT_BUFFER;
      if (extension == nullptr) return ERROR_INVALID_PARAMETER;
      return RmNumModes(extension, packet);
    case IOCTL_VIDEO_QUERY_AVAIL_MODES:
      if (extension == nullptr) return ERROR_INVALID_PARAMETER;
      return RmAvailModes(extension, packet);
    case IOCTL_VIDEO_QUERY_CURRENT_MODE:
      if (extension == nullptr) return ERROR_INVALID_PARAMETER;
      return RmCurrentMode(extension, packet);
    case IOCTL_VIDEO_SET_CURRENT_MODE:
      if (packet->InputBufferLength < sizeof(VIDEO_MODE)) return ERROR_INSUFFICIENT_BUFFER;
      if (extension == nullptr) return ERROR_INVALID_PARAMETER;
      return RmSetMode(extension, packet);
    default:
      return ERROR_INVALID_FUNCTION;
  }
}
