// A gigabit shared-code record on an adapter opened through the library, whose MAC registers are
// a small register file (sim/regfile.h) with the PHY side behind it, built from the machine's
// hardware blocks (sim/hw/blocks): MDIC transactions complete after a few polls and reach plain
// PHYs at every MDIO address on the MDIO bus (mdio_bus.h, mii_phy.h); I2CCMD reaches a store of
// 16-bit words by I2C address and register (i2c_command_bus.h: SGMII PHY registers, SFP bytes).
// The mPHY control register shows busy for as many reads as a test asks; the interconnect
// register answers from its own table. Every access is logged; the PHY semaphore slots count
// their calls.
#pragma once
#include <array>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "../shared/sorvel_api.h"
#include "../shared/sorvel_osdep.h"
#include "../shared/sorvel_phy.h"
#include "gigabit_register_rig.h"
#include "gigabit_rig_registers.h"
#include "sim/hw/blocks/i2c_command_bus.h"
#include "sim/hw/blocks/mdio_bus.h"
#include "sim/hw/blocks/mii_phy.h"

namespace phyrig {

// The registers behind the rig, as the hardware numbers them (gigabit_rig_registers.h).
namespace reg = gbreg;

// One MII management transaction as the PHY saw it start.
struct Mii {
  bool write;
  uint32_t addr;
  uint32_t reg;
  uint16_t data;  // written value; 0 for reads
  bool operator==(const Mii&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Mii& mii) {
  return out << (mii.write ? "W " : "R ") << mii.addr << "." << mii.reg << "=0x" << std::hex
             << mii.data << std::dec;
}
inline Mii MiiRead(uint32_t addr, uint32_t reg) {
  return {false, addr, reg, 0};
}
inline Mii MiiWrite(uint32_t addr, uint32_t reg, uint16_t data) {
  return {true, addr, reg, data};
}

class PhyRig : public hwqtest::GigabitRegisterRig {
 public:
  // Reads of MDIC and I2CCMD after a command until it is done.
  static constexpr uint32_t kMdicPolls = 3, kI2cPolls = 2;

  void SetUp() override {
    GigabitRegisterRig::SetUp();
    for (unsigned address = 0; address < phys_.size(); ++address) {
      sim::MiiPhyConfig config;
      config.address = address;
      config.standard = false;  // a plain table: every register as the test sets it
      phys_[address] = std::make_unique<sim::MiiPhy>(config);
      mdio_.Attach(phys_[address].get());
    }
    i2c_commands_.Attach(&i2c_);
    i2c_commands_.SetPolls(kI2cPolls);
    DeclareRegisters();
    hw_->mac.type = sorvel_g129;  // a current register map: no offset translation
    hw_->phy.ops.acquire = &Acquire;
    hw_->phy.ops.release = &Release;
    hwqtest::ClearDebugLines();
    hwqtest::Driver().ClearRequests();
    start_us_ = NowUs();
  }

  uint64_t ElapsedUs() const { return NowUs() - start_us_; }
  void RestartClock() { start_us_ = NowUs(); }

  size_t AccessCount() { return regs_->Log().size(); }
  void ClearLog() {
    regs_->ClearLog();
    mdio_.ClearLog();
    i2c_commands_.ClearLog();
  }

  // ---- PHY side ---------------------------------------------------------------------------------
  sim::MdioBus mdio_;  // a test may make a frame fail or answer for another register
  std::array<std::unique_ptr<sim::MiiPhy>, 32> phys_;
  // A register of the PHY at an MDIO address.
  struct Registers {
    PhyRig* rig;
    struct Ref {
      sim::MiiPhy* phy;
      unsigned reg;
      operator uint16_t() const { return phy->Peek(0, reg); }
      Ref& operator=(uint16_t value) {
        phy->Poke(0, reg, value);
        return *this;
      }
    };
    Ref operator[](std::pair<uint32_t, uint32_t> at) {
      return {rig->phys_[at.first & 31].get(), at.second & 31};
    }
  } phy_{this};
  // The frames the bus saw start since the last ClearLog.
  std::vector<Mii> Frames() {
    std::vector<Mii> frames;
    for (const sim::MdioFrame& f : mdio_.Log())
      frames.push_back({f.write, f.address, f.reg, f.data});
    return frames;
  }

  // I2CCMD: words by (I2C address << 8 | register), the commands written, faults.
  sim::I2cCommandBus i2c_commands_;
  sim::I2cWordStore i2c_;

  // mPHY: reads of the control register that show busy, once mphy_busy_after_ reads have not.
  int mphy_busy_reads_ = 0;
  int mphy_busy_after_ = 0;
  int mphy_reads_ = 0;
  // Interconnect registers by number.
  std::map<uint32_t, uint16_t> n102_;

  // ---- PHY semaphore ----------------------------------------------------------------------------
  int32_t acquire_result_ = SORVEL_SUCCESS;
  int acquires_ = 0;
  int releases_ = 0;
  size_t mii_at_acquire_ = 0;  // transactions already made when the semaphore was last taken
  size_t mii_at_release_ = 0;

 private:
  static int32_t Acquire(sorvel_hw*) {
    PhyRig& rig = Current<PhyRig>();
    ++rig.acquires_;
    rig.mii_at_acquire_ = rig.Frames().size();
    return rig.acquire_result_;
  }
  static void Release(sorvel_hw*) {
    PhyRig& rig = Current<PhyRig>();
    ++rig.releases_;
    rig.mii_at_release_ = rig.Frames().size();
  }

  void DeclareRegisters() {
    sim::RegisterDef status = Register("STATUS", reg::kStatus);
    sim::RegisterDef phy_ctrl = Register("PHY_CTRL", reg::kPhyControl);
    sim::RegisterDef mphy_data = Register("MPHY_DATA", reg::kMphyData);

    sim::RegisterDef mphy_ctrl = Register("MPHY_ADDR_CTRL", reg::kMphyAddressControl);
    mphy_ctrl.on_read = [this](sim::RegisterFile&, uint64_t stored) -> uint64_t {
      if (++mphy_reads_ > mphy_busy_after_ && mphy_busy_reads_ > 0) {
        --mphy_busy_reads_;
        return stored | reg::kMphyBusy;
      }
      return stored;
    };

    sim::RegisterDef n102 = Register("N102_CTRL_STA", reg::kInterconnect);
    n102.on_write = [this](sim::RegisterFile& file, uint64_t, uint64_t value) {
      const uint32_t reg = uint32_t(value >> 16) & 0x1F;
      if (value & reg::kInterconnectRead) {
        file.Poke(reg::kInterconnect, (value & ~0xFFFFull) | n102_[reg]);
      } else {
        n102_[reg] = uint16_t(value);
      }
    };

    Declare({status, phy_ctrl, mphy_data, sim::MdicRegister(reg::kMdic, mdio_, kMdicPolls),
             sim::I2cCommandRegister(reg::kI2ccmd, i2c_commands_), mphy_ctrl, n102});
  }

  uint64_t start_us_ = 0;
};

}  // namespace phyrig
