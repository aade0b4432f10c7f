// The switch host interface as its shared code meets it: a register store by word index behind
// the register slots of an adapter opened through the library, with per-register hooks and a log
// of accesses, and the configuration space of the test function for the PCIe words. The PF's
// mailbox memory of VF 0 (words 0x18000-0x1800F) is the same memory as the VF's words
// 0x20-0x2F, so that a PF record and a VF record on the one rig talk to each other.
// Register numbers and header layouts here are written from the device's description, not taken
// from the product's headers.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "../shared/pelst_api.h"
#include "hwq_test_support.h"

namespace switchtest {

// A TLV header word, from the message format: id 0-15, flags 16-19 (bit 16: a message), length
// in bytes of what follows in 20-31.
constexpr uint32_t TlvHeader(uint32_t id, uint32_t flags, uint32_t length) {
  return id | flags << 16 | length << 20;
}

struct Access {
  bool write;
  uint32_t index;
  uint32_t value;
};

class SwitchRig : public hwqtest::CoreTest {
 public:
  std::map<uint32_t, uint32_t> regs;
  // A hook returns the value a read sees (given the stored one), or acts on a write.
  std::map<uint32_t, std::function<uint32_t(uint32_t stored)>> on_read;
  std::map<uint32_t, std::function<void(uint32_t value)>> on_write;
  std::vector<Access> log;
  bool logging = true;

  void SetUp() override {
    CoreTest::SetUp();
    current_ = this;
    adapter_ = Open(hwqtest::Fill::None);
    ASSERT_NE(adapter_, nullptr);
    adapter_->Operations.ReadMacRegister32 = ReadSlot;
    adapter_->Operations.WriteMacRegister32 = WriteSlot;
    HwqSetDebugMask(0x10040);  // the shared code's entry traces and messages
    pf_ = NewRecord(0x15A4);
    vf_ = NewRecord(0x15A5);
  }
  void TearDown() override {
    current_ = nullptr;
    CoreTest::TearDown();
  }

  // A record as the family module prepares it: cleared, identity, register base and adapter.
  std::unique_ptr<pelst_hw> NewRecord(uint16_t device, uint16_t vendor = 0x8086) {
    auto hw = std::make_unique<pelst_hw>();
    std::memset(hw.get(), 0, sizeof(pelst_hw));
    hw->reg_base = &regs;
    hw->adapter = adapter_;
    hw->vendor_id = vendor;
    hw->device_id = device;
    hw->subsystem_vendor_id = 0x8086;
    return hw;
  }
  pelst_hw* pf() { return pf_.get(); }
  pelst_hw* vf() { return vf_.get(); }

  static uint32_t Alias(uint32_t index) {
    return (index >= 0x20 && index < 0x30) ? 0x18000 + (index - 0x20) : index;
  }
  uint32_t Get(uint32_t index) { return regs[Alias(index)]; }
  void Set(uint32_t index, uint32_t value) { regs[Alias(index)] = value; }
  std::vector<uint32_t> WritesTo(uint32_t index) {
    std::vector<uint32_t> values;
    for (const Access& a : log)
      if (a.write && Alias(a.index) == Alias(index)) values.push_back(a.value);
    return values;
  }
  int ReadsOf(uint32_t index) {
    int reads = 0;
    for (const Access& a : log)
      if (!a.write && Alias(a.index) == Alias(index)) ++reads;
    return reads;
  }
  size_t WriteCount() {
    size_t n = 0;
    for (const Access& a : log) n += a.write ? 1 : 0;
    return n;
  }
  void Clear() {
    log.clear();
    hwqtest::ClearDebugLines();
    hwqtest::Driver().ClearRequests();
  }
  // Microsecond delays the library asked of its driver.
  static std::vector<uint32_t> DelaysUs() { return hwqtest::Driver().DelaysUs(); }
  // PCI configuration words of the test function.
  static void Config16(uint16_t offset, uint16_t value) {
    hwqtest::PokeConfig(hwqtest::kTestAddress, offset, 2, value);
  }

 private:
  static HWQ_STATUS ReadSlot(HWQ_ADAPTER_HANDLE, uint32_t index, uint32_t* value) {
    SwitchRig& rig = *current_;
    const uint32_t at = Alias(index);
    uint32_t stored = rig.regs[at];
    auto hook = rig.on_read.find(at);
    if (hook != rig.on_read.end()) stored = hook->second(stored);
    *value = stored;
    if (rig.logging) rig.log.push_back({false, index, stored});
    return HWQ_SUCCESS;
  }
  static HWQ_STATUS WriteSlot(HWQ_ADAPTER_HANDLE, uint32_t index, uint32_t value) {
    SwitchRig& rig = *current_;
    const uint32_t at = Alias(index);
    rig.regs[at] = value;
    if (rig.logging) rig.log.push_back({true, index, value});
    auto hook = rig.on_write.find(at);
    if (hook != rig.on_write.end()) hook->second(value);
    return HWQ_SUCCESS;
  }

  inline static SwitchRig* current_ = nullptr;
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
  std::unique_ptr<pelst_hw> pf_;
  std::unique_ptr<pelst_hw> vf_;
};

}  // namespace switchtest
