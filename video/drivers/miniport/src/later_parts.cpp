// Entries whose work belongs to the miniport's mode setting, VGA and bus-master code. Until that
// code joins them each answers "not supported", or does nothing where its caller ignores the
// result.
#include "miniport.h"

BOOLEAN QueryMonitorPowerCapability(PVIDEO_PRIV_DEVICE_EXTENSION) {
  return FALSE;
}
// The bus-master test needs the command-buffer memory of the shared block: until then it fails,
// so AGP transfers stay off.
BOOLEAN TestBusMasterDma(PVIDEO_PRIV_DEVICE_EXTENSION) { return FALSE; }
