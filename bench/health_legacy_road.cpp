// The legacy health road on a copy of the default server, each part in its own process as on a
// server: the core driver in the machine's kernel host, KavrelMonitor running as its service, an
// old client in this process. Two comparisons, each measured interleaved (subject, then reference,
// 2,000 times) so that both see the same load, with medians, 99th percentiles and their ratios:
// - a forwarded request (the version text: client, driver, monitor, driver, client) against
//   IOCTL_CORE_GET_VERSION, which the driver's router answers itself (goal: 4 or less);
// - a Get Device ID through the driver's IPMI passthrough (client, driver, channel driver's kernel
//   interface, controller) against the monitor's own exchange through the channel library (a
//   write and a read on the channel driver's device) (goal: 1.5 or less).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include "bench_iteration_times.h"
#include "channel/channel_library.h"
#include "device/device_access.h"
#include "device/device_layer.h"
#include "default_server_road.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr DWORD kGetVersion = 0x222EE0, kGetVersionText = 0x7211C, kPassthrough = 0x72270;
constexpr int kExchanges = 2000;

using Times = IterationTimes;

// The default server with its drivers running and the monitor's service started; the client's
// handle on "\\.\EKONCORE".
class Road {
 public:
  Road() {
    if (!road_.DriverRuns(u"wnxekon3chif") || !road_.DriverRuns(u"wnxekon3core") ||
        !road_.StartMonitor())
      return;
    device_ = CreateFileW(u"\\\\.\\EKONCORE", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    if (device_ == INVALID_HANDLE_VALUE) return;
    // The monitor answers once its forwarded-request server has come for the first request.
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until && !VersionText()) Sleep(20);
    ready_ = VersionText();
  }
  ~Road() {
    if (device_ != INVALID_HANDLE_VALUE) CloseHandle(device_);
  }
  bool Ready() const { return ready_; }

  bool Version() {
    DWORD n = 0;
    return DeviceIoControl(device_, kGetVersion, nullptr, 0, out_, 160, &n, nullptr) && n == 160;
  }
  bool VersionText() {
    DWORD n = 0;
    return DeviceIoControl(device_, kGetVersionText, nullptr, 0, out_, 16, &n, nullptr) && n == 16;
  }
  // Get Device ID through the passthrough: {u16 length, NetFn, command} and 15 answer bytes.
  bool Passthrough() {
    uint8_t in[4] = {0, 0, 0x06, 0x01};
    std::copy(in, in + 4, out_);
    DWORD n = 0;
    return DeviceIoControl(device_, kPassthrough, out_, 4, out_, 64, &n, nullptr) && n == 19 &&
           out_[3] == 0;
  }

 private:
  coretest::DefaultServerRoad road_{"bench-legacy-road", KAVREL_MONITOR_PROGRAM};
  HANDLE device_ = INVALID_HANDLE_VALUE;
  bool ready_ = false;
  uint8_t out_[160] = {};
};

// The monitor's own exchange: one Get Device ID through the channel library.
class MonitorChannel {
 public:
  // The device-access layer with its notification window, as the monitor's process starts it.
  MonitorChannel() {
    StartDeviceAccess();
    window_ = StartDeviceNotificationWindow();
    ChannelLibraryStartup();
    if (ChanCreate(&channel_, kChannelKindIpmi) != 0) channel_ = nullptr;
  }
  ~MonitorChannel() {
    if (channel_) ChanClose(channel_);
    ChannelLibraryCleanup();
    StopDeviceAccess();
  }
  bool Exchange() {
    const uint8_t request[10] = {10, 0, ++sequence_, 0, 0, 0, 1, 0, 0x06 << 2, 0x01};
    if (sequence_ == 64) sequence_ = 0;
    uint8_t reply[512];
    return channel_ && ChanTransact(channel_, request, reply, sizeof reply) == 0 &&
           reply[0] == 26 && reply[10] == 0;
  }

 private:
  BOOL window_ = FALSE;
  ChannelObject* channel_ = nullptr;
  uint8_t sequence_ = 0;
};

void Report(benchmark::State& state, Times& subject, Times& reference) {
  const double median = subject.Quantile(0.5), p99 = subject.Quantile(0.99);
  const double ref_median = reference.Quantile(0.5), ref_p99 = reference.Quantile(0.99);
  state.counters["median_us"] = median;
  state.counters["p99_us"] = p99;
  state.counters["reference_median_us"] = ref_median;
  state.counters["reference_p99_us"] = ref_p99;
  state.counters["median_ratio"] = ref_median > 0 ? median / ref_median : 0;
  state.counters["p99_ratio"] = ref_p99 > 0 ? p99 / ref_p99 : 0;
}

// The subject and the reference in turn, each timed; the benchmark's time is the subject's.
template <typename Subject, typename Reference>
void Interleaved(benchmark::State& state, Subject subject, Reference reference) {
  Times subject_times, reference_times;
  for (auto _ : state) {
    auto from = Clock::now();
    if (!subject()) {
      state.SkipWithError("the subject failed");
      break;
    }
    subject_times.Add(from);
    state.SetIterationTime(subject_times.us.back() / 1e6);
    from = Clock::now();
    if (!reference()) {
      state.SkipWithError("the reference failed");
      break;
    }
    reference_times.Add(from);
  }
  Report(state, subject_times, reference_times);
}

// Forwarded request against the router's own answer.
void BM_ForwardedRequestVsGetVersion(benchmark::State& state) {
  Road road;
  if (!road.Ready()) {
    state.SkipWithError("the road does not run");
    return;
  }
  Interleaved(
      state, [&] { return road.VersionText(); }, [&] { return road.Version(); });
}

// The driver's passthrough against the monitor's own channel exchange.
void BM_PassthroughVsMonitorExchange(benchmark::State& state) {
  Road road;
  if (!road.Ready()) {
    state.SkipWithError("the road does not run");
    return;
  }
  MonitorChannel channel;
  Interleaved(
      state, [&] { return road.Passthrough(); }, [&] { return channel.Exchange(); });
}

BENCHMARK(BM_ForwardedRequestVsGetVersion)->UseManualTime()->Iterations(kExchanges);
BENCHMARK(BM_PassthroughVsMonitorExchange)->UseManualTime()->Iterations(kExchanges);

}  // namespace

BENCHMARK_MAIN();
