// A test adapter whose flash is a simulated device: a small machine with a virtual clock (the
// library's driver delays advance it), the serial flash part on the bit-banged bus of the
// gigabit controllers (FLA 0x1C, EECD 0x10), optionally the NIC's memory window onto it, a
// parallel flash behind the byte slots, or the hardware flash sequencer. The adapter's register
// slots reach the models' register files; its flash write enable and disable are the EECD
// field, its serial access routines request and return the flash interface as the gigabit
// family does.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hwq_test_support.h"
#include "serial_flash_bus.h"
#include "hwqflash.h"
#include "sim/hw/blocks/flash_sequencer.h"
#include "sim/hw/blocks/parallel_flash.h"
#include "sim/hw/blocks/serial_flash.h"
#include "sim/hw/physmem.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"

namespace hwqtest::flash {

constexpr uint32_t kEecd = 0x10;
// The debug mask bits of the library's MAC register read and write lines.
constexpr uint32_t kRegisterTraceMask = 0x2 | 0x4;

// The percentages a flash operation reported through its progress routine, in order; every
// flash test starts with none.
inline std::vector<uint64_t>& Progress() {
  static std::vector<uint64_t> reported;
  return reported;
}
inline void RecordProgress(uint64_t done, uint64_t total) {
  EXPECT_EQ(total, 100u) << "progress is a percentage";
  Progress().push_back(done);
}

class FlashTest;
inline FlashTest*& Current() {
  static FlashTest* rig = nullptr;
  return rig;
}

class FlashTest : public CoreTest {
 public:
  // Register accesses of the adapter, counted.
  uint64_t registerAccesses = 0;
  int ownershipAcquires = 0;
  int ownershipReleases = 0;
  int ownershipFailuresAfter = -1;  // acquisitions that succeed before they start to fail
  // Runs before every register access of the adapter: a test's hand on the hardware between two
  // accesses of the library.
  std::function<void()> beforeRegisterAccess;
  HWQ_ADAPTER_HANDLE adapter() const { return adapter_; }

 protected:
  void SetUp() override {
    // The machine of the test adapter's function (virtual clock) is the rig's machine.
    CoreTest::SetUp();
    Progress().clear();
    // Every line but the register trace: a bit-banged byte is dozens of register accesses, and
    // no flash test reads their lines.
    HwqSetDebugMask(0xFFFFFFFF & ~kRegisterTraceMask);
    adapter_ = Open(Fill::None);
    Current() = this;
    InstallRegisterSlots();
    InstallSerialBus();
  }

  // The serial bus description of the gigabit controllers (FLA) with their access routines.
  void InstallSerialBus() {
    HWQ_FLASH_INFO& flash = adapter_->FlashInfo;
    DescribeFlaSerialBus(flash);
    flash.BeforeAccess = &AcquireSerialFlash;
    flash.AfterAccess = &ReleaseSerialFlash;
  }

  void TearDown() override {
    Current() = nullptr;
    beforeRegisterAccess = nullptr;
    UnmapWindow();
    CoreTest::TearDown();
    sequencer_.reset();
    window_.reset();
    bus_.reset();
    part_.reset();
    parallel_.reset();
  }

  static sim::MicrosecondClock Clock() {
    return [] { return sim::Clock::Current().NowMicroseconds(); };
  }
  // The library's driver delays of a millisecond or more, in milliseconds (the polls between
  // them wait microseconds).
  static std::vector<uint32_t> MillisecondDelays() {
    std::vector<uint32_t> delays;
    for (uint32_t ms : DelaysMs())
      if (ms != 0) delays.push_back(ms);
    return delays;
  }
  static uint64_t NowUs() { return sim::Clock::Current().NowMicroseconds(); }

  // ---- Devices ----------------------------------------------------------------------------------
  void UseSerialPart(const sim::SerialFlashConfig& config) {
    window_.reset();
    bus_.reset();
    part_ = std::make_unique<sim::SerialFlashPart>(config, Clock());
    part_->EnableFrameLog(true);
    bus_ = std::make_unique<sim::SerialFlashBus>(*part_, sim::SerialFlashBusLayout{}, Clock());
    adapter_->Operations.FlashWriteEnable = &EecdWriteEnable;
    adapter_->Operations.FlashWriteDisable = &EecdWriteDisable;
  }

  // The NIC's memory window onto the serial part, `usable` bytes of it: a memory-mapped region of
  // the machine, mapped through the library's driver in driver access mode (every access of the
  // window reaches the part as the controller would see it).
  void MapWindow(uint32_t usable) {
    UnmapWindow();
    window_ =
        std::make_unique<sim::SerialFlashWindow>(*part_, [this] { return bus_->WritesEnabled(); });
    sim::PhysicalMemory& memory = sim::Machine::Current().Get<sim::PhysicalMemory>();
    ASSERT_TRUE(memory.AddMmio(kWindowBase, usable, window_.get()));
    SetDirectAccessMode(false);
    void* mapped = nullptr;
    uint32_t length = usable;
    ASSERT_EQ(HwqMmapAddress(&mapped, kWindowBase, &length), HWQ_SUCCESS);
    ASSERT_EQ(length, usable);
    windowMapped_ = mapped;
    windowLength_ = length;
    adapter_->FlashInfo.MappedWindow = mapped;
    adapter_->FlashInfo.UsableSize = usable;
  }

  void UnmapWindow() {
    if (windowMapped_ != nullptr) {
      (void)HwqUnmapAddress(windowMapped_, kWindowBase, windowLength_);
      sim::Machine::Current().Get<sim::PhysicalMemory>().RemoveMmio(kWindowBase);
      windowMapped_ = nullptr;
      if (adapter_ != nullptr) adapter_->FlashInfo.MappedWindow = nullptr;
    }
    SetDirectAccessMode(true);
  }

  void InstallOwnershipSlots() {
    adapter_->Operations.AcquireFlashOwnership = &AcquireOwnership;
    adapter_->Operations.ReleaseFlashOwnership = &ReleaseOwnership;
  }

  // Identifies the serial part and makes its whole size usable (unless a window is mapped).
  void Identify() {
    ASSERT_EQ(HwqDetectFlash(adapter_), HWQ_SUCCESS);
    if (adapter_->FlashInfo.MappedWindow == nullptr) {
      adapter_->FlashInfo.UsableSize = adapter_->FlashInfo.PhysicalSize;
    }
    part_->ClearFrameLog();
  }

  void UseParallelPart(const sim::ParallelFlashConfig& config) {
    parallel_ = std::make_unique<sim::ParallelFlashPart>(config, Clock());
    adapter_->Operations.ReadFlash8 = +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint8_t* value) {
      *value = Current()->parallel_->Read8(offset);
      return HWQ_SUCCESS;
    };
    adapter_->Operations.WriteFlash8 = +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint8_t value) {
      Current()->parallel_->Write8(offset, value);
      return HWQ_SUCCESS;
    };
    adapter_->Operations.FlashWriteEnable = +[](HWQ_ADAPTER_HANDLE) { return HWQ_SUCCESS; };
    adapter_->Operations.FlashWriteDisable = +[](HWQ_ADAPTER_HANDLE) { return HWQ_SUCCESS; };
  }

  void UseSequencer(uint32_t size, sim::FlashSequencerTiming timing = {}) {
    part_ = std::make_unique<sim::SerialFlashPart>(sim::SerialFlashConfig{.size = size}, Clock());
    sequencer_ =
        std::make_unique<sim::FlashSequencer>(*part_, sim::FlashSequencerLayout{}, timing, Clock());
    HWQ_FLASH_INFO& flash = adapter_->FlashInfo;
    flash.SequencerControlRegister = 0x12048;
    flash.SequencerDataRegister = 0x1204C;
    flash.SequencerByteCountRegister = 0x12050;
    flash.FlashId = 0xFAFA;
    flash.UsableSize = size;
    flash.PhysicalSize = size;
  }

  std::vector<uint8_t> Contents() { return part_ ? part_->Contents() : parallel_->Contents(); }
  std::vector<uint8_t> Slice(uint32_t offset, uint32_t count) {
    std::vector<uint8_t> all = Contents();
    return std::vector<uint8_t>(all.begin() + offset, all.begin() + offset + count);
  }
  // The opcodes of the frames sent to the serial part since the log was cleared.
  std::vector<uint8_t> Opcodes() {
    std::vector<uint8_t> opcodes;
    for (const sim::SerialFlashFrame& frame : part_->Frames()) {
      if (!frame.input.empty()) opcodes.push_back(frame.input[0]);
    }
    return opcodes;
  }
  static std::vector<uint8_t> Pattern(uint32_t count, uint32_t seed = 7) {
    std::vector<uint8_t> bytes(count);
    for (uint32_t i = 0; i < count; ++i)
      bytes[i] = static_cast<uint8_t>((i * 31 + seed) ^ (i >> 8));
    return bytes;
  }

  HWQ_ADAPTER_HANDLE adapter_ = nullptr;
  std::unique_ptr<sim::SerialFlashPart> part_;
  std::unique_ptr<sim::SerialFlashBus> bus_;
  std::unique_ptr<sim::SerialFlashWindow> window_;
  std::unique_ptr<sim::ParallelFlashPart> parallel_;
  std::unique_ptr<sim::FlashSequencer> sequencer_;
  // Where the window sits in the machine's physical address space (above RAM and the ECAM
  // window of the test machines).
  static constexpr uint64_t kWindowBase = 0xFB000000;
  void* windowMapped_ = nullptr;
  uint32_t windowLength_ = 0;

 private:
  sim::RegisterFile* FileFor(uint32_t offset) {
    if (sequencer_ && offset >= 0x12048 && offset < 0x12054) return &sequencer_->Registers();
    return bus_ ? &bus_->Registers() : nullptr;
  }

  void InstallRegisterSlots() {
    adapter_->Operations.ReadMacRegister32 =
        +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t* value) {
          FlashTest* rig = Current();
          ++rig->registerAccesses;
          if (rig->beforeRegisterAccess) rig->beforeRegisterAccess();
          sim::RegisterFile* file = rig->FileFor(offset);
          *value = file != nullptr ? static_cast<uint32_t>(file->Read(offset, 4)) : 0xFFFFFFFF;
          return HWQ_SUCCESS;
        };
    adapter_->Operations.WriteMacRegister32 =
        +[](HWQ_ADAPTER_HANDLE, uint32_t offset, uint32_t value) {
          FlashTest* rig = Current();
          ++rig->registerAccesses;
          if (rig->beforeRegisterAccess) rig->beforeRegisterAccess();
          if (sim::RegisterFile* file = rig->FileFor(offset)) file->Write(offset, 4, value);
          return HWQ_SUCCESS;
        };
  }

  static uint32_t Read(HWQ_ADAPTER_HANDLE handle, uint32_t offset) {
    uint32_t value = 0;
    (void)HwqReadMacRegister32(handle, offset, &value);
    return value;
  }
  static void Write(HWQ_ADAPTER_HANDLE handle, uint32_t offset, uint32_t value) {
    (void)HwqWriteMacRegister32(handle, offset, value);
  }
  // The flash write-enable field of EECD: 10b enabled, 01b disabled.
  static HWQ_STATUS EecdWriteEnable(HWQ_ADAPTER_HANDLE handle) {
    Write(handle, kEecd, (Read(handle, kEecd) & ~0x30u) | 0x20);
    return HWQ_SUCCESS;
  }
  static HWQ_STATUS EecdWriteDisable(HWQ_ADAPTER_HANDLE handle) {
    Write(handle, kEecd, (Read(handle, kEecd) & ~0x30u) | 0x10);
    return HWQ_SUCCESS;
  }
  static void AcquireSerialFlash(HWQ_ADAPTER_HANDLE handle) {
    Write(handle, kFla, Read(handle, kFla) | 0x10);
    for (int i = 0; i < 10000 && (Read(handle, kFla) & 0x20) == 0; ++i) HwqDelayMicroseconds(100);
    Write(handle, kFla, (Read(handle, kFla) | 0x2) & ~0x5u);
  }
  static void ReleaseSerialFlash(HWQ_ADAPTER_HANDLE handle) {
    Write(handle, kFla, Read(handle, kFla) & ~0x10u);
  }
  static HWQ_STATUS AcquireOwnership(HWQ_ADAPTER_HANDLE, uint8_t) {
    FlashTest* rig = Current();
    if (rig->ownershipFailuresAfter == 0) return HWQ_TIMEOUT_ERROR;
    if (rig->ownershipFailuresAfter > 0) --rig->ownershipFailuresAfter;
    ++rig->ownershipAcquires;
    return HWQ_SUCCESS;
  }
  static HWQ_STATUS ReleaseOwnership(HWQ_ADAPTER_HANDLE) {
    ++Current()->ownershipReleases;
    return HWQ_SUCCESS;
  }
};

}  // namespace hwqtest::flash
