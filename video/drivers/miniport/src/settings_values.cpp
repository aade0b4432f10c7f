// Single values beside the block: the one-shot desktop values, the per-head information
// records, the palette mode and the monitor's limits.
#include <cstring>

#include "settings.h"

namespace {

// Moves individual registry values between the registry and the caller's memory, keeping no state
// of its own. The desktop and information-record functions raise a code on the hardware layer when
// an access fails and return that layer's Status, while the palette and monitor functions hand
// back a BOOLEAN from the registry helpers. Information records exist for two heads; a head number
// other than 1 selects the record of head 0.
const WCHAR* SvInfoName(ULONG head) {
  return head == 1 ? WSTR("User.VxaInfoRegistry1") : WSTR("User.VxaInfoRegistry0");
}

}  // namespace

ULONG ReadDesktopValues(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG* display_x, LONG* display_y,
                        LONG* desktop_x, LONG* desktop_y, LONG* bpp, LONG* refresh) {
  const struct {
    const WCHAR* Name;
    LONG* Out;
  } kValues[] = {{WSTR("Vxa.DisplayX"), display_x}, {WSTR("Vxa.DisplayY"), display_y},
                 {WSTR("Vxa.DesktopX"), desktop_x}, {WSTR("Vxa.DesktopY"), desktop_y},
                 {WSTR("Vxa.Bpp"), bpp},            {WSTR("Vxa.VRefresh"), refresh}};
  // A null output pointer means the caller does not want that value. A failed read raises the code
  // but does not end the loop, so the later values are still fetched.
  for (const auto& v : kValues) {
    if (v.Out == nullptr) continue;
    if (VideoPortGetRegistryParameters(extension, const_cast<PWSTR>(v.Name), FALSE, RegCopyDword,
                                       v.Out) != NO_ERROR)
      ChipRaise(extension->Hal, 0x9004D300u);
  }
  return extension->Hal->Status;
}

ULONG InfoRegistryRead(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, PVOID record) {
  if (VideoPortGetRegistryParameters(extension, const_cast<PWSTR>(SvInfoName(head)), FALSE,
                                     RegCopyInfoRecord, record) != NO_ERROR)
    ChipRaise(extension->Hal, 0x9004B308u);
  return extension->Hal->Status;
}

// The length is fixed, so record must point to at least INFO_RECORD_BYTES readable bytes.
ULONG InfoRegistryWrite(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head, const void* record) {
  if (VideoPortSetRegistryParameters(extension, const_cast<PWSTR>(SvInfoName(head)),
                                     const_cast<void*>(record), INFO_RECORD_BYTES) != NO_ERROR)
    ChipRaise(extension->Hal, 0x9004A300u);
  return extension->Hal->Status;
}

BOOLEAN PaletteModeWrite(PVIDEO_PRIV_DEVICE_EXTENSION extension, LONG value) {
  return RegWriteSettingRow(extension, SettingScopePlain, 0, WSTR("User.PaletteMode"), value);
}

BOOLEAN MonitorLimitsRead(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head,
                          MONITOR_LIMITS* limits) {
  // Reading into a local first leaves the caller's limits untouched when the value cannot be read.
  MONITOR_LIMITS read = {};
  if (!RegReadMonitor(extension, head, WSTR("Monitor.Limits"), &read, sizeof read)) return FALSE;
  *limits = read;
  return TRUE;
}

BOOLEAN MonitorLimitsWrite(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG head,
                           const MONITOR_LIMITS* limits) {
  return RegWriteMonitor(extension, head, WSTR("Monitor.Limits"), limits, sizeof *limits);
}
