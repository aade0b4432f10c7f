// Write enable and disable for families whose flash needs neither: the slots do nothing and
// answer success, so the library's write paths run unchanged over them.
#include "hwqflash.h"

extern "C" {

HWQ_STATUS HwqGenericFlashWriteEnable(HWQ_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqGenericFlashWriteDisable(HWQ_ADAPTER_HANDLE Handle) {
  (void)Handle;
  return HWQ_SUCCESS;
}

}  // extern "C"
