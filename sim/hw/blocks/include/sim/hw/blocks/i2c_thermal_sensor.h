// A thermal sensor chip on a NIC's I2C bus (8-bit address 0xF8): up to four sensors, each with a
// temperature register and a limit register, the register numbers by sensor index:
//   index        0     1     2     3
//   temperature  0x00  0x01  0x23  0x2A
//   limit        0x20  0x19  0x1A  0x30
// Temperatures are whole degrees Celsius; the limits are what the driver writes.
#pragma once
#include <cstdint>

#include "sim/hw/blocks/i2c_bus.h"

namespace sim {

class I2cThermalSensor : public I2cRegisterDevice {
 public:
  static constexpr uint8_t kAddress = 0xF8;
  static constexpr uint8_t kTemperatureRegisters[4] = {0x00, 0x01, 0x23, 0x2A};
  static constexpr uint8_t kLimitRegisters[4] = {0x20, 0x19, 0x1A, 0x30};

  I2cThermalSensor() : I2cRegisterDevice(kAddress) {}

  void SetTemperature(unsigned index, uint8_t celsius) {
    Poke(kTemperatureRegisters[index & 3], celsius);
  }
  uint8_t Temperature(unsigned index) { return Peek(kTemperatureRegisters[index & 3]); }
  uint8_t Limit(unsigned index) { return Peek(kLimitRegisters[index & 3]); }
};

}  // namespace sim
