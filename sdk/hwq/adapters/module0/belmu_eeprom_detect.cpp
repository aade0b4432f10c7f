// Finding out what EEPROM an adapter has, on the first size query: the kind from the shared
// code's NVM type, the stored settings tried against the software checksum, the interface and
// address width found by trial writes to the last word, and the SPI size from the size word or
// a probe.
#include "belmu_eeprom.h"
#include "belmu_flash.h"
#include "hwq_eeprom_image.h"
#include "shared/sorvel_api.h"

namespace {

constexpr HWQ_DEBUG_MASK kDetect = 0x40200;
constexpr uint16_t kTestPattern = 0xA5A5;

// Returns a reference, so assignments through it change the adapter's own record.
HWQ_EEPROM_INFO& Info(HWQ_ADAPTER_HANDLE adapter) {
  return adapter->EepromInfo;
}

uint32_t KindOfNvmType(uint32_t type) {
  switch (type) {
    case sorvel_nvm_eeprom_microwire:
      return BELMU_EEPROM_MICROWIRE;
    case sorvel_nvm_flash_hw:
    case sorvel_nvm_flash_sw:
      return BELMU_EEPROM_EMULATED;
    case sorvel_nvm_none:
      return BELMU_EEPROM_NONE;
    // Any type not named above counts as SPI, the kind for which detection goes on to look for the
    // size.
    default:
      return BELMU_EEPROM_SPI;
  }
}

void TraceChecksum(bool valid) {
  HwqDebugPrint(kDetect, "Checksum is %s\n", valid ? "Correct" : "Incorrect");
}

bool EecdSaysPresent(HWQ_ADAPTER_HANDLE adapter) {
  // Starting from 0 makes a read that leaves the variable untouched count as absent.
  uint32_t eecd = 0;
  (void)HwqReadMacRegister32(adapter, BELMU_REG_EECD, &eecd);
  return (eecd & BELMU_EECD_PRESENT) != 0;
}

}  // namespace

extern "C" {

HWQ_STATUS _HwqBelmuGetEepromSize(HWQ_ADAPTER_HANDLE Handle, uint32_t* Size) {
  if (!HwqIsHandleValid(Handle, "belmu_eeprom", __LINE__)) return HWQ_INVALID_ADAPTER_HANDLE;
  if (Size == nullptr) return HWQ_INVALID_PARAMETER;
  // Answers 0 with success and leaves Detected clear, so a later call can still run the detection
  // once the NVM flag is set.
  if ((Handle->InitFlags & BELMU_INIT_NVM) == 0) {
    *Size = 0;
    return HWQ_SUCCESS;
  }
  if (!Info(Handle).Detected) {
    uint32_t index = 0;
    (void)HwqDebugMaskPushIfSet(BELMU_DEBUG_EEPROM, BELMU_DEBUG_OPEN, &index, 1);
    // A chipset LAN's NVM lies in the chipset flash: detection reads it through the window.
    const uint32_t id = BelmuId(Handle);
    // Mapping has to come before detection, which already reads through the window. The two device
    // ids named here go without it.
    if (BelmuIsChipsetLan(id) && Handle->DeviceId != 0xF0FC && Handle->DeviceId != 0xF0FD)
      (void)HwqBelmuMapAndIdFlash(Handle);
    _HwqBelmuDetectAndIdEeprom(Handle, 0);
    (void)HwqDebugMaskPopTo(BELMU_DEBUG_EEPROM, index);
  }
  *Size = Info(Handle).SizeInWords;
  return HWQ_SUCCESS;
}

void _HwqBelmuDetectAndIdEeprom(HWQ_ADAPTER_HANDLE Adapter, uint8_t SkipStoredSettings) {
  HwqDebugPrint(0x10200, "Entering _HwqBelmuDetectAndIdEeprom\n");
  uint32_t index = 0;
  (void)HwqDebugMaskPushIfSet(BELMU_DEBUG_OPEN, 0x40040, &index, 1);
  // Must come first: the switch below depends on the NVM type set here, and settings left by an
  // earlier detection have to be replaced.
  _HwqBelmuReinitializeNvmParameters(Adapter);
  sorvel_hw* hw = BelmuHw(Adapter);
  HWQ_EEPROM_INFO& info = Info(Adapter);
  switch (hw->nvm.type) {
    case sorvel_nvm_flash_hw:
    case sorvel_nvm_flash_sw:
      // For flash types the shared code's word count is final; neither the checksum result nor a
      // trial changes it.
      info.Detected = info.Present = 1;
      info.SizeInWords = hw->nvm.word_size;
      info.Kind = BELMU_EEPROM_EMULATED;
      (void)sorvel_validate_nvm_checksum(hw);
      HwqDebugPrint(kDetect, "Detected emulated eeprom type.\n");
      break;
    case sorvel_nvm_none:
      info.Present = 0;
      info.Kind = BELMU_EEPROM_NONE;
      info.SizeInWords = 0;
      break;
    default: {
      // The trials read and write through the public word functions, which must see the size
      // under test rather than start another detection.
      info.Detected = info.Present = 1;
      const bool workable =
          SkipStoredSettings ? false : _HwqBelmuAreStoredSettingsWorkable(Adapter);
      if (!workable) {
        _HwqBelmuDetermineEepromType(Adapter);
        if (info.Kind == BELMU_EEPROM_SPI) {
          HwqDebugPrint(kDetect, "SPI EEPROM Detected\n");
          _HwqBelmuDetectSpiEepromSize(Adapter);
        } else {
          // Microwire needs no probe because its size follows from the address width and was set
          // along with it.
          HwqDebugPrint(kDetect, "Non-SPI EEPROM Detected. Skipping size detection.\n");
        }
      }
      HwqDebugPrint(BELMU_DEBUG_OPEN, "EepromSize: %d\n", info.SizeInWords);
      info.Present = 1;
      break;
    }
  }
  // Set for each outcome, including no EEPROM, so that _HwqBelmuGetEepromSize does not start over
  // on its next call.
  info.Detected = 1;
  (void)HwqDebugMaskPopTo(BELMU_DEBUG_OPEN, index);
}

// Takes the shared code's settings into EepromInfo and accepts them if the software checksum comes
// out right, if need be after one change of address width. It writes nothing to the EEPROM, unlike
// the trials that follow a false result.
bool _HwqBelmuAreStoredSettingsWorkable(HWQ_ADAPTER_HANDLE Adapter) {
  HwqDebugPrint(0x50200, "Entering _HwqBelmuAreStoredSettingsWorkable\n");
  const uint32_t id = BelmuId(Adapter);
  if (id >= BELMU_ID_G113 && id != BELMU_ID_H121 && !EecdSaysPresent(Adapter)) {
    HwqDebugPrint(kDetect,
                  "HW does not believe EEPROM is present and valid. Flagging settings as "
                  "unworkable.\n");
    return false;
  }
  _HwqBelmuCopyEepromSettings(Adapter);
  // Ids below G109 are accepted without a checksum test, so the trials are reached for them only
  // when the stored settings are skipped.
  if (id < BELMU_ID_G109) return true;
  HwqDebugPrint(kDetect, "Verifying EEPROM checksum\n");
  bool valid = _HwqBelmuIsEepromChecksumValid(Adapter);
  TraceChecksum(valid);
  if (!valid) {
    // The other SPI address width, once.
    sorvel_hw* hw = BelmuHw(Adapter);
    // Width and page size change together: 8 bits with 8-byte pages becomes 16 bits with 32-byte
    // pages, and any other width becomes 8 with 8. Both records are updated so that they still
    // agree for the second checksum.
    const bool wide = Info(Adapter).AddressBits == 8;
    hw->nvm.address_bits = wide ? 16 : 8;
    hw->nvm.page_size = wide ? 32 : 8;
    Info(Adapter).AddressBits = hw->nvm.address_bits;
    Info(Adapter).PageSize = hw->nvm.page_size;
    HwqDebugPrint(kDetect, "Verifying EEPROM checksum\n");
    valid = _HwqBelmuIsEepromChecksumValid(Adapter);
    TraceChecksum(valid);
  }
  return valid;
}

// Reads go through the public word functions, so the result depends on the access settings in
// force at the time; that is what makes it a test of those settings.
bool _HwqBelmuIsEepromChecksumValid(HWQ_ADAPTER_HANDLE Adapter) {
  uint16_t stored = 0, computed = 0;
  (void)HwqReadEeprom16(Adapter, BELMU_WORD_CHECKSUM, &stored);
  (void)_HwqBelmuCalculateEepromSwChecksum(Adapter, &computed);
  return stored == computed;
}

// One-way copy from the shared code to EepromInfo; a value set only in EepromInfo is lost when
// this runs.
void _HwqBelmuCopyEepromSettings(HWQ_ADAPTER_HANDLE Adapter) {
  const sorvel_hw* hw = BelmuHw(Adapter);
  HWQ_EEPROM_INFO& info = Info(Adapter);
  info.Kind = KindOfNvmType(hw->nvm.type);
  info.AddressBits = hw->nvm.address_bits;
  info.PageSize = hw->nvm.page_size;
  info.SizeInWords = hw->nvm.word_size;
}

void _HwqBelmuSetEepromAccessSettings(HWQ_ADAPTER_HANDLE Adapter, uint32_t Interface,
                                      uint16_t AddressBits) {
  sorvel_hw* hw = BelmuHw(Adapter);
  HWQ_EEPROM_INFO& info = Info(Adapter);
  if (Interface == BELMU_EEPROM_MICROWIRE) {
    HwqDebugPrint(kDetect, "Setting Microwire %d bit address EEPROM\n", AddressBits);
    hw->nvm.type = sorvel_nvm_eeprom_microwire;
    hw->nvm.opcode_bits = 3;
    hw->nvm.delay_usec = 50;
    hw->nvm.address_bits = AddressBits;
    // The word count is two to the power of the width: 6 bits reach 64 words, 8 bits reach 256.
    hw->nvm.word_size = AddressBits == 6 ? 64 : 256;
    info.Kind = BELMU_EEPROM_MICROWIRE;
    info.SizeInWords = hw->nvm.word_size;
  } else {
    HwqDebugPrint(kDetect, "Setting SPI %d bit address EEPROM\n", AddressBits);
    hw->nvm.type = sorvel_nvm_eeprom_spi;
    if (AddressBits == 16) hw->nvm.opcode_bits = 8;
    hw->nvm.delay_usec = 1;
    hw->nvm.address_bits = AddressBits;
    // Set ahead of the common assignment below because _HwqBelmuUpdateEecdForEepromType reads the
    // width from EepromInfo; with the old width it would choose the wrong EECD field.
    info.AddressBits = AddressBits;
    _HwqBelmuUpdateEecdForEepromType(Adapter);
    // Only a working value, which also decides the word the access trial touches: 0x3FFF for 16
    // bits, 0xFF for 8. The real size is found later by _HwqBelmuDetectSpiEepromSize.
    hw->nvm.word_size = AddressBits == 16 ? 0x4000 : 256;
    hw->nvm.page_size = AddressBits == 16 ? 32 : 8;
    info.Kind = BELMU_EEPROM_SPI;
  }
  info.AddressBits = AddressBits;
  info.PageSize = hw->nvm.page_size;
}

// Tries the candidates in a fixed order and stops at the first that works, leaving its settings in
// force: for G115 and G116 16-bit SPI by checksum, then for ids below G113 Microwire with 6 and 8
// bits, then SPI with 16 and 8 bits.
void _HwqBelmuDetermineEepromType(HWQ_ADAPTER_HANDLE Adapter) {
  HwqDebugPrint(0x50200,
                "Entering _HwqBelmuDetermineEepromType - current EEPROM settings were not "
                "workable\n");
  const uint32_t id = BelmuId(Adapter);
  bool found = false;
  if (id == BELMU_ID_G115 || id == BELMU_ID_G116) {
    _HwqBelmuSetEepromAccessSettings(Adapter, BELMU_EEPROM_SPI, 16);
    // Tests by checksum first, which avoids a trial write; the call copies the settings just made
    // into EepromInfo.
    found = _HwqBelmuAreStoredSettingsWorkable(Adapter);
  }
  if (!found && id < BELMU_ID_G113) {
    _HwqBelmuSetEepromAccessSettings(Adapter, BELMU_EEPROM_MICROWIRE, 6);
    found = _HwqBelmuDoesEepromAccessWork(Adapter);
    if (!found) {
      _HwqBelmuSetEepromAccessSettings(Adapter, BELMU_EEPROM_MICROWIRE, 8);
      found = _HwqBelmuDoesEepromAccessWork(Adapter);
    }
  }
  if (!found) {
    _HwqBelmuSetEepromAccessSettings(Adapter, BELMU_EEPROM_SPI, 16);
    if (!_HwqBelmuDoesEepromAccessWork(Adapter)) {
      // The last candidate stays in force even if its trial fails, so the caller always continues
      // with a defined kind, here SPI.
      _HwqBelmuSetEepromAccessSettings(Adapter, BELMU_EEPROM_SPI, 8);  // kept either way
      (void)_HwqBelmuDoesEepromAccessWork(Adapter);
    }
  }
  Info(Adapter).KindDetermined = 1;
}

bool _HwqBelmuDoesEepromAccessWork(HWQ_ADAPTER_HANDLE Adapter) {
  sorvel_hw* hw = BelmuHw(Adapter);
  // With 6-bit Microwire this is word 0x3F, the software checksum itself, which is one reason the
  // old value has to be put back.
  const uint16_t last = static_cast<uint16_t>(hw->nvm.word_size - 1);
  HwqDebugPrint(0x50200,
                "Entering _HwqBelmuDoesEepromAccessWork to test EEPROM settings by trial and "
                "error\n");
  HwqDebugPrint(kDetect, "Reading word 0x%x from EEPROM to save it off.\n", last);
  uint16_t saved = 0;
  if (sorvel_read_nvm(hw, last, 1, &saved) != SORVEL_SUCCESS) saved = 0;
  // The pattern must differ from what the word already holds, or a write that never arrived would
  // look like success: a stored 0xA5A5 is tested with 0xA5A4.
  uint16_t pattern = saved == kTestPattern ? kTestPattern - 1 : kTestPattern;
  HwqDebugPrint(kDetect, "Writing 0x%x to word 0x%x in EEPROM\n", pattern, last);
  (void)sorvel_write_nvm(hw, last, 1, &pattern);
  // Zero equals neither pattern, so a read that leaves it untouched counts as a failed trial.
  uint16_t back = 0;
  (void)sorvel_read_nvm(hw, last, 1, &back);
  HwqDebugPrint(kDetect, "Read 0x%x from word 0x%x in EEPROM\n", back, last);
  const bool works = back == pattern;
  if (works) {
    HwqDebugPrint(kDetect, "Current settings work. EEPROM detection succeeded\n");
  } else {
    HwqDebugPrint(kDetect, "Current settings do not work. EEPROM detection not yet complete.\n");
  }
  // The trial wrote the word with these settings whatever they turned out to be: the same
  // settings put the saved value back, so that a failed trial loses nothing either.
  (void)sorvel_write_nvm(hw, last, 1, &saved);
  return works;
}

void _HwqBelmuUpdateEecdForEepromType(HWQ_ADAPTER_HANDLE Adapter) {
  const uint32_t id = BelmuId(Adapter);
  // Other ids keep their EECD as it is.
  if (!((id >= BELMU_ID_G115 && id <= BELMU_ID_G118) || id >= BELMU_ID_G126)) return;
  HwqDebugPrint(BELMU_DEBUG_INIT, "Updating the EECD register for EEPROM type\n");
  uint32_t eecd = 0;
  if (HwqReadMacRegister32(Adapter, BELMU_REG_EECD, &eecd) != HWQ_SUCCESS) return;
  // In this two-bit field 1 goes with 8 address bits and 2 with 16. Values 0 and 3 match neither
  // branch below and are left alone.
  const uint32_t field = (eecd >> 15) & 0x3;
  const uint16_t bits = Info(Adapter).AddressBits;
  // Keeps the rest of the register. Going from 8 to 16 bits clears 0x8000 and sets 0x10000.
  const uint32_t others = eecd & ~(0x3u << 15);
  if (field == 0x1 && bits != 8) {
    (void)HwqWriteMacRegister32(Adapter, BELMU_REG_EECD, others | (0x2u << 15));
  } else if (field == 0x2 && bits != 16) {
    (void)HwqWriteMacRegister32(Adapter, BELMU_REG_EECD, others | (0x1u << 15));
  }
}

void _HwqBelmuDetectSpiEepromSize(HWQ_ADAPTER_HANDLE Adapter) {
  sorvel_hw* hw = BelmuHw(Adapter);
  HWQ_EEPROM_INFO& info = Info(Adapter);
  const uint32_t id = BelmuId(Adapter);
  uint16_t word = 0;
  if (sorvel_read_nvm(hw, BELMU_WORD_SIZE, 1, &word) != SORVEL_SUCCESS) word = 0;
  // The size word counts as filled in only if its top two bits are 01 and its low four bits are
  // not all zero; a blank 0xFFFF fails on the top bits.
  const bool marked = ((word >> 14) & 0x3) == 0x1 && (word & 0xF) != 0;
  // G113 needs nothing more, while the other listed ids must also have bit 4 set. Any other id is
  // probed whatever its word says.
  const bool trusted =
      id == BELMU_ID_G113 ||
      ((id == BELMU_ID_G118 || id == BELMU_ID_G126 || id == BELMU_ID_G127 || id >= BELMU_ID_G128) &&
       (word & 0x10) != 0);
  if (marked && trusted) {
    // Bits 10 to 13 hold the exponent less 6: 0x6011 has 8 there, so 1 << 14 gives 16384 words.
    info.SizeInWords = 1u << (((word >> 10) & 0xF) + 6);
    HwqDebugPrint(kDetect, "HEPSize different than 0000, took the EEPROM size from word 0x12\n");
  } else {
    // Replaces the working value with the largest size handled here before the probe runs; the
    // probe's result then takes its place.
    hw->nvm.word_size = 0x8000;
    uint32_t probed = 0;
    _HwqGenericDetectEepromSize(Adapter, &probed);
    info.SizeInWords = probed;
    // The limit comes before the narrowing to 16 bits, where a result of 0x10000 would turn into
    // 0.
    hw->nvm.word_size = static_cast<uint16_t>(probed > 0x8000 ? 0x8000 : probed);
  }
  // Covers both ways of finding the size: an exponent field of 10 in the size word would give
  // 0x10000 words and is cut to 0x8000.
  if (info.SizeInWords > 0x8000) info.SizeInWords = 0x8000;
}

void _HwqBelmuReinitializeNvmParameters(HWQ_ADAPTER_HANDLE Adapter) {
  (void)sorvel_init_nvm_params(BelmuHw(Adapter));
}

HWQ_STATUS _HwqBelmuManuallyDetectEeprom(HWQ_ADAPTER_HANDLE Handle) {
  _HwqBelmuDetectAndIdEeprom(Handle, 1);
  // Success says only that the detection ran; what it found is in EepromInfo.
  return HWQ_SUCCESS;
}

bool _HwqBelmuIsEepromPresent(HWQ_ADAPTER_HANDLE Handle) {
  // _HwqBelmuWriteEepromImageLegacy uses this answer in deciding whether to write the size word
  // through the locked-word path, which is meant for the G113 alone.
  if (BelmuId(Handle) != BELMU_ID_G113) return false;
  return EecdSaysPresent(Handle);
}

}  // extern "C"
