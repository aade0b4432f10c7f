// A gigabit shared-code record on an adapter opened through the library, whose MAC registers are
// a small register file (sim/regfile.h) with the PHY side behind it: MDIC transactions complete
// after a few polls and reach a table of PHY registers by MDIO address; I2CCMD reaches a table of
// 16-bit words by I2C address and register (SGMII PHY registers, SFP bytes); the mPHY control
// register shows busy for as many reads as a test asks; the interconnect register answers from
// its own table. Every access is logged; the PHY semaphore slots count their calls.
#pragma once
#include <map>
#include <utility>
#include <vector>

#include "../shared/sorvel_api.h"
#include "../shared/sorvel_osdep.h"
#include "../shared/sorvel_phy.h"
#include "gigabit_register_rig.h"

namespace phyrig {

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
  void SetUp() override {
    GigabitRegisterRig::SetUp();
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
    mii_.clear();
    i2c_writes_.clear();
  }

  // ---- PHY side ---------------------------------------------------------------------------------
  // MDIC commands complete on this read after they start; a test may make one fail.
  uint32_t mdic_polls_ = 3;
  std::map<std::pair<uint32_t, uint32_t>, uint16_t> phy_;  // (MDIO address, register) -> value
  std::vector<Mii> mii_;
  // Number (from 0) of the MII transaction that completes with the error bit, or that answers
  // for another register; -1 for none.
  int mii_error_at_ = -1;
  int mii_wrong_reg_at_ = -1;

  // I2CCMD: completes on this read after a command; words by bits 26-16 of the command.
  uint32_t i2c_polls_ = 2;
  bool i2c_stuck_ = false;
  int i2c_error_at_ = -1;  // command number (from 0) that ends with the error bit
  std::map<uint32_t, uint16_t> i2c_;
  std::vector<uint32_t> i2c_writes_;  // every I2CCMD command written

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
    rig.mii_at_acquire_ = rig.mii_.size();
    return rig.acquire_result_;
  }
  static void Release(sorvel_hw*) {
    PhyRig& rig = Current<PhyRig>();
    ++rig.releases_;
    rig.mii_at_release_ = rig.mii_.size();
  }

  void DeclareRegisters() {
    sim::RegisterDef status = Register("STATUS", SORVEL_STATUS);
    sim::RegisterDef phy_ctrl = Register("PHY_CTRL", SORVEL_PHY_CTRL);
    sim::RegisterDef mphy_data = Register("MPHY_DATA", SORVEL_MPHY_DATA);

    sim::RegisterDef mdic = Register("MDIC", SORVEL_MDIC);
    mdic.command_mask = SORVEL_MDIC_OP_READ | SORVEL_MDIC_OP_WRITE;
    mdic.done_mask = SORVEL_MDIC_READY;
    mdic.error_mask = SORVEL_MDIC_ERROR;
    mdic.complete_after_polls = mdic_polls_;
    mdic.on_write = [this](sim::RegisterFile&, uint64_t, uint64_t value) {
      if ((value & (SORVEL_MDIC_OP_READ | SORVEL_MDIC_OP_WRITE)) == 0) return;
      const bool write = (value & SORVEL_MDIC_OP_WRITE) != 0;
      mii_.push_back({write, uint32_t(value >> 21) & 0x1F, uint32_t(value >> 16) & 0x1F,
                      write ? uint16_t(value) : uint16_t(0)});
    };
    mdic.on_complete = [this](sim::RegisterFile& file, uint64_t command) {
      const int number = static_cast<int>(mii_.size()) - 1;
      const uint32_t addr = uint32_t(command >> 21) & 0x1F;
      uint32_t reg = uint32_t(command >> 16) & 0x1F;
      uint32_t value = uint32_t(command) & 0x03FF0000;
      if (command & SORVEL_MDIC_OP_WRITE) {
        phy_[{addr, reg}] = uint16_t(command);
        value |= uint32_t(command) & 0xFFFF;
      } else {
        value |= phy_[{addr, reg}];
      }
      if (number == mii_wrong_reg_at_) value ^= 0x00010000;  // another register answers
      if (number == mii_error_at_) value |= SORVEL_MDIC_ERROR;
      file.Poke(SORVEL_MDIC, value);
    };

    sim::RegisterDef i2ccmd = Register("I2CCMD", SORVEL_I2CCMD);
    i2ccmd.on_write = [this](sim::RegisterFile&, uint64_t, uint64_t value) {
      i2c_writes_.push_back(uint32_t(value));
      i2c_pending_ = true;
      i2c_reads_ = 0;
    };
    i2ccmd.on_read = [this](sim::RegisterFile& file, uint64_t stored) -> uint64_t {
      if (!i2c_pending_ || i2c_stuck_ || ++i2c_reads_ < i2c_polls_) return stored;
      i2c_pending_ = false;
      const uint32_t command = uint32_t(stored);
      const uint32_t key = (command >> 16) & 0x7FF;
      uint32_t value = command & ~0xFFFFu;
      if (command & SORVEL_I2CCMD_OP_READ) {
        value |= i2c_[key];
      } else {
        i2c_[key] = uint16_t(command);
        value |= command & 0xFFFF;
      }
      value |= SORVEL_I2CCMD_READY;
      if (static_cast<int>(i2c_writes_.size()) - 1 == i2c_error_at_) value |= SORVEL_I2CCMD_ERROR;
      file.Poke(SORVEL_I2CCMD, value);
      return value;
    };

    sim::RegisterDef mphy_ctrl = Register("MPHY_ADDR_CTRL", SORVEL_MPHY_ADDR_CTRL);
    mphy_ctrl.on_read = [this](sim::RegisterFile&, uint64_t stored) -> uint64_t {
      if (++mphy_reads_ > mphy_busy_after_ && mphy_busy_reads_ > 0) {
        --mphy_busy_reads_;
        return stored | SORVEL_MPHY_BUSY;
      }
      return stored;
    };

    sim::RegisterDef n102 = Register("N102_CTRL_STA", SORVEL_N102_CTRL_STA);
    n102.on_write = [this](sim::RegisterFile& file, uint64_t, uint64_t value) {
      const uint32_t reg = uint32_t(value >> 16) & 0x1F;
      if (value & SORVEL_N102_READ_ENABLE) {
        file.Poke(SORVEL_N102_CTRL_STA, (value & ~0xFFFFull) | n102_[reg]);
      } else {
        n102_[reg] = uint16_t(value);
      }
    };

    Declare({status, phy_ctrl, mphy_data, mdic, i2ccmd, mphy_ctrl, n102});
  }

  uint64_t start_us_ = 0;
  bool i2c_pending_ = false;
  uint32_t i2c_reads_ = 0;
};

}  // namespace phyrig
