// A kernel's state is its own: a test's own kernel beside the machine's keeps its drivers, device
// names, Plug and Play state and PSHED registration apart from the machine's; and a framework
// queue's lock is its own, so a queue whose callback blocks stalls no other queue of its driver or
// of another driver, while a sequential queue still delivers one request at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "drivers/kmdftest/kmdftest_requests.h"
#include "kernel_service.h"
#include "ntddk.h"
#include "sim/machine/clock.h"
#include "sim/machine/devices.h"
#include "sim/testing/machine_folder.h"
#include "winplat/kernel_sim.h"

namespace {

std::shared_ptr<sim::DeviceFile> OpenIn(sim::DeviceNamespace& names, const char16_t* name) {
  sim::DeviceOpenRequest request;
  request.name = name;
  request.account = sim::Account::kAdministrator;
  std::shared_ptr<sim::DeviceFile> file;
  EXPECT_EQ(names.Open(request, &file), 0u) << "opening a device of the kernel";
  return file;
}

uint32_t Echo(sim::DeviceFile& file, uint32_t code) {
  char in[4] = {'p', 'i', 'n', 'g'}, out[4] = {};
  uint32_t n = 0;
  uint32_t error = file.IoControl(code, in, 4, out, 4, &n);
  if (error == 0 && (n != 4 || std::memcmp(in, out, 4) != 0)) return 0xFFFFFFFF;
  return error;
}

class KernelState : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;
    d.VirtualClock().MemorySize("16M");
    folder_.Open("kernel-state", d);
    ASSERT_EQ(kerneltest::InstallKernelService("kmdftest.sys", "kmdftest"), 0u);
    ASSERT_EQ(kerneltest::StartService("kmdftest"), 0u);
  }
  void TearDown() override {
    winkernel::PshedReset();
    if (winkernel::DriverLoaded("kmdftest.sys")) kerneltest::StopService("kmdftest");
  }
  simtest::MachineFolder folder_;
};

TEST_F(KernelState, AnOwnKernelKeepsItsDriversNamesAndDevicesApart) {
  {
    winkernel::OwnKernel own;
    {
      winkernel::OwnKernel::Use use(own);
      EXPECT_FALSE(winkernel::DriverLoaded("kmdftest.sys"));
      ASSERT_EQ(kerneltest::InstallKernelService("kmdfpeer.sys", "kmdfpeer"), 0u);
      ASSERT_EQ(kerneltest::StartService("kmdfpeer"), 0u);
      EXPECT_TRUE(winkernel::DriverLoaded("kmdfpeer.sys"));
      // Plug and Play knows the device of its own driver only.
      EXPECT_EQ(winkernel::QueryRemoveDevice("kmdfpeer", true), STATUS_SUCCESS);
      EXPECT_EQ(winkernel::QueryRemoveDevice("kmdftest", true), STATUS_NO_SUCH_DEVICE);
    }
    EXPECT_TRUE(own.Names().Resolve(u"\\Device\\KmdfPeer") != nullptr);
    EXPECT_TRUE(own.Names().Resolve(u"\\Device\\kmdftest") == nullptr);
    EXPECT_TRUE(sim::Devices().Resolve(u"\\Device\\KmdfPeer") == nullptr);
    EXPECT_TRUE(sim::Devices().Resolve(u"\\Device\\kmdftest") != nullptr);
    EXPECT_FALSE(winkernel::DriverLoaded("kmdfpeer.sys"));
    EXPECT_TRUE(winkernel::DriverLoaded("kmdftest.sys"));
    EXPECT_EQ(winkernel::QueryRemoveDevice("kmdfpeer", true), STATUS_NO_SUCH_DEVICE);
    EXPECT_EQ(winkernel::QueryRemoveDevice("kmdftest", true), STATUS_SUCCESS);

    // Each kernel's device answers through its own names, from any thread.
    auto peer = OpenIn(own.Names(), u"\\\\.\\KmdfPeer");
    ASSERT_TRUE(peer);
    EXPECT_EQ(Echo(*peer, 0x222000), 0u);
    auto test = OpenIn(sim::Devices(), u"\\\\.\\KmdfTest");
    ASSERT_TRUE(test);
    EXPECT_EQ(Echo(*test, kmdftest::kEcho), 0u);
    peer.reset();
    // The own kernel's drivers unload with it.
  }
  EXPECT_TRUE(winkernel::DriverLoaded("kmdftest.sys"));
  EXPECT_EQ(winkernel::QueryRemoveDevice("kmdftest", true), STATUS_SUCCESS);
}

// Plug-ins that add `N` generic sources after those the platform lists.
template <ULONG N>
NTSTATUS AddSources(PVOID, PULONG count, PWHEA_ERROR_SOURCE_DESCRIPTOR* sources, PULONG length) {
  ULONG n = *count;
  auto* grown = static_cast<PWHEA_ERROR_SOURCE_DESCRIPTOR>(
      PshedAllocateMemory(static_cast<ULONG>((n + N) * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR))));
  if (!grown) return STATUS_INSUFFICIENT_RESOURCES;
  RtlZeroMemory(grown, (n + N) * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR));
  RtlCopyMemory(grown, *sources, n * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR));
  for (ULONG i = n; i < n + N; ++i) {
    grown[i].Length = sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR);
    grown[i].Version = WHEA_ERROR_SOURCE_DESCRIPTOR_VERSION_10;
    grown[i].Type = WheaErrSrcTypeGeneric;
    grown[i].PlatformErrorSourceId = i;
  }
  PshedFreeMemory(*sources);
  *sources = grown;
  *count = n + N;
  *length += N * sizeof(WHEA_ERROR_SOURCE_DESCRIPTOR);
  return STATUS_SUCCESS;
}

WHEA_PSHED_PLUGIN_REGISTRATION_PACKET Plugin(PSHED_PI_GET_ALL_ERROR_SOURCES sources) {
  WHEA_PSHED_PLUGIN_REGISTRATION_PACKET packet;
  RtlZeroMemory(&packet, sizeof packet);
  packet.Length = sizeof packet;
  packet.Version = WHEA_PLUGIN_REGISTRATION_PACKET_VERSION;
  packet.FunctionalAreaMask = PshedFADiscovery;
  packet.Callbacks.GetAllErrorSources = sources;
  return packet;
}

size_t SourceCount() {
  std::vector<WHEA_ERROR_SOURCE_DESCRIPTOR> sources;
  if (winkernel::PshedGetAllErrorSources(1, &sources) != STATUS_SUCCESS) return 0;
  return sources.size();
}

TEST_F(KernelState, EachKernelAsksItsOwnPshedPlugin) {
  auto machine_plugin = Plugin(AddSources<2>);
  ASSERT_EQ(PshedRegisterPlugin(&machine_plugin), STATUS_SUCCESS);
  {
    winkernel::OwnKernel own;
    {
      winkernel::OwnKernel::Use use(own);
      EXPECT_FALSE(winkernel::PshedPluginRegistered());
      EXPECT_EQ(SourceCount(), 0u);
      auto own_plugin = Plugin(AddSources<5>);
      ASSERT_EQ(PshedRegisterPlugin(&own_plugin), STATUS_SUCCESS);
      EXPECT_EQ(SourceCount(), 6u);
    }
    EXPECT_EQ(SourceCount(), 3u);
  }
  EXPECT_TRUE(winkernel::PshedPluginRegistered());
  EXPECT_EQ(SourceCount(), 3u);
}

TEST_F(KernelState, AQueueBlockedInItsCallbackStallsNoOtherQueue) {
  ASSERT_EQ(kerneltest::InstallKernelService("kmdfpeer.sys", "kmdfpeer"), 0u);
  ASSERT_EQ(kerneltest::StartService("kmdfpeer"), 0u);
  auto test = OpenIn(sim::Devices(), u"\\\\.\\KmdfTest");
  auto peer = OpenIn(sim::Devices(), u"\\\\.\\KmdfPeer");
  ASSERT_TRUE(test && peer);
  auto entered = [&] {
    uint32_t count = 0, n = 0;
    EXPECT_EQ(test->IoControl(kmdftest::kGatedEntered, nullptr, 0, &count, 4, &n), 0u);
    return count;
  };

  // Two requests for the gated sequential queue: the first blocks in its callback.
  std::atomic<int> served{0};
  std::vector<std::thread> gated;
  for (int i = 0; i < 2; ++i) {
    gated.emplace_back([&] {
      sim::Clock::ThreadScope scope;
      uint32_t n = 0;
      if (test->IoControl(kmdftest::kGated, nullptr, 0, nullptr, 0, &n) == 0) served++;
    });
    for (int wait = 0; wait < 5000 && entered() == 0; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(entered(), 1u);

  // Meanwhile the driver's other queues, parallel and sequential, and another driver's go on.
  EXPECT_EQ(Echo(*test, kmdftest::kEcho), 0u);
  EXPECT_EQ(Echo(*test, kmdftest::kForwardEcho), 0u);
  uint32_t n = 0;
  EXPECT_EQ(test->IoControl(kmdftest::kSlow, nullptr, 0, nullptr, 0, &n), 0u);
  EXPECT_EQ(Echo(*peer, 0x222000), 0u);
  // The gated queue itself still holds the second request back.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(entered(), 1u);
  EXPECT_EQ(served.load(), 0);

  EXPECT_EQ(test->IoControl(kmdftest::kOpenGate, nullptr, 0, nullptr, 0, &n), 0u);
  {
    sim::Clock::BlockedScope blocked;
    for (auto& t : gated) t.join();
  }
  EXPECT_EQ(served.load(), 2);
  kmdftest::Stats s{};
  EXPECT_EQ(test->IoControl(kmdftest::kStats, nullptr, 0, &s, sizeof s, &n), 0u);
  EXPECT_EQ(s.gated_served, 2u);
  EXPECT_EQ(s.gated_max_concurrent, 1u);
  test.reset();
  peer.reset();
  EXPECT_EQ(kerneltest::StopService("kmdfpeer"), 0u);
}

}  // namespace
