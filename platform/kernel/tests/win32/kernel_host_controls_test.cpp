// What hardware, firmware and the system raise in the machine's kernel reaches the kernel host,
// where the drivers run, from any process: NMIs, a crash dump, the platform error handling's calls
// into its plug-in, device removal and re-arrival, power.
#include <gtest/gtest.h>

#include <cstring>

#include "kernel_service.h"
#include "sim/machine/kernel_controls.h"
#include "sim/machine/machine.h"
#include "sim/testing/machine_folder.h"
#include <windows.h>
#include <winioctl.h>

namespace {

namespace control = sim::kernel_control;

// The answer is one LONG per Count entry, in the order of the enum below.
constexpr DWORD kCounts = CTL_CODE(FILE_DEVICE_UNKNOWN, 0x810, METHOD_BUFFERED, FILE_ANY_ACCESS);
// Indexes into the driver's answer, so the order is a layout shared with the driver. kCountsSize
// must stay last: it sizes the buffer, 11 entries of 4 bytes, 44 in all.
enum Count {
  kNmis,
  kNmisAtHigh,
  kDumpHeaders,
  kDumpBodies,
  kDumpCompletions,
  kStopCode,
  kPshedNmis,
  kInjected,
  kAdds,
  kRemoves,
  kSurpriseRemovals,
  kCountsSize
};

// Kernel status values, as the control calls return them; GetLastError gives Win32 codes instead.
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kNoSuchDevice = 0xC000000E;
constexpr uint32_t kInvalidParameter = 0xC000000D;
constexpr uint32_t kNameCollision = 0xC0000035;
constexpr uint32_t kInvalidDeviceRequest = 0xC0000010;
constexpr uint32_t kNotSupported = 0xC00000BB;

// The tests compare exact counts, so each relies on SetUp having started the driver anew.
class KernelHostControls : public ::testing::Test {
 protected:
  void SetUp() override {
    simtest::MachineDescription d;  // scaled time: the host is another process
    d.MemorySize("16M");
    folder_.Open("kernel-host-controls", d);
    ASSERT_EQ(kerneltest::InstallHostKernelService("hostevents.sys", "hostevents"), 0u);
    ASSERT_EQ(kerneltest::StartService("hostevents"), 0u);
  }
  // Two tests stop the service themselves, so the result of this stop is not checked.
  void TearDown() override { kerneltest::StopService("hostevents"); }
  sim::Machine& machine() { return sim::Machine::Current(); }

  // The driver's counts, read through its device; empty when it cannot be opened.
  std::vector<LONG> Counts() {
    // Opened and closed on every call, so that no handle of the test stays on the device while a
    // control removes it.
    HANDLE h =
        CreateFileW(u"\\\\.\\HostEvents", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::vector<LONG> counts(kCountsSize);
    DWORD n = 0;
    BOOL ok = DeviceIoControl(h, kCounts, nullptr, 0, counts.data(), kCountsSize * sizeof(LONG), &n,
                              nullptr);
    CloseHandle(h);
    // A short answer counts as a failure: the entries it left at zero could otherwise pass for
    // real counts.
    return ok && n == kCountsSize * sizeof(LONG) ? counts : std::vector<LONG>{};
  }
  simtest::MachineFolder folder_;
};

TEST_F(KernelHostControls, NmiAndCrashDumpReachTheHostsCallbacks) {
  // One answer per NMI raised; the same four must show in both NMI counts below.
  EXPECT_EQ(control::RaiseNmi(machine(), 4), std::vector<bool>(4, true));
  const uint64_t parameters[4] = {0x1234, 0, 0, 0};
  // The last argument comes back as kDumpBodies: three body calls between one header and one
  // completion.
  EXPECT_EQ(control::SimulateCrashDump(machine(), 0xEA, parameters, 3), kSuccess);
  std::vector<LONG> c = Counts();
  // Counts may be empty, and indexing it then would be undefined, so the size check has to end the
  // test.
  ASSERT_EQ(c.size(), static_cast<size_t>(kCountsSize));
  EXPECT_EQ(c[kNmis], 4);
  EXPECT_EQ(c[kNmisAtHigh], 4);
  EXPECT_EQ(c[kDumpHeaders], 1);
  EXPECT_EQ(c[kDumpBodies], 3);
  EXPECT_EQ(c[kDumpCompletions], 1);
  EXPECT_EQ(c[kStopCode], 0xEA);

  // Bad words are refused before anything runs.
  std::string data;
  // A known control with bad words is an invalid parameter; an unknown control is an invalid
  // request.
  EXPECT_EQ(control::Request(machine(), {"nmi", "0"}, &data), kInvalidParameter);
  EXPECT_EQ(control::Request(machine(), {"crash-dump", "1"}, &data), kInvalidParameter);
  EXPECT_EQ(control::Request(machine(), {"no-such-control"}, &data), kInvalidDeviceRequest);
  EXPECT_EQ(Counts()[kNmis], 4);
}

TEST_F(KernelHostControls, PshedCallsReachThePluginInTheHost) {
  ASSERT_TRUE(control::PshedPluginRegistered(machine()));
  std::vector<std::string> sources;
  ASSERT_EQ(control::PshedGetAllErrorSources(machine(), 2, &sources), kSuccess);
  ASSERT_EQ(sources.size(), 3u);  // two listed already, one the plug-in adds
  uint32_t length = 0, version = 0, platform_id = 0;
  // Copied out because the string's bytes need not be aligned for a uint32_t.
  std::memcpy(&length, sources[2].data(), 4);
  std::memcpy(&version, sources[2].data() + 4, 4);
  std::memcpy(&platform_id, sources[2].data() + 32, 4);
  EXPECT_EQ(length, 972u);
  EXPECT_EQ(version, 10u);
  EXPECT_EQ(platform_id, 0x4845u);

  uint32_t capabilities = 0;
  EXPECT_EQ(control::PshedGetInjectionCapabilities(machine(), &capabilities), kSuccess);
  // 0x840 is 0x800 | 0x40, so the 0x40 injected next is within the mask, while 0x1 is not and is
  // refused.
  EXPECT_EQ(capabilities, 0x840u);
  EXPECT_EQ(control::PshedInjectError(machine(), 0x40), kSuccess);
  EXPECT_EQ(control::PshedInjectError(machine(), 0x1), kInvalidParameter);
  EXPECT_EQ(control::PshedRetrieveNmiErrorInfo(machine()), kSuccess);
  // Read before the stop below, which takes the device away along with the driver.
  std::vector<LONG> c = Counts();
  ASSERT_EQ(c.size(), static_cast<size_t>(kCountsSize));
  // This entry holds the injected value, not a tally; the refused 0x1 left no mark on it.
  EXPECT_EQ(c[kInjected], 0x40);
  EXPECT_EQ(c[kPshedNmis], 1);

  // The plug-in's registration ends with its image: nothing calls into an unloaded driver.
  ASSERT_EQ(kerneltest::StopService("hostevents"), 0u);
  EXPECT_FALSE(control::PshedPluginRegistered(machine()));
  EXPECT_EQ(control::PshedInjectError(machine(), 0x40), kNotSupported);
}

TEST_F(KernelHostControls, DeviceLeavesAndArrivesAgain) {
  EXPECT_EQ(control::ArriveDevice(machine(), "hostevents"), kNameCollision);  // present already
  // The query alone leaves the device in place: the power calls and the removal below still find
  // it.
  EXPECT_EQ(control::QueryStopDevice(machine(), "hostevents"), kSuccess);
  EXPECT_EQ(control::SetDevicePower(machine(), "hostevents", 4), kSuccess);
  EXPECT_EQ(control::SetDevicePower(machine(), "hostevents", 1), kSuccess);
  EXPECT_EQ(control::SetDevicePower(machine(), "hostevents", 9), kInvalidParameter);

  ASSERT_EQ(control::RemoveDevice(machine(), "hostevents", false), kSuccess);
  EXPECT_TRUE(Counts().empty());  // its device and link went with it
  // Left by the failed CreateFileW inside Counts, so no other Win32 call may come between.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(control::RemoveDevice(machine(), "hostevents", false), kNoSuchDevice);

  ASSERT_EQ(control::ArriveDevice(machine(), "hostevents"), kSuccess);
  std::vector<LONG> c = Counts();
  ASSERT_EQ(c.size(), static_cast<size_t>(kCountsSize));
  // One add from the service's start and one from the re-arrival. The counts outlast the device,
  // so the driver stays loaded while its device is gone.
  EXPECT_EQ(c[kAdds], 2);
  EXPECT_EQ(c[kRemoves], 1);

  // A surprise removal is followed by an ordinary remove, so it raises both counts:
  // kSurpriseRemovals to 1 and kRemoves from 1 to 2.
  ASSERT_EQ(control::RemoveDevice(machine(), "hostevents", true), kSuccess);
  ASSERT_EQ(control::ArriveDevice(machine(), "hostevents"), kSuccess);
  c = Counts();
  ASSERT_EQ(c.size(), static_cast<size_t>(kCountsSize));
  EXPECT_EQ(c[kSurpriseRemovals], 1);
  EXPECT_EQ(c[kRemoves], 2);
  EXPECT_EQ(c[kAdds], 3);

  EXPECT_EQ(control::ArriveDevice(machine(), "nosuchservice"), kNoSuchDevice);
  EXPECT_EQ(control::RemoveDevice(machine(), "nosuchservice", true), kNoSuchDevice);
}

TEST_F(KernelHostControls, AMachineWithoutAHostAnswersUnreachable) {
  // Stopped first, while the fixture's machine is still the current one; opening the other folder
  // changes that.
  ASSERT_EQ(kerneltest::StopService("hostevents"), 0u);
  simtest::MachineFolder other;
  simtest::MachineDescription d;
  d.MemorySize("16M");
  other.Open("kernel-host-controls-none", d);
  // With no host the list is empty, not four false answers.
  EXPECT_TRUE(control::RaiseNmi(sim::Machine::Current(), 4).empty());
  EXPECT_EQ(control::RemoveDevice(sim::Machine::Current(), "hostevents", false),
            control::kKernelHostUnreachable);
  // -1 tells an unreachable host from one with zero breakpoints.
  EXPECT_EQ(control::BreakpointCount(sim::Machine::Current()), -1);
}

}  // namespace
