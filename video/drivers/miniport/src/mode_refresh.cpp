// After the monitors are detected again: their ids and per-monitor settings, then the display
// configuration, the fixed output size and the mode table built anew from them.
#include "mode_pipeline.h"
#include "mode_set_output.h"
#include "settings.h"

void RefreshMonitorAndModes(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  EstablishMonitorId(extension, 0);
  EstablishMonitorId(extension, 1);
  SettingsRead(extension, SettingsReadList, SettingScopeMonitor, &extension->Settings);
  BuildDisplayConfiguration(extension);
  DefaultOutputSize(extension);
  extension->Hal->Status = 0;
}
