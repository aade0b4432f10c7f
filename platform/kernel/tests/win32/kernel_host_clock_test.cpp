// A machine on virtual time: the kernel host keeps to the time the test reaches, so a driver's
// periodic timer in the host runs as often as the test's virtual minutes say, at no real cost, and
// not at all while the test's time stands.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../drivers/kmdftest/kmdftest_requests.h"
#include "kernel_service.h"
#include "sim/testing/machine_folder.h"
#include <windows.h>

namespace {

class KernelHostClock : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    folder_.Open("kernel-host-clock", d);
    ASSERT_EQ(kerneltest::InstallHostKernelService("kmdftest.sys", "kmdftest"), 0u);
    ASSERT_EQ(kerneltest::StartService("kmdftest"), 0u);
    device_ = CreateFileW(u"\\\\.\\KmdfTest", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
    kerneltest::StopService("kmdftest");
  }
  kmdftest::Stats Stats() {
    kmdftest::Stats s{};
    DWORD n = 0;
    EXPECT_TRUE(DeviceIoControl(device_, kmdftest::kStats, nullptr, 0, &s, sizeof s, &n, nullptr));
    return s;
  }
  // The host follows within about a millisecond of real time: look again for a while.
  kmdftest::Stats StatsOnceTicked(uint32_t ticks) {
    kmdftest::Stats s = Stats();
    for (int i = 0; i < 500 && (s.timer_ticks < ticks || s.work_items < ticks); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      s = Stats();
    }
    return s;
  }
  simtest::MachineFolder folder_;
  HANDLE device_ = INVALID_HANDLE_VALUE;
};

TEST_F(KernelHostClock, HostTimersFollowTheTestsVirtualTime) {
  std::this_thread::sleep_for(
      std::chrono::milliseconds(200));  // real time only: the machine's stands
  EXPECT_EQ(Stats().timer_ticks, 0u);

  Sleep(600 * 1000 + 500);  // ten virtual minutes, at once
  kmdftest::Stats s = StatsOnceTicked(60);
  EXPECT_EQ(s.timer_ticks, 60u);
  EXPECT_EQ(s.work_items, 60u);

  Sleep(30 * 1000);
  s = StatsOnceTicked(63);
  EXPECT_EQ(s.timer_ticks, 63u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Stats().timer_ticks, 63u);  // nothing runs ahead of the test
}

}  // namespace
