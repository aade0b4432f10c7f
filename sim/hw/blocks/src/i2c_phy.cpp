// A PHY behind the I2C command port.
#include "sim/hw/blocks/i2c_phy.h"

namespace sim {

bool I2cPhy::ReadWord(unsigned, unsigned reg, uint16_t* wire) {
  if (!phy_.Answers(mdio_address_)) return false;
  *wire = Swap(phy_.MdioRead(mdio_address_, reg));
  return true;
}

bool I2cPhy::WriteWord(unsigned, unsigned reg, uint16_t wire) {
  if (!phy_.Answers(mdio_address_)) return false;
  phy_.MdioWrite(mdio_address_, reg, Swap(wire));
  return true;
}

}  // namespace sim
