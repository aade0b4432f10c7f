// Mapping and identifying a gigabit adapter's flash: the window, the part and its size for each
// library MAC id, the size the EEPROM or the NVM configuration allows, and the flash opcode
// register of the parts whose controller erases the flash itself.
#include "belmu_flash.h"
#include "shared/sorvel_api.h"
#include "shared/sorvel_osdep.h"

namespace {

// Length of the first, temporary window, which serves only while the part is identified.
// HwqBelmuMapAndIdFlash then unmaps it and maps again at the final size.
constexpr uint32_t kFirstWindowBytes = 0x5555;
constexpr uint16_t kNoFlash = 0xFFFF;

void TraceFlashAddress(HWQ_ADAPTER_HANDLE handle) {
  const uint64_t address = handle->FlashInfo.PhysicalAddress;
  HwqDebugPrint(BELMU_DEBUG_OPEN, "Flash Address: %08X'%08X\n",
                static_cast<uint32_t>(address >> 32), static_cast<uint32_t>(address));
}

// Absence of flash is an error for some callers and a normal result for others, so the caller
// passes in the status to return. Both sizes become 0 either way, while PartInfo.Id is overwritten
// only when id is kNoFlash.
HWQ_STATUS NoFlash(HWQ_ADAPTER_HANDLE handle, uint16_t id, HWQ_STATUS answer) {
  HWQ_FLASH_INFO& f = handle->FlashInfo;
  f.PhysicalSize = 0;
  f.UsableSize = 0;
  f.FlashId = id;
  if (id == kNoFlash) f.PartInfo.Id = kNoFlash;
  return answer;
}

// The window of a chipset LAN: the chipset's flash controller, whose register 0 gives the LAN's
// region in 4 KB blocks.
HWQ_STATUS MapChipsetController(HWQ_ADAPTER_HANDLE handle) {
  HWQ_FLASH_INFO& f = handle->FlashInfo;
  TraceFlashAddress(handle);
  if (f.PhysicalAddress == 0) return HWQ_FLASH_DOES_NOT_EXIST;
  HwqDebugPrint(BELMU_DEBUG_OPEN, "Mapping H119 Flash Controller\n");
  void* window = nullptr;
  uint32_t length = BELMU_CHIPSET_FLASH_WINDOW_BYTES;
  const HWQ_STATUS status = HwqMmapAddress(&window, f.PhysicalAddress, &length);
  if (status != HWQ_SUCCESS) return status;
  // This window stays mapped after return and is held twice, here and in the shared code's
  // hardware structure, so both pointers have to change together.
  f.MappedWindow = window;
  BelmuHw(handle)->flash_address = window;
  HwqDebugPrint(BELMU_DEBUG_OPEN, "H119 Flash Controller Registers Mapped to: %8.8x",
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)));
  HwqDebugPrint(BELMU_DEBUG_OPEN, "Reading flash size from H119 flash controller register 0\n");
  const uint32_t region = sorvel_read_flash_reg(handle, window, 0);
  // Both fields are inclusive block numbers, hence the + 1 in the size. A register value of
  // 0x01FF0180 gives first 0x180 and last 0x1FF, so 0x80 blocks or 0x80000 bytes.
  const uint32_t first = region & 0x1FFF, last = (region >> 16) & 0x1FFF;
  // A region whose end lies before its start describes no flash.
  const uint32_t size = last >= first ? (last - first + 1) * 4096 : 0;
  HwqDebugPrint(BELMU_DEBUG_OPEN, "Flash Size = 0x%08x\n", size);
  // An empty region still ends in success with both sizes 0, so callers have to look at the size
  // and not only at the status.
  f.PhysicalSize = size;
  f.UsableSize = size;
  // Nothing is probed on this path: the id is a fixed value, and PartInfo.Id says that no table
  // part stands behind it.
  f.FlashId = 0xA086;
  f.PartInfo.Id = kNoFlash;
  return HWQ_SUCCESS;
}

// The shared and protected flash of MAC ids 30 and 31.
void IdentifySharedFlash(HWQ_ADAPTER_HANDLE handle) {
  HWQ_FLASH_INFO& f = handle->FlashInfo;
  const HWQ_STATUS detected = HwqDetectFlash(handle);
  const uint32_t eecd = BelmuFlashRead(handle, BELMU_FLASH_EECD);
  if (detected == HWQ_SUCCESS) {
    // For these MAC ids validity is a single EECD bit. When it is clear, the opcode register is
    // loaded from PartInfo instead of being left as it stands.
    if (!_HwqBelmuIsEepromValid(handle)) _HwqBelmuSetFlashOpcodesInRegisterSet(handle);
    return;
  }
  // Detection has failed, but the bank bit is set. A valid EEPROM lets the part be told from
  // registers alone; otherwise the trial runs, which programs flash bytes and overwrites the
  // shadow RAM, so it must stay the last choice here.
  if (eecd & BELMU_EECD_BANK1) {
    f.PartInfo.UnlockFlag = 1;
    _HwqSerialFlashUnlock(handle);
    if (_HwqBelmuIsEepromValid(handle)) {
      (void)_HwqBelmuGetConfiguredN101FlashIdAndSize(handle);
    } else {
      (void)_HwqBelmuGetN101FlashIdAndSize(handle);
    }
    return;
  }
  f.FlashId = 0x8086;
  f.PhysicalSize = 0x80000;
  f.UsableSize = 0;
  HwqDebugPrint(BELMU_DEBUG_OPEN,
                "Shared and protected flash. Reading configuration data from register set\n");
  (void)_HwqBelmuGetN101FlashIdFromRegisterSet(handle);
  // The register lookup passes its own id and size to HwqSetFlashInformation, so both values are
  // set again. _HwqBelmuEraseN101FlashImage relies on 0x8086 to refuse the erase.
  f.FlashId = 0x8086;
  f.PhysicalSize = 0x80000;
  uint32_t words = 0;
  (void)HwqGetEepromSize(handle, &words);
  HwqDebugPrint(BELMU_DEBUG_OPEN, "Validating and correcting EEPROM checksum\n");
  (void)sorvel_validate_nvm_checksum(BelmuHw(handle));
}

// Parallel identification: the JEDEC autoselect through the window.
void IdentifyParallel(HWQ_ADAPTER_HANDLE handle) {
  uint32_t size = 0;
  uint16_t id = kNoFlash;
  // A failure leaves FlashId and PhysicalSize as they were, and no status goes back to the caller.
  if (_HwqGetFlashIdAndSize(handle, &size, &id) != HWQ_SUCCESS) return;
  handle->FlashInfo.FlashId = id;
  handle->FlashInfo.PhysicalSize = size;
}

// Chooses the identification by MAC id: shared flash for G115 and G116, parallel for ids below
// G109 other than G104, and serial detection or the G131 register for the rest. The range tests
// depend on the numeric order of the ids.
void Identify(HWQ_ADAPTER_HANDLE handle, uint32_t id) {
  if (id == BELMU_ID_G115 || id == BELMU_ID_G116) {
    IdentifySharedFlash(handle);
    return;
  }
  if (id != BELMU_ID_G104 && id < BELMU_ID_G109) {
    IdentifyParallel(handle);
    return;
  }
  HWQ_STATUS status;
  // In flash mode 0 the size comes from a register field, so this branch needs no access through
  // the window.
  if (id >= BELMU_ID_G131 && HwqGetFlashMode(handle) == 0) {
    status = _HwqG131GetFlashIdAndSize(handle);
  } else {
    status = HwqDetectFlash(handle);
  }
  if (status != HWQ_SUCCESS && id == BELMU_ID_G118) {
    IdentifyParallel(handle);
    // IdentifyParallel returns nothing, so a nonzero PhysicalSize stands for its success;
    // otherwise the serial detection's error is kept.
    status = handle->FlashInfo.PhysicalSize != 0 ? HWQ_SUCCESS : status;
  }
  // The opcodes are taken from PartInfo, so they are written only once a part has been identified.
  if (status == HWQ_SUCCESS && id >= BELMU_ID_G126) _HwqBelmuSetFlashOpcodesInRegisterSet(handle);
}

// The size the configuration allows: the NVM configuration register of the newer parts.
uint32_t ConfiguredSize(HWQ_ADAPTER_HANDLE handle, uint32_t id, uint32_t identified) {
  // Returning the identified size makes the caller's comparison a no-op, so shared flash is never
  // cut down by configuration.
  if (id == BELMU_ID_G115 || id == BELMU_ID_G116) return identified;
  if (id < BELMU_ID_G128) return _HwqBelmuGetEepromFlashSize(handle);
  const uint32_t config = BelmuFlashRead(
      handle, id == BELMU_ID_G128 ? BELMU_REG_NVM_CONFIG_G128 : BELMU_REG_NVM_CONFIG);
  // A field value of 3 gives 0x80000, and with bit 13 clear 0x20000 comes off, leaving 0x60000.
  // Sizes below 0x40000 are not reduced, so the result cannot drop under 0x10000.
  uint32_t size = 0x10000u << ((config >> 8) & 0x7);
  if ((config & (1u << 13)) == 0 && size >= 0x40000) size -= 0x20000;
  return size;
}

// The length has to be that of the current mapping, since the first window and the final one
// differ. Clearing the pointer matters as well: HwqBelmuMapAndIdFlash takes a non-null window as
// proof that its work is done.
void UnmapFlashWindow(HWQ_ADAPTER_HANDLE handle, uint32_t length) {
  HWQ_FLASH_INFO& f = handle->FlashInfo;
  if (f.MappedWindow == nullptr) return;
  (void)HwqUnmapAddress(f.MappedWindow, f.PhysicalAddress, length);
  f.MappedWindow = nullptr;
}

}  // namespace

extern "C" {

// Works in two passes: a small window to identify the part, then a window of the usable size,
// which is the smaller of the identified and the configured size. Repeated calls return early with
// success once the flash is set up.
HWQ_STATUS HwqBelmuMapAndIdFlash(HWQ_ADAPTER_HANDLE Handle) {
  if (Handle == nullptr || BelmuHw(Handle) == nullptr) return HWQ_INVALID_PARAMETER;
  const uint32_t id = BelmuId(Handle);
  HWQ_FLASH_INFO& f = Handle->FlashInfo;
  HwqDebugPrint(BELMU_DEBUG_FLASH_ENTRY, "Entering HwqBelmuMapAndIdFlash, MacType: %x\n", id);
  if (id == BELMU_ID_G130 || (Handle->InitFlags & BELMU_INIT_FLASH) == 0) {
    return NoFlash(Handle, kNoFlash, HWQ_FLASH_DOES_NOT_EXIST);
  }
  const uint32_t mode = id == BELMU_ID_G131 ? HwqGetFlashMode(Handle) : 0;
  // The G131's window is unmapped at the end of this function, so a nonzero UsableSize, not the
  // window pointer, shows that an earlier call finished.
  if (id == BELMU_ID_G131 && mode != 2 && f.UsableSize != 0) return HWQ_SUCCESS;
  if (f.MappedWindow != nullptr) return HWQ_SUCCESS;
  // Mode 2 counts as a valid adapter without flash, so it reports success where the check above
  // reports an error.
  if (id == BELMU_ID_G131 && mode == 2) return NoFlash(Handle, kNoFlash, HWQ_SUCCESS);
  if ((id == BELMU_ID_G115 || id == BELMU_ID_G116) &&
      BelmuHw(Handle)->nvm.type != sorvel_nvm_flash_hw) {
    return NoFlash(Handle, 0, HWQ_SUCCESS);
  }
  if (BelmuIsChipsetLan(id) && !BelmuHw(Handle)->mac.alt_phy_board) {
    return MapChipsetController(Handle);
  }

  TraceFlashAddress(Handle);
  // The G131 may go on without an address because its accesses do not depend on the window.
  if (f.PhysicalAddress == 0 && id != BELMU_ID_G131) return HWQ_FLASH_DOES_NOT_EXIST;
  uint32_t mapped = 0;
  if (f.PhysicalAddress != 0) {
    void* window = nullptr;
    mapped = kFirstWindowBytes;
    const HWQ_STATUS status = HwqMmapAddress(&window, f.PhysicalAddress, &mapped);
    if (status != HWQ_SUCCESS) {
      // The G131 reaches its flash through the sequencer; the others need the window.
      if (id != BELMU_ID_G131) return status;
      mapped = 0;
    } else {
      f.MappedWindow = window;
      // Provisional value that covers just the first window while Identify runs; it is replaced
      // below.
      f.UsableSize = mapped;
    }
  }

  Identify(Handle, id);
  const uint32_t identified = f.PhysicalSize;
  f.PartInfo.Size = identified;
  if (f.MappedWindow != nullptr) {
    HwqDebugPrint(BELMU_DEBUG_OPEN, "Flash ID: %04X Size: %08X\n", f.FlashId, identified);
    // The first window has to go before the second is mapped, because MappedWindow can hold only
    // one and the lengths differ.
    UnmapFlashWindow(Handle, mapped);
  }

  uint32_t size = identified;
  const uint32_t configured = ConfiguredSize(Handle, id, identified);
  // Only the usable size is lowered. With 0x80000 identified and 0x60000 configured, 0x60000 bytes
  // are mapped while PhysicalSize keeps 0x80000.
  if (size > configured) {
    HwqDebugPrint(BELMU_DEBUG_OPEN,
                  "Physical flash size is larger than EEPROM setting - setting flash size to %d\n",
                  configured);
    size = configured;
  }
  // A size of 0 skips the mapping, and the function still returns success with UsableSize 0.
  if (f.PhysicalAddress != 0 && size != 0) {
    void* window = nullptr;
    uint32_t length = size;
    if (HwqMmapAddress(&window, f.PhysicalAddress, &length) == HWQ_SUCCESS) {
      f.MappedWindow = window;
      // HwqMmapAddress takes the length by pointer, so the value it leaves there becomes the size,
      // and the G131's unmapping below uses the same one.
      size = length;
    } else if (id != BELMU_ID_G131) {
      f.UsableSize = 0;
      return HWQ_FLASH_DOES_NOT_EXIST;
    }
  }
  f.UsableSize = size;
  f.FamilyWord = 0;

  if (id == BELMU_ID_G128 && f.MappedWindow != nullptr) {
    uint8_t value = 0;
    // This read is made for its effect on the part: the value and status are only traced, and a
    // failure does not change the result.
    const HWQ_STATUS status = HwqReadFlash8(Handle, 0, &value);
    HwqDebugPrint(BELMU_DEBUG_OPEN, "Workaround for first FLASH read: value 0x%02X (0x%08x)\n",
                  value, status);
  }
  if (id == BELMU_ID_G131) {
    _HwqG131SetFlashOperations(Handle);
    UnmapFlashWindow(Handle, size);
    // The G131 ends with the full physical size, not the configured one, and without a window.
    // This value is also what makes the next call return early.
    f.UsableSize = f.PhysicalSize;
  }
  return HWQ_SUCCESS;
}

// Uses one fixed table id and takes only the size from the hardware, a 3-bit code in bits 17 to
// 19. Code 4 gives 0x10000 << 4, or 0x100000 bytes; the range is 0x10000 to 0x800000.
HWQ_STATUS _HwqG131GetFlashIdAndSize(HWQ_ADAPTER_HANDLE Handle) {
  uint16_t id = 0xFAFA;
  const HWQ_FLASH_PART* row = nullptr;
  (void)HwqGetFlashPartInfo(&id, &row);
  const uint32_t code = (BelmuFlashRead(Handle, BELMU_REG_FLA) >> 17) & 0x7;
  return HwqSetFlashInformation(Handle, row, 0x10000u << code);
}

void _HwqBelmuSetFlashOpcodesInRegisterSet(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(0x90200,
                "Entering _HwqBelmuSetFlashOpcodesInRegisterSet - programming FLOP register\n");
  const HWQ_FLASH_PART& part = Handle->FlashInfo.PartInfo;
  const uint32_t id = BelmuId(Handle);
  // The sector erase opcode goes in bits 8 to 15 and the chip erase opcode in bits 0 to 7, so 0x20
  // and 0x60 give 0x2060.
  uint32_t value = static_cast<uint32_t>(part.SmallSectorEraseOpcode) << 8 | part.ChipEraseOpcode;
  if (id == BELMU_ID_G115 || id == BELMU_ID_G116) {
    // Bits 18 and 16 follow the layout that _HwqBelmuFillAndCommitShadowRam writes. An id starting
    // with 0xBF and 4096-byte sectors turns 0x2060 into 0x12060.
    if ((part.Id >> 8) != 0xBF) value |= 1u << 18;
    if (part.SmallSectorSize == 4096) value |= 1u << 16;
  } else if (id < BELMU_ID_G126) {
    return;
  }
  BelmuFlashWrite(Handle, BELMU_REG_FLOP, value);
  HwqDebugPrint(0x90200, "Wrote 0x%08X to FLOP offset 0x%08X register\n", value, BELMU_REG_FLOP);
}

bool _HwqBelmuIsEepromValid(HWQ_ADAPTER_HANDLE Handle) {
  HwqDebugPrint(BELMU_DEBUG_FLASH_ENTRY, "Entering _HwqBelmuIsEepromValid\n");
  const uint32_t id = BelmuId(Handle);
  if ((id == BELMU_ID_G115 || id == BELMU_ID_G116) &&
      BelmuHw(Handle)->nvm.type == sorvel_nvm_flash_hw) {
    return (BelmuFlashRead(Handle, BELMU_FLASH_EECD) & BELMU_EECD_SHARED_NVM_VALID) != 0;
  }
  HwqDebugPrint(BELMU_DEBUG_OPEN, "Validating EEPROM checksum\n");
  uint16_t checksum = 0, stored = 0;
  // A failed calculation or read counts as an invalid EEPROM, which makes the size lookup fall
  // back to its smallest value.
  if (HwqCalculateEepromSwChecksum(Handle, &checksum) != HWQ_SUCCESS) return false;
  if (HwqReadEeprom16(Handle, 0x3F, &stored) != HWQ_SUCCESS) return false;
  return checksum == stored;
}

// Decodes the size that the EEPROM configures, from a word and field that depend on the MAC id. An
// invalid EEPROM gives 0x10000, which then also caps what HwqBelmuMapAndIdFlash maps.
uint32_t _HwqBelmuGetEepromFlashSize(HWQ_ADAPTER_HANDLE Handle) {
  if (!_HwqBelmuIsEepromValid(Handle)) return 0x10000;
  const uint32_t id = BelmuId(Handle);
  uint16_t word = 0;
  uint32_t code = 0;
  if (id == BELMU_ID_G129) {
    (void)HwqReadEeprom16(Handle, 0x28, &word);
    code = (word >> 1) & 0x7;
  } else if (id < BELMU_ID_G131) {
    (void)HwqReadEeprom16(Handle, 0x0F, &word);
    // The field is three bits from G113 on and two bits, one position higher, before that. The
    // word 0x0400 therefore means code 4 (0x100000) on the former and code 2 (0x40000) on the
    // latter.
    code = id >= BELMU_ID_G113 ? (word >> 8) & 0x7 : (word >> 9) & 0x3;
  } else {
    (void)HwqReadEeprom16(Handle, 0x11, &word);
    code = word & 0x7;
    // Codes 0 to 2 all mean 0x10000 here, so the next size up is code 3, 0x80000.
    if (code < 3) return 0x10000;
  }
  uint32_t size = 0x10000u << code;
  if (id >= BELMU_ID_G128) {
    uint16_t adjust = 0;
    bool set;
    if (id == BELMU_ID_G128) {
      (void)HwqReadEeprom16(Handle, 0x0F, &adjust);
      set = (adjust & (1u << 5)) != 0;
    } else {
      (void)HwqReadEeprom16(Handle, 0x28, &adjust);
      set = (adjust & 1u) != 0;
    }
    // A clear bit takes 0x20000 off the larger sizes. On the G129, word 0x28 equal to 6 gives code
    // 3 with bit 0 clear, so 0x60000; equal to 7 it gives the full 0x80000.
    if (!set && size >= 0x40000) size -= 0x20000;
  }
  return size;
}

}  // extern "C"
