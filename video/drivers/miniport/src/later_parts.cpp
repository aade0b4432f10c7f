// Entries whose work belongs to the miniport's mode, monitor, interrupt, power and shared-block
// code. Until that code joins them each answers "not supported", or does nothing where its caller
// ignores the result.
#include "miniport.h"


VP_STATUS DispatchStandardRequest(PVIDEO_PRIV_DEVICE_EXTENSION, PVIDEO_REQUEST_PACKET packet,
                                  BOOLEAN* handled) {
  // No fixed request is served yet: every code goes to the registered table.
  (void)packet;
  *handled = FALSE;
  return ERROR_INVALID_FUNCTION;
}
BOOLEAN QueryMonitorPowerCapability(PVIDEO_PRIV_DEVICE_EXTENSION) {
  return FALSE;
}
void DetectMonitors(PVIDEO_PRIV_DEVICE_EXTENSION) {}
void RefreshMonitorAndModes(PVIDEO_PRIV_DEVICE_EXTENSION) {}
void BuildDefaultModeLists(void) {}
void FreeDriverModeLists(void) {}
ULONG ProgramDefaultMode(PVIDEO_PRIV_DEVICE_EXTENSION extension) {
  return ChipRaise(extension->Hal, HAL_SLOT_NOT_PROVIDED);
}
void RestoreVgaTextMode(PVIDEO_PRIV_DEVICE_EXTENSION) {}
void BlankDisplay(PVIDEO_PRIV_DEVICE_EXTENSION) {}
VP_STATUS VgaPortEmulation(ULONG_PTR, ULONG, UCHAR, PULONG) {
  return ERROR_INVALID_PARAMETER;
}
// The bus-master test needs the command-buffer memory of the shared block: until then it fails,
// so AGP transfers stay off.
BOOLEAN TestBusMasterDma(PVIDEO_PRIV_DEVICE_EXTENSION) { return FALSE; }
