// T102 analog registers through the core analog control window, and I2C byte access on the
// device whose module bus is shared with another agent (request and grant through pin control).
#include "tarvo_common.h"
#include "tarvo_osdep.h"
#include "tarvo_t102.h"

namespace {

// Reaches 8-bit analog registers through a single control register, and gives I2C byte transfers a
// bus handshake where the module bus is shared. On a shared bus a transfer asks for the bus
// through the pin-control register, runs the generic transfer only once the grant is seen, and
// then drops the request. Ports without sharing go straight to the generic routine.
constexpr uint32_t kAnalogRead = 0x00010000;
constexpr uint32_t kAnalogAddressShift = 8;
constexpr uint32_t kAnalogDelayUs = 10;
constexpr uint32_t kI2cBusRequest = 0x00000001;  // pin 0
constexpr uint32_t kI2cBusGrant = 0x00000002;    // pin 1
constexpr uint32_t kI2cGrantPolls = 200;
constexpr uint32_t kGrantPollMs = 5;

// Requests the shared bus: true when granted (the request stays set either way).
bool RequestBus(tarvo_hw* hw, const char* caller) {
  tarvo_write_reg(hw, TARVO_ESDP, tarvo_read_reg(hw, TARVO_ESDP) | kI2cBusRequest);
  tarvo_write_flush(hw);
  // 200 polls with 199 waits of 5 ms between them give up after about one second; no wait follows
  // the last poll.
  for (uint32_t i = 0; i < kI2cGrantPolls; ++i) {
    if ((tarvo_read_reg(hw, TARVO_ESDP) & kI2cBusGrant) != 0) return true;
    if (i + 1 < kI2cGrantPolls) tarvo_msec_delay(kGrantPollMs);
  }
  TARVO_DEBUGOUT_AS(caller, "Driver can't access resource, acquiring I2C bus timeout.\n");
  return false;
}

// Needed after a timeout too, because RequestBus leaves its request bit set when no grant comes.
void ReleaseBus(tarvo_hw* hw) {
  tarvo_write_reg(hw, TARVO_ESDP, tarvo_read_reg(hw, TARVO_ESDP) & ~kI2cBusRequest);
  tarvo_write_flush(hw);
}

}  // namespace

extern "C" {

int32_t tarvo_read_analog_reg8_t102(tarvo_hw* hw, uint32_t reg, uint8_t* value) {
  TARVO_DEBUGFUNC();
  // Register 0x24 gives the command 0x00012400: the address in bits 8 and up plus the read flag.
  // The flush and the 10 us wait must come before the result is read from the low byte.
  tarvo_write_reg(hw, TARVO_CORECTL, reg << kAnalogAddressShift | kAnalogRead);
  tarvo_write_flush(hw);
  tarvo_usec_delay(kAnalogDelayUs);
  const uint8_t data = static_cast<uint8_t>(tarvo_read_reg(hw, TARVO_CORECTL) & 0xFF);
  if (value != nullptr) *value = data;
  return TARVO_SUCCESS;
}

int32_t tarvo_write_analog_reg8_t102(tarvo_hw* hw, uint32_t reg, uint8_t value) {
  TARVO_DEBUGFUNC();
  // Without the read flag the low byte is data: value 0x05 for register 0x24 is written as 0x2405.
  tarvo_write_reg(hw, TARVO_CORECTL, reg << kAnalogAddressShift | value);
  tarvo_write_flush(hw);
  tarvo_usec_delay(kAnalogDelayUs);
  return TARVO_SUCCESS;
}

int32_t tarvo_read_i2c_byte_t102(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t* value) {
  TARVO_DEBUGFUNC();
  if (!hw->phy.shared_i2c_bus) return tarvo_read_i2c_byte_generic(hw, offset, address, value);
  // Returned unchanged when the bus is not granted; the transfer is then never tried.
  int32_t status = TARVO_ERR_I2C;
  if (RequestBus(hw, __func__)) status = tarvo_read_i2c_byte_generic(hw, offset, address, value);
  ReleaseBus(hw);
  return status;
}

int32_t tarvo_write_i2c_byte_t102(tarvo_hw* hw, uint8_t offset, uint8_t address, uint8_t value) {
  TARVO_DEBUGFUNC();
  if (!hw->phy.shared_i2c_bus) return tarvo_write_i2c_byte_generic(hw, offset, address, value);
  int32_t status = TARVO_ERR_I2C;
  if (RequestBus(hw, __func__)) status = tarvo_write_i2c_byte_generic(hw, offset, address, value);
  ReleaseBus(hw);
  return status;
}

}  // extern "C"
