// The legacy road on a copy of the default server, every part in its own process: the machine's
// kernel loads the channel driver, the core driver and the error plug-in at start; KavrelMonitor
// runs under the service control manager; an old client in this process opens "\\.\EKONCORE" and
// its forwarded requests come back with the monitor's answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "default_server_road.h"

namespace {

using Bytes = std::vector<uint8_t>;

// STATUS_PIPE_BROKEN as the client sees it.
constexpr DWORD kPipeBroken = 109;
constexpr uint32_t kGetVersion = 0x222EE0, kGetDriverInfo = 0x720C8, kGetVersionText = 0x7211C,
                   kDataRequest = 0x721E0, kOpenRangeCode = 0x72278;

struct Reply {
  bool ok = false;
  DWORD error = 0;
  DWORD bytes = 0;
  Bytes output;
};

Reply Control(HANDLE device, uint32_t code, const Bytes& input, size_t output_size) {
  Reply r;
  r.output.assign(output_size, 0xEE);
  Bytes in = input;
  r.ok =
      DeviceIoControl(device, code, in.empty() ? nullptr : in.data(), static_cast<DWORD>(in.size()),
                      r.output.empty() ? nullptr : r.output.data(),
                      static_cast<DWORD>(r.output.size()), &r.bytes, nullptr) != FALSE;
  r.error = r.ok ? 0 : GetLastError();
  return r;
}

class LegacyRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char16_t* driver : {u"wnxekon3chif", u"wnxekon3core", u"wnxekon3whea"})
      ASSERT_TRUE(road_.DriverRuns(driver)) << "the default server installs it";
  }
  void TearDown() override {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
  }
  void StartMonitor() { ASSERT_TRUE(road_.StartMonitor()) << GetLastError(); }
  HANDLE Device() {
    if (device_ == INVALID_HANDLE_VALUE)
      device_ = CreateFileW(u"\\\\.\\EKONCORE", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    return device_;
  }
  // A forwarded request, asked again while the monitor has not yet come for one (the driver
  // fails it at once while the service counts as absent) or its engine is not yet ready.
  Reply Forwarded(uint32_t code, const Bytes& input, size_t output_size,
                  bool (*ready)(const Reply&)) {
    Reply r;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
      r = Control(Device(), code, input, output_size);
      if (r.ok && ready(r)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < until);
    return r;
  }

  coretest::DefaultServerRoad road_{"legacy-road", KAVREL_MONITOR_PROGRAM};
  HANDLE device_ = INVALID_HANDLE_VALUE;
};

bool Answered(const Reply&) {
  return true;
}

TEST_F(LegacyRoad, AnOldClientsRequestsReachTheMonitorAndComeBack) {
  ASSERT_NE(Device(), INVALID_HANDLE_VALUE) << GetLastError();
  // The router's own answer needs no monitor: 3, 9, "wnxekon3core", "3.9.0.0".
  Reply version = Control(Device(), kGetVersion, {}, 160);
  ASSERT_TRUE(version.ok) << version.error;
  ASSERT_EQ(version.bytes, 160u);
  EXPECT_EQ(version.output[0], 3);
  EXPECT_EQ(version.output[4], 9);
  EXPECT_STREQ(reinterpret_cast<const char*>(&version.output[16]), "wnxekon3core");
  EXPECT_STREQ(reinterpret_cast<const char*>(&version.output[32]), "3.9.0.0");

  StartMonitor();
  // The version text: "3.9.0.0" and its zero, the whole output length counted.
  Reply text = Forwarded(kGetVersionText, {}, 100, Answered);
  ASSERT_TRUE(text.ok) << text.error;
  EXPECT_EQ(text.bytes, 100u);
  EXPECT_STREQ(reinterpret_cast<const char*>(text.output.data()), "3.9.0.0");

  // Driver information: 79 bytes, version 3.9.0, the feature bits 0x2084100 in both words.
  Reply info = Control(Device(), kGetDriverInfo, {}, 128);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_EQ(info.bytes, 79u);
  EXPECT_EQ(Bytes(info.output.begin(), info.output.begin() + 6), (Bytes{3, 0, 9, 0, 0, 0}));
  uint32_t first = 0, second = 0;
  std::memcpy(&first, &info.output[6], 4);
  std::memcpy(&second, &info.output[10], 4);
  EXPECT_EQ(first & 0x2084100u, 0x2084100u);
  EXPECT_EQ(second & 0x2084100u, 0x2084100u);

  // A data request from the engine's model of the server: sub-code 254, the inlet ambient
  // sensor (index 1), bytes 33-39 of its record: 22 degrees against its 42-degree threshold,
  // and 22 as the previous reading once the first full poll has read it again.
  Bytes request(16, 0);
  request[0] = 254 & 0xFF;
  request[1] = 254 >> 8;
  request[2] = 64;
  request[8] = 1;
  Reply inlet = Forwarded(kDataRequest, request, 64,
                          [](const Reply& r) { return r.output[0] == 7 && r.output[8] == 22; });
  ASSERT_TRUE(inlet.ok) << inlet.error;
  EXPECT_EQ(inlet.bytes, 64u);
  EXPECT_EQ(Bytes(inlet.output.begin(), inlet.output.begin() + 9),
            (Bytes{7, 0, 1, 1, 22, 1, 42, 1, 22}));

  // A code of the open range the monitor does not answer: its preset failure comes back.
  Reply unknown = Control(Device(), kOpenRangeCode, {1, 2, 3}, 16);
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.error, static_cast<DWORD>(ERROR_GEN_FAILURE));
}

// With the monitor gone a forwarded request fails: at once while the service counts as absent,
// by the purge (30 to 45 machine seconds) while it was lately there.
TEST_F(LegacyRoad, WithoutTheMonitorForwardedRequestsFail) {
  StartMonitor();
  ASSERT_TRUE(Forwarded(kGetVersionText, {}, 16, Answered).ok);
  ASSERT_TRUE(road_.StopMonitor());
  uint64_t start = GetTickCount64();
  Reply late = Control(Device(), kGetVersionText, {}, 16);
  uint64_t waited = GetTickCount64() - start;
  EXPECT_FALSE(late.ok);
  EXPECT_EQ(late.error, kPipeBroken);
  EXPECT_GE(waited, 29000u);
  EXPECT_LE(waited, 47000u);
  // Over a minute without the service: it counts as absent.
  Sleep(61000);
  start = GetTickCount64();
  Reply absent = Control(Device(), kGetVersionText, {}, 16);
  waited = GetTickCount64() - start;
  EXPECT_EQ(absent.error, kPipeBroken);
  EXPECT_LT(waited, 15000u) << "failed at once, not purged";
}

}  // namespace
