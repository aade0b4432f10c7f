// A Get Device ID exchange with the management controller: a direct call of the controller model
// (the reference), then one request packet written and one reply packet read through the channel
// interface driver stand-in loaded into this process and into the machine's kernel host, and one
// exchange through the legacy rings (send ring, doorbell when nothing is there yet, receive event).
// The overhead per exchange is each figure less the reference (goal: under 20 us; a real system
// interface takes about a millisecond). The ring benchmarks run with the driver in this process
// and in the kernel host (rings mapped into this process); those that wait until each reply is
// ready before they receive count the doorbells rung per 1,000 exchanges (goal 0: the driver
// finds posted requests without one, and a caller rings only when it finds nothing). A bare
// round trip of a small message over a local stream socket between two processes is the floor
// of one request to the kernel host; a write and a read through it cost two. The channel
// driver's benchmarks time each of their 5,000 exchanges and report the median and the 99th
// percentile; through the kernel host, also their ratios to the bare round trip's, measured in the
// same run between the exchanges (goal: 2.5 or less).
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_iteration_times.h"
#include "bench_kernel_service.h"
#include "chif_channel.h"
#include "sim/hw/models/mgmt_controller.h"
#include "sim/machine/devices.h"
#include "sim/machine/machine.h"
#include "sim/machine/services.h"
#include "chif/testing/chif_legacy_client.h"
#include "sim/testing/machine_folder.h"
#include "sim/testing/mgmt_server_fixture.h"
#include "sim/testing/pci_machine.h"

namespace {

const std::vector<uint8_t> kGetDeviceId = {10, 0, 1, 0, 0, 0, 1, 0, 0x06 << 2, 0x01};

// A server with the controller and the channel driver, loaded into this process or, with
// `in_host`, into the machine's kernel host (scaled time, real threads either way).
struct ChifMachine {
  simtest::MachineFolder folder;
  explicit ChifMachine(bool in_host) {
    simtest::MachineDescription d;
    d.MemorySize("16M");
    simtest::pci::HostBridge(d);
    simtest::ServerController(d.Pci("00:0b.0").Vendor(0x1234).Device(0x5678).Class(0x0C0700));
    folder.Open(in_host ? "bench-chif-host" : "bench-chif", d);
    StartBenchKernelService(folder.path(), CHIF_STANDIN_IMAGE, "chif_standin.sys", "chifstandin", in_host);
  }
  ~ChifMachine() { StopBenchKernelService("chifstandin"); }
  static sim::MgmtController& Controller() { return *sim::FindMgmtControllerModels(sim::Machine::Current())->First(); }
};

void BM_ControllerModelDirect(benchmark::State& state) {
  sim::MgmtControllerSettings settings;
  settings.device_id = sim::DefaultMgmtDeviceId();
  sim::MgmtController controller(settings);
  const std::vector<uint8_t> none;
  for (auto _ : state) {
    sim::IpmiAnswer answer = controller.Execute(0x06, 0x01, none);
    benchmark::DoNotOptimize(answer);
  }
}

// Each iteration's duration; the median and the 99th percentile as counters.
using ExchangeTimes = IterationTimes;

// A bare round trip of a 32-byte message over a local stream socket to another process that
// echoes it.
class SocketEcho {
 public:
  SocketEcho() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    echo_ = ::fork();
    if (echo_ == 0) {  // the other process: echoes every message until the pair closes
      ::close(pair[0]);
      char message[32];
      while (::read(pair[1], message, sizeof message) == static_cast<ssize_t>(sizeof message) &&
             ::write(pair[1], message, sizeof message) == static_cast<ssize_t>(sizeof message)) {
      }
      ::_exit(0);
    }
    ::close(pair[1]);
    socket_ = pair[0];
  }
  ~SocketEcho() {
    if (socket_ >= 0) ::close(socket_);
    if (echo_ > 0) ::waitpid(echo_, nullptr, 0);
  }
  bool RoundTrip() {
    char message[32] = {1};
    return socket_ >= 0 &&
           ::write(socket_, message, sizeof message) == static_cast<ssize_t>(sizeof message) &&
           ::read(socket_, message, sizeof message) == static_cast<ssize_t>(sizeof message);
  }

 private:
  int socket_ = -1;
  pid_t echo_ = -1;
};

// Exchanges timed one by one (5,000 per run where the benchmark fixes its iterations); with
// `in_host`, each exchange is followed by a bare socket round trip timed the same way, so that both
// see the same load of the machine, and each figure is also given as a ratio to the round trip's
// (an exchange through the kernel host is two requests to it: goal 2.5 or less). The benchmark's
// own time is the exchanges' alone.
void DriverExchanges(benchmark::State& state, bool in_host) {
  ChifMachine machine(in_host);
  sim::DeviceOpenRequest request;
  request.name = chif::kDevicePath;
  request.account = sim::Account::kAdministrator;
  std::shared_ptr<sim::DeviceFile> file;
  if (sim::Devices().Open(request, &file)) {
    state.SkipWithError("the channel device does not open");
    return;
  }
  std::unique_ptr<SocketEcho> echo;
  if (in_host) echo = std::make_unique<SocketEcho>();
  std::vector<uint8_t> packet = kGetDeviceId, reply(1024);
  ExchangeTimes times, bare;
  for (auto _ : state) {
    const auto from = std::chrono::steady_clock::now();
    uint32_t n = 0;
    if (file->Write(packet.data(), static_cast<uint32_t>(packet.size()), &n) ||
        file->Read(reply.data(), static_cast<uint32_t>(reply.size()), &n) || n != 26) {
      state.SkipWithError("exchange failed");
      break;
    }
    times.Add(from);
    state.SetIterationTime(times.us.back() / 1e6);
    if (!echo) continue;
    const auto echo_from = std::chrono::steady_clock::now();
    if (!echo->RoundTrip()) {
      state.SkipWithError("echo failed");
      break;
    }
    bare.Add(echo_from);
  }
  file.reset();
  const double median = times.Quantile(0.5), p99 = times.Quantile(0.99);
  state.counters["median_us"] = median;
  state.counters["p99_us"] = p99;
  if (!in_host) return;
  const double bare_median = bare.Quantile(0.5), bare_p99 = bare.Quantile(0.99);
  state.counters["socket_median_us"] = bare_median;
  state.counters["socket_p99_us"] = bare_p99;
  state.counters["median_ratio"] = bare_median > 0 ? median / bare_median : 0;
  state.counters["p99_ratio"] = bare_p99 > 0 ? p99 / bare_p99 : 0;
}

void BM_ChannelDriverInProcess(benchmark::State& state) { DriverExchanges(state, false); }
void BM_ChannelDriverKernelHost(benchmark::State& state) { DriverExchanges(state, true); }

void BM_SocketPingPong(benchmark::State& state) {
  SocketEcho echo;
  ExchangeTimes times;
  for (auto _ : state) {
    const auto from = std::chrono::steady_clock::now();
    if (!echo.RoundTrip()) {
      state.SkipWithError("echo failed");
      break;
    }
    times.Add(from);
  }
  state.counters["median_us"] = times.Quantile(0.5);
  state.counters["p99_us"] = times.Quantile(0.99);
}

void RingExchanges(benchmark::State& state, bool wait_until_ready, bool in_host) {
  ChifMachine machine(in_host);
  simtest::ChifLegacyClient client;
  if (client.Open()) {
    state.SkipWithError("the legacy channel does not open");
    return;
  }
  std::vector<uint8_t> reply;
  // The caller's own count: the controller model of a kernel host is in that process.
  const uint64_t doorbells_before = client.Doorbells();
  uint64_t exchanges = 0;
  for (auto _ : state) {
    if (client.Send(kGetDeviceId)) {
      state.SkipWithError("send failed");
      break;
    }
    if (wait_until_ready)
      while (!client.ReplyReady()) std::this_thread::yield();
    if (client.Receive(&reply, 1024, 10000) || reply.size() < 26) {
      state.SkipWithError("receive failed");
      break;
    }
    ++exchanges;
  }
  const uint64_t doorbells = client.Doorbells() - doorbells_before;
  state.counters["doorbells_per_1000"] = exchanges ? 1000.0 * static_cast<double>(doorbells) / exchanges : 0;
}

void BM_LegacyRings(benchmark::State& state) { RingExchanges(state, false, false); }
void BM_LegacyRingsRepliesReady(benchmark::State& state) { RingExchanges(state, true, false); }
void BM_LegacyRingsKernelHost(benchmark::State& state) { RingExchanges(state, false, true); }
void BM_LegacyRingsKernelHostRepliesReady(benchmark::State& state) { RingExchanges(state, true, true); }

BENCHMARK(BM_ControllerModelDirect);
BENCHMARK(BM_ChannelDriverInProcess)->UseManualTime()->Iterations(5000);
BENCHMARK(BM_ChannelDriverKernelHost)->UseManualTime()->Iterations(5000);
BENCHMARK(BM_LegacyRings)->UseRealTime();
BENCHMARK(BM_LegacyRingsRepliesReady)->UseRealTime();
BENCHMARK(BM_LegacyRingsKernelHost)->UseRealTime();
BENCHMARK(BM_LegacyRingsKernelHostRepliesReady)->UseRealTime();
BENCHMARK(BM_SocketPingPong)->UseRealTime()->Iterations(5000);

}  // namespace

BENCHMARK_MAIN();
