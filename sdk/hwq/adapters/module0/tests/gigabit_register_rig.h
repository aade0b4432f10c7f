// A gigabit shared-code record on an adapter opened through the library, whose MAC register
// slots (ReadMacRegister32/WriteMacRegister32) reach a register file (sim/regfile.h) on the
// machine's clock. The file's log holds every access the shared code made; a rig declares the
// registers its model needs and adds the hardware behind them (a PHY, a serial EEPROM, a
// mailbox peer...). A rig may route the slots another way (through a mapped window) by
// overriding ReadMac/WriteMac.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../shared/sorvel_api.h"
#include "../shared/sorvel_osdep.h"
#include "hwq_test_support.h"
#include "sim/hw/physmem.h"
#include "sim/hw/regfile.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"

namespace hwqtest {

class GigabitRegisterRig : public CoreTest {
 public:
  static constexpr uint64_t kMacSpace = 0x20000;

  explicit GigabitRegisterRig(std::string name = "gigabit", uint64_t size = kMacSpace)
      : name_(std::move(name)), size_(size) {}

  // Opens the adapter, makes the file (log on) and the record on it. Rigs declare their
  // registers after this.
  void SetUp() override {
    CoreTest::SetUp();
    current_ = this;
    regs_ = std::make_unique<sim::RegisterFile>(name_, size_, [] { return NowUs(); });
    regs_->EnableLog(true);
    adapter_ = Open(Fill::None);
    ASSERT_NE(adapter_, nullptr);
    adapter_->Operations.ReadMacRegister32 = ReadSlot;
    adapter_->Operations.WriteMacRegister32 = WriteSlot;
    hw_ = std::make_unique<sorvel_hw>();
    hw_->adapter = adapter_;
    hw_->hw_addr = regs_.get();  // any mapped base will do: access goes through the adapter
  }
  void TearDown() override {
    if (window_ != nullptr) {
      (void)HwqUnmapAddress(window_, window_base_, static_cast<uint32_t>(size_));
      sim::Machine::Current().Get<sim::PhysicalMemory>().RemoveMmio(window_base_);
      SetDirectAccessMode(true);
      window_ = nullptr;
    }
    current_ = nullptr;
    CoreTest::TearDown();
  }

  // Attaches the file as memory-mapped I/O of the machine at `base`, maps it as the adapter's
  // register set and routes the MAC register slots through it in driver mode, so that every
  // access is a driver request that the file sees.
  void MapWindow(uint64_t base) {
    sim::PhysicalMemory& memory = sim::Machine::Current().Get<sim::PhysicalMemory>();
    ASSERT_TRUE(memory.AddMmio(base, size_, regs_.get()));
    SetDirectAccessMode(false);
    uint32_t length = static_cast<uint32_t>(size_);
    ASSERT_EQ(HwqMmapAddress(&window_, base, &length), HWQ_SUCCESS);
    ASSERT_EQ(length, size_);
    window_base_ = base;
    adapter_->RegisterSetAddress = window_;
    adapter_->RegisterSetPhysicalAddress = base;
    hw_->hw_addr = window_;
  }

  // The MAC register slots' way to the file: straight, or through the mapped window.
  virtual uint32_t ReadMac(uint32_t offset) {
    if (window_ != nullptr)
      return HwqReadRegister32(static_cast<uint8_t*>(adapter_->RegisterSetAddress) + offset);
    return static_cast<uint32_t>(regs_->Read(offset, 4));
  }
  virtual void WriteMac(uint32_t offset, uint32_t value) {
    if (window_ != nullptr) {
      (void)HwqWriteRegister32(static_cast<uint8_t*>(adapter_->RegisterSetAddress) + offset, value);
      return;
    }
    regs_->Write(offset, 4, value);
  }

  // The rig running now, for the static hooks of the shared code and the file.
  template <typename Rig>
  static Rig& Current() {
    return static_cast<Rig&>(*current_);
  }

  // A plain 32-bit register row; the caller adds the behaviour.
  static sim::RegisterDef Register(const std::string& name, uint32_t offset) {
    sim::RegisterDef def;
    def.name = name;
    def.offset = offset;
    return def;
  }
  // The software semaphore register (0x5B50) of the gigabit MACs: bit 0 (SMBI) is taken by the
  // read that finds it free, bit 1 (SWESMBI) sticks only for its owner; the firmware can hold
  // either (RegisterFile::HoldSemaphore).
  static sim::RegisterDef SoftwareSemaphore() {
    sim::RegisterDef def = Register("SWSM", 0x5B50);
    def.read_own_mask = 0x1;
    def.semaphore_mask = 0x2;
    return def;
  }
  void Declare(const std::vector<sim::RegisterDef>& table) {
    std::string error;
    ASSERT_TRUE(regs_->DeclareTable(table, &error)) << error;
  }

  sorvel_hw* hw() { return hw_.get(); }
  sim::RegisterFile& regs() { return *regs_; }
  void Poke(uint32_t offset, uint32_t value) { regs_->Poke(offset, value); }
  uint32_t Peek(uint32_t offset) { return static_cast<uint32_t>(regs_->Peek(offset)); }

  std::vector<sim::RegisterAccess> Log() { return regs_->Log(); }
  std::vector<sim::RegisterAccess> Writes() {
    std::vector<sim::RegisterAccess> writes;
    for (const sim::RegisterAccess& access : regs_->Log())
      if (access.write) writes.push_back(access);
    return writes;
  }
  // Values written to one register, in order.
  std::vector<uint32_t> WritesTo(uint32_t offset) {
    std::vector<uint32_t> values;
    for (const sim::RegisterAccess& access : regs_->Log())
      if (access.write && access.offset == offset) values.push_back(uint32_t(access.value));
    return values;
  }
  int Reads(uint64_t offset) {
    int reads = 0;
    for (const sim::RegisterAccess& access : regs_->Log())
      if (!access.write && access.offset == offset) ++reads;
    return reads;
  }
  // Forgets the accesses, delays and printed lines so far.
  void ClearAccesses() {
    regs_->ClearLog();
    ClearDebugLines();
    Driver().ClearRequests();
  }

  static uint64_t NowUs() { return sim::Clock::Current().NowMicroseconds(); }
  static std::vector<uint32_t> DelaysUs() { return Driver().DelaysUs(); }

  std::unique_ptr<sim::RegisterFile> regs_;
  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
  std::unique_ptr<sorvel_hw> hw_;
  void* window_ = nullptr;  // the mapped register set, once MapWindow ran

 private:
  static HWQ_STATUS ReadSlot(HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t* value) {
    *value = current_->ReadMac(offset);
    return HWQ_SUCCESS;
  }
  static HWQ_STATUS WriteSlot(HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t value) {
    current_->WriteMac(offset, value);
    return HWQ_SUCCESS;
  }

  static inline GigabitRegisterRig* current_ = nullptr;
  std::string name_;
  uint64_t size_;
  uint64_t window_base_ = 0;
};

}  // namespace hwqtest
