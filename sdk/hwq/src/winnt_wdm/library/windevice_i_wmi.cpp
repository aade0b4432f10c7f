// The NIC driver's stop and start through its WMI methods, the fallback of the private request.
#include "windevice_i.h"

extern "C" {

HWQ_STATUS _HwqWmiStopStartDriver(HWQ_ADAPTER_STRUCTURE* Adapter, bool Stop) {
  (void)Adapter;
  (void)Stop;
  HwqDebugPrint(0x10000, "Entering %s\n", "_HwqWmiStopStartDriver");
  return HWQ_IOCTL_FAILED;
}

}  // extern "C"
