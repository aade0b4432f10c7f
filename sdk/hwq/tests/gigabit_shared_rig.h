// A gigabit shared-code record on an adapter opened through the library, whose MAC registers
// are a small register file in the test: every access the shared code makes through the core's
// register functions is logged with the offset it reached, and a test can steer what a register
// reads and whether a write sticks (a flag held by firmware, a request never granted).
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "adapters/module0/shared/sorvel_api.h"
#include "adapters/module0/shared/sorvel_osdep.h"
#include "hwq_test_support.h"

namespace hwqtest {

struct RegisterAccess {
  bool write;
  uint32_t offset;
  uint32_t value;
  bool operator==(const RegisterAccess&) const = default;
};

class GigabitRig : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    current_ = this;
    handle_ = Open(Fill::None);
    ASSERT_NE(handle_, nullptr);
    handle_->Operations.ReadMacRegister32 = ReadRegister;
    handle_->Operations.WriteMacRegister32 = WriteRegister;
    hw_ = std::make_unique<sorvel_hw>();
    hw_->adapter = handle_;
    hw_->hw_addr = &registers_;  // any mapped base will do: access goes through the handle
    ClearDebugLines();
    Driver().ClearRequests();
  }
  void TearDown() override {
    current_ = nullptr;
    CoreTest::TearDown();
  }

  sorvel_hw* hw() { return hw_.get(); }
  std::vector<RegisterAccess> Writes() const {
    std::vector<RegisterAccess> writes;
    for (const RegisterAccess& access : log_) {
      if (access.write) writes.push_back(access);
    }
    return writes;
  }
  uint32_t TotalDelayMs() const {
    uint32_t total = 0;
    for (uint32_t ms : Driver().DelaysMs()) total += ms;
    return total;
  }

  std::map<uint32_t, uint32_t> registers_;
  std::vector<RegisterAccess> log_;
  // Steering: what a read shows given the stored value; whether a write is kept.
  std::function<uint32_t(uint32_t offset, uint32_t stored)> on_read_;
  std::function<bool(uint32_t offset, uint32_t value)> on_write_;
  HWQ_ADAPTER_HANDLE handle_ = nullptr;
  std::unique_ptr<sorvel_hw> hw_;

 private:
  static HWQ_STATUS ReadRegister(HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t* value) {
    GigabitRig& rig = *current_;
    uint32_t stored = rig.registers_[offset];
    if (rig.on_read_) stored = rig.on_read_(offset, stored);
    rig.log_.push_back({false, offset, stored});
    *value = stored;
    return HWQ_SUCCESS;
  }
  static HWQ_STATUS WriteRegister(HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t value) {
    GigabitRig& rig = *current_;
    rig.log_.push_back({true, offset, value});
    if (!rig.on_write_ || rig.on_write_(offset, value)) rig.registers_[offset] = value;
    return HWQ_SUCCESS;
  }
  static inline GigabitRig* current_ = nullptr;
};

}  // namespace hwqtest
