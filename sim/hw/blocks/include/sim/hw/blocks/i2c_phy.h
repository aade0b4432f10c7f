// A PHY reached over a NIC's I2C command port (SGMII PHYs in SFP modules and on boards): its 16-bit
// registers at one device address, sent high byte first, so that the wire word holds the high
// byte in bits 0-7. The PHY itself is any MDIO device (mii_phy.h), addressed at its own MDIO
// address.
#pragma once
#include <cstdint>

#include "sim/hw/blocks/i2c_command_bus.h"
#include "sim/hw/blocks/mii_phy.h"

namespace sim {

class I2cPhy : public I2cWordDevice {
 public:
  // `phy` answers at `mdio_address`; the port finds it at `i2c_address` (1-7).
  I2cPhy(unsigned i2c_address, MdioDevice& phy, unsigned mdio_address)
      : i2c_address_(i2c_address), phy_(phy), mdio_address_(mdio_address) {}

  bool Answers(unsigned address) override { return address == i2c_address_; }
  bool ReadWord(unsigned address, unsigned reg, uint16_t* wire) override;
  bool WriteWord(unsigned address, unsigned reg, uint16_t wire) override;

  static uint16_t Swap(uint16_t value) { return static_cast<uint16_t>(value << 8 | value >> 8); }

 private:
  unsigned i2c_address_;
  MdioDevice& phy_;
  unsigned mdio_address_;
};

}  // namespace sim
