// The driver-wide settings loaded once: host chipsets, default mode lists, the settings rows the
// adapter start reads (the multi-desktop mode and its per-adapter enables), and the tuning
// words of the priority thresholds.
#include <cstring>

#include "miniport.h"
#include "settings.h"

BOOLEAN LoadDriverSettings(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  DetectChipsets(extension);
  BuildDefaultModeLists();
  LoadDriverSettingsBlock(extension);
  static const ULONG kTuning[8] = {0, 3100, 2600, 1900, 1200, 510, 0, 0};
  std::memcpy(g_V310.TuningWords, kTuning, sizeof kTuning);
  std::memcpy(extension->Hal->PriorityThresholds, kTuning, sizeof kTuning);
  return TRUE;
}
