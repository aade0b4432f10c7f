// What a MAC-loopback round trip costs through the 10 GbE diagnostic engine: a T102 port in MAC
// loopback; per iteration a batch of packets preloaded into the transmit ring, released with one
// tail write and received, in driver access (every register and DMA access a driver request) and
// in direct access (mapped registers and DMA memory); against memcpy of the same bytes (one copy
// in, one copy out). And a statistics read (the 200 counters, about 150 registers) against a
// memcpy of its 1,600 bytes.
//
// Counters: driver_requests (per packet; per read for the statistics), packets_per_s and
// bytes_per_s of CPU time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench_receive.h"
#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/tenge_server.h"
#include "sim/testing/machine_description.h"

namespace {

// Two benchmarks drive a simulated network port and two measure plain memcpy of the same amounts
// of data. Both port benchmarks go through OpenLoopbackPort, which builds the machine, sets the
// access mode, and returns an open adapter that the benchmark releases at its end. Each iteration
// empties the test driver's request log, does its work, then adds the log's size to a running
// total, so requests made while opening the port stay out of the counters. The access mode
// outlives an adapter, so both benchmarks set direct access again after their release.
constexpr uint32_t kLoopCard = HwqMakePciAddress(0, 6, 0, 0);
constexpr uint32_t kLoopFullOpen = 0x20000000 | 0x80000000;
constexpr uint32_t kLoopHlreg0 = 0x4240, kLoopMacLoopback = 1u << 15;
constexpr uint32_t kLoopBatch = 16;

// The first six bytes match the mac_address that OpenLoopbackPort gives the port, so the looped
// frame is addressed to the port itself. The rest hold their own index modulo 256, so byte 256 is
// 0. The length must be at least 6, since the address is copied without a check.
std::vector<uint8_t> LoopFrame(uint32_t length) {
  std::vector<uint8_t> frame(length);
  static constexpr uint8_t kDestination[6] = {0x02, 0x00, 0x4F, 0xA3, 0x00, 0x00};
  memcpy(frame.data(), kDestination, 6);
  for (uint32_t i = 6; i < length; ++i) frame[i] = static_cast<uint8_t>(i);
  return frame;
}

// Returns null if initialization fails; otherwise the caller owns the handle. The machine and
// access mode are set up before the adapter is initialized.
HWQ_ADAPTER_HANDLE OpenLoopbackPort(bool direct) {
  simtest::MachineDescription d;
  d.Pci("06:00.0")
      .Vendor(0x8086)
      .Device(0x10FB)
      .Class(0x020000)
      .Bar(0, "mem64 512K registers")
      .Model(sim::kTengeServerModel)
      .Set("mac_address", "02-00-4F-A3-00-00");
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(d);
  hwqtest::SetDirectAccessMode(direct);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(kLoopCard), nullptr, &handle, kLoopFullOpen) !=
      HWQ_SUCCESS)
    return nullptr;
  (void)HwqStartAdapter(handle);
  (void)HwqSetTransmitUnit(handle, 1);
  (void)HwqSetReceiveUnit(handle, 1);
  // Reading the register first keeps its other bits; only bit 15 (0x8000) is added.
  uint32_t hlreg0 = 0;
  (void)HwqReadMacRegister32(handle, kLoopHlreg0, &hlreg0);
  (void)HwqWriteMacRegister32(handle, kLoopHlreg0, hlreg0 | kLoopMacLoopback);
  return handle;
}

void BM_TengeLoopbackRoundTrip(benchmark::State& state) {
  const bool direct = state.range(0) != 0;
  const uint32_t length = static_cast<uint32_t>(state.range(1));
  HWQ_ADAPTER_HANDLE handle = OpenLoopbackPort(direct);
  if (handle == nullptr) {
    state.SkipWithError("the port did not open");
    return;
  }
  // Frames lie back to back with no padding, and the transmit call gets the frame length to split
  // them: 16 frames of 1514 bytes make 24,224 bytes.
  std::vector<uint8_t> batch;
  for (uint32_t k = 0; k < kLoopBatch; ++k) {
    const std::vector<uint8_t> frame = LoopFrame(length);
    batch.insert(batch.end(), frame.begin(), frame.end());
  }
  std::vector<uint8_t> received(16384);
  uint64_t requests = 0, packets = 0;
  for (auto _ : state) {
    hwqtest::Driver().ClearRequests();
    // Passed in as the number of packets wanted and checked afterwards as the number taken, so it
    // must be set again in each iteration.
    uint32_t count = kLoopBatch;
    if (HwqTransmitPackets(handle, 0, batch.data(), static_cast<uint32_t>(batch.size()), length,
                           &count) != HWQ_SUCCESS ||
        count != kLoopBatch) {
      state.SkipWithError("preload or release failed");
      break;
    }
    for (uint32_t k = 0; k < kLoopBatch; ++k) {
      uint32_t size = 0;
      HWQ_STATUS status = BenchReceiveFrame(handle, received, &size);
      if (status != HWQ_SUCCESS || size != length) {
        state.SkipWithError("receive failed");
        break;
      }
    }
    requests += hwqtest::Driver().Requests().size();
    packets += kLoopBatch;
    benchmark::DoNotOptimize(received.data());
  }
  (void)HwqReleaseAdapter(handle);
  hwqtest::SetDirectAccessMode(true);
  // Falls back to 1 so that a failure in the first iteration does not divide by zero.
  const double n = packets != 0 ? static_cast<double>(packets) : 1.0;
  state.counters["driver_requests"] = static_cast<double>(requests) / n;
  state.counters["packets_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  // Each frame's bytes count once, although they travel out and back.
  state.counters["bytes_per_s"] =
      benchmark::Counter(n * length, benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}
BENCHMARK(BM_TengeLoopbackRoundTrip)
    ->ArgNames({"direct", "bytes"})
    ->Args({0, 64})
    ->Args({0, 1514})
    ->Args({1, 64})
    ->Args({1, 1514})
    ->Unit(benchmark::kMicrosecond);

// One iteration copies a single frame, while a round-trip iteration moves 16, so compare the
// per-second counters and not the iteration times.
void BM_TengeMemcpyReference(benchmark::State& state) {
  const uint32_t length = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> frame = LoopFrame(length);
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
BENCHMARK(BM_TengeMemcpyReference)->ArgName("bytes")->Arg(64)->Arg(1514);

void BM_TengeStatisticsRead(benchmark::State& state) {
  const bool direct = state.range(0) != 0;
  HWQ_ADAPTER_HANDLE handle = OpenLoopbackPort(direct);
  if (handle == nullptr) {
    state.SkipWithError("the port did not open");
    return;
  }
  // 200 counters of 8 bytes are the 1,600 bytes passed to the read; change both together.
  std::vector<uint64_t> counters(200);
  uint64_t requests = 0, reads = 0;
  for (auto _ : state) {
    hwqtest::Driver().ClearRequests();
    if (HwqGetAdapterStatistics(handle, counters.data(), 1600) != HWQ_SUCCESS) {
      state.SkipWithError("statistics read failed");
      break;
    }
    requests += hwqtest::Driver().Requests().size();
    ++reads;
    benchmark::DoNotOptimize(counters.data());
  }
  (void)HwqReleaseAdapter(handle);
  hwqtest::SetDirectAccessMode(true);
  state.counters["driver_requests"] =
      static_cast<double>(requests) / static_cast<double>(reads != 0 ? reads : 1);
}
BENCHMARK(BM_TengeStatisticsRead)->ArgName("direct")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_TengeStatisticsMemcpy(benchmark::State& state) {
  std::vector<uint64_t> source(200, 7), copy(200);
  for (auto _ : state) {
    memcpy(copy.data(), source.data(), 1600);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TengeStatisticsMemcpy);

}  // namespace

BENCHMARK_MAIN();
