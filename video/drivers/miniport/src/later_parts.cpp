// Entries whose work belongs to the miniport's mode setting, VGA and bus-master code. Until that
// code joins them each answers "not supported", or does nothing where its caller ignores the
// result.
#include "miniport.h"

void RefreshMonitorAndModes(PVIDEO_PRIV_DEVICE_EXTENSION) {}
