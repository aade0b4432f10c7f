// Byte-wise OTP access on top of a family's 32-bit OTP accessors and lock bits, and the size of
// the OTP still free. OTP bits can only be set, so a write that would clear a bit is refused
// before anything is written.
#include "otp_generic.h"

#include <cstring>

#include "hwq_internal.h"
#include "core_checks.h"

namespace {

constexpr uint32_t kUnit = 4;       // the only access unit these routines handle
constexpr uint32_t kReserved = 16;  // the OTP's last bytes are never offered as free

// Bytes of one lock bit, computed in 8 bits as the OTP description holds it.
uint32_t LockSpan(const HWQ_OTP_INFO& info) {
  return static_cast<uint8_t>(info.AccessUnitSizeInBytes * info.AccessUnitsPerLockBit);
}

// The unit at `start` with the caller's bytes from `data` (up to `count` bytes in all); bytes
// of a last unit that the data does not reach keep their current values.
uint32_t MergedUnit(const uint8_t* data, uint32_t count, uint32_t start, uint32_t current) {
  uint32_t value = current;
  for (uint32_t b = 0; b < kUnit && start + b < count; ++b) {
    value &= ~(0xFFu << (8 * b));
    value |= uint32_t{data[start + b]} << (8 * b);
  }
  return value;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqGetOtpSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  HwqDebugPrint(0x10000, "Enter _HwqGetOtpSize funtion\n");
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  uint8_t available = 0;
  HWQ_STATUS status = HwqIsOtpAvailable(Handle, &available);
  if (status != HWQ_SUCCESS) return status;
  if (available != 1) return HWQ_FEATURE_NOT_ENABLED_IN_HW;
  *Size = uint32_t{Handle->OtpInfo.SizeInAccessUnits} * Handle->OtpInfo.AccessUnitSizeInBytes;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqReadOtp(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t* DataLength,
                       uint8_t* LockBits, uint32_t* LockBitsLength) {
  HwqDebugPrint(0x10000, "Enter _HwqReadOtp funtion\n");
  if (Data == nullptr || DataLength == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  HWQ_STATUS status = HwqGetOtpSize(Handle, &size);
  if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);
  const HWQ_OTP_INFO& info = Handle->OtpInfo;
  const uint32_t count = size < *DataLength ? size : *DataLength;
  const uint32_t span = LockSpan(info);
  const uint32_t lockRoom = LockBitsLength != nullptr ? *LockBitsLength : 0;
  uint32_t locks = 0;
  uint32_t index = 0;
  uint32_t unit = 0;
  if (count > 0 && info.AccessUnitSizeInBytes != kUnit) status = HWQ_FEATURE_NOT_ENABLED_IN_HW;
  for (; index < count && status == HWQ_SUCCESS; ++index) {
    if (index % kUnit == 0) {
      status = HwqReadOtp32(Handle, index, &unit);
      if (status != HWQ_SUCCESS) break;
    }
    Data[index] = static_cast<uint8_t>(unit >> (8 * (index % kUnit)));
    if (LockBits != nullptr && span != 0 && index % span == 0 && locks < lockRoom) {
      status = HwqGetOtpLockBit(Handle, index, &LockBits[locks]);
      if (status != HWQ_SUCCESS) break;
      ++locks;
    }
  }
  *DataLength = index;
  if (LockBitsLength != nullptr) *LockBitsLength = locks;
  return _HwqReportOtpStatus(status);
}

HWQ_STATUS _HwqWriteOtp(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t* DataLength,
                        uint8_t* LockBits, uint32_t* LockBitsLength) {
  HwqDebugPrint(0x10000, "Enter _HwqWriteOtp funtion\n");
  if (Data == nullptr || DataLength == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  HWQ_STATUS status = HwqGetOtpSize(Handle, &size);
  if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);
  const HWQ_OTP_INFO& info = Handle->OtpInfo;
  const uint32_t count = size < *DataLength ? size : *DataLength;
  const uint32_t span = LockSpan(info);
  const uint32_t lockCount =
      LockBits != nullptr && LockBitsLength != nullptr && span != 0 ? *LockBitsLength : 0;
  *DataLength = 0;
  if (LockBitsLength != nullptr) *LockBitsLength = 0;
  if (count > 0 && info.AccessUnitSizeInBytes != kUnit) {
    return _HwqReportOtpStatus(HWQ_FEATURE_NOT_ENABLED_IN_HW);
  }

  // First every unit and lock bit is checked, so that a refused write writes nothing at all.
  for (uint32_t start = 0; start < count; start += kUnit) {
    uint32_t current = 0;
    status = HwqReadOtp32(Handle, start, &current);
    if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);
    if ((current & ~MergedUnit(Data, count, start, current)) != 0) {
      return _HwqReportOtpStatus(HWQ_OTP_CANNOT_BE_UPDATED);
    }
  }
  for (uint32_t lock = 0; lock < lockCount && (lock + 1) * span <= count; ++lock) {
    uint8_t current = 0;
    status = HwqGetOtpLockBit(Handle, (lock + 1) * span - 1, &current);
    if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);
    if (current == 1 && LockBits[lock] == 0) return _HwqReportOtpStatus(HWQ_OTP_CANNOT_BE_UPDATED);
  }

  // Bytes gather into a unit, least significant first; the unit is written at its last byte.
  uint32_t locks = 0;
  uint32_t index = 0;
  for (; index < count && status == HWQ_SUCCESS; ++index) {
    const uint32_t start = index & ~(kUnit - 1);
    if (index % kUnit == kUnit - 1 || index + 1 == count) {
      uint32_t current = 0;
      if (index % kUnit != kUnit - 1) status = HwqReadOtp32(Handle, start, &current);
      if (status == HWQ_SUCCESS) {
        status = HwqWriteOtp32(Handle, start, MergedUnit(Data, count, start, current));
      }
      if (status != HWQ_SUCCESS) break;
    }
    if (locks < lockCount && (index + 1) % span == 0) {
      status = HwqSetOtpLockBit(Handle, index, LockBits[locks]);
      if (status != HWQ_SUCCESS) break;
      ++locks;
    }
  }
  *DataLength = index;
  if (LockBitsLength != nullptr) *LockBitsLength = locks;
  return _HwqReportOtpStatus(status);
}

HWQ_STATUS _HwqGetAvailableOtpSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  HwqDebugPrint(0x10000, "_Enter HwqGetAvailableOtpSize funtion\n");
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  *Size = 0;
  uint32_t size = 0;
  HWQ_STATUS status = HwqGetOtpSize(Handle, &size);
  if (status == HWQ_SUCCESS && size == 0) status = HWQ_FEATURE_NOT_ENABLED_IN_HW;
  const uint32_t span = LockSpan(Handle->OtpInfo);
  if (status == HWQ_SUCCESS && (span == 0 || Handle->OtpInfo.AccessUnitSizeInBytes != kUnit)) {
    status = HWQ_FEATURE_NOT_ENABLED_IN_HW;
  }
  if (status != HWQ_SUCCESS) return _HwqReportOtpStatus(status);

  uint32_t lockCount = size / span;
  auto* data = static_cast<uint8_t*>(HwqAllocateMemory(size, __FILE__, __LINE__));
  auto* locks = static_cast<uint8_t*>(HwqAllocateMemory(lockCount + 1, __FILE__, __LINE__));
  if (data == nullptr || locks == nullptr) {
    HwqFreeMemory(data, __FILE__, __LINE__);
    HwqFreeMemory(locks, __FILE__, __LINE__);
    return _HwqReportOtpStatus(HWQ_RESOURCE_ALLOCATION_FAILED);
  }
  uint32_t dataLength = size;
  status = HwqReadOtp(Handle, data, &dataLength, locks, &lockCount);
  uint32_t run = 0;
  if (status == HWQ_SUCCESS) {
    // The first run of unlocked, all-zero units below the reserved end.
    const uint32_t limit = size > kReserved ? size - kReserved : 0;
    bool started = false;
    for (uint32_t address = 0; address + kUnit <= limit;) {
      const uint32_t lock = address / span;
      if (lock < lockCount && locks[lock] == 1) {
        if (started) break;
        address = (lock + 1) * span;
        continue;
      }
      const bool empty = data[address] == 0 && data[address + 1] == 0 && data[address + 2] == 0 &&
                         data[address + 3] == 0;
      if (!empty) {
        if (started) break;
        address += kUnit;
        continue;
      }
      started = true;
      run += kUnit;
      address += kUnit;
    }
  }
  *Size = run;
  HwqFreeMemory(data, __FILE__, __LINE__);
  HwqFreeMemory(locks, __FILE__, __LINE__);
  return _HwqReportOtpStatus(status);
}

}  // extern "C"
