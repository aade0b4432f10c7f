// The 40 GbE cards on the thermal road, on a machine whose cards are the 40 GbE NIC model:
//  - one full open plus the VPD read of a Q102 (0x1572) and a Q104 (0x37D0): the library's driver
//    requests, the admin commands the firmware answered, CPU time (the benchmark's own) and
//    machine time, in driver mode (every register access a request) and in direct mode;
//  - a 32K-word shadow-RAM read by each path (Q102: the shadow-RAM control register, one word per
//    command; Q104: admin-queue NVM reads) against its floor (one control-register command per
//    word; one admin command per 2048 words);
//  - the shadow-RAM checksum over the card's 32K words against std::accumulate of the same words;
//  - an 8 MB combined-image update of a Q104 (every module through the firmware in 4K updates,
//    the shadow RAM in 2K-word updates, the EMP reset) against memcpy plus memcmp of 8 MB.
//
// Counters: requests (driver requests per open or per word), commands (admin commands per open or
// per 2048 words), sim_us (machine microseconds per open or per word), floor (the path's bound).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "../sdk/hwq/adapters/module5/dumra_module.h"
#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/fortyge_server.h"
#include "bench_driver_requests.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/standins/hwq_driver.h"
#include "sim/testing/machine_description.h"

namespace {

constexpr uint32_t kFortyCard = HwqMakePciAddress(0, 7, 0, 0);
constexpr uint32_t kFortyEepromUse = 0x20000000;
constexpr uint32_t kFortyVpdPointer = 0x2F, kFortyVpdWords = 64;
constexpr uint32_t kFortyWords = 32768, kFortySector = 2048;

void UseFortyCard(uint16_t device) {
  simtest::MachineDescription d;
  d.Pci("07:00.0")
      .Vendor(0x8086)
      .Device(device)
      .Class(0x020000)
      .Bar(0, "mem64 8M registers")
      .Model(sim::kFortygeServerModel)
      .Set("vpd_product", "Bench 40G Adapter")
      .Set("vpd_serial", "SN40G00001");
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(d);
}

uint64_t FortyNowUs() {
  return sim::Clock::Current().NowMicroseconds();
}
sim::HwqDriver& FortyDriver() {
  return sim::Machine::Current().Get<sim::HwqDriver>();
}
sim::FortygeFunction& FortyFunction() {
  return *sim::FindFortygeNicModels(sim::Machine::Current())->Find(sim::PciLocation{0, 7, 0, 0});
}

// Open, VPD pointer and VPD words as the thermal service reads them, release.
void BM_FortyOpenAndVpdRead(benchmark::State& state) {
  const uint16_t device = static_cast<uint16_t>(state.range(0));
  UseFortyCard(device);
  hwqtest::SetDirectAccessMode(state.range(1) != 0);
  uint64_t requests = 0, commands = 0, simUs = 0, opens = 0;
  for (auto _ : state) {
    FortyDriver().ResetRequestCounts();
    FortyFunction().ClearCommands();
    const uint64_t start = FortyNowUs();
    HWQ_ADAPTER_HANDLE handle = nullptr;
    HWQ_STATUS status =
        HwqInitializeAdapter(hwqtest::Location(kFortyCard), nullptr, &handle, kFortyEepromUse);
    uint16_t pointer = 0;
    if (status == HWQ_SUCCESS) status = HwqReadEeprom16(handle, kFortyVpdPointer, &pointer);
    for (uint32_t i = 0; status == HWQ_SUCCESS && i < kFortyVpdWords; ++i) {
      uint16_t word = 0;
      status = HwqReadEeprom16(handle, pointer + i, &word);
    }
    if (handle != nullptr) HwqReleaseAdapter(handle);
    if (status != HWQ_SUCCESS) {
      state.SkipWithError("the open or the VPD read failed");
      break;
    }
    simUs += FortyNowUs() - start;
    requests += BenchDriverRequests();
    commands += FortyFunction().Commands().size();
    ++opens;
  }
  if (opens == 0) return;
  const double n = static_cast<double>(opens);
  state.counters["requests"] = static_cast<double>(requests) / n;
  state.counters["commands"] = static_cast<double>(commands) / n;
  state.counters["sim_us"] = static_cast<double>(simUs) / n;
}
BENCHMARK(BM_FortyOpenAndVpdRead)
    ->ArgNames({"device", "direct"})
    ->Args({0x1572, 0})
    ->Args({0x1572, 1})
    ->Args({0x37D0, 0})
    ->Args({0x37D0, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The whole shadow RAM by the card's own path, under NVM ownership.
void BM_FortyShadowRamRead(benchmark::State& state) {
  const uint16_t device = static_cast<uint16_t>(state.range(0));
  UseFortyCard(device);
  hwqtest::SetDirectAccessMode(false);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(kFortyCard), nullptr, &handle, kFortyEepromUse) !=
          HWQ_SUCCESS ||
      HwqAcquireFlashOwnership(handle, 0) != HWQ_SUCCESS) {
    state.SkipWithError("the card did not open");
    return;
  }
  std::vector<uint16_t> words(kFortyWords);
  uint64_t requests = 0, commands = 0, simUs = 0, total = 0;
  for (auto _ : state) {
    FortyDriver().ResetRequestCounts();
    FortyFunction().ClearCommands();
    const uint64_t start = FortyNowUs();
    bool ok = true;
    for (uint32_t at = 0; ok && at < kFortyWords; at += kFortySector) {
      uint16_t count = static_cast<uint16_t>(kFortySector);
      ok = dumra_read_sr_buffer(DumraHw(handle), static_cast<uint16_t>(at), &count,
                                words.data() + at) == 0;
    }
    if (!ok) {
      state.SkipWithError("the read failed");
      break;
    }
    simUs += FortyNowUs() - start;
    requests += BenchDriverRequests();
    commands += FortyFunction().Commands().size();
    total += kFortyWords;
  }
  (void)HwqReleaseFlashOwnership(handle);
  HwqReleaseAdapter(handle);
  if (total == 0) return;
  const double n = static_cast<double>(total);
  state.counters["requests"] = static_cast<double>(requests) / n;
  state.counters["commands"] = static_cast<double>(commands) / n * kFortySector;
  state.counters["sim_us"] = static_cast<double>(simUs) / n;
  // Q102: one control-register command per word; Q104: one admin command per sector.
  state.counters["floor"] = device == 0x37D0 ? 1.0 : 0.0;
}
BENCHMARK(BM_FortyShadowRamRead)
    ->ArgName("device")
    ->Arg(0x1572)
    ->Arg(0x37D0)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The shadow-RAM checksum (Q104, admin-queue reads) against std::accumulate of the same words.
void BM_FortyChecksum(benchmark::State& state) {
  UseFortyCard(0x37D0);
  hwqtest::SetDirectAccessMode(false);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(kFortyCard), nullptr, &handle, kFortyEepromUse) !=
      HWQ_SUCCESS) {
    state.SkipWithError("the card did not open");
    return;
  }
  for (auto _ : state) {
    uint16_t checksum = 0;
    benchmark::DoNotOptimize(HwqCalculateEepromSwChecksum(handle, &checksum));
  }
  HwqReleaseAdapter(handle);
}
BENCHMARK(BM_FortyChecksum)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_FortyChecksumReference(benchmark::State& state) {
  sim::FortygeCardIdentity identity;
  const std::vector<uint16_t> words = sim::BuildFortygeShadowRam(identity);
  for (auto _ : state) {
    const uint16_t sum =
        std::accumulate(words.begin(), words.end(), uint16_t{0},
                        [](uint16_t a, uint16_t b) { return static_cast<uint16_t>(a + b); });
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_FortyChecksumReference)->Unit(benchmark::kMicrosecond);

// The whole 8 MB combined image written through the firmware; iterations alternate between two
// images so that every update changes every module.
void BM_FortyImageUpdate(benchmark::State& state) {
  simtest::MachineDescription d;
  d.Pci("07:00.0")
      .Vendor(0x8086)
      .Device(0x37D0)
      .Class(0x020000)
      .Bar(0, "mem64 16M registers")
      .Model(sim::kFortygeServerModel)
      .Set("flash_kb", "8192")
      .Set("map_version", "0x2048");
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(d);
  hwqtest::SetDirectAccessMode(false);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(kFortyCard), nullptr, &handle, 0x60000000) !=
      HWQ_SUCCESS) {
    state.SkipWithError("the card did not open");
    return;
  }
  std::vector<std::vector<uint8_t>> images;
  for (uint8_t content : {1, 2}) {
    sim::FortygeCardIdentity id;
    id.generation = sim::FortygeGeneration::kQ104;
    id.flash_bytes = 0x800000;
    id.map_version = 0x2048;
    id.content = content;
    images.push_back(sim::BuildFortygeFlashImage(id));
  }
  uint64_t requests = 0, commands = 0, simUs = 0, updates = 0;
  for (auto _ : state) {
    std::vector<uint8_t>& image = images[updates % 2];
    FortyDriver().ResetRequestCounts();
    FortyFunction().ClearCommands();
    const uint64_t start = FortyNowUs();
    if (HwqWriteSharedFlashImageEx(handle, image.data(), static_cast<uint32_t>(image.size()), 0,
                                   nullptr) != HWQ_SUCCESS) {
      state.SkipWithError("the update failed");
      break;
    }
    simUs += FortyNowUs() - start;
    requests += BenchDriverRequests();
    commands += FortyFunction().Commands().size();
    ++updates;
  }
  HwqReleaseAdapter(handle);
  if (updates == 0) return;
  const double n = static_cast<double>(updates);
  state.counters["requests"] = static_cast<double>(requests) / n;
  state.counters["commands"] = static_cast<double>(commands) / n;
  state.counters["sim_us"] = static_cast<double>(simUs) / n;
}
BENCHMARK(BM_FortyImageUpdate)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_FortyImageUpdateReference(benchmark::State& state) {
  std::vector<uint8_t> image(0x800000), flash(0x800000);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13);
  for (auto _ : state) {
    std::memcpy(flash.data(), image.data(), image.size());
    benchmark::DoNotOptimize(std::memcmp(flash.data(), image.data(), image.size()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FortyImageUpdateReference)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
