// The NVR PHY's flash contents: byte and image reads and writes, chip erase, the wider accesses
// made of bytes and the PHY's firmware version.
#include "phy_nvr_internal.h"

namespace {

// Programming works in units of this size; _HwqNvrPhyWritePhyFlashImage pads the last page up to
// it. The image read uses it only to space its progress reports.
constexpr uint32_t kNvrPageBytes = 256;
constexpr uint16_t kReadCommand = 0x800B;
constexpr uint16_t kProgramCommand = 0xC002, kPageProgramCommand = 0xC082;
constexpr uint16_t kEraseCommand = 0xC0C7;
// The pauses add up to 60 x 100 us = 6 ms for one page program, and below to 150 x 100 ms = 15 s
// for a chip erase. The status reads between the pauses come on top.
constexpr uint32_t kPageBusyPolls = 60, kPageBusyPollUs = 100;
constexpr uint32_t kEraseBusyPolls = 150, kEraseBusyPollMs = 100;
constexpr uint8_t kEraseErrorBit = 0x20;

// DeviceId is filled in by _HwqNvrPhyDetectPhyFlash, so the choice of opcodes and of the
// write-enable handling in this file rests on what detection stored.
bool PageFlash(HWQ_ADAPTER_HANDLE handle) {
  return handle->PhyFlashInfo.DeviceId == HWQ_NVR_PAGE_FLASH;
}

// Loads up to four data bytes for the next command, two per register with the earlier byte in the
// low half. Both registers must be loaded before _HwqNvrPhyExecute, because writing the command
// word starts the transfer.
HWQ_STATUS NvrData(HWQ_ADAPTER_HANDLE handle, uint16_t low, uint16_t high) {
  HWQ_STATUS status = HwqWritePhyRegister16Ex(handle, HWQ_NVR_DEVICE, HWQ_NVR_DATA_LOW, low);
  if (status == HWQ_SUCCESS)
    status = HwqWritePhyRegister16Ex(handle, HWQ_NVR_DEVICE, HWQ_NVR_DATA_HIGH, high);
  return status;
}

// Programming: the page-addressed part takes its own opcode; the others after a write enable.
HWQ_STATUS StartProgramming(HWQ_ADAPTER_HANDLE handle, uint16_t* command) {
  // No write enable is sent for this part, so the NVR configuration stays as it was. On the other
  // path _HwqNvrPhyEnableWrite changes it, which is why callers set their own configuration after
  // this call.
  if (PageFlash(handle)) {
    *command = kPageProgramCommand;
    return HWQ_SUCCESS;
  }
  *command = kProgramCommand;
  const HWQ_STATUS status = _HwqNvrPhyEnableWrite(handle, true);
  if (status != HWQ_SUCCESS) HwqDebugPrint(HWQ_NVR_ERROR, "Can't enable write in PHY flash.\n");
  return status;
}

// Waits for the flash itself, not for the NVR interface. A status byte that can't be read counts
// as busy, so a lasting register error ends here as HWQ_TIMEOUT_ERROR. Each poll also leaves the
// configuration set for a status read.
HWQ_STATUS WaitForFlash(HWQ_ADAPTER_HANDLE handle, uint32_t polls, uint32_t pause_us) {
  for (uint32_t poll = 0; poll < polls; ++poll) {
    if (!_HwqNvrPhyIsFlashBusy(handle)) return HWQ_SUCCESS;
    HwqDelayMicroseconds(pause_us);
  }
  return HWQ_TIMEOUT_ERROR;
}

// Ends every write: writing disabled (not on the page-addressed part) and the interface released.
HWQ_STATUS FinishWrite(HWQ_ADAPTER_HANDLE handle, HWQ_STATUS status) {
  // The results of both clean-up steps are dropped so that the caller gets the status of the write
  // itself. The latch is cleared first, while the interface is still held.
  if (!PageFlash(handle)) (void)_HwqNvrPhyEnableWrite(handle, false);
  (void)HwqReleasePhyFlash(handle);
  return status;
}

}  // namespace

extern "C" {

// One byte: a page program of one byte after a write enable (the page-addressed part's own page
// program), so that the byte lands in the flash.
HWQ_STATUS _HwqNvrPhyWritePhyFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t Value) {
  HwqDebugPrint(HWQ_NVR_ENTRY, "Entering: %s\n", "_HwqNvrPhyWritePhyFlash8");
  HWQ_STATUS status = HwqPreparePhyFlash(Handle);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Error during PHY flash preparation.\n");
    return FinishWrite(Handle, status);
  }
  // One data byte, no dummy and an address: the layout of a single-byte program.
  status = _HwqNvrPhyChangeConfig(Handle, 1, 0, 3);
  uint32_t size = 0;
  if (status == HWQ_SUCCESS) {
    status = HwqGetPhyFlashSize(Handle, &size);
    if (status != HWQ_SUCCESS) HwqDebugPrint(HWQ_NVR_ERROR, "Can't get flash size.\n");
  }
  // Offsets run from 0 to size - 1: with a size of 0x40000, 0x3FFFF passes and 0x40000 is refused
  // before any write enable is sent.
  if (status == HWQ_SUCCESS && Offset >= size) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Specified offset is not in range of flash.\n");
    return FinishWrite(Handle, 1);
  }
  uint16_t command = 0;
  if (status == HWQ_SUCCESS) status = StartProgramming(Handle, &command);
  // Set again because the write enable and its check in StartProgramming leave a configuration
  // without an address; the program command would otherwise go out without its offset.
  if (status == HWQ_SUCCESS) status = _HwqNvrPhyChangeConfig(Handle, 1, 0, 3);
  if (status == HWQ_SUCCESS)
    status = _HwqNvrPhySetOffset(Handle, Offset, "Can't set required offset for write.\n");
  if (status == HWQ_SUCCESS) {
    // The byte sits in the low half of the register. With a data count of 1 the upper half takes
    // no part, and the high data register needs no write.
    status = HwqWritePhyRegister16Ex(Handle, HWQ_NVR_DEVICE, HWQ_NVR_DATA_LOW, Value);
    if (status != HWQ_SUCCESS)
      HwqDebugPrint(HWQ_NVR_ERROR, "Can't set data to write - low word.\n");
  }
  if (status == HWQ_SUCCESS) {
    status = _HwqNvrPhyExecute(Handle, command, false, HWQ_TIMEOUT_ERROR);
    if (status != HWQ_SUCCESS) HwqDebugPrint(HWQ_NVR_ERROR, "Command write to NVR failed.\n");
  }
  // _HwqNvrPhyExecute returns once the interface has sent the command, while the flash is still
  // programming. Finishing before the flash is ready would send the write disable to a busy part.
  if (status == HWQ_SUCCESS) status = WaitForFlash(Handle, kPageBusyPolls, kPageBusyPollUs);
  return FinishWrite(Handle, status);
}

// Reads one byte and works both alone and inside a sequence whose caller already holds the
// interface. *Value is written only on success.
HWQ_STATUS _HwqNvrPhyReadPhyFlash8(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Value) {
  HwqDebugPrint(HWQ_NVR_ENTRY, "Entering: %s\n", "_HwqNvrPhyReadPhyFlash8");
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  // When ownership is already held, this call neither prepares nor releases the interface, so the
  // caller's hold outlasts the read. The flag is sampled once, so that the release at the end
  // matches the decision made here.
  const bool held = Handle->PhyFlashInfo.OwnershipHeld == 1;
  HWQ_STATUS status = HWQ_SUCCESS;
  if (!held) {
    status = HwqPreparePhyFlash(Handle);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(HWQ_NVR_ERROR, "Waiting for NVR interface timeout.\n");
      return status;
    }
  }
  // Reads differ from programs in the dummy count of 1; the image read uses the same count with
  // four data bytes.
  status = _HwqNvrPhyChangeConfig(Handle, 1, 1, 3);
  if (status == HWQ_SUCCESS)
    status = _HwqNvrPhySetOffset(Handle, Offset, "Can't set required offset for read.\n");
  if (status == HWQ_SUCCESS) {
    // Passing true makes the wait cover the busy bit too, so the data register is read only after
    // the byte has arrived.
    status = _HwqNvrPhyExecute(Handle, kReadCommand, true, HWQ_TIMEOUT_ERROR);
    if (status != HWQ_SUCCESS) HwqDebugPrint(HWQ_NVR_ERROR, "Command write to NVR failed.\n");
  }
  uint16_t data = 0;
  if (status == HWQ_SUCCESS) {
    status = HwqReadPhyRegister16Ex(Handle, HWQ_NVR_DEVICE, HWQ_NVR_DATA_LOW, &data);
    if (status != HWQ_SUCCESS)
      HwqDebugPrint(HWQ_NVR_ERROR, "Can't read data from NVR interface.\n");
  }
  if (status == HWQ_SUCCESS) *Value = static_cast<uint8_t>(data);
  if (!held) (void)HwqReleasePhyFlash(Handle);
  return status;
}

// Programs the image from offset 0 in whole pages, each one enabled, filled in 64 groups of four
// bytes and waited for. The first failure stops the loop, and FinishWrite runs on success and
// failure alike.
HWQ_STATUS _HwqNvrPhyWritePhyFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                        uint32_t Length, uint8_t EraseFirst,
                                        HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(HWQ_NVR_ENTRY, "Entering: %s\n", "_HwqNvrPhyWritePhyFlashImage");
  // An empty image is refused before the erase; otherwise a call with EraseFirst set would wipe
  // the chip and write nothing.
  if (Image == nullptr || Length == 0) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HwqPreparePhyFlash(Handle);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Waiting for NVR interface timeout.\n");
    return FinishWrite(Handle, status);
  }
  // The interface is already held here, so the erase variant without preparation is used;
  // _HwqNvrPhyErasePhyFlash would release it at its end. A failed erase keeps the page loop from
  // starting.
  if (EraseFirst) {
    status = _HwqNvrPhyEraseWithoutPreparing(Handle);
    if (status != HWQ_SUCCESS) HwqDebugPrint(HWQ_NVR_ERROR, "Can't erase PHY flash.\n");
  }
  uint16_t command = 0;
  // Rounds up, so a partial last page counts: 300 bytes give (300 + 255) / 256 = 2 pages.
  const uint32_t pages = (Length + kNvrPageBytes - 1) / kNvrPageBytes;
  for (uint32_t page = 0; page < pages && status == HWQ_SUCCESS; ++page) {
    const uint32_t base = page * kNvrPageBytes;
    // The flash clears its write-enable latch when a page program ends: each page is enabled.
    status = StartProgramming(Handle, &command);
    // Needed for each page: the busy polls of the page before, and the write enable where there is
    // one, leave a data count of 1, but the groups carry four bytes.
    if (status == HWQ_SUCCESS) status = _HwqNvrPhyChangeConfig(Handle, 4, 0, 3);
    if (status == HWQ_SUCCESS)
      status = _HwqNvrPhySetOffset(Handle, base, "Can't set required offset for write.\n");
    for (uint32_t group = 0; group < kNvrPageBytes && status == HWQ_SUCCESS; group += 4) {
      uint8_t bytes[4];
      for (uint32_t i = 0; i < 4; ++i) {
        // Computed in 64 bits so that a position near the top of the 32-bit range can't wrap and
        // pass the length check. Positions past the end become 0xFF, the erased value of flash:
        // with 300 bytes, 300 to 511 are filled this way.
        const uint64_t at = uint64_t{base} + group + i;
        bytes[i] = at < Length ? Image[at] : 0xFF;
      }
      // The bytes 0x11, 0x22, 0x33, 0x44 become low 0x2211 and high 0x4433;
      // _HwqNvrPhyReadPhyFlashImage unpacks them in the same order.
      status = NvrData(Handle, static_cast<uint16_t>(bytes[0] | bytes[1] << 8),
                       static_cast<uint16_t>(bytes[2] | bytes[3] << 8));
      // The page's groups are one transfer: all but the last keep it open.
      const uint16_t word =
          group + 4 < kNvrPageBytes ? static_cast<uint16_t>(command | HWQ_NVR_BURST) : command;
      if (status == HWQ_SUCCESS) status = _HwqNvrPhyExecute(Handle, word, false, HWQ_TIMEOUT_ERROR);
      if (status != HWQ_SUCCESS) HwqDebugPrint(HWQ_NVR_ERROR, "Can't write command to NVR.");
    }
    // The next page's commands must not reach a flash that is still programming this one.
    if (status == HWQ_SUCCESS) status = WaitForFlash(Handle, kPageBusyPolls, kPageBusyPollUs);
    // The figure is the start of the page just finished: a 1024-byte image reports 0, 25, 50 and
    // 75, then 100 after the loop. The product is taken in 64 bits because base * 100 can exceed
    // 32.
    if (status == HWQ_SUCCESS)
      _HwqReportFlashProgress(Progress, static_cast<uint32_t>(uint64_t{base} * 100 / Length));
  }
  if (status == HWQ_SUCCESS) _HwqReportFlashProgress(Progress, 100);
  return FinishWrite(Handle, status);
}

// Reads from offset 0 in one held sequence. A failed preparation skips the reads through status,
// yet the release at the end still runs. With Length 0 nothing is read and 100 percent is
// reported.
HWQ_STATUS _HwqNvrPhyReadPhyFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Buffer,
                                       uint32_t Length, HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(HWQ_NVR_ENTRY, "Entering: %s\n", "_HwqNvrPhyReadPhyFlashImage");
  if (Buffer == nullptr) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HwqPreparePhyFlash(Handle);
  // Configuration and offset are set once for the whole image, so nothing that changes them, such
  // as a flash status read, may be put inside the loop.
  if (status == HWQ_SUCCESS) status = _HwqNvrPhyChangeConfig(Handle, 4, 1, 3);
  if (status == HWQ_SUCCESS)
    status = _HwqNvrPhySetOffset(Handle, 0, "Can't set required offset for write.\n");
  for (uint32_t at = 0; at < Length && status == HWQ_SUCCESS; at += 4) {
    if (at % kNvrPageBytes == 0)
      _HwqReportFlashProgress(Progress, static_cast<uint32_t>(uint64_t{at} * 100 / Length));
    // Each read command takes the next four bytes.
    status = _HwqNvrPhyExecute(Handle, kReadCommand, true, HWQ_TIMEOUT_ERROR);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(HWQ_NVR_ERROR, "PHY flash read error.");
      break;
    }
    uint16_t low = 0, high = 0;
    status = HwqReadPhyRegister16Ex(Handle, HWQ_NVR_DEVICE, HWQ_NVR_DATA_LOW, &low);
    if (status == HWQ_SUCCESS)
      status = HwqReadPhyRegister16Ex(Handle, HWQ_NVR_DEVICE, HWQ_NVR_DATA_HIGH, &high);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(HWQ_NVR_ERROR, "Can't read data from PHY flash.");
      break;
    }
    const uint8_t bytes[4] = {static_cast<uint8_t>(low), static_cast<uint8_t>(low >> 8),
                              static_cast<uint8_t>(high), static_cast<uint8_t>(high >> 8)};
    // Four bytes arrive each time, but only those within Length are stored: for 6 bytes, the
    // second read stores two and drops two.
    for (uint32_t i = 0; i < 4 && at + i < Length; ++i) Buffer[at + i] = bytes[i];
  }
  if (status == HWQ_SUCCESS) _HwqReportFlashProgress(Progress, 100);
  (void)HwqReleasePhyFlash(Handle);
  return status;
}

// Erases the whole chip for callers that already hold the interface. It neither releases the
// interface nor sends a write disable; both callers do that afterwards.
HWQ_STATUS _HwqNvrPhyEraseWithoutPreparing(HWQ_ADAPTER_HANDLE Handle) {
  HWQ_STATUS status = HWQ_SUCCESS;
  if (PageFlash(Handle)) {
    status = _HwqNvrPhyChangeConfig(Handle, 3, 0, 0);
    // The page-addressed part takes three more bytes after the opcode instead of a write enable.
    // In the image write's byte order they are 0x94, 0x80 and 0x9A, matching the data count of 3.
    if (status == HWQ_SUCCESS) status = NvrData(Handle, 0x8094, 0x009A);
    if (status != HWQ_SUCCESS) HwqDebugPrint(HWQ_NVR_ERROR, "Can't write data low word.\n");
  } else {
    status = _HwqNvrPhyEnableWrite(Handle, true);
    // The check inside _HwqNvrPhyEnableWrite leaves a data count of 1, but this erase command
    // carries neither data nor address.
    if (status == HWQ_SUCCESS) status = _HwqNvrPhyChangeConfig(Handle, 0, 0, 0);
  }
  if (status == HWQ_SUCCESS) {
    status = _HwqNvrPhyExecute(Handle, kEraseCommand, false, HWQ_TIMEOUT_ERROR);
    if (status != HWQ_SUCCESS) HwqDebugPrint(HWQ_NVR_ERROR, "Can't write command.\n");
  }
  if (status == HWQ_SUCCESS)
    status = WaitForFlash(Handle, kEraseBusyPolls, kEraseBusyPollMs * 1000);
  uint8_t flash = 0;
  if (status == HWQ_SUCCESS) {
    status = _HwqNvrPhyGetFlashControl(Handle, &flash);
    if (status != HWQ_SUCCESS)
      HwqDebugPrint(HWQ_NVR_ERROR, "Can't read PHY flash control register.\n");
  }
  if (status == HWQ_SUCCESS && (flash & kEraseErrorBit) != 0) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Erase error.\n");
    status = HWQ_FLASH_ERASE_FAILED;
  }
  return status;
}

// Takes the interface itself, so it must not be used in the middle of a sequence that still needs
// it. The returned status is that of the preparation or the erase; the clean-up results are
// dropped.
HWQ_STATUS _HwqNvrPhyErasePhyFlash(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(HWQ_NVR_ENTRY, "Entering: %s\n", "_HwqNvrPhyErasePhyFlash");
  HWQ_STATUS status = HwqPreparePhyFlash(Handle);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Waiting for NVR interface timeout.");
  } else {
    status = _HwqNvrPhyEraseWithoutPreparing(Handle);
  }
  (void)_HwqNvrPhyEnableWrite(Handle, false);
  (void)HwqReleasePhyFlash(Handle);
  return status;
}

// The version comes from a PHY register and not from the flash contents, so the interface is
// neither prepared nor released.
HWQ_STATUS _HwqNvrPhyGetExternalPhyFirmwareVersion(HWQ_ADAPTER_HANDLE Handle, uint16_t* Version) {
  if (Version == nullptr) return HWQ_INVALID_PARAMETER;
  const HWQ_STATUS status =
      HwqReadPhyRegister16Ex(Handle, HWQ_NVR_DEVICE, HWQ_NVR_FIRMWARE_VERSION, Version);
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't read PHY global control 2 register.\n");
  return status;
}

// Stores the high byte at the lower address: 0x1234 at 0x100 puts 0x12 at 0x100 and 0x34 at 0x101.
// The two writes are separate, so a failure of the second leaves the first in the flash.
HWQ_STATUS _HwqWritePhyFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t Value) {
  HWQ_STATUS status = HwqWritePhyFlash8(Handle, Offset, static_cast<uint8_t>(Value >> 8));
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't write data to PHY flash - high byte.\n");
    return status;
  }
  status = HwqWritePhyFlash8(Handle, Offset + 1, static_cast<uint8_t>(Value));
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't write data to PHY flash - low byte.\n");
  return status;
}

// Built from two 16-bit writes, high word first: 0x12345678 lies in the flash as 0x12, 0x34, 0x56,
// 0x78 at rising offsets.
HWQ_STATUS _HwqWritePhyFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t Value) {
  HWQ_STATUS status = HwqWritePhyFlash16(Handle, Offset, static_cast<uint16_t>(Value >> 16));
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't write data to PHY flash - high word.\n");
    return status;
  }
  status = HwqWritePhyFlash16(Handle, Offset + 2, static_cast<uint16_t>(Value));
  if (status != HWQ_SUCCESS)
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't write data to PHY flash - low word.\n");
  return status;
}

// Mirrors _HwqWritePhyFlash16. Both bytes go into locals first, so *Value keeps its old content if
// either read fails.
HWQ_STATUS _HwqReadPhyFlash16(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint16_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint8_t high = 0, low = 0;
  HWQ_STATUS status = HwqReadPhyFlash8(Handle, Offset, &high);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't read data from PHY flash - high byte.\n");
    return status;
  }
  status = HwqReadPhyFlash8(Handle, Offset + 1, &low);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't read data from PHY flash - low byte.\n");
    return status;
  }
  *Value = static_cast<uint16_t>(high << 8 | low);
  return HWQ_SUCCESS;
}

// The high word is widened to uint32_t before its shift; a uint16_t would be promoted to a signed
// int, which 0x8000 << 16 overflows.
HWQ_STATUS _HwqReadPhyFlash32(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint32_t* Value) {
  if (Value == nullptr) return HWQ_INVALID_PARAMETER;
  uint16_t high = 0, low = 0;
  HWQ_STATUS status = HwqReadPhyFlash16(Handle, Offset, &high);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't read data from PHY flash - high word.\n");
    return status;
  }
  status = HwqReadPhyFlash16(Handle, Offset + 2, &low);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(HWQ_NVR_ERROR, "Can't read data from PHY flash - low word.\n");
    return status;
  }
  *Value = uint32_t{high} << 16 | low;
  return HWQ_SUCCESS;
}

// Sets the NVM kind together with the slots so that the record and the table agree. The 16-bit and
// 32-bit slots take the shared functions, which reach the flash through the byte accesses.
void HwqInstallNvrPhyFlashOperations(HWQ_ADAPTER_STRUCTURE* Adapter) {
  AdapterOperationTable& ops = Adapter->Operations;
  Adapter->PhyNvmWord = HWQ_PHY_NVM_NVR_FLASH;
  ops.PreparePhyFlash = _HwqNvrPhyPreparePhyFlash;
  ops.ReleasePhyFlash = _HwqNvrPhyReleasePhyFlash;
  ops.WritePhyFlash8 = _HwqNvrPhyWritePhyFlash8;
  ops.WritePhyFlash16 = _HwqWritePhyFlash16;
  ops.WritePhyFlash32 = _HwqWritePhyFlash32;
  ops.WritePhyFlashImage = _HwqNvrPhyWritePhyFlashImage;
  ops.ReadPhyFlash8 = _HwqNvrPhyReadPhyFlash8;
  ops.ReadPhyFlash16 = _HwqReadPhyFlash16;
  ops.ReadPhyFlash32 = _HwqReadPhyFlash32;
  ops.ReadPhyFlashImage = _HwqNvrPhyReadPhyFlashImage;
  ops.ErasePhyFlash = _HwqNvrPhyErasePhyFlash;
  ops.DetectPhyFlash = _HwqNvrPhyDetectPhyFlash;
  ops.GetPhyFirmwareVersion = _HwqNvrPhyGetExternalPhyFirmwareVersion;
}

}  // extern "C"
