// The 10 GbE cards on the thermal road, on a machine whose cards are the 10 GbE NIC model:
//  - one full open plus the VPD read of a T102 (0x10FB) and a T104 (0x1528): the library's
//    driver requests, CPU time (the benchmark's own) and machine time, in driver mode (every
//    register access a request) and in direct mode (mapped registers);
//  - a 32K-word EEPROM read by each of the T102's paths (the read register, one word per command;
//    the SPI lines bit-banged through the control register) against the protocol's bound: the bits
//    a serial EEPROM must clock per word (16 in a continuous read after one 8-bit opcode and a
//    16-bit address, 40 for a read of one word);
//  - the EEPROM checksum over the card's image against a plain summing loop over the same words.
//
// Counters: requests (driver requests per open or per word), sim_us (machine microseconds per
// open or per word), clocks (SPI clock edges per word), bound (protocol's bits per word).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "../sdk/hwq/adapters/module3/shared/tarvo_eeprom.h"
#include "../sdk/hwq/adapters/module3/tarvo_module.h"
#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/tenge_server.h"
#include "bench_driver_requests.h"
#include "sim/machine/clock.h"
#include "sim/machine/machine.h"
#include "sim/standins/hwq_driver.h"
#include "sim/testing/machine_description.h"

namespace {

constexpr uint32_t kCard = HwqMakePciAddress(0, 6, 0, 0);
constexpr uint32_t kEepromUse = 0x20000000;
constexpr uint32_t kVpdPointer = 0x2F, kVpdWords = 64;

void UseCard(uint16_t device, uint32_t nvm_words) {
  simtest::MachineDescription d;
  d.Pci("06:00.0")
      .Vendor(0x8086)
      .Device(device)
      .Class(0x020000)
      .Bar(0, "mem64 512K registers")
      .Model(sim::kTengeServerModel)
      .Set("mac_address", "02-00-4F-A3-00-00")
      .Set("vpd_product", "Bench 10G Adapter")
      .Set("vpd_serial", "SN10G00001")
      .Set("nvm_words", std::to_string(nvm_words));
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(d);
}

uint64_t NowUs() {
  return sim::Clock::Current().NowMicroseconds();
}
sim::HwqDriver& Driver() {
  return sim::Machine::Current().Get<sim::HwqDriver>();
}
sim::TengeFunction& Function() {
  return *sim::FindTengeNicModels(sim::Machine::Current())->Find(sim::PciLocation{0, 6, 0, 0});
}

// Open, VPD pointer and VPD words as the thermal service reads them, release.
void BM_OpenAndVpdRead(benchmark::State& state) {
  const uint16_t device = static_cast<uint16_t>(state.range(0));
  UseCard(device, device == 0x1528 ? 2048 : 4096);
  hwqtest::SetDirectAccessMode(state.range(1) != 0);
  uint64_t requests = 0, simUs = 0, opens = 0;
  for (auto _ : state) {
    Driver().ResetRequestCounts();
    const uint64_t start = NowUs();
    HWQ_ADAPTER_HANDLE handle = nullptr;
    HWQ_STATUS status =
        HwqInitializeAdapter(hwqtest::Location(kCard), nullptr, &handle, kEepromUse);
    uint16_t pointer = 0;
    if (status == HWQ_SUCCESS) status = HwqReadEeprom16(handle, kVpdPointer, &pointer);
    for (uint32_t i = 0; status == HWQ_SUCCESS && i < kVpdWords; ++i) {
      uint16_t word = 0;
      status = HwqReadEeprom16(handle, pointer + i, &word);
    }
    if (handle != nullptr) HwqReleaseAdapter(handle);
    if (status != HWQ_SUCCESS) {
      state.SkipWithError("the open or the VPD read failed");
      break;
    }
    simUs += NowUs() - start;
    requests += BenchDriverRequests();
    ++opens;
  }
  if (opens == 0) return;
  state.counters["requests"] = static_cast<double>(requests) / static_cast<double>(opens);
  state.counters["sim_us"] = static_cast<double>(simUs) / static_cast<double>(opens);
}
BENCHMARK(BM_OpenAndVpdRead)
    ->ArgNames({"device", "direct"})
    ->Args({0x10FB, 0})
    ->Args({0x10FB, 1})
    ->Args({0x1528, 0})
    ->Args({0x1528, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

constexpr uint32_t kWords = 32768;

// The T102 card with a 32K-word EEPROM, opened; the EEPROM detected by a first read.
HWQ_ADAPTER_HANDLE OpenLargeCard() {
  UseCard(0x10FB, kWords);
  hwqtest::SetDirectAccessMode(false);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(kCard), nullptr, &handle, kEepromUse) != HWQ_SUCCESS)
    return nullptr;
  uint16_t word = 0;
  (void)HwqReadEeprom16(handle, 0, &word);
  return handle;
}

void ReadCounters(benchmark::State& state, uint64_t requests, uint64_t simUs, uint64_t clocks,
                  uint64_t words, double bound) {
  const double n = static_cast<double>(words);
  state.counters["requests"] = static_cast<double>(requests) / n;
  state.counters["sim_us"] = static_cast<double>(simUs) / n;
  state.counters["clocks"] = static_cast<double>(clocks) / n;
  state.counters["bound"] = bound;
}

// The read register, one command per word (the T102's read operation).
void BM_EepromReadByReadRegister(benchmark::State& state) {
  HWQ_ADAPTER_HANDLE handle = OpenLargeCard();
  if (handle == nullptr) {
    state.SkipWithError("the card did not open");
    return;
  }
  std::vector<uint16_t> words(kWords);
  uint64_t requests = 0, simUs = 0, total = 0;
  for (auto _ : state) {
    Driver().ResetRequestCounts();
    const uint64_t start = NowUs();
    if (tarvo_read_eerd_buffer_generic(TarvoHw(handle), 0, static_cast<uint16_t>(kWords),
                                       words.data()) != TARVO_SUCCESS) {
      state.SkipWithError("the read failed");
      break;
    }
    simUs += NowUs() - start;
    requests += BenchDriverRequests();
    total += kWords;
  }
  HwqReleaseAdapter(handle);
  if (total > 0) ReadCounters(state, requests, simUs, 0, total, 40);
}
BENCHMARK(BM_EepromReadByReadRegister)->Iterations(1)->Unit(benchmark::kMillisecond);

// The SPI lines bit-banged through the control register.
void BM_EepromReadBySpiLines(benchmark::State& state) {
  HWQ_ADAPTER_HANDLE handle = OpenLargeCard();
  if (handle == nullptr) {
    state.SkipWithError("the card did not open");
    return;
  }
  std::vector<uint16_t> words(kWords);
  uint64_t requests = 0, simUs = 0, clocks = 0, total = 0;
  for (auto _ : state) {
    Driver().ResetRequestCounts();
    const uint64_t edges = Function().Card().Eeprom().ClockEdges();
    const uint64_t start = NowUs();
    if (tarvo_read_eeprom_buffer_bit_bang_generic(TarvoHw(handle), 0, static_cast<uint16_t>(kWords),
                                                  words.data()) != TARVO_SUCCESS) {
      state.SkipWithError("the read failed");
      break;
    }
    simUs += NowUs() - start;
    requests += BenchDriverRequests();
    clocks += Function().Card().Eeprom().ClockEdges() - edges;
    total += kWords;
  }
  HwqReleaseAdapter(handle);
  if (total > 0) ReadCounters(state, requests, simUs, clocks, total, 16);
}
BENCHMARK(BM_EepromReadBySpiLines)->Iterations(1)->Unit(benchmark::kMillisecond);

// The shared code's checksum over the card's EEPROM (direct mode, as on the thermal road).
void BM_EepromChecksum(benchmark::State& state) {
  UseCard(0x10FB, 4096);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(kCard), nullptr, &handle, kEepromUse) != HWQ_SUCCESS) {
    state.SkipWithError("the card did not open");
    return;
  }
  uint16_t checksum = 0;
  (void)HwqReadEeprom16(handle, 0, &checksum);
  for (auto _ : state)
    benchmark::DoNotOptimize(tarvo_calc_eeprom_checksum_generic(TarvoHw(handle)));
  HwqReleaseAdapter(handle);
}
BENCHMARK(BM_EepromChecksum)->Unit(benchmark::kMicrosecond);

// Reference: a plain summing loop over the same image in memory (words 0x00-0x3E and the
// sections the pointer words 0x03-0x0E lead to).
void BM_PlainSum(benchmark::State& state) {
  const std::vector<uint16_t> image = sim::BuildTengeNvmImage(sim::TengeCardIdentity{});
  for (auto _ : state) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + image[i]);
    for (uint32_t pointer = 0x03; pointer <= 0x0E; ++pointer) {
      const uint16_t start = image[pointer];
      if (start == 0 || start == 0xFFFF || start >= image.size()) continue;
      const uint16_t length = image[start];
      for (uint32_t i = start + 1; i <= start + length && i < image.size(); ++i)
        sum = static_cast<uint16_t>(sum + image[i]);
    }
    benchmark::DoNotOptimize(static_cast<uint16_t>(0xBABA - sum));
  }
}
BENCHMARK(BM_PlainSum)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
