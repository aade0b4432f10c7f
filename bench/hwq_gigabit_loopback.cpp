// What a diagnostic loopback costs through the gigabit engine: a G129 of the gigabit module's
// test machine in MAC loopback, one packet transmitted and confirmed, then received, per
// iteration, in driver access (every register and DMA access a driver request) and in direct
// access (mapped registers and DMA memory); against memcpy of the same bytes (one copy in, one
// copy out) and, for scale, the 1 GbE line rate of 1.488 Mpps at 64 bytes.
//
// Counters (per packet): driver_requests (requests the library sent to its kernel driver);
// packets_per_s and bytes_per_s of CPU time. The reference reports bytes_per_s of the two copies.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../sdk/hwq/adapters/module0/tests/gigabit_module_machine.h"
#include "bench_receive.h"
#include "hwq.h"
#include "hwq_test_support.h"

namespace {

constexpr uint32_t kFullOpen = 0x80000000;
constexpr uint32_t kReceiveControl = 0x100, kMacLoopback = 0x40;

std::vector<uint8_t> Frame(uint32_t length) {
  std::vector<uint8_t> frame(length);
  static constexpr uint8_t kDestination[6] = {0x02, 0x00, 0x4F, 0xB4, 0x00, 0x00};
  memcpy(frame.data(), kDestination, 6);
  for (uint32_t i = 6; i < length; ++i) frame[i] = static_cast<uint8_t>(i);
  return frame;
}

HWQ_ADAPTER_HANDLE OpenLoopback(bool direct) {
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(gbmodule::Description());
  hwqtest::SetDirectAccessMode(direct);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(gbmodule::Address(gbmodule::kG129)), nullptr, &handle,
                           kFullOpen) != HWQ_SUCCESS)
    return nullptr;
  (void)HwqStartAdapter(handle);
  (void)HwqSetTransmitUnit(handle, 1);
  (void)HwqSetReceiveUnit(handle, 1);
  uint32_t rctl = 0;
  (void)HwqReadMacRegister32(handle, kReceiveControl, &rctl);
  (void)HwqWriteMacRegister32(handle, kReceiveControl, rctl | kMacLoopback);
  return handle;
}

void BM_EngineLoopback(benchmark::State& state) {
  const bool direct = state.range(0) != 0;
  const uint32_t length = static_cast<uint32_t>(state.range(1));
  HWQ_ADAPTER_HANDLE handle = OpenLoopback(direct);
  if (handle == nullptr) {
    state.SkipWithError("the G129 did not open");
    return;
  }
  const std::vector<uint8_t> frame = Frame(length);
  std::vector<uint8_t> received(16384);
  uint64_t requests = 0, packets = 0;
  for (auto _ : state) {
    hwqtest::Driver().ClearRequests();
    if (HwqTransmitDataOnQueueAndConfirm(handle, 0, frame.data(), length, 1000, nullptr) !=
        HWQ_SUCCESS) {
      state.SkipWithError("transmit failed");
      break;
    }
    uint32_t size = 0;
    HWQ_STATUS status = BenchReceiveFrame(handle, received, &size);
    if (status != HWQ_SUCCESS || size != length) {
      state.SkipWithError("receive failed");
      break;
    }
    requests += hwqtest::Driver().Requests().size();
    ++packets;
    benchmark::DoNotOptimize(received.data());
  }
  (void)HwqReleaseAdapter(handle);
  hwqtest::SetDirectAccessMode(true);
  const double n = packets != 0 ? static_cast<double>(packets) : 1.0;
  state.counters["driver_requests"] = static_cast<double>(requests) / n;
  state.counters["packets_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["bytes_per_s"] =
      benchmark::Counter(n * length, benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
  state.counters["line_rate_pps_64B"] = 1488095;
}
BENCHMARK(BM_EngineLoopback)
    ->ArgNames({"direct", "bytes"})
    ->Args({0, 64})
    ->Args({0, 1514})
    ->Args({1, 64})
    ->Args({1, 1514})
    ->Unit(benchmark::kMicrosecond);

// The reference: the same bytes copied into a buffer and out again.
void BM_MemcpyReference(benchmark::State& state) {
  const uint32_t length = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> frame = Frame(length);
  std::vector<uint8_t> dma(16384), received(16384);
  for (auto _ : state) {
    memcpy(dma.data(), frame.data(), length);
    benchmark::ClobberMemory();
    memcpy(received.data(), dma.data(), length);
    benchmark::DoNotOptimize(received.data());
  }
  state.counters["packets_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * length,
                         benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}
BENCHMARK(BM_MemcpyReference)->ArgName("bytes")->Arg(64)->Arg(1514);

}  // namespace

BENCHMARK_MAIN();
