// The gigabit server NIC's PHYs: the internal copper PHY on the MDIO bus, and the SGMII PHY of
// the SGMII media, on the MDIO bus or behind the I2C command port in an SFP module.
#include "sim/hw/models/gigabit_server.h"

namespace sim {

namespace {

// Status: link (bit 2) and autonegotiation complete (bit 5); the partner's abilities with the
// flow control it advertises.
MiiPhyConfig GigabitCopperPhy(unsigned address, uint32_t identifier, uint16_t partner_pause) {
  MiiPhyConfig c;
  c.address = address;
  c.identifier = identifier;
  c.defaults[0] = 0x1140;   // autonegotiation on, full duplex, 1000 Mb/s
  c.defaults[4] = 0x01E1;   // 10/100 half and full, selector 802.3
  c.defaults[9] = 0x0300;   // 1000BASE-T half and full advertised
  c.defaults[15] = 0x3000;  // 1000BASE-T half and full capable
  c.status_up = 0x796D;
  c.status_down = 0x7949;
  c.partner_up = static_cast<uint16_t>(0xC1E1 | partner_pause);
  c.gigabit_status_up = 0x3C00;
  c.page_register = 22;
  c.mmd = true;
  return c;
}

}  // namespace

MiiPhyConfig GigabitFunction::InternalPhyConfig(uint16_t partner_pause, uint32_t identifier) {
  return GigabitCopperPhy(1, identifier, partner_pause);
}

MiiPhyConfig GigabitFunction::SgmiiPhyConfig(unsigned address, uint16_t partner_pause) {
  MiiPhyConfig c = GigabitCopperPhy(address, 0x01410CC0, partner_pause);
  // PHY-specific status: 1000 Mb/s, full duplex, resolved, real-time link.
  c.defaults[17] = 0xAC00;
  return c;
}

MiiPhy& GigabitFunction::Phy() {
  return media_ == GigabitMedia::kSgmiiI2c || media_ == GigabitMedia::kSgmiiMdio ? sgmii_phy_
                                                                                 : internal_phy_;
}

uint16_t GigabitFunction::PhyRegister(unsigned reg) {
  return Phy().Read(reg);
}

}  // namespace sim
