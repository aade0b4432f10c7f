// A framework driver's interrupt object on a PCI function's line: connected and enabled as the
// device enters D0, its service routine at the resource's device IRQL, its DPC at
// DISPATCH_LEVEL, a synchronised routine under the same level, disabled as the device stops.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel_service.h"
#include "ntddk.h"
#include "sim/hw/interrupt_lines.h"
#include "sim/hw/pci_bus.h"
#include "sim/hw/physmem.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"

namespace {

constexpr uint32_t kIrqLine = 10;

// The function's registers: 0x00 status (1 while an interrupt is pending), 0x04 acknowledge;
// every write is logged (offset and value).
class IrqDevice : public sim::MmioHandler {
 public:
  uint64_t Read(uint64_t offset, unsigned) override {
    std::lock_guard<std::mutex> lock(mutex);
    return offset == 0 && pending ? 1 : 0;
  }
  void Write(uint64_t offset, unsigned, uint64_t value) override {
    std::lock_guard<std::mutex> lock(mutex);
    if (offset == 0x04) pending = false;
    writes.push_back({offset, value});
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
  std::vector<std::pair<uint64_t, uint64_t>> Writes() {
    std::lock_guard<std::mutex> lock(mutex);
    return writes;
  }
  std::mutex mutex;
  bool pending = false;
  std::vector<std::pair<uint64_t, uint64_t>> writes;
};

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

}  // namespace
