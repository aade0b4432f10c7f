// The gigabit server NIC's internal PHY, reached through the MDI control register (MDIC).
#include "sim/hw/models/gigabit_server.h"

namespace sim {

using namespace gbreg;

namespace {

MiiPhyConfig InternalPhy() {
  MiiPhyConfig c;
  c.address = 1;
  c.identifier = 0x015403A0;  // revision 0
  c.defaults[0] = 0x1140;     // autonegotiation on, full duplex, 1000 Mb/s
  c.defaults[4] = 0x01E1;     // 10/100 half and full, selector 802.3
  c.defaults[9] = 0x0300;     // 1000BASE-T half and full advertised
  c.defaults[15] = 0x3000;    // 1000BASE-T half and full capable
  // Status: link (bit 2) and autonegotiation complete (bit 5); the partner's abilities.
  c.status_up = 0x796D;
  c.status_down = 0x7949;
  c.partner_up = 0xC1E1;
  c.gigabit_status_up = 0x3C00;
  return c;
}

}  // namespace

MiiPhyConfig GigabitFunction::PhyConfig() {
  return InternalPhy();
}

uint16_t GigabitFunction::PhyRegister(unsigned reg) {
  return phy_.Read(reg);
}

// Runs when an MDIC access completes (the register file's lock held). Another PHY address finds
// nothing on the bus: a read returns all ones.
void GigabitFunction::MdicComplete(uint64_t command) {
  unsigned reg = (command >> 16) & 31;
  unsigned address = (command >> 21) & 31;
  if (command & kMdicWrite) {
    phy_.MdioWrite(address, reg, static_cast<uint16_t>(command));
    return;
  }
  uint16_t data = phy_.MdioRead(address, reg);
  registers_.Poke(kMdic, (registers_.Peek(kMdic) & ~uint64_t{0xFFFF}) | data);
}

}  // namespace sim
