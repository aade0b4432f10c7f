// T104 EEPROM: parameters from the EEPROM control register, word access through the read and
// write registers under the software/firmware EEPROM bit, the checksum over the first 64 words
// and the pointed sections, and the commit of a new checksum to flash.
#include "tarvo_common.h"
#include "tarvo_eeprom.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"
#include "tarvo_t104.h"
#include "tarvo_nvm_word.h"

namespace {

// Gives access to the EEPROM and keeps its checksum. Single and buffer accesses take the shared
// EEPROM bit for one operation each. The checksum functions instead hold it from the start of the
// walk to the final compare or flash commit, and use the generic register functions meanwhile. An
// update computes the sum, writes it to word 0x3F and then has the device copy the result to
// flash, polling the EEPROM control register for completion.
constexpr uint16_t kT104ChecksumWord = 0x3F;
constexpr uint16_t kT104ChecksumTarget = 0xBABA;
constexpr uint32_t kFlashUpdate = 0x00800000;      // bit 23: start a flash update
constexpr uint32_t kFlashSecondPass = 0x02000000;  // bit 25: another pass is needed
constexpr uint32_t kFlashUpdateDone = 0x04000000;  // bit 26
constexpr uint32_t kFlashPolls = 20000;
constexpr uint32_t kFlashPollMs = 5;
constexpr uint32_t kFlashPollMsReduced = 150;

// Every failure of the slot is turned into the one synchronisation error, so callers need only
// test for success.
int32_t AcquireEeprom(tarvo_hw* hw) {
  return TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, TARVO_SWFW_EEPROM_SM) ==
                 TARVO_SUCCESS
             ? TARVO_SUCCESS
             : TARVO_ERR_SWFW_SYNC;
}
void ReleaseEeprom(tarvo_hw* hw) {
  TARVO_RUN(hw, mac, release_swfw_sync, TARVO_SWFW_EEPROM_SM);
}

// One register access with the EEPROM bit held; -16 without touching the EEPROM when it is not
// obtained.
template <typename Access>
int32_t UnderEepromBit(tarvo_hw* hw, Access access) {
  // Code that already holds the bit must call the generic functions directly, as the checksum walk
  // does, because access() runs between a full acquire and release.
  if (AcquireEeprom(hw) != TARVO_SUCCESS) return TARVO_ERR_SWFW_SYNC;
  const int32_t status = access();
  ReleaseEeprom(hw);
  return status;
}

// Word 0 through the read slot, then the EEPROM bit for the checksum walk: 0, or the failure.
int32_t BeginChecksum(tarvo_hw* hw, const char* caller) {
  uint16_t word = 0;
  // The T104 read slot takes and releases the EEPROM bit itself, so this read must come before the
  // acquire below. On success the caller owns the bit and must release it.
  const int32_t status = TARVO_CALL(hw, eeprom, read, TARVO_NOT_IMPLEMENTED, 0, &word);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT_AS(caller, "EEPROM read failed\n");
    return status;
  }
  return AcquireEeprom(hw);
}

void FlashMessage(const char* caller, int32_t status) {
  if (status == TARVO_SUCCESS) {
    TARVO_DEBUGOUT_AS(caller, "Flash update complete\n");
  } else {
    TARVO_DEBUGOUT_AS(caller, "Flash update time out\n");
  }
}

}  // namespace

extern "C" {

int32_t tarvo_init_eeprom_params_T104(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_eeprom_info& eeprom = hw->eeprom;
  // Only the first call reads the register; later calls keep the recorded values.
  if (eeprom.type != tarvo_eeprom_uninitialized) return TARVO_SUCCESS;
  const uint32_t eec = tarvo_read_reg(hw, tarvo_registers(hw)->eeprom_control_reg);
  eeprom.semaphore_delay_ms = 10;
  eeprom.type = tarvo_eeprom_flash;
  // The size field is an exponent on top of the base shift, so raising it by one doubles the word
  // count.
  eeprom.word_size = static_cast<uint16_t>(
      1u << (((eec & TARVO_EEC_SIZE) >> TARVO_EEC_SIZE_SHIFT) + TARVO_EEPROM_WORD_SIZE_SHIFT));
  TARVO_DEBUGOUT("Eeprom params: type = %d, size = %d\n", static_cast<int>(eeprom.type),
                 eeprom.word_size);
  return TARVO_SUCCESS;
}

int32_t tarvo_read_eerd_T104(tarvo_hw* hw, uint16_t offset, uint16_t* data) {
  TARVO_DEBUGFUNC();
  return UnderEepromBit(hw, [&] { return tarvo_read_eerd_generic(hw, offset, data); });
}

int32_t tarvo_read_eerd_buffer_T104(tarvo_hw* hw, uint16_t offset, uint16_t words, uint16_t* data) {
  TARVO_DEBUGFUNC();
  return UnderEepromBit(hw,
                        [&] { return tarvo_read_eerd_buffer_generic(hw, offset, words, data); });
}

int32_t tarvo_write_eewr_T104(tarvo_hw* hw, uint16_t offset, uint16_t data) {
  TARVO_DEBUGFUNC();
  return UnderEepromBit(hw, [&] { return tarvo_write_eewr_generic(hw, offset, data); });
}

int32_t tarvo_write_eewr_buffer_T104(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                     uint16_t* data) {
  TARVO_DEBUGFUNC();
  return UnderEepromBit(hw,
                        [&] { return tarvo_write_eewr_buffer_generic(hw, offset, words, data); });
}

// The caller holds the EEPROM bit; the words are read with the unlocked register read.
int32_t tarvo_calc_eeprom_checksum_T104(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const uint32_t size = hw->eeprom.word_size;
  uint16_t sum = 0;
  uint16_t word = 0;
  // Covers words 0x00 to 0x3E. Word 0x3F is left out because it holds the checksum itself.
  for (uint16_t i = 0; i < kT104ChecksumWord; ++i) {
    if (tarvo_read_eerd_generic(hw, i, &word) != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("EEPROM read failed\n");
      return TARVO_ERR_EEPROM;
    }
    sum = static_cast<uint16_t>(sum + word);
  }
  // Words 0x03 and 0x06 to 0x0E are taken as pointers to sections, ten in all. These words were
  // already summed above as plain values; here the contents they point to are added.
  for (uint16_t i = 0x03; i <= 0x0E; ++i) {
    if (i == 0x04 || i == 0x05) continue;
    uint16_t pointer = 0;
    uint16_t length = 0;
    if (tarvo_read_eerd_generic(hw, i, &pointer) != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("EEPROM read failed\n");
      return TARVO_ERR_EEPROM;
    }
    // An absent or out-of-range pointer adds nothing and is not an error.
    if (tarvo_nvm_word_absent(pointer) || pointer >= size) continue;
    if (tarvo_read_eerd_generic(hw, pointer, &length) != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("EEPROM read failed\n");
      return TARVO_ERR_EEPROM;
    }
    // The last word of the section must lie below the EEPROM size, or the whole section is
    // skipped. The sum is done in 32 bits so that it cannot wrap.
    if (tarvo_nvm_word_absent(length) || static_cast<uint32_t>(pointer) + length >= size) continue;
    // The length word is not summed: pointer 0x100 with length 4 adds words 0x101 to 0x104.
    for (uint32_t j = pointer + 1u; j <= static_cast<uint32_t>(pointer) + length; ++j) {
      if (tarvo_read_eerd_generic(hw, static_cast<uint16_t>(j), &word) != TARVO_SUCCESS) {
        TARVO_DEBUGOUT("EEPROM read failed\n");
        return TARVO_ERR_EEPROM;
      }
      sum = static_cast<uint16_t>(sum + word);
    }
  }
  // Chosen so that sum plus checksum gives 0xBABA modulo 65536: a sum of 0xC000 returns 0xFABA.
  // The cast keeps the result in 0 to 0xFFFF, which lets callers tell it from a negative error
  // code.
  return static_cast<uint16_t>(kT104ChecksumTarget - sum);
}

int32_t tarvo_validate_eeprom_checksum_T104(tarvo_hw* hw, uint16_t* checksum) {
  TARVO_DEBUGFUNC();
  int32_t status = BeginChecksum(hw, __func__);
  if (status != TARVO_SUCCESS) return status;
  const int32_t computed = TARVO_CALL(hw, eeprom, calc_checksum, TARVO_NOT_IMPLEMENTED);
  // The slot returns either a checksum or an error in the same integer, so a value outside 16 bits
  // is passed on as the status.
  if (computed < 0 || computed > 0xFFFF) {
    status = computed;
  } else {
    uint16_t stored = 0;
    status = tarvo_read_eerd_generic(hw, kT104ChecksumWord, &stored);
    if (status == TARVO_SUCCESS) {
      if (stored != computed) {
        TARVO_DEBUGOUT("Invalid EEPROM checksum\n");
        status = TARVO_ERR_EEPROM_CHECKSUM;
      }
      // The computed value is handed out on a mismatch as well, but not when a read failed. The
      // pointer may be null.
      if (checksum != nullptr) *checksum = static_cast<uint16_t>(computed);
    }
  }
  ReleaseEeprom(hw);
  return status;
}

int32_t tarvo_update_eeprom_checksum_T104(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  int32_t status = BeginChecksum(hw, __func__);
  if (status != TARVO_SUCCESS) return status;
  const int32_t computed = TARVO_CALL(hw, eeprom, calc_checksum, TARVO_NOT_IMPLEMENTED);
  if (computed < 0 || computed > 0xFFFF) {
    status = computed;
  } else {
    // The generic write is used because the EEPROM bit is already held. It stays held through the
    // flash commit, and the commit is skipped when the write fails.
    status = tarvo_write_eewr_generic(hw, kT104ChecksumWord, static_cast<uint16_t>(computed));
    if (status == TARVO_SUCCESS) status = tarvo_update_flash_T104(hw);
  }
  ReleaseEeprom(hw);
  return status;
}

int32_t tarvo_update_flash_T104(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const uint32_t reg = tarvo_registers(hw)->eeprom_control_reg;
  // An earlier update must have finished before the start bit is set again.
  int32_t status = tarvo_poll_flash_update_done_T104(hw);
  if (status != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("Flash update time out\n");
    return TARVO_ERR_EEPROM;
  }
  tarvo_write_reg(hw, reg, tarvo_read_reg(hw, reg) | kFlashUpdate);
  status = tarvo_poll_flash_update_done_T104(hw);
  FlashMessage(__func__, status);

  // Revision 0 may ask for a second pass through bit 25. The poll runs even when no pass was asked
  // for, and its result replaces the first one as the return value.
  if (hw->mac.type == tarvo_mac_t104 && hw->revision_id == 0) {
    const uint32_t eec = tarvo_read_reg(hw, reg);
    if ((eec & kFlashSecondPass) != 0) tarvo_write_reg(hw, reg, eec | kFlashUpdate);
    status = tarvo_poll_flash_update_done_T104(hw);
    FlashMessage(__func__, status);
  }
  return status;
}

int32_t tarvo_poll_flash_update_done_T104(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const uint32_t reg = tarvo_registers(hw)->eeprom_control_reg;
  // The poll count is fixed, so this delay sets the limit: 20000 polls of 5 ms give 100 seconds,
  // and of 150 ms give 3000 seconds.
  const uint32_t wait_ms = hw->mac.reduced_device ? kFlashPollMsReduced : kFlashPollMs;
  for (uint32_t i = 0; i < kFlashPolls; ++i) {
    if ((tarvo_read_reg(hw, reg) & kFlashUpdateDone) != 0) return TARVO_SUCCESS;
    tarvo_msec_delay(wait_ms);
  }
  TARVO_DEBUGOUT("Flash update status polling timed out\n");
  return TARVO_ERR_EEPROM;
}

}  // extern "C"
