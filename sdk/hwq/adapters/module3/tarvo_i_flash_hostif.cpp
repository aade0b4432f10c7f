// The T106 class's flash, which the library reaches only through the firmware's host interface:
// detection, reads and writes of up to 1024 bytes a command, erases of one or three sectors a
// command, the image read and region write, single accessors, and the filler that installs them.
#include <algorithm>
#include <cstring>

#include "tarvo_i_flash.h"
#include "tarvo_i_modules.h"

namespace {

// Reaches the flash by sending small commands to the firmware and moving the data through a shared
// register buffer. Reads, writes and erases split their range into commands, hold flash ownership
// around each one and stop at the first failure. The image read, the region write and the 8, 16
// and 32-bit accessors are built on the two data functions, so the bounds checks are made there.
// _HwqT106InstallFlashOperations puts these functions in the adapter's table, and detection fills
// the FlashInfo fields they depend on.
constexpr uint8_t kHiFlashRead = 0x30, kHiFlashWrite = 0x32, kHiFlashErase = 0x35;
constexpr uint8_t kHiFlashInfo = 0x37;
constexpr uint32_t kHiChunkBytes = 1024;
constexpr uint32_t kHiDataBuffer = 0x1580C;
constexpr uint32_t kHiTimeoutMs = 500, kHiEraseTimeoutMs = 1000;
constexpr uint32_t kHiSectorBytes = 0x1000;
constexpr uint32_t kHiErasePauseMs = 10;
constexpr uint16_t kHiNoFlashId = 0xFAFA;
constexpr HWQ_DEBUG_MASK kHiFlashTrace = HWQ_TARVO_TRACE_FLASH;
constexpr HWQ_DEBUG_MASK kHiFlashError = HWQ_TARVO_TRACE_FLASH | 0x800000;

// Swapping twice restores the value, so the same function serves the address going out and the
// size coming back: 0x00001000 becomes 0x00100000.
uint32_t HiBe32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

// Code, 16-bit length (big-endian), checksum field 0xFF; byte address; 16-bit count and 0.
void HiBuild(uint32_t* command, uint8_t code, uint16_t length, uint32_t address, uint32_t third) {
  // Bytes are laid out from bit 0 upwards: code 0x30 with length 6 gives 0xFF060030.
  command[0] = uint32_t{code} | uint32_t{static_cast<uint8_t>(length >> 8)} << 8 |
               uint32_t{static_cast<uint8_t>(length)} << 16 | 0xFF000000u;
  command[1] = HiBe32(address);
  command[2] = third;
}
uint32_t HiCount(uint32_t count) {
  // The high byte goes first: 1000 is 0x3E8 and becomes 0xE803, while 1024 becomes 0x0004.
  return uint32_t{static_cast<uint8_t>(count >> 8)} | uint32_t{static_cast<uint8_t>(count)} << 8;
}

// A sent command's firmware status: success, or a status byte whose low four bits are 1.
bool HiAnswered(tarvo_hw* hw, int32_t sent) {
  if (sent != TARVO_SUCCESS) return false;
  // Starting at zero means that a failed status call that leaves the byte alone counts as a
  // failure.
  uint8_t status = 0;
  return tarvo_get_hi_status(hw, &status) == TARVO_SUCCESS || (status & 0xF) == 1;
}

void HiProgress(HWQ_PROGRESS_CALLBACK progress, uint64_t part, uint64_t whole) {
  if (progress == nullptr || whole == 0) return;
  // The second argument is the remainder of the division, not a percentage: 1024 of 3000 reports
  // 34 and 400. The arguments are 64-bit, so the multiplication by 100 does not overflow for
  // 32-bit sizes.
  progress(part * 100 / whole, part * 100 % whole);
}

HWQ_STATUS HiFlashSize(HWQ_ADAPTER_HANDLE handle, uint32_t* size) {
  *size = 0;
  return HwqGetFlashSize(handle, size);
}

// Stands in for write enable and disable, so that callers which bracket their writes with them
// still get success without a register being touched.
HWQ_STATUS HwqT106NoOperation(HWQ_ADAPTER_HANDLE) {
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqT106DetectFlash(HWQ_ADAPTER_HANDLE Handle) {
  tarvo_hw* hw = TarvoHw(Handle);
  uint32_t command[3];
  // The reply is read back from this same array, which is why all three dwords are built even
  // though the request has no payload.
  HiBuild(command, kHiFlashInfo, 0, 0, 0);
  if (tarvo_host_interface_command(hw, command, sizeof(command), kHiTimeoutMs, true) !=
      TARVO_SUCCESS)
    (void)tarvo_get_hi_status(hw, nullptr);
  const uint8_t valid = static_cast<uint8_t>(command[2]);
  uint16_t id = kHiNoFlashId;
  // Bit 7 of the first byte says that the id is valid, and the next two bytes hold it, high byte
  // first: 0x00341280 gives 0x1234. Otherwise the id is 0xFAFA.
  if ((valid & 0x80) != 0)
    id = static_cast<uint16_t>((command[2] >> 8 & 0xFF) << 8 | (command[2] >> 16 & 0xFF));
  const uint32_t size = HiBe32(command[1]);
  const HWQ_FLASH_PART* row = nullptr;
  // The lookup takes its id by address, so it gets a copy and the id reported by the firmware is
  // kept.
  uint16_t lookup = id;
  (void)HwqGetFlashPartInfo(&lookup, &row);
  if (row != nullptr) (void)HwqSetFlashInformation(Handle, row, size);
  // Set after the table row has been applied, so the firmware's id and size win, and they are set
  // even when no row matches.
  Handle->FlashInfo.FlashId = id;
  Handle->FlashInfo.PhysicalSize = size;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoHostIfReadFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                        uint32_t Count, uint32_t* Buffer,
                                        HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY, "Entering _HwqTarvoHostIfReadFlashData\n");
  uint32_t size = 0;
  HWQ_STATUS status = HiFlashSize(Handle, &size);
  if (status != HWQ_SUCCESS) return status;
  // Offset is compared first, so that size - Offset cannot wrap below zero. Testing Offset + Count
  // instead could overflow.
  if (Buffer == nullptr || Count % 4 != 0 || Offset > size || Count > size - Offset)
    return HWQ_INVALID_PARAMETER;
  tarvo_hw* hw = TarvoHw(Handle);
  // A caller that already holds the flash sets this flag. The loop then neither acquires nor
  // releases, since releasing would end the caller's own ownership.
  const bool held = Handle->FlashInfo.ReadOwnershipHeld != 0;
  for (uint32_t done = 0; done < Count;) {
    // 2500 bytes go as 1024, 1024 and 452. Unless the caller holds it, ownership is taken anew for
    // each command, which lets the firmware in between them.
    const uint32_t chunk = std::min(Count - done, kHiChunkBytes);
    uint32_t command[3];
    HiBuild(command, kHiFlashRead, 6, Offset + done, HiCount(chunk));
    if (!held) {
      status = HwqAcquireFlashOwnership(Handle, 0);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(kHiFlashTrace, "Failed to obtain flash ownership!\n");
        return status;
      }
    }
    const int32_t sent =
        tarvo_host_interface_command(hw, command, sizeof(command), kHiTimeoutMs, false);
    if (!HiAnswered(hw, sent)) {
      if (!held) (void)HwqReleaseFlashOwnership(Handle);
      HwqDebugPrint(kHiFlashError, "Failed to read offset 0x%X, breaking!\n", Offset);
      return HWQ_FLASH_WRITE_FAILED;
    }
    // The reply is copied out before ownership is released, because the next command may reuse the
    // buffer.
    for (uint32_t i = 0; i < chunk / 4; ++i)
      Buffer[done / 4 + i] = HwqReadMacRegister(Handle, kHiDataBuffer + 4 * i);
    if (!held) (void)HwqReleaseFlashOwnership(Handle);
    HiProgress(Progress, done, Count);
    done += chunk;
  }
  return HWQ_SUCCESS;
}

// A count that is not a multiple of 4 sends its last bytes in one more dword, padded with 0xFF:
// the data is read no further than its count.
HWQ_STATUS _HwqTarvoHostIfWriteFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                         uint32_t Count, const uint8_t* Data,
                                         HWQ_PROGRESS_CALLBACK Progress) {
  uint32_t size = 0;
  HWQ_STATUS status = HiFlashSize(Handle, &size);
  if (status != HWQ_SUCCESS) return status;
  if (Data == nullptr || Offset > size || Count > size - Offset) return HWQ_INVALID_PARAMETER;
  tarvo_hw* hw = TarvoHw(Handle);
  const bool held = Handle->FlashInfo.WriteOwnershipHeld != 0;
  uint32_t done = 0;
  while (done < Count) {
    const uint32_t chunk = std::min(Count - done, kHiChunkBytes);
    // For 6 bytes there are two dwords. If the last two bytes are 0x11 and 0x22, the second dword
    // is 0xFFFF2211. Programming 0xFF leaves erased flash unchanged.
    const uint32_t dwords = (chunk + 3) / 4;
    for (uint32_t i = 0; i < dwords; ++i) {
      uint32_t dword = 0;
      for (uint32_t b = 0; b < 4; ++b) {
        const uint32_t at = done + 4 * i + b;
        const uint8_t byte = at < done + chunk ? Data[at] : 0xFF;
        dword |= uint32_t{byte} << (8 * b);
      }
      (void)HwqWriteMacRegister32(Handle, kHiDataBuffer + 4 * i, dword);
    }
    uint32_t command[3];
    // The length covers the data plus 8 bytes and is at most 1032, so it fits 16 bits. The count
    // is that of the real bytes, without the padding.
    HiBuild(command, kHiFlashWrite, static_cast<uint16_t>(chunk + 8), Offset + done,
            HiCount(chunk));
    if (!held) {
      status = HwqAcquireFlashOwnership(Handle, 1);
      if (status != HWQ_SUCCESS) return status;
    }
    const int32_t sent =
        tarvo_host_interface_command(hw, command, sizeof(command), kHiTimeoutMs, false);
    if (!held) (void)HwqReleaseFlashOwnership(Handle);
    if (!HiAnswered(hw, sent)) {
      HwqDebugPrint(kHiFlashError, "Failed to write byte 0x%X, breaking!\n", Offset + done);
      return HWQ_FLASH_WRITE_FAILED;
    }
    done += chunk;
    HiProgress(Progress, Count - done, Count);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoHostIfEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset,
                                           uint32_t Length) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY, "Entering _HwqTarvoHostIfEraseFlashRegion\n");
  uint32_t size = 0;
  HWQ_STATUS status = HiFlashSize(Handle, &size);
  if (status != HWQ_SUCCESS) return status;
  // The range is worked out in 64 bits, so a large Offset plus Length cannot wrap and slip past
  // the size check.
  const uint64_t start = Offset & ~uint64_t{kHiSectorBytes - 1};
  const uint64_t end = (start + Length + kHiSectorBytes - 1) & ~uint64_t{kHiSectorBytes - 1};
  if (end > size) {
    HwqDebugPrint(HWQ_TARVO_TRACE_FLASH,
                  "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n", Offset,
                  Length, size);
    return HWQ_INVALID_PARAMETER;
  }
  tarvo_hw* hw = TarvoHw(Handle);
  for (uint64_t at = start; at < end;) {
    // Three sectors go in one command only while more than three remain: seven are erased as 3, 3
    // and 1, but a remainder of exactly three goes one by one.
    const uint32_t sectors = at + 3 * kHiSectorBytes < end ? 3 : 1;
    uint32_t command[3];
    HiBuild(command, kHiFlashErase, 5, static_cast<uint32_t>(at), sectors);
    // Ownership is taken for each command without looking at the held flags, so it is free during
    // the pause between commands.
    status = HwqAcquireFlashOwnership(Handle, 1);
    if (status != HWQ_SUCCESS) return status;
    const int32_t sent =
        tarvo_host_interface_command(hw, command, sizeof(command), kHiEraseTimeoutMs, false);
    (void)HwqReleaseFlashOwnership(Handle);
    if (!HiAnswered(hw, sent)) {
      HwqDebugPrint(kHiFlashError, "Failed to erase region 0x%X, breaking!\n",
                    static_cast<uint32_t>(at));
      return HWQ_FLASH_WRITE_FAILED;
    }
    at += uint64_t{sectors} * kHiSectorBytes;
    // The pause is skipped after the last command, when nothing is left to wait for.
    if (at < end) HwqDelayMilliseconds(kHiErasePauseMs);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoHostIfReadFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                         uint32_t* Size, HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY, "Entering _HwqTarvoHostIfReadFlashImage\n");
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t size = 0;
  const HWQ_STATUS status = HiFlashSize(Handle, &size);
  if (status != HWQ_SUCCESS) return status;
  // This doubles as a size query: a null Buffer, or too small a *Size, stores the size needed and
  // reports not enough space.
  if (Buffer == nullptr || *Size < size) {
    *Size = size;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  // Past both tests *Size equals the flash size, so a partial read is not possible here.
  if (*Size > size) return HWQ_INVALID_PARAMETER;
  // The caller's buffer holds bytes; each command's dwords are copied out of a local block.
  uint32_t block[kHiChunkBytes / 4];
  for (uint32_t done = 0; done < *Size;) {
    const uint32_t chunk = std::min(*Size - done, kHiChunkBytes);
    // No callback is passed down, because the inner function would report progress for its own
    // chunk instead of the whole image.
    const HWQ_STATUS read = _HwqTarvoHostIfReadFlashData(Handle, done, chunk, block, nullptr);
    if (read != HWQ_SUCCESS) return read;
    std::memcpy(Buffer + done, block, chunk);
    HiProgress(Progress, done, *Size);
    done += chunk;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqTarvoHostIfWriteFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data,
                                           uint32_t Length, uint32_t Offset,
                                           HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(HWQ_TARVO_TRACE_ENTRY, "Entering _HwqTarvoHostIfWriteFlashRegion\n");
  uint32_t size = 0;
  HWQ_STATUS status = HiFlashSize(Handle, &size);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kHiFlashError, "Flash size cannot be defined\n");
    return status;
  }
  if (Data == nullptr || Length == 0 || Offset > size || Length > size - Offset) {
    HwqDebugPrint(kHiFlashError, "Flash image doesn't fit flash device\n");
    return HWQ_FLASH_BAD_IMAGE;
  }
  // Programming flash can only turn ones into zeros, so the erase must come first. If the write
  // then fails, the old contents are already gone.
  status = HwqEraseFlashRegion(Handle, Offset, Length);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kHiFlashError, "Flash region cannot be erased\n");
    return status;
  }
  status = _HwqTarvoHostIfWriteFlashData(Handle, Offset, Length, Data, Progress);
  if (status != HWQ_SUCCESS) HwqDebugPrint(kHiFlashError, "Flash region cannot be written\n");
  return status;
}

HWQ_STATUS _HwqTarvoHostIfReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  // The check is needed here because Value itself serves as the one-dword buffer of the read.
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  return _HwqTarvoHostIfReadFlashData(Handle, Offset, 4, Value, nullptr);
}
HWQ_STATUS _HwqTarvoHostIfReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t dword = 0;
  // The read works in whole dwords, so four bytes are fetched and the low two kept. Offset must
  // therefore be at least 4 below the flash size. Value is left alone on failure.
  const HWQ_STATUS status = _HwqTarvoHostIfReadFlashData(Handle, Offset, 4, &dword, nullptr);
  if (status == HWQ_SUCCESS) *Value = static_cast<uint16_t>(dword);
  return status;
}
HWQ_STATUS _HwqTarvoHostIfReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t dword = 0;
  const HWQ_STATUS status = _HwqTarvoHostIfReadFlashData(Handle, Offset, 4, &dword, nullptr);
  if (status == HWQ_SUCCESS) *Value = static_cast<uint8_t>(dword);
  return status;
}

// The single writes send their bytes in flash order (the first byte in bits 0-7), as the reads
// take them back.
HWQ_STATUS _HwqTarvoHostIfWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8),
                            static_cast<uint8_t>(Value >> 16), static_cast<uint8_t>(Value >> 24)};
  return _HwqTarvoHostIfWriteFlashData(Handle, Offset, 4, bytes, nullptr);
}
HWQ_STATUS _HwqTarvoHostIfWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8)};
  return _HwqTarvoHostIfWriteFlashData(Handle, Offset, 2, bytes, nullptr);
}
HWQ_STATUS _HwqTarvoHostIfWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  // The address of the parameter serves as a one-byte buffer. The data function pads the dword
  // with 0xFF but sends a count of 1.
  return _HwqTarvoHostIfWriteFlashData(Handle, Offset, 1, &Value, nullptr);
}

void _HwqT106InstallFlashOperations(HWQ_ADAPTER_HANDLE Handle) {
  // Older types keep the operations they have, so calling this for them does no harm.
  if (Handle->MacType <= HWQ_TARVO_T104) return;
  AdapterOperationTable& ops = Handle->Operations;
  ops.ReadFlash32 = _HwqTarvoHostIfReadFlash32;
  ops.ReadFlash16 = _HwqTarvoHostIfReadFlash16;
  ops.ReadFlash8 = _HwqTarvoHostIfReadFlash8;
  ops.WriteFlash32 = _HwqTarvoHostIfWriteFlash32;
  ops.WriteFlash16 = _HwqTarvoHostIfWriteFlash16;
  ops.WriteFlash8 = _HwqTarvoHostIfWriteFlash8;
  ops.ReadFlashImage = _HwqTarvoHostIfReadFlashImage;
  ops.EraseFlashRegion = _HwqTarvoHostIfEraseFlashRegion;
  ops.WriteFlashRegion = _HwqTarvoHostIfWriteFlashRegion;
  ops.FlashWriteEnable = HwqT106NoOperation;
  ops.FlashWriteDisable = HwqT106NoOperation;
  ops.VerifyFlash = HwqGenericVerifyFlash;
  const uint32_t mode = _HwqT106GetFlashMode(Handle);
  _HwqT106InstallModuleOperations(Handle, mode);
  // This must stay last, since it replaces entries set above. Outside mode 0, except on T106EM_A,
  // single bytes and the chip erase use the serial routines, while the assignments made here for
  // wider accesses and regions are not touched.
  if (mode != 0 && Handle->MacType != HWQ_TARVO_T106EM_A) {
    ops.WriteFlash8 = HwqSerialWriteFlash8;
    ops.ReadFlash8 = HwqSerialReadFlash8;
    ops.EraseFlashImage = HwqSerialFlashEraseChip;
  }
}

}  // extern "C"
