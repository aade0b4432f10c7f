// Writing the G131's flash modules: a module write (a new firmware goes to the free area and
// the firmware authenticates it through the update control register), a module update, and the
// protected, shared and plain image writes built on them.
#include <cstring>

#include "belmu_flash.h"

namespace {

// Pause between two polls, and also the wait between the trigger and the first poll.
constexpr uint32_t kAuthenticationPollMs = 200;
// Counts the pauses only, not the time of the register reads. Steps of 200 from 0 through 5000
// make up to 26 polls, so with the first wait a timeout is reported after about 5.4 seconds.
constexpr uint32_t kAuthenticationLimitMs = 5000;
// Word index inside the firmware module, that is, its bytes 82 and 83.
constexpr uint32_t kMdnsWord = 0x29;

// Puts the word together from single bytes, so neither the host's byte order nor an odd address in
// the image matters.
uint16_t LittleWord(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

// The firmware update: the new image is in the free area; the firmware authenticates it.
HWQ_STATUS UpdateFirmware(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint8_t* data,
                          uint32_t length) {
  BelmuFlashTrace("Upgrading EMP Image - redirecting writes to 1st free area\n");
  // A new update may start only when the former one has left DONE set. The trigger below clears
  // that bit and the poll waits for it to return.
  if ((BelmuFlashRead(handle, BELMU_REG_FIRMWARE_UPDATE) & BELMU_FWUPD_DONE) == 0) {
    BelmuFlashTrace("Previous FW update not succeeded.\n");
    return HWQ_FIRMWARE_AUTHENTICATION_FAILED;
  }
  BelmuFlashTrace("Previous FW update succeeded.\n");
  if ((BelmuFlashRead(handle, BELMU_FLASH_EECD) & BELMU_EECD_DUMP_DONE) == 0) {
    // Nothing was written: the caller must not take the update for done.
    BelmuFlashTrace("Previous EEPROM dump not succeeded.\n");
    return HWQ_FLASH_WRITE_FAILED;
  }
  BelmuFlashTrace("Previous EEPROM dump succeeded.\n");
  BelmuFlashTrace("Storing current MAC address.\n");
  // The address is saved before the flash is written and goes back only after the new image is
  // authenticated. If it can't be read, the update stops here, before its first write.
  uint8_t mac[6] = {};
  HWQ_STATUS status = HwqReadMacAddressFromEeprom(handle, 0, mac);
  if (status != HWQ_SUCCESS) {
    BelmuFlashTrace("Error: Cannot read MAC address!\n");
    return status;
  }
  BelmuFlashTrace("Writing new image to free area\n");
  status = HwqWriteFlashRegion(handle, data, length, offset, nullptr);
  if (status != HWQ_SUCCESS) {
    BelmuFlashTrace("Writing flash region failed.\n");
    return status;
  }
  BelmuFlashTrace("Triggering the update\n");
  // One write sets START and clears DONE. Were DONE left set, the first poll could take the former
  // update's flag for the end of this one.
  const uint32_t control = BelmuFlashRead(handle, BELMU_REG_FIRMWARE_UPDATE);
  BelmuFlashWrite(handle, BELMU_REG_FIRMWARE_UPDATE,
                  (control | BELMU_FWUPD_START) & ~BELMU_FWUPD_DONE);
  HwqDelayMilliseconds(kAuthenticationPollMs);
  BelmuFlashTrace("Waiting for authentication\n");
  uint32_t value = 0;
  bool finished = false;
  for (uint32_t waited = 0; waited <= kAuthenticationLimitMs; waited += kAuthenticationPollMs) {
    value = BelmuFlashRead(handle, BELMU_REG_FIRMWARE_UPDATE);
    if (value & BELMU_FWUPD_DONE) {
      finished = true;
      break;
    }
    HwqDelayMilliseconds(kAuthenticationPollMs);
  }
  if (!finished) {
    BelmuFlashTrace("FW authentication timeout.\n");
    return HWQ_FIRMWARE_AUTHENTICATION_TIMEOUT;
  }
  BelmuFlashTrace("FW Image authentication finished.\n");
  // Looked at only once DONE has been seen, and in the same value, so both bits come from one
  // register read.
  if (value & BELMU_FWUPD_REJECTED) {
    BelmuFlashTrace("Bad FW image!\n");
    return HWQ_FLASH_AUTHENTICATION_FAILED;
  }
  BelmuFlashTrace("FW image authenticated.\n");
  BelmuFlashTrace("Reverting MAC Address\n");
  // The checksums come after the address because writing it changes the EEPROM's contents. A
  // failure in either step is returned, although the new firmware has been authenticated by then.
  status = HwqWriteMacAddressToEeprom(handle, 0, mac);
  if (status == HWQ_SUCCESS) status = HwqUpdateAllChecksums(handle);
  return status;
}

void ModuleError(uint32_t module) {
  HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: Problem updating module %x\n", module);
}

}  // namespace

extern "C" {

// Writes a module to a flash offset the caller has already looked up. For the firmware that must
// be the free area's offset, since UpdateFirmware writes there and then has the image
// authenticated; other modules are written at the offset with no such step.
HWQ_STATUS _HwqG131WriteFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module,
                                    uint32_t FlashOffset, uint8_t* Data, uint32_t Length) {
  HWQ_STATUS status;
  if (Data == nullptr || !_HwqG131IsFlashModuleSupported(Handle, Module)) {
    BelmuFlashTrace("Flash module not supported.\n");
    status = HWQ_INVALID_PARAMETER;
  } else if (Module != BELMU_MODULE_FIRMWARE) {
    status = HwqWriteFlashRegion(Handle, Data, Length, FlashOffset, nullptr);
    if (status != HWQ_SUCCESS) BelmuFlashTrace("Writing flash region failed.\n");
  } else {
    status = UpdateFirmware(Handle, FlashOffset, Data, Length);
  }
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: _HwqG131WriteFlashModule returned %x\n", status);
  }
  return status;
}

// Prepares the bytes to write, finds their target and passes both to _HwqG131WriteFlashModule.
// `Offset` counts from the module's start. After the argument checks each step depends on `status`
// instead of returning, so the buffer is freed at a single place.
HWQ_STATUS _HwqG131UpdateFlashModuleAt(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint32_t Offset,
                                       uint8_t* Data, uint32_t Length) {
  if (!_HwqG131IsFlashModuleSupported(Handle, Module)) {
    BelmuFlashTrace("Error: Flash module not supported.\n");
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: _HwqG131UpdateFlashModule returned %x\n",
                  HWQ_INVALID_PARAMETER);
    return HWQ_INVALID_PARAMETER;
  }
  if (Data == nullptr || Length == 0) return HWQ_INVALID_PARAMETER;
  HWQ_STATUS status = HWQ_SUCCESS;
  uint8_t* buffer = nullptr;
  uint32_t bytes = Length;
  if (Offset == 0) {
    buffer = static_cast<uint8_t*>(HwqAllocateMemory(Length, __FILE__, __LINE__));
    if (buffer == nullptr) {
      status = HWQ_RESOURCE_ALLOCATION_FAILED;
    } else {
      memcpy(buffer, Data, Length);
    }
  } else {
    // An update inside a module: the module as it is, with the data laid over it at the
    // offset, written back whole from the module's start so that nothing before or after the
    // data is lost to the sector erase.
    uint32_t size = 0;
    // The size is needed first, as data that would end past the module is refused; data ending
    // exactly at its end is accepted.
    status = _HwqG131GetFlashModuleSize(Handle, Module, &size);
    if (status != HWQ_SUCCESS) {
      BelmuFlashTrace("Error reading module size.\n");
    } else if (uint64_t{Offset} + Length > size) {
      BelmuFlashTrace("Error: Requested Offset is bigger than BufferSize.\n");
      status = HWQ_INVALID_PARAMETER;
    } else {
      // From here the write covers the whole module. With a module of 0x1000 bytes, an offset of
      // 0x100 and 0x20 bytes of data, 0x1000 bytes are read, 0x100 to 0x11F are replaced and all
      // 0x1000 go back.
      bytes = size;
      buffer = static_cast<uint8_t*>(HwqAllocateMemory(bytes, __FILE__, __LINE__));
      if (buffer == nullptr) {
        status = HWQ_RESOURCE_ALLOCATION_FAILED;
      } else {
        // 0xFF is what erased flash reads as, so a byte the module read didn't fill would go back
        // as erased.
        memset(buffer, 0xFF, bytes);
        status = _HwqG131ReadFlashModule(Handle, Module, 0, buffer, bytes);
        if (status != HWQ_SUCCESS) {
          HwqDebugPrint(BELMU_DEBUG_FLASH, "Error reading module %d.\n", Module);
        } else {
          memcpy(buffer + Offset, Data, Length);
        }
      }
    }
  }
  uint32_t target = 0;
  if (status == HWQ_SUCCESS) {
    // New firmware is aimed at the free area, not at the copy in use. The free-area pointer must
    // therefore be right before a firmware update is asked for; _HwqG131WriteProtectedFlashImageEx
    // sets it for that reason.
    const uint32_t at = Module == BELMU_MODULE_FIRMWARE ? BELMU_MODULE_FREE_AREA : Module;
    status = _HwqG131GetFlashModuleOffset(Handle, at, &target);
    if (status != HWQ_SUCCESS) BelmuFlashTrace("Could not get flash module offset.\n");
  }
  if (status == HWQ_SUCCESS) {
    status = _HwqG131WriteFlashModule(Handle, Module, target, buffer, bytes);
    if (status != HWQ_SUCCESS)
      HwqDebugPrint(BELMU_DEBUG_FLASH, "Error writing module %d.\n", Module);
  }
  if (buffer != nullptr) HwqFreeMemory(buffer, __FILE__, __LINE__);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: _HwqG131UpdateFlashModule returned %x\n", status);
  }
  return status;
}

HWQ_STATUS _HwqG131UpdateFlashModule(HWQ_ADAPTER_HANDLE Handle, uint32_t Module, uint8_t* Data,
                                     uint32_t Length) {
  return _HwqG131UpdateFlashModuleAt(Handle, Module, 0, Data, Length);
}

// Writes the option ROM and the firmware of a combo image and moves the free-area pointer around
// the firmware update. The order depends on size: a ROM no larger than the device's goes first, a
// larger one after the firmware. Once a step fails, `status` keeps the later ones from running.
HWQ_STATUS _HwqG131WriteProtectedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                              uint32_t Length, uint32_t Flags,
                                              HWQ_PROGRESS_CALLBACK Progress) {
  _HwqReportFlashProgress(Progress, 0);
  HWQ_STATUS status = HWQ_SUCCESS;
  uint8_t* rom = nullptr;
  uint32_t rom_size = 0;
  bool rom_pending = false;
  // Flag 0x4 leaves the option ROM alone, as does a device that doesn't support the module.
  // Progress moves to 30 all the same, so the bar runs alike on each path.
  if (!_HwqG131IsFlashModuleSupported(Handle, BELMU_MODULE_OPTION_ROM) || (Flags & 0x4) != 0) {
    _HwqReportFlashProgress(Progress, 30);
  } else {
    status = _HwqG131GetModuleFromComboImage(Handle, BELMU_MODULE_OPTION_ROM, Image, Length, &rom,
                                             &rom_size);
    if (status == HWQ_FLASH_REGION_EMPTY) {
      HwqDebugPrint(BELMU_DEBUG_FLASH, "Warning: Empty module pointer %x\n",
                    BELMU_MODULE_OPTION_ROM);
      _HwqReportFlashProgress(Progress, 30);
      // An image without an option ROM is no error; the status is reset so that the firmware part
      // still runs.
      status = HWQ_SUCCESS;
    } else if (status != HWQ_SUCCESS) {
      HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: Problem getting module %x from combo image\n",
                    BELMU_MODULE_OPTION_ROM);
    } else {
      uint32_t device_rom = 0;
      status = _HwqG131GetFlashModuleSize(Handle, BELMU_MODULE_OPTION_ROM, &device_rom);
      if (status != HWQ_SUCCESS) {
        HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: Could not get module size: %x\n", status);
      } else if (device_rom >= rom_size) {
        status = _HwqG131UpdateFlashModule(Handle, BELMU_MODULE_OPTION_ROM, rom, rom_size);
        if (status != HWQ_SUCCESS) ModuleError(BELMU_MODULE_OPTION_ROM);
        _HwqReportFlashProgress(Progress, 30);
      } else {
        // This ROM needs more space than the present one takes up, so it waits until the new
        // firmware has been placed and authenticated.
        rom_pending = true;
      }
    }
  }
  // Also true when the ROM was left out or absent; it serves only to choose the progress value
  // after the firmware.
  const bool rom_done_first = !rom_pending;

  uint8_t* firmware = nullptr;
  uint32_t firmware_size = 0;
  if (status == HWQ_SUCCESS) {
    status = _HwqG131GetModuleFromComboImage(Handle, BELMU_MODULE_FIRMWARE, Image, Length,
                                             &firmware, &firmware_size);
    if (status == HWQ_FLASH_REGION_EMPTY) {
      HwqDebugPrint(BELMU_DEBUG_FLASH, "Warning: Empty module pointer %x\n", BELMU_MODULE_FIRMWARE);
      return HWQ_SUCCESS;
    }
    if (status != HWQ_SUCCESS) {
      HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: Problem getting module %x from combo image\n",
                    BELMU_MODULE_FIRMWARE);
    }
  }
  uint32_t device_fw = 0, image_fw = 0, image_free = 0;
  if (status == HWQ_SUCCESS) {
    status = _HwqG131GetFlashModuleOffset(Handle, BELMU_MODULE_FIRMWARE, &device_fw);
    if (status != HWQ_SUCCESS) BelmuFlashTrace("Could not get flash module offset.\n");
  }
  if (status == HWQ_SUCCESS) {
    status = _HwqG131GetFlashModuleOffsetFromImage(Handle, BELMU_MODULE_FIRMWARE, Image, Length,
                                                   &image_fw);
    if (status == HWQ_SUCCESS) {
      status = _HwqG131GetFlashModuleOffsetFromImage(Handle, BELMU_MODULE_FREE_AREA, Image, Length,
                                                     &image_free);
    }
    if (status != HWQ_SUCCESS) BelmuFlashTrace("Could not get flash module offset from buffer.\n");
  }
  uint32_t position = 0;
  // The lower of the image's firmware and free-area offsets, taken as the start of the space the
  // two areas share. Its uses below depend on `status`, so a failed lookup doesn't act on it.
  const uint32_t low = image_fw < image_free ? image_fw : image_free;
  if (status == HWQ_SUCCESS) {
    // Room between `low` and the device's present firmware. If that firmware starts at or below
    // `low` the room is 0, as the subtraction would otherwise wrap to a huge number.
    const uint32_t space = device_fw > low ? device_fw - low : 0;
    // Used when the new firmware fits below the present one: with `low` at 0x80000, the device's
    // firmware at 0xE0000 and 0x60000 new bytes, the room is exactly enough and the position stays
    // 0x80000.
    position = low;
    if (space < firmware_size) {
      uint32_t device_fw_size = 0;
      status = _HwqG131GetFlashModuleSize(Handle, BELMU_MODULE_FIRMWARE, &device_fw_size);
      if (status != HWQ_SUCCESS) BelmuFlashTrace("Could not get flash module size.\n");
      const uint32_t after_new = low + firmware_size, after_old = device_fw + device_fw_size;
      // Past the present firmware, so it isn't overwritten, and past a firmware of the new size at
      // `low`, so that area can become the free one. With `low` and the present firmware both at
      // 0x80000 and both sizes 0x60000, the position is 0xE0000.
      position = after_new > after_old ? after_new : after_old;
      uint32_t mdns = 0;
      // The word is read only if the firmware is long enough to hold it. A value of 0 or 0xFFFF
      // adds nothing to the space asked for below.
      if (uint64_t{kMdnsWord} * 2 + 2 <= firmware_size) {
        mdns = LittleWord(firmware + 2 * kMdnsWord);
      }
      if (mdns == 0xFFFF || mdns == 0) {
        BelmuFlashTrace("mDNS size is incorrect\n");
        mdns = 0;
      }
      uint32_t usable = 0;
      if (status == HWQ_SUCCESS) {
        status = HwqGetFlashSize(Handle, &usable);
        if (status != HWQ_SUCCESS) BelmuFlashTrace("Could not get correct flash size\n");
      }
      // An end exactly at the usable size still fits. A position of 0xE0000 with 0x60000 bytes
      // needs 0x140000, too much for a flash of 0x100000. The test runs before the pointer is
      // changed.
      if (status == HWQ_SUCCESS && usable < uint64_t{position} + firmware_size + mdns) {
        BelmuFlashTrace("Flash device too small\n");
        status = HWQ_FLASH_TOO_SMALL;
      }
    }
  }
  if (status == HWQ_SUCCESS) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "New FW pointer: %x\n", position);
    // The firmware update below takes the free area as its target, so the pointer has to name the
    // chosen position first. It is stored in 4 KB units with bit 15 set: 0xE0000 becomes 0xE0,
    // then 0x80E0.
    status = HwqWriteEeprom16(Handle, BELMU_WORD_FREE_AREA_POINTER,
                              static_cast<uint16_t>(position >> 12 | 0x8000));
    if (status != HWQ_SUCCESS) BelmuFlashTrace("New FPA pointer write failed.\n");
  }
  if (status == HWQ_SUCCESS) {
    status = _HwqG131UpdateFlashModule(Handle, BELMU_MODULE_FIRMWARE, firmware, firmware_size);
    if (status != HWQ_SUCCESS) ModuleError(BELMU_MODULE_FIRMWARE);
  }
  if (status == HWQ_SUCCESS) {
    // The area not just written becomes the free one. Firmware at `low` = 0x80000 with 0x60000
    // bytes leaves the free area at 0xE0000; firmware at 0xE0000 gives back 0x80000. Updates of
    // equal size thus alternate between two places.
    const uint32_t free_area = low == position ? low + firmware_size : low;
    HwqDebugPrint(BELMU_DEBUG_FLASH, "New FPA pointer: %x\n", free_area);
    status = HwqWriteEeprom16(Handle, BELMU_WORD_FREE_AREA_POINTER,
                              static_cast<uint16_t>(free_area >> 12 | 0x8000));
    if (status != HWQ_SUCCESS) {
      BelmuFlashTrace("Writing FPA pointer failed.\n");
    } else {
      // The size is in 4 KB units as well, but without bit 15: 0x60000 is stored as 0x60.
      status = HwqWriteEeprom16(Handle, BELMU_WORD_FREE_AREA_SIZE,
                                static_cast<uint16_t>(firmware_size >> 12));
      if (status != HWQ_SUCCESS) BelmuFlashTrace("Writing new FPA size failed.\n");
    }
  }
  if (status == HWQ_SUCCESS) {
    // 40 leaves a stretch for the ROM still to come; both orders meet at 70, and the shared write
    // goes on from there to 100.
    _HwqReportFlashProgress(Progress, rom_done_first ? 70 : 40);
    if (rom_pending) {
      status = _HwqG131UpdateFlashModule(Handle, BELMU_MODULE_OPTION_ROM, rom, rom_size);
      if (status != HWQ_SUCCESS) {
        ModuleError(BELMU_MODULE_OPTION_ROM);
      } else {
        _HwqReportFlashProgress(Progress, 70);
      }
    }
  }
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: _HwqG131WriteProtectedFlashImageEx returned %x\n",
                  status);
  }
  return status;
}

// Adds the shadow RAM to what the protected write does, and only if that succeeded. `Flags` go to
// it unchanged: it tests 0x4, while 0x2 is used here for the EEPROM write.
HWQ_STATUS _HwqG131WriteSharedFlashImageEx(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                           uint32_t Length, uint32_t Flags,
                                           HWQ_PROGRESS_CALLBACK Progress) {
  HWQ_STATUS status = _HwqG131WriteProtectedFlashImageEx(Handle, Image, Length, Flags, Progress);
  uint8_t* shadow = nullptr;
  uint32_t size = 0;
  if (status == HWQ_SUCCESS) {
    status = _HwqG131GetModuleFromComboImage(Handle, BELMU_MODULE_SHADOW_RAM, Image, Length,
                                             &shadow, &size);
    if (status == HWQ_FLASH_REGION_EMPTY) {
      HwqDebugPrint(BELMU_DEBUG_FLASH, "Warning: Empty module pointer %x\n",
                    BELMU_MODULE_SHADOW_RAM);
    } else if (status != HWQ_SUCCESS) {
      ModuleError(BELMU_MODULE_SHADOW_RAM);
    }
  }
  uint16_t* words = nullptr;
  const uint32_t count = size / 2;
  if (status == HWQ_SUCCESS) {
    words = static_cast<uint16_t*>(HwqAllocateMemory(count * 2, __FILE__, __LINE__));
    if (words == nullptr) status = HWQ_RESOURCE_ALLOCATION_FAILED;
  }
  if (status == HWQ_SUCCESS) {
    // The words go into a buffer of their own, as two of them are replaced before the write and
    // the caller's image must stay as it is. The replacements are the values the protected write
    // has just stored, so this part has to run after it.
    for (uint32_t w = 0; w < count; ++w) words[w] = LittleWord(shadow + 2 * w);
    // The device's module map stays: the image's free-area pointer and size are its own.
    (void)HwqReadEeprom16(Handle, BELMU_WORD_FREE_AREA_POINTER,
                          &words[BELMU_WORD_FREE_AREA_POINTER]);
    (void)HwqReadEeprom16(Handle, BELMU_WORD_FREE_AREA_SIZE, &words[BELMU_WORD_FREE_AREA_SIZE]);
    HwqDebugPrint(0xC0000, "Writing EEPROM portion of shared flash image.\n");
    status = HwqWriteEepromImage(Handle, words, count, (Flags & 0x2) ? 1 : 0, nullptr);
    if (status != HWQ_SUCCESS) ModuleError(BELMU_MODULE_SHADOW_RAM);
  }
  if (words != nullptr) HwqFreeMemory(words, __FILE__, __LINE__);
  if (status == HWQ_SUCCESS) _HwqReportFlashProgress(Progress, 100);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(BELMU_DEBUG_FLASH, "Error: _HwqG131WriteSharedFlashImageEx returned %x\n",
                  status);
  }
  return status;
}

// Erases the flash and writes the image from offset 0. Unlike the module writes it carries nothing
// over from the device: neither the MAC address nor the free-area words are saved.
HWQ_STATUS _HwqG131WriteFlashImage(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image, uint32_t Length,
                                   HWQ_PROGRESS_CALLBACK Progress) {
  HwqDebugPrint(0x10000, "Entering _HwqG131WriteFlashImage\n");
  uint32_t usable = 0;
  HWQ_STATUS status = HwqGetFlashSize(Handle, &usable);
  if (status != HWQ_SUCCESS) {
    HwqDebugPrint(0x880000, "Flash size cannot be defined\n");
    return status;
  }
  // Tested before the erase, so an image that is missing, empty or too long leaves the present
  // contents in place. A length equal to the usable size is accepted.
  if (Image == nullptr || Length == 0 || Length > usable) {
    BelmuFlashTrace("Flash image doesn't fit flash device\n");
    return HWQ_FLASH_BAD_IMAGE;
  }
  status = HwqEraseFlashImage(Handle);
  if (status != HWQ_SUCCESS) {
    BelmuFlashTrace("Flash region cannot be erased\n");
    return status;
  }
  // The former contents are gone by now, so a failure here leaves no earlier image to fall back
  // on.
  status = _HwqFlswWriteFlashData(Handle, 0, Length, Image, Progress);
  if (status != HWQ_SUCCESS) BelmuFlashTrace("Flash region cannot be written\n");
  return status;
}

// Gives the plain image write the signature of the shared one, for the device whose table asks for
// it. Flags have no effect: 0x4, for one, doesn't keep the option ROM out, since the image is
// written whole.
HWQ_STATUS _HwqG131WriteSharedFlashImageNoFlags(HWQ_ADAPTER_HANDLE Handle, uint8_t* Image,
                                                uint32_t Length, uint32_t Flags,
                                                HWQ_PROGRESS_CALLBACK Progress) {
  (void)Flags;
  return _HwqG131WriteFlashImage(Handle, Image, Length, Progress);
}

}  // extern "C"
