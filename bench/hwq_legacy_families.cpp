// The two older NIC families on their device models:
//  - the PCI-X 10 GbE card's EEPROM cache filled (all 64 words over the Microwire lines): the
//    library's driver requests per clocked bit, and machine time against the protocol's own pace
//    of 50 us per line change (two per clocked bit plus the select and standby changes);
//  - 1,000 frames in MAC loopback through the PCI-X card's rings and through the 10/100
//    controller's command and receive units (each frame sent and received), in driver access:
//    frames per second of CPU time and driver requests per frame, against memcpy of the same
//    bytes (one copy in, one out).
//
// Counters: requests_per_bit, sim_us, bound_us (machine microseconds of the fill and its bound),
// frames_per_s, requests_per_frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../sdk/hwq/adapters/module2/vandu_module.h"
#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/fast_ethernet.h"
#include "sim/hw/models/pcix_tenge.h"
#include "bench_driver_requests.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/standins/hwq_driver.h"
#include "sim/testing/machine_description.h"

namespace {

constexpr uint32_t kPcix = HwqMakePciAddress(0, 7, 0, 0);
constexpr uint32_t kFast = HwqMakePciAddress(0, 9, 0, 0);
constexpr uint32_t kFrames = 1000;

void UseMachine() {
  simtest::MachineDescription d;
  d.Pci("07:00.0")
      .Vendor(0x8086)
      .Device(0x1A48)
      .Class(0x020000)
      .Bar(0, "mem32 128K registers")
      .Model(sim::kPcixTengeModel);
  d.Pci("09:00.0")
      .Vendor(0x8086)
      .Device(0x1229)
      .Class(0x020000)
      .Bar(0, "mem32 4K registers")
      .Model(sim::kFastEthernetModel);
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(d);
  hwqtest::SetDirectAccessMode(false);
}

uint64_t NowUs() {
  return sim::Clock::Current().NowMicroseconds();
}
void ResetRequests() {
  sim::Machine::Current().Get<sim::HwqDriver>().ResetRequestCounts();
}

std::vector<uint8_t> Frame(uint32_t length) {
  std::vector<uint8_t> frame(length);
  for (uint32_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(i);
  return frame;
}

void BM_PcixEepromCacheFill(benchmark::State& state) {
  UseMachine();
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(kPcix), nullptr, &handle, 0x20000000) != 0) {
    state.SkipWithError("the PCI-X card did not open");
    return;
  }
  sim::SerialEeprom& part =
      sim::FindPcixTengeModels(sim::Machine::Current())->Find({0, 7, 0, 0})->Eeprom();
  brask_hw* hw = VanduHw(handle);
  uint64_t requests = 0, edges = 0, simUs = 0, fills = 0;
  for (auto _ : state) {
    hw->eeprom[10] = 0;  // invalid: the fill reads the part
    ResetRequests();
    const uint64_t clocks = part.ClockEdges();
    const uint64_t start = NowUs();
    if (!brask_get_eeprom_data(hw)) {
      state.SkipWithError("the fill failed");
      break;
    }
    simUs += NowUs() - start;
    edges += part.ClockEdges() - clocks;
    requests += BenchDriverRequests();
    ++fills;
  }
  HwqReleaseAdapter(handle);
  if (fills == 0 || edges == 0) return;
  // Per word: 25 clocked bits (3 + 6 + 16), two line changes each, and the select (2) and
  // standby (4) changes: 56 changes of 50 us.
  const double bound = 64.0 * 56.0 * 50.0;
  state.counters["requests_per_bit"] = static_cast<double>(requests) / static_cast<double>(edges);
  state.counters["sim_us"] = static_cast<double>(simUs) / static_cast<double>(fills);
  state.counters["bound_us"] = bound;
}
BENCHMARK(BM_PcixEepromCacheFill)->Iterations(3)->Unit(benchmark::kMillisecond);

// Frames through a family in MAC loopback: `send` transmits one, `receive` takes it back.
template <typename Setup>
void RunLoopback(benchmark::State& state, uint32_t address, uint32_t length, Setup setup) {
  UseMachine();
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(address), nullptr, &handle, 0xA0000000) != 0 ||
      HwqStartAdapter(handle) != 0 || !setup(handle)) {
    state.SkipWithError("the adapter did not start in loopback");
    if (handle != nullptr) HwqReleaseAdapter(handle);
    return;
  }
  const std::vector<uint8_t> frame = Frame(length);
  std::vector<uint8_t> received(2048);
  uint64_t frames = 0, requests = 0;
  for (auto _ : state) {
    ResetRequests();
    for (uint32_t i = 0; i < kFrames; ++i) {
      uint32_t room = static_cast<uint32_t>(received.size()), end = 0;
      if (HwqTransmitData(handle, frame.data(), length, nullptr) != 0 ||
          HwqReceiveData(handle, received.data(), &room, &end) != 0 || room != length) {
        state.SkipWithError("a frame did not come back");
        break;
      }
    }
    requests += BenchDriverRequests();
    frames += kFrames;
  }
  HwqReleaseAdapter(handle);
  if (frames == 0) return;
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.counters["requests_per_frame"] =
      static_cast<double>(requests) / static_cast<double>(frames);
}

bool LoopbackSettings(HWQ_ADAPTER_HANDLE handle) {
  HWQ_LINK_SETTINGS settings = handle->LinkSettings;
  settings.LoopbackMode = 1;
  HWQ_LINK_STATE state = {};
  (void)HwqResetLink(handle, &settings, &state);
  return HwqSetReceiveUnit(handle, 1) == 0;
}

void BM_PcixLoopback(benchmark::State& state) {
  RunLoopback(state, kPcix, static_cast<uint32_t>(state.range(0)), [](HWQ_ADAPTER_HANDLE h) {
    return LoopbackSettings(h) && HwqSetTransmitUnit(h, 1) == 0;
  });
}
BENCHMARK(BM_PcixLoopback)
    ->ArgName("bytes")
    ->Arg(64)
    ->Arg(1514)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_FastEthernetLoopback(benchmark::State& state) {
  RunLoopback(state, kFast, static_cast<uint32_t>(state.range(0)), LoopbackSettings);
}
BENCHMARK(BM_FastEthernetLoopback)
    ->ArgName("bytes")
    ->Arg(64)
    ->Arg(1514)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The reference: the same bytes copied into a buffer and out again, 1,000 times.
void BM_MemcpyFrames(benchmark::State& state) {
  const uint32_t length = static_cast<uint32_t>(state.range(0));
  const std::vector<uint8_t> frame = Frame(length);
  std::vector<uint8_t> dma(2048), received(2048);
  for (auto _ : state) {
    for (uint32_t i = 0; i < kFrames; ++i) {
      std::memcpy(dma.data(), frame.data(), length);
      benchmark::ClobberMemory();
      std::memcpy(received.data(), dma.data(), length);
      benchmark::DoNotOptimize(received.data());
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyFrames)->ArgName("bytes")->Arg(64)->Arg(1514);

}  // namespace

BENCHMARK_MAIN();
