// EEPROM words through the EEPROM read and write registers: start a transfer with the word
// offset (and the value), then poll the register's done bit.
#include "tarvo_eeprom.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {

// With 5 us between reads, a transfer that never completes is given up after about half a second
// of delays, per poll.
constexpr uint32_t kDonePolls = 100000;
constexpr uint32_t kDonePollUs = 5;

// The checks shared by both directions: a count and a buffer, and a range inside the EEPROM
// (every word of it, so that a transfer never runs past the last word).
int32_t CheckEerdRange(tarvo_hw* hw, const char* caller, uint16_t offset, uint16_t words,
                       const uint16_t* data) {
  (void)TARVO_CALL(hw, eeprom, init_params, TARVO_NOT_IMPLEMENTED);
  if (words == 0 || data == nullptr) {
    TARVO_DEBUGOUT_AS(caller, "Invalid EEPROM words\n");
    return TARVO_ERR_INVALID_ARGUMENT;
  }
  // Testing the offset first keeps the subtraction from going below zero. With 0x4000 words,
  // offset 0x3FFE accepts a count of 2 and refuses 3.
  if (offset >= hw->eeprom.word_size || words > hw->eeprom.word_size - offset) {
    TARVO_DEBUGOUT_AS(caller, "Invalid EEPROM offset\n");
    return TARVO_ERR_EEPROM;
  }
  return TARVO_SUCCESS;
}

}  // namespace

extern "C" {

// Each word is a transfer of its own: start, wait for done, fetch. After a timeout, data holds the
// words read so far and the rest of the buffer is unchanged.
int32_t tarvo_read_eerd_buffer_generic(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                       uint16_t* data) {
  TARVO_DEBUGFUNC();
  const int32_t status = CheckEerdRange(hw, __func__, offset, words, data);
  if (status != TARVO_SUCCESS) return status;
  for (uint32_t i = 0; i < words; ++i) {
    tarvo_write_reg(hw, TARVO_EERD,
                    (offset + i) << TARVO_EEPROM_RW_ADDR_SHIFT | TARVO_EEPROM_RW_START);
    if (tarvo_poll_eerd_eewr_done(hw, 0) != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("Eeprom read timed out\n");
      return TARVO_ERR_EEPROM;
    }
    // The value sits in the upper part of the same register that took the offset, so it has to be
    // fetched before the next start overwrites it.
    data[i] = static_cast<uint16_t>(tarvo_read_reg(hw, TARVO_EERD) >> TARVO_EEPROM_RW_DATA_SHIFT);
  }
  return TARVO_SUCCESS;
}

int32_t tarvo_read_eerd_generic(tarvo_hw* hw, uint16_t offset, uint16_t* data) {
  return tarvo_read_eerd_buffer_generic(hw, offset, 1, data);
}

// Words go out one by one, and a timeout does not undo those already written. The stored checksum
// is not touched here; tarvo_update_eeprom_checksum_generic does that.
int32_t tarvo_write_eewr_buffer_generic(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                        uint16_t* data) {
  TARVO_DEBUGFUNC();
  const int32_t status = CheckEerdRange(hw, __func__, offset, words, data);
  if (status != TARVO_SUCCESS) return status;
  for (uint32_t i = 0; i < words; ++i) {
    // Waits for an earlier write to finish before the register is loaded again; the second poll
    // below confirms this word, so success means that each word was reported done.
    if (tarvo_poll_eerd_eewr_done(hw, 1) != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("Eeprom write EEWR timed out\n");
      return TARVO_ERR_EEPROM;
    }
    tarvo_write_reg(hw, TARVO_EEWR,
                    (offset + i) << TARVO_EEPROM_RW_ADDR_SHIFT |
                        static_cast<uint32_t>(data[i]) << TARVO_EEPROM_RW_DATA_SHIFT |
                        TARVO_EEPROM_RW_START);
    if (tarvo_poll_eerd_eewr_done(hw, 1) != TARVO_SUCCESS) {
      TARVO_DEBUGOUT("Eeprom write EEWR timed out\n");
      return TARVO_ERR_EEPROM;
    }
  }
  return TARVO_SUCCESS;
}

// Passes the address of its own by-value parameter, which stays valid for the whole synchronous
// call.
int32_t tarvo_write_eewr_generic(tarvo_hw* hw, uint16_t offset, uint16_t data) {
  return tarvo_write_eewr_buffer_generic(hw, offset, 1, &data);
}

// Any selector other than 0 polls the write register.
int32_t tarvo_poll_eerd_eewr_done(tarvo_hw* hw, uint32_t selector) {
  TARVO_DEBUGFUNC();
  const uint32_t reg = selector == 0 ? TARVO_EERD : TARVO_EEWR;
  for (uint32_t i = 0; i < kDonePolls; ++i) {
    if ((tarvo_read_reg(hw, reg) & TARVO_EEPROM_RW_DONE) != 0) return TARVO_SUCCESS;
    // No delay follows the last read, as nothing would look at the register after it.
    if (i + 1 < kDonePolls) tarvo_usec_delay(kDonePollUs);
  }
  TARVO_DEBUGOUT("EEPROM read/write done polling timed out\n");
  return TARVO_ERR_EEPROM;
}

}  // extern "C"
