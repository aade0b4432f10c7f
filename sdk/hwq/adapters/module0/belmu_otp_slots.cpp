// The OTP slots of the G131 class: the 32-bit accessors with the library's byte-wise routines
// over them when the adapter is opened for NVM work, and the shadow-RAM image update of the
// parts that take their NVM image without flash.
#include "belmu_otp.h"

extern "C" {

void _HwqBelmuInstallOtpOperations(HWQ_ADAPTER_HANDLE Adapter, uint32_t Flags) {
  if (Adapter == nullptr) return;
  AdapterOperationTable& t = Adapter->Operations;
  const uint32_t id = BelmuId(Adapter);
  // A later fill with other flags (a change of register access mode) leaves these slots alone.
  if (id >= BELMU_ID_G131 && (Flags & BELMU_INIT_NVM)) {
    t.InitializeOtp = _HwqG131InitializeOtp;
    t.IsOtpAvailable = _HwqG131IsOtpAvailable;
    t.GetOtpSize = _HwqGetOtpSize;
    t.ReadOtp32 = _HwqG131ReadOtp32;
    t.WriteOtp32 = _HwqG131WriteOtp32;
    t.ReadOtp = _HwqReadOtp;
    t.WriteOtp = _HwqWriteOtp;
    t.GetOtpLockBit = _HwqG131GetOtpLockBit;
    t.SetOtpLockBit = _HwqG131SetOtpLockBit;
    t.GetOtpProtectionStatus = _HwqG131GetOtpProtectionStatus;
    t.GetAvailableOtpSize = _HwqGetAvailableOtpSize;
  }
  const bool no_flash = id == BELMU_ID_G130 || id == BELMU_ID_G132 ||
                        (id == BELMU_ID_G131 && HwqGetFlashMode(Adapter) == 2);
  if (no_flash) t.UpdateOtpImage = _HwqBelmuUpdateOtpImage;
}

}  // extern "C"
