// Serial flash image writes: through the memory window byte by byte (with or without flash
// ownership), by page programming or by auto-address-increment programming over the serial bus.
#include "hwqflash.h"

namespace {

// The bytes of a request that fall below the flash's usable size; the size query's failure,
// said in the debug output.
HWQ_STATUS CountBelowUsable(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t length,
                            uint32_t* count) {
  // Starts at 0 only as a placeholder: the value is used below only once the size query has
  // succeeded.
  uint32_t usable = 0;
  HWQ_STATUS status = HwqGetFlashSize(handle, &usable);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x80000, "HwqGetFlashSize failed");
    return status;
  }
  // The sum is taken in 64 bits so that an offset near 4 GB cannot wrap and look small. With
  // usable 0x20000, offset 0x1FF00 and length 0x200 the sum is 0x20100, so count becomes 0x20000 -
  // 0x1FF00 = 0x100; an offset at or above usable gives 0.
  if (uint64_t{offset} + length <= usable)
    *count = length;
  else
    *count = usable > offset ? usable - offset : 0;
  return HWQ_SUCCESS;
}

// Waits for the busy bit of the status register: up to 1000 reads, 5 microseconds apart.
bool WaitWhileBusy(HWQ_ADAPTER_HANDLE handle) {
  for (int poll = 0; poll < 1000; ++poll) {
    // The status is read before the first delay, so an idle device costs no wait. The delays add
    // up to 1000 * 5 = 5000 microseconds before the poll gives up, and both image writers then end
    // with HWQ_FLASH_WRITE_FAILED.
    if ((_HwqSerialFlashReadStatus(handle) & 1) == 0) return true;
    HwqDelayMicroseconds(5);
  }
  return false;
}

// The physical size for the bit-banged writes; 0 when it is unknown.
uint32_t PhysicalSize(HWQ_ADAPTER_HANDLE handle) {
  uint32_t size = 0;
  if (HwqGetFlashPhysicalSize(handle, &size) != HWQ_SUCCESS) return 0;
  return size;
}

// The physical size that a page-programming write reports its progress against; 0, said in the
// debug output, when the flash's size is unknown.
uint32_t PhysicalSizeForWrite(HWQ_ADAPTER_HANDLE handle) {
  const uint32_t size = PhysicalSize(handle);
  if (size == 0) HwqDebugPrint(0x80000, "Failed to read flash chip size\n");
  return size;
}

// Adds the share of this write, measured against length + offset, to the share of the chip below
// offset. With offset and length 0x10000 and physical 0x40000, i = 0x8000 gives 25 + 25 = 50. The
// sum cannot pass 100 while offset + length stays within physical, which must not be 0.
uint32_t BitBangProgress(uint64_t i, uint64_t length, uint64_t offset, uint64_t physical) {
  return static_cast<uint32_t>(i * 100 / (length + offset) + offset * 100 / physical);
}

HWQ_STATUS BitBang(HWQ_ADAPTER_HANDLE handle, const uint8_t* data, uint32_t length, uint32_t offset,
                   HWQ_PROGRESS_CALLBACK progress) {
  switch (handle->FlashInfo.PartInfo.Kind) {
    case 0:
      return _HwqAtmelSerialFlashWriteImage(handle, data, length, offset, progress);
    case 1:
      return _HwqSstSerialFlashWriteImage(handle, data, length, offset, progress);
    default:
      return HWQ_FLASH_ID_UNKNOWN;
  }
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqSerialFlashWriteImage(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Data,
                                     uint32_t Length, uint32_t FlashOffset,
                                     HWQ_PROGRESS_CALLBACK Progress) {
  if (Handle->FlashInfo.InformationSet != 1) return HWQ_FLASH_ID_UNKNOWN;
  HWQ_STATUS status =
      _HwqMemWriteFlashImageWithSemaphore(Handle, Data, Length, FlashOffset, Progress);
  // Only this status leads to the byte-wise path without ownership. Other failures, such as an
  // unmapped window, go straight to the bit-banged write, which starts again from the first byte
  // of the request.
  if (status == HWQ_NOT_IMPLEMENTED) {
    status = _HwqSerialFlashUsingBarsWriteImage(Handle, Data, Length, FlashOffset, Progress);
  }
  if (status != HWQ_SUCCESS) {
    status = BitBang(Handle, Data, Length, FlashOffset, Progress);
  } else {
    uint32_t usable = 0;
    (void)HwqGetFlashSize(Handle, &usable);
    const uint64_t end = uint64_t{FlashOffset} + Length;
    // Both byte-wise paths report success after writing just the part below the usable size, so
    // the remainder is written here. With usable 0x20000, FlashOffset 0x1F000 and Length 0x3000,
    // end is 0x22000 and start is 0x20000, and 0x2000 bytes go out from Data + 0x1000.
    if (end > usable) {
      const uint32_t start = FlashOffset > usable ? FlashOffset : usable;
      status = BitBang(Handle, Data + (start - FlashOffset), static_cast<uint32_t>(end - start),
                       start, Progress);
    }
  }
  if (status == HWQ_SUCCESS) _HwqReportFlashProgress(Progress, 100);
  return status;
}

HWQ_STATUS _HwqMemWriteFlashImageWithSemaphore(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Data,
                                               uint32_t Length, uint32_t FlashOffset,
                                               HWQ_PROGRESS_CALLBACK Progress) {
  auto* window = static_cast<uint8_t*>(Handle->FlashInfo.MappedWindow);
  if (window == nullptr) {
    HwqDebugPrint(0x80000, "Flash not mapped!");
    return HWQ_INVALID_PARAMETER;
  }
  uint32_t count = 0;
  HWQ_STATUS status = CountBelowUsable(Handle, FlashOffset, Length, &count);
  if (status != HWQ_SUCCESS) return status;
  status = HwqAcquireFlashOwnership(Handle, 1);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x80000, "HwqAcquireFlashOwnership failed");
    return status;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // Measured against Length rather than count, which leaves room in the percentage for the bytes
    // that the caller writes beyond the usable size.
    if (i % 1024 == 0) _HwqReportFlashProgress(Progress, _HwqFlashPercent(i, Length));
    if (i > 0 && i % 4096 == 0) {
      // Give the NIC's firmware its turn at the flash.
      (void)HwqReleaseFlashOwnership(Handle);
      HwqDelayMilliseconds(5);
      status = HwqAcquireFlashOwnership(Handle, 1);
      // Nothing is owned at this point, so the function returns directly and skips the release at
      // its end.
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(0x880000, "Lost flash access!\n");
        return status;
      }
    }
    uint8_t* address = window + FlashOffset + i;
    bool written = false;
    // The results of the single calls are ignored because the byte read back decides: an attempt
    // counts only when the window returns Data[i]. A mismatch waits 100 microseconds and tries
    // again, 25 attempts in all.
    for (int attempt = 0; attempt < 25 && !written; ++attempt) {
      (void)HwqFlashWriteEnable(Handle);
      (void)HwqWriteRegister8(address, Data[i]);
      HwqDelayMicroseconds(20);
      (void)HwqFlashWriteDisable(Handle);
      written = HwqReadRegister8(address) == Data[i];
      if (!written) HwqDelayMicroseconds(100);
    }
    if (!written) {
      HwqDebugPrint(0x80000,
                    "_HwqSerialFlashUsingBarsWriteImage: Flash write failed for offset 0x%x\n",
                    FlashOffset + i);
      status = HWQ_FLASH_WRITE_FAILED;
      // Leaves the loop instead of returning, because the ownership is still held and has to be
      // released below.
      break;
    }
  }
  (void)HwqReleaseFlashOwnership(Handle);
  return status;
}

// The same write-and-verify loop without ownership, through HwqWriteFlash8 and HwqReadFlash8, so a
// failure can return at once. Bytes at or above the usable size are skipped without an error;
// _HwqSerialFlashWriteImage sends them afterwards.
HWQ_STATUS _HwqSerialFlashUsingBarsWriteImage(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Data,
                                              uint32_t Length, uint32_t FlashOffset,
                                              HWQ_PROGRESS_CALLBACK Progress) {
  uint32_t count = 0;
  HWQ_STATUS status = CountBelowUsable(Handle, FlashOffset, Length, &count);
  if (status != HWQ_SUCCESS) return status;
  for (uint32_t i = 0; i < count; ++i) {
    if (i % 1024 == 0) _HwqReportFlashProgress(Progress, _HwqFlashPercent(i, Length));
    bool written = false;
    for (int attempt = 0; attempt < 25 && !written; ++attempt) {
      (void)HwqFlashWriteEnable(Handle);
      (void)HwqWriteFlash8(Handle, FlashOffset + i, Data[i]);
      HwqDelayMicroseconds(25);
      (void)HwqFlashWriteDisable(Handle);
      // Preset to the complement of the wanted byte, 0xA5 for 0x5A for example, so that a read
      // that fails and leaves value untouched cannot pass as a match.
      uint8_t value = static_cast<uint8_t>(~Data[i]);
      (void)HwqReadFlash8(Handle, FlashOffset + i, &value);
      written = value == Data[i];
      if (!written) HwqDelayMicroseconds(100);
    }
    if (!written) {
      HwqDebugPrint(0x80000,
                    "_HwqSerialFlashUsingBarsWriteImage: Flash write failed for offset 0x%x\n",
                    FlashOffset + i);
      return HWQ_FLASH_WRITE_FAILED;
    }
  }
  return HWQ_SUCCESS;
}

// Page programming. A block never crosses a 256-byte page of the flash: a page program wraps
// inside its page, so a block that started mid-page would overwrite the page's start.
HWQ_STATUS _HwqAtmelSerialFlashWriteImage(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Data,
                                          uint32_t Length, uint32_t FlashOffset,
                                          HWQ_PROGRESS_CALLBACK Progress) {
  const uint32_t physical = PhysicalSizeForWrite(Handle);
  if (physical == 0) return HWQ_FLASH_DOES_NOT_EXIST;
  // From here on each exit has to go through _HwqSerialFlashAfterAccess, on failure as well as on
  // success.
  _HwqSerialFlashBeforeAccess(Handle);
  uint32_t i = 0;
  while (i < Length) {
    const uint32_t address = FlashOffset + i;
    // For address 0x1F0 the room is 256 - 0xF0 = 16, so 600 bytes from there go out as blocks of
    // 16, 256, 256 and 72.
    const uint32_t room = 256 - address % 256;
    const uint32_t count = Length - i < room ? Length - i : room;
    if (i % 1024 == 0) {
      _HwqReportFlashProgress(Progress, BitBangProgress(i, Length, FlashOffset, physical));
    }
    // Repeated for each block because a serial flash drops its write enable when a page program
    // completes.
    _HwqSerialFlashWriteEnable(Handle);
    _HwqSerialFlashSetChipSelect(Handle, 0);
    _HwqSerialFlashShiftOutByte(Handle, 0x02);
    _HwqSerialFlashShiftOutAddress(Handle, address);
    for (uint32_t j = 0; j < count; ++j) _HwqSerialFlashShiftOutByte(Handle, Data[i + j]);
    // Raising chip select ends the command and starts the programming itself, so the busy poll has
    // to come after it.
    _HwqSerialFlashSetChipSelect(Handle, 1);
    if (!WaitWhileBusy(Handle)) {
      HwqDebugPrint(0x80000, "_HwqAtmelSerialFlashWriteImage: Flash write failed for offset 0x%x\n",
                    i);
      _HwqSerialFlashAfterAccess(Handle);
      return HWQ_FLASH_WRITE_FAILED;
    }
    i += count;
  }
  _HwqSerialFlashAfterAccess(Handle);
  return HWQ_SUCCESS;
}

// Auto-address-increment programming, two bytes a command. For an odd length the byte after
// the data is sent as 0xFF, which leaves that flash byte as it is.
HWQ_STATUS _HwqSstSerialFlashWriteImage(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Data,
                                        uint32_t Length, uint32_t FlashOffset,
                                        HWQ_PROGRESS_CALLBACK Progress) {
  const uint32_t physical = PhysicalSizeForWrite(Handle);
  if (physical == 0) return HWQ_FLASH_DOES_NOT_EXIST;
  const uint8_t opcode = Handle->FlashInfo.PartInfo.ProgramOpcode;
  auto byteAt = [&](uint32_t index) -> uint8_t { return index < Length ? Data[index] : 0xFF; };
  _HwqSerialFlashBeforeAccess(Handle);
  for (uint32_t i = 0; i < Length; i += 256) {
    const uint32_t count = Length - i < 256 ? Length - i : 256;
    if (i % 1024 == 0) {
      _HwqReportFlashProgress(Progress, BitBangProgress(i, Length, FlashOffset, physical));
    }
    _HwqSerialFlashWriteEnable(Handle);
    _HwqSerialFlashSetChipSelect(Handle, 0);
    _HwqSerialFlashShiftOutByte(Handle, opcode);
    // Only the first command of a block carries an address. Those in the loop below send just the
    // opcode and two bytes, and the device moves its address on by itself.
    _HwqSerialFlashShiftOutAddress(Handle, FlashOffset + i);
    _HwqSerialFlashShiftOutByte(Handle, byteAt(i));
    _HwqSerialFlashShiftOutByte(Handle, byteAt(i + 1));
    _HwqSerialFlashSetChipSelect(Handle, 1);
    HwqDelayMicroseconds(21);
    for (uint32_t j = 2; j < count; j += 2) {
      _HwqSerialFlashSetChipSelect(Handle, 0);
      _HwqSerialFlashShiftOutByte(Handle, opcode);
      _HwqSerialFlashShiftOutByte(Handle, byteAt(i + j));
      _HwqSerialFlashShiftOutByte(Handle, byteAt(i + j + 1));
      _HwqSerialFlashSetChipSelect(Handle, 1);
      HwqDelayMicroseconds(21);
    }
    // Takes the device out of auto-increment mode before its status is polled; the next block
    // enables writing again and sends a new address.
    _HwqSerialFlashWriteDisable(Handle);
    if (!WaitWhileBusy(Handle)) {
      HwqDebugPrint(0x80000, "_HwqSstSerialFlashWriteImage: Flash write failed for offset 0x%x\n",
                    FlashOffset + i);
      _HwqSerialFlashAfterAccess(Handle);
      return HWQ_FLASH_WRITE_FAILED;
    }
  }
  _HwqSerialFlashAfterAccess(Handle);
  return HWQ_SUCCESS;
}

}  // extern "C"
