// A server-class gigabit MAC (MAC types 26 to 32) as its shared code meets it: a register file
// behind the adapter's MAC register slots with the hardware the family drives, built from the
// machine's hardware blocks (sim/hw/blocks), as the gigabit server model is:
//  - the software semaphore (SMBI read-to-own, SWESMBI write-to-own, firmware can hold either)
//    and SW_FW_SYNC, whose firmware half a test sets;
//  - an NVM image (the rig's words) behind the NVM access registers (nvm_access.h): read through
//    EERD, written through the shadow-RAM write register, with EEPROM control's size field,
//    request/grant, auto-read done and flash update;
//  - plain PHYs at every MDIO address, with page register 22 and MMD access, on the MDIO bus
//    behind MDIC (mdio_bus.h, mii_phy.h); SGMII PHYs and an SFP module behind I2CCMD
//    (i2c_command_bus.h, i2c_phy.h, sfp_module.h);
//  - a thermal chip at 0xF8 on the bit-banged lines of the I2C parameter register (i2c_bus.h,
//    i2c_thermal_sensor.h);
//  - the iNVM double words.
// The register numbers and bits are the hardware's (gigabit_rig_registers.h), not the product's.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

#include "gigabit_register_rig.h"
#include "gigabit_rig_registers.h"
#include "sim/hw/blocks/i2c_bus.h"
#include "sim/hw/blocks/i2c_command_bus.h"
#include "sim/hw/blocks/i2c_phy.h"
#include "sim/hw/blocks/i2c_thermal_sensor.h"
#include "sim/hw/blocks/mdio_bus.h"
#include "sim/hw/blocks/mii_phy.h"
#include "sim/hw/blocks/nvm_access.h"
#include "sim/hw/blocks/sfp_module.h"

namespace gbserver {

// The registers and bits, as the hardware numbers them (gigabit_rig_registers.h).
namespace reg = gbreg;
namespace bit = gbreg;

// One MII management transaction as the PHY saw it start.
struct Mii {
  bool write;
  uint32_t addr;
  uint32_t reg;
  uint16_t data;
  bool operator==(const Mii&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Mii& mii) {
  return out << (mii.write ? "W " : "R ") << mii.addr << "." << mii.reg << "=0x" << std::hex
             << mii.data << std::dec;
}
inline Mii MiiR(uint32_t reg, uint32_t addr = 1) {
  return {false, addr, reg, 0};
}
inline Mii MiiW(uint32_t reg, uint16_t data, uint32_t addr = 1) {
  return {true, addr, reg, data};
}

// A 16-bit value somewhere in a block, read and written like a plain variable.
class WordRef {
 public:
  WordRef(std::function<uint16_t()> get, std::function<void(uint16_t)> set)
      : get_(std::move(get)), set_(std::move(set)) {}
  operator uint16_t() const { return get_(); }
  WordRef& operator=(uint16_t value) {
    set_(value);
    return *this;
  }
  friend std::ostream& operator<<(std::ostream& out, const WordRef& ref) {
    return out << "0x" << std::hex << uint16_t(ref) << std::dec;
  }

 private:
  std::function<uint16_t()> get_;
  std::function<void(uint16_t)> set_;
};

class ServerRig : public hwqtest::GigabitRegisterRig {
 public:
  static constexpr uint16_t kNvmWords = 512;  // size field 3
  static constexpr uint32_t kPageRegister = 22;

  void SetUp() override {
    GigabitRegisterRig::SetUp();
    nvm.assign(kNvmWords, 0);
    BuildHardware();
    DeclareRegisters();
    // The shared code's traces and messages only.
    HwqSetDebugMask(0x00010000 | 0x00000040);
    hw_->mac.type = sorvel_g129;
    hw_->nvm.word_size = kNvmWords;
    // The MAC's own PHY at address 1.
    SetPhyId(1, 0x01410EA0);
    ClearAccesses();
    start_us_ = NowUs();
  }

  // Runs the set-up of the shared code for a device, with every parameter operation.
  int32_t SetUpDevice(uint16_t device_id, uint16_t func = 0) {
    hw_->device_id = device_id;
    regs_->Poke(reg::kStatus, static_cast<uint32_t>(func) << 2);
    return sorvel_setup_init_funcs(hw_.get(), true);
  }
  void SetLinkMode(uint32_t mode) {
    regs_->Poke(reg::kCtrlExt,
                (Peek(reg::kCtrlExt) & ~(3u << bit::kLinkModeShift)) | mode << bit::kLinkModeShift);
  }

  uint64_t ElapsedUs() const { return NowUs() - start_us_; }
  void RestartClock() { start_us_ = NowUs(); }

  // ---- NVM: the words, and the access registers' state (grant, flash updates) ------------------
  std::vector<uint16_t> nvm;
  sim::NvmAccess nvm_access;

  // Makes words `first`..`first + 0x3F` sum to 0xBABA through the last of them.
  void SealBlock(uint16_t first) {
    uint16_t sum = 0;
    for (uint16_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + nvm[first + i]);
    nvm[first + 0x3F] = static_cast<uint16_t>(0xBABA - sum);
  }
  uint16_t BlockSum(uint16_t first) const {
    uint16_t sum = 0;
    for (uint16_t i = 0; i < 0x40; ++i) sum = static_cast<uint16_t>(sum + nvm[first + i]);
    return sum;
  }

  // ---- iNVM -----------------------------------------------------------------------------------
  void SetInvm(uint32_t index, uint32_t value) { regs_->Poke(reg::kInvm + 4 * index, value); }
  static uint32_t InvmWordRecord(uint32_t word, uint16_t value) {
    return (static_cast<uint32_t>(value) << 16) | (word << 9) | 1;
  }

  // ---- PHYs on the MDIO bus ---------------------------------------------------------------------
  sim::MdioBus mdio;
  std::array<std::unique_ptr<sim::MiiPhy>, 32> phys;  // by MDIO address

  // A register of the PHY at `addr` on a page (0: the standard registers).
  WordRef Phy(uint32_t addr, uint32_t reg, uint32_t page = 0) {
    sim::MiiPhy* phy = phys[addr & 31].get();
    return WordRef([=] { return phy->Peek(page, reg); },
                   [=](uint16_t value) { phy->Poke(page, reg, value); });
  }
  void SetPhyId(uint32_t addr, uint32_t id) {
    Phy(addr, 2) = static_cast<uint16_t>(id >> 16);
    Phy(addr, 3) = static_cast<uint16_t>(id);
  }
  // The page each PHY has selected; clear() selects page 0 everywhere.
  struct Pages {
    ServerRig* rig;
    unsigned operator[](uint32_t addr) { return rig->phys[addr & 31]->Page(); }
    void clear() {
      for (auto& phy : rig->phys) phy->SelectPage(0);
    }
  } phy_page{this};
  // MMD registers of the MAC's PHY (address 1) by (device, register).
  struct Mmd {
    ServerRig* rig;
    WordRef operator[](std::pair<uint32_t, uint32_t> at) {
      sim::MiiPhy* phy = rig->phys[1].get();
      return WordRef([=] { return phy->PeekMmd(at.first, at.second); },
                     [=](uint16_t value) { phy->PokeMmd(at.first, at.second, value); });
    }
  } mmd{this};

  // The frames the bus saw start since the last ClearAccesses.
  std::vector<Mii> Frames() {
    std::vector<Mii> frames;
    for (const sim::MdioFrame& f : mdio.Log())
      frames.push_back({f.write, f.address, f.reg, f.data});
    return frames;
  }
  std::vector<Mii> FirstFrames(size_t count) {
    std::vector<Mii> frames = Frames();
    frames.resize(std::min(count, frames.size()));
    return frames;
  }
  std::vector<Mii> MiiWrites() {
    std::vector<Mii> writes;
    for (const Mii& m : Frames())
      if (m.write) writes.push_back(m);
    return writes;
  }

  // ---- I2CCMD: SGMII PHYs (addresses 1-7) and the SFP module (address 0) ------------------------
  sim::I2cCommandBus i2c_commands;
  sim::SfpModule sfp_module{0, 0};
  // A register of the SGMII PHY at I2C address `addr`; the first use puts a PHY there.
  struct SgmiiPhys {
    ServerRig* rig;
    WordRef operator[](std::pair<uint32_t, uint32_t> at) {
      sim::MiiPhy* phy = rig->SgmiiPhy(at.first);
      return WordRef([=] { return phy->Peek(0, at.second); },
                     [=](uint16_t value) { phy->Poke(0, at.second, value); });
    }
  } sgmii_phy{this};
  // The module's identification bytes.
  struct SfpBytes {
    ServerRig* rig;
    WordRef operator[](uint32_t offset) {
      sim::SfpModule* sfp = &rig->sfp_module;
      return WordRef([=] { return uint16_t{sfp->Byte(offset)}; },
                     [=](uint16_t value) { sfp->SetByte(offset, static_cast<uint8_t>(value)); });
    }
  } sfp{this};

  // ---- The bit-banged bus and its thermal chip --------------------------------------------------
  sim::I2cBus i2c_bus;
  sim::I2cThermalSensor chip;

  void ClearAccesses() {
    GigabitRegisterRig::ClearAccesses();
    mdio.ClearLog();
  }

 private:
  sim::MiiPhy* SgmiiPhy(uint32_t addr) {
    auto& slot = sgmii_phys_[addr & 7];
    if (!slot.first) {
      slot.first = std::make_unique<sim::MiiPhy>(PlainPhy(addr & 7));
      slot.second = std::make_unique<sim::I2cPhy>(addr & 7, *slot.first, addr & 7);
      i2c_commands.Attach(slot.second.get());
    }
    return slot.first.get();
  }
  static sim::MiiPhyConfig PlainPhy(unsigned address) {
    sim::MiiPhyConfig config;
    config.address = address;
    config.standard = false;
    config.page_register = kPageRegister;
    config.mmd = true;
    return config;
  }

  void BuildHardware() {
    nvm_access.read = [this](uint32_t word) { return word < nvm.size() ? nvm[word] : 0xFFFF; };
    nvm_access.write = [this](uint32_t word, uint16_t value) {
      if (word < nvm.size()) nvm[word] = value;
    };
    for (unsigned address = 0; address < phys.size(); ++address) {
      phys[address] = std::make_unique<sim::MiiPhy>(PlainPhy(address));
      mdio.Attach(phys[address].get());
    }
    i2c_commands.Attach(&sfp_module);
    i2c_bus.Attach(&chip);
  }

  void DeclareRegisters() {
    Declare({sim::EecdRegister(reg::kEecd, nvm_access,
                               (3u << bit::kEecdSizeShift) | bit::kEecdAutoRead |
                                   bit::kEecdPresent | bit::kEecdFlashDone),
             sim::EerdRegister(reg::kEerd, nvm_access, 2),
             sim::ShadowRamWriteRegister(reg::kShadowWrite, nvm_access, 1), SoftwareSemaphore(),
             sim::MdicRegister(reg::kMdic, mdio, 2),
             sim::I2cCommandRegister(reg::kI2ccmd, i2c_commands),
             sim::I2cBitBangRegister(reg::kI2cParams, i2c_bus)});
  }

  std::map<unsigned, std::pair<std::unique_ptr<sim::MiiPhy>, std::unique_ptr<sim::I2cPhy>>>
      sgmii_phys_;
  uint64_t start_us_ = 0;
};

}  // namespace gbserver
