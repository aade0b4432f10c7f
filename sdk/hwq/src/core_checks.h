// Small checks that the public functions of the core share.
#pragma once
#include <cstdint>

#include "hwq_internal.h"

// True when the handle names an adapter that the handle table holds.
inline bool _HwqHandleIsOpen(HWQ_ADAPTER_HANDLE handle) {
  return HwqIsHandleValid(handle, __FILE__, __LINE__);
}

// Traces a failed status of the OTP functions and hands the status back unchanged.
inline HWQ_STATUS _HwqReportOtpStatus(HWQ_STATUS status) {
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x40000, "%08x - %s\n", status, _HwqStatusTextForPrint(status));
  }
  return status;
}
