// A head's monitor profile on first use: the stored information record, or the monitor
// information file when the settings ask for it or nothing is stored, kept again in the registry.
#include <cstring>

#include "edid.h"
#include "settings.h"

ULONG LoadHeadProfile(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, UCHAR* buffer,
                      ULONG bytes) {
  PHAL state = extension->Hal;
  if (bytes < INFO_RECORD_BYTES) return state->Status;
  const ULONG records = (bytes - PROFILE_RECORDS_AT) / sizeof(VIDEO_PRIV_MODE_RECORD);
  ULONG first_width = 0;
  std::memcpy(&first_width, buffer + PROFILE_RECORDS_AT, 4);
  BOOLEAN from_file = extension->Settings.Value[kRowInfoFileUpdate] != 0;
  if (first_width == 0xFFFFFFFFu) {
    state->Status = 0;
    if (HalFailed(InfoRegistryRead(extension, head, buffer))) from_file = TRUE;
    std::memcpy(&first_width, buffer + PROFILE_RECORDS_AT, 4);
    if (first_width == 0xFFFFFFFFu || first_width == 0) from_file = TRUE;
  }
  if (!from_file) return state->Status;
  // The matched section in the file's layout: header, section header and 48-byte entries.
  const ULONG match_bytes = PROFILE_RECORDS_AT + PROFILE_ENTRY_BYTES * records;
  UCHAR* match = static_cast<UCHAR*>(AllocatePool(extension, TRUE, match_bytes));
  if (match == nullptr) return state->Status;
  state->Status = 0;
  if (HalGood(InfoFileRead(extension, match, match_bytes, head))) {
    ProfileToModes(match, match_bytes, buffer, records);
    InfoRegistryWrite(extension, head, buffer);
  }
  FreePool(extension, match);
  return state->Status;
}
