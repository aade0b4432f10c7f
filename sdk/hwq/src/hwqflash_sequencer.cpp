// The hardware flash sequencer of the newer NICs: software writes a command with a 24-bit
// flash address into the control register and the byte count into the count register, and
// moves the data 32 bits at a time through the data register. Every command starts only after
// the sequencer reports done; writes and erases hold the NIC's flash ownership one chunk at a
// time.
#include <cstring>

#include "hwqflash.h"
#include "core_checks.h"

namespace {

// Looked at once, right after a command is written: clear means that the sequencer refused the
// command.
constexpr uint32_t kAccepted = 1u << 28;
constexpr uint32_t kFinished = 1u << 31;
constexpr uint32_t kBusy = 1u << 29;
// The number of bytes erased under one hold of the ownership, which is four sectors.
constexpr uint32_t kEraseChunk = 4 * HWQ_FLSW_SECTOR_SIZE;
// The most that one read command fetches: 1023 * 4 = 4092 bytes. A write command carries at most
// 64 * 4 = 256.
constexpr uint32_t kReadChunkDwords = 1023;
constexpr uint32_t kWriteChunkDwords = 64;

// The access lies within the usable size; 1 (with the trace) when it does not.
HWQ_STATUS CheckAccess(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t width) {
  uint32_t usable = 0;
  (void)HwqGetFlashSize(handle, &usable);
  // The size query's status is dropped, but usable starts at 0, so a failed query that leaves it
  // untouched refuses the access here.
  if (uint64_t{offset} + width > usable) {
    HwqDebugPrint(0x80000, "Error: Trying to write beyond Flash Size");
    return HWQ_INVALID_PARAMETER;
  }
  return HWQ_SUCCESS;
}

// Writes 1, 2 or 4 bytes in a fixed order: wait for the sequencer, take the ownership, set the
// count, issue the command, wait until data can be taken, write the data register, wait again. The
// ownership is released whether or not a step failed.
HWQ_STATUS WriteSingle(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t value, uint32_t width) {
  if (!_HwqHandleIsOpen(handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  HWQ_STATUS status = CheckAccess(handle, offset, width);
  if (status != HWQ_SUCCESS) return status;
  status = _HwqFlswWaitForCompletion(handle, nullptr);
  if (status != HWQ_SUCCESS) return status;
  status = HwqAcquireFlashOwnership(handle, 1);
  if (status != HWQ_SUCCESS) return status;
  status = _HwqFlswSetByteCount(handle, width);
  if (status == HWQ_SUCCESS) status = _HwqFlswIssueCommand(handle, HWQ_FLSW_WRITE, offset);
  if (status == HWQ_SUCCESS) status = _HwqFlswWaitForCompletion(handle, nullptr);
  if (status == HWQ_SUCCESS) {
    status = HwqWriteMacRegister32(handle, handle->FlashInfo.SequencerDataRegister, value);
  }
  if (status == HWQ_SUCCESS) status = _HwqFlswWaitForCompletion(handle, nullptr);
  const HWQ_STATUS released = HwqReleaseFlashOwnership(handle);
  // The first error wins; the result of the release shows only when the write itself went through.
  return status != HWQ_SUCCESS ? status : released;
}

// The same sequence as WriteSingle but without ownership. Each step runs only if the one before it
// succeeded, and the wait after the command ensures that the data register holds the answer before
// it is read.
HWQ_STATUS ReadSingle(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t* value, uint32_t width) {
  if (!_HwqHandleIsOpen(handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (value == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = CheckAccess(handle, offset, width);
  if (status == HWQ_SUCCESS) status = _HwqFlswWaitForCompletion(handle, nullptr);
  if (status == HWQ_SUCCESS) status = _HwqFlswSetByteCount(handle, width);
  if (status == HWQ_SUCCESS) status = _HwqFlswIssueCommand(handle, HWQ_FLSW_READ, offset);
  if (status == HWQ_SUCCESS) status = _HwqFlswWaitForCompletion(handle, nullptr);
  if (status == HWQ_SUCCESS) {
    status = HwqReadMacRegister32(handle, handle->FlashInfo.SequencerDataRegister, value);
  }
  return status;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqFlswWaitForCompletion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Finished) {
  // The delays alone add up to ten million microseconds, so a sequencer that never gets done holds
  // the caller for at least 10 seconds.
  for (uint32_t poll = 0; poll < 10000000; ++poll) {
    uint32_t value = 0;
    (void)HwqReadMacRegister32(Handle, Handle->FlashInfo.SequencerControlRegister, &value);
    // Finished is optional and rewritten at each poll from bits 31 and 29. The return below
    // depends on other bits, so success can come back with *Finished still 0.
    if (Finished != nullptr) *Finished = (value & kFinished) != 0 && (value & kBusy) == 0;
    // The two bits are 30 and 29, and the value 2 means bit 30 set with the busy bit clear. A
    // register value of 0x40000000 passes, while 0x60000000 is still busy.
    if (((value >> 29) & 3) == 2) return HWQ_SUCCESS;
    HwqDelayMicroseconds(1);
  }
  return HWQ_TIMEOUT_ERROR;
}

HWQ_STATUS _HwqFlswIssueCommand(HWQ_ADAPTER_HANDLE Handle, uint32_t Command, uint32_t Address) {
  // The address fills bits 0 to 23 and the command bits 24 to 27 of one register, so a larger
  // address such as 0x1000000 would change the command. Command values have to come already
  // shifted into place.
  if (Address > 0xFFFFFF || (Command & ~0x0F000000u) != 0) return HWQ_INVALID_PARAMETER;
  const uint32_t control = Handle->FlashInfo.SequencerControlRegister;
  (void)HwqWriteMacRegister32(Handle, control, Command | Address);
  uint32_t value = 0;
  (void)HwqReadMacRegister32(Handle, control, &value);
  if ((value & kAccepted) == 0) {
    HwqDebugPrint(0x80000, "Hardware rejected opcode=%x, addr=%x\n", Command, Address);
    return HWQ_INVALID_PARAMETER;
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqFlswSetByteCount(HWQ_ADAPTER_HANDLE Handle, uint32_t Count) {
  if (Count > HWQ_FLSW_MAX_BYTE_COUNT) return HWQ_INVALID_PARAMETER;
  return HwqWriteMacRegister32(Handle, Handle->FlashInfo.SequencerByteCountRegister, Count);
}

HWQ_STATUS HwqFlswWriteFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  // The value travels in the low bits of the 32-bit data register, and the width tells the
  // sequencer how many bytes count.
  return WriteSingle(Handle, Offset, Value, 1);
}
HWQ_STATUS HwqFlswWriteFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value) {
  return WriteSingle(Handle, Offset, Value, 2);
}
HWQ_STATUS HwqFlswWriteFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  return WriteSingle(Handle, Offset, Value, 4);
}

HWQ_STATUS HwqFlswReadFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  uint32_t dword = 0;
  // A null Value is handed on as null, so that ReadSingle refuses it after its handle check. The
  // local dword takes the full 32-bit register, which would not fit the caller's single byte, and
  // *Value changes only on success.
  HWQ_STATUS status = ReadSingle(Handle, Offset, Value == nullptr ? nullptr : &dword, 1);
  if (status == HWQ_SUCCESS) *Value = static_cast<uint8_t>(dword);
  return status;
}
HWQ_STATUS HwqFlswReadFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  uint32_t dword = 0;
  HWQ_STATUS status = ReadSingle(Handle, Offset, Value == nullptr ? nullptr : &dword, 2);
  if (status == HWQ_SUCCESS) *Value = static_cast<uint16_t>(dword);
  return status;
}
HWQ_STATUS HwqFlswReadFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  return ReadSingle(Handle, Offset, Value, 4);
}

// The sequencer writes in this file issue no separate enable command, so this and the disable
// below just report success without touching the hardware.
HWQ_STATUS HwqFlswFlashWriteEnable(HWQ_ADAPTER_HANDLE) {
  return HWQ_SUCCESS;
}
HWQ_STATUS HwqFlswFlashWriteDisable(HWQ_ADAPTER_HANDLE) {
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqFlswEraseFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Size) {
  HwqDebugPrint(0x10000, "Entering HwqFlswEraseFlashRegion\n");
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Size == 0) return HWQ_INVALID_PARAMETER;  // no byte, no sector
  uint32_t usable = 0;
  HWQ_STATUS status = HwqGetFlashSize(Handle, &usable);
  if (status != HWQ_SUCCESS) return status;
  // Every sector that the bytes Offset to Offset + Size - 1 touch.
  const uint64_t first = Offset / HWQ_FLSW_SECTOR_SIZE * uint64_t{HWQ_FLSW_SECTOR_SIZE};
  // The last sector comes from the last byte, not from the one after it. With sector size S and
  // Offset S - 1, Size 1 gives sector 0 and end S, while Size 2 gives sector 1 and end 2 * S.
  const uint64_t last = (uint64_t{Offset} + Size - 1) / HWQ_FLSW_SECTOR_SIZE;
  const uint64_t end = (last + 1) * HWQ_FLSW_SECTOR_SIZE;
  // Compares the end rounded up to a whole sector, so a region that fits by its bytes is refused
  // if its last sector does not.
  if (end > usable) {
    HwqDebugPrint(0x80000, "Region offset: %08x + Region Size: %08x exceeded FlashSize: %08x\n",
                  Offset, Size, usable);
    return HWQ_INVALID_PARAMETER;
  }
  status = _HwqFlswWaitForCompletion(Handle, nullptr);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x80000, "Flash not ready!\n");
    return status;
  }
  // Six sectors make one chunk of four and one of two. Between chunks the ownership is given up
  // for 10 milliseconds; after the last one there is no pause.
  for (uint64_t chunk = first; chunk < end; chunk += kEraseChunk) {
    status = HwqAcquireFlashOwnership(Handle, 1);
    if (status != HWQ_SUCCESS) return status;
    const uint64_t chunkEnd = chunk + kEraseChunk < end ? chunk + kEraseChunk : end;
    for (uint64_t sector = chunk; sector < chunkEnd && status == HWQ_SUCCESS;
         sector += HWQ_FLSW_SECTOR_SIZE) {
      const uint32_t address = static_cast<uint32_t>(sector);
      status = _HwqFlswIssueCommand(Handle, HWQ_FLSW_ERASE_SECTOR, address);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(0x80000, "Cannot erase sector %08x\n", address);
        break;
      }
      // The next command may start only when this erase is done, and the ownership must not be
      // given up while it runs.
      status = _HwqFlswWaitForCompletion(Handle, nullptr);
      if (status != HWQ_SUCCESS)
        HwqDebugPrint(0x80000, "Sector erase timed out for sector %08x\n", address);
    }
    (void)HwqReleaseFlashOwnership(Handle);
    // Checked after the release, so a failed sector does not leave the ownership held. Sectors
    // erased before it stay erased.
    if (status != HWQ_SUCCESS) return status;
    if (chunkEnd < end) HwqDelayMilliseconds(10);
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqFlswReadFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length,
                                 uint32_t* Buffer, HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(0x10000, "Entering _HwqFlswReadFlashData\n");
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t usable = 0;
  HWQ_STATUS status = HwqGetFlashSize(Handle, &usable);
  if (status != HWQ_SUCCESS) return status;
  // Data moves in whole dwords here, so a Length that is not a multiple of 4 is refused rather
  // than rounded; Offset needs no such alignment.
  if (Buffer == nullptr || Length % 4 != 0 || uint64_t{Offset} + Length > usable) {
    return HWQ_INVALID_PARAMETER;
  }
  status = _HwqFlswWaitForCompletion(Handle, nullptr);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x80000, "Flash not ready!\n");
    return status;
  }
  auto* bytes = reinterpret_cast<uint8_t*>(Buffer);
  const uint32_t total = Length / 4;
  uint32_t address = Offset;
  for (uint32_t done = 0; done < total;) {
    // For 2500 dwords the commands cover 1023, 1023 and 454.
    const uint32_t dwords = total - done < kReadChunkDwords ? total - done : kReadChunkDwords;
    status = _HwqFlswSetByteCount(Handle, dwords * 4);
    if (status == HWQ_SUCCESS) status = _HwqFlswIssueCommand(Handle, HWQ_FLSW_READ, address);
    if (status != HWQ_SUCCESS) return status;
    for (uint32_t k = 0; k < dwords; ++k) {
      // Needed before each dword, not just once per command: the data register holds one dword at
      // a time.
      status = _HwqFlswWaitForCompletion(Handle, nullptr);
      if (status != HWQ_SUCCESS) return status;
      uint32_t value = 0;
      (void)HwqReadMacRegister32(Handle, Handle->FlashInfo.SequencerDataRegister, &value);
      // The lowest byte of the register is the one at the lowest flash address. Splitting it by
      // shifts gives the same buffer contents on little-endian and big-endian hosts.
      const uint8_t little[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                 static_cast<uint8_t>(value >> 16),
                                 static_cast<uint8_t>(value >> 24)};
      memcpy(bytes + 4 * (done + k), little, 4);
      address += 4;
    }
    done += dwords;
    _HwqReportFlashProgress(Progress, _HwqFlashPercent(done, total));
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqFlswReadFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer, uint32_t* Size,
                                  HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(0x10000, "Entering _HwqFlswReadFlashImage\n");
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t usable = 0;
  (void)HwqGetFlashSize(Handle, &usable);
  if (Buffer == nullptr || *Size < usable) {
    *Size = usable;
    return HWQ_NOT_ENOUGH_SPACE;
  }
  // Reads the usable size even when *Size is larger, and leaves *Size as the caller set it.
  return _HwqFlswReadFlashData(Handle, 0, usable, reinterpret_cast<uint32_t*>(Buffer), Progress);
}

HWQ_STATUS _HwqFlswWriteFlashData(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Length,
                                  const uint8_t* Data, HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(0x10000, "Entering _HwqFlswWriteFlashData\n");
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t usable = 0;
  (void)HwqGetFlashSize(Handle, &usable);
  if (Data == nullptr || uint64_t{Offset} + Length > usable) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = _HwqFlswWaitForCompletion(Handle, nullptr);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x80000, "Flash not ready!\n");
    return status;
  }
  const uint32_t total = Length / 4;
  uint32_t address = Offset;
  for (uint32_t done = 0; done < total;) {
    const uint32_t dwords = total - done < kWriteChunkDwords ? total - done : kWriteChunkDwords;
    status = _HwqFlswSetByteCount(Handle, dwords * 4);
    if (status == HWQ_SUCCESS) status = _HwqFlswIssueCommand(Handle, HWQ_FLSW_WRITE, address);
    if (status == HWQ_SUCCESS) status = _HwqFlswWaitForCompletion(Handle, nullptr);
    if (status == HWQ_SUCCESS) status = HwqAcquireFlashOwnership(Handle, 1);
    // The ownership is the last thing taken, so an error up to here has nothing to release.
    if (status != HWQ_SUCCESS) return status;
    for (uint32_t k = 0; k < dwords && status == HWQ_SUCCESS; ++k) {
      const uint8_t* bytes = Data + 4 * (done + k);
      // The counterpart of the split in _HwqFlswReadFlashData: the bytes 0x44, 0x33, 0x22, 0x11
      // become 0x11223344, whatever the host's byte order.
      const uint32_t value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                             uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
      (void)HwqWriteMacRegister32(Handle, Handle->FlashInfo.SequencerDataRegister, value);
      status = _HwqFlswWaitForCompletion(Handle, nullptr);
    }
    (void)HwqReleaseFlashOwnership(Handle);
    if (status != HWQ_SUCCESS) return status;
    done += dwords;
    address += dwords * 4;
    // Measured against the full Length, so that the tail still counts as open: for 10 bytes the
    // two dwords stand for 8 of 10.
    _HwqReportFlashProgress(Progress, _HwqFlashPercent(uint64_t{done} * 4, Length));
  }
  // The last one to three bytes one by one.
  for (uint32_t i = total * 4; i < Length; ++i) {
    status = HwqWriteFlash8(Handle, Offset + i, Data[i]);
    if (status != HWQ_SUCCESS) return status;
  }
  _HwqReportFlashProgress(Progress, 100);
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqFlswWriteFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data, uint32_t Length,
                                    uint32_t Offset, HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(0x10000, "Entering _HwqFlswWriteFlashRegion\n");
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  uint32_t usable = 0;
  HWQ_STATUS status = HwqGetFlashSize(Handle, &usable);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x880000, "Flash size cannot be defined\n");
    return status;
  }
  // All checks come before the erase, so a refused request leaves the flash contents as they were.
  if (Data == nullptr || Length == 0 || uint64_t{Offset} + Length > usable) {
    HwqDebugPrint(0x80000, "Flash image doesn't fit flash device\n");
    return HWQ_FLASH_BAD_IMAGE;
  }
  // The erase takes whole sectors: a region starting inside one would lose the bytes before it.
  if (Offset % HWQ_FLSW_SECTOR_SIZE != 0) {
    HwqDebugPrint(
        0x80000,
        "Flash region offset does not align to Flash sector size.  Sector size = 0x%X and "
        "requested Region Offset = 0x%X\n",
        HWQ_FLSW_SECTOR_SIZE, Offset);
    return HWQ_FLASH_BAD_INDEX;
  }
  // Programming a flash can only clear bits, so the region is erased first. If the write below
  // then fails, the old contents are already gone.
  status = HwqEraseFlashRegion(Handle, Offset, Length);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x80000, "Flash region cannot be erased\n");
    return status;
  }
  status = _HwqFlswWriteFlashData(Handle, Offset, Length, Data, Progress);
  if (status != HWQ_SUCCESS) HwqDebugPrint(0x80000, "Flash region cannot be written\n");
  return status;
}

}  // extern "C"
