// Public OTP functions. OTP bits can only be set: a write that would clear a bit is refused.
// Every function answers 1 for a handle that is not open and prints its failures with their
// texts.
#include "hwq_dispatch.h"
#include "core_checks.h"

namespace {

// 0 with the OTP available, its failure, or HWQ_FEATURE_NOT_ENABLED_IN_HW.
HWQ_STATUS RequireAvailable(HWQ_ADAPTER_HANDLE handle) {
  uint8_t available = 0;
  HWQ_STATUS status = HwqIsOtpAvailable(handle, &available);
  if (status != HWQ_SUCCESS) return status;
  // A query that worked but found no OTP becomes an error here, so callers need to test only one
  // status.
  return available ? HWQ_SUCCESS : HWQ_FEATURE_NOT_ENABLED_IN_HW;
}

// Checks shared by the whole-OTP read and write: buffers, lengths against the OTP size.
HWQ_STATUS CheckOtpBuffers(HWQ_ADAPTER_HANDLE handle, uint8_t* data, uint32_t* dataLength,
                           uint8_t* lockBits, uint32_t* lockBitsLength, bool write) {
  if (data == nullptr || dataLength == nullptr) return HWQ_INVALID_PARAMETER;
  // The lock bit buffer and its length go together: both given or both null. Leaving out both
  // means the caller does not want lock bits handled.
  if ((lockBits == nullptr) != (lockBitsLength == nullptr)) return HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  HWQ_STATUS status = HwqGetOtpSize(handle, &size);
  if (status != HWQ_SUCCESS) return status;
  const HWQ_OTP_INFO& info = handle->OtpInfo;
  // With 1024 access units and 32 units per lock bit this gives 32 lock bits. A zero divisor gives
  // 0 instead of a division by zero, and then any given length is enough.
  const uint32_t lockBitCount =
      info.AccessUnitsPerLockBit != 0 ? info.SizeInAccessUnits / info.AccessUnitsPerLockBit : 0;
  if (lockBitsLength != nullptr && *lockBitsLength < lockBitCount) return HWQ_NOT_ENOUGH_SPACE;
  if (write) {
    // A write may cover at most the size less 8: 1024 allows 1016. The test keeps a size below 8
    // from wrapping round to a huge unsigned limit; a size of 4 gives 0.
    const uint32_t largest = size >= 8 ? size - 8 : 0;
    // For a write the length is an upper bound, so shorter data passes. For a read it is the
    // buffer's capacity and must hold the whole OTP.
    if (*dataLength > largest) return HWQ_NOT_ENOUGH_SPACE;
  } else if (*dataLength < size) {
    return HWQ_NOT_ENOUGH_SPACE;
  }
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS HwqDetectOtp(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x10000, "Enter HwqDetectOtp function\n");
  // The constant false means that there is no argument to refuse besides the handle.
  return _HwqReportOtpStatus(HWQ_SLOT_CHECKED(InitializeOtp, HWQ_INVALID_PARAMETER, false, Handle));
}

HWQ_STATUS HwqIsOtpAvailable(HWQ_ADAPTER_HANDLE Handle, uint8_t* Available) {
  HwqDebugPrint(0x10000, "Enter HwqIsOtpAvailable function\n");
  return _HwqReportOtpStatus(HWQ_SLOT_CHECKED(IsOtpAvailable, HWQ_INVALID_PARAMETER,
                                              Available == nullptr, Handle, Available));
}

HWQ_STATUS HwqGetOtpSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  HwqDebugPrint(0x10000, "Enter HwqGetOtpSize function\n");
  return _HwqReportOtpStatus(
      HWQ_SLOT_CHECKED(GetOtpSize, HWQ_INVALID_PARAMETER, Size == nullptr, Handle, Size));
}

HWQ_STATUS HwqGetOtpInfoStructure(HWQ_ADAPTER_HANDLE Handle, HWQ_OTP_INFO* Info) {
  HwqDebugPrint(0x10000, "Enter HwqGetOtpInfoStructure function\n");
  if (Info == nullptr || !_HwqHandleIsOpen(Handle))
    return _HwqReportOtpStatus(HWQ_INVALID_PARAMETER);
  uint8_t available = 0;
  HWQ_STATUS status = HwqIsOtpAvailable(Handle, &available);
  // Without an available OTP the call can still succeed and leave *Info untouched, so callers
  // should initialise the structure beforehand.
  if (status == HWQ_SUCCESS && available) *Info = Handle->OtpInfo;
  return _HwqReportOtpStatus(status);
}

HWQ_STATUS HwqReadOtp32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  HwqDebugPrint(0x10000, "Enter HwqReadOtp32 function\n");
  // Offset is in bytes but must fall on a 32-bit boundary: 4 passes, 6 is refused.
  if (!_HwqHandleIsOpen(Handle) || Offset % 4 != 0 || Value == nullptr)
    return _HwqReportOtpStatus(HWQ_INVALID_PARAMETER);
  HWQ_STATUS status = RequireAvailable(Handle);
  if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);
  uint32_t size = 0;
  status = HwqGetOtpSize(Handle, &size);
  if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);
  // Together with the alignment this makes 1020 the last valid offset for a size of 1024.
  if (Offset >= size) return _HwqReportOtpStatus(HWQ_INVALID_PARAMETER);
  return _HwqReportOtpStatus(HWQ_SLOT(ReadOtp32, Handle, Offset, Value));
}

HWQ_STATUS HwqWriteOtp32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  HwqDebugPrint(0x10000, "Enter HwqWriteOtp32 function\n");
  if (!_HwqHandleIsOpen(Handle) || Offset % 4 != 0)
    return _HwqReportOtpStatus(HWQ_INVALID_PARAMETER);
  HWQ_STATUS status = RequireAvailable(Handle);
  if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);
  uint32_t current = 0;
  // The read supplies the current bits for the comparison and also brings the range check on
  // Offset, which this function does not repeat.
  status = HwqReadOtp32(Handle, Offset, &current);
  if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);
  // Writing the present value again counts as done and does not touch the OTP.
  if (Value == current) return HWQ_SUCCESS;
  // Finds bits that are set now but clear in Value. From 0x0F, writing 0x1F gives 0 and goes
  // ahead; writing 0x0E gives 0x01 and is refused.
  if ((current & ~Value) != 0) return _HwqReportOtpStatus(HWQ_OTP_CANNOT_BE_UPDATED);
  return _HwqReportOtpStatus(HWQ_SLOT(WriteOtp32, Handle, Offset, Value));
}

HWQ_STATUS HwqGetOtpLockBit(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t* Value) {
  HwqDebugPrint(0x10000, "Enter HwqGetOtpLockBit function\n");
  if (Value == nullptr || !_HwqHandleIsOpen(Handle))
    return _HwqReportOtpStatus(HWQ_INVALID_PARAMETER);
  uint32_t size = 0;
  HWQ_STATUS status = HwqGetOtpSize(Handle, &size);
  if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);
  if (Index >= size) return _HwqReportOtpStatus(HWQ_INVALID_PARAMETER);
  return _HwqReportOtpStatus(HWQ_SLOT(GetOtpLockBit, Handle, Index, Value));
}

HWQ_STATUS HwqSetOtpLockBit(HWQ_ADAPTER_HANDLE Handle, uint32_t Index, uint8_t Value) {
  HwqDebugPrint(0x10000, "Enter HwqSetOtpLockBit function\n");
  if (!_HwqHandleIsOpen(Handle)) return _HwqReportOtpStatus(HWQ_INVALID_PARAMETER);
  uint8_t current = 1;
  // Also checks Index, so a lock bit outside the range never reaches the set operation.
  HWQ_STATUS status = HwqGetOtpLockBit(Handle, Index, &current);
  if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);
  if (Value == current) return HWQ_SUCCESS;
  // A lock bit follows the same rule as the data: once set it cannot be cleared. Only the change
  // from 0 to 1 reaches the operation.
  if (current == 1 && Value == 0) return _HwqReportOtpStatus(HWQ_OTP_CANNOT_BE_UPDATED);
  if (current == 0 && Value == 1)
    return _HwqReportOtpStatus(HWQ_SLOT(SetOtpLockBit, Handle, Index, Value));
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqReadOtp(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t* DataLength,
                      uint8_t* LockBits, uint32_t* LockBitsLength) {
  HwqDebugPrint(0x10000, "Enter HwqReadOtp function\n");
  if (!_HwqHandleIsOpen(Handle)) return _HwqReportOtpStatus(HWQ_INVALID_PARAMETER);
  // The last argument selects the read rule, under which Data must hold the whole OTP.
  HWQ_STATUS status = CheckOtpBuffers(Handle, Data, DataLength, LockBits, LockBitsLength, false);
  if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);
  return _HwqReportOtpStatus(HWQ_SLOT(ReadOtp, Handle, Data, DataLength, LockBits, LockBitsLength));
}

HWQ_STATUS HwqWriteOtp(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t* DataLength,
                       uint8_t* LockBits, uint32_t* LockBitsLength) {
  HwqDebugPrint(0x10000, "Enter HwqWriteOtp function\n");
  if (!_HwqHandleIsOpen(Handle)) return _HwqReportOtpStatus(HWQ_INVALID_PARAMETER);
  HWQ_STATUS status = CheckOtpBuffers(Handle, Data, DataLength, LockBits, LockBitsLength, true);
  if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);
  status = HWQ_SLOT(WriteOtp, Handle, Data, DataLength, LockBits, LockBitsLength);
  // The image update is optional: an adapter without that entry keeps the result of the write.
  // Where it exists, its status replaces the write's, so a failure returned here can mean that the
  // OTP itself was already written.
  if (status == HWQ_SUCCESS && HWQ_SLOT_FILLED(Handle, UpdateOtpImage)) {
    status = Handle->Operations.UpdateOtpImage(Handle, Data, *DataLength);
  }
  return _HwqReportOtpStatus(status);
}

HWQ_STATUS HwqGetOtpProtectionStatus(HWQ_ADAPTER_HANDLE Handle, uint32_t* Status) {
  HwqDebugPrint(0x10000, "Enter HwqGetOtpProtectionStatus function\n");
  if (Status == nullptr || !_HwqHandleIsOpen(Handle))
    return _HwqReportOtpStatus(HWQ_INVALID_PARAMETER);
  // A failed availability query passes its own status on, whereas HwqGetAvailableOtpSize folds it
  // into one code.
  HWQ_STATUS status = RequireAvailable(Handle);
  if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);
  return _HwqReportOtpStatus(HWQ_SLOT(GetOtpProtectionStatus, Handle, Status));
}

HWQ_STATUS HwqGetAvailableOtpSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  HwqDebugPrint(0x10000, "Enter HwqGetAvailableOtpSize function\n");
  if (Size == nullptr || !_HwqHandleIsOpen(Handle))
    return _HwqReportOtpStatus(HWQ_INVALID_PARAMETER);
  // Every failure of the availability check becomes HWQ_FEATURE_NOT_ENABLED_IN_HW, including one
  // where the query itself failed.
  if (RequireAvailable(Handle) != HWQ_SUCCESS)
    return _HwqReportOtpStatus(HWQ_FEATURE_NOT_ENABLED_IN_HW);
  return _HwqReportOtpStatus(HWQ_SLOT(GetAvailableOtpSize, Handle, Size));
}

}  // extern "C"
