// A framework driver's interrupt object on a PCI function's line: connected and enabled as the
// device enters D0, its service routine at the resource's device IRQL, its DPC at
// DISPATCH_LEVEL, a synchronised routine under the same level, disabled as the device stops;
// with a spin lock of the driver's as its lock, at PASSIVE_LEVEL under a wait lock, and with its
// DPC serialised with the device's queue.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel_service.h"
#include "ntddk.h"
#include "sim/hw/interrupt_lines.h"
#include "sim/machine/devices.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/physmem.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"

namespace {

constexpr uint32_t kIrqLine = 10;

// The function's registers: 0x00 status (1 while an interrupt is pending), 0x04 acknowledge,
// 0x20 the driver's mode, 0x24 raise (the driver's own test of its locks); every write is logged
// (offset and value).
class IrqDevice : public sim::MmioHandler {
 public:
  uint64_t Read(uint64_t offset, unsigned) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (offset == 0x20) return mode;
    return offset == 0 && pending ? 1 : 0;
  }
  void Write(uint64_t offset, unsigned, uint64_t value) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (offset == 0x04) pending = false;
      if (offset == 0x24) pending = true;
      writes.push_back({offset, value});
    }
    if (offset == 0x24) lines->Signal(kIrqLine);
  }
  bool Pending() {
    std::lock_guard<std::mutex> lock(mutex);
    return pending;
  }
  void Raise(sim::InterruptLines& lines) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      pending = true;
    }
    lines.Signal(kIrqLine);
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    writes.clear();
  }
  void SetMode(uint32_t m) {
    std::lock_guard<std::mutex> lock(mutex);
    mode = m;
  }
  std::vector<std::pair<uint64_t, uint64_t>> Writes() {
    std::lock_guard<std::mutex> lock(mutex);
    return writes;
  }
  std::mutex mutex;
  bool pending = false;
  uint32_t mode = 0;
  sim::InterruptLines* lines = nullptr;
  std::vector<std::pair<uint64_t, uint64_t>> writes;
};

// The driver's modes (register 0x20).
constexpr uint32_t kModeSpinLock = 1, kModePassive = 2, kModeWaitLock = 4, kModeSerialized = 8,
                   kModeLockApart = 16;

bool IrqEventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return done();
}

class KmdfInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    d.Pci("00:06.0").Vendor(0x1234).Device(0x0001).Class(0xFF0000).Bar(0, "mem32 4K registers");
    d.Set({{"pci 00:06.0", "interrupt_pin", "1"},
           {"pci 00:06.0", "interrupt_line", std::to_string(kIrqLine)},
           {"pnp 0000:00:06.0", "service", "kmdfirq"}});
    folder_.Open("kmdf-interrupt", d);
    sim::Machine& machine = sim::Machine::Current();
    auto bar = machine.Get<sim::PciBus>().Bar(sim::PciLocation{0, 0, 6, 0}, 0);
    ASSERT_TRUE(bar && bar->address != 0);
    base_ = bar->address;
    ASSERT_TRUE(machine.Get<sim::PhysicalMemory>().AddMmio(base_, 0x1000, &device_));
    lines_ = &machine.Get<sim::InterruptLines>();
    device_.lines = lines_;
    lines_->AttachSource(kIrqLine, sim::InterruptTrigger::kLevel,
                         [this] { return device_.Pending(); });
    ASSERT_EQ(kerneltest::InstallKernelService("kmdfirq.sys", "kmdfirq"), 0u);
  }
  void TearDown() override {
    if (winkernel::DriverLoaded("kmdfirq.sys")) kerneltest::StopService("kmdfirq");
    if (lines_ == nullptr) return;
    lines_->DetachSource(kIrqLine);
    sim::Machine::Current().Get<sim::PhysicalMemory>().RemoveMmio(base_);
  }
  uint64_t Written(uint64_t offset) {
    for (const auto& [at, value] : device_.Writes())
      if (at == offset) return value;
    return ~uint64_t{0};
  }
  bool WrittenEventually(uint64_t offset) {
    return IrqEventually([&] { return Written(offset) != ~uint64_t{0}; });
  }
  // Starts the driver in a mode; 0 when it started.
  unsigned StartIn(uint32_t mode) {
    device_.SetMode(mode);
    return kerneltest::StartService("kmdfirq");
  }
  simtest::MachineFolder folder_;
  IrqDevice device_;
  sim::InterruptLines* lines_ = nullptr;
  uint64_t base_ = 0;
};

TEST_F(KmdfInterrupt, TheRoutineRunsAtDeviceIrqlThenItsDpcAndTheObjectFollowsD0) {
  ASSERT_EQ(kerneltest::StartService("kmdfirq"), 0u);
  // Enabled at the device's level as the device enters D0, then a synchronised routine.
  const uint64_t device_irql = Written(0x0C);
  EXPECT_GT(device_irql, uint64_t{DISPATCH_LEVEL});
  EXPECT_LE(device_irql, uint64_t{HIGH_LEVEL});
  EXPECT_EQ(Written(0x14), device_irql);

  device_.Raise(*lines_);
  ASSERT_TRUE(IrqEventually([&] { return Written(0x08) != ~uint64_t{0}; }));
  EXPECT_EQ(Written(0x04), device_irql) << "acknowledged by the service routine";
  EXPECT_EQ(Written(0x08), uint64_t{DISPATCH_LEVEL}) << "then the DPC";
  EXPECT_FALSE(device_.Pending());

  ASSERT_EQ(kerneltest::StopService("kmdfirq"), 0u);
  EXPECT_EQ(Written(0x10), device_irql) << "disabled as the device leaves D0";
  const size_t writes = device_.Writes().size();
  device_.Raise(*lines_);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(device_.Writes().size(), writes) << "no routine once disconnected";
}

constexpr uint64_t kRanWhileHeld = 0x28, kWorkItemIrql = 0x2C;

TEST_F(KmdfInterrupt, AConfiguredSpinLockIsTheRoutinesLock) {
  // The driver holds its spin lock while the device interrupts: the routine waits for it, runs
  // at the device's level once it is let go, and synchronised routines take the same lock.
  ASSERT_EQ(StartIn(kModeSpinLock), 0u);
  EXPECT_EQ(Written(kRanWhileHeld), 0u);
  ASSERT_TRUE(WrittenEventually(0x08));
  const uint64_t device_irql = Written(0x0C);
  EXPECT_GT(device_irql, uint64_t{DISPATCH_LEVEL});
  EXPECT_EQ(Written(0x04), device_irql);
  EXPECT_EQ(Written(0x14), device_irql);
}

TEST_F(KmdfInterrupt, ASpinLockNotGivenToTheInterruptHoldsNothingOff) {
  ASSERT_EQ(StartIn(kModeSpinLock | kModeLockApart), 0u);
  EXPECT_EQ(Written(kRanWhileHeld), 1u);
}

TEST_F(KmdfInterrupt, APassiveRoutineRunsAtPassiveLevelUnderItsWaitLock) {
  // With the framework's own wait lock (taken through WdfInterruptAcquireLock) and with one the
  // driver gives it: the routine waits while the driver holds it, then it, its work item, the
  // enable, disable and synchronised routines all run at PASSIVE_LEVEL.
  for (const uint32_t mode : {kModePassive, kModePassive | kModeWaitLock}) {
    SCOPED_TRACE(mode);
    device_.Clear();
    ASSERT_EQ(StartIn(mode), 0u);
    EXPECT_EQ(Written(kRanWhileHeld), 0u);
    ASSERT_TRUE(WrittenEventually(kWorkItemIrql));
    EXPECT_EQ(Written(0x04), uint64_t{PASSIVE_LEVEL});
    EXPECT_EQ(Written(kWorkItemIrql), uint64_t{PASSIVE_LEVEL});
    EXPECT_EQ(Written(0x0C), uint64_t{PASSIVE_LEVEL});
    EXPECT_EQ(Written(0x14), uint64_t{PASSIVE_LEVEL});
    EXPECT_EQ(Written(0x08), ~uint64_t{0}) << "no DPC";
    ASSERT_EQ(kerneltest::StopService("kmdfirq"), 0u);
    EXPECT_EQ(Written(0x10), uint64_t{PASSIVE_LEVEL});
  }
}

TEST_F(KmdfInterrupt, AWaitLockNotGivenToTheInterruptHoldsNothingOff) {
  ASSERT_EQ(StartIn(kModePassive | kModeWaitLock | kModeLockApart), 0u);
  EXPECT_EQ(Written(kRanWhileHeld), 1u);
}

TEST_F(KmdfInterrupt, ASerialisedDpcWaitsForTheDevicesQueueCallback) {
  // A request of the device's queue (device-wide synchronisation scope) raises the interrupt and
  // polls: the service routine runs at once; the serialised DPC only after the callback returns,
  // and without serialisation during it.
  for (const bool serialized : {true, false}) {
    SCOPED_TRACE(serialized);
    device_.Clear();
    ASSERT_EQ(StartIn(serialized ? kModeSerialized : 0), 0u);
    sim::DeviceOpenRequest request;
    request.name = u"\\\\.\\KmdfIrq";
    request.account = sim::Account::kAdministrator;
    std::shared_ptr<sim::DeviceFile> file;
    ASSERT_EQ(sim::Devices().Open(request, &file), 0u);
    uint32_t ran = 2, returned = 0;
    ASSERT_EQ(file->IoControl(0x222000, nullptr, 0, &ran, sizeof ran, &returned), 0u);
    EXPECT_EQ(ran, serialized ? 0u : 1u);
    ASSERT_TRUE(WrittenEventually(0x08));
    EXPECT_EQ(Written(0x08), uint64_t{DISPATCH_LEVEL});
    file.reset();
    ASSERT_EQ(kerneltest::StopService("kmdfirq"), 0u);
  }
}

TEST_F(KmdfInterrupt, APassiveRoutineWithASpinLockIsRefused) {
  EXPECT_NE(StartIn(kModePassive | kModeSpinLock), 0u);
}

}  // namespace
