// What programming a gigabit card's flash costs through the gigabit module, in driver access mode
// (every register access is one driver request the model sees):
//  - BM_G131SequencerRegion: a 4 KB region written through the G131's flash sequencer (erase of
//    the sectors, then 64-dword bursts under flash ownership);
//  - BM_G128WindowImage: a 4 KB image written to a G128's flash through the generic image write
//    over its memory window.
// Reference: the part's own page-program time for the same bytes (256-byte pages).
//
// Counters (per programmed byte): register_accesses (the MAC registers the model saw),
// ownership_cycles (software/firmware semaphore acquisitions of the NVM), machine_us (virtual
// time of the machine), part_page_program_us (the part's page-program time per byte) and
// ratio = machine_us / part_page_program_us.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../sdk/hwq/adapters/module0/tests/gigabit_module_machine.h"
#include "hwq.h"
#include "hwq_test_support.h"
#include "sim/hw/models/gigabit_server.h"
#include "sim/machine/clock.h"

namespace {

constexpr uint32_t kBytes = 4096;
constexpr uint32_t kFullOpen = 0x80000000 | 0x20000000;
constexpr uint32_t kSwFwSync = 0x5B5C;
constexpr gbmodule::Card kG131 = {12, 0x1533, "copper", "yes"};
constexpr gbmodule::Card kG128 = {14, 0x150E, "copper", "yes"};

simtest::MachineDescription Machine() {
  simtest::MachineDescription d = gbmodule::BaseMachine();
  gbmodule::DescribeFunction(d, kG131, 0)
      .Set("flash_size", "0x200000")
      .Set("flash_protected", "yes");
  gbmodule::DescribeFunction(d, kG128, 0)
      .Bar(0, "mem32 2M registers")
      .Set("flash_size", "0x200000")
      .Set("flash_window", "yes");
  return d;
}

sim::GigabitFunction& Model(const gbmodule::Card& card) {
  return *sim::FindGigabitNicModels(sim::Machine::Current())
              ->Find({0, 0, static_cast<uint8_t>(card.device), 0});
}

uint64_t NowUs() {
  return sim::Clock::Current().NowMicroseconds();
}

std::vector<uint8_t> Data() {
  std::vector<uint8_t> data(kBytes);
  for (uint32_t i = 0; i < kBytes; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
  return data;
}

// Acquisitions: writes of the semaphore word that add software bits.
uint64_t Acquisitions(const std::vector<sim::RegisterAccess>& log) {
  uint64_t count = 0, held = 0;
  for (const sim::RegisterAccess& a : log) {
    if (!a.write || a.offset != kSwFwSync) continue;
    const uint64_t bits = a.value & 0xFFFF;
    if ((bits & ~held) != 0) ++count;
    held = bits;
  }
  return count;
}

template <typename Write>
void Run(benchmark::State& state, const gbmodule::Card& card, Write write) {
  hwqtest::ResetPlatform();
  hwqtest::UseMachine(Machine());
  hwqtest::SetDirectAccessMode(false);
  HWQ_ADAPTER_HANDLE handle = nullptr;
  if (HwqInitializeAdapter(hwqtest::Location(gbmodule::Address(card)), nullptr, &handle,
                           kFullOpen) != HWQ_SUCCESS) {
    state.SkipWithError("the card did not open");
    return;
  }
  sim::GigabitFunction& model = Model(card);
  sim::SerialFlashPart& part = model.Card().Flash()->Part();
  // The module map of the G131: firmware at 0x4000, free area (the written region) at 0x6000.
  model.Card().Nvm().Write(0x10, 0x8004);
  model.Card().Nvm().Write(0x40, 0x8006);
  model.Card().Nvm().Write(0x41, 0x0001);
  std::vector<uint8_t> data = Data();
  uint64_t accesses = 0, cycles = 0, machine_us = 0, bytes = 0;
  bool ok = true;
  for (auto _ : state) {
    model.Registers().ClearLog();
    model.Registers().EnableLog(true);
    const uint64_t start = NowUs();
    ok = write(handle, data) == HWQ_SUCCESS && ok;
    machine_us += NowUs() - start;
    model.Registers().EnableLog(false);
    const std::vector<sim::RegisterAccess> log = model.Registers().Log();
    accesses += log.size();
    cycles += Acquisitions(log);
    bytes += kBytes;
  }
  if (!ok) state.SkipWithError("the write failed");
  const double per = bytes == 0 ? 1.0 : static_cast<double>(bytes);
  const double page_us =
      static_cast<double>(part.Config().page_program_us) / part.Config().page_size;
  state.counters["register_accesses"] = static_cast<double>(accesses) / per;
  state.counters["ownership_cycles"] = static_cast<double>(cycles) / per;
  state.counters["machine_us"] = static_cast<double>(machine_us) / per;
  state.counters["part_page_program_us"] = page_us;
  state.counters["ratio"] = static_cast<double>(machine_us) / per / page_us;
  (void)HwqReleaseAdapter(handle);
  hwqtest::SetDirectAccessMode(true);
}

void BM_G131SequencerRegion(benchmark::State& state) {
  Run(state, kG131, [](HWQ_ADAPTER_HANDLE handle, std::vector<uint8_t>& data) {
    return HwqWriteFlashRegion(handle, data.data(), kBytes, 0x6000, nullptr);
  });
}
BENCHMARK(BM_G131SequencerRegion)->Unit(benchmark::kMillisecond);

void BM_G128WindowImage(benchmark::State& state) {
  Run(state, kG128, [](HWQ_ADAPTER_HANDLE handle, std::vector<uint8_t>& data) {
    return HwqWriteFlashImage(handle, data.data(), kBytes, nullptr);
  });
}
BENCHMARK(BM_G128WindowImage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
