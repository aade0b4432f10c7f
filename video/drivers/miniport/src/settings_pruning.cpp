// The platform's "PruningMode" value and its backup: the driver's own pruning sets the value to
// 0 and remembers what it was; without it the value is given back.
#include "settings.h"

namespace {

// Both values live under the adapter's own key.
LONG PrRead(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name) {
  LONG value = -1;
  return VideoPortGetRegistryParameters(extension, const_cast<PWSTR>(name), FALSE, RegCopyDword,
                                        &value) == NO_ERROR
             ? value
             : -1;
}

void PrWrite(PVIDEO_PRIV_DEVICE_EXTENSION extension, const WCHAR* name, LONG value) {
  // Failures are ignored.
  VideoPortSetRegistryParameters(extension, const_cast<PWSTR>(name), &value, sizeof value);
}

const WCHAR kPruning[] = WSTR("PruningMode");
const WCHAR kBackup[] = WSTR("PruningMode.Backup");

}  // namespace

void PruningSave(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  const LONG p = PrRead(extension, kPruning), b = PrRead(extension, kBackup);
  const BOOLEAN b_known = b == -1 || b == 0 || b == 1;
  if (p == 0) {
    if (b == -1) PrWrite(extension, kBackup, 0);
    else if (!b_known) PrWrite(extension, kBackup, 1);
    return;
  }
  PrWrite(extension, kPruning, 0);
  if (p == 1) {
    if (b == -1 || !b_known) PrWrite(extension, kBackup, 1);
    return;
  }
  // -1 or any other value.
  if (b != 1) PrWrite(extension, kBackup, 1);
}

void PruningRestore(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  LONG b = -1;
  if (VideoPortGetRegistryParameters(extension, const_cast<PWSTR>(kBackup), FALSE, RegCopyDword,
                                     &b) != NO_ERROR &&
      !RegReadSettingRow(extension, SettingScopeConfiguration, 0, kBackup, &b))
    b = -1;
  const LONG p = PrRead(extension, kPruning);
  const BOOLEAN p_known = p == -1 || p == 0 || p == 1;
  if (b == -1 && p_known) return;
  BOOLEAN set_p = FALSE, clear_b = TRUE;
  if (p == -1) set_p = !(b == 0 || b == 1);
  else if (p == 0) set_p = b != 0;
  else if (p == 1) set_p = FALSE;
  else set_p = TRUE, clear_b = b != -1;
  if (set_p) PrWrite(extension, kPruning, 1);
  if (clear_b) PrWrite(extension, kBackup, -1);
}
