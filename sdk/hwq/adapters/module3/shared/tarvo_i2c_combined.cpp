// Combined I2C transfers: one bus transaction carrying a 15-bit register address, a one's-
// complement checksum byte and, for a write, the 16-bit value; a read continues after a repeated
// start with the two data bytes and the device's checksum byte. Built on the bit-banged
// primitives; the locked forms hold the port's PHY semaphore for the whole transaction.
#include <initializer_list>

#include "tarvo_i2c.h"
#include "tarvo_osdep.h"
#include "tarvo_slots.h"

namespace {
// Frames 16-bit register accesses as byte sequences with a checksum over the register address and,
// for a write, the value. Both transfers compute their frame once, before taking the semaphore,
// then send it byte by byte, each byte needing an acknowledge. A failed byte skips the rest and
// leads to the bus clear, after which a read may start over while a write gives up. The public
// forms differ only in the lock flag they pass on.
constexpr uint32_t kCombinedReadAttempts = 10;
constexpr uint32_t kCombinedReadAttemptsLate = 3;  // MAC types from the T106 on
}  // namespace

extern "C" {

// Adds the carry out of bit 7 back in at bit 0: 0xF0 + 0x20 = 0x110 becomes 0x10 + 1 = 0x11. One
// fold is enough, as the largest sum, 0x1FE, folds to 0xFF.
uint8_t tarvo_ones_comp_byte_add(uint8_t add1, uint8_t add2) {
  uint16_t sum = static_cast<uint16_t>(add1 + add2);
  sum = static_cast<uint16_t>((sum & 0xFF) + (sum >> 8));
  return static_cast<uint8_t>(sum & 0xFF);
}

int32_t tarvo_out_i2c_byte_ack(tarvo_hw* hw, uint8_t byte) {
  int32_t status = tarvo_clock_out_i2c_byte(hw, byte);
  if (status == TARVO_SUCCESS) status = tarvo_get_i2c_ack(hw);
  return status;
}

// The 0 bit sent after the byte is the master's acknowledge, which asks the device for another
// byte.
int32_t tarvo_in_i2c_byte_ack(tarvo_hw* hw, uint8_t* byte) {
  int32_t status = tarvo_clock_in_i2c_byte(hw, byte);
  if (status == TARVO_SUCCESS) status = tarvo_clock_out_i2c_bit(hw, false);
  return status;
}

int32_t tarvo_read_i2c_combined_generic_int(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                            uint16_t* value, bool lock) {
  const uint32_t mask = hw->phy.semaphore_mask;
  const uint32_t attempts =
      hw->mac.type >= tarvo_mac_t106 ? kCombinedReadAttemptsLate : kCombinedReadAttempts;
  // Register bits 14 to 8 move to bits 7 to 1 and bit 15 is dropped. Bit 0 is 1 for a read and 0
  // in the write function. Register 0x1234 gives 0x25 here.
  const uint8_t high = static_cast<uint8_t>(((reg >> 7) & 0xFE) | 1);
  const uint8_t low = static_cast<uint8_t>(reg & 0xFF);
  // Covers the two register bytes but not the device address: for 0x1234, 0x25 + 0x34 = 0x59,
  // inverted to 0xA6.
  const uint8_t csum = static_cast<uint8_t>(~tarvo_ones_comp_byte_add(high, low));
  for (uint32_t attempt = 1;; ++attempt) {
    if (lock && TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, mask) != TARVO_SUCCESS)
      return TARVO_ERR_SWFW_SYNC;
    uint8_t data_high = 0, data_low = 0, device_csum = 0;
    tarvo_i2c_start(hw);
    int32_t status = tarvo_out_i2c_byte_ack(hw, address);
    if (status == TARVO_SUCCESS) status = tarvo_out_i2c_byte_ack(hw, high);
    if (status == TARVO_SUCCESS) status = tarvo_out_i2c_byte_ack(hw, low);
    if (status == TARVO_SUCCESS) status = tarvo_out_i2c_byte_ack(hw, csum);
    if (status == TARVO_SUCCESS) {
      // Repeated start without a stop in between, so the register address just sent still applies
      // when the bus turns round for reading.
      tarvo_i2c_start(hw);
      status = tarvo_out_i2c_byte_ack(hw, static_cast<uint8_t>(address | 1));
    }
    if (status == TARVO_SUCCESS) status = tarvo_in_i2c_byte_ack(hw, &data_high);
    if (status == TARVO_SUCCESS) status = tarvo_in_i2c_byte_ack(hw, &data_low);
    if (status == TARVO_SUCCESS) status = tarvo_clock_in_i2c_byte(hw, &device_csum);
    if (status == TARVO_SUCCESS) status = tarvo_clock_out_i2c_bit(hw, false);
    if (status == TARVO_SUCCESS) {
      tarvo_i2c_stop(hw);
      if (lock) TARVO_RUN(hw, mac, release_swfw_sync, mask);
      // The high byte arrives first: 0xAB then 0xCD gives 0xABCD. On failure *value is left
      // untouched.
      if (value != nullptr) *value = static_cast<uint16_t>(data_high << 8 | data_low);
      return TARVO_SUCCESS;
    }
    tarvo_i2c_bus_clear(hw);
    // Released before each retry and taken again at the top of the loop, so another owner may use
    // the bus between attempts. There is no delay here, unlike in the single-byte read.
    if (lock) TARVO_RUN(hw, mac, release_swfw_sync, mask);
    if (attempt >= attempts) {
      TARVO_DEBUGOUT("I2C byte read combined error.\n");
      return TARVO_ERR_I2C;
    }
    TARVO_DEBUGOUT("I2C byte read combined error - Retrying.\n");
  }
}

// Tries once only. Whichever byte failed, the caller sees TARVO_ERR_I2C; a refused semaphore is
// reported separately, before the bus is touched.
int32_t tarvo_write_i2c_combined_generic_int(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                             uint16_t value, bool lock) {
  const uint32_t mask = hw->phy.semaphore_mask;
  const uint8_t high = static_cast<uint8_t>((reg >> 7) & 0xFE);
  const uint8_t low = static_cast<uint8_t>(reg & 0xFF);
  const uint8_t value_high = static_cast<uint8_t>(value >> 8);
  const uint8_t value_low = static_cast<uint8_t>(value & 0xFF);
  uint8_t csum = tarvo_ones_comp_byte_add(high, low);
  csum = tarvo_ones_comp_byte_add(csum, value_high);
  // Inverted only after the last byte is added. Register 0x1234 with value 0xABCD: 0x24 + 0x34 =
  // 0x58, plus 0xAB folds to 0x04, plus 0xCD is 0xD1, inverted to 0x2E.
  csum = static_cast<uint8_t>(~tarvo_ones_comp_byte_add(csum, value_low));
  if (lock && TARVO_CALL(hw, mac, acquire_swfw_sync, TARVO_ERR_SWFW_SYNC, mask) != TARVO_SUCCESS)
    return TARVO_ERR_SWFW_SYNC;
  tarvo_i2c_start(hw);
  int32_t status = tarvo_out_i2c_byte_ack(hw, address);
  // The list order is the order on the wire, with the checksum last. After a failure the loop runs
  // on but sends nothing more.
  for (uint8_t byte : {high, low, value_high, value_low, csum})
    if (status == TARVO_SUCCESS) status = tarvo_out_i2c_byte_ack(hw, byte);
  if (status == TARVO_SUCCESS) {
    tarvo_i2c_stop(hw);
    if (lock) TARVO_RUN(hw, mac, release_swfw_sync, mask);
    return TARVO_SUCCESS;
  }
  tarvo_i2c_bus_clear(hw);
  if (lock) TARVO_RUN(hw, mac, release_swfw_sync, mask);
  TARVO_DEBUGOUT("I2C byte write combined error.\n");
  return TARVO_ERR_I2C;
}

int32_t tarvo_read_i2c_combined_generic(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                        uint16_t* value) {
  return tarvo_read_i2c_combined_generic_int(hw, address, reg, value, true);
}
// Leaves the semaphore alone, so the caller must have exclusive use of the bus until it returns.
int32_t tarvo_read_i2c_combined_generic_unlocked(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                                 uint16_t* value) {
  return tarvo_read_i2c_combined_generic_int(hw, address, reg, value, false);
}
int32_t tarvo_write_i2c_combined_generic(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                         uint16_t value) {
  return tarvo_write_i2c_combined_generic_int(hw, address, reg, value, true);
}
int32_t tarvo_write_i2c_combined_generic_unlocked(tarvo_hw* hw, uint8_t address, uint16_t reg,
                                                  uint16_t value) {
  return tarvo_write_i2c_combined_generic_int(hw, address, reg, value, false);
}

}  // extern "C"
