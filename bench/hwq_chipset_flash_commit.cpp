// What one committed NVM update of a chipset-integrated LAN costs: words written into the shadow
// RAM, then the checksum update that erases the other bank of the platform flash, copies the
// 2048-word image into it one byte cycle at a time (4096 program cycles, 100 us before each) and
// switches the bank signatures. It runs on the chipset rig of the gigabit module's tests: an H122
// record whose flash window is device memory in driver access mode, a LAN region of two 4 KB
// sectors (two banks of 2048 words). Successive commits alternate between the banks.
//
// Counters (per commit): wall_ms (real time), machine_ms (the machine's clock before and after),
// speedup (machine time over wall time), cycles (every flash cycle the window ran: the reads of
// the old bank, the erase, the program cycles), programs (program cycles alone),
// cpu_ns_per_cycle (the CPU time of the commit divided by its flash cycles).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>

#include "../sdk/hwq/adapters/module0/shared/sorvel_ich.h"
#include "../sdk/hwq/adapters/module0/shared/sorvel_nvm.h"
#include "../sdk/hwq/adapters/module0/tests/gigabit_chipset_rig.h"

namespace {

// The rig is a test fixture; here it only lends its machine, window and record.
class CommitRig : public chiprig::ChipRig {
 public:
  void TestBody() override {}
};

constexpr uint16_t kFirstWord = 0x30;  // words the update rewrites, below the checksum word
constexpr uint16_t kWords = 8;

double CpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_ChipsetFlashCommit(benchmark::State& state) {
  CommitRig rig;
  rig.SetUp();
  rig.Map();
  rig.Region(1, 2);
  rig.WriteImage(0, 0x1000);
  rig.Record(sorvel_h122lan, 0x10EA);
  HwqSetDebugMask(0);  // traces would be measured with the commit
  if (sorvel_init_nvm_params_h119lan(rig.hw()) != SORVEL_SUCCESS) {
    state.SkipWithError("the NVM set-up refused the rig's flash");
    rig.TearDown();
    return;
  }
  // The generic set-up fills the reload slot; the commit ends with it.
  rig.hw()->nvm.ops.reload = &sorvel_reload_nvm_generic;

  uint64_t commits = 0, cycles = 0, programs = 0, machine_us = 0;
  double wall_s = 0, cpu_s = 0;
  uint16_t seed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rig.ClearAccesses();  // the driver's request and delay records would grow without bound
    rig.flash.programs.clear();
    rig.flash.erased.clear();
    const int cycles_before = rig.flash.cycles;
    uint16_t words[kWords];
    for (uint16_t i = 0; i < kWords; ++i) words[i] = static_cast<uint16_t>(seed + i);
    ++seed;
    const uint64_t machine_before = CommitRig::NowUs();
    const auto wall_before = std::chrono::steady_clock::now();
    const double cpu_before = CpuSeconds();
    state.ResumeTiming();

    int32_t result = sorvel_write_nvm_h119lan(rig.hw(), kFirstWord, kWords, words);
    if (result == SORVEL_SUCCESS) result = sorvel_update_nvm_checksum_h119lan(rig.hw());

    state.PauseTiming();
    cpu_s += CpuSeconds() - cpu_before;
    wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    machine_us += CommitRig::NowUs() - machine_before;
    cycles += static_cast<uint64_t>(rig.flash.cycles - cycles_before);
    programs += rig.flash.programs.size();
    ++commits;
    if (result != SORVEL_SUCCESS) {
      state.SkipWithError("the commit failed");
      state.ResumeTiming();
      break;
    }
    state.ResumeTiming();
  }
  // The last commit must have landed: its first word reads back from the flash, not the shadow.
  uint16_t first = 0;
  if (commits != 0 && (rig.hw()->dev_spec.h119lan.shadow_ram[kFirstWord].modified ||
                       sorvel_read_nvm_h119lan(rig.hw(), kFirstWord, 1, &first) != SORVEL_SUCCESS ||
                       first != static_cast<uint16_t>(seed - 1))) {
    state.SkipWithError("the committed word did not read back from the flash");
  }
  rig.TearDown();
  if (commits == 0) return;
  const double n = static_cast<double>(commits);
  state.counters["wall_ms"] = wall_s * 1e3 / n;
  state.counters["machine_ms"] = static_cast<double>(machine_us) / 1e3 / n;
  state.counters["speedup"] = wall_s > 0 ? static_cast<double>(machine_us) / 1e6 / wall_s : 0.0;
  state.counters["cycles"] = static_cast<double>(cycles) / n;
  state.counters["programs"] = static_cast<double>(programs) / n;
  state.counters["cpu_ns_per_cycle"] = cycles != 0 ? cpu_s * 1e9 / static_cast<double>(cycles) : 0;
}
BENCHMARK(BM_ChipsetFlashCommit)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
