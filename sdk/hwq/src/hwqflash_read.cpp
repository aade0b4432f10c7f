// Flash reads and single writes over the bit-banged serial bus, and reads of runs and whole
// images through the memory window with the serial bus beyond it.
#include "hwqflash.h"
#include "core_checks.h"

extern "C" {

// ---- Serial bus: single accesses ----------------------------------------------------------------

HWQ_STATUS HwqSerialReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  *Value = 0;
  _HwqSerialFlashBeforeAccess(Handle);
  _HwqSerialFlashSetChipSelect(Handle, 0);
  _HwqSerialFlashShiftOutByte(Handle, 0x03);
  _HwqSerialFlashShiftOutAddress(Handle, Offset);
  *Value = _HwqSerialFlashShiftInByte(Handle, 1);
  _HwqSerialFlashSetChipSelect(Handle, 1);
  _HwqSerialFlashAfterAccess(Handle);
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqSerialReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  // The handle is tested here too, so that a closed handle outranks a null Value, as it does in
  // HwqSerialReadFlash8.
  if (Value == nullptr)
    return _HwqHandleIsOpen(Handle) ? HWQ_INVALID_PARAMETER : HWQ_INVALID_ADAPTER_HANDLE;
  uint8_t low = 0;
  uint8_t high = 0;
  (void)HwqSerialReadFlash8(Handle, Offset, &low);
  // This status speaks for both reads, since each makes the same checks on the same handle with a
  // valid pointer. The byte at Offset is the low one: 0x34 followed by 0x12 gives 0x1234.
  HWQ_STATUS status = HwqSerialReadFlash8(Handle, Offset + 1, &high);
  *Value = static_cast<uint16_t>(high << 8 | low);
  return status;
}

HWQ_STATUS HwqSerialReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  if (Value == nullptr)
    return _HwqHandleIsOpen(Handle) ? HWQ_INVALID_PARAMETER : HWQ_INVALID_ADAPTER_HANDLE;
  uint16_t low = 0;
  uint16_t high = 0;
  (void)HwqSerialReadFlash16(Handle, Offset, &low);
  // Two 16-bit reads make four separate one-byte commands on the bus. The bytes 0x44, 0x33, 0x22,
  // 0x11 from Offset upward give 0x11223344.
  HWQ_STATUS status = HwqSerialReadFlash16(Handle, Offset + 2, &high);
  *Value = static_cast<uint32_t>(high) << 16 | low;
  return status;
}

// A page program of one byte. The caller brackets it with the write enable, the family's
// access routines and the wait for the device.
HWQ_STATUS HwqSerialWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  _HwqSerialFlashSetChipSelect(Handle, 0);
  _HwqSerialFlashShiftOutByte(Handle, 0x02);
  _HwqSerialFlashShiftOutAddress(Handle, Offset);
  _HwqSerialFlashShiftOutByte(Handle, Value);
  _HwqSerialFlashSetChipSelect(Handle, 1);
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqSerialWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value) {
  (void)HwqSerialWriteFlash8(Handle, Offset, static_cast<uint8_t>(Value));
  return HwqSerialWriteFlash8(Handle, Offset + 1, static_cast<uint8_t>(Value >> 8));
}

HWQ_STATUS HwqSerialWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  HWQ_STATUS status = HWQ_SUCCESS;
  for (uint32_t i = 0; i < 4; ++i) {
    // Lowest byte first, the order HwqSerialReadFlash32 expects: for 0x11223344, i = 0 sends 0x44
    // to Offset and i = 3 sends 0x11 to Offset + 3.
    status = HwqSerialWriteFlash8(Handle, Offset + i, static_cast<uint8_t>(Value >> (8 * i)));
  }
  return status;
}

// ---- Serial bus: runs ---------------------------------------------------------------------------

HWQ_STATUS HwqSerialReadFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Length, uint8_t* Buffer,
                                  uint32_t Offset, HWQ_PROGRESS_CALLBACK Progress,
                                  uint8_t BasePercentage) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Buffer == nullptr) return HWQ_INVALID_PARAMETER;
  // Capped so that the unsigned 100 - base below cannot wrap.
  const uint32_t base = BasePercentage > 100 ? 100 : BasePercentage;
  _HwqSerialFlashBeforeAccess(Handle);
  // One command covers the whole run. Chip select stays low and the device advances its address
  // after each byte, so the address is sent just once.
  _HwqSerialFlashSetChipSelect(Handle, 0);
  _HwqSerialFlashShiftOutByte(Handle, 0x03);
  _HwqSerialFlashShiftOutAddress(Handle, Offset);
  for (uint32_t i = 0; i < Length; ++i) {
    // The last argument is 1 for the first byte after the address, as in the single-byte read, and
    // 0 for the bytes that follow it.
    Buffer[i] = _HwqSerialFlashShiftInByte(Handle, i == 0 ? 1 : 0);
    if ((i + 1) % 50 == 0) {
      // Fills the span from base to 100. With base 50 and Length 1000, i = 499 reports 50 + 499 *
      // 50 / 1000 = 74; the 64-bit product keeps long runs from overflowing.
      _HwqReportFlashProgress(Progress,
                              base + static_cast<uint32_t>(uint64_t{i} * (100 - base) / Length));
    }
  }
  _HwqSerialFlashSetChipSelect(Handle, 1);
  _HwqSerialFlashAfterAccess(Handle);
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqSerialReadFlash(HWQ_ADAPTER_HANDLE Handle, uint32_t Length, uint8_t* Buffer) {
  return HwqSerialReadFlashData(Handle, Length, Buffer, 0, nullptr, 0);
}

// ---- Memory window with the serial bus beyond it ------------------------------------------------

HWQ_STATUS HwqMemReadFlashImageWithSemaphore(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                             uint32_t* Size, HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(0x80000, "Entering HwqMemReadFlashImageWithSemaphore\n");
  if (!_HwqHandleIsOpen(Handle) || Handle->FlashInfo.MappedWindow == nullptr) {
    HwqDebugPrint(0x80000, "Flash not mapped!");
    return HWQ_INVALID_PARAMETER;
  }
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t usable = 0;
  (void)HwqGetFlashSize(Handle, &usable);
  // A null Buffer or too small a *Size stores the needed size in *Size, so a caller can ask for
  // the size first and call again with a buffer that fits.
  if (Buffer == nullptr || *Size < usable) {
    *Size = usable;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  // Too large a *Size is cut to the physical size for the caller, but this call still ends without
  // reading.
  if (*Size > Handle->FlashInfo.PhysicalSize) {
    *Size = Handle->FlashInfo.PhysicalSize;
    return HWQ_INVALID_PARAMETER;
  }
  // Reads *Size bytes, not just the usable ones: with usable 0x20000 and *Size 0x30000 the last
  // 0x10000 bytes come over the serial bus.
  return HwqMemReadFlashData(Handle, 0, *Size, Buffer, Progress);
}

HWQ_STATUS HwqMemReadFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length,
                               uint8_t* Buffer, HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(0x80000, "Entering HwqMemReadFlashData\n");
  if (!_HwqHandleIsOpen(Handle)) {
    HwqDebugPrint(0x80000, "Invalid adapter handle!");
    return HWQ_INVALID_ADAPTER_HANDLE;
  }
  const uint64_t end = uint64_t{Offset} + Length;
  if (Buffer == nullptr || end > Handle->FlashInfo.PhysicalSize) {
    HwqDebugPrint(0x80000, "Trying to read beyond flash size!");
    return HWQ_INVALID_PARAMETER;
  }
  uint32_t usable = 0;
  HWQ_STATUS status = HwqGetFlashSize(Handle, &usable);
  if (status != HWQ_SUCCESS) return status;
  if (Handle->FlashInfo.MappedWindow == nullptr) {
    HwqDebugPrint(0x80000, "Flash not mapped! Using bit-banging.");
    return HwqSerialReadFlashData(Handle, Length, Buffer, Offset, Progress, 0);
  }

  // The part below the usable size through the window, giving the ownership back every 4 KB
  // so that the NIC's firmware reaches the flash during long reads. A family without an
  // ownership slot has no ownership to take.
  const uint64_t windowEnd = end < usable ? end : usable;
  // Skipped when the read begins at or above the usable size; the serial part then does all of it
  // and no ownership is taken.
  if (Offset < windowEnd) {
    status = HwqAcquireFlashOwnership(Handle, 0);
    // Remembered apart from status, which each byte read overwrites, because it decides whether
    // there is anything to give back.
    const bool owned = status == HWQ_SUCCESS;
    if (status == HWQ_NOT_IMPLEMENTED) status = HWQ_SUCCESS;
    if (status != HWQ_SUCCESS) return status;
    for (uint64_t address = Offset; address < windowEnd; ++address) {
      const uint64_t done = address - Offset;
      if (done > 0 && done % 4096 == 0)
        _HwqReportFlashProgress(Progress, _HwqFlashPercent(done, Length));
      if (owned && done > 0 && done % 4096 == 0) {
        (void)HwqReleaseFlashOwnership(Handle);
        HwqDelayMilliseconds(5);
        status = HwqAcquireFlashOwnership(Handle, 0);
        // The ownership was given back above and not regained, so this path must not reach the
        // release after the loop.
        if (status != HWQ_SUCCESS) {
          HwqDebugPrint(0x880000, "Lost flash access!\n");
          return status;
        }
      }
      status = HwqMemReadFlash8(Handle, static_cast<uint32_t>(address), &Buffer[done]);
      // Leaves only the loop, so that the ownership is released; the failed status then also keeps
      // the serial part from running.
      if (status != HWQ_SUCCESS) break;
    }
    if (owned) (void)HwqReleaseFlashOwnership(Handle);
  }
  // The rest, beyond the usable size, by bit-banging into the matching place of the buffer.
  if (status == HWQ_SUCCESS && end > usable) {
    // With usable 0x20000, Offset 0x1F000 and Length 0x3000 the window supplies 0x1000 bytes and
    // start is 0x20000, so the serial read puts 0x2000 bytes at Buffer + 0x1000. The share already
    // read becomes its base percentage, so that progress carries on instead of falling back to 0.
    const uint64_t start = Offset > usable ? Offset : usable;
    status =
        HwqSerialReadFlashData(Handle, static_cast<uint32_t>(end - start),
                               Buffer + (start - Offset), static_cast<uint32_t>(start), Progress,
                               static_cast<uint8_t>(_HwqFlashPercent(start - Offset, Length)));
  }
  return status;
}

}  // extern "C"
