// What one identity read of a gigabit server card costs: a full open of a G129 (0x1521) of the
// gigabit module's test machine, the reads of its vital product data and version words, and the
// release; and the rate of EEPROM words through the read register against the protocol's floor.
//
// Counters of BM_G129OpenAndIdentity (per open): driver_requests (every request the library sent
// to its kernel driver), machine_us (the machine's virtual time), words (EEPROM words read).
// Counters of BM_EepromWords (per word): register_accesses (EERD accesses; the floor is 2: one
// command write and one poll that finds it done), driver_requests, machine_us; words_per_s_cpu
// and words_per_s_machine (words per second of CPU time and of machine time).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "../sdk/hwq/adapters/module0/tests/gigabit_module_machine.h"
#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/gigabit_server.h"
#include "sim/machine/clock.h"

namespace {

constexpr uint8_t kDevice = gbmodule::kG129.device;
constexpr uint32_t kFullOpen = 0x80000000 | 0x20000000;  // full initialisation with the NVM
constexpr uint32_t kEerd = 0x14;

uint32_t Address() {
  return gbmodule::Address(gbmodule::kG129);
}
simtest::MachineDescription Machine() {
  return gbmodule::Description();
}

uint64_t NowUs() {
  return sim::Clock::Current().NowMicroseconds();
}

// The identity reads: the vital product data behind word 0x2F up to its end tag, and the version
// words (image version, option-ROM version behind word 0x3D, tracking id). Answers the words read.
uint32_t ReadIdentity(HWQ_ADAPTER_HANDLE handle) {
  uint32_t words = 0;
  auto read = [&](uint32_t word) {
    uint16_t value = 0xFFFF;
    (void)HwqReadEeprom16(handle, word, &value);
    ++words;
    return value;
  };
  const uint16_t vpd = read(0x2F);
  if (vpd != 0 && vpd != 0xFFFF) {
    // Tags: large resources (bit 7) carry a 16-bit length; the end tag is 0x78.
    uint32_t at = 0;  // byte offset in the area
    for (int tags = 0; tags < 8 && at < 1024; ++tags) {
      const uint8_t tag = static_cast<uint8_t>(read(vpd + at / 2) >> (8 * (at & 1)));
      if (tag == 0x78) break;
      uint32_t length = 0;
      if (tag & 0x80) {
        const uint8_t low = static_cast<uint8_t>(read(vpd + (at + 1) / 2) >> (8 * ((at + 1) & 1)));
        const uint8_t high = static_cast<uint8_t>(read(vpd + (at + 2) / 2) >> (8 * ((at + 2) & 1)));
        length = low | high << 8;
        for (uint32_t b = at + 3; b < at + 3 + length; b += 2) read(vpd + b / 2);
        at += 3 + length;
      } else {
        at += 1 + (tag & 0x7);
      }
    }
  }
  read(0x05);
  const uint16_t rom = read(0x3D);
  if (rom != 0 && rom != 0xFFFF) {
    for (uint32_t w = 0; w < 3; ++w) read(rom + w);
  }
  read(0x42);
  read(0x43);
  return words;
}

void BM_G129OpenAndIdentity(benchmark::State& state) {
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(Machine());
  hwqtest::SetDirectAccessMode(false);  // every register access is a driver request
  HwqSetDebugMask(0);
  uint64_t requests = 0, machine_us = 0, words = 0, opens = 0;
  for (auto _ : state) {
    hwqtest::Driver().ClearRequests();
    const uint64_t start = NowUs();
    HWQ_ADAPTER_HANDLE handle = nullptr;
    if (HwqInitializeAdapter(hwqtest::Location(Address()), nullptr, &handle, kFullOpen) !=
        HWQ_SUCCESS) {
      state.SkipWithError("the G129 did not open");
      break;
    }
    words += ReadIdentity(handle);
    (void)HwqReleaseAdapter(handle);
    machine_us += NowUs() - start;
    requests += hwqtest::Driver().Requests().size();
    ++opens;
  }
  if (opens == 0) return;
  const double n = static_cast<double>(opens);
  state.counters["driver_requests"] = static_cast<double>(requests) / n;
  state.counters["machine_us"] = static_cast<double>(machine_us) / n;
  state.counters["words"] = static_cast<double>(words) / n;
}
BENCHMARK(BM_G129OpenAndIdentity)->Unit(benchmark::kMillisecond);

void BM_EepromWords(benchmark::State& state) {
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(Machine());
  hwqtest::SetDirectAccessMode(false);
  HwqSetDebugMask(0);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(Address()), nullptr, &handle, 0x20000000) !=
      HWQ_SUCCESS) {
    state.SkipWithError("the G129 did not open");
    return;
  }
  uint32_t size = 0;
  (void)HwqGetEepromSize(handle, &size);
  sim::GigabitNicModels* models = sim::FindGigabitNicModels(sim::Machine::Current());
  sim::GigabitFunction* model = models != nullptr ? models->Find({0, 0, kDevice, 0}) : nullptr;
  if (model == nullptr || size == 0) {
    state.SkipWithError("no NVM behind the G129");
    return;
  }
  model->Registers().EnableLog(true);
  uint64_t words = 0, requests = 0, machine_us = 0, eerd = 0;
  uint32_t word = 0;
  for (auto _ : state) {
    state.PauseTiming();
    hwqtest::Driver().ClearRequests();
    model->Registers().ClearLog();
    const uint64_t start = NowUs();
    state.ResumeTiming();
    uint16_t value = 0;
    benchmark::DoNotOptimize(HwqReadEeprom16(handle, word, &value));
    state.PauseTiming();
    machine_us += NowUs() - start;
    requests += hwqtest::Driver().Requests().size();
    for (const sim::RegisterAccess& access : model->Registers().Log()) {
      if (access.offset == kEerd) ++eerd;
    }
    word = (word + 1) % size;
    ++words;
    state.ResumeTiming();
  }
  model->Registers().EnableLog(false);
  (void)HwqReleaseAdapter(handle);
  const double n = static_cast<double>(words);
  state.counters["register_accesses"] = static_cast<double>(eerd) / n;
  state.counters["floor_accesses"] = 2;
  state.counters["driver_requests"] = static_cast<double>(requests) / n;
  state.counters["machine_us"] = static_cast<double>(machine_us) / n;
  state.counters["words_per_s_machine"] =
      machine_us != 0 ? n * 1e6 / static_cast<double>(machine_us) : 0.0;
  state.counters["words_per_s_cpu"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EepromWords);

}  // namespace

BENCHMARK_MAIN();
