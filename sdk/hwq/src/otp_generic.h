// Generic OTP slot implementations over a family's 32-bit OTP accessors and lock bits
// (slots GetOtpSize, ReadOtp, WriteOtp and GetAvailableOtpSize).
#pragma once
#include "hwq.h"

extern "C" {

// OTP size in bytes: units times unit size while the OTP is available, else 0xC86A0005.
HWQ_STATUS _HwqGetOtpSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);
// The whole OTP byte by byte and, with a lock-bit buffer, one lock bit per lock span. The
// lengths are in (room) and out (bytes and lock bits done).
HWQ_STATUS _HwqReadOtp(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t* DataLength,
                       uint8_t* LockBits, uint32_t* LockBitsLength);
// Writes the data (and lock bits) unit by unit; a write that would clear a programmed bit or
// lock bit answers 0xC86A1008 before anything is written.
HWQ_STATUS _HwqWriteOtp(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t* DataLength,
                        uint8_t* LockBits, uint32_t* LockBitsLength);
// Bytes of the first run of unlocked, unprogrammed units (the last 16 bytes never count).
HWQ_STATUS _HwqGetAvailableOtpSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size);

}  // extern "C"
