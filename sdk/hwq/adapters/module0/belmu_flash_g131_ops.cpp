// The G131's flash operations: which slots its flash sequencer serves in each flash mode, the
// region write that protected mode keeps away from the shadow RAM and the firmware, the image
// erase with its fallbacks, and the verification of the flash against an image.
#include "belmu_flash.h"

namespace {

// Byte offset below which a write counts as protected without the device being asked where its
// firmware lies.
constexpr uint32_t kProtectedStart = 8192;
// Both counts are in bytes, while the pointers they are measured from are word addresses, so
// VerifyShadowRam doubles the pointer first.
constexpr uint32_t kRomExcluded = 1024, kPbaExcluded = 6;
constexpr uint32_t kProgressStep = 1000;

// Tells whether a write of `length` bytes at `offset` must be refused. When the firmware's offset
// or size can't be read the answer is true, so an unreadable module map blocks writes instead of
// letting them through.
bool Protected(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t length) {
  if (offset < kProtectedStart) return true;
  uint32_t start = 0, size = 0;
  if (_HwqG131GetFlashModuleOffset(handle, BELMU_MODULE_FIRMWARE, &start) != HWQ_SUCCESS) {
    BelmuFlashTrace("Error reading FLASH module offset");
    return true;
  }
  if (_HwqG131GetFlashModuleSize(handle, BELMU_MODULE_FIRMWARE, &size) != HWQ_SUCCESS) {
    BelmuFlashTrace("Error reading FLASH module size");
    return true;
  }
  // Summed in 64 bits: a 32-bit end could wrap to a small number and make a write over the
  // firmware look as if it stopped before it.
  const uint64_t end = uint64_t{offset} + length;
  HwqDebugPrint(BELMU_DEBUG_FLASH, "Protected module Start 0x%x, End 0x%x\n", start, start + size);
  HwqDebugPrint(BELMU_DEBUG_FLASH, "Tried to write from 0x%x to 0x%x\n", offset,
                static_cast<uint32_t>(end));
  // Two half-open ranges overlap when each starts before the other ends. With the firmware at
  // 0x80000, a write of 0x1000 bytes at 0x7F000 ends exactly at 0x80000 and is let through; 0x1001
  // bytes there are refused.
  if (offset < uint64_t{start} + size && end > start) {
    BelmuFlashTrace("Tried to write to protected region!\n");
    return true;
  }
  return false;
}

// Issues the device erase and waits for it; a rejected command or a timeout fails.
HWQ_STATUS EraseDevice(HWQ_ADAPTER_HANDLE handle, const char* timeout_text) {
  // Ownership is held across both the command and the wait. Only a failed acquire returns early,
  // as there is nothing to release then.
  HWQ_STATUS status = HwqAcquireFlashOwnership(handle, 1);
  if (status != HWQ_SUCCESS) return status;
  status = _HwqFlswIssueCommand(handle, 0x3000000, 0);
  if (status != HWQ_SUCCESS) {
    BelmuFlashTrace("Command not valid!\n");
  } else {
    status = _HwqFlswWaitForCompletion(handle, nullptr);
    if (status != HWQ_SUCCESS) BelmuFlashTrace(timeout_text);
  }
  (void)HwqReleaseFlashOwnership(handle);
  // The release result is dropped so that the caller sees the erase's own status, from which it
  // chooses its next step.
  return status;
}

// Carries the arguments of one verification, and a read cache of one dword, through the functions
// below. The image is borrowed and must outlive the struct; `failing` may be null, and then no
// offset is stored.
struct Verify {
  HWQ_ADAPTER_HANDLE handle;
  const uint8_t* image;
  uint32_t length;
  uint32_t* failing;
  HWQ_PROGRESS_CALLBACK progress;

  // The device's bytes come a dword at a time: one sequencer command for four compared bytes.
  uint32_t cached_at = 1;  // not dword-aligned: nothing cached
  uint32_t cached = 0;
  // Reads the aligned dword around the byte and shifts the byte out, the lowest address being in
  // the lowest bits. For offset 0x1006 the dword at 0x1004 is shifted right by 16; 0x1007 then
  // comes from the cache.
  bool Read(uint32_t offset, uint8_t* value) {
    const uint32_t at = offset & ~3u;
    if (at != cached_at) {
      if (HwqReadFlash32(handle, at, &cached) != HWQ_SUCCESS) {
        // The failed read may have changed `cached`, so its tag is reset before the single byte is
        // tried; the next call reads the dword again.
        cached_at = 1;
        return HwqReadFlash8(handle, offset, value) == HWQ_SUCCESS;
      }
      cached_at = at;
    }
    *value = static_cast<uint8_t>(cached >> (8 * (offset & 3)));
    return true;
  }
  // Stores where the verification stopped and hands `status` back, so a caller can report and
  // return in one statement. `format` must take exactly one integer, the offset.
  HWQ_STATUS Fail(uint32_t offset, const char* format, HWQ_STATUS status) {
    if (failing != nullptr) *failing = offset;
    HwqDebugPrint(BELMU_DEBUG_FLASH, format, offset);
    return status;
  }
  // Compares `count` device bytes from `device` with the image's from `at`.
  HWQ_STATUS Range(uint32_t device, uint32_t at, uint32_t count) {
    // Checked before the first device read, so the loop can't run past the image. An image too
    // short for the range gives the same status as a differing byte.
    if (uint64_t{at} + count > length) {
      return Fail(device, "Flash verify error at offset 0x%x\n", HWQ_INVALID_PARAMETER);
    }
    for (uint32_t i = 0; i < count; ++i) {
      uint8_t value = 0;
      if (!Read(device + i, &value)) {
        return Fail(device + i, "Flash read error at offset 0x%x\n", HWQ_FLASH_READ_FAILED);
      }
      // The first difference ends the comparison. The offset reported is the device's, which can
      // differ from the image's for the shadow RAM and the firmware.
      if (value != image[at + i]) {
        return Fail(device + i, "Flash verify error at offset 0x%x\n", HWQ_INVALID_PARAMETER);
      }
    }
    return HWQ_SUCCESS;
  }
};

// Takes a word index, not a byte offset: word 0x10 covers bytes 0x20 and 0x21. A difference in one
// of these words doesn't fail the verification.
bool SkippedWord(uint32_t word) {
  static const uint32_t kWords[] = {0x00, 0x01, 0x02, 0x10, 0x11, 0x12,
                                    0x30, 0x31, 0x3F, 0x40, 0x41};
  for (uint32_t w : kWords)
    if (w == word) return true;
  return false;
}

// Compares the shadow RAM byte by byte, leaving out the words of SkippedWord and two areas located
// by the device's own words 0x2F and 0x37. The size is the device's too.
HWQ_STATUS VerifyShadowRam(Verify& v) {
  uint16_t rom = 0xFFFF, pba = 0xFFFF;
  if (HwqReadEeprom16(v.handle, 0x2F, &rom) != HWQ_SUCCESS) {
    return v.Fail(0x2F, "Flash read error at offset 0x%x\n", HWQ_FLASH_READ_FAILED);
  }
  if (HwqReadEeprom16(v.handle, 0x37, &pba) != HWQ_SUCCESS) {
    return v.Fail(0x37, "Flash read error at offset 0x%x\n", HWQ_FLASH_READ_FAILED);
  }
  uint32_t size = 0;
  HWQ_STATUS status = _HwqG131GetFlashModuleSize(v.handle, BELMU_MODULE_SHADOW_RAM, &size);
  if (status != HWQ_SUCCESS) {
    BelmuFlashTrace("Error reading flash Shadow Ram module siz\n");
    return status;
  }
  uint16_t bank_word = 0;
  if (HwqReadFlash16(v.handle, 36, &bank_word) != HWQ_SUCCESS) {
    return v.Fail(36, "Flash read error at offset 0x%x\n", HWQ_FLASH_READ_FAILED);
  }
  // The top two bits of the word at byte 36 select the bank: 01 means offset 0, anything else the
  // second bank. A word of 0x4000 gives 0x4000 >> 14 = 1, hence offset 0.
  const uint32_t device = (bank_word >> 14) == 1 ? 0 : BELMU_SHADOW_RAM_BANK_BYTES;
  // Byte 0x25 is the high half of the same word in the image, so a shift by 6 yields the same two
  // bits. The image's bank may differ from the device's, which is why each side has its own base.
  const uint32_t image =
      (v.length > 0x25 && (v.image[0x25] >> 6) == 1) ? 0 : BELMU_SHADOW_RAM_BANK_BYTES;
  if (uint64_t{image} + size > v.length) {
    return v.Fail(device, "Flash verify error at offset 0x%x\n", HWQ_INVALID_PARAMETER);
  }
  for (uint32_t i = 0; i < size; ++i) {
    // The last division keeps this pass in the lower half of the bar: byte 3000 of 4096 gives
    // 300000 / 4096 = 73, then 36.
    if (i % kProgressStep == 0) _HwqReportFlashProgress(v.progress, i * 100 / size / 2);
    if (SkippedWord(i / 2)) continue;
    // A pointer of 0xFFFF switches its exclusion off. With `rom` at 0x800 the bytes 0x1000 to
    // 0x13FF are passed over.
    if (rom != 0xFFFF && i >= 2u * rom && i < 2u * rom + kRomExcluded) continue;
    if (pba != 0xFFFF && i >= 2u * pba && i < 2u * pba + kPbaExcluded) continue;
    status = v.Range(device + i, image + i, 1);
    if (status != HWQ_SUCCESS) return status;
  }
  return HWQ_SUCCESS;
}

// Reads a module pointer from the device and turns it into a flash offset. Here 0xFFFF is an
// error, whereas VerifyShadowRam just excludes nothing for it. The failing offset is in bytes,
// hence the doubled word.
HWQ_STATUS ReadG131Pointer(Verify& v, uint32_t word, uint32_t* offset) {
  uint16_t value = 0xFFFF;
  if (HwqReadEeprom16(v.handle, word, &value) != HWQ_SUCCESS) {
    return v.Fail(word * 2, "Eeprom read error at offset 0x%x\n", HWQ_FLASH_READ_FAILED);
  }
  if (value == 0xFFFF) {
    if (v.failing != nullptr) *v.failing = word * 2;
    BelmuFlashTrace("Shadow RAM FW pointer corrupted!\n");
    return HWQ_FLASH_READ_FAILED;
  }
  *offset = BelmuFlashPointerOffset(value);
  return HWQ_SUCCESS;
}

// Compares contents only once the sizes on both sides agree. An image size of 0 passes the size
// test and leaves Range no bytes to compare.
HWQ_STATUS VerifyOptionRom(Verify& v) {
  uint32_t device = 0, image = 0;
  HWQ_STATUS status = _HwqG131GetFlashModuleSize(v.handle, BELMU_MODULE_OPTION_ROM, &device);
  if (status != HWQ_SUCCESS) {
    BelmuFlashTrace("Error reading flash module size!\n");
    return status;
  }
  status = _HwqG131GetFlashModuleSizeFromImage(v.handle, BELMU_MODULE_OPTION_ROM,
                                               const_cast<uint8_t*>(v.image), v.length, &image);
  if (status != HWQ_SUCCESS) {
    BelmuFlashTrace("Error reading flash module size from buffer!\n");
    return status;
  }
  if (device != image && image != 0) {
    if (v.failing != nullptr) *v.failing = BELMU_OPTION_ROM_OFFSET;
    BelmuFlashTrace("Option ROM in file has different size than Option ROM in NVM!\n");
    return HWQ_INVALID_PARAMETER;
  }
  return v.Range(BELMU_OPTION_ROM_OFFSET, BELMU_OPTION_ROM_OFFSET, image);
}

// Each side's firmware is found through its own pointer, so a firmware that an update has put into
// another area than the image's still verifies. The length is the device's, and Range refuses it
// if the image ends sooner.
HWQ_STATUS VerifyFirmware(Verify& v, uint32_t device_fw) {
  uint16_t word = 0;
  if (v.length < 2 * BELMU_WORD_FIRMWARE_POINTER + 2) {
    return v.Fail(2 * BELMU_WORD_FIRMWARE_POINTER, "Flash verify error at offset 0x%x\n",
                  HWQ_INVALID_PARAMETER);
  }
  word = static_cast<uint16_t>(v.image[2 * BELMU_WORD_FIRMWARE_POINTER] |
                               v.image[2 * BELMU_WORD_FIRMWARE_POINTER + 1] << 8);
  uint32_t size = 0;
  const HWQ_STATUS status = _HwqG131GetFlashModuleSize(v.handle, BELMU_MODULE_FIRMWARE, &size);
  if (status != HWQ_SUCCESS) {
    BelmuFlashTrace("Error reading FLASH FW module size");
    return status;
  }
  return v.Range(device_fw, BelmuFlashPointerOffset(word), size);
}

}  // namespace

extern "C" {

// Fills the table completely, then takes out or replaces slots by mode and device, so the
// overrides must stay below the assignments. Modes other than 0 and 2 keep the table as filled,
// unless the device is 0x1531.
void _HwqG131SetFlashOperations(HWQ_ADAPTER_HANDLE Handle) {
  AdapterOperationTable& t = Handle->Operations;
  t.ReadFlash32 = HwqFlswReadFlash32;
  t.ReadFlash16 = HwqFlswReadFlash16;
  t.ReadFlash8 = HwqFlswReadFlash8;
  t.WriteFlash32 = HwqFlswWriteFlash32;
  t.WriteFlash16 = HwqFlswWriteFlash16;
  t.WriteFlash8 = HwqFlswWriteFlash8;
  t.FlashWriteEnable = HwqFlswFlashWriteEnable;
  t.FlashWriteDisable = HwqFlswFlashWriteDisable;
  t.EraseFlashImage = _HwqG131EraseFlashmage;
  t.EraseFlashRegion = HwqFlswEraseFlashRegion;
  t.ReadFlashImage = _HwqFlswReadFlashImage;
  t.WriteFlashImage = _HwqG131WriteFlashImage;
  t.WriteSharedFlashImageEx = _HwqG131WriteSharedFlashImageEx;
  t.WriteFlashRegion = _HwqFlswWriteFlashRegion;
  t.VerifyFlash = HwqGenericVerifyFlash;
  t.IsFlashModuleSupported = _HwqG131IsFlashModuleSupported;
  t.GetFlashModulePointer = _HwqG131GetFlashModulePointer;
  t.GetFlashModuleSize = _HwqG131GetFlashModuleSize;
  t.GetFlashModuleSizeFromImage = _HwqG131GetFlashModuleSizeFromImage;
  t.GetModuleFromComboImage = _HwqG131GetModuleFromComboImage;
  t.ReadFlashModule = _HwqG131ReadFlashModule;
  t.UpdateFlashModule = _HwqG131UpdateFlashModule;
  t.AcquireFlashOwnership = _HwqG131AcquireFlashOwnership;
  t.ReleaseFlashOwnership = _HwqG131ReleaseFlashOwnership;
  t.VerifyNvm = _HwqG131VerifyNvm;

  const uint32_t mode = HwqGetFlashMode(Handle);
  if (mode == 2) {
    t.ReadFlash32 = nullptr;
    t.ReadFlash16 = nullptr;
    t.ReadFlash8 = nullptr;
    t.WriteFlash32 = nullptr;
    t.WriteFlash16 = nullptr;
    t.WriteFlash8 = nullptr;
    t.FlashWriteEnable = nullptr;
    t.FlashWriteDisable = nullptr;
    t.EraseFlashImage = nullptr;
    t.EraseFlashRegion = nullptr;
    t.WriteFlashImage = nullptr;
    t.WriteSharedFlashImageEx = nullptr;
    t.WriteFlashRegion = nullptr;
    t.IsFlashModuleSupported = nullptr;
    t.GetFlashModuleSize = nullptr;
    t.ReadFlashModule = nullptr;
    t.UpdateFlashModule = nullptr;
    t.VerifyFlash = nullptr;
    t.VerifyNvm = nullptr;
  }
  // Tested ahead of mode 0, so this device doesn't get the protected region write in that mode and
  // keeps its whole-image erase and write.
  if (Handle->DeviceId == 0x1531) {
    t.IsFlashModuleSupported = nullptr;
    t.GetFlashModuleSize = nullptr;
    t.ReadFlashModule = nullptr;
    t.UpdateFlashModule = nullptr;
    t.VerifyFlash = nullptr;
    t.VerifyNvm = nullptr;
    t.WriteSharedFlashImageEx = _HwqG131WriteSharedFlashImageNoFlags;
  } else if (mode == 0) {
    // The whole-image erase and write would reach the regions that Protected refuses, so both
    // slots go; region writes now pass that check first.
    t.EraseFlashImage = nullptr;
    t.WriteFlashImage = nullptr;
    t.WriteFlashRegion = _HwqG131WriteProtectedFlashRegion;
    t.VerifyFlash = _HwqG131VerifyFlash;
  }
}

HWQ_STATUS _HwqG131WriteProtectedFlashRegion(HWQ_ADAPTER_HANDLE Handle, uint8_t* Data,
                                             uint32_t Length, uint32_t Offset,
                                             HWQ_PROGRESS_CALLBACK Progress) {
  if (!HwqIsHandleValid(Handle, "belmu_flash", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  // A write that overlaps a protected region only in part is refused whole, not trimmed.
  if (Protected(Handle, Offset, Length)) {
    BelmuFlashTrace("ERROR: Trying to write to protected region\n");
    return HWQ_FLASH_REGION_PROTECTED;
  }
  return _HwqFlswWriteFlashRegion(Handle, Data, Length, Offset, Progress);
}

// Works through up to three ways: the sequencer's erase, the same erase after a setup bit is
// cleared, and bit-banging. The first success ends it; otherwise the result of the bit-banging is
// returned.
HWQ_STATUS _HwqG131EraseFlashmage(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x90000, "Entering _HwqG131EraseFlashmage\n");
  HWQ_STATUS status = HWQ_FLASH_WRITE_FAILED;
  bool retry = true;
  // With bit 15 clear the first attempt is skipped, but `retry` stays true, so the next step is
  // the erase with the changed setup.
  if ((BelmuFlashRead(Handle, BELMU_REG_FIRMWARE_STATUS) & (1u << 15)) == 0) {
    BelmuFlashTrace("Firmware is corrupted!.\n");
  } else if (_HwqFlswWaitForCompletion(Handle, nullptr) != HWQ_SUCCESS) {
    BelmuFlashTrace("Flash not ready!\n");
    // A sequencer that isn't ready gets no command at all. `status` still holds
    // HWQ_FLASH_WRITE_FAILED, which leads on to the bit-banging.
    retry = false;
  } else {
    status = EraseDevice(Handle, "Flash erase timed out Retrying.\n");
    if (status == HWQ_SUCCESS) {
      BelmuFlashTrace("Flash erased successfully.\n");
      return HWQ_SUCCESS;
    }
    retry = status != HWQ_INVALID_PARAMETER;  // a rejected command is not retried
  }
  if (retry) {
    BelmuFlashWrite(Handle, BELMU_REG_FLASH_SEQUENCER_SETUP,
                    BelmuFlashRead(Handle, BELMU_REG_FLASH_SEQUENCER_SETUP) & ~(1u << 19));
    status = EraseDevice(Handle, "Flash erase timed out.\n");
  }
  if (status == HWQ_SUCCESS) return HWQ_SUCCESS;
  BelmuFlashTrace("Erase operation failed using FLSW! Trying to erase using Bit-banging\n");
  return HwqSerialFlashEraseChip(Handle);
}

// Checks the shadow RAM, the option ROM and the firmware in this order and stops at the first
// failure. `Offset` has no effect: the comparison covers these modules wherever the caller asks it
// to start.
HWQ_STATUS _HwqG131VerifyFlash(HWQ_ADAPTER_HANDLE Handle, uint32_t Offset, uint8_t* Image,
                               uint32_t Length, uint32_t* FailingOffset,
                               HWQ_PROGRESS_CALLBACK Progress) {
  (void)Offset;
  if (!HwqIsHandleValid(Handle, "belmu_flash", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Image == nullptr) return HWQ_INVALID_PARAMETER;
  Verify v{Handle, Image, Length, FailingOffset, Progress};
  HWQ_STATUS status = VerifyShadowRam(v);
  uint32_t free_area = 0, firmware = 0;
  if (status == HWQ_SUCCESS) status = ReadG131Pointer(v, BELMU_WORD_FREE_AREA_POINTER, &free_area);
  if (status == HWQ_SUCCESS) status = ReadG131Pointer(v, BELMU_WORD_FIRMWARE_POINTER, &firmware);
  if (status != HWQ_SUCCESS) return status;
  // When the free area or the firmware begins where an option ROM would, that space is taken, so
  // there is no ROM to compare and only the firmware is left to check.
  if (free_area == BELMU_OPTION_ROM_OFFSET || firmware == BELMU_OPTION_ROM_OFFSET) {
    BelmuFlashTrace("Option ROM not present in Flash ");
  } else {
    status = VerifyOptionRom(v);
    if (status != HWQ_SUCCESS) return status;
  }
  status = VerifyFirmware(v, firmware);
  if (status == HWQ_SUCCESS) _HwqReportFlashProgress(Progress, 100);
  return status;
}

// Offers the same check in the VerifyNvm slot, which keeps it in modes where VerifyFlash is the
// generic one. FailingModule is left as the caller set it.
HWQ_STATUS _HwqG131VerifyNvm(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                             uint32_t* FailingModule, uint32_t* FailingOffset,
                             HWQ_PROGRESS_CALLBACK Progress) {
  (void)FailingModule;
  return _HwqG131VerifyFlash(Handle, 0, Image, Length, FailingOffset, Progress);
}

}  // extern "C"
