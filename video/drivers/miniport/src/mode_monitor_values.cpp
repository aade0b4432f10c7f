// A monitor's own timing for one mode ("Graphic.<width>.<height>.<depth>", "NTSC." or "PAL."
// for a TV mode), stored under the head's monitor names; -1 marks a deleted value.
#include <cstring>

#include "mode_lists.h"
#include "settings.h"

namespace {

// Reads, writes and deletes the timing a monitor has stored for one mode. Each operation builds
// the same value name from the mode's size, depth and TV flag, and picks the head from the mode
// flags, so a value is found again only with matching mode data. Deletion overwrites the value
// with a mark that MonitorModeRead treats as absent.
#define MV_TV_MODE 0x2000000u
#define MV_HEAD1 0x400000u

// Gives names such as "Graphic.1024.768.32". Three numbers of ten digits, the eight-character
// prefix, two dots and the terminator take 41 characters, which fits the callers' 48.
void MvName(PVIDEO_PRIV_DEVICE_EXTENSION extension, const VIDEO_PRIV_MODE_RECORD* mode,
            WCHAR* name) {
  const char* prefix = "Graphic.";
  if (mode->ModeFlags & MV_TV_MODE) prefix = extension->Settings.Value[21] ? "NTSC." : "PAL.";
  ULONG at = 0;
  for (; *prefix; ++prefix) name[at++] = static_cast<WCHAR>(*prefix);
  AppendDecimal(name, &at, mode->Width);
  name[at++] = '.';
  AppendDecimal(name, &at, mode->Height);
  name[at++] = '.';
  AppendDecimal(name, &at, mode->Depth);
}

ULONG MvHead(const VIDEO_PRIV_MODE_RECORD* mode) { return (mode->ModeFlags & MV_HEAD1) ? 1 : 0; }

}  // namespace

BOOLEAN MonitorModeRead(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                        const VIDEO_PRIV_MODE_RECORD* mode, MONITOR_MODE_VALUE* value) {
  WCHAR name[48];
  MvName(extension, mode, name);
  MONITOR_MODE_VALUE read;
  // Bytes the read does not fill are then zero instead of stack contents.
  std::memset(&read, 0, sizeof read);
  if (!RegReadMonitor(extension, MvHead(mode), name, &read, sizeof read)) return FALSE;
  LONG first = 0;
  // The mark covers Kind, Reserved1 and Refresh together, so a Kind of 255 alone does not count as
  // deleted. The caller's value stays untouched on failure.
  std::memcpy(&first, &read, sizeof first);
  if (first == -1) return FALSE;  // deleted
  *value = read;
  return TRUE;
}

BOOLEAN MonitorModeWrite(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                         const VIDEO_PRIV_MODE_RECORD* mode, const MONITOR_MODE_VALUE* value) {
  WCHAR name[48];
  MvName(extension, mode, name);
  if (value->Kind == MONITOR_MODE_KEEP) {
    MONITOR_MODE_VALUE stored;
    if (!RegReadMonitor(extension, MvHead(mode), name, &stored, sizeof stored)) return FALSE;
  }
  // 28 bytes end right after TimingFlags, at offset 24 plus 4; the 16 reserved bytes are kept for
  // TV modes only.
  const ULONG bytes = (mode->ModeFlags & MV_TV_MODE) ? sizeof *value : 28;
  return RegWriteMonitor(extension, MvHead(mode), name, value, bytes);
}

BOOLEAN MonitorModeDelete(PVIDEO_PRIV_DEVICE_EXTENSION extension,
                          const VIDEO_PRIV_MODE_RECORD* mode) {
  WCHAR name[48];
  MvName(extension, mode, name);
  MONITOR_MODE_VALUE stored;
  if (!RegReadMonitor(extension, MvHead(mode), name, &stored, sizeof stored)) return FALSE;
  const LONG deleted = -1;
  return RegWriteMonitor(extension, MvHead(mode), name, &deleted, sizeof deleted);
}
