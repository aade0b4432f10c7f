// A gigabit shared-code record on an adapter opened through the library, for the generic MAC
// operations. The adapter's MAC register slots reach a small register file (sim/regfile.h)
// that logs every access and models the software semaphore, self-completing command registers
// and stuck bits; the record's PHY register and NVM read slots reach maps in the rig, with
// failures on demand. Delays go to the library's driver and advance the machine's clock.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../shared/sorvel_api.h"
#include "../shared/sorvel_mac_generic.h"
#include "../shared/sorvel_osdep.h"
#include "gigabit_register_rig.h"

namespace gbmac {

using sim::LoggedRead;
using sim::LoggedWrite;
using sim::RegisterAccess;

class MacRig : public hwqtest::GigabitRegisterRig {
 protected:
  MacRig() : GigabitRegisterRig("gigabit MAC") {}

  void SetUp() override {
    GigabitRegisterRig::SetUp();
    // An indirect 8-bit control register: ready (bit 31) a few polls after a write.
    sim::RegisterDef ctrl8 = Register("CTRL_8BIT", kCtrl8Bit);
    ctrl8.command_mask = 0x00FFFFFF;
    ctrl8.done_mask = 0x80000000;
    ctrl8.complete_after_polls = 3;
    Declare({SoftwareSemaphore(), ctrl8});

    hw_->mac.type = sorvel_g129;
    sorvel_init_mac_ops_generic(hw_.get());
    sorvel_init_phy_ops_generic(hw_.get());
    sorvel_init_nvm_ops_generic(hw_.get());
    hw_->phy.ops.read_reg = ReadPhy;
    hw_->nvm.ops.read = ReadNvm;
    Clear();
  }

  // Forgets what was logged, printed and delayed so far.
  void Clear() {
    ClearAccesses();
    phy_reads_.clear();
    nvm_reads_.clear();
  }

  // Offsets written, in order.
  std::vector<uint64_t> WrittenOffsets() {
    std::vector<uint64_t> offsets;
    for (const RegisterAccess& access : Writes()) offsets.push_back(access.offset);
    return offsets;
  }
  static bool Printed(const std::string& text) { return hwqtest::Printed(text); }
  static int TimesPrinted(const std::string& text) { return hwqtest::TimesPrinted(text); }

  static constexpr uint32_t kCtrl8Bit = 0x0024;

  std::map<uint32_t, uint16_t> phy_regs_;
  std::set<uint32_t> phy_fail_;  // PHY registers whose reads fail with SORVEL_ERR_PHY
  std::vector<uint32_t> phy_reads_;
  std::map<uint16_t, uint16_t> nvm_words_;
  std::set<uint16_t> nvm_fail_;  // NVM words whose reads fail with SORVEL_ERR_NVM
  std::vector<uint16_t> nvm_reads_;

 private:
  static int32_t ReadPhy(sorvel_hw*, uint32_t reg, uint16_t* value) {
    MacRig& rig = Current<MacRig>();
    rig.phy_reads_.push_back(reg);
    if (rig.phy_fail_.count(reg) != 0) return SORVEL_ERR_PHY;
    *value = rig.phy_regs_[reg];
    return SORVEL_SUCCESS;
  }
  static int32_t ReadNvm(sorvel_hw*, uint16_t offset, uint16_t words, uint16_t* data) {
    MacRig& rig = Current<MacRig>();
    for (uint16_t i = 0; i < words; ++i) {
      const uint16_t word = static_cast<uint16_t>(offset + i);
      rig.nvm_reads_.push_back(word);
      if (rig.nvm_fail_.count(word) != 0) return SORVEL_ERR_NVM;
      auto found = rig.nvm_words_.find(word);
      data[i] = found != rig.nvm_words_.end() ? found->second : 0xFFFF;
    }
    return SORVEL_SUCCESS;
  }
};

}  // namespace gbmac
