// A head's monitor id: M00 to M98 naming the monitor's identification in the registry, "TV" for
// a TV output, "Def" for anything else.
#include <cstring>

#include "edid.h"
#include "settings.h"

BOOLEAN EstablishMonitorId(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head) {
  PHAL state = extension->Hal;
  if (head > 1) return FALSE;
  const MonitorRecord* m = HeadMonitor(state, head);
  char16_t* id = state->MonitorId[head];
  std::memset(id, 0, sizeof state->MonitorId[head]);
  if (!(m->Flags & MONITOR_EDID_VALID)) {
    const char* text = (m->Flags & MONITOR_TV) ? "TV" : "Def";
    for (ULONG i = 0; text[i]; ++i) id[i] = static_cast<char16_t>(text[i]);
    return TRUE;
  }
  const ULONG value = m->MonitorIdentification;
  WCHAR name[4] = {'M', '0', '0', 0};
  for (ULONG i = 0; i < 99; ++i) {
    name[1] = static_cast<WCHAR>('0' + i / 10);
    name[2] = static_cast<WCHAR>('0' + i % 10);
    ULONG stored[8] = {};
    if (RegReadPlain(extension, name, stored, 32)) {
      if (stored[0] == value || i == 98) break;  // ours, or every name holds another monitor
      continue;
    }
    if (!RegWriteSettingRow(extension, SettingScopePlain, 0, name, static_cast<LONG>(value)))
      return FALSE;
    break;
  }
  std::memcpy(id, name, sizeof name);
  return TRUE;
}
