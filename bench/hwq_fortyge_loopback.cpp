// What diagnostic traffic costs through the 40 GbE engine: a Q102 port in MAC loopback with its
// host memory cache and queue contexts programmed; 1,000 64-byte frames per run, in bursts of 25
// loaded, handed to the ring with one tail write and received, in driver access (every register
// and DMA access a driver request) and in direct access (mapped registers and DMA memory); against
// memcpy of the same bytes (one copy in, one copy out) and, for scale, the 40 GbE line rate at
// 64 bytes. And the queue-context pack and unpack against a memcpy of the 128-byte image.
//
// Counters: driver_requests (per frame), packets_per_s (CPU time), line_rate_pps (59.5 Mpps).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "../sdk/hwq/adapters/module5/dumra_txrx.h"
#include "../sdk/hwq/adapters/module5/shared/dumra_hmc.h"
#include "bench_driver_requests.h"
#include "bench_receive.h"
#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/fortyge_server.h"
#include "sim/testing/machine_description.h"

namespace {

constexpr uint32_t kFgbPort = HwqMakePciAddress(0, 7, 0, 0);
constexpr uint32_t kFgbFullOpen = 0xB0000000;
constexpr uint32_t kFgbMacControl = 0x1E2000, kFgbMacLoopback = 1u << 15;
constexpr uint32_t kFgbBurst = 25, kFgbBursts = 40, kFgbFrameBytes = 64;
constexpr double kFgbLineRate = 59.52e6;  // 40 Gb/s of 64-byte frames with preamble and gap

HWQ_ADAPTER_HANDLE FgbOpenLoopbackPort(bool direct) {
  simtest::MachineDescription d;
  d.Pci("07:00.0")
      .Vendor(0x8086)
      .Device(0x1572)
      .Class(0x020000)
      .Bar(0, "mem64 8M registers")
      .Bar(3, "mem64 32K msix")
      .Model(sim::kFortygeServerModel)
      .Set("mac_address", "02-00-4F-B4-00-00");
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(d);
  hwqtest::SetDirectAccessMode(direct);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(kFgbPort), nullptr, &handle, kFgbFullOpen) !=
      HWQ_SUCCESS)
    return nullptr;
  dumra_hw* hw = DumraHw(handle);
  uint32_t largest = 0;
  if (dumra_init_lan_hmc(hw, 64, 64, 0, 0) != 0 || dumra_configure_lan_hmc(hw, 0) != 0 ||
      HwqGetMaximumFrameSize(handle, &largest) != HWQ_SUCCESS ||
      HwqAllocateTransmitResources(handle, 0, nullptr) != HWQ_SUCCESS ||
      HwqAllocateReceiveResources(handle, 0, nullptr) != HWQ_SUCCESS ||
      _HwqDumraSetupTransmitReceive(handle) != HWQ_SUCCESS)
    return nullptr;
  uint32_t control = 0;
  (void)HwqReadMacRegister32(handle, kFgbMacControl, &control);
  (void)HwqWriteMacRegister32(handle, kFgbMacControl, control | kFgbMacLoopback);
  return handle;
}

void FgbClose(HWQ_ADAPTER_HANDLE handle) {
  (void)HwqFreeTransmitResources(handle);
  (void)HwqFreeReceiveResources(handle);
  dumra_free_lan_hmc(DumraHw(handle));
  (void)HwqReleaseAdapter(handle);
}

void BM_FortygeLoopbackFrames(benchmark::State& state) {
  const bool direct = state.range(0) != 0;
  HWQ_ADAPTER_HANDLE handle = FgbOpenLoopbackPort(direct);
  if (handle == nullptr) {
    state.SkipWithError("the port did not open");
    return;
  }
  std::vector<uint8_t> burst(kFgbBurst * kFgbFrameBytes);
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<uint8_t>(i * 13);
  std::vector<uint8_t> received(2048);
  uint64_t requests = 0, frames = 0;
  for (auto _ : state) {
    const uint64_t before = BenchDriverRequests();
    for (uint32_t b = 0; b < kFgbBursts; ++b) {
      uint32_t count = kFgbBurst;
      if (HwqTransmitPackets(handle, 0, burst.data(), static_cast<uint32_t>(burst.size()),
                             kFgbFrameBytes, &count) != HWQ_SUCCESS ||
          count != kFgbBurst) {
        state.SkipWithError("burst not sent");
        break;
      }
      for (uint32_t k = 0; k < kFgbBurst; ++k) {
        uint32_t size = 0;
        HWQ_STATUS status = BenchReceiveFrame(handle, received, &size);
        if (status != HWQ_SUCCESS || size != kFgbFrameBytes) {
          state.SkipWithError("frame not received");
          break;
        }
      }
    }
    requests += BenchDriverRequests() - before;
    frames += kFgbBurst * kFgbBursts;
    benchmark::DoNotOptimize(received.data());
  }
  FgbClose(handle);
  hwqtest::SetDirectAccessMode(true);
  const double n = frames != 0 ? static_cast<double>(frames) : 1.0;
  state.counters["driver_requests"] = static_cast<double>(requests) / n;
  state.counters["packets_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
  state.counters["line_rate_pps"] = kFgbLineRate;
}
BENCHMARK(BM_FortygeLoopbackFrames)
    ->ArgName("direct")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_FortygeFrameMemcpy(benchmark::State& state) {
  std::vector<uint8_t> frame(kFgbFrameBytes, 0x5A), dma(2048), received(2048);
  for (auto _ : state) {
    memcpy(dma.data(), frame.data(), kFgbFrameBytes);
    benchmark::ClobberMemory();
    memcpy(received.data(), dma.data(), kFgbFrameBytes);
    benchmark::DoNotOptimize(received.data());
  }
  state.counters["packets_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["line_rate_pps"] = kFgbLineRate;
}
BENCHMARK(BM_FortygeFrameMemcpy);

void BM_FortygeContextPack(benchmark::State& state) {
  dumra_hmc_obj_txq tx = {};
  tx.base = 0x123456;
  tx.qlen = 512;
  tx.new_context = 1;
  tx.head_wb_addr = 0xABCDEF00;
  uint8_t image[128] = {};
  for (auto _ : state) {
    std::memset(image, 0, sizeof image);
    (void)dumra_pack_context(image, dumra_hmc_txq_ce_info, &tx);
    benchmark::DoNotOptimize(image);
  }
}
BENCHMARK(BM_FortygeContextPack);

void BM_FortygeContextUnpack(benchmark::State& state) {
  dumra_hmc_obj_txq tx = {};
  tx.base = 0x123456;
  tx.qlen = 512;
  uint8_t image[128] = {};
  (void)dumra_pack_context(image, dumra_hmc_txq_ce_info, &tx);
  for (auto _ : state) {
    dumra_hmc_obj_txq back = {};
    (void)dumra_unpack_context(image, dumra_hmc_txq_ce_info, &back);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_FortygeContextUnpack);

void BM_FortygeContextMemcpy(benchmark::State& state) {
  uint8_t source[128], image[128];
  std::memset(source, 0x3C, sizeof source);
  for (auto _ : state) {
    std::memcpy(image, source, sizeof image);
    benchmark::DoNotOptimize(image);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FortygeContextMemcpy);

}  // namespace

BENCHMARK_MAIN();
