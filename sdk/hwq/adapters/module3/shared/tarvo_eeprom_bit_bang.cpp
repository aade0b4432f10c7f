// EEPROM words over the SPI lines: reads of up to 256 words per transaction, page writes, and
// the detection of the EEPROM's write page.
#include "tarvo_eeprom.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {

constexpr uint16_t kSpiWriteEnable = 0x06;
constexpr uint16_t kSpiWrite = 0x02;
constexpr uint16_t kSpiRead = 0x03;
constexpr uint16_t kSpiA8 = 0x08;  // ninth address bit of an 8-bit-address part
constexpr uint32_t kMaxTransactionWords = 256;
constexpr uint16_t kPageDetectWords = 128;
constexpr uint32_t kPageWriteDelayMs = 10;

// The command with the ninth address bit once an 8-bit-address part reaches word 128; it stays
// set for the rest of the transaction.
uint16_t SpiCommand(tarvo_hw* hw, uint16_t command, uint32_t word, bool* a8) {
  if (hw->eeprom.address_bits == 8 && word > 127) *a8 = true;
  return *a8 ? static_cast<uint16_t>(command | kSpiA8) : command;
}

uint16_t Swap(uint16_t word) {
  return static_cast<uint16_t>(word >> 8 | word << 8);
}

// The checks of the buffer operations; the range must lie inside the EEPROM.
int32_t CheckBitBangRange(tarvo_hw* hw, uint16_t offset, uint16_t words, const uint16_t* data) {
  (void)TARVO_CALL(hw, eeprom, init_params, TARVO_NOT_IMPLEMENTED);
  if (words == 0 || data == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  if (static_cast<uint32_t>(offset) + words > hw->eeprom.word_size) return TARVO_ERR_EEPROM;
  return TARVO_SUCCESS;
}

// One transaction per 256 words at the most, stopping at the first failure.
int32_t InChunks(tarvo_hw* hw, uint16_t offset, uint16_t words, uint16_t* data,
                 int32_t (*transaction)(tarvo_hw*, uint16_t, uint16_t, uint16_t*)) {
  int32_t status = TARVO_SUCCESS;
  for (uint32_t done = 0; status == TARVO_SUCCESS && done < words;) {
    const uint32_t chunk =
        words - done < kMaxTransactionWords ? words - done : kMaxTransactionWords;
    status = transaction(hw, static_cast<uint16_t>(offset + done), static_cast<uint16_t>(chunk),
                         data + done);
    done += chunk;
  }
  return status;
}

// Takes the interface and waits for the part to be ready.
int32_t Begin(tarvo_hw* hw) {
  int32_t status = tarvo_acquire_eeprom(hw);
  if (status != TARVO_SUCCESS) return status;
  if (tarvo_ready_eeprom(hw) != TARVO_SUCCESS) {
    tarvo_release_eeprom(hw);
    return TARVO_ERR_EEPROM;
  }
  return TARVO_SUCCESS;
}

// Page writes under one acquisition of the interface: each transaction a write enable and one
// write command, continued while the page (word_page_size, 0 = one word) has room, or, with
// `one_transaction`, all words in a single command.
int32_t WriteTransactions(tarvo_hw* hw, uint16_t offset, uint16_t words, const uint16_t* data,
                          bool one_transaction) {
  const int32_t status = Begin(hw);
  if (status != TARVO_SUCCESS) return status;
  const uint16_t page = hw->eeprom.word_page_size;
  bool a8 = false;
  for (uint32_t i = 0; i < words;) {
    tarvo_standby_eeprom(hw);
    tarvo_shift_out_eeprom_bits(hw, kSpiWriteEnable, 8);
    tarvo_standby_eeprom(hw);
    const uint32_t first = offset + i;
    tarvo_shift_out_eeprom_bits(hw, SpiCommand(hw, kSpiWrite, first, &a8), 8);
    tarvo_shift_out_eeprom_bits(hw, static_cast<uint16_t>(first * 2), hw->eeprom.address_bits);
    while (true) {
      tarvo_shift_out_eeprom_bits(hw, Swap(data[i]), 16);
      const uint32_t written = offset + i;
      ++i;
      if (i >= words) break;
      if (!one_transaction && (page == 0 || written % page == page - 1u)) break;
    }
    tarvo_standby_eeprom(hw);
    tarvo_msec_delay(kPageWriteDelayMs);
  }
  tarvo_release_eeprom(hw);
  return TARVO_SUCCESS;
}

}  // namespace

extern "C" {

int32_t tarvo_read_eeprom_buffer_bit_bang_generic(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                                  uint16_t* data) {
  TARVO_DEBUGFUNC();
  const int32_t status = CheckBitBangRange(hw, offset, words, data);
  if (status != TARVO_SUCCESS) return status;
  return InChunks(hw, offset, words, data, tarvo_read_eeprom_buffer_bit_bang);
}

int32_t tarvo_read_eeprom_bit_bang_generic(tarvo_hw* hw, uint16_t offset, uint16_t* data) {
  TARVO_DEBUGFUNC();
  (void)TARVO_CALL(hw, eeprom, init_params, TARVO_NOT_IMPLEMENTED);
  if (data == nullptr) return TARVO_ERR_INVALID_ARGUMENT;
  if (offset >= hw->eeprom.word_size) return TARVO_ERR_EEPROM;
  return tarvo_read_eeprom_buffer_bit_bang(hw, offset, 1, data);
}

int32_t tarvo_read_eeprom_buffer_bit_bang(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                          uint16_t* data) {
  TARVO_DEBUGFUNC();
  const int32_t status = Begin(hw);
  if (status != TARVO_SUCCESS) return status;
  bool a8 = false;
  for (uint32_t i = 0; i < words; ++i) {
    tarvo_standby_eeprom(hw);
    const uint32_t word = offset + i;
    tarvo_shift_out_eeprom_bits(hw, SpiCommand(hw, kSpiRead, word, &a8), 8);
    tarvo_shift_out_eeprom_bits(hw, static_cast<uint16_t>(word * 2), hw->eeprom.address_bits);
    data[i] = Swap(tarvo_shift_in_eeprom_bits(hw, 16));
  }
  tarvo_release_eeprom(hw);
  return TARVO_SUCCESS;
}

int32_t tarvo_write_eeprom_generic(tarvo_hw* hw, uint16_t offset, uint16_t data) {
  TARVO_DEBUGFUNC();
  (void)TARVO_CALL(hw, eeprom, init_params, TARVO_NOT_IMPLEMENTED);
  if (offset >= hw->eeprom.word_size) return TARVO_ERR_EEPROM;
  return tarvo_write_eeprom_buffer_bit_bang(hw, offset, 1, &data);
}

int32_t tarvo_write_eeprom_buffer_bit_bang_generic(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                                   uint16_t* data) {
  TARVO_DEBUGFUNC();
  int32_t status = CheckBitBangRange(hw, offset, words, data);
  if (status != TARVO_SUCCESS) return status;
  if (hw->eeprom.word_page_size == 0 && words > kPageDetectWords) {
    status = tarvo_detect_eeprom_page_size_generic(hw, offset);
    if (status != TARVO_SUCCESS) return status;
  }
  return InChunks(hw, offset, words, data, tarvo_write_eeprom_buffer_bit_bang);
}

int32_t tarvo_write_eeprom_buffer_bit_bang(tarvo_hw* hw, uint16_t offset, uint16_t words,
                                           uint16_t* data) {
  TARVO_DEBUGFUNC();
  return WriteTransactions(hw, offset, words, data, false);
}

int32_t tarvo_detect_eeprom_page_size_generic(tarvo_hw* hw, uint16_t offset) {
  TARVO_DEBUGFUNC();
  uint16_t pattern[kPageDetectWords];
  for (uint16_t i = 0; i < kPageDetectWords; ++i) pattern[i] = i;
  // One transaction of 128 words, whatever the offset's alignment: the part wraps them inside
  // its own page, so the first word ends up holding 128 minus the page size.
  hw->eeprom.word_page_size = kPageDetectWords;
  int32_t status = WriteTransactions(hw, offset, kPageDetectWords, pattern, true);
  hw->eeprom.word_page_size = 0;
  if (status != TARVO_SUCCESS) return status;
  uint16_t first = 0;
  status = TARVO_CALL(hw, eeprom, read, TARVO_NOT_IMPLEMENTED, offset, &first);
  if (status != TARVO_SUCCESS) return status;
  // The first word holds the last value that wrapped onto it; anything else means the pattern
  // never arrived, and page writes with a guessed size would scatter data.
  if (first >= kPageDetectWords) {
    TARVO_DEBUGOUT("EEPROM page size not detected, word read back = %d\n", first);
    return TARVO_ERR_EEPROM;
  }
  hw->eeprom.word_page_size = static_cast<uint16_t>(kPageDetectWords - first);
  TARVO_DEBUGOUT("Detected EEPROM page size = %d words.", hw->eeprom.word_page_size);
  return TARVO_SUCCESS;
}

}  // extern "C"
