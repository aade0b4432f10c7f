// Entries whose work belongs to the miniport's mode, monitor, interrupt, power and shared-block
// code. Until that code joins them each answers "not supported", or does nothing where its caller
// ignores the result.
#include "miniport.h"

BOOLEAN HwInterrupt(PVOID) {
  return FALSE;
}
VP_STATUS HwSetPowerState(PVOID, ULONG, PVIDEO_POWER_MANAGEMENT) {
  return ERROR_INVALID_FUNCTION;
}
VP_STATUS HwGetPowerState(PVOID, ULONG, PVIDEO_POWER_MANAGEMENT) {
  return ERROR_INVALID_FUNCTION;
}
VP_STATUS HwGetVideoChildDescriptor(PVOID, PVIDEO_CHILD_ENUM_INFO, PVIDEO_CHILD_TYPE, PUCHAR,
                                    PULONG, PULONG) {
  return ERROR_NO_MORE_DEVICES;
}
VP_STATUS HwQueryInterface(PVOID, PQUERY_INTERFACE) {
  return ERROR_INVALID_FUNCTION;
}

VP_STATUS EventObjectRequest(PVIDEO_PRIV_DEVICE_EXTENSION, PVIDEO_REQUEST_PACKET packet) {
  packet->StatusBlock->Information = 0;
  return ERROR_INVALID_FUNCTION;
}
VP_STATUS HotPlugRequest(PVIDEO_PRIV_DEVICE_EXTENSION, PVIDEO_REQUEST_PACKET packet) {
  packet->StatusBlock->Information = 0;
  return ERROR_INVALID_FUNCTION;
}
void PrepareHotPlugRecords(PVIDEO_PRIV_DEVICE_EXTENSION) {}
void ClearPendingInterrupts(PVIDEO_PRIV_DEVICE_EXTENSION) {}
// The shared command block is not allocated yet; the start goes on without it.
BOOLEAN AllocateSharedBlock(PVIDEO_PRIV_DEVICE_EXTENSION) {
  return TRUE;
}
void FreeSharedBlock(PVIDEO_PRIV_DEVICE_EXTENSION) {}
void RegisterBugcheckDump(PVIDEO_PRIV_DEVICE_EXTENSION) {}
BOOLEAN QueryMonitorPowerCapability(PVIDEO_PRIV_DEVICE_EXTENSION) {
  return FALSE;
}
void RefreshMonitorAndModes(PVIDEO_PRIV_DEVICE_EXTENSION) {}
void RestoreVgaTextMode(PVIDEO_PRIV_DEVICE_EXTENSION) {}
VP_STATUS VgaPortEmulation(ULONG_PTR, ULONG, UCHAR, PULONG) {
  return ERROR_INVALID_PARAMETER;
}
// The bus-master test needs the command-buffer memory of the shared block: until then it fails,
// so AGP transfers stay off.
BOOLEAN TestBusMasterDma(PVIDEO_PRIV_DEVICE_EXTENSION) { return FALSE; }
