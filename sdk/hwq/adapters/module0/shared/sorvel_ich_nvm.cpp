// The chipset LANs' NVM: a 2048-word image in one of two banks of the platform flash's LAN
// region, read through the flash window with a shadow RAM in front that collects written words
// until the checksum update commits them into the other bank.
#include "sorvel_api.h"
#include "sorvel_ich.h"
#include "sorvel_mac_generic.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

namespace {

// Presents the NVM as an array of words and hides which flash bank is current. Reads lay pending
// shadow words over the valid bank, writes touch the shadow alone, and an update merges both into
// the freshly erased other bank before switching the signatures. The h125 has its own read and
// update because it goes through the flash in dwords, two words at a time; bank detection, write
// and validation are shared. sorvel_init_nvm_params_h119lan must run first, as it sets the bank
// size, empties the shadow and fills the operation table.
constexpr uint32_t kEecdSignatureValid = 0x00000300;  // bits 8-9: the EEC bank bit is valid
constexpr uint32_t kEecdBank1 = 0x00400000;
constexpr uint32_t kCtrlExtBankMask = 0x3;
constexpr uint32_t kFlashSizeReg = 0x0000C;
// Flash is addressed in bytes, low byte first: 0x13 * 2 + 1 = 0x27.
constexpr uint32_t kSignatureByte = 0x27;  // high byte of word 0x13
// A bank is valid when the top two bits of this byte read 10. Erased flash (0xFF), a copy in
// progress (11) and a retired bank (0x00) therefore all fail the test.
constexpr uint8_t kSignatureMask = 0xC0;
constexpr uint8_t kSignatureValid = 0x80;
constexpr uint32_t kSignatureWord = 0x13;
constexpr uint32_t kSectorShift = 12;

// Forgets pending writes, so it may run only at start or after a commit has put them in flash. The
// 0xFFFF is a filler that readers ignore while modified is false.
void ClearShadowRam(sorvel_hw* hw) {
  for (sorvel_shadow_ram& entry : hw->dev_spec.h119lan.shadow_ram) {
    entry.value = 0xFFFF;
    entry.modified = false;
  }
}

// Subtracting after offset < size is established keeps the unsigned arithmetic from wrapping. With
// 2048 words, offset 2047 allows one word and refuses two. The same check keeps the shadow index
// in range.
bool InBounds(sorvel_hw* hw, uint16_t offset, uint16_t words) {
  const uint32_t size = hw->nvm.word_size;
  return offset < size && words != 0 && words <= size - offset;
}

// Turns a failed detection into bank 0 so that reads and commits can go on; the caller's name is
// used for the message alone.
uint32_t DetectOrBankZero(sorvel_hw* hw, const char* caller) {
  uint32_t bank = 0;
  if (sorvel_valid_nvm_bank_detect_h119lan(hw, &bank) != SORVEL_SUCCESS) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: Could not detect valid bank, assuming bank 0\n",
                  caller);
    bank = 0;
  }
  return bank;
}

// Does no range check: callers pass an index already limited by InBounds or by the image size.
const sorvel_shadow_ram& Shadow(sorvel_hw* hw, uint32_t index) {
  return hw->dev_spec.h119lan.shadow_ram[index];
}

}  // namespace

extern "C" {

int32_t sorvel_init_nvm_params_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_nvm_info* nvm = &hw->nvm;
  nvm->type = sorvel_nvm_flash_sw;
  if (hw->mac.type == sorvel_h125) {
    nvm->flash_base_addr = 0;
    // The five-bit field counts 4096-byte units less one, and the result is halved for two banks
    // and again for bytes to words. Field 7 gives 32768 bytes and 8192 words per bank; field 0
    // gives 1024 words, which the size check below refuses.
    const uint32_t bytes = (((sorvel_read_reg(hw, kFlashSizeReg) >> 1) & 0x1F) + 1) * 4096;
    nvm->flash_bank_size = bytes / 2 / 2;
    hw->flash_address = static_cast<uint8_t*>(hw->hw_addr) + SORVEL_H125_FLASH_WINDOW;
  } else {
    // Other types reach the flash through a separate mapping that must exist before this call.
    if (hw->flash_address == nullptr) {
      SORVEL_DEBUGOUT("ERROR: Flash registers not mapped\n");
      return SORVEL_ERR_CONFIG;
    }
    const uint32_t region =
        sorvel_read_flash_reg(hw->adapter, hw->flash_address, SORVEL_ICH_FLASH_REGION);
    // Base and limit are sector numbers and the limit is inclusive. A region value of 0x00020001
    // means sectors 1 and 2: the base address is 0x1000 and each bank has 8192 / 4 = 2048 words,
    // just enough.
    const uint32_t base = region & 0x1FFF;
    const uint32_t limit = (region >> 16) & 0x1FFF;
    // Without this test limit + 1 - base could wrap to a huge unsigned size and pass the capacity
    // check.
    if (limit < base) {
      SORVEL_DEBUGOUT("ERROR: Flash region invalid\n");
      return SORVEL_ERR_CONFIG;
    }
    nvm->flash_base_addr = base << kSectorShift;
    nvm->flash_bank_size = ((limit + 1 - base) << kSectorShift) / 2 / 2;
  }
  // Every commit copies the whole word image into the other bank: a bank that cannot hold it
  // would let the copy run past the LAN region into whatever follows it in the flash.
  if (nvm->flash_bank_size < SORVEL_SHADOW_RAM_WORDS) {
    SORVEL_DEBUGOUT("ERROR: Flash bank of %u words cannot hold the NVM\n", nvm->flash_bank_size);
    return SORVEL_ERR_CONFIG;
  }
  // The NVM size equals the shadow size, so an offset that passes InBounds is also a valid shadow
  // index.
  nvm->word_size = SORVEL_SHADOW_RAM_WORDS;
  ClearShadowRam(hw);
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "Shared code requesting mutex init, we ignore");
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "Shared code requesting mutex init, we ignore");

  nvm->ops.acquire = sorvel_acquire_nvm_h119lan;
  nvm->ops.release = sorvel_release_nvm_h119lan;
  if (hw->mac.type == sorvel_h125) {
    nvm->ops.read = sorvel_read_nvm_h125;
    nvm->ops.update = sorvel_update_nvm_checksum_h125;
  } else {
    nvm->ops.read = sorvel_read_nvm_h119lan;
    nvm->ops.update = sorvel_update_nvm_checksum_h119lan;
  }
  nvm->ops.valid_led_default = sorvel_valid_led_default_h119lan;
  nvm->ops.validate = sorvel_validate_nvm_checksum_h119lan;
  nvm->ops.write = sorvel_write_nvm_h119lan;
  return SORVEL_SUCCESS;
}

// Takes no lock and cannot fail, which is why the callers below drop its result. Serialising NVM
// access is left to whoever calls these functions.
int32_t sorvel_acquire_nvm_h119lan(sorvel_hw*) {
  SORVEL_DEBUGFUNC();
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "Shared code requesting mutex acquire, we ignore");
  return SORVEL_SUCCESS;
}

void sorvel_release_nvm_h119lan(sorvel_hw*) {
  SORVEL_DEBUGFUNC();
  HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "Shared code requesting mutex release, we ignore");
}

// Finds the current bank from a register where the type has one, otherwise from the signature
// bytes in flash. On h125 a failure leaves *bank unwritten, so callers initialise it.
int32_t sorvel_valid_nvm_bank_detect_h119lan(sorvel_hw* hw, uint32_t* bank) {
  SORVEL_DEBUGFUNC();
  switch (hw->mac.type) {
    case sorvel_h119lan:
    case sorvel_h120lan: {
      const uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
      // Both bits must be set: 0x100 alone is not enough and falls through to the flash signature.
      if ((eecd & kEecdSignatureValid) == kEecdSignatureValid) {
        *bank = (eecd & kEecdBank1) ? 1 : 0;
        return SORVEL_SUCCESS;
      }
      SORVEL_DEBUGOUT("Unable to determine valid NVM bank via EEC - reading flash signature\n");
      break;
    }
    case sorvel_h125: {
      // The value 2 stands for bank 0 and 3 for bank 1; 0 and 1 mean there is no valid bank. The
      // flash signature is not consulted on this type.
      const uint32_t value = sorvel_read_reg(hw, SORVEL_CTRL_EXT) & kCtrlExtBankMask;
      if (value >= 2) {
        *bank = value - 2;
        return SORVEL_SUCCESS;
      }
      SORVEL_DEBUGOUT("ERROR: No valid NVM bank present\n");
      return SORVEL_ERR_NVM;
    }
    default:
      break;
  }
  *bank = 0;
  // The bank size is in words and flash bytes are needed: 2048 words put the signature byte of
  // bank 1 at 4096 + 0x27 = 0x1027.
  const uint32_t bank_bytes = hw->nvm.flash_bank_size * 2;
  uint8_t signature = 0;
  int32_t ret_val = sorvel_read_flash_byte_h119lan(hw, kSignatureByte, &signature);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  // Bank 0 is tested first and therefore wins if both signatures look valid.
  if ((signature & kSignatureMask) == kSignatureValid) {
    *bank = 0;
    return SORVEL_SUCCESS;
  }
  ret_val = sorvel_read_flash_byte_h119lan(hw, bank_bytes + kSignatureByte, &signature);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if ((signature & kSignatureMask) == kSignatureValid) {
    *bank = 1;
    return SORVEL_SUCCESS;
  }
  SORVEL_DEBUGOUT("ERROR: No valid NVM bank present\n");
  return SORVEL_ERR_NVM;
}

// Offset and count are in words. If a flash read fails, the words before it have already been
// stored in data.
int32_t sorvel_read_nvm_h119lan(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (!InBounds(hw, offset, words) || data == nullptr) {
    SORVEL_DEBUGOUT("nvm parameter(s) out of bounds\n");
    return SORVEL_ERR_NVM;
  }
  hw->nvm.ops.acquire(hw);
  const uint32_t bank = DetectOrBankZero(hw, __func__);
  const uint32_t base = (bank ? hw->nvm.flash_bank_size : 0) + offset;
  int32_t ret_val = SORVEL_SUCCESS;
  for (uint32_t i = 0; i < words; ++i) {
    const sorvel_shadow_ram& shadow = Shadow(hw, offset + i);
    // A pending word takes precedence over flash, so a reader sees what was written before it is
    // committed.
    if (shadow.modified) {
      data[i] = shadow.value;
      continue;
    }
    uint16_t word = 0;
    ret_val = sorvel_read_flash_word_h119lan(hw, base + i, &word);
    if (ret_val != SORVEL_SUCCESS) break;
    data[i] = word;
  }
  hw->nvm.ops.release(hw);
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("NVM read error: %d\n", ret_val);
  return ret_val;
}

int32_t sorvel_read_nvm_h125(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (!InBounds(hw, offset, words) || data == nullptr) {
    SORVEL_DEBUGOUT("nvm parameter(s) out of bounds\n");
    return SORVEL_ERR_NVM;
  }
  hw->nvm.ops.acquire(hw);
  const uint32_t bank = DetectOrBankZero(hw, __func__);
  const uint32_t base = (bank ? hw->nvm.flash_bank_size : 0) + offset;
  int32_t ret_val = SORVEL_SUCCESS;
  // Works in pairs; with an odd count the last round has a single word left and takes the branch
  // below.
  for (uint32_t i = 0; i < words; i += 2) {
    uint32_t dword = 0;
    if (words - i == 1) {
      const sorvel_shadow_ram& shadow = Shadow(hw, offset + i);
      if (shadow.modified) {
        data[i] = shadow.value;
        continue;
      }
      const uint32_t word = base + i;
      // Reads the aligned dword around the word and picks the half it needs: word 0x19 is fetched
      // with dword 0x18 and taken from the upper 16 bits.
      ret_val = sorvel_read_flash_dword_h119lan(hw, word & ~1u, &dword);
      if (ret_val != SORVEL_SUCCESS) break;
      data[i] = static_cast<uint16_t>((word & 1) ? dword >> 16 : dword);
      continue;
    }
    const sorvel_shadow_ram& low = Shadow(hw, offset + i);
    const sorvel_shadow_ram& high = Shadow(hw, offset + i + 1);
    // Flash is skipped just when both words are pending; with one pending, the dword still
    // supplies the other half.
    if (!(low.modified && high.modified)) {
      ret_val = sorvel_read_flash_dword_h119lan(hw, base + i, &dword);
      if (ret_val != SORVEL_SUCCESS) break;
    }
    data[i] = low.modified ? low.value : static_cast<uint16_t>(dword);
    data[i + 1] = high.modified ? high.value : static_cast<uint16_t>(dword >> 16);
  }
  hw->nvm.ops.release(hw);
  if (ret_val != SORVEL_SUCCESS) SORVEL_DEBUGOUT("NVM read error: %d\n", ret_val);
  return ret_val;
}

// Changes only the shadow. Nothing reaches flash until the update operation runs, so a caller that
// stops here loses its words when the shadow is next cleared.
int32_t sorvel_write_nvm_h119lan(sorvel_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  SORVEL_DEBUGFUNC();
  if (!InBounds(hw, offset, words) || data == nullptr) {
    SORVEL_DEBUGOUT("nvm parameter(s) out of bounds\n");
    return SORVEL_ERR_NVM;
  }
  hw->nvm.ops.acquire(hw);
  for (uint32_t i = 0; i < words; ++i) {
    sorvel_shadow_ram& entry = hw->dev_spec.h119lan.shadow_ram[offset + i];
    entry.value = data[i];
    entry.modified = true;
  }
  hw->nvm.ops.release(hw);
  return SORVEL_SUCCESS;
}

namespace {

// Erases the bank that is not valid and answers the word offsets of both banks.
int32_t PrepareCommit(sorvel_hw* hw, const char* caller, uint32_t* old_bank, uint32_t* new_bank) {
  // The offsets handed back are in words: with bank 0 current and 2048-word banks, old is 0 and
  // new is 2048. Only the bank not in use is erased, so the current image stays readable if the
  // commit fails later.
  const uint32_t bank = DetectOrBankZero(hw, caller);
  *old_bank = bank == 0 ? 0 : hw->nvm.flash_bank_size;
  *new_bank = bank == 0 ? hw->nvm.flash_bank_size : 0;
  return sorvel_erase_flash_bank_h119lan(hw, bank == 0 ? 1 : 0);
}

// Common exit for an update once the NVM has been acquired. The release comes before the reload,
// and the reload happens only after a successful commit; the result passes through unchanged.
int32_t FinishUpdate(sorvel_hw* hw, int32_t ret_val, const char* caller) {
  hw->nvm.ops.release(hw);
  if (ret_val == SORVEL_SUCCESS) {
    hw->nvm.ops.reload(hw);
    HwqDelayMilliseconds(10);
  } else {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: NVM update error: %d\n", caller, ret_val);
  }
  return ret_val;
}

}  // namespace

int32_t sorvel_update_nvm_checksum_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  // Runs ahead of the copy so that any word it writes through the write operation is in the shadow
  // and becomes part of this commit.
  int32_t ret_val = sorvel_update_nvm_checksum_generic(hw);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("NVM update error: %d\n", ret_val);
    return ret_val;
  }
  if (hw->nvm.type != sorvel_nvm_flash_sw) return SORVEL_SUCCESS;
  hw->nvm.ops.acquire(hw);
  uint32_t old_bank = 0, new_bank = 0;
  ret_val = PrepareCommit(hw, __func__, &old_bank, &new_bank);
  if (ret_val != SORVEL_SUCCESS) return FinishUpdate(hw, ret_val, __func__);

  // Builds the complete image, pending words from the shadow and the rest from the old bank,
  // because the erase left nothing in the new one.
  for (uint32_t i = 0; i < SORVEL_SHADOW_RAM_WORDS; ++i) {
    uint16_t value = 0;
    if (Shadow(hw, i).modified) {
      value = Shadow(hw, i).value;
    } else {
      ret_val = sorvel_read_flash_word_h119lan(hw, old_bank + i, &value);
      if (ret_val != SORVEL_SUCCESS) break;
    }
    // The new bank stays marked unfinished until every word is in.
    if (i == kSignatureWord) value |= 0xC000;
    // Word offsets become byte addresses here: word 0x13 of a bank starting at word 2048 is
    // written at 0x1026 and 0x1027.
    const uint32_t address = (new_bank + i) * 2;
    HwqDelayMicroseconds(100);
    ret_val = sorvel_retry_write_flash_byte_h119lan(hw, address, static_cast<uint8_t>(value));
    if (ret_val != SORVEL_SUCCESS) break;
    HwqDelayMicroseconds(100);
    ret_val =
        sorvel_retry_write_flash_byte_h119lan(hw, address + 1, static_cast<uint8_t>(value >> 8));
    if (ret_val != SORVEL_SUCCESS) break;
  }
  // The old bank is still marked valid and the shadow still holds the pending words, so the update
  // can be tried again.
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Flash commit failed.\n");
    return FinishUpdate(hw, ret_val, __func__);
  }

  // Clears bit 14, which turns the top bits from 11 to 10 and makes the new bank valid. Just a bit
  // going from 1 to 0 is involved, which flash can do without an erase.
  uint16_t signature = 0;
  ret_val = sorvel_read_flash_word_h119lan(hw, new_bank + kSignatureWord, &signature);
  if (ret_val == SORVEL_SUCCESS) {
    signature &= 0xBFFF;
    ret_val = sorvel_retry_write_flash_byte_h119lan(hw, (new_bank + kSignatureWord) * 2 + 1,
                                                    static_cast<uint8_t>(signature >> 8));
  }
  // The old bank is retired only after the new one is valid, so an interruption at any point
  // leaves at least one valid bank.
  if (ret_val == SORVEL_SUCCESS) {
    ret_val = sorvel_retry_write_flash_byte_h119lan(hw, old_bank * 2 + kSignatureByte, 0);
  }
  // Both signatures are in place by now, so flash holds every pending word and the shadow can be
  // emptied.
  if (ret_val == SORVEL_SUCCESS) ClearShadowRam(hw);
  return FinishUpdate(hw, ret_val, __func__);
}

// Same sequence as sorvel_update_nvm_checksum_h119lan, with each dword carrying an even word in
// its lower half and the following odd word in its upper half.
int32_t sorvel_update_nvm_checksum_h125(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  int32_t ret_val = sorvel_update_nvm_checksum_generic(hw);
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("NVM update error: %d\n", ret_val);
    return ret_val;
  }
  if (hw->nvm.type != sorvel_nvm_flash_sw) return SORVEL_SUCCESS;
  hw->nvm.ops.acquire(hw);
  uint32_t old_bank = 0, new_bank = 0;
  ret_val = PrepareCommit(hw, __func__, &old_bank, &new_bank);
  if (ret_val != SORVEL_SUCCESS) return FinishUpdate(hw, ret_val, __func__);

  for (uint32_t i = 0; i < SORVEL_SHADOW_RAM_WORDS; i += 2) {
    uint32_t dword = 0;
    ret_val = sorvel_read_flash_dword_h119lan(hw, old_bank + i, &dword);
    if (Shadow(hw, i).modified) dword = (dword & 0xFFFF0000u) | Shadow(hw, i).value;
    if (Shadow(hw, i + 1).modified) {
      dword = (dword & 0x0000FFFFu) | static_cast<uint32_t>(Shadow(hw, i + 1).value) << 16;
    }
    // The merge above may have worked on a failed read, but the loop ends here before that value
    // could be written.
    if (ret_val != SORVEL_SUCCESS) break;
    // Word 0x13 is odd, so it is the upper half of the dword at 0x12, and its bits 14-15 are bits
    // 30-31 here.
    if (i == kSignatureWord - 1) dword |= 0xC0000000u;
    HwqDelayMicroseconds(100);
    ret_val = sorvel_retry_write_flash_dword_h119lan(hw, new_bank + i, dword);
    if (ret_val != SORVEL_SUCCESS) break;
  }
  if (ret_val != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("Flash commit failed.\n");
    return FinishUpdate(hw, ret_val, __func__);
  }

  uint32_t dword = 0;
  // Clearing bit 30 takes the upper half from 0xC000 to 0x8000 in its top bits, which is the valid
  // pattern.
  ret_val = sorvel_read_flash_dword_h119lan(hw, new_bank + kSignatureWord - 1, &dword);
  if (ret_val == SORVEL_SUCCESS) {
    ret_val = sorvel_retry_write_flash_dword_h119lan(hw, new_bank + kSignatureWord - 1,
                                                     dword & ~0x40000000u);
  }
  if (ret_val == SORVEL_SUCCESS) {
    ret_val = sorvel_read_flash_dword_h119lan(hw, old_bank + kSignatureWord - 1, &dword);
  }
  if (ret_val == SORVEL_SUCCESS) {
    // Zeroes the top byte, the signature byte of the old bank, and leaves the other three as read.
    ret_val = sorvel_retry_write_flash_dword_h119lan(hw, old_bank + kSignatureWord - 1,
                                                     dword & 0x00FFFFFFu);
  }
  if (ret_val == SORVEL_SUCCESS) ClearShadowRam(hw);
  return FinishUpdate(hw, ret_val, __func__);
}

// The flag bit tells whether the image already carries a checksum meant to be checked. If it is
// clear, it is set and a full update is committed first, so this call can erase and rewrite flash.
// On h124 and h125 the flag is bit 0 of word 3, elsewhere bit 6 of word 0x19.
int32_t sorvel_validate_nvm_checksum_h119lan(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const bool word3 = hw->mac.type == sorvel_h124 || hw->mac.type == sorvel_h125;
  const uint16_t word = word3 ? 0x03 : 0x19;
  const uint16_t flag = word3 ? 0x0001 : 0x0040;
  uint16_t data = 0;
  int32_t ret_val = hw->nvm.ops.read(hw, word, 1, &data);
  if (ret_val != SORVEL_SUCCESS) return ret_val;
  if (!(data & flag)) {
    data = static_cast<uint16_t>(data | flag);
    ret_val = hw->nvm.ops.write(hw, word, 1, &data);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
    ret_val = hw->nvm.ops.update(hw);
    if (ret_val != SORVEL_SUCCESS) return ret_val;
  }
  return sorvel_validate_nvm_checksum_generic(hw);
}

}  // extern "C"
