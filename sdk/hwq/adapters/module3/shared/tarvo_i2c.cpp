// The bit-banged I2C master on the MAC's I2C control register: line primitives on a caller-held
// shadow of the register, bits and bytes, the byte read and write transactions (locked and
// unlocked), the bus clear, and the copper PHY over-temperature check of the same PHY table.
// The line bits come from the generation's register table; a mask of 0 means the generation has
// no such control and the step that would touch it is skipped.
#include "tarvo_common.h"
#include "tarvo_i2c.h"
#include "tarvo_osdep.h"
#include "tarvo_phy.h"
#include "tarvo_slots.h"

namespace {

// Moves the I2C lines by setting and clearing bits of one control register, and builds byte
// transactions on top. A transaction runs from start through address, offset and data to stop, and
// once a step fails the rest are skipped and the bus clear replaces the stop. The start, stop and
// bit functions load a copy of the register, which the line primitives change and write back, so a
// stale copy would undo other bits. Locked forms take the semaphore before touching the lines and
// release it after the stop or bus clear.
constexpr uint32_t kI2cClockPolls = 500;
constexpr uint32_t kI2cAckPolls = 10;
constexpr uint32_t kI2cReadAttempts = 10;
constexpr uint32_t kI2cReadAttemptsLate = 3;  // MAC types from the T106 on
constexpr uint32_t kI2cRetryDelayMs = 100;
constexpr uint32_t kI2cBusClearClocks = 9;
constexpr uint16_t kOvertempDevice = 0x151C;
constexpr uint32_t kOvertempRegister = 0x9005;
constexpr uint16_t kOvertempBit = 0x0008;

const tarvo_register_table& I2cLines(const tarvo_hw* hw) {
  return *tarvo_registers(hw);
}

uint32_t I2cRead(tarvo_hw* hw) {
  return tarvo_read_reg(hw, I2cLines(hw).i2c_control_reg);
}

void I2cWrite(tarvo_hw* hw, uint32_t value) {
  tarvo_write_reg(hw, I2cLines(hw).i2c_control_reg, value);
}

// Lets the data line go (data-out high and, where there is one, the release bit set).
void I2cReleaseData(tarvo_hw* hw) {
  const tarvo_register_table& lines = I2cLines(hw);
  uint32_t ctl = I2cRead(hw);
  ctl |= lines.i2c_data_out_bit | lines.i2c_data_oe_n_bit;
  I2cWrite(hw, ctl);
  tarvo_write_flush(hw);
}

}  // namespace

extern "C" {

// Sets the clock high and waits for the line to follow, writing and rereading up to 500 times with
// a 1 microsecond delay per round. If the line stays low it still returns, and the caller gets no
// error.
void tarvo_raise_i2c_clk(tarvo_hw* hw, uint32_t* i2cctl) {
  const tarvo_register_table& lines = I2cLines(hw);
  if (lines.i2c_clk_oe_n_bit != 0) {
    *i2cctl |= lines.i2c_clk_oe_n_bit;
    I2cWrite(hw, *i2cctl);
  }
  for (uint32_t i = 0; i < kI2cClockPolls; ++i) {
    *i2cctl |= lines.i2c_clk_out_bit;
    I2cWrite(hw, *i2cctl);
    tarvo_write_flush(hw);
    tarvo_usec_delay(1);
    // A slave that stretches the clock keeps it low for a while.
    if ((I2cRead(hw) & lines.i2c_clk_in_bit) != 0) break;
  }
}

void tarvo_lower_i2c_clk(tarvo_hw* hw, uint32_t* i2cctl) {
  const tarvo_register_table& lines = I2cLines(hw);
  *i2cctl &= ~(lines.i2c_clk_out_bit | lines.i2c_clk_oe_n_bit);
  I2cWrite(hw, *i2cctl);
  tarvo_write_flush(hw);
  tarvo_usec_delay(1);
}

// Tests the caller's copy, not the register, so *i2cctl must have been reloaded with I2cRead since
// the line last changed. The write here only releases the data line so that the other side can
// drive it.
bool tarvo_get_i2c_data(tarvo_hw* hw, uint32_t* i2cctl) {
  const tarvo_register_table& lines = I2cLines(hw);
  if (lines.i2c_data_oe_n_bit != 0) {
    *i2cctl |= lines.i2c_data_oe_n_bit;
    I2cWrite(hw, *i2cctl);
    tarvo_write_flush(hw);
    tarvo_usec_delay(1);
  }
  return (*i2cctl & lines.i2c_data_in_bit) != 0;
}

// A low level is written and taken as done. A high level is released and read back, because on
// this shared line any other device can still hold it low.
int32_t tarvo_set_i2c_data(tarvo_hw* hw, uint32_t* i2cctl, bool data) {
  const tarvo_register_table& lines = I2cLines(hw);
  if (data)
    *i2cctl |= lines.i2c_data_out_bit;
  else
    *i2cctl &= ~lines.i2c_data_out_bit;
  *i2cctl &= ~lines.i2c_data_oe_n_bit;
  I2cWrite(hw, *i2cctl);
  tarvo_write_flush(hw);
  tarvo_usec_delay(3);
  if (!data) return TARVO_SUCCESS;
  if (lines.i2c_data_oe_n_bit != 0) {
    *i2cctl |= lines.i2c_data_oe_n_bit;
    I2cWrite(hw, *i2cctl);
    tarvo_write_flush(hw);
  }
  // A driven high level that the bus does not show means another agent holds the line.
  *i2cctl = I2cRead(hw);
  if (tarvo_get_i2c_data(hw, i2cctl) != data) {
    TARVO_DEBUGOUT("Error - I2C data was not set to %X.\n\n", data ? 1 : 0);
    return TARVO_ERR_I2C;
  }
  return TARVO_SUCCESS;
}

// Serves as first and as repeated start: data and then clock are brought high before data falls,
// whatever level the last bit left. It ends with the clock low, ready for the first data bit.
void tarvo_i2c_start(tarvo_hw* hw) {
  uint32_t i2cctl = I2cRead(hw);
  // Set only in the copy here; the write inside tarvo_set_i2c_data carries it to the register.
  i2cctl |= I2cLines(hw).i2c_bb_en_bit;
  (void)tarvo_set_i2c_data(hw, &i2cctl, true);
  tarvo_raise_i2c_clk(hw, &i2cctl);
  tarvo_usec_delay(5);
  (void)tarvo_set_i2c_data(hw, &i2cctl, false);  // the start condition: data falls, clock high
  tarvo_usec_delay(4);
  tarvo_lower_i2c_clk(hw, &i2cctl);
  tarvo_usec_delay(5);
}

// Expects the clock to be low, as the bit functions leave it. Data has to go low before the clock
// rises, since a fall with the clock high would be a start condition.
void tarvo_i2c_stop(tarvo_hw* hw) {
  const tarvo_register_table& lines = I2cLines(hw);
  uint32_t i2cctl = I2cRead(hw);
  (void)tarvo_set_i2c_data(hw, &i2cctl, false);
  tarvo_raise_i2c_clk(hw, &i2cctl);
  tarvo_usec_delay(4);
  (void)tarvo_set_i2c_data(hw, &i2cctl, true);  // the stop condition: data rises, clock high
  tarvo_usec_delay(5);
  const uint32_t controls = lines.i2c_bb_en_bit | lines.i2c_data_oe_n_bit | lines.i2c_clk_oe_n_bit;
  if (controls != 0) {
    // The enable bit is cleared and both lines are let go in a single write, so an idle port does
    // not hold the bus. The next tarvo_i2c_start sets the enable bit again.
    i2cctl &= ~lines.i2c_bb_en_bit;
    i2cctl |= lines.i2c_data_oe_n_bit | lines.i2c_clk_oe_n_bit;
    I2cWrite(hw, i2cctl);
    tarvo_write_flush(hw);
  }
}

// Data changes while the clock is low and then stays put through the high phase, since a change
// there would read as a start or stop. If a high level does not show on the line, it returns
// without pulsing the clock.
int32_t tarvo_clock_out_i2c_bit(tarvo_hw* hw, bool data) {
  uint32_t i2cctl = I2cRead(hw);
  if (tarvo_set_i2c_data(hw, &i2cctl, data) != TARVO_SUCCESS) {
    TARVO_DEBUGOUT("I2C data was not set to %X\n\n", data ? 1 : 0);
    return TARVO_ERR_I2C;
  }
  tarvo_raise_i2c_clk(hw, &i2cctl);
  tarvo_usec_delay(4);
  tarvo_lower_i2c_clk(hw, &i2cctl);
  tarvo_usec_delay(5);
  return TARVO_SUCCESS;
}

int32_t tarvo_clock_in_i2c_bit(tarvo_hw* hw, bool* data) {
  const tarvo_register_table& lines = I2cLines(hw);
  uint32_t i2cctl = I2cRead(hw);
  if (lines.i2c_data_oe_n_bit != 0) {
    i2cctl |= lines.i2c_data_out_bit | lines.i2c_data_oe_n_bit;
    I2cWrite(hw, i2cctl);
    tarvo_write_flush(hw);
  }
  tarvo_raise_i2c_clk(hw, &i2cctl);
  tarvo_usec_delay(4);
  // Reloaded while the clock is high, when the slave's bit is valid; tarvo_get_i2c_data then tests
  // this copy.
  i2cctl = I2cRead(hw);
  *data = tarvo_get_i2c_data(hw, &i2cctl);
  tarvo_lower_i2c_clk(hw, &i2cctl);
  tarvo_usec_delay(5);
  return TARVO_SUCCESS;
}

int32_t tarvo_clock_out_i2c_byte(tarvo_hw* hw, uint8_t data) {
  int32_t status = TARVO_SUCCESS;
  // Most significant bit first, as I2C requires: 0xA0 goes out as 1,0,1,0,0,0,0,0.
  for (int i = 7; i >= 0; --i) {
    status = tarvo_clock_out_i2c_bit(hw, ((data >> i) & 1) != 0);
    if (status != TARVO_SUCCESS) break;
  }
  I2cReleaseData(hw);  // the slave drives the acknowledge
  return status;
}

int32_t tarvo_clock_in_i2c_byte(tarvo_hw* hw, uint8_t* data) {
  *data = 0;
  // The first bit received lands in bit 7, so 0,0,0,0,1,1,0,1 gives 0x0D.
  for (int i = 7; i >= 0; --i) {
    bool bit = false;
    (void)tarvo_clock_in_i2c_bit(hw, &bit);
    *data = static_cast<uint8_t>(*data | (bit ? 1u : 0u) << i);
  }
  return TARVO_SUCCESS;
}

// Gives the ninth clock of a byte, in which the slave acknowledges by pulling data low. With the
// clock held high the line is sampled up to 10 times, and the first low sample ends the wait. The
// clock is lowered on failure too.
int32_t tarvo_get_i2c_ack(tarvo_hw* hw) {
  const tarvo_register_table& lines = I2cLines(hw);
  uint32_t i2cctl = I2cRead(hw);
  if (lines.i2c_data_oe_n_bit != 0) {
    i2cctl |= lines.i2c_data_out_bit | lines.i2c_data_oe_n_bit;
    I2cWrite(hw, i2cctl);
    tarvo_write_flush(hw);
  }
  tarvo_raise_i2c_clk(hw, &i2cctl);
  tarvo_usec_delay(4);
  bool nack = true;
  for (uint32_t i = 0; i < kI2cAckPolls; ++i) {
    i2cctl = I2cRead(hw);
    nack = tarvo_get_i2c_data(hw, &i2cctl);
    tarvo_usec_delay(1);
    if (!nack) break;
  }
  int32_t status = TARVO_SUCCESS;
  if (nack) {
    TARVO_DEBUGOUT("I2C ack was not received.\n");
    status = TARVO_ERR_I2C;
  }
  tarvo_lower_i2c_clk(hw, &i2cctl);
  tarvo_usec_delay(5);
  return status;
}

void tarvo_i2c_bus_clear(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  tarvo_i2c_start(hw);
  uint32_t i2cctl = I2cRead(hw);
  (void)tarvo_set_i2c_data(hw, &i2cctl, true);
  // A slave stuck inside a byte has at most eight data bits and an acknowledge left, so nine
  // pulses with data high bring it to a point where it lets go of the line.
  for (uint32_t i = 0; i < kI2cBusClearClocks; ++i) {
    tarvo_raise_i2c_clk(hw, &i2cctl);
    tarvo_usec_delay(4);
    tarvo_lower_i2c_clk(hw, &i2cctl);
    tarvo_usec_delay(5);
  }
  tarvo_i2c_start(hw);
  tarvo_i2c_stop(hw);
}

bool tarvo_is_module_presence_probe(tarvo_hw* hw, uint8_t offset, uint8_t address) {
  return offset == 0 && address == TARVO_I2C_EEPROM_DEV_ADDR &&
         hw->phy.sfp_type == TARVO_SFP_TYPE_NOT_PRESENT;
}

// Each retry repeats the whole transaction from the start condition. A refused semaphore returns
// at once without using up the remaining attempts, and *data is written only on success.
int32_t tarvo_read_i2c_byte_generic_int(tarvo_hw* hw, uint8_t offset, uint8_t address,
                                        uint8_t* data, bool lock) {
  const uint32_t mask = hw->phy.semaphore_mask;
  uint32_t attempts = hw->mac.type >= tarvo_mac_t106 ? kI2cReadAttemptsLate : kI2cReadAttempts;
  if (tarvo_is_module_presence_probe(hw, offset, address)) attempts = kI2cReadAttempts;
  uint8_t byte = 0;
  for (uint32_t attempt = 1;; ++attempt) {
    if (lock && TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, mask) != TARVO_SUCCESS)
      return TARVO_ERR_SWFW_SYNC;
    tarvo_i2c_start(hw);
    int32_t status = tarvo_clock_out_i2c_byte(hw, address);
    if (status == TARVO_SUCCESS) status = tarvo_get_i2c_ack(hw);
    if (status == TARVO_SUCCESS) status = tarvo_clock_out_i2c_byte(hw, offset);
    if (status == TARVO_SUCCESS) status = tarvo_get_i2c_ack(hw);
    if (status == TARVO_SUCCESS) {
      tarvo_i2c_start(hw);  // repeated start for the read phase
      // Bit 0 turns the write address into the read address, 0xA0 into 0xA1. The offset had to go
      // out in a write phase first, because that tells the device where to read.
      status = tarvo_clock_out_i2c_byte(hw, static_cast<uint8_t>(address | 1));
    }
    if (status == TARVO_SUCCESS) status = tarvo_get_i2c_ack(hw);
    if (status == TARVO_SUCCESS) status = tarvo_clock_in_i2c_byte(hw, &byte);
    if (status == TARVO_SUCCESS) status = tarvo_clock_out_i2c_bit(hw, true);  // no acknowledge
    if (status == TARVO_SUCCESS) {
      tarvo_i2c_stop(hw);
      if (lock) TARVO_RUN(hw, mac, release_swfw_sync, mask);
      if (data != nullptr) *data = byte;
      return TARVO_SUCCESS;
    }
    // Runs while the semaphore is still held, so that the next owner does not find a slave stuck
    // in mid-byte.
    tarvo_i2c_bus_clear(hw);
    if (lock) {
      TARVO_RUN(hw, mac, release_swfw_sync, mask);
      // Waits after the release, so that others can use the bus meanwhile. The wait follows the
      // last attempt too: ten failed locked attempts spend about one second here, unlocked ones
      // none.
      tarvo_msec_delay(kI2cRetryDelayMs);
    }
    if (attempt >= attempts) {
      TARVO_DEBUGOUT("I2C byte read error.\n");
      return status;
    }
    TARVO_DEBUGOUT("I2C byte read error - Retrying.\n");
  }
}

int32_t tarvo_read_i2c_byte_generic(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t* data) {
  TARVO_DEBUGFUNC();
  // The inner function leaves *data alone on failure, so zeroing it here makes a failed read yield
  // 0 instead of an old value.
  if (data != nullptr) *data = 0;
  return tarvo_read_i2c_byte_generic_int(hw, offset, address, data, true);
}

// Takes no semaphore, so the caller must keep other users off the bus for the whole transaction,
// retries included.
int32_t tarvo_read_i2c_byte_generic_unlocked(tarvo_hw* hw, uint8_t offset, uint8_t address,
                                             uint8_t* data) {
  TARVO_DEBUGFUNC();
  if (data != nullptr) *data = 0;
  return tarvo_read_i2c_byte_generic_int(hw, offset, address, data, false);
}

// Makes a single attempt, unlike the read; retrying is up to the caller.
int32_t tarvo_write_i2c_byte_generic_int(tarvo_hw* hw, uint8_t offset, uint8_t address,
                                         uint8_t data, bool lock) {
  const uint32_t mask = hw->phy.semaphore_mask;
  if (lock && TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, mask) != TARVO_SUCCESS)
    return TARVO_ERR_SWFW_SYNC;
  tarvo_i2c_start(hw);
  int32_t status = tarvo_clock_out_i2c_byte(hw, address);
  if (status == TARVO_SUCCESS) status = tarvo_get_i2c_ack(hw);
  if (status == TARVO_SUCCESS) status = tarvo_clock_out_i2c_byte(hw, offset);
  if (status == TARVO_SUCCESS) status = tarvo_get_i2c_ack(hw);
  if (status == TARVO_SUCCESS) status = tarvo_clock_out_i2c_byte(hw, data);
  if (status == TARVO_SUCCESS) status = tarvo_get_i2c_ack(hw);
  if (status == TARVO_SUCCESS) {
    tarvo_i2c_stop(hw);
  } else {
    tarvo_i2c_bus_clear(hw);
    TARVO_DEBUGOUT("I2C byte write error.\n");
  }
  if (lock) TARVO_RUN(hw, mac, release_swfw_sync, mask);
  return status;
}

int32_t tarvo_write_i2c_byte_generic(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t data) {
  TARVO_DEBUGFUNC();
  return tarvo_write_i2c_byte_generic_int(hw, offset, address, data, true);
}

int32_t tarvo_write_i2c_byte_generic_unlocked(tarvo_hw* hw, uint8_t offset, uint8_t address,
                                              uint8_t data) {
  TARVO_DEBUGFUNC();
  return tarvo_write_i2c_byte_generic_int(hw, offset, address, data, false);
}

int32_t tarvo_tn_check_overtemp(tarvo_hw* hw) {
  TARVO_DEBUGFUNC();
  if (hw->device_id != kOvertempDevice) return TARVO_SUCCESS;
  // Starts at 0 because the read's status is dropped: if nothing is stored, the bit test below
  // finds no over-temperature.
  uint16_t value = 0;
  (void)tarvo_phy_table_read(hw, kOvertempRegister, TARVO_MDIO_MMD_PMA_PMD, &value);
  if ((value & kOvertempBit) == 0) return TARVO_SUCCESS;
  TARVO_DEBUGOUT("Device over temperature\n");
  return TARVO_ERR_OVERTEMP;
}

}  // extern "C"
