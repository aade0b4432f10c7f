// The OTP of the G131 class (library MAC ids 68 and 69): 64 units of 4 bytes whose bits can only
// be set, one lock bit per 8 bytes, and the shadow-RAM image update of the parts without flash.
// The byte-wise OTP slots over these are the library's generic ones.
#pragma once
#include <cstdint>

#include "belmu_i.h"

// The controller's programming unlock value of the OTP programming control register.
inline constexpr uint32_t BELMU_OTP_UNLOCK = 0xC7A1F00E;
inline constexpr HWQ_DEBUG_MASK BELMU_DEBUG_OTP = 0x40000;

extern "C" {

HWQ_STATUS _HwqG131InitializeOtp(HWQ_ADAPTER_HANDLE Adapter);
HWQ_STATUS _HwqG131IsOtpAvailable(HWQ_ADAPTER_HANDLE Adapter, uint8_t* Available);
HWQ_STATUS _HwqG131ReadOtp32(HWQ_ADAPTER_HANDLE Adapter, uint32_t ByteOffset, uint32_t* Value);
HWQ_STATUS _HwqG131WriteOtp32(HWQ_ADAPTER_HANDLE Adapter, uint32_t ByteOffset, uint32_t Value);
HWQ_STATUS _HwqG131GetOtpLockBit(HWQ_ADAPTER_HANDLE Adapter, uint32_t ByteOffset, uint8_t* LockBit);
HWQ_STATUS _HwqG131SetOtpLockBit(HWQ_ADAPTER_HANDLE Adapter, uint32_t ByteOffset, uint8_t Value);
HWQ_STATUS _HwqG131GetOtpProtectionStatus(HWQ_ADAPTER_HANDLE Adapter, uint32_t* Enabled);
// Clears the shadow RAM's 2048 words and writes the image's words into it (at most 4097 bytes).
HWQ_STATUS _HwqBelmuUpdateOtpImage(HWQ_ADAPTER_HANDLE Adapter, uint8_t* Image, uint32_t Length);

// The OTP slots (called from the security slot fill).
void _HwqBelmuInstallOtpOperations(HWQ_ADAPTER_HANDLE Adapter, uint32_t Flags);

}  // extern "C"
