// A blank NVM programmed by the module itself (the firmware cannot take module updates then):
// whole images byte by byte through the firmware's byte-write registers, 4 KB sectors read, erased
// and rewritten, the valid shadow RAM bank and the sections its pointer words name, the software
// checksum kept in the flash, and the MAC addresses written into the valid bank.
#include <cstring>

#include "dumra_module.h"

namespace {

constexpr HWQ_DEBUG_MASK kBlankTrace = HWQ_DUMRA_TRACE_FLASH;
constexpr uint32_t kSectorBytes = 4096;
constexpr uint32_t kBankBytes = 0x10000;
// Byte 0x7E is word 0x3F of the bank, the word the driver path addresses by its word number.
constexpr uint32_t kChecksumByte = 0x7E;
constexpr uint16_t kChecksumTotal = 0xBABA;
constexpr uint32_t kSkippedAreaBytes = 1024;
// These are indexes into kSectionPointerWords: 9 selects pointer word 0x2F and 18 selects 0x3E.
constexpr uint32_t kVpdSection = 9, kAltAutoLoadSection = 18;
constexpr uint32_t kSectorEraseBit = 0x20000000, kSectorBusyBit = 0x40000000;
// The two together limit one sector erase to about two seconds of delays.
constexpr uint32_t kSectorErasePolls = 200, kSectorErasePollMs = 10;
constexpr uint32_t kBlankEraseAttempts = 10;
constexpr uint32_t kBlankProgressEvery = 10000;
constexpr uint32_t kMacPortType = 3;
// Bits that can be combined. Without the second one, a flash that is not blank keeps its MAC
// addresses and gets a new checksum.
constexpr uint32_t kImageFlagErase = 0x1, kImageFlagAsIs = 0x2;

// Section id -> the shadow RAM word that points at the section.
constexpr uint8_t kSectionPointerWords[] = {
    0x06, 0x0A, 0x0D, 0x37, 0x28, 0x27, 0x16, 0x30, 0x31, 0x2F, 0x17, 0x08,
    0x38, 0x3C, 0x3B, 0x4A, 0x48, 0x07, 0x3E, 0x03, 0x04, 0x09, 0x0E, 0x0F,
    0x46, 0x05, 0x0B, 0x40, 0x42, 0x44, 0x4B, 0x4D, 0x49, 0x4E};

// Looks at bits 7:6 alone, so 0x0040 and 0xFF7F both count as marked, while an erased word 0xFFFF
// gives 3 and does not.
bool DumraBankMarked(uint16_t word) {
  return ((word >> 6) & 3) == 1;
}

}  // namespace

extern "C" {

// The device's MAC addresses carried into an image's shadow RAM bank held as little-endian bytes.
HWQ_STATUS _HwqDumraPreserveMacAddressesInBytes(HWQ_ADAPTER_HANDLE Handle, uint8_t* Bank,
                                                uint32_t Bytes) {
  // An odd last byte is left out of the copy and stays as it was.
  const uint32_t words = Bytes / 2;
  // The words are assembled in a separate array, so Bank needs neither word alignment nor the
  // host's byte order. The two extra bytes keep the request above zero when there are no words.
  uint16_t* copy = static_cast<uint16_t*>(HwqAllocateMemory(2 * words + 2, __FILE__, __LINE__));
  if (copy == nullptr) return HWQ_NOT_ENOUGH_SPACE;
  for (uint32_t i = 0; i < words; ++i)
    copy[i] = static_cast<uint16_t>(Bank[2 * i] | Bank[2 * i + 1] << 8);
  // The addresses are put into the copy, which goes back to Bank just on success; after a failure
  // Bank is unchanged. The copy is freed on both paths.
  const HWQ_STATUS status = _HwqDumraPreserveMacAddresses(Handle, copy, words);
  for (uint32_t i = 0; status == HWQ_SUCCESS && i < words; ++i) {
    Bank[2 * i] = static_cast<uint8_t>(copy[i]);
    Bank[2 * i + 1] = static_cast<uint8_t>(copy[i] >> 8);
  }
  HwqFreeMemory(copy, __FILE__, __LINE__);
  return status;
}

HWQ_STATUS _HwqDumraGetSectionPointerWord(HWQ_ADAPTER_HANDLE, uint32_t Section, uint8_t* Word) {
  // sizeof equals the number of entries because each is one byte, so ids 0 to 33 are accepted.
  if (Word == nullptr || Section >= sizeof kSectionPointerWords) return HWQ_INVALID_PARAMETER;
  *Word = kSectionPointerWords[Section];
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraReadFlashSector(HWQ_ADAPTER_HANDLE Handle, uint32_t Sector, uint8_t* Buffer,
                                    uint32_t* Size) {
  if (Buffer == nullptr || Size == nullptr) {
    HwqDebugPrint(kBlankTrace, "_HwqDumraReadFlashSector error: Invalid argument\n");
    return HWQ_INVALID_PARAMETER;
  }
  // Size is both input and output: the caller passes the capacity, and after a full read it holds
  // 4096. An error midway leaves it unchanged with the buffer partly filled.
  if (*Size < kSectorBytes) {
    HwqDebugPrint(kBlankTrace, "_HwqDumraReadFlashSector error: buffer too small\n");
    return HWQ_FLASH_READ_FAILED;
  }
  for (uint32_t i = 0; i < kSectorBytes; ++i) {
    const HWQ_STATUS status = _HwqDumraReadFlash8(Handle, Sector * kSectorBytes + i, &Buffer[i]);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kBlankTrace, "_HwqDumraReadFlashSector error: flash read failed");
      return status;
    }
  }
  *Size = kSectorBytes;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraEraseFlashSector(HWQ_ADAPTER_HANDLE Handle, uint32_t Sector) {
  // The erase command is written just after the flash has become idle. The sector number goes into
  // the register from bit 18 upwards, together with the erase bit.
  if (_HwqDumraFlashStaysBusy(Handle)) {
    HwqDebugPrint(kBlankTrace,
                  "Flash is busy (or you are in the normal programming mode)and is not clearing. "
                  "Erase did not succeed.\n");
    return HWQ_FLASH_WRITE_FAILED;
  }
  (void)HwqWriteMacRegister32(Handle, DUMRA_GLNVM_FLA, Sector << 18 | kSectorEraseBit);
  // The delay comes before the first look at the busy bit, so even a quick erase takes at least 10
  // ms.
  for (uint32_t i = 0; i < kSectorErasePolls; ++i) {
    HwqDelayMilliseconds(kSectorErasePollMs);
    if ((HwqReadMacRegister(Handle, DUMRA_GLNVM_FLA) & kSectorBusyBit) == 0) return HWQ_SUCCESS;
  }
  return HWQ_FLASH_WRITE_FAILED;
}

HWQ_STATUS _HwqDumraWriteFlashSector(HWQ_ADAPTER_HANDLE Handle, uint32_t Sector,
                                     const uint8_t* Buffer, uint32_t Size) {
  if (Buffer == nullptr || Size < kSectorBytes) {
    HwqDebugPrint(kBlankTrace, "_HwqDumraWriteFlashSector: InvalidParameter\n");
    return HWQ_INVALID_PARAMETER;
  }
  // The erase empties the whole sector, so Buffer must hold all 4096 bytes, including those that
  // are not meant to change. If a later byte write fails, the sector stays partly written. Bytes
  // past the first 4096 are ignored.
  HWQ_STATUS status = _HwqDumraEraseFlashSector(Handle, Sector);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "_HwqDumraWriteFlashSector: error erasing sector: %x\n", Sector);
    return status;
  }
  for (uint32_t i = 0; i < kSectorBytes; ++i) {
    status = _HwqDumraWriteFlash8(Handle, Sector * kSectorBytes + i, Buffer[i]);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kBlankTrace, "_HwqDumraWriteFlashSector: error writing sector: %x, byte: %x\n",
                    Sector, i);
      return status;
    }
  }
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraBlankFlashGetShadowRamBank(HWQ_ADAPTER_HANDLE Handle, uint32_t* Bank) {
  if (Bank == nullptr) {
    HwqDebugPrint(kBlankTrace, "ERROR: Invalid parameter\n");
    return HWQ_INVALID_PARAMETER;
  }
  uint16_t first = 0, second = 0;
  HWQ_STATUS status = HwqReadFlash16(Handle, 0, &first);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "ERROR: Flash read failed\n");
    return status;
  }
  status = HwqReadFlash16(Handle, kBankBytes, &second);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "ERROR: flash read failed\n");
    return status;
  }
  // Two marked banks leave no way to choose, so this is an error, unlike in the driver path, which
  // takes the first one. When neither is marked, the second bank is chosen.
  if (DumraBankMarked(first) && DumraBankMarked(second)) {
    HwqDebugPrint(kBlankTrace, "ERROR: both banks marked valid\n");
    return HWQ_FLASH_BAD_INDEX;
  }
  *Bank = DumraBankMarked(first) ? 0 : kBankBytes;
  return HWQ_SUCCESS;
}

// Bit 15 of a pointer word tells the two kinds apart. A result of zero means that the section lies
// in the shadow RAM; otherwise it is the section's sector number.
HWQ_STATUS _HwqDumraBlankFlashIsSectionInShadowRam(HWQ_ADAPTER_HANDLE, uint16_t Pointer,
                                                   uint32_t* Sectors) {
  if (Sectors == nullptr) return HWQ_INVALID_PARAMETER;
  *Sectors = (Pointer & 0x8000) != 0 ? (Pointer & 0x7FFFu) : 0;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraBlankFlashGetSectionPointer(HWQ_ADAPTER_HANDLE Handle, uint32_t Section,
                                                uint32_t* Offset) {
  const char* name = "_HwqDumraBlankFlashGetSectionPointer";
  if (Offset == nullptr) {
    HwqDebugPrint(kBlankTrace, "%s: invalid parameter\n", name);
    return HWQ_INVALID_PARAMETER;
  }
  uint32_t bank = 0, sectors = 0;
  uint8_t word = 0;
  uint16_t pointer = 0;
  HWQ_STATUS status = _HwqDumraBlankFlashGetShadowRamBank(Handle, &bank);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "%s: failed to get Shadow RAM pointer\n", name);
    return status;
  }
  status = _HwqDumraGetSectionPointerWord(Handle, Section, &word);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "%s: failed to get Auto Generated Pointers module pointer\n", name);
    return status;
  }
  // Pointer words are numbered in 16-bit units, hence the doubling: word 0x2F is read at byte 0x5E
  // of the bank.
  status = HwqReadFlash16(Handle, bank + 2u * word, &pointer);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "%s: flash read failed\n", name);
    return status;
  }
  // The kind of pointer decides the unit. 0x8040 names sector 0x40 and becomes flash offset
  // 0x40000, independent of the bank; 0x0200 is a word offset and becomes bank + 0x400.
  status = _HwqDumraBlankFlashIsSectionInShadowRam(Handle, pointer, &sectors);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "%s: error recognizing module pointer\n", name);
    return status;
  }
  *Offset = sectors != 0 ? sectors * kSectorBytes : bank + 2u * pointer;
  return HWQ_SUCCESS;
}

HWQ_STATUS _HwqDumraBlankFlashCalculateChecksum(HWQ_ADAPTER_HANDLE Handle, uint16_t* Checksum) {
  if (Checksum == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t bank = 0, vpd = 0, alt = 0;
  HWQ_STATUS status = _HwqDumraBlankFlashGetShadowRamBank(Handle, &bank);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "Failed to get Shadow RAM pointer\n");
    return status;
  }
  // Both sections are located before the sum starts, because their contents are left out of it.
  // One that lies outside the bank never matches an offset in the loop, so nothing is skipped for
  // it.
  status = _HwqDumraBlankFlashGetSectionPointer(Handle, kVpdSection, &vpd);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "Failed to get VPD pointer\n");
    return status;
  }
  status = _HwqDumraBlankFlashGetSectionPointer(Handle, kAltAutoLoadSection, &alt);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "Failed to get PCIe ALT Auto-Load pointer\n");
    return status;
  }
  uint16_t sum = 0;
  const uint32_t end = bank + kBankBytes;
  for (uint32_t o = bank; o < end; o += 2) {
    // The checksum word itself does not count; otherwise the result would depend on the old
    // checksum.
    if (o == bank + kChecksumByte) o += 2;
    if (o == vpd) {
      o += kSkippedAreaBytes;
      // A skipped area can reach the end of the bank, and without this exit the next read would
      // fall beyond it.
      if (o >= end) break;
    }
    if (o == alt) {
      o += kSkippedAreaBytes;
      if (o >= end) break;
    }
    uint16_t word = 0;
    status = _HwqDumraReadFlash16(Handle, o, &word);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kBlankTrace, "Failed to read flash at offset: %x\n", o);
      break;
    }
    // The cast keeps the sum to 16 bits, so carries out of the top are dropped. The checksum is
    // then what is missing to 0xBABA: a sum of 0x1234 gives 0xA886.
    sum = static_cast<uint16_t>(sum + word);
  }
  *Checksum = static_cast<uint16_t>(kChecksumTotal - sum);
  // After a failed read Checksum has still been set, from a partial sum, so callers must look at
  // the status first.
  return status;
}

HWQ_STATUS _HwqDumraBlankFlashUpdateChecksum(HWQ_ADAPTER_HANDLE Handle) {
  uint32_t bank = 0;
  uint16_t checksum = 0;
  HWQ_STATUS status = _HwqDumraBlankFlashGetShadowRamBank(Handle, &bank);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "Failed to get Shadow Ram pointer\n");
    return status;
  }
  status = _HwqDumraBlankFlashCalculateChecksum(Handle, &checksum);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "Failed calculate checksum\n");
    return status;
  }
  uint8_t sector[kSectorBytes];
  uint32_t size = sizeof sector;
  const uint32_t at = bank + kChecksumByte;
  // Flash is rewritten by whole sectors, so the one holding the checksum is read first and just
  // two bytes in it are replaced. It is sector 0 for the first bank and sector 16 for the second.
  status = _HwqDumraReadFlashSector(Handle, at / kSectorBytes, sector, &size);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "Failed to read flash sector\n");
    return status;
  }
  // The low byte goes to the lower address, matching how the words were read for the sum.
  sector[at % kSectorBytes] = static_cast<uint8_t>(checksum);
  sector[at % kSectorBytes + 1] = static_cast<uint8_t>(checksum >> 8);
  status = _HwqDumraWriteFlashSector(Handle, at / kSectorBytes, sector, size);
  if (status != HWQ_SUCCESS) HwqDebugPrint(kBlankTrace, "Failed to write new checksum\n");
  return status;
}

// The address goes into the valid bank, whichever it is.
HWQ_STATUS _HwqDumraBlankFlashWriteMacAddressByIndex(HWQ_ADAPTER_HANDLE Handle, uint32_t Type,
                                                     uint8_t* Address, uint32_t Index) {
  HwqDebugPrint(HWQ_DUMRA_TRACE_ENTRY, "Entering %s (MAC Address type: %d)\n",
                "_HwqDumraBlankFlashWriteMacAddressByIndex", Type);
  if (Address == nullptr) return HWQ_INVALID_PARAMETER;
  uint32_t first = 0, second = 0, bank = 0;
  HWQ_STATUS status = _HwqDumraGetMacAddressOffset(Handle, Type, Index, &first, &second,
                                                   nullptr, 0);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(kBlankTrace, "ERROR: Failed to get MAC address offset\n");
    return status;
  }
  status = _HwqDumraBlankFlashGetShadowRamBank(Handle, &bank);
  if (status != HWQ_SUCCESS) return status;
  uint8_t sector[kSectorBytes];
  // A value that no sector number can reach, so the first byte forces a read.
  uint32_t held = 0xFFFFFFFFu;
  // The lookup returns word offsets, which are doubled into bytes and placed within the valid
  // bank.
  uint32_t at = bank + first * 2;
  for (uint32_t k = 0; k < 6; ++k) {
    if (at / kSectorBytes != held) {
      uint32_t size = sizeof sector;
      status = _HwqDumraReadFlashSector(Handle, at / kSectorBytes, sector, &size);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(kBlankTrace, "ERROR: Failed to read Flash sector\n");
        return status;
      }
      held = at / kSectorBytes;
    }
    sector[at % kSectorBytes] = Address[k];
    ++at;
    // For this type the address is stored in two places: four bytes at the first offset and the
    // remaining two at the second.
    if (Type == kMacPortType && k == 3) at = bank + second * 2;
    // A sector is written back when the last byte is in or the next one falls elsewhere, so bytes
    // sharing a sector cost one erase. With type 3, bank 0 and word offsets 0x7FE and 0x800,
    // sector 0 is written after the fourth byte and sector 1 after the sixth.
    if (k == 5 || at / kSectorBytes != held) {
      status = _HwqDumraWriteFlashSector(Handle, held, sector, kSectorBytes);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(kBlankTrace, "ERROR: Failed to replace Flash sector\n");
        return status;
      }
    }
  }
  return HWQ_SUCCESS;
}

// Q102: the image byte by byte; erased bytes (0xFF) are skipped.
HWQ_STATUS _HwqDumraWriteFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                      uint32_t Flags, HWQ_PROGRESS_CALLBACK Progress) {
  if (Image == nullptr) return HWQ_INVALID_PARAMETER;
  uint8_t all = 0xFF;
  // Blank means that the first ten bytes are all 0xFF. This must be found out before the erase,
  // after which any flash would look blank. A read that leaves byte at zero makes the flash count
  // as not blank.
  for (uint32_t i = 0; i < 10; ++i) {
    uint8_t byte = 0;
    (void)HwqReadFlash8(Handle, i, &byte);
    all &= byte;
  }
  const bool was_blank = all == 0xFF;
  HWQ_STATUS status = HWQ_SUCCESS;
  // The addresses are taken from the device, so this has to happen before the erase. They are
  // written into the caller's Image, which is changed by the call.
  if (!was_blank && (Flags & kImageFlagAsIs) == 0) {
    uint8_t* start = nullptr;
    uint32_t size = 0;
    status = _HwqDumraGetModuleFromComboImage(Handle, 0, Image, Length, &start, &size);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kBlankTrace, "ERROR: Problem geting SR module pointer\n");
      return status;
    }
    status = _HwqDumraPreserveMacAddressesInBytes(Handle, start, size);
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kBlankTrace, "ERROR: Can not update image to write");
      return status;
    }
  }
  if ((Flags & kImageFlagErase) != 0) {
    // The first success ends the attempts; after ten failures the last status is returned and no
    // byte has been programmed.
    for (uint32_t attempt = 0; attempt < kBlankEraseAttempts; ++attempt) {
      status = HwqEraseFlashImage(Handle);
      if (status == HWQ_SUCCESS) break;
    }
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(kBlankTrace, "ERROR: Flash erase failed\n");
      return status;
    }
    HwqDelayMicroseconds(100);
  }
  uint8_t dummy = 0;
  (void)HwqReadFlash8(Handle, 0, &dummy);
  (void)HwqFlashWriteEnable(Handle);
  // Stops at the first byte that fails; writing is disabled afterwards in either case.
  for (uint32_t j = 0; status == HWQ_SUCCESS && j < Length; ++j) {
    // Progress is reported once per 10,000 bytes, starting with 0, and the product is formed in 64
    // bits so that a long image cannot overflow it.
    if (Progress != nullptr && j % kBlankProgressEvery == 0)
      _HwqReportFlashProgress(Progress, static_cast<uint32_t>(uint64_t{j} * 100 / Length));
    // An erased byte already reads 0xFF. If the erase was not asked for, the old content stays at
    // these positions.
    if (Image[j] == 0xFF) continue;
    status = _HwqDumraEmpWriteFlash8(Handle, j, Image[j]);
    if (status == HWQ_RESOURCE_NOT_AVAILABLE) status = HWQ_FLASH_WRITE_FAILED;
  }
  (void)HwqFlashWriteDisable(Handle);
  // The preserved addresses changed the image, so the checksum it came with no longer fits. A
  // flash that was blank, or an image written as is, keeps the image's own checksum.
  if (status == HWQ_SUCCESS && !was_blank && (Flags & kImageFlagAsIs) == 0) {
    status = _HwqDumraBlankFlashUpdateChecksum(Handle);
    if (status != HWQ_SUCCESS) HwqDebugPrint(kBlankTrace, "ERROR: Failed to update checksum\n");
  }
  return status;
}

HWQ_STATUS _HwqDumraWriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                    HWQ_PROGRESS_CALLBACK Progress) {
  // Passing the erase flag alone means that MAC addresses are preserved and the checksum renewed
  // unless the flash was blank.
  return _HwqDumraWriteFlashImageEx(Handle, Image, Length, kImageFlagErase, Progress);
}

}  // extern "C"
