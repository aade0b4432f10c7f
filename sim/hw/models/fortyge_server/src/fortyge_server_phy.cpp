// The MDIO and I2C masters of one 40 GbE function, a master per port (0-3): the MDIO command and
// data registers (clause 22 on a register store, clause 45 on the port's PHYs) and the I2C
// command register that reaches the port's pluggable module at 0xA0 and 0xA2.
#include "sim/hw/models/fortyge_server.h"

namespace sim {

namespace {

constexpr uint32_t kPhMdioCommand = 0x8818C, kPhMdioData = 0x8819C, kPhFwAddresses = 0x881C0;
constexpr uint32_t kPhI2c = 0x881E0, kPhLinkStatus = 0x1E2420;
constexpr uint64_t kPhClause45 = 1u << 31, kPhBusy = 1u << 30;
constexpr uint64_t kPhI2cRead = 1u << 27, kPhI2cDone = 1u << 29;
constexpr unsigned kPhOpAddress = 0, kPhOpWrite = 1, kPhOpRead = 3;

}  // namespace

void FortygeFunction::SetMdioPort(uint32_t port, uint32_t mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  mdio_port_ = port;
  mdio_mode_ = mode;
  mdio_set_ = true;
}

Clause45Phy& FortygeFunction::AddPhy(unsigned port, const Clause45PhyConfig& config) {
  std::lock_guard<std::mutex> lock(phy_mutex_);
  auto& phys = phy_ports_.at(port).phys;
  phys.push_back(std::make_unique<Clause45Phy>(config));
  return *phys.back();
}

SfpModule& FortygeFunction::Module(unsigned port) {
  std::lock_guard<std::mutex> lock(phy_mutex_);
  auto& module = phy_ports_.at(port).module;
  if (!module) module = std::make_unique<SfpModule>();
  return *module;
}

void FortygeFunction::SetPhyPortStuck(unsigned port, bool stuck) {
  std::lock_guard<std::mutex> lock(phy_mutex_);
  phy_ports_.at(port).stuck = stuck;
}

std::vector<uint32_t> FortygeFunction::MdioCommands(unsigned port) {
  std::lock_guard<std::mutex> lock(phy_mutex_);
  return phy_ports_.at(port).commands;
}

uint16_t FortygeFunction::Clause22Register(unsigned port, unsigned reg) {
  std::lock_guard<std::mutex> lock(phy_mutex_);
  const auto& store = phy_ports_.at(port).clause22;
  auto it = store.find(reg);
  return it == store.end() ? 0 : it->second;
}

// One management cycle: bits 27:26 the operation, 25:21 the PHY address, 20:16 the register
// (clause 22) or device (clause 45), 15:0 the clause-45 register address; bit 31 clause 45.
void FortygeFunction::MdioCycle(RegisterFile& file, unsigned port, uint64_t command) {
  if ((command & kPhBusy) == 0) return;
  std::lock_guard<std::mutex> lock(phy_mutex_);
  FortygePhyPort& bus = phy_ports_[port];
  bus.commands.push_back(static_cast<uint32_t>(command));
  if (bus.stuck) return;  // busy stays set
  const unsigned op = (command >> 26) & 3, address = (command >> 21) & 31;
  const unsigned field = (command >> 16) & 31;
  const uint32_t data_register = kPhMdioData + 4 * port;
  if ((command & kPhClause45) != 0) {
    if (op == kPhOpAddress) {
      for (auto& phy : bus.phys) phy->MdioAddress(address, field, command & 0xFFFF);
    } else if (op == kPhOpWrite) {
      const uint16_t value = static_cast<uint16_t>(file.Peek(data_register));
      for (auto& phy : bus.phys) phy->MdioWrite(address, field, value);
    } else if (op == kPhOpRead) {
      uint16_t value = 0xFFFF;  // nobody answers: the line stays high
      for (auto& phy : bus.phys) value &= phy->MdioRead(address, field);
      file.Poke(data_register, (file.Peek(data_register) & 0xFFFF) | uint64_t{value} << 16);
    }
  } else if (op == kPhOpWrite) {
    bus.clause22[field] = static_cast<uint16_t>(file.Peek(data_register));
  } else if (op == kPhOpRead) {
    auto it = bus.clause22.find(field);
    const uint16_t value = it == bus.clause22.end() ? 0 : it->second;
    file.Poke(data_register, (file.Peek(data_register) & 0xFFFF) | uint64_t{value} << 16);
  }
  file.Poke(kPhMdioCommand + 4 * port, command & ~kPhBusy);
}

// Bits 24-26 the device (0: 0xA0, 1: 0xA2), 16-23 the byte offset, 0-7 the data byte, bit 27 a
// read; bit 29 sets when the byte has moved.
void FortygeFunction::I2cCycle(RegisterFile& file, unsigned port, uint64_t command) {
  std::lock_guard<std::mutex> lock(phy_mutex_);
  FortygePhyPort& bus = phy_ports_[port];
  uint64_t value = command & ~kPhI2cDone;
  if (!bus.module) bus.module = std::make_unique<SfpModule>();
  const bool plugged = bus.module->Page(SfpModule::kIdentificationPage).Present();
  if (!bus.stuck && plugged) {
    const unsigned device = (command >> 24) & 7, offset = (command >> 16) & 0xFF;
    if ((command & kPhI2cRead) != 0) {
      const uint8_t byte = device == 0 ? bus.module->Byte(offset) : bus.module->DiagByte(offset);
      value = (value & ~uint64_t{0xFF}) | byte;
    } else if (device == 0) {
      bus.module->SetByte(offset, static_cast<uint8_t>(command));
    } else {
      bus.module->SetDiagByte(offset, static_cast<uint8_t>(command));
    }
    value |= kPhI2cDone;
  }
  file.Poke(kPhI2c + 4 * port, value);
}

void FortygeFunction::AppendPhyRegisters(std::vector<RegisterDef>& table) {
  for (unsigned port = 0; port < 4; ++port) {
    const std::string n = std::to_string(port);
    table.push_back({.name = "GLGEN_MSCA" + n,
                     .offset = kPhMdioCommand + 4 * port,
                     .on_write = [this, port](RegisterFile& file, uint64_t, uint64_t value) {
                       MdioCycle(file, port, value);
                     }});
    table.push_back({.name = "GLGEN_MSRWD" + n, .offset = kPhMdioData + 4 * port});
    table.push_back({.name = "GLGEN_MDIO_I2C_SEL" + n, .offset = kPhFwAddresses + 4 * port});
    table.push_back({.name = "GLGEN_I2CCMD" + n,
                     .offset = kPhI2c + 4 * port,
                     .on_write = [this, port](RegisterFile& file, uint64_t, uint64_t value) {
                       I2cCycle(file, port, value);
                     }});
  }
  // Link up at 40 Gb/s (speed code 3) until the link side says otherwise.
  table.push_back(
      {.name = "PRTMAC_LINKSTA", .offset = kPhLinkStatus, .reset = 1u << 30 | 3u << 27});
}

}  // namespace sim
