// A gigabit shared-code record on an adapter opened through the library, for the generic MAC
// operations. The adapter's MAC register slots reach a small register file (sim/regfile.h)
// that logs every access and models the software semaphore, self-completing command registers
// and stuck bits; the record's PHY register and NVM read slots reach maps in the rig, with
// failures on demand. Delays go to the library's driver and advance the machine's clock.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../adapters/module0/shared/sorvel_api.h"
#include "../adapters/module0/shared/sorvel_mac_generic.h"
#include "../adapters/module0/shared/sorvel_osdep.h"
#include "hwq_test_support.h"
#include "sim/clock.h"
#include "sim/regfile.h"

namespace gbmac {

using sim::LoggedRead;
using sim::LoggedWrite;
using sim::RegisterAccess;

class MacRig : public hwqtest::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    current_ = this;
    regs_ = std::make_unique<sim::RegisterFile>(
        "gigabit MAC", 0x20000, [] { return sim::Clock::Current().NowMicroseconds(); });
    // Bit 0 is taken by the read that finds it free; bit 1 sticks only for its owner.
    sim::RegisterDef swsm = Register("SWSM", SORVEL_SWSM);
    swsm.semaphore_mask = SORVEL_SWSM_SWESMBI;
    swsm.read_own_mask = SORVEL_SWSM_SMBI;
    // An indirect 8-bit control register: ready (bit 31) a few polls after a write.
    sim::RegisterDef ctrl8 = Register("CTRL_8BIT", kCtrl8Bit);
    ctrl8.command_mask = 0x00FFFFFF;
    ctrl8.done_mask = 0x80000000;
    ctrl8.complete_after_polls = 3;
    std::string error;
    ASSERT_TRUE(regs_->DeclareTable({swsm, ctrl8}, &error)) << error;
    regs_->EnableLog(true);

    adapter_ = Open(hwqtest::Fill::None);
    ASSERT_NE(adapter_, nullptr);
    adapter_->Operations.ReadMacRegister32 = ReadRegister;
    adapter_->Operations.WriteMacRegister32 = WriteRegister;

    hw_ = std::make_unique<sorvel_hw>();
    hw_->adapter = adapter_;
    hw_->hw_addr = regs_.get();  // any mapped base: access goes through the adapter's slots
    hw_->mac.type = sorvel_g129;
    sorvel_init_mac_ops_generic(hw_.get());
    sorvel_init_phy_ops_generic(hw_.get());
    sorvel_init_nvm_ops_generic(hw_.get());
    hw_->phy.ops.read_reg = ReadPhy;
    hw_->nvm.ops.read = ReadNvm;
    Clear();
  }

  void TearDown() override {
    current_ = nullptr;
    CoreTest::TearDown();
  }

  // Forgets what was logged, printed and delayed so far.
  void Clear() {
    regs_->ClearLog();
    hwqtest::ClearDebugLines();
    hwqtest::Driver().ClearRequests();
    phy_reads_.clear();
    nvm_reads_.clear();
  }

  sorvel_hw* hw() { return hw_.get(); }
  sim::RegisterFile& regs() { return *regs_; }
  void Poke(uint32_t offset, uint32_t value) { regs_->Poke(offset, value); }
  uint32_t Peek(uint32_t offset) { return static_cast<uint32_t>(regs_->Peek(offset)); }

  std::vector<RegisterAccess> Log() { return regs_->Log(); }
  std::vector<RegisterAccess> Writes() {
    std::vector<RegisterAccess> writes;
    for (const RegisterAccess& access : regs_->Log()) {
      if (access.write) writes.push_back(access);
    }
    return writes;
  }
  // Offsets written, in order.
  std::vector<uint64_t> WrittenOffsets() {
    std::vector<uint64_t> offsets;
    for (const RegisterAccess& access : Writes()) offsets.push_back(access.offset);
    return offsets;
  }
  int Reads(uint32_t offset) {
    int count = 0;
    for (const RegisterAccess& access : regs_->Log()) {
      if (!access.write && access.offset == offset) ++count;
    }
    return count;
  }
  static std::vector<uint32_t> DelaysUs() { return hwqtest::Driver().DelaysUs(); }
  static bool Printed(const std::string& text) { return hwqtest::Printed(text); }
  static int TimesPrinted(const std::string& text) { return hwqtest::TimesPrinted(text); }

  static constexpr uint32_t kCtrl8Bit = 0x0024;

  // A plain 32-bit register row; the caller adds the behaviour.
  static sim::RegisterDef Register(const std::string& name, uint32_t offset) {
    sim::RegisterDef def;
    def.name = name;
    def.offset = offset;
    return def;
  }

  std::map<uint32_t, uint16_t> phy_regs_;
  std::set<uint32_t> phy_fail_;  // PHY registers whose reads fail with SORVEL_ERR_PHY
  std::vector<uint32_t> phy_reads_;
  std::map<uint16_t, uint16_t> nvm_words_;
  std::set<uint16_t> nvm_fail_;  // NVM words whose reads fail with SORVEL_ERR_NVM
  std::vector<uint16_t> nvm_reads_;

 private:
  static HWQ_STATUS ReadRegister(HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t* value) {
    *value = static_cast<uint32_t>(current_->regs_->Read(offset, 4));
    return HWQ_SUCCESS;
  }
  static HWQ_STATUS WriteRegister(HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t value) {
    current_->regs_->Write(offset, 4, value);
    return HWQ_SUCCESS;
  }
  static int32_t ReadPhy(sorvel_hw*, uint32_t reg, uint16_t* value) {
    MacRig& rig = *current_;
    rig.phy_reads_.push_back(reg);
    if (rig.phy_fail_.count(reg) != 0) return SORVEL_ERR_PHY;
    *value = rig.phy_regs_[reg];
    return SORVEL_SUCCESS;
  }
  static int32_t ReadNvm(sorvel_hw*, uint16_t offset, uint16_t words, uint16_t* data) {
    MacRig& rig = *current_;
    for (uint16_t i = 0; i < words; ++i) {
      const uint16_t word = static_cast<uint16_t>(offset + i);
      rig.nvm_reads_.push_back(word);
      if (rig.nvm_fail_.count(word) != 0) return SORVEL_ERR_NVM;
      auto found = rig.nvm_words_.find(word);
      data[i] = found != rig.nvm_words_.end() ? found->second : 0xFFFF;
    }
    return SORVEL_SUCCESS;
  }

  static inline MacRig* current_ = nullptr;
  std::unique_ptr<sim::RegisterFile> regs_;
  std::unique_ptr<sorvel_hw> hw_;
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
};

}  // namespace gbmac
