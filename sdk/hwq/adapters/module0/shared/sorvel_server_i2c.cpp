// The bit-banged I2C master of the server family: SCL and SDA driven and read through the
// MAC's I2C parameter register, and single-byte register reads and writes of an I2C device
// (the external thermal chip) under SW/FW resource 0x2. Results are the positive codes 13 (the
// resource was not obtained) and 19 (no acknowledge, a line that did not follow).
#include "hwq_library.h"
#include "sorvel_nvm.h"
#include "sorvel_osdep.h"
#include "sorvel_server.h"

namespace {

// Each line has an output level, an output disable and an input bit. The input bits show the real
// state of the wire, which the other end can also pull low.
constexpr uint32_t kBitBangEnable = 0x0100;
constexpr uint32_t kClkOut = 0x0200;
constexpr uint32_t kDataOut = 0x0400;
constexpr uint32_t kDataOutDisable = 0x0800;  // SDA released
constexpr uint32_t kDataIn = 0x1000;
constexpr uint32_t kClkOutDisable = 0x2000;  // SCL released
constexpr uint32_t kClkIn = 0x4000;

// Timing of the bus (microseconds).
constexpr uint32_t kClkEdgeUs = 1;
constexpr uint32_t kDataSettleUs = 3;
constexpr uint32_t kSetupStartUs = 5;
constexpr uint32_t kHoldStartUs = 4;
constexpr uint32_t kClkHighUs = 4;
constexpr uint32_t kClkLowUs = 5;
constexpr uint32_t kSetupStopUs = 4;
constexpr uint32_t kBusFreeUs = 5;
// With 1 µs before each poll, the receiver gets about 10 µs to let SCL rise.
constexpr uint32_t kAckClkPolls = 10;

// The retry wait follows every failed try, the last included, so a device that never answers costs
// at least 900 ms.
constexpr int kReadTries = 9;
constexpr uint32_t kRetryWaitMs = 100;
// Eight data bits and an acknowledge: enough for a device stopped in the middle of a byte to
// finish it and let go of SDA.
constexpr uint32_t kBusClearClocks = 9;

// The flush makes the write reach the pins before the caller's delay starts; without it the bus
// times could come out short.
void WriteParams(sorvel_hw* hw, uint32_t i2cctl) {
  sorvel_write_reg(hw, SORVEL_I2C_PARAMS, i2cctl);
  sorvel_write_flush(hw);
}

// Any refusal becomes 13, a missing slot included, so the semaphore's own error code does not
// reach the caller.
int32_t TakeBus(sorvel_hw* hw) {
  if (hw->mac.ops.acquire_swfw_sync == nullptr) return SORVEL_SWFW_SYNC_NOT_TAKEN;
  return hw->mac.ops.acquire_swfw_sync(hw, SORVEL_SWFW_PHY0) == SORVEL_SUCCESS
             ? SORVEL_SUCCESS
             : SORVEL_SWFW_SYNC_NOT_TAKEN;
}

void GiveBus(sorvel_hw* hw) {
  if (hw->mac.ops.release_swfw_sync != nullptr) {
    hw->mac.ops.release_swfw_sync(hw, SORVEL_SWFW_PHY0);
  }
}

// Device address, acknowledge, then each byte with its acknowledge; the first failure ends it.
int32_t SendBytes(sorvel_hw* hw, const uint8_t* bytes, int count) {
  // The acknowledge must be clocked after each byte, since the device answers in the ninth clock.
  for (int i = 0; i < count; ++i) {
    int32_t status = sorvel_clock_out_i2c_byte(hw, bytes[i]);
    if (status != SORVEL_SUCCESS) return status;
    status = sorvel_get_i2c_ack(hw);
    if (status != SORVEL_SUCCESS) return status;
  }
  return SORVEL_SUCCESS;
}

// One register read: address and offset, a repeated start, the address for reading, the byte,
// and no acknowledge for it.
int32_t ReadTransaction(sorvel_hw* hw, uint8_t byte_offset, uint8_t dev_addr, uint8_t* data) {
  // A failure returns at once without a stop condition, so the caller has to clear the bus.
  sorvel_i2c_start(hw);
  const uint8_t head[] = {dev_addr, byte_offset};
  int32_t status = SendBytes(hw, head, 2);
  if (status != SORVEL_SUCCESS) return status;
  // No stop comes before this start, so the bus is kept and the device holds on to the offset just
  // sent.
  sorvel_i2c_start(hw);
  // Bit 0 of the address byte is the direction, so dev_addr is the 8-bit form with that bit clear:
  // 0xA0 is written to and 0xA1 read from.
  const uint8_t read_address = static_cast<uint8_t>(dev_addr | 0x1);
  status = SendBytes(hw, &read_address, 1);
  if (status != SORVEL_SUCCESS) return status;
  status = sorvel_clock_in_i2c_byte(hw, data);
  if (status != SORVEL_SUCCESS) return status;
  // A high bit in the acknowledge slot tells the device that no more bytes are wanted, so it
  // leaves SDA free for the stop.
  status = sorvel_clock_out_i2c_bit(hw, true);
  if (status != SORVEL_SUCCESS) return status;
  sorvel_i2c_stop(hw);
  return SORVEL_SUCCESS;
}

// A clock pulse on SCL with the low time after it.
void PulseClock(sorvel_hw* hw, uint32_t* i2cctl) {
  sorvel_raise_i2c_clk(hw, i2cctl);
  HwqDelayMicroseconds(kClkHighUs);
  sorvel_lower_i2c_clk(hw, i2cctl);
  HwqDelayMicroseconds(kClkLowUs);
}

}  // namespace

extern "C" {

// Up to nine whole transactions are tried. The resource is taken and given back within each try,
// so other users can have it during the 100 ms wait; failing to get it ends the call at once with
// no further tries.
int32_t sorvel_read_i2c_byte_generic(sorvel_hw* hw, uint8_t byte_offset, uint8_t dev_addr,
                                     uint8_t* data) {
  SORVEL_DEBUGFUNC();
  if (data == nullptr) return SORVEL_ERR_INVALID_ARGUMENT;
  int32_t status = SORVEL_I2C_FAILED;
  for (int tries = 1; tries <= kReadTries; ++tries) {
    if (TakeBus(hw) != SORVEL_SUCCESS) return SORVEL_SWFW_SYNC_NOT_TAKEN;
    // Reading into a local keeps the caller's byte unchanged unless the whole transaction
    // succeeds.
    uint8_t byte = 0;
    status = ReadTransaction(hw, byte_offset, dev_addr, &byte);
    GiveBus(hw);
    if (status == SORVEL_SUCCESS) {
      *data = byte;
      return SORVEL_SUCCESS;
    }
    HwqDelayMilliseconds(kRetryWaitMs);
    sorvel_i2c_bus_clear(hw);
    if (tries < kReadTries) {
      SORVEL_DEBUGOUT("I2C byte read error - Retrying.\n");
    } else {
      SORVEL_DEBUGOUT("I2C byte read error.\n");
    }
  }
  return status;
}

// A write is tried once only, and repeating it is left to the caller. On failure the bus is
// cleared while the resource is still held.
int32_t sorvel_write_i2c_byte_generic(sorvel_hw* hw, uint8_t byte_offset, uint8_t dev_addr,
                                      uint8_t data) {
  SORVEL_DEBUGFUNC();
  if (TakeBus(hw) != SORVEL_SUCCESS) return SORVEL_SWFW_SYNC_NOT_TAKEN;
  sorvel_i2c_start(hw);
  const uint8_t bytes[] = {dev_addr, byte_offset, data};
  const int32_t status = SendBytes(hw, bytes, 3);
  if (status == SORVEL_SUCCESS) {
    sorvel_i2c_stop(hw);
  } else {
    sorvel_i2c_bus_clear(hw);
    SORVEL_DEBUGOUT("I2C byte write error.\n");
  }
  GiveBus(hw);
  return status;
}

// This has to run before the other bus operations: they change the parameter register by
// read-modify-write, and none of them sets the bit-bang enable. Both lines are left released,
// which is the idle state of the bus.
int32_t sorvel_set_i2c_bb(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  const uint32_t ctrl_ext = sorvel_read_reg(hw, SORVEL_CTRL_EXT);
  sorvel_write_reg(hw, SORVEL_CTRL_EXT, ctrl_ext | SORVEL_CTRL_EXT_I2C_ENABLE);
  sorvel_write_flush(hw);
  const uint32_t i2cctl = sorvel_read_reg(hw, SORVEL_I2C_PARAMS);
  WriteParams(hw, i2cctl | kBitBangEnable | kDataOutDisable | kClkOutDisable);
  return SORVEL_SUCCESS;
}

// SDA is raised before SCL, so this also works as a repeated start when SCL is low on entry. It
// ends with SCL low, ready for the first data bit.
void sorvel_i2c_start(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t i2cctl = sorvel_read_reg(hw, SORVEL_I2C_PARAMS);
  // SDA falls while SCL is high.
  (void)sorvel_set_i2c_data(hw, &i2cctl, true);
  sorvel_raise_i2c_clk(hw, &i2cctl);
  HwqDelayMicroseconds(kSetupStartUs);
  (void)sorvel_set_i2c_data(hw, &i2cctl, false);
  HwqDelayMicroseconds(kHoldStartUs);
  sorvel_lower_i2c_clk(hw, &i2cctl);
  HwqDelayMicroseconds(kClkLowUs);
}

// SDA is taken low first so that it has a rising edge to make. SCL should be low on entry, because
// SDA falling under a high SCL would be read as a start.
void sorvel_i2c_stop(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t i2cctl = sorvel_read_reg(hw, SORVEL_I2C_PARAMS);
  // SDA rises while SCL is high.
  (void)sorvel_set_i2c_data(hw, &i2cctl, false);
  sorvel_raise_i2c_clk(hw, &i2cctl);
  HwqDelayMicroseconds(kSetupStopUs);
  (void)sorvel_set_i2c_data(hw, &i2cctl, true);
  HwqDelayMicroseconds(kBusFreeUs);
}

// Bits arrive highest first: 1,0,1,0,0,0,0,1 gives 0xA1. SDA must already be released, which
// sending the address byte before it has done; the clock calls leave the data bits alone.
int32_t sorvel_clock_in_i2c_byte(sorvel_hw* hw, uint8_t* data) {
  SORVEL_DEBUGFUNC();
  uint8_t byte = 0;
  for (int i = 7; i >= 0; --i) {
    bool bit = false;
    (void)sorvel_clock_in_i2c_bit(hw, &bit);
    byte = static_cast<uint8_t>(byte | (bit ? 1u << i : 0u));
  }
  *data = byte;
  return SORVEL_SUCCESS;
}

// The highest bit goes first and the first failing bit ends the loop. SDA is released in either
// case, otherwise the device could not pull it low to acknowledge.
int32_t sorvel_clock_out_i2c_byte(sorvel_hw* hw, uint8_t data) {
  SORVEL_DEBUGFUNC();
  int32_t status = SORVEL_SUCCESS;
  for (int i = 7; i >= 0 && status == SORVEL_SUCCESS; --i) {
    status = sorvel_clock_out_i2c_bit(hw, ((data >> i) & 1) != 0);
  }
  // Release SDA for the receiver's acknowledge.
  const uint32_t i2cctl = sorvel_read_reg(hw, SORVEL_I2C_PARAMS);
  WriteParams(hw, i2cctl | kDataOutDisable);
  return status;
}

int32_t sorvel_get_i2c_ack(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  uint32_t i2cctl = sorvel_read_reg(hw, SORVEL_I2C_PARAMS);
  sorvel_raise_i2c_clk(hw, &i2cctl);
  HwqDelayMicroseconds(kClkHighUs);

  // The receiver may hold SCL low while it gets ready.
  bool clock_high = false;
  for (uint32_t i = 0; i < kAckClkPolls && !clock_high; ++i) {
    HwqDelayMicroseconds(kClkEdgeUs);
    i2cctl = sorvel_read_reg(hw, SORVEL_I2C_PARAMS);
    clock_high = (i2cctl & kClkIn) != 0;
  }
  if (!clock_high) return SORVEL_I2C_FAILED;

  int32_t status = SORVEL_SUCCESS;
  // The sample is the one that showed SCL high. A device acknowledges by pulling SDA low, so a
  // high level here means nobody answered.
  if (sorvel_get_i2c_data(&i2cctl)) {
    SORVEL_DEBUGOUT("I2C ack was not received.\n");
    status = SORVEL_I2C_FAILED;
  }
  sorvel_lower_i2c_clk(hw, &i2cctl);
  HwqDelayMicroseconds(kClkLowUs);
  return status;
}

int32_t sorvel_clock_in_i2c_bit(sorvel_hw* hw, bool* data) {
  SORVEL_DEBUGFUNC();
  uint32_t i2cctl = sorvel_read_reg(hw, SORVEL_I2C_PARAMS);
  sorvel_raise_i2c_clk(hw, &i2cctl);
  HwqDelayMicroseconds(kClkHighUs);
  // The register is read again because SDA counts only while SCL is high; the copy from before the
  // clock edge is too old.
  i2cctl = sorvel_read_reg(hw, SORVEL_I2C_PARAMS);
  *data = sorvel_get_i2c_data(&i2cctl);
  sorvel_lower_i2c_clk(hw, &i2cctl);
  HwqDelayMicroseconds(kClkLowUs);
  return SORVEL_SUCCESS;
}

int32_t sorvel_clock_out_i2c_bit(sorvel_hw* hw, bool data) {
  SORVEL_DEBUGFUNC();
  uint32_t i2cctl = sorvel_read_reg(hw, SORVEL_I2C_PARAMS);
  // SDA is set and checked while SCL is low. If the wire does not follow, as when a device holds
  // it low against a 1, no clock is given and the wrong bit is never sent.
  if (sorvel_set_i2c_data(hw, &i2cctl, data) != SORVEL_SUCCESS) {
    SORVEL_DEBUGOUT("I2C data was not set to %X\n", data ? 1u : 0u);
    return SORVEL_I2C_FAILED;
  }
  PulseClock(hw, &i2cctl);
  return SORVEL_SUCCESS;
}

// The caller's copy is updated along with the register, so consecutive calls can pass the same
// word on without reading it again.
void sorvel_raise_i2c_clk(sorvel_hw* hw, uint32_t* i2cctl) {
  SORVEL_DEBUGFUNC();
  *i2cctl = (*i2cctl | kClkOut) & ~kClkOutDisable;
  WriteParams(hw, *i2cctl);
  HwqDelayMicroseconds(kClkEdgeUs);
}

void sorvel_lower_i2c_clk(sorvel_hw* hw, uint32_t* i2cctl) {
  SORVEL_DEBUGFUNC();
  *i2cctl &= ~(kClkOut | kClkOutDisable);
  WriteParams(hw, *i2cctl);
  HwqDelayMicroseconds(kClkEdgeUs);
}

// SDA is driven to the level and SCL is released in the same write; the next raise or lower call
// drives SCL again. After the settling time the register is read back into the caller's copy, and
// the input bit decides between success and 19.
int32_t sorvel_set_i2c_data(sorvel_hw* hw, uint32_t* i2cctl, bool data) {
  SORVEL_DEBUGFUNC();
  *i2cctl = data ? (*i2cctl | kDataOut) : (*i2cctl & ~kDataOut);
  *i2cctl = (*i2cctl & ~kDataOutDisable) | kClkOutDisable;
  WriteParams(hw, *i2cctl);
  HwqDelayMicroseconds(kDataSettleUs);
  *i2cctl = sorvel_read_reg(hw, SORVEL_I2C_PARAMS);
  if (sorvel_get_i2c_data(i2cctl) != data) {
    SORVEL_DEBUGOUT("Error - I2C data was not set to %X.\n", data ? 1u : 0u);
    return SORVEL_I2C_FAILED;
  }
  return SORVEL_SUCCESS;
}

// This looks only at the word passed in, so the caller must have read the register at the right
// moment of the clock.
bool sorvel_get_i2c_data(uint32_t* i2cctl) {
  return (*i2cctl & kDataIn) != 0;
}

// SDA is held high through nine clocks so that a device stuck in a transfer can run out its byte,
// and the closing start and stop return the bus to idle. Errors on the way are ignored, as this is
// itself the recovery.
void sorvel_i2c_bus_clear(sorvel_hw* hw) {
  SORVEL_DEBUGFUNC();
  sorvel_i2c_start(hw);
  uint32_t i2cctl = sorvel_read_reg(hw, SORVEL_I2C_PARAMS);
  (void)sorvel_set_i2c_data(hw, &i2cctl, true);
  for (uint32_t i = 0; i < kBusClearClocks; ++i) PulseClock(hw, &i2cctl);
  sorvel_i2c_start(hw);
  sorvel_i2c_stop(hw);
}

}  // extern "C"
