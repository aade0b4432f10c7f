// A gigabit shared-code record for the copper PHY procedures: the MAC registers they touch
// (CTRL, STATUS, MANC, TCTL) are a register file that logs every access; the PHY behind the
// record's read_reg/write_reg slots is a table of registers with its own log, failures on
// demand and a link that comes up after a number of status reads. The PHY table's other
// slots (acquire, release, sw_reset, reset, get_cfg_done, LPLU) count their calls.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../shared/sorvel_mac_generic.h"
#include "../shared/sorvel_phy.h"
#include "../shared/sorvel_phy_link.h"
#include "gigabit_register_rig.h"
#include "gigabit_rig_registers.h"

namespace gbcopper {

// One PHY register access as the PHY saw it.
struct PhyAccess {
  bool write;
  uint32_t reg;
  uint16_t value;  // written value; the value answered for reads
  bool operator==(const PhyAccess&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const PhyAccess& access) {
  return out << (access.write ? "W " : "R ") << "0x" << std::hex << access.reg << "=0x"
             << access.value << std::dec;
}
inline PhyAccess R(uint32_t reg, uint16_t value) {
  return {false, reg, value};
}
inline PhyAccess W(uint32_t reg, uint16_t value) {
  return {true, reg, value};
}

class CopperRig : public hwqtest::GigabitRegisterRig {
 protected:
  CopperRig() : GigabitRegisterRig("gigabit copper") {}

  void SetUp() override {
    GigabitRegisterRig::SetUp();
    Declare({Register("CTRL", gbreg::kCtrl), Register("STATUS", gbreg::kStatus),
             Register("MANC", gbreg::kManc), Register("TCTL", gbreg::kTctl)});
    hw_->mac.type = sorvel_g129;
    sorvel_phy_operations& ops = hw_->phy.ops;
    ops.read_reg = ReadPhy;
    ops.write_reg = WritePhy;
    ops.acquire = Acquire;
    ops.release = Release;
    ops.sw_reset = SwReset;
    ops.reset = Reset;
    ops.get_cfg_done = CfgDone;
    ops.set_d3_lplu_state = D3Lplu;
    ops.set_d0_lplu_state = D0Lplu;
    hw_->mac.ops.config_collision_dist = CollisionDist;
    Clear();
  }

  // Forgets what was logged, printed and delayed so far.
  void Clear() {
    ClearAccesses();
    phy_log_.clear();
    calls_.clear();
  }
  std::vector<PhyAccess> PhyWrites() const {
    std::vector<PhyAccess> writes;
    for (const PhyAccess& access : phy_log_)
      if (access.write) writes.push_back(access);
    return writes;
  }
  int PhyReadsOf(uint32_t reg) const {
    int reads = 0;
    for (const PhyAccess& access : phy_log_)
      if (!access.write && access.reg == reg) ++reads;
    return reads;
  }
  int Calls(const std::string& slot) const {
    int count = 0;
    for (const std::string& call : calls_)
      if (call == slot) ++count;
    return count;
  }
  static bool Printed(const std::string& text) { return hwqtest::Printed(text); }
  static int TimesPrinted(const std::string& text) { return hwqtest::TimesPrinted(text); }
  static uint64_t TotalDelayUs() {
    uint64_t total = 0;
    for (uint32_t us : DelaysUs()) total += us;
    return total;
  }

  std::map<uint32_t, uint16_t> phy_;
  std::vector<PhyAccess> phy_log_;
  std::set<uint32_t> read_fail_;   // registers whose reads fail with SORVEL_ERR_PHY
  std::set<uint32_t> write_fail_;  // registers whose writes fail with SORVEL_ERR_PHY
  // Status reads (register 1) before the link bit shows; -1: never.
  int link_after_reads_ = -1;
  int status_reads_ = 0;
  std::vector<std::string> calls_;  // slot names in call order
  int32_t acquire_result_ = SORVEL_SUCCESS;
  int32_t sw_reset_result_ = SORVEL_SUCCESS;
  int32_t reset_result_ = SORVEL_SUCCESS;
  int32_t cfg_done_result_ = SORVEL_SUCCESS;
  int32_t d3_result_ = SORVEL_SUCCESS;
  int32_t d0_result_ = SORVEL_SUCCESS;

 private:
  static CopperRig& Rig() { return Current<CopperRig>(); }
  static int32_t ReadPhy(sorvel_hw*, uint32_t reg, uint16_t* value) {
    CopperRig& rig = Rig();
    if (reg == gbreg::kMiiStatus && rig.link_after_reads_ >= 0) {
      uint16_t& status = rig.phy_[reg];
      if (rig.status_reads_++ >= rig.link_after_reads_) {
        status |= gbreg::kMiiStatusLink;
      } else {
        status &= ~gbreg::kMiiStatusLink;
      }
    }
    if (rig.read_fail_.count(reg) != 0) {
      rig.phy_log_.push_back({false, reg, 0});
      return SORVEL_ERR_PHY;
    }
    *value = rig.phy_[reg];
    rig.phy_log_.push_back({false, reg, *value});
    return SORVEL_SUCCESS;
  }
  static int32_t WritePhy(sorvel_hw*, uint32_t reg, uint16_t value) {
    CopperRig& rig = Rig();
    rig.phy_log_.push_back({true, reg, value});
    if (rig.write_fail_.count(reg) != 0) return SORVEL_ERR_PHY;
    rig.phy_[reg] = value;
    return SORVEL_SUCCESS;
  }
  static int32_t Acquire(sorvel_hw*) {
    Rig().calls_.push_back("acquire");
    return Rig().acquire_result_;
  }
  static void Release(sorvel_hw*) { Rig().calls_.push_back("release"); }
  static int32_t SwReset(sorvel_hw*) {
    Rig().calls_.push_back("sw_reset");
    return Rig().sw_reset_result_;
  }
  static int32_t Reset(sorvel_hw*) {
    Rig().calls_.push_back("reset");
    return Rig().reset_result_;
  }
  static int32_t CfgDone(sorvel_hw*) {
    Rig().calls_.push_back("get_cfg_done");
    return Rig().cfg_done_result_;
  }
  static int32_t D3Lplu(sorvel_hw*, bool active) {
    Rig().calls_.push_back(active ? "d3_on" : "d3_off");
    return Rig().d3_result_;
  }
  static int32_t D0Lplu(sorvel_hw*, bool active) {
    Rig().calls_.push_back(active ? "d0_on" : "d0_off");
    return Rig().d0_result_;
  }
  static void CollisionDist(sorvel_hw*) { Rig().calls_.push_back("collision_dist"); }
};

}  // namespace gbcopper
