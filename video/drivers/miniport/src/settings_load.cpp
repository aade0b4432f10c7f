// The driver-wide settings loaded once: host chipsets, default mode lists, the settings rows the
// adapter start reads (the multi-desktop mode and its per-adapter enables), and the tuning
// words of the priority thresholds.
#include <cstring>

#include "miniport.h"

namespace {

void SlReadRow(PVIDEO_PRIV_DEVICE_EXTENSION extension, ULONG row, const WCHAR* name) {
  LONG value = 0;
  ULONG read = 0;
  if (RegistryReadValue(extension, name, &value, 4, &read) && read == 4)
    g_V310.Settings.Value[row] = value;
}

}  // namespace

BOOLEAN LoadDriverSettings(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  DetectChipsets(extension);
  BuildDefaultModeLists();
  std::memset(&g_V310.Settings, 0, sizeof g_V310.Settings);
  g_V310.Settings.Value[kSettingSingleOutput] = 1;
  g_V310.Settings.Value[kSettingPaletteMode] = 1;
  SlReadRow(extension, kSettingMultiDesktop, WSTR("User.EnableMultiDesktop"));
  WCHAR name[] = WSTR("User.MultiCloneMonitor00");
  const ULONG digits = sizeof name / sizeof name[0] - 3;
  for (ULONG i = 0; i < V310_MAX_ADAPTERS; ++i) {
    name[digits] = static_cast<WCHAR>('0' + (i + 1) / 10);
    name[digits + 1] = static_cast<WCHAR>('0' + (i + 1) % 10);
    SlReadRow(extension, kSettingMultiClone + i, name);
  }
  static const ULONG kTuning[8] = {0, 3100, 2600, 1900, 1200, 510, 0, 0};
  std::memcpy(g_V310.TuningWords, kTuning, sizeof kTuning);
  std::memcpy(extension->Hal->PriorityThresholds, kTuning, sizeof kTuning);
  return TRUE;
}
