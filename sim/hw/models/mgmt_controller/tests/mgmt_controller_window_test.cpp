// The recovery timer in the controller's register window as the core driver drives it: 0 to the
// control register (91) before every reload, the 16-bit count in 128 ms units written to 88 low
// byte first, the count read back from 88 the same way, and the NMI control at 92. Time is a
// clock the test moves; in a machine it is the machine's virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "sim/hw/models/mgmt_controller.h"
#include "sim/hw/physmem.h"
#include "sim/hw/pci_bus.h"
#include "sim/machine/clock.h"
#include "sim/testing/machine_description.h"
#include "sim/testing/pci_machine.h"

namespace {

constexpr uint64_t kWinCount = 88, kWinControl = 91, kWinNmi = 92;
constexpr uint64_t kWinStepUs = 128000;

class MgmtWindow : public ::testing::Test {
 protected:
  MgmtWindow() : mc_(Settings(), [this] { return now_us_; }) {}
  static sim::MgmtControllerSettings Settings() {
    sim::MgmtControllerSettings s;
    s.device_id = sim::DefaultMgmtDeviceId();
    return s;
  }
  void Reload(uint16_t count) {
    mc_.WriteRegister(kWinControl, 0);
    mc_.WriteRegister(kWinCount, static_cast<uint8_t>(count));
    mc_.WriteRegister(kWinCount, static_cast<uint8_t>(count >> 8));
  }
  uint16_t ReadCount() {
    const uint8_t low = mc_.ReadRegister(kWinCount);
    return static_cast<uint16_t>(low | mc_.ReadRegister(kWinCount) << 8);
  }
  uint64_t now_us_ = 5000000;
  sim::MgmtController mc_;
};

TEST_F(MgmtWindow, ReloadCountsDownInStepsOf128MsAndReadsBackLowByteFirst) {
  // Ten minutes: 10 x 60000 / 128 = 4687 = 0x124F, written 0x4F then 0x12.
  Reload(4687);
  EXPECT_TRUE(mc_.RecoveryTimer().running);
  EXPECT_EQ(ReadCount(), 4687);
  now_us_ += kWinStepUs - 1;
  EXPECT_EQ(ReadCount(), 4687);
  now_us_ += 1;
  EXPECT_EQ(ReadCount(), 4686);
  now_us_ += 512000;  // the crash-dump path samples twice, 512 ms apart
  EXPECT_EQ(ReadCount(), 4682);

  // A reload every 10 seconds keeps it from expiring for as long as it goes on.
  for (int i = 0; i < 60; ++i) {
    now_us_ += 10000000;
    Reload(4687);
  }
  EXPECT_TRUE(mc_.RecoveryTimer().expiries_us.empty());
  EXPECT_EQ(ReadCount(), 4687);
}

TEST_F(MgmtWindow, StoppedTimerHoldsItsCountAndAnExpiryIsRecordedAtItsTime) {
  Reload(10);
  now_us_ += 3 * kWinStepUs;
  mc_.WriteRegister(kWinControl, 0);
  now_us_ += 100 * kWinStepUs;
  EXPECT_FALSE(mc_.RecoveryTimer().running);
  EXPECT_EQ(ReadCount(), 7);  // two equal samples: not counting
  EXPECT_TRUE(mc_.RecoveryTimer().expiries_us.empty());

  const uint64_t start = now_us_;
  Reload(10);
  now_us_ += 60000000;  // a minute later, unattended
  const sim::RecoveryTimerState t = mc_.RecoveryTimer();
  EXPECT_FALSE(t.running);
  EXPECT_EQ(t.count, 0);
  EXPECT_EQ(t.expiries_us, std::vector<uint64_t>{start + 10 * kWinStepUs});
  EXPECT_EQ(ReadCount(), 0);
}

TEST_F(MgmtWindow, NmiControlAndOtherBytesKeepWhatWasWritten) {
  mc_.WriteRegister(kWinNmi, 8);
  EXPECT_EQ(mc_.ReadRegister(kWinNmi), 8);
  EXPECT_EQ(mc_.RecoveryTimer().nmi_control, 8);
  mc_.WriteRegister(kWinNmi, 4);
  EXPECT_EQ(mc_.ReadRegister(kWinNmi), 4);
  EXPECT_EQ(mc_.ReadRegister(0x10), 0);
  mc_.WriteRegister(0x10, 0xA5);
  EXPECT_EQ(mc_.ReadRegister(0x10), 0xA5);
}

// In a machine: the window sits at the function's first memory BAR, and ten virtual minutes of
// the timer pass without real time.
TEST(MgmtWindowMachine, WindowAtTheFirstMemoryBarCountsOnTheVirtualMachineClock) {
  simtest::MachineDescription d = simtest::pci::TestDescription();
  d.Pci("00:06.0")
      .Vendor(0x1234)
      .Device(0x5678)
      .Class(0x0C0700)
      .Bar(0, "io 256 io")
      .Bar(1, "mem32 4K registers")
      .Bar(2, "mem32 4K memory")
      .Model("mgmt-controller");
  simtest::pci::TestMachine m("mgmt-window", d);
  sim::Clock::UseVirtual();
  auto* models = sim::FindMgmtControllerModels(m.machine());
  ASSERT_NE(models, nullptr);
  ASSERT_TRUE(models->Attach());
  auto bar = m.machine().Get<sim::PciBus>().Bar({0, 0, 6, 0}, 1);
  ASSERT_TRUE(bar && bar->address != 0);
  auto& memory = m.machine().Get<sim::PhysicalMemory>();
  uint64_t base = 0;
  sim::MmioHandler* window = memory.FindMmio(bar->address, &base);
  ASSERT_NE(window, nullptr);

  window->Write(kWinNmi, 1, 4);
  window->Write(kWinControl, 1, 0);
  window->Write(kWinCount, 1, 0x4F);
  window->Write(kWinCount, 1, 0x12);
  sim::MgmtController* mc = models->Find({0, 0, 6, 0});
  ASSERT_NE(mc, nullptr);
  EXPECT_EQ(mc->RecoveryTimer().nmi_control, 4);
  EXPECT_EQ(mc->RecoveryTimer().count, 0x124F);

  sim::Clock::Current().AdvanceMicroseconds(10ull * 60 * 1000000 + 1000000);
  EXPECT_EQ(mc->RecoveryTimer().expiries_us.size(), 1u);
  EXPECT_EQ(window->Read(kWinCount, 1), 0u);
  EXPECT_EQ(window->Read(kWinCount, 1), 0u);
}

}  // namespace
