// The gigabit server NIC's internal PHY, reached through the MDI control register (MDIC).
#include "sim/hw/models/gigabit_server.h"

namespace sim {

using namespace gbreg;

namespace {

constexpr unsigned kPhyAddress = 1;
constexpr uint16_t kControlReset = 1u << 15, kControlRestartAutoneg = 1u << 9;
// Registers software cannot write: status, identifier, partner ability, 1000BASE-T status and
// extended status.
constexpr uint32_t kReadOnly = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 5) | (1u << 10) | (1u << 15);

}  // namespace

void GigabitFunction::PhyReset() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    phy_.regs.fill(0);
    phy_.regs[0] = 0x1140;   // autonegotiation on, full duplex, 1000 Mb/s
    phy_.regs[2] = 0x0154;   // identifier 0x015403A0, revision 0
    phy_.regs[3] = 0x03A0;
    phy_.regs[4] = 0x01E1;   // 10/100 half and full, selector 802.3
    phy_.regs[9] = 0x0300;   // 1000BASE-T half and full advertised
    phy_.regs[15] = 0x3000;  // 1000BASE-T half and full capable
  }
  PublishLink();
}

uint16_t GigabitFunction::PhyRead(unsigned reg) {
  std::lock_guard<std::mutex> lock(mutex_);
  return phy_.regs[reg & 31];
}

void GigabitFunction::PhyWrite(unsigned reg, uint16_t value) {
  reg &= 31;
  if (kReadOnly & (1u << reg)) return;
  if (reg == 0 && (value & kControlReset)) {
    // A software reset returns the PHY to its defaults; the link stays as it is.
    PhyReset();
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (reg == 0) value &= static_cast<uint16_t>(~kControlRestartAutoneg);  // completes at once
  phy_.regs[reg] = value;
}

uint16_t GigabitFunction::PhyRegister(unsigned reg) { return PhyRead(reg); }

// Runs when an MDIC access completes (the register file's lock held). Another PHY address finds
// nothing on the bus: a read returns all ones.
void GigabitFunction::MdicComplete(uint64_t command) {
  unsigned reg = (command >> 16) & 31;
  unsigned address = (command >> 21) & 31;
  if (command & kMdicWrite) {
    if (address == kPhyAddress) PhyWrite(reg, static_cast<uint16_t>(command));
    return;
  }
  uint16_t data = address == kPhyAddress ? PhyRead(reg) : 0xFFFF;
  registers_.Poke(kMdic, (registers_.Peek(kMdic) & ~uint64_t{0xFFFF}) | data);
}

}  // namespace sim
