// The bit-banged EEPROM bus behind EECD: the request/grant handshake with the adapter's own
// logic and firmware, clock and data bits, standby, stop and the ready check of SPI parts.
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"

namespace {

// Write EECD, flush, wait the bus's clock delay.
void UpdateEecd(sorvel_hw* hw, uint32_t eecd) {
  sorvel_write_reg(hw, SORVEL_EECD, eecd);
  // The flush pushes the write out to the device before the delay starts; without it the wait
  // could run out before the pin changes, shortening the clock phase.
  sorvel_write_flush(hw);
  HwqDelayMicroseconds(hw->nvm.delay_usec);
}

// 1000 polls of 5 us give the grant about 5 ms.
constexpr uint32_t kEepromGrantPolls = 1000;
constexpr uint32_t kGrantPollUs = 5;
// 5000 pauses of 5 us make at least 25 ms, and the bits shifted in each poll add to that.
constexpr uint32_t kSpiReadyPolls = 5000;
constexpr uint32_t kSpiReadyPollUs = 5;

}  // namespace

extern "C" {

int32_t sorvel_acquire_nvm_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  sorvel_write_reg(hw, SORVEL_EECD, eecd | SORVEL_EECD_REQ);
  eecd = sorvel_read_reg(hw, SORVEL_EECD);
  uint32_t waits = 0;
  // A grant seen only in the read after the last wait is too late.
  while ((eecd & SORVEL_EECD_GNT) == 0 && waits < kEepromGrantPolls) {
    HwqDelayMicroseconds(kGrantPollUs);
    eecd = sorvel_read_reg(hw, SORVEL_EECD);
    ++waits;
  }
  if (waits == kEepromGrantPolls) {
    // The request is withdrawn here, so a caller whose acquire failed has nothing to release.
    sorvel_write_reg(hw, SORVEL_EECD, eecd & ~SORVEL_EECD_REQ);
    SORVEL_DEBUGOUT("Could not acquire NVM grant\n");
    return SORVEL_ERR_NVM;
  }
  return SORVEL_SUCCESS;
}

void sorvel_release_nvm_generic(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_stop_nvm(hw);
  // EECD is read again because stopping the bus has changed its chip select and clock bits; a
  // value read earlier would undo that.
  const uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  sorvel_write_reg(hw, SORVEL_EECD, eecd & ~SORVEL_EECD_REQ);
}

void sorvel_raise_eec_clk(sorvel_hw* hw, uint32_t* eecd) {
  *eecd |= SORVEL_EECD_SK;
  UpdateEecd(hw, *eecd);
}

void sorvel_lower_eec_clk(sorvel_hw* hw, uint32_t* eecd) {
  *eecd &= ~SORVEL_EECD_SK;
  UpdateEecd(hw, *eecd);
}

// Each bit is put on DI while the clock is low and held through a full clock pulse. With data 0x05
// and count 8 the line carries 0, 0, 0, 0, 0, 1, 0, 1.
void sorvel_shift_out_eec_bits(sorvel_hw* hw, uint16_t data, uint16_t count) {
  uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  if (hw->nvm.type == sorvel_nvm_eeprom_microwire) {
    eecd &= ~SORVEL_EECD_DO;
  } else if (hw->nvm.type == sorvel_nvm_eeprom_spi) {
    eecd |= SORVEL_EECD_DO;
  }
  // Most significant bit first; bits above the data's 16 go out as 0.
  for (uint32_t bit = count; bit-- > 0;) {
    eecd &= ~SORVEL_EECD_DI;
    if (bit < 16 && ((data >> bit) & 1) != 0) eecd |= SORVEL_EECD_DI;
    UpdateEecd(hw, eecd);
    sorvel_raise_eec_clk(hw, &eecd);
    sorvel_lower_eec_clk(hw, &eecd);
  }
  eecd &= ~SORVEL_EECD_DI;
  sorvel_write_reg(hw, SORVEL_EECD, eecd);
}

uint16_t sorvel_shift_in_eec_bits(sorvel_hw* hw, uint16_t count) {
  uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  eecd &= ~(SORVEL_EECD_DO | SORVEL_EECD_DI);
  uint16_t data = 0;
  for (uint16_t i = 0; i < count; ++i) {
    sorvel_raise_eec_clk(hw, &eecd);
    // DO is sampled while the clock is high, from a fresh read, since the local copy only holds
    // what was last written.
    eecd = sorvel_read_reg(hw, SORVEL_EECD);
    eecd &= ~SORVEL_EECD_DI;
    const uint16_t bit = (eecd & SORVEL_EECD_DO) != 0 ? 1 : 0;
    sorvel_lower_eec_clk(hw, &eecd);
    // The first bit received ends up highest: 1, 0, 1 gives 5. With a count above 16 only the last
    // 16 bits remain.
    data = static_cast<uint16_t>((data << 1) | bit);
  }
  return data;
}

void sorvel_standby_nvm(sorvel_hw* hw) {
  uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  if (hw->nvm.type == sorvel_nvm_eeprom_microwire) {
    eecd &= ~(SORVEL_EECD_CS | SORVEL_EECD_SK);
    UpdateEecd(hw, eecd);
    // The part sees a rising clock edge while deselected, and is selected again before the clock
    // falls, ready for a new command.
    sorvel_raise_eec_clk(hw, &eecd);
    eecd |= SORVEL_EECD_CS;
    UpdateEecd(hw, eecd);
    sorvel_lower_eec_clk(hw, &eecd);
  } else if (hw->nvm.type == sorvel_nvm_eeprom_spi) {
    // A pulse of the (active-low) chip select ends the command.
    UpdateEecd(hw, eecd | SORVEL_EECD_CS);
    UpdateEecd(hw, eecd & ~SORVEL_EECD_CS);
  }
}

// Deselecting has opposite polarity on the two buses: SPI chip select goes high, Microwire chip
// select goes low and is followed by one clock pulse. Other NVM types are left alone.
void sorvel_stop_nvm(sorvel_hw* hw) {
  uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  if (hw->nvm.type == sorvel_nvm_eeprom_spi) {
    eecd |= SORVEL_EECD_CS;
    sorvel_lower_eec_clk(hw, &eecd);
  } else if (hw->nvm.type == sorvel_nvm_eeprom_microwire) {
    eecd &= ~(SORVEL_EECD_CS | SORVEL_EECD_DI);
    sorvel_write_reg(hw, SORVEL_EECD, eecd);
    sorvel_raise_eec_clk(hw, &eecd);
    sorvel_lower_eec_clk(hw, &eecd);
  }
}

// For SPI, success returns with the chip still selected inside the status command, so a caller
// needs sorvel_standby_nvm before sending its own opcode.
int32_t sorvel_ready_nvm_eeprom(sorvel_hw* hw) {
  uint32_t eecd = sorvel_read_reg(hw, SORVEL_EECD);
  if (hw->nvm.type == sorvel_nvm_eeprom_microwire) {
    eecd &= ~(SORVEL_EECD_DI | SORVEL_EECD_SK);
    sorvel_write_reg(hw, SORVEL_EECD, eecd);
    eecd |= SORVEL_EECD_CS;
    sorvel_write_reg(hw, SORVEL_EECD, eecd);
    return SORVEL_SUCCESS;
  }
  if (hw->nvm.type != sorvel_nvm_eeprom_spi) return SORVEL_SUCCESS;

  eecd &= ~(SORVEL_EECD_CS | SORVEL_EECD_SK);
  sorvel_write_reg(hw, SORVEL_EECD, eecd);
  sorvel_write_flush(hw);
  HwqDelayMicroseconds(1);
  // Read the status register until the part is no longer busy with an earlier write.
  for (uint32_t polls = 0; polls < kSpiReadyPolls; ++polls) {
    sorvel_shift_out_eec_bits(hw, SORVEL_NVM_RDSR_OPCODE_SPI, hw->nvm.opcode_bits);
    const uint16_t status = sorvel_shift_in_eec_bits(hw, 8);
    if ((status & SORVEL_NVM_STATUS_RDY_SPI) == 0) return SORVEL_SUCCESS;
    HwqDelayMicroseconds(kSpiReadyPollUs);
    // Ending the command here makes the part take the next pass's first eight bits as a new
    // opcode.
    sorvel_standby_nvm(hw);
  }
  SORVEL_DEBUGOUT("SPI NVM Status error\n");
  return SORVEL_ERR_NVM;
}

int32_t sorvel_nvm_slot_acquire(sorvel_hw* hw) {
  return hw->nvm.ops.acquire != nullptr ? hw->nvm.ops.acquire(hw) : SORVEL_SUCCESS;
}

void sorvel_nvm_slot_release(sorvel_hw* hw) {
  if (hw->nvm.ops.release != nullptr) hw->nvm.ops.release(hw);
}

int32_t sorvel_nvm_open_bus(sorvel_hw* hw, uint32_t offset, uint32_t words, const char* caller,
                            bool* acquired) {
  *acquired = false;
  // Bounds come first, so a bad range is refused without touching the interface.
  if (!sorvel_nvm_range_valid(hw, offset, words, caller)) return SORVEL_ERR_NVM;
  const int32_t ret = sorvel_nvm_slot_acquire(hw);
  if (ret != SORVEL_SUCCESS) return ret;
  *acquired = true;
  // A busy part gives an error with *acquired already true, so callers must decide on the release
  // by that flag and not by the result.
  return sorvel_ready_nvm_eeprom(hw);
}

bool sorvel_nvm_range_valid(sorvel_hw* hw, uint32_t offset, uint32_t words, const char* caller) {
  // The first test keeps the subtraction from wrapping, and comparing against the difference
  // avoids an overflowing offset + words. With 64 words and offset 60, a count of 4 passes and 5
  // fails.
  if (offset >= hw->nvm.word_size || words == 0 || words > hw->nvm.word_size - offset) {
    HwqDebugPrint(SORVEL_DEBUG_MESSAGE, "%s: nvm parameter(s) out of bounds\n", caller);
    return false;
  }
  return true;
}

}  // extern "C"
