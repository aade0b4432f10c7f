// The SPI lines of the EEPROM control register: request and grant of the interface, chip select,
// clock, and bits shifted out and in most significant first.
#include "tarvo_eeprom.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {

// At 5 us between reads, the grant is awaited for about 5 ms.
constexpr uint32_t kSpiGrantPolls = 1000;
constexpr uint32_t kGrantPollUs = 5;
constexpr uint32_t kReadyBudgetUs = 5000;  // 1000 status reads, 5 us apart
constexpr uint16_t kSpiReadStatus = 0x05;
constexpr uint16_t kSpiStatusBusy = 0x01;

uint32_t EecRegister(tarvo_hw* hw) {
  return tarvo_registers(hw)->eeprom_control_reg;
}

}  // namespace

extern "C" {

// Takes the software/firmware semaphore first, then requests the SPI lines, then selects the chip.
// A failure gives back what was taken, so only a successful call must be paired with
// tarvo_release_eeprom.
int32_t tarvo_acquire_eeprom(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, TARVO_SWFW_EEPROM_SM) !=
      TARVO_SUCCESS)
    return TARVO_ERR_SWFW_SYNC;
  const uint32_t reg = EecRegister(hw);
  uint32_t eec = tarvo_read_reg(hw, reg);
  tarvo_write_reg(hw, reg, eec | TARVO_EEC_REQ);
  for (uint32_t i = 0; i < kSpiGrantPolls; ++i) {
    eec = tarvo_read_reg(hw, reg);
    // Leaves the last value read in eec; the test after the loop and the later writes rely on it.
    if ((eec & TARVO_EEC_GNT) != 0) break;
    if (i + 1 < kSpiGrantPolls) tarvo_usec_delay(kGrantPollUs);
  }
  if ((eec & TARVO_EEC_GNT) == 0) {
    // Withdraws the request while the semaphore is still held, so the next holder does not find it
    // pending.
    tarvo_write_reg(hw, reg, eec & ~TARVO_EEC_REQ);
    TARVO_DEBUGOUT("Could not acquire EEPROM grant\n");
    TARVO_RUN(hw, mac, release_swfw_sync, TARVO_SWFW_EEPROM_SM);
    return TARVO_ERR_EEPROM;
  }
  // Clock low, chip selected.
  tarvo_write_reg(hw, reg, eec & ~(TARVO_EEC_CS | TARVO_EEC_SK));
  // The flush pushes the write out to the device before the delay begins; otherwise the delay
  // could pass before the line changes. The other line changes here follow the same pattern.
  tarvo_write_flush(hw);
  tarvo_usec_delay(1);
  return TARVO_SUCCESS;
}

// Undoes tarvo_acquire_eeprom in reverse: deselect the chip, drop the request, free the semaphore.
// The final millisecond delay comes after the semaphore is free, so it does not prolong the hold.
void tarvo_release_eeprom(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const uint32_t reg = EecRegister(hw);
  uint32_t eec = tarvo_read_reg(hw, reg);
  eec = (eec | TARVO_EEC_CS) & ~TARVO_EEC_SK;
  tarvo_write_reg(hw, reg, eec);
  tarvo_write_flush(hw);
  tarvo_usec_delay(1);
  eec &= ~TARVO_EEC_REQ;
  tarvo_write_reg(hw, reg, eec);
  TARVO_RUN(hw, mac, release_swfw_sync, TARVO_SWFW_EEPROM_SM);
  if (hw->eeprom.semaphore_delay_ms != 0) tarvo_msec_delay(hw->eeprom.semaphore_delay_ms);
}

// Expects the interface to be acquired and the chip selected. It asks for the status until the
// busy bit clears, at most 5000 / 5 = 1000 times.
int32_t tarvo_ready_eeprom(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  for (uint32_t waited = 0; waited < kReadyBudgetUs; waited += 5) {
    tarvo_shift_out_eeprom_bits(hw, kSpiReadStatus, 8);
    const uint16_t status = tarvo_shift_in_eeprom_bits(hw, 8);
    if ((status & kSpiStatusBusy) == 0) return TARVO_SUCCESS;
    tarvo_usec_delay(5);
    // Ends the status command, so that the next round's opcode is taken as a new command.
    tarvo_standby_eeprom(hw);
  }
  TARVO_DEBUGOUT("SPI EEPROM Status error\n");
  return TARVO_ERR_EEPROM;
}

// Chip select is active low: setting the bit deselects the part and clearing it selects it again.
// This pulse closes the previous command, and a write enable needs it before the write command can
// follow.
void tarvo_standby_eeprom(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  const uint32_t reg = EecRegister(hw);
  uint32_t eec = tarvo_read_reg(hw, reg);
  eec |= TARVO_EEC_CS;
  tarvo_write_reg(hw, reg, eec);
  tarvo_write_flush(hw);
  tarvo_usec_delay(1);
  eec &= ~TARVO_EEC_CS;
  tarvo_write_reg(hw, reg, eec);
  tarvo_write_flush(hw);
  tarvo_usec_delay(1);
}

// Sends the low count bits of data, highest first: 0x06 with count 8 starts at mask 0x80 and sends
// 00000110. A count of 0 sends nothing and avoids an invalid shift.
void tarvo_shift_out_eeprom_bits(tarvo_hw* hw, uint16_t data, uint16_t count) {
  TARVO_DEBUGFUNC();
  const uint32_t reg = EecRegister(hw);
  uint32_t eec = tarvo_read_reg(hw, reg);
  for (uint32_t mask = count == 0 ? 0 : 1u << (count - 1); mask != 0; mask >>= 1) {
    if ((data & mask) != 0) {
      eec |= TARVO_EEC_DI;
    } else {
      eec &= ~TARVO_EEC_DI;
    }
    // The data bit must be on the line and settled before the clock rises.
    tarvo_write_reg(hw, reg, eec);
    tarvo_write_flush(hw);
    tarvo_usec_delay(1);
    tarvo_raise_eeprom_clk(hw, &eec);
    tarvo_lower_eeprom_clk(hw, &eec);
  }
  eec &= ~TARVO_EEC_DI;
  tarvo_write_reg(hw, reg, eec);
  tarvo_write_flush(hw);
}

// Collects bits highest first: 1, 0, 1 makes data go 1, 2, 5. At most 16 bits fit in the result.
uint16_t tarvo_shift_in_eeprom_bits(tarvo_hw* hw, uint16_t count) {
  TARVO_DEBUGFUNC();
  const uint32_t reg = EecRegister(hw);
  uint32_t eec = tarvo_read_reg(hw, reg) & ~(TARVO_EEC_DO | TARVO_EEC_DI);
  uint16_t data = 0;
  for (uint16_t i = 0; i < count; ++i) {
    data = static_cast<uint16_t>(data << 1);
    tarvo_raise_eeprom_clk(hw, &eec);
    // Samples while the clock is high; the fresh value is also what the falling edge below is
    // written from.
    eec = tarvo_read_reg(hw, reg);
    if ((eec & TARVO_EEC_DO) != 0) data |= 1;
    tarvo_lower_eeprom_clk(hw, &eec);
  }
  return data;
}

// Updates the caller's copy of the register as well as the register, so that the caller's next
// write keeps the clock state.
void tarvo_raise_eeprom_clk(tarvo_hw* hw, uint32_t* eec) {
  *eec |= TARVO_EEC_SK;
  tarvo_write_reg(hw, EecRegister(hw), *eec);
  tarvo_write_flush(hw);
  tarvo_usec_delay(1);
}

void tarvo_lower_eeprom_clk(tarvo_hw* hw, uint32_t* eec) {
  *eec &= ~TARVO_EEC_SK;
  tarvo_write_reg(hw, EecRegister(hw), *eec);
  tarvo_write_flush(hw);
  tarvo_usec_delay(1);
}

}  // extern "C"
