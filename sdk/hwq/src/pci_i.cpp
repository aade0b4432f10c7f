// PCI configuration access by device location. Whole dwords go to the kernel driver's
// configuration cycles first; the first time the driver says it cannot do them
// (HWQ_IO_DRIVER_CALL_FAILED) the process uses the PCI Express configuration window for good.
// Word and byte accesses always use the window.
#include "hwq_bus_internal.h"

namespace {

// Set when the process starts; only ever cleared.
bool g_DriverPath = true;

// A function's 4096 bytes make 1024 dwords, so index 1023 (bytes 0xFFC to 0xFFF) is the last one
// accepted.
constexpr uint32_t kLocationDwords = 1024;

// Widens each lane bit to its byte: mask 5 (lanes 0 and 2) gives 0x00FF00FF. Bits above lane 3 are
// ignored and mask 0 gives 0.
uint32_t LaneMaskBits(uint8_t laneMask) {
  uint32_t bits = 0;
  for (int lane = 0; lane < 4; ++lane) {
    if (laneMask & (1u << lane)) bits |= 0xFFu << (8 * lane);
  }
  return bits;
}

}  // namespace

extern "C" {

bool _HwqIsPciDriverPathEnabled(void) {
  return g_DriverPath;
}

// Library tests only: a process that starts again.
void _HwqResetPciDriverPath(void) {
  g_DriverPath = true;
}

// Any driver failure falls through to the window for this same access, so the caller gets the
// window's status. Only HWQ_IO_DRIVER_CALL_FAILED also clears the flag; after another failure the
// next access tries the driver again. The flag is shared with _HwqOsWritePciConfig32, so a read
// that clears it moves the writes over as well.
HWQ_STATUS _HwqOsReadPciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                 uint32_t* Value) {
  if (g_DriverPath) {
    const HWQ_STATUS status = _HwqIoctlReadPciConfig32(Location, DwordIndex, Value);
    if (status == HWQ_SUCCESS) return HWQ_SUCCESS;
    if (status == HWQ_IO_DRIVER_CALL_FAILED) g_DriverPath = false;
  }
  return HwqReadPciExConfig32(Location, DwordIndex, Value);
}

HWQ_STATUS _HwqOsWritePciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                  uint32_t Value) {
  if (g_DriverPath) {
    const HWQ_STATUS status = _HwqIoctlWritePciConfig32(Location, DwordIndex, Value);
    if (status == HWQ_SUCCESS) return HWQ_SUCCESS;
    if (status == HWQ_IO_DRIVER_CALL_FAILED) g_DriverPath = false;
  }
  return HwqWritePciExConfig32(Location, DwordIndex, Value);
}

HWQ_STATUS HwqReadPciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t* Value) {
  if (Value == nullptr || DwordIndex >= kLocationDwords) return HWQ_INVALID_PARAMETER;
  return _HwqOsReadPciConfig32(Location, DwordIndex, Value);
}

HWQ_STATUS HwqWritePciConfig32(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex, uint32_t Value) {
  if (DwordIndex >= kLocationDwords) return HWQ_INVALID_PARAMETER;
  return _HwqOsWritePciConfig32(Location, DwordIndex, Value);
}

HWQ_STATUS HwqReadPciConfigSpace(HWQ_DEVICE_LOCATION Location, uint32_t* Dwords, uint32_t Count) {
  if (Dwords == nullptr || Count == 0 || Count > kLocationDwords) return HWQ_INVALID_PARAMETER;
  // The loop below stops at the first failed read; the dwords after it then hold zeros, not what
  // the caller's buffer held before.
  for (uint32_t i = 0; i < Count; ++i) Dwords[i] = 0;
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t i = 0; i < Count; ++i) {
    status = _HwqOsReadPciConfig32(Location, i, &Dwords[i]);
    if (status != HWQ_SUCCESS) break;
  }
  // The override holds whatever the reads gave.
  uint16_t deviceId = 0;
  // Device id 0x1234 makes dword 0 0x12348086. This also happens after a failed read, so a
  // plausible dword 0 does not mean that the status is a success.
  if (HwqGetDeviceIdOverride(&Location, &deviceId) == HWQ_SUCCESS) {
    Dwords[0] = static_cast<uint32_t>(deviceId) << 16 | 0x8086u;
  }
  return status;
}

HWQ_STATUS HwqReadPciConfig32Masked(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                    uint8_t LaneMask, uint32_t* Value) {
  if (Value == nullptr || DwordIndex >= kLocationDwords) return HWQ_INVALID_PARAMETER;
  const HWQ_STATUS status = HwqReadPciConfig32(Location, DwordIndex, Value);
  // The whole dword is read and the unselected lanes are zeroed afterwards: mask 3 turns
  // 0x12345678 into 0x00005678. Mask 0 is accepted here and gives 0, while the masked write
  // refuses it.
  if (status == HWQ_SUCCESS) *Value &= LaneMaskBits(LaneMask);
  return status;
}

HWQ_STATUS HwqWritePciConfig32Masked(HWQ_DEVICE_LOCATION Location, uint32_t DwordIndex,
                                     uint8_t LaneMask, uint32_t Value) {
  if (DwordIndex >= kLocationDwords || LaneMask == 0 || LaneMask > 15) {
    return HWQ_INVALID_PARAMETER;
  }
  const uint32_t offset = DwordIndex * 4;
  // Only a full mask can take the driver path. The narrower writes send just their own bytes
  // through the window, with no read and write-back of the whole dword, so bits beside them that
  // clear when written with ones are not touched.
  switch (LaneMask) {
    case 15:
      return HwqWritePciConfig32(Location, DwordIndex, Value);
    case 3:
      return _HwqWritePciExConfig16(Location, offset, static_cast<uint16_t>(Value));
    case 12:
      return _HwqWritePciExConfig16(Location, offset + 2, static_cast<uint16_t>(Value >> 16));
    // The other masks go out byte by byte, each byte taken from its own lane of Value: mask 6 with
    // 0xAABBCCDD writes 0xCC at offset + 1 and 0xBB at offset + 2.
    default: {
      HWQ_STATUS status = HWQ_SUCCESS;
      for (uint32_t lane = 0; lane < 4; ++lane) {
        if (LaneMask & (1u << lane)) {
          status = _HwqWritePciExConfig8(Location, offset + lane,
                                         static_cast<uint8_t>(Value >> (8 * lane)));
        }
      }
      return status;
    }
  }
}

HWQ_STATUS _HwqWritePciExConfig16(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset,
                                  uint16_t Value) {
  // Both bytes must lie inside the 4096, so 4094 is the last offset accepted.
  if (ByteOffset >= 4095) return HWQ_INVALID_PARAMETER;
  const uint8_t bytes[2] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
  return HwqWritePciConfigBytes(Location, ByteOffset, 2, bytes);
}

HWQ_STATUS _HwqWritePciExConfig8(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset, uint8_t Value) {
  if (ByteOffset >= 4096) return HWQ_INVALID_PARAMETER;
  return HwqWritePciConfigBytes(Location, ByteOffset, 1, &Value);
}

HWQ_STATUS HwqReadPciConfigBytes(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset, uint32_t Count,
                                 uint8_t* Buffer) {
  return HwqReadPciExConfigspace(Location, ByteOffset, Count, Buffer);
}

HWQ_STATUS HwqWritePciConfigBytes(HWQ_DEVICE_LOCATION Location, uint32_t ByteOffset, uint32_t Count,
                                  const uint8_t* Buffer) {
  return HwqWritePCiExConfigSpace(Location, ByteOffset, Count, Buffer);
}

}  // extern "C"
