// The G131 class's OTP: the 32-bit unit and lock-bit accessors that the library's byte-wise OTP
// routines run on, and the shadow-RAM image update of the parts without flash.
#include "belmu_otp.h"

namespace {

// The units are 32-bit registers in a row: 64 of them take 0x100 bytes, so they end at 0x1221F and
// the lock registers follow directly at 0x12220.
constexpr uint32_t kOtpData = 0x12120, kOtpLock = 0x12220, kOtpProtection = 0x12114;
constexpr uint32_t kOtpControl = 0x12324, kShadowRamWrite = 0x12018;
// Ready means bit 0 set and bit 2 clear; bit 0 alone is not enough.
constexpr uint32_t kReadyMask = 5, kReady = 1, kReadyStepUs = 5;
constexpr uint32_t kOtpAttempts = 10;
constexpr uint32_t kOtpShadowRamWords = 2048, kLargestImage = 4097;
// Together these allow one word write about 500 us of delay before it is given up.
constexpr uint32_t kWordWritePolls = 100, kWordWriteStepUs = 5, kWordWriteDone = 0x2;

// Gives 4 * 64 = 256 bytes of OTP and a lock bit for each 4 * 2 = 8 bytes, so 32 lock bits.
constexpr HWQ_OTP_INFO kOtpInfo = {4, 64, 2, 10};

// Bytes of the OTP, and of one lock bit, as the adapter's description gives them.
uint32_t OtpBytes(HWQ_ADAPTER_HANDLE adapter) {
  return uint32_t{adapter->OtpInfo.SizeInAccessUnits} * adapter->OtpInfo.AccessUnitSizeInBytes;
}
// The result is 0 while OtpInfo is still zeroed, so callers test it before they divide by it.
uint32_t LockSpan(HWQ_ADAPTER_HANDLE adapter) {
  return uint32_t{adapter->OtpInfo.AccessUnitSizeInBytes} * adapter->OtpInfo.AccessUnitsPerLockBit;
}

// Polls the programming control until it reports ready, 5 us apart, up to `limit_us`.
HWQ_STATUS WaitReady(HWQ_ADAPTER_HANDLE adapter, uint32_t limit_us, uint32_t* last) {
  uint32_t elapsed = 0;
  for (;;) {
    (void)HwqReadMacRegister32(adapter, kOtpControl, last);
    // On return, last holds the final control value read, which the write routines print when they
    // fail.
    if ((*last & kReadyMask) == kReady) return HWQ_SUCCESS;
    HwqDelayMicroseconds(kReadyStepUs);
    elapsed += kReadyStepUs;
    // Only the delays are counted, not the register reads. A limit of 384 us allows 77 polls, as
    // 77 * 5 = 385 is the first sum to reach it; even a limit of 0 polls once.
    if (elapsed >= limit_us) return HWQ_OTP_ACCESS_FAILED;
  }
}

// The command packs the word index from bit 2 up, the data in the upper half and a 1 in bit 0:
// word 3 with data 0xABCD gives 0xABCD000D. The highest index, 2047, becomes 0x1FFC and so stays
// clear of the data. Completion shows as bit 1 of the same register.
HWQ_STATUS WriteShadowRamWord(HWQ_ADAPTER_HANDLE adapter, uint32_t word, uint16_t data) {
  HWQ_STATUS status =
      HwqWriteMacRegister32(adapter, kShadowRamWrite, word << 2 | uint32_t{data} << 16 | 1);
  if (status != HWQ_SUCCESS) return status;
  for (uint32_t poll = 0; poll < kWordWritePolls; ++poll) {
    uint32_t value = 0;
    (void)HwqReadMacRegister32(adapter, kShadowRamWrite, &value);
    if (value & kWordWriteDone) return HWQ_SUCCESS;
    HwqDelayMicroseconds(kWordWriteStepUs);
  }
  return HWQ_INVALID_ADAPTER_HANDLE;
}

}  // namespace

extern "C" {

// Has to run before the other accessors, which take their bounds and timeouts from OtpInfo. While
// the sizes there are zero, every offset is refused.
HWQ_STATUS _HwqG131InitializeOtp(HWQ_ADAPTER_HANDLE Adapter) {
  if (Adapter == nullptr) return HWQ_INVALID_PARAMETER;
  Adapter->OtpInfo = kOtpInfo;
  HwqDebugPrint(BELMU_DEBUG_OTP,
                "_HwqG131InitializeOtp:\n\tAccessUnitSizeInBytes\t\t= %08X\n\tAccessUnitsPerLockBit"
                "\t\t=%08X\n\tSizeInAccessUnits\t\t= %08X\n\tOneBitWriteTimeoutUs\t\t=%08X\n\n",
                kOtpInfo.AccessUnitSizeInBytes, kOtpInfo.AccessUnitsPerLockBit,
                kOtpInfo.SizeInAccessUnits, kOtpInfo.OneBitWriteTimeoutUs);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqG131IsOtpAvailable(HWQ_ADAPTER_HANDLE, uint8_t* Available) {
  if (Available == nullptr) return HWQ_INVALID_PARAMETER;
  *Available = 1;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqG131ReadOtp32(HWQ_ADAPTER_HANDLE Adapter, uint32_t ByteOffset, uint32_t* Value) {
  if (Adapter == nullptr || Value == nullptr) return HWQ_INVALID_PARAMETER;
  // Only the OTP's own units: an offset past them would read the lock registers.
  if (ByteOffset >= OtpBytes(Adapter)) return HWQ_INVALID_PARAMETER;
  // The offset is rounded down to its unit, so offsets 4 to 7 all read the register at 0x12124.
  const HWQ_STATUS status = HwqReadMacRegister32(Adapter, kOtpData + 4 * (ByteOffset / 4), Value);
  HwqDebugPrint(BELMU_DEBUG_OTP,
                "_HwqG131ReadOtp32:\n\tByteOffset\t\t= %08X\n\t*Buffer\t\t=%08X\n\n", ByteOffset,
                *Value);
  return status;
}

HWQ_STATUS _HwqG131WriteOtp32(HWQ_ADAPTER_HANDLE Adapter, uint32_t ByteOffset, uint32_t Value) {
  if (Adapter == nullptr) return HWQ_INVALID_PARAMETER;
  if (ByteOffset >= OtpBytes(Adapter)) return HWQ_INVALID_PARAMETER;
  const uint32_t t = Adapter->OtpInfo.OneBitWriteTimeoutUs;
  // Allows 32 bits at 1.2 times the one-bit time: with t = 10 this is 384 us. Multiplying before
  // dividing keeps the fraction of 38.4.
  const uint32_t limit = t * 384 / 10;
  const uint32_t unit = kOtpData + 4 * (ByteOffset / 4);
  uint32_t last = 0;
  HWQ_STATUS result = HWQ_OTP_ACCESS_FAILED;
  (void)HwqWriteMacRegister32(Adapter, kOtpControl, BELMU_OTP_UNLOCK);
  // Each attempt first reads the unit back, so a value written by the last attempt is not seen.
  for (uint32_t attempt = 0; attempt < kOtpAttempts; ++attempt) {
    uint32_t current = 0;
    // A unit that already holds the value is never programmed, and this comparison is the only way
    // to success.
    if (HwqReadOtp32(Adapter, ByteOffset, &current) == HWQ_SUCCESS && current == Value) {
      result = HWQ_SUCCESS;
      break;
    }
    last = current;
    HWQ_STATUS ready = WaitReady(Adapter, limit, &last);
    // A controller that does not become ready ends the loop at once, without using the remaining
    // attempts. The break still passes through the write of 0 that undoes the unlock.
    if (ready != HWQ_SUCCESS) {
      result = ready;
      break;
    }
    (void)HwqWriteMacRegister32(Adapter, unit, Value);
    (void)WaitReady(Adapter, limit, &last);
    result = HWQ_OTP_ACCESS_FAILED;
  }
  (void)HwqWriteMacRegister32(Adapter, kOtpControl, 0);
  if (result != HWQ_SUCCESS) {
    HwqDebugPrint(BELMU_DEBUG_OTP,
                  "_HwqG131WriteOtp32:\t%s\n\tByteOffset\t\t= %08X\n\tBuffer\t\t=%08X\n\t\t"
                  "Reg32Value\t\t=%08X\n\n",
                  HwqGetStatusText(result), ByteOffset, Value, last);
  }
  return result;
}

HWQ_STATUS _HwqG131GetOtpLockBit(HWQ_ADAPTER_HANDLE Adapter, uint32_t ByteOffset,
                                 uint8_t* LockBit) {
  if (Adapter == nullptr || LockBit == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t span = LockSpan(Adapter);
  if (span == 0 || ByteOffset >= OtpBytes(Adapter)) return HWQ_INVALID_PARAMETER;
  // Each lock bit sits in bit 0 of its own 32-bit register. Offset 0x14 gives index 20 / 8 = 2,
  // read at 0x12228.
  const uint32_t index = ByteOffset / span;
  uint32_t value = 0;
  (void)HwqReadMacRegister32(Adapter, kOtpLock + 4 * index, &value);
  *LockBit = static_cast<uint8_t>(value & 1);
  HwqDebugPrint(BELMU_DEBUG_OTP,
                "_HwqG131GetOtpLockBit:\n\tLockBitIndex\t\t= %08X\n\t*LockBit\t\t=%08X\n", index,
                *LockBit);
  return HWQ_SUCCESS;
}

// The lock bit covers the whole 8-byte span around ByteOffset. Value should be 0 or 1, because
// _HwqG131GetOtpLockBit reports only bit 0 and a larger value would never compare equal.
HWQ_STATUS _HwqG131SetOtpLockBit(HWQ_ADAPTER_HANDLE Adapter, uint32_t ByteOffset, uint8_t Value) {
  if (Adapter == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t span = LockSpan(Adapter);
  if (span == 0 || ByteOffset >= OtpBytes(Adapter)) return HWQ_INVALID_PARAMETER;
  const uint32_t index = ByteOffset / span;
  const uint32_t t = Adapter->OtpInfo.OneBitWriteTimeoutUs;
  // The first wait may take a whole programming; the later ones one bit's time.
  uint32_t limit = (t * 12 / 10) * 32;
  uint32_t last = 0;
  HWQ_STATUS result = HWQ_OTP_ACCESS_FAILED;
  (void)HwqWriteMacRegister32(Adapter, kOtpControl, BELMU_OTP_UNLOCK);
  for (uint32_t attempt = 0; attempt < kOtpAttempts; ++attempt) {
    uint8_t current = 0;
    if (HwqGetOtpLockBit(Adapter, ByteOffset, &current) == HWQ_SUCCESS && current == Value) {
      result = HWQ_SUCCESS;
      break;
    }
    HWQ_STATUS ready = WaitReady(Adapter, limit, &last);
    if (ready != HWQ_SUCCESS) {
      result = ready;
      break;
    }
    (void)HwqWriteMacRegister32(Adapter, kOtpLock + 4 * index, Value & 0xFFu);
    // With t = 10 the limit drops from 384 us to 12 us, which is three polls. It stays there for
    // the wait before the next attempt's write as well.
    limit = t * 12 / 10;
    (void)WaitReady(Adapter, limit, &last);
    result = HWQ_OTP_ACCESS_FAILED;
  }
  (void)HwqWriteMacRegister32(Adapter, kOtpControl, 0);
  if (result != HWQ_SUCCESS) {
    HwqDebugPrint(BELMU_DEBUG_OTP,
                  "_HwqG131SetOtpLockBit:\t%s\n\tLockBitIndex\t\t= %08X\n\tLockBit\t\t=%08X\n\t\t"
                  "Reg32Value\t\t=%08X\n\n",
                  HwqGetStatusText(result), index, Value, last);
  }
  return result;
}

HWQ_STATUS _HwqG131GetOtpProtectionStatus(HWQ_ADAPTER_HANDLE Adapter, uint32_t* Enabled) {
  if (Adapter == nullptr || Enabled == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t value = 0;
  (void)HwqReadMacRegister32(Adapter, kOtpProtection, &value);
  *Enabled = value & 1;
  HwqDebugPrint(BELMU_DEBUG_OTP, "_HwqG131GetOtpProtectionStatus:\n\tProtectingEnabled\t\t= %08X\n",
                *Enabled);
  return HWQ_SUCCESS;
}

// Length is in bytes, and an odd last byte is dropped: 4097 still gives 2048 words. A null Image
// is accepted for lengths 0 and 1 because no word is taken from it then; such a call only clears
// the shadow RAM.
HWQ_STATUS _HwqBelmuUpdateOtpImage(HWQ_ADAPTER_HANDLE Adapter, uint8_t* Image, uint32_t Length) {
  if (Adapter == nullptr || Length > kLargestImage) return HWQ_INVALID_PARAMETER;
  if (Image == nullptr && Length > 1) return HWQ_INVALID_PARAMETER;
  // Clearing everything first leaves zeros, not old contents, behind an image shorter than 2048
  // words. A failure here or in the next loop returns at once, with the shadow RAM partly written.
  for (uint32_t word = 0; word < kOtpShadowRamWords; ++word) {
    const HWQ_STATUS status = WriteShadowRamWord(Adapter, word, 0);
    if (status != HWQ_SUCCESS) return status;
  }
  for (uint32_t word = 0; word < Length / 2; ++word) {
    // The image is little-endian: bytes 0x34, 0x12 become the word 0x1234.
    const uint16_t data = static_cast<uint16_t>(Image[2 * word] | Image[2 * word + 1] << 8);
    const HWQ_STATUS status = WriteShadowRamWord(Adapter, word, data);
    if (status != HWQ_SUCCESS) return status;
  }
  return HWQ_SUCCESS;
}

}  // extern "C"
