// Parallel flash, reached byte by byte through the family's ReadFlash8 and WriteFlash8 slots:
// the algorithm family of a flash id, the toggle-bit poll, image erase and programming.
#include "hwqflash.h"
#include "core_checks.h"

namespace {

// Sends the two unlock writes and then the command, which the chip accepts only in this order. For
// 0xA0 the data writes must follow directly; a chip erase takes two calls, 0x80 and then 0x10.
void Jedec(HWQ_ADAPTER_HANDLE handle, uint8_t command) {
  (void)HwqWriteFlash8(handle, 0x5555, 0xAA);
  (void)HwqWriteFlash8(handle, 0x2AAA, 0x55);
  (void)HwqWriteFlash8(handle, 0x5555, command);
}

uint8_t ReadByte(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
  // The read status is dropped, so a read that stores nothing yields 0, which the erase checks
  // count as not erased.
  uint8_t value = 0;
  (void)HwqReadFlash8(handle, offset, &value);
  return value;
}

uint32_t UsableSize(HWQ_ADAPTER_HANDLE handle) {
  uint32_t usable = 0;
  (void)HwqGetFlashSize(handle, &usable);
  return usable;
}

// Command-verify family: program set-up 0x40, program verify 0xC0, 25 attempts per byte.
HWQ_STATUS ProgramCommandVerify(HWQ_ADAPTER_HANDLE handle, const uint8_t* image, uint32_t length,
                                HWQ_PROGRESS_CALLBACK progress) {
  for (uint32_t i = 0; i < length; ++i) {
    if (i % 1024 == 0) _HwqReportFlashProgress(progress, _HwqFlashPercent(i, length));
    bool programmed = false;
    // Each attempt programs the byte, switches to verify mode and reads it back, so a slow byte
    // gets further pulses while one that matches gets no more.
    for (int attempt = 0; attempt < 25 && !programmed; ++attempt) {
      (void)HwqWriteFlash8(handle, 0, 0x40);
      (void)HwqWriteFlash8(handle, i, image[i]);
      HwqDelayMicroseconds(20);
      (void)HwqWriteFlash8(handle, 0, 0xC0);
      HwqDelayMicroseconds(10);
      programmed = ReadByte(handle, i) == image[i];
    }
    // The bytes before the failing one stay programmed; nothing is rolled back.
    if (!programmed) return HWQ_FLASH_WRITE_FAILED;
  }
  return HWQ_SUCCESS;
}

// JEDEC byte family: erased bytes (0xFF) need no program command.
HWQ_STATUS ProgramJedecByte(HWQ_ADAPTER_HANDLE handle, const uint8_t* image, uint32_t length,
                            HWQ_PROGRESS_CALLBACK progress) {
  for (uint32_t i = 0; i < length; ++i) {
    if (i % 1024 == 0) _HwqReportFlashProgress(progress, _HwqFlashPercent(i, length));
    // This relies on the flash having been erased first: a skipped byte is neither written nor
    // read back.
    if (image[i] == 0xFF) continue;
    Jedec(handle, 0xA0);
    (void)HwqWriteFlash8(handle, i, image[i]);
    HwqDelayMicroseconds(50);
    // Running out of polls is not an error in itself. The read-back below decides whether the byte
    // was programmed.
    for (int poll = 0; poll < 200; ++poll) {
      if (_HwqParallelFlashPollToggle(handle) == HWQ_SUCCESS) break;
      HwqDelayMicroseconds(50);
    }
    bool programmed = false;
    // The byte is read up to 25 times with 50 microseconds between tries, and it is not programmed
    // again.
    for (int check = 0; check < 25 && !programmed; ++check) {
      programmed = ReadByte(handle, i) == image[i];
      if (!programmed) HwqDelayMicroseconds(50);
    }
    if (!programmed) return HWQ_FLASH_WRITE_FAILED;
  }
  _HwqReportFlashProgress(progress, 100);
  (void)ReadByte(handle, 0);
  return HWQ_SUCCESS;
}

// JEDEC page family: one program command loads a whole page.
HWQ_STATUS ProgramJedecPage(HWQ_ADAPTER_HANDLE handle, const uint8_t* image, uint32_t length,
                            uint32_t page, HWQ_PROGRESS_CALLBACK progress) {
  // The page must not be 0, or the loop would never advance; _HwqParallelFlashProgram puts 128 in
  // its place.
  for (uint32_t start = 0; start < length; start += page) {
    // The last page may be short: 300 bytes with a page of 128 load 128, 128 and 44.
    const uint32_t count = length - start < page ? length - start : page;
    if (start % 1024 == 0) _HwqReportFlashProgress(progress, _HwqFlashPercent(start, length));
    Jedec(handle, 0xA0);
    for (uint32_t j = 0; j < count; ++j) (void)HwqWriteFlash8(handle, start + j, image[start + j]);
    HwqDelayMicroseconds(50);
    for (int poll = 0; poll < 100; ++poll) {
      if (_HwqParallelFlashPollToggle(handle) == HWQ_SUCCESS) break;
    }
    bool verified = false;
    // Each pass compares from the start of the page and stops at its first mismatch. Up to ten
    // passes give a page that is still settling time to read back correctly; the page is not
    // loaded again.
    for (int pass = 0; pass < 10 && !verified; ++pass) {
      verified = true;
      for (uint32_t j = 0; j < count && verified; ++j) {
        verified = ReadByte(handle, start + j) == image[start + j];
      }
    }
    if (!verified) return HWQ_FLASH_WRITE_FAILED;
  }
  return HWQ_SUCCESS;
}

}  // namespace

extern "C" {

// Looks the id up in three fixed tables. PageSize may be null, and it is set to 0 for anything but
// a page part.
HWQ_PARALLEL_FLASH_ALGORITHM _HwqGetFlashAlgorithm(uint16_t FlashId, uint32_t* PageSize) {
  static const uint16_t kCommandVerify[] = {0x012A, 0x2002, 0x31B4, 0x31B8,
                                            0x31B9, 0x31BD, 0x89B4, 0x89BD};
  static const uint16_t kJedecByte[] = {0x1F03, 0x1F05, 0x1F07, 0x1F13, 0x1F17, 0x1F3D,
                                        0x2027, 0xBFB4, 0xBFD4, 0xBFD5, 0xBFD6, 0xBFD7};
  static const uint16_t kJedecPage[] = {0x1F35, 0x1FBA, 0x1FDC, 0xBF3D};
  if (PageSize != nullptr) *PageSize = 0;
  for (uint16_t id : kCommandVerify) {
    if (id == FlashId) return HWQ_PARALLEL_COMMAND_VERIFY;
  }
  for (uint16_t id : kJedecByte) {
    if (id == FlashId) return HWQ_PARALLEL_JEDEC_BYTE;
  }
  for (uint16_t id : kJedecPage) {
    if (id == FlashId) {
      // 0x1FBA gets 256 and 0x1FDC gets 64; the two remaining ids, 0x1F35 and 0xBF3D, get 128.
      if (PageSize != nullptr) *PageSize = id == 0x1FBA ? 256 : id == 0x1FDC ? 64 : 128;
      return HWQ_PARALLEL_JEDEC_PAGE;
    }
  }
  // An id in no table is taken to be a serial part, so a new parallel part has to be added to a
  // table to be programmed as one.
  return HWQ_SERIAL_FLASH_ALGORITHM;
}

// While the chip is busy, bit 6 flips on each read, so two equal readings in a row mean it has
// finished. Reads of 0x40 and 0x00 differ in that bit and wait another 10 microseconds; two reads
// of 0x40 end the poll. Success says only that the operation ended, not that the data is right,
// which is why the callers read back.
HWQ_STATUS _HwqParallelFlashPollToggle(HWQ_ADAPTER_HANDLE Handle) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const uint8_t first = ReadByte(Handle, 0);
    const uint8_t second = ReadByte(Handle, 0);
    if (((first ^ second) & 0x40) == 0) return HWQ_SUCCESS;
    HwqDelayMicroseconds(10);
  }
  return HWQ_FLASH_WRITE_FAILED;
}

// Stops at the first byte that is not 0xFF, so a blank flash is the slow case, being read to its
// end.
bool _HwqIsFlashProgrammed(HWQ_ADAPTER_HANDLE Handle) {
  const uint32_t usable = UsableSize(Handle);
  for (uint32_t offset = 0; offset < usable; ++offset) {
    if (ReadByte(Handle, offset) != 0xFF) return true;
  }
  return false;
}

HWQ_STATUS HwqParallelEraseFlashImage(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqHandleIsOpen(Handle)) return HWQ_INVALID_ADAPTER_HANDLE;
  // A blank flash needs no erase and is reported as success without any command being sent.
  if (!_HwqIsFlashProgrammed(Handle)) return HWQ_SUCCESS;
  const uint32_t usable = UsableSize(Handle);
  if (_HwqGetFlashAlgorithm(Handle->FlashInfo.FlashId, nullptr) == HWQ_PARALLEL_COMMAND_VERIFY) {
    (void)HwqFlashWriteEnable(Handle);
    HWQ_STATUS status = HWQ_SUCCESS;
    for (int pass = 0; pass < 10; ++pass) {
      // The status starts afresh on each pass, so a failure in an earlier pass does not outlive a
      // later good one.
      status = HWQ_SUCCESS;
      (void)HwqWriteFlash8(Handle, 0, 0x20);
      (void)HwqWriteFlash8(Handle, 0, 0x20);
      HwqDelayMilliseconds(20);
      // Every byte is verified after the erase. The first one that is not 0xFF ends the scan and
      // sends the whole erase round again, up to ten times.
      for (uint32_t offset = 0; offset < usable; ++offset) {
        (void)HwqWriteFlash8(Handle, offset, 0xA0);
        HwqDelayMicroseconds(10);
        if (ReadByte(Handle, offset) != 0xFF) {
          status = HWQ_IO_FAILURE;
          break;
        }
      }
      if (status == HWQ_SUCCESS) break;
    }
    (void)HwqFlashWriteDisable(Handle);
    return status;
  }
  (void)HwqFlashWriteEnable(Handle);
  Jedec(Handle, 0x80);
  Jedec(Handle, 0x10);
  bool done = false;
  // Each poll already retries up to 1000 times inside _HwqParallelFlashPollToggle, so the real
  // limit is far longer than 100000 waits of 50 microseconds.
  for (int poll = 0; poll < 100000 && !done; ++poll) {
    HwqDelayMicroseconds(50);
    done = _HwqParallelFlashPollToggle(Handle) == HWQ_SUCCESS;
  }
  (void)HwqFlashWriteDisable(Handle);
  // A poll that never settles does not fail the erase by itself: the contents decide, and a flash
  // that reads 0xFF throughout still counts as erased.
  if (!done) {
    HwqDebugPrint(0x80000, "Flash polling didnt work. Checking flash manually\n");
    for (uint32_t offset = 0; offset < usable; ++offset) {
      const uint8_t value = ReadByte(Handle, offset);
      if (value != 0xFF) {
        HwqDebugPrint(0x80000, "Byte %d did not erase. Contains: %02x\n", offset, value);
        return HWQ_FLASH_WRITE_FAILED;
      }
    }
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS HwqParallelEraseFlashRegion(HWQ_ADAPTER_HANDLE, uint32_t, uint32_t) {
  return HWQ_TIMEOUT_ERROR;
}

// Programs from flash byte 0 with the routine of the given family. The flash must already be
// erased and write-enabled, as neither is done here.
HWQ_STATUS _HwqParallelFlashProgram(HWQ_ADAPTER_HANDLE Handle, const uint8_t* Image,
                                    uint32_t Length, HWQ_PARALLEL_FLASH_ALGORITHM Algorithm,
                                    uint32_t PageSize, HWQ_PROGRESS_CALLBACK Progress) {
  switch (Algorithm) {
    case HWQ_PARALLEL_COMMAND_VERIFY:
      return ProgramCommandVerify(Handle, Image, Length, Progress);
    case HWQ_PARALLEL_JEDEC_BYTE:
      return ProgramJedecByte(Handle, Image, Length, Progress);
    case HWQ_PARALLEL_JEDEC_PAGE:
      return ProgramJedecPage(Handle, Image, Length, PageSize == 0 ? 128 : PageSize, Progress);
    // The serial algorithm ends up here as well; Program sends it to the serial writer instead.
    default:
      return HWQ_NOT_IMPLEMENTED;
  }
}

}  // extern "C"
