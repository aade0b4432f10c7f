// Requests meant for the NIC driver's base-driver interface. This program does not use that
// interface: each answers "not implemented" at once and touches nothing, so that its callers
// take their own register-level paths.
#include "hwq_platform.h"

extern "C" {

HWQ_STATUS _HwqOsBaseDriverCommand(HWQ_ADAPTER_HANDLE, void*, uint32_t) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqOsBaseDriverReadEeprom16(HWQ_ADAPTER_HANDLE, uint32_t, uint16_t*) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqOsBaseDriverWriteEeprom(HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, const uint16_t*) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqOsBaseDriverReadFlash(HWQ_ADAPTER_HANDLE, uint32_t, uint32_t, uint8_t*) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqOsBaseDriverQueryStatus(HWQ_ADAPTER_HANDLE, uint32_t*) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqOsBaseDriverNvmCommand(HWQ_ADAPTER_HANDLE, void*, uint32_t) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqOsBaseDriverEraseFlashModule(HWQ_ADAPTER_HANDLE, uint32_t) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqOsBaseDriverSendAdminQCommand(HWQ_ADAPTER_HANDLE, void*, void*, uint32_t) {
  return HWQ_NOT_IMPLEMENTED;
}
HWQ_STATUS _HwqOsBaseDriverReadAdminQWriteback(HWQ_ADAPTER_HANDLE, void*) {
  return HWQ_NOT_IMPLEMENTED;
}

}  // extern "C"
